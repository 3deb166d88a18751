/*
 * Turns rounded plain values into state names and integer text into plain values. The
 * "state-names" attribute fills two parallel lists, which plainToText then reads by the same
 * index, so the attribute must be set before names can be shown.
 */
#include "Audio/Converters/CAudioParamConverterEnum.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObjectClassRecord.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Converters/CAudioParamConverterEnum";

// Error sites of this file.
constexpr int32_t kLineStateNames = 27;

} // namespace

void CAudioParamConverterEnum::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("state-names") = &CAudioParamConverterEnum::onStateNames;
}

CError CAudioParamConverterEnum::onStateNames(CObject* object, CAttrValue* value) {
    // A CError that tests true is a failure; it is wrapped with this file's position before being
    // passed on.
    if (CError error = static_cast<CAudioParamConverterEnum*>(object)->attrStateNames(value))
        return makeError(std::move(error), kReportedPath, kLineStateNames, CString::empty(), CString::empty());
    return nullptr;
}

CError CAudioParamConverterEnum::attrStateNames(CAttrValue* value) {
    // A missing value counts as empty text, which leaves no states, so plainToText then prints the
    // index.
    const CString text(value ? CAttr::getString(*value) : CString::empty());
    m_stateNames.deleteAll();
    text.split(m_stateNames, ';', true);
    m_shortNames.deleteAll();
    CStringPtrArray pieces;
    for (int32_t i = 0; i < m_stateNames.count(); ++i) {
        CString& name = *m_stateNames[i];
        name.split(pieces, '|', true);
        // Either branch adds exactly one short name per state, keeping the lists equally long.
        // "Bandpass;Notch|Ntch" gives the names "Bandpass" and "Notch" with the short names
        // "Bandpas" and "Ntch".
        if (pieces.count() < 2) {
            m_shortNames.add(name.mid(0, kShortNameLength));
        } else {
            m_shortNames.add(pieces[1]->mid(0, kShortNameLength));
            // name refers to the list's own string, so this cuts the stored state name.
            name = *pieces[0];
        }
    }
    return nullptr;
}

double CAudioParamConverterEnum::textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const int32_t value = text.toInt(0, &parsed);
    if (ok)
        *ok = parsed;
    return clampToRange(info, c, parsed ? double(value) : roundNearest(info.minValue(c)));
}

double CAudioParamConverterEnum::textToPlainUnclamped(const CAudioParamInfo&, int32_t, const CString& text,
                                                      bool* ok) const {
    bool parsed = false;
    const int32_t value = text.toInt(0, &parsed);
    return unclampedResult(parsed, double(value), 0.0, ok);
}

CString CAudioParamConverterEnum::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                              const CAudioParamData&, int32_t mode) const {
    // The index stays a double until it is known to lie inside the list (or
    // is saturated by doubleToInt), so no value overflows an integer.
    const double index = roundNearest(shownValue(info, c, value)) - roundNearest(info.minValue(c));
    CString out;
    if (m_stateNames.count() == 0) {
        out.setInt(doubleToInt(index));
        return out;
    }
    // The bound checked on m_stateNames also covers m_shortNames. With minimum 1 and four states,
    // a shown value of 3 selects index 2, the third state, while 5 gives index 4 and falls through
    // to "Reserve".
    if (index >= 0.0 && index < double(m_stateNames.count())) {
        const int32_t i = int32_t(index);
        out = mode == 2 ? *m_shortNames[i] : *m_stateNames[i];
        return out;
    }
    out = "Reserve";
    return out;
}

double CAudioParamConverterEnum::normToPlain(const CAudioParamInfo& info, int32_t c, double v) const {
    // A NaN or infinite position gives the minimum as it is, without rounding.
    if (!std::isfinite(v))
        return info.minValue(c);
    // For a range of 0 to 3, position 0.5 maps to 1.5 and becomes state 2.
    return roundNearest(linearToPlain(info, c, v));
}

} // namespace brm
