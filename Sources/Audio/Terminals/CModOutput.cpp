/*
 * Drains the graph into the host's sample arrays and reports its latency. preparePorts stores the
 * latency when the structure changes, while renderPiece, not processBlock, drives the cycle of
 * schedule, run, copy, advance and commit. A fill count per channel carries across the steps of
 * one call, and whatever it leaves short of the piece becomes silence.
 */
#include "Audio/Terminals/CModOutput.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Objects/CFactoryTable.h"

#include <algorithm>

namespace brm {

void CModOutput::preparePorts() {
    if (structureChanged && env())
        env()->setLatency(inputLatency());
}

void CModOutput::processBlock() {}

template <class T>
void CModOutput::renderPiece(T** outputs, int32_t frames, int32_t offset) {
    const int32_t channels = std::min<int32_t>(int32_t(hostChannelCount), kMaxOutputChannels);
    int32_t written[kMaxOutputChannels] = {};
    bool ready = scheduleBlock();
    while (ready) {
        // Has to precede the samples() reads below, since the queued work fills those buffers.
        kernel()->run();
        CAudioProcessPort* port = mainInput();
        for (int32_t k = 0; port && k < port->channelCount; ++k) {
            const uint32_t ch = port->channels[k].channel;
            if (ch >= uint32_t(channels))
                continue;
            // With 256 frames and steps of 192, the first step writes 192 and the second min(64,
            // 192) = 64, so nothing lands past the piece.
            const int32_t m = std::min(frames - written[ch], stepLength());
            if (m > 0 && outputs && outputs[ch]) {
                const double* source = kernel()->samples(port->buffers[k]->buffer);
                T* dest = outputs[ch] + offset + written[ch];
                for (int32_t j = 0; j < m; ++j)
                    dest[j] = static_cast<T>(source[j]);
            }
            if (m > 0)
                written[ch] += m;
        }
        advanceTime();
        if (commitBlock())
            break;
        ready = scheduleBlock();
    }
    for (int32_t ch = 0; ch < channels; ++ch) {
        if (!outputs || !outputs[ch] || written[ch] >= frames)
            continue;
        std::fill(outputs[ch] + offset + written[ch], outputs[ch] + offset + frames, T(0));
    }
}

// The template body is visible only in this source, so a further sample type needs its own
// instantiation here to link.
template void CModOutput::renderPiece<float>(float**, int32_t, int32_t);
template void CModOutput::renderPiece<double>(double**, int32_t, int32_t);

CAudioProcessBase* CModOutputDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModOutput;
}

bool CModOutputDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModOutputDef>, &CObject::registerEvents);
}

} // namespace brm
