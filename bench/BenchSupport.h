#pragma once
// What the benchmark tables share: corpus files, in-memory streams, running
// one of our coders over a whole buffer, the counters of a row, registration
// with the common settings, and the peer compressors (gzip, bzip2, xz) that
// run beside ours on the same files in the same run.
//
// A comparison table has one row per coder, direction and file:
//
//   <table>/<coder>_<pack|unpack>/<file>
//
// bytes_per_second is always of the uncompressed size, "packed" is the
// compressed size in bytes and "bpb" the bits per uncompressed byte. Each
// row runs one iteration per repetition, three repetitions, wall time, and
// reports only the aggregates (read the medians).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/Streams.h"

namespace qelbench {

using Bytes = std::vector<uint8_t>;

// name is relative to the corpus directory, e.g. "calgary/book1".
std::string CorpusPath(const std::string& name);
// The file's bytes; empty when it cannot be read.
Bytes LoadFile(const std::string& path);
Bytes LoadCorpusFile(const std::string& name);
// Every regular file of the calgary, canterbury and media folders, sorted.
std::vector<std::string> CorpusFiles();
// The text files of the corpus, in a fixed order.
std::vector<std::string> TextFiles();

class BytesIn : public TTInStream {
public:
    explicit BytesIn(const Bytes& d) : data(d) {}
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        const size_t n = std::min<size_t>(size, data.size() - pos);
        std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        return static_cast<uint32_t>(n);
    }
    const Bytes& data;
    size_t pos = 0;
};

class BytesOut : public TTOutStream {
public:
    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        data.insert(data.end(), buffer, buffer + size);
        return size;
    }
    Bytes data;
};

// Codes all of input with Encoder(input, size, output, settings...); the
// encoder is gone (its last bytes written) before the result is returned.
template <class Encoder, class... Settings>
Bytes Encode(const Bytes& input, const Settings&... settings) {
    BytesIn in(input);
    BytesOut out;
    out.data.reserve(input.size() / 2);
    {
        Encoder encoder(&in, static_cast<uint32_t>(input.size()), &out, settings...);
        encoder.target = static_cast<uint32_t>(input.size());
        encoder.Code();
    }
    return std::move(out.data);
}

// Expands size bytes from packed with Decoder(output, input, packedSize,
// settings...).
template <class Decoder, class... Settings>
Bytes Decode(const Bytes& packed, size_t size, const Settings&... settings) {
    BytesIn in(packed);
    BytesOut out;
    out.data.reserve(size);
    {
        Decoder decoder(&out, &in, static_cast<uint32_t>(packed.size()), settings...);
        decoder.target = static_cast<uint32_t>(size);
        decoder.Code();
    }
    return std::move(out.data);
}

// bytes_per_second of original bytes per iteration, "packed" and "bpb".
void ReportSize(benchmark::State& state, size_t original, size_t packed);

// Registers a comparison row with the settings above.
template <class... Args>
benchmark::internal::Benchmark* AddRow(const std::string& name, Args&&... args) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();  // the peers spend their time in child processes
}

// One of our coders. pack and unpack apply whatever engine settings they
// need themselves, since other rows change them in between.
struct Coder {
    std::string name;
    std::function<Bytes(const Bytes&)> pack;
    std::function<Bytes(const Bytes& packed, size_t size)> unpack;
};

// A peer compressor run through the shell: "<tool> <level> -c file" packs,
// "<tool> -d -c" unpacks.
struct Peer {
    std::string name;  // row label, e.g. gzip9
    std::string tool;
    std::string level;
};

// gzip -9, bzip2 -9, xz -6, xz -9 and xz -9e with a 1 MiB dictionary.
const std::vector<Peer>& Peers();

// Adds, for each file, the pack rows of every coder and peer and then their
// unpack rows; with wholeCorpus, also a row "ALL" that codes all the files
// one after the other (each file on its own, the sizes summed).
void AddComparison(const std::string& table, const std::vector<Coder>& coders,
                   const std::vector<std::string>& files, bool wholeCorpus);

}  // namespace qelbench
