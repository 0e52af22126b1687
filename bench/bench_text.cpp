// Method 5 (the text engine, at the default 10 MB) on the text files of the
// corpus beside gzip -9, bzip2 -9, xz -6, xz -9 and xz -9e with a 1 MiB
// dictionary: compression and decompression MB/s, packed size and bits per
// byte; and the peak resident memory of a method-5 compression at each memory
// setting.
//
// Names: Text/<coder>_<pack|unpack>/<file>, coder m5 or a peer;
// Text/m5_memory/<megabytes>.
//
//   qel_bench --benchmark_filter='^Text/'
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/BenchSupport.h"
#include "methods/TextCoder.h"
#include "methods/TextModel.h"

namespace {

using qelbench::Bytes;

qelbench::Coder Method5() {
    auto pack = [](const Bytes& input) { return qelbench::Encode<TTTextEncoder>(input, TextParameters::ForMemory(10)); };
    auto unpack = [](const Bytes& packed, size_t size) {
        return qelbench::Decode<TTTextDecoder>(packed, size, TextParameters::ForMemory(10));
    };
    return {"m5", pack, unpack};
}

size_t ReadStatusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.compare(0, key.size(), key) == 0) return std::strtoul(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// Peak resident memory of compressing book1 at -mu <megabytes>. The peak is
// reset (clear_refs 5) before the run, so "peak_MB" is this run's high-water
// mark above the resident size at its start; "tables_MB" is what the model
// allocates, 4 M + N * 103968 bytes. Table pages that are never touched stay
// unmapped, so the peak may be a little below the allocation.
void BM_Method5Memory(benchmark::State& state) {
    const uint32_t megabytes = static_cast<uint32_t>(state.range(0));
    const Bytes input = qelbench::LoadCorpusFile("calgary/book1");
    double peak = 0, base = 0;
    // Large blocks straight from the system, as in a fresh process: without
    // this the allocator reuses memory left resident by earlier benchmarks
    // and the peak does not show the tables.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    malloc_trim(0);
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        base = static_cast<double>(ReadStatusKb("VmRSS"));
        benchmark::DoNotOptimize(qelbench::Encode<TTTextEncoder>(input, TextParameters::ForMemory(megabytes)).size());
        peak = static_cast<double>(ReadStatusKb("VmHWM"));
    }
    const TextParameters p = TextParameters::ForMemory(megabytes);
    state.counters["tables_MB"] = (4.0 * p.tableSize + p.historySize * 103968.0) / 1e6;
    state.counters["peak_MB"] = (peak - base) * 1024 / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

int Register() {
    qelbench::AddComparison("Text", {Method5()}, qelbench::TextFiles(), false);
    benchmark::RegisterBenchmark("Text/m5_memory", BM_Method5Memory)
        ->Arg(4)->Arg(10)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    return 0;
}

const int registered = Register();

}  // namespace
