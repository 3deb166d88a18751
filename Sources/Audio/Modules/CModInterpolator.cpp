/*
 * Doubles the sample rate by queuing one kernel operation per channel and step. preparePorts
 * announces the output and leaves view and viewCount behind, and processBlock runs from these
 * until the schedule has no further step, so ports must be prepared before blocks are processed.
 */
#include "Audio/Modules/CModInterpolator.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Objects/CFactoryTable.h"

#include <algorithm>

namespace brm {

void CModInterpolator::preparePorts() {
    if (!structureChanged)
        return;
    setOutputRate(2.0 * sampleRate);
    prepareOutputBlocks();
    // Cleared before the input test, so that without an input processBlock finds no channels
    // instead of the nodes of an earlier configuration.
    view = nullptr;
    viewCount = 0;
    if (mainInput() == nullptr)
        return;
    const uint32_t latency = 2u * inputLatency();
    const int32_t n = std::min(mainInput()->channelCount, kMaxChannels);
    for (int32_t k = 0; k < n; ++k) {
        const CAudioProcessChannel& c = mainInput()->channels[k];
        records[k] = {static_cast<int32_t>(c.channel), c.group, latency, kZEPTANoBuffer};
        announceOutputChannel(c.channel, c.group, latency);
    }
    view = mainInput()->buffers;
    viewCount = n;
}

void CModInterpolator::processBlock() {
    if (!scheduleBlock())
        return;
    for (;;) {
        const int32_t n = stepLength();
        for (int32_t k = 0; k < viewCount; ++k) {
            const CAudioProcessNode* in = view[k];
            if (in == nullptr || in->buffer == kZEPTANoBuffer)
                continue;
            // Two doubles per input sample: a step of 64 samples needs 128 doubles, or 1024 bytes.
            const CZEPTABufferRef out = kernel()->acquireBuffer(2 * n * static_cast<int32_t>(sizeof(double)));
            records[k].buffer = out;
            if (out == kZEPTANoBuffer)
                continue;
            kernel()->submitOp(ZEPTA_interp2, static_cast<uint32_t>(n), 0.0, {out, in->buffer});
            // publishOutput takes the reference over (released without link).
            publishOutput(static_cast<uint32_t>(records[k].channel), out, 2 * n);
            records[k].buffer = kZEPTANoBuffer;
        }
        // Time advances by the input's n samples at the input rate, which lasts as long as the
        // output: 64 at 48000 Hz equals 128 at 96000 Hz.
        advanceTime(static_cast<double>(n) / sampleRate);
        if (commitBlock() || !scheduleBlock())
            return;
    }
}

CAudioProcessBase* CModInterpolatorDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModInterpolator;
}

bool CModInterpolatorDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModInterpolatorDef>, &CObject::registerEvents);
}

} // namespace brm
