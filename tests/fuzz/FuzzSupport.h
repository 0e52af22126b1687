#pragma once
// Shared by the fuzz targets: the entry points libFuzzer (or the replay
// program of the test suite) calls, quiet progress, and the check that
// ends a run as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive/ArchiveSettings.h"
#include "archive/Operations.h"
#include "archive/Reporter.h"
#include "coder/Coding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace qelfuzz {

struct QuietProgress : TTProgressCallback {
    void StartItem(const char*) override {}
    void BeginProgress(uint32_t) override {}
    void Progress(uint32_t) override {}
    void EndItem(uint32_t) override {}
    uint32_t ProgressStep(uint32_t) override { return 1u << 20; }
};

// Shows nothing and declines every question: the operations run headless.
struct QuietReporter : TTReporter {
    void Print(std::string_view) override {}
    void Progress(uint32_t) override {}
    void Warning(std::string_view) override {}
    bool Ask(std::string_view) override { return false; }
    std::string AskLine(std::string_view) override { return {}; }
};

// Default settings and a quiet reporter, for the operations a target runs.
struct QuietContext {
    ArchiveSettings settings;
    QuietReporter reporter;
    OperationContext context{settings, reporter};
};

// A broken invariant: reported, then the process aborts so the input is
// kept as a finding.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

// The password the seed archives are garbled with.
constexpr const char* kPassword = "fuzz";

}  // namespace qelfuzz

#include <cstring>
#include <vector>

#include "core/Exceptions.h"
#include "core/Streams.h"

namespace qelfuzz {

// Packed data as an archive item delivers it: zeros past its end, and the
// second fetch that finds nothing left is damage.
class PackedInStream : public TTInStream {
public:
    PackedInStream(const uint8_t* bytes, size_t size) : data(bytes), left(size) {}
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        const size_t n = size < left ? size : left;
        if (n == 0 && ++emptyFetches > 1) throw TTDamagedDataException();
        std::memcpy(buffer, data, n);
        std::memset(buffer + n, 0, size - n);
        data += n;
        left -= n;
        return size;
    }

private:
    const uint8_t* data;
    size_t left;
    int emptyFetches = 0;
};

// Collects output. The write with index failAt (if any, counting those of
// at least one byte) fails as a full disk does.
class VectorOutStream : public TTOutStream {
public:
    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        if (size == 0) return 0;
        if (writes == failAt) throw TTFileException(13);
        ++writes;
        bytes.insert(bytes.end(), buffer, buffer + size);
        return size;
    }
    std::vector<uint8_t> bytes;
    uint32_t writes = 0;
    uint32_t failAt = 0xFFFFFFFFu;
};

// Counts output without keeping it.
class CountingOutStream : public TTOutStream {
public:
    uint32_t Write(const uint8_t*, uint32_t size) override {
        count += size;
        return size;
    }
    uint64_t count = 0;
};

// The engine settings one selector byte stands for: the LZ dictionary
// (low four bits, modulo the sizes there are), the quick and maximize
// parsers (bits 4 and 5) and the text memory (bit 6: 4 MB, else 10 MB).
struct Selection {
    uint16_t dictionaryKb;
    bool quick;
    bool maximize;
    uint32_t memoryMb;
};
Selection Select(uint8_t selector);

// Copies of an archive whose checksums of headers (and of the solid
// catalogue) are made to match, so that mutated sizes, methods and data get
// past the header checks to the item readers, the decoders and the solid
// splitter. Headers that do not parse are left as they are.
std::vector<uint8_t> SealStandard(const uint8_t* data, size_t size);
std::vector<uint8_t> SealSolid(const uint8_t* data, size_t size);

}  // namespace qelfuzz
