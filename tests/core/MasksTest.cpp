#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Masks.h"
#include "platform/Platform.h"
#include "core/Names.h"

TEST(WildcardMatch, Cases) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"*.TXT", "readme.txt", true},
        {"*.TXT", "README", false},
        {"FILE?.TXT", "FILE.TXT", true},   // '?' may match nothing
        {"FILE?.TXT", "FILE1.TXT", true},
        {"FILE?.TXT", "FILE12.TXT", false},
        {"*.*", "README", false},           // a dot is an ordinary character
        {"*.*", "a.b.c", true},
        {"*", "README", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"A", "", false},
        {"?", "", true},
        {"??", "abc", false},
        {"a*b*c", "AXXBYYC", true},
        {"a*b*c", "AXXBYY", false},
        {"*AB", "ABAB", true},
        {"*x", "xax", true},
        {"README", "readme", true},
        {"\x94*", "\x94x", true},
        {"\x94", "\x84", false},            // only a to z fold
        {"[", "{", false},                  // 0x5B vs 0x7B: not letters, no folding
        {"@", "`", false},
        {"A*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*B", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac",
         false},  // answered at once; backtracking would take exponential time
    };
    for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(IsValidMask, Cases) {
    struct Case {
        std::string mask;
        bool valid;
    };
    // Only a backslash is refused: it cannot be stored in a name.
    const Case cases[] = {
        {"*.TXT", true},
        {"jquery.min.js", true},
        {"changelog.Debian.gz", true},
        {"SUB/*.TXT", true},
        {"/abs/path", true},
        {"C:*.TXT", true},
        {"\x94.TXT", true},
        {"", true},
        {"a:b\"c+d,e;f=g|h`i\tj", true},
        {"..", true},
        {"SUB\\*.TXT", false},
        {"trailing\\", false},
    };
    // Where a backslash separates directories (Windows) it is no part of a
    // name, so every mask is valid there.
    const bool backslashSeparates = std::strchr(kPathSeparators, '\\') != nullptr;
    for (const Case& c : cases) EXPECT_EQ(IsValidMask(c.mask.c_str()), c.valid || backslashSeparates) << c.mask;
}

// Stored names: a mask with a separator matches the whole path, '/' and '\'
// alike and without regard to case, with leading "/", "." and ".." dropped;
// a mask without one matches the name part. Masks that matched nothing are
// reported in the order given.
TEST(TTMaskList, StoredNamesAndUnmatchedMasks) {
    struct Case { const char* mask; const char* stored; bool match; };
    const Case cases[] = {
        {"*.txt", "docs\\a.txt", true},
        {"a.txt", "docs\\sub\\A.TXT", true},
        {"docs/*.txt", "docs\\a.txt", true},
        {"docs/*.txt", "DOCS\\sub\\b.txt", true},  // '*' crosses directories
        {"docs/a.txt", "other\\a.txt", false},
        {"docs/a.txt", "a.txt", false},
        {"./docs/a.txt", "docs\\a.txt", true},
        {"../notes/todo.txt", "notes\\todo.txt", true},
        {"/docs/a.txt", "docs/a.txt", true},
    };
    for (const Case& c : cases) {
        TTMaskList list;
        list.AddMask(c.mask);
        EXPECT_EQ(list.MatchesStored(c.stored), c.match) << c.mask << " " << c.stored;
        EXPECT_EQ(list.UnmatchedMasks().size(), c.match ? 0u : 1u);
    }
    TTMaskList list;
    list.AddMask("*.c");
    list.AddMask("x*");
    list.AddMask("*.h");
    EXPECT_TRUE(list.MatchesStored("src\\x.h"));
    const std::vector<const char*> unmatched = list.UnmatchedMasks();
    ASSERT_EQ(unmatched.size(), 1u);
    EXPECT_STREQ(unmatched[0], "*.c");
}

TEST(TTMaskList, MatchesAnyMaskAndExcludesExactPaths) {
    TTMaskList list;
    EXPECT_FALSE(list.Matches("a.txt"));  // no masks: nothing matches
    EXPECT_TRUE(list.NotExcluded("a.txt"));
    list.AddMask("*.TXT");
    list.AddMask("READ??");
    EXPECT_TRUE(list.HasMasks());
    EXPECT_TRUE(list.Matches("a.txt"));
    EXPECT_TRUE(list.Matches("readme"));
    EXPECT_FALSE(list.Matches("a.dat"));

    std::string archive = "docs.qel";
    list.AddExclusion(archive.c_str());
    list.AddExclusion("sub\\docs.$$$");
    EXPECT_FALSE(list.NotExcluded("docs.qel"));
    EXPECT_FALSE(list.NotExcluded("sub\\docs.$$$"));
    EXPECT_TRUE(list.NotExcluded("DOCS.QEL"));  // exclusions are case-sensitive
    EXPECT_TRUE(list.NotExcluded("docs.$$$"));
}

TEST(NamePart, AfterTheLastBackslash) {
    EXPECT_STREQ(NamePart("docs\\old\\a.txt"), "a.txt");
    EXPECT_STREQ(NamePart("a.txt"), "a.txt");
    EXPECT_STREQ(NamePart("dir/a.txt"), "dir/a.txt");  // slashes are not separators
    EXPECT_STREQ(NamePart("dir\\"), "");
    char name[] = "x\\yz";
    EXPECT_EQ(NamePart(name), name + 2);
    char text[] = "abz.Txt\x94[";
    UpperCaseAscii(text);
    EXPECT_STREQ(text, "ABZ.TXT\x94[");
}
