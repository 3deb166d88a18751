#pragma once
// A named attribute's typed value, and the text forms its conversions use.
//
// A value has one native type (boolean, double, integer, text, pointer or
// empty) and can be read as any of the other representations. Each reading
// is converted once through a per-type conversion table and cached in the
// value until the value changes; a conversion that fails caches nothing, so
// the next read tries again. The table, row by native type:
//
//   type      to bool        to double   to integer        to text             to pointer
//   boolean   fails          fails       true 1, false 0   "true" / "false"    fails
//   double    fails          -           round half away   fixed point, 4 dec. fails
//   integer   non-zero       exact       -                 decimal             fails
//   text      text rule      decimal     integer rule      -                   fails
//   pointer   fails          fails       fails             fails               -
//   empty     false          0.0         0                 empty text          fails
//
// (so a boolean read as a double is 0.0, a double read as a boolean fails).
//
// Text forms:
//  - integer rule: CString::toInt (optional "-", "0x"/"0X"/"#"/"$" for hex,
//    at least one digit, nothing else; wraps modulo 2^32);
//  - decimal rule: optional leading "-", decimal digits, at most one "." or
//    "," separator followed only by digits; no exponent, "+" or blanks; the
//    empty text, "-" and "." read as 0.0;
//  - text rule: exactly "0"/"false" is false, "1"/"true" is true (case-
//    sensitive); anything else fails.
//
// Doubles become integers rounded half away from zero, clamped to the 32-bit
// range, NaN giving 0.
//
// Flags: bits 0x01..0x10 mark valid representations (the native one always,
// others as caches); 0x20 marks a value queued for its deferred attribute
// handler, 0x40 a handler lookup cached in `handler`. Every store of a new
// value keeps 0x20 and 0x40 and replaces the representation bits.
//
// Threads: no lock. Reads write the cache, so two readers of one value must
// not overlap; whoever shares an object between threads serialises access.
// The text object comes from the pool; reading a value allocates only the
// first time it produces text.
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>
#include <memory>

namespace brm {

class CAttrValue;
class CObject;

/// A class attribute handler: called after a value was stored to let the
/// object react. Returns null on success.
using CAttrHandler = CError (*)(CObject* object, CAttrValue* value);

class CAttrValue {
public:
    /// Native type codes.
    enum Type : int32_t {
        kBool = 0,
        kDouble = 1,
        kInt = 2,
        kText = 3,
        kPointer = 4,
        kEmpty = 5,
    };

    /// Flag bits.
    static constexpr uint32_t kBoolValid = 0x01;
    static constexpr uint32_t kDoubleValid = 0x02;
    static constexpr uint32_t kIntValid = 0x04;
    static constexpr uint32_t kTextValid = 0x08;
    static constexpr uint32_t kPointerValid = 0x10;
    static constexpr uint32_t kQueued = 0x20;
    static constexpr uint32_t kHandlerLookedUp = 0x40;
    /// The bits every store keeps.
    static constexpr uint32_t kStateBits = kQueued | kHandlerLookedUp;
    static constexpr uint32_t kRepresentationBits = 0x1F;

    /// An empty value: type 5, flags 0, no text.
    CAttrValue() noexcept = default;
    ~CAttrValue();

    /// A copy as an attribute list copies its values: same type and valid
    /// representations, a text of its own; neither queued nor with a cached
    /// handler, and without the cached text of a value that is not text.
    CAttrValue(const CAttrValue& other);
    /// Stores a copy of `other` as a forwarded value: takes its type and
    /// valid representations (not the cached text of a value that is not
    /// text) and keeps this value's own queued and handler state.
    CAttrValue& operator=(const CAttrValue& other);

    // --- Stores ------------------------------------------------------------

    /// Stores text as a typed value: text that satisfies the integer rule
    /// becomes an integer, exactly "true"/"false" a boolean, other non-empty
    /// text stays text, and the empty text makes the value empty.
    void setFromString(const CString& text);
    /// Stores the text as it is (type 3), whatever it looks like.
    void setText(const CString& text);
    void setInt(int32_t value);
    void setDouble(double value);
    void setBool(bool value);
    void setPointer(void* value);
    /// Makes the value empty (type 5, no representation).
    void setEmpty();

    // --- Reads -------------------------------------------------------------
    // Each returns whether the representation exists; on success it is
    // cached and written to `out`, on failure `out` is left alone.

    bool toBool(bool& out);
    bool toDouble(double& out);
    bool toInt(int32_t& out);
    bool toPointer(void*& out);
    /// The text form, cached in the value's text object; null when the
    /// conversion fails (a pointer has no text form).
    const CString* toText();

    /// The same reads with a default of false, 0, 0.0 or null on failure.
    bool getBool() {
        bool v = false;
        return toBool(v) ? v : false;
    }
    int32_t getInt() {
        int32_t v = 0;
        return toInt(v) ? v : 0;
    }
    double getDouble() {
        double v = 0.0;
        return toDouble(v) ? v : 0.0;
    }
    void* getPointer() {
        void* v = nullptr;
        return toPointer(v) ? v : nullptr;
    }

    // --- State -------------------------------------------------------------

    Type type() const noexcept { return m_type; }
    uint32_t flags() const noexcept { return m_flags; }
    bool isQueued() const noexcept { return (m_flags & kQueued) != 0; }
    bool isHandlerLookedUp() const noexcept { return (m_flags & kHandlerLookedUp) != 0; }

    /// Next value in its object's queue of deferred handler calls;
    /// meaningful only while queued.
    CAttrValue* pendingLink() const noexcept { return m_pendingLink; }
    void setPendingLink(CAttrValue* next) noexcept { m_pendingLink = next; }
    /// Marks the value queued (or not) for its deferred handler.
    void setQueued(bool queued) noexcept { m_flags = queued ? (m_flags | kQueued) : (m_flags & ~kQueued); }

    /// The cached class attribute handler; meaningful only after
    /// setHandler (isHandlerLookedUp).
    CAttrHandler handler() const noexcept { return m_handler; }
    /// Caches the result of a handler lookup (null included).
    void setHandler(CAttrHandler handler) noexcept {
        m_handler = handler;
        m_flags |= kHandlerLookedUp;
    }

    /// The owned text object (native or cached), or null.
    const CString* textObject() const noexcept { return m_text.get(); }

private:
    friend struct CAttrConversions;

    void releaseText() noexcept;
    // Replaces the representation: type, and only `bit` among the
    // representation bits; the state bits stay.
    void retype(Type type, uint32_t bit) noexcept {
        m_type = type;
        m_flags = (m_flags & kStateBits) | bit;
    }

    CAttrValue* m_pendingLink = nullptr;
    CAttrHandler m_handler = nullptr;
    uint32_t m_flags = 0;
    Type m_type = kEmpty;
    uint8_t m_bool = 0;
    double m_double = 0.0;
    int32_t m_int = 0;
    std::unique_ptr<CString> m_text; // pool string
    void* m_pointer = nullptr;
};

/// Text access shared by the getters.
struct CAttr {
    /// The value's text: its cached text object, converting once when
    /// needed; the shared empty string when the value has no text form
    /// (nothing cached then). Valid until the value changes.
    static const CString& getString(CAttrValue& value);
};

/// The decimal rule: parses `text` as a double; false (out untouched) for
/// text that does not follow the rule. The empty text, "-" and "." give 0.0.
bool parseDecimal(const CString& text, double& out);

/// Double to integer: rounded half away from zero, clamped to the 32-bit
/// range; NaN gives 0.
int32_t doubleToInt(double value);

} // namespace brm
