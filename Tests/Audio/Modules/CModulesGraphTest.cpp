// Module processes made from their definitions: a container declared as a
// document declares it ("is-auto-links" over a gain, an abs and a gain, each
// gain with its three allocations and a "gain" parameter definition) is
// instantiated and run against a plain scalar reference; instantiation reads
// the definition's flags, crossfade time and smooth-update allocations.
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Modules/CModAbs.h"
#include "Audio/Modules/CModGain.h"

#include "Audio/GraphTestProcesses.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/ParamValueTestSupport.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brm::c_modules_graph_test {
namespace {

using test::takeLines;
using Lines = std::vector<std::string>;
using Attributes = std::map<std::string, std::string>;

// Fixture that builds module definitions by tag. A tag has to be registered in SetUp before make()
// can name it, and the base SetUp runs first.
class CModulesGraphTest : public test::ParamTree {
protected:
    void SetUp() override {
        ParamTree::SetUp();
        registerTag("test:process-def", &createObjectOf<CAudioProcessDef>);
        registerTag("test:modGain", &createObjectOf<CModGainDef>);
        registerTag("test:modAbs", &createObjectOf<CModAbsDef>);
        registerTag("test:param-alloc", &createObjectOf<CAudioParamAllocDef>);
        registerTag("test:param", &createObjectOf<CAudioParamDef>);
    }

    // Adds an object under `parent` and applies its attributes. Attributes is a std::map, so they
    // are set in key order, not in the order written at the call. The check is an EXPECT, so a
    // reported line fails the test but the object is still returned.
    CObject* make(CObject* parent, const char* name, const char* tag, const Attributes& attributes) {
        CObject* object = add(parent, name, tag);
        for (const auto& [key, value] : attributes)
            EXPECT_EQ(takeLines(object->setAttr(key.c_str(), value.c_str(), false)), Lines{});
        return object;
    }

    // A gain definition with its allocations and a "gain" definition whose
    // default is `factor`.
    CObject* gainDef(CObject* parent, const char* name, const char* factor, const Attributes& extra = {}) {
        // These defaults are written first and `extra` is copied over them, so a caller's value
        // wins for the same key. Passing {"xfade-length", "-2"} replaces "0.015" and leaves
        // "is-smooth-update" at "true".
        Attributes a = {{"xfade-length", "0.015"}, {"is-smooth-update", "true"}};
        for (const auto& [k, v] : extra)
            a[k] = v;
        CObject* def = make(parent, name, "test:modGain", a);
        // The indices fix the slot order the tests below rely on: 0 is gain, 1 is mute, 2 is
        // phaseinvert.
        make(def, "a0", "test:param-alloc", {{"param-name", "gain"}, {"index", "0"}});
        make(def, "a1", "test:param-alloc", {{"param-name", "mute"}, {"index", "1"}});
        make(def, "a2", "test:param-alloc", {{"param-name", "phaseinvert"}, {"index", "2"}});
        // The object's name equals the "param-name" of allocation a0, which is how the default
        // reaches slot 0. The mute and phaseinvert allocations get no definition of their own
        // here.
        make(def, "gain", "test:param",
             {{"element-size", "1"},
              {"converter", "shared::audio.paramcvt.gain"},
              {"min-values", "-10"},
              {"max-values", "10"},
              {"def-values", factor}});
        return def;
    }

    // init then initChilds over the subtree, children first.
    static void initTree(CObject* object) {
        // The lambda calls itself through the captured std::function, so it has to be a named
        // variable. An ASSERT inside it returns from that one call only; the walk over the other
        // objects goes on.
        std::function<void(CObject*)> init = [&](CObject* o) {
            for (int32_t i = 0; i < o->childCount(); ++i)
                init(o->child(i));
            ASSERT_EQ(takeLines(o->init()), Lines{});
        };
        std::function<void(CObject*)> initChilds = [&](CObject* o) {
            for (int32_t i = 0; i < o->childCount(); ++i)
                initChilds(o->child(i));
            ASSERT_EQ(takeLines(o->initChilds()), Lines{});
        };
        // These are two full passes: each object in the subtree has had init() before the first
        // initChilds() runs.
        init(object);
        initChilds(object);
    }
};

TEST_F(CModulesGraphTest, GainAbsGainContainerMatchesAScalarReference) {
    // No link between the three modules is made by hand. With "is-auto-links" the signal runs
    // through them in the order they are added below: g1, abs, g2.
    CObject* mainDef = make(root, "modMain", "test:process-def", {{"is-auto-links", "true"}});
    gainDef(mainDef, "g1", "-0.5");
    make(mainDef, "abs", "test:modAbs", {{"xfade-length", "0.015"}});
    gainDef(mainDef, "g2", "2.5");
    initTree(mainDef);

    CZEPTAContext kernel;
    CAudioProcessContext context{nullptr, &kernel, nullptr};
    const CString name("plugin.modMain");
    CAudioProcessBase* main = nullptr;
    // The new process comes back through the first argument and belongs to the test, which deletes
    // it at the end.
    ASSERT_EQ(takeLines(static_cast<CAudioProcessDef*>(mainDef)->instantiate(&main, &name, &context, 0.0, 0, 0,
                                                                             {.isPlain = true})),
              Lines{});
    ASSERT_NE(main, nullptr);
    {
        // The recorder and the feeder live in this inner scope, so both are gone before `main` is
        // deleted.
        test::RecorderProcess rec(&kernel);
        main->addLink(&rec, 0, 0);
        test::Feeder in(*main);
        // The two channels sit in different groups: the first number is the channel, the second
        // its group.
        in.setLayout(44100.0, {{0, 0, 0}, {1, 1, 0}});
        const std::vector<double> x0 = test::noise(1000, 21);
        const std::vector<double> x1 = test::noise(1000, 22);
        // The 1000 samples go through as one block of 512 and a shorter one of 488, so a block
        // that is not full is covered too.
        for (int32_t at : {0, 512}) {
            const int32_t n = std::min(512, 1000 - at);
            in.push(0, x0.data() + at, n);
            in.push(1, x1.data() + at, n);
            // Both channels must be pushed before the container runs, and the recorder runs last
            // because it reads what the container has just put out.
            main->processBlock();
            rec.processBlock();
        }
        for (uint32_t c : {0u, 1u}) {
            const std::vector<double>& x = c == 0 ? x0 : x1;
            const std::vector<double>& y = rec.record[{0u, c}];
            ASSERT_EQ(y.size(), x.size()) << c;
            for (size_t k = 0; k < x.size(); ++k) {
                // The same operations in the same order as the kernels.
                const double expected = std::fabs(x[k] * -0.5) * 2.5;
                // Exact equality holds only while the reference keeps the order of operations. An
                // input of 0.4 becomes -0.2, then 0.2, then 0.5.
                ASSERT_EQ(y[k], expected) << c << " " << k;
            }
        }
        // The child is looked up by its definition's name. It holds one element per input channel,
        // and 0.015 s at 44100 Hz is 661.5 frames, which becomes 662.
        auto* g1 = dynamic_cast<CModGain*>(static_cast<CAudioProcess*>(main)->childRecord(CString("g1"))->process);
        ASSERT_NE(g1, nullptr);
        EXPECT_EQ(g1->elements.count(), 2);
        EXPECT_EQ(g1->crossfadeFrames, 662);
        // The links are cut while the recorder is still alive, since it is destroyed at the end of
        // this scope, before `main`.
        main->unlinkAll();
    }
    delete main;
}

TEST_F(CModulesGraphTest, InitReadsFlagsCrossfadeTimeAndSmoothAllocations) {
    // `attributes` are laid over the defaults of gainDef(); the other fields are what the instance
    // must then hold, with one `smoothSlots` entry for each of the three allocations.
    struct Case {
        Attributes attributes;
        bool whole;
        bool smooth;
        double seconds;
        std::vector<int> smoothSlots;
    };
    // The list of smooth parameters is matched by name, whatever its order: "mute, gain" marks
    // slots 0 and 1, even with smooth update off. The name "unknown" matches no allocation and
    // marks nothing. A length of -2 gives 0.0001 seconds.
    const std::vector<Case> cases = {
        {{{"is-terminal-whole", "true"}, {"is-smooth-update", "false"}, {"smooth-update-params", "mute, gain"}},
         true,
         false,
         0.015,
         {0, 1, 0}},
        {{{"xfade-length", ""}, {"smooth-update-params", "phaseinvert,unknown"}}, false, true, 0.0001, {0, 0, 1}},
        {{{"xfade-length", "-2"}}, false, true, 0.0001, {0, 0, 0}},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        // The definitions of all cases stay under the same root, so each gets its own name: g0,
        // g1, g2.
        const std::string defName = "g" + std::to_string(n++);
        CObject* def = gainDef(root, defName.c_str(), "1", c.attributes);
        initTree(def);
        CZEPTAContext kernel;
        CAudioProcessContext context{nullptr, &kernel, nullptr};
        const CString name("plugin.g");
        CAudioProcessBase* p = nullptr;
        ASSERT_EQ(
            takeLines(static_cast<CModGainDef*>(def)->instantiate(&p, &name, &context, 0.0, 0, 0, {.isPlain = true})),
            Lines{});
        auto* g = dynamic_cast<CModGain*>(p);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->isTerminalWhole, c.whole);
        EXPECT_EQ(g->isSmoothUpdate, c.smooth);
        EXPECT_DOUBLE_EQ(g->crossfadeSeconds, c.seconds);
        ASSERT_EQ(g->paramSlots.count(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(g->paramSlots[i].index, uint32_t(i));
            EXPECT_EQ(g->paramSlots[i].smooth, c.smoothSlots[size_t(i)]) << i;
            // A binding must exist for each slot, although only "gain" has a parameter definition
            // and the context carries no collector.
            ASSERT_NE(g->paramSlots[i].binding, nullptr);
            // Dispatch marks the slot's own mask.
            EXPECT_EQ(g->paramSlots[i].binding->changedMask, &g->paramSlots[i].changeMask);
        }
        // The "gain" placeholder holds the definition's default.
        EXPECT_EQ(g->paramSlots[0].binding->storage.groupValues(0)[0], 1.0);
        // The process was given a pointer to `kernel`, so it is deleted while that context is
        // still in scope.
        delete p;
    }
}

// A gain made from its definition, bound through the collector: a host
// change lands on its frame and fades in over 662 frames.
class CModGainHostTest : public test::CollectorTree {
protected:
    test::FakeRegistry registry{"plugin", false, "reg"};

    void SetUp() override {
        CollectorTree::SetUp();
        registerTag("test:modGain", &createObjectOf<CModGainDef>);
        registerTag("test:param-alloc", &createObjectOf<CAudioParamAllocDef>);
        // The registry is added after the base SetUp and removed before the base TearDown, so the
        // collector is used only between the two.
        collector->addRegistry(&registry);
    }
    void TearDown() override {
        collector->removeRegistry(&registry);
        CollectorTree::TearDown();
    }
    CObject* make(CObject* parent, const char* name, const char* tag, const Attributes& attributes) {
        CObject* object = add(parent, name, tag);
        for (const auto& [key, value] : attributes)
            EXPECT_EQ(takeLines(object->setAttr(key.c_str(), value.c_str(), false)), Lines{});
        return object;
    }
};

TEST_F(CModGainHostTest, HostChangeFadesInFromItsFrame) {
    // The parameter's name is the instance name used below, "plugin.g", followed by ".gain". It is
    // defined before the module is instantiated.
    registry.defined.push_back("plugin.g.gain");
    CAudioParamInfo info;
    floatInfo(info, "plugin.g.gain", "1");
    CAudioParam* param = defined("plugin.g.gain", info);
    collector->processPendingUpdates(0.0);
    collector->processPendingUpdates(0.0);

    CObject* def = make(root, "g", "test:modGain", {{"xfade-length", "0.015"}, {"is-smooth-update", "true"}});
    const char* names[] = {"gain", "mute", "phaseinvert"};
    for (int i = 0; i < 3; ++i)
        make(def, names[i], "test:param-alloc", {{"param-name", names[i]}, {"index", std::to_string(i)}});
    // Children are initialised before their parent, as in initTree() above, here written out for a
    // single level.
    for (int i = 0; i < def->childCount(); ++i)
        ASSERT_EQ(takeLines(def->child(i)->init()), Lines{});
    ASSERT_EQ(takeLines(def->init()), Lines{});
    ASSERT_EQ(takeLines(def->initChilds()), Lines{});

    CZEPTAContext kernel;
    // Unlike the contexts above, this one carries the environment and the collector, through which
    // the gain finds the host's parameter.
    CAudioProcessContext context{env, &kernel, collector};
    const CString name("plugin.g");
    CAudioProcessBase* p = nullptr;
    ASSERT_EQ(takeLines(static_cast<CModGainDef*>(def)->instantiate(&p, &name, &context, 0.0, 0, 0, {.isPlain = true})),
              Lines{});
    const std::vector<double> x = test::noise(1024, 31);
    std::vector<double> y;
    {
        test::RecorderProcess rec(&kernel);
        p->addLink(&rec, 0, 0);
        test::Feeder in(*p);
        in.setLayout(44100.0, {{0, 0, 0}});
        test::Upd u = test::floats(0, 0, {0.5});
        // The update has to carry the parameter's own format, so it is copied from the parameter
        // before sending.
        u.format = param->info().format();
        CAudioParamUpdateContext at;
        // At 44100 Hz this time is frame 100 of the first block. The update is sent and processed
        // before any block runs, so the change has to wait inside the block for its frame.
        at.time = 100.0 / 44100.0;
        param->update(u.get(), nullptr, at);
        collector->processPendingUpdates(0.0);
        // The fade covers frames 100 to 761 and so crosses the block border at 512, which checks
        // that its position carries over from one block to the next.
        for (int block = 0; block < 2; ++block) {
            in.push(0, x.data() + block * 512, 512);
            p->processBlock();
            rec.processBlock();
        }
        y = rec.record[{0u, 0u}];
        p->unlinkAll();
    }
    delete p;
    ASSERT_EQ(y.size(), x.size());
    // Up to its frame the change must leave no trace: the factor is still 1 and samples come out
    // bit for bit.
    for (size_t t = 0; t < 100; ++t)
        ASSERT_EQ(y[t], x[t]) << t;
    // `k` counts from the start of the fade, so k = 0 is frame 100 and k = 661 is frame 761. The
    // fade goes from the plain input to half of it, compared within a small tolerance.
    for (int32_t k = 0; k < 662; ++k)
        ASSERT_NEAR(y[100 + size_t(k)], test::crossfadeReference(x[100 + size_t(k)], 0.5 * x[100 + size_t(k)], k, 662),
                    2e-12)
            << k;
    // The first frame after the fade is 100 + 662 = 762. From there the new factor applies alone
    // and the comparison is exact again.
    for (size_t t = 762; t < y.size(); ++t)
        ASSERT_EQ(y[t], 0.5 * x[t]) << t;
}

} // namespace
} // namespace brm::c_modules_graph_test
