#include "lz/MatchTrie.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "lz/InputWindow.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

using qeltest::Bytes;

namespace {

constexpr uint32_t Coverage2K = 2288;  // dictionary of 2 KB

// A trie on a window over bytes, driven position by position as the parser
// drives it: Insert, (lookups), RemoveOld, window Advance.
struct TrieRun {
    TrieRun(const Bytes& bytes, uint32_t coverage, uint32_t keyLength)
        : in(bytes),
          window(&in, static_cast<uint32_t>(bytes.size()), 252, coverage),
          trie(window, keyLength) {}
    MatchTrie::Match Insert() { return trie.Insert(); }
    void Next() {
        trie.RemoveOld();
        window.Advance();
    }
    // Inserts and moves on until position p is the current one.
    void SkipTo(uint32_t p) {
        while (window.Position() < p) {
            Insert();
            Next();
        }
    }
    std::optional<uint32_t> Lookup(uint32_t a) const {
        uint32_t d;
        if (trie.LookupByLength(a, d)) return d;
        return std::nullopt;
    }
    qeltest::MemoryInStream in;
    InputWindow window;
    MatchTrie trie;
};

uint32_t Common(const Bytes& b, size_t p, size_t q, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && p + n < b.size() && b[p + n] == b[q + n]) ++n;
    return n;
}

// Checks Insert's result m at position p against every string within
// coverage: the longest match, its newest source (for 2 bytes or more), and
// the newest source sharing exactly a bytes for every shorter a from 2.
void ExpectNewestMatches(const TrieRun& run, const Bytes& b, uint32_t p, uint32_t K, const MatchTrie::Match& m) {
    const uint32_t q = p - m.distance - 1;
    const uint32_t first = p > Coverage2K ? p - Coverage2K : 0;
    std::vector<uint32_t> cp(p - first);
    uint32_t best = 0;
    for (uint32_t x = first; x < p; ++x) best = std::max(best, cp[x - first] = Common(b, p, x, K));
    ASSERT_EQ(m.length, best) << "position " << p;
    // Sources of fewer than two bytes are never used: only their length is
    // exact.
    uint32_t newest = 0;
    for (uint32_t x = first; x < p; ++x)
        if (cp[x - first] >= best) newest = x;
    if (best >= 2) ASSERT_EQ(q, newest) << "position " << p;
    for (uint32_t a = 2; a < best; ++a) {
        std::optional<uint32_t> expect;
        for (uint32_t x = p; x-- > first;) {
            if (cp[x - first] > a) break;
            if (cp[x - first] == a) {
                expect = p - x - 1;
                break;
            }
        }
        ASSERT_EQ(run.Lookup(a), expect) << "position " << p << " length " << a;
    }
}

}  // namespace

TEST(MatchTrie, InitialRunIsMatchedWithoutNodes) {
    Bytes data = qeltest::TextBytes(300, 3);
    std::fill(data.begin(), data.begin() + 100, 'a');
    data[100] = 'b';
    TrieRun run(data, Coverage2K, 32);

    EXPECT_EQ(run.Insert().length, 1u) << "the first position never matches";
    EXPECT_TRUE(run.trie.IsEmpty());
    run.Next();
    for (uint32_t p = 1; p <= 68; ++p) {
        const MatchTrie::Match m = run.Insert();
        ASSERT_EQ(m.length, 32u) << p;
        ASSERT_EQ(m.distance, 0u) << p;
        ASSERT_TRUE(run.trie.IsEmpty()) << p;
        EXPECT_FALSE(run.Lookup(31)) << p;
        run.Next();
    }
    // Position 69's key ends in the 'b': it shares 31 bytes with position
    // 68, and the trie gets its first node holding both.
    const MatchTrie::Match m = run.Insert();
    EXPECT_EQ(m.length, 31u);
    EXPECT_EQ(m.distance, 0u);
    EXPECT_FALSE(run.trie.IsEmpty());
    EXPECT_TRUE(run.trie.Holds(68));
    EXPECT_TRUE(run.trie.Holds(69));
}

TEST(MatchTrie, EqualKeyReplacesOlderCopy) {
    for (uint32_t keyLength : {32u, 252u}) {
        Bytes data = qeltest::UniquePairBytes(1200, 5);
        std::copy(data.begin() + 10, data.begin() + 10 + keyLength, data.begin() + 600);
        TrieRun run(data, Coverage2K, keyLength);
        run.SkipTo(600);
        EXPECT_TRUE(run.trie.Holds(10));
        const MatchTrie::Match m = run.Insert();
        EXPECT_EQ(m.length, keyLength);
        EXPECT_EQ(m.distance, 600u - 10 - 1);
        EXPECT_FALSE(run.trie.Holds(10)) << "the older copy leaves";
        EXPECT_TRUE(run.trie.Holds(600));
    }
}

TEST(MatchTrie, MostRecentOfEquallyLongMatches) {
    // Positions 0 and 10 share "abc" with position 20, each with another
    // fourth byte; nothing else shares three bytes.
    Bytes data = qeltest::UniquePairBytes(400, 7);
    const uint8_t abc[3] = {250, 251, 252};
    for (uint32_t p : {0u, 10u, 20u}) std::copy(abc, abc + 3, data.begin() + p);
    data[3] = 1;
    data[13] = 2;
    data[23] = 3;
    TrieRun run(data, Coverage2K, 32);
    run.SkipTo(20);
    const MatchTrie::Match m = run.Insert();
    EXPECT_EQ(m.length, 3u);
    EXPECT_EQ(m.distance, 9u);
}

TEST(MatchTrie, LookupByLengthOnlyWhenNoLongerMatchIsNewer) {
    // Key "pqrstu..." at 300; one earlier string shares exactly 2 bytes, one
    // shares 5. The shorter one is offered only when it is the newer.
    const uint8_t key[6] = {244, 245, 246, 247, 248, 249};
    for (bool shortIsNewer : {false, true}) {
        Bytes data = qeltest::UniquePairBytes(600, 11);
        const uint32_t shortAt = shortIsNewer ? 200 : 100;
        const uint32_t longAt = shortIsNewer ? 100 : 200;
        std::copy(key, key + 6, data.begin() + 300);
        std::copy(key, key + 2, data.begin() + shortAt);
        std::copy(key, key + 5, data.begin() + longAt);
        data[shortAt + 2] = 1;
        data[longAt + 5] = 2;
        TrieRun run(data, Coverage2K, 32);
        run.SkipTo(300);
        const MatchTrie::Match m = run.Insert();
        EXPECT_EQ(m.length, 5u);
        EXPECT_EQ(m.distance, 300u - longAt - 1);
        if (shortIsNewer)
            EXPECT_EQ(run.Lookup(2), 300u - shortAt - 1);
        else
            EXPECT_FALSE(run.Lookup(2)) << "the newest string sharing 2 bytes shares 5";
        EXPECT_FALSE(run.Lookup(3));
        EXPECT_FALSE(run.Lookup(4));
    }
}

TEST(MatchTrie, StringsLeaveAfterCoveragePositions) {
    // A copy of position 0's first 40 bytes, once exactly at the reach and
    // once one byte beyond it.
    for (uint32_t at : {Coverage2K, Coverage2K + 1}) {
        Bytes data = qeltest::UniquePairBytes(3000, 13);
        std::copy(data.begin(), data.begin() + 40, data.begin() + at);
        TrieRun run(data, Coverage2K, 32);
        run.SkipTo(at);
        const MatchTrie::Match m = run.Insert();
        if (at == Coverage2K) {
            EXPECT_EQ(m.length, 32u);
            EXPECT_EQ(m.distance, Coverage2K - 1);
        } else {
            EXPECT_LT(m.length, 2u);
            EXPECT_FALSE(run.trie.Holds(0));
        }
    }
}

// Against a brute-force search over the dictionary: wherever the key is
// whole and no string was lost, Insert gives the longest match (capped at
// the key) and its most recent source, and LookupByLength the newest string
// sharing exactly a bytes unless one sharing more is newer. Near the end
// every match must still be genuine and exact.
TEST(MatchTrie, AgreesWithBruteForce) {
    Bytes runs = qeltest::TextBytes(4000, 21);
    for (size_t i = 500; i < 4000; i += 700) std::fill(runs.begin() + i, runs.begin() + i + 90, 'z');
    struct Case {
        const char* name;
        Bytes data;
        uint32_t keyLength;
    };
    const Case cases[] = {
        {"text", qeltest::TextBytes(4000, 17), 32},
        {"binary", qeltest::BinaryBytes(4000, 19), 32},
        {"runs", runs, 32},
        {"text-252", qeltest::TextBytes(4000, 23), 252},
        {"binary-252", qeltest::BinaryBytes(3000, 29), 252},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& b = c.data;
        const uint32_t S = static_cast<uint32_t>(b.size());
        ASSERT_NE(b[0], b[1]);
        TrieRun run(b, Coverage2K, c.keyLength);
        for (uint32_t p = 0; p < S; ++p) {
            const uint32_t K = std::min(c.keyLength, S - p);
            const MatchTrie::Match m = run.Insert();
            if (p == 0) {
                ASSERT_EQ(m.length, 1u);
                run.Next();
                continue;
            }
            ASSERT_LE(m.length, K);
            ASSERT_LT(m.distance, std::min(p, Coverage2K)) << p;
            const uint32_t q = p - m.distance - 1;
            const uint32_t shared = Common(b, p, q, K);
            ASSERT_EQ(shared, m.length) << "position " << p;

            if (K == c.keyLength) ExpectNewestMatches(run, b, p, K, m);
            run.Next();
        }
    }
}

// The newest strings below the nodes are kept as input positions modulo 2^20:
// distances must come out right on both sides of that wrap, and at a wrap of
// the ring.
TEST(MatchTrie, AgreesWithBruteForcePastAMillionPositions) {
    constexpr uint32_t Wrap = 1u << 20;
    const Bytes b = qeltest::TextBytes(Wrap + 3000, 61);
    const uint32_t S = static_cast<uint32_t>(b.size());
    TrieRun run(b, Coverage2K, 32);
    for (uint32_t p = 0; p < S; ++p) {
        const MatchTrie::Match m = run.Insert();
        if (p + 3000 >= Wrap || p % 4096 == 4000) {
            ASSERT_LT(m.distance, Coverage2K) << p;
            ExpectNewestMatches(run, b, p, 32, m);
        }
        run.Next();
    }
}

// Inputs whose length lies just around the key length, and inputs that end
// in runs or in repeats of what came before, take the key-exhausted paths.
TEST(MatchTrie, MatchesStayGenuineNearTheEnd) {
    for (uint32_t keyLength : {32u, 252u}) {
        for (uint32_t S : {keyLength - 1, keyLength, keyLength + 1, keyLength + 2, 3 * keyLength + 5}) {
            for (int kind = 0; kind < 3; ++kind) {
                Bytes b = kind == 0 ? qeltest::RunBytes(S) : qeltest::TextBytes(S, S);
                if (kind == 2)
                    for (uint32_t i = S / 2; i < S; ++i) b[i] = b[i - S / 3];
                TrieRun run(b, Coverage2K, keyLength);
                for (uint32_t p = 0; p < S; ++p) {
                    const MatchTrie::Match m = run.Insert();
                    if (m.length >= 2) {
                        ASSERT_LT(m.distance, p);
                        const uint32_t K = std::min(keyLength, S - p);
                        const uint32_t q = p - m.distance - 1;
                        ASSERT_EQ(Common(b, p, q, K), m.length) << S << " " << kind << " at " << p;
                    }
                    run.Next();
                }
            }
        }
    }
}

// A long run of equal bytes empties the trie through removal and must then
// carry on matching at distance 0, past the ring's wrap.
TEST(MatchTrie, LongRunsAcrossTheReach) {
    Bytes b = qeltest::TextBytes(300, 41);
    const Bytes run = qeltest::RunBytes(Coverage2K + 70000, 'q');
    b.insert(b.end(), run.begin(), run.end());
    const Bytes tail = qeltest::TextBytes(3000, 43);
    b.insert(b.end(), tail.begin(), tail.end());
    const uint32_t S = static_cast<uint32_t>(b.size());
    TrieRun trie(b, Coverage2K, 32);
    for (uint32_t p = 0; p < S; ++p) {
        const bool ringStart = trie.window.Cur() == 0;
        const MatchTrie::Match m = trie.Insert();
        if (m.length >= 2) {
            ASSERT_LT(m.distance, std::min(p, Coverage2K));
            const uint32_t q = p - m.distance - 1;
            ASSERT_EQ(Common(b, p, q, std::min(32u, S - p)), m.length) << p;
        }
        // Once the text has left, the run empties the trie; an empty trie
        // stores nothing at ring index 0, which the run reaches.
        if (p >= 300 + 40 && p + 40 < 300 + run.size()) {
            ASSERT_EQ(m.length, ringStart ? 1u : 32u) << p;
        }
        if (p == 300 + Coverage2K + 100) {
            EXPECT_TRUE(trie.trie.IsEmpty());
        }
        trie.Next();
    }
}

// The walk may start from a guessed reference leaf instead of a probe from
// the root, and below the nodes of the key's first two bytes, take its key
// bits from the spread copy of the key, and removal
// may find the oldest leaf through back pointers instead of a walk; the
// results must be the same in every case.
TEST(MatchTrie, GuessedReferenceSpreadKeyAndLinkedRemovalGiveTheSameResults) {
    Bytes mixed = qeltest::TextBytes(30000, 51);
    for (size_t i = 2000; i + 400 < mixed.size(); i += 6000) std::fill(mixed.begin() + i, mixed.begin() + i + 400, 7);
    Bytes periodic = qeltest::BinaryBytes(9000, 52);
    for (size_t i = 3000; i < periodic.size(); ++i) periodic[i] = periodic[i - 1500 + (i % 333 == 0)];
    // A run longer than the ring empties the trie and wraps the ring; text
    // after it refills the trie.
    Bytes wrap = qeltest::TextBytes(80000, 56);
    std::fill(wrap.begin() + 300, wrap.begin() + 300 + 72000, 'q');
    const Bytes inputs[] = {mixed, periodic, qeltest::RandomBytes(5000, 53), qeltest::RunBytes(3000),
                            qeltest::TextBytes(100, 54), qeltest::TextBytes(260, 55), wrap};
    for (const Bytes& b : inputs) {
        for (uint32_t keyLength : {32u, 252u}) {
            if (keyLength == 252 && b.size() > 40000) continue;
            TrieRun guessed(b, Coverage2K, keyLength);
            TrieRun probed(b, Coverage2K, keyLength);
            probed.trie.SetGuessing(false);
            probed.trie.SetLinking(false);
            probed.trie.SetSpreading(false);
            probed.trie.SetShortcut(false);
            for (uint32_t p = 0; p < b.size(); ++p) {
                const MatchTrie::Match g = guessed.Insert();
                const MatchTrie::Match r = probed.Insert();
                ASSERT_EQ(g.length, r.length) << p;
                if (g.length >= 2) {
                    ASSERT_EQ(g.distance, r.distance) << p;
                }
                for (uint32_t a = 2; a <= keyLength; ++a) ASSERT_EQ(guessed.Lookup(a), probed.Lookup(a)) << p << " " << a;
                guessed.Next();
                probed.Next();
            }
        }
    }
}
