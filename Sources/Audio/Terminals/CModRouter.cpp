/*
 * Turns the routing and grouping parameters into a table of targets and sources, then publishes
 * from that table at every step. preparePorts gathers the pairs through addSource, and once all
 * are in, gives each entry its scale and group and links it into one of two lists. processBlock
 * only follows those lists, so preparation must come first. The entries hold pointers into the
 * input port's buffer array, so they are valid only as long as that array stays in place.
 */
#include "Audio/Terminals/CModRouter.h"

#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Objects/CFactoryTable.h"

#include <cmath>

namespace brm {

namespace {

// v rounded half away from zero; false when not finite or beyond i32.
bool roundedInt(double v, int32_t& out) {
    if (!std::isfinite(v))
        return false;
    const double r = roundNearest(v);
    // Tested after rounding and before the cast, which is undefined for a double outside the
    // int32_t range: 2147483647.4 rounds down and passes, 2147483647.5 rounds up and is refused.
    if (r < -2147483648.0 || r > 2147483647.0)
        return false;
    out = static_cast<int32_t>(r);
    return true;
}

} // namespace

CError CModRouter::init() {
    isOutput = definition() != nullptr && definition()->getBoolAttr("is-output");
    return nullptr;
}

void CModRouter::bindParams() {
    bindParam(0, &routing, &routingMask);
    bindParam(1, &grouping, &groupingMask);
}

bool CModRouter::routingValue(int32_t e, int32_t& value) const {
    // A channel number cast to int32_t by the caller can come out negative, so it is refused
    // before it is used as an index.
    if (routing == nullptr || e < 0)
        return false;
    const CAudioParamStorage& s = routing->storage;
    if (!s.formatValid() || s.groupCount() < 1 || s.elementCount(0) <= e)
        return false;
    const double* v = s.elementValues(0, e);
    return v != nullptr && roundedInt(v[0], value);
}

int32_t CModRouter::groupingValue(int32_t c) const {
    if (grouping == nullptr)
        return 0;
    const CAudioParamStorage& s = grouping->storage;
    if (!s.formatValid())
        return 0;
    const double* v = nullptr;
    // A stored element wins even if its value turns out unusable: the group is then 0, not the
    // parameter's default.
    if (s.groupCount() >= 1 && s.elementCount(0) > c)
        v = s.elementValues(0, c);
    else
        v = s.defaultElement(c);
    int32_t g = 0;
    if (v == nullptr || !roundedInt(v[0], g) || g < 0)
        return 0;
    return g;
}

CModRouterEntry* CModRouter::findEntry(int32_t target) {
    for (int32_t i = 0; i < entryCount; ++i) {
        if (entries[i].target == target)
            return &entries[i];
    }
    return nullptr;
}

void CModRouter::addSource(int32_t target, CAudioProcessNode* const* source) {
    if (target < 0 || target >= kMaxOutputChannels)
        return;
    if (CModRouterEntry* e = findEntry(target)) {
        // A source beyond the limit is dropped without being counted, so the scale later derived
        // from sourceCount matches the sources held.
        if (e->sourceCount < CModRouterEntry::kMaxSources)
            e->sources[e->sourceCount++] = source;
        return;
    }
    if (entryCount >= kMaxEntries)
        return;
    CModRouterEntry& e = entries[entryCount++];
    e.target = target;
    e.group = 0;
    e.sourceCount = 1;
    e.scale = 1.0;
    // Keeps the address of the port's slot, not the node in it, so each step sees the node that is
    // current then.
    e.sources[0] = source;
    e.next = nullptr;
}

void CModRouter::preparePorts() {
    reducer.bind(kernel(), CZEPTAReducer::Kind::kMean);
    entryCount = 0;
    // The old lists run through entries that are about to be overwritten, so both heads are
    // cleared before any entry is reused.
    singles = nullptr;
    multiples = nullptr;
    routingMask = 0;
    groupingMask = 0;
    if (mainInput() != nullptr) {
        if (!isOutput) {
            // With routing values 1, 1, 2 for channels 0 to 2, target 0 gets two sources and scale
            // 0.5, and target 1 gets one source.
            for (int32_t j = 0; j < mainInput()->channelCount; ++j) {
                int32_t v = 0;
                if (routingValue(static_cast<int32_t>(mainInput()->channels[j].channel), v) && v - 1 >= 0)
                    addSource(v - 1, &mainInput()->buffers[j]);
            }
        } else if (routing != nullptr && routing->storage.formatValid() && routing->storage.groupCount() >= 1) {
            const int32_t count = routing->storage.elementCount(0);
            for (int32_t e = 0; e < count && e < kMaxOutputChannels; ++e) {
                int32_t v = 0;
                if (!routingValue(e, v) || v - 1 < 0)
                    continue;
                for (int32_t k = 0; k < mainInput()->channelCount; ++k) {
                    if (static_cast<int64_t>(mainInput()->channels[k].channel) == static_cast<int64_t>(v) - 1) {
                        addSource(e, &mainInput()->buffers[k]);
                        // The first match ends the search, so an output router's entries have one
                        // source each and all land in singles.
                        break;
                    }
                }
            }
        }
    }
    // Runs after all sources are in, since the count decides both scale and list; an entry starts
    // with one source, so the division never meets 0.
    for (int32_t i = 0; i < entryCount; ++i) {
        CModRouterEntry& e = entries[i];
        e.scale = 1.0 / static_cast<double>(e.sourceCount);
        e.group = groupingValue(e.target);
        CModRouterEntry*& head = e.sourceCount == 1 ? singles : multiples;
        e.next = head;
        head = &e;
    }
    setOutputRate(sampleRate);
    prepareOutputBlocks();
    if (entryCount == 0) {
        // Channel 0 is announced here because processBlock publishes its silence there when the
        // table is empty.
        announceOutputChannel(0, 0, inputLatency());
        return;
    }
    for (int32_t i = 0; i < entryCount; ++i)
        announceOutputChannel(static_cast<uint32_t>(entries[i].target), static_cast<uint32_t>(entries[i].group),
                              inputLatency());
}

void CModRouter::processBlock() {
    if (!scheduleBlock())
        return;
    for (;;) {
        const uint32_t n = static_cast<uint32_t>(stepLength());
        if (entryCount == 0) {
            const CZEPTABufferRef silence =
                kernel()->acquireBuffer(stepLength() * static_cast<int32_t>(sizeof(double)));
            kernel()->submitOp(ZEPTA_fill0, n, 0.0, {silence});
            publishOutput(0, silence, stepLength());
        }
        for (CModRouterEntry* e = singles; e; e = e->next) {
            const CAudioProcessNode* node = *e->sources[0];
            if (node == nullptr || node->buffer == kZEPTANoBuffer)
                continue;
            // The silence and the mean are published without a release afterwards; a shared input
            // buffer therefore gets an extra reference first.
            kernel()->addRef(node->buffer);
            publishOutput(static_cast<uint32_t>(e->target), node->buffer, stepLength());
        }
        for (CModRouterEntry* e = multiples; e; e = e->next) {
            reducer.begin(n);
            for (int32_t s = 0; s < e->sourceCount; ++s) {
                const CAudioProcessNode* node = *e->sources[s];
                // Sources without a buffer are left out of the sum, yet the scale still divides by
                // the number of routed sources.
                if (node != nullptr && node->buffer != kZEPTANoBuffer)
                    reducer.add(node->buffer);
            }
            const CZEPTABufferRef mean = reducer.finish(e->scale);
            if (mean != kZEPTANoBuffer)
                publishOutput(static_cast<uint32_t>(e->target), mean, stepLength());
        }
        advanceTime();
        // The next step is scheduled only when commitBlock returns false; the loop then reads the
        // step length afresh.
        if (commitBlock() || !scheduleBlock())
            return;
    }
}

CAudioProcessBase* CModRouterDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModRouter;
}

bool CModRouterDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModRouterDef>, &CObject::registerEvents);
}

} // namespace brm
