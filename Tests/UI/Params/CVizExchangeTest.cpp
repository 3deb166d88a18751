// The visual-data exchange over a real interface base and client with a
// real visual-data collector: batches injected as the client's notices
// (written byte by byte from the batch layout, with records from the
// records' own writers), the filters, registration and its commands,
// ageing, exported slot names, listeners that change the registry from
// their callbacks, and the timer-driven round trip through the link.
#include "../UIParamTestSupport.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/Application/CTimer.h"
#include "Core/StreamTestHelpers.h"
#include "Platform/Clock.h"
#include "Support/AllocCounter.h"
#include "UI/Params/CVizExchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace brm::c_viz_exchange_test {
namespace {

using namespace uiparamtest;
using test::Bytes;
using test::CollectingOutput;

CObjectClassRecord* timerRecord() {
    static CObjectClassRecord* r = [] {
        auto* record = new CObjectClassRecord();
        CTimer::registerEvents(record);
        return record;
    }();
    return r;
}

/// A listener that logs "<name> idle" and "<name> <slot> <value1>"; an
/// optional action runs inside onVizRecord.
class Listener : public CVizListener {
public:
    explicit Listener(std::string n) : name(std::move(n)) {}
    void onVizIdle() override { heard().push_back(name + " idle"); }
    void onVizRecord(const CString& slot, const CAudioVizData& record) override {
        std::string value = "?";
        if (record.kind == CAudioVizData::kKindMeter) {
            const double v = static_cast<const CAudioVizDataMeter&>(record).value1;
            value = std::isnan(v) ? "nan" : std::to_string(int(v));
        }
        heard().push_back(name + " " + text(slot) + " " + value);
        if (onRecord)
            onRecord();
    }
    std::string name;
    std::function<void()> onRecord;
};

/// Header of a meter record: (channel, group, time, exportSlot), value1 = v.
struct Meter {
    double v;
    double time = 0.0;
    uint32_t exportSlot = CAudioVizData::kLocalExportSlot;
    uint32_t group = 0;
    uint32_t channel = 0;
};

/// One record frame written by the record's own writer.
Bytes frame(const CAudioVizData& record) {
    CollectingOutput body;
    EXPECT_EQ(takeLines(record.write(body)), Lines{});
    Bytes b;
    b.u32(record.kind).u32(uint32_t(body.bytes.size())).raw(body.bytes);
    return b;
}

Bytes frame(const Meter& m) {
    CAudioVizDataMeter r;
    r.value1 = m.v;
    r.time = m.time;
    r.exportSlot = m.exportSlot;
    r.group = m.group;
    r.channel = m.channel;
    return frame(r);
}

/// A slot group: count, name, the frames.
Bytes group(const std::string& slot, const std::vector<Meter>& records) {
    Bytes b;
    b.u32(uint32_t(records.size())).str(slot);
    for (const Meter& m : records)
        b.append(frame(m));
    return b;
}

/// A keep-alive frame: (channel, group, element, value1) per reading.
Bytes keepAliveFrame(const std::vector<CAudioVizReading>& readings, double time = 0.5) {
    CAudioVizDataKeepAlive r;
    r.time = time;
    r.reserve(int32_t(readings.size()));
    for (const CAudioVizReading& reading : readings)
        r.add(reading);
    return frame(r);
}

class VizExchangeTest : public UIParamTree {
protected:
    platform::ManualClock clock{1000};
    CTimerClass timerClass;
    CAudioVizCollector* viz = nullptr;

    void SetUp() override {
        platform::setClockProvider(&clock);
        UIParamTree::SetUp();
        ASSERT_EQ(takeLines(timerClass.init("Brumtal Morvelance vst ")), Lines{});
        if (!creatorRegistry().find("test:timer")) {
            ASSERT_EQ(CObject::registerCreator("test:timer", &CTimer::create, timerRecord()), nullptr);
        }
        registerWithRecord("test:viz-exchange", &CVizExchange::create, &CVizExchange::registerEvents);
        registerTag("test:viz-param-def", &createObjectOf<CAudioParamDef>);
        // The collector of the tree, with what its init needs.
        CObject* audio = shared->resolvePath("audio");
        ASSERT_NE(audio, nullptr);
        auto* def = static_cast<CAudioParamDef*>(add(audio, "param-enable-viz", "test:viz-param-def"));
        const std::pair<const char*, const char*> attributes[] = {
            {"element-size", "1"}, {"converter", "shared::audio.paramcvt.gain"},
            {"min-values", "0"},   {"max-values", "1"},
            {"def-values", "0"},   {"is-global", "1"},
        };
        for (const auto& [name, value] : attributes)
            EXPECT_EQ(takeLines(def->setAttr(name, value, false)), Lines{});
        ASSERT_EQ(takeLines(def->init()), Lines{});
        viz = static_cast<CAudioVizCollector*>(root->resolvePath("viz-collector"));
        ASSERT_NE(viz, nullptr);
        EXPECT_EQ(takeLines(viz->setAttr("env", "^audio-env", false)), Lines{});
        EXPECT_EQ(takeLines(viz->setAttr("param-collector", "^param-collector", false)), Lines{});
        ASSERT_EQ(takeLines(viz->init()), Lines{});
    }
    void TearDown() override {
        UIParamTree::TearDown();
        platform::setClockProvider(nullptr);
    }

    /// An exchange "ui.<name>" as the document declares it, at the rate.
    CVizExchange* exchange(const char* fps = "30.0", const char* name = "viz-exchange") {
        auto* x = make<CVizExchange>(
            ui, "test:viz-exchange", name,
            {{"timer-tag", "test:timer"}, {"viz-fps", fps}, {"interface-client", "^interface-client"}});
        pump();
        RecordingBaseConnector::commands().clear();
        heard().clear();
        return x;
    }

    /// Runs one notice on the client as the connector delivers it.
    Lines notice(const char* name, const Bytes& body) {
        Bytes b;
        b.str(name).append(body);
        platform::CriticalSectionLock guard(client->clientLock());
        return takeLines(client->runMessage(b.b.data(), uint32_t(b.b.size())));
    }
    /// A "viz-data" batch: now, the groups, the end marker.
    Lines batch(double now, const std::vector<Bytes>& groups = {}) {
        Bytes b;
        b.f64(now);
        for (const Bytes& g : groups)
            b.append(g);
        b.u32(0);
        return notice("viz-data", b);
    }

    /// The argument bytes of the commands of that name since the last take.
    std::vector<std::vector<uint8_t>> commandArgs(const char* name) {
        std::vector<std::vector<uint8_t>> out;
        for (const Command& c : RecordingBaseConnector::commands())
            if (c.name == name)
                out.push_back(c.args);
        return out;
    }

    /// Advances the manual clock and pumps.
    void advance(uint64_t ms) {
        clock.advanceMs(ms);
        pump();
    }
};

/// The error holds `line` and, right after it, a line starting with `next`.
::testing::AssertionResult hasTrail(const Lines& error, const std::string& line, const std::string& next) {
    for (size_t i = 0; i + 1 < error.size(); ++i)
        if (error[i] == line && error[i + 1].rfind(next, 0) == 0)
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ::testing::PrintToString(error);
}

/// The pool blocks freed while a FreedBlocks lives.
class FreedBlocks {
public:
    FreedBlocks() {
        blocks().clear();
        CMemoryPool::setReleaseObserver(&observe);
    }
    ~FreedBlocks() { CMemoryPool::setReleaseObserver(nullptr); }
    /// How often the block was freed.
    static int count(const void* block) {
        int n = 0;
        for (const void* b : blocks())
            n += b == block;
        return n;
    }

private:
    static std::vector<const void*>& blocks() {
        static std::vector<const void*> b;
        return b;
    }
    static void observe(void* block) { blocks().push_back(block); }
};

/// The records waiting in the exchange's queue.
std::vector<const void*> queuedRecords(const CVizExchange& x) {
    std::vector<const void*> out;
    for (auto it = x.pending().begin(); !it.atEnd(); it.next())
        for (int32_t i = 0; i < it->value.count(); ++i)
            out.push_back(it->value[i]->record.get());
    return out;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(VizExchangeTest, InitBindsTheClientStartsTheTimerAndAsksForTheSlotNames) {
    struct Case {
        const char* fps;
        double vizFps;
        int32_t limit;
    };
    const Case cases[] = {
        {"30.0", 30.0, 8},
        {"6", 6.0, 2},
        {"1.5", 1.5, 0},
        {"1.9", 1.9, 0},
        {"2", 2.0, 1},
        {"0.5", 1.0, 0},
        {"-4", 1.0, 0},
        {"", 1.0, 0},
        {"nan", 1.0, 0},
        {"abc", 1.0, 0},
        {"99999999999", 99999999999.0, std::numeric_limits<int32_t>::max()},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const std::string name = "x" + std::to_string(i++);
        auto* x = make<CVizExchange>(
            ui, "test:viz-exchange", name.c_str(),
            {{"timer-tag", "test:timer"}, {"viz-fps", c.fps}, {"interface-client", "^interface-client"}});
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->getVizFps(), c.vizFps);
        EXPECT_EQ(x->idleTickLimit(), c.limit);
        EXPECT_EQ(client->vizProcessor(), x);
        EXPECT_FALSE(x->isRunning());
        auto* timer = dynamic_cast<CTimer*>(x->resolvePath(".timer"));
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->isRunning());
        EXPECT_EQ(takeCommands(), Lines{"request-export-slot-names"});
        CObject::releaseTree(x);
        EXPECT_EQ(client->vizProcessor(), nullptr);
    }

    // A missing or unknown timer tag fails with the exchange's trail line.
    for (const char* tag : {"", "test:no-such-timer"}) {
        SCOPED_TRACE(tag);
        Lines error;
        make<CVizExchange>(ui, "test:viz-exchange", "bad",
                           {{"timer-tag", tag}, {"interface-client", "^interface-client"}}, &error);
        ASSERT_FALSE(error.empty());
        bool found = false;
        for (const std::string& line : error)
            found = found || line == "Sources/UI/CVizExchange( 74 ) // ui.bad";
        EXPECT_TRUE(found) << ::testing::PrintToString(error);
        if (CObject* bad = ui->resolvePath(".bad"))
            CObject::releaseTree(bad);
    }
}

TEST_F(VizExchangeTest, BatchesDeliverDueRecordsAndQueueLaterOnesByTimeStamp) {
    CVizExchange* x = exchange();
    Listener a("a");
    x->addListener(&a, "m", -1, -1, -1);

    // Own records at 0.5 and 1.0 are due; 2.0, 2.0 and 3.0 wait. Unknown
    // slots are dropped.
    EXPECT_EQ(batch(1.0, {group("m", {{1, 0.5}, {2, 2.0}, {3, 1.0}, {4, 2.0}, {5, 3.0}}), group("other", {{6, 0.0}})}),
              Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"a m 1", "a m 3"}));
    EXPECT_EQ(x->pending().count(), 2);

    // An end-only batch hands out what became due, in arrival order, and
    // nothing else; the records handed out are deleted once.
    std::vector<const void*> due = queuedRecords(*x);
    due.pop_back(); // the one at 3.0 stays
    {
        FreedBlocks freed;
        EXPECT_EQ(batch(2.0), Lines{});
        for (const void* r : due)
            EXPECT_EQ(FreedBlocks::count(r), 1);
    }
    EXPECT_EQ(takeHeard(), (Lines{"a m 2", "a m 4"}));
    EXPECT_EQ(x->pending().count(), 1);

    // The clock going back keeps the queue; a queued record comes before
    // the batch's own records once the time reaches it.
    EXPECT_EQ(batch(0.0, {group("m", {{7, 0.0}})}), Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"a m 7"}));
    EXPECT_EQ(batch(3.5, {group("m", {{8, 3.2}, {9, 9.0}})}), Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"a m 5", "a m 8"}));

    // A NaN stamp is due at once and never queued; a NaN time delivers
    // everything pending, and the records of its own batch too.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(batch(4.0, {group("m", {{10, nan}, {11, 5.0}})}), Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"a m 10"}));
    EXPECT_EQ(x->pending().count(), 2);
    EXPECT_EQ(batch(nan, {group("m", {{12, 100.0}})}), Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"a m 11", "a m 9", "a m 12"}));
    EXPECT_EQ(x->pending().count(), 0);

    // Exported copies carry time 0: they arrive at once.
    Listener e("e");
    x->addListener(&e, "m", 3, -1, -1);
    EXPECT_EQ(batch(1.0, {group("m", {{13, 0.0, 3}})}), Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"e m 13"}));
    x->removeListener(&e, "m");
    x->removeListener(&a, "m");
}

TEST_F(VizExchangeTest, FiltersSelectByExportIndexChannelAndSubIndex) {
    CVizExchange* x = exchange();
    constexpr uint32_t kAny = 0xFFFFFFFFu;
    struct Case {
        int32_t exportIndex, channel, subIndex; // the entry
        Meter record;                           // value 1 (group, channel)
        bool delivered;
    };
    const Case cases[] = {
        // Export index: exact.
        {-1, -1, -1, {1, 0, kAny, 4, 5}, true},
        {-1, -1, -1, {1, 0, 3, 4, 5}, false},
        {3, -1, -1, {1, 0, kAny}, false},
        {3, -1, -1, {1, 0, 3}, true},
        // Channel (the record's group): own records only.
        {-1, 2, -1, {1, 0, kAny, 2}, true},
        {-1, 2, -1, {1, 0, kAny, 1}, false},
        {3, 2, -1, {1, 0, 3, 1}, true},
        {3, 2, -1, {1, 0, 3, 2}, true},
        // Sub-index (the record's channel): -1 on either side passes.
        {-1, -1, 1, {1, 0, kAny, 0, 1}, true},
        {-1, -1, 1, {1, 0, kAny, 0, 0}, false},
        {-1, -1, 1, {1, 0, kAny, 0, kAny}, true},
        {3, -1, 1, {1, 0, 3, 0, 0}, false},
        {-1, -1, -1, {1, 0, kAny, 0, kAny}, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        Listener l("l");
        x->addListener(&l, "m", c.exportIndex, c.channel, c.subIndex);
        EXPECT_EQ(batch(1.0, {group("m", {c.record})}), Lines{});
        EXPECT_EQ(takeHeard(), c.delivered ? Lines{"l m 1"} : Lines{});
        x->removeListener(&l, "m");
    }
    EXPECT_EQ(x->listeners().count(), 0);
}

// A keep-alive goes to the entries of its slot that accept one of its
// readings and counts as their delivery; a listener that does not take
// keep-alives hears each reading it accepts as a meter record, one that
// does gets the record once.
TEST_F(VizExchangeTest, KeepAlivesReachTheEntriesThatAcceptAReadingAndKeepThemFromIdling) {
    CVizExchange* x = exchange("30.0");
    struct Taker : CVizListener {
        int keepAlives = 0, readings = 0;
        void onVizIdle() override { heard().push_back("t idle"); }
        void onVizRecord(const CString&, const CAudioVizData&) override { heard().push_back("t record"); }
        bool onVizKeepAlive(const CString&, const CAudioVizDataKeepAlive& k, CVizFilter) override {
            ++keepAlives;
            readings += k.count();
            return true;
        }
    } taker;
    Listener all("all"), sub1("sub1"), group2("group2"), exported("exported");
    x->addListener(&all, "m", -1, -1, -1);
    x->addListener(&sub1, "m", -1, -1, 1);
    x->addListener(&group2, "m", -1, 2, -1);
    x->addListener(&exported, "m", 3, -1, -1);
    x->addListener(&taker, "m", -1, -1, -1);
    const std::vector<CAudioVizReading> readings = {{0, 0, 0, 10, 0}, {1, 0, 0, 11, 0}, {1, 2, 5, 12, 0}};
    auto keptAlive = [&] {
        Bytes b;
        b.u32(1).str("m").append(keepAliveFrame(readings));
        return b;
    };
    EXPECT_EQ(notice("start-viz", Bytes{}), Lines{});
    EXPECT_EQ(batch(1.0, {keptAlive()}), Lines{});
    Lines h = takeHeard();
    std::sort(h.begin(), h.end());
    EXPECT_EQ(h, (Lines{"all m 10", "all m 11", "all m 12", "group2 m 12", "sub1 m 11", "sub1 m 12"}));
    EXPECT_EQ(taker.keepAlives, 1);
    EXPECT_EQ(taker.readings, 3);

    // Keep-alives every 5 ticks hold off the idle notice (8 silent ticks at
    // 30 per second) of the entries they reach; the exported entry, never
    // reached, stays silent and told.
    for (int round = 0; round < 4; ++round) {
        for (int t = 0; t < 5; ++t)
            EXPECT_EQ(takeLines(x->runEventNoArgs("on-timer")), Lines{});
        EXPECT_EQ(batch(1.0, {keptAlive()}), Lines{});
    }
    h = takeHeard();
    EXPECT_EQ(
        std::count_if(h.begin(), h.end(), [](const std::string& l) { return l.find("idle") != std::string::npos; }), 0);
    // Without them, every reached entry goes idle after the limit.
    for (int t = 0; t < 9; ++t)
        EXPECT_EQ(takeLines(x->runEventNoArgs("on-timer")), Lines{});
    h = takeHeard();
    std::sort(h.begin(), h.end());
    EXPECT_EQ(h, (Lines{"all idle", "group2 idle", "sub1 idle", "t idle"}));
    for (CVizListener* l : std::initializer_list<CVizListener*>{&all, &sub1, &group2, &exported, &taker})
        x->removeListener(l, "m");
}

// Handing records and keep-alives to listeners allocates nothing once warm
// (the walks reuse one buffer; the slot name is not copied).
TEST_F(VizExchangeTest, DeliveryAllocatesNothingOnceWarm) {
    CVizExchange* x = exchange();
    const std::string name = "plugin.modMain.modMorvelance.modMorvBand.mod.modMeterOut";
    struct Quiet : CVizListener {
        int records = 0;
        void onVizIdle() override {}
        void onVizRecord(const CString&, const CAudioVizData&) override { ++records; }
    } a, b;
    x->addListener(&a, CString(name.c_str()), -1, -1, -1);
    x->addListener(&b, CString(name.c_str()), -1, -1, -1);
    Bytes message;
    message.str("viz-data").f64(1.0);
    message.append(group(name, {{1, 0.5}, {2, 0.5}, {3, 0.5}}));
    message.u32(1).str(name).append(keepAliveFrame({{0, 0, 0, 4, 0}, {1, 0, 0, 5, 0}}));
    message.u32(0);
    auto run = [&] {
        platform::CriticalSectionLock guard(client->clientLock());
        EXPECT_EQ(takeLines(client->runMessage(message.b.data(), uint32_t(message.b.size()))), Lines{});
    };
    run();
    run();
    {
        test::AllocCounter counter;
        run();
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(a.records, 3 * 5);
    EXPECT_EQ(b.records, 3 * 5);
    x->removeListener(&a, CString(name.c_str()));
    x->removeListener(&b, CString(name.c_str()));
}

TEST_F(VizExchangeTest, RegistrationSendsOneListenPerEntryAndBatchesSkipAndStop) {
    CVizExchange* x = exchange();
    Listener a("a"), b("b");
    x->addListener(&a, "m", -1, -1, -1);
    x->addListener(&a, "m", 5, 5, 5); // registered: keeps its entry
    x->addListener(&a, "n", -1, -1, -1);
    x->addListener(&b, "m", -1, -1, -1);
    pump();
    const auto listens = commandArgs("listen-viz");
    ASSERT_EQ(listens.size(), 3u);
    EXPECT_EQ(base->vizListenCount(), 3);
    // u32 export index, the slot name, u32 id.
    EXPECT_EQ(le32(listens[0], 0), 0xFFFFFFFFu);
    EXPECT_EQ(le32(listens[0], 4), 1u);
    EXPECT_EQ(listens[0][8], 'm');
    const uint32_t firstId = le32(listens[0], 9);
    EXPECT_EQ(firstId >> 16, client->clientNumber());
    const auto& entry = x->listeners().find(CString("m"))->value.find(&a)->value;
    EXPECT_EQ(entry.listenId, int32_t(firstId));
    EXPECT_EQ(entry.exportIndex, -1);
    RecordingBaseConnector::commands().clear();

    // Kind 7 is skipped by its length and the batch goes on; each listener
    // hears each record of its slots once (order: listener address).
    Bytes g;
    g.u32(3).str("m").append(frame(Meter{1, 0.5})).u32(7).u32(5).raw({1, 2, 3, 4, 5}).append(frame(Meter{2, 0.5}));
    EXPECT_EQ(batch(1.0, {g, group("n", {{3, 0.5}})}), Lines{});
    Lines expected = &a < &b ? Lines{"a m 1", "b m 1", "a m 2", "b m 2", "a n 3"}
                             : Lines{"b m 1", "a m 1", "b m 2", "a m 2", "a n 3"};
    EXPECT_EQ(takeHeard(), expected);

    // A truncated batch keeps what came before (delivered and queued) and
    // returns the error with the exchange's line, then the client's.
    Bytes cut;
    cut.f64(1.0).append(group("m", {{4, 0.5}, {5, 7.0}}));
    cut.u32(2).str("m").append(frame(Meter{6, 0.5}));
    Bytes whole = frame(Meter{7, 0.5});
    cut.raw(std::vector<uint8_t>(whole.b.begin(), whole.b.begin() + 20));
    EXPECT_TRUE(hasTrail(notice("viz-data", cut), "Sources/UI/CVizExchange( 131 ) // ui.viz-exchange",
                         "Sources/Audio/CAudioInterfaceClient( 611 )"));
    expected = &a < &b ? Lines{"a m 4", "b m 4", "a m 6", "b m 6"} : Lines{"b m 4", "a m 4", "b m 6", "a m 6"};
    EXPECT_EQ(takeHeard(), expected);
    EXPECT_EQ(x->pending().count(), 1);

    // removeListener: "unlisten-viz" with the kept id; the slot goes with
    // its last entry; an unknown pair changes nothing.
    x->removeListener(&a, "m");
    x->removeListener(&a, "m");
    x->removeListener(&b, "zzz");
    pump();
    const auto unlistens = commandArgs("unlisten-viz");
    ASSERT_EQ(unlistens.size(), 1u);
    EXPECT_EQ(le32(unlistens[0], 0), firstId);
    EXPECT_EQ(base->vizListenCount(), 2);
    EXPECT_NE(x->listeners().find(CString("m")), nullptr);
    x->removeListener(&b, "m");
    EXPECT_EQ(x->listeners().find(CString("m")), nullptr);
    x->removeListener(&a, "n");
    EXPECT_EQ(x->listeners().count(), 0);
}

TEST_F(VizExchangeTest, SilentListenersHearIdleAfterTheLimitOnceAndClearClientTellsEveryone) {
    Bytes none;
    struct Step {
        const char* fps;
        int silentTicksBeforeIdle; // ticks without an idle notice
    };
    for (const Step& s : {Step{"30.0", 8}, Step{"1.5", 0}}) {
        SCOPED_TRACE(s.fps);
        CVizExchange* x = exchange(s.fps, "ageing");
        Listener a("a");
        x->addListener(&a, "m", -1, -1, -1);
        EXPECT_EQ(notice("start-viz", none), Lines{});
        ASSERT_TRUE(x->isRunning());
        // Never delivered: told already, no notice.
        for (int t = 0; t < 20; ++t)
            EXPECT_EQ(takeLines(x->runEventNoArgs("on-timer")), Lines{});
        EXPECT_EQ(takeHeard(), Lines{});
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(batch(1.0, {group("m", {{1, 0.5}})}), Lines{});
            EXPECT_EQ(takeHeard(), Lines{"a m 1"});
            for (int t = 0; t < s.silentTicksBeforeIdle; ++t)
                EXPECT_EQ(takeLines(x->runEventNoArgs("on-timer")), Lines{});
            EXPECT_EQ(takeHeard(), Lines{});
            EXPECT_EQ(takeLines(x->runEventNoArgs("on-timer")), Lines{});
            EXPECT_EQ(takeHeard(), Lines{"a idle"});
            for (int t = 0; t < 20; ++t)
                EXPECT_EQ(takeLines(x->runEventNoArgs("on-timer")), Lines{});
            EXPECT_EQ(takeHeard(), Lines{});
        }
        x->removeListener(&a, "m");
        CObject::releaseTree(x);
    }

    // Not running: no idle notice; with nothing posted and nothing queued,
    // no request either.
    CVizExchange* x = exchange("1.5");
    Listener a("a"), b("b");
    x->addListener(&a, "m", -1, -1, -1);
    x->addListener(&b, "n", -1, -1, -1);
    EXPECT_EQ(batch(1.0, {group("m", {{1, 0.5}})}), Lines{});
    takeHeard();
    RecordingBaseConnector::commands().clear();
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(takeLines(x->runEventNoArgs("on-timer")), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});
    EXPECT_EQ(takeCommands(), Lines{});
    EXPECT_EQ(notice("start-viz", none), Lines{});
    EXPECT_EQ(notice("stop-viz", none), Lines{});
    EXPECT_EQ(takeLines(x->runEventNoArgs("on-timer")), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});

    // "clear-client": the queue empties (each record deleted once) and
    // every entry hears it, also one told before.
    EXPECT_EQ(batch(1.0, {group("m", {{2, 5.0}, {3, 6.0}, {4, 6.0}})}), Lines{});
    EXPECT_EQ(x->pending().count(), 2);
    const std::vector<const void*> records = queuedRecords(*x);
    ASSERT_EQ(records.size(), 3u);
    {
        FreedBlocks freed;
        EXPECT_EQ(notice("clear-client", none), Lines{});
        for (const void* r : records)
            EXPECT_EQ(FreedBlocks::count(r), 1);
    }
    EXPECT_EQ(x->pending().count(), 0);
    // Slots in name order: "m" (a) before "n" (b).
    EXPECT_EQ(takeHeard(), (Lines{"a idle", "b idle"}));
    EXPECT_EQ(batch(10.0), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});
    x->removeListener(&a, "m");
    x->removeListener(&b, "n");
}

TEST_F(VizExchangeTest, ExportedSlotNamesReplaceTheListAndAnnounceIt) {
    // The reply to init's request (no export slots here): empty, announced.
    recorder->listenObject(CString("ui.viz-exchange"), CString("export-slot-names-changed"), CString("record"));
    auto* x = make<CVizExchange>(ui, "test:viz-exchange", "viz-exchange",
                                 {{"timer-tag", "test:timer"}, {"interface-client", "^interface-client"}});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(takeHeard(), Lines{"export-slot-names-changed viz-exchange"});
    EXPECT_EQ(x->exportSlotNames().count(), 0);

    Bytes names;
    names.u32(3).u32(2).str("2: one").u32(5).str("5: two").u32(2).str("2: again");
    EXPECT_EQ(notice("export-slot-names", names), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"export-slot-names-changed viz-exchange"});
    ASSERT_EQ(x->exportSlotNames().count(), 2);
    EXPECT_EQ(text(x->exportSlotNames().find(2)->value), "2: again");
    EXPECT_EQ(text(x->exportSlotNames().find(5)->value), "5: two");

    // A truncated list keeps what was read and announces nothing.
    Bytes cut;
    cut.u32(3).u32(1).str("1: x").u32(4);
    EXPECT_TRUE(hasTrail(notice("export-slot-names", cut), "Sources/UI/CVizExchange( 171 ) // ui.viz-exchange",
                         "Sources/Audio/CAudioInterfaceClient( 621 )"));
    EXPECT_EQ(takeHeard(), Lines{});
    ASSERT_EQ(x->exportSlotNames().count(), 1);
    EXPECT_EQ(text(x->exportSlotNames().find(1)->value), "1: x");
    // An over-long name stops the list the same way.
    Bytes longName;
    longName.u32(1).u32(9).u32(61441);
    EXPECT_FALSE(notice("export-slot-names", longName).empty());
    EXPECT_EQ(x->exportSlotNames().count(), 0);
    EXPECT_EQ(takeHeard(), Lines{});
}

TEST_F(VizExchangeTest, ListenersMayChangeTheRegistryFromTheirCallbacks) {
    CVizExchange* x = exchange("1.5");
    // a comes before b (listener address order).
    Listener pair[2] = {Listener("a"), Listener("b")};
    Listener* a = &pair[0];
    Listener* b = &pair[1];
    auto c = std::make_unique<Listener>("c");
    x->addListener(a, "m", -1, -1, -1);
    x->addListener(b, "m", -1, -1, -1);
    // a removes itself and b, registers b again and adds c: neither new
    // registration hears the record being handed out, both hear the next.
    bool done = false;
    a->onRecord = [&] {
        if (done)
            return;
        done = true;
        x->removeListener(a, "m");
        x->removeListener(b, "m");
        x->addListener(b, "m", -1, -1, -1);
        x->addListener(c.get(), "m", -1, -1, -1);
    };
    EXPECT_EQ(batch(1.0, {group("m", {{1, 0.5}, {2, 0.5}})}), Lines{});
    Lines h = takeHeard();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0], "a m 1");
    std::sort(h.begin() + 1, h.end());
    EXPECT_EQ(h, (Lines{"a m 1", "b m 2", "c m 2"}));
    x->removeListener(b, "m");

    // The same inside idle notices: c removes itself when told.
    struct Quitter : CVizListener {
        CVizExchange* x = nullptr;
        int idles = 0;
        void onVizIdle() override {
            ++idles;
            x->removeListener(this, "m");
            x->removeListener(this, "n");
        }
        void onVizRecord(const CString&, const CAudioVizData&) override {}
    };
    auto q = std::make_unique<Quitter>();
    q->x = x;
    x->addListener(q.get(), "m", -1, -1, -1);
    x->addListener(q.get(), "n", -1, -1, -1);
    EXPECT_EQ(notice("clear-client", Bytes{}), Lines{});
    EXPECT_EQ(q->idles, 1);
    EXPECT_EQ(takeHeard(), Lines{"c idle"});
    q.reset();
    x->removeListener(c.get(), "m");
    EXPECT_EQ(x->listeners().count(), 0);
}

TEST_F(VizExchangeTest, AClosedEditorUnlistensEverythingAndHearsNoMore) {
    CVizExchange* x = exchange();
    Listener a("a"), b("b");
    x->addListener(&a, "m", -1, -1, -1);
    x->addListener(&b, "n", 2, -1, -1);
    // Records queued at several stamps, some with more records than the
    // array keeps inline.
    std::vector<Meter> late;
    for (int i = 0; i < 40; ++i)
        late.push_back(Meter{double(i), 2.0 + (i % 7)});
    EXPECT_EQ(batch(1.0, {group("m", late), group("zz", late)}), Lines{});
    EXPECT_EQ(x->pending().count(), 7);
    pump();
    RecordingBaseConnector::commands().clear();
    EXPECT_EQ(base->vizListenCount(), 2);

    // Each queued record is deleted exactly once, with the exchange.
    const std::vector<const void*> records = queuedRecords(*x);
    ASSERT_EQ(records.size(), 80u);
    {
        FreedBlocks freed;
        CObject::releaseTree(x);
        for (const void* r : records)
            EXPECT_EQ(FreedBlocks::count(r), 1);
    }
    pump();
    EXPECT_EQ(commandArgs("unlisten-viz").size(), 2u);
    EXPECT_EQ(base->vizListenCount(), 0);
    EXPECT_EQ(client->vizProcessor(), nullptr);
    // Notices after the close reach nothing.
    EXPECT_EQ(batch(100.0, {group("m", {{1, 0.5}})}), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});
}

// A tick asks for data only while the collector holds posted records (or
// records wait in the exchange's queue): an idle with nothing to show sends
// nothing.
TEST_F(VizExchangeTest, TheTimerPollsARealCollectorThroughTheLinkOncePerTickWithSomethingPosted) {
    CVizExchange* x = exchange();
    Listener a("a");
    x->addListener(&a, "plugin.modMeterOut", -1, -1, -1);
    pump();
    RecordingBaseConnector::commands().clear();
    // The listen reaches the collector at its next block.
    viz->processBlock();
    CAudioVizSlot* slot = viz->acquireSlot("plugin.modMeterOut");
    EXPECT_EQ(slot->listenerCount, 1);

    // 30 frames per second tick every 20 ms: nothing posted, no request.
    advance(20);
    advance(20);
    EXPECT_EQ(takeCommands(), Lines{});
    // One record: one request at the next tick, none at the one after.
    auto* first = new CAudioVizDataMeter();
    first->value1 = 4.0;
    viz->postData(slot, first);
    advance(19);
    EXPECT_EQ(takeCommands(), Lines{});
    advance(1);
    EXPECT_EQ(takeCommands(), Lines{"request-viz-data"});
    EXPECT_EQ(takeHeard(), Lines{"a plugin.modMeterOut 4"});
    advance(20);
    EXPECT_EQ(takeCommands(), Lines{});

    // Posted records come back with the next tick; one stamped after the
    // stream time waits for it.
    env->setStreamTime(1.0);
    for (const Meter& m : {Meter{1, 0.5}, Meter{2, 1.5}, Meter{3, 1.0}}) {
        auto* r = new CAudioVizDataMeter();
        r->value1 = m.v;
        r->time = m.time;
        viz->postData(slot, r);
    }
    advance(20);
    EXPECT_EQ(takeCommands(), Lines{"request-viz-data"});
    EXPECT_EQ(takeHeard(), (Lines{"a plugin.modMeterOut 1", "a plugin.modMeterOut 3"}));
    // The record stamped later waits in the queue: the ticks keep asking.
    advance(20);
    EXPECT_EQ(takeCommands(), Lines{"request-viz-data"});
    EXPECT_EQ(takeHeard(), Lines{});
    env->setStreamTime(1.5);
    advance(20);
    EXPECT_EQ(takeHeard(), Lines{"a plugin.modMeterOut 2"});
    EXPECT_EQ(takeCommands(), Lines{"request-viz-data"});
    advance(20);
    EXPECT_EQ(takeCommands(), Lines{});
    EXPECT_EQ(x->pending().count(), 0);
    x->removeListener(&a, "plugin.modMeterOut");
}

} // namespace
} // namespace brm::c_viz_exchange_test
