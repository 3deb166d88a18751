/*
 * Passes plain numbers between text and value without scaling. Typed text goes through readPlain
 * to the base class, which applies the bounds or the fallback. Only the display depends on init,
 * which reads and checks the decimal count.
 */
#include "Audio/Converters/CAudioParamConverterReal.h"

#include "Core/Text/CErrorList.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Converters/CAudioParamConverterReal";

// Error sites of this file.
constexpr int32_t kLineInit = 22;
constexpr int32_t kLineInvalidDecimals = 27;

} // namespace

CError CAudioParamConverterReal::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_decimals = getIntAttr("decimals");
    // The check comes before any use of the count, because a negative one would turn into a huge
    // unsigned number in plainToText.
    if (m_decimals < 0 || m_decimals > 10)
        return makeError(nullptr, kReportedPath, kLineInvalidDecimals, fullName(),
                         "@brmstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttr("decimals"));
    return nullptr;
}

bool CAudioParamConverterReal::readPlain(const CString& text, double& plain) const { return readDecimal(text, plain); }

CString CAudioParamConverterReal::plainToText(const CAudioParamInfo& info, int32_t c, double value,
                                              const CAudioParamData&, int32_t mode) const {
    CString out;
    // With 2 decimals set, 1.5 shows as '1.50'; mode 1 ignores the setting and shows no decimals.
    out.setDouble(shownValue(info, c, value), mode == 1 ? 0u : uint32_t(m_decimals));
    return out;
}

} // namespace brm
