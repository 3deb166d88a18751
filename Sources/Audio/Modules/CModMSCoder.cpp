/*
 * Runs pairs of input channels through a two-in, two-out encode or decode kernel and passes the
 * remaining channels on by reference. Preparing the ports turns the parameters into two lists of
 * input positions, pairs and pass-throughs, and a chosen kernel. Processing a block then walks
 * these lists once per step without reading parameters. The lists hold positions in the main
 * input, so they must be rebuilt whenever its structure changes.
 */
#include "Audio/Modules/CModMSCoder.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Objects/CFactoryTable.h"

#include <cmath>

namespace brm {

void CModMSCoder::bindParams() {
    bindParam(0, &pairs, &pairsMask);
    bindParam(1, &mode, &modeMask);
    bindParam(2, &bypass, &bypassMask);
}

// With pair numbers 1, 2, 1, 1 on channels 0 to 3, channels 0 and 2 form a pair. Channel 1 has no
// partner and channel 3 finds its pair already full, so both pass through.
void CModMSCoder::rebuildPairs() {
    pairCount = 0;
    passCount = 0;
    const int32_t n = mainInput() ? mainInput()->channelCount : 0;
    const double off = bypass ? getParamValue(*bypass, 0.0) : 0.0;
    if (off >= 0.5) {
        for (int32_t j = 0; j < n; ++j)
            passThrough[passCount++] = j;
        return;
    }
    bool paired[CAudioProcessPort::kMaxChannels] = {};
    CModMSPair open[kMaxPairs];
    int32_t openCount = 0;
    const CAudioParamStorage* s = pairs ? &pairs->storage : nullptr;
    for (int32_t j = 0; j < n; ++j) {
        // Pair numbers are looked up by channel number, while the lists store the input position
        // j; the two may differ.
        const uint32_t c = mainInput()->channels[j].channel;
        if (s == nullptr || !s->formatValid() || s->groupCount() < 1 || static_cast<uint32_t>(s->elementCount(0)) <= c)
            continue;
        const double* v = s->elementValues(0, static_cast<int32_t>(c));
        if (v == nullptr || !std::isfinite(v[0]))
            continue;
        // Pair numbers 1 to 4; anything else leaves the channel unpaired.
        const double p = roundNearest(v[0]) - 1.0;
        // The range is tested on the double, because converting an out-of-range value to an
        // integer is undefined.
        if (!(p >= 0.0 && p < kMaxPairs))
            continue;
        const int32_t number = static_cast<int32_t>(p);
        CModMSPair* pair = nullptr;
        for (int32_t i = 0; i < openCount; ++i) {
            if (open[i].number == number)
                pair = &open[i];
        }
        if (pair == nullptr) {
            // Each number opens at most one entry, so open cannot outgrow kMaxPairs.
            open[openCount++] = {number, j, -1};
        } else if (pair->second < 0) {
            pair->second = j;
            // Channels are marked only once the pair is complete, which leaves a lone first
            // channel to the pass-through list.
            paired[pair->first] = true;
            paired[j] = true;
        }
    }
    for (int32_t i = 0; i < openCount; ++i) {
        if (open[i].second >= 0)
            pairList[pairCount++] = open[i];
    }
    for (int32_t j = 0; j < n; ++j) {
        if (!paired[j])
            passThrough[passCount++] = j;
    }
}

// Only the first element of group 0 counts, or the storage's default element when there is none.
// Without a valid value m stays 0 and selects the encoder; 1 selects the decoder.
void CModMSCoder::readMode() {
    double m = 0.0;
    if (mode != nullptr) {
        const CAudioParamStorage& s = mode->storage;
        if (s.formatValid()) {
            const double* v =
                s.groupCount() >= 1 && s.elementCount(0) > 0 ? s.elementValues(0, 0) : s.defaultElement(0);
            if (v != nullptr)
                m = v[0];
        }
    }
    coder = roundNearest(m) == 0.0 ? &ZEPTA_msenc : &ZEPTA_msdec;
}

void CModMSCoder::preparePorts() {
    const bool changed = structureChanged;
    if (changed) {
        setOutputRate(sampleRate);
        prepareOutputBlocks();
        if (mainInput() != nullptr) {
            for (int32_t k = 0; k < mainInput()->channelCount; ++k)
                announceOutputChannel(mainInput()->channels[k].channel, mainInput()->channels[k].group, inputLatency());
        }
    }
    // A configuration change moves the input positions: it counts as a
    // change of every parameter.
    if (changed || pairsMask != 0 || bypassMask != 0)
        rebuildPairs();
    if (changed || modeMask != 0 || coder == nullptr)
        readMode();
    // Cleared only after the rebuilds above have consumed them, so an unchanged step skips that
    // work.
    pairsMask = 0;
    modeMask = 0;
    bypassMask = 0;
}

void CModMSCoder::processBlock() {
    if (!scheduleBlock())
        return;
    for (;;) {
        for (int32_t i = 0; i < passCount; ++i) {
            const int32_t j = passThrough[i];
            const CAudioProcessNode* node = mainInput()->buffers[j];
            if (node == nullptr || node->buffer == kZEPTANoBuffer)
                continue;
            // The input's buffer is published as it is, so the output needs its own reference.
            kernel()->addRef(node->buffer);
            publishOutput(mainInput()->channels[j].channel, node->buffer, stepLength());
        }
        for (int32_t i = 0; i < pairCount; ++i) {
            const CModMSPair& p = pairList[i];
            const CAudioProcessNode* x = mainInput()->buffers[p.first];
            const CAudioProcessNode* y = mainInput()->buffers[p.second];
            if (x == nullptr || y == nullptr)
                continue;
            const int32_t bytes = stepLength() * static_cast<int32_t>(sizeof(double));
            // The results go to new buffers, leaving the inputs untouched; publishing hands them
            // over, so nothing is released here.
            const CZEPTABufferRef a = kernel()->acquireBuffer(bytes);
            const CZEPTABufferRef b = kernel()->acquireBuffer(bytes);
            kernel()->submitOp(*coder, static_cast<uint32_t>(stepLength()), 0.0, {a, b, x->buffer, y->buffer});
            publishOutput(mainInput()->channels[p.first].channel, a, stepLength());
            publishOutput(mainInput()->channels[p.second].channel, b, stepLength());
        }
        advanceTime();
        // One call may cover several steps: the loop goes on until the block is committed or no
        // further step can be scheduled.
        if (commitBlock() || !scheduleBlock())
            return;
    }
}

CAudioProcessBase* CModMSCoderDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModMSCoder;
}

bool CModMSCoderDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModMSCoderDef>, &CObject::registerEvents);
}

} // namespace brm
