// Host-visible parameters: names, the list's order, the host's changes
// (applied once, grown from the defaults, never echoed), changes reported to
// the host (only the entry's element, every change of all groups, one call
// per outermost scope with the later value, never under a lock), texts and
// the answers without parameter information.
#include "Audio/Params/CAudioExtParam.h"
#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace brm::c_audio_ext_param_test {
namespace {

using test::floats;
using test::takeLines;
using test::text;
using Lines = std::vector<std::string>;

// The plug-in core's stand-in: records automation and checks, from another
// thread, that no parameter lock and not the instance lock is held.
class FakeHost : public CAudioExtParamHostBridge {
public:
    std::vector<std::pair<uint32_t, double>> calls;
    // Set by the test, not owned; while it is empty automateParam only records the call.
    std::vector<platform::CriticalSection*> mustBeFree;
    int lockedCalls = 0;

    // Each lock is tried while the call is still in progress, as join waits for the helper thread;
    // it also makes reading `free` afterwards free of a race. The helper leaves the lock itself
    // because it is the thread that entered it.
    void automateParam(uint32_t index, double value) override {
        calls.emplace_back(index, value);
        for (platform::CriticalSection* lock : mustBeFree) {
            bool free = false;
            std::thread([&] {
                free = lock->tryEnter();
                if (free)
                    lock->leave();
            }).join();
            if (!free)
                ++lockedCalls;
        }
    }
};

// Entries under one list share one parameter, "gain", and one FakeHost, which tells them apart by
// host index. The parameter has no information until a test calls defined("gain", info), so each
// test chooses whether its entries start with or without it. On the linear range a value v
// normalises to (v + 100) / 200, which makes the defaults 1, 2 and 3 come out as 0.505, 0.51 and
// 0.515.
class CAudioExtParamTest : public test::CollectorTree {
protected:
    CAudioExtParamList* list = nullptr;
    CAudioParamInfo info;
    FakeHost host;

    void SetUp() override {
        CollectorTree::SetUp();
        registerTag("test:ext-param", &createObjectOf<CAudioExtParam>);
        registerTag("test:ext-param-list", &createObjectOf<CAudioExtParamList>);
        list = static_cast<CAudioExtParamList*>(add(root, "ext-param-list", "test:ext-param-list"));
        ASSERT_EQ(takeLines(gain->setAttr("label", "dB", false)), Lines{});
        ASSERT_EQ(takeLines(gain->initChilds()), Lines{});
        floatInfo(info, "gain", "1,2,3"); // -100 ... 100, linear
    }

    // An entry under the list; returns init's lines through `lines`.
    CAudioExtParam* entry(const char* name, const char* extName, const char* paramName, int group, int element,
                          Lines* lines = nullptr, const char* collectorPath = "param-collector") {
        auto* e = static_cast<CAudioExtParam*>(add(list, name, "test:ext-param"));
        // The results of setting attributes are dropped; a name or path that is not accepted shows
        // up in the lines of init below, which therefore has to run after all of them.
        e->setAttr("ext-name", extName, false).drop();
        e->setAttr("param-name", paramName, false).drop();
        e->setAttr("param-collector", collectorPath, false).drop();
        e->setAttrInt("group", group, false).drop();
        e->setAttrInt("element-index", element, false).drop();
        const Lines result = takeLines(e->init());
        if (lines)
            *lines = result;
        else
            EXPECT_EQ(result, Lines{});
        // The index is the entry's position in the list at this moment: 0 for the first one made
        // in a test, 1 for the second.
        e->setHostIndex(uint32_t(list->count() - 1));
        e->setHostBridge(&host);
        return e;
    }
    // Copies the values while the parameter's lock is held, so the result stays valid after it is
    // released. A group without values gives an empty vector.
    static std::vector<double> group(CAudioParam* p, int32_t g) {
        platform::CriticalSectionLock lock(p->lock());
        const double* v = p->storage().groupValues(g);
        return v ? std::vector<double>(v, v + p->storage().elementCount(g)) : std::vector<double>{};
    }
    // Takes the update by value, so it can fill in the parameter's format without touching the
    // caller's copy. Without a notify scope from outside, the reports are out by the time update
    // returns.
    static void change(CAudioParam* p, test::Upd u) {
        u.format = p->info().format();
        p->update(u.get(), nullptr, CAudioParamUpdateContext{});
    }
};

TEST_F(CAudioExtParamTest, NamesOfOneToSevenCharactersAreAccepted) {
    entry("a", "Oversmp", "plugin.os", 0, 0);
    entry("b", "1ISlope", "plugin.slope", 0, 0);
    // Eight characters are one too many, and an empty name is refused with the same message.
    for (const char* bad : {"Oversmpl", ""}) {
        Lines lines;
        entry("bad", bad, "plugin.os", 0, 0, &lines);
        ASSERT_EQ(lines.size(), 2u) << bad;
        EXPECT_EQ(lines[0], "Externalized parameter name '" + std::string(bad) + "' is too long");
        EXPECT_EQ(lines[1], "Sources/Audio/CAudioExtParam( 75 ) // ext-param-list.bad");
        // Takes the refused entry out again, so the next round starts with only the accepted ones
        // in the list.
        CObject::releaseTree(list->child(list->childCount() - 1));
    }
    Lines lines;
    entry("c", "Bypass", "plugin.bypass", 0, 0, &lines, "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Object name attribute 'param-collector' cannot be empty.");
    EXPECT_EQ(lines.back(), "Sources/Audio/CAudioExtParam( 69 ) // ext-param-list.c");
}

TEST_F(CAudioExtParamTest, TheListKeepsItsEntriesInDocumentOrder) {
    CAudioExtParam* a = entry("a", "A", "p", 0, 0);
    CAudioExtParam* b = entry("b", "B", "p", 1, 0);
    CAudioExtParam* c = entry("c", "C", "p", 2, 0);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->entry(0), a);
    EXPECT_EQ(list->entry(2), c);
    CObject::releaseTree(b);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->entry(0), a);
    EXPECT_EQ(list->entry(1), c);
}

TEST_F(CAudioExtParamTest, WithoutInformationEverythingIsNeutral) {
    CAudioExtParam* e = entry("a", "Gain", "gain", 0, 0);
    test::ParamBridgeSpy spy;
    // The parameter can be acquired by name although nothing defined it, which gives the spy
    // something to listen to.
    CAudioParam* p = collector->acquireParam("gain");
    spy.attach(collector, p);
    EXPECT_EQ(e->lastHostValue(), 0.0);
    e->setHostValue(0.7);
    EXPECT_TRUE(spy.heard.empty());
    EXPECT_EQ(e->lastHostValue(), 0.0);
    EXPECT_EQ(text(e->getLabel()), "");
    EXPECT_EQ(text(e->getDisplayText()), "");
    EXPECT_EQ(text(e->getDisplayTextFor(0.3)), "");
    // Without a range there is nothing to convert with, so the answer is the middle, 0.5, whatever
    // number the text holds.
    EXPECT_EQ(e->textToHostValue("12"), 0.5);
}

TEST_F(CAudioExtParamTest, InitStoresTheCurrentValueAndTextsUseTheFirstConverter) {
    // Has to come before the entry is made, since init is what stores the current value.
    defined("gain", info);
    CAudioExtParam* e = entry("a", "Gain", "gain", 0, 1);
    EXPECT_DOUBLE_EQ(e->lastHostValue(), 0.51); // element 1: 2 on -100 ... 100
    EXPECT_EQ(text(e->getLabel()), "dB");
    EXPECT_EQ(text(e->getDisplayText()), "2.00");
    // 0.75 on the range is 0.75 * 200 - 100 = 50, and back again "25" gives 125 / 200 = 0.625.
    EXPECT_EQ(text(e->getDisplayTextFor(0.75)), "50.00");
    EXPECT_DOUBLE_EQ(e->textToHostValue("25"), 0.625);
    // Text that does not convert: the element's default, normalised.
    EXPECT_DOUBLE_EQ(e->textToHostValue("loud"), 0.51);
    // An exponent makes the whole text fail: reading just the leading 1 would have given 0.505,
    // not the default's 0.51.
    EXPECT_DOUBLE_EQ(e->textToHostValue("1e3"), 0.51);
}

TEST_F(CAudioExtParamTest, TheHostsValueIsAppliedOnceAndGrowsTheGroupFromDefaults) {
    CAudioParam* p = defined("gain", info);
    test::ParamBridgeSpy spy;
    spy.attach(collector, p);
    CAudioExtParam* e = entry("a", "Gain", "gain", 1, 2); // group 1 holds no element yet
    e->setHostValue(0.75);
    e->setHostValue(0.75);
    // The spy's text is group:offset+count. The first change has to create elements 0 and 1 as
    // well, so it covers all three; the repeated 0.75 adds no line. Once the group exists, 0.25
    // touches element 2 alone.
    EXPECT_EQ(spy.heard, Lines{"1:0+3"});
    EXPECT_EQ(group(p, 1), (std::vector<double>{1, 2, 50}));
    EXPECT_EQ(e->lastHostValue(), 0.75);
    e->setHostValue(0.25);
    EXPECT_EQ(spy.heard, (Lines{"1:0+3", "1:2+1"}));
    EXPECT_EQ(group(p, 1), (std::vector<double>{1, 2, -50}));
    EXPECT_TRUE(host.calls.empty()); // the host's own changes are not echoed
    // The changes still wait in the collector for a hand-over, although the parameter's own
    // storage already holds them.
    EXPECT_TRUE(collector->hasPendingBatch());
}

TEST_F(CAudioExtParamTest, OtherChangesOfTheElementAreReportedOnceUnlocked) {
    CAudioParam* p = defined("gain", info);
    CAudioExtParam* e = entry("a", "Gain", "gain", 0, 1);
    CAudioExtParam* other = entry("b", "Other", "gain", 0, 2);
    host.mustBeFree = {&p->lock(), &collector->instanceLock()};
    // -20 normalises to 80 / 200 = 0.4; the entry for element 2 stays silent, so exactly one call
    // arrives.
    change(p, floats(0, 1, {-20}));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].first, 0u);
    EXPECT_DOUBLE_EQ(host.calls[0].second, 0.4);
    EXPECT_DOUBLE_EQ(e->lastHostValue(), 0.4);
    // Another element of the same group: only its own entry hears it.
    change(p, floats(0, 2, {40}));
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[1].first, 1u);
    EXPECT_DOUBLE_EQ(other->lastHostValue(), 0.7);
    // Two changes in one outermost scope: one call, the later value.
    host.calls.clear();
    {
        // Both updates are given this scope, so their reports wait until it is destroyed at the
        // closing brace. The first would have reported 0.5; only 60, which is 0.8, goes out.
        CAudioParamNotifyScope outer(*p, nullptr, true);
        test::Upd u = floats(0, 1, {0});
        u.format = p->info().format();
        p->update(u.get(), &outer, CAudioParamUpdateContext{});
        u.values = {60};
        p->update(u.get(), &outer, CAudioParamUpdateContext{});
        EXPECT_TRUE(host.calls.empty());
    }
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_DOUBLE_EQ(host.calls[0].second, 0.8);
    // Clearing the calls above did not reset this counter, so it covers every call of the test.
    EXPECT_EQ(host.lockedCalls, 0);
}

TEST_F(CAudioExtParamTest, ChangesOfAllGroupsAreReportedIncludingTheEntrysOwn) {
    CAudioParam* p = defined("gain", info);
    CAudioExtParam* e = entry("a", "Gain", "gain", 0, 0);
    CAudioExtParam* same = entry("b", "Same", "gain", 0, 2);
    // Moves element 0 to 100, away from its default, so the reset below really changes this
    // entry's value while element 2 stays at 3.
    e->setHostValue(1.0);
    EXPECT_TRUE(host.calls.empty());
    // A reset of every group: the entry that set its value hears it too;
    // an entry whose value did not change stays quiet.
    CAudioParamUpdate reset;
    const double defaults[] = {1, 2, 3};
    reset.group = CAudioParamUpdate::kAllGroups;
    reset.elementCount = 3;
    reset.isReplacing = true;
    // Naming the entry as originator does not silence it here: a reset of all groups reaches it,
    // and it reports its default 1 as 0.505.
    reset.originator = e;
    reset.format = p->info().format();
    reset.values = defaults;
    p->update(reset, nullptr, CAudioParamUpdateContext{});
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].first, 0u);
    EXPECT_DOUBLE_EQ(host.calls[0].second, 0.505);
    EXPECT_DOUBLE_EQ(same->lastHostValue(), 0.515);
}

} // namespace
} // namespace brm::c_audio_ext_param_test
