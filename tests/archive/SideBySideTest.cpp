// Every encoder and decoder holds all of its state itself: many alive at
// once, stepped in turn on one thread or run on threads of their own, give
// exactly the bytes each gives alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lz/CandidateRing.h"
#include "lz/LzDecoder.h"
#include "lz/LzEncoder.h"
#include "methods/Method1.h"
#include "methods/Store.h"
#include "methods/TextCoder.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

namespace {

using qeltest::Bytes;
using qeltest::MemoryInStream;
using qeltest::MemoryOutStream;

LzModes Lz(uint32_t kilobytes, bool quick, bool maximize, uint32_t method) {
    LzModes modes;
    modes.dictionarySize = kilobytes;
    modes.quick = quick;
    modes.maximize = maximize;
    modes.methodMinMatch = LzModes::MinMatchFor(method);
    return modes;
}

// One kind of coder with its settings, built on given streams.
struct Kind {
    std::string name;
    std::function<std::unique_ptr<TTEncoder>(TTInStream*, uint32_t, TTOutStream*)> encoder;
    // (output, input, packed size, unpacked size)
    std::function<std::unique_ptr<TTDecoder>(TTOutStream*, TTInStream*, uint32_t, uint32_t)> decoder;
};

Kind LzKind(const std::string& name, const LzModes& modes) {
    return {name,
            [modes](TTInStream* in, uint32_t size, TTOutStream* out) {
                return std::make_unique<TTLZEncoder>(in, size, out, modes);
            },
            [modes](TTOutStream* out, TTInStream* in, uint32_t packed, uint32_t) {
                return std::make_unique<TTLZDecoder>(out, in, packed, modes.dictionarySize, 16);
            }};
}

Kind TextKind(const std::string& name, const TextParameters& p) {
    return {name,
            [p](TTInStream* in, uint32_t size, TTOutStream* out) { return std::make_unique<TTTextEncoder>(in, size, out, p); },
            [p](TTOutStream* out, TTInStream* in, uint32_t packed, uint32_t) {
                return std::make_unique<TTTextDecoder>(out, in, packed, p, 16);
            }};
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"store",
         [](TTInStream* in, uint32_t size, TTOutStream* out) { return std::make_unique<TTStoreEncoder>(in, size, out); },
         [](TTOutStream* out, TTInStream* in, uint32_t, uint32_t size) {
             return std::make_unique<TTStoreDecoder>(out, in, size);
         }},
        {"method 1",
         [](TTInStream* in, uint32_t size, TTOutStream* out) { return std::make_unique<TTMethod1Encoder>(in, size, out); },
         [](TTOutStream* out, TTInStream* in, uint32_t packed, uint32_t) {
             return std::make_unique<TTMethod1Decoder>(out, in, packed, 16);
         }},
        LzKind("lz 1024 KB", Lz(1024, false, false, 2)),
        LzKind("lz 16 KB maximize, bitmap minimum", Lz(16, false, true, 4)),
        LzKind("lz 64 KB quick", Lz(64, true, false, 2)),
        TextKind("text 4 MB", TextParameters::ForMemory(4)),
        TextKind("text sound", TextParameters::ForSound()),
    };
    return kinds;
}

// Mixed content, different for every seed.
Bytes Input(uint32_t seed) {
    Bytes b = qeltest::TextBytes(30000 + 977 * (seed % 7), seed);
    const Bytes binary = qeltest::BinaryBytes(20000, seed + 1);
    b.insert(b.end(), binary.begin(), binary.end());
    b.insert(b.end(), b.begin() + 5000, b.begin() + 15000);  // a far repeat
    return b;
}

Bytes EncodeAlone(const Kind& kind, const Bytes& data) {
    MemoryInStream in(data);
    MemoryOutStream out;
    {
        auto encoder = kind.encoder(&in, static_cast<uint32_t>(data.size()), &out);
        encoder->target = static_cast<uint32_t>(data.size());
        encoder->Code();
    }
    return out.data;
}

Bytes DecodeAlone(const Kind& kind, const Bytes& packed, uint32_t size) {
    MemoryInStream in(packed);
    MemoryOutStream out;
    {
        auto decoder = kind.decoder(&out, &in, static_cast<uint32_t>(packed.size()), size);
        decoder->target = size;
        decoder->Code();
        decoder->Finish();
    }
    return out.data;
}

// A coder of the job's kind on its own streams, advanced a step at a time.
struct Job {
    const Kind* kind;
    Bytes data;
    Bytes packed;  // what the kind gives alone
    std::unique_ptr<MemoryInStream> in;
    std::unique_ptr<MemoryOutStream> out;
};

std::vector<Job> Jobs(uint32_t copies) {
    std::vector<Job> jobs;
    uint32_t seed = 1;
    for (uint32_t c = 0; c < copies; ++c)
        for (const Kind& kind : Kinds()) {
            Job job{&kind, Input(seed++), {}, nullptr, nullptr};
            job.packed = EncodeAlone(kind, job.data);
            jobs.push_back(std::move(job));
        }
    return jobs;
}

// Raises each coder's target by step in turn until all are done.
template <class Coder>
void StepInTurn(std::vector<std::unique_ptr<Coder>>& coders, const std::vector<uint32_t>& sizes, uint32_t step) {
    for (bool busy = true; busy;) {
        busy = false;
        for (size_t i = 0; i < coders.size(); ++i) {
            if (coders[i]->processed >= sizes[i]) continue;
            coders[i]->target = std::min(sizes[i], coders[i]->processed + step);
            coders[i]->Code();
            busy = true;
        }
    }
}

}  // namespace

// Two coders of every kind, all alive at once, stepped in turn 997 bytes at
// a time: every stream equals the one its coder makes alone, and decoders
// stepped in turn the same way give every input back.
TEST(SideBySide, CodersSteppedInTurnGiveTheBytesOfEachAlone) {
    std::vector<Job> jobs = Jobs(2);
    std::vector<uint32_t> sizes;
    {
        std::vector<std::unique_ptr<TTEncoder>> encoders;
        for (Job& job : jobs) {
            job.in = std::make_unique<MemoryInStream>(job.data);
            job.out = std::make_unique<MemoryOutStream>();
            encoders.push_back(job.kind->encoder(job.in.get(), static_cast<uint32_t>(job.data.size()), job.out.get()));
            sizes.push_back(static_cast<uint32_t>(job.data.size()));
        }
        StepInTurn(encoders, sizes, 997);
    }
    for (const Job& job : jobs) EXPECT_TRUE(job.out->data == job.packed) << job.kind->name;

    std::vector<std::unique_ptr<TTDecoder>> decoders;
    for (Job& job : jobs) {
        job.in = std::make_unique<MemoryInStream>(job.packed);
        job.out = std::make_unique<MemoryOutStream>();
        decoders.push_back(job.kind->decoder(job.out.get(), job.in.get(), static_cast<uint32_t>(job.packed.size()),
                                             static_cast<uint32_t>(job.data.size())));
    }
    StepInTurn(decoders, sizes, 997);
    for (auto& decoder : decoders) decoder->Finish();
    decoders.clear();
    for (const Job& job : jobs) EXPECT_TRUE(job.out->data == job.data) << job.kind->name;
}

// Every kind three times over, each job on a thread of its own at once,
// encoding and then decoding.
TEST(SideBySide, CodersOnThreadsGiveTheBytesOfEachAlone) {
    const std::vector<Job> jobs = Jobs(3);
    std::vector<Bytes> packed(jobs.size()), restored(jobs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] {
            packed[i] = EncodeAlone(*jobs[i].kind, jobs[i].data);
            restored[i] = DecodeAlone(*jobs[i].kind, packed[i], static_cast<uint32_t>(jobs[i].data.size()));
        });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_TRUE(packed[i] == jobs[i].packed) << jobs[i].kind->name;
        EXPECT_TRUE(restored[i] == jobs[i].data) << jobs[i].kind->name;
    }
}

// The candidate ring is what an LZ encoder leaves to the next. An input of
// 300 bytes or more fills it before reading it; a shorter one reads slots
// past its end, but only where their contents cannot change a decision (see
// lz/CandidateRing.h). So a short input comes out the same whatever came
// before it: after long inputs of different kinds, after other short ones,
// or on a fresh ring, in normal and maximize mode. Work split over threads
// with a ring per task relies on this.
TEST(SideBySide, ShortInputsComeOutTheSameWhateverTheRingHolds) {
    const Bytes longText = qeltest::TextBytes(5000, 3);
    const Bytes longBinary = qeltest::BinaryBytes(5000, 4);
    std::vector<Bytes> shorts;
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        // A repeat near the end, so that matches reach the last bytes.
        Bytes s = seed % 2 ? qeltest::TextBytes(40 + 20 * seed, seed + 10) : qeltest::BinaryBytes(40 + 20 * seed, seed);
        s.insert(s.end(), s.begin() + 3, s.begin() + 3 + seed * 3);
        shorts.push_back(s);
    }
    for (bool maximize : {false, true}) {
        SCOPED_TRACE(maximize ? "maximize" : "normal");
        const LzModes modes = Lz(1024, false, maximize, 2);
        auto encode = [&](const Bytes& data, CandidateRing& ring) {
            MemoryInStream in(data);
            MemoryOutStream out;
            {
                TTLZEncoder encoder(&in, static_cast<uint32_t>(data.size()), &out, modes, ring);
                encoder.target = static_cast<uint32_t>(data.size());
                encoder.Code();
            }
            return out.data;
        };
        std::vector<Bytes> fresh;
        for (const Bytes& s : shorts) {
            CandidateRing ring;
            fresh.push_back(encode(s, ring));
            EXPECT_FALSE(ring.filled);
        }
        CandidateRing afterText, afterBinary, afterShorts;
        encode(longText, afterText);
        encode(longBinary, afterBinary);
        EXPECT_TRUE(afterText.filled);
        for (size_t i = 0; i < shorts.size(); ++i) {
            EXPECT_TRUE(encode(shorts[i], afterText) == fresh[i]) << i;
            EXPECT_TRUE(encode(shorts[i], afterBinary) == fresh[i]) << i;
            EXPECT_TRUE(encode(shorts[shorts.size() - 1 - i], afterShorts) == fresh[shorts.size() - 1 - i]) << i;
        }
        const Kind kind = LzKind("lz", modes);
        for (size_t i = 0; i < shorts.size(); ++i)
            EXPECT_TRUE(DecodeAlone(kind, fresh[i], static_cast<uint32_t>(shorts[i].size())) == shorts[i]) << i;
    }
}
