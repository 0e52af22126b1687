// Cost of the shared arithmetic coder and its models: method 1 encode and
// decode in MB/s of uncompressed data on corpus files (with the packed size
// and bits per byte), and the raw symbol rates of BitModel, HistoryBitModel
// and FrequencyTree (items_per_second is symbols per second;
// bytes_per_second counts one byte per symbol).
#include <algorithm>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "coder/ArithmeticCoder.h"
#include "coder/BitModel.h"
#include "coder/FrequencyTree.h"
#include "methods/Method1.h"

namespace {

using qelbench::Bytes;

Bytes LoadOrStandIn(const std::string& name) {
    Bytes data = qelbench::LoadCorpusFile(name);
    if (data.empty()) {  // corpus missing: a deterministic stand-in
        std::mt19937 rng(1);
        data.resize(500000);
        for (uint8_t& b : data) b = static_cast<uint8_t>("etaoin shrdlu\n"[rng() % 14]);
    }
    return data;
}

void Method1Encode(benchmark::State& state, const char* file) {
    const Bytes input = LoadOrStandIn(file);
    size_t packed = 0;
    for (auto _ : state) {
        packed = qelbench::Encode<TTMethod1Encoder>(input).size();
        benchmark::DoNotOptimize(packed);
    }
    qelbench::ReportSize(state, input.size(), packed);
}

void Method1Decode(benchmark::State& state, const char* file) {
    const Bytes input = LoadOrStandIn(file);
    const Bytes packed = qelbench::Encode<TTMethod1Encoder>(input);
    for (auto _ : state)
        if (qelbench::Decode<TTMethod1Decoder>(packed, input.size()) != input)
            state.SkipWithError("method 1 round trip differs");
    qelbench::ReportSize(state, input.size(), packed.size());
}

BENCHMARK_CAPTURE(Method1Encode, book1, "calgary/book1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Method1Decode, book1, "calgary/book1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Method1Encode, pic, "calgary/pic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Method1Decode, pic, "calgary/pic")->Unit(benchmark::kMillisecond);

constexpr size_t kSymbols = 1 << 20;

// Bits whose share of ones drifts slowly between from and from + span
// percent, so the models adapt as they do on data.
Bytes SkewedBits(uint32_t from = 10, uint32_t span = 80) {
    std::mt19937 rng(2);
    Bytes bits(kSymbols);
    for (size_t i = 0; i < kSymbols; ++i) bits[i] = (rng() % 100) < (from + (i >> 14) % span) ? 1 : 0;
    return bits;
}

// Small-alphabet symbols with a skewed distribution.
Bytes SkewedSymbols(uint32_t n) {
    std::mt19937 rng(3);
    Bytes symbols(kSymbols);
    for (uint8_t& s : symbols) s = static_cast<uint8_t>(std::min<uint32_t>(rng() % (2 * n) / 2 + rng() % 2, n - 1) * (rng() % 3 != 0));
    return symbols;
}

// make() builds a fresh model: a prvalue, so models that cannot be copied
// or moved (FrequencyTree) work as well.
template <class Make, class EncodeFn, class DecodeFn>
void SymbolRate(benchmark::State& state, const Bytes& symbols, Make make, EncodeFn encode, DecodeFn decode) {
    qelbench::BytesOut out;
    out.data.reserve(kSymbols);
    {
        ArithmeticEncoder encoder(&out);
        auto m = make();
        for (uint8_t s : symbols) encode(encoder, m, s);
    }
    bool decoding = state.range(0) != 0;
    for (auto _ : state) {
        if (decoding) {
            qelbench::BytesIn in(out.data);
            ArithmeticDecoder decoder(&in, static_cast<uint32_t>(out.data.size()));
            auto m = make();
            uint32_t sum = 0;
            for (size_t i = 0; i < symbols.size(); ++i) sum += decode(decoder, m);
            benchmark::DoNotOptimize(sum);
        } else {
            qelbench::BytesOut sink;
            sink.data.reserve(out.data.size() + 16);
            ArithmeticEncoder encoder(&sink);
            auto m = make();
            for (uint8_t s : symbols) encode(encoder, m, s);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * symbols.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * symbols.size()));
    state.SetLabel(decoding ? "decode" : "encode");
}

template <class Model>
void BitRate(benchmark::State& state, const Bytes& bits) {
    SymbolRate(
        state, bits, [] { return Model(); }, [](ArithmeticEncoder& encoder, Model& m, uint8_t b) { m.EncodeSymbol(encoder, b); },
        [](ArithmeticDecoder& decoder, Model& m) { return m.DecodeSymbol(decoder); });
}

void BM_BitModel(benchmark::State& state) {
    static const Bytes bits = SkewedBits();
    BitRate<BitModel>(state, bits);
}

// Mostly zeros (3 to 22% ones), like the LZ engine's flags.
void BM_BitModelSkewed(benchmark::State& state) {
    static const Bytes bits = SkewedBits(3, 20);
    BitRate<BitModel>(state, bits);
}

void BM_HistoryBitModel(benchmark::State& state) {
    static const Bytes bits = SkewedBits();
    BitRate<HistoryBitModel>(state, bits);
}

void BM_FrequencyTree(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(1));
    SymbolRate(
        state, SkewedSymbols(n), [n] { return FrequencyTree(n, 12); },
        [](ArithmeticEncoder& encoder, FrequencyTree& t, uint8_t s) { t.EncodeSymbol(encoder, s); },
        [](ArithmeticDecoder& decoder, FrequencyTree& t) { return t.DecodeSymbol(decoder); });
}

BENCHMARK(BM_BitModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitModelSkewed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryBitModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrequencyTree)->Args({0, 3})->Args({1, 3})->Args({0, 10})->Args({1, 10})->Unit(benchmark::kMillisecond);

}  // namespace
