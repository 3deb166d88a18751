/*
 * Stores one typed value and converts it on demand to the other representations. A store writes
 * one member and resets the representation bits, which turns earlier cached conversions stale
 * without clearing their members. A read tests its bit first; when the bit is clear it picks the
 * table row for the native type, converts into a local, and on success saves the result and sets
 * the bit. The type stays the same through reads, and conversions start from the native member,
 * not from another cached one. The decimal and rounding helpers serve the text and double rows.
 */
#include "Core/Objects/CAttrValue.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace brm {

namespace {

// Powers of ten that doubles hold exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double pow10(int32_t n) {
    if (n < int32_t(sizeof(kPow10) / sizeof(kPow10[0])))
        return kPow10[n];
    // Past 1e22 the power is rounded, and past a double's range it is infinite, so a fraction
    // divided by it becomes 0.
    return std::pow(10.0, double(n));
}

} // namespace

// Makes one pass over the text, gathering integer and fraction digits apart and joining them at
// the end. For "-1.05" the integer part is 1, the fraction 5 with two fraction digits, so the
// result is -(1 + 5 / 100). Since out is written only after the loop, rejected text leaves it
// untouched.
bool parseDecimal(const CString& text, double& out) {
    const int32_t n = text.length();
    int32_t i = 0;
    bool negative = false;
    if (n > 0 && text.at(0) == '-') {
        negative = true;
        i = 1;
    }
    // Digits accumulate in 64-bit integers. Integer parts too long for them
    // carry on in double arithmetic. Of the fraction, the zeros before its
    // first other digit only scale it, and digits beyond the nineteenth
    // after that are below a double's precision and are dropped.
    constexpr uint64_t kLimit = (UINT64_MAX - 9) / 10;
    uint64_t intPart = 0;
    double bigIntPart = -1.0; // >= 0 once the integer part outgrew 64 bits
    uint64_t fraction = 0;
    int32_t fractionDigits = 0; // leading zeros included
    int32_t significantDigits = 0;
    bool separator = false;
    for (; i < n; ++i) {
        const uint32_t c = text.at(i);
        if (c >= '0' && c <= '9') {
            const uint32_t d = c - '0';
            if (separator) {
                // Leading zeros raise the scale without using up the nineteen significant digits:
                // "0.005" ends with fraction 5 and three fraction digits, 5 / 1000.
                if (fraction == 0 && d == 0) {
                    if (fractionDigits < INT32_MAX)
                        ++fractionDigits;
                } else if (significantDigits < 19) {
                    // Nineteen digits fit in 64 unsigned bits. Later digits raise neither the
                    // fraction nor its digit count, so the two stay in step.
                    fraction = fraction * 10 + d;
                    ++fractionDigits;
                    ++significantDigits;
                }
            } else if (bigIntPart >= 0.0) {
                bigIntPart = bigIntPart * 10.0 + double(d);
            } else if (intPart > kLimit) {
                // An integer part above kLimit, 1844674407370955160, could overflow when
                // multiplied by ten with a digit added. This digit moves the sum into bigIntPart,
                // which then takes all further integer digits and replaces intPart in the result.
                bigIntPart = double(intPart) * 10.0 + double(d);
            } else {
                intPart = intPart * 10 + d;
            }
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
        } else {
            return false;
        }
    }
    double value = bigIntPart >= 0.0 ? bigIntPart : double(intPart);
    if (fraction != 0)
        value += double(fraction) / pow10(fractionDigits);
    out = negative ? -value : value;
    return true;
}

int32_t doubleToInt(double value) {
    if (std::isnan(value))
        return 0;
    const double r = roundNearest(value);
    // The range is checked before the cast because converting an out-of-range double to an integer
    // is undefined in C++.
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return int32_t(r);
}

// The conversion table: one row per native type, one operation per target
// representation. A null entry fails at once; the native representation's
// entry is never called.
struct CAttrConversions {
    using ToBool = bool (*)(const CAttrValue&, bool&);
    using ToDouble = bool (*)(const CAttrValue&, double&);
    using ToInt = bool (*)(const CAttrValue&, int32_t&);
    using ToText = bool (*)(const CAttrValue&, CString&);
    using ToPointer = bool (*)(const CAttrValue&, void*&);

    struct Row {
        ToBool toBool;
        ToDouble toDouble;
        ToInt toInt;
        ToText toText;
        ToPointer toPointer;
    };

    // boolean
    static bool boolToInt(const CAttrValue& v, int32_t& out) {
        out = v.m_bool ? 1 : 0;
        return true;
    }
    static bool boolToText(const CAttrValue& v, CString& out) {
        out = v.m_bool ? "true" : "false";
        return true;
    }
    // double
    static bool doubleToInteger(const CAttrValue& v, int32_t& out) {
        out = doubleToInt(v.m_double);
        return true;
    }
    static bool doubleToText(const CAttrValue& v, CString& out) {
        out.setDouble(v.m_double, 4);
        return true;
    }
    // integer
    static bool intToBool(const CAttrValue& v, bool& out) {
        out = v.m_int != 0;
        return true;
    }
    static bool intToDouble(const CAttrValue& v, double& out) {
        out = double(v.m_int);
        return true;
    }
    static bool intToText(const CAttrValue& v, CString& out) {
        out.setInt(v.m_int, 0, 10);
        return true;
    }
    // text
    static bool textToBool(const CAttrValue& v, bool& out) {
        // A text value without a text object reads as the empty text, which this rule rejects and
        // the decimal rule turns into 0.0.
        const CString& t = v.m_text ? *v.m_text : CString::empty();
        if (equalsAscii(t, "0") || equalsAscii(t, "false")) {
            out = false;
            return true;
        }
        if (equalsAscii(t, "1") || equalsAscii(t, "true")) {
            out = true;
            return true;
        }
        return false;
    }
    static bool textToDouble(const CAttrValue& v, double& out) {
        return parseDecimal(v.m_text ? *v.m_text : CString::empty(), out);
    }
    static bool textToInt(const CAttrValue& v, int32_t& out) {
        bool ok = false;
        const int32_t value = (v.m_text ? *v.m_text : CString::empty()).toInt(0, &ok);
        if (ok)
            out = value;
        return ok;
    }
    // empty
    static bool emptyToBool(const CAttrValue&, bool& out) {
        out = false;
        return true;
    }
    static bool emptyToDouble(const CAttrValue&, double& out) {
        out = 0.0;
        return true;
    }
    static bool emptyToInt(const CAttrValue&, int32_t& out) {
        out = 0;
        return true;
    }
    static bool emptyToText(const CAttrValue&, CString& out) {
        out = CString::empty();
        return true;
    }

    static const Row kRows[6];

    // Gives null for a type code outside the table, which the reads treat like a missing
    // conversion.
    static const Row* row(const CAttrValue& v) {
        const int32_t t = v.m_type;
        return t >= 0 && t < 6 ? &kRows[t] : nullptr;
    }
};

// The rows must stand in the order of CAttrValue::Type, because row() uses the type code as the
// index.
const CAttrConversions::Row CAttrConversions::kRows[6] = {
    /* boolean */ {nullptr, nullptr, &boolToInt, &boolToText, nullptr},
    /* double  */ {nullptr, nullptr, &doubleToInteger, &doubleToText, nullptr},
    /* integer */ {&intToBool, &intToDouble, nullptr, &intToText, nullptr},
    /* text    */ {&textToBool, &textToDouble, &textToInt, nullptr, nullptr},
    /* pointer */ {nullptr, nullptr, nullptr, nullptr, nullptr},
    /* empty   */ {&emptyToBool, &emptyToDouble, &emptyToInt, &emptyToText, nullptr},
};

// --- CAttrValue -------------------------------------------------------------

CAttrValue::~CAttrValue() { releaseText(); }

void CAttrValue::releaseText() noexcept { m_text.reset(); }

// The member initialisers run before this assignment, so the state bits it keeps are zero and the
// copy starts unqueued and without a handler.
CAttrValue::CAttrValue(const CAttrValue& other) { *this = other; }

CAttrValue& CAttrValue::operator=(const CAttrValue& other) {
    if (&other == this)
        return *this;
    // Only the representation bits come from the other value. Copying an integer with flags 0x2C
    // (queued, text and integer valid) into a value with flags 0x40 gives 0x44: the text bit is
    // dropped below and this value's handler bit stays.
    uint32_t bits = other.m_flags & kRepresentationBits;
    if (other.m_type == kText) {
        if (other.m_text) {
            if (m_text)
                m_text->assign(*other.m_text);
            else
                m_text = std::make_unique<CString>(*other.m_text);
        } else {
            releaseText();
            // Without a text object the bit must go too, or the flags would claim a text that is
            // not there.
            bits &= ~kTextValid;
        }
    } else {
        bits &= ~kTextValid;
        releaseText();
    }
    m_type = other.m_type;
    m_flags = (m_flags & kStateBits) | bits;
    // Members whose bit is clear are not copied; what they hold here is stale and is not read
    // until a conversion refills them.
    if (bits & kBoolValid)
        m_bool = other.m_bool;
    if (bits & kDoubleValid)
        m_double = other.m_double;
    if (bits & kIntValid)
        m_int = other.m_int;
    if (bits & kPointerValid)
        m_pointer = other.m_pointer;
    return *this;
}

// The integer rule is tried first, so "1" and "0" become integers, not booleans. The original
// spelling is lost then: "007" is stored as 7 and reads back as "7", while "1.5" fails the rule
// and stays text.
void CAttrValue::setFromString(const CString& text) {
    bool ok = false;
    const int32_t value = text.toInt(0, &ok);
    if (ok) {
        setInt(value);
        return;
    }
    if (!text.isEmpty()) {
        if (equalsAscii(text, "true")) {
            setBool(true);
            return;
        }
        if (equalsAscii(text, "false")) {
            setBool(false);
            return;
        }
        setText(text);
        return;
    }
    setEmpty();
}

void CAttrValue::setText(const CString& text) {
    // The argument may be this value's own text object, for instance a cached text handed back in.
    // It is then left in place, and retype turns the cached text into the native one.
    if (m_text == nullptr)
        m_text = std::make_unique<CString>(text);
    else if (m_text.get() != &text)
        m_text->assign(text);
    retype(kText, kTextValid);
}

void CAttrValue::setInt(int32_t value) {
    // The text held so far belongs to the old value, so it is freed here; references obtained from
    // toText or getString end with it. The other setters for non-text values do the same.
    releaseText();
    m_int = value;
    retype(kInt, kIntValid);
}

void CAttrValue::setDouble(double value) {
    releaseText();
    m_double = value;
    retype(kDouble, kDoubleValid);
}

void CAttrValue::setBool(bool value) {
    releaseText();
    m_bool = value ? 1 : 0;
    retype(kBool, kBoolValid);
}

void CAttrValue::setPointer(void* value) {
    releaseText();
    m_pointer = value;
    retype(kPointer, kPointerValid);
}

void CAttrValue::setEmpty() {
    releaseText();
    // With no bit set, the next read goes through the empty row and caches its default, such as 0
    // for an integer.
    retype(kEmpty, 0);
}

// Reading the text "true" for the first time finds bit 0x01 clear, runs textToBool, stores 1 and
// sets the bit; the next read returns m_bool directly. The type remains text.
bool CAttrValue::toBool(bool& out) {
    if (!(m_flags & kBoolValid)) {
        const CAttrConversions::Row* r = CAttrConversions::row(*this);
        bool v = false;
        if (!r || !r->toBool || !r->toBool(*this, v))
            return false;
        m_bool = v ? 1 : 0;
        m_flags |= kBoolValid;
    }
    out = m_bool != 0;
    return true;
}

// A boolean has no conversion to double, so this returns false for it and getDouble falls back to
// 0.0.
bool CAttrValue::toDouble(double& out) {
    if (!(m_flags & kDoubleValid)) {
        const CAttrConversions::Row* r = CAttrConversions::row(*this);
        double v = 0.0;
        if (!r || !r->toDouble || !r->toDouble(*this, v))
            return false;
        m_double = v;
        m_flags |= kDoubleValid;
    }
    out = m_double;
    return true;
}

bool CAttrValue::toInt(int32_t& out) {
    if (!(m_flags & kIntValid)) {
        const CAttrConversions::Row* r = CAttrConversions::row(*this);
        int32_t v = 0;
        if (!r || !r->toInt || !r->toInt(*this, v))
            return false;
        m_int = v;
        m_flags |= kIntValid;
    }
    out = m_int;
    return true;
}

// No table row offers a pointer conversion, so this succeeds only while the pointer bit is set, by
// setPointer or by copying such a value.
bool CAttrValue::toPointer(void*& out) {
    if (!(m_flags & kPointerValid)) {
        const CAttrConversions::Row* r = CAttrConversions::row(*this);
        void* v = nullptr;
        if (!r || !r->toPointer || !r->toPointer(*this, v))
            return false;
        m_pointer = v;
        m_flags |= kPointerValid;
    }
    out = m_pointer;
    return true;
}

// The result points into this value and must not be kept across a store. Caching a shortened text
// loses nothing of the number: a double 1.23456 has a text with four decimals, but m_double keeps
// its full precision for later reads.
const CString* CAttrValue::toText() {
    if (!(m_flags & kTextValid)) {
        const CAttrConversions::Row* r = CAttrConversions::row(*this);
        CString text;
        if (!r || !r->toText || !r->toText(*this, text))
            return nullptr;
        if (m_text)
            *m_text = std::move(text);
        else
            m_text = std::make_unique<CString>(std::move(text));
        m_flags |= kTextValid;
    }
    return m_text.get();
}

// Callers get a usable reference either way, but cannot tell a failed conversion, as for a
// pointer, from a text that is really empty; toText makes that difference visible.
const CString& CAttr::getString(CAttrValue& value) {
    const CString* text = value.toText();
    return text ? *text : CString::empty();
}

} // namespace brm
