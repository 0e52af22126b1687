// The quick-mode parser: hash finder plus greedy extension.
#include <gtest/gtest.h>

#include <vector>

#include "lz/LzParameters.h"
#include "lz/QuickParser.h"
#include "support/MemoryStreams.h"
#include "support/TestSupport.h"

namespace {

using qeltest::Bytes;
using qeltest::MemoryInStream;

// The parser's choice at every coding position, consuming greedily as the
// encoder does.
std::vector<std::pair<uint32_t, LzChoice>> Parse(const Bytes& data, uint32_t coverage) {
    MemoryInStream in(data);
    QuickParser parser(&in, coverage, static_cast<uint32_t>(data.size()), LzParameters::MaxMatch);
    std::vector<std::pair<uint32_t, LzChoice>> out;
    uint32_t pos = 0;
    while (pos < data.size()) {
        const LzChoice c = parser.Next();
        EXPECT_EQ(parser.CodingByte(0), data[pos]);
        out.emplace_back(pos, c);
        parser.Advance(c.length);
        pos += c.length;
    }
    return out;
}

TEST(LzQuickParserTest, TwentyEqualBytesAreOneLiteralAndOneMatchOfNineteen) {
    const auto choices = Parse(qeltest::RunBytes(20, 'z'), 2288);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].second.length, 1u);
    EXPECT_EQ(choices[1].first, 1u);
    EXPECT_EQ(choices[1].second.length, 19u);
    EXPECT_EQ(choices[1].second.distance, 0u);
}

TEST(LzQuickParserTest, RunsAreCutAt252) {
    const auto choices = Parse(qeltest::RunBytes(1000, 0), 2288);
    ASSERT_GE(choices.size(), 4u);
    EXPECT_EQ(choices[0].second.length, 1u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(choices[i].second.length, 252u);
        EXPECT_EQ(choices[i].second.distance, 0u);
    }
}

// Every match is real (its bytes equal the source), maximal at its distance,
// at most 252 bytes, inside the input and the dictionary reach; the last 10
// positions start no match.
TEST(LzQuickParserTest, MatchesAreExactMaximalAndInsideInputAndReach) {
    struct Case {
        const char* name;
        Bytes data;
        uint32_t coverage;
        uint32_t minMatches;
    };
    std::vector<Case> cases;
    cases.push_back({"text 2K", qeltest::TextBytes(150000, 3), 2288, 1000});
    cases.push_back({"text 64K", qeltest::TextBytes(150000, 5), 65008, 1000});
    Bytes runs;
    for (uint32_t i = 0; i < 200; ++i) {
        const Bytes noise = qeltest::RandomBytes(100 + i, i % 7);  // seeds repeat: long-distance copies
        runs.insert(runs.end(), noise.begin(), noise.end());
        runs.insert(runs.end(), 5 + i * 3, static_cast<uint8_t>(i));
    }
    cases.push_back({"runs and noise", runs, 2288, 200});
    Bytes mixed = qeltest::RandomBytes(3000, 9);
    const Bytes tail = qeltest::TextBytes(400, 2);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    mixed.insert(mixed.end(), tail.begin(), tail.end());  // ends inside a long repeat
    cases.push_back({"repeat at end", mixed, 2288, 5});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& d = c.data;
        uint32_t matches = 0, bad = 0;
        for (const auto& [pos, ch] : Parse(d, c.coverage)) {
            if (ch.length == 1) continue;
            ++matches;
            const uint32_t src = pos - ch.distance - 1;
            if (ch.length < 10 || ch.length > 252 || pos + ch.length > d.size()) ++bad;
            if (pos >= d.size() - 10 || ch.distance >= c.coverage || ch.distance >= pos) ++bad;
            for (uint32_t k = 0; k < ch.length; ++k)
                if (d[src + k] != d[pos + k]) ++bad;
            const bool maximal = ch.length == 252 || pos + ch.length == d.size() || d[src + ch.length] != d[pos + ch.length];
            if (!maximal) ++bad;
        }
        EXPECT_GE(matches, c.minMatches);
        EXPECT_EQ(bad, 0u);
    }
}

TEST(LzQuickParserTest, NoMatchBeyondTheDictionaryReach) {
    // A block repeated exactly coverage + 1 bytes later is out of reach; one
    // repeated coverage bytes later is found at distance coverage - 1.
    const uint32_t coverage = 2288;
    for (uint32_t gap : {coverage, coverage + 1}) {
        SCOPED_TRACE(gap);
        Bytes d = qeltest::RandomBytes(gap + 100, gap);
        for (uint32_t k = 0; k < 50; ++k) d[gap + k] = d[k];
        bool found = false;
        for (const auto& [pos, ch] : Parse(d, coverage))
            if (ch.length > 1) {
                found = true;
                EXPECT_EQ(pos, gap);
                EXPECT_EQ(ch.distance, coverage - 1);
            }
        EXPECT_EQ(found, gap == coverage);
    }
}

TEST(LzQuickParserTest, TheLastTenPositionsStartNoMatch) {
    // 30 random bytes, then the first 11 again: the repeat starts 11 bytes
    // before the end and is found.
    Bytes d = qeltest::RandomBytes(30, 11);
    d.insert(d.end(), d.begin(), d.begin() + 11);
    const auto choices = Parse(d, 2288);
    ASSERT_EQ(choices.back().first, 30u);
    EXPECT_EQ(choices.back().second.length, 11u);
    // One byte shorter, the repeat starts 10 bytes before the end: no match.
    Bytes e(d.begin(), d.end() - 1);
    for (const auto& [pos, ch] : Parse(e, 2288)) EXPECT_EQ(ch.length, 1u) << pos;
}

}  // namespace
