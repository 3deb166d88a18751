// Export slots between two plug-in instances of one process: two instance
// trees, each with its host environment, parameter collector and
// visualisation collector whose "export-slot-param" names a float parameter
// (one group per channel group), sharing the process's slot manager.
// Claims and their conflicts, the slot labels and their publication, listens
// registered before and after a claim, the export entries in the replies
// against hand-built bytes, the stale drop, and the audio thread's paths
// without allocation.
#include "Audio/Viz/CAudioVizCollector.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/StreamTestHelpers.h"
#include "../ParamValueTestSupport.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace brm::c_audio_viz_export_test {
namespace {

using test::Bytes;
using test::CollectingOutput;
using test::takeLines;
using Lines = std::vector<std::string>;

const char* const kSlotParam = "plugin.modMain.export-slots";
const char* const kMeterName = "plugin.modMain.modMeterOut";

// A bridge on a collector's names notice (key 0): counts the notices and
// checks from another thread that the given parameter locks are free.
class NamesSpy : public CBridge {
public:
    int notices = 0;
    int lockedNotices = 0;
    std::vector<CAudioParam*> mustBeUnlocked;

    ~NamesSpy() override { attach(nullptr, nullptr); }
    void notify(CBridgeRecord*) override {
        ++notices;
        for (CAudioParam* p : mustBeUnlocked) {
            bool free = false;
            std::thread([&] {
                free = p->lock().tryEnter();
                if (free)
                    p->lock().leave();
            }).join();
            if (!free)
                ++lockedNotices;
        }
    }
};

class CAudioVizExportTest : public test::CollectorTree {
protected:
    struct Instance {
        CObject* root = nullptr;
        CAudioEnv* env = nullptr;
        CAudioParamCollector* params = nullptr;
        CAudioVizCollector* viz = nullptr;
        CAudioParam* slots = nullptr;
        CAudioParam* name = nullptr;
        CAudioParam* groups = nullptr;
    };
    Instance a;
    Instance b;
    CObject* secondRoot = nullptr;

    void SetUp() override {
        CollectorTree::SetUp();
        ASSERT_EQ(CAudioVizSlotManager::shared(), nullptr);
        registerTag("test:viz-param-def", &createObjectOf<CAudioParamDef>);
        registerTag("test:viz-collector", &createObjectOf<CAudioVizCollector>);
        CObject* audio = nullptr;
        ASSERT_EQ(takeLines(shared->findObjectChecked(audio, "audio")), Lines{});
        auto* def = static_cast<CAudioParamDef*>(add(audio, "param-enable-viz", "test:viz-param-def"));
        const std::pair<const char*, const char*> attributes[] = {
            {"element-size", "1"}, {"converter", "shared::audio.paramcvt.gain"},
            {"min-values", "0"},   {"max-values", "1"},
            {"def-values", "0"},   {"is-global", "1"},
        };
        for (const auto& [name, value] : attributes)
            EXPECT_EQ(takeLines(def->setAttr(name, value, false)), Lines{});
        ASSERT_EQ(takeLines(def->init()), Lines{});

        a.root = root;
        a.env = env;
        a.params = collector;
        secondRoot = new CObject();
        secondRoot->setUpRoot();
        b.root = secondRoot;
        b.env = static_cast<CAudioEnv*>(add(b.root, "audio-env", "test:param-env"));
        b.params = static_cast<CAudioParamCollector*>(add(b.root, "param-collector", "test:param-collector"));
        b.params->setEnv(b.env);
        defineParams(a, "Bass");
        defineParams(b, "Drums");
    }

    void TearDown() override {
        CObject::releaseTree(secondRoot);
        CollectorTree::TearDown();
        CAudioVizSlotManager::destroyShared();
    }

    void defineParams(Instance& in, const char* instanceName) {
        CAudioParamInfo slotInfo;
        floatInfo(slotInfo, kSlotParam, "0", "-100", "100");
        in.slots = in.params->acquireParam(kSlotParam);
        in.slots->setInfo(slotInfo, nullptr, CAudioParamUpdateContext{});
        CAudioParamInfo nameInfo;
        stringInfo(nameInfo, CAudioVizCollector::kInstanceNameParam, instanceName);
        in.name = in.params->acquireParam(CAudioVizCollector::kInstanceNameParam);
        in.name->setInfo(nameInfo, nullptr, CAudioParamUpdateContext{});
        CAudioParamInfo groupInfo;
        stringInfo(groupInfo, CAudioVizCollector::kGroupNamesParam, "Main,Side");
        in.groups = in.params->acquireParam(CAudioVizCollector::kGroupNamesParam);
        in.groups->setInfo(groupInfo, nullptr, CAudioParamUpdateContext{});
    }

    // The visualisation collector of an instance, exporting through the
    // export-slot parameter ("" switches export slots off).
    void makeCollector(Instance& in, const char* exportParam = kSlotParam) {
        in.viz = static_cast<CAudioVizCollector*>(add(in.root, "viz-collector", "test:viz-collector"));
        EXPECT_EQ(takeLines(in.viz->setAttr("env", "^audio-env", false)), Lines{});
        EXPECT_EQ(takeLines(in.viz->setAttr("param-collector", "^param-collector", false)), Lines{});
        EXPECT_EQ(takeLines(in.viz->setAttr("export-slot-param", exportParam, false)), Lines{});
        ASSERT_EQ(takeLines(in.viz->init()), Lines{});
    }

    // Sets the export-slot value of a channel group.
    static void choose(Instance& in, uint32_t group, double number) {
        test::Upd u = test::floats(group, 0, {number});
        u.format = in.slots->info().format();
        in.slots->update(u.get(), nullptr, CAudioParamUpdateContext{});
    }

    static std::vector<uint8_t> reply(Instance& in) {
        CollectingOutput out;
        EXPECT_EQ(takeLines(in.viz->writeVizData(out)), Lines{});
        return out.bytes;
    }

    static double enableValue(Instance& in, const char* name) {
        CAudioParam* p = in.params->acquireParam(std::string(name).append("-enable").c_str());
        const double* v = p->storage().elementValues(0, 0);
        return v ? v[0] : -1.0;
    }

    static CAudioVizDataMeter* meter(double v1, uint32_t group = 0) {
        auto* m = new CAudioVizDataMeter();
        m->value1 = v1;
        m->value2 = v1 * 2;
        m->group = group;
        m->channel = 1;
        m->element = 3;
        m->time = 0.5;
        return m;
    }

    // The export group of a meter record as it must travel: count 1, the
    // name, a frame whose record has time 0.0 and the slot's index.
    static Bytes exportGroup(const char* name, double v1, uint32_t slotIndex, uint32_t group = 0) {
        Bytes g;
        g.u32(1).str(name);
        g.u32(0).u32(40).u32(1).u32(group).u32(3).f64(0.0).u32(slotIndex).f64(v1).f64(v1 * 2);
        return g;
    }

    static Bytes localGroup(const char* name, std::initializer_list<std::pair<double, uint32_t>> records) {
        Bytes g;
        g.u32(uint32_t(records.size())).str(name);
        for (const auto& [v1, group] : records)
            g.u32(0).u32(40).u32(1).u32(group).u32(3).f64(0.5).u32(0xFFFFFFFFu).f64(v1).f64(v1 * 2);
        return g;
    }

    static CAudioVizExportQueue* queueOf(CAudioVizSlotManager* m, int32_t index, const char* name) {
        return m->slot(index).findQueue(name);
    }
};

TEST_F(CAudioVizExportTest, WithoutExportParameterNoManagerExists) {
    makeCollector(a, "");
    EXPECT_EQ(a.viz->slotManager(), nullptr);
    EXPECT_EQ(CAudioVizSlotManager::shared(), nullptr);
    choose(a, 0, 3);
    a.viz->processBlock();
    EXPECT_EQ(a.viz->exportSlotCount(), 0);
    // Listens to export slots are kept for nobody; names are empty.
    a.viz->listenViz(2, kMeterName);
    CollectingOutput names;
    EXPECT_EQ(takeLines(a.viz->writeExportSlotNames(names)), Lines{});
    EXPECT_EQ(names.bytes, Bytes().u32(0).b);
    EXPECT_EQ(reply(a), Bytes().f64(0.0).u32(0).b);
}

TEST_F(CAudioVizExportTest, ClaimsFollowTheParameterAndConflictsGoToTheFirst) {
    choose(a, 0, 3);
    choose(b, 0, 3);
    makeCollector(a);
    makeCollector(b);
    CAudioVizSlotManager* manager = CAudioVizSlotManager::shared();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(a.viz->slotManager(), manager);
    EXPECT_EQ(b.viz->slotManager(), manager);
    EXPECT_EQ(a.viz->instanceId(), 1);
    EXPECT_EQ(b.viz->instanceId(), 2);

    // init claimed: A holds slot index 2; B chose it too but holds nothing.
    ASSERT_NE(a.viz->exportSlot(0), nullptr);
    EXPECT_EQ(a.viz->exportSlot(0), &manager->slot(2));
    EXPECT_EQ(manager->slot(2).owner, 1);
    EXPECT_EQ(a.viz->exportSlotCount(), 1);
    EXPECT_EQ(b.viz->exportSlotIndex(0), 2);
    EXPECT_EQ(b.viz->exportSlot(0), nullptr);
    EXPECT_EQ(b.viz->exportSlotCount(), 0);
    for (int32_t g = 1; g < CAudioVizCollector::kGroupCount; ++g)
        EXPECT_EQ(a.viz->exportSlotIndex(g), -1) << g;

    // B is not retried while its choice stays, even once the slot is free.
    choose(a, 0, 0);
    a.viz->processBlock();
    EXPECT_EQ(a.viz->exportSlotCount(), 0);
    EXPECT_TRUE(manager->slot(2).free);
    b.viz->processBlock();
    EXPECT_EQ(b.viz->exportSlot(0), nullptr);
    // A new choice is: 4, then 3 again.
    choose(b, 0, 4);
    b.viz->processBlock();
    EXPECT_EQ(b.viz->exportSlot(0), &manager->slot(3));
    choose(b, 0, 3);
    b.viz->processBlock();
    EXPECT_EQ(b.viz->exportSlot(0), &manager->slot(2));
    EXPECT_TRUE(manager->slot(3).free);
    EXPECT_EQ(b.viz->exportSlotCount(), 1);

    // Two groups of one instance with one number: the lower group holds it.
    choose(a, 1, 7);
    choose(a, 2, 7);
    a.viz->processBlock();
    EXPECT_EQ(a.viz->exportSlot(1), &manager->slot(6));
    EXPECT_EQ(a.viz->exportSlotIndex(2), 6);
    EXPECT_EQ(a.viz->exportSlot(2), nullptr);

    // Values are rounded half away from zero; outside 0..48 they choose
    // nothing, and a held slot is given back.
    const std::pair<double, int32_t> values[] = {{48.0, 47}, {48.4, 47}, {0.5, 0},  {1.49, 0},   {49.0, -1},
                                                 {48.5, -1}, {-1.0, -1}, {0.4, -1}, {1e300, -1}, {std::nan(""), -1}};
    for (const auto& [value, index] : values) {
        SCOPED_TRACE(value);
        choose(a, 1, value);
        a.viz->processBlock();
        EXPECT_EQ(a.viz->exportSlotIndex(1), index);
        EXPECT_EQ(a.viz->exportSlot(1), index < 0 ? nullptr : &manager->slot(index));
    }
}

TEST_F(CAudioVizExportTest, LabelsArePublishedAfterTheParameterLocksAreReleased) {
    makeCollector(a);
    makeCollector(b);
    CAudioVizSlotManager* manager = a.viz->slotManager();
    NamesSpy spyA;
    spyA.mustBeUnlocked = {a.slots, a.name, a.groups};
    spyA.attach(a.viz, nullptr);
    NamesSpy spyB;
    spyB.attach(b.viz, nullptr);

    // Nothing is published at init; the first change publishes.
    EXPECT_EQ(manager->namesVersion(), 0u);
    choose(a, 0, 3);
    EXPECT_TRUE(manager->slotName(2) == CString("3: Bass (Main)"));
    EXPECT_EQ(manager->slotOwner(2), 1);
    EXPECT_EQ(spyA.notices, 1);
    EXPECT_EQ(spyA.lockedNotices, 0);
    CollectingOutput names;
    EXPECT_EQ(takeLines(a.viz->writeExportSlotNames(names)), Lines{});
    EXPECT_EQ(names.bytes, Bytes().u32(1).u32(2).str("3: Bass (Main)").b);

    // Instance and group names: each change relabels; a change that leaves
    // the labels as they were tells nobody.
    a.name->setStringValue(0, 0, CString("Keys"), nullptr, nullptr, nullptr);
    EXPECT_TRUE(manager->slotName(2) == CString("3: Keys (Main)"));
    choose(a, 1, 12);
    EXPECT_TRUE(manager->slotName(11) == CString("12: Keys (Side)"));
    a.groups->setStringValue(0, 1, CString("Sub"), nullptr, nullptr, nullptr);
    EXPECT_TRUE(manager->slotName(11) == CString("12: Keys (Sub)"));
    EXPECT_EQ(spyA.notices, 4);
    choose(a, 1, 12);
    a.name->setStringValue(0, 0, CString("Keys"), nullptr, nullptr, nullptr);
    EXPECT_EQ(spyA.notices, 4);
    EXPECT_EQ(spyA.lockedNotices, 0);
    // Moving to another slot clears the old label.
    choose(a, 1, 13);
    EXPECT_TRUE(manager->slotName(11).isEmpty());
    EXPECT_EQ(manager->slotOwner(11), -1);
    EXPECT_TRUE(manager->slotName(12) == CString("13: Keys (Sub)"));

    // B, choosing A's slot, publishes its label all the same.
    choose(b, 0, 3);
    EXPECT_TRUE(manager->slotName(2) == CString("3: Drums (Main)"));
    EXPECT_EQ(manager->slotOwner(2), 2);

    // B's reply finds a new version and tells B's bridges, once.
    const int before = spyB.notices;
    reply(b);
    EXPECT_EQ(spyB.notices, before + 1);
    reply(b);
    EXPECT_EQ(spyB.notices, before + 1);
    choose(a, 0, 5);
    reply(b);
    EXPECT_EQ(spyB.notices, before + 2);

    // Releasing A clears the labels A owns.
    ASSERT_TRUE(manager->slotName(4) == CString("5: Keys (Main)"));
    a.viz->release();
    EXPECT_TRUE(manager->slotName(4).isEmpty());
    EXPECT_TRUE(manager->slotName(12).isEmpty());
    EXPECT_TRUE(manager->slotName(2) == CString("3: Drums (Main)"));
}

TEST_F(CAudioVizExportTest, AListenBeforeTheClaimSwitchesTheMeterOnAndCarriesItsRecords) {
    makeCollector(a);
    makeCollector(b);
    CAudioVizSlotManager* manager = a.viz->slotManager();
    CAudioVizSlot* slot = a.viz->acquireSlot(kMeterName);

    // B's editor listens to the meter in slot index 2 before A claims it;
    // out-of-range listens are ignored.
    b.viz->listenViz(2, kMeterName);
    b.viz->listenViz(48, kMeterName);
    b.viz->listenViz(CAudioVizCollector::kOwnListen, kMeterName);
    EXPECT_EQ(manager->slot(2).pendingListens.find(kMeterName), 1);
    EXPECT_EQ(reply(b), Bytes().f64(0.0).u32(0).b);

    choose(a, 0, 3);
    a.viz->processBlock();
    EXPECT_EQ(slot->exportListenerCount, 1);
    EXPECT_EQ(slot->exportListenerCountPerGroup[0], 1);
    EXPECT_EQ(slot->listenerCount, 1);
    EXPECT_EQ(enableValue(a, kMeterName), 1.0);
    EXPECT_EQ(manager->slot(2).listenCounts.find(kMeterName), 1);

    // Group 0 is copied; group 1 has no export listeners; group 9 stays
    // local.
    a.env->setStreamTime(10.0);
    a.viz->postData(slot, meter(1.0));
    a.viz->postData(slot, meter(2.0, 1));
    a.viz->postData(slot, meter(3.0, 9));
    b.env->setStreamTime(4.0);
    Bytes expected;
    expected.f64(4.0).append(exportGroup(kMeterName, 1.0, 2)).u32(0);
    EXPECT_EQ(reply(b), expected.b);
    // One expected reader: the entry went with that reply.
    ASSERT_NE(queueOf(manager, 2, kMeterName), nullptr);
    EXPECT_EQ(queueOf(manager, 2, kMeterName)->oldest, nullptr);
    EXPECT_EQ(reply(b), Bytes().f64(4.0).u32(0).b);
    // A's own reply has all three, local.
    Bytes own;
    own.f64(10.0).append(localGroup(kMeterName, {{1.0, 0}, {2.0, 1}, {3.0, 9}})).u32(0);
    EXPECT_EQ(reply(a), own.b);

    // Several entries come newest first.
    a.viz->postData(slot, meter(5.0));
    a.viz->postData(slot, meter(6.0));
    expected = Bytes();
    expected.f64(4.0).append(exportGroup(kMeterName, 6.0, 2)).append(exportGroup(kMeterName, 5.0, 2)).u32(0);
    EXPECT_EQ(reply(b), expected.b);

    // A giving the slot up takes the listener away; the listen stays with
    // the slot and comes back with the next holder (B here).
    choose(a, 0, 0);
    a.viz->processBlock();
    EXPECT_EQ(slot->exportListenerCount, 0);
    EXPECT_EQ(slot->listenerCount, 0);
    EXPECT_EQ(enableValue(a, kMeterName), 0.0);
    EXPECT_TRUE(manager->slot(2).free);
    choose(b, 0, 3);
    b.viz->processBlock();
    EXPECT_EQ(b.viz->acquireSlot(kMeterName)->exportListenerCount, 1);
    EXPECT_EQ(enableValue(b, kMeterName), 1.0);
}

// The block that takes an export listen never waits for the locks the
// enable parameter's update needs: while another thread holds the instance
// lock (a program load) the block returns and the meter stays off; the
// first block after the lock is free switches it on.
TEST_F(CAudioVizExportTest, AnExportListenWaitsForAHeldInstanceLockInALaterBlock) {
    choose(a, 0, 3);
    makeCollector(a);
    makeCollector(b);
    CAudioVizSlot* slot = a.viz->acquireSlot(kMeterName);
    b.viz->listenViz(2, kMeterName);
    {
        test::HeldLock loader(a.params->instanceLock());
        const bool returned = loader.returnsWhileHeld([&] { a.viz->processBlock(); });
        EXPECT_TRUE(returned) << "the block waited for the instance lock";
        EXPECT_EQ(slot->exportListenerCountPerGroup[0], 1);
        if (returned) {
            EXPECT_EQ(slot->listenerCount, 0);
        }
    }
    a.viz->processBlock();
    EXPECT_EQ(slot->listenerCount, 1);
    EXPECT_EQ(enableValue(a, kMeterName), 1.0);
}

TEST_F(CAudioVizExportTest, EntriesWaitForEveryExpectedReader) {
    choose(a, 0, 3);
    makeCollector(a);
    makeCollector(b);
    CAudioVizSlotManager* manager = a.viz->slotManager();
    CAudioVizSlot* slot = a.viz->acquireSlot(kMeterName);
    // A's own editor listens to A's own slot as well: two expected readers.
    b.viz->listenViz(2, kMeterName);
    a.viz->listenViz(2, kMeterName);
    a.viz->addClient(slot);
    a.viz->processBlock();
    EXPECT_EQ(slot->exportListenerCountPerGroup[0], 2);
    EXPECT_EQ(slot->listenerCount, 3);

    a.viz->postData(slot, meter(1.0));
    ASSERT_NE(queueOf(manager, 2, kMeterName)->newest, nullptr);
    EXPECT_EQ(queueOf(manager, 2, kMeterName)->newest->expectedReaders, 2u);
    Bytes entry;
    entry.f64(0.0).append(exportGroup(kMeterName, 1.0, 2)).u32(0);
    EXPECT_EQ(reply(b), entry.b);
    // It stays for A; B's next reply stops at it.
    EXPECT_NE(queueOf(manager, 2, kMeterName)->newest, nullptr);
    EXPECT_EQ(reply(b), Bytes().f64(0.0).u32(0).b);
    // A's reply carries its local record and the entry, which then goes.
    Bytes own;
    own.f64(0.0).append(localGroup(kMeterName, {{1.0, 0}})).append(exportGroup(kMeterName, 1.0, 2)).u32(0);
    EXPECT_EQ(reply(a), own.b);
    EXPECT_EQ(queueOf(manager, 2, kMeterName)->newest, nullptr);

    // A newer entry goes out; B stops at the first one it has read.
    a.viz->postData(slot, meter(2.0));
    reply(b);
    a.viz->postData(slot, meter(3.0));
    entry = Bytes();
    entry.f64(0.0).append(exportGroup(kMeterName, 3.0, 2)).u32(0);
    CollectingOutput whole;
    EXPECT_EQ(takeLines(b.viz->writeVizData(whole)), Lines{});
    EXPECT_EQ(whole.bytes, entry.b);

    // A reply that fails at its end marker loses its data but lists B as
    // reader of the entry it wrote.
    a.viz->postData(slot, meter(4.0));
    CollectingOutput broken(int(whole.writeSizes.size()) - 1);
    EXPECT_NE(takeLines(b.viz->writeVizData(broken)), Lines{});
    EXPECT_EQ(reply(b), Bytes().f64(0.0).u32(0).b);

    // A listen and an unlisten of slot 5 between two replies change
    // nothing; the unlistens of slot 2 leave A's own client alone, and
    // records are copied no more.
    b.viz->listenViz(5, kMeterName);
    b.viz->unlistenViz(5, kMeterName);
    EXPECT_EQ(manager->slot(5).pendingListens.count(), 0);
    b.viz->unlistenViz(2, kMeterName);
    a.viz->unlistenViz(2, kMeterName);
    EXPECT_EQ(reply(b), Bytes().f64(0.0).u32(0).b);
    a.viz->processBlock();
    EXPECT_EQ(slot->exportListenerCount, 0);
    EXPECT_EQ(slot->listenerCount, 1);
    EXPECT_EQ(enableValue(a, kMeterName), 1.0);
    a.viz->postData(slot, meter(5.0));
    ASSERT_NE(queueOf(manager, 2, kMeterName)->newest, nullptr);
    EXPECT_EQ(static_cast<CAudioVizDataMeter*>(queueOf(manager, 2, kMeterName)->newest->record.get())->value1, 4.0);
}

TEST_F(CAudioVizExportTest, StaleEntriesGoAtTheHoldersNextBlock) {
    choose(a, 0, 3);
    makeCollector(a);
    makeCollector(b);
    CAudioVizSlotManager* manager = a.viz->slotManager();
    CAudioVizSlot* slot = a.viz->acquireSlot(kMeterName);
    b.viz->listenViz(2, kMeterName);
    a.viz->processBlock();

    a.env->setStreamTime(10.0);
    a.viz->postData(slot, meter(1.0));
    a.env->setStreamTime(10.75);
    a.viz->processBlock();
    ASSERT_NE(queueOf(manager, 2, kMeterName)->oldest, nullptr);
    EXPECT_EQ(queueOf(manager, 2, kMeterName)->oldest->time, 10.0);
    a.env->setStreamTime(10.76);
    a.viz->processBlock();
    EXPECT_EQ(queueOf(manager, 2, kMeterName)->oldest, nullptr);
    EXPECT_EQ(reply(b), Bytes().f64(0.0).u32(0).b);

    // clearData drops what the held slots queue.
    a.viz->postData(slot, meter(2.0));
    a.viz->clearData();
    EXPECT_EQ(reply(b), Bytes().f64(0.0).u32(0).b);
    EXPECT_EQ(reply(a), Bytes().f64(10.76).u32(0).b);
}

TEST_F(CAudioVizExportTest, ACollectorReleasedAfterTheManagerWasDestroyedLeavesItAlone) {
    choose(a, 0, 3);
    makeCollector(a);
    ASSERT_EQ(a.viz->exportSlotCount(), 1);
    CAudioVizSlotManager::destroyShared();
    a.viz->release(); // no use of the deleted manager (ASan)
    EXPECT_EQ(a.viz->exportSlotCount(), 0);
    // A new manager starts its instance ids again.
    makeCollector(b);
    EXPECT_NE(b.viz->slotManager(), nullptr);
    EXPECT_EQ(b.viz->instanceId(), 1);
}

TEST_F(CAudioVizExportTest, ExportingPathsAllocateNothingAfterWarmUp) {
    choose(a, 0, 3);
    makeCollector(a);
    makeCollector(b);
    CAudioVizSlot* slot = a.viz->acquireSlot(kMeterName);
    b.viz->listenViz(2, kMeterName);
    a.viz->processBlock();
    ASSERT_EQ(slot->exportListenerCountPerGroup[0], 1);
    constexpr int kPosts = 200;
    std::vector<CAudioVizData*> records;
    for (int i = 0; i < 2 * kPosts; ++i)
        records.push_back(meter(double(i)));
    // Warm-up: as many posts as will be counted, then the replies free them.
    for (int i = 0; i < kPosts; ++i) {
        a.viz->postData(slot, records[size_t(i)]);
        a.viz->processBlock();
    }
    reply(a);
    reply(b);
    {
        test::AllocCounter counter;
        for (int i = kPosts; i < 2 * kPosts; ++i) {
            a.viz->postData(slot, records[size_t(i)]); // copied into slot 2
            a.viz->processBlock();
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    a.viz->clearData();
}

// A's audio thread posts and runs its blocks while B's editor thread reads
// the export entries: every entry arrives once, newest first within a
// reply, and older ones never after newer ones across replies.
TEST_F(CAudioVizExportTest, ExportingAgainstRepliesOnTwoThreads) {
    choose(a, 0, 3);
    makeCollector(a);
    makeCollector(b);
    CAudioVizSlot* slot = a.viz->acquireSlot(kMeterName);
    b.viz->listenViz(2, kMeterName);
    a.viz->processBlock();
    constexpr int kPosts = 4000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < kPosts; ++i) {
            a.viz->postData(slot, meter(double(i)));
            a.viz->processBlock(); // stream time stays 0: nothing goes stale
        }
        done = true;
    });
    std::vector<double> seen;
    bool ordered = true;
    double lastReplyMax = -1.0;
    auto drain = [&] {
        std::vector<uint8_t> bytes = reply(b);
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        double time = 0;
        uint32_t count = 0;
        ASSERT_EQ(takeLines(in.readDouble(time)), Lines{});
        double previous = 1e300;
        double replyMax = -1.0;
        while (takeLines(in.readUInt32(count)).empty() && count) {
            ASSERT_EQ(count, 1u);
            CString name;
            ASSERT_EQ(takeLines(in.readString(name)), Lines{});
            CAudioVizData* r = nullptr;
            ASSERT_EQ(takeLines(CAudioVizData::readVizData(in, r)), Lines{});
            ASSERT_NE(r, nullptr);
            const double v = static_cast<CAudioVizDataMeter*>(r)->value1;
            EXPECT_EQ(r->exportSlot, 2u);
            ordered = ordered && v < previous && v > lastReplyMax;
            previous = v;
            replyMax = std::max(replyMax, v);
            seen.push_back(v);
            delete r;
        }
        lastReplyMax = std::max(lastReplyMax, replyMax);
    };
    while (!done) {
        drain();
        std::this_thread::yield();
    }
    audio.join();
    drain();
    EXPECT_TRUE(ordered);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "an entry arrived twice";
    EXPECT_EQ(seen.size(), size_t(kPosts));
}

} // namespace
} // namespace brm::c_audio_viz_export_test
