/*
 * Turns a level signal into a gain signal with a kernel whose settings and running values share
 * one state record. updateParams replaces that record as a whole and picks the kernel, and
 * buildOps then queues the kernel against the current record at each step. Until an update has
 * supplied both, buildOps returns without an output buffer. followState works outside this path
 * and writes running values straight into another chain's records.
 */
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
    // Read before take() empties the holder: the old record must go back to the context it came
    // from, which need not be the present kernel.
    CZEPTAContext* oldContext = state.context();
    const CZEPTABufferRef old = state.take();
    const CZEPTABufferRef fresh = kernel->acquireBuffer(S::kWords * static_cast<int32_t>(sizeof(double)));
    if (fresh == kZEPTANoBuffer) {
        // No descriptor to spare: the old record goes on unchanged.
        state.set(oldContext, old);
        // gainKernel is left alone too, so the old record keeps running with the kernel chosen for
        // it.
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
    // The flag is a single byte at the start of its word, not the double 1.0; the fill above
    // leaves the other seven bytes zero. An "inverse" of 0.5 gives 1, and 0.49 gives 0.
    const uint8_t downward = readParam(inverse, 0.0) >= 0.5 ? 1 : 0;
    std::memcpy(&words[S::kDownward], &downward, 1);
    gainKernel = readParam(rms, 0.0) >= 0.5 ? &ZEPTA_morvcomprms : &ZEPTA_morvcomp;
    // Without an old record there is nothing to carry over, so even a plain value change
    // initialises.
    if (fullUpdate || old == kZEPTANoBuffer)
        kernel->submitOp(ZEPTA_morvcompi, 0, sampleRate, {fresh});
    else
        kernel->submitOp(ZEPTA_morvcompu, 0, sampleRate, {fresh, old});
    // Released only after the operation that reads it has been queued.
    if (old != kZEPTANoBuffer && oldContext)
        oldContext->releaseBuffer(old);
}

void CModMorvComp::followState(CModMorvComp& copy, const CModMorvComp& live) {
    using S = CZEPTAMorvCompState;
    for (int32_t i = 0; i < copy.modules.count() && copy.modules[i] != nullptr; ++i) {
        auto* to = static_cast<CModMorvCompModule*>(copy.modules[i]);
        double* words = to->state.isNone() ? nullptr : to->state.samples();
        if (words == nullptr)
            continue;
        // Modules are paired by identity, not by index, so the two chains may list them in a
        // different order. The first match ends the search, and a module without one keeps its own
        // values.
        for (int32_t k = 0; k < live.modules.count() && live.modules[k] != nullptr; ++k) {
            const auto* from = static_cast<const CModMorvCompModule*>(live.modules[k]);
            if (from->group != to->group || from->channel != to->channel || from->element != to->element ||
                from->state.isNone() || from->state.context() != to->state.context())
                continue;
            const double* source = from->state.samples();
            if (source == nullptr)
                break;
            // Only the two running values are copied; threshold, times and the other settings stay
            // those the copy's own update wrote.
            words[S::kGain] = source[S::kGain];
            words[S::kMeanSquare] = source[S::kMeanSquare];
            break;
        }
    }
}

void CModMorvCompModule::buildOps() {
    if (channelCount < 1 || state.isNone() || gainKernel == nullptr)
        return;
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    kernel->submitOp(*gainKernel, static_cast<uint32_t>(stepLength), 0.0, {out, state.ref(), inputBuffer(0)});
    // The state's descriptor was just read: the next block's hint.
    descriptorHint = kernel->descriptorAddress(state.ref());
    stateHint = kernel->bufferData(state.ref());
}

CAudioProcessBase* CModMorvCompDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModMorvComp;
}

bool CModMorvCompDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModMorvCompDef>, &CObject::registerEvents);
}

} // namespace brm
