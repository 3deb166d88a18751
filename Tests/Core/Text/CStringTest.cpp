// Framework string: storage, widths, comparison and the text operations.
#include "Core/Text/CString.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CStringPtrArray.h"
#include "Support/CStringUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace c_string_test {
using brm::CMemoryPool;
using brm::CString;
using brm::CStringPtrArray;
using brm::test::stringOf;

namespace {

// Width and units in one comparable text: "8:abc", "16:ab\u20AC"; units
// outside printable ASCII are written as \xHH (8-bit) or \uHHHH (16-bit).
std::string describe(const CString& s) {
    std::string out = s.isWide() ? "16:" : "8:";
    for (int32_t i = 0; i < s.length(); ++i) {
        const uint32_t u = s.at(i);
        // A backslash is escaped as well, so that one in the text cannot be mistaken for the start
        // of an escape.
        if (u >= 0x20 && u < 0x7F && u != '\\') {
            out += char(u);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, s.isWide() ? "\\u%04X" : "\\x%02X", unsigned(u));
            out += buf;
        }
    }
    // The terminator must be in place after every operation.
    if (s.at(s.length()) != 0)
        out += "<no terminator>";
    return out;
}

std::vector<std::string> describeAll(const CStringPtrArray& array) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < array.count(); ++i)
        out.push_back(describe(*array[i]));
    return out;
}

} // namespace

// --- Storage ---------------------------------------------------------------

TEST(CStringStorage, ConstructionFromCStrings) {
    // A null pointer counts as an empty text, not as an error.
    CString fromNull(nullptr);
    CString fromEmpty("");
    for (const CString* s : {&fromNull, &fromEmpty}) {
        EXPECT_EQ(describe(*s), "8:");
        EXPECT_TRUE(s->isInline());
    }
    const CString bytes("a\xE9z");
    EXPECT_EQ(describe(bytes), "8:a\\xE9z") << "bytes are taken as they are";
}

// Text and terminator stay inline up to 36 bytes; beyond, a block of need
// plus slack (8 bytes for 8-bit, 16 for 16-bit).
TEST(CStringStorage, InlineLimitAndFirstBlock) {
    struct Case {
        int32_t length;
        bool wide;
        bool inlineExpected;
        int32_t capacity;
    };
    // The need is the length plus one terminator, times the unit size. 8-bit: 35 + 1 = 36 bytes
    // still fit, 36 + 1 = 37 do not and take 37 + 8 = 45. 16-bit: (17 + 1) * 2 = 36 fit, (18 + 1)
    // * 2 = 38 take 38 + 16 = 54. An inline string reports the capacity 0.
    const Case cases[] = {
        {0, false, true, 0}, {35, false, true, 0}, {36, false, false, 37 + 8}, {100, false, false, 109},
        {0, true, true, 0},  {17, true, true, 0},  {18, true, false, 38 + 16}, {100, true, false, 202 + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.wide ? " wide" : " narrow"));
        CString s;
        if (c.wide)
            s.makeWide();
        // The text is empty here, so keeping it is not needed; only the storage choice is under
        // test.
        s.setLength(c.length, false);
        EXPECT_EQ(s.length(), c.length);
        EXPECT_EQ(s.isInline(), c.inlineExpected);
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.at(c.length), 0u);
        if (!s.isInline()) {
            // The string's capacity is the size it asked for; the pool's block may be larger,
            // never smaller.
            EXPECT_GE(CMemoryPool::capacity(s.narrowData()), uint64_t(c.capacity));
        }
    }
}

// An owned block grows with slack when too small, stays while it is less
// than twice the need, and shrinks to exactly the need otherwise.
TEST(CStringStorage, OwnedBlockResizeRules) {
    struct Case {
        bool wide;
        int32_t startLength; // chosen so that the first block has startCapacity bytes
        int32_t startCapacity;
        int32_t newLength;
        int32_t capacity;
    };
    // The start lengths give round blocks: 91 + 1 + 8 = 100 bytes for 8-bit and (42 + 1) * 2 + 16
    // = 102 for 16-bit. The rows then sit on both sides of each limit, for example a need of 50,
    // which is exactly half of 100 and shrinks, against 51, which stays.
    const Case cases[] = {
        {false, 91, 100, 49, 50},   // need 50: 100 ≥ 2·50, shrinks to exactly 50
        {false, 91, 100, 50, 100},  // need 51: kept
        {false, 91, 100, 99, 100},  // need 100: kept
        {false, 91, 100, 100, 109}, // need 101: grows with 8 bytes of slack
        {false, 91, 100, 0, 1},     // need 1: shrinks, stays a block
        {true, 42, 102, 24, 50},    // need 50: shrinks
        {true, 42, 102, 25, 102},   // need 52: kept
        {true, 42, 102, 51, 120},   // need 104: grows with 16 bytes of slack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startLength << " -> " << c.newLength);
        CString s;
        if (c.wide)
            s.makeWide();
        s.setLength(c.startLength, false);
        ASSERT_EQ(s.capacity(), c.startCapacity);
        // The block rules depend on need and capacity only. A length of 0 also keeps a block, of
        // one byte for the terminator.
        s.setLength(c.newLength, true);
        EXPECT_FALSE(s.isInline()) << "a string never returns to its inline buffer";
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.at(c.newLength), 0u);
        EXPECT_GE(CMemoryPool::capacity(s.narrowData()), uint64_t(c.capacity));
    }
}

TEST(CStringStorage, KeepPreservesTextAcrossMoves) {
    CString s("0123456789");
    s.setLength(40, true); // inline -> block
    EXPECT_EQ(describe(s.mid(0, 10)), "8:0123456789");
    // Units beyond the old text have no defined value after growing, so they are filled before the
    // next move can be checked.
    for (int32_t i = 10; i < 40; ++i)
        s.narrowData()[i] = 'x';
    s.setLength(200, true); // grows
    EXPECT_EQ(describe(s.mid(0, 12)), "8:0123456789xx");
    // The need is 5 + 1 = 6 bytes against a block of 201 + 8 = 209, so the text is moved to a
    // smaller block and its first five characters must come along.
    s.setLength(5, true); // shrinks to exactly 6 bytes
    EXPECT_EQ(s.capacity(), 6);
    EXPECT_EQ(describe(s), "8:01234");

    // Without keep, text survives only when the storage stays.
    CString t("abcdef");
    // Six characters are inline and stay there when shortened, which is why the text may be
    // compared although keep is false.
    t.setLength(3, false);
    EXPECT_EQ(describe(t), "8:abc");
}

TEST(CStringStorage, PoolObjectsAndMoves) {
    // Strings that live on their own come from the pool.
    CString* onPool = new CString("pooled");
    // A tag below kHeapTag names the size class of a pool block, here the class that fits a
    // CString object.
    EXPECT_LT(CMemoryPool::tag(onPool), CMemoryPool::kHeapTag);
    EXPECT_EQ(uint64_t(CMemoryPool::tag(onPool)), uint64_t(CMemoryPool::sizeClassOf(sizeof(CString))));
    delete onPool;

    CString longText("a text that is far too long for the inline buffer");
    // The address is remembered to show that the moves below hand over the block itself and do not
    // copy the text.
    const unsigned char* block = longText.narrowData();
    CString moved(std::move(longText));
    EXPECT_EQ(moved.narrowData(), block) << "a move takes the block over";
    // The source is left as a usable empty string with inline storage, so its destructor has no
    // block to give back.
    EXPECT_EQ(describe(longText), "8:");
    EXPECT_TRUE(longText.isInline());

    // This text is inline and has no block to hand over, so its units must be copied and the width
    // must go along with them.
    CString shortWide = stringOf(u"\u20AC1", true);
    CString target("x");
    target = std::move(shortWide);
    EXPECT_EQ(describe(target), "16:\\u20AC1");
    target = std::move(moved);
    EXPECT_EQ(target.narrowData(), block);
}

TEST(CStringStorage, SharedEmptyString) {
    const CString& e = CString::empty();
    // Each call returns the same object, so callers may keep a reference to it.
    EXPECT_EQ(&e, &CString::empty());
    EXPECT_EQ(describe(e), "8:");
    EXPECT_TRUE(e.isInline());
}

// --- Width -----------------------------------------------------------------

TEST(CStringWidth, AppendAndAssignFollowTheText) {
    // Appending widens the string as soon as the added text is 16-bit, even if its units would fit
    // into a byte, and it does not narrow again on appending. Assigning takes over the width of
    // the source in either direction.
    CString s("ab");
    s.append(stringOf(u"x", true));
    EXPECT_EQ(describe(s), "16:abx");
    s.append(CString("yz")); // 8-bit text widened into a 16-bit string
    EXPECT_EQ(describe(s), "16:abxyz");
    s.assign(CString("cd"));
    EXPECT_EQ(describe(s), "8:cd");
    s.assign(stringOf(u"\u0141", true));
    EXPECT_EQ(describe(s), "16:\\u0141");
    // A plain char text gives an 8-bit string, whatever the width was before.
    s = "ef"; // assignChars
    EXPECT_EQ(describe(s), "8:ef");

    CString copyOfWide(stringOf(u"w\u20AC", true));
    EXPECT_EQ(describe(copyOfWide), "16:w\\u20AC");
    CString copyOfNarrow(CString("n"));
    EXPECT_EQ(describe(copyOfNarrow), "8:n");

    // A 16-bit copy of 18 characters moves to a block of 38 + 16 bytes.
    CString wide18(stringOf(std::u16string(18, u'q'), true));
    CString copy18(wide18);
    EXPECT_EQ(copy18.capacity(), 54);
}

TEST(CStringWidth, AppendToItselfAndAssignFromOwnText) {
    CString s("0123456789012345678901234567890"); // 31 characters, inline
    // 62 characters need 63 bytes, more than the 36 inline ones, so the storage moves while the
    // string is its own source. Indexes 29 to 32 cover the seam: "90" ends the first copy and "01"
    // starts the second.
    s.append(s);                                  // 62: moves to a block
    EXPECT_EQ(s.length(), 62);
    EXPECT_EQ(describe(s.mid(29, 4)), "8:9001");
    CString w = stringOf(u"\u20ACab", true);
    // Doubled, this takes (6 + 1) * 2 = 14 bytes and stays inline. The first unit copied lands on
    // the source's terminator, so a copy that looked for the end while writing would not stop.
    w.append(w);
    EXPECT_EQ(describe(w), "16:\\u20ACab\\u20ACab");

    CString long40("abcdefghijklmnopqrstuvwxyz0123456789ABCD");
    // The source lies inside the string's own block. The result needs 11 bytes of a 49-byte block,
    // which by the resize rules calls for a smaller one, so the characters must be read before the
    // old block is given up.
    long40.assignChars(long40.chars() + 30);
    EXPECT_EQ(describe(long40), "8:456789ABCD");
}

TEST(CStringWidth, MakeWideAndNarrow) {
    // 20 inline characters need 42 bytes when wide: a block of exactly that.
    CString s(std::string(20, 'k').c_str());
    ASSERT_TRUE(s.isInline());
    s.makeWide();
    EXPECT_EQ(s.capacity(), 42);
    EXPECT_EQ(describe(s), "16:" + std::string(20, 'k'));

    // An owned block that is large enough stays; one too small grows to
    // exactly the need.
    CString big = stringOf(std::u16string(40, u'b'), true); // block of 82 + 16 bytes
    big.makeNarrow();                                       // storage stays
    // The narrowed string still owns its 98 bytes. Widening again needs only 82, so the address
    // must not change.
    const unsigned char* block = big.narrowData();
    big.makeWide();
    EXPECT_EQ(big.narrowData(), block);
    EXPECT_EQ(big.capacity(), 98);
    EXPECT_EQ(describe(big), "16:" + std::string(40, 'b'));
    CString grown(std::string(60, 'g').c_str()); // block of 69 bytes
    // Needs (60 + 1) * 2 = 122 bytes and has 69. Every unit has to move to its doubled position
    // without overwriting one that is not read yet.
    grown.makeWide();
    EXPECT_EQ(grown.capacity(), 122);
    EXPECT_EQ(describe(grown), "16:" + std::string(60, 'g'));

    // Narrowing keeps the low byte of each unit.
    CString n = stringOf(u"A\u0141\u00E9\u20AC", true);
    // 0x0141 becomes 0x41, the letter A, and 0x20AC becomes 0xAC. The loss is silent.
    n.makeNarrow();
    EXPECT_EQ(describe(n), "8:AA\\xE9\\xAC");
}

TEST(CStringWidth, CompareIsOrdinalAcrossWidths) {
    struct Case {
        std::u16string_view a;
        std::u16string_view b;
        int32_t expected;
    };
    const Case cases[] = {
        {u"abc", u"abd", -1},
        {u"ab", u"abc", -1},
        {u"b", u"abc", 1},
        {u"abc", u"abc", 0},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"\u00E9", u"\u00E9", 0},
        {u"\u00E9", u"z", 1}, // unsigned: 0xE9 > 'z'
        {u"\u00FF", u"\u0100", -1},
        {u"a\u00E9", u"a\u00E8", 1},
        {u"B", u"a", -1}, // no case folding
    };
    for (const Case& c : cases) {
        // Bit 0 makes the first text 16-bit and bit 1 the second, so each pair runs in all four
        // combinations of widths where its units allow it.
        for (int widths = 0; widths < 4; ++widths) {
            const bool wa = widths & 1, wb = widths & 2;
            if ((!wa && c.a.find_first_of(u"\u0100") != std::u16string_view::npos) ||
                (!wb && c.b.find_first_of(u"\u0100") != std::u16string_view::npos))
                continue; // not representable in 8 bits
            const CString a = stringOf(c.a, wa), b = stringOf(c.b, wb);
            SCOPED_TRACE(describe(a) + " vs " + describe(b));
            EXPECT_EQ(a.compare(b), c.expected);
            // Swapping the two sides must turn the sign, which also covers the mixed-width
            // comparison in the other direction.
            EXPECT_EQ(b.compare(a), -c.expected);
            EXPECT_EQ(a == b, c.expected == 0);
        }
    }
    // 16-bit units compare unsigned too.
    EXPECT_EQ(stringOf(u"\u8000", true).compare(stringOf(u"\u7FFF", true)), 1);
}

// Two 8-bit texts are compared several bytes at a time: a difference or a
// zero unit at any position of a word, texts of every length around the word
// size, inline and pool-held. The reference is strcmp over the same bytes
// (unsigned, ends at the first zero byte), reduced to its sign.
TEST(CStringText, CompareEightBitAgainstStrcmp) {
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    auto check = [&](const std::string& x, const std::string& y) {
        std::u16string ux(x.begin(), x.end()), uy(y.begin(), y.end());
        // Where char is signed, a byte like 0xE9 was extended to 0xFFE9 by the constructor. Going
        // through unsigned char brings it back to 0x00E9.
        for (char16_t& u : ux)
            u = char16_t(static_cast<unsigned char>(u));
        for (char16_t& u : uy)
            u = char16_t(static_cast<unsigned char>(u));
        const CString a = stringOf(ux, false), b = stringOf(uy, false);
        SCOPED_TRACE(describe(a) + " vs " + describe(b));
        // strcmp promises only the sign of its result, while compare gives exactly -1, 0 or 1.
        // c_str also makes it stop at a zero byte inside the text, which is the rule under test.
        const int expected = sign(std::strcmp(x.c_str(), y.c_str()));
        EXPECT_EQ(a.compare(b), expected);
        EXPECT_EQ(b.compare(a), -expected);
        // The same units at 16 bits take the unit-by-unit path.
        EXPECT_EQ(a.compare(stringOf(uy, true)), expected);
    };
    const std::string base = "plugin.modMain.modStack.modMorvBand.modMeterGR.enable"; // 53 bytes
    // All lengths from 0 to the whole text, so that the end falls on each position within a word,
    // in inline strings as well as in blocks.
    for (size_t length = 0; length <= base.size(); ++length) {
        const std::string text = base.substr(0, length);
        check(text, text);
        check(text, base); // a prefix against the whole
        for (size_t pos = 0; pos < length; ++pos) {
            // One changed byte at pos in each copy: one higher, far above ASCII, or zero. A signed
            // comparison of bytes would put 0xF0 below the letters and fail the second check.
            std::string up = text, down = text, zero = text;
            up[pos] = char(static_cast<unsigned char>(up[pos]) + 1);
            down[pos] = char(0xF0); // above every ASCII unit: unsigned order
            zero[pos] = '\0';       // a zero unit ends the text for the comparison
            check(text, up);
            check(down, text);
            check(zero, text);
            check(zero, up);
            // The byte after the zero has to exist for this case. A comparison of whole words sees
            // the difference behind the zero and must ignore it.
            if (pos + 1 < length) {
                std::string zeroThenDiff = zero;
                zeroThenDiff[pos + 1] = 'Z'; // differs only past the zero: equal
                check(zero, zeroThenDiff);
            }
        }
    }
    // Random texts over a small alphabet with long common prefixes.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> letter(0, 3), len(0, 70);
    // Both texts share a prefix of at most 52 characters and get up to 11 letters each. Two of the
    // four letters are above 0x7F, so the unsigned order counts here too. The fixed seed makes a
    // failure repeatable.
    for (int i = 0; i < 2000; ++i) {
        std::string x = base.substr(0, size_t(len(random)) % base.size()), y = x;
        for (int k = len(random) % 12; k > 0; --k)
            x += char("ab\xE9\x80"[letter(random)]);
        for (int k = len(random) % 12; k > 0; --k)
            y += char("ab\xE9\x80"[letter(random)]);
        check(x, y);
    }
}

// --- Substrings and searching ------------------------------------------------

TEST(CStringText, MidFindCharTrim) {
    const CString hello("hello");
    struct MidCase {
        int32_t start, count;
        const char* expected;
    };
    // A count of -1 means up to the end, and a larger count is cut to what is there. A start at or
    // behind the end gives an empty text. With INT32_MAX the sum of start and count would overflow
    // 32 bits, so it must not be formed that way.
    const MidCase mids[] = {{2, -1, "8:llo"},  {1, 100, "8:ello"}, {5, 3, "8:"}, {0, 0, "8:"},
                            {0, 5, "8:hello"}, {1, 2, "8:el"},     {9, 2, "8:"}, {4, INT32_MAX, "8:o"}};
    for (const MidCase& m : mids)
        EXPECT_EQ(describe(hello.mid(m.start, m.count)), m.expected) << m.start << "," << m.count;

    const CString wide = stringOf(u"h\u20ACllo", true);
    EXPECT_EQ(describe(wide.mid(1, 2)), "16:\\u20ACl");
    EXPECT_EQ(describe(wide.mid(2, 0)), "8:") << "empty results are copies of the shared empty string";

    EXPECT_EQ(hello.findChar('l', 0), 2);
    EXPECT_EQ(hello.findChar('l', 3), 3);
    EXPECT_EQ(hello.findChar('z', 0), -1);
    // A start equal to the length is allowed and finds nothing; the terminator is not searched.
    EXPECT_EQ(hello.findChar('h', 5), -1);
    EXPECT_EQ(hello.findChar('o', 4), 4);
    EXPECT_EQ(wide.findChar(0xAC, 0), -1) << "the 8-bit character is zero-extended";
    EXPECT_EQ(wide.findChar('l', 0), 2);

    struct TrimCase {
        std::u16string_view text;
        bool wide;
        const char* expected;
    };
    // Space, tab, carriage return and line feed are trimmed, and only at the ends. The vertical
    // tab and the no-break space stay. A text of nothing but white space gives the 8-bit empty
    // string, even from a 16-bit source.
    const TrimCase trims[] = {
        {u"  a b \r\n", false, "8:a b"},
        {u"\t \n", false, "8:"},
        {u"x", false, "8:x"},
        {u"", false, "8:"},
        {u"\x0B"
         u"a\u00A0",
         false, "8:\\x0Ba\\xA0"},
        {u" \u20AC ", true, "16:\\u20AC"},
        {u" \r ", true, "8:"},
    };
    for (const TrimCase& t : trims)
        EXPECT_EQ(describe(stringOf(t.text, t.wide).trim()), t.expected);
}

TEST(CStringText, Split) {
    struct Case {
        std::u16string_view text;
        uint32_t separator;
        bool skipEmpty;
        std::vector<std::string> pieces;
    };
    // Without skipping, n separators give n + 1 pieces, so "," gives two empty ones. The empty
    // text is the exception and gives none. With skipping, runs of separators and those at the
    // ends leave no trace.
    const Case cases[] = {
        {u" a  b ", ' ', true, {"8:a", "8:b"}},
        {u" a  b ", ' ', false, {"8:", "8:a", "8:", "8:b", "8:"}},
        {u"a,,b", ',', false, {"8:a", "8:", "8:b"}},
        {u"a,,b", ',', true, {"8:a", "8:b"}},
        {u"a,", ',', false, {"8:a", "8:"}},
        {u"a,", ',', true, {"8:a"}},
        {u",a", ',', false, {"8:", "8:a"}},
        {u",a", ',', true, {"8:a"}},
        {u"", ',', false, {}},
        {u",", ',', false, {"8:", "8:"}},
        {u"abc", ',', false, {"8:abc"}},
        {u"k=v=w", '=', true, {"8:k", "8:v", "8:w"}},
        {u" x ", ';', false, {"8: x "}}, // pieces are not trimmed
    };
    // One array serves all cases, so split has to discard the pieces of the call before.
    CStringPtrArray out;
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(stringOf(c.text, false)));
        stringOf(c.text, false).split(out, c.separator, c.skipEmpty);
        EXPECT_EQ(describeAll(out), c.pieces);
    }
    // Pieces keep the source's width; a separator may be any 16-bit unit.
    stringOf(u"a\u2022\u20AC\u2022", true).split(out, 0x2022, false);
    // The last piece is empty and therefore 8-bit, although its source is 16-bit.
    EXPECT_EQ(describeAll(out), (std::vector<std::string>{"16:a", "16:\\u20AC", "8:"}));
}

TEST(CStringText, Replace) {
    struct Case {
        int32_t pos, count;
        const char* text;
        const char* expected;
    };
    // A position of -1 or behind the end appends and removes nothing. A count that reaches past
    // the end is cut, so {2, 5} removes just the "c". A null text inserts nothing, which makes the
    // call a plain removal.
    const Case cases[] = {
        {1, 1, "XY", "8:aXYc"}, {-1, 0, "x", "8:abcx"},  {10, 1, "x", "8:abcx"},
        {2, 5, "Z", "8:abZ"},   {0, 3, "", "8:"},        {0, 0, "%20", "8:%20abc"},
        {3, 0, "-", "8:abc-"},  {1, 1, nullptr, "8:ac"}, {-1, 5, "--", "8:abc--"},
    };
    for (const Case& c : cases) {
        CString s("abc");
        s.replace(c.pos, c.count, c.text);
        EXPECT_EQ(describe(s), c.expected) << c.pos << "," << c.count;
    }
    CString w = stringOf(u"a\u20ACc", true);
    w.replace(1, 1, "\xE9 ");
    EXPECT_EQ(describe(w), "16:a\\u00E9 c") << "inserted bytes are widened";
    CString longer("a text long enough to live in a pool block of its own");
    // Replaces 4 characters by 6, so the rest of the text has to move up by two within or across
    // blocks before the new characters are written.
    longer.replace(2, 4, "string");
    EXPECT_EQ(describe(longer), "8:a string long enough to live in a pool block of its own");
}

TEST(CStringText, MatchWildcard) {
    struct Case {
        std::u16string_view pattern;
        std::u16string_view text;
        bool match;
    };
    // "*" stands for any run of characters, also an empty one, and "?" for exactly one. Matching
    // is case-sensitive and must cover the whole text. For "*a*b" on "aab" the second star has to
    // take up the second "a", and "a*a*a" needs three separate letters, so "aa" fails.
    const Case cases[] = {
        {u"*", u"", true},
        {u"*", u"anything", true},
        {u"a*", u"a", true},
        {u"*a", u"", false},
        {u"?", u"", false},
        {u"?", u"x", true},
        {u"*b?", u"abc", true},
        {u"*b?", u"ab", false},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"ABC", u"abc", false},
        {u"", u"", true},
        {u"", u"a", false},
        {u"a", u"", false},
        {u"**a**", u"xxa", true},
        {u"*a*b", u"aab", true},
        {u"*a*b", u"aba", false},
        {u"a*a*a", u"aaa", true},
        {u"a*a*a", u"aa", false},
        {u"Host*Pro ?.*", u"Host X Pro 9.1", true},
        {u"*?", u"", false},
        {u"*?*", u"z", true},
        {u"*\u20AC", u"5\u20AC", true},
    };
    for (const Case& c : cases) {
        for (int widths = 0; widths < 4; ++widths) {
            const bool wp = widths & 1, wt = widths & 2;
            // The euro sign does not fit into 8 bits, so a side that contains it is tested only in
            // its 16-bit form.
            const bool narrowOk = (c.pattern.find(u'\u20AC') == std::u16string_view::npos || wp) &&
                                  (c.text.find(u'\u20AC') == std::u16string_view::npos || wt);
            if (!narrowOk)
                continue;
            const CString pattern = stringOf(c.pattern, wp), text = stringOf(c.text, wt);
            EXPECT_EQ(text.matchWildcard(pattern, 0, 0), c.match) << describe(pattern) << " on " << describe(text);
        }
    }
}

// --- Numbers -----------------------------------------------------------------

TEST(CStringNumbers, IntegerParsing) {
    struct Case {
        const char* text;
        int32_t value;
        bool ok;
    };
    // "0x", "0X", "#" and "$" start a hexadecimal number; a minus goes before the prefix, not
    // behind it. Leading zeros do not mean octal. No blanks, no plus and no trailing characters
    // are accepted. The value is taken modulo 2 to the power of 32, so 4294967295 gives -1 and
    // 4294967296 gives 0.
    const Case cases[] = {
        {"0x1F", 31, true},
        {"0X1f", 31, true},
        {"#ff", 255, true},
        {"$10", 16, true},
        {"-12", -12, true},
        {"-0x10", -16, true},
        {"-#10", -16, true},
        {"0", 0, true},
        {"-0", 0, true},
        {"007", 7, true},
        {"00", 0, true},
        {"42", 42, true},
        {"4294967295", -1, true},
        {"2147483648", INT32_MIN, true},
        {"-2147483648", INT32_MIN, true},
        {"4294967296", 0, true}, // wraps
        {"0xFFFFFFFF", -1, true},
        {"", 0, false},
        {"-", 0, false},
        {"0x", 0, false},
        {"#", 0, false},
        {"$", 0, false},
        {"-0X", 0, false},
        {" 1", 0, false},
        {"1 ", 0, false},
        {"+1", 0, false},
        {"1a", 0, false},
        {"0a", 0, false},
        {"--1", 0, false},
        {"0x1G", 0, false},
        {"1.5", 0, false},
        {"#-1", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The flag starts as the opposite of what is expected, so a parser that forgets to set it
        // fails the check.
        bool ok = !c.ok;
        EXPECT_EQ(brm::strToIntA(c.text, &ok), c.value);
        EXPECT_EQ(ok, c.ok);

        std::u16string wide;
        // The cast to unsigned char keeps bytes above 0x7F from being sign-extended.
        for (const char* p = c.text; *p; ++p)
            wide += char16_t(static_cast<unsigned char>(*p));
        ok = !c.ok;
        EXPECT_EQ(brm::strToIntW(wide.c_str(), &ok), c.value);
        EXPECT_EQ(ok, c.ok);

        for (const CString& s : {CString(c.text), stringOf(wide, true)}) {
            ok = !c.ok;
            // The string's own method returns the caller's default on failure, where the free
            // functions return 0. The flag may be left out.
            EXPECT_EQ(s.toInt(-99, &ok), c.ok ? c.value : -99);
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(s.toInt(-99), c.ok ? c.value : -99);
        }
    }
    // A 16-bit unit is compared whole: U+0131 is no '1', U+FF10 no '0'.
    EXPECT_EQ(stringOf(u"\u0131", true).toInt(5), 5);
    EXPECT_EQ(stringOf(u"1\uFF10", true).toInt(5), 5);
    // A null text is treated as no number and gives 0.
    EXPECT_EQ(brm::strToIntA(nullptr), 0);
}

// The in-range parse reads the same syntax but refuses what would wrap.
TEST(CStringNumbers, IntegerParsingWithinThe32BitRange) {
    struct Case {
        const char* text;
        int32_t value;
        bool ok;
    };
    // The limit applies to the signed result: -0x80000000 is still INT32_MIN and passes, while
    // 0xFFFFFFFF, which toInt reads as -1, is refused. The twenty nines check that a value beyond
    // 64 bits does not wrap back into the range.
    const Case cases[] = {
        {"2147483647", INT32_MAX, true},
        {"-2147483648", INT32_MIN, true},
        {"0x7FFFFFFF", INT32_MAX, true},
        {"-0x80000000", INT32_MIN, true},
        {"#10", 16, true},
        {"007", 7, true},
        {"2147483648", 0, false},
        {"-2147483649", 0, false},
        {"4294967295", 0, false},
        {"0xFFFFFFFF", 0, false},
        {"99999999999999999999", 0, false},
        {"", 0, false},
        {"1a", 0, false},
        {"+1", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::u16string wide;
        for (const char* p = c.text; *p; ++p)
            wide += char16_t(static_cast<unsigned char>(*p));
        for (const CString& s : {CString(c.text), stringOf(wide, true)}) {
            int32_t out = -99;
            EXPECT_EQ(s.toInt32(out), c.ok);
            // On failure the output keeps its old value, so a caller may preset a default.
            EXPECT_EQ(out, c.ok ? c.value : -99);
        }
    }
    // A terminator inside the text leaves units unread: no number.
    int32_t out = -99;
    // The length is 4, but a parser that stops at the zero would read a valid 12.
    const char16_t embedded[] = {u'1', u'2', 0, u'3'};
    for (bool wide : {false, true})
        EXPECT_FALSE(stringOf(std::u16string_view(embedded, 4), wide).toInt32(out));
    EXPECT_EQ(out, -99);
}

TEST(CStringNumbers, SetInt) {
    struct Case {
        int32_t value, minDigits, radix;
        const char* expected;
    };
    // The minimum counts digits without the sign, so -5 with 3 gives "-005"; a negative minimum
    // has no effect. The sign is written for any radix, so -1 in base 16 is "-1" and not a bit
    // pattern. INT32_MIN works although its magnitude does not fit into int32_t. Radix 99 is cut
    // to 36, and 71 = 1 * 36 + 35 gives "1Z".
    const Case cases[] = {
        {-5, 3, 10, "-005"},
        {255, 0, 16, "FF"},
        {0, 0, 10, "0"},
        {INT32_MIN, 0, 10, "-2147483648"},
        {INT32_MAX, 0, 10, "2147483647"},
        {INT32_MIN, 0, 2, "-10000000000000000000000000000000"},
        {-1, 0, 16, "-1"},
        {35, 0, 36, "Z"},
        {5, 1, 10, "5"},
        {12345, 3, 10, "12345"},
        {7, -4, 10, "7"},
        // Clamped: at most 38 digits; radix 2 to 36.
        {7, 100, 10, "00000000000000000000000000000000000007"},
        {-7, 100, 10, "-00000000000000000000000000000000000007"},
        {5, 0, 0, "101"},
        {5, 0, 1, "101"},
        {71, 0, 99, "1Z"},
    };
    for (const Case& c : cases) {
        CString s = stringOf(u"\u20AC", true); // the result is 8-bit whatever the string was
        s.setInt(c.value, c.minDigits, c.radix);
        EXPECT_EQ(describe(s), std::string("8:") + c.expected) << c.value << " " << c.minDigits << " " << c.radix;
    }
}

TEST(CStringNumbers, SetDouble) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        uint32_t decimals;
        const char* expected;
    };
    // Halves are rounded away from zero, and a result of zero carries no minus sign. 1.005 gives
    // "1.00" because the nearest double lies just below it. The clamp applies to the scaled value:
    // 0.5 with 20 decimals would be 5e19, above the 64-bit maximum of about 9.22e18, so the digits
    // of that maximum appear behind the point.
    const Case cases[] = {
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {-0.4, 0, "0"},
        {0.05, 2, "0.05"},
        {-1.25, 1, "-1.3"},
        {3, 4, "3.0000"},
        {-0.001, 2, "0.00"},
        {12.345, 2, "12.35"},
        {0.5, 1, "0.5"},
        {1.005, 2, "1.00"},
        {4.5, 0, "5"},
        {-0.004, 2, "0.00"},
        {1.5, 4, "1.5000"},
        {0, 4, "0.0000"},
        {-0.25, 4, "-0.2500"},
        {-0.0, 0, "0"},
        {123456789.0, 0, "123456789"},
        {0.0001, 4, "0.0001"},
        {-0.00005, 4, "-0.0001"},
        {1e-20, 20, "0.00000000000000000001"},
        {4503599627370497.0, 0, "4503599627370497"}, // floor(x + 0.5) would give ...498
        // Out of the 64-bit range, NaN, infinities and decimals above 20 are
        // clamped rather than converted with undefined behaviour.
        {nan, 0, "0"},
        {nan, 3, "0.000"},
        {inf, 0, "9223372036854775807"},
        {-inf, 0, "-9223372036854775808"},
        {1e300, 2, "92233720368547758.07"},
        {-1e19, 0, "-9223372036854775808"},
        {0.05, 25, "0.05000000000000000000"},
        {0.5, 20, "0.09223372036854775807"},
    };
    for (const Case& c : cases) {
        CString s = stringOf(u"\u20AC", true);
        s.setDouble(c.value, c.decimals);
        EXPECT_EQ(describe(s), std::string("8:") + c.expected) << c.value << " " << c.decimals;
    }
}

// The reference is std::round, the C library's exact half-away-from-zero
// rounding; the textbook floor(x + 0.5) fails on the first cases below.
TEST(CStringNumbers, RoundNearestEqualsStdRound) {
    // The sum x + 0.5 has to be rounded itself: for 0.49999999999999994 it becomes 1.0, and for
    // 4503599627370497, which is above 2 to the power of 52, it lands on the next even number. The
    // neighbours of 0.5 and 1.5 and the extreme magnitudes probe the same limits.
    const double cases[] = {
        0.49999999999999994,
        -0.49999999999999994,
        4503599627370497.0,
        -4503599627370497.0,
        4503599627370495.5,
        -4503599627370495.5,
        9007199254740991.0,
        0.5,
        1.5,
        2.5,
        -0.5,
        -1.5,
        -2.5,
        0.49,
        -1.49,
        1e300,
        -1e300,
        1e-300,
        -1e-300,
        std::nextafter(0.5, 0.0),
        std::nextafter(-0.5, 0.0),
        std::nextafter(1.5, 2.0),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(),
    };
    for (double x : cases)
        EXPECT_EQ(brm::roundNearest(x), std::round(x)) << std::hexfloat << x;

    std::mt19937_64 rng(20240611);
    // The exponents reach from small fractions to values beyond 2 to the power of 53, where a
    // double has no fraction left and has to come back unchanged.
    std::uniform_int_distribution<int> exponent(-4, 60);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        double x = std::ldexp(mantissa(rng), exponent(rng));
        // Random values almost never hit an exact half, so every fourth one is moved there. For
        // very large values the added half is lost and the value stays whole.
        if (i % 4 == 0)
            x = std::floor(x) + 0.5; // exact halves
        ASSERT_EQ(brm::roundNearest(x), std::round(x)) << std::hexfloat << x;
    }

    EXPECT_EQ(brm::roundNearest(1.5), 2.0);
    EXPECT_EQ(brm::roundNearest(-0.5), -1.0);
    // std::round keeps the minus of a negative zero, and the comparisons above cannot see the
    // difference since -0.0 equals 0.0. That is why the sign bit is tested here.
    EXPECT_FALSE(std::signbit(brm::roundNearest(-0.0))) << "-0.0 gives 0";
    EXPECT_FALSE(std::signbit(brm::roundNearest(-0.4)));
    EXPECT_TRUE(std::isnan(brm::roundNearest(std::numeric_limits<double>::quiet_NaN())));
}

// --- UTF-8 -------------------------------------------------------------------

TEST(CStringUtf8, EdgeBytes) {
    struct Case {
        const char* bytes;
        const char* expected;
    };
    // The decoder is lenient: it takes the low six bits of whatever follows a lead byte. C1 81
    // gives (1 << 6) | 1 = 0x41, the letter A, and C3 followed by "A" gives (3 << 6) | 1 = 0xC1.
    // Only a sequence cut off by the terminator is dropped, and text decoded before it stays.
    const Case cases[] = {
        {"", "8:"},
        {"plain", "8:plain"},
        {"\xC3\xA9", "8:\\xE9"},                         // U+00E9 stays 8-bit
        {"a\xC3\xA9\xE2\x82\xAC", "16:a\\u00E9\\u20AC"}, // earlier characters widened
        {"\x80", "8:"},                                  // lone continuation byte skipped
        {"a\x80"
         "b\xBF",
         "8:ab"},
        {"\xF8"
         "a\xFC\xFE\xFF"
         "b",
         "8:ab"},                                  // 11111xxx skipped
        {"\xF0\x9F\x98\x80", "16:\\uD83D\\uDE00"}, // above U+FFFF: a surrogate pair
        {"\xF4\x8F\xBF\xBF", "16:\\uDBFF\\uDFFF"}, // U+10FFFF
        {"\xF0\x90\x80\x80", "16:\\uD800\\uDC00"}, // U+10000: no zero unit
        {"\xF4\x90\x80\x80"
         "a",
         "16:\\uFFFDa"},  // beyond U+10FFFF: U+FFFD
        {"a\xC3", "8:a"}, // sequence cut by the terminator
        {"ab\xE2\x82", "8:ab"},
        {"\xF0\x9F\x98", "8:"},
        {"\xC1\x81", "8:A"}, // overlong forms decode
        {"\xE0\x81\x81"
         "b",
         "8:Ab"},
        {"x\xC0\x80y", "8:x"}, // a decoded zero ends the text
        {"\xC3"
         "A",
         "8:\\xC1"},                    // continuation bytes unchecked
        {"\xED\xA0\x80", "16:\\uD800"}, // surrogate code points decode as they are
    };
    for (const Case& c : cases) {
        CString s = stringOf(u"\u20ACold text", true); // decoding starts 8-bit
        s.fromUtf8(c.bytes);
        EXPECT_EQ(describe(s), c.expected) << testing::PrintToString(std::string(c.bytes));
    }
    CString fromNull("x");
    // A null pointer empties the string; the old text must not survive.
    fromNull.fromUtf8(nullptr);
    EXPECT_EQ(describe(fromNull), "8:");
}

TEST(CStringUtf8, LongTextGrowsAndWidens) {
    // The first 100 characters are decoded as 8-bit and already live in a block when the euro sign
    // forces 16 bits. They have to be widened in place or moved, and the 30 behind them are
    // written wide: 100 + 1 + 30 = 131.
    std::string bytes(100, 'a');
    bytes += "\xE2\x82\xAC";
    bytes += std::string(30, 'b');
    CString s;
    s.fromUtf8(bytes.c_str());
    ASSERT_EQ(s.length(), 131);
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(s.at(0), uint32_t('a'));
    EXPECT_EQ(s.at(99), uint32_t('a'));
    EXPECT_EQ(s.at(100), 0x20ACu);
    EXPECT_EQ(s.at(130), uint32_t('b'));
    EXPECT_EQ(s.at(131), 0u);

    // 35 two-byte sequences, each (3 << 6) | 0x20 = 0xE0. The string was 16-bit from the decoding
    // before and must come back as 8-bit, with 35 characters and not 70.
    std::string latin(70, '\0');
    for (size_t i = 0; i < 35; ++i) {
        latin[2 * i] = '\xC3';
        latin[2 * i + 1] = '\xA0';
    }
    s.fromUtf8(latin.c_str());
    EXPECT_EQ(
        describe(s), "8:" + [] {
            std::string r;
            for (int i = 0; i < 35; ++i)
                r += "\\xE0";
            return r;
        }());
}

// Every code point, encoded by the textbook rule, decodes to itself (a
// surrogate pair above U+FFFF), 8-bit exactly when it is below 256, and
// encodes back to the same bytes (surrogate code points, which have no UTF-8
// form, to U+FFFD).
TEST(CStringUtf8, EveryCodePointRoundTrips) {
    // One string serves all code points, so width or length left over from the previous one would
    // show. Zero is left out because it ends the text.
    CString s;
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        // Room for the longest form of four bytes; the zeros behind the bytes written are the
        // terminator.
        unsigned char bytes[5] = {};
        if (cp < 0x80) {
            bytes[0] = static_cast<unsigned char>(cp);
        } else if (cp < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
        s.fromUtf8(reinterpret_cast<const char*>(bytes));
        if (cp < 0x10000) {
            ASSERT_EQ(s.length(), 1) << std::hex << cp;
            ASSERT_EQ(s.at(0), cp) << std::hex << cp;
        } else {
            // The 20 bits above 0x10000 are split in two halves. For U+1F600 that is 0xF600: the
            // upper ten bits 0x3D give 0xD83D, the lower ten 0x200 give 0xDE00.
            ASSERT_EQ(s.length(), 2) << std::hex << cp;
            ASSERT_EQ(s.at(0), 0xD800 + ((cp - 0x10000) >> 10)) << std::hex << cp;
            ASSERT_EQ(s.at(1), 0xDC00 + ((cp - 0x10000) & 0x3FF)) << std::hex << cp;
        }
        ASSERT_EQ(s.isWide(), cp > 255) << std::hex << cp;
        const std::string back = s.toUtf8();
        // A surrogate alone decodes as it is but has no valid UTF-8 form, so the way back gives
        // the three bytes of U+FFFD and this range does not round-trip.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            ASSERT_EQ(back, "\xEF\xBF\xBD") << std::hex << cp;
        else
            ASSERT_EQ(back, std::string(reinterpret_cast<const char*>(bytes))) << std::hex << cp;
    }
}
} // namespace c_string_test
