/*
 * Keeps a tree of copies, layers and items matched to the channels on the stack's input and to the
 * stack parameter, then runs the processes in it. applyStructure edits the tree and flattens it
 * into two lists that end in a null entry: one names the processes in run order, the other pairs
 * input slots with the rings that receive them. processBlock walks these lists for each step:
 * feed, run, advance the time, commit. Structure changes come through preparePorts, or through
 * processBlock when an earlier change had to wait for the build locks. Code that deletes processes
 * first unlinks them, and bumps the generation counter so that a layout snapshot naming them is
 * refused.
 */
#include "Audio/Graph/CAudioProcessStack.h"

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CParamChangeRecord.h"
#include "Core/Text/CDebugLogRecord.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Rounding.h"

#include <cmath>
#include <cstring>

namespace brm {

namespace {

CAudioProcessBase* makeStack() { return new CAudioProcessStack; }

// Looks at the first channelCount entries; what lies beyond them is left over from earlier
// layouts.
bool hasChannel(const CAudioProcessStackPort& entry, uint32_t c) {
    for (uint32_t j = 0; j < entry.channelCount; ++j) {
        if (entry.channels[j] == c)
            return true;
    }
    return false;
}

} // namespace

CAudioProcessStack::CAudioProcessStack() : CAudioProcessBase(false) {
    // -1 stands for "no copy", since 0 would name the first copy.
    for (int32_t& g : groupToCopy)
        g = -1;
    // The walkers of both lists stop at a null entry and never ask for a count, so even an empty
    // list must hold its end mark.
    runList.add(nullptr);
    feedTable.add({nullptr, nullptr});
}

CAudioProcessStack::~CAudioProcessStack() {
    // Its own listener first (the stack parameter's storage is a member,
    // destroyed before the base's destructor would release it).
    CAudioProcessBase::stopListening();
    // Both lists merely borrow pointers into the copies, so they are dropped before the processes
    // and rings they name.
    feedTable.setCapacity(0);
    runList.setCapacity(0);
    copies.deleteAll();
    // Retired items have left their copies, so deleting the copies does not reach them.
    retired.deleteAll();
}

void CAudioProcessStack::provideFactory() { CAudioProcessDefBase::setStackFactory(&makeStack); }

CError CAudioProcessStack::init() {
    // Without a stack parameter, the null param makes depthFor answer 1 and makes applyParamEvents
    // match no event.
    if (!definition()->stackParam.isEmpty())
        listenParam(CAudioProcessDefBase::resolveName(definition()->stackParam, name() ? *name() : CString::empty()),
                    stackStorage, false, false);
    else
        stackStorage.param = nullptr;
    // Both lists go back to their end marks alone, so nothing is fed or run until applyStructure
    // has filled them.
    runList.setCount(0);
    runList.add(nullptr);
    feedTable.setCount(0);
    feedTable.add({nullptr, nullptr});
    return nullptr;
}

void CAudioProcessStack::prepare() {
    CAudioProcessBase::prepare();
    for (CAudioProcessBase** p = runList.data(); *p; ++p)
        (*p)->prepare();
}

void CAudioProcessStack::preparePorts() { applyParamEvents(); }

// One pass of the loop handles one step of stepLength(). It ends when commitBlock returns true or
// when scheduleBlock has no further step.
void CAudioProcessStack::processBlock() {
    // Where the locks are busy, the retired items simply stay for a later block; they are already
    // unlinked and no longer in runList.
    if (!retired.isEmpty()) {
        // Deleting processes drops their remaps: under the locks.
        CAudioParamCollector::BuildScope build(collector());
        if (build.held()) {
            // A snapshot may still name the processes about to go, so its generation has to be
            // outdated before they are deleted.
            m_generation.fetch_add(1, std::memory_order_relaxed);
            retired.deleteAll();
        }
    }
    prefetchFirstRecords(runList.data());
    if (!scheduleBlock())
        return;
    for (;;) {
        // This scope tests the locks before the lists are rebuilt, so a step that finds them busy
        // goes on with the present structure. applyStructure opens its own scope inside this one,
        // and both end before the feeding starts.
        if (buildDue) {
            // Only once the locks are free: a change made without them
            // already follows the input.
            CAudioParamCollector::BuildScope build(collector());
            if (build.held())
                applyStructure();
        }
        for (const CAudioProcessStackFeed* feed = feedTable.data(); feed->ring; ++feed) {
            // The table holds the address of the port's slot and not the node in it, so the
            // current buffer is read afresh at each step. A slot without a node feeds nothing.
            const CAudioProcessNode* n = *feed->buffer;
            if (n == nullptr)
                continue;
            kernel()->addRef(n->buffer);
            feed->ring->push(n->buffer, stepLength());
        }
        // Feeding comes first so that the first layer finds this step's input in its queues, and
        // the time moves on only after the processes have run.
        runInOrder(runList.data());
        advanceTime();
        if (commitBlock() || !scheduleBlock())
            return;
    }
}

// Walks the copies and not runList, which is stale while a structure change is under way. Retired
// items need no visit: they were unlinked before discardItem took them, and it stopped their
// listening.
void CAudioProcessStack::unlinkAll() {
    for (CAudioProcessStackCopy* copy : copies) {
        for (CAudioProcessStackLayer* layer : copy->layers) {
            for (CAudioProcessStackItem* item : layer->items) {
                if (item->process)
                    item->process->unlinkAll();
            }
        }
    }
    CAudioProcessBase::unlinkAll();
}

void CAudioProcessStack::stopListening() {
    for (CAudioProcessStackCopy* copy : copies)
        for (CAudioProcessStackLayer* layer : copy->layers)
            for (CAudioProcessStackItem* item : layer->items)
                if (item->process)
                    item->process->stopListening();
    CAudioProcessBase::stopListening();
}

// The copy's own group value wins, then the template's first value, then 1. With rounding and
// limits, 2.5 gives 3 layers, 200 gives 128, -3 gives 0 and a NaN gives 1.
int32_t CAudioProcessStack::depthFor(uint32_t group) const {
    if (stackStorage.param == nullptr)
        return 1;
    const CAudioParamStorage& s = stackStorage.storage;
    double value = 1.0;
    if (s.formatValid()) {
        // A definition with isGroup0 set reads group 0 for every copy, so all copies get the same
        // depth.
        const int32_t g = definition()->isGroup0 ? 0 : int32_t(group);
        if (const double* v = s.groupValues(g))
            value = v[0];
        else if (s.templateCount() > 0)
            value = s.templateValues()[0];
    }
    if (!std::isfinite(value))
        return 1;
    const double r = platform::roundNearest(value);
    // The upper limit is checked while the value is still a double, because converting one beyond
    // the range of int32_t is undefined.
    if (r > double(kMaxDepth))
        return kMaxDepth;
    return r < 0.0 ? 0 : int32_t(r);
}

void CAudioProcessStack::applyParamEvents() {
    bool applied = false;
    takeDueEvents([this, &applied](CParamChangeRecord& event) {
        // The null test matters when no stack parameter is bound: param is null then, and an event
        // without a target would otherwise match it.
        if (event.target() != nullptr && event.target() == stackStorage.param) {
            stackStorage.storage.applyUpdate(paramUpdateOf(event));
            applied = true;
        }
    });
    // Any one of the three reasons is enough. A step with none of them returns here, before a
    // BuildScope is opened, and so takes no lock.
    if (!applied && !structureChanged && !buildDue)
        return;
    applyStructure();
}

CAudioParamCollector* CAudioProcessStack::collector() const { return context() ? context()->collector : nullptr; }

// Runs in a fixed order: waiting processes, copies, the contents of each copy, then the feed
// table, which needs the final queues and port indexes. canBuild holds for this one call and tells
// makeItemProcess, discardItem and setCopyDepth whether they may make or delete processes.
void CAudioProcessStack::applyStructure() {
    // Processes made here bind parameters and add remaps under the parameter
    // side's locks, and deleting them drops remaps: in real time the locks
    // are only tried. Without them the structure follows the input and the
    // depth all the same, but new items wait without a process (buildDue)
    // and deleted ones wait in `retired`.
    CAudioParamCollector::BuildScope build(collector());
    canBuild = build.held();
    // Cleared before the work starts; makeItemProcess and setCopyDepth set it again if something
    // must still wait.
    buildDue = false;
    // A snapshot taken before this no longer describes the stack (held
    // locks let this change delete item processes).
    m_generation.fetch_add(1, std::memory_order_relaxed);
    // Waiting processes are made before items and layers are added, so that the new ones find a
    // process below them to link to.
    if (canBuild)
        makeWaitingItems();

    syncCopiesToGroups();
    // The old list may name processes that syncCopiesToGroups has just deleted. It is refilled
    // copy by copy and closed with its null before anyone walks it again.
    runList.setCount(0);
    for (CAudioProcessStackCopy* copy : copies)
        refreshCopy(copy);
    runList.add(nullptr);
    buildFeedTable();
    canBuild = false;
}

// The present flags serve as a to-do list: a copy that stays clears its flag, and the flags left
// over get new copies. With copies for groups 0 and 2 and input in groups 2 and 5, copy 0 is
// removed, copy 2 moves to index 0 and a copy for group 5 is added at index 1.
void CAudioProcessStack::syncCopiesToGroups() {
    // The groups present on the main input.
    bool present[kMaxGroups] = {};
    bool ignored = false;
    if (mainInput()) {
        for (int32_t k = 0; k < mainInput()->channelCount; ++k) {
            const uint32_t g = mainInput()->channels[k].group % 32u;
            if (g < kMaxGroups)
                present[g] = true;
            else
                ignored = true;
        }
    }
    // Posted: a structure change runs on the audio thread too.
    if (ignored)
        postDebugLog("process stack: channels of groups 8 and above ignored");

    // After a removal the next copy slides into index i, so i stays where it is.
    for (int32_t i = 0; i < copies.count();) {
        const uint32_t g = copies[i]->group;
        if (g < kMaxGroups && present[g]) {
            present[g] = false;
            ++i;
        } else {
            removeCopy(i);
        }
    }
    for (uint32_t g = 0; g < kMaxGroups; ++g) {
        if (!present[g])
            continue;
        // The new copy starts without ports, items or layers; refreshCopy fills it within the same
        // structure change.
        auto* copy = new CAudioProcessStackCopy;
        copy->group = g;
        copies.add(copy);
    }
    // Removals shift the indexes in copies, so the whole map is written again.
    for (int32_t& g : groupToCopy)
        g = -1;
    for (int32_t i = 0; i < copies.count(); ++i)
        groupToCopy[copies[i]->group] = i;
}

// Marks the port entries the stack still has and sweeps out the others. The channels are settled
// before the depth, because setCopyDepth makes one item per counted channel item and one queue
// slot per port entry. In a new copy, which has no layers until then, syncCopyPort merely counts.
void CAudioProcessStack::refreshCopy(CAudioProcessStackCopy* copy) {
    for (CAudioProcessStackPort& entry : copy->ports)
        entry.seen = false;
    for (const CAudioProcessPort* port : ports())
        syncCopyPort(copy, port);
    for (int32_t e = 0; e < copy->ports.count();) {
        if (copy->ports[e].seen) {
            ++e;
            continue;
        }
        // The port went: its channels no longer count, its queues end.
        const CAudioProcessStackPort entry = copy->ports[e];
        // Uncounting may remove items, so it comes before the walk over the items that are left.
        for (uint32_t j = 0; j < entry.channelCount; ++j)
            uncountChannel(copy, entry.channels[j]);
        if (!copy->layers.isEmpty()) {
            for (CAudioProcessStackItem* item : copy->layers[0]->items) {
                // A first-layer item's queues run parallel to the copy's port entries. The queue
                // is ended first and its slot then removed at the same index as the entry, or
                // later entries would point at the wrong queues.
                detachQueue(item, e);
                if (e < item->queues.count())
                    item->queues.removeAt(e);
            }
        }
        copy->ports.removeAt(e);
    }
    setCopyDepth(copy);
    if (!copy->layers.isEmpty()) {
        // Cleared so that buildFeedTable starts a new block on each queue it feeds.
        for (CAudioProcessStackItem* item : copy->layers[0]->items)
            item->feedMask = 0;
    }
    // Layer 0 goes first, so each process runs after the one that feeds it. Items without a
    // process are left out.
    for (CAudioProcessStackLayer* layer : copy->layers) {
        for (CAudioProcessStackItem* item : layer->items) {
            if (item->process)
                runList.add(item->process);
        }
    }
    // Entries keep the order in which they were first seen, while buildFeedTable counts in the
    // order of ports(). With entries made for ports 0, 2 and 1 and ports() listing 0, 1, 2, the
    // index reads 0, 2, 1.
    copy->portIndex.setCount(0);
    for (const CAudioProcessPort* port : ports()) {
        uint32_t index = 0;
        for (int32_t e = 0; e < copy->ports.count(); ++e) {
            if (copy->ports[e].port == port->number)
                index = uint32_t(e);
        }
        copy->portIndex.add(index);
    }
}

void CAudioProcessStack::forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) {
    for (CAudioProcessBase** p = runList.data(); *p; ++p)
        fn(arg, *p);
}

// Fills fixed arrays inside the stack, so nothing is allocated. Ports without channels take up no
// place.
void CAudioProcessStack::takeLayoutSnapshot() {
    CAudioProcessStackLayout& layout = m_layout;
    layout.complete = true;
    layout.portCount = 0;
    for (const CAudioProcessPort* port : ports()) {
        if (port->channelCount == 0)
            continue;
        if (layout.portCount == CAudioProcessStackLayout::kMaxPorts ||
            port->channelCount > CAudioProcessPort::kMaxChannels) {
            // A partial layout would build the wrong copies, so buildAheadLike refuses the whole
            // snapshot.
            layout.complete = false;
            break;
        }
        CAudioProcessStackLayout::Port& entry = layout.ports[layout.portCount++];
        entry.number = port->number;
        entry.channelCount = port->channelCount;
        for (int32_t k = 0; k < port->channelCount; ++k)
            entry.channels[k] = {port->channels[k].channel, port->channels[k].group, 0};
    }
    layout.itemCount = 0;
    for (const CAudioProcessStackCopy* copy : copies) {
        for (int32_t l = 0; l < copy->layers.count(); ++l) {
            const CPtrArray<CAudioProcessStackItem>& items = copy->layers[l]->items;
            for (int32_t i = 0; i < items.count(); ++i) {
                // Items that are left out do not make the snapshot incomplete: the twin still
                // builds its own item, but finds no namesake to build ahead from.
                if (items[i]->process == nullptr || layout.itemCount == CAudioProcessStackLayout::kMaxItems)
                    continue;
                layout.items[layout.itemCount++] = {items[i]->process, copy->group, l, i};
            }
        }
    }
    // Stamps the snapshot with the structure it describes; buildAheadLike accepts it only while
    // the live stack's counter still has this value.
    layout.generation = m_generation.load(std::memory_order_relaxed);
}

void CAudioProcessStack::buildAheadLike(const CAudioProcessBase* liveProcess) {
    const auto* live = dynamic_cast<const CAudioProcessStack*>(liveProcess);
    if (live == nullptr)
        return;
    // Only the live stack's snapshot is read: its ports, copies, layers and
    // items change on the audio thread meanwhile. One older than its last
    // structure change may name item processes deleted since.
    const CAudioProcessStackLayout& layout = live->m_layout;
    // The counter starts at 1, so a generation of 0 can only mean that no snapshot was taken.
    if (layout.generation == 0 || !layout.complete ||
        layout.generation != live->m_generation.load(std::memory_order_acquire))
        return;
    // The live stack's layout is lent to the ports both have for the one
    // structure change, then taken back: the first step that brings it
    // finds every copy, item and layer in place.
    CArray<CAudioProcessPort*, 2> lent;
    for (CAudioProcessPort* port : ports()) {
        // A port that already has channels of its own keeps them and is not lent any.
        if (port->channelCount != 0)
            continue;
        for (int32_t p = 0; p < layout.portCount; ++p) {
            const CAudioProcessStackLayout::Port& from = layout.ports[p];
            if (from.number != port->number)
                continue;
            port->reserveChannels(from.channelCount);
            for (int32_t k = 0; k < from.channelCount; ++k) {
                port->channels[k].channel = from.channels[k].channel;
                port->channels[k].group = from.channels[k].group;
            }
            port->channelCount = from.channelCount;
            lent.add(port);
        }
    }
    const bool changed = structureChanged;
    // Forces applyParamEvents past its early return even when no parameter event is due. The
    // earlier flag is put back afterwards, and m_aheadOfLayout keeps attachQueue from opening
    // queues in the meantime.
    structureChanged = true;
    m_aheadOfLayout = true;
    applyParamEvents();
    m_aheadOfLayout = false;
    structureChanged = changed;
    for (CAudioProcessPort* port : lent) {
        // Unused entries carry no channel number (all ones).
        for (int32_t k = 0; k < port->channelCount; ++k)
            port->channels[k].channel = ~0u;
        port->channelCount = 0;
    }
    // The lent channels are gone again, so the table must not name their slots. The copies, items
    // and layers stay.
    feedTable.setCount(0);
    feedTable.add({nullptr, nullptr});

    for (CAudioProcessStackCopy* copy : copies) {
        for (int32_t l = 0; l < copy->layers.count(); ++l) {
            const CPtrArray<CAudioProcessStackItem>& items = copy->layers[l]->items;
            for (int32_t i = 0; i < items.count(); ++i) {
                if (items[i]->process == nullptr)
                    continue;
                for (int32_t k = 0; k < layout.itemCount; ++k) {
                    const CAudioProcessStackLayout::Item& namesake = layout.items[k];
                    // Matched by group, layer and index, because the two stacks may hold their
                    // copies in a different order.
                    if (namesake.group == copy->group && namesake.layer == l && namesake.index == i) {
                        items[i]->process->buildAheadLike(namesake.process);
                        break;
                    }
                }
            }
        }
    }
}

// Called while the build locks are held. Items already have their place in the layer and their
// empty queue slots, so just the process, its links, queues and instance entry are added.
void CAudioProcessStack::makeWaitingItems() {
    for (CAudioProcessStackCopy* copy : copies) {
        const int32_t layerCount = copy->layers.count();
        for (int32_t l = 0; l < layerCount; ++l) {
            CPtrArray<CAudioProcessStackItem>& items = copy->layers[l]->items;
            for (int32_t i = 0; i < items.count(); ++i) {
                CAudioProcessStackItem* item = items[i];
                if (!item->waiting)
                    continue;
                makeItemProcess(item, copy, uint32_t(l));
                // The waiting flag is already cleared here, so a process whose init failed is not
                // tried again.
                if (item->process == nullptr)
                    continue;
                // Linked as when it was made with its layer (the layers are
                // walked upwards, so a waiting item below is made first).
                if (l > 0)
                    if (CAudioProcessBase* before = copy->layers[l - 1]->items[i]->process)
                        before->addLink(item->process, 0, 0);
                // If the item above is waiting too, it has no process yet and the link is made
                // when its turn comes. Each pair is therefore linked once.
                if (l + 1 < layerCount)
                    if (CAudioProcessBase* after = copy->layers[l + 1]->items[i]->process)
                        item->process->addLink(after, 0, 0);
                if (l == 0)
                    for (int32_t e = 0; e < copy->ports.count(); ++e)
                        if (wantsQueue(copy, e, uint32_t(i)))
                            attachQueue(copy, item, e);
                if (l == layerCount - 1)
                    addInstance(item->process);
            }
        }
    }
}

// Callers have unlinked the process already. With the locks held, or with no process to delete,
// the item is deleted as the pointer leaves scope; otherwise it goes to retired, and listening
// stops at once because the process may live on for several blocks.
void CAudioProcessStack::discardItem(std::unique_ptr<CAudioProcessStackItem> item) {
    if (canBuild || item->process == nullptr)
        return;
    item->process->stopListening();
    retired.add(item.release());
}

void CAudioProcessStack::discardLayer(std::unique_ptr<CAudioProcessStackLayer> layer) {
    for (int32_t i = layer->items.count() - 1; i >= 0; --i)
        discardItem(std::unique_ptr<CAudioProcessStackItem>(layer->items[i]));
    // The item pointers have been handed over, so the layer must forget them before it is deleted.
    layer->items.setCount(0);
}

// Takes the last layer out of the stack's instances, unlinks everything, then discards the layers
// from the top down. Later copies move down one index, and the caller rebuilds groupToCopy.
void CAudioProcessStack::removeCopy(int32_t index) {
    CAudioProcessStackCopy* copy = copies[index];
    if (!copy->layers.isEmpty()) {
        for (CAudioProcessStackItem* item : copy->layers[copy->layers.count() - 1]->items) {
            if (item->process)
                removeInstance(item->process);
        }
    }
    // Every process is unlinked while all of them still exist.
    for (CAudioProcessStackLayer* layer : copy->layers) {
        for (CAudioProcessStackItem* item : layer->items) {
            if (item->process)
                item->process->unlinkAll();
        }
    }
    copies.removeAt(index);
    std::unique_ptr<CAudioProcessStackCopy> removed(copy);
    for (int32_t l = copy->layers.count() - 1; l >= 0; --l)
        discardLayer(std::unique_ptr<CAudioProcessStackLayer>(copy->layers[l]));
    copy->layers.setCount(0);
}

bool CAudioProcessStack::wantsQueue(const CAudioProcessStackCopy* copy, int32_t e, uint32_t i) const {
    const CAudioProcessStackPort& entry = copy->ports[e];
    if (entry.channelCount == 0)
        return false;
    // A channel item is fed only its own channel: a queue on a port that
    // does not carry it would stay empty and stop its steps.
    return !definition()->isChannelStack || (i < copy->itemCount && hasChannel(entry, copy->itemChannel[i]));
}

// A queue that is already attached is left alone, so syncCopyPort can call this for all items at
// each change without disturbing what a queue holds.
void CAudioProcessStack::attachQueue(const CAudioProcessStackCopy* copy, CAudioProcessStackItem* item, int32_t e) {
    // Built ahead, the queues wait for the step that brings the layout
    // (a queue starts at the stack's time then).
    if (m_aheadOfLayout || item->process == nullptr || e >= item->queues.count() || item->queues[e] != nullptr)
        return;
    item->queues[e] = item->process->openInputSource(copy->ports[e].port, 0, time());
}

// Clears the slot, then finds the source by the address of its view and marks it inactive; the
// source itself is not deleted here.
void CAudioProcessStack::detachQueue(CAudioProcessStackItem* item, int32_t e) {
    if (e >= item->queues.count() || item->queues[e] == nullptr)
        return;
    CAudioProcessSourceView* view = item->queues[e];
    item->queues[e] = nullptr;
    if (item->process == nullptr)
        return;
    for (CAudioProcessPort* port : item->process->ports()) {
        for (CAudioProcessSource* source : port->sources) {
            if (&source->view == view) {
                source->active = false;
                return;
            }
        }
    }
}

// Compares the entry's channel list with what the port carries now for this group. With 0 and 1
// listed and 1 and 3 on the port, 0 is uncounted, 1 moves to the front and 3 is appended.
void CAudioProcessStack::syncCopyPort(CAudioProcessStackCopy* copy, const CAudioProcessPort* port) {
    int32_t e = 0;
    while (e < copy->ports.count() && copy->ports[e].port != port->number)
        ++e;
    if (e == copy->ports.count()) {
        CAudioProcessStackPort entry;
        std::memset(&entry, 0, sizeof entry);
        entry.port = port->number;
        copy->ports.add(entry);
        if (!copy->layers.isEmpty()) {
            // Existing first-layer items get an empty slot for the new entry, which keeps their
            // queues parallel to the port entries.
            for (CAudioProcessStackItem* item : copy->layers[0]->items)
                item->queues.add(nullptr);
        }
    }
    copy->ports[e].seen = true;

    bool wanted[32] = {};
    for (int32_t k = 0; k < port->channelCount; ++k) {
        if (port->channels[k].group == copy->group)
            wanted[port->channels[k].channel % 32u] = true;
    }
    // Channels that left this port.
    {
        CAudioProcessStackPort& entry = copy->ports[e];
        uint32_t kept = 0;
        for (uint32_t j = 0; j < entry.channelCount; ++j) {
            const uint32_t c = entry.channels[j];
            if (wanted[c]) {
                wanted[c] = false;
                // Packs the list in place. kept never runs ahead of j, so no entry is overwritten
                // before it is read.
                entry.channels[kept++] = c;
            } else {
                uncountChannel(copy, c);
            }
        }
        entry.channelCount = kept;
    }
    // Channels that arrived, ascending.
    for (uint32_t c = 0; c < 32; ++c) {
        if (!wanted[c])
            continue;
        CAudioProcessStackPort& entry = copy->ports[e];
        // A channel is listed once per entry and is below 32, so the array of 32 cannot overflow.
        entry.channels[entry.channelCount++] = c;
        addCopyChannel(copy, c);
    }
    if (copy->layers.isEmpty())
        return;
    CPtrArray<CAudioProcessStackItem>& items = copy->layers[0]->items;
    // Goes over all items, because an item can live on through another port after this one has
    // lost its channel; its queue here must then end.
    for (int32_t i = 0; i < items.count(); ++i) {
        if (wantsQueue(copy, e, uint32_t(i)))
            attachQueue(copy, items[i], e);
        else
            detachQueue(items[i], e);
    }
}

// A channel stack drops the item when no port entry carries the channel any more: channel 3 on two
// ports counts 2, and leaving one port keeps its item. A group stack keeps its single item until
// the copy's total reaches 0.
void CAudioProcessStack::uncountChannel(CAudioProcessStackCopy* copy, uint32_t c) {
    --copy->channelTotal;
    --copy->channelRefs[c];
    if (copy->channelRefs[c] < 1 && (definition()->isChannelStack || copy->channelTotal <= 0) &&
        copy->channelItem[c] < copy->itemCount)
        removeItem(copy, copy->channelItem[c]);
}

// Takes the chain out of all layers at the same index, so that index k still means one chain
// throughout the copy.
void CAudioProcessStack::removeItem(CAudioProcessStackCopy* copy, uint32_t i) {
    const int32_t layerCount = copy->layers.count();
    if (layerCount > 0) {
        if (CAudioProcessBase* process = copy->layers[layerCount - 1]->items[int32_t(i)]->process)
            removeInstance(process);
        for (CAudioProcessStackLayer* layer : copy->layers) {
            if (CAudioProcessBase* process = layer->items[int32_t(i)]->process)
                process->unlinkAll();
        }
        for (CAudioProcessStackLayer* layer : copy->layers) {
            std::unique_ptr<CAudioProcessStackItem> item(layer->items[int32_t(i)]);
            layer->items.removeAt(int32_t(i));
            discardItem(std::move(item));
        }
    }
    // Uses the old numbering, so it must run before itemChannel is shifted. With items for
    // channels 0, 1 and 3, removing item 1 lowers channel 3's index from 2 to 1 and leaves the
    // list 0, 3.
    for (uint32_t j = i + 1; j < copy->itemCount; ++j)
        --copy->channelItem[copy->itemChannel[j]];
    for (uint32_t j = i; j + 1 < copy->itemCount; ++j)
        copy->itemChannel[j] = copy->itemChannel[j + 1];
    --copy->itemCount;
}

// The item stays in its layer whatever happens here, even with a null process, because the other
// layers rely on equal indexes. Callers therefore test process before they link or register it.
void CAudioProcessStack::makeItemProcess(CAudioProcessStackItem* item, const CAudioProcessStackCopy* copy,
                                         uint32_t layer) {
    item->waiting = !canBuild;
    if (item->waiting) {
        // Made once the locks are free (makeWaitingItems).
        buildDue = true;
        return;
    }
    if (CError error = definition()->instantiate(&item->process, name(), context(), time(), copy->group, layer,
                                                 {.isCopy = true, .isGroupScoped = true, .isTwin = isTwin()})) {
        // The error is dropped: one failed process leaves a gap in its chain and does not stop the
        // structure change.
        CErrorPtr(std::move(error)).reset();
        // A process whose init failed is neither linked nor run.
        if (item->process != nullptr) {
            std::unique_ptr<CAudioProcessBase> process(item->process);
            item->process = nullptr;
            process->unlinkAll();
        }
    }
}

void CAudioProcessStack::addCopyChannel(CAudioProcessStackCopy* copy, uint32_t c) {
    ++copy->channelTotal;
    // Another port entry already brought this channel, so its item exists.
    if (++copy->channelRefs[c] > 1)
        return;
    // A group stack has one item, made with its first channel.
    if (!definition()->isChannelStack && copy->itemCount > 0)
        return;
    // The new item goes to the end of each layer, so its index equals the old itemCount. Without
    // layers the channel is only recorded, and setCopyDepth makes the items later.
    const uint32_t i = copy->itemCount;
    copy->channelItem[c] = i;
    copy->itemChannel[i] = c;
    ++copy->itemCount;
    const int32_t layerCount = copy->layers.count();
    for (int32_t l = 0; l < layerCount; ++l) {
        auto* item = new CAudioProcessStackItem;
        copy->layers[l]->items.add(item);
        makeItemProcess(item, copy, uint32_t(l));
        if (l > 0) {
            CAudioProcessBase* before = copy->layers[l - 1]->items[int32_t(i)]->process;
            if (before && item->process)
                before->addLink(item->process, 0, 0);
        } else {
            // All slots are added before any queue is attached, since attachQueue ignores an entry
            // beyond the end of the slots.
            for (int32_t e = 0; e < copy->ports.count(); ++e)
                item->queues.add(nullptr);
            for (int32_t e = 0; e < copy->ports.count(); ++e) {
                if (wantsQueue(copy, e, i))
                    attachQueue(copy, item, e);
            }
        }
        if (l == layerCount - 1 && item->process)
            addInstance(item->process);
    }
}

// Moves the instances from the old last layer to the new one. From depth 3 to 1, the link from
// layer 0 to 1 is cut, layers 1 and 2 are unlinked and discarded, and layer 0 supplies the
// instances. From 1 to 3, layers 1 and 2 are made and linked, and layer 2 supplies them.
void CAudioProcessStack::setCopyDepth(CAudioProcessStackCopy* copy) {
    const int32_t d = depthFor(copy->group);
    const int32_t l = copy->layers.count();
    if (d == l)
        return;
    // A copy without items may still grow without the locks, because empty layers involve no
    // process.
    if (d > l && copy->itemCount > 0 && !canBuild) {
        // The layers there are play on until the new ones can be made.
        buildDue = true;
        return;
    }
    if (l > 0) {
        for (CAudioProcessStackItem* item : copy->layers[l - 1]->items) {
            if (item->process)
                removeInstance(item->process);
        }
    }
    if (d < l) {
        const int32_t keep = d > 0 ? d : 0;
        if (keep > 0) {
            CPtrArray<CAudioProcessStackItem>& from = copy->layers[keep - 1]->items;
            CPtrArray<CAudioProcessStackItem>& to = copy->layers[keep]->items;
            for (int32_t k = 0; k < from.count() && k < to.count(); ++k) {
                // The kept layer survives, so its link into the first deleted layer is cut
                // explicitly.
                if (from[k]->process && to[k]->process)
                    from[k]->process->removeLink(to[k]->process, 0, 0);
            }
        }
        // Unlinked while every process of the deleted layers still exists.
        for (int32_t m = keep; m < l; ++m) {
            for (CAudioProcessStackItem* item : copy->layers[m]->items) {
                if (item->process)
                    item->process->unlinkAll();
            }
        }
        while (copy->layers.count() > keep) {
            std::unique_ptr<CAudioProcessStackLayer> layer(copy->layers[copy->layers.count() - 1]);
            copy->layers.removeAt(copy->layers.count() - 1);
            discardLayer(std::move(layer));
        }
    } else {
        for (int32_t m = l; m < d; ++m) {
            auto* layer = new CAudioProcessStackLayer;
            copy->layers.add(layer);
            for (uint32_t k = 0; k < copy->itemCount; ++k) {
                auto* item = new CAudioProcessStackItem;
                layer->items.add(item);
                makeItemProcess(item, copy, uint32_t(m));
                if (m > 0) {
                    CAudioProcessBase* before = copy->layers[m - 1]->items[int32_t(k)]->process;
                    if (before && item->process)
                        before->addLink(item->process, 0, 0);
                } else {
                    // The slots stay empty here; the queues are attached below, once the new items
                    // are all in place.
                    for (int32_t e = 0; e < copy->ports.count(); ++e)
                        item->queues.add(nullptr);
                }
            }
        }
    }
    if (d <= 0)
        return;
    // Needed only when the first layer is new; an existing one keeps the queues it has.
    if (l == 0) {
        CPtrArray<CAudioProcessStackItem>& items = copy->layers[0]->items;
        for (int32_t e = 0; e < copy->ports.count(); ++e) {
            for (int32_t i = 0; i < items.count(); ++i) {
                if (wantsQueue(copy, e, uint32_t(i)))
                    attachQueue(copy, items[i], e);
            }
        }
    }
    for (CAudioProcessStackItem* item : copy->layers[d - 1]->items) {
        if (item->process)
            addInstance(item->process);
    }
}

// Finds, for each channel slot, the copy of its group, the item serving its channel and that
// item's queue on the port. A slot that lacks any of these gets no entry and is not fed.
void CAudioProcessStack::buildFeedTable() {
    feedTable.setCount(0);
    for (int32_t i = 0; i < ports().count(); ++i) {
        CAudioProcessPort* port = ports()[i];
        for (int32_t j = 0; j < port->channelCount; ++j) {
            const uint32_t c = port->channels[j].channel;
            const uint32_t g = port->channels[j].group;
            if (g >= kMaxGroups || c >= 32 || groupToCopy[g] < 0)
                continue;
            CAudioProcessStackCopy* copy = copies[groupToCopy[g]];
            if (copy->layers.isEmpty() || i >= copy->portIndex.count())
                continue;
            CPtrArray<CAudioProcessStackItem>& items = copy->layers[0]->items;
            const uint32_t itemIndex = copy->channelItem[c];
            if (itemIndex >= uint32_t(items.count()))
                continue;
            CAudioProcessStackItem* item = items[int32_t(itemIndex)];
            const uint32_t e = copy->portIndex[i];
            // feedMask has 32 bits, so a port entry at index 32 or above cannot be tracked.
            if (e >= 32u || e >= uint32_t(item->queues.count()) || item->queues[int32_t(e)] == nullptr)
                continue;
            CAudioProcessSourceView* view = item->queues[int32_t(e)];
            // The first channel fed to a queue starts its new block, and later ones add their
            // rings to the same block. Two channels of one port going to a group item thus share
            // one block with two rings.
            if (!(item->feedMask & (1u << (e % 32u)))) {
                renewForwardBlock(view, sampleRate);
                item->feedMask |= 1u << (e % 32u);
            }
            CAudioProcessRing* ring = view->newestBlock->addRing(c, g, inputLatency(), ringRoom());
            if (ring)
                feedTable.add({ring, &port->buffers[j]});
        }
    }
    // processBlock stops at this null ring.
    feedTable.add({nullptr, nullptr});
}

} // namespace brm
