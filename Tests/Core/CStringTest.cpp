/*
 * Checks CString against tables of expected results, covering storage and growth, assignment,
 * comparison, search, replacement, splitting, number conversion, UTF-8 and wildcards. Small
 * helpers build one text in either width (one byte or one char32_t per character) and read the
 * result back as code points, so a single table can drive both representations. The tests keep no
 * state of their own between each other; the allocation checks read a per-thread counter of the
 * memory pool and compare it before and after. Expected capacities in the tables are byte counts
 * that include the terminating zero. Random tests use fixed seeds, so a failure repeats on the
 * next run.
 */
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cstringtest {

using namespace kel;

namespace {

// The characters of a string as code points, whatever its width.
std::vector<char32_t> codePoints(const CString& s) {
    // The loop runs to length() and not to a terminator, so a zero character inside the text would
    // appear as an element instead of cutting the result short.
    std::vector<char32_t> v;
    for (int32_t i = 0; i < s.length(); ++i) v.push_back(s.charAt(i));
    return v;
}

// Copies by length and also checks the width, so a comparison made through this helper fails on a
// wide result even when its characters are right.
std::string narrow(const CString& s) {
    EXPECT_FALSE(s.isWide());
    return std::string(s.narrowData(), size_t(s.length()));
}

// A wide string with the given characters (even when all are below 256).
CString wide(const std::u32string& text) {
    // Only a pointer is handed over, so the text ends at its first zero character. An empty text
    // still gives a wide string, which the storage table relies on for its case of length 0.
    return CString(text.c_str());
}

// The same characters as a narrow or as a wide string.
CString inWidth(const char* ascii, bool asWide) {
    if (!asWide) return CString(ascii);
    std::u32string w;
    // The cast through unsigned char matters where plain char is signed: the byte 0xE9 would
    // otherwise turn into 0xFFFFFFE9 instead of the code point 0xE9.
    for (const char* p = ascii; *p; ++p) w.push_back(char32_t(static_cast<unsigned char>(*p)));
    return wide(w);
}

// Counts the pool allocations made by the calling thread inside a scope.
struct CAllocWatch {
    // The counter is read when the object is created, so strings used as input have to be built
    // before the watch if their own blocks should not count.
    uint64_t start = CMemoryPool::threadAllocCount();
    uint64_t count() const { return CMemoryPool::threadAllocCount() - start; }
};

} // namespace

// --- Storage: inline limits, growth, widening -------------------------------------------------

TEST(CString, EmptyStringIsOneProgramWideEmptyText) {
    const CString& e = CString::emptyString;
    EXPECT_EQ(e.length(), 0);
    EXPECT_FALSE(e.isWide());
    EXPECT_TRUE(e.isInline());
    // Even an empty text has a readable terminator, so narrowData() can be passed on as a C string
    // without checking the length first.
    EXPECT_EQ(e.narrowData()[0], 0);
    EXPECT_TRUE(e.equals(""));
    EXPECT_EQ(CString::compare(e, CString()), 0);
    CString d;
    EXPECT_TRUE(d.isInline());
    EXPECT_EQ(d.length(), 0);
    EXPECT_FALSE(d.isWide());
}

TEST(CString, InlineLimitsAndExactBlocks) {
    struct Case {
        int32_t length;
        bool wide;
        bool inlineExpected;
        int32_t capacity; // when in a block
    };
    // A narrow text needs length + 1 bytes and a wide one 4 * length + 4. So 26 narrow characters
    // (27 bytes) and 5 wide ones (24 bytes) stay inline, while 27 narrow or 6 wide characters both
    // need 28 bytes and go to a block. The table sits on both sides of each limit, and a change of
    // the inline room has to move these rows.
    const Case cases[] = {
        {0, false, true, 0}, {26, false, true, 0}, {27, false, false, 28}, {100, false, false, 101},
        {5, true, true, 0},  {6, true, false, 28}, {7, true, false, 32},   {0, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << (c.wide ? " wide" : " narrow"));
        // The watch is created inside the loop and covers construction, assignment, copy and
        // comparison of one case. For an inline case the total must stay at zero, which also rules
        // out temporary blocks that are freed again.
        CAllocWatch watch;
        CString s;
        if (c.wide) {
            s = wide(std::u32string(size_t(c.length), U'\u20AC'));
        } else {
            s = CString(std::string(size_t(c.length), 'x').c_str());
        }
        EXPECT_EQ(s.length(), c.length);
        EXPECT_EQ(s.isWide(), c.wide);
        EXPECT_EQ(s.isInline(), c.inlineExpected);
        if (!c.inlineExpected) {
            EXPECT_EQ(s.capacity(), c.capacity);
            // The pool may hand out a larger block than was asked for, so this is a lower bound,
            // while capacity() must report exactly the requested bytes.
            EXPECT_GE(CMemoryPool::blockSize(s.narrowData()), size_t(c.capacity));
        }
        // Copies allocate exactly the needed bytes too.
        CString copy(s);
        EXPECT_EQ(copy.isInline(), c.inlineExpected);
        if (!c.inlineExpected) {
            EXPECT_EQ(copy.capacity(), c.capacity);
        }
        EXPECT_EQ(CString::compare(copy, s), 0);
        if (c.inlineExpected) {
            EXPECT_EQ(watch.count(), 0u);
        }
    }
}

TEST(CString, SetLengthGrowsByAQuarterAndNeverShrinks) {
    CString s(std::string(27, 'a').c_str()); // block of exactly 28 bytes
    ASSERT_EQ(s.capacity(), 28);
    ASSERT_TRUE(s.setLength(28, true));
    // Growing an existing block adds slack so that repeated appends do not move the text each
    // time. Here 28 characters need 29 bytes, a quarter of the old 28 is 7, and 29 + 7 + 8 gives
    // 44.
    EXPECT_EQ(s.capacity(), 29 + 28 / 4 + 8); // needed + capacity / 4 + 8
    // Only the 27 old characters are compared. The character at index 27 is new, and no content is
    // promised for it; just the terminator at index 28 is checked.
    EXPECT_EQ(std::string(s.narrowData(), 27), std::string(27, 'a'));
    EXPECT_EQ(s.narrowData()[28], 0);
    const int32_t grown = s.capacity();
    // Shortening changes the length but keeps the block, so a string that shrinks and grows again
    // within 44 bytes needs no further allocation.
    ASSERT_TRUE(s.setLength(3, true));
    EXPECT_EQ(s.capacity(), grown);
    EXPECT_EQ(narrow(s), "aaa");

    CString w = wide(std::u32string(6, U'\u0100')); // 28-byte block
    ASSERT_EQ(w.capacity(), 28);
    ASSERT_TRUE(w.setLength(7, true));
    // The wide margin is counted in whole characters to keep the capacity a multiple of four: 7
    // characters need 32 bytes, 28 / 16 is 1 character or 4 bytes, and 32 + 4 + 32 gives 68.
    EXPECT_EQ(w.capacity(), 32 + 4 * (28 / 16) + 32); // needed + 4 * (capacity / 16) + 32
    EXPECT_EQ(w.wideData()[7], 0u);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(w.charAt(i), U'\u0100');
    }

    // Inline data moving to a block keeps its characters when asked to.
    CString t("abc");
    // Leaving the inline room gives a block of exactly 40 + 1 bytes. The growth margin applies
    // only when a block already exists, so a string whose length is set once wastes nothing.
    ASSERT_TRUE(t.setLength(40, true));
    EXPECT_FALSE(t.isInline());
    EXPECT_EQ(t.capacity(), 41);
    EXPECT_EQ(std::string(t.narrowData(), 3), "abc");

    // A negative length is refused and leaves the string as it was, so a caller that sees false
    // can go on using the old text.
    EXPECT_FALSE(t.setLength(-1, true));
    EXPECT_EQ(t.length(), 40);
}

TEST(CString, MakeWideConvertsInPlaceOrMovesToAnExactBlock) {
    // Five characters take 5 * 4 + 4 = 24 bytes and fit inline, so the wide characters land on top
    // of the narrow ones. The letters all differ, which exposes a conversion that overwrites bytes
    // it has not read yet.
    CString a("abcde");
    ASSERT_TRUE(a.makeWide(a.length()));
    EXPECT_TRUE(a.isWide());
    EXPECT_TRUE(a.isInline());
    EXPECT_EQ(codePoints(a), (std::vector<char32_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(a.wideData()[5], 0u);

    // Seven characters need 32 bytes and no longer fit inline. The last byte checks that widening
    // treats bytes as unsigned: 0xFF has to become code point 255.
    CString b("abcdef\xFF");
    ASSERT_TRUE(b.makeWide(b.length()));
    EXPECT_FALSE(b.isInline());
    EXPECT_EQ(b.capacity(), 7 * 4 + 4);
    EXPECT_EQ(codePoints(b), (std::vector<char32_t>{'a', 'b', 'c', 'd', 'e', 'f', 0xFF}));

    CString c(std::string(40, 'q').c_str()); // already in a 41-byte block
    ASSERT_TRUE(c.makeWide(c.length()));
    // The old 41-byte block is too small for 40 * 4 + 4 = 164 bytes. The new one is exact, without
    // the margin that setLength adds when it grows a block.
    EXPECT_EQ(c.capacity(), 164);
    EXPECT_EQ(codePoints(c), std::vector<char32_t>(40, U'q'));
}

TEST(CString, MoveTakesTheBlock) {
    CString a(std::string(60, 'm').c_str());
    // The address is kept before the move, since the source gives it up. Finding the same address
    // in the target shows that the block changed owner and was not copied.
    const char* block = a.narrowData();
    CAllocWatch watch;
    CString b(std::move(a));
    EXPECT_EQ(b.narrowData(), block);
    // The source must be left empty and inline. If it still referred to the block, two strings
    // would own the same memory.
    EXPECT_EQ(a.length(), 0);
    EXPECT_TRUE(a.isInline());
    CString c;
    c = std::move(b);
    EXPECT_EQ(c.narrowData(), block);
    EXPECT_EQ(watch.count(), 0u);
    // An inline text has no block to hand over, so its characters themselves have to reach the new
    // string.
    CString d("short");
    CString e(std::move(d));
    EXPECT_EQ(narrow(e), "short");
}

// --- Construction helpers ---------------------------------------------------------------------

TEST(CString, SubstringTable) {
    struct Case {
        const char* text;
        int32_t start;
        int32_t count;
        const char* expected;
    };
    // A count of -1 means up to the end, while any other negative count, such as -5 here, gives an
    // empty text. A negative start is moved to 0 without shortening the count, so (-3, 2) yields
    // "he". A start at or behind the end gives an empty text, and a count that is too large is cut
    // to what is left.
    const Case cases[] = {
        {"hello", 1, 3, "ell"}, {"hello", 1, -1, "ello"}, {"hello", 2, 100, "llo"},
        {"hello", 0, 0, ""},    {"hello", 3, -5, ""},     {"hello", 5, -1, ""},
        {"hello", 9, 2, ""},    {"hello", -3, 2, "he"},   {"", 0, -1, ""},
    };
    for (bool w : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.text << " " << c.start << " " << c.count << " wide " << w);
            const CString r = CString::substring(inWidth(c.text, w), c.start, c.count);
            EXPECT_TRUE(r.equals(c.expected));
            // Empty results are narrow; others keep the source's width.
            EXPECT_EQ(r.isWide(), w && r.length() > 0);
        }
    }
}

TEST(CString, TrimLowerPrefixConcatNarrowCopy) {
    EXPECT_TRUE(CString::initTrimmed(" \t\r\n abc \n").equals("abc"));
    EXPECT_TRUE(CString::initTrimmed("a b").equals("a b"));
    EXPECT_TRUE(CString::initTrimmed(" \t\r\n").equals(""));
    EXPECT_TRUE(CString::initTrimmed("\v x").equals("\v x")); // only 32, 9, 10 and 13 are blanks
    EXPECT_TRUE(CString::initTrimmed(wide(U" \u20AC ")).isWide());

    // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so they catch a range check that is
    // off by one. U+0100 has a lower-case form in Unicode, yet it must stay as it is: only A to Z
    // are changed.
    EXPECT_TRUE(CString::initLowerCase("AbC-Z@[").equals("abc-z@["));
    EXPECT_EQ(codePoints(CString::initLowerCase(wide(U"A\u0100Z"))),
              (std::vector<char32_t>{'a', 0x100, 'z'}));

    EXPECT_TRUE(CString::initPrefixed("G", "12").equals("G12"));
    // The result is wide as soon as one part is wide, whichever side it stands on; the narrow part
    // is widened byte by byte to the same code points.
    const CString wp = CString::initPrefixed("G", wide(U"\u20AC"));
    EXPECT_EQ(codePoints(wp), (std::vector<char32_t>{'G', 0x20AC}));

    EXPECT_TRUE(CString::concat("ab", "cd").equals("abcd"));
    const CString wc = CString::concat(wide(U"\u20AC"), "\xE9");
    EXPECT_EQ(codePoints(wc), (std::vector<char32_t>{0x20AC, 0xE9}));
    const CString ws = CString::concatStr("x", wide(U"\u20AC"));
    EXPECT_TRUE(ws.isWide());
    EXPECT_EQ(codePoints(ws), (std::vector<char32_t>{'x', 0x20AC}));

    // This conversion loses information: U+0141 keeps only 0x41 and turns into 'A'. Different
    // texts can therefore end up equal, so the copy cannot stand in for the original in a
    // comparison.
    const CString n = CString::initNarrowCopy(wide(U"a\u0141\u20AC"));
    EXPECT_FALSE(n.isWide());
    EXPECT_EQ(codePoints(n), (std::vector<char32_t>{'a', 0x41, 0xAC})); // low 8 bits
}

// --- Assignment and appending -----------------------------------------------------------------

TEST(CString, AssignTakesTheSourceWidth) {
    // Assignment replaces the width together with the text. A string that was wide becomes narrow
    // again when the source is narrow, even though a wide string could hold it too.
    CString s(wide(U"\u20AC\u20AC"));
    s.assign("plain");
    EXPECT_FALSE(s.isWide());
    EXPECT_EQ(narrow(s), "plain");
    s.assign(wide(U"\u0100"));
    EXPECT_TRUE(s.isWide());
    s.assignCStr("again");
    EXPECT_EQ(narrow(s), "again");
    const CString& alias = s;
    s.assign(alias); // assigning a string to itself keeps the text
    EXPECT_EQ(narrow(s), "again");
    CString l(std::string(50, 'z').c_str());
    // The source lies inside the target's own block, five characters before its end. The bytes
    // have to be read before that block is overwritten or released.
    l.assignCStr(l.narrowData() + 45); // a text from the string's own block
    EXPECT_EQ(narrow(l), "zzzzz");
}

TEST(CString, AppendWidensWhereNeeded) {
    struct Case {
        CString target;
        CString other;
        std::vector<char32_t> expected;
        bool wideResult;
    };
    // 26 characters just fill the narrow inline room. Appending one wide character then needs 27 *
    // 4 + 4 = 112 bytes, so this case widens the text and moves it to a block in one append.
    const std::string long26(26, 'n');
    std::vector<char32_t> long26Then;
    for (char c : long26) long26Then.push_back(char32_t(c));
    long26Then.push_back(0x20AC);
    const Case cases[] = {
        {"ab", "cd", {'a', 'b', 'c', 'd'}, false},
        {"ab", wide(U"\u20AC"), {'a', 'b', 0x20AC}, true},
        {wide(U"\u20AC"), "\xE9", {0x20AC, 0xE9}, true},
        {long26.c_str(), wide(U"\u20AC"), long26Then, true},
        {"", "", {}, false},
    };
    for (const Case& c : cases) {
        CString t = c.target;
        t.append(c.other);
        EXPECT_EQ(codePoints(t), c.expected);
        EXPECT_EQ(t.isWide(), c.wideResult);
    }

    CString self("abc");
    // Target and source are the same object, so the source length has to be taken before the
    // target grows; reading it afterwards would copy too much. The first case starts inline, the
    // one with 30 characters starts in a block.
    self.append(self);
    EXPECT_EQ(narrow(self), "abcabc");
    CString big(std::string(30, 'b').c_str());
    big.append(big);
    EXPECT_EQ(narrow(big), std::string(60, 'b'));
    big.append(big.narrowData() + 55); // own block, which the append may move
    EXPECT_EQ(narrow(big), std::string(65, 'b'));

    CString chars;
    // A hundred single characters pass the inline limit and then outgrow a block several times.
    // The cycling letters show whether each move kept the text in order: index 99 must hold 'a' +
    // 21, which is 'v'.
    for (int i = 0; i < 100; ++i) chars.appendChar(char32_t('a' + i % 26));
    EXPECT_EQ(chars.length(), 100);
    EXPECT_FALSE(chars.isWide());
    // One character above 255 converts the hundred narrow ones before it, so the first and last of
    // them are read again afterwards.
    chars.appendChar(0x20AC);
    EXPECT_TRUE(chars.isWide());
    EXPECT_EQ(chars.charAt(0), U'a');
    EXPECT_EQ(chars.charAt(99), char32_t('a' + 99 % 26));
    EXPECT_EQ(chars.charAt(100), U'\u20AC');
}

// --- Comparison -------------------------------------------------------------------------------

TEST(CString, CompareTable) {
    struct Case {
        CString a;
        CString b;
        int sign;
    };
    // Widths may differ between the two sides, and the order depends on code points alone: "\xE9"
    // equals U+00E9, and U+20AC sorts above 0xFF. When one text begins with the whole other text,
    // the longer one is greater.
    const Case cases[] = {
        {"abc", "abc", 0},
        {"abc", wide(U"abc"), 0},
        {wide(U"abc"), "abc", 0},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"abc", "abd", -1},
        {"", "", 0},
        {"", "a", -1},
        {"\xFF", "a", 1},             // bytes compare unsigned
        {"\xE9", wide(U"\u00E9"), 0}, // Latin-1 byte equals the same code point
        {wide(U"\u20AC"), "\xFF", 1},
        {wide(U"a\u20AC"), wide(U"a\u20AD"), -1},
        {wide(U"ab"), "abc", -1},
        {std::string(40, 'x').c_str(), std::string(41, 'x').c_str(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        const int32_t r = CString::compare(c.a, c.b);
        // Only the sign is compared, because the size of the result is not fixed when both sides
        // have the same width. Callers should test for below, equal to or above zero.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        const int32_t back = CString::compare(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
        // For mixed widths the result is held to exactly -1, 0 or 1, which is stricter than the
        // sign check above.
        if (c.a.isWide() != c.b.isWide()) {
            EXPECT_TRUE(r == -1 || r == 0 || r == 1);
        }
        EXPECT_EQ(c.a.equals(c.b), c.sign == 0);
        // The overloads for byte texts can only be fed from a narrow string. compareCStr just
        // tells different from equal and gives no order, unlike compare.
        if (!c.b.isWide()) {
            const int32_t rc = CString::compare(c.a, c.b.narrowData());
            EXPECT_EQ((rc > 0) - (rc < 0), c.sign);
            EXPECT_EQ(c.a.equals(c.b.narrowData()), c.sign == 0);
            EXPECT_EQ(c.a.compareCStr(c.b.narrowData()), c.sign != 0);
        }
    }
    // A null pointer counts as an empty text: it equals an empty string and differs from "x", and
    // neither call may read through it.
    EXPECT_TRUE(CString("x").equals(static_cast<const char*>(nullptr)) == false);
    EXPECT_TRUE(CString().equals(static_cast<const char*>(nullptr)));
}

// A narrow text may hold a zero byte; against a byte text that ends there it is the longer one.
TEST(CString, CompareWithAByteTextCountsAZeroByteAsLonger) {
    CString a;
    // The length is set first and the bytes are written afterwards, because a zero byte in a C
    // string would end the text. The string then holds three characters, 'a', 0 and 'b'.
    ASSERT_TRUE(a.setLength(3, false));
    a.narrowBuffer()[0] = 'a';
    a.narrowBuffer()[1] = 0;
    a.narrowBuffer()[2] = 'b';
    EXPECT_EQ(CString::compare(a, "a"), 1);
    EXPECT_EQ(CString::compare(a, ""), 1);
    EXPECT_EQ(CString::compare(a, "a\x01"), -1); // the zero byte sorts below 1
    EXPECT_FALSE(a.equals("a"));
}

// --- Search and replacement -------------------------------------------------------------------

TEST(CString, FindTable) {
    struct Case {
        const char* text;
        const char* pattern;
        int32_t start;
        int32_t first;
    };
    // A start below zero is treated as 0, and an empty pattern is never found. A match must lie
    // wholly inside the text: from index 5 of "abcabc" only one character is left, so "bc" gives
    // -1. Matches may overlap earlier ones, as "aa" at index 1 of "aaa" shows.
    const Case cases[] = {
        {"abcabc", "bc", 0, 1}, {"abcabc", "bc", 2, 4}, {"abcabc", "bc", 5, -1}, {"abcabc", "", 0, -1},
        {"abc", "abc", 0, 0},   {"abc", "abcd", 0, -1}, {"abc", "c", 3, -1},     {"abc", "a", -4, 0},
        {"", "a", 0, -1},       {"aaa", "aa", 1, 1},
    };
    // Each row runs in all four combinations of text and pattern width, since the result may
    // depend on the characters only. The raw byte text is tried as well when the pattern is
    // narrow.
    for (bool textWide : {false, true}) {
        for (bool patternWide : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.text << " / " << c.pattern << " @" << c.start
                                                << " widths " << textWide << patternWide);
                const CString t = inWidth(c.text, textWide);
                EXPECT_EQ(t.find(inWidth(c.pattern, patternWide), c.start), c.first);
                if (!patternWide) {
                    EXPECT_EQ(t.find(c.pattern, c.start), c.first);
                }
            }
        }
    }
    // A narrow text never holds a character above 255.
    EXPECT_EQ(CString("a\xAC").find(wide(U"\u20AC")), -1);
    EXPECT_EQ(wide(U"x\u20ACy").find(wide(U"\u20ACy")), 1);
}

TEST(CString, FindLastTable) {
    struct Case {
        const char* text;
        const char* pattern;
        int32_t start;
        int32_t last;
    };
    // The start is the highest index at which a match may begin, and -1 stands for the end of the
    // text. In "abcabc" the pattern "bc" begins at 1 and 4, so a start of 3 gives 1 and a start of
    // 4 gives 4. A start behind the end is allowed and finds the last match.
    const Case cases[] = {
        {"abcabc", "bc", -1, 4},  {"abcabc", "bc", 3, 1},  {"abcabc", "bc", 4, 4},
        {"abcabc", "bc", 100, 4}, {"abcabc", "bc", 0, -1}, {"abcabc", "", -1, -1},
        {"ab", "abc", -1, -1},    {"abc", "a", 0, 0},      {"aaa", "aa", -1, 1},
    };
    for (bool textWide : {false, true}) {
        for (bool patternWide : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.text << " / " << c.pattern << " @" << c.start);
                const CString t = inWidth(c.text, textWide);
                EXPECT_EQ(t.findLast(inWidth(c.pattern, patternWide), c.start), c.last);
                if (!patternWide) {
                    EXPECT_EQ(t.findLast(c.pattern, c.start), c.last);
                }
            }
        }
    }
}

TEST(CString, ReplaceAtTable) {
    struct Case {
        const char* text;
        int32_t position;
        int32_t count;
        const char* replacement;
        const char* expected;
    };
    // A count of 0 inserts without removing anything. A position behind the end is moved to the
    // end, so (9, 2) appends, and a count that reaches too far is cut to the rest. The last row
    // inserts 40 characters into a two-character text, which forces an inline string into a block
    // while its tail is being shifted.
    const Case cases[] = {
        {"hello", 1, 3, "EY", "hEYo"},
        {"hello", 0, 0, ">", ">hello"},
        {"hello", 5, 0, "!", "hello!"},
        {"hello", 9, 2, "!", "hello!"},
        {"hello", 3, 99, "p", "help"},
        {"hello", 0, 5, "", ""},
        {"ab", 1, 0, "1234567890123456789012345678901234567890",
         "a1234567890123456789012345678901234567890b"},
    };
    for (bool w : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.text << " " << c.position << " " << c.count << " wide " << w);
            CString s = inWidth(c.text, w);
            s.replaceAt(c.position, c.count, c.replacement);
            EXPECT_TRUE(s.equals(c.expected));
            CString t = inWidth(c.text, w);
            t.replaceAt(c.position, c.count, CString(c.replacement));
            EXPECT_TRUE(t.equals(c.expected));
        }
    }
    CString n("abc");
    n.replaceAt(1, 1, wide(U"\u20AC"));
    EXPECT_EQ(codePoints(n), (std::vector<char32_t>{'a', 0x20AC, 'c'}));
    CString self("abc");
    // The replacement is the string being changed. The result is "a", the old "abc" and "c", so
    // the old text must stay readable until it has been copied.
    self.replaceAt(1, 1, self);
    EXPECT_TRUE(self.equals("aabcc"));
}

TEST(CString, ReplaceAllTable) {
    struct Case {
        const char* text;
        const char* what;
        const char* with;
        const char* expected;
    };
    // Matches are taken from left to right and do not overlap, so "aaaa" holds "aa" twice. An
    // empty search text changes nothing. The last row grows past the inline room with two matches,
    // so positions must stay right when the text moves to a larger block.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // the inserted text is never searched again
        {"abcabc", "b", "", "acac"},
        {"abc", "", "x", "abc"},
        {"abc", "x", "y", "abc"},
        {"a.b.c", ".", "::", "a::b::c"},
        {"aaaa", "aa", "b", "bb"},
        {"xax", "a", "ba", "xbax"},
        {"", "a", "b", ""},
        {"%1 and %1", "%1", "a long replacement text over the inline room",
         "a long replacement text over the inline room and a long replacement text over the inline room"},
    };
    for (bool w : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.text << " " << c.what << " " << c.with << " wide " << w);
            CString s = inWidth(c.text, w);
            s.replaceAll(c.what, c.with);
            EXPECT_TRUE(s.equals(c.expected));
            CString t = inWidth(c.text, w);
            // The search text has the opposite width of the subject and the replacement has the
            // same width, so both searching and copying cross the widths over the two rounds.
            t.replaceAll(inWidth(c.what, !w), inWidth(c.with, w));
            EXPECT_TRUE(t.equals(c.expected));
        }
    }
    CString n("a-b");
    n.replaceAll(CString("-"), wide(U"\u2192"));
    EXPECT_EQ(codePoints(n), (std::vector<char32_t>{'a', 0x2192, 'b'}));
    CString same("abab");
    // The string serves as subject and search text at once. It matches itself as a whole, so it
    // has to remain intact until the search is over.
    same.replaceAll(same, CString("x"));
    EXPECT_TRUE(same.equals("x"));
}

TEST(CString, SplitTable) {
    struct Case {
        const char* text;
        bool skipEmpty;
        std::vector<std::string> pieces;
    };
    // A text with n separators gives n + 1 pieces, so "," yields two empty ones. The empty text is
    // the exception and yields none, not one empty piece. With skipEmpty set, pieces without
    // characters are dropped.
    const Case cases[] = {
        {"a,,b", false, {"a", "", "b"}},
        {"a,,b", true, {"a", "b"}},
        {"a,", false, {"a", ""}},
        {"a,", true, {"a"}},
        {",a", false, {"", "a"}},
        {",", false, {"", ""}},
        {",", true, {}},
        {"", false, {}},
        {"abc", false, {"abc"}},
        {"one,two,three", false, {"one", "two", "three"}},
    };
    for (bool w : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << "\" skip " << c.skipEmpty << " wide " << w);
            CStringArray out;
            out.addCStr("kept");
            // The last argument asks for the array to be cleared first, so the "kept" entry must
            // be gone. Further down the same call with false keeps "first" and adds two pieces
            // behind it.
            inWidth(c.text, w).split(U',', out, c.skipEmpty, true);
            ASSERT_EQ(out.count(), int32_t(c.pieces.size()));
            for (size_t i = 0; i < c.pieces.size(); ++i) {
                EXPECT_TRUE(out[int32_t(i)].equals(c.pieces[i].c_str()));
                // Pieces take the width of the source, except that empty ones are narrow, the same
                // rule that substring follows.
                EXPECT_EQ(out[int32_t(i)].isWide(), w && !c.pieces[i].empty());
            }
        }
    }
    CStringArray appended;
    appended.addCStr("first");
    CString("x;y").split(U';', appended, false, false);
    ASSERT_EQ(appended.count(), 3);
    EXPECT_TRUE(appended[0].equals("first"));
    EXPECT_TRUE(appended[2].equals("y"));

    CStringArray none;
    // The literal is written in two parts because a hexadecimal escape takes in all hex digits
    // that follow, so a 'b' directly behind it would become part of the number. The byte 0xAC
    // equals the low byte of the separator and must not count as one.
    CString("a\xAC"
            "b")
        .split(U'\u20AC', none, false, true); // a narrow text holds no U+20AC
    ASSERT_EQ(none.count(), 1);
    CStringArray wideSep;
    wide(U"a\u20ACb").split(U'\u20AC', wideSep, false, true);
    ASSERT_EQ(wideSep.count(), 2);
    EXPECT_TRUE(wideSep[1].equals("b"));
}

// --- Numbers ----------------------------------------------------------------------------------

TEST(CString, FromIntTable) {
    struct Case {
        int64_t value;
        int32_t minDigits;
        int32_t radix;
        const char* expected;
    };
    // minDigits is the width including the minus sign: -5 with 3 gives "-05", and not "-005".
    // Digits above 9 are upper-case letters, and negative numbers carry a sign in every radix
    // instead of a bit pattern, so -1 in base 16 is "-1".
    const Case cases[] = {
        {5, 3, 10, "005"},
        {-5, 3, 10, "-05"},
        {255, 0, 16, "FF"},
        {0, 3, 10, "000"},
        {0, 0, 10, "0"},
        {INT32_MIN, 0, 10, "-2147483648"},
        {INT32_MAX, 0, 10, "2147483647"},
        {-1, 0, 16, "-1"},
        {35, 0, 36, "Z"},
        {5, 0, 2, "101"},
        {-5, 1, 10, "-5"},
        {7, 0, 1, "111"}, // radix clamped to 2
        {7, 0, 99, "7"},  // radix clamped to 36
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.minDigits << " " << c.radix);
        EXPECT_EQ(narrow(CString::fromInt(int32_t(c.value), c.minDigits, c.radix)), c.expected);
    }
    // The magnitude of INT64_MIN does not fit into int64_t, so negating the value first would
    // overflow.
    EXPECT_EQ(narrow(CString::fromInt64(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(narrow(CString::fromInt64(INT64_MAX, 0, 16)), "7FFFFFFFFFFFFFFF");
    const CString wideMin = CString::fromInt(1, 500);
    EXPECT_EQ(wideMin.length(), 129); // minDigits clamped to 129
    EXPECT_EQ(narrow(wideMin), std::string(128, '0') + "1");
    // The limit of 129 holds for the whole text, sign included: a minus, 127 zeros and the 1.
    EXPECT_EQ(CString::fromInt(-1, 500).length(), 129);

    // Every radix against the standard library's conversion (upper-cased).
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const int64_t v = int64_t(rng());
        // The remainder is 0 to 34, so the radix covers 2 to 36, both ends included. The longest
        // text is a negative number in base 2 with a sign and up to 64 digits, which the 80 bytes
        // can hold.
        const int radix = 2 + int(rng() % 35);
        char buffer[80];
        auto r = std::to_chars(buffer, buffer + sizeof(buffer), v, radix);
        std::string expected(buffer, r.ptr);
        // std::to_chars writes lower-case digits while fromInt64 writes upper-case ones, so the
        // reference is converted before comparing.
        for (char& ch : expected) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(narrow(CString::fromInt64(v, 0, radix)), expected);
    }
}

TEST(CString, FromFixedPointTable) {
    struct Case {
        int64_t value;
        int32_t decimals;
        const char* expected;
    };
    // The value counts units of the last decimal place: 1234 with 2 decimals is 12.34. For -5 the
    // integer part is 0 and cannot carry the minus, so the sign must be written separately.
    // Missing places are filled with zeros, and decimals are held between 1 and 20.
    const Case cases[] = {
        {1234, 2, "12.34"},
        {-5, 2, "-0.05"},
        {100, 2, "1.00"},
        {0, 2, "0.00"},
        {5, 1, "0.5"},
        {-1234, 3, "-1.234"},
        {5, 20, "0.00000000000000000005"},
        {INT64_MIN, 2, "-92233720368547758.08"},
        {INT64_MAX, 20, "0.09223372036854775807"},
        {7, 0, "0.7"}, // decimals clamped to 1
        {7, 99, "0.00000000000000000007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.decimals);
        EXPECT_EQ(narrow(CString::fromFixedPoint(c.value, c.decimals)), c.expected);
    }
}

TEST(CString, ToIntTable) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // A minus may come before the prefix, so "-#10" is -16. Hexadecimal digits fill a 32-bit
    // pattern, so "#FFFFFFFF" is -1, while a decimal text must fit the signed range. Leading zeros
    // do not count towards overflow. A lone sign or prefix, a plus, blanks and trailing characters
    // make the whole text invalid instead of giving a partial number.
    const Case cases[] = {
        {"0x1f", true, 31},
        {"0X1F", true, 31},
        {"#1F", true, 31},
        {"$1f", true, 31},
        {"-#10", true, -16},
        {"0", true, 0},
        {"-0", true, 0},
        {"007", true, 7},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"#7FFFFFFF", true, INT32_MAX},
        {"#FFFFFFFF", true, -1}, // hexadecimal gives the 32-bit pattern
        {"0x80000000", true, INT32_MIN},
        {"000000000000000000000000000042", true, 42},
        {"2147483648", false, 0}, // out of range: no silent wrap-around
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"#100000000", false, 0},
        {"0x00000000FFFFFFFF", true, -1},
        {"", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"#", false, 0},
        {"-$", false, 0},
        {"+5", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"12a", false, 0},
        {"0x1g", false, 0},
        {"--1", false, 0},
        {"1.0", false, 0},
    };
    for (bool w : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << "\" wide " << w);
            // The flag starts with the opposite of the expected value, so the check fails if toInt
            // leaves it unwritten. The default of -77 appears in no row as a valid result and so
            // marks a failed conversion clearly.
            bool ok = !c.ok;
            const int32_t v = inWidth(c.text, w).toInt(-77, &ok);
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(v, c.ok ? c.value : -77);
        }
    }
    EXPECT_EQ(CString("12").toInt(), 12);    // ok may be null
    EXPECT_EQ(wide(U"1\u0661").toInt(5), 5); // only ASCII digits count

    // Random decimal texts against a 64-bit reference.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 3000; ++i) {
        // The shift by 0 to 39 bits spreads the numbers from full 64-bit size down to about 25
        // bits, so both texts that fit into 32 bits and texts that do not come up often.
        const int64_t v = int64_t(rng()) >> (rng() % 40);
        const std::string text = std::to_string(v);
        bool ok = false;
        const int32_t got = CString(text.c_str()).toInt(0, &ok);
        const bool fits = v >= INT32_MIN && v <= INT32_MAX;
        EXPECT_EQ(ok, fits) << text;
        if (fits) {
            EXPECT_EQ(got, int32_t(v)) << text;
        }
    }
}

TEST(CString, ToBoolTable) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    // The words are matched exactly, so "TRUE" fails. Other texts are read as real numbers, with a
    // comma allowed, and count as true when their magnitude is at least 0.5: -0.5 is true, while
    // 0.49 and -0.4 are false.
    const Case cases[] = {
        {"0", true, false},    {"false", true, false}, {"1", true, true},     {"true", true, true},
        {"0.5", true, true},   {"-0.4", true, false},  {"-0.5", true, true},  {"2", true, true},
        {"0.49", true, false}, {"TRUE", false, false}, {"yes", false, false}, {"", false, false},
        {"1,0", true, true},   {" 1", false, false},
    };
    for (bool w : {false, true}) {
        // Both defaults are tried because a failed conversion must return the given default; with
        // only one of them, a fixed result could pass unnoticed.
        for (bool def : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << '"' << c.text << "\" wide " << w << " default " << def);
                bool ok = !c.ok;
                EXPECT_EQ(inWidth(c.text, w).toBool(def, &ok), c.ok ? c.value : def);
                EXPECT_EQ(ok, c.ok);
            }
        }
    }
}

TEST(CString, ParseRealTable) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // A point or a comma separates the fraction. Digits in front of it may be missing, digits
    // behind it may not, so ".5" is valid and "12." is not. An exponent needs at least one digit.
    // The row with twenty nines has an exponent too large even for a 64-bit integer, which must
    // fail and not wrap around to a small one.
    const Case cases[] = {
        {".5", true, 0.5},
        {"1,5", true, 1.5},
        {"1.5e3", true, 1500.0},
        {"1.5e-2", true, 0.015},
        {"+.5", true, 0.5},
        {"-2", true, -2.0},
        {"007.25", true, 7.25},
        {"1E+2", true, 100.0},
        {".5e1", true, 5.0},
        {"0.1", true, 0.1},
        {"123456789012345678901234567890", true, 123456789012345678901234567890.0},
        {"1e-400", true, 0.0}, // too small for a double: zero
        {"1e400", false, 0.0}, // too large: fails instead of giving infinity
        {"-1e99999999999999999999", false, 0.0},
        {"12.", false, 0.0},
        {"", false, 0.0},
        {"-", false, 0.0},
        {"1.e5", false, 0.0},
        {"e5", false, 0.0},
        {".e5", false, 0.0},
        {"1e", false, 0.0},
        {"1e+", false, 0.0},
        {"1.2.3", false, 0.0},
        {" 1", false, 0.0},
        {"1 ", false, 0.0},
        {"inf", false, 0.0},
        {"nan", false, 0.0},
        {"0x10", false, 0.0},
        {"1,5,", false, 0.0},
        {"++1", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        bool ok = !c.ok;
        const double v = parseReal(c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            // The comparison is exact on purpose: the parser has to give the same double as the
            // compiler does for the literal, with no rounding error added by scaling digit by
            // digit.
            EXPECT_EQ(v, c.value);
        }
        std::u32string w;
        // A plain cast is enough here because the texts in this table are pure ASCII.
        for (const char* p = c.text; *p; ++p) w.push_back(char32_t(*p));
        ok = !c.ok;
        const double vw = parseRealW(w.c_str(), &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(vw, c.value);
        }
    }
    // A long fraction must not overflow an accumulator into infinity times zero.
    const std::string longFraction = "0.5" + std::string(400, '0');
    bool ok = false;
    EXPECT_EQ(parseReal(longFraction.c_str(), &ok), 0.5);
    EXPECT_TRUE(ok);
    const std::string longComma = "0,25" + std::string(400, '0') + "e1";
    EXPECT_EQ(parseReal(CString(longComma.c_str()), &ok), 2.5);
    EXPECT_TRUE(ok);
    // A null pointer is a failed conversion and not an empty success: the result is 0.0 and the
    // flag is cleared.
    EXPECT_EQ(parseReal(static_cast<const char*>(nullptr), &ok), 0.0);
    EXPECT_FALSE(ok);
}

// --- UTF-8 ------------------------------------------------------------------------------------

TEST(CString, Utf8DecodeTable) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<char32_t> expected;
        bool wideResult;
    };
    // Characters up to 255 keep the result narrow and the first one above makes it wide. For E2 82
    // AC the payload bits are 2, 2 and 0x2C, so 0x2000 + 0x80 + 0x2C gives 0x20AC. Malformed,
    // overlong, surrogate and out-of-range sequences are dropped and decoding goes on behind them.
    // Only a real zero byte or a cut-off sequence at the end stops it, which is why C0 80 must not
    // act as a zero.
    const Case cases[] = {
        {{0xC3, 0xA9}, {0xE9}, false},
        {{0xE2, 0x82, 0xAC}, {0x20AC}, true},
        {{'a', 0xC3}, {'a'}, false}, // cut-off sequence ends the text
        {{'a', 0xE2, 0x82}, {'a'}, false},
        {{'a', 0x80, 'b'}, {'a', 'b'}, false}, // stray continuation byte skipped
        {{0xF0, 0x9F, 0x98, 0x80}, {0x1F600}, true},
        {{'a', 0x00, 'b'}, {'a'}, false}, // a zero character ends the text
        {{0xF8, 'x', 0xFF, 'y'}, {'x', 'y'}, false},
        {{0xC3, 'A', 'B'}, {'A', 'B'}, false}, // lead byte without continuation: skipped alone
        {{0xE2, 0x82, 'A'}, {'A'}, false},
        {{0xC0, 0xAF}, {}, false}, // overlong '/'
        {{0xC1, 0xBF, 'z'}, {'z'}, false},
        {{0xE0, 0x80, 0xAF}, {}, false},               // overlong 3-byte form
        {{0xC0, 0x80, 'k'}, {'k'}, false},             // overlong zero does not end the text
        {{0xED, 0xA0, 0x80, 'k'}, {'k'}, false},       // surrogate
        {{0xF4, 0x90, 0x80, 0x80, 'k'}, {'k'}, false}, // above U+10FFFF
        {{0xF4, 0x8F, 0xBF, 0xBF}, {0x10FFFF}, true},
        {{0xEF, 0xBF, 0xBF}, {0xFFFF}, true},
        {{0xC2, 0x80}, {0x80}, false},
        {{0xDF, 0xBF}, {0x7FF}, true},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The target starts out wide and in a block, so the old length and width must be replaced
        // by the decoded ones, even when the result is narrow or empty.
        CString s(wide(U"previous content that is long enough for a block"));
        s.setFromUtf8(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_EQ(codePoints(s), c.expected);
        EXPECT_EQ(s.isWide(), c.wideResult);
        // The terminator must have the width of the text: four zero bytes behind a wide one, a
        // single one behind a narrow one.
        if (s.isWide())
            EXPECT_EQ(s.wideData()[s.length()], 0u);
        else
            EXPECT_EQ(s.narrowData()[s.length()], 0);
    }

    // A wide character late in a long text widens everything decoded before it.
    std::string text(40, 'x');
    text += "\xC3\xA9\xE2\x82\xAC!";
    CString l;
    l.assignUTF8(text.c_str());
    std::vector<char32_t> expected(40, U'x');
    expected.insert(expected.end(), {0xE9, 0x20AC, '!'});
    EXPECT_EQ(codePoints(l), expected);
    EXPECT_TRUE(l.isWide());

    CString g;
    g.assignUTF8("Gr\xC3\xBC\xC3\x9F"
                 "e");
    EXPECT_FALSE(g.isWide());
    EXPECT_EQ(codePoints(g), (std::vector<char32_t>{'G', 'r', 0xFC, 0xDF, 'e'}));
    // A null pointer empties the string instead of leaving the previous text in place.
    g.assignUTF8(nullptr);
    EXPECT_EQ(g.length(), 0);
}

TEST(CString, Utf8EncodeTable) {
    struct Case {
        CString text;
        std::vector<uint8_t> bytes; // including the terminating zero
    };
    // The code points around 0x7FF and 0x800 mark the step from two to three bytes. For 0xE9 the
    // upper bits give 0xC0 + 3 = 0xC3 and the lower six give 0x80 + 0x29 = 0xA9. Surrogates and
    // values above 0x10FFFF have no valid encoding and are left out, so only 'a', 'b' and 'c'
    // remain of that row.
    const Case cases[] = {
        {"\xE9", {0xC3, 0xA9, 0x00}},
        {"", {0x00}},
        {"A", {0x41, 0x00}},
        {wide(U"\u20AC"), {0xE2, 0x82, 0xAC, 0x00}},
        {wide(U"\U0001F600"), {0xF0, 0x9F, 0x98, 0x80, 0x00}},
        {wide(U"\u07FF\u0800"), {0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0x00}},
        {wide(U"\U0010FFFF"), {0xF4, 0x8F, 0xBF, 0xBF, 0x00}},
        {wide(std::u32string{U'a', char32_t(0xD800), U'b', char32_t(0xDFFF), char32_t(0x110000), U'c'}),
         {'a', 'b', 'c', 0x00}},
        {"Gr\xFC\xDF"
         "e \x80",
         {'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', ' ', 0xC2, 0x80, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        const CByteBuffer b = CByteBuffer::initUtf8(c.text);
        // The buffer size counts the terminating zero, so even an empty text gives one byte. Code
        // that wants the length of the text has to subtract one.
        ASSERT_EQ(b.size(), int32_t(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + b.size()), c.bytes);
    }
}

TEST(CString, Utf8RoundTripOfRandomText) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::u32string text;
        const int n = int(rng() % 300);
        for (int i = 0; i < n; ++i) {
            char32_t c;
            // The four branches match the encoded lengths of one to four bytes, so each length
            // turns up about equally often. The first one starts at 1, since a zero character
            // would end the text early.
            switch (rng() % 4) {
            case 0:
                c = 1 + rng() % 0x7F;
                break;
            case 1:
                c = 0x80 + rng() % 0x780;
                break;
            case 2:
                c = 0x800 + rng() % (0x10000 - 0x800);
                break;
            default:
                c = 0x10000 + rng() % 0x100000;
                break;
            }
            // The encoder leaves surrogates out, so one of them in the text would make the round
            // trip come back shorter. They are replaced by the first code point behind their
            // range.
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xE000;
            text.push_back(c);
        }
        const CString original = wide(text);
        const CByteBuffer bytes = CByteBuffer::initUtf8(original);
        ASSERT_EQ(bytes.data()[bytes.size() - 1], 0);
        CString decoded;
        // The terminating zero is left out of the length, so the decoder has to stop at the given
        // size.
        decoded.setFromUtf8(bytes.data(), bytes.size() - 1);
        ASSERT_EQ(CString::compare(decoded, original), 0);
        // The round trip keeps the characters but not the width: the original is wide in every
        // round, while the decoded text is wide only when a character needs it. compare ignores
        // that difference.
        bool anyAbove255 = false;
        for (char32_t c : text) anyAbove255 |= c > 255;
        EXPECT_EQ(decoded.isWide(), anyAbove255);
    }
}

// --- Wildcards --------------------------------------------------------------------------------

TEST(CString, WildcardTableInAllWidths) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // '*' stands for any run of characters, also an empty one, and '?' for exactly one. The
    // pattern must cover the whole text. For "aab" and "*a?" the first try leaves the 'b' over, so
    // the star has to take one more character and try again.
    const Case cases[] = {
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "a?c", true},
        {"abc", "***", true},
        {"abc", "*b*", true},
        {"ab", "a?c", false},
        {"", "", true},
        {"", "*", true},
        {"", "?", false},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"abc", "abcd", false},
        {"abc", "A*", false},
        {"abc", "*?", true},
        {"abc", "????", false},
        {"abc", "*a*b*c*", true},
        {"aXbXc", "a*b*c", true},
        {"acb", "a*b*c", false},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*x", false},
        {"abab", "*ab", true},
        {"a*c", "a*c", true},
        {"x", "**?**", true},
        {"ab", "*a?*b", false},
        {"aab", "*a?", true},
    };
    for (bool textWide : {false, true}) {
        for (bool patternWide : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << '"' << c.text << "\" vs \"" << c.pattern << "\" widths "
                                                << textWide << patternWide);
                const CString t = inWidth(c.text, textWide);
                if (patternWide) {
                    std::u32string p;
                    for (const char* q = c.pattern; *q; ++q) p.push_back(char32_t(*q));
                    EXPECT_EQ(CString::matchesWildcard(t, p.c_str()), c.matches);
                } else {
                    EXPECT_EQ(CString::matchesWildcard(t, c.pattern), c.matches);
                }
            }
        }
    }
    // From a start position; code points compare exactly.
    EXPECT_TRUE(CString::matchesWildcard("prefix.txt", "*.txt", 6));
    EXPECT_FALSE(CString::matchesWildcard("prefix.txt", "p*", 1));
    // A start equal to the length is valid and leaves an empty rest, which the empty pattern
    // matches.
    EXPECT_TRUE(CString::matchesWildcard("abc", "", 3));
    EXPECT_TRUE(CString::matchesWildcard(wide(U"\u20AC1"), U"\u20AC?"));
    // The byte 0xAC must not match U+20AC although their low bytes agree. The literal is split
    // because the '1' would otherwise be read as another hex digit of the escape.
    EXPECT_FALSE(CString::matchesWildcard(CString("\xAC"
                                                  "1"),
                                          U"\u20AC?"));
    EXPECT_TRUE(CString::matchesWildcard("\xE9", U"\u00E9"));
}

TEST(CString, WildcardWithManyStarsStaysPolynomial) {
    // Backtracking over every '*' would need astronomically many steps here; the matcher must
    // answer at once. (No timing assertion: a regression would simply not finish.)
    const std::string text(3000, 'a');
    std::string pattern;
    // The pattern asks for 40 separate 'a' characters among 3000, which can be picked in a vast
    // number of ways. The failing cases are the hard ones, because a matcher that revisits earlier
    // stars would try them all before giving up.
    for (int i = 0; i < 40; ++i) pattern += "*a";
    EXPECT_FALSE(CString::matchesWildcard(CString(text.c_str()), (pattern + "*b").c_str()));
    EXPECT_TRUE(CString::matchesWildcard(CString(text.c_str()), (pattern + "*").c_str()));
    EXPECT_TRUE(CString::matchesWildcard(CString(text.c_str()), (pattern + "?").c_str()));
    // The text now ends in 'c', so the closing 'b' fails only at the very end of the text, after
    // everything before it could match.
    EXPECT_FALSE(CString::matchesWildcard(CString((text + "c").c_str()), (pattern + "?b").c_str()));
}

TEST(CString, ReadsAndComparesDoNotAllocate) {
    const CString longText(std::string(500, 'k').append("needle").append(100, 'k').c_str());
    const CString longWide = wide(std::u32string(300, U'\u20AC') + U"needle");
    // These strings are built before the watch starts. The wide number with 6 characters already
    // needs a 28-byte block, so creating it later would spoil the count.
    const CString number("-123456");
    const CString real("1,25e2");
    const CString wideReal = wide(U"1.25e2");
    CAllocWatch watch;
    EXPECT_EQ(longText.find("needle"), 500);
    EXPECT_EQ(longWide.find("needle"), 300);
    // The pattern begins with the last 'k' in front of "needle", so it starts at 499. Temporary
    // strings such as this one are short enough to stay inline and add nothing to the count.
    EXPECT_EQ(longText.findLast(CString("kneed")), 499);
    EXPECT_NE(CString::compare(longText, longWide), 0);
    EXPECT_FALSE(longText.equals("k"));
    EXPECT_EQ(number.toInt(), -123456);
    EXPECT_TRUE(CString("true").toBool());
    EXPECT_EQ(parseReal(real), 125.0);
    EXPECT_EQ(parseReal(wideReal), 125.0);
    EXPECT_TRUE(CString::matchesWildcard(longText, "*needle*"));
    EXPECT_EQ(watch.count(), 0u);
}

} // namespace cstringtest
