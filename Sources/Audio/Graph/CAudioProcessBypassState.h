#pragma once
// Bypass states: a condition on one parameter's value (optionally joined by
// "and" with a condition on a second parameter) that switches children and
// links of a container off while it holds.
//
// CAudioProcessBypassRange is a parsed range text: "[" or "(", a lower bound,
// ";", an upper bound, optionally ";" and a step, then "]" or ")". A bound
// is "*" (open) or a decimal number ("-" first, digits, one "." or ","
// then digits); blanks around fields are ignored, empty fields dropped, and
// a field of blanks reads as 0. Bounds are kept in whole steps (rounded half
// away from zero); a value is in range when its own step count is.
// Examples: [1;1], (0;*), [-24;0;0.5].
//
// CAudioProcessBypassCondition holds what a bypass-state definition says
// about its test (CAudioProcessBypassStateDef provides it).
// CAudioProcessBypassStateRec is a container's record of one bypass state:
// the bindings of its parameters, the updates they take, and the test.
//
// Ranges: the parser refuses a step that is not a positive finite number,
// and bounds whose step count is beyond the 32-bit range; a stored value
// that is not finite, or whose step count is beyond that range, lies outside
// every range.
//
// Threads: ranges and conditions are read-only after the shared tree is
// built; records are fed and tested on the thread that runs the container.
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CAudioProcessBypassStateDef;

struct CAudioProcessBypassRange {
    /// A range was parsed; when false the value is compared instead.
    bool isActive = false;
    /// Lower bound in steps.
    int32_t low = 0;
    /// The lower bound is "*".
    bool lowOpenEnded = false;
    /// The text starts with "[" (else "(").
    bool lowInclusive = false;
    /// Upper bound in steps.
    int32_t high = 0;
    bool highOpenEnded = false;
    /// The text ends with "]" (else ")").
    bool highInclusive = false;
    /// Size of one step; 0.01 when the text gives none.
    double step = 0.01;

    /// Parses a range text into `range`; false when the text is not one (the
    /// record may then be partly written).
    static bool parse(CAudioProcessBypassRange& range, const CString& text);
    /// Whether v lies in the range (isActive is not looked at).
    bool contains(double v) const;
};

/// The test part of a bypass-state definition.
struct CAudioProcessBypassCondition {
    /// Compared with the "param" value when range is not active.
    double value = 0.0;
    CAudioProcessBypassRange range;
    /// Compared with the "and-param" value when andRange is not active.
    double andValue = 0.0;
    CAudioProcessBypassRange andRange;
    /// The state is tested per element (band).
    bool isMultiband = false;
    /// The state is engaged while its condition does not hold.
    bool isInverted = false;
    /// "param" is read in group 0.
    bool isGroup0 = false;
    /// "and-param" is read in group 0.
    bool isAndGroup0 = false;

    /// Whether two values match: |a - b| <= 0.1.
    static bool valueMatches(double v, double c);
};

/// A container's record of one bypass state.
class CAudioProcessBypassStateRec {
public:
    /// A record of the container's group; bindings empty and unbound.
    CAudioProcessBypassStateRec(uint32_t group, const CAudioProcessBypassStateDef* definition,
                                const CAudioProcessBypassCondition* condition);
    CAudioProcessBypassStateRec(const CAudioProcessBypassStateRec&) = delete;
    CAudioProcessBypassStateRec& operator=(const CAudioProcessBypassStateRec&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Applies an update to the "param" storage (`andParam` false) or the
    /// "and-param" storage (true) when it concerns this record: its own
    /// group, group 0 while either group-0 flag is set, or every group.
    /// True when applied.
    bool update(const CAudioParamUpdate& update, bool andParam);

    /// Whether the state is engaged for an element.
    bool isEngaged(uint32_t element) const;

    /// The value a storage gives the test: 0.0 while it holds no group;
    /// else the first component at group 0 (`group0`) or the record's group,
    /// and at `element` for a multiband state (else element 0); else that
    /// element's default, else the first default, else 0.0.
    double valueOf(const CAudioProcessParamBinding& binding, bool group0, uint32_t element) const;

    /// The container's groupIndex.
    uint32_t group;
    /// The definition (not read here; the container reads its id and names).
    const CAudioProcessBypassStateDef* definition;
    /// What the test reads.
    const CAudioProcessBypassCondition* condition;
    /// The "param" binding (listenParam fills it).
    CAudioProcessParamBinding binding;
    /// The "and-param" binding; its param stays null when there is none.
    CAudioProcessParamBinding andBinding;
};

} // namespace brm
