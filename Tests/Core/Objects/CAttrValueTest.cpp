/*
 * Checks how an attribute value converts between bool, double, 32-bit integer, text and pointer,
 * and how a named list of such values stores and copies them. A value has one native type, set by
 * the last store, and a set of flag bits that tell which readings are currently held. A successful
 * read caches its result and sets its bit, so the tests compare the whole flag word to see what a
 * store, read or copy kept or dropped. Queue and handler bits share that word but follow rules of
 * their own: a store leaves them in place, and a copy does not carry them over.
 */
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CAttrList.h"
#include "Support/CStringUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace c_attr_value_test {
using namespace brm;

namespace {

// Narrows each code unit to one char so results can be compared with plain literals. Units above
// 0xFF would lose their high bits, so it suits only narrow expected text.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

CString wide(const char16_t* units) { return brm::test::stringOf(units, true); }

// One expected reading: whether it succeeds and, if so, its value.
template <class T>
struct Reading {
    bool ok;
    // Not compared when ok is false; the table then holds just a filler here.
    T value;
};

// One row of the table: store fills a fresh value, type is the native type it must then have, and
// the remaining fields give the outcome of each conversion. Rows can differ in surprising ways: a
// bool reads as an integer but not as a double, and a double never reads as a bool.
struct ConversionCase {
    const char* label;
    std::function<void(CAttrValue&)> store;
    CAttrValue::Type type;
    Reading<bool> asBool;
    Reading<double> asDouble;
    Reading<int32_t> asInt;
    Reading<const char*> asText;
    // A plain flag is enough, since the one pointer the table stores is the address of g_pointee.
    bool asPointer;
};

// Only its address is used, as a recognisable pointer to store and get back.
int g_pointee = 0;

// The conversion table, row by native type, with values read off it by hand.
const ConversionCase kConversions[] = {
    {"bool true",
     [](CAttrValue& v) { v.setBool(true); },
     CAttrValue::kBool,
     {true, true},
     {false, 0},
     {true, 1},
     {true, "true"},
     false},
    {"bool false",
     [](CAttrValue& v) { v.setBool(false); },
     CAttrValue::kBool,
     {true, false},
     {false, 0},
     {true, 0},
     {true, "false"},
     false},
    {"double 2.5",
     [](CAttrValue& v) { v.setDouble(2.5); },
     CAttrValue::kDouble,
     {false, false},
     {true, 2.5},
     {true, 3},
     {true, "2.5000"},
     false},
    {"double -2.5",
     [](CAttrValue& v) { v.setDouble(-2.5); },
     CAttrValue::kDouble,
     {false, false},
     {true, -2.5},
     {true, -3},
     {true, "-2.5000"},
     false},
    {"double -0.25",
     [](CAttrValue& v) { v.setDouble(-0.25); },
     CAttrValue::kDouble,
     {false, false},
     {true, -0.25},
     {true, 0},
     {true, "-0.2500"},
     false},
    {"double 0",
     [](CAttrValue& v) { v.setDouble(0.0); },
     CAttrValue::kDouble,
     {false, false},
     {true, 0.0},
     {true, 0},
     {true, "0.0000"},
     false},
    {"double 2.49999",
     [](CAttrValue& v) { v.setDouble(2.49999); },
     CAttrValue::kDouble,
     {false, false},
     {true, 2.49999},
     {true, 2},
     {true, "2.5000"},
     false},
    {"int 7",
     [](CAttrValue& v) { v.setInt(7); },
     CAttrValue::kInt,
     {true, true},
     {true, 7.0},
     {true, 7},
     {true, "7"},
     false},
    {"int 0",
     [](CAttrValue& v) { v.setInt(0); },
     CAttrValue::kInt,
     {true, false},
     {true, 0.0},
     {true, 0},
     {true, "0"},
     false},
    {"int -12",
     [](CAttrValue& v) { v.setInt(-12); },
     CAttrValue::kInt,
     {true, true},
     {true, -12.0},
     {true, -12},
     {true, "-12"},
     false},
    {"int min",
     [](CAttrValue& v) { v.setInt(INT32_MIN); },
     CAttrValue::kInt,
     {true, true},
     {true, -2147483648.0},
     {true, INT32_MIN},
     {true, "-2147483648"},
     false},
    {"text 1.5",
     [](CAttrValue& v) { v.setFromString("1.5"); },
     CAttrValue::kText,
     {false, false},
     {true, 1.5},
     {false, 0},
     {true, "1.5"},
     false},
    {"text 1,5",
     [](CAttrValue& v) { v.setFromString("1,5"); },
     CAttrValue::kText,
     {false, false},
     {true, 1.5},
     {false, 0},
     {true, "1,5"},
     false},
    {"text 1 stored literally",
     [](CAttrValue& v) { v.setText("1"); },
     CAttrValue::kText,
     {true, true},
     {true, 1.0},
     {true, 1},
     {true, "1"},
     false},
    {"text 0 stored literally",
     [](CAttrValue& v) { v.setText("0"); },
     CAttrValue::kText,
     {true, false},
     {true, 0.0},
     {true, 0},
     {true, "0"},
     false},
    {"text True",
     [](CAttrValue& v) { v.setFromString("True"); },
     CAttrValue::kText,
     {false, false},
     {false, 0},
     {false, 0},
     {true, "True"},
     false},
    {"text true stored literally",
     [](CAttrValue& v) { v.setText("true"); },
     CAttrValue::kText,
     {true, true},
     {false, 0},
     {false, 0},
     {true, "true"},
     false},
    {"text 1e3",
     [](CAttrValue& v) { v.setFromString("1e3"); },
     CAttrValue::kText,
     {false, false},
     {false, 0},
     {false, 0},
     {true, "1e3"},
     false},
    {"text lone minus",
     [](CAttrValue& v) { v.setFromString("-"); },
     CAttrValue::kText,
     {false, false},
     {true, 0.0},
     {false, 0},
     {true, "-"},
     false},
    {"pointer",
     [](CAttrValue& v) { v.setPointer(&g_pointee); },
     CAttrValue::kPointer,
     {false, false},
     {false, 0},
     {false, 0},
     {false, ""},
     true},
    {"empty",
     [](CAttrValue& v) { v.setFromString(""); },
     CAttrValue::kEmpty,
     {true, false},
     {true, 0.0},
     {true, 0},
     {true, ""},
     false},
    {"fresh", [](CAttrValue&) {}, CAttrValue::kEmpty, {true, false}, {true, 0.0}, {true, 0}, {true, ""}, false},
};

} // namespace

TEST(CAttrValue, ConversionTable) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.label);
        // Each representation read from a value that has cached nothing yet,
        // then read again from the cache.
        for (int pass = 0; pass < 2; ++pass) {
            // Built anew in each pass, so both passes start with no cached readings. It is the
            // inner round loop that rereads the same object: round 0 fills the caches and round 1
            // must give identical answers from them.
            CAttrValue v;
            c.store(v);
            EXPECT_EQ(v.type(), c.type);
            for (int round = 0; round < 2; ++round) {
                // Starts as the opposite of the expected value, so a conversion that reports
                // success without writing its output is caught. The -99 seeds below do the same
                // for the numbers, as no row expects -99.
                bool b = !c.asBool.value;
                EXPECT_EQ(v.toBool(b), c.asBool.ok);
                if (c.asBool.ok) {
                    EXPECT_EQ(b, c.asBool.value);
                }
                double d = -99.0;
                EXPECT_EQ(v.toDouble(d), c.asDouble.ok);
                if (c.asDouble.ok) {
                    EXPECT_EQ(d, c.asDouble.value);
                }
                int32_t i = -99;
                EXPECT_EQ(v.toInt(i), c.asInt.ok);
                if (c.asInt.ok) {
                    EXPECT_EQ(i, c.asInt.value);
                }
                // Text reports failure by a null pointer instead of a bool. An empty value still
                // succeeds and yields an empty string, so null and empty must not be confused.
                const CString* t = v.toText();
                EXPECT_EQ(t != nullptr, c.asText.ok);
                if (t) {
                    // For 2.49999 this expects "2.5000" while the integer reading is 2: the
                    // integer is rounded from the full double, not from its four-decimal text.
                    EXPECT_EQ(text(*t), c.asText.value);
                }
                void* p = nullptr;
                EXPECT_EQ(v.toPointer(p), c.asPointer);
                if (c.asPointer) {
                    EXPECT_EQ(p, &g_pointee);
                }
            }
            // Failed conversions leave nothing cached: exactly the readings
            // that succeeded are marked valid.
            uint32_t expected = (c.asBool.ok ? CAttrValue::kBoolValid : 0) |
                                (c.asDouble.ok ? CAttrValue::kDoubleValid : 0) |
                                (c.asInt.ok ? CAttrValue::kIntValid : 0) | (c.asText.ok ? CAttrValue::kTextValid : 0) |
                                (c.asPointer ? CAttrValue::kPointerValid : 0);
            // Equality on the whole word also shows that no queue or handler bit has appeared. For
            // "double 2.5" the bool read fails, leaving exactly the double, integer and text bits;
            // an empty value ends with four bits, all but the pointer one.
            EXPECT_EQ(v.flags(), expected);
        }
    }
}

TEST(CAttrValue, GettersGiveDefaultsOnFailure) {
    CAttrValue v;
    v.setFromString("1.5");
    // The text "1.5" has no integer reading, so the default 0 comes back. A stored double 1.5
    // would round to 2, so text does not reach an integer by way of its double reading.
    EXPECT_EQ(v.getInt(), 0);
    EXPECT_FALSE(v.getBool());
    EXPECT_EQ(v.getDouble(), 1.5);
    EXPECT_EQ(text(CAttr::getString(v)), "1.5");

    CAttrValue p;
    p.setPointer(&g_pointee);
    // Compares addresses, not contents: the failed read must return the shared empty string
    // itself.
    EXPECT_EQ(&CAttr::getString(p), &CString::empty());
    EXPECT_EQ(p.getDouble(), 0.0);
    // The two failed reads above must not have marked a text or double as cached.
    EXPECT_EQ(p.flags(), CAttrValue::kPointerValid);
}

// Covers how raw text picks a native type: integer and exact lowercase bool spellings are
// converted at once, an empty string gives an empty value, and the rest stays text.
TEST(CAttrValue, SetFromStringTypesTheText) {
    struct Case {
        const char* in;
        CAttrValue::Type type;
        // Meaningful only in kInt rows, as boolValue is only in kBool rows; elsewhere both are
        // fillers.
        int32_t intValue;
        bool boolValue;
    };
    // Hexadecimal is marked by 0x, 0X, # or $, so "$1F" is 1*16 + 15 = 31, and a prefix without
    // digits stays text. A leading zero does not mean octal: "012" is 12. Values past the signed
    // range wrap to 32 bits, so 4294967295, which is 2^32 - 1, becomes -1.
    const Case cases[] = {
        {"0x1F", CAttrValue::kInt, 31, false},   {"0X1f", CAttrValue::kInt, 31, false},
        {"#1f", CAttrValue::kInt, 31, false},    {"$1F", CAttrValue::kInt, 31, false},
        {"-0x10", CAttrValue::kInt, -16, false}, {"0", CAttrValue::kInt, 0, false},
        {"-0", CAttrValue::kInt, 0, false},      {"012", CAttrValue::kInt, 12, false},
        {"1", CAttrValue::kInt, 1, false},       {"4294967295", CAttrValue::kInt, -1, false},
        {"true", CAttrValue::kBool, 0, true},    {"false", CAttrValue::kBool, 0, false},
        {"0x", CAttrValue::kText, 0, false},     {"#", CAttrValue::kText, 0, false},
        {"-", CAttrValue::kText, 0, false},      {"True", CAttrValue::kText, 0, false},
        {"FALSE", CAttrValue::kText, 0, false},  {"1.5", CAttrValue::kText, 0, false},
        {" 1", CAttrValue::kText, 0, false},     {"1a", CAttrValue::kText, 0, false},
        {"+1", CAttrValue::kText, 0, false},     {"", CAttrValue::kEmpty, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        CAttrValue v;
        v.setFromString(c.in);
        EXPECT_EQ(v.type(), c.type);
        switch (c.type) {
        case CAttrValue::kInt:
            EXPECT_EQ(v.flags(), CAttrValue::kIntValid);
            EXPECT_EQ(v.getInt(), c.intValue);
            // textObject shows only text already held and converts nothing, unlike toText. Null
            // here means the original spelling, such as "0x1F", was not kept.
            EXPECT_EQ(v.textObject(), nullptr);
            break;
        case CAttrValue::kBool:
            EXPECT_EQ(v.flags(), CAttrValue::kBoolValid);
            EXPECT_EQ(v.getBool(), c.boolValue);
            break;
        case CAttrValue::kText:
            EXPECT_EQ(v.flags(), CAttrValue::kTextValid);
            // The text must come back exactly as given, including a leading space as in " 1".
            EXPECT_EQ(text(*v.textObject()), c.in);
            break;
        // Reached by the empty string. No bit is set, although reads of an empty value do succeed
        // and would then be cached.
        default:
            EXPECT_EQ(v.flags(), 0u);
            EXPECT_EQ(v.textObject(), nullptr);
        }
    }
    // 16-bit text follows the same rules.
    CAttrValue w;
    w.setFromString(wide(u"0x1F"));
    EXPECT_EQ(w.type(), CAttrValue::kInt);
    EXPECT_EQ(w.getInt(), 31);
    w.setFromString(wide(u"true"));
    EXPECT_EQ(w.type(), CAttrValue::kBool);
    // U+00E9 would fit in 8 bits but U+20AC does not, so the stored text has to remain 16-bit.
    w.setFromString(wide(u"caf\u00E9\u20AC"));
    EXPECT_EQ(w.type(), CAttrValue::kText);
    EXPECT_TRUE(w.textObject()->isWide());
}

// The accepted form is an optional minus, then digits with at most one separator, which may be a
// dot or a comma. Text with no digits at all, such as "", "-" or ".", counts as 0, while
// exponents, a plus sign, spaces and hexadecimal are refused.
TEST(CAttrValue, DecimalRule) {
    struct Case {
        const char* in;
        bool ok;
        double value;
    };
    // In the long row with eighteen leading zeros, nine more zeros follow the dot before
    // 73709551615, so the first significant digit is the tenth decimal and the result is
    // 7.3709551615e-10.
    const Case cases[] = {
        {"1.5", true, 1.5},
        {"1,5", true, 1.5},
        {"-3.25", true, -3.25},
        {"12", true, 12.0},
        {"0.0001", true, 1e-4},
        {".5", true, 0.5},
        {"5.", true, 5.0},
        {"", true, 0.0},
        {"-", true, 0.0},
        {".", true, 0.0},
        {"1e3", false, 0},
        {"1.2.3", false, 0},
        {"1.2,3", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1-", false, 0},
        {"--1", false, 0},
        {"0x10", false, 0},
        // Beyond the 64-bit accumulator: still the nearest double.
        {"123456789012345678901234", true, 123456789012345678901234.0},
        {"0.12345678901234567890123", true, 0.1234567890123456789},
        // Zeros after the separator do not use up the nineteen digits kept.
        {"000000000000000000.00000000073709551615", true, 7.3709551615e-10},
        {"0.000000000000000000012345", true, 1.2345e-20},
        {"-0,0000000000000000000000000000001", true, -1e-31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // A value no row expects, so the failure branch can prove that a refused text leaves the
        // caller's variable untouched.
        double d = -7.0;
        EXPECT_EQ(parseDecimal(c.in, d), c.ok);
        if (c.ok) {
            // Allows a difference of a few units in the last place, since scaling a long digit
            // string by a power of ten may round.
            EXPECT_DOUBLE_EQ(d, c.value);
        } else {
            EXPECT_EQ(d, -7.0);
        }
    }
}

TEST(CAttrValue, DoubleToIntRoundsHalfAwayAndClamps) {
    struct Case {
        double in;
        int32_t out;
    };
    // 2147483646.6 reaches INT32_MAX by rounding alone, and -2147483648.4 rounds back to
    // INT32_MIN, whereas 1e10 and infinity have to be clamped. NaN has no nearest integer and
    // gives 0.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {0.49, 0},
        {-0.5, -1},
        {1.5, 2},
        {-1.49, -1},
        {2147483646.6, INT32_MAX},
        {1e10, INT32_MAX},
        {-1e10, INT32_MIN},
        {-2147483648.4, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(doubleToInt(c.in), c.out);
        CAttrValue v;
        v.setDouble(c.in);
        // The stored value must agree with the free function. In the NaN row the direct call above
        // is the stronger check, because getInt also returns 0 when a conversion fails.
        EXPECT_EQ(v.getInt(), c.out);
    }
}

TEST(CAttrValue, StoresReplaceCachesAndKeepQueueState) {
    CAttrValue v;
    v.setInt(7);
    EXPECT_EQ(text(CAttr::getString(v)), "7");
    EXPECT_EQ(v.getDouble(), 7.0);
    // The text and double reads each added their bit beside the native integer, which sets up
    // stale caches for the next store.
    EXPECT_EQ(v.flags(), CAttrValue::kIntValid | CAttrValue::kTextValid | CAttrValue::kDoubleValid);

    v.setQueued(true);
    // Even a null handler sets kHandlerLookedUp, so "looked up, none found" differs from "not
    // looked up yet".
    v.setHandler(nullptr);
    v.setInt(8); // the cached text and double of 7 must not survive
    EXPECT_EQ(v.flags(), CAttrValue::kIntValid | CAttrValue::kQueued | CAttrValue::kHandlerLookedUp);
    EXPECT_EQ(v.textObject(), nullptr);
    EXPECT_EQ(text(CAttr::getString(v)), "8");
    EXPECT_EQ(v.getDouble(), 8.0);

    v.setFromString("2.75");
    EXPECT_EQ(v.flags(), CAttrValue::kTextValid | CAttrValue::kQueued | CAttrValue::kHandlerLookedUp);
    EXPECT_EQ(v.getDouble(), 2.75);
    v.setDouble(-1.0);
    // A double has no bool reading, so this is the default false and not a judgement on -1.0.
    EXPECT_EQ(v.getBool(), false);
    EXPECT_EQ(text(CAttr::getString(v)), "-1.0000");
    v.setFromString("");
    EXPECT_EQ(v.type(), CAttrValue::kEmpty);
    // Storing an empty string clears the type and all readings, yet the queue and handler bits
    // survive.
    EXPECT_EQ(v.flags(), CAttrValue::kQueued | CAttrValue::kHandlerLookedUp);
    EXPECT_EQ(v.getInt(), 0);
}

TEST(CAttrValue, StoringItsOwnTextIsSafe) {
    CAttrValue v;
    v.setFromString("hello");
    // The argument is the very string the value is about to replace, so the store must finish
    // reading it, or keep it alive, before letting it go. setText below faces the same overlap.
    v.setFromString(*v.textObject());
    EXPECT_EQ(text(*v.textObject()), "hello");
    v.setText(*v.textObject());
    EXPECT_EQ(text(*v.textObject()), "hello");
    v.setFromString("12");
    CAttrValue w;
    w.setText("34");
    // The source holds "34" as literal text, but setFromString types what it receives, so v ends
    // up as an integer.
    v.setFromString(*w.textObject());
    EXPECT_EQ(v.getInt(), 34);
}

TEST(CAttrValue, ForwardedCopyTakesRepresentationsAndKeepsOwnState) {
    CAttrValue source;
    source.setInt(5);
    (void)CAttr::getString(source); // cached text: not forwarded
    (void)source.getDouble();
    source.setQueued(true);

    CAttrValue target;
    target.setText("old");
    target.setHandler(nullptr);
    // Assignment takes the type and the integer and double readings from the source. The cached
    // text and queue bit stay behind, the target's "old" text is dropped, and the target's own
    // handler bit remains.
    target = source;
    EXPECT_EQ(target.type(), CAttrValue::kInt);
    EXPECT_EQ(target.flags(), CAttrValue::kIntValid | CAttrValue::kDoubleValid | CAttrValue::kHandlerLookedUp);
    EXPECT_EQ(target.textObject(), nullptr);
    EXPECT_EQ(target.getInt(), 5);

    CAttrValue textSource;
    textSource.setText("12");
    (void)textSource.getInt();
    target = textSource;
    EXPECT_EQ(target.type(), CAttrValue::kText); // a forwarded text 12 stays text
    // Native text is forwarded as a separate string object, so the two values do not share one.
    EXPECT_NE(target.textObject(), textSource.textObject());
    EXPECT_EQ(text(*target.textObject()), "12");
    // The integer 12 cached by the source's getInt travels along with the text.
    EXPECT_EQ(target.flags(), CAttrValue::kTextValid | CAttrValue::kIntValid | CAttrValue::kHandlerLookedUp);
}

// Reading an absent name must give the default without creating an entry, which the count of 0
// confirms; only the getOrAdd calls insert.
TEST(CAttrList, GettersOnAbsentNamesInsertNothing) {
    CAttrList list;
    EXPECT_EQ(list.getInt("a"), 0);
    EXPECT_FALSE(list.getBool("a"));
    EXPECT_EQ(list.getDouble("a"), 0.0);
    EXPECT_EQ(&list.getText("a"), &CString::empty());
    EXPECT_EQ(list.count(), 0);

    CAttrValue& v = list.getOrAddLiteral("x");
    EXPECT_EQ(v.type(), CAttrValue::kEmpty);
    EXPECT_EQ(v.flags(), 0u);
    EXPECT_EQ(&list.getOrAdd("x"), &v);
    // A null name and an empty one lead to the same entry, so together with "x" the list holds
    // two.
    EXPECT_EQ(&list.getOrAddLiteral(nullptr), &list.getOrAdd(""));
    EXPECT_EQ(list.count(), 2);
}

TEST(CAttrList, TypedReadsCacheInTheStoredValue) {
    CAttrList list;
    list.setFromString("a", "7");
    list.setFromString("b", "1.5");
    EXPECT_EQ(text(list.getText("a")), "7");
    EXPECT_TRUE(list.getBool("a"));
    EXPECT_EQ(list.getDouble("b"), 1.5);
    EXPECT_EQ(list.getInt("b"), 0);
    // "7" was stored as an integer; getText and getBool then added their bits to the entry inside
    // the list, not to a temporary copy.
    EXPECT_EQ(list.findValue("a")->flags(), CAttrValue::kIntValid | CAttrValue::kTextValid | CAttrValue::kBoolValid);
    // The failed getInt on "1.5" leaves no integer bit.
    EXPECT_EQ(list.findValue("b")->flags(), CAttrValue::kTextValid | CAttrValue::kDoubleValid);
    // Names compare by code unit across widths.
    EXPECT_EQ(list.findValue(wide(u"a")), list.findValue("a"));
}

TEST(CAttrList, CopyDropsQueueStateHandlerAndCachedText) {
    CAttrList list;
    for (int i = 0; i < 20; ++i) {
        CString name;
        name.setInt(i);
        // The same string serves as name and value, so entry "5" holds the integer 5.
        list.setFromString(name, name);
    }
    CAttrValue& queued = list.getOrAdd("5");
    queued.setQueued(true);
    queued.setHandler(nullptr);
    (void)CAttr::getString(queued); // cached text of an integer
    (void)queued.getDouble();
    list.setText("t", "hello");
    list.getOrAdd("p").setPointer(&g_pointee);

    CAttrList copy(list);
    ASSERT_EQ(copy.count(), list.count());
    const CAttrValue* c = copy.findValue("5");
    EXPECT_EQ(c->type(), CAttrValue::kInt);
    // Only the integer and double bits arrive. The queued, handler and cached text bits set on the
    // source are all gone, since a newly made entry has no state of its own to keep.
    EXPECT_EQ(c->flags(), CAttrValue::kIntValid | CAttrValue::kDoubleValid);
    EXPECT_EQ(c->textObject(), nullptr);
    EXPECT_EQ(c->pendingLink(), nullptr);
    EXPECT_NE(copy.findValue("t")->textObject(), list.findValue("t")->textObject());
    EXPECT_EQ(text(copy.getText("t")), "hello");
    // A pointer is copied as an address, so both lists refer to the same object.
    EXPECT_EQ(copy.findValue("p")->getPointer(), &g_pointee);
    // Same order, and the source is untouched.
    auto a = list.begin();
    auto b = copy.begin();
    // Walks both lists in step to compare order as well as content. The assertion inside stops if
    // the copy is shorter, and the atEnd check after the loop catches a longer one.
    for (; !a.atEnd(); a.next(), b.next()) {
        ASSERT_FALSE(b.atEnd());
        EXPECT_EQ(a->key, b->key);
        EXPECT_EQ(a->value.type(), b->value.type());
    }
    EXPECT_TRUE(b.atEnd());
    // Copying must not take the original entry out of its queued state.
    EXPECT_TRUE(list.findValue("5")->isQueued());

    // Changing the copy leaves the original alone.
    copy.setText("t", "bye");
    EXPECT_EQ(text(list.getText("t")), "hello");
}
} // namespace c_attr_value_test
