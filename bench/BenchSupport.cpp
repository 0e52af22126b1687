/*
 * Runs coders and command-line compressors over the same corpus files and registers the benchmark
 * rows that compare them. AddComparison calls AddFile for each file, which registers pack and
 * unpack rows through AddRow; the benchmark library later calls BM_CoderPack, BM_CoderUnpack or
 * BM_Peer with the copied arguments. Those prepare their input before the timed loop and end in
 * ReportSize, so both kinds of row derive speed and bits per byte the same way.
 */
#include "bench/BenchSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qelbench {

namespace fs = std::filesystem;

std::string CorpusPath(const std::string& name) { return std::string(QEL_CORPUS) + "/" + name; }

Bytes LoadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Bytes LoadCorpusFile(const std::string& name) { return LoadFile(CorpusPath(name)); }

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty range instead of an exception,
    // so the others are still listed.
    for (const char* dir : {"calgary", "canterbury", "media"})
        for (const auto& e : fs::directory_iterator(CorpusPath(dir), ec))
            if (e.is_regular_file()) files.push_back(std::string(dir) + "/" + e.path().filename().string());
    // Directory order is unspecified; sorting keeps the rows in the same order from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> TextFiles() {
    return {
        "canterbury/alice29.txt", "canterbury/asyoulik.txt", "canterbury/cp.html",
        "canterbury/fields.c",    "canterbury/lcet10.txt",   "canterbury/plrabn12.txt",
        "calgary/bib",            "calgary/book1",           "calgary/book2",
        "calgary/news",           "calgary/paper1",          "calgary/progc",
        "calgary/trans",
    };
}

void ReportSize(benchmark::State& state, size_t original, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * original));
    state.counters["packed"] = static_cast<double>(packed);
    // 1000 bytes packed to 250 give 8 * 250 / 1000 = 2 bits per byte; an empty input reports 0
    // rather than dividing by zero.
    state.counters["bpb"] = original ? 8.0 * static_cast<double>(packed) / static_cast<double>(original) : 0.0;
}

const std::vector<Peer>& Peers() {
    // Built on the first call and kept, so the returned reference stays valid for the rest of the
    // program.
    static const std::vector<Peer> peers = {
        {"gzip9", "gzip", "-9"},
        {"bzip2_9", "bzip2", "-9"},
        {"xz6", "xz", "-6"},
        {"xz9", "xz", "-9"},
        // xz at its strongest with the dictionary of our LZ engine, one thread.
        {"xz9e_1m", "xz", "-T1 --lzma2=preset=9e,dict=1MiB"}};
    return peers;
}

namespace {

std::vector<Bytes> LoadAll(const std::vector<std::string>& files) {
    std::vector<Bytes> inputs;
    for (const std::string& f : files) inputs.push_back(LoadCorpusFile(f));
    return inputs;
}

size_t TotalSize(const std::vector<Bytes>& inputs) {
    size_t n = 0;
    for (const Bytes& b : inputs) n += b.size();
    return n;
}

void BM_CoderPack(benchmark::State& state, Coder coder, std::vector<std::string> files) {
    const std::vector<Bytes> inputs = LoadAll(files);
    size_t packed = 0;
    for (auto _ : state) {
        // Starts over in each iteration, so the reported size is that of one pass however many are
        // run.
        packed = 0;
        for (const Bytes& in : inputs) packed += coder.pack(in).size();
    }
    ReportSize(state, TotalSize(inputs), packed);
}

void BM_CoderUnpack(benchmark::State& state, Coder coder, std::vector<std::string> files) {
    const std::vector<Bytes> inputs = LoadAll(files);
    std::vector<Bytes> packed;
    size_t packedSize = 0;
    // Packing happens before the timed loop, so the row measures unpacking plus the comparison
    // with the input.
    for (const Bytes& in : inputs) {
        packed.push_back(coder.pack(in));
        packedSize += packed.back().size();
    }
    for (auto _ : state)
        for (size_t i = 0; i < inputs.size(); ++i)
            if (coder.unpack(packed[i], inputs[i].size()) != inputs[i]) {
                state.SkipWithError(("round trip differs on " + files[i]).c_str());
                break;
            }
    ReportSize(state, TotalSize(inputs), packedSize);
}

size_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<size_t>(size);
}

// The peer reads the corpus file itself and writes into a temporary file, so
// its time includes a process start (about a millisecond, which dominates on
// the smallest files) and the file system.
void BM_Peer(benchmark::State& state, Peer peer, std::vector<std::string> files, bool expand) {
    // The process id keeps the temporary files of benchmarks running at the same time apart.
    const std::string base = (fs::temp_directory_path() / ("qel_bench." + std::to_string(getpid()))).string();
    const std::string plain = base + ".out";
    std::vector<std::string> packedPaths;
    std::vector<size_t> originals;
    for (size_t i = 0; i < files.size(); ++i) {
        // The index gives every input its own packed file, which unpack later finds by the same i.
        packedPaths.push_back(base + "." + std::to_string(i) + "." + peer.tool);
        originals.push_back(FileSize(CorpusPath(files[i])));
    }
    auto pack = [&](size_t i) {
        const std::string command =
            peer.tool + " " + peer.level + " -c '" + CorpusPath(files[i]) + "' > '" + packedPaths[i] + "'";
        if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
        return FileSize(packedPaths[i]);
    };
    auto unpack = [&](size_t i) {
        const std::string command = peer.tool + " -d -c '" + packedPaths[i] + "' > '" + plain + "'";
        // All inputs unpack to the same plain file, each overwriting the last, and only its size
        // is compared with the original.
        if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
        else if (FileSize(plain) != originals[i]) state.SkipWithError(("size differs after " + command).c_str());
    };
    size_t packed = 0;
    // Unpack rows need the packed files first; making them here keeps that work out of the timing.
    if (expand)
        for (size_t i = 0; i < files.size() && !state.error_occurred(); ++i) packed += pack(i);
    for (auto _ : state) {
        if (expand) {
            for (size_t i = 0; i < files.size() && !state.error_occurred(); ++i) unpack(i);
        } else {
            packed = 0;
            for (size_t i = 0; i < files.size() && !state.error_occurred(); ++i) packed += pack(i);
        }
    }
    // Files that were not made because an error stopped the loops are simply not found; the result
    // of remove is ignored.
    for (const std::string& p : packedPaths) std::remove(p.c_str());
    std::remove(plain.c_str());
    size_t original = 0;
    for (size_t n : originals) original += n;
    ReportSize(state, original, packed);
}

void AddFile(const std::string& table, const std::vector<Coder>& coders, const std::string& label,
             const std::vector<std::string>& files) {
    for (const Coder& c : coders) AddRow(table + "/" + c.name + "_pack/" + label, BM_CoderPack, c, files);
    for (const Peer& p : Peers()) AddRow(table + "/" + p.name + "_pack/" + label, BM_Peer, p, files, false);
    for (const Coder& c : coders) AddRow(table + "/" + c.name + "_unpack/" + label, BM_CoderUnpack, c, files);
    for (const Peer& p : Peers()) AddRow(table + "/" + p.name + "_unpack/" + label, BM_Peer, p, files, true);
}

}  // namespace

void AddComparison(const std::string& table, const std::vector<Coder>& coders,
                   const std::vector<std::string>& files, bool wholeCorpus) {
    // A list of one file lets the single-file rows and the ALL row use the same functions.
    for (const std::string& f : files) AddFile(table, coders, f, {f});
    if (wholeCorpus && !files.empty()) AddFile(table, coders, "ALL", files);
}

}  // namespace qelbench
