/*
 * Turns three parameter slots into at most one kernel operation per step. updateParams settles the
 * mute, the factor and the noise state, and buildOps only reads them, so updateParams must have
 * seen the current values first.
 */
#include "Audio/Modules/CModGain.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Objects/CFactoryTable.h"

#include <cmath>
#include <cstring>

namespace brm {

CModGainModule::~CModGainModule() = default;

void CModGainModule::releaseKernelState() { noise.reset(); }

void CModGainModule::registerParams() {
    registerSlot(0, gain);
    registerSlot(1, mute);
    registerSlot(2, phaseInvert);
}

void CModGainModule::updateParams() {
    muted = readParam(mute, 0.0) >= 0.5 ? 1 : 0;
    const double sign = readParam(phaseInvert, 0.0) >= 0.5 ? -1.0 : 1.0;
    factor = muted ? 0.0 : readParam(gain, 1.0) * sign;
    // Inversion alone is not unity: gain 1 with sign -1 gives factor -1, which is 2 away from 1,
    // so the module stays active.
    active = (muted || std::fabs(factor - 1.0) > kUnityEpsilon) ? 1 : 0;
    if (muted && noise.isNone()) {
        // Seeding happens only when no state is held, so later updates while muted do not restart
        // the noise; a failed acquire is tried again at the next update.
        if (noise.acquire(kernel, 4)) {
            const uint32_t seed = CAudioEnv::nextSeed();
            std::memcpy(noise.samples(), &seed, sizeof seed);
        }
    } else if (!muted && !noise.isNone()) {
        noise.reset();
    }
}

void CModGainModule::buildOps() {
    if (channelCount < 1)
        return;
    const CZEPTABufferRef in = inputBuffer(0);
    if (!active) {
        // Input and output now name the same buffer, so the output takes its own reference.
        kernel->addRef(in);
        channels[0].buffer = in;
        return;
    }
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    if (muted)
        kernel->submitOp(ZEPTA_denormn, static_cast<uint32_t>(stepLength), 0.0, {out, noise.ref()});
    else
        kernel->submitOp(ZEPTA_mulc, static_cast<uint32_t>(stepLength), factor, {out, in});
}

CAudioProcessBase* CModGainDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModGain;
}

bool CModGainDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModGainDef>, &CObject::registerEvents);
}

} // namespace brm
