// Containers built from the authored document ProcessGraphDoc.xml: the
// automatic chain with nodes, a node fed from port 1, bypass states that
// remove a child and its links, stable links that are not reconnected, a
// cycle, the samples of a chain, a main container that runs, rebuilds on a
// bypass toggle, allocates nothing in steady blocks and leaks nothing, and a
// rebuild that waits for no lock another thread holds.
#include "../ProcessDefTestSupport.h"
#include "Core/Text/CDebugLogRecord.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_audio_process_test {
namespace {

using test::entriesOf;
using test::Feeder;
using test::RecorderProcess;
using Lines = std::vector<std::string>;

class CAudioProcessTest : public test::ProcessTree {
protected:
    CAudioProcessBase* slot = nullptr;
    CString name{"plugin.c"};

    void TearDown() override {
        if (slot)
            slot->unlinkAll();
        delete slot;
        slot = nullptr;
        ProcessTree::TearDown();
    }

    Lines inputs(CAudioProcess* c, const char* child) { return entriesOf(c->childRecord(child)->inputs, name); }
    Lines outputs(CAudioProcess* c) { return entriesOf(c->outputLinks, name); }
    // The children in processSeq, by name.
    Lines sequence(CAudioProcess* c) {
        Lines out;
        for (CAudioProcessBase* p : c->processSeq) {
            for (CAudioProcessChild* child : c->children) {
                if (child->process == p)
                    out.push_back(child->name.mid(name.length() + 1).toUtf8());
            }
        }
        return out;
    }
};

TEST_F(CAudioProcessTest, AutomaticChainsForwardThroughNodesAndSkipOutOfOrderChildren) {
    struct Case {
        const char* def;
        std::vector<std::pair<const char*, Lines>> inputs;
        Lines outputs;
        Lines sequence;
    };
    const Case cases[] = {
        // X, node N, Y: N counts X; Y is fed from X through N.
        {"autoXNY", {{"X", {"*:0>0"}}, {"N", {"X:0>0"}}, {"Y", {"X:0>0"}}}, {"Y:0>0"}, {"X", "Y"}},
        // A node first: X is fed from the input through it.
        {"autoNX", {{"N", {"*:0>0"}}, {"X", {"*:0>0"}}}, {"X:0>0"}, {"X"}},
        // A node alone: the input never reaches the output straight.
        {"autoN", {{"N", {"*:0>0"}}}, {}, {}},
        // Out of order and prototype children stay out of the chain.
        {"autoOutOfOrder", {{"X", {"*:0>0"}}, {"M", {}}, {"Y", {"X:0>0"}}}, {"Y:0>0"}, {"X", "Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        CAudioProcess* container = top(c.def, slot, name);
        ASSERT_NE(container, nullptr);
        EXPECT_TRUE(container->seqDirty);
        container->buildProcessSeq();
        for (const auto& [child, expected] : c.inputs)
            EXPECT_EQ(inputs(container, child), expected) << child;
        EXPECT_EQ(outputs(container), c.outputs);
        EXPECT_EQ(sequence(container), c.sequence);
        EXPECT_EQ(container->childRecord("P"), nullptr);
        if (CAudioProcessChild* n = container->childRecord("N")) {
            EXPECT_TRUE(n->isNode);
            EXPECT_EQ(n->process, nullptr);
        }
    }
}

TEST_F(CAudioProcessTest, ANodeFedFromPortOneForwardsPortZeroAndOtherStatesAndSelfLinksNeverCount) {
    CAudioProcess* c = top("nodePort1", slot, name);
    ASSERT_NE(c, nullptr);
    c->buildProcessSeq();
    EXPECT_EQ(inputs(c, "N"), Lines{"S:1>0"});
    EXPECT_EQ(inputs(c, "Y"), Lines{"S:0>0"}); // not S:1, and no Y/2 of state 3
    EXPECT_EQ(outputs(c), Lines{"Y:0>0"});     // "*" → "*" is never counted
    EXPECT_EQ(sequence(c), (Lines{"S", "Y"}));
    // The wiring follows: S links its port 0 to Y, Y carries the output.
    CAudioProcessBase* s = c->childRecord("S")->process;
    CAudioProcessBase* y = c->childRecord("Y")->process;
    ASSERT_EQ(s->linkCount(), 1u);
    EXPECT_EQ(s->links()[0].target, y);
    EXPECT_EQ(s->links()[0].fromPort, 0u);
    ASSERT_EQ(c->instances().count(), 1);
    EXPECT_EQ(c->instances()[0], y);
}

// The names of the declared links are looked up once per container; a
// child record added later must still be found by the next rebuild, and the
// links to it counted from then on.
TEST_F(CAudioProcessTest, DeclaredLinksReachAChildRecordAddedAfterTheFirstRebuild) {
    CAudioProcess* c = top("lateChild", slot, name);
    ASSERT_NE(c, nullptr);
    c->buildProcessSeq();
    EXPECT_EQ(c->childRecord("Z"), nullptr);
    EXPECT_EQ(inputs(c, "A"), Lines{"*:0>0"});
    EXPECT_EQ(outputs(c), Lines{"A:0>0"});
    EXPECT_EQ(sequence(c), Lines{"A"});

    CAudioProcessDefBase* z = nullptr;
    for (CAudioProcessDefBase* d : def("lateChild")->subDefs) {
        if (d->getAttr("name") == CString("Z"))
            z = d;
    }
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(test::takeLines(c->addProcess(z)), std::vector<std::string>{});
    ASSERT_NE(c->childRecord("Z"), nullptr);
    c->buildProcessSeq();
    EXPECT_EQ(inputs(c, "Z"), Lines{"A:0>0"});
    Lines out = outputs(c);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (Lines{"A:0>0", "Z:0>0"}));
    EXPECT_EQ(sequence(c), (Lines{"A", "Z"}));
    // A second record of that name is refused and changes nothing.
    EXPECT_NE(test::takeLines(c->addProcess(z)), std::vector<std::string>{});
    EXPECT_EQ(c->children.count(), 2);
}

TEST_F(CAudioProcessTest, EngagingABypassStateRemovesTheChildAndItsLinksAndKeepsWhatStillFeedsTheOutput) {
    CAudioProcess* c = top("chainABC", slot, name);
    ASSERT_NE(c, nullptr);
    // The global parameter's defaults (b-off 0) arrive as events.
    c->setEventLimit(1.0);
    c->applyParamEvents();
    c->seqDirty = false;
    c->buildProcessSeq();
    EXPECT_EQ(sequence(c), (Lines{"A", "B", "C"}));
    CAudioProcessBase* a = c->childRecord("A")->process;
    CAudioProcessBase* b = c->childRecord("B")->process;
    CAudioProcessBase* cc = c->childRecord("C")->process;
    ASSERT_NE(b, nullptr);
    const int madeBefore = test::TestModuleDef::made;

    // A stable rebuild reconnects nothing: one queue per port stays.
    c->buildProcessSeq();
    EXPECT_EQ(b->mainInput()->sources.count(), 1);
    EXPECT_EQ(cc->mainInput()->sources.count(), 1);
    EXPECT_EQ(a->linkCount(), 1u);
    EXPECT_EQ(test::TestModuleDef::made, madeBefore);

    // b-off = 1: a due event engages state 5.
    setDirect("plugin.c.b-off", 1.0, 0.5);
    c->setEventLimit(0.5); // not due yet
    c->applyParamEvents();
    EXPECT_FALSE(c->seqDirty);
    c->setEventLimit(0.5 + c->samplePeriod());
    c->applyParamEvents();
    EXPECT_TRUE(c->seqDirty);
    EXPECT_TRUE(c->events.isEmpty());
    c->buildProcessSeq();
    EXPECT_EQ(c->childRecord("B")->process, nullptr);
    EXPECT_EQ(c->childRecord("A")->process, a);
    EXPECT_EQ(c->childRecord("C")->process, cc); // still feeds the output
    EXPECT_EQ(inputs(c, "B"), Lines{});
    EXPECT_EQ(inputs(c, "C"), Lines{});
    EXPECT_EQ(outputs(c), Lines{"C:0>0"});
    EXPECT_EQ(a->linkCount(), 0u);
    // A and C no longer depend on each other: their order is the records'.
    Lines seq = sequence(c);
    std::sort(seq.begin(), seq.end());
    EXPECT_EQ(seq, (Lines{"A", "C"}));

    // Back to 0: B is made anew and linked again.
    setDirect("plugin.c.b-off", 0.0, 0.75);
    c->setEventLimit(0.75 + c->samplePeriod());
    c->applyParamEvents();
    c->buildProcessSeq();
    ASSERT_NE(c->childRecord("B")->process, nullptr);
    EXPECT_EQ(test::TestModuleDef::made, madeBefore + 1);
    EXPECT_EQ(sequence(c), (Lines{"A", "B", "C"}));
}

TEST_F(CAudioProcessTest, TwoBypassStatesWithOneIdAreBothFedAndTheLaterDecides) {
    CAudioProcess* c = top("sameId", slot, name);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->bypassStates.count(), 2);
    EXPECT_EQ(c->bypassStateMap.find(4)->value, c->bypassStates[1]);
    c->setEventLimit(1.0);
    c->applyParamEvents(); // both defaults (0)
    c->buildProcessSeq();
    EXPECT_EQ(sequence(c), Lines{"A"});
    // p = 1 engages the first record, which no test by id reads.
    setDirect("plugin.c.p", 1.0, 0.5);
    c->seqDirty = false;
    c->applyParamEvents();
    EXPECT_TRUE(c->seqDirty);
    EXPECT_TRUE(c->bypassStates[0]->isEngaged(0));
    c->buildProcessSeq();
    EXPECT_EQ(sequence(c), Lines{"A"});
    // q = 1 engages the later one: A goes.
    setDirect("plugin.c.q", 1.0, 0.75);
    c->applyParamEvents();
    c->buildProcessSeq();
    EXPECT_EQ(sequence(c), Lines{});
    EXPECT_EQ(c->childRecord("A")->process, nullptr);
    EXPECT_EQ(outputs(c), Lines{});
}

TEST_F(CAudioProcessTest, AChildThatCouldNotBeMadeIsNeitherWiredNorRunAndTheRestRuns) {
    CAudioProcess* c = top("badChild", slot, name);
    ASSERT_NE(c, nullptr);
    RecorderProcess out(&kernel);
    c->addLink(&out, 0, 0);
    Feeder in(*c);
    in.setLayout(44100.0, {{0, 0, 0}});
    const std::vector<double> x = test::noise(512, 3);
    in.push(0, x);
    c->processBlock();
    out.processBlock();
    // The error went to the debug log; "bad" is counted but has no process.
    EXPECT_FALSE(log.lines.empty());
    EXPECT_EQ(c->childRecord("bad")->process, nullptr);
    EXPECT_NE(c->childRefs.find(c->childRecord("bad")), nullptr);
    EXPECT_EQ(sequence(c), Lines{"ok"});
    CAudioProcessBase* ok = c->childRecord("ok")->process;
    EXPECT_EQ(ok->findPort(1), nullptr);  // nothing was linked from "bad"
    ASSERT_EQ(c->instances().count(), 1); // only "ok" carries the output
    EXPECT_EQ(c->instances()[0], ok);
    const std::vector<double>& y = out.record[{0, 0}];
    ASSERT_EQ(y.size(), x.size());
    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_EQ(y[t], 2.0 * x[t]) << t;
    c->unlinkAll();
}

TEST_F(CAudioProcessTest, ACycleIsLoggedAndLeftOutWhileTheRestRuns) {
    CAudioProcess* c = top("cycle", slot, name);
    ASSERT_NE(c, nullptr);
    c->buildProcessSeq();
    flushDebugLogRecords();
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "process seq err"), 1);
    EXPECT_EQ(sequence(c), Lines{"D"});
    // A and B exist (their links are active) but do not run.
    EXPECT_NE(c->childRecord("A")->process, nullptr);
    EXPECT_NE(c->childRecord("B")->process, nullptr);
}

TEST_F(CAudioProcessTest, AChainDeliversTheProductOfItsGainsAndAdvancesByTheStep) {
    CAudioProcess* c = top("chainAB", slot, name);
    ASSERT_NE(c, nullptr);
    RecorderProcess out(&kernel);
    c->addLink(&out, 0, 0);
    Feeder in(*c);
    in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
    const std::vector<double> x0 = test::noise(3 * 512, 1), x1 = test::noise(3 * 512, 2);
    for (int32_t block = 0; block < 3; ++block) {
        in.push(0, x0.data() + block * 512, 512);
        in.push(1, x1.data() + block * 512, 512);
        c->processBlock();
        out.processBlock();
        EXPECT_DOUBLE_EQ(c->time(), (block + 1) * 512 / 44100.0);
    }
    const std::vector<double>& y0 = out.record[{0, 0}];
    const std::vector<double>& y1 = out.record[{0, 1}];
    ASSERT_EQ(y0.size(), x0.size());
    ASSERT_EQ(y1.size(), x1.size());
    for (size_t t = 0; t < x0.size(); ++t) {
        ASSERT_EQ(y0[t], x0[t] * 0.5 * -2.0) << t;
        ASSERT_EQ(y1[t], x1[t] * 0.5 * -2.0) << t;
    }
    c->unlinkAll();
}

TEST_F(CAudioProcessTest, TheMainContainerRunsRebuildsOnBypassTogglesAndIsSteadyBetween) {
    const CString mainName("plugin.modMain");
    const int32_t freeBefore = test::freeDescriptorCount(kernel);
    {
        CAudioProcessBase* mainSlot = nullptr;
        CAudioProcess* c = top("modMain", mainSlot, mainName);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->bypassStates.count(), 2);
        EXPECT_TRUE(collector->acquireParam("plugin.modMain.io-params.meter-enable")->info().isSet());
        RecorderProcess out(&kernel);
        c->addLink(&out, 0, 0);
        Feeder in(*c);
        in.setLayout(44100.0, {{0, 0, 0}});

        const int32_t blocks = 12;
        const std::vector<double> x = test::noise(size_t(blocks) * 512, 7);
        // Expected factor per block: denorm on (×0.5×3×2), off from block 4
        // (×0.5×2), on again from block 8.
        auto factor = [](int32_t block) { return block >= 4 && block < 8 ? 1.0 : 3.0; };
        size_t allocations = 0;
        for (int32_t block = 0; block < blocks; ++block) {
            if (block == 4)
                setDirect("plugin.modMain.denorm-enable", 0.0, c->time());
            if (block == 6)
                setDirect("plugin.modMain.io-params.meter-enable", 0.0, c->time());
            if (block == 8)
                setDirect("plugin.modMain.denorm-enable", 1.0, c->time());
            in.push(0, x.data() + block * 512, 512);
            if (auto* meter = dynamic_cast<RecorderProcess*>(c->childRecord("modMeterIn")->process))
                meter->keep = false; // its record would grow
            test::AllocCounter counter;
            c->processBlock();
            if (block == 2 || block == 3 || block == 10 || block == 11)
                allocations += counter.count();
            out.processBlock();
            if (block == 5) {
                EXPECT_EQ(c->childRecord("modDenormMod")->process, nullptr);
                EXPECT_NE(c->childRecord("modMeterIn")->process, nullptr);
            }
            if (block == 7) {
                EXPECT_EQ(c->childRecord("modMeterIn")->process, nullptr);
            }
        }
        // Steady blocks (no rebuild) allocate nothing.
        EXPECT_EQ(allocations, 0u);
        EXPECT_NE(c->childRecord("modDenormMod")->process, nullptr);

        const std::vector<double>& y = out.record[{0, 0}];
        ASSERT_EQ(y.size(), x.size());
        for (size_t t = 0; t < x.size(); ++t)
            ASSERT_DOUBLE_EQ(y[t], x[t] * factor(int32_t(t / 512))) << t;
        c->unlinkAll();
        delete mainSlot;
        out.prepare();
    }
    EXPECT_EQ(test::freeDescriptorCount(kernel), freeBefore);
}

// A second copy of a run of children, made on another thread while the audio
// thread steps the container: the copies carry the live names, the link
// inside the run is made and the links across its border are listed; the
// running container's output and its kernel context's descriptors are left
// as they are, and deleting the copies gives back everything they took.
TEST_F(CAudioProcessTest, ASectionIsCopiedOnAnotherThreadWhileTheContainerRuns) {
    CAudioProcess* c = top("chainAB", slot, name);
    ASSERT_NE(c, nullptr);
    RecorderProcess out(&kernel);
    c->addLink(&out, 0, 0);
    Feeder in(*c);
    in.setLayout(44100.0, {{0, 0, 0}});
    const int32_t blocks = 40;
    const std::vector<double> x = test::noise(size_t(blocks) * 512, 3);
    auto block = [&](int32_t b) {
        in.push(0, x.data() + b * 512, 512);
        c->processBlock();
        out.processBlock();
    };
    block(0);
    const int32_t freeBefore = test::freeDescriptorCount(kernel);

    // Ranges that name no run.
    for (const auto& [first, last] : {std::pair{"B", "A"}, std::pair{"A", "Z"}, std::pair{"Z", "B"}})
        EXPECT_EQ(c->makeSection(CString(first), CString(last)), nullptr) << first << ".." << last;

    std::atomic<bool> stop{false};
    std::atomic<int32_t> made{0};
    std::vector<std::string> problems;
    std::thread preparer([&] {
        while (!stop) {
            CAudioSection* section = c->makeSection(CString("A"), CString("B"));
            if (!section) {
                problems.push_back("no section");
                return;
            }
            if (made == 0) {
                auto* a = section->record(CString("A"));
                auto* b = section->record(CString("B"));
                if (section->children.count() != 2 || !a || !b || section->processSeq.count() != 2 ||
                    section->processSeq[0] != a->process || section->processSeq[1] != b->process)
                    problems.push_back("records or run order");
                else {
                    if (a->process == c->childRecord("A")->process || !(a->name == c->childRecord("A")->name))
                        problems.push_back("A is not a copy under the live name");
                    if (entriesOf(b->inputs, name) != Lines{"A:0>0"} || !a->inputs.isEmpty() ||
                        a->process->linkCount() != 1 || a->process->links()[0].target != b->process ||
                        b->process->linkCount() != 0)
                        problems.push_back("inner links");
                    if (section->borderInputs.count() != 1 || section->borderInputs[0].live != nullptr ||
                        section->borderInputs[0].copy != a || section->borderOutputs.count() != 1 ||
                        section->borderOutputs[0].live != nullptr || section->borderOutputs[0].copy != b)
                        problems.push_back("border links");
                }
            }
            delete section;
            ++made;
        }
    });
    for (int32_t b = 1; b < blocks; ++b) {
        // Halfway, wait until the other thread has made a few (a loaded
        // machine may not have run it yet).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (b == blocks / 2 && made.load() < 3 && problems.empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        block(b);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    preparer.join();
    EXPECT_GT(made.load(), 0);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(test::freeDescriptorCount(kernel), freeBefore);
    const std::vector<double>& y = out.record[{0, 0}];
    ASSERT_EQ(y.size(), x.size());
    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_EQ(y[t], x[t] * 0.5 * -2.0) << t;
    c->unlinkAll();
}

// A copy of A … B runs beside the live one into R's port 2 (across a rebuild
// of the container, which keeps it in the run order), then takes the live
// one's place: R's port 0 goes on without a gap from the copy, port 2 stops,
// the replaced processes come back unlinked, and deleting them leaves the
// kernel context's descriptors as they were.
TEST_F(CAudioProcessTest, ASectionRunsBesideTheLiveChildrenAndThenTakesTheirPlace) {
    CAudioProcess* c = top("chainABR", slot, name);
    ASSERT_NE(c, nullptr);
    Feeder in(*c);
    in.setLayout(44100.0, {{0, 0, 0}});
    const int32_t blocks = 12;
    const std::vector<double> x = test::noise(size_t(blocks) * 512, 5);
    auto block = [&](int32_t b) {
        in.push(0, x.data() + b * 512, 512);
        c->processBlock();
    };
    for (int32_t b = 0; b < 4; ++b)
        block(b);
    const int32_t freeBefore = test::freeDescriptorCount(kernel);
    CAudioSection* section = c->makeSection(CString("A"), CString("B"));
    ASSERT_NE(section, nullptr);
    CAudioProcessBase* copyA = section->record(CString("A"))->process;
    CAudioProcessBase* copyB = section->record(CString("B"))->process;
    CAudioProcessBase* oldA = c->childRecord("A")->process;
    CAudioProcessBase* oldB = c->childRecord("B")->process;
    CAudioProcessBase* r = c->childRecord("R")->process;

    // Receivers and ports that no link of the section reaches.
    EXPECT_FALSE(c->runSectionBeside(section, CString("Z"), 0, 2));
    EXPECT_FALSE(c->runSectionBeside(section, CString("R"), 1, 2));
    EXPECT_FALSE(c->runSectionBeside(section, CString("A"), 0, 2));
    EXPECT_EQ(c->sectionBeside(), nullptr);
    ASSERT_TRUE(c->runSectionBeside(section, CString("R"), 0, 2));
    CAudioSection* second = c->makeSection(CString("A"), CString("B"));
    EXPECT_FALSE(c->runSectionBeside(second, CString("R"), 0, 2)) << "one section at a time";
    delete second;
    for (int32_t b = 4; b < 8; ++b) {
        if (b == 6)
            c->seqDirty = true;
        block(b);
    }
    EXPECT_EQ(c->takeSection(), section);
    EXPECT_EQ(c->takeSection(), nullptr);
    EXPECT_EQ(c->childRecord("A")->process, copyA);
    EXPECT_EQ(c->childRecord("B")->process, copyB);
    EXPECT_EQ(section->record(CString("A"))->process, oldA);
    EXPECT_EQ(section->record(CString("B"))->process, oldB);
    EXPECT_EQ(c->processSeq.count(), 3);
    EXPECT_EQ(std::vector<CAudioProcessBase*>(c->processSeq.begin(), c->processSeq.end()),
              (std::vector<CAudioProcessBase*>{copyA, copyB, r}));
    EXPECT_EQ(oldA->linkCount(), 0u);
    EXPECT_EQ(oldB->linkCount(), 0u);
    ASSERT_EQ(copyB->linkCount(), 1u);
    EXPECT_EQ(copyB->links()[0].target, r);
    EXPECT_EQ(copyB->links()[0].toPort, 0u);
    delete section;
    for (int32_t b = 8; b < blocks; ++b)
        block(b);
    EXPECT_EQ(test::freeDescriptorCount(kernel), freeBefore);

    auto* recorder = dynamic_cast<RecorderProcess*>(r);
    ASSERT_NE(recorder, nullptr);
    const std::vector<double>& main = recorder->record[{0, 0}];
    const std::vector<double>& side = recorder->record[{2, 0}];
    ASSERT_EQ(main.size(), x.size());
    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_EQ(main[t], -x[t]) << t;
    ASSERT_EQ(side.size(), 4u * 512u);
    for (size_t t = 0; t < side.size(); ++t)
        ASSERT_EQ(side[t], -x[4 * 512 + t]) << t;
    c->unlinkAll();
}

// What links into `target` within the container: from its children's
// processes and from the copies of a section (named with a "'"), and the
// forwards of the container's input ports ("*"), as "source:fromPort>toPort",
// sorted.
Lines linksInto(const CAudioProcess* c, const CAudioSection* section, const CAudioProcessBase* target,
                const CString& prefix) {
    Lines out;
    auto from = [&](const CAudioProcessBase* source, const std::string& name) {
        for (const CAudioProcessLink& link : source->links()) {
            if (link.target == target)
                out.push_back(name + ":" + std::to_string(link.fromPort) + ">" + std::to_string(link.toPort));
        }
    };
    for (const CAudioProcessChild* child : c->children) {
        if (child->process)
            from(child->process, child->name.mid(prefix.length() + 1).toUtf8());
    }
    if (section) {
        for (const CAudioProcessChild* copy : section->children) {
            if (copy->process)
                from(copy->process, copy->name.mid(prefix.length() + 1).toUtf8() + "'");
        }
    }
    for (const CAudioProcessPort* port : c->ports()) {
        for (uint32_t j = 0; j < port->forwardCount; ++j) {
            if (port->forwards[j].target == target)
                out.push_back("*:" + std::to_string(port->number) + ">" + std::to_string(port->forwards[j].targetPort));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A copy of A … B runs beside the live one into R's port 2 while the live
// links change (a rebuild of the container: a link into the section added or
// removed, the one feeding it moved from D to the container's input, a
// copied child switched off). The copies follow the live inputs while they
// run beside; a take-over leaves no link, forward or instance of the
// container on the processes it replaces, keeps the copy of a child that
// went in the section (put into its record, it was neither counted nor run,
// and A's queue into it grew unread) and wires the copies as the records
// say; a drop leaves nothing linked into the copies. R's main port hears the
// live chain throughout, without a gap.
TEST_F(CAudioProcessTest, ASectionBesideFollowsLinkChangesOfTheLiveRunAndLeavesNoLinkIntoWhatItReplaces) {
    struct Case {
        const char* what;
        const char* param;
        double value;
        bool take;
        // The factor of the chain from the change on (-3 before).
        double after;
    };
    const Case cases[] = {
        {"a link into the section added", "sb-off", 0.0, true, -3.0},
        {"a link into the section removed", "sa-off", 1.0, true, -3.0},
        {"the link feeding the section moved to the input", "d-off", 1.0, true, -1.0},
        {"the link feeding the section moved, then dropped", "d-off", 1.0, false, -1.0},
        {"a copied child switched off", "m-off", 1.0, true, -3.0},
    };
    int32_t round = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const CString chainName(("plugin.s" + std::to_string(round++)).c_str());
        CAudioProcessBase* chainSlot = nullptr;
        CAudioProcess* c = top("switchChain", chainSlot, chainName);
        ASSERT_NE(c, nullptr);
        Feeder in(*c);
        in.setLayout(44100.0, {{0, 0, 0}});
        const int32_t blocks = 14, change = 7, exchange = 10;
        const std::vector<double> x = test::noise(size_t(blocks) * 512, 9);
        auto block = [&](int32_t b) {
            in.push(0, x.data() + b * 512, 512);
            c->processBlock();
        };
        auto linked = [&](const CAudioProcessBase* p, const CAudioSection* s) { return linksInto(c, s, p, chainName); };
        auto asked = [&](const char* child) {
            Lines out = entriesOf(c->childRecord(child)->inputs, chainName);
            std::sort(out.begin(), out.end());
            return out;
        };
        for (int32_t b = 0; b < 4; ++b)
            block(b);
        CAudioSection* section = c->makeSection(CString("A"), CString("B"));
        ASSERT_NE(section, nullptr);
        ASSERT_TRUE(c->runSectionBeside(section, CString("R"), 0, 2));
        // A, M and B.
        std::vector<CAudioProcessBase*> copies;
        for (CAudioProcessChild* copy : section->children)
            copies.push_back(copy->process);
        ASSERT_EQ(copies.size(), 3u);
        for (int32_t b = 4; b < exchange; ++b) {
            if (b == change)
                setDirect((std::string(chainName.toUtf8()) + "." + k.param).c_str(), k.value, c->time());
            block(b);
        }
        // Beside: each copy hears what its live namesake hears, a copied
        // source through its copy.
        for (const char* name : {"A", "M", "B"}) {
            if (!c->childRecord(name)->process)
                continue;
            Lines expected;
            for (std::string e : asked(name))
                expected.push_back(e.rfind("A:", 0) == 0 ? "A':" + e.substr(2) : e);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(linked(section->record(CString(name))->process, section), expected) << name << "'";
        }

        CAudioProcessBase* r = c->childRecord("R")->process;
        if (k.take) {
            ASSERT_EQ(c->takeSection(), section);
            std::vector<const CAudioProcessBase*> replaced;
            for (CAudioProcessChild* old : section->children)
                replaced.push_back(old->process);
            for (const CAudioProcessBase* old : replaced) {
                ASSERT_NE(old, nullptr);
                ASSERT_EQ(linked(old, nullptr), Lines{}) << "a link into a replaced process";
                for (CAudioProcessBase* instance : c->instances())
                    ASSERT_NE(instance, old) << "a replaced process carries the output";
                ASSERT_EQ(old->linkCount(), 0u);
            }
            // Every process a record holds is counted and runs; a copy
            // whose namesake went stays in the section.
            for (CAudioProcessChild* child : c->children) {
                if (!child->process)
                    continue;
                ASSERT_NE(c->childRefs.find(child), nullptr) << child->name.toUtf8();
                ASSERT_NE(std::find(c->processSeq.begin(), c->processSeq.end(), child->process), c->processSeq.end())
                    << child->name.toUtf8();
                ASSERT_EQ(linked(child->process, nullptr),
                          asked(child->name.mid(chainName.length() + 1).toUtf8().c_str()))
                    << child->name.toUtf8();
            }
            ASSERT_EQ(c->childRecord("A")->process, copies[0]);
            ASSERT_EQ(c->childRecord("B")->process, copies[2]);
            ASSERT_EQ(c->childRecord("M")->process, k.param == std::string("m-off") ? nullptr : copies[1]);
            ASSERT_EQ(c->instances().count(), 1);
            EXPECT_EQ(c->instances()[0], copies[2]);
        } else {
            ASSERT_EQ(c->dropSection(), section);
            for (const CAudioProcessBase* copy : copies) {
                Lines into = linked(copy, nullptr);
                ASSERT_EQ(into, Lines{}) << "a link into a dropped copy";
            }
            for (CAudioProcessBase* copy : copies) {
                for (const CAudioProcessLink& link : copy->links())
                    ASSERT_NE(std::find(copies.begin(), copies.end(), link.target), copies.end())
                        << "a dropped copy links out";
            }
            for (const char* name : {"S", "A", "M", "B", "R"})
                ASSERT_EQ(linked(c->childRecord(name)->process, nullptr), asked(name)) << name;
        }
        section->stopListening();
        section->releaseKernelState();
        delete section;
        for (int32_t b = exchange; b < blocks; ++b)
            block(b);

        auto* recorder = dynamic_cast<RecorderProcess*>(r);
        ASSERT_NE(recorder, nullptr);
        const std::vector<double>& main = recorder->record[{0, 0}];
        ASSERT_EQ(main.size(), x.size());
        for (size_t t = 0; t < x.size(); ++t)
            ASSERT_DOUBLE_EQ(main[t], x[t] * (t < size_t(change) * 512 ? -3.0 : k.after)) << t;
        const std::vector<double>& side = recorder->record[{2, 0}];
        ASSERT_EQ(side.size(), size_t(exchange - 4) * 512);
        for (size_t t = 0; t < side.size(); ++t)
            ASSERT_DOUBLE_EQ(side[t], x[4 * 512 + t] * (4 * 512 + t < size_t(change) * 512 ? -3.0 : k.after)) << t;
        c->unlinkAll();
        delete chainSlot;
    }
}

// A step whose rebuild makes a child that adds a remap, while another thread
// holds one of the parameter collector's locks: the step waits for neither,
// leaves the rebuild due and runs the old children; the next step after the
// lock is free makes the child and its remap.
TEST_F(CAudioProcessTest, ARebuildWaitsForNoCollectorLockAndLandsOnceItIsFree) {
    struct Case {
        const char* held;
        platform::CriticalSection& (CAudioParamCollector::*lock)();
    };
    const Case cases[] = {
        {"collector lock", &CAudioParamCollector::lock},
        {"instance lock", &CAudioParamCollector::instanceLock},
    };
    int32_t round = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.held);
        const CString chainName(round == 0 ? "plugin.r0" : "plugin.r1");
        CAudioProcessBase* chainSlot = nullptr;
        CAudioProcess* c = top("remapChain", chainSlot, chainName);
        ASSERT_NE(c, nullptr);
        RecorderProcess out(&kernel);
        out.keep = false;
        c->addLink(&out, 0, 0);
        Feeder in(*c);
        in.setLayout(44100.0, {{0, 0, 0}});
        const std::vector<double> x(512, 0.25);
        auto block = [&] {
            in.push(0, x.data(), 512);
            c->processBlock();
            out.processBlock();
        };
        block(); // R is off ("r-off" starts at 1)
        CString remapped(chainName);
        remapped.append(CString(".R.routing"));
        ASSERT_EQ(c->childRecord("R")->process, nullptr);
        ASSERT_FALSE(collector->isRemapped(remapped));

        setDirect(round == 0 ? "plugin.r0.r-off" : "plugin.r1.r-off", 0.0, c->time());
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        platform::CriticalSection& lock = (collector->*k.lock)();
        std::thread holder([&] {
            lock.enter();
            held = true;
            // Let go on its own after a while, so that a step that waits
            // shows as a wait rather than a hang.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (!release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.leave();
        });
        while (!held)
            std::this_thread::yield();
        const unsigned long waitedBefore = platform::CriticalSection::contendedEnters();
        block();
        EXPECT_EQ(platform::CriticalSection::contendedEnters(), waitedBefore) << "the step waited for the lock";
        EXPECT_EQ(c->childRecord("R")->process, nullptr) << "made while the lock was held";
        EXPECT_TRUE(c->seqDirty) << "the rebuild is still due";
        release = true;
        holder.join();

        block();
        EXPECT_FALSE(c->seqDirty);
        EXPECT_NE(c->childRecord("R")->process, nullptr);
        EXPECT_TRUE(collector->isRemapped(remapped));
        c->unlinkAll();
        delete chainSlot;
        out.prepare();
        EXPECT_FALSE(collector->isRemapped(remapped)) << "the child's remap goes with it";
        ++round;
    }
}

} // namespace
} // namespace brm::c_audio_process_test
