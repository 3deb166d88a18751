// Level-meter listeners under a recording owner: channel positions with and
// without a channel list, single bands, band growth, the combination modes,
// the decibel and raw forms, group numbers, expiry on a hand-set render
// clock, unchanged repeats, the freshness predicate, the set-up errors, a batch through the
// exchange, and the bounds and life-time rules.
#include "../LevelMeterTestSupport.h"

#include "Audio/ParamTestSupport.h"
#include "Core/StreamTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace brm::c_level_meter_listener_test {
namespace {

using namespace metertest;

class LevelMeterListenerTest : public LevelMeterTree {
protected:
    // A listener whose owner takes repeats or not, the exchange running.
    struct Resting {
        RecordingOwner* owner = nullptr;
        CLevelMeterListener* listener = nullptr;
        CTimer* timer = nullptr;
    };
    Resting resting(bool everyRecord) {
        Resting r;
        r.owner = owner({{"combo-mode", "sum"}}, {listenerNode()});
        r.owner->everyRecord = everyRecord;
        r.listener = listenerOf(r.owner);
        r.timer = dynamic_cast<CTimer*>(r.listener->updateTimer());
        exchange->startViz();
        return r;
    }
    // One tick of the expiry timer; what the owner heard from it.
    Lines expiryTick(CTimer* timer) {
        heard().clear();
        EXPECT_EQ(takeLines(timer->notify("tick")), Lines{});
        pump();
        return heard();
    }
};

// Deletes a listener taken out of its parent without detach: its children
// go through their own release, the listener through release and delete.
void destroyWithoutDetach(CObject* listener) {
    while (listener->childCount() > 0)
        CObject::releaseTree(listener->child(listener->childCount() - 1));
    listener->release();
    delete listener;
}

bool sameEntry(const LevelEntry& e, bool nonNegative, double level) {
    return e.isNonNegative == nonNegative && e.level == level;
}

TEST_F(LevelMeterListenerTest, ChannelPositionsBandsAndCountsFollowTheRecords) {
    // Without a list: channel 3 makes four positions; 0 to 2 rest, not live.
    {
        RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
        CLevelMeterListener* l = listenerOf(o);
        ASSERT_NE(l, nullptr);
        send(l, meter(3, 0, 0.5, 0.5));
        ASSERT_EQ(l->channelCount(), 4);
        for (int32_t c = 0; c < 3; ++c) {
            LevelEntry e;
            EXPECT_FALSE(l->getChannelLevel(c, true, e)) << c;
            EXPECT_TRUE(sameEntry(e, true, -400.0)) << c;
            EXPECT_TRUE(sameEntry(l->channelPeaks()[c], true, -400.0)) << c;
            EXPECT_EQ(l->channelMap().find(c)->value.count(), 0) << c;
        }
        LevelEntry e;
        EXPECT_TRUE(l->getChannelLevel(3, false, e));
        EXPECT_TRUE(sameEntry(e, true, 20.0 * std::log10(0.5 + 1e-20)));
        // Past the count and -1: the rest entry, not live.
        EXPECT_FALSE(l->getChannelLevel(4, true, e));
        EXPECT_TRUE(sameEntry(e, true, -400.0));
        EXPECT_FALSE(l->getChannelLevel(-1, true, e));
        CObject::releaseTree(o);
    }
    // With a list "B", "A": channel 0 lands at position 1; channel 2 ("C")
    // only sets the count.
    {
        CObject* made = nullptr;
        Node n{
            "test:meter-owner",
            "owner",
            {{"combo-mode", "sum"}, {"use-channel-routing", "true"}, {"audio-channels-list", ".audio-channels-list"}},
            {Node{"test:meter-value-list", "audio-channels-list", {}, {}}, listenerNode()}};
        ASSERT_EQ(build(ui, n, &made), Lines{});
        auto* o = dynamic_cast<RecordingOwner*>(made);
        auto* list = dynamic_cast<CValueList*>(made->resolvePath(".audio-channels-list"));
        CLevelMeterListener* l = listenerOf(o);
        ASSERT_EQ(l->channelsList(), list);
        heard().clear();
        setValues(list, {"B", "A"}); // runs a full reset
        EXPECT_EQ(heard(), (Lines{"count 0", "channel 0 -1 0", "band 0 -1 -1", "update"}));
        heard().clear();
        send(l, meter(0, 0, 0.25, 0.5));
        EXPECT_EQ(l->channelMap().find(1)->value.count(), 1);
        EXPECT_EQ(l->channelMap().find(0)->value.count(), 0);
        EXPECT_EQ(heard(), (Lines{"channel 0 1 1", "band 0 0 1", "update"}));
        send(l, meter(2, 0, 0.25, 0.5));
        EXPECT_EQ(l->channelCount(), 2);
        EXPECT_EQ(l->channelMap().find(0)->value.count(), 0);
        CObject::releaseTree(o);
    }
    // A single band: band 3 stored as band 0, band 2 ignored.
    {
        RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
        o->acceptSingleBand = 3;
        CLevelMeterListener* l = listenerOf(o);
        send(l, meter(0, 2, 0.5, 0.5));
        EXPECT_EQ(l->channelCount(), 0);
        send(l, meter(0, 3, 0.5, 0.75));
        EXPECT_EQ(l->bandCount(), 1);
        EXPECT_EQ(l->bandValues()[0], 0.5);
        EXPECT_EQ(l->bandPeaks()[0], 0.75);
        CObject::releaseTree(o);
    }
    // Band 40 with 32 bands grows the count to 41 unless it is fixed.
    {
        RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode("listener", {{"init-band-count", "32"}})});
        CLevelMeterListener* l = listenerOf(o);
        EXPECT_EQ(l->bandCount(), 32);
        send(l, meter(0, 40, 0.5, 0.5));
        EXPECT_EQ(l->bandCount(), 41);
        EXPECT_FALSE(l->isBandCountFixed());
        l->setBandCount(32, true);
        EXPECT_TRUE(l->isBandCountFixed());
        EXPECT_EQ(l->initBandCount(), 32);
        heard().clear();
        send(l, meter(0, 40, 0.5, 0.5));
        EXPECT_EQ(l->bandCount(), 32);
        EXPECT_EQ(heard(), Lines{});
        CObject::releaseTree(o);
    }
}

TEST_F(LevelMeterListenerTest, CombinationModesAndLevelForms) {
    struct Case {
        const char* mode;
        std::vector<double> values;
        bool combined;
        double expected;
    };
    const Case cases[] = {
        {"sum", {0.5, 1.5}, true, 2.0},
        {"max", {0.5, 1.5}, true, 1.5},
        {"max", {-2e8}, true, -1e8},
        {"min", {3.0, 5.0}, true, 3.0},
        {"min", {2e8}, true, 1e8},
        {"avg", {0.5, 1.5}, true, 1.0},
        {"rms", {0.5, 1.5}, true, std::sqrt((0.25 + 2.25) / 2.0)},
        {"max", {}, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RecordingOwner* o = owner({{"combo-mode", c.mode}}, {listenerNode()});
        CArray<double> values;
        for (double v : c.values)
            values.add(v);
        double out = -1.0;
        EXPECT_EQ(listenerOf(o)->combineValues(values, out), c.combined);
        EXPECT_EQ(out, c.expected);
        CObject::releaseTree(o);
    }

    // avg over bands 0 and 1 of one channel: peaks 0.5 and 1.5 give 1.0,
    // stored as {true, 0.0} dB; rms gives sqrt(1.25).
    for (const char* mode : {"avg", "rms"}) {
        RecordingOwner* o = owner({{"combo-mode", mode}}, {listenerNode()});
        CLevelMeterListener* l = listenerOf(o);
        send(l, meter(0, 0, 0.5, 0.5));
        send(l, meter(0, 1, 1.5, 1.5));
        double peak = 0.0;
        ASSERT_TRUE(l->getChannelValue(0, true, peak));
        if (std::string(mode) == "avg") {
            EXPECT_EQ(peak, 1.0);
            EXPECT_TRUE(sameEntry(l->channelPeaks()[0], true, 0.0));
        } else {
            EXPECT_EQ(peak, std::sqrt(1.25));
        }
        CObject::releaseTree(o);
    }

    // -0.5: {false, 20 log10(0.5)} in decibels, {true, -0.5} raw.
    for (bool raw : {false, true}) {
        RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
        o->raw = raw;
        CLevelMeterListener* l = listenerOf(o);
        send(l, meter(0, 0, -0.5, -0.5));
        const double db = 20.0 * std::log10(0.5 + 1e-20);
        EXPECT_TRUE(raw ? sameEntry(l->channelValues()[0], true, -0.5) : sameEntry(l->channelValues()[0], false, db));
        EXPECT_TRUE(raw ? sameEntry(l->channelPeaks()[0], true, -0.5) : sameEntry(l->channelPeaks()[0], false, db));
        CObject::releaseTree(o);
    }
}

TEST_F(LevelMeterListenerTest, GroupNumbersOfTheGroupPerChannelList) {
    const std::pair<const char*, int32_t> cases[] = {
        {"0x1F", 31},
        {"#10", 16},
        {"$ff", 255},
        {"-3", -3},
        {"007", 7},
        {"0", 0},
        {"abc", -1},
        {"", -1},
        {"-", -1},
        {"0x", -1},
        {"1 ", -1},
        {"12a", -1},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", -1},
        {"4294967297", -1},
        {"0x100000000", -1},
        {"99999999999999999999999", -1},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CLevelMeterListener::parseGroupNumber(CString(text)), expected) << text;

    RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
    CLevelMeterListener* l = listenerOf(o);
    auto* list = dynamic_cast<CValueList*>(l->resolvePath(".group-per-channel-values"));
    ASSERT_NE(list, nullptr);
    setValues(list, {"0x1F", "#10", "-3", "007", "abc"});
    EXPECT_EQ(heard(), Lines{"groups"});
    std::vector<int32_t> groups(l->groupPerChannel().begin(), l->groupPerChannel().end());
    EXPECT_EQ(groups, (std::vector<int32_t>{31, 16, -3, 7, -1}));
    CObject::releaseTree(o);
}

TEST_F(LevelMeterListenerTest, RecordsOfOtherStreamsKindsAndGroupsAreIgnored) {
    RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
    CLevelMeterListener* l = listenerOf(o);
    send(l, meter(0, 0, 0.5, 0.5), "other");
    CAudioVizDataInfo info;
    send(l, info);
    send(l, meter(0, 0, 0.5, 0.5, 1));
    EXPECT_EQ(l->channelCount(), 0);
    selector->select(1);
    send(l, meter(0, 0, 0.5, 0.5, 1));
    EXPECT_EQ(l->channelCount(), 1);
    // Another group is taken when the owner accepts every group.
    o->anyGroupAccepted = true;
    send(l, meter(1, 0, 0.5, 0.5, 2));
    EXPECT_EQ(l->channelCount(), 2);
    // Frozen: nothing taken, no reset.
    l->setFrozen(true);
    send(l, meter(2, 0, 0.5, 0.5, 1));
    l->resetViz();
    EXPECT_EQ(l->channelCount(), 2);
    EXPECT_EQ(l->channelMap().find(0)->value.count(), 1);
    heard().clear();
    l->setFrozen(false); // unfreezing resets
    EXPECT_EQ(l->channelMap().find(0)->value.count(), 0);
    EXPECT_EQ(heard(), (Lines{"channel 0 -1 0", "band 0 -1 -1", "update"}));
    CObject::releaseTree(o);
}

TEST_F(LevelMeterListenerTest, DataExpiresOnTheRenderClockChannelsFirst) {
    RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
    CLevelMeterListener* l = listenerOf(o);
    auto* timer = dynamic_cast<CTimer*>(l->updateTimer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getAttr("name"), CString("update-timer"));
    auto tick = [&] {
        heard().clear();
        EXPECT_EQ(takeLines(timer->notify("tick")), Lines{});
        pump();
        return heard();
    };
    EXPECT_TRUE(timer->isPaused()) << "nothing can expire yet";
    exchange->startViz();
    setUiTime(10.0);
    send(l, meter(0, 0, 0.5, 0.5));
    EXPECT_FALSE(timer->isPaused()) << "a fresh entry can expire";
    setUiTime(10.2);
    send(l, meter(1, 0, 0.5, 0.5));
    setUiTime(10.25);
    EXPECT_EQ(tick(), Lines{}); // 0.25 s is not older than the timeout
    setUiTime(10.3);
    // Channel 0's entry in channelMap expires; bandMap keeps its entries
    // until the next tick; channel 1 is still live.
    EXPECT_EQ(tick(), (Lines{"band 0 -1 -1", "update"}));
    EXPECT_FALSE(l->channelMap().find(0)->value.find(0)->value.isFresh);
    EXPECT_TRUE(l->bandMap().find(0)->value.find(0)->value.isFresh);
    EXPECT_FALSE(l->isChannelLive(0));
    EXPECT_TRUE(l->isChannelLive(1));
    // Next tick: bandMap's entry of channel 0 expires, band 0 is no longer
    // complete, no channel is live: a full reset.
    EXPECT_EQ(tick(), (Lines{"channel 0 -1 0", "band 0 -1 -1", "update"}));
    EXPECT_EQ(l->channelMap().find(1)->value.count(), 0);
    EXPECT_EQ(tick(), Lines{});
    EXPECT_TRUE(timer->isPaused()) << "every entry expired";
    // A stopped exchange: no expiry.
    send(l, meter(0, 0, 0.5, 0.5));
    exchange->stopViz();
    setUiTime(20.0);
    EXPECT_EQ(tick(), Lines{});
    EXPECT_TRUE(l->isChannelLive(0));
    CObject::releaseTree(o);

    // 0.01 or less, or none: no timer.
    for (const char* timeout : {"0.01", "0", "", "nan"}) {
        o = owner({{"combo-mode", "sum"}}, {listenerNode("listener", {{"inactive-timeout", timeout}})});
        EXPECT_EQ(listenerOf(o)->updateTimer(), nullptr) << timeout;
        EXPECT_EQ(listenerOf(o)->resolvePath(".update-timer"), nullptr) << timeout;
        CObject::releaseTree(o);
    }
}

TEST_F(LevelMeterListenerTest, AnUnchangedRepeatOnlyRenewsFreshness) {
    // A meter at rest re-sends its record to stay alive: the owner hears
    // nothing of it unless it wants every record, and the data stays fresh
    // past the timeout counted from the first record.
    for (const bool everyRecord : {false, true}) {
        SCOPED_TRACE(everyRecord);
        const Resting r = resting(everyRecord);
        ASSERT_NE(r.timer, nullptr);
        CLevelMeterListener* l = r.listener;
        setUiTime(10.0);
        send(l, meter(0, 0, 0.5, 0.5));
        setUiTime(10.2);
        heard().clear();
        send(l, meter(0, 0, 0.5, 0.5));
        EXPECT_EQ(heard().empty(), !everyRecord);
        EXPECT_EQ(l->channelMap().find(0)->value.find(0)->value.stamp, 10.2);
        EXPECT_EQ(l->bandMap().find(0)->value.find(0)->value.stamp, 10.2);
        setUiTime(10.4);
        EXPECT_EQ(expiryTick(r.timer), Lines{});
        EXPECT_TRUE(l->isChannelLive(0));
        // A changed value is applied in full.
        send(l, meter(0, 0, 0.25, 0.5));
        EXPECT_EQ(heard(), (Lines{"channel 0 0 1", "band 0 0 1", "update"}));
        EXPECT_EQ(l->bandValues()[0], 0.25);
        CObject::releaseTree(r.owner);
    }
}

TEST_F(LevelMeterListenerTest, ARepeatAfterAnExpiryIsAppliedInFull) {
    // Channel 1 stops; once its entry has expired, channel 0's repeat
    // combines band 0 again without it, as a changed record would.
    const Resting r = resting(false);
    ASSERT_NE(r.timer, nullptr);
    CLevelMeterListener* l = r.listener;
    setUiTime(10.0);
    send(l, meter(0, 0, 0.5, 0.5));
    send(l, meter(1, 0, 0.25, 0.25));
    EXPECT_EQ(l->bandValues()[0], 0.75);
    setUiTime(10.1);
    send(l, meter(0, 0, 0.5, 0.5));
    setUiTime(10.15);
    heard().clear();
    send(l, meter(0, 0, 0.5, 0.5));
    EXPECT_EQ(heard(), Lines{});
    setUiTime(10.3);
    EXPECT_EQ(expiryTick(r.timer), (Lines{"band 0 -1 -1", "update"}));
    EXPECT_FALSE(l->channelMap().find(1)->value.find(0)->value.isFresh);
    EXPECT_EQ(l->bandValues()[0], 0.75);
    heard().clear();
    send(l, meter(0, 0, 0.5, 0.5));
    EXPECT_EQ(heard(), (Lines{"channel 0 0 1", "band 0 0 1", "update"}));
    EXPECT_EQ(l->bandValues()[0], 0.5);
    CObject::releaseTree(r.owner);
}

// Resting meters send one keep-alive per slot: each reading of this
// listener's stream and group renews its entry without a call to the owner,
// a changed or expired one is applied in full, and a stream the keep-alives
// no longer list expires after the timeout while the others stay.
TEST_F(LevelMeterListenerTest, KeepAlivesRenewTheStreamsTheyListAndAStoppedStreamExpires) {
    const Resting r = resting(false);
    ASSERT_NE(r.timer, nullptr);
    CLevelMeterListener* l = r.listener;
    auto keepAlive = [&](std::vector<CAudioVizReading> readings, const char* name = "m") {
        CAudioVizDataKeepAlive k;
        k.time = 4.0;
        k.reserve(int32_t(readings.size()));
        for (const CAudioVizReading& reading : readings)
            k.add(reading);
        heard().clear();
        EXPECT_TRUE(l->onVizKeepAlive(CString(name), k, CVizFilter{}));
        return heard();
    };
    setUiTime(10.0);
    send(l, meter(0, 0, 0.5, 0.5));
    send(l, meter(1, 0, 0.25, 0.25));
    EXPECT_EQ(l->bandValues()[0], 0.75);
    // Channel 1 stops; channel 0 rests. Its first reading is applied in
    // full (channel 1's entry came after its record), the next only renews.
    // Readings of another slot or group change nothing.
    setUiTime(10.1);
    EXPECT_EQ(keepAlive({{0, 0, 0, 0.5, 0.5}, {1, 1, 0, 0.9, 0.9}}), (Lines{"channel 0 0 4", "band 0 0 4", "update"}));
    setUiTime(10.2);
    EXPECT_EQ(keepAlive({{0, 0, 0, 0.5, 0.5}, {1, 1, 0, 0.9, 0.9}}), Lines{});
    EXPECT_EQ(keepAlive({{1, 0, 0, 0.25, 0.25}}, "other"), Lines{});
    EXPECT_EQ(l->bandValues()[0], 0.75);
    EXPECT_EQ(l->channelMap().find(0)->value.find(0)->value.stamp, 10.2);
    EXPECT_EQ(l->channelMap().find(1)->value.find(0)->value.stamp, 10.0);
    setUiTime(10.3);
    EXPECT_EQ(expiryTick(r.timer), (Lines{"band 0 -1 -1", "update"}));
    EXPECT_TRUE(l->channelMap().find(0)->value.find(0)->value.isFresh);
    EXPECT_FALSE(l->channelMap().find(1)->value.find(0)->value.isFresh);
    // The next reading after the expiry combines band 0 again without the
    // stopped channel; one with another value is applied in full too.
    EXPECT_EQ(keepAlive({{0, 0, 0, 0.5, 0.5}}), (Lines{"channel 0 0 4", "band 0 0 4", "update"}));
    EXPECT_EQ(l->bandValues()[0], 0.5);
    EXPECT_EQ(keepAlive({{0, 0, 0, 0.125, 0.5}}), (Lines{"channel 0 0 4", "band 0 0 4", "update"}));
    EXPECT_EQ(l->bandValues()[0], 0.125);
    // Channel 0 is kept alive past every timeout (applied in full once
    // more, after channel 1's band entry expires); channel 1 goes for good.
    int applied = 0;
    for (double t = 10.4; t < 11.5; t += 0.125) {
        setUiTime(t);
        applied += keepAlive({{0, 0, 0, 0.125, 0.5}}).empty() ? 0 : 1;
        expiryTick(r.timer);
    }
    EXPECT_LE(applied, 1);
    EXPECT_TRUE(l->isChannelLive(0));
    EXPECT_FALSE(l->isChannelLive(1));
    EXPECT_EQ(l->bandValues()[0], 0.125);
    // A frozen listener takes none.
    l->setFrozen(true);
    EXPECT_EQ(keepAlive({{0, 0, 0, 0.75, 0.5}}), Lines{});
    EXPECT_EQ(l->bandValues()[0], 0.125);
    CObject::releaseTree(r.owner);
}

// A stream held by a keep-alive outlasts the timeout and the exchange's idle
// notice; a record of it is shown at once and keeps the hold; its release
// lets it expire like any stream, and a cleared exchange resets at once.
TEST_F(LevelMeterListenerTest, AHeldStreamStaysUntilItsReleaseAndItsRecordsShowAtOnce) {
    const Resting r = resting(false);
    ASSERT_NE(r.timer, nullptr);
    CLevelMeterListener* l = r.listener;
    auto list = [](uint32_t kind, std::vector<CAudioVizReading> readings) {
        auto k = std::make_unique<CAudioVizDataKeepAlive>(kind);
        k->time = 4.0;
        k->reserve(int32_t(readings.size()));
        for (const CAudioVizReading& reading : readings)
            k->add(reading);
        return k;
    };
    setUiTime(10.0);
    send(l, meter(0, 0, 0.5, 0.5));
    send(l, meter(1, 0, 0.25, 0.25));
    setUiTime(10.125);
    EXPECT_TRUE(
        l->onVizKeepAlive(CString("m"), *list(CAudioVizData::kKindKeepAlive, {{0, 0, 0, 0.5, 0.5}}), CVizFilter{}));
    EXPECT_TRUE(l->isAnyHeld());
    for (double t = 10.25; t < 12.0; t += 0.125) {
        setUiTime(t);
        expiryTick(r.timer);
    }
    l->onVizIdle();
    EXPECT_TRUE(l->isChannelLive(0));
    EXPECT_FALSE(l->isChannelLive(1)) << "not held: expired";
    EXPECT_EQ(l->bandValues()[0], 0.5);
    // Moving again: the record is shown at once.
    setUiTime(12.0);
    heard().clear();
    send(l, meter(0, 0, 0.125, 0.25));
    EXPECT_EQ(heard(), (Lines{"channel 0 0 1", "band 0 0 1", "update"}));
    EXPECT_EQ(l->bandValues()[0], 0.125);
    // Released (a release of another slot, or of a stream it does not
    // hold, changes nothing): it expires after the timeout.
    l->onVizRelease(CString("other"), *list(CAudioVizData::kKindRelease, {{0, 0, 0, 0.0, 0.0}}), CVizFilter{});
    l->onVizRelease(CString("m"), *list(CAudioVizData::kKindRelease, {{5, 0, 0, 0.0, 0.0}}), CVizFilter{});
    EXPECT_TRUE(l->isAnyHeld());
    l->onVizRelease(CString("m"), *list(CAudioVizData::kKindRelease, {{0, 0, 0, 0.0, 0.0}}), CVizFilter{});
    EXPECT_FALSE(l->isAnyHeld());
    setUiTime(12.125);
    expiryTick(r.timer);
    EXPECT_TRUE(l->isChannelLive(0));
    setUiTime(12.375);
    expiryTick(r.timer);
    EXPECT_FALSE(l->isChannelLive(0)) << "expired after the release";
    // Held again, then the exchange cleared: a full reset.
    EXPECT_TRUE(
        l->onVizKeepAlive(CString("m"), *list(CAudioVizData::kKindKeepAlive, {{0, 0, 0, 0.5, 0.5}}), CVizFilter{}));
    EXPECT_TRUE(l->isChannelLive(0));
    l->onVizCleared();
    EXPECT_FALSE(l->isAnyHeld());
    EXPECT_FALSE(l->isChannelLive(0));
    CObject::releaseTree(r.owner);
}

TEST_F(LevelMeterListenerTest, TheFreshnessPredicateInsertsWhatItLooksUp) {
    FreshnessMap bands;
    FreshnessMap channels;
    EXPECT_FALSE(allChannelFlagsSet(bands, 5));
    ASSERT_NE(bands.find(5), nullptr);
    EXPECT_EQ(bands.find(5)->value.count(), 0);
    // Channel 0 fresh in band 0, channel 1 stale in band 0.
    bands.getOrAdd(0)->value.getOrAdd(0)->value = Freshness{true, 1.0};
    channels.getOrAdd(0)->value.getOrAdd(0)->value = Freshness{true, 1.0};
    bands.getOrAdd(0)->value.getOrAdd(1)->value = Freshness{false, 0.0};
    channels.getOrAdd(1)->value.getOrAdd(0)->value = Freshness{false, 0.0};
    EXPECT_FALSE(allChannelFlagsSet(bands, 0));
    EXPECT_TRUE(allChannelFlagsSet(channels, 0));
    // Channel 0 restricted by bands: band 0 is not complete, so nothing
    // counts.
    EXPECT_FALSE(allChannelFlagsSet(channels, 0, &bands));
    // Band 0 restricted by channels: channel 1 does not count.
    EXPECT_TRUE(allChannelFlagsSet(bands, 0, &channels));
    // The restricting map gains the keys it was asked for.
    FreshnessMap lone;
    lone.getOrAdd(0)->value.getOrAdd(7)->value = Freshness{true, 1.0};
    FreshnessMap empty;
    EXPECT_FALSE(allChannelFlagsSet(lone, 0, &empty));
    EXPECT_NE(empty.find(7), nullptr);
}

TEST_F(LevelMeterListenerTest, SetUpErrorsCarryTheirTexts) {
    Lines error;
    owner({{"combo-mode", "sum"}}, {listenerNode("listener", {{"viz-name", ""}})}, &error);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0], "Visual object name is not defined.");
    EXPECT_EQ(exchange->listeners().count(), 0);
    CObject::releaseTree(ui->findChild("owner"));

    for (const char* mode : {"", "SUM", "Avg"}) {
        owner({{"combo-mode", mode}}, {listenerNode()}, &error);
        ASSERT_FALSE(error.empty()) << mode;
        EXPECT_EQ(error[0], "Invalid combo mode.") << mode;
        CObject::releaseTree(ui->findChild("owner"));
    }

    // The parent is no owner.
    CObject* made = nullptr;
    error = build(ui, listenerNode(), &made);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0].rfind("Incompatible type of object '^'", 0), 0u) << error[0];
    CObject::releaseTree(made);

    // A channel list that is no value list.
    owner({{"combo-mode", "sum"}, {"use-channel-routing", "true"}, {"audio-channels-list", "ui.groupsel"}},
          {listenerNode()}, &error);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0].rfind("Name attribute 'audio-channels-list' refers to object 'ui.groupsel'", 0), 0u) << error[0];
    CObject::releaseTree(ui->findChild("owner"));
}

// An owner that stops showing the stream: the listener leaves the exchange
// (the audio side then stops the meter). Back before the exchange received
// anything, it keeps what it had (a display switch hiding every meter and
// showing the chosen one again changes nothing); back after a reply went by
// without it, it forgets every reading, held ones too (the release that
// would end a hold may have been in it), and shows the next record at once.
TEST_F(LevelMeterListenerTest, AListenerAwayFromTheExchangeKeepsItsReadingsOnlyUntilAReplyGoesBy) {
    const Resting r = resting(false);
    CLevelMeterListener* l = r.listener;
    ASSERT_TRUE(l->isRegistered());
    ASSERT_EQ(exchange->listeners().count(), 1);
    setUiTime(10.0);
    send(l, meter(0, 0, 0.5, 0.5));
    send(l, meter(1, 0, 0.25, 0.25));
    setUiTime(10.125);
    auto held = std::make_unique<CAudioVizDataKeepAlive>(CAudioVizData::kKindKeepAlive);
    held->time = 4.0;
    held->reserve(1);
    held->add(CAudioVizReading{0, 0, 0, 0.5, 0.5});
    EXPECT_TRUE(l->onVizKeepAlive(CString("m"), *held, CVizFilter{}));
    ASSERT_TRUE(l->isAnyHeld());

    // Away and back with nothing received meanwhile.
    l->setListening(false);
    EXPECT_FALSE(l->isListening());
    EXPECT_FALSE(l->isRegistered());
    EXPECT_EQ(exchange->listeners().count(), 0);
    l->setListening(false);
    EXPECT_EQ(exchange->listeners().count(), 0);
    l->setListening(true);
    EXPECT_TRUE(l->isRegistered());
    ASSERT_EQ(exchange->listeners().count(), 1);
    EXPECT_TRUE(l->isAnyHeld());
    EXPECT_TRUE(l->isChannelLive(0));

    // Away while a reply (empty: time only) goes by.
    l->setListening(false);
    test::Bytes message;
    message.str("viz-data").f64(11.0).u32(0);
    {
        platform::CriticalSectionLock guard(client->clientLock());
        EXPECT_EQ(takeLines(client->runMessage(message.b.data(), uint32_t(message.b.size()))), Lines{});
    }
    EXPECT_TRUE(l->isAnyHeld()) << "kept while away";
    l->setListening(true);
    EXPECT_TRUE(l->isRegistered());
    EXPECT_FALSE(l->isAnyHeld());
    EXPECT_FALSE(l->isChannelLive(0)) << "nothing stale is shown";
    setUiTime(11.0);
    send(l, meter(0, 0, 0.25, 0.5));
    EXPECT_TRUE(l->isChannelLive(0));
    EXPECT_EQ(l->bandValues()[0], 0.25);
    CObject::releaseTree(r.owner);
    EXPECT_EQ(exchange->listeners().count(), 0);
}

TEST_F(LevelMeterListenerTest, ABatchThroughTheExchangeReachesTheOwner) {
    RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
    CLevelMeterListener* l = listenerOf(o);
    ASSERT_TRUE(l->isRegistered());
    ASSERT_EQ(exchange->listeners().count(), 1);
    exchange->startViz();

    // A "viz-data" notice: now, one slot group "m" of two meter records, the
    // end marker.
    test::Bytes body;
    body.f64(5.0).u32(2).str("m");
    for (const Rec& r : {meter(0, 0, 0.5, 0.75, 0, 2.0), meter(1, 0, 0.25, 0.5, 0, 3.0)}) {
        CAudioVizDataMeter m;
        fill(m, r);
        test::CollectingOutput out;
        EXPECT_EQ(takeLines(m.write(out)), Lines{});
        body.u32(m.kind).u32(uint32_t(out.bytes.size())).raw(out.bytes);
    }
    body.u32(0);
    test::Bytes message;
    message.str("viz-data").append(body);
    {
        platform::CriticalSectionLock guard(client->clientLock());
        EXPECT_EQ(takeLines(client->runMessage(message.b.data(), uint32_t(message.b.size()))), Lines{});
    }
    EXPECT_EQ(heard(), (Lines{"count 0", "channel 0 0 2", "band 0 0 2", "update", "count 0", "channel 0 1 3",
                              "band 0 0 3", "update"}));
    EXPECT_EQ(l->bandValues()[0], 0.75);
    EXPECT_EQ(l->bandPeaks()[0], 1.25);
    CObject::releaseTree(o);
    EXPECT_EQ(exchange->listeners().count(), 0);
}

TEST_F(LevelMeterListenerTest, OutsideNumbersAreBounded) {
    RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
    CLevelMeterListener* l = listenerOf(o);
    send(l, meter(0xFFFFFFFFu, 0, 0.5, 0.5));
    send(l, meter(64, 0, 0.5, 0.5));
    send(l, meter(0, 1000000, 0.5, 0.5));
    send(l, meter(0, 1024, 0.5, 0.5));
    EXPECT_EQ(l->channelCount(), 0);
    EXPECT_EQ(l->bandCount(), 0);
    EXPECT_EQ(heard(), Lines{});
    // The largest accepted record.
    send(l, meter(63, 1023, 0.5, 0.5));
    EXPECT_EQ(l->channelCount(), 64);
    EXPECT_EQ(l->bandCount(), 1024);
    // The counts are clamped whoever sets them.
    EXPECT_FALSE(l->setChannelCount(1000, 1));
    l->setBandCount(1 << 30, false);
    EXPECT_EQ(l->bandCount(), 1024);
    EXPECT_TRUE(l->setChannelCount(-5, 1));
    EXPECT_EQ(l->channelCount(), 0);
    // A time stamp that is no number is passed on as the render clock.
    setUiTime(7.5);
    heard().clear();
    send(l, meter(0, 0, 0.5, 0.5, 0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(heard(), (Lines{"count 0", "channel 0 0 7.5", "band 0 0 7.5", "update"}));
    CObject::releaseTree(o);
}

TEST_F(LevelMeterListenerTest, OwnerAndListenerMayGoInEitherOrder) {
    // The owner goes first: the listener forgets it and still leaves the
    // exchange when it goes.
    {
        RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
        CLevelMeterListener* l = listenerOf(o);
        o->removeChild(l);
        CObject::releaseTree(o);
        EXPECT_EQ(l->owner(), nullptr);
        EXPECT_EQ(l->ownerIndex(), -1);
        send(l, meter(0, 0, 0.5, 0.5)); // no owner to call
        EXPECT_EQ(exchange->listeners().count(), 1);
        destroyWithoutDetach(l);
        EXPECT_EQ(exchange->listeners().count(), 0);
    }
    // The listener goes without detach: the owner's slot empties and the
    // registration ends.
    {
        RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode("a"), listenerNode("b")});
        CLevelMeterListener* a = listenerOf(o, 0);
        o->removeChild(a);
        destroyWithoutDetach(a);
        ASSERT_EQ(o->listeners.count(), 2);
        EXPECT_EQ(o->listeners[0], nullptr);
        EXPECT_EQ(o->firstListener(), nullptr);
        EXPECT_EQ(exchange->listeners().count(), 1);
        CObject::releaseTree(o);
        EXPECT_EQ(exchange->listeners().count(), 0);
    }
    // A listener that detaches leaves the exchange and its owner at once.
    {
        RecordingOwner* o = owner({{"combo-mode", "sum"}}, {listenerNode()});
        CLevelMeterListener* l = listenerOf(o);
        l->detach();
        EXPECT_EQ(l->owner(), nullptr);
        EXPECT_EQ(o->listeners[0], nullptr);
        EXPECT_FALSE(l->isRegistered());
        EXPECT_EQ(exchange->listeners().count(), 0);
        CObject::releaseTree(l);
        CObject::releaseTree(o);
    }
}

} // namespace
} // namespace brm::c_level_meter_listener_test
