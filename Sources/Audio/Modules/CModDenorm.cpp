/*
 * Adds faint noise to one channel per module, writing the sum to a new buffer. configure has to
 * run before buildOps, because it provides the generator state that the operation takes as an
 * input.
 */
#include "Audio/Modules/CModDenorm.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Objects/CFactoryTable.h"

#include <cstring>

namespace brm {

void CModDenormModule::releaseKernelState() { noise.reset(); }

CModDenormModule::~CModDenormModule() = default;

void CModDenormModule::configure() {
    noise.reset();
    if (noise.acquire(kernel, 4)) {
        // The 4-byte state is exactly one 32-bit seed, copied bytewise into the sample memory.
        const uint32_t seed = CAudioEnv::nextSeed();
        std::memcpy(noise.samples(), &seed, sizeof seed);
    }
}

void CModDenormModule::buildOps() {
    if (channelCount < 1)
        return;
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    kernel->submitOp(ZEPTA_denorm, static_cast<uint32_t>(stepLength), 0.0, {out, noise.ref(), inputBuffer(0)});
}

CAudioProcessBase* CModDenormDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModDenorm;
}

bool CModDenormDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModDenormDef>, &CObject::registerEvents);
}

} // namespace brm
