#include "Core/Text/CString.h"

#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CStringPtrArray.h"
#include "Core/Text/Utf8.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brm {

namespace {

// Extra bytes a growing block gets beyond what the text needs.
constexpr int64_t kSlack8 = 8;
constexpr int64_t kSlack16 = 16;

[[noreturn]] void textTooLong(int64_t units) {
    std::fprintf(stderr, "brm: CString of %lld units exceeds the 32-bit size limit\n", static_cast<long long>(units));
    std::abort();
}

// Length of a C string as a unit count; null counts as empty.
int32_t cLength(const char* text) {
    if (!text)
        return 0;
    const size_t n = std::strlen(text);
    if (n > size_t(INT32_MAX) - 64)
        textTooLong(static_cast<int64_t>(n));
    return static_cast<int32_t>(n);
}

// Sum of two lengths, checked against the 32-bit limit of the length field.
int32_t addLengths(int64_t a, int64_t b) {
    const int64_t sum = a + b;
    if (sum > INT32_MAX - 64)
        textTooLong(sum);
    return static_cast<int32_t>(sum);
}

template <class A, class B>
int32_t compareUnits(const A* a, const B* b) {
    for (;; ++a, ++b) {
        const uint32_t x = *a;
        const uint32_t y = *b;
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

// compareUnits for two 8-bit texts, eight bytes at a time; a word that holds
// a zero or a difference is settled at its first such byte, and a tail
// shorter than a word goes through compareUnits, so the result is the same
// as compareUnits' (an embedded zero ends the text). `n` is the shorter
// text's length plus one: both texts are readable that far, since each ends
// in a zero unit.
int32_t compareNarrow(const unsigned char* a, const unsigned char* b, size_t n) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word's first byte is its lowest");
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // Marks the high bit of each zero byte of x; a false mark can only
        // sit above a true zero byte, so the lowest mark is exact.
        const uint64_t zero = (x - kOnes) & ~x & kHighs;
        if (const uint64_t events = (x ^ y) | zero) {
            // The lowest set bit lies in the first byte that differs or ends
            // x; equal bytes there are both zero: the texts are equal.
            const size_t k = i + size_t(__builtin_ctzll(events)) / 8;
            return a[k] == b[k] ? 0 : (a[k] < b[k] ? -1 : 1);
        }
    }
    return compareUnits(a + i, b + i);
}

bool isBlank(uint32_t unit) { return unit == ' ' || unit == '\t' || unit == '\n' || unit == '\r'; }

// `inRange`: a value outside the signed 32-bit range fails instead of
// wrapping.
template <class U>
int32_t parseInt(const U* s, bool* ok, bool inRange = false) {
    auto fail = [ok]() {
        if (ok)
            *ok = false;
        return 0;
    };
    if (!s)
        return fail();
    size_t i = 0;
    bool negative = false;
    if (s[i] == '-') {
        negative = true;
        ++i;
    }
    uint32_t radix = 10;
    if (s[i] == '0') {
        if (s[i + 1] == 'x' || s[i + 1] == 'X') {
            radix = 16;
            i += 2;
        } else if (s[i + 1] == 0) {
            if (ok)
                *ok = true;
            return 0;
        } else {
            ++i; // decimal; the unit after the '0' is the first digit read
        }
    } else if (s[i] == '#' || s[i] == '$') {
        radix = 16;
        ++i;
    }
    if (s[i] == 0)
        return fail();
    uint32_t value = 0;
    // The magnitude may reach 2^31 for a negative value.
    const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
    for (; s[i] != 0; ++i) {
        const uint32_t c = s[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return fail();
        if (digit >= radix)
            return fail();
        if (inRange && uint64_t(value) * radix + digit > limit)
            return fail();
        value = value * radix + digit; // wraps modulo 2^32 unless in range is asked
    }
    if (ok)
        *ok = true;
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// 10^0 … 10^20, the scale factors of setDouble.
constexpr double kPowersOfTen[21] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20,
};

// A rounded double as a signed 64-bit integer, clamped to that range; NaN
// gives 0. (A plain conversion of an out-of-range value is undefined.)
int64_t clampToInt64(double x) {
    if (std::isnan(x))
        return 0;
    if (x >= 9223372036854775808.0)
        return INT64_MAX;
    if (x < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(x);
}

} // namespace

// The shared empty string is constant-initialised, so it exists before any
// dynamic initialiser runs and needs no guard on access.
constinit const CString CString::s_empty{CString::EmptyTag{}};

void* CString::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CString::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CString::CString(const char* text) : CString() {
    const int32_t n = cLength(text);
    setLength(n, false);
    if (n > 0)
        std::memcpy(m_data, text, size_t(n));
}

CString::CString(const CString& other) : CString() {
    if (other.m_wide)
        makeWide();
    assign(other);
}

CString::CString(CString&& other) noexcept : CString() {
    if (other.isInline()) {
        const size_t unit = other.m_wide ? 2 : 1;
        std::memcpy(m_inline, other.m_inline, (size_t(other.m_length) + 1) * unit);
    } else {
        m_data = other.m_data;
        m_capacity = other.m_capacity;
    }
    m_length = other.m_length;
    m_wide = other.m_wide;
    other.m_data = other.m_inline;
    other.m_inline[0] = 0;
    other.m_length = 0;
    other.m_wide = 0;
}

CString::~CString() {
    if (m_data != m_inline)
        CMemoryPool::free(m_data);
}

CString& CString::operator=(CString&& other) noexcept {
    if (this == &other)
        return *this;
    if (other.isInline())
        return assign(other);
    if (m_data != m_inline)
        CMemoryPool::free(m_data);
    m_data = other.m_data;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_wide = other.m_wide;
    other.m_data = other.m_inline;
    other.m_inline[0] = 0;
    other.m_length = 0;
    other.m_wide = 0;
    return *this;
}

void CString::resizeBlock(int32_t bytes, bool keep) {
    if (keep) {
        m_data = static_cast<unsigned char*>(CMemoryPool::realloc(m_data, uint64_t(bytes)));
    } else {
        CMemoryPool::free(m_data);
        m_data = static_cast<unsigned char*>(CMemoryPool::alloc(uint64_t(bytes)));
    }
    m_capacity = bytes;
}

void CString::setLength(int32_t length, bool keep) {
    if (length < 0)
        length = 0;
    const int64_t unit = m_wide ? 2 : 1;
    const int64_t slack = m_wide ? kSlack16 : kSlack8;
    const int64_t need64 = (int64_t(length) + 1) * unit;
    if (need64 + slack > INT32_MAX)
        textTooLong(length);
    const int32_t need = static_cast<int32_t>(need64);

    if (m_data == m_inline) {
        if (need > kInlineLimit) {
            auto* block = static_cast<unsigned char*>(CMemoryPool::alloc(uint64_t(need + slack)));
            if (keep)
                std::memcpy(block, m_inline, size_t((int64_t(m_length) + 1) * unit));
            m_data = block;
            m_capacity = static_cast<int32_t>(need + slack);
        }
    } else if (need > m_capacity) {
        resizeBlock(static_cast<int32_t>(need + slack), keep);
    } else if (int64_t(m_capacity) >= 2 * need64) {
        resizeBlock(need, keep);
    }
    m_length = length;
    setUnit(length, 0);
}

void CString::makeWide() {
    if (m_wide)
        return;
    const int64_t need64 = 2 * int64_t(m_length) + 2;
    if (need64 > INT32_MAX)
        textTooLong(m_length);
    const int32_t need = static_cast<int32_t>(need64);
    if (m_data == m_inline) {
        if (need > kInlineLimit) {
            auto* block = static_cast<unsigned char*>(CMemoryPool::alloc(uint64_t(need)));
            std::memcpy(block, m_inline, size_t(m_length) + 1);
            m_data = block;
            m_capacity = need;
        }
    } else if (m_capacity < need) {
        m_data = static_cast<unsigned char*>(CMemoryPool::realloc(m_data, uint64_t(need)));
        m_capacity = need;
    }
    // From the last unit to the first, so each byte is read before the wider
    // unit written over it.
    unsigned char* bytes = m_data;
    char16_t* units = reinterpret_cast<char16_t*>(m_data);
    for (int32_t i = m_length; i >= 0; --i) {
        const char16_t u = bytes[i];
        units[i] = u;
    }
    m_wide = 1;
}

void CString::makeNarrow() {
    if (!m_wide)
        return;
    unsigned char* bytes = m_data;
    const char16_t* units = reinterpret_cast<const char16_t*>(m_data);
    for (int32_t i = 0; i <= m_length; ++i) {
        const unsigned char b = static_cast<unsigned char>(units[i]);
        bytes[i] = b;
    }
    m_wide = 0;
}

CString& CString::assign(const CString& other) {
    if (this == &other)
        return *this;
    if (m_wide != other.m_wide) {
        setLength(0, false);
        if (other.m_wide)
            makeWide();
        else
            makeNarrow();
    }
    setLength(other.m_length, false);
    const size_t unit = m_wide ? 2 : 1;
    if (other.m_length > 0)
        std::memcpy(m_data, other.m_data, size_t(other.m_length) * unit);
    return *this;
}

CString& CString::assignChars(const char* text) {
    // Through a temporary, so text pointing into this string stays valid.
    const CString temporary(text);
    return assign(temporary);
}

void CString::append(const CString& other) {
    const int32_t l = m_length;
    const int32_t m = other.m_length;
    if (!m_wide && other.m_wide)
        makeWide();
    setLength(addLengths(l, m), true);
    if (m == 0)
        return;
    // other may be this string: its data pointer is read after the resize.
    if (!m_wide) {
        std::memcpy(m_data + l, other.m_data, size_t(m));
    } else if (other.m_wide) {
        std::memcpy(wideData() + l, other.wideData(), size_t(m) * 2);
    } else {
        char16_t* to = wideData() + l;
        const unsigned char* from = other.narrowData();
        for (int32_t i = 0; i < m; ++i)
            to[i] = from[i];
    }
}

int32_t CString::compare(const CString& other) const {
    if (m_wide) {
        return other.m_wide ? compareUnits(wideData(), other.wideData()) : compareUnits(wideData(), other.narrowData());
    }
    if (other.m_wide)
        return compareUnits(narrowData(), other.wideData());
    const int32_t shorter = m_length < other.m_length ? m_length : other.m_length;
    return compareNarrow(narrowData(), other.narrowData(), size_t(shorter) + 1);
}

CString CString::mid(int32_t start, int32_t count) const {
    if (start < 0)
        start = 0;
    if (start > m_length)
        start = m_length;
    int64_t n = count;
    if (count == -1 || int64_t(start) + count > m_length)
        n = int64_t(m_length) - start;
    if (n <= 0)
        return CString(s_empty);
    CString result;
    if (m_wide)
        result.makeWide();
    result.setLength(static_cast<int32_t>(n), false);
    const size_t unit = m_wide ? 2 : 1;
    std::memcpy(result.m_data, m_data + size_t(start) * unit, size_t(n) * unit);
    return result;
}

int32_t CString::findChar(uint8_t c, int32_t start) const {
    if (start < 0)
        start = 0;
    if (start >= m_length)
        return -1;
    for (int32_t i = start; i < m_length; ++i) {
        const uint32_t u = at(i);
        if (u == 0)
            break;
        if (u == c)
            return i;
    }
    return -1;
}

namespace {

// The backward search of findLast over a needle of any unit type; the start
// plus the needle length is formed in 64 bits.
template <class Unit>
int32_t findLastUnits(const CString& text, const Unit* needle, int32_t needleLength, int32_t start) {
    const int32_t length = text.length();
    if (!needle || needleLength <= 0 || needleLength > length)
        return -1;
    int32_t from = length - needleLength;
    if (start != -1 && int64_t(start) + needleLength <= length)
        from = start;
    for (int32_t p = from; p >= 0; --p) {
        int32_t k = 0;
        while (k < needleLength && text.at(p + k) == uint32_t(needle[k]))
            ++k;
        if (k == needleLength)
            return p;
    }
    return -1;
}

} // namespace

int32_t CString::findLast(const char* needle, int32_t needleLength, int32_t start) const {
    return findLastUnits(*this, reinterpret_cast<const uint8_t*>(needle), needleLength, start);
}

int32_t CString::findLast(const char16_t* needle, int32_t needleLength, int32_t start) const {
    return findLastUnits(*this, needle, needleLength, start);
}

int32_t CString::findLast(const CString& needle, int32_t start) const {
    if (needle.isWide())
        return findLast(needle.wideData(), needle.length(), start);
    return findLast(reinterpret_cast<const char*>(needle.narrowData()), needle.length(), start);
}

CString CString::trim() const {
    int32_t first = 0;
    while (first < m_length && isBlank(at(first)))
        ++first;
    if (first == m_length)
        return CString(s_empty);
    int32_t last = m_length - 1;
    while (last > first && isBlank(at(last)))
        --last;
    return mid(first, last - first + 1);
}

void CString::split(CStringPtrArray& out, uint32_t separator, bool skipEmpty) const {
    out.deleteAll();
    int32_t pos = 0;
    while (pos < m_length) {
        int32_t k = pos;
        uint32_t u = 0;
        while (k < m_length && (u = at(k)) != 0 && u != separator)
            ++k;
        if (k >= m_length || u != separator) {
            // No separator left: the rest is the last piece.
            out.append(new CString(mid(pos, -1)));
            return;
        }
        if (k > pos)
            out.append(new CString(mid(pos, k - pos)));
        else if (!skipEmpty)
            out.append(new CString(s_empty));
        pos = k + 1;
    }
    // The text ended with a separator.
    if (pos > 0 && !skipEmpty)
        out.append(new CString(s_empty));
}

void CString::replace(int32_t pos, int32_t count, const char* text) {
    const int32_t length = m_length;
    if (pos < -1)
        pos = 0;
    if (count < 0)
        count = 0;
    const int32_t head = (pos == -1 || pos > length) ? length : pos;
    const int32_t inserted = cLength(text);
    int32_t tailStart = length;
    if (pos != -1 && int64_t(pos) + count < length)
        tailStart = pos + count;
    const int32_t tail = length - tailStart;

    CString result;
    if (m_wide)
        result.makeWide();
    result.setLength(addLengths(addLengths(head, inserted), tail), false);
    if (m_wide) {
        char16_t* to = result.wideData();
        std::memcpy(to, wideData(), size_t(head) * 2);
        for (int32_t i = 0; i < inserted; ++i)
            to[head + i] = static_cast<unsigned char>(text[i]);
        std::memcpy(to + head + inserted, wideData() + tailStart, size_t(tail) * 2);
    } else {
        unsigned char* to = result.narrowData();
        std::memcpy(to, m_data, size_t(head));
        if (inserted > 0)
            std::memcpy(to + head, text, size_t(inserted));
        std::memcpy(to + head + inserted, m_data + tailStart, size_t(tail));
    }
    assign(result);
}

bool CString::matchWildcard(const CString& pattern, int32_t t, int32_t p) const {
    // Greedy matching that remembers only the last '*': when a character
    // after it fails, that '*' takes one more character and matching resumes
    // after it. A run of pattern between two stars matched at its leftmost
    // place never rules out a match that a later place would allow, so the
    // stars before the last need no second try: the time is at most text
    // length × pattern length, never exponential.
    const int32_t textEnd = m_length;
    const int32_t patternEnd = pattern.m_length;
    t = t < 0 ? 0 : (t > textEnd ? textEnd : t);
    p = p < 0 ? 0 : (p > patternEnd ? patternEnd : p);
    int32_t starPattern = -1; // the pattern position after the last '*'
    int32_t starText = 0;     // where the text run of that '*' ends
    while (t < textEnd) {
        if (p < patternEnd) {
            const uint32_t pc = pattern.at(p);
            if (pc == '*') {
                starPattern = ++p;
                starText = t;
                continue;
            }
            if (pc == '?' || pc == at(t)) {
                ++p;
                ++t;
                continue;
            }
        }
        if (starPattern < 0)
            return false;
        p = starPattern;
        t = ++starText;
    }
    while (p < patternEnd && pattern.at(p) == '*')
        ++p;
    return p >= patternEnd;
}

bool CString::toInt32(int32_t& out) const {
    // Units past an embedded terminator would go unread: such a text is no number.
    for (int32_t i = 0; i < m_length; ++i)
        if (at(i) == 0)
            return false;
    bool parsed = false;
    const int32_t value = m_wide ? parseInt(wideData(), &parsed, true)
                                 : parseInt(reinterpret_cast<const unsigned char*>(chars()), &parsed, true);
    if (parsed)
        out = value;
    return parsed;
}

int32_t CString::toInt(int32_t fallback, bool* ok) const {
    bool parsed = false;
    const int32_t value = m_wide ? strToIntW(wideData(), &parsed) : strToIntA(chars(), &parsed);
    if (ok)
        *ok = parsed;
    return parsed ? value : fallback;
}

CString& CString::setInt(int32_t value, int32_t minDigits, int32_t radix) {
    // The text never exceeds 39 characters: '-' and at most 38 digits.
    if (radix < 2)
        radix = 2;
    else if (radix > 36)
        radix = 36;
    if (minDigits < 0)
        minDigits = 0;
    else if (minDigits > 38)
        minDigits = 38;

    char buffer[40];
    int32_t pos = 40;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    const uint32_t r = static_cast<uint32_t>(radix);
    do {
        const uint32_t d = magnitude % r;
        buffer[--pos] = static_cast<char>(d <= 9 ? '0' + d : 'A' + d - 10);
        magnitude /= r;
    } while (magnitude != 0);
    while (40 - pos < minDigits)
        buffer[--pos] = '0';
    if (value < 0)
        buffer[--pos] = '-';

    const int32_t n = 40 - pos;
    if (m_wide) {
        setLength(0, false);
        makeNarrow();
    }
    setLength(n, false);
    std::memcpy(m_data, buffer + pos, size_t(n));
    return *this;
}

CString& CString::setDouble(double value, uint32_t decimals) {
    if (decimals > 20)
        decimals = 20;
    const int64_t n = clampToInt64(roundNearest(value * kPowersOfTen[decimals]));
    uint64_t magnitude = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);

    // Digits of |n|, least significant first, padded so at least one stands
    // before the point: at most 21 digits, '.', and '-'.
    char digits[24];
    int32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count < int32_t(decimals) + 1)
        digits[count++] = '0';

    char text[32];
    int32_t len = 0;
    if (n < 0)
        text[len++] = '-';
    for (int32_t i = count - 1; i >= 0; --i) {
        if (i == int32_t(decimals) - 1)
            text[len++] = '.';
        text[len++] = digits[i];
    }

    if (m_wide) {
        setLength(0, false);
        makeNarrow();
    }
    setLength(len, false);
    std::memcpy(m_data, text, size_t(len));
    return *this;
}

void CString::fromUtf8(const char* bytes) {
    assignUtf8(reinterpret_cast<const uint8_t*>(bytes), bytes ? uint32_t(std::strlen(bytes)) : 0u);
}

void CString::assignUtf8(const uint8_t* bytes, uint32_t count) {
    setLength(0, false);
    if (m_wide)
        makeNarrow();
    if (!bytes || count == 0)
        return;
    // First pass: the number of units and whether any needs 16 bits; the
    // second fills storage of exactly that size.
    int32_t length = 0;
    bool wide = false;
    decodeUtf8(bytes, count, [&](char16_t unit) {
        ++length;
        wide = wide || unit > 255;
    });
    if (wide)
        makeWide();
    setLength(length, false);
    int32_t i = 0;
    if (wide)
        decodeUtf8(bytes, count, [&](char16_t unit) { wideData()[i++] = unit; });
    else
        decodeUtf8(bytes, count, [&](char16_t unit) { m_data[i++] = static_cast<unsigned char>(unit); });
}

std::string CString::toUtf8() const {
    std::string out;
    appendUtf8(out, *this);
    return out;
}

bool equalsAscii(const CString& s, const char* text) {
    const int32_t n = int32_t(std::strlen(text));
    if (s.length() != n)
        return false;
    for (int32_t i = 0; i < n; ++i)
        if (s.at(i) != uint32_t(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

int32_t strToIntA(const char* text, bool* ok) { return parseInt(reinterpret_cast<const unsigned char*>(text), ok); }

int32_t strToIntW(const char16_t* text, bool* ok) { return parseInt(text, ok); }

} // namespace brm
