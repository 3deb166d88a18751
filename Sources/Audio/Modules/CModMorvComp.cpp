#include "Audio/Modules/CModMorvComp.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/Kernels/ZEPTACompressorKernels.h"
#include "Core/Objects/CFactoryTable.h"

#include <algorithm>
#include <cstring>

namespace brm {

CModMorvCompModule::~CModMorvCompModule() = default;

void CModMorvCompModule::releaseKernelState() { state.reset(); }

void CModMorvCompModule::registerParams() {
    registerSlot(0, threshold);
    registerSlot(1, ratio);
    registerSlot(2, range);
    registerSlot(3, attack);
    registerSlot(4, release);
    registerSlot(5, inverse);
    registerSlot(6, rms);
}

void CModMorvCompModule::updateParams() {
    using S = CZEPTAMorvCompState;
    CZEPTAContext* oldContext = state.context();
    const CZEPTABufferRef old = state.take();
    const CZEPTABufferRef fresh = kernel->acquireBuffer(S::kWords * static_cast<int32_t>(sizeof(double)));
    if (fresh == kZEPTANoBuffer) {
        // No descriptor to spare: the old record goes on unchanged.
        state.set(oldContext, old);
        return;
    }
    state.set(kernel, fresh);
    double* words = kernel->samples(fresh);
    std::fill(words, words + S::kWords, 0.0);
    // readParam gives the fallback for values that are not finite; the
    // bounds keep the kernels' divisions and cosines defined.
    words[S::kThreshold] = std::max(0.0, readParam(threshold, kDefaultThreshold));
    words[S::kSlope] = std::max(0.0, readParam(ratio, kDefaultRatio));
    words[S::kMaxGain] = std::max(1.0, readParam(range, kDefaultRange));
    words[S::kAttack] = std::max(kMinTime, readParam(attack, kDefaultAttack));
    words[S::kRelease] = std::max(kMinTime, readParam(release, kDefaultRelease));
    const uint8_t downward = readParam(inverse, 0.0) >= 0.5 ? 1 : 0;
    std::memcpy(&words[S::kDownward], &downward, 1);
    gainKernel = readParam(rms, 0.0) >= 0.5 ? &ZEPTA_morvcomprms : &ZEPTA_morvcomp;
    if (fullUpdate || old == kZEPTANoBuffer)
        kernel->submitOp(ZEPTA_morvcompi, 0, sampleRate, {fresh});
    else
        kernel->submitOp(ZEPTA_morvcompu, 0, sampleRate, {fresh, old});
    if (old != kZEPTANoBuffer && oldContext)
        oldContext->releaseBuffer(old);
}

CZEPTABufferRef CModMorvCompModule::carriedState() const {
    const CModMorvComp* live = process != nullptr ? static_cast<const CModMorvComp*>(process)->carryFrom : nullptr;
    if (live == nullptr)
        return kZEPTANoBuffer;
    for (int32_t i = 0; i < live->modules.count() && live->modules[i] != nullptr; ++i) {
        const auto* m = static_cast<const CModMorvCompModule*>(live->modules[i]);
        if (m->group == group && m->channel == channel && m->element == element && !m->state.isNone() &&
            m->state.context() == kernel)
            return m->state.ref();
    }
    return kZEPTANoBuffer;
}

void CModMorvCompModule::buildOps() {
    if (channelCount < 1 || state.isNone() || gainKernel == nullptr)
        return;
    const CZEPTABufferRef carried = carriedState();
    if (carried != kZEPTANoBuffer && carried != state.ref())
        kernel->submitOp(ZEPTA_morvcompu, 0, sampleRate, {state.ref(), carried});
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    kernel->submitOp(*gainKernel, static_cast<uint32_t>(stepLength), 0.0, {out, state.ref(), inputBuffer(0)});
}

CAudioProcessBase* CModMorvCompDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModMorvComp;
}

bool CModMorvCompDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModMorvCompDef>, &CObject::registerEvents);
}

} // namespace brm
