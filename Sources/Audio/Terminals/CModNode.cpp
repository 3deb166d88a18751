/*
 * Passes input channels straight through to the outgoing links without copying samples. On a
 * structure change preparePorts announces the channels and caches the port's buffer array and
 * channel count. processBlock then walks that cache on each scheduled step, so it forwards nothing
 * until preparePorts has run with a main input.
 */
#include "Audio/Terminals/CModNode.h"

#include "Core/Objects/CFactoryTable.h"

namespace brm {

void CModNode::preparePorts() {
    if (!structureChanged)
        return;
    setOutputRate(sampleRate);
    prepareOutputBlocks();
    // Cleared before the null check, so a node that has lost its input keeps no pointer into the
    // old port and the loop in processBlock runs zero times.
    view = nullptr;
    viewCount = 0;
    if (mainInput() == nullptr)
        return;
    for (int32_t k = 0; k < mainInput()->channelCount; ++k)
        announceOutputChannel(mainInput()->channels[k].channel, mainInput()->channels[k].group, inputLatency());
    view = mainInput()->buffers;
    viewCount = mainInput()->channelCount;
}

void CModNode::processBlock() {
    if (!scheduleBlock())
        return;
    for (;;) {
        if (linkCount() > 0 && mainInput()) {
            for (int32_t k = 0; k < viewCount; ++k) {
                const CAudioProcessNode* n = view[k];
                if (n == nullptr || n->buffer == kZEPTANoBuffer)
                    continue;
                // publishOutput takes over one reference and adds the rest.
                kernel()->addRef(n->buffer);
                publishOutput(mainInput()->channels[k].channel, n->buffer, stepLength());
            }
        }
        advanceTime();
        if (commitBlock() || !scheduleBlock())
            return;
    }
}

CAudioProcessBase* CModNodeDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModNode;
}

bool CModNodeDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModNodeDef>, &CObject::registerEvents);
}

} // namespace brm
