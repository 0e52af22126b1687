// Compression speed and size of the three LZ modes (method 2 at 1024 KB:
// normal, maximize -mx, quick -mq) beside gzip -9, bzip2 -9 and xz -9, on
// every corpus file and on the whole corpus in one pass (file ALL).
//
// Names: LzModes/<coder>/<file>, coder one of qel_normal, qel_max,
// qel_quick, gzip9, bzip2_9, xz9. bytes_per_second counts uncompressed bytes;
// "packed" is the compressed size. The machine is shared and noisy: compare
// rows of one run (normal against xz9 on the same file) and take medians.
// Rates are of wall time, since the reference tools run as child processes
// (whose CPU time the benchmark cannot see) reading a file, so their times
// include a process start, which dominates on the smallest files; the ALL
// rows run each tool once per file as well.
//
//   qel_bench --benchmark_filter='^LzModes/.*/ALL'
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lz/LzEncoder.h"
#include "lz/LzParameters.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class ModesIn : public TTInStream {
public:
    explicit ModesIn(const std::vector<uint8_t>& d) : data(d) {}
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        const size_t n = std::min<size_t>(size, data.size() - pos);
        std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        return static_cast<uint32_t>(n);
    }
    const std::vector<uint8_t>& data;
    size_t pos = 0;
};

// Counts the coded bytes; keeping them is not needed for the size.
class CountingOut : public TTOutStream {
public:
    uint32_t Write(const uint8_t*, uint32_t size) override {
        total += size;
        return size;
    }
    size_t total = 0;
};

struct Mode {
    bool quick;
    bool maximize;
};

size_t Pack(const std::vector<uint8_t>& input, Mode mode) {
    LzParameters::SetDictionarySize(1024);
    LzParameters::SetQuickMode(mode.quick);
    LzParameters::SetMaximize(mode.maximize);
    LzParameters::SetMethodMinMatch(2);
    ModesIn in(input);
    CountingOut out;
    {
        TTLZEncoder encoder(&in, static_cast<uint32_t>(input.size()), &out);
        encoder.target = static_cast<uint32_t>(input.size());
        encoder.Code();
    }
    return out.total;
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const char* dir : {"calgary", "canterbury", "media"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(QEL_CORPUS) + "/" + dir, ec))
            if (e.is_regular_file()) files.push_back(std::string(dir) + "/" + e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

void Report(benchmark::State& state, size_t original, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original));
    state.counters["packed"] = static_cast<double>(packed);
    state.counters["bpb"] = original ? 8.0 * static_cast<double>(packed) / static_cast<double>(original) : 0.0;
}

// files: one corpus file, or all of them for the ALL row.
void BM_Qel(benchmark::State& state, std::vector<std::string> files, Mode mode) {
    std::vector<std::vector<uint8_t>> inputs;
    size_t original = 0;
    for (const std::string& f : files) {
        inputs.push_back(ReadAll(std::string(QEL_CORPUS) + "/" + f));
        original += inputs.back().size();
    }
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (const auto& in : inputs) packed += Pack(in, mode);
    }
    Report(state, original, packed);
}

void BM_Tool(benchmark::State& state, std::vector<std::string> files, std::string command) {
    const std::string out = "/tmp/qel_bench_lz_modes." + std::to_string(getpid());
    size_t original = 0;
    for (const std::string& f : files) original += ReadAll(std::string(QEL_CORPUS) + "/" + f).size();
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (const std::string& f : files) {
            const std::string line = command + " -c '" + std::string(QEL_CORPUS) + "/" + f + "' > " + out;
            if (std::system(line.c_str()) != 0) {
                state.SkipWithError(line.c_str());
                break;
            }
            std::error_code ec;
            packed += static_cast<size_t>(std::filesystem::file_size(out, ec));
        }
    }
    std::remove(out.c_str());
    Report(state, original, packed);
}

template <class... Args>
void Add(const std::string& name, Args&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

void AddAll(const std::string& file, const std::vector<std::string>& files) {
    Add("LzModes/qel_normal/" + file, BM_Qel, files, Mode{false, false});
    Add("LzModes/qel_max/" + file, BM_Qel, files, Mode{false, true});
    Add("LzModes/qel_quick/" + file, BM_Qel, files, Mode{true, false});
    Add("LzModes/gzip9/" + file, BM_Tool, files, std::string("gzip -9"));
    Add("LzModes/bzip2_9/" + file, BM_Tool, files, std::string("bzip2 -9"));
    Add("LzModes/xz9/" + file, BM_Tool, files, std::string("xz -9"));
}

int Register() {
    const std::vector<std::string> files = CorpusFiles();
    for (const std::string& f : files) AddAll(f, {f});
    AddAll("ALL", files);
    return 0;
}

const int registered = Register();

}  // namespace
