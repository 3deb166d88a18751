// The process base: wiring (links, forwards, instances, bounds), prepare and
// destruction, step scheduling with channel sums against a naive sum,
// commits with hand-on to forwards and the reference counts they leave,
// flat and general paths, and the allocation freedom of steady steps.
#include "Audio/Graph/CAudioProcessBase.h"

#include "../GraphTestProcesses.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace brm::c_audio_process_base_test {
namespace {

using test::ContainerProcess;
using test::Feeder;
using test::GainProcess;
using test::noise;
using test::PassThroughProcess;
using test::RecorderProcess;

// A process with nothing but the base's behaviour.
class PlainProcess : public CAudioProcessBase {
public:
    // An endpoint keeps each link as a queue of its own. With endpoint false and no instances,
    // addLink instead records a forward on the container's port, so the tests pass false wherever
    // they need a pass-through container.
    explicit PlainProcess(CZEPTAContext* context, bool endpoint = true) : CAudioProcessBase(endpoint) {
        setKernel(context);
    }
};

// The first source of a process's port.
CAudioProcessSource* sourceOf(CAudioProcessBase& p, uint32_t port, int32_t i = 0) {
    // A missing port and an index past the sources both give null. Tests that dereference the
    // result directly depend on the wiring before it having made that source. Inactive sources
    // keep their index until an update deletes them.
    CAudioProcessPort* q = p.findPort(port);
    return q && i < q->sources.count() ? q->sources[i] : nullptr;
}

// --- Wiring ------------------------------------------------------------------------

TEST(ProcessWiring, ContainerPassThroughMovesToItsInstancesAndBack) {
    CZEPTAContext context;
    PlainProcess target(&context);
    PlainProcess container(&context, false);
    PlainProcess first(&context);
    PlainProcess second(&context);

    // The arguments are the target, the target's port and then the process's own port, so this
    // ties port 0 of the container to port 2 of the target. The link's view stays null because a
    // forward on port 0 carries the data instead.
    container.addLink(&target, 2, 0);
    ASSERT_EQ(container.links().count(), 1);
    EXPECT_EQ(container.links()[0].view, nullptr);
    CAudioProcessPort* in = container.findPort(0);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(in->forwardCount, 1u);
    EXPECT_EQ(in->forwards[0].target, &target);
    EXPECT_EQ(in->forwards[0].targetPort, 2u);
    ASSERT_EQ(target.findPort(2)->sources.count(), 1);
    // The forward caches both the consumer's view and its newest block record. The two must name
    // the same queue, or data passed on would land in a record the consumer does not read.
    EXPECT_EQ(in->forwards[0].view, &sourceOf(target, 2)->view);
    EXPECT_EQ(in->forwards[0].block, sourceOf(target, 2)->view.newestBlock);

    // The first instance takes over the container's links. The forward disappears and its source
    // at index 0 goes inactive but stays in the list, so the instance's new source gets index 1.
    container.addInstance(&first);
    EXPECT_EQ(in->forwardCount, 0u);
    EXPECT_FALSE(sourceOf(target, 2, 0)->active);
    ASSERT_EQ(first.links().count(), 1);
    EXPECT_EQ(first.links()[0].view, &sourceOf(target, 2, 1)->view);
    EXPECT_TRUE(sourceOf(target, 2, 1)->active);

    container.addInstance(&second);
    EXPECT_EQ(in->forwardCount, 0u);
    EXPECT_EQ(second.links().count(), 1);
    // The three sources are the inactive one of the old forward, then one for each instance. No
    // scheduling runs in this test, so nothing deletes the inactive entry and the indices used
    // below stay stable.
    EXPECT_EQ(target.findPort(2)->sources.count(), 3);

    container.removeInstance(&first);
    EXPECT_EQ(first.links().count(), 0);
    EXPECT_FALSE(sourceOf(target, 2, 1)->active);
    EXPECT_EQ(in->forwardCount, 0u);
    container.removeInstance(&first); // absent: nothing happens
    EXPECT_EQ(container.instances().count(), 1);

    // When the last instance leaves, the pass-through comes back with a fresh source rather than
    // by reviving an old one: three sources plus one make four, and the active one is at index 3.
    container.removeInstance(&second);
    EXPECT_EQ(container.instances().count(), 0);
    ASSERT_EQ(in->forwardCount, 1u);
    EXPECT_EQ(in->forwards[0].target, &target);
    EXPECT_EQ(target.findPort(2)->sources.count(), 4);
    EXPECT_TRUE(sourceOf(target, 2, 3)->active);
}

TEST(ProcessWiring, RealignOnlyWhenTimesDifferByTheEpsilon) {
    // This is 2^-52, the spacing of doubles just above 1. The bound is inclusive: a difference of
    // exactly eps asks for a realign, while eps / 2 and eps * 0.999 do not.
    const double eps = 2.220446049250313e-16;
    struct Case {
        double source, target;
        uint32_t realign;
    } cases[] = {{0.0, 0.0, 0}, {eps / 2, 0.0, 0}, {0.0, eps * 0.999, 0}, {eps, 0.0, 1},
                 {0.0, eps, 1}, {1.0, 1.0, 0},     {1.5, 1.0, 1}};
    for (const Case& c : cases) {
        CZEPTAContext context;
        PlainProcess source(&context);
        PlainProcess target(&context);
        PlainProcess container(&context, false);
        // The times are set before any wiring because the offset and the realign decision are
        // taken when a connection is made.
        source.setTime(c.source);
        container.setTime(c.source);
        target.setTime(c.target);
        source.addLink(&target, 0, 0);
        EXPECT_EQ(target.realignCount(), c.realign) << c.source << " " << c.target;
        container.connectInput(0, &target, 1);
        // connectInput applies the same rule as addLink, so the second connection doubles the
        // count: 1.5 against 1.0 gives 1 and then 2, while equal times stay at 0.
        EXPECT_EQ(target.realignCount(), 2 * c.realign);
        // The offset holds the exact difference even when it is too small for a realign; for the
        // pair eps / 2 and 0.0 it is eps / 2, not zero.
        EXPECT_EQ(sourceOf(target, 0)->timeOffset, c.source - c.target);
    }
}

TEST(ProcessWiring, RemovingTakesTheFirstEqualLinkAndLeavesItsQueueInactive) {
    CZEPTAContext context;
    PlainProcess source(&context);
    PlainProcess target(&context);
    // Two identical links are allowed and each gets its own queue. The third differs only in the
    // target port, which shows that removal compares the port as well as the target.
    source.addLink(&target, 0, 0);
    source.addLink(&target, 0, 0);
    source.addLink(&target, 1, 0);
    ASSERT_EQ(source.linkCount(), 3u);
    EXPECT_EQ(source.lastLinkIndex(), 2u);
    // The queue addresses are kept from before the removal, since the link indices shift
    // afterwards and could not identify the queues.
    CAudioProcessBlockRecord* secondQueue = source.linkQueue(1);
    CAudioProcessBlockRecord* thirdQueue = source.linkQueue(2);

    // Links that do not exist: nothing changes.
    source.removeLink(&target, 0, 1);
    source.removeLink(&target, 5, 0);
    source.removeLink(&source, 0, 0);
    EXPECT_EQ(source.linkCount(), 3u);
    // A failed removal must not create the port it looked for, neither on the target nor on the
    // source.
    EXPECT_EQ(target.findPort(5), nullptr);
    EXPECT_TRUE(source.ports().isEmpty());

    source.removeLink(&target, 0, 0);
    ASSERT_EQ(source.linkCount(), 2u);
    EXPECT_EQ(source.lastLinkIndex(), 1u);
    // The later queues move down one place together with their links: old index 1 becomes 0, old
    // index 2 becomes 1, and index 2 is empty. Link i and queue i have to stay paired, or output
    // would go to the wrong consumer.
    EXPECT_EQ(source.linkQueue(0), secondQueue);
    EXPECT_EQ(source.linkQueue(1), thirdQueue);
    EXPECT_EQ(source.linkQueue(2), nullptr);
    EXPECT_EQ(source.links()[0].view, &sourceOf(target, 0, 1)->view);
    // The removed link's source is only marked inactive here. The target deletes it during a later
    // update, so data already queued can still be consumed.
    ASSERT_EQ(target.findPort(0)->sources.count(), 2);
    EXPECT_FALSE(sourceOf(target, 0, 0)->active);
    EXPECT_TRUE(sourceOf(target, 0, 1)->active);
}

TEST(ProcessWiring, OutputLayoutsOfEverySizeReachNewQueuesAndAReturningLayoutKeepsItsTable) {
    // Layouts announced in turn, each after prepareOutputBlocks: within the
    // process's own room, just past it, the most, and smaller ones again.
    const std::vector<uint32_t> layouts[] = {
        {0, 1},
        {0, 1, 2, 3, 4, 5, 6, 7},
        {16, 17, 18, 19, 20, 21, 22, 23, 0},
        {31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9,  7,  5,  3,  1,
         0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30},
        {5},
        {0, 16, 1, 17, 2, 18, 3, 19, 4, 20},
    };
    CZEPTAContext context;
    PlainProcess source(&context);
    std::vector<std::unique_ptr<PlainProcess>> targets;
    // Holds the table's address once a layout has outgrown the room for eight channels. The
    // nine-channel layout sets it, and the 32-, 1- and 10-channel layouts after it must find the
    // same address.
    const CAudioProcessChannelFormat* spilled = nullptr;
    for (const std::vector<uint32_t>& layout : layouts) {
        SCOPED_TRACE(layout.size());
        // Starts a fresh announcement. Channels of the previous layout must not survive it: the
        // count checked below equals the new layout alone, and a channel number that appears in
        // both layouts has to be accepted again.
        source.prepareOutputBlocks();
        for (size_t k = 0; k < layout.size(); ++k)
            ASSERT_TRUE(source.announceOutputChannel(layout[k], uint32_t(k) + 1, uint32_t(k) + 2));
        // The table moves once, to a pooled block of room for every channel:
        // no later layout moves it again.
        if (spilled != nullptr) {
            EXPECT_EQ(source.channels().data(), spilled);
            EXPECT_EQ(source.channels().capacity(), CAudioProcessBase::kMaxOutputChannels);
        } else if (layout.size() > 8) {
            spilled = source.channels().data();
        }
        ASSERT_EQ(source.channelCount(), int32_t(layout.size()));
        for (size_t k = 0; k < layout.size(); ++k) {
            EXPECT_EQ(source.channels()[int32_t(k)].channel, layout[k]);
            EXPECT_EQ(source.channels()[int32_t(k)].group, uint32_t(k) + 1);
            EXPECT_EQ(source.channels()[int32_t(k)].latency, uint32_t(k) + 2);
        }
        // A new queue gets a ring for each channel, stamped, in order.
        targets.push_back(std::make_unique<PlainProcess>(&context));
        // Each layout gets its own target because a queue takes the producer's layout as it stands
        // when the link is made. The six links of this test stay within the limit of 16.
        source.addLink(targets.back().get(), 0, 0);
        const CAudioProcessBlockRecord* b = source.linkQueue(int32_t(source.lastLinkIndex()));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->ringCount, uint32_t(layout.size()));
        for (size_t k = 0; k < layout.size(); ++k) {
            // Slots are addressed by channel number and rings by order of announcement. In the
            // third layout slot 16 is ring 0, while slot 0 is ring 8.
            const CAudioProcessRing* ring = b->slot(layout[k]);
            ASSERT_EQ(ring, b->rings[k]);
            EXPECT_EQ(ring->nodes[0].channel, layout[k]);
            EXPECT_EQ(ring->nodes[0].group, uint32_t(k) + 1);
            EXPECT_EQ(ring->nodes[0].latency, uint32_t(k) + 2);
        }
    }
    EXPECT_EQ(source.limitFlags(), 0u);
}

TEST(ProcessWiring, NewQueuesGetTheProducersLayout) {
    CZEPTAContext context;
    PlainProcess source(&context);
    PlainProcess target(&context);
    // Rate and channels are set before the link is made, so the queue's first block record has to
    // carry them from the start, with no update in between.
    source.setOutputRate(96000.0);
    ASSERT_TRUE(source.announceOutputChannel(0, 3, 7));
    ASSERT_TRUE(source.announceOutputChannel(17, 4, 8));
    source.addLink(&target, 1, 1);
    CAudioProcessSource* q = sourceOf(target, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->active);
    EXPECT_TRUE(q->view.blockChanged);
    EXPECT_EQ(q->fromPort, 1u);
    ASSERT_EQ(q->view.blocks.count(), 1);
    CAudioProcessBlockRecord* b = q->view.newestBlock;
    EXPECT_EQ(source.linkQueue(0), b);
    EXPECT_EQ(b->rate, 96000.0);
    EXPECT_EQ(b->ringCount, 2u);
    // The slot table reaches up to the highest channel number, 17 + 1 = 18 entries, although only
    // two rings exist. Channels in the gap, such as 5, give null, so a slot must be checked before
    // use.
    EXPECT_EQ(b->slotCount, 18u);
    ASSERT_NE(b->slot(17), nullptr);
    EXPECT_EQ(b->slot(0), b->rings[0]);
    EXPECT_EQ(b->slot(17), b->rings[1]);
    EXPECT_EQ(b->rings[0]->next, b->rings[1]);
    EXPECT_EQ(b->slot(5), nullptr);
    // Every node of the ring carries the stamp, not just the first, so a reader finds channel,
    // group and latency on whichever node it has reached.
    for (const CAudioProcessNode& n : b->slot(17)->nodes) {
        EXPECT_EQ(n.channel, 17u);
        EXPECT_EQ(n.group, 4u);
        EXPECT_EQ(n.latency, 8u);
    }
    EXPECT_FALSE(target.isFlat());
}

TEST(ProcessWiring, AForwardMadeWhileLinkChangesArePendingWaitsForTheUpdate) {
    CZEPTAContext context;
    ContainerProcess container(&context);
    PlainProcess child(&context);
    Feeder in(container);
    // Each layout entry gives channel, group and latency, in that order. The step below consumes
    // the first change so that the port has its rate and channel before the child is connected.
    in.setLayout(48000.0, {{0, 0, 0}});
    const std::vector<double> x = noise(8, 1);
    in.push(0, x);
    ASSERT_TRUE(container.scheduleStep()); // the update runs: the port has one channel
    container.setFlat(true);
    // With no change pending, a flat process completes a new forward at once. This note makes
    // connectInput leave the block record and the list entry to the next update.
    container.notePendingLinkChange();
    container.connectInput(0, &child, 0);
    CAudioProcessPort* port = container.findPort(0);
    ASSERT_EQ(port->forwardCount, 1u);
    EXPECT_EQ(port->forwards[0].block, nullptr);
    CAudioProcessSource* q = sourceOf(child, 0);
    // The child's queue already has a record, but one without rings: nothing can be read from it
    // until the update has run.
    EXPECT_EQ(q->view.newestBlock->ringCount, 0u);
    EXPECT_EQ(container.forwardList().count(), 1); // only the terminator: not rebuilt

    // The next update gives the forward its block record and rings.
    container.updateLinkStates();
    ASSERT_NE(port->forwards[0].block, nullptr);
    EXPECT_EQ(port->forwards[0].block->ringCount, 1u);
    EXPECT_EQ(port->forwards[0].block->rate, 48000.0);
    // The update must not leave the empty record in front of the filled one. With two records the
    // consumer would first have to step through one that has no rings.
    EXPECT_EQ(q->view.blocks.count(), 1);
    EXPECT_EQ(q->view.newestBlock, port->forwards[0].block);
    EXPECT_EQ(container.forwardList().count(), 2);
    container.unlinkAll();
}

// A forward removed (or every forward, by unlinkAll) while link changes are
// pending leaves the fast path's list at once: its target frees the block
// record, perhaps on another thread (a section retired to the worker),
// before this process's next step, and a container reads the listed
// records' ring tables ahead of that step (prefetchRings).
TEST(ProcessWiring, AForwardRemovedWhileLinkChangesArePendingLeavesTheForwardListAtOnce) {
    // Removing one forward and removing all of them are run through the same setup, and each must
    // clean the list without help from an update.
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "unlinkAll" : "disconnectInput");
        CZEPTAContext context;
        ContainerProcess container(&context);
        PlainProcess kept(&context), gone(&context);
        Feeder in(container);
        in.setLayout(48000.0, {{0, 0, 0}});
        in.push(0, noise(8, 1));
        ASSERT_TRUE(container.scheduleStep());
        // A flat process with nothing pending adds each new forward to its list immediately, hence
        // the three entries checked below: kept, gone and the terminator.
        container.setFlat(true);
        container.connectInput(0, &kept, 0);
        container.connectInput(0, &gone, 0);
        CAudioProcessPort* port = container.findPort(0);
        ASSERT_EQ(port->forwardCount, 2u);
        // The record addresses are read before the removal, because the port's forwards no longer
        // hold the removed entry afterwards.
        const CAudioProcessBlockRecord* keptBlock = port->forwards[0].block;
        const CAudioProcessBlockRecord* goneBlock = port->forwards[1].block;
        ASSERT_NE(goneBlock, nullptr);
        ASSERT_EQ(container.forwardList().count(), 3);

        // A pending change puts off the rebuilding of the list, so the removal itself has to take
        // the entry out.
        container.notePendingLinkChange();
        if (all)
            container.unlinkAll();
        else
            container.disconnectInput(0, &gone, 0);
        // Only the addresses are compared and no record is read through the list. The expected
        // null at the end is the terminator's block, which must survive both kinds of removal.
        std::vector<const CAudioProcessBlockRecord*> listed;
        for (const CAudioProcessForwardItem& item : container.forwardList())
            listed.push_back(item.block);
        if (all)
            EXPECT_EQ(listed, (std::vector<const CAudioProcessBlockRecord*>{nullptr}));
        else
            EXPECT_EQ(listed, (std::vector<const CAudioProcessBlockRecord*>{keptBlock, nullptr}));
        EXPECT_FALSE(sourceOf(gone, 0)->active);
        container.unlinkAll();
    }
}

TEST(ProcessWiring, AForwardMadeAtOnceStartsItsQueueWithOneRecordAtThePortsRate) {
    CZEPTAContext context;
    ContainerProcess container(&context);
    PlainProcess child(&context);
    Feeder in(container);
    in.setLayout(48000.0, {{0, 2, 5}});
    in.push(0, noise(8, 3));
    ASSERT_TRUE(container.scheduleStep()); // the update runs: 48000, one channel
    // Having nothing pending is the condition for a forward to be completed inside connectInput.
    // If this fails, the checks below would be testing the deferred case instead.
    ASSERT_EQ(container.pendingLinkChanges(), 0u);
    container.connectInput(0, &child, 0);
    CAudioProcessPort* port = container.findPort(0);
    ASSERT_EQ(port->forwardCount, 1u);
    CAudioProcessSource* q = sourceOf(child, 0);
    ASSERT_NE(q, nullptr);
    // One record: the one the forward fills, at the port's rate, with the
    // port's channel, and the one the consumer reads from its first ring.
    ASSERT_EQ(q->view.blocks.count(), 1);
    // The forward writes into this record and the consumer reads from it, so the forward's block,
    // the newest block and the oldest block must all be the same one.
    CAudioProcessBlockRecord* b = port->forwards[0].block;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(q->view.newestBlock, b);
    EXPECT_EQ(q->view.oldestBlock(), b);
    EXPECT_EQ(q->view.currentRing, b->rings[0]);
    EXPECT_TRUE(q->view.blockChanged);
    EXPECT_EQ(b->rate, 48000.0);
    EXPECT_EQ(b->ringCount, 1u);
    ASSERT_NE(b->slot(0), nullptr);
    EXPECT_EQ(b->slot(0)->nodes[0].group, 2u);
    EXPECT_EQ(b->slot(0)->nodes[0].latency, 5u);
    container.unlinkAll();
}

TEST(ProcessWiring, ForwardListHoldsEveryForwardThenTheTerminator) {
    CZEPTAContext context;
    PlainProcess container(&context, false);
    // Even a process without ports gets a list of one entry. The null block marks the end, so a
    // loop over the list can stop there without knowing the count.
    container.rebuildForwardList();
    ASSERT_EQ(container.forwardList().count(), 1);
    EXPECT_EQ(container.forwardList()[0].block, nullptr);

    PlainProcess a(&context), b(&context), c(&context);
    // The connections alternate between ports on purpose. The list is ordered by port and then by
    // connection within the port, so it reads a, c, b and the terminator, not a, b, c.
    container.connectInput(0, &a, 0);
    container.connectInput(1, &b, 0);
    container.connectInput(0, &c, 3);
    container.rebuildForwardList();
    ASSERT_EQ(container.forwardList().count(), 4);
    EXPECT_EQ(container.forwardList()[0].block, container.findPort(0)->forwards[0].block);
    EXPECT_EQ(container.forwardList()[1].block, container.findPort(0)->forwards[1].block);
    EXPECT_EQ(container.forwardList()[2].block, container.findPort(1)->forwards[0].block);
    EXPECT_EQ(container.forwardList()[2].port, container.findPort(1));
    EXPECT_EQ(container.forwardList()[3].block, nullptr);

    container.disconnectInput(0, &a, 0);
    container.disconnectInput(0, &a, 0); // absent now
    container.disconnectInput(7, &a, 0); // no such port
    EXPECT_EQ(container.findPort(7), nullptr);
    EXPECT_EQ(container.findPort(0)->forwardCount, 1u);
    EXPECT_FALSE(sourceOf(a, 0)->active);
    // Removing a's forward moves c's into its place on port 0, but the source behind it is
    // untouched and stays active.
    EXPECT_TRUE(sourceOf(c, 3)->active);
}

TEST(ProcessWiring, UnlinkAllRemovesTheLinksOfEveryInstanceAndEveryForward) {
    CZEPTAContext context;
    PlainProcess container(&context, false);
    PlainProcess i1(&context), i2(&context), target(&context), child(&context);
    // The instances are added before the links here, so addLink has to give every link to each
    // instance: two links times two instances make four sources on the target.
    container.addInstance(&i1);
    container.addInstance(&i2);
    container.addLink(&target, 0, 0);
    container.addLink(&target, 1, 0);
    container.connectInput(3, &child, 0);
    EXPECT_EQ(i1.links().count(), 2);
    EXPECT_EQ(i2.links().count(), 2);

    // Unlinking has to reach the links held by the instances as well as the container's own, and
    // it detaches the instances from the container too.
    container.unlinkAll();
    EXPECT_EQ(container.links().count(), 0);
    EXPECT_EQ(container.linkCount(), 0u);
    EXPECT_TRUE(container.instances().isEmpty());
    EXPECT_EQ(i1.links().count(), 0);
    EXPECT_EQ(i2.links().count(), 0);
    for (CAudioProcessPort* port : target.ports()) {
        for (CAudioProcessSource* s : port->sources)
            EXPECT_FALSE(s->active);
    }
    EXPECT_EQ(container.findPort(3)->forwardCount, 0u);
    EXPECT_FALSE(sourceOf(child, 0)->active);
    // The container's port 0 forwards nothing: its instances had the links.
    EXPECT_EQ(container.findPort(0), nullptr);
}

TEST(ProcessWiring, CallsBeyondTheBoundsDoNothingButRaiseAFlag) {
    CZEPTAContext context;
    PlainProcess source(&context);
    PlainProcess target(&context);
    // Sixteen links are the most a process takes, and reaching the limit raises no flag; only the
    // refused seventeenth does.
    for (uint32_t i = 0; i < 16; ++i)
        source.addLink(&target, i, 0);
    EXPECT_EQ(source.limitFlags(), 0u);
    source.addLink(&target, 16, 0);
    EXPECT_EQ(source.linkCount(), 16u);
    // The refusal comes before anything is made on the target, so no port 16 is left behind
    // without a producer.
    EXPECT_EQ(target.findPort(16), nullptr);
    EXPECT_EQ(source.limitFlags(), uint32_t(CAudioProcessBase::kLimitLinks));

    PlainProcess container(&context, false);
    // All 64 forwards go to the same target port. Repeated connections each count towards the
    // limit and each make a source of their own.
    for (int i = 0; i < 64; ++i)
        container.connectInput(0, &target, 20);
    EXPECT_EQ(container.limitFlags(), 0u);
    container.connectInput(0, &target, 20);
    EXPECT_EQ(container.findPort(0)->forwardCount, 64u);
    // The refused call adds neither a forward nor a source, so the two sides still agree on 64.
    EXPECT_EQ(target.findPort(20)->sources.count(), 64);
    EXPECT_EQ(container.limitFlags(), uint32_t(CAudioProcessBase::kLimitForwards));

    PlainProcess module(&context);
    // Channel numbers run from 0 to 31, so 32 is refused even while the table is empty. The
    // refusal uses no place: all 32 valid channels still fit afterwards.
    EXPECT_FALSE(module.announceOutputChannel(32, 0, 0));
    for (uint32_t c = 0; c < 32; ++c)
        EXPECT_TRUE(module.announceOutputChannel(c, 0, 0));
    EXPECT_FALSE(module.announceOutputChannel(3, 0, 0));
    EXPECT_EQ(module.channelCount(), 32);
    EXPECT_EQ(module.limitFlags(), uint32_t(CAudioProcessBase::kLimitChannels));
    CAudioProcessBlockRecord block(&context, 44100.0);
    // A block record checks the channel number on its own and reports a bad one with null, leaving
    // its ring count unchanged.
    EXPECT_EQ(block.addRing(32, 0, 0), nullptr);
    EXPECT_EQ(block.ringCount, 0u);
}

// --- Prepare and destruction --------------------------------------------------------

TEST(ProcessLifetime, PrepareKeepsTheNewestBlockRecordAndEmptiesIt) {
    CZEPTAContext context;
    PlainProcess target(&context);
    Feeder feed(target);
    // The baseline is taken before any push, so every difference from it is a buffer held by the
    // queue.
    const int32_t freeBefore = test::freeDescriptorCount(context);
    const std::vector<double> x = noise(64, 2);
    for (int block = 0; block < 3; ++block) {
        feed.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
        for (int i = 0; i < 3; ++i) {
            feed.push(0, x);
            feed.push(1, x);
        }
    }
    CAudioProcessSource* q = sourceOf(target, 0);
    ASSERT_EQ(q->view.blocks.count(), 3);
    // Three records, with three pushes on each of two channels, hold 3 * 3 * 2 = 18 buffers.
    EXPECT_EQ(test::freeDescriptorCount(context), freeBefore - 18);
    CAudioProcessBlockRecord* newest = q->view.newestBlock;
    // The flag is cleared by hand so that the check below can only pass if prepare sets it again.
    q->view.blockChanged = false;

    target.prepare();
    ASSERT_EQ(q->view.blocks.count(), 1);
    EXPECT_EQ(q->view.oldestBlock(), newest);
    EXPECT_EQ(q->view.currentRing, newest->rings[0]);
    EXPECT_TRUE(q->view.blockChanged);
    for (uint32_t r = 0; r < newest->ringCount; ++r) {
        EXPECT_TRUE(newest->rings[r]->isEmpty());
        for (const CAudioProcessNode& n : newest->rings[r]->nodes)
            EXPECT_EQ(n.frames, 0);
    }
    // Emptying the kept record returns its 6 buffers and dropping the two older records returns
    // the other 12.
    EXPECT_EQ(test::freeDescriptorCount(context), freeBefore);
}

TEST(ProcessLifetime, DestructionReleasesEverythingStillQueued) {
    CZEPTAContext context;
    const int32_t freeBefore = test::freeDescriptorCount(context);
    {
        // The target lives on the heap so that the test chooses the moment of its destruction,
        // while its queues still hold buffers and both producers still exist.
        auto* target = new PlainProcess(&context);
        PlainProcess source(&context);
        source.announceOutputChannel(0, 0, 0);
        source.addLink(target, 0, 0);
        Feeder feed(*target, 1);
        feed.setLayout(44100.0, {{0, 0, 0}});
        const std::vector<double> x = noise(16, 3);
        for (int i = 0; i < 40; ++i) // splices rings beyond their own nodes
            feed.push(0, x);
        const CZEPTABufferRef r = context.acquireBuffer(128);
        // Publishing hands the acquired reference to the queue, so the test does not release it.
        // With the 40 buffers pushed by the feeder that makes 41 in use.
        source.publishOutput(0, r, 16);
        EXPECT_EQ(test::freeDescriptorCount(context), freeBefore - 41);
        // The source unlinks before the target is deleted, so it keeps no link to a destroyed
        // process. Unlinking does not drop the published buffer; the target's destruction has to
        // return it.
        source.unlinkAll();
        delete target;
    }
    EXPECT_EQ(test::freeDescriptorCount(context), freeBefore);
}

// --- Scheduling ----------------------------------------------------------------------------

TEST(ProcessSchedule, TheShortestHeadSetsTheStepAndTheRestMovesOn) {
    CZEPTAContext context;
    PlainProcess p(&context);
    Feeder a(p), b(p);
    a.setLayout(44100.0, {{0, 0, 0}});
    b.setLayout(44100.0, {{1, 0, 0}});
    const CZEPTABufferRef ra = a.push(0, noise(300, 4));
    b.push(1, noise(200, 5));
    ASSERT_TRUE(p.scheduleStep());
    // The step is the shortest head, min(300, 200) = 200 frames, so every source can supply it
    // from one buffer.
    EXPECT_EQ(p.stepLength(), 200);
    EXPECT_TRUE(p.isFlat());
    // The commit reports true only when the sources are used up. Here 100 frames of the first
    // remain, so the result is false.
    EXPECT_FALSE(p.commitStep());
    const CAudioProcessNode* head = sourceOf(p, 0, 0)->view.currentRing->read;
    EXPECT_EQ(head->frames, 100);
    EXPECT_EQ(head->buffer, zeptaAdvance(ra, 200));
    // The remaining 100 frames are reached by moving the reference forward within the same buffer,
    // without a copy: 200 frames of 8 bytes give an offset of 1600.
    EXPECT_EQ(zeptaBufferOffset(head->buffer), 1600);
    // The second source is drained; the first still offers 100 frames, the
    // second none: the process waits for it.
    EXPECT_FALSE(p.scheduleBlock());
    b.push(1, noise(100, 6));
    ASSERT_TRUE(p.scheduleBlock());
    EXPECT_EQ(p.stepLength(), 100);
    EXPECT_TRUE(p.commitBlock());
}

TEST(ProcessSchedule, EmptySourcesStopTheStepOnlyWhileActive) {
    CZEPTAContext context;
    PlainProcess source(&context);
    PlainProcess p(&context);
    Feeder a(p);
    a.setLayout(44100.0, {{0, 0, 0}});
    source.announceOutputChannel(1, 0, 0);
    // The link alone holds the process back, even though the other source has 64 frames ready: an
    // active source may still deliver data for this step.
    source.addLink(&p, 0, 0); // active, nothing queued
    a.push(0, noise(64, 7));
    EXPECT_FALSE(p.scheduleStep());

    source.removeLink(&p, 0, 0); // inactive and empty: counted, not waited for
    ASSERT_TRUE(p.scheduleStep());
    EXPECT_EQ(p.stepLength(), 64);
    EXPECT_EQ(p.findPort(0)->sources.count(), 1); // the update deleted it
    EXPECT_TRUE(p.commitStep());

    // All sources inactive and empty: no step on either path.
    CZEPTAContext context2;
    PlainProcess q(&context2);
    PlainProcess s1(&context2), s2(&context2);
    s1.addLink(&q, 0, 0);
    s2.addLink(&q, 0, 0);
    s1.unlinkAll();
    s2.unlinkAll();
    EXPECT_FALSE(q.scheduleStep());
    // A scheduling that yields no step leaves the changes counted, one for each source, so they
    // are not lost before an update can handle them.
    EXPECT_EQ(q.pendingLinkChanges(), 2u);
    // The flag is forced so that scheduleBlock is tried without a preceding step; it must find no
    // source to take a length from and refuse.
    q.setFlat(true); // flat lists hold only their terminators
    EXPECT_FALSE(q.scheduleBlock());
}

// The left-to-right sum of the contributors, then the scale (the operand
// order of the four-input passes).
std::vector<double> naiveSum(const std::vector<std::vector<double>>& in, bool weighted) {
    std::vector<double> out(in[0].size());
    for (size_t i = 0; i < out.size(); ++i) {
        // The sum starts from the first input and adds the others in order. Floating-point
        // addition is not associative, so another order could differ in the last bits and break
        // the exact comparison.
        double s = in[0][i];
        for (size_t c = 1; c < in.size(); ++c)
            s += in[c][i];
        // The scale is a multiplication by the reciprocal, not a division, because the two can
        // round differently, for example with three inputs. A single input is passed on unscaled.
        out[i] = weighted && in.size() > 1 ? s * (1.0 / double(in.size())) : s;
    }
    return out;
}

TEST(ProcessSchedule, SumsOfOneToSevenContributorsMatchANaiveSumBitForBit) {
    for (bool weighted : {false, true}) {
        for (int32_t c = 1; c <= 7; ++c) {
            CZEPTAContext context;
            const int32_t freeBefore = test::freeDescriptorCount(context);
            auto p = std::make_unique<PlainProcess>(&context);
            p->setWeightedInput(weighted);
            std::vector<std::unique_ptr<Feeder>> feeds;
            std::vector<std::vector<double>> in;
            for (int32_t i = 0; i < c; ++i) {
                feeds.push_back(std::make_unique<Feeder>(*p));
                // Every feeder uses channel 0 in group 2, so all of them meet in one channel of
                // the port and the contributor count equals the number of feeders.
                feeds.back()->setLayout(44100.0, {{0, 2, 0}});
                in.push_back(noise(96, 100 + i));
                feeds.back()->push(0, in.back());
            }
            ASSERT_TRUE(p->scheduleStep());
            CAudioProcessPort* port = p->findPort(0);
            ASSERT_EQ(port->channelCount, 1);
            EXPECT_EQ(port->channels[0].contributors, uint32_t(c));
            EXPECT_EQ(p->isFlat(), c == 1);
            // With one contributor the port points straight at the source's head node and no
            // samples are copied. With two or more it points at its own channel node, which holds
            // the buffer of the sum.
            const CAudioProcessNode* n = port->buffers[0];
            if (c == 1)
                EXPECT_EQ(n, sourceOf(*p, 0)->heads[0]);
            else
                EXPECT_EQ(n, &port->channels[0]);
            const std::vector<double> want = naiveSum(in, weighted);
            const double* got = context.samples(n->buffer);
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << "c=" << c << " weighted=" << weighted << " i=" << i;
            // Only the sum is alive beside the queued inputs.
            EXPECT_EQ(test::freeDescriptorCount(context), freeBefore - c - (c > 1 ? 1 : 0));
            // The commit gives back the sum's buffer as well as the consumed inputs. With seven
            // contributors that is 7 + 1 = 8 buffers, which brings the count back to the baseline.
            EXPECT_TRUE(p->commitStep());
            EXPECT_EQ(test::freeDescriptorCount(context), freeBefore);
        }
    }
}

TEST(ProcessSchedule, ASwitchToTheNextBlockRecordIsReportedOnce) {
    CZEPTAContext context;
    PlainProcess p(&context);
    Feeder feed(p);
    Feeder other(p, 1);
    // The second feeder sits on port 1 and serves as the source the process has to wait for after
    // the switch.
    other.setLayout(44100.0, {{5, 0, 0}});
    feed.setLayout(44100.0, {{0, 0, 0}});
    feed.push(0, noise(32, 8));
    other.push(5, noise(32, 11));
    // Changing the layout while data is queued starts a second block record instead of altering
    // the first, so the 32 frames already queued keep their old rate and channel.
    feed.setLayout(48000.0, {{0, 0, 0}, {1, 0, 0}});
    feed.push(0, noise(32, 9));
    feed.push(1, noise(32, 10));
    CAudioProcessSource* q = sourceOf(p, 0);
    ASSERT_EQ(q->view.blocks.count(), 2);
    ASSERT_TRUE(p.scheduleStep());
    // The first step sees only the older record: one channel at 44100, although the two-channel
    // record is already waiting behind it.
    EXPECT_EQ(p.findPort(0)->channelCount, 1);
    EXPECT_EQ(p.sampleRate, 44100.0);
    EXPECT_FALSE(p.commitStep()); // moved to the second block record
    EXPECT_EQ(q->view.blocks.count(), 1);
    EXPECT_TRUE(q->view.blockChanged);

    // The next scheduling reports the switch once, then waits for port 1.
    EXPECT_FALSE(p.scheduleStep());
    // The step failed for lack of data on port 1, but the switch stays noted. Were it cleared
    // here, the next step would run with the old channel table and rate.
    EXPECT_EQ(p.pendingLinkChanges(), 1u);
    EXPECT_EQ(p.findPort(0)->sourceChanges, 1u);
    // The source has already taken over the new record's ring count and rate, while the port and
    // the process follow only once a step runs the update.
    EXPECT_EQ(q->ringCount, 2u);
    EXPECT_EQ(q->rate, 48000.0);

    other.push(5, noise(32, 12));
    ASSERT_TRUE(p.scheduleStep());
    EXPECT_EQ(p.pendingLinkChanges(), 0u);
    EXPECT_EQ(p.findPort(0)->channelCount, 2);
    EXPECT_EQ(p.sampleRate, 48000.0);
    EXPECT_TRUE(p.commitStep());
}

TEST(ProcessSchedule, ASourceMadeAfterTheSchedulingWaitsForTheNextStep) {
    CZEPTAContext context;
    PlainProcess p(&context);
    PlainProcess producer(&context);
    // The channel is announced before the link is made, so the new queue has a ring ready for the
    // buffer published between scheduling and commit.
    producer.announceOutputChannel(1, 0, 0);
    Feeder a(p);
    a.setLayout(44100.0, {{0, 0, 0}});
    a.push(0, noise(16, 20));
    ASSERT_TRUE(p.scheduleStep());
    // Wired between the scheduling and the commit (as a hook may do).
    producer.addLink(&p, 0, 0);
    producer.publishOutput(1, context.acquireBuffer(16 * 8), 16);
    CAudioProcessSource* q = sourceOf(p, 0, 1);
    EXPECT_TRUE(p.commitStep());
    // The commit must leave a source alone that was not part of the scheduled step. Its change
    // flag and its one queued node are still there, so the next step can pick up both.
    EXPECT_TRUE(q->view.blockChanged);
    EXPECT_EQ(q->view.currentRing->queuedNodes(), 1);
    a.push(0, noise(16, 21));
    ASSERT_TRUE(p.scheduleStep());
    ASSERT_EQ(p.findPort(0)->channelCount, 2);
    // The late source is the only contributor to channel 1, so the port refers to its head node
    // directly, and the buffer published before the commit is used in this step.
    EXPECT_EQ(p.findPort(0)->buffers[1], q->heads[0]);
    EXPECT_TRUE(p.commitStep());
    producer.unlinkAll();
}

} // namespace
} // namespace brm::c_audio_process_base_test
