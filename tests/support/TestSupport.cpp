/*
 * Provides tests with temporary files and with generated byte sequences. A scratch directory is
 * claimed by creating it under a random name, and its destructor deletes the whole tree; a scratch
 * stream holds such a directory and must close its file before the directory goes. The file
 * helpers throw on failure, so a test does not go on with missing data. Each generator seeds its
 * own engine, so equal arguments give equal bytes.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace qeltest {

ScratchDir::ScratchDir() {
    // create_directory fails on a name that exists, so a directory made here
    // is this test's alone, as with mkdtemp.
    std::random_device seed;
    std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // The mask keeps 48 bits, which print as 12 hex digits; with the 8 characters of the
        // prefix and the terminator that takes 21 of the 32 bytes.
        std::snprintf(name, sizeof name, "qeltest-%012llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec)) {
            dir = base / name;
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() {
    // The error_code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    // Extracted files may be read-only; restore write access so they can go.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(dir, ec);
}

// dir is declared before file, so the directory exists by the time fopen runs. If the constructor
// throws, dir is still destroyed and removes it.
ScratchStream::ScratchStream() : file(std::fopen((dir / "stream").string().c_str(), "w+b")) {
    if (!file) throw std::runtime_error("cannot create a scratch stream");
}

ScratchStream::~ScratchStream() { std::fclose(file); }

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
    WriteFile(path, Bytes(data.begin(), data.end()));
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes TextBytes(size_t n, uint32_t seed) {
    static const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                                  "archive", "compression", "of", "and", "a", "to", "in", "is",
                                  "stream", "window", "model", "context", "Alice", "said", "what"};
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n);
    size_t line = 0;
    while (b.size() < n) {
        std::string w = words[rng() % (sizeof(words) / sizeof(words[0]))];
        for (char c : w) b.push_back(static_cast<uint8_t>(c));
        // Counts the word and its separator. A line breaks once this passes 60, so with words of
        // at most 11 letters a full line takes 61 to 72 bytes, newline included.
        line += w.size() + 1;
        if (line > 60) {
            b.push_back('\n');
            line = 0;
        } else {
            b.push_back(rng() % 11 == 0 ? ',' : ' ');
        }
    }
    // The last word may overshoot n, and is cut here.
    b.resize(n);
    return b;
}

Bytes RunBytes(size_t n, uint8_t value) { return Bytes(n, value); }

Bytes BinaryBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n + 16);
    uint32_t counter = 0;
    while (b.size() < n) {
        // Successive values do not fall until the counter wraps: record 0 gives 0 to 3, record 1
        // gives 3 to 6. Each record is 8 bytes, the value going first with its low byte leading.
        uint32_t v = counter++ * 3 + (rng() % 4);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        b.push_back(static_cast<uint8_t>(rng() % 8));
        b.push_back(0);
        b.push_back(0xFF);
        b.push_back(static_cast<uint8_t>(counter & 0x3F));
    }
    b.resize(n);
    return b;
}

// The table is indexed by previous byte * 256 + next byte. Only 240 * 240 = 57600 pairs exist and
// the inner loop ends only on an unused one, so n must stay well below that.
Bytes UniquePairBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<bool> used(65536);
    Bytes b;
    b.push_back(static_cast<uint8_t>(rng() % 240));
    while (b.size() < n) {
        uint8_t c;
        do c = static_cast<uint8_t>(rng() % 240);
        while (used[b.back() * 256 + c]);
        used[b.back() * 256 + c] = true;
        b.push_back(c);
    }
    return b;
}

}  // namespace qeltest
