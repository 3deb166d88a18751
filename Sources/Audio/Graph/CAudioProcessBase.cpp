/*
 * Moves audio through one process of a graph and cuts its work into steps. Upstream processes push
 * reference-counted buffers into the source queues of its input ports. Scheduling takes the
 * shortest head as the step length, applies wiring and parameter changes, and gives each channel
 * slot one node, summing where several sources meet. Committing passes those nodes to the forwards
 * and then consumes the sources, so it must follow a scheduled step. Where no slot needs a sum,
 * flat null-terminated lists replace the walk over the ports. Wiring calls only count their
 * changes; the next scheduled step absorbs them.
 */
#include "Audio/Graph/CAudioProcessBase.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/Graph/CAudioProcessDelayLine.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/Rounding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace brm {

namespace {

// A double rounded half away from zero, as a 32-bit integer (saturated).
int32_t roundHalfAway(double x) {
    const double r = platform::roundNearest(x);
    // Written as a negation so that a NaN also ends here and gives INT32_MIN. Both bounds are
    // tested before the cast because converting an out-of-range double to int32_t is undefined.
    if (!(r > -2147483648.0))
        return INT32_MIN;
    if (r >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

bool timesDiffer(double a, double b) { return std::fabs(a - b) >= CAudioProcessBase::kTimeEpsilon; }

constexpr uint32_t kNoChannel = 0xFFFFFFFFu;

constexpr const char* kReportedPath = "Sources/Audio/CAudioProcessBase";
constexpr int32_t kLineAddParamFilter = 186;

} // namespace

// --- Port ----------------------------------------------------------------------

void* CAudioProcessPort::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
// Pairs with the operator new above: a port deleted through a unique_ptr, as in updateLinkStates,
// returns its block to the pool it came from.
void CAudioProcessPort::operator delete(void* block) noexcept { CMemoryPool::free(block); }

namespace {

// Unused layout entries: all zero but for the channel (all ones) and the
// buffer (none).
void clearChannels(CAudioProcessChannel* entries, int32_t count) {
    // The fill needs the second pass because zero is a valid channel slot. With kNoChannel in
    // place, rebuildChannels sees a difference when slot 0 first uses an entry and reports the
    // layout as changed.
    std::memset(static_cast<void*>(entries), 0, sizeof(CAudioProcessChannel) * size_t(count));
    for (int32_t k = 0; k < count; ++k) {
        entries[k].channel = kNoChannel;
        entries[k].buffer = kZEPTANoBuffer;
    }
}

} // namespace

// Null buffer slots matter: handOn skips a slot whose node is null, so a port that has not been
// scheduled yet passes nothing on.
CAudioProcessPort::CAudioProcessPort(uint32_t number_) : number(number_) {
    std::memset(buffers, 0, sizeof buffers);
    clearChannels(m_channelRoom, kInlineChannels);
}

CAudioProcessPort::~CAudioProcessPort() {
    // channels points either at the inline room, which is part of the port, or at the pool block
    // made by reserveChannels. Only the block may be freed.
    if (channels != m_channelRoom)
        CMemoryPool::free(channels);
}

// Growth goes from the inline room straight to kMaxChannels entries, which is enough for good:
// rebuildChannels asks for the number of used slots, and there are 16 at most. That is why the
// copy can read m_channelRoom directly.
void CAudioProcessPort::reserveChannels(int32_t count) {
    if (count <= channelCapacity())
        return;
    auto* moved = static_cast<CAudioProcessChannel*>(CMemoryPool::alloc(sizeof(CAudioProcessChannel) * kMaxChannels));
    clearChannels(moved, kMaxChannels);
    std::memcpy(static_cast<void*>(moved), m_channelRoom, sizeof m_channelRoom);
    // A buffer slot may point at one of the port's own channel entries, as rebuildChannels and
    // sumChannels set it. Such pointers have to follow the entries to the new room, or handOn
    // would read the stale inline copy. Pointers to source nodes are left alone.
    for (CAudioProcessNode*& b : buffers) {
        for (int32_t k = 0; k < kInlineChannels; ++k) {
            if (b == &m_channelRoom[k])
                b = &moved[k];
        }
    }
    channels = moved;
}

// --- Construction and destruction ------------------------------------------------

void* CAudioProcessBase::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CAudioProcessBase::operator delete(void* block) noexcept { CMemoryPool::free(block); }

// The loops over these lists stop at a null entry and do not look at a count, so a list without
// its terminator would be read past its end. Code that empties one of them has to add the
// terminator again.
CAudioProcessBase::CAudioProcessBase(bool endpoint) : m_isEndpoint(endpoint) {
    // Every flat list holds its terminator from the start (inline room).
    m_flatSources.add(nullptr);
    m_flatChannelLinks.add({nullptr, nullptr});
    m_forwardList.add({nullptr, nullptr});
    m_delayLines.add(nullptr);
}

CAudioProcessBase::~CAudioProcessBase() {
    // Parameters first: no parameter may reach a binding that is going.
    while (CAudioParamListener* listener = m_listenerChain) {
        // The chain moves on before the release, because the listener may not outlive
        // releaseListener and its next pointer could then no longer be read.
        m_listenerChain = listener->nextInProcess;
        listener->param->releaseListener(listener);
    }
    // This has to come before m_remapNames.deleteAll() below, since the strings themselves are
    // passed to the collector.
    if (m_context && m_context->collector) {
        for (const CString* remap : m_remapNames)
            m_context->collector->removeRemap(*remap);
    }
    for (uint32_t* chunk : m_placeholderChunks)
        CMemoryPool::free(chunk);
    m_placeholderChunks.setCapacity(0);
    m_placeholderCount = 0;
    // The flag nodes live inside the chunks freed next, so all three list pointers are cleared
    // together with them.
    m_timedFlagHead = m_timedFlagTail = m_timedFlagFreeList = nullptr;
    for (TimedFlag* chunk : m_timedFlagChunks)
        CMemoryPool::free(chunk);
    m_timedFlagChunks.setCapacity(0);
    m_bindings.clear();
    m_paramFilters.deleteAll();
    m_remapNames.deleteAll();
    // The lists of the fast path and the delay lines point into the ports:
    // they are dropped first, without touching what they point to (the
    // sources own the delay lines).
    m_delayLines.setCapacity(0);
    m_forwardList.setCapacity(0);
    m_flatChannelLinks.setCapacity(0);
    m_flatSources.setCapacity(0);
    m_links.setCapacity(0);
    m_linkCount = 0;
    m_instances.setCapacity(0);
    // Each port deletes its queues, which release what they still hold.
    m_ports.deleteAll();
    m_mainInput = nullptr;
    // The pending events' references go; the nodes return to the list's pool.
    while (CParamChangeRecord* record = events.takeFirst())
        record->release();
}

CError CAudioProcessBase::init() { return nullptr; }
// Empty here. dispatchParamEvents calls it after the due bindings are updated and before the
// changed masks and structureChanged are cleared, so code that runs at this point still sees what
// changed.
void CAudioProcessBase::preparePorts() {}

void CAudioProcessBase::stopListening() {
    // Listeners go before the events are drained: they were registered with this event list as
    // their destination, and one still attached could add a record after the drain. A second call
    // finds both lists empty and does nothing.
    while (CAudioParamListener* listener = m_listenerChain) {
        m_listenerChain = listener->nextInProcess;
        listener->param->releaseListener(listener);
    }
    while (CParamChangeRecord* record = events.takeFirst())
        record->release();
}
void CAudioProcessBase::processBlock() {}

bool CAudioProcessBase::startOutputFade(OutputFade, int32_t) { return false; }

bool CAudioProcessBase::setOutputScale(double) { return false; }

void CAudioProcessBase::releaseKernelState() {
    for (CAudioProcessPort* port : m_ports) {
        for (CAudioProcessSource* source : port->sources)
            source->releaseKernelState();
        // A sum lives for one step only; none is left between steps.
    }
}
void CAudioProcessBase::bindParams() {}

// --- Ports and queues --------------------------------------------------------------

CAudioProcessPort* CAudioProcessBase::findPort(uint32_t number) const {
    for (CAudioProcessPort* port : m_ports) {
        if (port->number == number)
            return port;
    }
    return nullptr;
}

// A new port is missing from the flat lists, so m_isFlat is cleared and scheduling walks the ports
// until updateLinkStates decides again. The first port numbered 0 also becomes the main input.
CAudioProcessPort* CAudioProcessBase::acquirePort(uint32_t number) {
    if (CAudioProcessPort* port = findPort(number))
        return port;
    auto* port = new CAudioProcessPort(number);
    m_ports.add(port);
    if (number == 0 && m_mainInput == nullptr)
        m_mainInput = port;
    m_isFlat = false;
    return port;
}

// The queue belongs to the target's port, not to the writer, which keeps only a pointer to its
// view. The offset is the writer's time minus the target's: a writer at 1.01 s feeding a target at
// 1.00 s gives 0.01 s, which realignSources later turns into a lead-in. The source also gets the
// address of the port's change counter, through which offerFrames marks the port.
CAudioProcessSource* CAudioProcessBase::newQueue(CAudioProcessBase* target, uint32_t toPort, uint32_t fromPort) {
    if (timesDiffer(time(), target->time()))
        ++target->m_realignCount;
    CAudioProcessPort* port = target->acquirePort(toPort);
    port->connected = true;
    auto* source = new CAudioProcessSource(target->m_kernel, time() - target->time(), fromPort, &port->sourceChanges);
    port->sources.add(source);
    target->m_isFlat = false;
    return source;
}

// Only marks the source. Frames already queued are still played, and updateLinkStates deletes the
// source once it is inactive and has nothing left to offer.
void CAudioProcessBase::deactivate(CAudioProcessPort* port, const CAudioProcessSourceView* view) {
    for (CAudioProcessSource* source : port->sources) {
        if (&source->view == view) {
            source->active = false;
            return;
        }
    }
}

uint32_t CAudioProcessBase::plannedBlockFrames() const {
    return m_env ? m_env->maxBlockSize() : CAudioEnv::kDefaultMaxBlockSize;
}

// --- Wiring --------------------------------------------------------------------------

void CAudioProcessBase::addLink(CAudioProcessBase* target, uint32_t toPort, uint32_t fromPort) {
    // A link over the limit is dropped without a return value; the flag in m_limitFlags is the
    // only trace the caller gets.
    if (m_links.count() >= kMaxLinks) {
        m_limitFlags |= kLimitLinks;
        return;
    }
    m_links.add({target, toPort, fromPort, nullptr, nullptr});
    m_lastLinkIndex = static_cast<uint32_t>(m_links.count() - 1);
    m_linkCount = static_cast<uint32_t>(m_links.count());
    // A process that is not an endpoint produces no queue of its own. It keeps the link as a
    // record and lets its instances make the connection, or, while it has none, passes its port 0
    // straight on to the target. addInstance and removeInstance rely on the record to switch
    // between the two.
    if (!m_isEndpoint) {
        if (!m_instances.isEmpty()) {
            for (CAudioProcessBase* instance : m_instances)
                instance->addLink(target, toPort, fromPort);
        } else {
            connectInput(0, target, toPort);
        }
        return;
    }
    CAudioProcessSource* source = newQueue(target, toPort, fromPort);
    m_links[static_cast<int32_t>(m_lastLinkIndex)].view = &source->view;
    CAudioProcessBlockRecord* block = source->view.restart(m_outputRate);
    // The channels announced so far get their rings at once. Without them publishOutput would find
    // no slot for a channel in this link's block and would release the buffer instead of queueing
    // it.
    for (int32_t i = 0; i < m_channelCount; ++i) {
        if (!block->addRing(m_channels[i].channel, m_channels[i].group, m_channels[i].latency, ringRoom()))
            m_limitFlags |= kLimitChannels;
    }
    m_links[static_cast<int32_t>(m_lastLinkIndex)].block = block;
}

void CAudioProcessBase::removeLink(CAudioProcessBase* target, uint32_t toPort, uint32_t fromPort) {
    int32_t i = 0;
    while (i < m_links.count() &&
           !(m_links[i].target == target && m_links[i].toPort == toPort && m_links[i].fromPort == fromPort))
        ++i;
    // An unknown link is ignored. Of several identical links only the first is removed, so each
    // addLink needs a removeLink of its own.
    if (i == m_links.count())
        return;
    const CAudioProcessLink link = m_links[i];
    if (!m_isEndpoint) {
        if (m_instances.isEmpty()) {
            disconnectInput(0, target, toPort);
        } else {
            for (CAudioProcessBase* instance : m_instances)
                instance->removeLink(target, toPort, fromPort);
        }
    } else {
        deactivate(target->acquirePort(toPort), link.view);
    }
    m_links.removeAt(i);
    m_linkCount = static_cast<uint32_t>(m_links.count());
    m_lastLinkIndex = m_linkCount > 0 ? m_linkCount - 1 : 0;
}

void CAudioProcessBase::connectInput(uint32_t inPort, CAudioProcessBase* target, uint32_t targetPort) {
    CAudioProcessPort* port = acquirePort(inPort);
    if (port->forwardCount >= static_cast<uint32_t>(CAudioProcessPort::kMaxForwards)) {
        m_limitFlags |= kLimitForwards;
        return;
    }
    // disconnectInput lowers forwardCount but leaves the array's count as it is, so spare entries
    // can follow the used ones. With three entries and forwardCount 2, the next forward overwrites
    // entry 2 and the array does not grow.
    if (port->forwards.count() <= int32_t(port->forwardCount))
        port->forwards.setCount(int32_t(port->forwardCount) + 1);
    CAudioProcessForward& forward = port->forwards[int32_t(port->forwardCount++)];
    forward = {target, targetPort, nullptr, nullptr};
    port->connected = true;
    CAudioProcessSource* source = newQueue(target, targetPort, 0);
    forward.view = &source->view;
    if (m_pendingLinkChanges != 0) {
        // The link-state update completes the forward. It renews the
        // forwards of the ports whose sources changed, so this port is
        // counted as one of them.
        ++port->sourceChanges;
        return;
    }
    // With no link change pending the port's channel layout is current, so the forward can be
    // completed here from the existing entries and take part in the next commit.
    forward.block = source->view.restart(sampleRate);
    for (int32_t k = 0; k < port->channelCount; ++k) {
        const CAudioProcessChannel& e = port->channels[k];
        forward.block->addRing(e.channel, e.group, e.latency, ringRoom());
    }
    if (m_isFlat)
        rebuildForwardList();
}

void CAudioProcessBase::disconnectInput(uint32_t inPort, CAudioProcessBase* target, uint32_t targetPort) {
    CAudioProcessPort* port = findPort(inPort);
    if (port == nullptr)
        return;
    uint32_t j = 0;
    while (j < port->forwardCount &&
           !(port->forwards[j].target == target && port->forwards[j].targetPort == targetPort))
        ++j;
    if (j == port->forwardCount)
        return;
    // The target's source is only deactivated, so what was already handed on still gets played
    // there. The gap is then closed by shifting, which keeps the remaining forwards in order.
    deactivate(target->acquirePort(targetPort), port->forwards[j].view);
    for (; j + 1 < port->forwardCount; ++j)
        port->forwards[j] = port->forwards[j + 1];
    --port->forwardCount;
    // Even with link changes pending: the fast path's list must not keep the
    // block record of a forward that went (its target frees it, perhaps on
    // another thread, before this process's next step, and the container
    // reads the record's ring table ahead of that step, prefetchRings).
    if (m_isFlat)
        rebuildForwardList();
}

void CAudioProcessBase::addInstance(CAudioProcessBase* instance) {
    m_instances.add(instance);
    const bool first = m_instances.count() == 1;
    for (int32_t i = 0; i < m_links.count(); ++i) {
        const CAudioProcessLink link = m_links[i];
        // The direct pass-through from port 0 exists only while there are no instances, so it is
        // taken down just for the first one. Leaving it in place would feed the target both the
        // unprocessed input and the instance's output.
        if (first)
            disconnectInput(0, link.target, link.toPort);
        instance->addLink(link.target, link.toPort, link.fromPort);
    }
}

void CAudioProcessBase::removeInstance(CAudioProcessBase* instance) {
    int32_t i = 0;
    while (i < m_instances.count() && m_instances[i] != instance)
        ++i;
    if (i == m_instances.count())
        return;
    for (int32_t j = 0; j < m_links.count(); ++j)
        instance->removeLink(m_links[j].target, m_links[j].toPort, m_links[j].fromPort);
    m_instances.removeAt(i);
    // With the last instance gone, the links fall back to the direct pass-through from port 0, the
    // reverse of what addInstance does for the first one. The instance's own links were removed
    // above, while the link records were still there to name them.
    if (m_instances.isEmpty()) {
        for (int32_t j = 0; j < m_links.count(); ++j)
            connectInput(0, m_links[j].target, m_links[j].toPort);
    }
}

void CAudioProcessBase::rebuildForwardList() {
    // Entries are added port by port, so the forwards of one port stand next to each other.
    // prefetchRings relies on that order to fetch a port's channel entries once per run.
    m_forwardList.setCount(0);
    for (CAudioProcessPort* port : m_ports) {
        for (uint32_t j = 0; j < port->forwardCount; ++j) {
            // A forward still waiting for its block record has nothing to
            // receive; a null entry would end the list early.
            if (port->forwards[j].block != nullptr)
                m_forwardList.add({port->forwards[j].block, port});
        }
    }
    m_forwardList.add({nullptr, nullptr});
}

void CAudioProcessBase::reserveForwards(uint32_t inPort, int32_t count) {
    CAudioProcessPort* port = findPort(inPort);
    if (port == nullptr)
        return;
    // A larger count would be wasted, because connectInput refuses forwards beyond kMaxForwards.
    count = std::min(count, CAudioProcessPort::kMaxForwards);
    // Exactly the room asked for (the growth rule's next step would be
    // nearly twice that): a port's forwards are part of every port's size.
    if (port->forwards.capacity() < count)
        port->forwards.setCapacity(count);
    // The flat list holds an entry per forward of every port and its end.
    int32_t entries = 1;
    // Two ports with room for 4 and 2 forwards need 4 + 2 + 1 = 7 entries, the last one for the
    // terminator. Reserving them here lets rebuildForwardList refill the list without growing it.
    for (const CAudioProcessPort* p : m_ports)
        entries += std::min(p->forwards.capacity(), CAudioProcessPort::kMaxForwards);
    if (m_forwardList.capacity() < entries)
        m_forwardList.setCapacity(entries);
}

void CAudioProcessBase::unlinkAll() {
    // Each pass removes the first link that matches link 0, so the list shrinks by one and the
    // loop ends. The links go while the instances are still registered, because removeLink passes
    // the removal on to them.
    while (!m_links.isEmpty()) {
        const CAudioProcessLink link = m_links[0];
        removeLink(link.target, link.toPort, link.fromPort);
    }
    m_instances.setCount(0);
    // Takes down the forwards that no link stands for, such as those made by calling connectInput
    // directly. The instance list was emptied without removeInstance, so no pass-through has been
    // set up again.
    for (CAudioProcessPort* port : m_ports) {
        for (uint32_t j = 0; j < port->forwardCount; ++j) {
            const CAudioProcessForward& forward = port->forwards[j];
            deactivate(forward.target->acquirePort(forward.targetPort), forward.view);
        }
        port->forwardCount = 0;
    }
    if (m_isFlat)
        rebuildForwardList();
}

void CAudioProcessBase::prepare() {
    for (CAudioProcessPort* port : m_ports) {
        for (CAudioProcessSource* source : port->sources) {
            // Drops records until only one is left and drains that one instead of removing it,
            // since offerFrames and realignSources count on oldestBlock() to give a record.
            while (source->view.dropOldestBlock()) {
            }
            source->view.oldestBlock()->drain();
        }
    }
    for (CAudioProcessDelayLine** line = m_delayLines.data(); *line; ++line)
        (*line)->reset();
}

// --- Hints ---------------------------------------------------------------------------

void CAudioProcessBase::prefetchLists() const {
    if (m_isFlat) {
        prefetchSpilled(m_flatSources);
        prefetchSpilled(m_flatChannelLinks);
        prefetchSpilled(m_forwardList);
    }
    // Scheduling reads the delay-line list's first entry at every step.
    prefetchSpilled(m_delayLines);
    prefetchSpilled(m_links);
}

// Reads only the lists and passes the addresses found there to the prefetch calls. It changes no
// state, so leaving it out would cost time but not alter a result.
void CAudioProcessBase::prefetchStep() const {
    // A source's view, counts and first heads lie in its first lines; a
    // block record's slot and ring tables, first ring and node in its
    // first three (CAudioProcessSource.h).
    if (m_isFlat) {
        for (CAudioProcessSource* const* source = m_flatSources.data(); *source; ++source)
            prefetchLines(*source, 128);
        for (const CAudioProcessFlatLink* link = m_flatChannelLinks.data(); link->head; ++link)
            prefetchLine(reinterpret_cast<uintptr_t>(link->buffer));
        for (const CAudioProcessForwardItem* item = m_forwardList.data(); item->block; ++item)
            prefetchLines(item->block, 192);
    }
    const CAudioProcessLink* link = m_links.data();
    for (int32_t j = 0, n = m_links.count(); j < n; ++j) {
        if (link[j].block != nullptr)
            prefetchLines(link[j].block, 192);
    }
}

void CAudioProcessBase::prefetchRings() const {
    auto ringsOf = [](const CAudioProcessBlockRecord* block) {
        // Starts at ring 1 because the first ring lies in the leading lines of the record, which
        // prefetchStep has already asked for.
        for (uint32_t k = 1; k < block->ringCount; ++k)
            prefetchLines(block->rings[k], 64);
    };
    const CAudioProcessLink* link = m_links.data();
    for (int32_t j = 0, n = m_links.count(); j < n; ++j) {
        if (link[j].block != nullptr)
            ringsOf(link[j].block);
    }
    if (m_isFlat) {
        // The hand-on names each forward's rings by its port's channel
        // layout entries, which lie past the port's slots (prefetchStep
        // fetched the slots' line, which holds the entries' pointer).
        const CAudioProcessPort* port = nullptr;
        for (const CAudioProcessForwardItem* item = m_forwardList.data(); item->block; ++item) {
            ringsOf(item->block);
            if (item->port != port) {
                port = item->port;
                prefetchLines(port->channels, port->channelCount * static_cast<int32_t>(sizeof(CAudioProcessChannel)));
            }
        }
    }
}

// --- Scheduling ----------------------------------------------------------------------

bool CAudioProcessBase::offerFrames(CAudioProcessSource* source) {
    // The first ring's head stands for all rings of the source. The step length ends up as the
    // smallest head over all sources: heads of 512 and 200 frames give a step of 200. False means
    // that a live source has no data yet, and the caller then gives up the whole step.
    source->refreshHeads();
    const int32_t f = source->headCount > 0 ? source->heads[0]->frames : 0;
    if (f >= 1) {
        // The oldest block record is new to this reader, so its ring count and rate are copied and
        // the port is marked for updateLinkStates. If the step is then given up, the same change
        // is counted again on the next try; that does no harm, because the counters are only
        // compared with zero.
        if (source->view.blockChanged) {
            const CAudioProcessBlockRecord* oldest = source->view.oldestBlock();
            source->ringCount = oldest->ringCount;
            source->rate = oldest->rate;
            ++m_pendingLinkChanges;
            ++*source->sourceChanges;
        }
        source->readyFrames = f;
        m_stepLength = std::min(m_stepLength, f);
        return true;
    }
    source->readyFrames = 0;
    // An active source without frames blocks the step, as its writer may still deliver. An
    // inactive one does not: it is counted as a link change so that updateLinkStates removes it.
    if (source->active)
        return false;
    ++m_pendingLinkChanges;
    ++*source->sourceChanges;
    return true;
}

void CAudioProcessBase::prepareStep() {
    // Link states come first because the event dispatch uses the time shift and the sample rate
    // they set. If the update reports no change, the second branch still dispatches when
    // parameters are waiting. The delay lines come last, since the dispatch may shorten
    // m_stepLength and submitDelayOps works on exactly that many frames.
    if (m_pendingLinkChanges > 0 && updateLinkStates()) {
        structureChanged = true;
        dispatchParamEvents();
    } else if (m_paramsChanged) {
        dispatchParamEvents();
    }
    for (CAudioProcessDelayLine** line = m_delayLines.data(); *line; ++line)
        submitDelayOps(*line);
}

bool CAudioProcessBase::scheduleStep() {
    m_stepLength = kNoStep;
    for (CAudioProcessPort* port : m_ports) {
        for (CAudioProcessSource* source : port->sources) {
            if (!offerFrames(source))
                return false;
        }
    }
    // The sentinel survives when no source offered frames, for example when there are no sources
    // at all or only drained inactive ones. There is nothing to process then, and link changes
    // wait for a later step.
    if (m_stepLength == kNoStep)
        return false;
    prepareStep();
    sumChannels();
    return true;
}

bool CAudioProcessBase::scheduleBlock() {
    if (!m_isFlat)
        return scheduleStep();
    m_stepLength = kNoStep;
    for (CAudioProcessSource** source = m_flatSources.data(); *source; ++source) {
        if (!offerFrames(*source))
            return false;
    }
    if (m_stepLength == kNoStep)
        return false;
    // Most steps have no link change, no parameter event and no delay line.
    if (m_pendingLinkChanges > 0 || m_paramsChanged || m_delayLines.data()[0] != nullptr)
        prepareStep();
    // Each slot has exactly one contributor here, so its buffer pointer is simply the source's
    // current head. The copy is made anew in every step because refreshHeads may have moved the
    // head, and it follows prepareStep because that can rebuild these lists.
    if (m_isFlat) {
        for (const CAudioProcessFlatLink* link = m_flatChannelLinks.data(); link->head; ++link)
            *link->buffer = *link->head;
    } else {
        // The link-state update of this step cleared isFlat: the flat
        // lists are stale.
        sumChannels();
    }
    return true;
}

void CAudioProcessBase::sumChannels() {
    for (CAudioProcessPort* port : m_ports) {
        // Index into channelSources, where rebuildChannels stored the contributors grouped by
        // slot. With contributor counts 1, 3 and 2 the groups begin at 0, 1 and 4, so i has to
        // advance by the full count for single slots too.
        int32_t i = 0;
        for (int32_t k = 0; k < port->channelCount; ++k) {
            CAudioProcessChannel& entry = port->channels[k];
            const int32_t c = static_cast<int32_t>(entry.contributors);
            if (c == 1) {
                // A single contributor is used where it lies, without a copy. For a sum, the
                // channel entry itself serves as the node; it owns the sum buffer until commitStep
                // releases it.
                port->buffers[k] = *port->channelSources[i];
            } else {
                entry.buffer = sumSlot(port, i, c);
                entry.frames = m_stepLength;
                port->buffers[k] = &entry;
            }
            i += c;
        }
    }
}

// Returns a buffer whose reference passes to the caller. Operands are collected in threes, and a
// fourth folds them into a partial sum. With five inputs a to e, add4 makes s = a + b + c + d,
// then e joins s as the second pending operand and add2 makes the result from s and e.
CZEPTABufferRef CAudioProcessBase::sumSlot(const CAudioProcessPort* port, int32_t first, int32_t count) {
    const uint32_t length = static_cast<uint32_t>(m_stepLength);
    const int32_t bytes = m_stepLength * static_cast<int32_t>(sizeof(double));
    CZEPTABufferRef pending[3];
    int32_t p = 0;
    CZEPTABufferRef sum = kZEPTANoBuffer;
    for (int32_t m = 0; m < count; ++m) {
        const CZEPTABufferRef r = (*port->channelSources[first + m])->buffer;
        if (p < 3) {
            pending[p++] = r;
            continue;
        }
        // A fourth operand: the three pending ones and this one go into a
        // new buffer, which is then the only pending operand.
        const CZEPTABufferRef next = m_kernel->acquireBuffer(bytes);
        m_kernel->submitOp(ZEPTA_add4, length, 0.0, {next, pending[0], pending[1], pending[2], r});
        // The previous partial sum was an operand of the op just submitted, so its reference is
        // given back only after that.
        m_kernel->releaseBuffer(sum);
        sum = next;
        pending[0] = next;
        p = 1;
    }
    CZEPTABufferRef result = kZEPTANoBuffer;
    if (!m_isWeightedInput) {
        // Reached for 4, 7, 10 and so on inputs, where the last operand completed a fold. The
        // partial sum is then already the total, and its reference goes to the caller, so it must
        // not be released here.
        if (p == 1) {
            return sum;
        }
        result = m_kernel->acquireBuffer(bytes);
        if (p == 2)
            m_kernel->submitOp(ZEPTA_add2, length, 0.0, {result, pending[0], pending[1]});
        else
            m_kernel->submitOp(ZEPTA_add3, length, 0.0, {result, pending[0], pending[1], pending[2]});
    } else {
        // Weighting gives the mean instead of the sum. Partial sums stay unscaled and the factor
        // goes only into the last op: with five inputs, that is 0.2 on the final add2mul. Scaling
        // the partial sums as well would apply the factor twice to the early inputs.
        const double scale = 1.0 / static_cast<double>(count);
        result = m_kernel->acquireBuffer(bytes);
        if (p == 1)
            m_kernel->submitOp(ZEPTA_mulc, length, scale, {result, pending[0]});
        else if (p == 2)
            m_kernel->submitOp(ZEPTA_add2mul, length, scale, {result, pending[0], pending[1]});
        else
            m_kernel->submitOp(ZEPTA_add3mul, length, scale, {result, pending[0], pending[1], pending[2]});
    }
    m_kernel->releaseBuffer(sum);
    return result;
}

// --- Commit --------------------------------------------------------------------------

void CAudioProcessBase::handOn(const CAudioProcessPort* port, CAudioProcessBlockRecord* block) {
    if (block == nullptr)
        return;
    for (int32_t k = 0; k < port->channelCount; ++k) {
        const CAudioProcessNode* n = port->buffers[k];
        // The forward's rings are set up per channel slot (0 to 15), so the
        // slot's channel entry names the ring, whatever the stamp of the
        // node it reads (16 × fromPort + index for a module's output).
        CAudioProcessRing* ring = block->slot(port->channels[k].channel);
        if (n == nullptr || ring == nullptr)
            continue;
        // The ring needs a reference of its own, because consume or commitStep gives back the one
        // held on this side. Only the frames of this step are pushed, even if the node holds more.
        m_kernel->addRef(n->buffer);
        ring->push(n->buffer, m_stepLength);
    }
}

bool CAudioProcessBase::consume(CAudioProcessSource* source) {
    // A source that offered nothing in this step (one made by wiring after
    // the scheduling) keeps its data and its pending layout change.
    if (source->readyFrames <= 0)
        return true;
    CAudioProcessSourceView& view = source->view;
    CAudioProcessRing* ring = view.currentRing;
    CZEPTAContext* k = view.kernel;
    const int32_t step = m_stepLength;
    // Forgets a lead-in entry once its node is consumed, so that a later
    // buffer with the same reference is not taken for it.
    auto forgetLeadIn = [source](const CAudioProcessNode* n) {
        if (source->leadInTable && n->channel < 32 && source->leadInTable[n->channel] == n->buffer)
            source->leadInTable[n->channel] = kZEPTANoBuffer;
    };
    if (!ring->isEmpty()) {
        CAudioProcessNode* h = ring->read;
        // The head outlasts the step, so it stays in the ring with a shorter count and an advanced
        // reference. A head of 512 frames after a step of 200 keeps 312, starting 200 frames
        // further into the same buffer. The other rings move along by the same step.
        if (h->frames > step) {
            h->frames -= step;
            h->buffer = zeptaAdvance(h->buffer, step);
            for (CAudioProcessRing* r = ring->next; r; r = r->next) {
                if (r->isEmpty())
                    continue;
                r->read->frames -= std::min(step, r->read->frames);
                r->read->buffer = zeptaAdvance(r->read->buffer, step);
            }
            view.blockChanged = false;
            return false;
        }
        // The step used up the head. Its buffer is released, the node is emptied, and the read
        // position moves to the next node; the other rings that hold data give up their heads in
        // the same way, so all rings of the source stay in step.
        forgetLeadIn(h);
        k->releaseBuffer(h->buffer);
        h->buffer = kZEPTANoBuffer;
        h->frames = 0;
        ring->read = h->next;
        for (CAudioProcessRing* r = ring->next; r; r = r->next) {
            if (r->isEmpty())
                continue;
            CAudioProcessNode* n = r->read;
            forgetLeadIn(n);
            k->releaseBuffer(n->buffer);
            n->buffer = kZEPTANoBuffer;
            n->frames = 0;
            r->read = n->next;
        }
        if (!ring->isEmpty()) {
            view.blockChanged = false;
            return false;
        }
    }
    // The call only when a newer block record waits (rarely).
    if (view.blocks.count() > 1 && view.dropOldestBlock())
        return false;
    // Reached only when no newer record took over. On the path above the flag is left as it
    // stands, so that offerFrames can still find the layout change that comes with the next
    // record.
    view.blockChanged = false;
    return true;
}

bool CAudioProcessBase::commitStep() {
    bool drained = true;
    for (CAudioProcessPort* port : m_ports) {
        // Hand-on precedes consume: the forwards take their references while the source nodes
        // still hold theirs. Consuming first could release a buffer, or move it on, before it was
        // passed along. The sum buffers are released between the two, when the rings already hold
        // their own references.
        for (uint32_t j = 0; j < port->forwardCount; ++j)
            handOn(port, port->forwards[j].block);
        for (int32_t k = 0; k < port->channelCount; ++k) {
            CAudioProcessChannel& entry = port->channels[k];
            if (entry.contributors > 1) {
                m_kernel->releaseBuffer(entry.buffer);
                entry.buffer = kZEPTANoBuffer;
            }
        }
        for (CAudioProcessSource* source : port->sources) {
            // Every source must be consumed even after one has reported remaining data, so the
            // result is collected in a flag and the loop does not stop early. True means that all
            // queues ran empty.
            if (!consume(source))
                drained = false;
        }
    }
    return drained;
}

// Follows the same order as commitStep, forwards before sources. There are no sum buffers to
// release, because a slot with more than one contributor keeps the process from being flat.
bool CAudioProcessBase::commitFlat() {
    for (const CAudioProcessForwardItem* item = m_forwardList.data(); item->block; ++item)
        handOn(item->port, item->block);
    bool drained = true;
    for (CAudioProcessSource** source = m_flatSources.data(); *source; ++source) {
        if (!consume(*source))
            drained = false;
    }
    return drained;
}

// --- Output ----------------------------------------------------------------------------

void CAudioProcessBase::prepareOutputBlocks() {
    // Begins a new output layout: this call, then announceOutputChannel for each channel, then
    // publishOutput. Links without a view belong to processes that are not endpoints and have no
    // block to renew. Resetting the channel count makes the announcements fill the layout from the
    // first entry.
    for (int32_t j = 0; j < m_links.count(); ++j) {
        if (m_links[j].view != nullptr)
            m_links[j].block = renewForwardBlock(m_links[j].view, m_outputRate);
    }
    m_channelCount = 0;
}

bool CAudioProcessBase::announceOutputChannel(uint32_t channel, uint32_t group, uint32_t latency) {
    if (m_channelCount >= kMaxOutputChannels || channel >= static_cast<uint32_t>(CAudioProcessBlockRecord::kMaxRings)) {
        m_limitFlags |= kLimitChannels;
        return false;
    }
    // The entry is stored as well as sent to the present links, because addLink builds the rings
    // of a later link from this table. A link that cannot take the ring only sets the limit flag;
    // the call still returns true.
    putLayoutEntry(m_channels, m_channelCount++, CAudioProcessChannelFormat{channel, group, latency},
                   kMaxOutputChannels);
    for (int32_t j = 0; j < m_links.count(); ++j) {
        if (m_links[j].block != nullptr && !m_links[j].block->addRing(channel, group, latency, ringRoom()))
            m_limitFlags |= kLimitChannels;
    }
    return true;
}

void CAudioProcessBase::publishOutput(uint32_t channel, CZEPTABufferRef buffer, int32_t frames) {
    const int32_t n = m_links.count();
    if (n == 0) {
        m_kernel->releaseBuffer(buffer);
        return;
    }
    // The caller's reference is taken over and serves one link, so n links need n - 1 more: three
    // links add two. All are added before the loop below, which releases the share of a link that
    // has no ring for the channel; otherwise such a release could free the buffer while other
    // links still need it.
    for (int32_t j = 1; j < n; ++j)
        m_kernel->addRef(buffer);
    for (int32_t j = 0; j < n; ++j) {
        CAudioProcessRing* ring = m_links[j].block ? m_links[j].block->slot(channel) : nullptr;
        if (ring)
            ring->push(buffer, frames);
        else
            m_kernel->releaseBuffer(buffer);
    }
}

// --- Link states ------------------------------------------------------------------------

CAudioProcessBlockRecord* CAudioProcessBase::renewForwardBlock(CAudioProcessSourceView* view, double rate) {
    // Each record that goes releases its buffers when it leaves the queue,
    // newest first; the last one to go is kept (reset) and becomes the new
    // record, so that a re-prepare reuses its storage.
    std::unique_ptr<CAudioProcessBlockRecord> spare;
    while (!view->blocks.isEmpty()) {
        const int32_t last = view->blocks.count() - 1;
        CAudioProcessBlockRecord* newest = view->blocks[last];
        // A record whose rings are all queued stays, together with the older ones, and the new
        // record is appended behind it, so the reader reaches the new layout only after the data
        // of the old one.
        if (newest->allRingsQueued())
            break;
        view->blocks.setCount(last);
        newest->reset(rate);
        spare.reset(newest);
    }
    return spare ? view->appendBlock(spare.release()) : view->appendBlock(rate);
}

// Does for a writer known only by its time what newQueue does for a process. The port keeps the
// source; the caller gets only the view to write through.
CAudioProcessSourceView* CAudioProcessBase::openInputSource(uint32_t portNumber, uint32_t fromPort, double writerTime) {
    const double offset = writerTime - time();
    if (std::fabs(offset) >= kTimeEpsilon)
        ++m_realignCount;
    CAudioProcessPort* port = acquirePort(portNumber);
    port->connected = true;
    auto* source = new CAudioProcessSource(m_kernel, offset, fromPort, &port->sourceChanges);
    port->sources.add(source);
    m_isFlat = false;
    return &source->view;
}

void CAudioProcessBase::realignSources() {
    for (CAudioProcessPort* port : m_ports) {
        for (CAudioProcessSource* source : port->sources) {
            // Only a source that starts later than this process needs frames in front; a zero or
            // negative result is skipped. An offset of 0.01 s at 48000 Hz gives 480 frames.
            int32_t n = roundHalfAway(source->timeOffset * source->rate);
            if (n <= 0)
                continue;
            // One node cannot hold more frames than a reference's offset
            // can address.
            n = std::min(n, kMaxNodeFrames);
            const int32_t heads = std::min(static_cast<int32_t>(source->ringCount), source->headCount);
            CAudioProcessBlockRecord* oldest = source->view.oldestBlock();
            for (int32_t k = 0; k < heads; ++k) {
                const CAudioProcessNode* head = source->heads[k];
                const uint32_t ch = head->channel;
                const CZEPTABufferRef lead = m_kernel->acquireBuffer(n * static_cast<int32_t>(sizeof(double)));
                int64_t m = 0;
                for (const CAudioProcessSource* other : port->sources) {
                    if (other != source)
                        m = std::max(m, other->queuedFrames(ch));
                }
                // The lead-in is silent for as long as the port's other sources have frames queued
                // on this channel, and holds the source's first sample after that. With n = 480
                // and 300 frames queued elsewhere, 300 zeros are followed by 180 held frames.
                const int32_t zeros = static_cast<int32_t>(std::min<int64_t>(m, n));
                // Without data at the head there is no first sample to
                // repeat: the lead-in is silent.
                const int32_t held = head->frames > 0 ? n - zeros : 0;
                if (n - held > 0)
                    m_kernel->submitOp(ZEPTA_fill0, static_cast<uint32_t>(n - held), 0.0, {lead});
                if (held > 0)
                    m_kernel->submitOp(ZEPTA_filld, static_cast<uint32_t>(held), 0.0,
                                       {zeptaAdvance(lead, n - held), head->buffer});
                if (source->leadInTable == nullptr) {
                    source->leadInTable =
                        static_cast<CZEPTABufferRef*>(CMemoryPool::alloc(32 * sizeof(CZEPTABufferRef)));
                    std::fill(source->leadInTable, source->leadInTable + 32, kZEPTANoBuffer);
                }
                // Remembered so that alignInputLatencies can tell this buffer from real data and
                // leaves it undelayed.
                if (ch < 32)
                    source->leadInTable[ch] = lead;
                oldest->rings[k]->pushFront(lead, n);
            }
            // The heads were read before the lead-in went in front of them, so they are fetched
            // again. A lead-in shorter than the planned step shortens the step for the whole
            // process.
            source->refreshHeads();
            source->readyFrames = source->headCount > 0 ? source->heads[0]->frames : 0;
            if (source->readyFrames > 0)
                m_stepLength = std::min(m_stepLength, source->readyFrames);
            // Clearing the offset keeps a later realignment from padding the same source twice.
            source->timeOffset = 0.0;
        }
    }
}

bool CAudioProcessBase::rebuildChannels(CAudioProcessPort* port, bool& flat, bool& sourceMet) {
    // Channel groups by slot (the channel index, channel & 15): size and
    // group stamp of the first member.
    static_assert(CAudioProcessPort::kMaxChannels == 16, "one slot per channel index");
    int32_t sizes[CAudioProcessPort::kMaxChannels] = {};
    uint32_t stamps[CAudioProcessPort::kMaxChannels] = {};
    // Bit s: slot s has a member (the passes below visit only those).
    uint32_t usedSlots = 0;
    int32_t total = 0;
    // First of two passes: this one finds the used slots and counts their members, the second
    // collects them slot by slot. Both apply the same tests to the same heads, so the contributors
    // stored for a slot equal the pointers added for it, which sumChannels depends on.
    for (CAudioProcessSource* source : port->sources) {
        const int32_t heads = std::min(static_cast<int32_t>(source->ringCount), source->headCount);
        for (int32_t k = 0; k < heads; ++k) {
            // The first head found on any port sets the process rate. The flag is shared between
            // the calls for all ports, so later sources do not change it.
            if (!sourceMet) {
                sourceMet = true;
                resetRate(source->rate);
            }
            const CAudioProcessNode* n = source->heads[k];
            if (!source->ownsChannel(n->channel))
                continue;
            if (static_cast<int32_t>(n->latency) > static_cast<int32_t>(m_inputLatency) && !isUnaligned(port))
                m_inputLatency = n->latency;
            // The lower four bits name the slot and the bits above them are dropped: channel 18 =
            // 16 + 2 lands in slot 2, together with channel 2 of another source.
            const uint32_t slot = n->channel & 15u;
            if (sizes[slot] == 0) {
                stamps[slot] = n->group;
                usedSlots |= 1u << slot;
            } else if (stamps[slot] != n->group) {
                // The first member fixes the group of the slot. A head with another group stamp is
                // not counted here and is not collected below, so it does not enter the sum.
                continue;
            }
            ++sizes[slot];
            ++total;
        }
    }
    port->reserveChannels(std::popcount(usedSlots));
    bool changed = false;
    int32_t j = 0;
    port->channelSources.setCount(0);
    port->channelSources.reserve(total);
    // Clearing the lowest set bit in each round visits the used slots in rising order: for binary
    // 100101 these are 0, 2 and 5. The entries are thus packed without gaps, and entry j need not
    // be slot j.
    for (uint32_t rest = usedSlots; rest != 0; rest &= rest - 1) {
        const uint32_t slot = uint32_t(std::countr_zero(rest));
        CAudioProcessChannel& e = port->channels[j];
        // Compared before the entry is overwritten, since it still holds the layout of the
        // previous update.
        if (e.channel != slot || e.group != stamps[slot])
            changed = true;
        e.channel = slot;
        e.group = stamps[slot];
        e.latency = m_inputLatency;
        e.contributors = static_cast<uint32_t>(sizes[slot]);
        if (sizes[slot] > 1)
            flat = false;
        for (CAudioProcessSource* source : port->sources) {
            const int32_t heads = std::min(static_cast<int32_t>(source->ringCount), source->headCount);
            for (int32_t k = 0; k < heads; ++k) {
                const CAudioProcessNode* n = source->heads[k];
                if (source->ownsChannel(n->channel) && (n->channel & 15u) == slot && n->group == stamps[slot])
                    port->channelSources.add(&source->heads[k]);
            }
        }
        port->buffers[j] = &e;
        ++j;
    }
    if (j == 0)
        flat = false;
    if (j != port->channelCount)
        changed = true;
    // Entries past the new count are marked unused, so a slot that comes back later differs from
    // what is stored and is reported as a change.
    for (int32_t m = j; m < port->channelCapacity(); ++m)
        port->channels[m].channel = kNoChannel;
    port->channelCount = j;
    return changed;
}

void CAudioProcessBase::rebuildFlatLists() {
    m_flatSources.setCount(0);
    m_flatChannelLinks.setCount(0);
    for (CAudioProcessPort* port : m_ports) {
        for (CAudioProcessSource* source : port->sources)
            m_flatSources.add(source);
        // Indexing channelSources by k works only because every slot has one contributor in the
        // flat case; with sums the contributor index would run ahead of the slot index.
        for (int32_t k = 0; k < port->channelCount; ++k)
            m_flatChannelLinks.add({port->channelSources[k], &port->buffers[k]});
    }
    m_flatSources.add(nullptr);
    m_flatChannelLinks.add({nullptr, nullptr});
}

bool CAudioProcessBase::updateLinkStates() {
    // Lead-ins go in before anything is read from the heads, because they change the heads, the
    // ready frames and possibly the step length.
    if (m_realignCount > 0) {
        m_realignCount = 0;
        realignSources();
    }
    const uint32_t oldLatency = m_inputLatency;
    const double oldRate = sampleRate;
    m_pendingLinkChanges = 0;
    m_inputLatency = 0;
    bool changed = false;
    bool flat = true;
    bool sourceMet = false;
    for (int32_t pi = 0; pi < m_ports.count();) {
        CAudioProcessPort* port = m_ports[pi];
        // Drained sources whose link or forward is gone.
        for (int32_t s = 0; s < port->sources.count();) {
            CAudioProcessSource* source = port->sources[s];
            // Both conditions are needed: an inactive source with frames still has sound to
            // deliver, and an active one without frames may get more. After a removal the index
            // stays, since the next source has moved into its place.
            if (!source->active && source->readyFrames == 0) {
                std::unique_ptr<CAudioProcessSource> drained(source);
                port->sources.removeAt(s);
            } else {
                ++s;
            }
        }
        if (port->forwardCount == 0 && port->sources.isEmpty())
            port->connected = false;
        // Port 0 is kept even when nothing is connected to it. Any other port goes once it has
        // neither sources nor forwards, and m_mainInput is checked so that it cannot point at a
        // deleted port.
        if (!port->connected && port->number != 0) {
            std::unique_ptr<CAudioProcessPort> removed(port);
            m_ports.removeAt(pi);
            if (m_mainInput == port)
                m_mainInput = nullptr;
            removed.reset();
            changed = true;
            continue;
        }
        if (rebuildChannels(port, flat, sourceMet))
            changed = true;
        ++pi;
    }
    if (!sourceMet) {
        // No source had a head to read a rate from, so a fixed 44100 Hz is used. The forwards
        // renewed below get their new records at this rate.
        resetRate(44100.0);
    }
    // The input latency in seconds, by which events are applied later so that they meet the
    // delayed audio: 480 frames at 48000 Hz give 0.01 s.
    m_timeShift = m_useTimeShift ? static_cast<double>(m_inputLatency) / sampleRate : 0.0;
    for (CAudioProcessPort* port : m_ports) {
        // Only ports whose sources changed get new forward records; the others keep theirs. This
        // runs after the loop over all ports because the records need the final sample rate.
        if (port->sourceChanges == 0)
            continue;
        port->sourceChanges = 0;
        for (uint32_t j = 0; j < port->forwardCount; ++j) {
            CAudioProcessForward& forward = port->forwards[j];
            forward.block = renewForwardBlock(forward.view, sampleRate);
            for (int32_t k = 0; k < port->channelCount; ++k) {
                const CAudioProcessChannel& e = port->channels[k];
                forward.block->addRing(e.channel, e.group, e.latency, ringRoom());
            }
        }
    }
    m_isFlat = flat && !m_ports.isEmpty() && !m_ports[0]->sources.isEmpty();
    // The forward list copies block pointers, so it is rebuilt only after the forwards above have
    // received their new records.
    if (m_isFlat) {
        rebuildFlatLists();
        rebuildForwardList();
    }
    // A new rate makes the existing delay lines start over and counts as a structural change even
    // if the channel layout is the same.
    if (sampleRate != oldRate) {
        alignInputLatencies(true);
        return true;
    }
    alignInputLatencies(false);
    return changed || m_inputLatency != oldLatency;
}

// --- Delays ---------------------------------------------------------------------------------

void CAudioProcessBase::submitDelayOps(CAudioProcessDelayLine* line) {
    // The target is the address of a source's head pointer, so this reads the node that is at the
    // head in the present step, not the one from when the line was set up.
    CAudioProcessNode* n = line->target ? *line->target : nullptr;
    if (n == nullptr || n->frames <= 0 || !CZEPTAContext::isValid(n->buffer))
        return;
    const CZEPTABufferRef r = n->buffer;
    const int32_t step = std::min(m_stepLength, n->frames);
    const bool hold = line->fresh && line->useHold;
    if (m_kernel->descriptor(zeptaBufferIndex(r)).refCount == 1) {
        // Only this node holds the buffer: delay in place.
        if (hold) {
            if (step == 0)
                return;
            // The first sample is saved before the line runs, because delaying in place overwrites
            // the buffer it is read from.
            m_kernel->submitOp(ZEPTA_copy, 1, 0.0, {line->holdBuffer(), r});
        }
        line->submit(r, r, step);
        return;
    }
    // Another holder shares the buffer: the node gets a private copy whose
    // first step frames are delayed and whose rest is copied as it is.
    const CZEPTABufferRef copy = m_kernel->acquireBuffer(n->frames * static_cast<int32_t>(sizeof(double)));
    if (copy == kZEPTANoBuffer)
        return;
    if (hold && step != 0)
        m_kernel->submitOp(ZEPTA_copy, 1, 0.0, {line->holdBuffer(), r});
    if (step != 0)
        line->submit(r, copy, step);
    // Frames past the step stay undelayed, for the line must take them in order in a later step.
    // With a node of 512 frames and a step of 200, 200 are delayed and 312 copied. If the copy is
    // still unshared by then, the next step delays it in place.
    if (n->frames > step)
        m_kernel->submitOp(ZEPTA_copy, static_cast<uint32_t>(n->frames - step), 0.0,
                           {zeptaAdvance(copy, step), zeptaAdvance(r, step)});
    m_kernel->releaseBuffer(r);
    n->buffer = copy;
}

bool CAudioProcessBase::isUnaligned(const CAudioProcessPort* port) const {
    // The mask has 32 bits, so a port numbered 32 or higher cannot be listed and counts as
    // aligned. Testing the number first also avoids a shift by more than the width of the type,
    // which is undefined.
    return port->number < 32 && ((m_unalignedPorts >> port->number) & 1u) != 0;
}

// Delays each source channel that is ahead of the slowest input. Lines are first marked unused,
// those still needed are marked again, and the rest are deleted at the end. With an input latency
// of 256 and a head of latency 64, the line gets a delay of 192; a head that already has the full
// latency needs no line.
void CAudioProcessBase::alignInputLatencies(bool rateChanged) {
    // The list of lines in use is rebuilt in the same pass: port, source
    // and channel slot order. Nothing below reads it before then.
    m_delayLines.setCount(0);
    for (CAudioProcessPort* port : m_ports) {
        if (isUnaligned(port))
            continue;
        for (CAudioProcessSource* source : port->sources) {
            // Most sources hold no line: then the sweep below has nothing to do.
            bool holdsLines = false;
            for (CAudioProcessDelayLine* line : source->delayLines) {
                if (line) {
                    line->inUse = false;
                    holdsLines = true;
                }
            }
            int32_t leadIns = 0;
            const int32_t heads = std::min(static_cast<int32_t>(source->ringCount), source->headCount);
            for (int32_t k = 0; k < heads; ++k) {
                const CAudioProcessNode* h = source->heads[k];
                if (source->leadInTable && h->channel < 32) {
                    // A lead-in at the head is left undelayed and keeps the table alive. Once
                    // another buffer is at the head the entry is forgotten, and when no lead-in is
                    // left at any head the table is freed.
                    if (source->leadInTable[h->channel] == h->buffer) {
                        ++leadIns;
                        continue;
                    }
                    source->leadInTable[h->channel] = kZEPTANoBuffer;
                }
                if (!source->ownsChannel(h->channel))
                    continue;
                const int32_t d = static_cast<int32_t>(m_inputLatency) - static_cast<int32_t>(h->latency);
                if (d < 1)
                    continue;
                CAudioProcessDelayLine*& line = source->delayLines[h->channel & 15u];
                holdsLines = true;
                if (line == nullptr) {
                    line = new CAudioProcessDelayLine(m_kernel, CAudioProcessDelayLine::kInputChunkFrames,
                                                      CAudioProcessDelayLine::kInputCrossfadeFrames, 0.0, true);
                    line->reset();
                    line->resize(line->requiredChunkCount(line->delay));
                } else if (rateChanged) {
                    line->reset();
                }
                // Stores the address of the head pointer rather than the node, because the head
                // moves on with each step while its place in the array is what submitDelayOps
                // reads.
                line->target = &source->heads[k];
                line->setDelay(d);
                line->inUse = true;
            }
            if (leadIns == 0 && source->leadInTable) {
                CMemoryPool::free(source->leadInTable);
                source->leadInTable = nullptr;
            }
            if (!holdsLines)
                continue;
            for (CAudioProcessDelayLine*& line : source->delayLines) {
                if (line && !line->inUse) {
                    std::unique_ptr<CAudioProcessDelayLine> unused(line);
                    line = nullptr;
                } else if (line) {
                    m_delayLines.add(line);
                }
            }
        }
    }
    m_delayLines.add(nullptr);
}

void CAudioProcessBase::applyDueBindings() {
    // Events reach bindings; a process without bindings leaves them to its
    // hook.
    if (!m_bindings.isEmpty()) {
        const CParamChangeList::Node* prev = nullptr;
        const CParamChangeList::Node* node = events.head();
        while (node) {
            // Events that are not due stay in the list in their order, and prev remembers the last
            // one kept. The list is searched to its end, so a due event behind a later one is
            // still found.
            if (!(node->record->time() < m_eventLimit)) {
                prev = node;
                node = node->next;
                continue;
            }
            // Takes out the node behind prev, or the head when prev is null. The walk then goes on
            // from prev and not from the removed node.
            CParamChangeRecord* record = events.takeAfter(prev);
            if (auto* bound = m_bindings.find(static_cast<const void*>(record->target()))) {
                CAudioProcessParamBinding& binding = bound->value;
                binding.storage.applyUpdate(paramUpdateOf(*record));
                // Each group sets one bit, folded at 32: group 35 gives bit 3, the same as group
                // 3. An update for all groups sets the whole mask.
                if (binding.changedMask) {
                    const uint32_t group = uint32_t(record->group());
                    *binding.changedMask |= group == CAudioParamUpdate::kAllGroups ? 0xFFFFFFFFu : 1u << (group % 32u);
                }
                m_bindingsChanged = true;
            }
            record->release();
            node = prev ? prev->next : events.head();
        }
    }
}

void CAudioProcessBase::absorbDueEvents() {
    // Applies the events that a dispatch at this time would apply, but leaves timed flags alone
    // and does not call preparePorts. The changed masks stay set until the next dispatch.
    m_eventLimit = std::min(time() + m_samplePeriod - m_timeShift, m_eventsHeldFrom);
    applyDueBindings();
    // The hook of the next step runs for what was taken here.
    if (m_bindingsChanged)
        m_paramsChanged = true;
}

void CAudioProcessBase::dispatchParamEvents() {
    // Listeners bound on another thread join first (a process bound there
    // and wired in this block takes its first values before it runs).
    if (m_context && m_context->collector)
        m_context->collector->serveJoins();
    m_eventLimit = time() + m_samplePeriod;

    // Timed flags: the due ones fire; the others keep their order.
    TimedFlag* prevFlag = nullptr;
    // Flags are compared with the unshifted limit, as they are set in the time of this process.
    // Fired nodes go to the free list, so queueTimedFlag can use them again without a new chunk.
    for (TimedFlag* node = m_timedFlagHead; node;) {
        TimedFlag* next = node->next;
        if (node->time < m_eventLimit) {
            *node->flag = true;
            if (prevFlag)
                prevFlag->next = next;
            else
                m_timedFlagHead = next;
            if (m_timedFlagTail == node)
                m_timedFlagTail = prevFlag;
            node->next = m_timedFlagFreeList;
            m_timedFlagFreeList = node;
        } else {
            prevFlag = node;
        }
        node = next;
    }

    // Events are held back by the latency shift: at time 1.0 with a shift of 0.01, only those
    // before 0.99 plus one sample period are due. Events from m_eventsHeldFrom on stay in the list
    // whatever the time.
    m_eventLimit = std::min(m_eventLimit - m_timeShift, m_eventsHeldFrom);
    applyDueBindings();

    preparePorts();

    if (m_bindingsChanged) {
        m_bindingsChanged = false;
        for (auto it = m_bindings.begin(); !it.atEnd(); ++it) {
            if (it->value.changedMask)
                *it->value.changedMask = 0;
        }
    }
    structureChanged = false;

    // The step ends where the next pending time begins (held events pend
    // for no step).
    double next = INFINITY;
    // The flags are kept in the order they were queued, not by time, so the whole list has to be
    // searched for the earliest one.
    for (const TimedFlag* node = m_timedFlagHead; node; node = node->next)
        next = std::min(next, node->time);
    bool pending = m_timedFlagHead != nullptr;
    for (const CParamChangeList::Node* node = events.head(); node; node = node->next) {
        if (node->record->time() < m_eventsHeldFrom) {
            // The shift is added back to turn the event's time into the moment at which this
            // process applies it, matching the limit used above.
            next = std::min(next, node->record->time() + m_timeShift);
            pending = true;
        }
    }
    // Stays set while anything is pending, so the next step dispatches again even if no new event
    // arrives.
    m_paramsChanged = pending;
    if (!m_paramsChanged)
        return;

    // Clamped before conversion: a NaN or a time behind the step gives 1.
    const double frames = (next - time()) * sampleRate;
    if (!(frames > 1.0)) {
        m_stepLength = 1;
        return;
    }
    if (frames >= double(m_stepLength))
        return;
    // Shortens the step so that the next one begins at the pending time: 0.005 s ahead at 48000 Hz
    // cuts a step of 512 frames to 240. The step is not lengthened, and it does not fall below one
    // frame.
    m_stepLength = std::max(1, std::min(m_stepLength, roundHalfAway(frames)));
}

// The flag is written through the pointer in a later dispatch, so it has to stay in existence
// until it has fired or this process is gone.
void CAudioProcessBase::queueTimedFlag(double when, bool* flag) {
    if (!m_timedFlagFreeList) {
        auto* chunk = static_cast<TimedFlag*>(CMemoryPool::alloc(sizeof(TimedFlag) * kTimedFlagChunk));
        m_timedFlagChunks.add(chunk);
        // Running backwards leaves the first node of the chunk at the head of the free list, so
        // nodes are handed out in memory order. They are not freed singly; the destructor frees
        // whole chunks.
        for (int32_t i = kTimedFlagChunk - 1; i >= 0; --i) {
            chunk[i].next = m_timedFlagFreeList;
            m_timedFlagFreeList = &chunk[i];
        }
    }
    TimedFlag* node = m_timedFlagFreeList;
    m_timedFlagFreeList = node->next;
    node->time = when;
    node->flag = flag;
    node->next = nullptr;
    if (m_timedFlagTail)
        m_timedFlagTail->next = node;
    else
        m_timedFlagHead = node;
    m_timedFlagTail = node;
    m_paramsChanged = true;
}

// --- Parameter binding -------------------------------------------------------------

void CAudioProcessBase::bindParam(uint32_t index, CAudioProcessParamBinding** binding, uint32_t* changedMask) {
    // The range test keeps the conversion to int32_t below from turning a large index into a
    // negative one. For an unknown index nothing is bound and the caller's pointer is left as it
    // was.
    if (!m_bindingDef || index > uint32_t(INT32_MAX))
        return;
    if (CAudioParamAllocDef* alloc = m_bindingDef->findParamAlloc(int32_t(index)))
        bindModuleParam(alloc, binding, changedMask);
}

void CAudioProcessBase::bindModuleParam(CAudioParamAllocDef* alloc, CAudioProcessParamBinding** binding,
                                        uint32_t* changedMask) {
    if (!alloc)
        return;
    // The definition gives the default for binding to group 0 or element 0. The parameter's own
    // scope overrides each of the two separately, and only where it states a value.
    bool g0 = m_bindingDef && m_bindingDef->bindsGroup0();
    bool e0 = m_bindingDef && m_bindingDef->bindsElement0();
    if (const CAudioParamScopeDef* scope = alloc->scope()) {
        if (scope->hasGroup0())
            g0 = scope->isGroup0();
        if (scope->hasElement0())
            e0 = scope->isElement0();
    }

    CAudioParamCollector* collector = m_context ? m_context->collector : nullptr;
    const CAudioParamDef* paramDef = alloc->paramDef();
    // The full name is name + "." + the parameter's name. A remapped name
    // reaches its target; so does a name a registry defines and one whose
    // definition is global. The collector keeps the answer under the
    // allocation, which every band, group and copy of the definition binds
    // again under the same name.
    CAudioParam* param =
        collector ? collector->acquireBindableParam(alloc, m_name ? *m_name : CString::empty(), alloc->paramName(),
                                                    paramDef && paramDef->info().isGlobal())
                  : nullptr;
    if (param) {
        bool added = false;
        auto* node = m_bindings.getOrAdd(param, &added);
        if (binding)
            *binding = &node->value;
        if (!added)
            return; // bound before: the caller shares the existing binding
        CAudioProcessParamBinding& b = node->value;
        b.changedMask = changedMask;
        b.param = param;
        b.wholeGroup = g0;
        b.wholeElement = e0;
        // -1 stands for no restriction, the value listenParam also passes when all groups are
        // forced. A group-scoped process with index 3 listens to group 3 only; one that is not
        // group-scoped takes all groups.
        const int32_t group = m_isGroupScoped && !m_useAllParamGroups && !g0 ? int32_t(m_groupIndex) : -1;
        const int32_t element = m_useAllParamElements || e0 ? -1 : int32_t(m_elementIndex);
        // The listener is given the address of the binding's storage, and callers hold pointers to
        // the binding itself, so a binding must not move inside m_bindings once it has been added.
        CAudioParamListener* listener =
            collector->addListener(param, &events, &b.storage, &m_paramsChanged, group, element);
        listener->nextInProcess = m_listenerChain;
        m_listenerChain = listener;
        return;
    }

    // A placeholder: a key no parameter can have, in cells that never move.
    ++m_placeholderCount;
    // The count has just been raised, so the index is the count minus one. The first placeholder
    // gets chunk 0, cell 0, and the one after kPlaceholderChunk of them gets chunk 1, cell 0. The
    // address of the cell is the key, which keeps placeholders distinct from each other.
    const uint32_t chunk = (m_placeholderCount - 1) / kPlaceholderChunk;
    while (uint32_t(m_placeholderChunks.count()) <= chunk)
        m_placeholderChunks.add(static_cast<uint32_t*>(CMemoryPool::alloc(sizeof(uint32_t) * kPlaceholderChunk)));
    const void* key = &m_placeholderChunks[int32_t(chunk)][(m_placeholderCount - 1) % kPlaceholderChunk];
    auto* node = m_bindings.getOrAdd(key);
    CAudioProcessParamBinding& b = node->value;
    b.changedMask = changedMask;
    b.param = key;
    if (binding)
        *binding = &b;
    // No listener feeds a placeholder, so its storage is filled from the parameter's definition,
    // and getParamValue can read the defaults from there.
    if (paramDef)
        b.storage.assignFromParam(paramDef->info(), m_groupIndex, m_elementIndex);
    b.wholeGroup = g0;
    b.wholeElement = e0;
}

void CAudioProcessBase::listenParam(const CString& paramName, CAudioProcessParamBinding& record, bool forceAllElements,
                                    bool forceAllGroups) {
    CAudioParamCollector* collector = m_context ? m_context->collector : nullptr;
    if (!collector)
        return;
    CAudioParam* param = collector->acquireRemappedParam(paramName);
    record.param = param;
    const bool g0 = m_bindingDef && m_bindingDef->bindsGroup0();
    const bool e0 = m_bindingDef && m_bindingDef->bindsElement0();
    record.wholeGroup = g0;
    record.wholeElement = e0;
    const int32_t group = forceAllGroups || g0 ? -1 : int32_t(m_groupIndex);
    const int32_t element = forceAllElements || e0 ? -1 : int32_t(m_elementIndex);
    // The record belongs to the caller and is not entered in m_bindings. The listener is given the
    // address of its storage, so the record must stay in place until the listener is released by
    // stopListening or the destructor.
    CAudioParamListener* listener =
        collector->addListener(param, &events, &record.storage, &m_paramsChanged, group, element);
    listener->nextInProcess = m_listenerChain;
    m_listenerChain = listener;
}

double CAudioProcessBase::getParamValue(const CAudioProcessParamBinding& binding, double defaultValue) const {
    const CAudioParamStorage& storage = binding.storage;
    if (!storage.formatValid())
        return defaultValue; // nothing received yet; without a group of its own, the defaults
    // Three sources are tried in turn: the value for this group and element, the storage's default
    // for the element, and the caller's default. A binding for the whole group or element reads
    // index 0 instead of the process's own index.
    const int32_t g = binding.wholeGroup ? 0 : int32_t(m_groupIndex);
    const int32_t e = binding.wholeElement ? 0 : int32_t(m_elementIndex);
    if (g >= 0 && e >= 0) {
        if (const double* v = storage.elementValues(g, e))
            return v[0];
    }
    if (const double* v = storage.defaultElement(e < 0 ? 0 : e))
        return v[0];
    return defaultValue;
}

void CAudioProcessBase::moveParamFiltersTo(CAudioProcessBase& to) {
    // Without this test the loop would append to the list it is walking, and setCount(0) would
    // then drop the filters.
    if (&to == this)
        return;
    for (CAudioParamFilter* filter : m_paramFilters)
        to.m_paramFilters.add(filter);
    // Clears the pointers without deleting the filters, which now belong to the other process.
    // Using deleteAll here would leave that process with dangling pointers.
    m_paramFilters.setCount(0);
}

CError CAudioProcessBase::addParamFilter(CAudioParamFilterDef* def) {
    // A null definition counts as success, as there is nothing to add.
    if (!def)
        return nullptr;
    std::unique_ptr<CAudioParamFilter> filter(def->createFilter());
    const CString& base = m_name ? *m_name : CString::empty();
    // Turns the definition's names into full ones using this process's name as the base. Without a
    // binding definition the names are used unchanged.
    auto resolve = [&](const CStringPtrArray& from, CStringPtrArray& to) {
        for (const CString* n : from)
            to.add(m_bindingDef ? m_bindingDef->resolveParamName(*n, base) : *n);
    };
    CStringPtrArray sources;
    CStringPtrArray dests;
    resolve(def->sourceNames(), sources);
    resolve(def->destNames(), dests);
    CAudioParamCollector* collector = m_context ? m_context->collector : nullptr;
    if (CError error = filter->init(def, collector, sources, dests)) {
        // The filter is destroyed before the error is wrapped, so a failed init adds nothing to
        // m_paramFilters. On success the filter is attached at the current time first, and only
        // then does the list take it over.
        filter.reset();
        return makeError(std::move(error), kReportedPath, kLineAddParamFilter, base, CString::empty());
    }
    filter->attach(time());
    m_paramFilters.add(filter.release());
    return nullptr;
}

} // namespace brm
