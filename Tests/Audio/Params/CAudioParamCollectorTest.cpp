// The parameter collector: listener matching, the pending batch (changes of
// one element and time merged, bounded however fast they come), the hand-over to
// processes and, one block later, to the audio copies, initial records of a
// new listener, remaps, registries and binding, and the audio thread's
// allocation-free hand-over.
#include "Audio/Params/CAudioParamCollector.h"

#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Kernels/CBackgroundWorker.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Objects/CFactoryTable.h"
#include "Support/AllocCounter.h"
#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace brm::c_audio_param_collector_test {
namespace {

using test::floats;
using test::Groups;
using test::groupsOf;
using test::templateOf;
using test::text;
using test::Upd;
using Lines = std::vector<std::string>;

// What a process keeps for one subscription.
struct Process {
    CParamChangeList events;
    CAudioParamStorage storage;
    bool dirty = false;
    CAudioParamListener* listener = nullptr;

    // "time group:offset+count v0 ..." per queued record; the records are
    // released (the process applied them).
    Lines drain() {
        Lines out;
        while (CParamChangeRecord* r = events.takeFirst()) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%g %d:%d+%d", r->time(), r->group(), r->elementOffset(),
                          r->elementCount());
            std::string line = buffer;
            for (int64_t i = 0; i < r->valueCount(); ++i) {
                std::snprintf(buffer, sizeof buffer, " %g", r->values()[i]);
                line += buffer;
            }
            out.push_back(line);
            r->release();
        }
        dirty = false;
        return out;
    }
};

// Chunks the pool's size classes took from the C heap so far.
size_t poolChunks() {
    size_t chunks = 0;
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c)
        chunks += CMemoryPool::inspectClass(c).chunkCount;
    return chunks;
}

// The values of `group` (-1: every group) and `element` (-1: every element)
// of a storage of one double per element.
Groups pick(const CAudioParamStorage& storage, int32_t group, int32_t element) {
    Groups out;
    for (int32_t g = 0; g < storage.groupCount(); ++g) {
        if (group != -1 && g != group)
            continue;
        std::vector<double> values;
        for (int32_t e = 0; e < storage.elementCount(g); ++e)
            if (element == -1 || e == element)
                values.push_back(storage.groupValues(g)[e]);
        out.push_back(values);
    }
    return out;
}

class CAudioParamCollectorTest : public test::CollectorTree {
protected:
    CAudioParam* p = nullptr;

    void SetUp() override {
        CollectorTree::SetUp();
        CAudioParamInfo info;
        floatInfo(info, "gain", "0,0,0");
        p = defined("plugin.gain", info);
    }

    void listen(Process& process, CAudioParam* param, int32_t group, int32_t element) {
        process.listener =
            collector->addListener(param, &process.events, &process.storage, &process.dirty, group, element);
    }

    // "plugin.band" (two groups of eight elements) and `count` processes
    // listening to it: every third to all groups, the others to group i % 2;
    // with `byElement` to element i % 8 (every fifth to all elements).
    CAudioParam* listenedBand(std::vector<std::unique_ptr<Process>>& processes, int count, bool byElement) {
        CAudioParamInfo info;
        floatInfo(info, "band", "0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0");
        CAudioParam* band = defined("plugin.band", info);
        for (int i = 0; i < count; ++i) {
            processes.push_back(std::make_unique<Process>());
            listen(*processes.back(), band, i % 3 == 0 ? -1 : i % 2, byElement && i % 5 != 0 ? i % 8 : -1);
        }
        return band;
    }

    // A host change of one element at time 0 (an offset from the next block).
    void host(CAudioParam* param, uint32_t group, int32_t element, double value, double time = 0.0) {
        Upd u = floats(group, element, {value});
        u.format = param->info().format();
        CAudioParamUpdateContext context;
        context.time = time;
        param->update(u.get(), nullptr, context);
    }

    // A direct change of one element at stream time `time`: it reaches the
    // listeners' queues at once, without a batch.
    void direct(CAudioParam* param, uint32_t group, int32_t element, double value, double time) {
        Upd u = floats(group, element, {value});
        u.format = param->info().format();
        CAudioParamUpdateContext context;
        context.direct = true;
        context.time = time;
        param->update(u.get(), nullptr, context);
    }
};

TEST(CAudioParamListener, MatchesByGroupThenElement) {
    struct Case {
        int32_t listenGroup, listenElement;
        uint32_t group;
        int32_t offset, count;
        bool replacing, singleGroup, singleElement;
        bool matches;
    };
    const Case cases[] = {
        {3, 7, 9999, 0, 1, false, false, false, true},                                              // every group
        {2, 5, 2, 5, 1, false, false, false, true},    {2, 5, 3, 5, 1, false, false, false, false}, // another group
        {-1, 5, 3, 5, 1, false, false, false, true},                                                // all groups
        {2, 5, 0, 5, 1, false, true, false, true},   // single-group record of group 0
        {2, 5, 1, 5, 1, false, true, false, false},  // single-group, but group 1
        {2, -1, 2, 0, 0, false, false, false, true}, // all elements
        {2, 7, 2, 0, 1, false, false, true, true},   // single-element record at 0
        {2, 7, 2, 1, 1, false, false, true, false},  // single-element, but at 1
        {2, 4, 2, 3, 2, false, false, false, true},  // within the run
        {2, 5, 2, 3, 2, false, false, false, false}, // just past it
        {2, 9, 2, 3, 2, true, false, false, true},   // a replacing run reaches the end
        {2, 2, 2, 3, 9, true, false, false, false},  // before the run
    };
    for (const Case& c : cases) {
        Upd u = floats(c.group, c.offset, std::vector<double>(size_t(c.count), 1.0), c.replacing);
        u.format.singleGroup = c.singleGroup;
        u.format.singleElement = c.singleElement;
        CParamChangeRecord* record = CParamChangeList::makeRecord(nullptr, u.get(), 0.0);
        ASSERT_NE(record, nullptr);
        CAudioParamListener listener{};
        listener.group = c.listenGroup;
        listener.element = c.listenElement;
        EXPECT_EQ(listener.matches(*record), c.matches)
            << c.listenGroup << "/" << c.listenElement << " vs " << c.group << ":" << c.offset << "+" << c.count;
        record->release();
    }
}

TEST_F(CAudioParamCollectorTest, ChangesOfOneElementAndTimeMergeWhetherTheHostIsActiveOrNot) {
    Process all;
    listen(all, p, -1, -1);
    collector->processPendingUpdates(0.0); // the definition's records
    all.drain();

    host(p, 0, 1, 0.25);
    host(p, 0, 1, 0.5);
    host(p, 0, 1, 0.75, 0.5); // another time
    host(p, CAudioParamUpdate::kAllGroups, 0, 1.0);
    host(p, CAudioParamUpdate::kAllGroups, 0, 2.0); // never merged
    collector->processPendingUpdates(10.0);
    EXPECT_EQ(all.drain(), (Lines{"10 0:1+1 0.5", "10.5 0:1+1 0.75", "10 9999:0+1 1", "10 9999:0+1 2"}));

    // While processing runs too: the batch says what applying the changes
    // in order says, and a later change of an element replaces its older
    // one.
    env->setActive(true);
    host(p, 0, 1, 0.25);
    host(p, 0, 1, 0.5);
    host(p, 0, 1, 0.75, 0.5); // another time
    collector->processPendingUpdates(20.0);
    EXPECT_EQ(all.drain(), (Lines{"20 0:1+1 0.5", "20.5 0:1+1 0.75"}));
}

// A thread that sends changes faster than the audio thread takes them (or
// while the hand-over keeps finding the lock held) costs memory bounded by
// the parameters, not by time: every change of an element waiting at the
// same time replaces the older one, also where changes of other elements of
// the group lie between them.
TEST_F(CAudioParamCollectorTest, AProducerThatOutrunsTheHandOverCostsMemoryBoundedByTheElements) {
    CAudioParamInfo info;
    floatInfo(info, "band", "0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0");
    CAudioParam* band = defined("plugin.band", info);
    Process proc;
    listen(proc, band, -1, -1);
    collector->processPendingUpdates(0.0);
    proc.drain();
    env->setActive(true);
    // Warm: the first round fills the batch with one record per element.
    const int32_t elements[] = {0, 4, 2, 6};
    auto round = [&](int32_t r) {
        for (int32_t element : elements)
            for (uint32_t group : {0u, 1u})
                host(band, group, element, double(r * 10 + element + int32_t(group)));
    };
    round(0);
    const size_t chunks = poolChunks();
    for (int32_t r = 1; r < 20000; ++r)
        round(r);
    EXPECT_EQ(poolChunks(), chunks) << "the batch did not grow with the rounds";
    collector->processPendingUpdates(1.0);
    // One record per element, in the order the elements first waited, each
    // with the element's last value.
    EXPECT_EQ(proc.drain(), (Lines{"1 0:0+1 199990", "1 1:0+1 199991", "1 0:4+1 199994", "1 1:4+1 199995",
                                   "1 0:2+1 199992", "1 1:2+1 199993", "1 0:6+1 199996", "1 1:6+1 199997"}));
}

TEST_F(CAudioParamCollectorTest, TheAudioCopyFollowsOneHandOverAfterTheProcesses) {
    EXPECT_FALSE(p->audioStorage().formatValid());
    EXPECT_TRUE(collector->hasPendingBatch());
    collector->processPendingUpdates(0.0);
    EXPECT_FALSE(collector->hasPendingBatch());
    EXPECT_EQ(collector->batchGeneration(), 1u);
    // The definition's reset reached the parameter's queue, not its copy.
    EXPECT_FALSE(p->audioStorage().formatValid());
    EXPECT_EQ(p->changeQueue().head()->record->refCount(), 1u);

    // No batch: the copy still catches up in the block after the batch,
    // without waiting for another one.
    collector->processPendingUpdates(1.0);
    EXPECT_EQ(collector->batchGeneration(), 2u);
    EXPECT_EQ(groupsOf(p->audioStorage()), (Groups{{0, 0, 0}}));
    EXPECT_TRUE(p->changeQueue().isEmpty());
    // Nothing touched and no batch: nothing happens at all.
    collector->processPendingUpdates(1.5);
    EXPECT_EQ(collector->batchGeneration(), 2u);

    host(p, 0, 2, 5.0);
    collector->processPendingUpdates(2.0);
    EXPECT_EQ(collector->batchGeneration(), 3u);
    EXPECT_EQ(groupsOf(p->audioStorage()), (Groups{{0, 0, 0}}));
    EXPECT_EQ(collector->touchedCount(), 1);
    collector->processPendingUpdates(3.0);
    EXPECT_EQ(groupsOf(p->audioStorage()), (Groups{{0, 0, 5}}));
    EXPECT_EQ(collector->touchedCount(), 0);
}

TEST_F(CAudioParamCollectorTest, DirectChangesReachQueuesAtOnceAndTheCopyAtTheNextHandOver) {
    collector->processPendingUpdates(0.0);
    Process proc;
    listen(proc, p, 0, 1);
    proc.drain();

    direct(p, 0, 1, 3.0, 0.125);
    EXPECT_FALSE(collector->hasPendingBatch());
    EXPECT_TRUE(proc.dirty);
    EXPECT_EQ(proc.drain(), Lines{"0.125 0:1+1 3"});
    // The next hand-over brings the copy up to date, though no batch came.
    collector->processPendingUpdates(1.0);
    EXPECT_EQ(groupsOf(p->audioStorage()), (Groups{{0, 3, 0}}));
    host(p, 1, 0, 4.0);
    collector->processPendingUpdates(2.0);
    EXPECT_EQ(proc.drain(), Lines{}); // group 1 is not this listener's
}

TEST_F(CAudioParamCollectorTest, ANewListenerGetsTheAudioValuesOnlyOnceThereAreAny) {
    collector->processPendingUpdates(0.0);
    // The audio copy is still empty: only the queued records that match.
    Process early;
    listen(early, p, 0, 2);
    EXPECT_TRUE(early.dirty);
    EXPECT_FALSE(early.storage.formatValid());
    EXPECT_EQ(early.drain(), Lines{"0 9999:0+3 0 0 0"});

    host(p, 1, 1, 6.0);
    collector->processPendingUpdates(1.0);
    Process whole;
    listen(whole, p, -1, -1);
    Process second;
    listen(second, p, 1, -1);
    Process beyond;
    listen(beyond, p, 4, -1);
    // The copy holds group 0; the group-1 change is still queued.
    EXPECT_EQ(whole.storage.format(), p->audioStorage().format());
    EXPECT_EQ(templateOf(whole.storage), (std::vector<double>{0, 0, 0}));
    // (Group 1 did not exist: the change grew it from element 0.)
    EXPECT_EQ(whole.drain(), (Lines{"-1 0:0+3 0 0 0", "1 1:0+2 0 6"}));
    EXPECT_EQ(second.drain(), Lines{"1 1:0+2 0 6"});
    EXPECT_TRUE(beyond.storage.formatValid());
    EXPECT_FALSE(beyond.dirty);
    EXPECT_EQ(beyond.drain(), Lines{});

    // Listener records come back to the parameter's pool.
    p->releaseListener(second.listener);
    p->releaseListener(second.listener); // not found: left alone
    int listeners = 0;
    for (CAudioParamListener* l = p->firstListener(); l; l = l->nextInParam)
        ++listeners;
    EXPECT_EQ(listeners, 3);
}

// Listener records come from blocks of CAudioParam::kListenerBlock: many
// listeners span several blocks, released records are handed out again, and
// every live record hears a change exactly once (a record handed out twice,
// or one never cleared, would deliver twice or to a stale list).
TEST_F(CAudioParamCollectorTest, ListenerRecordsSpanBlocksAndReleasedOnesAreTakenAgain) {
    collector->processPendingUpdates(0.0);
    const int count = 2 * CAudioParam::kListenerBlock + 5;
    std::vector<Process> procs(size_t(count + CAudioParam::kListenerBlock));
    for (int i = 0; i < count; ++i)
        listen(procs[size_t(i)], p, 0, -1);
    for (Process& proc : procs)
        proc.drain(); // the queued initial record
    // Every third goes; as many new ones come back.
    std::vector<bool> live(procs.size(), false);
    for (int i = 0; i < count; ++i)
        live[size_t(i)] = i % 3 != 0;
    for (int i = 0; i < count; i += 3)
        p->releaseListener(procs[size_t(i)].listener);
    for (size_t i = size_t(count); i < procs.size(); ++i) {
        listen(procs[i], p, 0, -1);
        procs[i].drain();
        live[i] = true;
    }
    std::set<CAudioParamListener*> records;
    int listed = 0;
    for (CAudioParamListener* l = p->firstListener(); l; l = l->nextInParam) {
        records.insert(l);
        ++listed;
    }
    EXPECT_EQ(listed, int(std::count(live.begin(), live.end(), true)));
    EXPECT_EQ(int(records.size()), listed);

    direct(p, 0, 1, 7.0, 0.5);
    for (size_t i = 0; i < procs.size(); ++i) {
        EXPECT_EQ(procs[i].drain(), live[i] ? Lines{"0.5 0:1+1 7"} : Lines{}) << "listener " << i;
        if (live[i]) {
            EXPECT_EQ(procs[i].listener->changeList, &procs[i].events) << "listener " << i;
        }
    }
}

TEST_F(CAudioParamCollectorTest, SubmittedListsBecomeTheBatchOrJoinIt) {
    collector->processPendingUpdates(0.0);
    Process proc;
    listen(proc, p, -1, -1);
    proc.drain();

    auto* list = new CParamChangeList();
    Upd a = floats(0, 0, {1});
    a.format = p->info().format();
    list->append(p, a.get(), 0.0);
    CParamChangeList* handed = list;
    collector->submitChangeList(handed);
    // Taken over; the caller gets the emptied list the audio thread kept (if
    // any) to free on its own thread.
    EXPECT_NE(handed, list);
    if (handed) {
        EXPECT_EQ(handed->head(), nullptr);
    }
    delete handed;

    auto* second = new CParamChangeList();
    Upd b = floats(0, 0, {2});
    b.format = a.format;
    second->append(p, b.get(), 0.0);
    Upd c = floats(1, 0, {3});
    c.format = a.format;
    second->append(p, c.get(), 0.0);
    handed = second;
    collector->submitChangeList(handed);
    EXPECT_EQ(handed, second); // merged and appended; the caller keeps it
    delete second;
    collector->processPendingUpdates(5.0);
    EXPECT_EQ(proc.drain(), (Lines{"5 0:0+1 2", "5 1:0+1 3"}));
}

// The audio thread never waits for the environment lock: a hand-over that
// finds it held (another thread linking into the batch) takes nothing, and
// the next one takes the whole batch in order.
TEST_F(CAudioParamCollectorTest, AHandOverThatFindsTheLockHeldLeavesTheBatchForTheNextBlock) {
    collector->processPendingUpdates(0.0);
    Process proc;
    listen(proc, p, -1, -1);
    proc.drain();
    env->setActive(true);
    host(p, 0, 0, 1.0);
    host(p, 0, 1, 2.0);

    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    std::thread other([&] {
        platform::CriticalSectionLock hold(env->lock());
        std::unique_lock<std::mutex> lock(m);
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return holding; });
    }
    const unsigned long waitedBefore = platform::CriticalSection::contendedEnters();
    EXPECT_FALSE(collector->processPendingUpdates(1.0));
    EXPECT_EQ(platform::CriticalSection::contendedEnters(), waitedBefore) << "the hand-over never waits";
    EXPECT_TRUE(proc.drain().empty());
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    other.join();
    host(p, 0, 0, 3.0);
    EXPECT_TRUE(collector->processPendingUpdates(2.0));
    // The changes of the group joined one record: applied, the group reads
    // as after the three changes in order.
    EXPECT_EQ(proc.drain(), (Lines{"2 0:0+2 3 2"}));
}

// A change made on the audio side (a host value or a meter's switch applied
// on the audio thread) while another thread holds the environment lock:
// nothing waits, and the next hand-over brings the parameter's state after
// the batch, so the processes and the audio copy end where the parameter
// is, with a change another thread queued before it applied first.
TEST_F(CAudioParamCollectorTest, AnAudioSideChangeThatFindsTheLockHeldWaitsForNothingAndArrivesAtTheNextHandOver) {
    // This thread is the audio side, its hand-overs in real time; the
    // changes below come between its blocks, as a host's values do.
    auto handOver = [&](double time) {
        CBackgroundWorker::RealtimeScope realtime(true);
        return collector->processPendingUpdates(time);
    };
    handOver(0.0);
    Process proc;
    listen(proc, p, -1, -1);
    proc.drain();
    env->setActive(true);
    std::thread([&] { host(p, 0, 1, 7.0); }).join(); // into the batch

    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    std::thread other([&] {
        platform::CriticalSectionLock hold(env->lock());
        std::unique_lock<std::mutex> lock(m);
        holding = true;
        cv.notify_all();
        // Released at the latest after two seconds: a change that waits for
        // the lock then ends and the test fails on the counts below.
        cv.wait_for(lock, std::chrono::seconds(2), [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return holding; });
    }
    const unsigned long waitedBefore = platform::CriticalSection::contendedEnters();
    host(p, 0, 1, 9.0);
    host(p, 0, 2, 4.0);
    EXPECT_EQ(platform::CriticalSection::contendedEnters(), waitedBefore) << "the audio side never waits";
    EXPECT_EQ(collector->resyncCount(), 1);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    other.join();

    EXPECT_TRUE(handOver(1.0));
    EXPECT_EQ(collector->resyncCount(), 0);
    // The batch's change, then the state: every group reset to the
    // template, then group 0 as the parameter holds it.
    EXPECT_EQ(proc.drain(), (Lines{"1 0:1+1 7", "1 9999:0+3 0 0 0", "1 0:0+3 0 9 4"}));
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{0, 9, 4}}));
    // The audio copy follows at the next hand-over of a batch.
    host(p, 0, 0, 5.0);
    handOver(2.0);
    EXPECT_EQ(groupsOf(p->audioStorage()), (Groups{{0, 9, 4}}));
}

// The size class of change records run dry: a change made on the audio side
// takes nothing from the C heap (no refill of the class, no wait for another
// thread's refill) and still arrives, with the latest value, once the class
// holds blocks again.
TEST_F(CAudioParamCollectorTest, AnAudioSideChangeWithTheRecordClassDryTakesNothingFromTheHeapAndStillArrives) {
    auto handOver = [&](double time) {
        CBackgroundWorker::RealtimeScope realtime(true);
        return collector->processPendingUpdates(time);
    };
    handOver(0.0);
    Process proc;
    listen(proc, p, -1, -1);
    proc.drain();
    env->setActive(true);
    host(p, 0, 0, 1.0);
    handOver(1.0);
    proc.drain();

    std::vector<void*> taken;
    taken.reserve(1 << 16);
    while (void* block = CMemoryPool::allocReserved(sizeof(CParamChangeRecord)))
        taken.push_back(block);
    // The updates are built before the count starts (the helpers allocate).
    Upd two = floats(0, 0, {2.0}), three = floats(0, 0, {3.0});
    two.format = three.format = p->info().format();
    const CAudioParamUpdateContext context;
    size_t made = 0;
    {
        test::AllocCounter counter;
        p->update(two.get(), nullptr, context);
        p->update(three.get(), nullptr, context);
        made = counter.count();
    }
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{3, 0, 0}}));
    EXPECT_EQ(collector->resyncCount(), 1);
    for (void* block : taken)
        CMemoryPool::free(block);

    handOver(2.0);
    Lines heard = proc.drain();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "2 0:0+3 3 0 0");
    host(p, 0, 1, 4.0);
    handOver(3.0);
    EXPECT_EQ(groupsOf(p->audioStorage()), (Groups{{3, 0, 0}}));
}

// Every structure change inside one real-time block gets the same answer
// from the build locks. A block whose first try finds them held leaves
// every later change of that block due as well, even once they are free; a
// block whose first try takes them keeps them until its real-time scope
// ends, so a host thread cannot take them between two changes due in the
// same step (an up-sampler's and the down-sampler's of one chain).
TEST_F(CAudioParamCollectorTest, TheBuildLocksGiveOneAnswerForAWholeRealTimeBlock) {
    std::atomic<bool> holding{false}, release{false}, released{false};
    std::thread host([&] {
        {
            platform::CriticalSectionLock hold(collector->lock());
            holding = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        released = true;
    });
    while (!holding)
        std::this_thread::yield();
    {
        CBackgroundWorker::RealtimeScope block(true);
        EXPECT_FALSE(CAudioParamCollector::BuildScope(collector).held());
        release = true;
        while (!released)
            std::this_thread::yield();
        EXPECT_FALSE(CAudioParamCollector::BuildScope(collector).held()) << "the block's second change went ahead";
    }
    host.join();

    auto takenElsewhere = [&] {
        bool taken = false;
        std::thread other([&] {
            taken = collector->lock().tryEnter();
            if (taken)
                collector->lock().leave();
        });
        other.join();
        return taken;
    };
    {
        CBackgroundWorker::RealtimeScope block(true);
        EXPECT_TRUE(CAudioParamCollector::BuildScope(collector).held());
        EXPECT_FALSE(takenElsewhere()) << "a host thread took the locks between two changes of the block";
        EXPECT_TRUE(CAudioParamCollector::BuildScope(collector).held());
    }
    EXPECT_TRUE(takenElsewhere()) << "the block's end left the locks held";
}

// The emptied batch the audio thread keeps goes back to the thread that
// hands a whole list over, which frees it there: the hand-over itself never
// frees a list.
TEST_F(CAudioParamCollectorTest, TheKeptListGoesToTheThreadThatHandsAListOver) {
    collector->processPendingUpdates(0.0);
    host(p, 0, 0, 1.0);
    collector->processPendingUpdates(1.0); // the batch is kept as the spare
    auto* list = new CParamChangeList();
    Upd a = floats(0, 0, {4});
    a.format = p->info().format();
    list->append(p, a.get(), 0.0);
    CParamChangeList* handed = list;
    collector->submitChangeList(handed);
    ASSERT_NE(handed, nullptr) << "the kept list comes back";
    EXPECT_NE(handed, list);
    EXPECT_EQ(handed->head(), nullptr);
    delete handed;
    // The next hand-over keeps the list it took; the one after reuses it.
    EXPECT_TRUE(collector->processPendingUpdates(2.0));
    host(p, 0, 0, 5.0);
    EXPECT_TRUE(collector->processPendingUpdates(3.0));
    EXPECT_EQ(groupsOf(p->audioStorage()), (Groups{{4, 0, 0}}));
}

TEST_F(CAudioParamCollectorTest, RemapsAreFollowedToTheEndOfTheChain) {
    collector->addRemap("plugin.a", "plugin.b");
    collector->addRemap("plugin.b", "plugin.c");
    collector->addRemap("plugin.self", "plugin.self");
    EXPECT_EQ(collector->acquireRemappedParam("plugin.a"), collector->acquireParam("plugin.c"));
    EXPECT_TRUE(collector->isRemapped("plugin.a"));
    EXPECT_FALSE(collector->isRemapped("plugin.c"));
    EXPECT_FALSE(collector->isRemapped("plugin.self"));
    EXPECT_EQ(text(collector->acquireRemappedParam("plugin.self")->name()), "plugin.self");

    // Counted: the second removal ends the entry.
    collector->addRemap("plugin.a", "plugin.other"); // the first target stays
    EXPECT_EQ(collector->acquireRemappedParam("plugin.a"), collector->acquireParam("plugin.c"));
    EXPECT_TRUE(collector->removeRemap("plugin.a"));
    EXPECT_TRUE(collector->isRemapped("plugin.a"));
    EXPECT_TRUE(collector->removeRemap("plugin.a"));
    EXPECT_FALSE(collector->isRemapped("plugin.a"));
    EXPECT_FALSE(collector->removeRemap("plugin.a"));

    // A chain that comes back stops at the repeated name, with a log line.
    CDebugLogCollector log;
    setDebugLogSink(&log);
    collector->addRemap("plugin.x", "plugin.y");
    collector->addRemap("plugin.y", "plugin.x");
    CAudioParam* stop = collector->acquireRemappedParam("plugin.x");
    setDebugLogSink(nullptr);
    EXPECT_EQ(text(stop->name()), "plugin.x");
    ASSERT_EQ(log.count(), 1);
    EXPECT_NE(text(log.line(0)).find("'plugin.x'"), std::string::npos);
}

// A process binds a name when a remap leads it elsewhere, a registry defines
// it or its definition is global. The answers are asked again and again (by
// every band and group); each must follow remaps and registries as they come
// and go. Every query runs twice, so a kept answer is checked too.
TEST_F(CAudioParamCollectorTest, BindableNamesFollowRemapsAndRegistriesAsTheyChange) {
    test::FakeRegistry registry("plugin", false, "defs");
    registry.defined = {"plugin.p.defined", "plugin.p.target", "plugin.p.lone"};
    struct Query {
        const char* name;
        bool global;
        const char* expected; // the parameter bound, "-" for none
    };
    struct Step {
        std::function<void()> change;
        std::vector<Query> queries;
    };
    const Step steps[] = {
        {[] {}, // no registry yet
         {{"plugin.p.defined", false, "-"}, {"plugin.p.free", false, "-"}, {"plugin.p.free", true, "plugin.p.free"}}},
        {[&] { collector->addRegistry(&registry); },
         {{"plugin.p.defined", false, "plugin.p.defined"},
          {"plugin.p.free", false, "-"},
          {"plugin.p.free", true, "plugin.p.free"}}},
        {[&] { collector->addRemap("plugin.p.free", "plugin.p.target"); },
         {{"plugin.p.free", false, "plugin.p.target"}, {"plugin.p.free", true, "plugin.p.target"}}},
        {[&] { collector->addRemap("plugin.p.defined", "plugin.p.defined"); }, // to itself
         {{"plugin.p.defined", false, "plugin.p.defined"}}},
        {[&] { collector->addRemap("plugin.p.free", "plugin.p.other"); }, // counted: the first target stays
         {{"plugin.p.free", false, "plugin.p.target"}}},
        {[&] { collector->removeRemap("plugin.p.free"); }, {{"plugin.p.free", false, "plugin.p.target"}}},
        {[&] { collector->removeRemap("plugin.p.free"); },
         {{"plugin.p.free", false, "-"}, {"plugin.p.free", true, "plugin.p.free"}}},
        {[&] {
             collector->addRemap("plugin.q.a", "plugin.q.b");
             collector->addRemap("plugin.q.b", "plugin.p.free");
         },
         {{"plugin.q.a", false, "plugin.p.free"}, {"plugin.q.b", true, "plugin.p.free"}}},
        {[&] { collector->removeRegistry(&registry); },
         {{"plugin.p.defined", false, "-"},
          {"plugin.p.defined", true, "plugin.p.defined"},
          {"plugin.p.target", false, "-"},
          {"plugin.q.a", false, "plugin.p.free"}}},
        {[&] { collector->addRegistry(&registry); }, {{"plugin.p.target", false, "plugin.p.target"}}},
        // A remap that comes or goes at the end of a kept chain, in its
        // middle, or on a name kept as free or as defined.
        {[&] { collector->addRemap("plugin.p.free", "plugin.p.end"); },
         {{"plugin.q.a", false, "plugin.p.end"},
          {"plugin.q.b", false, "plugin.p.end"},
          {"plugin.p.free", false, "plugin.p.end"},
          {"plugin.p.defined", false, "plugin.p.defined"}}},
        {[&] { collector->removeRemap("plugin.q.b"); },
         {{"plugin.q.a", false, "plugin.q.b"}, {"plugin.q.b", false, "-"}, {"plugin.p.free", true, "plugin.p.end"}}},
        {[&] { collector->addRemap("plugin.q.b", "plugin.p.defined"); },
         {{"plugin.q.a", false, "plugin.p.defined"}, {"plugin.q.b", false, "plugin.p.defined"}}},
        {[&] { collector->addRemap("plugin.p.defined", "plugin.p.target"); }, // leaves its own entry to itself
         {{"plugin.q.a", false, "plugin.p.defined"}, {"plugin.p.defined", false, "plugin.p.defined"}}},
        {[&] {
             collector->removeRemap("plugin.p.defined");
             collector->removeRemap("plugin.p.defined");
             collector->addRemap("plugin.p.defined", "plugin.p.target");
         },
         {{"plugin.q.a", false, "plugin.p.target"},
          {"plugin.q.b", true, "plugin.p.target"},
          {"plugin.p.defined", false, "plugin.p.target"},
          {"plugin.p.free", false, "plugin.p.end"}}},
        {[&] { collector->removeRemap("plugin.p.free"); },
         {{"plugin.p.free", false, "-"},
          {"plugin.p.free", true, "plugin.p.free"},
          {"plugin.q.a", false, "plugin.p.target"}}},
        {[&] { collector->addRemap("plugin.p.free", "plugin.q.a"); }, // a chain onto an existing one
         {{"plugin.p.free", false, "plugin.p.target"}, {"plugin.q.a", true, "plugin.p.target"}}},
        {[&] { collector->removeRemap("plugin.q.a"); },
         {{"plugin.p.free", false, "plugin.q.a"},
          {"plugin.q.a", false, "-"},
          {"plugin.q.a", true, "plugin.q.a"},
          {"plugin.p.lone", false, "plugin.p.lone"}}},
        {[&] { collector->addRemap("plugin.p.lone", "plugin.p.end"); },
         {{"plugin.p.lone", false, "plugin.p.end"}, {"plugin.p.free", false, "plugin.q.a"}}},
        {[&] { collector->removeRemap("plugin.p.lone"); },
         {{"plugin.p.lone", false, "plugin.p.lone"}, {"plugin.p.lone", true, "plugin.p.lone"}}},
    };
    // The keyed form asks the same with the name in two parts, under one key
    // per name and flag that stays from step to step, as a definition's
    // allocation does: a kept answer must follow every change too.
    std::map<std::string, int> keyIndex;
    char keys[32] = {};
    auto keyedQuery = [&](const Query& q) {
        const std::string full(q.name);
        const size_t dot = full.rfind('.');
        const std::string id = full + (q.global ? "+g" : "");
        const int k = keyIndex.emplace(id, int(keyIndex.size())).first->second;
        return collector->acquireBindableParam(&keys[k], CString(full.substr(0, dot).c_str()),
                                               CString(full.substr(dot + 1).c_str()), q.global);
    };
    int index = 0;
    for (const Step& step : steps) {
        step.change();
        for (const Query& q : step.queries) {
            for (int round = 0; round < 4; ++round) {
                CAudioParam* param = round < 2 ? collector->acquireBindableParam(q.name, q.global) : keyedQuery(q);
                EXPECT_EQ(param ? text(param->name()) : std::string("-"), q.expected)
                    << "step " << index << ": " << q.name << (q.global ? " (global)" : "") << " round " << round;
            }
        }
        ++index;
    }
    collector->removeRegistry(&registry);

    // One key asked with other names (or the other flag) answers for the name
    // asked, never with the answer kept for another.
    collector->addRemap("plugin.k.from", "plugin.k.to");
    const char key = 0;
    const struct {
        const char* prefix;
        const char* leaf;
        bool global;
        const char* expected;
    } reused[] = {
        {"plugin.k", "from", false, "plugin.k.to"},
        {"plugin.k", "free", false, "-"},
        {"plugin.k", "free", true, "plugin.k.free"},
        {"plugin", "k.from", false, "plugin.k.to"},
        {"plugin.k.fr", "m", false, "-"},
        {"plugin.k", "fro", false, "-"},
        {"plugin.k", "from", false, "plugin.k.to"},
        {"plugin.k", "free", false, "-"},
    };
    for (const auto& r : reused) {
        CAudioParam* param = collector->acquireBindableParam(&key, CString(r.prefix), CString(r.leaf), r.global);
        EXPECT_EQ(param ? text(param->name()) : std::string("-"), r.expected)
            << r.prefix << " + " << r.leaf << (r.global ? " (global)" : "");
    }
    collector->removeRemap("plugin.k.from");

    // A chain that comes back on itself is logged at each binding.
    CDebugLogCollector log;
    setDebugLogSink(&log);
    collector->addRemap("plugin.x", "plugin.y");
    collector->addRemap("plugin.y", "plugin.x");
    CAudioParam* first = collector->acquireBindableParam("plugin.x", false);
    CAudioParam* again = collector->acquireBindableParam("plugin.x", false);
    CAudioParam* keyed = collector->acquireBindableParam(&key, CString("plugin"), CString("x"), false);
    CAudioParam* keyedAgain = collector->acquireBindableParam(&key, CString("plugin"), CString("x"), false);
    setDebugLogSink(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(first->name()), "plugin.x");
    EXPECT_EQ(again, first);
    EXPECT_EQ(keyed, first);
    EXPECT_EQ(keyedAgain, first);
    EXPECT_EQ(log.count(), 4);
}

// The audio thread builds bands (their processes bind by key) while a host
// thread holds the collector lock (a chunk load acquiring parameters): an
// answer kept for the key is read without waiting for that lock; once the
// answers go (a remap comes or goes) the next binding asks again.
TEST_F(CAudioParamCollectorTest, AKeptKeyedAnswerIsReadWithoutWaitingForTheCollectorLock) {
    collector->addRemap("plugin.band.gain", "plugin.gain");
    const char key = 0;
    CAudioParam* kept = collector->acquireBindableParam(&key, CString("plugin.band"), CString("gain"), false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(text(kept->name()), "plugin.gain");

    CAudioParam* answer = nullptr;
    {
        test::HeldLock host(collector->lock());
        EXPECT_TRUE(host.returnsWhileHeld([&] {
            for (int band = 0; band < 32; ++band)
                answer = collector->acquireBindableParam(&key, CString("plugin.band"), CString("gain"), false);
        })) << "the binding waited for the collector lock";
    }
    EXPECT_EQ(answer, kept);

    collector->removeRemap("plugin.band.gain");
    EXPECT_EQ(collector->acquireBindableParam(&key, CString("plugin.band"), CString("gain"), false), nullptr);
    EXPECT_EQ(collector->acquireBindableParam(&key, CString("plugin.band"), CString("gain"), true),
              collector->acquireParam("plugin.band.gain"));
}

TEST_F(CAudioParamCollectorTest, RegistriesClaimParametersOnceTheCollectorIsBound) {
    Lines claims;
    test::FakeRegistry outer("plugin", false, "outer");
    test::FakeRegistry inner("plugin.a", false, "inner");
    test::FakeRegistry other("plugin", false, "other");
    test::FakeRegistry listed("plugin.a.list", true, "listed");
    for (test::FakeRegistry* r : {&outer, &inner, &other, &listed}) {
        r->log = &claims;
        collector->addRegistry(r);
    }
    collector->acquireParam("plugin.a.x");
    EXPECT_EQ(claims, Lines{}); // not bound yet
    collector->bindAll();
    // Shorter prefixes first, in the order added; "plugin.gain" exists too.
    EXPECT_EQ(claims, (Lines{"outer:plugin.a.x", "other:plugin.a.x", "inner:plugin.a.x", "outer:plugin.gain",
                             "other:plugin.gain"}));
    EXPECT_EQ(outer.events, Lines{"bound 2"});
    EXPECT_EQ(listed.events, Lines{"bound 0"});
    collector->bindAll(); // once
    EXPECT_EQ(outer.events.size(), 1u);

    // After binding: at once; an enumerated registry keeps what it claims.
    claims.clear();
    collector->acquireParam("plugin.a.list.mode");
    collector->acquireParam("plugin.a.list.mode"); // known: no second offer
    collector->acquireParam("plugin.z");
    EXPECT_EQ(claims, (Lines{"listed:plugin.a.list.mode", "outer:plugin.z", "other:plugin.z"}));
    listed.claims = false;
    claims.clear();
    collector->acquireParam("plugin.a.list.more");
    EXPECT_EQ(claims, (Lines{"outer:plugin.a.list.more", "other:plugin.a.list.more", "inner:plugin.a.list.more"}));

    EXPECT_EQ(collector->findRegistry("inner"), &inner);
    EXPECT_EQ(collector->findRegistry("none"), nullptr);
    inner.defined = {"plugin.a.def"};
    EXPECT_TRUE(collector->hasParam("plugin.a.def"));
    EXPECT_FALSE(collector->hasParam("plugin.a.x"));
    collector->removeRegistry(&inner);
    EXPECT_EQ(collector->findRegistry("inner"), nullptr);
    EXPECT_FALSE(collector->hasParam("plugin.a.def"));
    claims.clear();
    collector->removeRegistry(&outer);
    collector->acquireParam("plugin.q");
    EXPECT_EQ(claims, Lines{"other:plugin.q"});
    collector->removeRegistry(&other);
    collector->removeRegistry(&listed);
}

TEST_F(CAudioParamCollectorTest, InitFindsTheHostEnvironment) {
    auto* made = static_cast<CAudioParamCollector*>(add(root, "made", "test:param-collector"));
    EXPECT_EQ(test::takeLines(made->setAttr("env", "^audio-env", false)), Lines{});
    EXPECT_EQ(test::takeLines(made->init()), Lines{});
    EXPECT_EQ(made->env(), env);

    struct Case {
        const char* env;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "Object name attribute 'env' cannot be empty."},
        {"^no-such", "Name attribute 'env' refers to a non-existent object"},
        {"^made", "Name attribute 'env' refers to object"},
    };
    for (const Case& c : cases) {
        auto* bad = static_cast<CAudioParamCollector*>(add(root, "bad", "test:param-collector"));
        if (c.env) {
            EXPECT_EQ(test::takeLines(bad->setAttr("env", c.env, false)), Lines{});
        }
        const Lines lines = test::takeLines(bad->init());
        ASSERT_GE(lines.size(), 2u) << c.message;
        EXPECT_EQ(lines.front().rfind(c.message, 0), 0u) << lines.front();
        EXPECT_NE(lines.back().find("Sources/Audio/CAudioParamCollector("), std::string::npos) << lines.back();
        EXPECT_EQ(bad->env(), nullptr);
        CObject::releaseTree(bad);
    }
}

TEST_F(CAudioParamCollectorTest, ProvidesItsFactoryTag) {
    ASSERT_TRUE(CAudioParamCollector::provideFactory());
    const CFactoryEntry* entry = CFactoryTable::entries();
    while (entry->tag[0] && std::strcmp(entry->tag, "audio:param-collector") != 0)
        ++entry;
    ASSERT_NE(entry->tag[0], 0);
    CObject* made = entry->creator(nullptr);
    EXPECT_NE(dynamic_cast<CAudioParamCollector*>(made), nullptr);
    delete made;
}

// The audio thread's hand-over of 64 changes to 32 listening processes
// allocates nothing once the lists are warm (changes are built off the
// audio thread).
TEST_F(CAudioParamCollectorTest, AWarmHandOverAllocatesNothing) {
    std::vector<std::unique_ptr<Process>> processes;
    CAudioParam* band = listenedBand(processes, 32, true);
    env->setActive(true);
    auto block = [&](double time) {
        for (int c = 0; c < 64; ++c)
            host(band, uint32_t(c % 2), c % 8, double(c));
        test::AllocCounter counter;
        collector->processPendingUpdates(time);
        const size_t made = counter.count();
        for (auto& process : processes) {
            while (CParamChangeRecord* r = process->events.takeFirst())
                r->release();
        }
        return made;
    };
    for (int i = 0; i < 3; ++i)
        block(i);
    const size_t chunks = poolChunks();
    const uint32_t nodeBlocks = processes[0]->events.blockCount();
    for (int i = 3; i < 20; ++i)
        EXPECT_EQ(block(i), 0u) << i;
    // Nothing refilled from the C heap, no process list grew.
    EXPECT_EQ(poolChunks(), chunks);
    EXPECT_EQ(processes[0]->events.blockCount(), nodeBlocks);
    // Odd changes went to the odd elements of group 1, the last one wins.
    EXPECT_EQ(groupsOf(band->audioStorage())[1], (std::vector<double>{0, 57, 0, 59, 0, 61, 0, 63}));
}

// A process that runs only now and then while changes keep coming, its list
// unable to grow (in a block processed in real time a list has its nodes and
// the pool's reserve; this one has three nodes): the hand-overs take nothing
// from the C heap, and once the process has run after the next hand-over it
// holds the latest value of every element, the one the host sent last.
TEST_F(CAudioParamCollectorTest, AListThatCannotGrowInRealTimeStillEndsWithTheLatestValues) {
    CAudioParamInfo info;
    floatInfo(info, "band", "0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0");
    CAudioParam* band = defined("plugin.band", info);
    Groups expected(2, std::vector<double>(8, 0.0));
    host(band, 0, 0, 0.0);
    collector->processPendingUpdates(0.0);
    collector->processPendingUpdates(0.0);
    struct Slow {
        CParamChangeList events{2};
        CAudioParamStorage storage;
        bool dirty = false;
        // Applies what is queued, in order, as a process's step does.
        void run() {
            while (CParamChangeRecord* r = events.takeFirst()) {
                storage.applyUpdate(paramUpdateOf(*r));
                r->release();
            }
        }
    } slow;
    collector->addListener(band, &slow.events, &slow.storage, &slow.dirty, -1, -1);
    slow.run();
    ASSERT_EQ(pick(slow.storage, -1, -1), expected);
    env->setActive(true);

    CBackgroundWorker::RealtimeScope realtime(true);
    auto handOver = [&](double time) {
        test::AllocCounter counter;
        collector->processPendingUpdates(time);
        return counter.count();
    };
    for (int i = 0; i < 40; ++i) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t g = uint32_t((i + k) % 2);
            const int32_t e = (i * 3 + k * 5) % 8;
            const double v = 100.0 * i + k;
            host(band, g, e, v);
            expected[g][size_t(e)] = v;
        }
        EXPECT_EQ(handOver(1.0 + i), 0u) << i;
        if (i % 10 == 9)
            slow.run();
    }
    EXPECT_EQ(slow.events.blockCount(), 2u);
    slow.run();
    EXPECT_EQ(handOver(50.0), 0u); // no batch: the values it missed
    slow.run();
    EXPECT_EQ(pick(slow.storage, -1, -1), expected);
    EXPECT_EQ(pick(band->audioStorage(), -1, -1), expected);
    EXPECT_EQ(collector->staleListenerCount(), 0);
}

// The lists a hand-over fills get their nodes on the resuming thread: the
// first hand-over after it, a change of every group, grows no list and
// takes nothing from the C heap.
TEST_F(CAudioParamCollectorTest, ReservedListNodesServeTheFirstHandOverOfAChangeOfEveryGroup) {
    std::vector<std::unique_ptr<Process>> processes;
    CAudioParam* band = listenedBand(processes, 8, false);
    collector->processPendingUpdates(0.0);
    for (auto& process : processes)
        process->drain();
    env->setActive(true);
    collector->reserveListNodes();
    std::vector<uint32_t> blocks;
    for (auto& process : processes)
        blocks.push_back(process->events.blockCount());
    for (uint32_t group : {0u, 1u})
        for (int32_t element = 0; element < 8; ++element)
            host(band, group, element, double(element + 1));
    const size_t chunks = poolChunks();
    test::AllocCounter counter;
    EXPECT_TRUE(collector->processPendingUpdates(1.0));
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(poolChunks(), chunks);
    for (size_t i = 0; i < processes.size(); ++i) {
        EXPECT_EQ(processes[i]->events.blockCount(), blocks[i]) << i;
        EXPECT_FALSE(processes[i]->drain().empty()) << i;
    }
}

// A listener filed by another thread while processing runs touches nothing
// of its process until the audio side joins it (at a hand-over, or when a
// process's step calls serveJoins); it then holds exactly what a listener
// that joined there holds, and the join takes no block from the memory pool
// (its records and list nodes were made ahead). One given up before the join
// never hears anything.
TEST_F(CAudioParamCollectorTest, AListenerFiledElsewhereJoinsLikeOneJoiningOnTheAudioSideWithoutTakingMemory) {
    CAudioParamInfo info;
    floatInfo(info, "band", "0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0");
    CAudioParam* band = defined("plugin.band", info);
    env->setActive(true);
    collector->processPendingUpdates(0.0);
    host(band, 0, 2, 5.0);
    host(band, 1, 7, 6.0);
    collector->processPendingUpdates(1.0);
    host(band, 1, 3, 7.0);
    collector->processPendingUpdates(2.0); // group 1 element 3 still queued

    Process whole, element, givenUp;
    std::thread([&] {
        listen(whole, band, -1, -1);
        listen(element, band, 1, 3);
        listen(givenUp, band, -1, -1);
        band->releaseListener(givenUp.listener);
    }).join();
    // A process dispatching its events on another thread (a container
    // built ahead there) does not join them either.
    std::thread([&] { collector->serveJoins(); }).join();
    EXPECT_FALSE(whole.dirty);
    EXPECT_TRUE(whole.events.isEmpty());
    EXPECT_EQ(band->firstListener(), nullptr);

    CMemoryPool::Tally tally;
    ASSERT_TRUE(CMemoryPool::startTally(&tally));
    collector->serveJoins();
    CMemoryPool::stopTally();
    int32_t taken = tally.heapBlocks;
    for (int32_t peak : tally.peak)
        taken += peak;
    EXPECT_EQ(taken, 0);

    Process wholeHere, elementHere;
    listen(wholeHere, band, -1, -1);
    listen(elementHere, band, 1, 3);
    EXPECT_TRUE(whole.dirty);
    const Lines first = whole.drain();
    EXPECT_EQ(first, wholeHere.drain());
    EXPECT_EQ(first, (Lines{"-1 0:0+8 0 0 5 0 0 0 0 0", "-1 1:0+8 0 0 0 0 0 0 0 6", "2 1:3+1 7"}));
    EXPECT_EQ(element.drain(), elementHere.drain());
    EXPECT_EQ(groupsOf(whole.storage).size(), 0u);
    EXPECT_EQ(whole.storage.format(), band->audioStorage().format());
    EXPECT_TRUE(givenUp.events.isEmpty());
    EXPECT_FALSE(givenUp.dirty);

    // Joined ones hear what follows; the one given up does not.
    host(band, 0, 0, 9.0);
    collector->processPendingUpdates(3.0);
    EXPECT_EQ(whole.drain(), Lines{"3 0:0+1 9"});
    EXPECT_TRUE(givenUp.events.isEmpty());
    int listeners = 0;
    for (CAudioParamListener* l = band->firstListener(); l; l = l->nextInParam)
        ++listeners;
    EXPECT_EQ(listeners, 4);

    // Leaving on another thread: heard no more at once, unlinked by the
    // next hand-over.
    std::thread([&] { band->releaseListener(whole.listener); }).join();
    host(band, 0, 1, 4.0);
    collector->processPendingUpdates(4.0);
    EXPECT_TRUE(whole.events.isEmpty());
    EXPECT_EQ(element.drain(), Lines{});
    listeners = 0;
    for (CAudioParamListener* l = band->firstListener(); l; l = l->nextInParam)
        ++listeners;
    EXPECT_EQ(listeners, 3);
}

// A process built ahead on another thread while processing runs (a chain
// prepared beside a playing instance) holds the current values at once and
// keeps reading them and taking its events there: until that thread's
// scope ends, no hand-over and no step on the audio side joins its
// listeners (a join would replace the groups, freeing the block the
// building thread reads). Once the scope ends the next hand-over joins
// them, and they hold what a listener joining there holds.
TEST_F(CAudioParamCollectorTest, ListenersFiledWhileBuildingAheadJoinOnlyOnceTheBuildingThreadIsDone) {
    CAudioParamInfo info;
    floatInfo(info, "band", "0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0");
    CAudioParam* band = defined("plugin.band", info);
    env->setActive(true);
    collector->processPendingUpdates(0.0);
    host(band, 0, 2, 5.0);
    host(band, 1, 7, 6.0);
    collector->processPendingUpdates(1.0);

    Process ahead, element;
    std::promise<void> filed, served;
    std::shared_future<void> servedSeen = served.get_future().share();
    const double* aheadValues = nullptr;
    std::vector<double> aheadSeenInScope;
    std::thread builder([&] {
        CAudioParamCollector::ValuesAheadScope valuesAhead;
        {
            // Nested scopes hold their joins for the outermost one.
            CAudioParamCollector::ValuesAheadScope inner;
            listen(ahead, band, -1, -1);
        }
        listen(element, band, 1, 7);
        aheadValues = ahead.storage.groupValues(0);
        filed.set_value();
        servedSeen.wait();
        // Still this thread's alone: the same block, the same values.
        if (ahead.storage.groupValues(0) == aheadValues && aheadValues != nullptr)
            aheadSeenInScope.assign(aheadValues, aheadValues + ahead.storage.elementCount(0));
    });
    filed.get_future().wait();
    ASSERT_NE(aheadValues, nullptr);
    EXPECT_EQ(std::vector<double>(aheadValues, aheadValues + 8), (std::vector<double>{0, 0, 5, 0, 0, 0, 0, 0}));
    // The audio side hands over and a process steps: neither joins them.
    host(band, 0, 0, 3.0);
    collector->processPendingUpdates(2.0);
    collector->serveJoins();
    EXPECT_FALSE(ahead.dirty);
    EXPECT_TRUE(ahead.events.isEmpty());
    EXPECT_TRUE(element.events.isEmpty());
    EXPECT_EQ(band->firstListener(), nullptr);
    served.set_value();
    builder.join();
    EXPECT_EQ(aheadSeenInScope, (std::vector<double>{0, 0, 5, 0, 0, 0, 0, 0}));

    collector->processPendingUpdates(3.0);
    Process aheadHere, elementHere;
    listen(aheadHere, band, -1, -1);
    listen(elementHere, band, 1, 7);
    EXPECT_TRUE(ahead.dirty);
    const Lines first = ahead.drain();
    EXPECT_EQ(first, aheadHere.drain());
    // The audio copy took the change at 2 in the hand-over after it,
    // though no batch came: the groups carry it and nothing follows them.
    EXPECT_EQ(first, (Lines{"-1 0:0+8 3 0 5 0 0 0 0 0", "-1 1:0+8 0 0 0 0 0 0 0 6"}));
    EXPECT_EQ(element.drain(), elementHere.drain());
    host(band, 1, 7, 8.0);
    collector->processPendingUpdates(4.0);
    EXPECT_EQ(element.drain(), Lines{"4 1:7+1 8"});
}

// Processes bound on another thread while the audio thread applies batches
// (a section prepared beside a playing instance): a listener that joins
// takes its first values where the audio thread would have given them, so
// once it hears anything, applying what it heard gives the audio side's
// values (the audio copy with the changes still queued on it applied) and
// keeps giving them block after block. Some listeners leave again on their
// thread soon after binding and their lists go at once; nothing may reach
// them afterwards. ThreadSanitizer checks that neither thread touches what
// the other owns.
TEST_F(CAudioParamCollectorTest, ListenersJoiningFromAnotherThreadStartWithTheAudioSideValues) {
    CAudioParamInfo info;
    floatInfo(info, "band", "0,0,0,0,0,0,0,0;0,0,0,0,0,0,0,0");
    CAudioParam* band = defined("plugin.band", info);
    collector->processPendingUpdates(0.0);
    collector->processPendingUpdates(0.0);
    env->setActive(true);

    // The audio side's current values of `group` (-1: every group), element
    // `element` (-1: every element), as the audio thread sees them.
    auto audioSide = [&](int32_t group, int32_t element) {
        CAudioParamStorage expected;
        const CAudioParamStorage& audio = band->audioStorage();
        expected.reset(audio.format());
        for (int32_t g = 0; g < audio.groupCount(); ++g) {
            Upd u;
            u.group = uint32_t(g);
            u.count = audio.elementCount(g);
            u.replacing = true;
            u.values.assign(audio.groupValues(g), audio.groupValues(g) + audio.elementCount(g));
            u.format = audio.format();
            expected.applyUpdate(u.get());
        }
        for (const CParamChangeList::Node* n = band->changeQueue().head(); n; n = n->next)
            expected.applyUpdate(paramUpdateOf(*n->record));
        return pick(expected, group, element);
    };

    constexpr int kKept = 24;
    struct Joiner {
        Process process;
        int32_t group = -1;
        int32_t element = -1;
        std::atomic<bool> bound{false};
        bool joined = false;
    };
    std::vector<std::unique_ptr<Joiner>> kept;
    for (int i = 0; i < kKept; ++i) {
        kept.push_back(std::make_unique<Joiner>());
        kept.back()->group = i % 3 == 0 ? -1 : i % 2;
        kept.back()->element = i % 4 == 1 ? i % 8 : -1;
    }
    std::atomic<bool> bindingDone{false};
    std::vector<std::string> problems;
    std::thread audio([&] {
        double time = 1.0;
        int after = 0;
        for (int round = 0; after < 4; ++round) {
            if (bindingDone.load(std::memory_order_acquire))
                ++after;
            // A batch from the host, and now and then a change made on the
            // audio thread itself.
            for (int c = 0; c < 6; ++c)
                host(band, uint32_t((round + c) % 2), (round * 3 + c) % 8, double(round * 10 + c));
            if (round % 5 == 0)
                direct(band, 1, round % 8, -double(round), time);
            collector->processPendingUpdates(time);
            time += 0.01;
            for (auto& j : kept) {
                if (!j->bound.load(std::memory_order_acquire) || !j->process.dirty)
                    continue;
                while (CParamChangeRecord* r = j->process.events.takeFirst()) {
                    j->process.storage.applyUpdate(paramUpdateOf(*r));
                    r->release();
                }
                j->process.dirty = false;
                const auto heard = pick(j->process.storage, j->group, j->element);
                const auto expected = audioSide(j->group, j->element);
                if (heard != expected && problems.size() < 8)
                    problems.push_back((j->joined ? "a joined listener drifted in round " : "first values in round ") +
                                       std::to_string(round));
                j->joined = true;
            }
        }
    });
    std::thread binder([&] {
        for (int i = 0; i < kKept; ++i) {
            Joiner& j = *kept[size_t(i)];
            listen(j.process, band, j.group, j.element);
            j.bound.store(true, std::memory_order_release);
            // One that leaves at once and one that leaves a little later.
            auto brief = std::make_unique<Process>();
            listen(*brief, band, i % 2, -1);
            band->releaseListener(brief->listener);
            brief.reset();
            auto later = std::make_unique<Process>();
            listen(*later, band, -1, -1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            band->releaseListener(later->listener);
            later.reset();
        }
        bindingDone.store(true, std::memory_order_release);
    });
    binder.join();
    audio.join();
    EXPECT_EQ(problems, std::vector<std::string>{});
    for (int i = 0; i < kKept; ++i)
        EXPECT_TRUE(kept[size_t(i)]->joined) << "listener " << i << " never heard its first values";
    env->setActive(false);
    for (auto& j : kept)
        band->releaseListener(j->process.listener);
    EXPECT_EQ(band->firstListener(), nullptr);
}

} // namespace
} // namespace brm::c_audio_param_collector_test
