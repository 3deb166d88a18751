// The process sequence's hook: children inserted and removed by a subclass
// in a block processed in real time wait for no parameter-side lock that
// another thread holds; the change lands once the lock is free.
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/Terminals/CModProcessSeq.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brm::c_mod_process_seq_test {
namespace {

using Lines = std::vector<std::string>;
using test::takeLines;

// Keeps `wanted` children of `childDef` ("joins": a remap and a global
// parameter, so that making and deleting one takes both locks).
class KeptSeq : public CModProcessSeq {
public:
    CAudioProcessDefBase* childDef = nullptr;
    int32_t wanted = 0;
    void prepareChildren() override {
        while (children.count() > wanted)
            removeProcess(children.count() - 1);
        while (children.count() < wanted && insertProcess(children.count(), CString("joins"), childDef, kOwnElement)) {
        }
    }
};

class KeptSeqDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) override {
        return new KeptSeq;
    }
};

class ProcessSeqTest : public test::ProcessTree {};

TEST_F(ProcessSeqTest, AChildChangeInRealTimeWaitsForNoCollectorLockAndLandsOnceItIsFree) {
    registerTag("test:keptSeq", &createObjectOf<KeptSeqDef>);
    CObject* seqDef = add(root, "seq", "test:keptSeq");
    ASSERT_EQ(takeLines(seqDef->init()), Lines{});
    auto* childDef = dynamic_cast<CAudioProcessDefBase*>(procs->findChild("joins"));
    ASSERT_NE(childDef, nullptr);
    struct Case {
        const char* what;
        platform::CriticalSection& (CAudioParamCollector::*lock)();
        int32_t from, to;
    };
    const Case cases[] = {
        {"insert, collector lock", &CAudioParamCollector::lock, 0, 1},
        {"insert, instance lock", &CAudioParamCollector::instanceLock, 0, 1},
        {"remove, collector lock", &CAudioParamCollector::lock, 1, 0},
    };
    const std::vector<double> x = test::noise(64, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioProcessBase* slot = nullptr;
        const CString name("plugin.seq");
        ASSERT_EQ(
            takeLines(dynamic_cast<CAudioProcessDefBase*>(seqDef)->instantiate(&slot, &name, &context, 0.0, 0, 0)),
            Lines{});
        auto* seq = dynamic_cast<KeptSeq*>(slot);
        ASSERT_NE(seq, nullptr);
        seq->childDef = childDef;
        test::RecorderProcess rec(&kernel);
        seq->addLink(&rec, 0, 0);
        auto in = std::make_unique<test::Feeder>(*seq);
        in->setLayout(44100.0, {{0, 0, 0}});
        // Every child passes at gain 1: the output is the input throughout.
        auto step = [&] {
            rec.record.clear();
            in->push(0, x);
            {
                CBackgroundWorker::RealtimeScope realtime(true);
                seq->processBlock();
            }
            rec.processBlock();
            EXPECT_EQ((rec.record[{0u, 0u}]), x);
        };
        seq->wanted = c.from;
        seq->markParamsChanged();
        step();
        ASSERT_EQ(seq->children.count(), c.from);

        seq->wanted = c.to;
        seq->markParamsChanged();
        {
            test::HeldLock host((collector->*c.lock)());
            EXPECT_TRUE(host.returnsWhileHeld(step)) << "the step waited for the lock";
            EXPECT_EQ(seq->children.count(), c.from) << "changed while the lock was held";
        }
        step();
        EXPECT_EQ(seq->children.count(), c.to);
        EXPECT_EQ(collector->isRemapped("plugin.seq.joins0.routing"), c.to == 1);
        in.reset();
        slot->unlinkAll();
        delete slot;
        rec.prepare();
    }
}

} // namespace
} // namespace brm::c_mod_process_seq_test
