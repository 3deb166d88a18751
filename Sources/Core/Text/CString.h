#pragma once
// The framework string: one text type for names, tags, attribute values,
// paths, event names and messages.
//
// A CString holds a run of 8-bit or of 16-bit character units followed by a
// zero unit. Short texts (text and terminator within 36 bytes: up to 35 8-bit
// or 17 16-bit characters) live in a buffer inside the object and cost no
// allocation; longer ones move to a block of CMemoryPool owned by the string.
// Once a string owns a block it keeps one until it is destroyed, growing with
// a little slack and shrinking only when the block is at least twice the size
// needed, so alternating small growths and cuts do not reallocate each time.
//
// Width: a string is 8-bit when made (empty, from a C string, or as a copy of
// an 8-bit string). It becomes 16-bit when 16-bit text is appended or
// assigned, when fromUtf8 meets a code point above 255, or on makeWide; it
// becomes 8-bit again when 8-bit text is assigned and at the start of
// fromUtf8. A character is a unit value (0 to 255, or 0 to 65535); bytes of a
// C string are taken as they are, and decoded UTF-8 stores each code point
// below 256 as one byte, so 8-bit decoded text is ISO 8859-1. The width is no
// part of the value: strings with the same units compare equal whatever
// their widths.
//
// Threads: a CString has no lock; one thread uses it at a time. The shared
// empty string (CString::empty()) is constant and may be read from any
// thread. Allocation goes through CMemoryPool, which is lock-free on its
// common paths, so strings may be built on the audio thread after warm-up.
//
// No operation reports an error. Positions are clamped as each operation
// says; negative positions and counts other than the documented -1 are
// treated as 0.
#include "Platform/Rounding.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brm {

class CStringPtrArray;

class CString {
public:
    /// Bytes of the inline buffer, and how many of them text and terminator
    /// may use before the text moves to a pool block.
    static constexpr int32_t kInlineBytes = 40;
    static constexpr int32_t kInlineLimit = 36;

    /// The empty 8-bit string, in its inline buffer.
    CString() noexcept : m_data(m_inline), m_capacity(0), m_length(0), m_wide(0) { m_inline[0] = 0; }

    /// The 8-bit string of the C string's bytes (up to its zero byte); null
    /// gives the empty string.
    CString(const char* text);

    /// Copy construction: same units, same width.
    CString(const CString& other);

    /// Takes over the other's pool block, if any; the other is left empty and
    /// 8-bit.
    CString(CString&& other) noexcept;

    /// Frees the owned block, if any.
    ~CString();

    /// Becomes a copy of the other, width included (assign).
    CString& operator=(const CString& other) { return assign(other); }
    /// Takes over the other's pool block when it has one, else copies.
    CString& operator=(CString&& other) noexcept;
    /// Becomes the 8-bit string of the C string's bytes (assignChars).
    CString& operator=(const char* text) { return assignChars(text); }

    /// Strings that live on their own (elements of a CStringPtrArray) come
    /// from the pool and go back to it when deleted.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// The process-wide empty 8-bit string. It exists before any dynamic
    /// initialisation runs and is never changed.
    static const CString& empty() noexcept { return s_empty; }

    // --- Storage and width -------------------------------------------------

    /// Resizes the storage for `length` units of the current width, sets the
    /// length and writes the terminator. With `keep` the text up to the new
    /// length survives a move of the storage; without it, text survives only
    /// when the storage did not move.
    void setLength(int32_t length, bool keep);

    /// Converts the units to 16 bits in place.
    void makeWide();
    /// Converts the units to 8 bits in place, keeping the low 8 bits of each
    /// (a character above 255 loses its high byte).
    void makeNarrow();

    // --- Assignment and concatenation --------------------------------------

    /// Becomes a copy of the other, width included.
    CString& assign(const CString& other);
    /// Becomes the 8-bit string of the C string's bytes; null gives empty.
    CString& assignChars(const char* text);
    /// Appends the other's text; the result is 16-bit when either side was.
    void append(const CString& other);

    /// Replaces `count` characters at `pos` with the C string's bytes (widened
    /// in a 16-bit string). A `pos` of -1 or beyond the length appends; the
    /// width is unchanged.
    void replace(int32_t pos, int32_t count, const char* text);

    /// Replaces the text with the decoded zero-terminated UTF-8 `bytes`
    /// (null gives the empty string), by the rules of Core/Text/Utf8.h: the
    /// string is 8-bit unless a code point above 255 occurs; a code point
    /// above U+FFFF becomes a surrogate pair. Malformed lead bytes are
    /// skipped; continuation bytes are not checked; a sequence cut short by
    /// the terminator ends the text there.
    void fromUtf8(const char* bytes);
    /// The same for `count` bytes that need no terminator (a stream string):
    /// a decoded zero or a sequence cut short by the end ends the text.
    void assignUtf8(const uint8_t* bytes, uint32_t count);
    /// The UTF-8 of the text up to its first zero unit, surrogate pairs
    /// joined and lone surrogate units written as U+FFFD (Core/Text/Utf8.h).
    std::string toUtf8() const;

    /// Replaces the text with the 8-bit text of `value` in `radix` (2 to 36,
    /// upper-case letters), zero-padded to `minDigits` digits (at most 38),
    /// with '-' in front of a negative value. Returns this string.
    CString& setInt(int32_t value, int32_t minDigits = 0, int32_t radix = 10);

    /// Replaces the text with the 8-bit fixed-point text of `value` with
    /// exactly `decimals` (0 to 20) digits after '.', rounded half away from
    /// zero; no '.' for 0 decimals; never "-0". NaN is written as 0 and
    /// magnitudes beyond the 64-bit range as that range's limits. Returns
    /// this string.
    CString& setDouble(double value, uint32_t decimals);

    // --- Queries -----------------------------------------------------------

    /// Ordinal three-way comparison of unit values across widths, up to the
    /// first zero unit: -1, 0 or 1. No case folding, no locale.
    int32_t compare(const CString& other) const;

    /// `count` units from `start` (-1 or too many: to the end), of this
    /// string's width.
    CString mid(int32_t start, int32_t count = -1) const;

    /// Index of the first unit equal to `c` at or after `start`, or -1.
    int32_t findChar(uint8_t c, int32_t start = 0) const;

    /// Position of the last occurrence of the needle that begins at or
    /// before `start`: from `start` when it is not -1 and start + needle
    /// length fits the text, else from length - needle length; -1 when none
    /// matches, for an empty needle or one longer than the text. Units
    /// compare by value across 8-bit and 16-bit texts.
    int32_t findLast(const char* needle, int32_t needleLength, int32_t start = -1) const;
    int32_t findLast(const char16_t* needle, int32_t needleLength, int32_t start = -1) const;
    int32_t findLast(const CString& needle, int32_t start = -1) const;

    /// Copy without leading and trailing space, tab, line feed and carriage
    /// return.
    CString trim() const;

    /// Empties `out` and fills it with the pieces between `separator`
    /// characters (untrimmed, of this string's width); with `skipEmpty`
    /// empty pieces are left out. An empty text gives no piece.
    void split(CStringPtrArray& out, uint32_t separator, bool skipEmpty) const;

    /// Whole-text match of `pattern`, where '*' matches any run (the empty
    /// one included) and '?' exactly one character. Case-sensitive. Callers
    /// pass textStart = patternStart = 0. Time at most text length × pattern
    /// length, whatever the pattern.
    bool matchWildcard(const CString& pattern, int32_t textStart = 0, int32_t patternStart = 0) const;

    /// Parses the whole text as an integer (see strToIntA); `fallback` on
    /// failure. `ok`, when given, is set to whether the parse succeeded.
    int32_t toInt(int32_t fallback, bool* ok = nullptr) const;
    /// The same syntax as toInt over the whole text, but a value outside the
    /// signed 32-bit range (or an embedded terminator) fails instead of
    /// wrapping; `out` is set only on success.
    bool toInt32(int32_t& out) const;

    // --- Access ------------------------------------------------------------

    int32_t length() const noexcept { return m_length; }
    bool isEmpty() const noexcept { return m_length == 0; }
    bool isWide() const noexcept { return m_wide != 0; }
    /// Whether the text is in the inline buffer (no pool block owned).
    bool isInline() const noexcept { return m_data == m_inline; }
    /// Bytes of the owned block; 0 while the text is inline.
    int32_t capacity() const noexcept { return isInline() ? 0 : m_capacity; }

    /// Unit at `index` (0 ≤ index ≤ length; index length is the terminator).
    uint32_t at(int32_t index) const noexcept {
        return m_wide ? uint32_t(wideData()[index]) : uint32_t(narrowData()[index]);
    }

    /// The 8-bit units, zero-terminated; meaningful only when !isWide().
    const char* chars() const noexcept { return reinterpret_cast<const char*>(m_data); }
    const unsigned char* narrowData() const noexcept { return m_data; }
    unsigned char* narrowData() noexcept { return m_data; }
    /// The 16-bit units, zero-terminated; meaningful only when isWide().
    const char16_t* wideData() const noexcept { return reinterpret_cast<const char16_t*>(m_data); }
    char16_t* wideData() noexcept { return reinterpret_cast<char16_t*>(m_data); }

    bool operator==(const CString& other) const { return compare(other) == 0; }
    std::strong_ordering operator<=>(const CString& other) const { return compare(other) <=> 0; }

private:
    struct EmptyTag {};
    // Constant-initialised form used for the shared empty string.
    constexpr explicit CString(EmptyTag) noexcept
        : m_inline{}, m_data(m_inline), m_capacity(0), m_length(0), m_wide(0) {}

    static const CString s_empty;

    void setUnit(int32_t index, uint32_t unit) noexcept {
        if (m_wide)
            wideData()[index] = char16_t(unit);
        else
            m_data[index] = (unsigned char)unit;
    }
    void resizeBlock(int32_t bytes, bool keep);

    unsigned char m_inline[kInlineBytes];
    unsigned char* m_data; // m_inline or an owned CMemoryPool block
    int32_t m_capacity;    // bytes of the owned block; meaningless while inline
    int32_t m_length;      // units, terminator not counted
    uint8_t m_wide;        // 0: 8-bit units, 1: 16-bit units
};

/// Integer parse shared by CString::toInt: an optional '-', then '0x'/'0X',
/// '#' or '$' for hexadecimal (else decimal), then at least one digit of the
/// radix up to the terminator; no blanks, no '+'. The value wraps modulo 2^32.
/// Returns 0 on failure; `ok`, when given, tells success.
int32_t strToIntA(const char* text, bool* ok = nullptr);
/// The same parse over 16-bit units.
int32_t strToIntW(const char16_t* text, bool* ok = nullptr);

/// Whether the string's units are exactly the ASCII text's bytes (same
/// length, no case folding).
bool equalsAscii(const CString& s, const char* text);

/// Nearest whole number, halves away from zero (2.5 → 3, −2.5 → −3); exact
/// for every double, stays a double; a zero result is +0. The one rounding
/// routine of the framework, defined in Platform/Rounding.h.
using platform::roundNearest;

} // namespace brm
