// The visualisation collector: the listener step and its "-enable"
// parameters, posting with the per-slot limit, the "viz-data" payload
// against hand-built bytes, and the audio thread's allocation-free paths.
#include "Audio/Viz/CAudioVizCollector.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/StreamTestHelpers.h"
#include "../ParamValueTestSupport.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace brm::c_audio_viz_collector_test {
namespace {

using test::Bytes;
using test::CollectingOutput;
using test::takeLines;
using Lines = std::vector<std::string>;

class CAudioVizCollectorTest : public test::CollectorTree {
protected:
    CAudioVizCollector* viz = nullptr;

    void SetUp() override {
        CollectorTree::SetUp();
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
        viz = static_cast<CAudioVizCollector*>(add(root, "viz-collector", "test:viz-collector"));
        EXPECT_EQ(takeLines(viz->setAttr("env", "^audio-env", false)), Lines{});
        EXPECT_EQ(takeLines(viz->setAttr("param-collector", "^param-collector", false)), Lines{});
        EXPECT_EQ(takeLines(viz->setAttr("export-slot-param", "", false)), Lines{});
        ASSERT_EQ(takeLines(viz->init()), Lines{});
    }

    // A process subscribed to a parameter: the values of the changes that
    // reach it through the pending batch.
    struct Subscriber {
        CParamChangeList events;
        CAudioParamStorage storage;
        bool dirty = false;
        CAudioParamListener* listener = nullptr;
        CAudioParam* param = nullptr;
        ~Subscriber() {
            drainAll();
            if (listener)
                param->releaseListener(listener);
        }
        void drainAll() {
            while (CParamChangeRecord* r = events.takeFirst())
                r->release();
        }
    };

    void subscribe(Subscriber& s, CAudioParam* param) {
        s.param = param;
        s.listener = collector->addListener(param, &s.events, &s.storage, &s.dirty, -1, -1);
        s.drainAll();
    }

    std::vector<double> changes(Subscriber& s) {
        collector->processPendingUpdates(0.0);
        std::vector<double> out;
        while (CParamChangeRecord* r = s.events.takeFirst()) {
            for (int64_t i = 0; i < r->valueCount(); ++i)
                out.push_back(r->values()[i]);
            r->release();
        }
        return out;
    }

    std::vector<uint8_t> reply() {
        CollectingOutput out;
        EXPECT_EQ(takeLines(viz->writeVizData(out)), Lines{});
        return out.bytes;
    }

    static CAudioVizDataMeter* meter(double v1, uint32_t group = 0) {
        auto* m = new CAudioVizDataMeter();
        m->value1 = v1;
        m->value2 = -v1;
        m->group = group;
        m->time = 0.5;
        m->exportSlot = 7; // posting makes it local
        return m;
    }

    static Bytes meterFrame(double v1, uint32_t group = 0) {
        Bytes b;
        b.u32(0).u32(40).u32(0).u32(group).u32(0).f64(0.5).u32(0xFFFFFFFFu).f64(v1).f64(-v1);
        return b;
    }
};

TEST_F(CAudioVizCollectorTest, ListenerStepSetsTheEnableParameterAtFirstAndLastListener) {
    CAudioVizSlot* slot = viz->acquireSlot("plugin.modMeterOut");
    EXPECT_EQ(viz->acquireSlot("plugin.modMeterOut"), slot);
    EXPECT_EQ(slot->owner, viz);
    // The parameter exists empty: no registry defines it.
    CAudioParam* enable = collector->acquireParam("plugin.modMeterOut-enable");
    ASSERT_EQ(enable->storage().groupCount(), 0);
    Subscriber process;
    subscribe(process, enable);

    // Add and remove before one block: the first change defines the
    // parameter on the queuing thread (its default, 0.0); the block changes
    // nothing.
    viz->addClient(slot);
    ASSERT_TRUE(enable->info().isSet());
    EXPECT_EQ(enable->info().elementSize(), 1);
    viz->removeClient(slot);
    EXPECT_EQ(changes(process), std::vector<double>{0.0});
    viz->processBlock();
    EXPECT_EQ(slot->listenerCount, 0);
    EXPECT_FALSE(collector->hasPendingBatch());

    // Two adds: 1.0 once.
    viz->addClient(slot);
    viz->addClient(slot);
    viz->processBlock();
    EXPECT_EQ(slot->listenerCount, 2);
    ASSERT_NE(enable->storage().groupValues(0), nullptr);
    EXPECT_EQ(enable->storage().groupValues(0)[0], 1.0);
    EXPECT_EQ(changes(process), std::vector<double>{1.0});

    // One remove leaves a listener; the next sets 0.0 once.
    viz->removeClient(slot);
    viz->processBlock();
    EXPECT_EQ(slot->listenerCount, 1);
    EXPECT_FALSE(collector->hasPendingBatch());
    viz->removeClient(slot);
    viz->processBlock();
    EXPECT_EQ(slot->listenerCount, 0);
    EXPECT_EQ(enable->storage().groupValues(0)[0], 0.0);
    EXPECT_EQ(changes(process), std::vector<double>{0.0});

    // A remove at 0 stays at 0 and changes nothing.
    viz->removeClient(slot);
    viz->processBlock();
    EXPECT_EQ(slot->listenerCount, 0);
    EXPECT_FALSE(collector->hasPendingBatch());
}

TEST_F(CAudioVizCollectorTest, AHeldLockKeepsTheChangeForALaterBlockWithoutWaiting) {
    CAudioVizSlot* slot = viz->acquireSlot("plugin.modMeterOut");
    CAudioParam* enable = collector->acquireParam("plugin.modMeterOut-enable");
    viz->addClient(slot);
    for (platform::CriticalSection* held : {&collector->instanceLock(), &enable->lock()}) {
        viz->removeClient(slot);
        viz->processBlock();
        viz->addClient(slot);
        viz->processBlock();
        ASSERT_EQ(slot->listenerCount, 1);
        // Another thread holds one of the locks the update takes: the audio
        // thread's blocks neither wait nor lose the change.
        std::atomic<int> phase{0};
        std::thread holder([&] {
            held->enter();
            phase = 1;
            while (phase.load() != 2)
                std::this_thread::yield();
            held->leave();
        });
        while (phase.load() != 1)
            std::this_thread::yield();
        viz->removeClient(slot);
        for (int block = 0; block < 3; ++block) {
            viz->processBlock();
            EXPECT_EQ(slot->listenerCount, 1) << "applied under a held lock";
        }
        phase = 2;
        holder.join();
        viz->processBlock();
        EXPECT_EQ(slot->listenerCount, 0);
        EXPECT_EQ(enable->storage().groupValues(0)[0], 0.0);
        viz->addClient(slot);
        viz->processBlock();
        EXPECT_EQ(enable->storage().groupValues(0)[0], 1.0);
    }
}

TEST_F(CAudioVizCollectorTest, FirstListenerCreatesAnUndefinedEnableParameter) {
    CAudioVizSlot* slot = viz->acquireSlot("plugin.modMain.modMeterIn");
    viz->addClient(slot);
    viz->processBlock();
    CAudioParam* enable = collector->acquireParam("plugin.modMain.modMeterIn-enable");
    ASSERT_TRUE(enable->info().isSet());
    ASSERT_NE(enable->storage().groupValues(0), nullptr);
    EXPECT_EQ(enable->storage().groupValues(0)[0], 1.0);
}

TEST_F(CAudioVizCollectorTest, EmptyReplyIsTimeAndEndMarker) {
    env->setStreamTime(2.25);
    EXPECT_EQ(reply(), Bytes().f64(2.25).u32(0).b);
    CollectingOutput names;
    EXPECT_EQ(takeLines(viz->writeExportSlotNames(names)), Lines{});
    EXPECT_EQ(names.bytes, Bytes().u32(0).b);
}

TEST_F(CAudioVizCollectorTest, ReplyCarriesOneGroupPerPostingSlotAndEmptiesThem) {
    CAudioVizSlot* a = viz->acquireSlot("plugin.a");
    CAudioVizSlot* b = viz->acquireSlot("plugin.b");
    viz->postData(a, meter(1.0));
    viz->postData(b, meter(3.0, 1));
    viz->postData(a, meter(2.0));
    Bytes expected;
    expected.f64(0.0);
    expected.u32(2).str("plugin.a").append(meterFrame(1.0)).append(meterFrame(2.0));
    expected.u32(1).str("plugin.b").append(meterFrame(3.0, 1));
    expected.u32(0);
    EXPECT_EQ(reply(), expected.b);
    // The records went with the reply.
    EXPECT_EQ(reply(), Bytes().f64(0.0).u32(0).b);

    // clearData drops what waits.
    viz->postData(b, meter(4.0));
    viz->clearData();
    EXPECT_EQ(reply(), Bytes().f64(0.0).u32(0).b);
}

// Resting streams' keep-alives: one record at the head of the slot's group,
// one reading per stream (a second keep-alive before the reply overwrites
// the first in place), gone with the reply or clearData; a full record
// makes the caller post instead; and the audio thread's part allocates
// nothing.
// A resting stream is held once: the reply after its first keep-alive
// lists it, later keep-alives at the same values only stamp it (no reply
// is wanted), new values hold it again, and a stream not stamped through a
// whole period is released at the next period's first block. A release
// drops the stream's pending hold, a hold its pending release.
TEST_F(CAudioVizCollectorTest, RestingStreamsAreHeldOnceAndReleasedWhenTheyStopKeepingAlive) {
    using Result = CAudioVizCollector::KeepAliveResult;
    CAudioVizSlot* a = viz->acquireSlot("plugin.a");
    auto listFrame = [](uint32_t kind, double time, std::vector<CAudioVizReading> readings) {
        Bytes body;
        body.u32(0).u32(0).u32(0).f64(time).u32(0xFFFFFFFFu).u32(uint32_t(readings.size()));
        for (const CAudioVizReading& r : readings)
            body.u32(r.channel).u32(r.group).u32(r.element).f64(r.value1).f64(r.value2);
        return std::move(Bytes().u32(kind).u32(uint32_t(body.b.size())).append(body));
    };
    auto holdFrame = [&](double time, std::vector<CAudioVizReading> readings) {
        return listFrame(5, time, std::move(readings));
    };
    auto releaseFrame = [&](std::vector<CAudioVizReading> readings) { return listFrame(6, 0.0, std::move(readings)); };
    // One host block at stream time t: the collector's step first.
    auto block = [&](double t) {
        env->setStreamTime(t);
        viz->processBlock();
    };
    CAudioVizKeepAliveMark left, right;
    block(0.25);
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 1.0, -1.0}, 0.25, left), Result::Taken);
    EXPECT_EQ(viz->keepAlive(a, {1, 0, 4, 2.0, -2.0}, 0.25, right), Result::Taken);
    viz->postData(a, meter(3.0));
    EXPECT_TRUE(viz->mayHaveVizData());
    Bytes expected;
    expected.f64(0.25).u32(2).str("plugin.a");
    expected.append(holdFrame(0.25, {{0, 0, 4, 1.0, -1.0}, {1, 0, 4, 2.0, -2.0}})).append(meterFrame(3.0)).u32(0);
    EXPECT_EQ(reply(), expected.b);
    EXPECT_FALSE(viz->mayHaveVizData());

    // The next period: the same values only stamp; new ones hold again.
    block(0.375);
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 1.0, -1.0}, 0.375, left), Result::Taken);
    EXPECT_EQ(viz->keepAlive(a, {1, 0, 4, 2.0, -2.0}, 0.375, right), Result::Taken);
    EXPECT_FALSE(viz->mayHaveVizData()) << "nothing changed: no reply";
    block(0.5);
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 5.0, -5.0}, 0.5, left), Result::Taken);
    EXPECT_EQ(viz->keepAlive(a, {1, 0, 4, 2.0, -2.0}, 0.5, right), Result::Taken);
    EXPECT_EQ(reply(), Bytes().f64(0.5).u32(1).str("plugin.a").append(holdFrame(0.5, {{0, 0, 4, 5.0, -5.0}})).u32(0).b);

    // The right stream stops keeping alive (it moves, or its band went):
    // still stamped for the period after its last stamp, released at the
    // first block of the one after that.
    block(0.625);
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 5.0, -5.0}, 0.625, left), Result::Taken);
    EXPECT_FALSE(viz->mayHaveVizData());
    block(0.75);
    EXPECT_TRUE(viz->mayHaveVizData()) << "the release";
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 5.0, -5.0}, 0.75, left), Result::Taken);
    // Resting again before the reply: the hold replaces the release.
    EXPECT_EQ(viz->keepAlive(a, {1, 0, 4, 3.0, -3.0}, 0.75, right), Result::Taken);
    EXPECT_EQ(reply(),
              Bytes().f64(0.75).u32(1).str("plugin.a").append(holdFrame(0.75, {{1, 0, 4, 3.0, -3.0}})).u32(0).b);
    block(0.875);
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 5.0, -5.0}, 0.875, left), Result::Taken);
    block(1.0);
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 5.0, -5.0}, 1.0, left), Result::Taken);
    EXPECT_EQ(reply(), Bytes().f64(1.0).u32(1).str("plugin.a").append(releaseFrame({{1, 0, 4, 3.0, -3.0}})).u32(0).b);
    // Held at new values, then silent before any reply: the release drops
    // the hold.
    block(1.125);
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 6.0, -6.0}, 1.125, left), Result::Taken);
    block(1.25);
    block(1.375);
    EXPECT_EQ(reply(), Bytes().f64(1.375).u32(1).str("plugin.a").append(releaseFrame({{0, 0, 4, 6.0, -6.0}})).u32(0).b);
    EXPECT_EQ(reply(), Bytes().f64(1.375).u32(0).b);

    // clearData releases what the table held: the next keep-alive holds
    // the stream again whatever its values.
    block(1.5);
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 5.0, -5.0}, 1.5, left), Result::Taken);
    viz->clearData();
    EXPECT_EQ(reply(), Bytes().f64(1.5).u32(1).str("plugin.a").append(releaseFrame({{0, 0, 4, 5.0, -5.0}})).u32(0).b);
    EXPECT_EQ(viz->keepAlive(a, {0, 0, 4, 5.0, -5.0}, 1.5, left), Result::Taken);
    EXPECT_EQ(reply(), Bytes().f64(1.5).u32(1).str("plugin.a").append(holdFrame(1.5, {{0, 0, 4, 5.0, -5.0}})).u32(0).b);
    viz->clearData();
    reply();

    // A full rest table takes no more streams; nothing allocates.
    std::vector<CAudioVizKeepAliveMark> marks(CAudioVizCollector::kKeepAliveCapacity + 1);
    {
        test::AllocCounter counter;
        for (int32_t e = 0; e < CAudioVizCollector::kKeepAliveCapacity; ++e)
            ASSERT_EQ(viz->keepAlive(a, {0, 0, uint32_t(e), 0.0, 0.0}, 2.0, marks[size_t(e)]), Result::Taken);
        EXPECT_EQ(viz->keepAlive(a, {1, 0, 0, 0.0, 0.0}, 2.0, marks.back()), Result::Post);
        EXPECT_EQ(viz->keepAlive(a, {0, 0, 7, 0.5, 0.0}, 2.0, marks[7]), Result::Post) << "hold record full";
        EXPECT_EQ(viz->keepAlive(a, {0, 0, 7, 0.0, 0.0}, 2.0, marks[7]), Result::Taken) << "same values";
        block(2.125);
        block(2.375);
        EXPECT_EQ(counter.count(), 0u);
    }
    viz->clearData();
}

TEST_F(CAudioVizCollectorTest, KeepAliveEpochsFollowTheStreamTime) {
    const struct {
        double time;
        int64_t epoch;
    } cases[] = {
        {0.0, 0}, {0.124, 0}, {0.125, 1}, {0.3, 2}, {-0.01, -1}, {1000.0, 8000}, {std::nan(""), 0}, {1e300, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAudioVizCollector::keepAliveEpoch(c.time), c.epoch) << c.time;
}

TEST_F(CAudioVizCollectorTest, SlotKeepsTheNewest1024Records) {
    CAudioVizSlot* a = viz->acquireSlot("plugin.a");
    for (int i = 0; i < 1030; ++i)
        viz->postData(a, meter(double(i)));
    Bytes expected;
    expected.f64(0.0).u32(1024).str("plugin.a");
    for (int i = 6; i < 1030; ++i)
        expected.append(meterFrame(double(i)));
    expected.u32(0);
    EXPECT_EQ(reply(), expected.b);
}

TEST_F(CAudioVizCollectorTest, AudioThreadPathsAllocateNothingAfterWarmUp) {
    CAudioVizSlot* a = viz->acquireSlot("plugin.a");
    std::vector<CAudioVizData*> records;
    for (int i = 0; i < 2100; ++i)
        records.push_back(meter(double(i)));
    // Warm-up: one post and one block.
    viz->postData(a, records[0]);
    viz->processBlock();
    {
        test::AllocCounter counter;
        for (size_t i = 1; i < records.size(); ++i) {
            viz->postData(a, records[i]); // past 1024 the oldest is deleted
            viz->processBlock();
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    viz->clearData();
}

TEST_F(CAudioVizCollectorTest, PostingAgainstRepliesOnTwoThreads) {
    CAudioVizSlot* a = viz->acquireSlot("plugin.a");
    constexpr int kPosts = 5000;
    std::thread audio([&] {
        for (int i = 0; i < kPosts; ++i) {
            viz->postData(a, meter(double(i)));
            viz->processBlock();
        }
    });
    int64_t seen = 0;
    double last = -1.0;
    bool ordered = true;
    auto drain = [&] {
        std::vector<uint8_t> bytes = reply();
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        double time = 0;
        uint32_t count = 0;
        ASSERT_EQ(takeLines(in.readDouble(time)), Lines{});
        while (takeLines(in.readUInt32(count)).empty() && count) {
            CString name;
            ASSERT_EQ(takeLines(in.readString(name)), Lines{});
            for (uint32_t i = 0; i < count; ++i) {
                CAudioVizData* r = nullptr;
                ASSERT_EQ(takeLines(CAudioVizData::readVizData(in, r)), Lines{});
                const double v = static_cast<CAudioVizDataMeter*>(r)->value1;
                ordered = ordered && v > last;
                last = v;
                delete r;
                ++seen;
            }
        }
    };
    while (last < kPosts - 1 && seen <= kPosts) {
        drain();
        std::this_thread::yield();
    }
    audio.join();
    drain();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last, double(kPosts - 1));
}

} // namespace
} // namespace brm::c_audio_viz_collector_test
