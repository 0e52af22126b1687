/*
 * Drives the match parser over prepared buffers without an encoder and checks the candidates it
 * collects and the choices it makes. The first tests plant strings at known distances, move to the
 * position of interest and look at its slot or decision. CheckChoices instead plays the encoder:
 * it takes a decision, checks it against the input, updates the repeat ring the parser reads, and
 * advances by the chosen length. Distances count from zero throughout, so distance D at position p
 * means a source starting at p - D - 1.
 */
#include "lz/LookaheadParser.h"

#include <gtest/gtest.h>

#include <random>

#include "lz/LzCodingState.h"
#include "lz/LzParameters.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

using qeltest::Bytes;

namespace {

// Overwrites bytes in place and never grows b, so at plus the planted length must stay within it.
void Plant(Bytes& b, size_t at, std::initializer_list<uint8_t> bytes) { std::copy(bytes.begin(), bytes.end(), b.begin() + at); }

struct ParserRun {
    ParserRun(const Bytes& bytes, uint32_t kilobytes, bool maximize = false)
        : in(bytes), coverage(LzTables::For(kilobytes).coverage) {
        // The trie key length is asked of the modes, so maximize has to be set before the parser
        // is built.
        LzModes modes;
        modes.maximize = maximize;
        parser = std::make_unique<LookaheadParser>(&in, coverage, static_cast<uint32_t>(bytes.size()),
                                                   LzParameters::MaxMatch, modes.TrieKeyLength(), coding, ring);
    }
    // Moves the coding position to p one position at a time.
    void CodeTo(uint32_t p) {
        while (parser->CodingPosition() < p) parser->Advance(1);
    }
    qeltest::MemoryInStream in;
    uint32_t coverage;
    LzCodingState coding;  // the encoder's part: its repeat distances
    CandidateRing ring;
    // Declared last, so it is destroyed before the stream, coding state and ring it was built
    // with.
    std::unique_ptr<LookaheadParser> parser;
};

bool HasCandidate(const CandidateRing::Slot& s, uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < s.count; ++i)
        if (s.candidates[i].length == length && s.candidates[i].distance == distance) return true;
    return false;
}

}  // namespace

TEST(LookaheadParser, FirstPositionIsALiteral) {
    // Nothing lies before position 0, so even the run, full of repeats, has to start with a
    // literal.
    for (const Bytes& b : {qeltest::TextBytes(1000), qeltest::RunBytes(1000), qeltest::RandomBytes(1)}) {
        ParserRun run(b, 1024);
        EXPECT_EQ(run.parser->Decide().length, 1u);
    }
}

TEST(LookaheadParser, ShortMatchesBeyondTheirReachAreNoCandidates) {
    struct Case {
        uint32_t first, second, length;
        bool candidate;
    };
    // Each planted string is followed by distinct bytes, so the match is
    // exactly length bytes long at distance second - first - 1.
    const Case cases[] = {
        {100, 5101, 3, false},  // distance 5000
        {100, 2388, 3, true},   // distance 2287
        {100, 148, 2, true},    // distance 47
        {100, 149, 2, false},   // distance 48
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        Bytes b = qeltest::UniquePairBytes(6000, 3);
        Plant(b, c.first, {250, 251, 252});
        Plant(b, c.second, {250, 251, 252});
        // Different bytes after the two copies end the match at c.length. For length 2 they
        // overwrite the planted 252, leaving 250 251 followed by 253 in one copy and 254 in the
        // other.
        b[c.first + c.length] = 253;
        b[c.second + c.length] = 254;
        ParserRun run(b, 1024);
        run.CodeTo(c.second);
        const CandidateRing::Slot& s = run.parser->CodingSlot();
        const uint32_t distance = c.second - c.first - 1;
        EXPECT_EQ(HasCandidate(s, c.length, distance), c.candidate);
        // A refused match leaves the slot with its single entry of length 1, the literal; the slot
        // is not empty.
        if (!c.candidate) {
            EXPECT_EQ(s.count, 1u);
            EXPECT_EQ(s.candidates[0].length, 1u);
        }
    }
}

TEST(LookaheadParser, MuchCloserShorterMatchIsPreferred) {
    // At P the longest match is 10 bytes at distance 100000; a 9-byte match
    // at distance 100 is newer and becomes the preferred candidate.
    const uint32_t P = 100500;
    Bytes b = qeltest::RandomBytes(P + 1000, 9);
    const Bytes block = qeltest::RandomBytes(10, 77);
    std::copy(block.begin(), block.end(), b.begin() + (P - 100001));
    std::copy(block.begin(), block.begin() + 9, b.begin() + (P - 101));
    std::copy(block.begin(), block.end(), b.begin() + P);
    // Flipping one bit guarantees a difference, so the older copy, starting at 499, matches 10
    // bytes and no more. The next line stops the newer copy, at 100399, after 9 bytes in the same
    // way.
    b[P - 100001 + 10] = static_cast<uint8_t>(b[P + 10] ^ 1);
    b[P - 101 + 9] = static_cast<uint8_t>(block[9] ^ 1);
    ParserRun run(b, 1024);
    run.CodeTo(P);
    const CandidateRing::Slot& s = run.parser->CodingSlot();
    ASSERT_GE(s.count, 2u);
    EXPECT_EQ(s.candidates[0].length, 10u);
    EXPECT_EQ(s.candidates[0].distance, 100000u);
    EXPECT_EQ(s.candidates[1].length, 9u);
    EXPECT_EQ(s.candidates[1].distance, 100u);
    // The longest match keeps index 0; preferred only points at the entry that gives up one byte
    // for a far smaller distance.
    EXPECT_EQ(s.preferred, 1u);
}

TEST(LookaheadParser, RepeatDistanceReplacesEquallyLongCandidate) {
    // X (20 bytes) at P - 201 and P - 31, then at P; the trie offers
    // distance 30, the repeat ring holds 200.
    const uint32_t P = 1000;
    Bytes b = qeltest::UniquePairBytes(2000, 15);
    for (uint32_t at : {P - 201, P - 31, P}) {
        // The copies start at 799, 969 and 1000. The first turn copies the block onto itself, and
        // the 20 bytes at 969 end before 1000, so none overlap.
        for (uint32_t i = 0; i < 20; ++i) b[at + i] = static_cast<uint8_t>(b[P - 201 + i]);
    }
    b[P - 201 + 20] = 250;
    b[P - 31 + 20] = 251;
    b[P + 20] = 252;
    for (bool inRing : {false, true}) {
        ParserRun run(b, 1024);
        run.CodeTo(P);
        // Slot 3 is the most recent while ri is 0, as (0 - 1) & 3 = 3. It is written after CodeTo
        // and before Decide, which must take the ring as it then stands.
        if (inRing) run.coding.repeatRing[3] = 200;  // the most recent distance
        const LzChoice c = run.parser->Decide();
        EXPECT_EQ(c.length, 20u);
        EXPECT_EQ(c.distance, inRing ? 200u : 30u);
        const LookaheadParser::Repeat r = run.parser->RepeatLength(0);
        if (inRing)
            EXPECT_EQ(r.length, 20u);
        else
            EXPECT_LT(r.length, 2u);
    }
}

namespace {

// Runs the parser over b as the encoder would (keeping the repeat ring as
// the symbol coder does) and checks every match it hands over.
void CheckChoices(const Bytes& b, uint32_t kilobytes, bool maximize, bool checkMostRecent) {
    ParserRun run(b, kilobytes, maximize);
    const uint32_t S = static_cast<uint32_t>(b.size());
    // R and ri refer to the parser's own coding state, so the updates below steer its later
    // decisions.
    uint32_t* R = run.coding.repeatRing;
    uint32_t& ri = run.coding.ri;
    const LzTables& tables = LzTables::For(kilobytes);
    uint32_t pos = 0;
    bool prevShortMatch = false;
    uint32_t matches = 0;
    while (pos < S) {
        const LzChoice c = run.parser->Decide();
        uint32_t len = c.length;
        if (pos == 0) {
            EXPECT_EQ(len, 1u);
        }
        if (len >= 2) {
            ++matches;
            const uint32_t D = c.distance;
            ASSERT_LE(len, LzParameters::MaxMatch);
            ASSERT_LE(len, S - pos) << pos;
            // The source start pos - D - 1 must not fall before the input: at pos 10 the largest
            // distance is 9, which reaches byte 0.
            ASSERT_LT(D, pos);
            ASSERT_LT(D, run.coverage);
            // The source may run into the bytes being matched, as in a run where D is 0. Comparing
            // within b covers this, since b already holds the whole input.
            for (uint32_t i = 0; i < len; ++i) ASSERT_EQ(b[pos + i], b[pos + i - D - 1]) << pos << " " << i;
            // A match may end only at the length cap, at the end of the input or before a
            // differing byte. The end is tested before b[pos + len] is read.
            ASSERT_TRUE(len == LzParameters::MaxMatch || pos + len == S || b[pos + len] != b[pos + len - D - 1])
                << "not maximal at " << pos;
            const uint32_t head = (ri - 1) & 3;
            // A match below the cap stopped at a byte that differs at its distance, so the same
            // distance cannot match right after it. After a match of MaxMatch it can, and the
            // check is off.
            if (prevShortMatch) {
                ASSERT_NE(D, R[head]) << "repeat of the last distance at " << pos;
            }
            int found = -1;
            for (int i = 0; i < 4; ++i)
                if (R[i] == D) {
                    found = i;
                    break;
                }
            if (found < 0) {
                // Repeat distances code any length from 2; new ones only
                // what the short-match filter lets through.
                ASSERT_EQ(LzParameters::FilterShortMatch(len, D), len);
                ASSERT_GE(len, LzParameters::minLength[tables.ClassOf(D)]);
                // No closer source may hold the same len bytes. This applies to new distances
                // only, because a repeat distance may win over a newer source of equal length.
                for (uint32_t d = 0; checkMostRecent && d < D; ++d) {
                    ASSERT_FALSE(std::equal(b.begin() + pos, b.begin() + pos + len, b.begin() + pos - d - 1))
                        << "a newer source at distance " << d << " for " << D << " at " << pos;
                }
                // ri marks the oldest entry, which the new distance replaces; moving ri on makes
                // that slot the most recent.
                R[ri] = D;
                ri = (ri + 1) & 3;
            } else {
                // A distance already in the ring moves to the most recent slot and ri stays. With
                // found 1 and head 3, R[1] takes R[2], R[2] takes R[3], and D goes into R[3].
                for (uint32_t k = static_cast<uint32_t>(found); k != head; k = (k + 1) & 3) R[k] = R[(k + 1) & 3];
                R[head] = D;
            }
            prevShortMatch = len != LzParameters::MaxMatch;
        } else {
            len = 1;
            prevShortMatch = false;
        }
        // Must come before Advance, while the parser still stands at pos.
        EXPECT_EQ(run.parser->CodingByte(0), b[pos]);
        run.parser->Advance(len);
        pos += len;
    }
    // Keeps a parser that only hands out literals from passing; shorter inputs may hold no match.
    if (S > 2000) {
        EXPECT_GT(matches, 0u);
    }
}

}  // namespace

TEST(LookaheadParser, ChoicesAreMaximalMostRecentAndCodable) {
    Bytes mixed = qeltest::TextBytes(40000, 5);
    for (size_t i = 1000; i + 600 < mixed.size(); i += 5000) std::fill(mixed.begin() + i, mixed.begin() + i + 600, 0);
    Bytes periodic = qeltest::RandomBytes(3000, 6);
    // Each byte copies the one 7 back, already rewritten, so bytes 193 to 199 repeat to the end
    // and matches overlap their source.
    for (size_t i = 200; i < periodic.size(); ++i) periodic[i] = periodic[i - 7];
    struct Case {
        const char* name;
        Bytes data;
        bool mostRecent;
    };
    const Case cases[] = {
        {"text", qeltest::TextBytes(30000, 1), true},
        {"binary", qeltest::BinaryBytes(30000, 2), true},
        {"random", qeltest::RandomBytes(20000, 3), true},
        {"mixed", mixed, true},
        {"periodic", periodic, true},
        {"run", qeltest::RunBytes(5000), true},
        {"long text", qeltest::TextBytes(200000, 4), false},
    };
    for (const Case& c : cases)
        for (uint32_t kb : {2u, 64u, 1024u})
            for (bool maximize : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(kb) + (maximize ? " mx" : ""));
                // The search for newer sources is quadratic: keep it to the
                // small dictionary and the short inputs.
                CheckChoices(c.data, kb, maximize, c.mostRecent && (kb == 2 || c.data.size() <= 5000));
                // A failed ASSERT only leaves CheckChoices, so the loops have to be stopped here.
                if (HasFatalFailure()) return;
            }
}

TEST(LookaheadParser, ChoicesNearTheEndOfShortInputs) {
    for (uint32_t S : {1u, 2u, 3u, 31u, 32u, 33u, 64u, 251u, 252u, 253u, 299u, 300u, 301u, 600u}) {
        for (int kind = 0; kind < 3; ++kind) {
            Bytes b = kind == 0 ? qeltest::RunBytes(S) : qeltest::TextBytes(S, S);
            // Kind 2 makes the tail a repeat that reaches the end of the input. For S = 300 it
            // starts at 251 and copies from 101 back, so b[251] takes b[150]. For S up to 3 the
            // loop does nothing.
            if (kind == 2)
                for (uint32_t i = S / 2 + S / 3 + 1; i < S; ++i) b[i] = b[i - S / 3 - 1];
            for (bool maximize : {false, true}) {
                SCOPED_TRACE(std::to_string(S) + " kind " + std::to_string(kind) + (maximize ? " mx" : ""));
                // At most 600 bytes, so the quadratic search for newer sources can stay on.
                CheckChoices(b, 2, maximize, true);
                if (HasFatalFailure()) return;
            }
        }
    }
}
