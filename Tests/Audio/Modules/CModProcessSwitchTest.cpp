// The process switch: the "process-list" error table with its item
// numbers, the selection by index (fallback to "def-index", child names,
// an unchanged index keeping the running child), an all-pass bank's copies
// at their element positions, a child whose init fails, and the pass-through
// of a switch without children.
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Modules/CModMSCoder.h"
#include "Audio/Terminals/CModProcessSwitch.h"
#include "Audio/Terminals/CModRouter.h"
#include "Audio/ProcessDefTestSupport.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brm::c_mod_process_switch_test {
namespace {

using Lines = std::vector<std::string>;
using Attributes = std::map<std::string, std::string>;
using test::takeLines;

// Fixture for the switch tests. build makes a definition below root and hands back the error lines
// of its initChilds; start instantiates that definition into a Run, wires the parameter bindings
// and places the switch between a feeder and a recorder. From then on a test drives the Run: set
// stores new parameter values, and the following step pushes one block through and returns what
// came out.
class ProcessSwitchTest : public test::ProcessTree {
protected:
    void SetUp() override {
        ProcessTree::SetUp();
        // The tag has to be registered before build adds an object by it, and after the base SetUp
        // has prepared the tree.
        registerTag("test:modProcessSwitch", &createObjectOf<CModProcessSwitchDef>);
    }

    // Adds one object and sets its attributes ahead of any init. Attributes is a sorted map, so
    // they are set in key order rather than in the order written at the call. A rejected attribute
    // is reported as a failure here, but the object is still returned.
    CObject* make(CObject* parent, const char* name, const char* tag, const Attributes& attributes) {
        CObject* object = add(parent, name, tag);
        for (const auto& [key, value] : attributes)
            EXPECT_EQ(takeLines(object->setAttr(key.c_str(), value.c_str(), false)), Lines{});
        return object;
    }

    // A switch definition with the gain children mod1 (×2), mod2 (×3) and a
    // child whose process fails its init; init then initChilds, children
    // first. Returns the error lines of the switch's initChilds.
    Lines build(const char* name, Attributes attributes, CModProcessSwitchDef** out = nullptr,
                const std::vector<std::string>& allocs = {}) {
        // emplace leaves a "def-child-name" given by the caller in place. The default "mod"
        // becomes the child name of list items that have no "=name" part.
        attributes.emplace("def-child-name", "mod");
        CObject* sw = make(root, name, "test:modProcessSwitch", attributes);
        make(sw, "mod1", "test:module", {{"gain", "2"}});
        make(sw, "mod2", "test:module", {{"gain", "3"}});
        make(sw, "bad", "test:module", {{"kind", "failing"}});
        make(sw, "plain", "test:param-plain", {});
        for (size_t i = 0; i < allocs.size(); ++i)
            make(sw, ("a" + std::to_string(i)).c_str(), "audio:param-alloc",
                 {{"param-name", allocs[i]}, {"index", std::to_string(i)}});
        // The children and the switch itself must come through init without a line, so an error
        // expected by a test can only come from initChilds at the end.
        for (int32_t i = 0; i < sw->childCount(); ++i)
            EXPECT_EQ(takeLines(sw->child(i)->init()), Lines{});
        EXPECT_EQ(takeLines(sw->init()), Lines{});
        if (out)
            *out = dynamic_cast<CModProcessSwitchDef*>(sw);
        return takeLines(sw->initChilds());
    }

    // One running switch with its surroundings. It owns slot, feeder and recorder; sw is the same
    // object as slot, seen as the concrete type. The switch points into b, so b must keep its two
    // elements for as long as the process lives.
    struct Run {
        CModProcessSwitch* sw = nullptr;
        CAudioProcessBase* slot = nullptr;
        CString name{"plugin.modFilter"};
        std::deque<CAudioProcessParamBinding> b{2};
        std::unique_ptr<test::RecorderProcess> rec;
        std::unique_ptr<test::Feeder> in;
        // The feeder was built on the switch, so it goes first. unlinkAll then runs while the
        // recorder it is linked to still exists, as members are destroyed only after this body.
        // slot stays null if instantiate made nothing.
        ~Run() {
            in.reset();
            if (slot)
                slot->unlinkAll();
            delete slot;
        }
        // Stores both values, sets both masks and marks the parameters as changed. The count is
        // written even when a test varies only the index, so pass the old count to keep it.
        void set(double index, double count) {
            test::setStored(b[0].storage, 0, {index});
            test::setStored(b[1].storage, 0, {count});
            sw->indexMask = 1;
            sw->countMask = 1;
            sw->markParamsChanged();
        }
        // Runs one block in signal order: feeder, switch, recorder. Clearing the record first
        // makes the result hold this block alone, not the ones before it.
        std::vector<double> step(const std::vector<double>& x) {
            rec->record.clear();
            in->push(0, x);
            sw->processBlock();
            rec->processBlock();
            return rec->record[{0u, 0u}];
        }
        // Gives each child as "name@element" in running order, for example
        // "plugin.modFilter.mod@2", so one comparison covers names, positions and order.
        std::vector<std::string> childNames() const {
            std::vector<std::string> n;
            for (const CNamedProcessEntry* c : sw->children)
                n.push_back(c->name.toUtf8() + "@" + std::to_string(c->process->elementIndex()));
            return n;
        }
    };

    // element is the position the switch is instantiated at, which decides where the copies of a
    // bank begin. The result holds one 44100 Hz input and has its parameters set, but no block has
    // run yet.
    std::unique_ptr<Run> start(CModProcessSwitchDef* def, uint32_t element, double index, double count) {
        auto r = std::make_unique<Run>();
        EXPECT_EQ(takeLines(def->instantiate(&r->slot, &r->name, &context, 0.0, 0, element)), Lines{});
        r->sw = dynamic_cast<CModProcessSwitch*>(r->slot);
        EXPECT_NE(r->sw, nullptr);
        // The document scopes "count" to element 0; "index" is one value.
        r->b[0].wholeElement = true;
        r->b[1].wholeElement = true;
        // The tests that use start build their definitions without allocations, so the bindings
        // are attached by hand. This must come before set and the first step.
        r->sw->indexParam = &r->b[0];
        r->sw->countParam = &r->b[1];
        r->set(index, count);
        r->rec = std::make_unique<test::RecorderProcess>(&kernel);
        r->sw->addLink(r->rec.get(), 0, 0);
        r->in = std::make_unique<test::Feeder>(*r->sw);
        r->in->setLayout(44100.0, {{0, 0, 0}});
        return r;
    }

    static std::vector<double> times(const std::vector<double>& x, double g) {
        std::vector<double> y;
        for (double v : x)
            y.push_back(v * g);
        return y;
    }
};

TEST_F(ProcessSwitchTest, ProcessListErrorsNameTheItem) {
    struct Case {
        const char* list;
        std::string message; // "" : no error
    };
    // The row order matters: each switch is named "sw" plus its row number, counted from 0, and
    // the last two messages contain "sw8" and "sw9". A row inserted above them changes those
    // names. Item numbers in the messages also count from 0. An empty item between two semicolons
    // is no error, while a space before an index is one.
    const std::vector<Case> cases = {
        {"0:.mod1;1:.mod2", ""},
        {"0:.mod1;;1:.mod2", ""},
        {"0x1:.mod1;#2:.mod2=lp", ""},
        {"0:.mod1;0:.mod2", "Duplicate index value '0' used in item #1."},
        {"0:.mod1;x", "No index delimiter ':' found in item #1."},
        {"0:.mod1;-1:.mod2", "Invalid index value '-1' in item #1."},
        {"0:.mod1; 1:.mod2", "Invalid index value ' 1' in item #1."},
        {":.mod1", "Invalid index value '' in item #0."},
        {"0:.nothing", "Unable to find object '.nothing' ('sw8.nothing')"},
        {"0:.plain", "Incompatible type of object '.plain' ('sw9.plain')"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const std::string name = "sw" + std::to_string(n++);
        CModProcessSwitchDef* def = nullptr;
        const Lines lines = build(name.c_str(), {{"process-list", c.list}}, &def);
        if (c.message.empty()) {
            EXPECT_EQ(lines, Lines{});
            EXPECT_EQ(def->entries.count(), 2);
            continue;
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
        // The message must be the first line; the source path may stand in any of the lines.
        bool trail = false;
        for (const std::string& l : lines)
            trail = trail || l.find("Sources/Audio/Processes/CModProcessSwitch") != std::string::npos;
        EXPECT_TRUE(trail);
    }
    // Hexadecimal indices and child names.
    CModProcessSwitchDef* def = nullptr;
    ASSERT_EQ(build("hex", {{"process-list", "0x1:.mod1;#2:.mod2=lp"}}, &def), Lines{});
    ASSERT_NE(def->findEntry(1), nullptr);
    // Item 1 has no "=name" and takes "mod" from "def-child-name"; item 2 brings its own name
    // "lp".
    EXPECT_EQ(def->findEntry(1)->childName.toUtf8(), "mod");
    ASSERT_NE(def->findEntry(2), nullptr);
    EXPECT_EQ(def->findEntry(2)->childName.toUtf8(), "lp");
}

TEST_F(ProcessSwitchTest, IndexSelectsAndFallsBackAndAnUnchangedIndexKeepsTheChild) {
    CModProcessSwitchDef* def = nullptr;
    ASSERT_EQ(build("sw", {{"process-list", "0:.mod1;1:.mod2;2:.mod1=lp"}, {"def-index", "0"}}, &def), Lines{});
    const std::vector<double> x = test::noise(64, 3);

    struct Case {
        double index;
        std::string child;
        double gain;
    };
    // 1.5 rounds to 2 and selects "lp". Index 5 is not in the list and falls back to "def-index"
    // 0, so mod1 doubles the input. NaN and -1e300 must end at that same child instead of
    // upsetting the conversion to an integer.
    for (const Case& c : {Case{1, "plugin.modFilter.mod@0", 3}, Case{5, "plugin.modFilter.mod@0", 2},
                          Case{1.5, "plugin.modFilter.lp@0", 2}, Case{NAN, "plugin.modFilter.mod@0", 2},
                          Case{-1e300, "plugin.modFilter.mod@0", 2}}) {
        SCOPED_TRACE(c.index);
        auto r = start(def, 0, c.index, 0);
        EXPECT_EQ(r->step(x), times(x, c.gain));
        EXPECT_EQ(r->childNames(), std::vector<std::string>{c.child});
    }

    // Setting the index it already has leaves the running child alone: the
    // same process goes on counting its steps.
    auto r = start(def, 0, 1, 0);
    r->step(x);
    CAudioProcessBase* child = r->sw->children[0]->process;
    // 1.2 rounds to 1, the index already running, though the stored value differs and the
    // parameters are marked as changed.
    r->set(1.2, 0);
    EXPECT_EQ(r->step(x), times(x, 3));
    ASSERT_EQ(r->sw->children.count(), 1);
    EXPECT_EQ(r->sw->children[0]->process, child);
    // A child built anew would have counted one step. This also rules out a new process that
    // happens to sit at the old address, which the pointer comparison alone would accept.
    EXPECT_EQ(static_cast<test::ModuleProcess*>(child)->steps, 2);
    // Another index builds the other alternative.
    r->set(0, 0);
    EXPECT_EQ(r->step(x), times(x, 2));
    ASSERT_EQ(r->sw->children.count(), 1);
    EXPECT_EQ(static_cast<test::ModuleProcess*>(r->sw->children[0]->process)->steps, 1);
}

// A selection makes and deletes children, which add and drop remaps and
// create their global parameters under the parameter collector's locks
// ("joins" has a remap and a global parameter). In a block processed in real
// time, with either lock held by another thread, the switch waits for
// neither: the current child plays on, and the selection lands once the
// lock is free.
TEST_F(ProcessSwitchTest, ASelectionInRealTimeWaitsForNoCollectorLockAndLandsOnceItIsFree) {
    CModProcessSwitchDef* def = nullptr;
    ASSERT_EQ(build("sw", {{"process-list", "0:.mod1;1:shared::procs.joins"}, {"def-index", "0"}}, &def), Lines{});
    const std::vector<double> x = test::noise(64, 4);
    struct Case {
        const char* what;
        platform::CriticalSection& (CAudioParamCollector::*lock)();
        double from, to;
    };
    // The member pointer chooses which of the collector's two locks the other thread holds during
    // the change.
    const Case cases[] = {
        {"0 -> 1, collector lock", &CAudioParamCollector::lock, 0, 1},
        {"0 -> 1, instance lock", &CAudioParamCollector::instanceLock, 0, 1},
        {"1 -> 0, collector lock", &CAudioParamCollector::lock, 1, 0},
    };
    // mod1 doubles, joins passes at gain 1.
    auto gain = [](double index) { return index == 0 ? 2.0 : 1.0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = start(def, 0, c.from, 0);
        // This first step runs with no lock held and outside real time, so the starting child is
        // in place before the selection changes.
        EXPECT_EQ(r->step(x), times(x, gain(c.from)));
        CAudioProcessBase* child = r->sw->children[0]->process;
        r->set(c.to, 0);
        std::vector<double> y;
        {
            // The lock is held until the end of this block. The step must return within that time,
            // with the old child's gain and the same child process.
            test::HeldLock host((collector->*c.lock)());
            EXPECT_TRUE(host.returnsWhileHeld([&] {
                CBackgroundWorker::RealtimeScope realtime(true);
                y = r->step(x);
            })) << "the step waited for the lock";
            EXPECT_EQ(y, times(x, gain(c.from)));
            ASSERT_EQ(r->sw->children.count(), 1);
            EXPECT_EQ(r->sw->children[0]->process, child);
        }
        {
            // set is not called again: the selection put off in the previous block must still be
            // pending and land now, again in real time.
            CBackgroundWorker::RealtimeScope realtime(true);
            y = r->step(x);
        }
        EXPECT_EQ(y, times(x, gain(c.to)));
        // The remap exists only with the "joins" child, so it must be there after 0 -> 1 and gone
        // after 1 -> 0. Both alternatives run under the child name "mod".
        EXPECT_EQ(collector->isRemapped("plugin.modFilter.mod.routing"), c.to == 1);
    }
}

TEST_F(ProcessSwitchTest, AllPassBankCopiesFollowCountAndElementPosition) {
    CModProcessSwitchDef* def = nullptr;
    ASSERT_EQ(build("bank", {{"process-list", "0:.mod2"}, {"is-allpass-bank", "true"}}, &def), Lines{});
    const std::vector<double> x = test::noise(64, 4);
    // Count 4 at position 1: copies at 2 and 3, in a chain.
    auto r = start(def, 1, 0, 4);
    // Two multiplications by 3, not one by 9: the comparison is exact, and rounding after each
    // copy can give a different last bit.
    EXPECT_EQ(r->step(x), times(times(x, 3), 3));
    EXPECT_EQ(r->childNames(), (std::vector<std::string>{"plugin.modFilter.mod@2", "plugin.modFilter.mod@3"}));
    // Position 3: no copy, the input passes unchanged.
    auto none = start(def, 3, 0, 4);
    // With count 4 the last element is 3, so a switch at position 3 has nothing after it to fill.
    EXPECT_EQ(none->step(x), x);
    EXPECT_TRUE(none->sw->children.isEmpty());
    // Counts beyond 128 are held there.
    r->set(0, 1e9);
    r->step(x);
    EXPECT_EQ(r->sw->currentCount, CModProcessSwitch::kMaxCount);
    // Copies start at position 1 + 1 = 2 and end at 127, which makes 128 - 2 = 126.
    EXPECT_EQ(r->sw->children.count(), CModProcessSwitch::kMaxCount - 2);
}

TEST_F(ProcessSwitchTest, AChildThatFailsIsLoggedAndNeverRun) {
    CModProcessSwitchDef* def = nullptr;
    ASSERT_EQ(build("sw", {{"process-list", "0:.bad;1:.mod2"}}, &def), Lines{});
    const std::vector<double> x = test::noise(64, 5);
    // Earlier lines are dropped so that the first one left comes from the failing child.
    log.lines.clear();
    auto r = start(def, 0, 0, 0);
    // With its only selected child refused, the switch passes the input unchanged instead of
    // falling silent.
    EXPECT_EQ(r->step(x), x);
    EXPECT_TRUE(r->sw->children.isEmpty());
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "init failed");
    // Switching to a working child afterwards.
    r->set(1, 0);
    // The failure does not stick: the next selection builds mod2, which triples the input.
    EXPECT_EQ(r->step(x), times(x, 3));
}

} // namespace
} // namespace brm::c_mod_process_switch_test

namespace brm::c_mod_process_switch_test {
namespace {

// Routers, coders and switches made from their definitions bind their
// parameters by allocation index (in bindParams, before init), and the
// router reads "is-output" in init.
TEST_F(ProcessSwitchTest, DefinitionsBindTheirAllocationsByIndex) {
    registerTag("test:modRouter", &createObjectOf<CModRouterDef>);
    registerTag("test:modMSCoder", &createObjectOf<CModMSCoderDef>);
    // Does what build does for a definition of any tag. Each name in params becomes an allocation
    // whose index is its place in the list, so the order given must match the order the definition
    // binds by.
    auto made = [&](const char* name, const char* tag, const Attributes& attributes,
                    const std::vector<std::string>& params) {
        CObject* d = make(root, name, tag, attributes);
        for (size_t i = 0; i < params.size(); ++i)
            make(d, ("a" + std::to_string(i)).c_str(), "audio:param-alloc",
                 {{"param-name", params[i]}, {"index", std::to_string(i)}});
        for (int32_t i = 0; i < d->childCount(); ++i)
            EXPECT_EQ(takeLines(d->child(i)->init()), Lines{});
        EXPECT_EQ(takeLines(d->init()), Lines{});
        EXPECT_EQ(takeLines(d->initChilds()), Lines{});
        return dynamic_cast<CAudioProcessDefBase*>(d);
    };
    const CString name("plugin.p");
    CAudioProcessBase* p = nullptr;
    ASSERT_EQ(takeLines(made("r", "test:modRouter", {{"is-output", "true"}}, {"routing", "grouping"})
                            ->instantiate(&p, &name, &context, 0.0, 0, 0)),
              Lines{});
    auto* router = dynamic_cast<CModRouter*>(p);
    ASSERT_NE(router, nullptr);
    EXPECT_TRUE(router->isOutput);
    EXPECT_NE(router->routing, nullptr);
    EXPECT_NE(router->grouping, nullptr);
    ASSERT_EQ(
        takeLines(
            made("c", "test:modMSCoder", {}, {"pairs", "mode", "bypass"})->instantiate(&p, &name, &context, 0.0, 0, 0)),
        Lines{});
    auto* coder = dynamic_cast<CModMSCoder*>(p);
    ASSERT_NE(coder, nullptr);
    EXPECT_NE(coder->pairs, nullptr);
    EXPECT_NE(coder->mode, nullptr);
    EXPECT_NE(coder->bypass, nullptr);
    CModProcessSwitchDef* def = nullptr;
    // Here the switch gets its bindings from the allocations "index" (0) and "count" (1), not by
    // hand as in start.
    ASSERT_EQ(build("sw", {{"process-list", "0:.mod1"}}, &def, {"index", "count"}), Lines{});
    ASSERT_EQ(takeLines(def->instantiate(&p, &name, &context, 0.0, 0, 0)), Lines{});
    auto* sw = dynamic_cast<CModProcessSwitch*>(p);
    ASSERT_NE(sw, nullptr);
    EXPECT_NE(sw->indexParam, nullptr);
    EXPECT_NE(sw->countParam, nullptr);
    p->unlinkAll();
    delete p;
}

} // namespace
} // namespace brm::c_mod_process_switch_test
