/*
 * Scales and optionally encodes or decodes one channel pair by queuing kernel ops. Parameter
 * changes are turned into cached fields by updateParams: source order, mode kernel, two
 * coefficients and a pan gain. For each step buildOps reads those fields instead of the
 * parameters, so the update has to come first. It then either queues ops into newly acquired
 * buffers or hands an input on by reference when nothing would alter it.
 */
#include "Audio/Modules/CModMSMod.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Objects/CFactoryTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brm {

CModMSModModule::~CModMSModModule() = default;

void CModMSModModule::releaseKernelState() { coefficients.reset(); }

void CModMSModModule::registerParams() {
    registerSlot(0, mode);
    registerSlot(1, midGain);
    registerSlot(2, mid180);
    registerSlot(3, midMute);
    registerSlot(4, sideGain);
    registerSlot(5, side180);
    registerSlot(6, sideMute);
    registerSlot(7, mix);
    registerSlot(8, pan);
    registerSlot(9, swap);
}

void CModMSModModule::updateParams() {
    const bool all = fullUpdate != 0;
    auto changed = [all](const CModuleParamSlot& s) { return all || s.changed; };
    if (changed(swap)) {
        const bool swapped = readParam(swap, 0.0) >= 0.5;
        sources[0] = swapped ? 1 : 0;
        sources[1] = swapped ? 0 : 1;
    }
    // The count changes on a full update alone; three inputs, for example, still give two
    // channels.
    if (all)
        channelCount = std::min(inputCount, 2);
    // Rounding comes before the comparison, so 0.4 encodes, 0.6 decodes and 1.5 becomes 2, which
    // selects the inline kernel.
    const bool modeChanged = changed(mode);
    if (modeChanged) {
        const double m = std::round(readParam(mode, 0.0));
        modeKernel = m == 0.0 ? &ZEPTA_msmodenc : m == 1.0 ? &ZEPTA_msmoddec : &ZEPTA_msmodinl;
    }
    const bool coefficientsChanged = changed(midGain) || changed(mid180) || changed(midMute) || changed(sideGain) ||
                                     changed(side180) || changed(sideMute) || changed(mix);
    // Mix feeds both coefficients, so a change to any of the seven slots recomputes the pair. With
    // unit gains and no inversion, mix 0 gives mid 1 and side 0, mix 0.5 gives 1 and 1, and mix 1
    // gives 0 and 2.
    if (coefficientsChanged) {
        const double m = readParam(mix, 0.0);
        const double k = std::cos(m * std::numbers::pi);
        if (std::round(readParam(midMute, 0.0)) != 0.0) {
            midCoefficient = 0.0;
        } else {
            const double s = readParam(mid180, 0.0) >= 0.5 ? -1.0 : 1.0;
            midCoefficient = readParam(midGain, 1.0) * (2.0 - (1.0 - k)) * (m + 0.5) * s;
        }
        if (std::round(readParam(sideMute, 0.0)) != 0.0) {
            sideCoefficient = 0.0;
        } else {
            const double s = readParam(side180, 0.0) >= 0.5 ? -1.0 : 1.0;
            sideCoefficient = s * (readParam(sideGain, 1.0) * (1.0 - k));
        }
        if (coefficients.acquire(kernel, 2 * static_cast<int32_t>(sizeof(double)))) {
            coefficients.samples()[0] = midCoefficient;
            coefficients.samples()[1] = sideCoefficient;
        }
    }
    // A mode change alone must also re-evaluate this: at unity coefficients inline can be skipped,
    // but encode and decode still have to run.
    if (modeChanged || coefficientsChanged) {
        active = (modeKernel != &ZEPTA_msmodinl || std::fabs(midCoefficient - 1.0) >= kTolerance ||
                  std::fabs(sideCoefficient - 1.0) >= kTolerance)
                     ? 1
                     : 0;
    }
    if (changed(pan)) {
        panValue = readParam(pan, 0.0);
        panActive = std::fabs(panValue) >= kTolerance ? 1 : 0;
        // Pan 0.5 gives a gain of 0.5 and pan 1 gives 0; as the pan nears 0 the gain nears 1, so
        // crossing the tolerance makes no audible jump.
        if (panActive)
            panGain = (1.0 - std::cos((std::fabs(panValue) + 1.0) * std::numbers::pi)) * 0.5;
    }
}

void CModMSModModule::buildOps() {
    if (inputCount < 1 || channelCount < 1)
        return;
    const uint32_t frames = static_cast<uint32_t>(stepLength);
    const int32_t bytes = stepLength * static_cast<int32_t>(sizeof(double));
    // The reference is added before the output takes the buffer, so the output holds one of its
    // own beside the input's.
    auto share = [this](int32_t out, CZEPTABufferRef in) {
        kernel->addRef(in);
        channels[out].buffer = in;
    };
    // Input 0 is read directly, not through sources, because a swap would point sources[0] at a
    // second input that need not exist. Mode, side and pan have no effect here.
    if (inputCount == 1 || channelCount == 1) {
        const CZEPTABufferRef x = inputBuffer(0);
        if (std::fabs(midCoefficient - 1.0) > kTolerance) {
            const CZEPTABufferRef out = kernel->acquireBuffer(bytes);
            kernel->submitOp(ZEPTA_mulc, frames, midCoefficient, {out, x});
            channels[0].buffer = out;
        } else {
            share(0, x);
        }
        return;
    }
    const CZEPTABufferRef a = inputBuffer(sources[0]);
    const CZEPTABufferRef b = inputBuffer(sources[1]);
    if (active && !coefficients.isNone() && modeKernel) {
        const CZEPTABufferRef out0 = kernel->acquireBuffer(bytes);
        const CZEPTABufferRef out1 = kernel->acquireBuffer(bytes);
        kernel->submitOp(*modeKernel, frames, 0.0, {out0, out1, a, b, coefficients.ref()});
        channels[0].buffer = out0;
        channels[1].buffer = out1;
        // Scaling in place is possible because both outputs were acquired just above and share
        // nothing with the inputs.
        if (panActive)
            kernel->submitOp(ZEPTA_mulci, frames, panGain, {panValue < 0.0 ? out1 : out0});
        return;
    }
    if (!panActive) {
        share(0, a);
        share(1, b);
        return;
    }
    // Here the panned side gets its own buffer, since scaling in place would alter the input; the
    // other side is still shared.
    if (panValue < 0.0) {
        const CZEPTABufferRef out1 = kernel->acquireBuffer(bytes);
        kernel->submitOp(ZEPTA_mulc, frames, panGain, {out1, b});
        channels[1].buffer = out1;
        share(0, a);
    } else {
        const CZEPTABufferRef out0 = kernel->acquireBuffer(bytes);
        kernel->submitOp(ZEPTA_mulc, frames, panGain, {out0, a});
        channels[0].buffer = out0;
        share(1, b);
    }
}

CAudioProcessBase* CModMSModDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModMSMod;
}

bool CModMSModDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModMSModDef>, &CObject::registerEvents);
}

} // namespace brm
