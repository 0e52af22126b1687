// Cost of the shared arithmetic coder and its models: method 1 encode and
// decode in MB/s of uncompressed data on corpus files, and the raw symbol
// rates of BitModel, HistoryBitModel and FrequencyTree (items_per_second is
// symbols per second; bytes_per_second counts one byte per symbol).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "coder/ArithmeticCoder.h"
#include "coder/BitModel.h"
#include "coder/FrequencyTree.h"
#include "methods/Method1.h"

namespace {

std::vector<uint8_t> LoadCorpusFile(const std::string& name) {
    std::ifstream f(std::string(QEL_CORPUS) + "/" + name, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.empty()) {  // corpus missing: a deterministic stand-in
        std::mt19937 rng(1);
        data.resize(500000);
        for (uint8_t& b : data) b = static_cast<uint8_t>("etaoin shrdlu\n"[rng() % 14]);
    }
    return data;
}

class BenchIn : public TTInStream {
public:
    explicit BenchIn(const std::vector<uint8_t>& d) : data(d) {}
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        size_t n = std::min<size_t>(size, data.size() - pos);
        std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        return static_cast<uint32_t>(n);
    }
    const std::vector<uint8_t>& data;
    size_t pos = 0;
};

class BenchOut : public TTOutStream {
public:
    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        data.insert(data.end(), buffer, buffer + size);
        return size;
    }
    std::vector<uint8_t> data;
};

std::vector<uint8_t> Method1Pack(const std::vector<uint8_t>& input) {
    BenchIn in(input);
    BenchOut out;
    {
        TTMethod1Encoder encoder(&in, static_cast<uint32_t>(input.size()), &out);
        encoder.target = static_cast<uint32_t>(input.size());
        encoder.Code();
    }
    return out.data;
}

void Method1Encode(benchmark::State& state, const char* file) {
    std::vector<uint8_t> input = LoadCorpusFile(file);
    size_t packed = 0;
    for (auto _ : state) {
        packed = Method1Pack(input).size();
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(input.size());
}

void Method1Decode(benchmark::State& state, const char* file) {
    std::vector<uint8_t> input = LoadCorpusFile(file);
    std::vector<uint8_t> packed = Method1Pack(input);
    for (auto _ : state) {
        BenchIn in(packed);
        BenchOut out;
        out.data.reserve(input.size());
        {
            TTMethod1Decoder decoder(&out, &in, static_cast<uint32_t>(packed.size()));
            decoder.target = static_cast<uint32_t>(input.size());
            decoder.Code();
        }
        if (out.data != input) state.SkipWithError("method 1 round trip differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

BENCHMARK_CAPTURE(Method1Encode, book1, "calgary/book1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Method1Decode, book1, "calgary/book1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Method1Encode, pic, "calgary/pic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Method1Decode, pic, "calgary/pic")->Unit(benchmark::kMillisecond);

constexpr size_t kSymbols = 1 << 20;

// Bits whose share of ones drifts slowly between from and from + span
// percent, so the models adapt as they do on data.
std::vector<uint8_t> SkewedBits(uint32_t from = 10, uint32_t span = 80) {
    std::mt19937 rng(2);
    std::vector<uint8_t> bits(kSymbols);
    for (size_t i = 0; i < kSymbols; ++i) bits[i] = (rng() % 100) < (from + (i >> 14) % span) ? 1 : 0;
    return bits;
}

// Small-alphabet symbols with a skewed distribution.
std::vector<uint8_t> SkewedSymbols(uint32_t n) {
    std::mt19937 rng(3);
    std::vector<uint8_t> symbols(kSymbols);
    for (uint8_t& s : symbols) s = static_cast<uint8_t>(std::min<uint32_t>(rng() % (2 * n) / 2 + rng() % 2, n - 1) * (rng() % 3 != 0));
    return symbols;
}

template <class Model, class EncodeFn, class DecodeFn>
void SymbolRate(benchmark::State& state, const std::vector<uint8_t>& symbols, Model (*make)(), EncodeFn encode,
                DecodeFn decode) {
    BenchOut out;
    out.data.reserve(kSymbols);
    {
        ArithmeticEncoder encoder(&out);
        Model m = make();
        for (uint8_t s : symbols) encode(m, s);
    }
    bool decoding = state.range(0) != 0;
    for (auto _ : state) {
        if (decoding) {
            BenchIn in(out.data);
            ArithmeticDecoder decoder(&in, static_cast<uint32_t>(out.data.size()));
            Model m = make();
            uint32_t sum = 0;
            for (size_t i = 0; i < symbols.size(); ++i) sum += decode(m);
            benchmark::DoNotOptimize(sum);
        } else {
            BenchOut sink;
            sink.data.reserve(out.data.size() + 16);
            ArithmeticEncoder encoder(&sink);
            Model m = make();
            for (uint8_t s : symbols) encode(m, s);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * symbols.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * symbols.size()));
    state.SetLabel(decoding ? "decode" : "encode");
}

BitModel MakeBitModel() { return BitModel(); }
HistoryBitModel MakeHistory() { return HistoryBitModel(); }

void BM_BitModel(benchmark::State& state) {
    static const std::vector<uint8_t> bits = SkewedBits();
    SymbolRate<BitModel>(
        state, bits, MakeBitModel, [](BitModel& m, uint8_t b) { m.EncodeSymbol(b); },
        [](BitModel& m) { return m.DecodeSymbol(); });
}

// Mostly zeros (3 to 22% ones), like the LZ engine's flags.
void BM_BitModelSkewed(benchmark::State& state) {
    static const std::vector<uint8_t> bits = SkewedBits(3, 20);
    SymbolRate<BitModel>(
        state, bits, MakeBitModel, [](BitModel& m, uint8_t b) { m.EncodeSymbol(b); },
        [](BitModel& m) { return m.DecodeSymbol(); });
}

void BM_HistoryBitModel(benchmark::State& state) {
    static const std::vector<uint8_t> bits = SkewedBits();
    SymbolRate<HistoryBitModel>(
        state, bits, MakeHistory, [](HistoryBitModel& m, uint8_t b) { m.EncodeSymbol(b); },
        [](HistoryBitModel& m) { return m.DecodeSymbol(); });
}

// FrequencyTree is not copyable; the benchmark keeps one per pass.
void BM_FrequencyTree(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(1));
    const std::vector<uint8_t> symbols = SkewedSymbols(n);
    BenchOut out;
    {
        ArithmeticEncoder encoder(&out);
        FrequencyTree tree(n, 12);
        for (uint8_t s : symbols) tree.EncodeSymbol(s);
    }
    bool decoding = state.range(0) != 0;
    for (auto _ : state) {
        if (decoding) {
            BenchIn in(out.data);
            ArithmeticDecoder decoder(&in, static_cast<uint32_t>(out.data.size()));
            FrequencyTree tree(n, 12);
            uint32_t sum = 0;
            for (size_t i = 0; i < symbols.size(); ++i) sum += tree.DecodeSymbol();
            benchmark::DoNotOptimize(sum);
        } else {
            BenchOut sink;
            sink.data.reserve(out.data.size() + 16);
            ArithmeticEncoder encoder(&sink);
            FrequencyTree tree(n, 12);
            for (uint8_t s : symbols) tree.EncodeSymbol(s);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * symbols.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * symbols.size()));
    state.SetLabel(decoding ? "decode" : "encode");
}

BENCHMARK(BM_BitModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitModelSkewed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryBitModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrequencyTree)->Args({0, 3})->Args({1, 3})->Args({0, 10})->Args({1, 10})->Unit(benchmark::kMillisecond);

}  // namespace
