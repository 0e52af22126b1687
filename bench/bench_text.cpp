// Method 5 (text engine) against bzip2 -9 and xz -9 on the text files of the
// corpus, in one run: compression and decompression MB/s (bytes_per_second,
// always of the uncompressed size), packed size and bits per byte; and the
// peak resident memory of a method-5 compression at each memory setting.
//
// The reference tools run as child processes on a temporary file, so their
// times include a process start (about a millisecond); all cases are timed
// by the wall clock, since the children's CPU time is not the caller's.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "methods/TextCoder.h"
#include "methods/TextModel.h"

namespace {

const char* const kTextFiles[] = {
    "canterbury/alice29.txt", "canterbury/asyoulik.txt", "canterbury/cp.html",
    "canterbury/fields.c",    "canterbury/lcet10.txt",   "canterbury/plrabn12.txt",
    "calgary/bib",            "calgary/book1",           "calgary/book2",
    "calgary/news",           "calgary/paper1",          "calgary/progc",
    "calgary/trans",
};

std::vector<uint8_t> LoadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class VectorIn : public TTInStream {
public:
    explicit VectorIn(const std::vector<uint8_t>& d) : data(d) {}
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        size_t n = std::min<size_t>(size, data.size() - pos);
        std::copy(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n), buffer);
        pos += n;
        return static_cast<uint32_t>(n);
    }
    const std::vector<uint8_t>& data;
    size_t pos = 0;
};

class VectorOut : public TTOutStream {
public:
    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        data.insert(data.end(), buffer, buffer + size);
        return size;
    }
    std::vector<uint8_t> data;
};

std::vector<uint8_t> TextCompress(const std::vector<uint8_t>& input) {
    VectorIn in(input);
    VectorOut out;
    {
        TTTextEncoder encoder(&in, static_cast<uint32_t>(input.size()), &out);
        encoder.target = static_cast<uint32_t>(input.size());
        encoder.Code();
    }
    return std::move(out.data);
}

std::vector<uint8_t> TextExpand(const std::vector<uint8_t>& packed, uint32_t size) {
    VectorIn in(packed);
    VectorOut out;
    {
        TTTextDecoder decoder(&out, &in, static_cast<uint32_t>(packed.size()));
        decoder.target = size;
        decoder.Code();
    }
    return std::move(out.data);
}

void SetCounters(benchmark::State& state, size_t original, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original));
    state.counters["packed"] = static_cast<double>(packed);
    state.counters["bpb"] = 8.0 * static_cast<double>(packed) / static_cast<double>(original);
}

void BM_Method5Compress(benchmark::State& state, std::string name) {
    const std::vector<uint8_t> input = LoadFile(std::string(QEL_CORPUS) + "/" + name);
    size_t packed = 0;
    for (auto _ : state) {
        SetTextMemory(10);
        packed = TextCompress(input).size();
    }
    SetCounters(state, input.size(), packed);
}

void BM_Method5Expand(benchmark::State& state, std::string name) {
    const std::vector<uint8_t> input = LoadFile(std::string(QEL_CORPUS) + "/" + name);
    SetTextMemory(10);
    const std::vector<uint8_t> packed = TextCompress(input);
    for (auto _ : state) {
        SetTextMemory(10);
        if (TextExpand(packed, static_cast<uint32_t>(input.size())) != input) state.SkipWithError("mismatch");
    }
    SetCounters(state, input.size(), packed.size());
}

// Runs `command` through the shell; returns the size of `output` afterwards.
size_t RunTool(benchmark::State& state, const std::string& command, const std::string& output) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
    std::ifstream f(output, std::ios::binary | std::ios::ate);
    return static_cast<size_t>(f.tellg());
}

// tool is "bzip2" or "xz"; expand false measures compression.
void BM_Tool(benchmark::State& state, std::string tool, std::string name, bool expand) {
    const std::string path = std::string(QEL_CORPUS) + "/" + name;
    const size_t original = LoadFile(path).size();
    const std::string packedPath = "/tmp/qel_bench_text." + tool;
    const std::string plainPath = "/tmp/qel_bench_text.out";
    const std::string pack = tool + " -9 -c '" + path + "' > " + packedPath;
    const std::string unpack = tool + " -d -c " + packedPath + " > " + plainPath;
    size_t packed = RunTool(state, pack, packedPath);
    for (auto _ : state) {
        if (expand)
            RunTool(state, unpack, plainPath);
        else
            packed = RunTool(state, pack, packedPath);
    }
    SetCounters(state, original, packed);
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
    const std::vector<uint8_t> input = LoadFile(std::string(QEL_CORPUS) + "/calgary/book1");
    double peak = 0, base = 0;
    // Large blocks straight from the system, as in a fresh process: without
    // this the allocator reuses memory left resident by earlier benchmarks
    // and the peak does not show the tables.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    malloc_trim(0);
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        base = static_cast<double>(ReadStatusKb("VmRSS"));
        SetTextMemory(megabytes);
        benchmark::DoNotOptimize(TextCompress(input).size());
        peak = static_cast<double>(ReadStatusKb("VmHWM"));
    }
    const TextParameters p = GetTextParameters();
    state.counters["tables_MB"] = (4.0 * p.tableSize + p.historySize * 103968.0) / 1e6;
    state.counters["peak_MB"] = (peak - base) * 1024 / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

int Register() {
    for (const char* file : kTextFiles) {
        const std::string f = file;
        benchmark::RegisterBenchmark(("Text/m5_pack/" + f).c_str(), BM_Method5Compress, f)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
        for (const char* tool : {"bzip2", "xz"})
            benchmark::RegisterBenchmark(("Text/" + std::string(tool) + "_pack/" + f).c_str(), BM_Tool,
                                         std::string(tool), f, false)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("Text/m5_unpack/" + f).c_str(), BM_Method5Expand, f)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
        for (const char* tool : {"bzip2", "xz"})
            benchmark::RegisterBenchmark(("Text/" + std::string(tool) + "_unpack/" + f).c_str(), BM_Tool,
                                         std::string(tool), f, true)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("Text/m5_memory", BM_Method5Memory)
        ->Arg(4)->Arg(10)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    return 0;
}

const int registered = Register();

}  // namespace
