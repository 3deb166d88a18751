// Process, link and bypass-state definitions: the "src"/"dst" texts, state
// and bypass ids, bypass-state attributes and their errors, the base
// attributes, the joins of initChilds, links by state, name resolution,
// global parameters, and instantiation (class choice, element index, the
// owner slot, remap counts).
#include "../ProcessDefTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brm::c_audio_process_def_test {
namespace {

using test::takeLines;
using test::text;
using Attributes = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// The base fixture supplies the tree and the surroundings the tests share, such as root, procs,
// context, kernel and collector. Small definitions are made here with make and dropped with
// releaseTree, while larger ones are looked up by name under procs.
class CAudioProcessDefTest : public test::ProcessTree {
protected:
    // An object "def" of the tag under the root with the attributes stored
    // as a document stores them.
    template <class T>
    T* make(const char* tag, const Attributes& attributes) {
        // The cast is unchecked, so the tag must be one that creates a T. The new object is not
        // initialised: the caller runs init itself, because that is where the errors under test
        // are reported.
        auto* object = static_cast<T*>(add(root, "def", tag));
        for (const auto& [attr, value] : attributes)
            EXPECT_EQ(takeLines(object->setAttr(attr.c_str(), value.c_str(), false)), Lines{});
        return object;
    }
};

TEST_F(CAudioProcessDefTest, LinkEndsGiveProcessAndPortOrTheirMessages) {
    struct Case {
        const char* text;
        const char* process; // null: fails
        int32_t port;
        const char* message;
    };
    // Without a slash the port is 0. Otherwise it may be decimal or hexadecimal and must lie in 0
    // to 31, so "0x10" is 16 and 32 is refused. "a/b/2" is reported as a bad port, not taken as a
    // process named "a/b".
    const Case cases[] = {
        {"modMult", "modMult", 0, nullptr},
        {"modMult/1", "modMult", 1, nullptr},
        {"modMult/0x10", "modMult", 16, nullptr},
        {"modMult/31", "modMult", 31, nullptr},
        {"*", "*", 0, nullptr},
        {"modMult/", nullptr, 0, "port"},
        {"modMult/-1", nullptr, 0, "port"},
        {"modMult/32", nullptr, 0, "port"}, // slot tables hold 32 ports
        {"/1", nullptr, 0, "process"},
        {"a/b/2", nullptr, 0, "port"},
    };
    for (bool asSource : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (asSource ? " as src" : " as dst"));
            // The other end gets a plain valid name, so any message must come from the end under
            // test.
            auto* link = make<CAudioProcessLinkDef>(
                CAudioProcessLinkDef::kTag, {{"src", asSource ? c.text : "x"}, {"dst", asSource ? "y" : c.text}});
            const Lines lines = takeLines(link->init());
            if (c.process) {
                EXPECT_EQ(lines, Lines{});
                EXPECT_EQ(text(asSource ? link->srcProcess() : link->dstProcess()), c.process);
                EXPECT_EQ(asSource ? link->srcPort() : link->dstPort(), c.port);
            } else {
                const std::string which = asSource ? "src" : "dst";
                // A failure gives two lines: the message itself, then a trace line that begins
                // with the source path of the class. Only the start of the trace is compared, as
                // rfind from position 0 acts as a starts-with test.
                ASSERT_EQ(lines.size(), 2u);
                EXPECT_EQ(lines[0], "Invalid " + std::string(c.message) + " in the '" + which + "' attribute value '" +
                                        c.text + "' specified.");
                EXPECT_EQ(lines[1].rfind("Sources/Audio/CAudioProcessLinkDef(", 0), 0u) << lines[1];
            }
            CObject::releaseTree(link);
        }
    }
    // An empty "src" is treated like a missing one, so the first two sets expect the same message.
    for (const Attributes& attributes :
         {Attributes{{"dst", "y"}}, Attributes{{"src", ""}, {"dst", "y"}}, Attributes{{"src", "x"}}}) {
        auto* link = make<CAudioProcessLinkDef>(CAudioProcessLinkDef::kTag, attributes);
        const Lines lines = takeLines(link->init());
        ASSERT_FALSE(lines.empty());
        // Only the set that holds nothing but "src" lacks its "dst". Size alone would not tell it
        // from the first set, which also has one attribute.
        EXPECT_EQ(lines[0], attributes.size() == 1 && attributes[0].first == "src" ? "No 'dst' attribute defined."
                                                                                   : "No 'src' attribute defined.");
        CObject::releaseTree(link);
    }
}

TEST_F(CAudioProcessDefTest, LinkStatesAndBypassIds) {
    struct Case {
        const char* state; // null: absent
        const char* bypass;
        int32_t stateId;
        std::vector<uint32_t> ids;
        bool fails;
    };
    // A state that is empty, absent or not a number becomes -1, and -1 itself is allowed. Bypass
    // ids are split at blanks, and entries that are negative or not numbers are dropped without an
    // error, so "-1 x 7" leaves just 7.
    const Case cases[] = {
        {nullptr, nullptr, -1, {}, false},   {"", "", -1, {}, false},        {"x", "51", -1, {51}, false},
        {"-1", "0  52", -1, {0, 52}, false}, {"3", "-1 x 7", 3, {7}, false}, {"-2", nullptr, -2, {}, true},
    };
    for (const Case& c : cases) {
        Attributes attributes = {{"src", "a"}, {"dst", "b"}};
        // A null leaves the attribute out altogether, while "" stores an empty one. Both must give
        // the same defaults.
        if (c.state)
            attributes.emplace_back("state-id", c.state);
        if (c.bypass)
            attributes.emplace_back("bypass-state-id", c.bypass);
        auto* link = make<CAudioProcessLinkDef>(CAudioProcessLinkDef::kTag, attributes);
        const Lines lines = takeLines(link->init());
        // This holds for the failing row too: the refused -2 is still what stateId returns after
        // init has reported it.
        EXPECT_EQ(link->stateId(), c.stateId);
        if (c.fails) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "Invalid state identifier '-2' specified.");
        } else {
            EXPECT_EQ(lines, Lines{});
            EXPECT_EQ(std::vector<uint32_t>(link->bypassStateIds().begin(), link->bypassStateIds().end()), c.ids);
        }
        CObject::releaseTree(link);
    }
}

TEST_F(CAudioProcessDefTest, BypassStatesReadTheirAttributesAndRefuseBadRanges) {
    auto* state = make<CAudioProcessBypassStateDef>(
        CAudioProcessBypassStateDef::kTag,
        {{"param", "denorm-enable"}, {"value", "1.0"}, {"is-inverted", "true"}, {"is-group0", "1"}});
    ASSERT_EQ(takeLines(state->init()), Lines{});
    // No id was given, so it falls back to 0. That is also the bypass state a process definition
    // names when it has no attribute for it.
    EXPECT_EQ(state->id(), 0);
    EXPECT_EQ(text(state->param()), "denorm-enable");
    EXPECT_TRUE(state->andParam().isEmpty());
    EXPECT_EQ(state->condition().value, 1.0);
    EXPECT_FALSE(state->condition().range.isActive);
    EXPECT_TRUE(state->condition().isInverted);
    EXPECT_TRUE(state->condition().isGroup0);
    EXPECT_FALSE(state->condition().isAndGroup0);
    EXPECT_FALSE(state->condition().isMultiband);
    CObject::releaseTree(state);

    // A range makes the value unread.
    state = make<CAudioProcessBypassStateDef>(
        CAudioProcessBypassStateDef::kTag,
        {{"id", "12"}, {"param", "p"}, {"range", "[0;1]"}, {"value", "5"}, {"and-param", "q"}, {"and-value", "2"}});
    ASSERT_EQ(takeLines(state->init()), Lines{});
    EXPECT_EQ(state->id(), 12);
    EXPECT_EQ(state->condition().value, 0.0);
    EXPECT_TRUE(state->condition().range.isActive);
    // The bound 1 is 100 steps of 0.01. The and-value below is still read, since only the first
    // parameter was given a range.
    EXPECT_EQ(state->condition().range.high, 100);
    EXPECT_EQ(text(state->andParam()), "q");
    EXPECT_EQ(state->condition().andValue, 2.0);
    CObject::releaseTree(state);

    struct Bad {
        Attributes attributes;
        const char* message;
    };
    // An absent and an empty parameter name are refused alike, even beside a valid range. The last
    // row has no and-parameter, yet its and-range is still parsed and refused.
    const Bad bad[] = {
        {{{"id", "3"}, {"value", "1"}, {"range", "[0;1]"}}, "Invalid parameter name specified."},
        {{{"param", ""}}, "Invalid parameter name specified."},
        {{{"param", "p"}, {"range", "[0;1;0]"}}, "Invalid 'range' attribute value '[0;1;0]' specified."},
        {{{"param", "p"}, {"range", "[2;1]"}}, "Invalid 'range' attribute value '[2;1]' specified."},
        {{{"param", "p"}, {"and-range", "[1]"}}, "Invalid 'and-range' attribute value '[1]' specified."},
    };
    for (const Bad& b : bad) {
        state = make<CAudioProcessBypassStateDef>(CAudioProcessBypassStateDef::kTag, b.attributes);
        const Lines lines = takeLines(state->init());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], b.message);
        EXPECT_EQ(lines[1].rfind("Sources/Audio/CAudioProcessBypassStateDef(", 0), 0u) << lines[1];
        CObject::releaseTree(state);
    }
}

TEST_F(CAudioProcessDefTest, BaseAttributesAndTheStackIndexShift) {
    // Flags accept both "true" and "1". The text of multiband-count-param is kept as written: the
    // "^" is not resolved during init, since that needs the name of a process.
    auto* d = make<test::TestModuleDef>("test:module", {{"stack-index-shift", "2"},
                                                        {"is-outoforder", "true"},
                                                        {"use-time-shift", "1"},
                                                        {"multiband-count-param", "^band-count"}});
    ASSERT_EQ(takeLines(d->init()), Lines{});
    EXPECT_EQ(d->stackIndexShift, 2);
    EXPECT_TRUE(d->isOutOfOrder);
    EXPECT_TRUE(d->useTimeShift);
    EXPECT_FALSE(d->isStacked);
    EXPECT_EQ(d->bypassStateId, 0); // absent: names bypass state 0
    EXPECT_EQ(text(d->multibandCountParam), "^band-count");
    EXPECT_TRUE(d->stackParam.isEmpty());
    CObject::releaseTree(d);

    d = make<test::TestModuleDef>("test:module", {{"stack-index-shift", "-1"}, {"is-stacked", "true"}});
    const Lines lines = takeLines(d->init());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid stack index shift value '-1' specified.");
    EXPECT_TRUE(d->isStacked); // read before the check
    CObject::releaseTree(d);
}

TEST_F(CAudioProcessDefTest, InitChildsJoinsAllocationsScopesAndParameterDefinitions) {
    // The cast from the looked-up child checks both that it exists and that it is a process
    // definition, so one null test covers both.
    auto* d = dynamic_cast<CAudioProcessDefBase*>(procs->findChild("joins"));
    ASSERT_NE(d, nullptr);
    Lines paths;
    for (const CAudioParamDefRef* ref : d->paramDefs)
        paths.push_back(text(ref->path));
    EXPECT_EQ(paths, (Lines{".gain", ".eq-params.band-count", ".eq-params.gain"})); // not .inner.deep
    // The map is keyed by index, and a later allocation replaces an earlier one with the same
    // index. Three allocations with indices 0, 1 and 1 therefore leave two entries.
    ASSERT_EQ(d->paramAllocs.count(), 2);
    CAudioParamAllocDef* index = d->findParamAlloc(0);
    CAudioParamAllocDef* bandCount = d->findParamAlloc(1); // the later of the two with index 1
    ASSERT_NE(bandCount, nullptr);
    EXPECT_EQ(text(bandCount->paramName()), "band-count");
    // No recorded parameter definition is called "index", so the join leaves this allocation
    // without one and init does not fail.
    EXPECT_EQ(index->paramDef(), nullptr);
    // Comparing pointers proves the join to this very definition. Entry 1 of paramDefs is
    // ".eq-params.band-count", as the path list above shows.
    EXPECT_EQ(bandCount->paramDef(), d->paramDefs[1]->definition);
    // "gain" is no longer in the map by index, but was joined by name: the
    // last definition of that name and the last scope.
    CAudioParamAllocDef* gain = dynamic_cast<CAudioParamAllocDef*>(d->child(1));
    ASSERT_NE(gain, nullptr);
    // Entry 0, ".gain", has the same last name as entry 2, ".eq-params.gain". The later one wins,
    // so changing the order of the definitions changes the join.
    EXPECT_EQ(gain->paramDef(), d->paramDefs[2]->definition);
    ASSERT_NE(gain->scope(), nullptr);
    EXPECT_TRUE(gain->scope()->hasElement0());
    EXPECT_FALSE(gain->scope()->hasGroup0());
    // "index,gain, band-count": the blank keeps " band-count" from matching.
    EXPECT_EQ(std::vector<uint32_t>(d->smoothUpdateParams.begin(), d->smoothUpdateParams.end()),
              (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(d->paramRemaps.count(), 1);

    CAudioProcessDef* states = def("states");
    ASSERT_EQ(states->linksByState.count(), 2);
    // State -1 is where links without a state are filed. The list keeps their order, so "first"
    // comes before "third" although a link of state 2 is kept elsewhere.
    const CAudioProcessDef::LinkList* active = states->linksOfState(-1);
    ASSERT_NE(active, nullptr);
    ASSERT_EQ(active->count(), 2);
    EXPECT_EQ(text((*active)[0]->getAttr("name")), "first");
    EXPECT_EQ(text((*active)[1]->getAttr("name")), "third");
    ASSERT_EQ(states->linksOfState(2)->count(), 1);
    // A prototype is a sub-definition like any other.
    CAudioProcessDef* ooo = def("autoOutOfOrder");
    ASSERT_EQ(ooo->subDefs.count(), 4);
    EXPECT_TRUE(ooo->subDefs[2]->isPrototype);
    EXPECT_TRUE(ooo->isAutoLinks);
}

// Each leading "^" drops one component of the base, so "^^band-count" climbs past modFilter and
// modMorvelance to "plugin.modMain". A leading "/" ignores the base, and a leading "." is not
// doubled. Climbing past the top stays at the empty name, which gives ".x" for "^^^x" on "a.b".
TEST(CAudioProcessDefResolve, NamesResolveAgainstTheProcessName) {
    const char* const filter = "plugin.modMain.modMorvelance.modFilter";
    struct Case {
        const char* base;
        const char* name;
        const char* result;
    };
    const Case cases[] = {
        {filter, "^eq-params.band-count", "plugin.modMain.modMorvelance.eq-params.band-count"},
        {filter, "^^band-count", "plugin.modMain.band-count"},
        {filter, "freq", "plugin.modMain.modMorvelance.modFilter.freq"},
        {filter, ".freq", "plugin.modMain.modMorvelance.modFilter.freq"},
        {filter, "^", "plugin.modMain.modMorvelance"},
        {filter, "/plugin.modMain", "plugin.modMain"},
        {filter, "", filter},
        {"", "freq", ".freq"},
        {"modMain", "^freq", ".freq"},
        {"a", "^", ""},
        {"a", "/", ""},
        {"a.b", "^^^x", ".x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(CAudioProcessDefBase::resolveName(c.name, c.base)), c.result) << c.base << " / " << c.name;
}

// Stand-ins for the multiband split and stack classes.
struct FakeMB : CAudioProcessBase {};
struct FakeStack : CAudioProcessBase {};
// The factories are set as plain function pointers. The process returned is owned by whoever holds
// the slot it ends up in.
CAudioProcessBase* makeFakeMB() { return new FakeMB; }
CAudioProcessBase* makeFakeStack() { return new FakeStack; }

TEST_F(CAudioProcessDefTest, InstantiationChoosesTheClassAndFillsTheProcess) {
    // The factories are static and so shared by every definition in the program. They are set back
    // to null after the loop, which also prepares the check for a missing class.
    CAudioProcessDefBase::setMultibandFactory(&makeFakeMB);
    CAudioProcessDefBase::setStackFactory(&makeFakeStack);
    struct Case {
        const char* def;
        bool isCopy, isPlain;
        const char* kind;
    };
    // isPlain rules out the multiband class and isCopy rules out the stack class. Hence a
    // multiband definition becomes a stack when only isPlain is set and a plain process when both
    // are, while isPlain alone changes nothing for a stacked one.
    const Case cases[] = {
        {"multiband", false, false, "mb"},  {"multiband", true, false, "mb"},   {"multiband", false, true, "stack"},
        {"multiband", true, true, "plain"}, {"stacked", false, false, "stack"}, {"stacked", true, false, "plain"},
        {"stacked", false, true, "stack"},  {"plain", false, false, "plain"},
    };
    const CString name("plugin.x");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + (c.isCopy ? " copy" : "") + (c.isPlain ? " plain" : ""));
        auto* d = dynamic_cast<CAudioProcessDefBase*>(procs->findChild(c.def));
        ASSERT_NE(d, nullptr);
        CAudioProcessBase* slot = nullptr;
        ASSERT_EQ(takeLines(d->instantiate(&slot, &name, &context, 1.5, 3, 7,
                                           {.isCopy = c.isCopy, .isGroupScoped = true, .isPlain = c.isPlain})),
                  Lines{});
        const std::string kind = dynamic_cast<FakeMB*>(slot)      ? "mb"
                                 : dynamic_cast<FakeStack*>(slot) ? "stack"
                                                                  : "plain";
        EXPECT_EQ(kind, c.kind);
        // The addresses are equal, so the process keeps a pointer to the caller's name and not a
        // copy. The name has to live as long as the process does.
        EXPECT_EQ(slot->name(), &name);
        EXPECT_EQ(slot->definition(), d);
        EXPECT_EQ(slot->time(), 1.5);
        EXPECT_EQ(slot->groupIndex(), 3u);
        EXPECT_EQ(slot->elementIndex(), 7u);
        EXPECT_EQ(slot->isCopy(), c.isCopy);
        EXPECT_TRUE(slot->isGroupScoped());
        EXPECT_EQ(slot->kernel(), &kernel);
        ASSERT_NE(slot->mainInput(), nullptr);
        EXPECT_EQ(slot->mainInput()->number, 0u);
        // The slot's holder owns the process. Deleting it here lets the next row begin with an
        // empty slot of its own.
        delete slot;
    }
    CAudioProcessDefBase::setMultibandFactory(nullptr);
    CAudioProcessDefBase::setStackFactory(nullptr);

    // Without the class a multiband definition asks for, nothing is made.
    CAudioProcessBase* slot = nullptr;
    auto* multiband = dynamic_cast<CAudioProcessDefBase*>(procs->findChild("multiband"));
    // The options are left out, so neither isCopy nor isPlain steers the choice away from the
    // multiband class, whose factory is now null.
    const Lines lines = takeLines(multiband->instantiate(&slot, &name, &context, 0, 0, 0));
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(slot, nullptr);

    // "stack-index-shift" 2 with element base 3.
    auto* joins = dynamic_cast<CAudioProcessDefBase*>(procs->findChild("joins"));
    ASSERT_EQ(takeLines(joins->instantiate(&slot, &name, &context, 0, 0, 3)), Lines{});
    // The shift is added to the element base: 3 + 2 = 5.
    EXPECT_EQ(slot->elementIndex(), 5u);
    delete slot;
}

// A process that notes its deletion.
struct Tracked : test::PassThroughProcess {
    using PassThroughProcess::PassThroughProcess;
    // The destructor writes through this pointer, so it must be set before the process can be
    // deleted, and the flag it points to must outlive the process.
    bool* deleted = nullptr;
    ~Tracked() override { *deleted = true; }
};

TEST_F(CAudioProcessDefTest, AnOccupiedSlotIsUnlinkedAndEmptiedBeforeTheNewProcessRuns) {
    bool deleted = false;
    // The target stands on the stack and outlives the old process, so its port and the source
    // entry can still be inspected after the slot has been emptied.
    test::RecorderProcess target(&kernel);
    auto* old = new Tracked(&kernel);
    old->deleted = &deleted;
    old->addLink(&target, 0, 0);
    CAudioProcessPort* port = target.findPort(0);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->sources[0]->active);
    CAudioProcessBase* slot = old;
    const CString name("plugin.y");
    // The slot is passed by address: instantiate removes the process it finds there and puts the
    // new one in its place. After this call old must not be used.
    ASSERT_EQ(takeLines(def("chainAB")->instantiate(&slot, &name, &context, 0, 0, 0)), Lines{});
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(port->sources[0]->active); // unlinked before it went
    EXPECT_NE(dynamic_cast<CAudioProcess*>(slot), nullptr);
    delete slot;
}

TEST_F(CAudioProcessDefTest, AFailedFilterLeavesTheSlotAndAFailedInitLeavesTheProcessInIt) {
    const CString name("plugin.f");
    bool deleted = false;
    auto* old = new Tracked(&kernel);
    old->deleted = &deleted;
    CAudioProcessBase* slot = old;
    auto* badFilter = dynamic_cast<CAudioProcessDefBase*>(procs->findChild("badFilter"));
    ASSERT_NE(badFilter, nullptr);
    Lines lines = takeLines(badFilter->instantiate(&slot, &name, &context, 0, 0, 0));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Sources/Audio/CAudioProcessDefBase(", 0), 0u) << lines.back();
    // The filters are made before the slot is touched, so a failure at that stage costs nothing:
    // the old process is still there and still alive.
    EXPECT_EQ(slot, old);
    EXPECT_FALSE(deleted);
    // A copy makes no filters.
    ASSERT_EQ(takeLines(badFilter->instantiate(&slot, &name, &context, 0, 0, 0, {.isCopy = true})), Lines{});
    EXPECT_TRUE(deleted);

    // An init failure leaves the new process in the slot.
    CAudioProcessBase* before = slot;
    auto* failing = dynamic_cast<CAudioProcessDefBase*>(procs->findChild("failingInit"));
    lines = takeLines(failing->instantiate(&slot, &name, &context, 0, 0, 0));
    // The first line is the cause and the last is the trace from the definition, which shows that
    // instantiate passes the failure on.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "init failed");
    EXPECT_EQ(lines[2].rfind("Sources/Audio/CAudioProcessDefBase(", 0), 0u) << lines[2];
    EXPECT_NE(slot, before);
    // The new process stays in the slot although its init failed, so the caller still has to
    // delete it.
    EXPECT_NE(dynamic_cast<test::FailingInitProcess*>(slot), nullptr);
    delete slot;

    // A container of a definition of another class fails its init.
    CAudioProcess container;
    // The definition is set by hand because instantiate would pick a process that suits it, and
    // the mismatch could not arise.
    container.setDefinition(badFilter);
    lines = takeLines(container.init());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Audio process def of invalid class supplied.");
}

TEST_F(CAudioProcessDefTest, ADuplicateChildNameFailsAndKeepsTheChildrenAddedBefore) {
    const CString name("plugin.d");
    CAudioProcessBase* slot = nullptr;
    CAudioProcess* c = top("chainABC", slot, name);
    ASSERT_NE(c, nullptr);
    // Cleared first, so that a set flag at the end could only come from the addProcess call below.
    c->seqDirty = false;
    // Adding the definition that child B was made from gives the same name a second time, which is
    // what provokes the refusal.
    const Lines lines = takeLines(c->addProcess(c->childRecord("B")->definition));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Duplicate audio process name 'B'.");
    EXPECT_EQ(c->children.count(), 3);
    // A child's full name is the container's name, a dot and its own name. The original B must
    // still be at its place, since the refused one may not replace it.
    EXPECT_EQ(text(c->children[1]->name), "plugin.d.B");
    EXPECT_FALSE(c->seqDirty);
    delete slot;
}

TEST_F(CAudioProcessDefTest, RemapsAreCountedPerProcessAndGivenBackByTheLast) {
    auto* joins = dynamic_cast<CAudioProcessDefBase*>(procs->findChild("joins"));
    // n2 and shared hold the same text in two objects. The uses are thus counted by text and not
    // by address: b and c share one remapping with a count of two.
    const CString n1("plugin.m.a"), n2("plugin.m.b"), shared("plugin.m.b");
    CAudioProcessBase* a = nullptr;
    CAudioProcessBase* b = nullptr;
    CAudioProcessBase* c = nullptr;
    ASSERT_EQ(takeLines(joins->instantiate(&a, &n1, &context, 0, 0, 0)), Lines{});
    ASSERT_EQ(takeLines(joins->instantiate(&b, &n2, &context, 0, 0, 0)), Lines{});
    ASSERT_EQ(takeLines(joins->instantiate(&c, &shared, &context, 0, 0, 0)), Lines{});
    EXPECT_TRUE(collector->isRemapped("plugin.m.a.routing"));
    EXPECT_TRUE(collector->isRemapped("plugin.m.b.routing"));
    EXPECT_EQ(text(collector->acquireRemappedParam("plugin.m.a.routing")->name()), "plugin.m.io-params.in-routing");
    // A copy registers nothing.
    CAudioProcessBase* copy = nullptr;
    const CString n3("plugin.m.copy");
    ASSERT_EQ(takeLines(joins->instantiate(&copy, &n3, &context, 0, 0, 0, {.isCopy = true})), Lines{});
    EXPECT_FALSE(collector->isRemapped("plugin.m.copy.routing"));
    // An empty list means that deleting the copy gives nothing back, so it cannot lower a count
    // held by another process.
    EXPECT_EQ(copy->remapNames().count(), 0);
    delete copy;
    delete a;
    EXPECT_FALSE(collector->isRemapped("plugin.m.a.routing"));
    delete b;
    EXPECT_TRUE(collector->isRemapped("plugin.m.b.routing")); // c still holds one use
    delete c;
    EXPECT_FALSE(collector->isRemapped("plugin.m.b.routing"));
}

TEST_F(CAudioProcessDefTest, GlobalParametersAreCreatedOnceAndKeepTheirValues) {
    auto* joins = dynamic_cast<CAudioProcessDefBase*>(procs->findChild("joins"));
    const int32_t before = collector->paramCount();
    // The definition "plain" has nothing to create, so the collector's count must not move.
    dynamic_cast<CAudioProcessDefBase*>(procs->findChild("plain"))->createGlobalParams("plugin.p", collector, 0.0);
    EXPECT_EQ(collector->paramCount(), before);

    joins->createGlobalParams("plugin.g", collector, 0.0);
    // ".gain" is global, ".eq-params.band-count" persistent; the grouped
    // "gain" is neither and ".inner.deep" is not recorded.
    EXPECT_EQ(collector->paramCount(), before + 2);
    CAudioParam* gain = collector->acquireParam("plugin.g.gain");
    CAudioParam* bandCount = collector->acquireParam("plugin.g.eq-params.band-count");
    ASSERT_TRUE(gain->info().isSet());
    ASSERT_TRUE(bandCount->info().isSet());
    EXPECT_EQ(gain->storage().groupValues(0)[0], 0.5);
    EXPECT_EQ(bandCount->storage().groupValues(0)[0], 4.0);

    test::Upd u = test::floats(0, 0, {7.0});
    // The update takes the format of the existing parameter, so that its 7.0 is stored as a value
    // of that parameter.
    u.format = gain->info().format();
    gain->update(u.get(), nullptr, CAudioParamUpdateContext{});
    const uint32_t revision = gain->info().revision();
    // The second call finds both parameters by name. The unchanged revision shows that the
    // definition was not applied again, and the 7.0 shows that the default 0.5 did not overwrite
    // the current value.
    joins->createGlobalParams("plugin.g", collector, 1.0);
    EXPECT_EQ(gain->info().revision(), revision);
    EXPECT_EQ(gain->storage().groupValues(0)[0], 7.0);
    EXPECT_EQ(collector->paramCount(), before + 2);
}

} // namespace
} // namespace brm::c_audio_process_def_test
