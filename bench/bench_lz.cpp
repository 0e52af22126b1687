// The LZ engine (method 2) on every file of the corpus at the default
// dictionary of 1024 KB, with gzip -9 and xz -6 on the same files in the same
// run for scale: compression and decompression MB/s (bytes_per_second, always
// of the uncompressed size), packed size and bits per byte.
//
// Names: Lz/<coder>_<pack|unpack>/<file>, coder one of qel_quick, gzip9, xz6.
// Compare rows of one file within one run; the machine is shared, so take
// the median of the repetitions and read ratios rather than absolute rates.
// The reference tools run as child processes on a temporary file, so their
// times include a process start (about a millisecond, which dominates on the
// smallest files).
//
//   qel_bench --benchmark_filter='^Lz/'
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

#include "lz/LzDecoder.h"
#include "lz/LzEncoder.h"
#include "lz/LzParameters.h"

namespace {

std::vector<uint8_t> LoadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class VectorIn : public TTInStream {
public:
    explicit VectorIn(const std::vector<uint8_t>& d) : data(d) {}
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        const size_t n = std::min<size_t>(size, data.size() - pos);
        std::memcpy(buffer, data.data() + pos, n);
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

struct LzMode {
    const char* name;
    bool quick;
    bool maximize;
};

const LzMode kQuick{"qel_quick", true, false};

void SetUp(const LzMode& mode) {
    LzParameters::SetDictionarySize(1024);
    LzParameters::SetQuickMode(mode.quick);
    LzParameters::SetMaximize(mode.maximize);
    LzParameters::SetMethodMinMatch(2);
}

std::vector<uint8_t> LzCompress(const std::vector<uint8_t>& input, const LzMode& mode) {
    SetUp(mode);
    VectorIn in(input);
    VectorOut out;
    out.data.reserve(input.size() / 2);
    {
        TTLZEncoder encoder(&in, static_cast<uint32_t>(input.size()), &out);
        encoder.target = static_cast<uint32_t>(input.size());
        encoder.Code();
    }
    return std::move(out.data);
}

std::vector<uint8_t> LzExpand(const std::vector<uint8_t>& packed, uint32_t size) {
    LzParameters::SetDictionarySize(1024);
    VectorIn in(packed);
    VectorOut out;
    out.data.reserve(size);
    {
        TTLZDecoder decoder(&out, &in, static_cast<uint32_t>(packed.size()));
        decoder.target = size;
        decoder.Code();
    }
    return std::move(out.data);
}

void SetCounters(benchmark::State& state, size_t original, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original));
    state.counters["packed"] = static_cast<double>(packed);
    state.counters["bpb"] = original ? 8.0 * static_cast<double>(packed) / static_cast<double>(original) : 0.0;
}

void BM_LzPack(benchmark::State& state, std::string name, LzMode mode) {
    const std::vector<uint8_t> input = LoadFile(std::string(QEL_CORPUS) + "/" + name);
    size_t packed = 0;
    for (auto _ : state) packed = LzCompress(input, mode).size();
    SetCounters(state, input.size(), packed);
}

void BM_LzUnpack(benchmark::State& state, std::string name, LzMode mode) {
    const std::vector<uint8_t> input = LoadFile(std::string(QEL_CORPUS) + "/" + name);
    const std::vector<uint8_t> packed = LzCompress(input, mode);
    for (auto _ : state)
        if (LzExpand(packed, static_cast<uint32_t>(input.size())) != input) state.SkipWithError("round trip differs");
    SetCounters(state, input.size(), packed.size());
}

// Runs command through the shell; returns the size of output afterwards.
size_t RunTool(benchmark::State& state, const std::string& command, const std::string& output) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
    std::error_code ec;
    const auto size = std::filesystem::file_size(output, ec);
    return ec ? 0 : static_cast<size_t>(size);
}

// tool is "gzip" or "xz" at the given level; expand false measures compression.
void BM_Tool(benchmark::State& state, std::string tool, std::string level, std::string name, bool expand) {
    const std::string path = std::string(QEL_CORPUS) + "/" + name;
    const size_t original = LoadFile(path).size();
    const std::string base = "/tmp/qel_bench_lz." + std::to_string(getpid());
    const std::string packedPath = base + "." + tool;
    const std::string plainPath = base + ".out";
    const std::string pack = tool + " " + level + " -c '" + path + "' > " + packedPath;
    const std::string unpack = tool + " -d -c " + packedPath + " > " + plainPath;
    size_t packed = RunTool(state, pack, packedPath);
    for (auto _ : state) {
        if (expand)
            RunTool(state, unpack, plainPath);
        else
            packed = RunTool(state, pack, packedPath);
    }
    std::remove(packedPath.c_str());
    std::remove(plainPath.c_str());
    SetCounters(state, original, packed);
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

template <class... Args>
void Add(const std::string& name, Args&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseRealTime()  // the tools spend their time in child processes
        ->ReportAggregatesOnly(true);
}

int Register() {
    for (const std::string& f : CorpusFiles()) {
        Add("Lz/" + std::string(kQuick.name) + "_pack/" + f, BM_LzPack, f, kQuick);
        Add("Lz/gzip9_pack/" + f, BM_Tool, std::string("gzip"), std::string("-9"), f, false);
        Add("Lz/xz6_pack/" + f, BM_Tool, std::string("xz"), std::string("-6"), f, false);
        Add("Lz/" + std::string(kQuick.name) + "_unpack/" + f, BM_LzUnpack, f, kQuick);
        Add("Lz/gzip9_unpack/" + f, BM_Tool, std::string("gzip"), std::string("-9"), f, true);
        Add("Lz/xz6_unpack/" + f, BM_Tool, std::string("xz"), std::string("-6"), f, true);
    }
    return 0;
}

const int registered = Register();

}  // namespace
