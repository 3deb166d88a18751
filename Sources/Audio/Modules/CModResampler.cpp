#include "Audio/Modules/CModResampler.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Platform/Rounding.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

// Error positions of init, as the system reports them.
constexpr const char* kReportedPath = "Sources/Audio/Processes/CModResampler";
constexpr int32_t kLineRateChanger = 25;
constexpr int32_t kLineSteepFilter = 28;
constexpr int32_t kLineSoftFilter = 31;

// Half away from zero; not finite gives `fallback`.
int32_t roundMode(double v, int32_t fallback) {
    if (!std::isfinite(v))
        return fallback;
    const double r = platform::roundNearest(v);
    if (r > 1000.0)
        return 1000;
    if (r < -1000.0)
        return -1000;
    return static_cast<int32_t>(r);
}

} // namespace

CError CModResampler::init() {
    if (definition() == nullptr)
        return nullptr;
    isUpsampler = definition()->getBoolAttr("is-upsampler");
    const double delay = definition()->attributes().getDouble("switch-delay");
    switchDelay = std::isfinite(delay) && delay > 0.0 ? std::min(delay, 1.0) : 0.0;
    const CString rate(isUpsampler ? "shared::audio.modUpsamplerInterpolator"
                                   : "shared::audio.modDownsamplerDecimator");
    if (CError e = definition()->findObjectChecked(rateChangerDef, rate))
        return makeError(std::move(e), CString(kReportedPath), kLineRateChanger, CString::empty(), CString::empty());
    if (CError e = definition()->findObjectChecked(steepFilterDef, CString("shared::audio.modResamplerFilterSteep")))
        return makeError(std::move(e), CString(kReportedPath), kLineSteepFilter, CString::empty(), CString::empty());
    if (CError e = definition()->findObjectChecked(softFilterDef, CString("shared::audio.modResamplerFilterSoft")))
        return makeError(std::move(e), CString(kReportedPath), kLineSoftFilter, CString::empty(), CString::empty());
    return nullptr;
}

void CModResampler::bindParams() {
    bindParam(0, &modeBinding, &modeMask);
    bindParam(1, &hostModeBinding, &hostModeMask);
}

int32_t CModResampler::octavesFor(double modeValue, double hostModeValue) {
    const int32_t mode = roundMode(modeValue, 1);
    const int32_t octaves = mode != 0 ? mode - 1 : roundMode(hostModeValue, 0);
    return octaves < 0 ? 0 : (octaves > kMaxOctaves ? kMaxOctaves : octaves);
}

int32_t CModResampler::targetOctaves() const {
    return octavesFor(modeBinding ? getParamValue(*modeBinding, 1.0) : 1.0,
                      hostModeBinding ? getParamValue(*hostModeBinding, 0.0) : 0.0);
}

int32_t CModResampler::pendingTargetOctaves(double& from) const {
    double values[2] = {modeBinding ? getParamValue(*modeBinding, 1.0) : 1.0,
                        hostModeBinding ? getParamValue(*hostModeBinding, 0.0) : 0.0};
    const CAudioProcessParamBinding* bound[2] = {modeBinding, hostModeBinding};
    from = INFINITY;
    for (const CParamChangeList::Node* node = events.head(); node; node = node->next) {
        const CParamChangeRecord& record = *node->record;
        for (int32_t i = 0; i < 2; ++i) {
            if (bound[i] == nullptr || static_cast<const void*>(record.target()) != bound[i]->param)
                continue;
            // The element and group getParamValue reads.
            const int32_t group = bound[i]->wholeGroup ? 0 : int32_t(groupIndex());
            const int32_t element = bound[i]->wholeElement ? 0 : int32_t(elementIndex());
            if (uint32_t(record.group()) != CAudioParamUpdate::kAllGroups && record.group() != group)
                continue;
            const int64_t at = int64_t(element - record.elementOffset()) * record.format().elementSize;
            if (element < record.elementOffset() || at >= record.valueCount() || record.values() == nullptr)
                continue;
            values[i] = record.values()[at];
            from = std::min(from, record.time());
        }
    }
    return octavesFor(values[0], values[1]);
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

void CModResampler::prepare() {
    CModProcessSeq::prepare();
    planned = false;
    longestStep = 0.0;
    cancelSwitch();
}

void CModResampler::cancelSwitch() {
    switchWaiting = false;
    switchDue = false;
    // The waiting switch's flag goes (the only timed flag a resampler
    // queues); the dispatch recomputes paramsChanged after the hook.
    dropTimedFlags();
}

void CModResampler::forceOctaves(int32_t octaves) {
    forcedOctaves = octaves < 0 ? -1 : std::min(octaves, kMaxOctaves);
    cancelSwitch();
    planned = false;
    // The hook runs at the next step.
    markParamsChanged();
}

void CModResampler::prepareChildren() {
    // In seconds: the down-sampler's steps are counted at its input's rate,
    // which the stages change, so frames seen at 8x would make its wait
    // longer than the up-sampler's at the next switch from 1x.
    if (stepLength() > 0 && stepLength() < kNoStep && sampleRate > 0.0)
        longestStep = std::max(longestStep, static_cast<double>(stepLength()) / sampleRate);
    if (forcedOctaves >= 0) {
        plan(forcedOctaves);
        return;
    }
    const int32_t target = targetOctaves();
    if (switchDelay <= 0.0 || !planned) {
        plan(target);
        planned = true;
        return;
    }
    if (2 * target == children.count()) {
        // Taken back (or nothing asked): a later change waits its own delay.
        if (switchWaiting)
            cancelSwitch();
        return;
    }
    if (!switchWaiting) {
        // The step ends at the flag's time: the stages change there.
        switchWaiting = true;
        switchDue = false;
        // Whole steps of the longest length seen (the host's block; the
        // step of the change may be cut short by a timed event), one more
        // than the delay needs: a process behind that sees the new stages
        // at the start of its step still has had the whole delay of old
        // output, and with steps of that length the flag falls on a step
        // start, so no step is cut (a cut makes the whole graph run a short
        // step).
        double wait = switchDelay;
        if (longestStep > 0.0)
            wait = (std::ceil(switchDelay / longestStep - 1e-9) + 1.0) * longestStep;
        queueTimedFlag(time() + wait, &switchDue);
        return;
    }
    if (switchDue) {
        plan(target);
        switchWaiting = false;
        switchDue = false;
    }
}

CAudioProcessBase* CModResamplerDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModResampler;
}

bool CModResamplerDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModResamplerDef>, &CObject::registerEvents);
}

} // namespace brm
