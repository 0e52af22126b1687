#pragma once
// The big blocks of the LZ engine (input and output rings, the match trie's
// pool, presence bits, leaf holders and newest strings per two-byte prefix,
// the source history, the hash table),
// kept from one coder to the next. A run of many small items then allocates
// and clears them once instead of once per coder: each block is as big as the
// largest request so far.
//
// A block a coder gets holds what its last user left there (zero when it is
// new). Every user either writes a byte before it reads it, or clears what
// it needs itself; the one exception is TriePresent, which is all zero
// between users: the trie clears the bits it set when it is destroyed.
//
// A workspace serves one coder at a time (each part to one user); coders
// running side by side need one each.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/HeapBuffer.h"

class LzWorkspace {
public:
    enum Part : uint32_t {
        InputRing,
        TriePool,
        TriePresent,
        TrieHolders,
        TrieNewest,
        History,
        HashTable,
        OutputRing,
        PartCount
    };

    LzWorkspace() = default;
    LzWorkspace(const LzWorkspace&) = delete;
    LzWorkspace& operator=(const LzWorkspace&) = delete;

    // A block of at least bytes for part (TTMemoryException on failure).
    uint8_t* Block(Part part, size_t bytes);

    // Overwrites every block but TriePresent with value, so tests can show
    // that no coder depends on what an earlier one left.
    void Fill(uint8_t value);
    // Whether part's block is all zero (true when there is none yet).
    bool IsZero(Part part) const;

private:
    struct Entry {
        std::unique_ptr<TTHeapBuffer> buffer;
        size_t size = 0;
    };
    Entry entries[PartCount];
};

// Workspaces for coders on several threads: a job borrows one for its coder
// and gives it back when the loan ends, so there are never more than the
// jobs running at once.
class LzWorkspacePool {
public:
    class Loan {
    public:
        Loan(LzWorkspacePool& from, std::unique_ptr<LzWorkspace> lent) : pool(from), space(std::move(lent)) {}
        ~Loan() { pool.Give(std::move(space)); }
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        LzWorkspace* Get() const { return space.get(); }

    private:
        LzWorkspacePool& pool;
        std::unique_ptr<LzWorkspace> space;
    };

    Loan Lend() {
        std::unique_ptr<LzWorkspace> space;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!idle.empty()) {
                space = std::move(idle.back());
                idle.pop_back();
            }
        }
        if (!space) space = std::make_unique<LzWorkspace>();
        return Loan(*this, std::move(space));
    }

private:
    void Give(std::unique_ptr<LzWorkspace> space) noexcept {
        std::lock_guard<std::mutex> lock(mutex);
        try {
            idle.push_back(std::move(space));
        } catch (...) {
            // No room to keep it: it is freed instead.
        }
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<LzWorkspace>> idle;
};

// A block of a workspace, or one of its own (zero-filled) without one.
class LzBlock {
public:
    LzBlock(LzWorkspace* space, LzWorkspace::Part part, size_t bytes)
        : own(space ? nullptr : std::make_unique<TTHeapBuffer>(bytes)),
          data(space ? space->Block(part, bytes) : own->Get()) {}
    LzBlock(const LzBlock&) = delete;
    LzBlock& operator=(const LzBlock&) = delete;

    uint8_t* Get() const { return data; }
    // False for a block of its own, which starts zero-filled.
    bool Shared() const { return !own; }

private:
    std::unique_ptr<TTHeapBuffer> own;
    uint8_t* data;
};
