#include "Audio/Modules/CModResampler.h"

#include "Core/CErrorList.h"
#include "Core/CFactoryTable.h"

#include <cmath>

namespace brm {

namespace {

// Error positions of init, as the system reports them.
const char* const kSource = "Sources/Audio/Processes/CModResampler";
constexpr int32_t kLineRateChanger = 25;
constexpr int32_t kLineSteepFilter = 28;
constexpr int32_t kLineSoftFilter = 31;

// Half away from zero; not finite gives `fallback`.
int32_t roundMode(double v, int32_t fallback) {
    if (!std::isfinite(v))
        return fallback;
    const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
    if (r > 1000.0)
        return 1000;
    if (r < -1000.0)
        return -1000;
    return static_cast<int32_t>(r);
}

} // namespace

CErrorList* CModResampler::init() {
    if (definition == nullptr)
        return nullptr;
    isUpsampler = definition->getBoolAttr("is-upsampler");
    const CString rate(isUpsampler ? "shared::audio.modUpsamplerInterpolator"
                                   : "shared::audio.modDownsamplerDecimator");
    if (CErrorList* e = definition->findObjectChecked(rateChangerDef, rate))
        return makeError(e, CString(kSource), kLineRateChanger, CString::empty(), CString::empty());
    if (CErrorList* e = definition->findObjectChecked(steepFilterDef, CString("shared::audio.modResamplerFilterSteep")))
        return makeError(e, CString(kSource), kLineSteepFilter, CString::empty(), CString::empty());
    if (CErrorList* e = definition->findObjectChecked(softFilterDef, CString("shared::audio.modResamplerFilterSoft")))
        return makeError(e, CString(kSource), kLineSoftFilter, CString::empty(), CString::empty());
    return nullptr;
}

void CModResampler::bindParams() {
    bindParam(0, &modeBinding, &modeMask);
    bindParam(1, &hostModeBinding, &hostModeMask);
}

int32_t CModResampler::targetOctaves() const {
    const int32_t mode = modeBinding ? roundMode(getParamValue(*modeBinding, 1.0), 1) : 1;
    int32_t octaves = 0;
    if (mode != 0)
        octaves = mode - 1;
    else
        octaves = hostModeBinding ? roundMode(getParamValue(*hostModeBinding, 0.0), 0) : 0;
    return octaves < 0 ? 0 : (octaves > kMaxOctaves ? kMaxOctaves : octaves);
}

void CModResampler::plan(int32_t octaves) {
    const int32_t target = 2 * octaves;
    // The stage added last goes first, its filter before its rate changer:
    // the up-sampler's end, the down-sampler's start.
    while (children.count() > target)
        removeProcess(isUpsampler ? children.count() - 1 : 0);
    while (children.count() < target) {
        const int32_t n = children.count();
        CAudioProcessDefBase* filter = n == 0 ? steepFilterDef : softFilterDef;
        const int32_t at = isUpsampler ? n : 0;
        if (!insertProcess(at, CString("modInterpDecim"), rateChangerDef, kOwnElement))
            return;
        if (!insertProcess(isUpsampler ? n + 1 : 0, CString("modFilter"), filter, kOwnElement)) {
            // A stage is a pair: without its filter the rate changer goes too.
            removeProcess(isUpsampler ? n : 0);
            return;
        }
    }
}

void CModResampler::preparePorts() {
    plan(targetOctaves());
}

CAudioProcessBase* CModResamplerDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModResampler;
}

bool CModResamplerDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModResamplerDef>, &CObject::registerEvents);
}

} // namespace brm
