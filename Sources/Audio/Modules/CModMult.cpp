/*
 * Combines two signals sample by sample: configure picks the operation, a full update looks up the
 * partner channel, and each step queues the operation or hands its input through.
 */
#include "Audio/Modules/CModMult.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

void CModMultModule::configure() {
    op = definition && definition->getBoolAttr(CString("is-division")) ? &ZEPTA_div2 : &ZEPTA_mul2;
}

void CModMultModule::updateParams() {
    if (!fullUpdate)
        return;
    // Cleared first, so a lookup that is skipped or finds nothing leaves buildOps passing the
    // input on.
    second = nullptr;
    if (channelCount >= 1)
        process->findPortBuffers(&second, channels.data(), 1, 1);
}

void CModMultModule::buildOps() {
    if (channelCount < 1)
        return;
    const CZEPTABufferRef in = inputBuffer(0);
    const CAudioProcessNode* other = second ? *second : nullptr;
    if (other == nullptr || other->buffer == kZEPTANoBuffer) {
        // Input and output now name the same buffer, so the output takes a reference of its own.
        kernel->addRef(in);
        channels[0].buffer = in;
        return;
    }
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    kernel->submitOp(op ? *op : ZEPTA_mul2, static_cast<uint32_t>(stepLength), 0.0, {out, in, other->buffer});
}

CAudioProcessBase* CModMultDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModMult;
}

bool CModMultDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModMultDef>, &CObject::registerEvents);
}

} // namespace brm
