#pragma once
// "ui:ui-param-converter": copies the plain value of a child UI parameter
// into an attribute of another object, so the editor document can drive any
// attribute from an audio parameter. It writes in one direction only and
// never changes a parameter.
//
// Attributes: "is-integer" and "is-ignore-negative" (booleans, read once by
// init); "target" (path of the object written, resolved from the converter
// at every change), "attr" (the attribute written) and "incr" (the offset
// added) are read at every change.
//
// Every change report of a child UI parameter (direct mode of the update
// handler; registration and activity notices are not acted upon) reads the
// plain value x of the reported element (element offset counted from the UI
// parameter's first element, its own group; 0 while inactive) and writes,
// with the handler of the target's attribute run at once, even when the
// value did not change:
//   - integer mode: the nearest integer to x (halves away from zero, clamped
//     to the 32-bit range, NaN giving 0) plus "incr" as an integer, added in
//     64 bits and clamped to the 32-bit range; with "is-ignore-negative" a
//     result below 0 is not written;
//   - number mode: x plus "incr" as a number, as a double.
// A missing "attr" writes nothing.
//
// Errors: an empty or unresolvable "target" is the lookup's error; failures
// add a position line of "Sources/UI/CUIParamConverter" with the full name.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace brm {

class CUIParamConverter : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:ui-param-converter";

    /// Both flags off.
    CUIParamConverter() = default;
    /// The update-handler base, then the object core.
    ~CUIParamConverter() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with the base class's registration (the record
    /// holds only "release-child-bridged").
    static bool provideCreator();

    /// CObject::init, then "is-ignore-negative" and "is-integer".
    CError init() override;

    /// Converts and writes (see the file comment); the count is not used.
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    bool isIgnoreNegative() const { return m_ignoreNegative; }
    bool isInteger() const { return m_integer; }

private:
    CError trailLine(CError error, int32_t line) const;

    bool m_ignoreNegative = false;
    bool m_integer = false;
};

} // namespace brm
