/*
 * Halves the sample rate by passing on every second sample of each input channel. preparePorts
 * sets up the output rate, latencies, channel view and any delay lines when the structure changes;
 * processBlock then works through the steps, using that view. The phase links the steps, and
 * prepare sets it to 0 together with resetting the lines, so that both start from the same stream
 * position.
 */
#include "Audio/Modules/CModDecimator.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Objects/CFactoryTable.h"

#include <algorithm>
#include <cmath>

namespace brm {

void CModDecimator::releaseKernelState() {
    CAudioProcessBase::releaseKernelState();
    for (CAudioProcessDelayLine* line : lines)
        line->releaseKernelState();
}

CModDecimator::~CModDecimator() { lines.deleteAll(); }

CError CModDecimator::init() {
    phase = 0;
    return nullptr;
}

void CModDecimator::prepare() {
    CAudioProcessBase::prepare();
    phase = 0;
    for (CAudioProcessDelayLine* line : lines)
        line->reset();
}

void CModDecimator::preparePorts() {
    if (!structureChanged)
        return;
    lines.deleteAll();
    setOutputRate(0.5 * sampleRate);
    prepareOutputBlocks();
    // Cleared before the input check, so that without an input processBlock finds no channels and
    // no old pointer.
    view = nullptr;
    viewCount = 0;
    if (mainInput() == nullptr)
        return;
    const uint32_t L = inputLatency();
    // A latency of 4 gives 2, and 5 gives 3: with the extra sample of delay the input is 6 late,
    // which is exactly 3 at the halved rate.
    const uint32_t halved = (L + (L & 1u)) / 2u;
    const int32_t n = std::min(mainInput()->channelCount, kMaxChannels);
    for (int32_t k = 0; k < n; ++k) {
        const CAudioProcessChannel& c = mainInput()->channels[k];
        records[k] = {static_cast<int32_t>(c.channel), c.group, halved, kZEPTANoBuffer};
        announceOutputChannel(c.channel, c.group, halved);
    }
    view = mainInput()->buffers;
    viewCount = n;
    if ((L & 1u) == 0 || n == 0)
        return;
    // Rounded to whole frames: at 48000 Hz the fade takes 720.
    const int32_t fade = static_cast<int32_t>(std::floor(kLineCrossfadeSeconds * sampleRate + 0.5));
    for (int32_t k = 0; k < n; ++k) {
        auto* line = new CAudioProcessDelayLine(kernel(), kLineChunkFrames, fade, 0.0, true);
        line->reset();
        line->resize(line->requiredChunkCount(0));
        line->setDelay(1);
        lines.add(line);
    }
}

void CModDecimator::processBlock() {
    if (!scheduleBlock())
        return;
    for (;;) {
        const int32_t n = stepLength();
        const int32_t p = phase;
        // Number of kept samples in this step. For n = 5, phase 0 keeps positions 0, 2, 4 (m = 3)
        // and phase 1 keeps 1, 3 (m = 2). A single sample at phase 1 gives m = 0.
        const int32_t m = (n - p + 1) / 2;
        const CZEPTAKernelDescriptor& decim = p == 0 ? ZEPTA_decim2 : ZEPTA_decim2s;
        const bool delayed = !lines.isEmpty();
        for (int32_t k = 0; k < viewCount; ++k) {
            const CAudioProcessNode* node = view[k];
            if (node == nullptr || node->buffer == kZEPTANoBuffer)
                continue;
            CZEPTABufferRef source = node->buffer;
            CZEPTABufferRef temp = kZEPTANoBuffer;
            if (delayed && k < lines.count()) {
                CAudioProcessDelayLine* line = lines[k];
                temp = kernel()->acquireBuffer(n * static_cast<int32_t>(sizeof(double)));
                if (temp == kZEPTANoBuffer)
                    continue;
                // A fresh line has no past yet, so the first input sample is put into its hold
                // buffer before the line runs.
                if (line->fresh && line->useHold && n > 0)
                    kernel()->submitOp(ZEPTA_copy, 1u, 0.0, {line->holdBuffer(), source});
                // Runs even when m is 0, since the line has to take in every input sample to keep
                // its delay right.
                line->submit(source, temp, n);
                source = temp;
            }
            if (m > 0) {
                const CZEPTABufferRef out = kernel()->acquireBuffer(m * static_cast<int32_t>(sizeof(double)));
                if (out != kZEPTANoBuffer) {
                    kernel()->submitOp(decim, static_cast<uint32_t>(m), 0.0, {out, source});
                    publishOutput(static_cast<uint32_t>(records[k].channel), out, m);
                }
            }
            if (temp != kZEPTANoBuffer)
                kernel()->releaseBuffer(temp);
        }
        // Parity for the next step: n = 5 from phase 0 gives 6 - 5 + 0 = 1, and n = 5 from phase 1
        // gives 4 - 5 + 1 = 0. It is shared by the channels, so it advances even if one of them
        // was skipped.
        phase = 2 * m - n + p;
        advanceTime(static_cast<double>(n) / sampleRate);
        if (commitBlock() || !scheduleBlock())
            return;
    }
}

CAudioProcessBase* CModDecimatorDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModDecimator;
}

bool CModDecimatorDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModDecimatorDef>, &CObject::registerEvents);
}

} // namespace brm
