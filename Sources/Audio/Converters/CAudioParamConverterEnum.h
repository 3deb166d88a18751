#pragma once
// The enumeration converter ("audio:cvt-enum"): the plain value selects one
// of a list of named states ("Off;On", filter types, oversampling factors);
// the text is the state's name, or its short name (at most 7 characters)
// for the host's display (text mode 2). Typed text is an integer
// (CString::toInt), never a state name.
//
// The attribute "state-names" (handler attrStateNames) sets both lists from
// a text like "Off;Lo-shelf|Lo-shlf": states separated by ';', a state's
// short name after '|'. It is set while the shared document is loaded.
//
// Threads: read-only after initialisation; any thread may convert.
#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Text/CStringPtrArray.h"

namespace brm {

class CAttrValue;
class CObjectClassRecord;

class CAudioParamConverterEnum : public CAudioParamConverter {
public:
    static constexpr const char* kTag = "audio:cvt-enum";
    /// How many characters of a state name a short name keeps.
    static constexpr int32_t kShortNameLength = 7;

    /// The integer of the text, clamped; on failure the minimum rounded to a
    /// whole number, then clamped.
    double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// The integer of the text (an optional '-', then "0x", "0X", "#" or "$"
    /// and hexadecimal digits, or decimal digits) as a plain value; 0.0 on
    /// failure.
    double textToPlainUnclamped(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override;
    /// The state at index = value rounded − minimum rounded (its short name
    /// in mode 2); "Reserve" outside the states; the index in decimal when
    /// there are no states. A value that is not finite counts as the
    /// minimum.
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override;
    /// The linear mapping rounded half away from zero to a whole number.
    double normToPlain(const CAudioParamInfo& info, int32_t c, double v) const override;

    /// Rebuilds both lists from the value's text: the non-empty pieces
    /// between ';' are the states; a state with a non-empty piece after '|'
    /// keeps only its first piece as its name and takes the second piece's
    /// first 7 characters as its short name (further pieces ignored);
    /// otherwise its short name is its own first 7 characters. Never fails.
    virtual CError attrStateNames(CAttrValue* value);

    /// CObject's registration, then the attribute "state-names".
    static void registerEvents(CObjectClassRecord* record);

    const CStringPtrArray& stateNames() const { return m_stateNames; }
    const CStringPtrArray& shortNames() const { return m_shortNames; }

private:
    // Attribute handler of "state-names".
    static CError onStateNames(CObject* object, CAttrValue* value);

    // Destroyed in reverse: the short names first, then the state names.
    CStringPtrArray m_stateNames;
    CStringPtrArray m_shortNames;
};

} // namespace brm
