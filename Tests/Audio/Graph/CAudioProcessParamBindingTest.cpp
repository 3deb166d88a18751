// Process parameter binding and timed parameter events: the listened group
// and element of shared bindings (process flags, definition flags, scopes),
// placeholders, second bindings, value reads with their fallbacks, parameter
// filters, what the destructor gives back; then the dispatch of due events
// and timed flags, change masks, step cuts, time shift, events left to a
// container's hook, and steady dispatches that allocate nothing.
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/Base/COrderedMap.h"
#include "../GraphTestProcesses.h"
#include "../ParamValueTestSupport.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brm::c_audio_process_param_binding_test {
namespace {

using test::floats;
using test::groupsOf;
using test::takeLines;
using test::text;
using test::Upd;
using Attributes = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// A definition's binding view: flags, allocations by index, and names
// resolved as base + "." + name.
class TestBindingDef : public CAudioProcessBindingDef {
public:
    bool group0 = false;
    bool element0 = false;
    std::map<int32_t, CAudioParamAllocDef*> allocs;

    bool bindsGroup0() const override { return group0; }
    bool bindsElement0() const override { return element0; }
    CAudioParamAllocDef* findParamAlloc(int32_t index) const override {
        auto it = allocs.find(index);
        return it == allocs.end() ? nullptr : it->second;
    }
    CString resolveParamName(const CString& name, const CString& base) const override {
        CString out(base);
        out.append(CString("."));
        out.append(name);
        return out;
    }
};

// A process whose hook records what it sees.
class HookProcess : public CAudioProcessBase {
public:
    std::vector<uint32_t> masksSeen;
    uint32_t* watched = nullptr;
    int hookCalls = 0;
    double limitSeen = 0.0;
    // When set, the hook takes its due events itself (as containers do).
    bool takeEvents = false;
    std::vector<double> taken;

    void preparePorts() override {
        ++hookCalls;
        limitSeen = eventLimit();
        if (watched)
            masksSeen.push_back(*watched);
        if (takeEvents)
            takeDueEvents([&](CParamChangeRecord& r) { taken.push_back(r.time()); });
    }
};

// A filter that needs one source and one destination and computes nothing.
class NullFilter : public CAudioParamFilter {
public:
    explicit NullFilter(int32_t dst) : m_dst(dst) {}
    int32_t getRequiredSrcCount() const override { return 1; }
    int32_t getRequiredDstCount() const override { return m_dst; }

private:
    int32_t m_dst;
};

class NullFilterDef : public CAudioParamFilterDef {
public:
    int32_t requiredDst = 1;
    CAudioParamFilter* createFilter() const override { return new NullFilter(requiredDst); }
};

class ProcessBindingTest : public test::CollectorTree {
protected:
    test::FakeRegistry registry{"plugin", false, "reg"};
    CAudioProcessContext audio;
    TestBindingDef def;
    CString procName{"plugin.proc"};
    std::vector<HookProcess*> processes;
    int objectCount = 0;

    void SetUp() override {
        CollectorTree::SetUp();
        registerTag("test:param-def", &createObjectOf<CAudioParamDef>);
        registerTag("test:param-alloc", &createObjectOf<CAudioParamAllocDef>);
        registerTag("test:param-scope", &createObjectOf<CAudioParamScopeDef>);
        registerTag("test:null-filter-def", &createObjectOf<NullFilterDef>);
        collector->addRegistry(&registry);
        audio.env = env;
        audio.collector = collector;
    }
    void TearDown() override {
        for (HookProcess* p : processes)
            delete p;
        collector->removeRegistry(&registry);
        CollectorTree::TearDown();
    }

    HookProcess* process(uint32_t group = 0, uint32_t element = 0) {
        auto* p = new HookProcess();
        p->setContext(&audio);
        p->setEnvironment(env);
        p->setName(&procName);
        p->setBindingDef(&def);
        p->setGroupIndex(group);
        p->setElementIndex(element);
        processes.push_back(p);
        return p;
    }

    template <class T>
    T* make(const char* tag, const char* name, const Attributes& attributes) {
        const std::string unique = std::string(name) + std::to_string(objectCount++);
        auto* object = static_cast<T*>(add(root, unique.c_str(), tag));
        for (const auto& [key, value] : attributes)
            EXPECT_EQ(takeLines(object->setAttr(key.c_str(), value.c_str(), false)), Lines{});
        EXPECT_EQ(takeLines(object->init()), Lines{});
        return object;
    }
    template <class T>
    T* makeNamed(const char* tag, const char* name, const Attributes& attributes) {
        auto* object = static_cast<T*>(add(root, name, tag));
        for (const auto& [key, value] : attributes)
            EXPECT_EQ(takeLines(object->setAttr(key.c_str(), value.c_str(), false)), Lines{});
        EXPECT_EQ(takeLines(object->init()), Lines{});
        return object;
    }
    // A float parameter definition with default groups `defaults`.
    CAudioParamDef* paramDef(const char* name, const char* defaults, bool global) {
        return makeNamed<CAudioParamDef>("test:param-def", name,
                                         {{"element-size", "1"},
                                          {"converter", "shared::audio.paramcvt.gain"},
                                          {"min-values", "-100"},
                                          {"max-values", "100"},
                                          {"def-values", defaults},
                                          {"is-global", global ? "true" : "false"}});
    }
    CAudioParamAllocDef* alloc(const char* paramName, int32_t index = 0) {
        auto* a = make<CAudioParamAllocDef>("test:param-alloc", "alloc",
                                            {{"param-name", paramName}, {"index", std::to_string(index)}});
        def.allocs[index] = a;
        return a;
    }
    // A parameter that the registry defines, with defaults "1,2,3;4,5,6"
    // handed over to the audio side.
    CAudioParam* registered(const char* fullName, const char* defaults = "1,2,3;4,5,6") {
        registry.defined.push_back(fullName);
        CAudioParamInfo info;
        floatInfo(info, fullName, defaults);
        CAudioParam* p = defined(fullName, info);
        collector->processPendingUpdates(0.0);
        collector->processPendingUpdates(0.0);
        return p;
    }
    // Applies everything the listeners queued (events at time -1).
    static void settle(CAudioProcessBase& p) { p.dispatchParamEvents(); }
};

// --- Binding -------------------------------------------------------------------------

TEST_F(ProcessBindingTest, ListenedRangeFollowsProcessDefinitionAndScopeFlags) {
    struct Case {
        bool groupScoped, allGroups, defGroup0, defElement0, allElements;
        int scopeGroup0, scopeElement0; // -1: the scope does not give it
        int32_t group, element;
        bool wholeGroup, wholeElement;
    };
    const Case cases[] = {
        {true, false, false, false, false, -1, -1, 2, 5, false, false},   // one group, one element
        {true, true, false, false, false, -1, -1, -1, 5, false, false},   // use-all-param-groups
        {true, false, true, false, false, -1, -1, -1, 5, true, false},    // definition's is-group0
        {false, false, false, false, false, -1, -1, -1, 5, false, false}, // not group-scoped
        {true, false, false, true, false, -1, -1, 2, -1, false, true},    // is-element0
        {true, false, false, false, true, -1, -1, 2, -1, false, false},   // use-all-param-elements
        {true, false, false, false, false, 1, -1, -1, 5, true, false},    // scope is-group0 true wins
        {true, false, true, false, false, 0, -1, 2, 5, false, false},     // scope is-group0 false wins
        {true, false, false, true, false, -1, 0, 2, 5, false, false},     // scope is-element0 false wins
        {true, false, false, false, false, -1, 1, 2, -1, false, true},    // scope is-element0 true wins
    };
    CAudioParam* param = registered("plugin.proc.gain");
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        def.group0 = c.defGroup0;
        def.element0 = c.defElement0;
        CAudioParamAllocDef* a = alloc("gain");
        if (c.scopeGroup0 >= 0 || c.scopeElement0 >= 0) {
            Attributes attributes = {{"param-name", "gain"}};
            if (c.scopeGroup0 >= 0)
                attributes.emplace_back("is-group0", c.scopeGroup0 ? "true" : "false");
            if (c.scopeElement0 >= 0)
                attributes.emplace_back("is-element0", c.scopeElement0 ? "true" : "false");
            a->setScope(make<CAudioParamScopeDef>("test:param-scope", "scope", attributes));
        }
        HookProcess* p = process(2, 5);
        p->setGroupScoped(c.groupScoped);
        p->setUseAllParamGroups(c.allGroups);
        p->setUseAllParamElements(c.allElements);
        CAudioProcessParamBinding* b = nullptr;
        uint32_t mask = 0;
        p->bindParam(0, &b, &mask);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->param, param);
        EXPECT_EQ(b->changedMask, &mask);
        ASSERT_NE(p->listenerChain(), nullptr);
        EXPECT_EQ(p->listenerChain()->param, param);
        EXPECT_EQ(p->listenerChain()->group, c.group);
        EXPECT_EQ(p->listenerChain()->element, c.element);
        EXPECT_EQ(b->wholeGroup, c.wholeGroup);
        EXPECT_EQ(b->wholeElement, c.wholeElement);
    }
}

TEST_F(ProcessBindingTest, SharedBindingTakesTheParameterValuesAndReadsWithFallbacks) {
    registered("plugin.proc.gain");
    // A later batch moves the parameter's queued changes into its audio
    // storage, as the blocks before a group's copy is made do: a new
    // listener then starts from that storage alone.
    registered("plugin.proc.later");
    alloc("gain");
    struct Case {
        uint32_t group, element;
        bool group0;
        double expected;
        bool groupScoped = false;
        bool handedOver = true; // a group's values reached the storage
    };
    // Defaults "1,2,3;4,5,6": group 1 holds 4, 5, 6; the template is
    // group 0's elements 1, 2, 3.
    const Case cases[] = {
        {1, 2, false, 6.0}, // stored value
        {0, 1, false, 2.0},
        {1, 2, true, 3.0},  // group 0 read in place of group 1
        {5, 1, false, 2.0}, // no such group: default of element 1
        {1, 7, false, 1.0}, // beyond elements and defaults: default 0
        // A group's copy listens to its group alone: without values of its
        // own it holds the defaults and no group, and reads the defaults.
        {5, 1, false, 2.0, true, false},
        {1, 2, false, 6.0, true},
    };
    for (const Case& c : cases) {
        HookProcess* p = process(c.group, c.element);
        p->setGroupScoped(c.groupScoped);
        def.group0 = c.group0;
        CAudioProcessParamBinding* b = nullptr;
        uint32_t mask = 0;
        p->bindParam(0, &b, &mask);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(p->paramsChanged(), c.handedOver);
        settle(*p);
        EXPECT_EQ(p->getParamValue(*b, -9.0), c.expected) << c.group << "/" << c.element;
    }
}

TEST_F(ProcessBindingTest, MissingParametersBecomePlaceholdersUnlessTheirDefinitionIsGlobal) {
    HookProcess* p = process(1, 2);
    // No registry entry, no definition: an empty placeholder.
    CAudioProcessParamBinding* empty = nullptr;
    p->bindModuleParam(alloc("absent", 0), &empty, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->storage.groupCount(), 0);
    EXPECT_EQ(p->getParamValue(*empty, -9.0), -9.0);
    EXPECT_EQ(p->listenerChain(), nullptr);

    // A definition that is not global: its values for group 1, element 2.
    CAudioParamAllocDef* local = alloc("local", 1);
    local->setParamDef(paramDef("local", "1,2,3;4,5,6,7", false));
    CAudioProcessParamBinding* held = nullptr;
    p->bindParam(1, &held, nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held->param, empty->param);
    EXPECT_EQ(groupsOf(held->storage), (test::Groups{{}, {4, 5, 6}}));
    EXPECT_EQ(p->getParamValue(*held, -9.0), 6.0);
    EXPECT_EQ(collector->paramCount(), 0);

    // A global definition: the collector makes the parameter and the
    // binding listens to it.
    CAudioParamAllocDef* global = alloc("global", 2);
    global->setParamDef(paramDef("global", "7", true));
    CAudioProcessParamBinding* shared = nullptr;
    p->bindParam(2, &shared, nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(collector->paramCount(), 1);
    EXPECT_EQ(shared->param, collector->acquireParam("plugin.proc.global"));
    ASSERT_NE(p->listenerChain(), nullptr);
    EXPECT_EQ(p->listenerChain()->param, shared->param);

    // An index the definition does not allocate writes nothing.
    CAudioProcessParamBinding* untouched = reinterpret_cast<CAudioProcessParamBinding*>(&def);
    p->bindParam(9, &untouched, nullptr);
    EXPECT_EQ(untouched, reinterpret_cast<CAudioProcessParamBinding*>(&def));
    EXPECT_EQ(p->bindings().count(), 3);
}

TEST_F(ProcessBindingTest, PlaceholderKeysStayDistinctAndStableBeyondSixteen) {
    HookProcess* p = process();
    CAudioParamAllocDef* a = alloc("absent");
    std::vector<CAudioProcessParamBinding*> bound;
    for (int i = 0; i < 40; ++i) {
        CAudioProcessParamBinding* b = nullptr;
        p->bindModuleParam(a, &b, nullptr);
        ASSERT_NE(b, nullptr);
        bound.push_back(b);
        if (i == 15) {
            EXPECT_EQ(p->placeholderChunkCount(), 1);
        }
        if (i == 16) {
            EXPECT_EQ(p->placeholderChunkCount(), 2); // the 17th takes a second chunk
        }
    }
    EXPECT_EQ(p->placeholderCount(), 40u);
    EXPECT_EQ(p->bindings().count(), 40);
    std::vector<const void*> keys;
    for (CAudioProcessParamBinding* b : bound) {
        keys.push_back(b->param);
        EXPECT_EQ(&p->bindings().find(b->param)->value, b); // cells never moved
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
}

TEST_F(ProcessBindingTest, SecondBindingOfOneParameterSharesTheFirst) {
    registered("plugin.proc.gain");
    HookProcess* p = process();
    CAudioProcessParamBinding* first = nullptr;
    CAudioProcessParamBinding* second = nullptr;
    uint32_t mask1 = 0;
    uint32_t mask2 = 0;
    p->bindModuleParam(alloc("gain", 0), &first, &mask1);
    p->bindModuleParam(alloc("gain", 1), &second, &mask2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(p->bindings().count(), 1);
    ASSERT_NE(p->listenerChain(), nullptr);
    EXPECT_EQ(p->listenerChain()->nextInProcess, nullptr); // one listener
    settle(*p);
    EXPECT_EQ(p->getParamValue(*second, -9.0), 1.0);
}

TEST_F(ProcessBindingTest, ListenParamFollowsRemapsAndItsOwnOverrides) {
    CAudioParam* target = registered("plugin.bypass");
    collector->addRemap(CString("plugin.alias"), CString("plugin.bypass"));
    struct Case {
        bool defGroup0, forceGroups, forceElements;
        int32_t group, element;
    };
    const Case cases[] = {
        {false, false, false, 3, 4},
        {false, true, false, -1, 4},
        {false, false, true, 3, -1},
        {true, false, false, -1, 4},
    };
    for (const Case& c : cases) {
        def.group0 = c.defGroup0;
        HookProcess* p = process(3, 4);
        p->setGroupScoped(true); // plays no part here
        CAudioProcessParamBinding record;
        p->listenParam(CString("plugin.alias"), record, c.forceElements, c.forceGroups);
        EXPECT_EQ(record.param, target);
        EXPECT_EQ(record.wholeGroup, c.defGroup0);
        ASSERT_NE(p->listenerChain(), nullptr);
        EXPECT_EQ(p->listenerChain()->group, c.group);
        EXPECT_EQ(p->listenerChain()->element, c.element);
        // The record is the caller's: the process lets go of its listener
        // before the record goes.
        delete p;
        processes.pop_back();
        EXPECT_EQ(target->firstListener(), nullptr);
    }
}

TEST_F(ProcessBindingTest, DestructorGivesListenersAndRemapsBack) {
    CAudioParam* param = registered("plugin.proc.gain");
    collector->addRemap(CString("plugin.proc.old"), CString("plugin.proc.gain"));
    collector->addRemap(CString("plugin.proc.old"), CString("plugin.proc.gain")); // two uses
    HookProcess* p = process();
    p->keepRemapName(new CString("plugin.proc.old"));
    CAudioProcessParamBinding* b = nullptr;
    p->bindModuleParam(alloc("gain"), &b, nullptr);
    p->bindModuleParam(alloc("absent", 1), &b, nullptr);
    p->queueTimedFlag(1.0, &p->structureChanged);
    EXPECT_NE(param->firstListener(), nullptr);
    delete p;
    processes.clear();
    EXPECT_EQ(param->firstListener(), nullptr);
    EXPECT_TRUE(collector->isRemapped(CString("plugin.proc.old"))); // one use left
    HookProcess* q = process();
    q->keepRemapName(new CString("plugin.proc.old"));
    delete q;
    processes.clear();
    EXPECT_FALSE(collector->isRemapped(CString("plugin.proc.old")));
}

TEST_F(ProcessBindingTest, ParamFilterIsResolvedAttachedAndOwnedOrItsErrorPassedOn) {
    auto* good = make<NullFilterDef>("test:null-filter-def", "filter", {{"src", "band-count"}, {"dst", "freqs"}});
    HookProcess* p = process();
    EXPECT_EQ(takeLines(p->addParamFilter(good)), Lines{});
    ASSERT_EQ(p->paramFilters().count(), 1);
    const CAudioParamFilter* filter = p->paramFilters()[0];
    EXPECT_TRUE(filter->isAttached());
    EXPECT_EQ(text(filter->source(0)->name()), "plugin.proc.band-count");
    EXPECT_EQ(text(filter->dest(0)->name()), "plugin.proc.freqs");
    EXPECT_EQ(filter->source(0)->filterCount(), 1);

    // One destination where the filter wants two.
    auto* bad = make<NullFilterDef>("test:null-filter-def", "bad", {{"src", "a"}, {"dst", "b"}});
    bad->requiredDst = 2;
    const Lines lines = takeLines(p->addParamFilter(bad));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Not enough destination parameters"), std::string::npos) << lines[0];
    EXPECT_EQ(lines.back(), "Sources/Audio/CAudioProcessBase( 186 ) // plugin.proc");
    EXPECT_EQ(p->paramFilters().count(), 1);

    CAudioParam* source = filter->source(0);
    delete p;
    processes.clear();
    EXPECT_EQ(source->filterCount(), 0); // the filter went with the process
}

// --- Timed events ---------------------------------------------------------------------

class ProcessEventTest : public ProcessBindingTest {
protected:
    HookProcess* p = nullptr;
    CAudioParam* param = nullptr;
    CAudioProcessParamBinding* binding = nullptr;
    uint32_t mask = 0;

    void SetUp() override {
        ProcessBindingTest::SetUp();
        param = registered("plugin.proc.gain", "0");
        p = process();
        p->bindModuleParam(alloc("gain"), &binding, &mask);
        p->watched = &mask;
        settle(*p);
        p->masksSeen.clear();
        p->setTime(1.0);
        p->setStepLength(512);
    }
    // Queues a change of group `group` to `value` at `time` and returns its
    // record (the test holds a reference too).
    CParamChangeRecord* queue(double time, uint32_t group = 0, double value = 5.0, CAudioParam* target = nullptr) {
        Upd u = floats(group, 0, {value});
        u.format = param->info().format();
        CParamChangeRecord* r = CParamChangeList::makeRecord(target ? target : param, u.get(), time);
        r->addRef();
        EXPECT_TRUE(p->events.takeRecord(r));
        p->markParamsChanged();
        return r;
    }
    double period() const { return p->samplePeriod(); }
};

TEST_F(ProcessEventTest, EventIsDueWithinTheFirstFrameOfTheStep) {
    CParamChangeRecord* early = queue(1.0 + 0.4 * period(), 0, 5.0);
    CParamChangeRecord* late = queue(1.0 + 1.0 * period(), 0, 7.0);
    p->dispatchParamEvents();
    EXPECT_EQ(p->getParamValue(*binding, -1.0), 5.0);
    EXPECT_EQ(early->refCount(), 1u);
    EXPECT_EQ(late->refCount(), 2u);
    EXPECT_TRUE(p->paramsChanged());
    EXPECT_EQ(p->stepLength(), 1); // the next event is one frame ahead
    p->advanceTime(period());
    p->setStepLength(512);
    p->dispatchParamEvents();
    EXPECT_EQ(p->getParamValue(*binding, -1.0), 7.0);
    EXPECT_FALSE(p->paramsChanged());
    EXPECT_EQ(p->stepLength(), 512);
    early->release();
    late->release();
}

TEST_F(ProcessEventTest, StepIsCutAtTheNextPendingTime) {
    struct Case {
        double framesAhead;
        int32_t step;
    };
    const Case cases[] = {{100.0, 100}, {0.6 + 1.0, 2}, {1.4, 1}, {1.6, 2}, {600.0, 512}};
    for (const Case& c : cases) {
        p->setStepLength(512);
        CParamChangeRecord* r = queue(p->time() + c.framesAhead * period());
        p->dispatchParamEvents();
        EXPECT_EQ(p->stepLength(), c.step) << c.framesAhead;
        while (CParamChangeRecord* q = p->events.takeFirst())
            q->release();
        r->release();
    }
    // An event 0.6 frames ahead is due now; one 0.6 frames ahead of the next
    // frame cuts the step to one frame.
    p->setStepLength(512);
    CParamChangeRecord* r = queue(p->time() + 1.6 * period());
    queue(p->time() + 0.6 * period())->release();
    p->dispatchParamEvents();
    EXPECT_EQ(p->stepLength(), 2);
    r->release();
    // A timed flag 0.6 frames behind the next step start: one frame.
    p->setStepLength(512);
    bool flag = false;
    p->queueTimedFlag(p->time() + 1.4 * period(), &flag);
    p->dispatchParamEvents();
    EXPECT_EQ(p->stepLength(), 1);
    EXPECT_FALSE(flag);
}

TEST_F(ProcessEventTest, ChangeMasksCarryTheGroupsAndAreClearedAfterTheHook) {
    struct Case {
        uint32_t group;
        uint32_t bits;
    };
    const Case cases[] = {{3, 1u << 3}, {35, 1u << 3}, {0, 1u}, {9999, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        p->masksSeen.clear();
        queue(p->time(), c.group)->release();
        p->dispatchParamEvents();
        ASSERT_EQ(p->masksSeen.size(), 1u);
        EXPECT_EQ(p->masksSeen[0], c.bits) << c.group;
        EXPECT_EQ(mask, 0u);
        EXPECT_FALSE(p->bindingsChanged());
    }
    // Two groups in one step.
    p->masksSeen.clear();
    queue(p->time(), 1)->release();
    queue(p->time(), 4)->release();
    p->dispatchParamEvents();
    EXPECT_EQ(p->masksSeen, std::vector<uint32_t>{(1u << 1) | (1u << 4)});
}

// Taken ahead (a process built before the step that first runs it): the
// events due at its time reach the binding and set the mask, with no hook
// and no timed flag; later ones stay. The next dispatch runs the hook with
// the mask still set, then clears it.
TEST_F(ProcessEventTest, EventsAbsorbedAheadReachTheBindingAndLeaveTheMaskForTheHook) {
    bool flag = false;
    p->queueTimedFlag(p->time(), &flag);
    p->clearParamsChanged();
    CParamChangeRecord* first = queue(-1.0, 0, 5.0);
    CParamChangeRecord* later = queue(p->time() + 10.0 * period(), 0, 7.0);
    p->clearParamsChanged();
    const int hooks = p->hookCalls;
    p->absorbDueEvents();
    EXPECT_EQ(p->getParamValue(*binding, -1.0), 5.0);
    EXPECT_EQ(first->refCount(), 1u);
    EXPECT_EQ(later->refCount(), 2u);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(p->hookCalls, hooks);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(p->paramsChanged()) << "the next step's dispatch runs the hook";
    p->dispatchParamEvents();
    EXPECT_EQ(p->masksSeen, std::vector<uint32_t>{1u});
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(later->refCount(), 2u);
    first->release();
    later->release();
}

TEST_F(ProcessEventTest, UnboundEventIsDroppedWithOneReference) {
    CAudioParam* other = collector->acquireParam("plugin.other");
    CParamChangeRecord* r = queue(p->time(), 0, 5.0, other);
    EXPECT_EQ(r->refCount(), 2u);
    p->dispatchParamEvents();
    EXPECT_EQ(r->refCount(), 1u);
    EXPECT_TRUE(p->events.isEmpty());
    EXPECT_EQ(p->masksSeen, std::vector<uint32_t>{0u});
    EXPECT_EQ(p->getParamValue(*binding, -1.0), 0.0);
    r->release();
}

TEST_F(ProcessEventTest, TimeShiftAppliesEventsLate) {
    // 441 frames of input latency at 44100 Hz: 0.01 s.
    p->setTimeShift(441.0 / 44100.0);
    const double t = 1.0;
    queue(t, 0, 5.0)->release();
    p->dispatchParamEvents();
    EXPECT_EQ(p->getParamValue(*binding, -1.0), 0.0);
    EXPECT_EQ(p->stepLength(), 441);
    p->setTime(t + 440.0 * period());
    p->setStepLength(512);
    p->dispatchParamEvents();
    EXPECT_EQ(p->getParamValue(*binding, -1.0), 0.0);
    EXPECT_EQ(p->stepLength(), 1);
    p->setTime(t + 441.0 * period());
    p->dispatchParamEvents();
    EXPECT_EQ(p->getParamValue(*binding, -1.0), 5.0);
}

TEST_F(ProcessEventTest, OnlyDueTimedFlagsFireAndTheOthersKeepTheirOrder) {
    bool first = false;
    bool second = false;
    bool third = false;
    p->queueTimedFlag(p->time() + 10.0 * period(), &first);
    p->queueTimedFlag(p->time(), &second);
    p->queueTimedFlag(p->time() + 20.0 * period(), &third);
    p->dispatchParamEvents();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_FALSE(third);
    EXPECT_TRUE(p->paramsChanged());
    EXPECT_EQ(p->stepLength(), 10);
    ASSERT_NE(p->timedFlagHead(), nullptr);
    EXPECT_EQ(p->timedFlagHead()->flag, &first);
    EXPECT_EQ(p->timedFlagHead()->next->flag, &third);
    EXPECT_EQ(p->timedFlagTail()->flag, &third);
    // Time shift does not delay flags.
    p->setTimeShift(1.0);
    p->advanceTime(20.0 * period());
    p->dispatchParamEvents();
    EXPECT_TRUE(first);
    EXPECT_TRUE(third);
    EXPECT_EQ(p->timedFlagHead(), nullptr);
    EXPECT_EQ(p->timedFlagTail(), nullptr);
    EXPECT_FALSE(p->paramsChanged());
    // Flags beyond one chunk come from a second chunk.
    std::vector<char> flags(40, 0);
    for (char& f : flags)
        p->queueTimedFlag(p->time(), reinterpret_cast<bool*>(&f));
    EXPECT_EQ(p->timedFlagChunkCount(), 2);
    p->dispatchParamEvents();
    for (char f : flags)
        EXPECT_EQ(f, 1);
}

TEST_F(ProcessEventTest, ProcessWithoutBindingsLeavesEventsToItsHook) {
    HookProcess* c = process();
    c->setTime(2.0);
    c->setTimeShift(0.5);
    c->takeEvents = true;
    Upd u = floats(0, 0, {1.0});
    u.format = param->info().format();
    for (double t : {1.0, 2.0, 1.4}) {
        CParamChangeRecord* r = CParamChangeList::makeRecord(param, u.get(), t);
        ASSERT_TRUE(c->events.takeRecord(r));
    }
    c->dispatchParamEvents();
    EXPECT_DOUBLE_EQ(c->limitSeen, 2.0 + c->samplePeriod() - 0.5);
    EXPECT_EQ(c->taken, (std::vector<double>{1.0, 1.4}));
    ASSERT_FALSE(c->events.isEmpty());
    EXPECT_EQ(c->events.head()->record->time(), 2.0);
    EXPECT_EQ(c->events.head(), c->events.tail());
    // Without the hook taking them, a process without bindings keeps them.
    c->takeEvents = false;
    c->dispatchParamEvents();
    EXPECT_FALSE(c->events.isEmpty());
}

TEST_F(ProcessEventTest, SteadyDispatchesAllocateNothing) {
    p->watched = nullptr; // the hook records nothing
    bool flag = false;
    auto round = [&] {
        for (int i = 0; i < 8; ++i) {
            queue(p->time(), uint32_t(i % 3), double(i))->release();
            p->queueTimedFlag(p->time(), &flag);
        }
        p->dispatchParamEvents();
        p->advanceTime(64 * period());
    };
    // The change records are the collector's (made off the audio thread);
    // they are built before counting.
    round(); // warm: nodes and flag chunks exist
    Upd u = floats(1, 0, {3.0});
    u.format = param->info().format();
    std::vector<CParamChangeRecord*> records;
    for (int i = 0; i < 8; ++i)
        records.push_back(CParamChangeList::makeRecord(param, u.get(), p->time()));
    test::AllocCounter counter;
    for (CParamChangeRecord* r : records)
        ASSERT_TRUE(p->events.takeRecord(r));
    for (int i = 0; i < 8; ++i)
        p->queueTimedFlag(p->time(), &flag);
    p->dispatchParamEvents();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(p->getParamValue(*binding, -1.0), 6.0); // group 1 changed, group 0 read
    EXPECT_TRUE(flag);
}

// --- Through the collector and the step scheduling ------------------------------------

// out = in × the bound gain, read at every step.
class BoundGainProcess : public test::ModuleProcess {
public:
    using ModuleProcess::ModuleProcess;
    CAudioProcessParamBinding* gain = nullptr;
    uint32_t gainMask = 0;
    std::vector<uint32_t> masks;

    void preparePorts() override {
        masks.push_back(gainMask);
        ModuleProcess::preparePorts();
    }

protected:
    void work() override {
        const double g = getParamValue(*gain, 1.0);
        for (int32_t k = 0; k < mainInput()->channelCount; ++k) {
            const CZEPTABufferRef out = kernel()->acquireBuffer(stepLength() * 8);
            kernel()->submitOp(ZEPTA_mulc, static_cast<uint32_t>(stepLength()), g,
                               {out, mainInput()->buffers[k]->buffer});
            publishOutput(channels()[k].channel, out, stepLength());
        }
    }
};

TEST_F(ProcessBindingTest, HostChangesLandOnTheirFrameThroughTheCollector) {
    CAudioParam* param = registered("plugin.proc.gain", "1");
    CZEPTAContext kernel;
    audio.kernel = &kernel;
    const std::vector<double> x = test::noise(1024, 7);
    std::vector<double> y;
    {
        BoundGainProcess g(&kernel);
        test::RecorderProcess r(&kernel);
        g.setContext(&audio);
        g.setEnvironment(env);
        g.setName(&procName);
        g.setBindingDef(&def);
        g.bindModuleParam(alloc("gain"), &g.gain, &g.gainMask);
        g.addLink(&r, 0, 0);
        test::Feeder in(g);
        in.setLayout(44100.0, {{0, 0, 0}});

        // The host asks for gain 3 at frame 100 and gain 0.5 at frame 512.4
        // (within frame 512) of the stream, and 2 in group 1 (not read).
        auto host = [&](uint32_t group, double value, double frames) {
            Upd u = floats(group, 0, {value});
            u.format = param->info().format();
            CAudioParamUpdateContext context;
            context.time = frames / 44100.0;
            param->update(u.get(), nullptr, context);
        };
        host(0, 3.0, 100.0);
        host(0, 0.5, 512.4);
        host(1, 2.0, 300.0);
        collector->processPendingUpdates(0.0);
        for (int block = 0; block < 2; ++block) {
            in.push(0, x.data() + block * 512, 512);
            g.processBlock();
            r.processBlock();
        }
        y = r.record[{0, 0}];
        g.unlinkAll();
        // Group 1's change set bit 1 of the mask in the step it fell due.
        bool sawGroup1 = false;
        for (uint32_t m : g.masks)
            sawGroup1 = sawGroup1 || m == 2u;
        EXPECT_TRUE(sawGroup1);
    }
    ASSERT_EQ(y.size(), 1024u);
    for (size_t t = 0; t < 1024; ++t) {
        const double gain = t < 100 ? 1.0 : t < 512 ? 3.0 : 0.5;
        ASSERT_EQ(y[t], x[t] * gain) << t;
    }
}

} // namespace
} // namespace brm::c_audio_process_param_binding_test
