// Resampler and process sequence: the stage count the two parameters ask
// for, the child lists after changes against fresh builds and their names,
// and an up/down chain at 8x whose output is the input sine delayed by
// exactly the latency the chain announces (filters: a linear-phase
// windowed-sinc FIR written here, latency (taps − 1) / 2).
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Modules/CModResampler.h"
#include "Audio/ParamValueTestSupport.h"

#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace brm::test {
namespace c_mod_resampler_test {
namespace {

using Lines = std::vector<std::string>;

/// A linear-phase low-pass (Blackman-windowed sinc, cut-off a quarter of the
/// running rate, 2·half + 1 taps) that announces `half` frames of latency.
class FirProcess : public ModuleProcess {
public:
    FirProcess(CZEPTAContext* context, int32_t half) : ModuleProcess(context), taps(size_t(2 * half + 1)) {
        addedLatency = uint32_t(half);
        double sum = 0.0;
        for (int32_t k = -half; k <= half; ++k) {
            const double w =
                0.42 + 0.5 * std::cos(M_PI * k / (half + 1)) + 0.08 * std::cos(2.0 * M_PI * k / (half + 1));
            const double s = k == 0 ? 0.5 : std::sin(0.5 * M_PI * k) / (M_PI * k);
            taps[size_t(k + half)] = s * w;
            sum += s * w;
        }
        for (double& t : taps)
            t /= sum;
    }
    std::vector<double> taps;
    std::vector<std::vector<double>> past;

protected:
    void work() override {
        past.resize(size_t(mainInput()->channelCount));
        for (int32_t k = 0; k < mainInput()->channelCount; ++k) {
            std::vector<double>& h = past[size_t(k)];
            if (h.empty())
                h.assign(taps.size() - 1, 0.0);
            const double* in = kernel()->samples(mainInput()->buffers[k]->buffer);
            h.insert(h.end(), in, in + stepLength());
            const CZEPTABufferRef out = kernel()->acquireBuffer(stepLength() * 8);
            double* o = kernel()->samples(out);
            for (int32_t n = 0; n < stepLength(); ++n) {
                double acc = 0.0;
                for (size_t m = 0; m < taps.size(); ++m)
                    acc += taps[m] * h[size_t(n) + taps.size() - 1 - m];
                o[n] = acc;
            }
            h.erase(h.begin(), h.begin() + stepLength());
            publishOutput(channels()[k].channel, out, stepLength());
        }
    }
};

class FirDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext* context) override {
        return new FirProcess(context->kernel, getAttr("half").isEmpty() ? 15 : getAttr("half").toInt(15));
    }
};

class ResamplerTest : public CollectorTree {
protected:
    /// Leaves the up-sampler's rate changer out of the shared tree.
    bool skipInterpolator = false;
    CZEPTAContext kernel;
    CAudioProcessContext context;
    CAudioProcessDefBase* upDef = nullptr;
    CAudioProcessDefBase* downDef = nullptr;

    void SetUp() override {
        CollectorTree::SetUp();
        registerTag("test:modInterpolator", &createObjectOf<CModInterpolatorDef>);
        registerTag("test:modDecimator", &createObjectOf<CModDecimatorDef>);
        registerTag("test:modResampler", &createObjectOf<CModResamplerDef>);
        registerTag("test:fir", &createObjectOf<FirDef>);
        context = {env, &kernel, collector, nullptr};
        CObject* audio = nullptr;
        ASSERT_EQ(takeLines(shared->findObjectChecked(audio, "audio")), Lines{});
        if (!skipInterpolator)
            make(audio, "modUpsamplerInterpolator", "test:modInterpolator");
        make(audio, "modDownsamplerDecimator", "test:modDecimator");
        make(audio, "modResamplerFilterSteep", "test:fir");
        make(audio, "modResamplerFilterSoft", "test:fir");
        upDef = make(audio, "up", "test:modResampler", "true");
        downDef = make(audio, "down", "test:modResampler", "false");
    }
    CAudioProcessDefBase* make(CObject* parent, const char* name, const char* tag, const char* up = nullptr) {
        CObject* d = add(parent, name, tag);
        if (up) {
            EXPECT_EQ(takeLines(d->setAttr("is-upsampler", up, false)), Lines{});
        }
        EXPECT_EQ(takeLines(d->init()), Lines{});
        return dynamic_cast<CAudioProcessDefBase*>(d);
    }

    /// A resampler process made from its definition, with bindings of the
    /// test's storages.
    struct Made {
        CAudioProcessBase* slot = nullptr;
        CString name;
        CAudioProcessParamBinding mode, host;
        CModResampler* get() { return static_cast<CModResampler*>(slot); }
        ~Made() {
            if (slot) {
                slot->unlinkAll();
                delete slot;
            }
        }
    };
    void instantiate(Made& m, CAudioProcessDefBase* def, const char* name) {
        m.name = CString(name);
        EXPECT_EQ(takeLines(def->instantiate(&m.slot, &m.name, &context, 0.0, 0, 0)), Lines{});
        m.get()->modeBinding = &m.mode;
        m.get()->hostModeBinding = &m.host;
    }
    static void setModes(Made& m, double mode, double host) {
        setStored(m.mode.storage, 0, {mode});
        setStored(m.host.storage, 0, {host});
        m.get()->preparePorts();
    }
    /// A resampler of its own definition with "switch-delay" 0.02 under
    /// "audio", made as "main.NAME".
    void makeDelayed(Made& m, const char* name, bool upsampler) {
        CObject* audio = nullptr;
        ASSERT_EQ(takeLines(shared->findObjectChecked(audio, "audio")), Lines{});
        CObject* d = add(audio, name, "test:modResampler");
        EXPECT_EQ(takeLines(d->setAttr("is-upsampler", upsampler ? "true" : "false", false)), Lines{});
        EXPECT_EQ(takeLines(d->setAttr("switch-delay", "0.02", false)), Lines{});
        EXPECT_EQ(takeLines(d->init()), Lines{});
        instantiate(m, dynamic_cast<CAudioProcessDefBase*>(d), (std::string("main.") + name).c_str());
    }
    /// "name:class" of every child.
    static std::vector<std::string> childList(CModResampler* r, bool withNames) {
        std::vector<std::string> out;
        for (CNamedProcessEntry* e : r->children) {
            std::string kind = dynamic_cast<CModInterpolator*>(e->process) ? "interp"
                               : dynamic_cast<CModDecimator*>(e->process)  ? "decim"
                                                                           : "filter";
            if (kind == "filter")
                kind =
                    e->process->definition()->fullName().toUtf8().find("Steep") != std::string::npos ? "steep" : "soft";
            out.push_back(withNames ? e->name.toUtf8() + ":" + kind : kind);
        }
        return out;
    }
};

TEST_F(ResamplerTest, ModeAndHostModeTable) {
    struct Case {
        double mode, host;
        int32_t octaves;
    };
    const Case cases[] = {{1, 3, 0}, {0, 0, 0},   {0, 1, 1},    {0, 2, 2},   {0, 3, 3},   {2, 0, 1}, {3, 0, 2},
                          {4, 0, 3}, {2.5, 0, 2}, {1.49, 3, 0}, {NAN, 3, 0}, {0, NAN, 0}, {0, 7, 3}, {9, 0, 3}};
    for (const Case& c : cases) {
        Made m;
        instantiate(m, upDef, "main.modUpsampler");
        setModes(m, c.mode, c.host);
        EXPECT_EQ(m.get()->targetOctaves(), c.octaves) << c.mode << " " << c.host;
        EXPECT_EQ(m.get()->children.count(), 2 * c.octaves);
    }
    Made unbound;
    instantiate(unbound, downDef, "main.modDownsampler");
    unbound.get()->modeBinding = nullptr;
    unbound.get()->hostModeBinding = nullptr;
    EXPECT_EQ(unbound.get()->targetOctaves(), 0);
}

TEST_F(ResamplerTest, ChildListsAfterChangesEqualFreshBuilds) {
    for (CAudioProcessDefBase* def : {upDef, downDef}) {
        Made m, fresh8, fresh2;
        instantiate(m, def, "main.rs");
        instantiate(fresh8, def, "main.rs");
        instantiate(fresh2, def, "main.rs");
        setModes(fresh8, 4, 0);
        setModes(fresh2, 2, 0);
        setModes(m, 4, 0);
        EXPECT_EQ(childList(m.get(), false), childList(fresh8.get(), false));
        setModes(m, 2, 0);
        EXPECT_EQ(childList(m.get(), false), childList(fresh2.get(), false));
        setModes(m, 4, 0);
        EXPECT_EQ(childList(m.get(), false), childList(fresh8.get(), false));
    }
    Made up, down;
    instantiate(up, upDef, "main.up");
    instantiate(down, downDef, "main.down");
    setModes(up, 4, 0);
    setModes(down, 4, 0);
    EXPECT_EQ(childList(up.get(), false),
              (std::vector<std::string>{"interp", "steep", "interp", "soft", "interp", "soft"}));
    EXPECT_EQ(childList(down.get(), false),
              (std::vector<std::string>{"soft", "decim", "soft", "decim", "steep", "decim"}));
    setModes(up, 1, 0);
    EXPECT_TRUE(up.get()->children.isEmpty());
    setModes(up, 2, 0);
    EXPECT_EQ(childList(up.get(), true),
              (std::vector<std::string>{"main.up.modInterpDecim6:interp", "main.up.modFilter7:steep"}));
}

TEST_F(ResamplerTest, UpDownChainAtEightTimesDelaysByTheAnnouncedLatency) {
    Made up, down;
    instantiate(up, upDef, "main.up");
    instantiate(down, downDef, "main.down");
    setStored(up.mode.storage, 0, {4.0});
    setStored(down.mode.storage, 0, {4.0});
    setStored(up.host.storage, 0, {0.0});
    setStored(down.host.storage, 0, {0.0});
    RecorderProcess rec(&kernel);
    up.slot->addLink(down.slot, 0, 0);
    down.slot->addLink(&rec, 0, 0);
    Feeder in(*up.slot);
    in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
    const size_t n = 8192;
    const double f = 100.0, fs = 44100.0;
    std::vector<double> x(n), y(n);
    for (size_t k = 0; k < n; ++k) {
        x[k] = 0.5 * std::sin(2.0 * M_PI * f * double(k) / fs);
        y[k] = -x[k];
    }
    for (size_t at = 0; at < n; at += 512) {
        in.push(0, x.data() + at, 512);
        in.push(1, y.data() + at, 512);
        up.slot->processBlock();
        down.slot->processBlock();
        rec.processBlock();
    }
    EXPECT_EQ(up.get()->children.count(), 6);
    EXPECT_EQ(rec.sampleRate, 44100.0);
    // Up: 15, 2·15 + 15, 2·45 + 15 = 105 at 8x; down: 120 → 60, 75 → 38
    // (odd: one sample of delay), 53 → 27.
    const uint32_t latency = rec.inputLatency();
    EXPECT_EQ(latency, 27u);
    const std::vector<double>& out0 = rec.record[{0u, 0u}];
    const std::vector<double>& out1 = rec.record[{0u, 1u}];
    ASSERT_EQ(out0.size(), n);
    ASSERT_EQ(out1.size(), n);
    // The delay measured from the phase at f over 13 whole periods.
    const size_t from = 2048, len = 13 * 441;
    std::complex<double> X = 0, Y = 0;
    for (size_t k = from; k < from + len; ++k) {
        const std::complex<double> e = std::polar(1.0, -2.0 * M_PI * f * double(k) / fs);
        X += x[k] * e;
        Y += out0[k] * e;
    }
    double delay = std::arg(X / Y) / (2.0 * M_PI * f / fs);
    if (delay < 0)
        delay += fs / f;
    EXPECT_NEAR(delay, double(latency), 0.01);
    EXPECT_NEAR(std::abs(Y / X), 1.0, 1e-3);
    for (size_t k = from; k < n; ++k) {
        EXPECT_NEAR(out0[k], x[k - latency], 2e-3) << k;
        EXPECT_NEAR(out1[k], -out0[k], 1e-12) << k;
    }
    up.slot->unlinkAll();
    down.slot->unlinkAll();
}

// With "switch-delay" the first preparation plans at once; a later change
// waits the delay in whole steps of the longest step seen, plus one (a
// timed flag: 0.02 s at 48 kHz in 512-frame steps is 3 steps, also when the
// step of the change was cut short; fired by the
// dispatch of the step that starts within a sample of it), a change taken
// back before then leaves the stages alone, and a prepare plans at once
// again.
TEST_F(ResamplerTest, SwitchDelayHoldsAChangeForTheDelayAndItsStep) {
    Made m;
    makeDelayed(m, "delayed", true);
    ASSERT_NE(m.slot, nullptr);
    CModResampler* r = m.get();
    EXPECT_DOUBLE_EQ(r->switchDelay, 0.02);
    r->resetRate(48000.0);
    r->setStepLength(512);
    setModes(m, 2, 0);
    EXPECT_EQ(r->children.count(), 2) << "the first preparation plans at once";
    const double due = 1.0 + 3 * 512.0 / 48000.0;
    auto stepAt = [&](double t) {
        r->setTime(t);
        r->setStepLength(512);
        r->dispatchParamEvents();
        r->setStepLength(512); // the dispatch cuts it towards the flag
    };
    r->setTime(1.0);
    r->setStepLength(40); // cut short by an event
    setModes(m, 4, 0);
    r->setStepLength(512);
    EXPECT_EQ(r->children.count(), 2);
    stepAt(due - 2.0 / 48000.0);
    EXPECT_EQ(r->children.count(), 2);
    stepAt(due);
    EXPECT_EQ(r->children.count(), 6);

    // Taken back before the flag: nothing changes, then or after.
    r->setTime(2.0);
    setModes(m, 1, 0);
    setModes(m, 4, 0);
    const double step = 512.0 / 48000.0;
    stepAt(2.0 + 3 * step);
    EXPECT_EQ(r->children.count(), 6);
    // ... and the next change waits its own delay.
    setModes(m, 2, 0);
    stepAt(2.0 + 5 * step);
    EXPECT_EQ(r->children.count(), 6);
    stepAt(2.0 + 6 * step);
    EXPECT_EQ(r->children.count(), 2);

    // After a prepare the next change applies at once.
    r->setTime(3.0);
    setModes(m, 1, 0);
    r->prepare();
    setModes(m, 3, 0);
    EXPECT_EQ(r->children.count(), 4);
}

// The down-sampler's input runs at the oversampled rate, so its steps there
// are longer in frames than the host's block: 4096 frames at 384 kHz are the
// same 512-frame block at 48 kHz. A change from 1x after a spell at 8x waits
// as long as the up-sampler's (3 steps of 512 at 48 kHz), so the two switch
// together; counted in frames it waited 2 × 4096 frames at 48 kHz (0.17 s),
// and the up-sampler fed 384 kHz into the down-sampler's one stage
// meanwhile.
TEST_F(ResamplerTest, TheSwitchWaitIsTheSameAfterStepsAtAnotherRate) {
    Made m;
    makeDelayed(m, "delayedDown", false);
    ASSERT_NE(m.slot, nullptr);
    CModResampler* r = m.get();
    r->resetRate(384000.0);
    r->setStepLength(4096);
    setModes(m, 4, 0);
    ASSERT_EQ(r->children.count(), 6);
    // Back at the host's rate with no stages, then asked for 8x again.
    r->resetRate(48000.0);
    r->setStepLength(512);
    setModes(m, 1, 0);
    r->setTime(1.0);
    r->dispatchParamEvents();
    r->setStepLength(512);
    ASSERT_EQ(r->children.count(), 0);
    r->setTime(2.0);
    setModes(m, 4, 0);
    const double step = 512.0 / 48000.0;
    for (int32_t k = 1; k <= 3; ++k) {
        r->setTime(2.0 + k * step);
        r->setStepLength(512);
        r->dispatchParamEvents();
        r->setStepLength(512);
        EXPECT_EQ(r->children.count(), k < 3 ? 0 : 6) << "step " << k;
    }
}

// The warm-up's forced count: applied at once (no switch delay, a waiting
// change dropped), kept whatever the parameters say, raises paramsChanged so
// the next step's hook applies it, and once given back the parameters' count
// applies at once, as after a preparation.
TEST_F(ResamplerTest, AForcedCountAppliesAtOnceAndGivesWayToTheParameters) {
    Made m;
    makeDelayed(m, "forced", false);
    ASSERT_NE(m.slot, nullptr);
    CModResampler* r = m.get();
    r->resetRate(48000.0);
    r->setStepLength(512);
    r->setTime(1.0);
    setModes(m, 1, 0);
    EXPECT_TRUE(r->children.isEmpty());
    setModes(m, 2, 0); // waits for its delay
    EXPECT_TRUE(r->switchWaiting);
    for (int32_t octaves : {3, 1, 2}) {
        r->clearParamsChanged();
        r->forceOctaves(octaves);
        EXPECT_TRUE(r->paramsChanged());
        EXPECT_FALSE(r->switchWaiting);
        r->preparePorts();
        EXPECT_EQ(r->children.count(), 2 * octaves) << octaves;
        setModes(m, 4, 0);
        EXPECT_EQ(r->children.count(), 2 * octaves) << "the parameters wait";
    }
    r->forceOctaves(-1);
    r->preparePorts();
    EXPECT_EQ(childList(r, false), (std::vector<std::string>{"soft", "decim", "soft", "decim", "steep", "decim"}));
    // Back to the parameters' rules: the next change waits again.
    setModes(m, 1, 0);
    EXPECT_EQ(r->children.count(), 6);
    EXPECT_TRUE(r->switchWaiting);
}

class ResamplerWithoutInterpolatorTest : public ResamplerTest {
protected:
    void SetUp() override {
        skipInterpolator = true;
        ResamplerTest::SetUp();
    }
};

TEST_F(ResamplerWithoutInterpolatorTest, MissingPrototypeFailsInitWithItsLine) {
    CAudioProcessBase* slot = nullptr;
    const CString name("main.up");
    const Lines lines = takeLines(upDef->instantiate(&slot, &name, &context, 0.0, 0, 0));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Unable to find object 'shared::audio.modUpsamplerInterpolator'"), std::string::npos)
        << lines[0];
    // The trail: the lookup's position, then the resampler's (line 25).
    EXPECT_NE(lines[2].find("Sources/Audio/Processes/CModResampler"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("25"), std::string::npos) << lines[2];
    if (slot) {
        slot->unlinkAll();
        delete slot;
    }
    // The down-sampler finds all of its prototypes.
    Made down;
    instantiate(down, downDef, "main.down");
}

} // namespace
} // namespace c_mod_resampler_test
} // namespace brm::test
