/*
 * Gives the single channel of each module a fresh buffer of stepLength doubles and submits one
 * operation that fills it with the absolute input values; the input buffer is only read, and
 * without a channel nothing is done.
 */
#include "Audio/Modules/CModAbs.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

void CModAbsModule::buildOps() {
    if (channelCount < 1)
        return;
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    kernel->submitOp(ZEPTA_abs, static_cast<uint32_t>(stepLength), 0.0, {out, inputBuffer(0)});
}

CAudioProcessBase* CModAbsDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModAbs;
}

bool CModAbsDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModAbsDef>, &CObject::registerEvents);
}

} // namespace brm
