// Level and correlation meters: the records they post to the visualisation
// collector, checked against a long-double simulation of the meter written
// from the textbook one-pole follower and a naive sliding maximum, against
// A/√2 for a sine, and against the correlation's definition; the "fps"
// table, the frame-end edge, the first record's time, which changes keep the
// hold, and a steady block that takes nothing from the heap.
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Modules/CModMeter.h"
#include "Audio/Modules/CModMeterCorr.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/StreamTestHelpers.h"
#include "Audio/ParamValueTestSupport.h"
#include "Support/AllocCounter.h"

#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

namespace brm::test {
namespace c_mod_meter_test {
namespace {

using Lines = std::vector<std::string>;

struct Record {
    std::string name;
    uint32_t channel, group, element;
    double time, v1, v2;
};

class MeterTest : public CollectorTree {
protected:
    CAudioVizCollector* viz = nullptr;
    CObject* procs = nullptr;

    void SetUp() override {
        CollectorTree::SetUp();
        registerTag("test:viz-param-def", &createObjectOf<CAudioParamDef>);
        registerTag("test:viz-collector", &createObjectOf<CAudioVizCollector>);
        registerTag("test:modMeter", &createObjectOf<CModMeterDef>);
        registerTag("test:modMeterCorr", &createObjectOf<CModMeterCorrDef>);
        registerTag("test:meter-plain", &CObject::create);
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
        procs = add(shared, "meters", "test:meter-plain");
    }

    /// A meter definition with the given attributes, initialised.
    CAudioProcessDefBase* definition(const char* tag, const char* name,
                                     std::vector<std::pair<const char*, const char*>> attrs) {
        CObject* d = add(procs, name, tag);
        for (const auto& [k, v] : attrs)
            EXPECT_EQ(takeLines(d->setAttr(k, v, false)), Lines{});
        EXPECT_EQ(takeLines(d->init()), Lines{});
        return dynamic_cast<CAudioProcessDefBase*>(d);
    }

    /// The keep-alive readings of the replies posted() read, and the
    /// streams their releases listed.
    std::vector<Record> readings;
    std::vector<Record> releases;

    /// Every record posted since the last call, in order; the keep-alive
    /// readings of the reply are added to `readings`.
    std::vector<Record> posted() {
        CollectingOutput out;
        EXPECT_EQ(takeLines(viz->writeVizData(out)), Lines{});
        CMemoryReader in(out.bytes.data(), int32_t(out.bytes.size()));
        std::vector<Record> records;
        double now = 0.0;
        EXPECT_EQ(takeLines(in.readDouble(now)), Lines{});
        for (;;) {
            uint32_t count = 0;
            EXPECT_EQ(takeLines(in.readUInt32(count)), Lines{});
            if (count == 0)
                break;
            CString name;
            EXPECT_EQ(takeLines(in.readString(name)), Lines{});
            for (uint32_t i = 0; i < count; ++i) {
                CAudioVizData* r = nullptr;
                EXPECT_EQ(takeLines(CAudioVizData::readVizData(in, r)), Lines{});
                if (auto* k = dynamic_cast<CAudioVizDataKeepAlive*>(r)) {
                    std::vector<Record>& into = k->kind == CAudioVizData::kKindRelease ? releases : readings;
                    for (int32_t j = 0; j < k->count(); ++j) {
                        const CAudioVizReading& g = k->at(j);
                        into.push_back({name.toUtf8(), g.channel, g.group, g.element, k->time, g.value1, g.value2});
                    }
                    delete r;
                    continue;
                }
                auto* m = dynamic_cast<CAudioVizDataMeter*>(r);
                EXPECT_NE(m, nullptr);
                if (m)
                    records.push_back({name.toUtf8(), m->channel, m->group, m->element, m->time, m->value1, m->value2});
                delete r;
            }
        }
        return records;
    }
};

/// A meter process fed on port 0 (and port 1), bound to storages of its own.
template <class P>
struct MeterRig {
    MeterRig(CAudioProcessDefBase* def, CAudioEnv* env, CAudioParamCollector* collector, CAudioVizCollector* viz,
             std::vector<Feeder::Channel> layout, int32_t slotCount, double rate = 44100.0, bool port1 = false)
        : name(def->getAttr("name").isEmpty() ? CString("meters.meter") : CString("meters.meter")) {
        context = {env, &kernel, collector, viz};
        proc.setKernel(&kernel);
        proc.setContext(&context);
        proc.setEnvironment(env);
        proc.setDefinition(def);
        proc.setName(&name);
        proc.isTerminalWhole = def->isTerminalWhole;
        bindings.resize(size_t(slotCount));
        for (int32_t i = 0; i < slotCount; ++i)
            proc.addBinding(uint32_t(i), false, &bindings[size_t(i)]);
        in = std::make_unique<Feeder>(proc);
        in->setLayout(rate, layout);
        if (port1) {
            in1 = std::make_unique<Feeder>(proc, 1);
            in1->setLayout(rate, layout);
        }
    }
    ~MeterRig() {
        in.reset();
        in1.reset();
        proc.unlinkAll();
    }
    void set(int32_t i, double value) {
        setStored(bindings[size_t(i)].storage, 0, {value});
        proc.paramSlots[i].changeMask = 1;
        proc.markParamsChanged();
    }
    /// One step of the given samples per channel (and port 1's).
    void run(const std::vector<std::vector<double>>& x, const std::vector<std::vector<double>>& y = {}) {
        for (size_t c = 0; c < x.size(); ++c)
            in->push(uint32_t(c), x[c]);
        for (size_t c = 0; c < y.size(); ++c)
            in1->push(uint32_t(c), y[c]);
        proc.processBlock();
    }
    typename P::Module* module(int32_t e = 0) {
        return static_cast<typename P::Module*>(proc.elements[e]->module.get());
    }

    CString name;
    CZEPTAContext kernel;
    CAudioProcessContext context;
    P proc;
    std::unique_ptr<Feeder> in, in1;
    std::deque<CAudioProcessParamBinding> bindings;
};

std::vector<double> sine(size_t n, double amplitude, double f, double fs, size_t from = 0) {
    std::vector<double> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = amplitude * std::sin(2.0 * M_PI * f * double(from + k) / fs);
    return v;
}

/// The one-pole coefficient of a time constant, from its textbook form.
long double coefficient(long double T, long double fs) {
    const long double y = 2.0L - std::cos(2.0L * 3.14159265358979323846L / (fs * 1.3643161L * T));
    return 1.0L - y + std::sqrt(y * y - 1.0L);
}

/// The level form simulated per sample: values at frame ends of length F
/// (blocks of L samples, a hold over the last N block extremes by a naive
/// scan).
std::vector<std::pair<double, double>> levelReference(const std::vector<double>& x, long double fs, long double Ti,
                                                      long double Tr, int32_t L, int32_t N, int32_t F, double gain,
                                                      double peakGain) {
    const long double a = coefficient(Ti, fs);
    const long double r = Tr < 0.0001L ? 1.0L : coefficient(Tr, fs);
    long double m = 0, d = 0, e = 0, h = 0;
    std::deque<long double> history(size_t(N), 0.0L);
    std::vector<std::pair<double, double>> out;
    for (size_t n = 0; n < x.size(); ++n) {
        const long double p = (long double)x[n] * x[n];
        m += (p - m) * a;
        if (m > d)
            d = m;
        else
            d += (m - d) * r;
        e = std::max(d, std::max(p, e));
        if ((n + 1) % size_t(L) == 0) {
            history.push_back(e);
            history.pop_front();
            h = *std::max_element(history.begin(), history.end());
            e = d;
        }
        if ((n + 1) % size_t(F) == 0)
            out.push_back({double(std::sqrt(d) * gain), double(std::sqrt(std::max(e, h)) * gain * peakGain)});
    }
    return out;
}

TEST_F(MeterTest, SineOfAmplitudeAReadsAOverRootTwoAndItsPeak) {
    auto* def = definition("test:modMeter", "level", {});
    MeterRig<CModMeter> rig(def, env, collector, viz, {{0, 0, 0}}, 10);
    rig.set(1, 0.1); // rms-time
    rig.set(5, 0.0); // release
    const double A = 0.7;
    const std::vector<double> x = sine(44100, A, 1000.0, 44100.0);
    for (size_t at = 0; at < x.size(); at += 441)
        rig.run({std::vector<double>(x.begin() + long(at), x.begin() + long(at + 441))});
    const std::vector<Record> r = posted();
    ASSERT_EQ(r.size(), 30u);
    EXPECT_EQ(r.back().name, "meters.meter");
    EXPECT_NEAR(r.back().v1, A / std::sqrt(2.0), 0.005 * A);
    EXPECT_NEAR(r.back().v2, A, 0.001 * A);
}

TEST_F(MeterTest, HoldIsTheSlidingMaximumOfBlockLevels) {
    auto* def = definition("test:modMeter", "level", {});
    MeterRig<CModMeter> rig(def, env, collector, viz, {{0, 0, 0}}, 10);
    rig.set(0, 0.2);   // peak-time: N = 6 blocks of 1470
    rig.set(1, 0.005); // rms-time
    rig.set(5, 0.05);  // release
    rig.set(2, 1.5);   // gain
    rig.set(6, 0.5);   // peakgain
    // Bursts of noise of changing level, cut into random steps.
    std::vector<double> x = noise(44100, 9);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] *= 0.1 + 0.9 * std::fabs(std::sin(double(k) / 3000.0));
    std::mt19937 rng(3);
    std::uniform_int_distribution<size_t> len(1, 900);
    for (size_t at = 0; at < x.size();) {
        const size_t n = std::min(len(rng), x.size() - at);
        rig.run({std::vector<double>(x.begin() + long(at), x.begin() + long(at + n))});
        at += n;
    }
    EXPECT_EQ(rig.module()->historyLength, 6);
    EXPECT_EQ(rig.module()->blockLength, 1470);
    const auto expect = levelReference(x, 44100.0L, 0.005L, 0.05L, 1470, 6, 1470, 1.5, 0.5);
    const std::vector<Record> r = posted();
    ASSERT_EQ(r.size(), expect.size());
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_NEAR(r[i].v1, expect[i].first, 1e-9 * (1.0 + expect[i].first)) << i;
        EXPECT_NEAR(r[i].v2, expect[i].second, 1e-9 * (1.0 + expect[i].second)) << i;
    }
}

// A meter of three channels runs the first two together (one call for both
// per chunk) and the third alone: each channel posts what a meter of that
// channel alone posts, bit for bit and at the same times, through steps cut
// inside frames, a stretch where one channel of the pair rests while the
// other runs, and a restart; the loud channel reads as the long-double
// reference, and the kernels counted are those of the three alone.
TEST_F(MeterTest, ChannelsMeasuredInPairsPostWhatEachChannelAlonePosts) {
    auto* def = definition("test:modMeter", "channels", {});
    constexpr int32_t kSteps = 160;
    std::mt19937 rng(21);
    std::uniform_int_distribution<size_t> len(1, 900);
    std::vector<size_t> lengths(kSteps);
    size_t total = 0;
    for (size_t& n : lengths)
        total += n = len(rng);
    std::vector<std::vector<double>> x(3);
    for (uint32_t ch = 0; ch < 3; ++ch) {
        x[ch] = noise(total, 40 + ch);
        for (size_t k = 0; k < total; ++k)
            x[ch][k] *= 0.2 + 0.5 * std::fabs(std::sin(double(k) / (2000.0 + 500.0 * ch)));
    }
    // Channel 1 falls to the denormal guard's level for a third of the run,
    // long enough to rest.
    for (size_t k = total / 3; k < 2 * total / 3; ++k)
        x[1][k] = (k % 2 ? 1e-12 : -1e-12);
    auto drive = [&](auto& rig, const std::vector<uint32_t>& channels) {
        rig.set(0, 0.2);  // peak-time
        rig.set(1, 0.01); // rms-time
        rig.set(5, 0.05); // release
        std::vector<Record> out;
        size_t at = 0;
        for (int32_t step = 0; step < kSteps; ++step) {
            std::vector<std::vector<double>> block;
            for (uint32_t ch : channels)
                block.emplace_back(x[ch].begin() + long(at), x[ch].begin() + long(at + lengths[size_t(step)]));
            if (step == 2 * kSteps / 3)
                rig.set(0, 0.3); // a restart of every channel
            rig.run(block);
            at += lengths[size_t(step)];
            for (const Record& r : posted())
                out.push_back(r);
        }
        return out;
    };
    MeterRig<CModMeter> three(def, env, collector, viz, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 10);
    const std::vector<Record> together = drive(three, {0, 1, 2});
    uint64_t kernelsAlone = 0;
    for (uint32_t ch = 0; ch < 3; ++ch) {
        MeterRig<CModMeter> one(def, env, collector, viz, {{0, 0, 0}}, 10); // channel ch's signal
        const std::vector<Record> alone = drive(one, {ch});
        kernelsAlone += one.kernel.kernelsRun();
        std::vector<Record> mine;
        for (const Record& r : together)
            if (r.channel == ch)
                mine.push_back(r);
        ASSERT_EQ(mine.size(), alone.size()) << "channel " << ch;
        ASSERT_GT(alone.size(), 10u);
        for (size_t i = 0; i < alone.size(); ++i) {
            EXPECT_EQ(mine[i].time, alone[i].time) << "channel " << ch << " record " << i;
            EXPECT_EQ(mine[i].v1, alone[i].v1) << "channel " << ch << " record " << i;
            EXPECT_EQ(mine[i].v2, alone[i].v2) << "channel " << ch << " record " << i;
        }
        if (ch == 0) {
            // Until the restart, against the reference.
            const auto expect = levelReference(x[0], 44100.0L, 0.01L, 0.05L, 1470, 6, 1470, 1.0, 1.0);
            size_t before = 0;
            while (before < alone.size() && alone[before].time < double(total) * 0.6 / 44100.0)
                ++before;
            ASSERT_GT(before, 20u);
            for (size_t i = 0; i < before; ++i) {
                EXPECT_NEAR(mine[i].v1, expect[i].first, 1e-9 * (1.0 + expect[i].first)) << i;
                EXPECT_NEAR(mine[i].v2, expect[i].second, 1e-9 * (1.0 + expect[i].second)) << i;
            }
        }
    }
    EXPECT_EQ(three.kernel.kernelsRun(), kernelsAlone);
}

TEST_F(MeterTest, FpsTable) {
    struct Case {
        const char* fps;
        double rate;
    };
    const Case cases[] = {{"25,5", 25.5}, {"25.", 25.0}, {"2 5", 30.0}, {"25a", 30.0}, {"1.2.3", 30.0},
                          {"-5", 30.0},   {"0", 30.0},   {"", 30.0},    {"60", 60.0}};
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "m" + std::to_string(i++);
        auto* def = definition("test:modMeter", name.c_str(), {{"fps", c.fps}});
        MeterRig<CModMeter> rig(def, env, collector, viz, {{0, 0, 0}}, 10);
        rig.run({std::vector<double>(64, 0.0)});
        EXPECT_EQ(rig.module()->frameRate, c.rate) << "\"" << c.fps << "\"";
        EXPECT_EQ(rig.module()->frameLength, std::max(32, int32_t(std::floor(44100.0 / c.rate + 0.5))));
    }
    posted();
}

TEST_F(MeterTest, FrameEndEdgeAndFirstRecordTime) {
    auto* def = definition("test:modMeter", "level", {});
    for (int32_t shorter : {0, 1}) {
        MeterRig<CModMeter> rig(def, env, collector, viz, {{0, 0, 0}}, 10);
        rig.run({std::vector<double>(size_t(1470 - shorter), 0.5)});
        EXPECT_EQ(posted().size(), shorter ? 0u : 1u);
    }
    // Steps of 512: the first record comes in the third step, stamped with
    // the time of that step's end less the latency.
    MeterRig<CModMeter> rig(def, env, collector, viz, {{0, 0, 441}}, 10);
    rig.run({std::vector<double>(512, 0.5)});
    rig.run({std::vector<double>(512, 0.5)});
    EXPECT_TRUE(posted().empty());
    rig.run({std::vector<double>(512, 0.5)});
    const std::vector<Record> r = posted();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r[0].time, 1536.0 / 44100.0 - 0.01);
    EXPECT_EQ(r[0].channel, 0u);
}

TEST_F(MeterTest, GainChangeKeepsHoldPeakTimeChangeClearsIt) {
    auto* def = definition("test:modMeter", "level", {});
    MeterRig<CModMeter> rig(def, env, collector, viz, {{0, 0, 0}}, 10);
    rig.set(0, 1.0);
    rig.set(5, 0.0);
    rig.run({std::vector<double>(1470, 0.8)});
    for (int i = 0; i < 3; ++i)
        rig.run({std::vector<double>(1470, 0.1)});
    std::vector<Record> r = posted();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r.back().v2, 0.8, 1e-12);
    rig.set(2, 2.0);
    rig.run({std::vector<double>(1470, 0.1)});
    r = posted();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].v2, 1.6, 1e-12);
    rig.set(0, 0.5);
    rig.run({std::vector<double>(1470, 0.1)});
    r = posted();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_LT(r[0].v2, 0.21);
}

TEST_F(MeterTest, CorrelationOfSameInvertedAndSilentInputs) {
    auto* def = definition("test:modMeterCorr", "corr", {{"is-terminal-whole", "true"}});
    const std::vector<double> x = noise(1470, 4);
    std::vector<double> neg(x);
    for (double& v : neg)
        v = -v;
    struct Case {
        std::vector<double> right;
        double expect;
    };
    const Case cases[] = {{x, 1.0}, {neg, -1.0}, {std::vector<double>(1470, 0.0), 0.0}};
    for (const Case& c : cases) {
        MeterRig<CModMeterCorr> rig(def, env, collector, viz, {{0, 0, 0}, {1, 0, 0}}, 1);
        const std::vector<double> left = c.expect == 0.0 ? c.right : x;
        rig.run({left, c.right});
        const std::vector<Record> r = posted();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0].v1, c.expect, 1e-12);
        EXPECT_EQ(r[0].v1, r[0].v2);
        EXPECT_EQ(r[0].channel, 0u);
    }
}

// A meter at rest posts no record after its first: at the first block of
// each keep-alive period of stream time (0.125 s) it hands the values of
// its last record to the collector, which keeps one reading per stream until
// the reply; a moving level posts every frame and keeps nothing alive. The
// stream time advances as a host's does, one frame (1/30 s) per block.
TEST_F(MeterTest, AMeterAtRestIsHeldOnceAndReleasedAPeriodAfterItMoves) {
    auto* def = definition("test:modMeter", "rest", {});
    MeterRig<CModMeter> rig(def, env, collector, viz, {{0, 0, 0}}, 10);
    int frames = 0;
    // One host block per frame: the collector's step, then the meter's.
    auto run = [&](MeterRig<CModMeter>& r, const std::vector<double>& x, const std::vector<double>& y = {}) {
        env->setStreamTime(frames++ / 30.0);
        viz->processBlock();
        if (y.empty())
            r.run({x});
        else
            r.run({x}, {y});
    };
    // Frames 0..11 (0 … 0.367 s): the first keep-alive (frame 4) holds the
    // stream at its last values; the one of frame 8 finds them held.
    for (int i = 0; i < 12; ++i)
        run(rig, std::vector<double>(1470, 0.0));
    std::vector<Record> r = posted();
    ASSERT_EQ(r.size(), 1u) << "silence: the first frame only";
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].v1, r[0].v1);
    EXPECT_EQ(readings[0].v2, r[0].v2);
    EXPECT_EQ(readings[0].element, r[0].element);
    EXPECT_TRUE(releases.empty());
    // At rest (noise under the floor) through three more periods: the
    // collector has nothing for the editor, which asks for no reply.
    readings.clear();
    for (int i = 0; i < 8; ++i) {
        run(rig, std::vector<double>(1470, 1e-9));
        EXPECT_FALSE(viz->mayHaveVizData()) << "frame " << frames - 1;
    }
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(readings.empty());
    EXPECT_TRUE(releases.empty());
    // Moving from frame 20 (0.667 s, period 5, the stream's last stamp):
    // records at once, and the release at the first block of period 7
    // (frame 27, 0.9 s), not before.
    const std::vector<double> x = noise(8 * 1470, 5);
    auto moving = [&](int i) {
        run(rig, std::vector<double>(x.begin() + long(i) * 1470, x.begin() + long(i + 1) * 1470));
    };
    for (int i = 0; i < 7; ++i)
        moving(i);
    EXPECT_EQ(posted().size(), 7u) << "a moving level";
    EXPECT_TRUE(releases.empty());
    moving(7);
    EXPECT_EQ(posted().size(), 1u);
    ASSERT_EQ(releases.size(), 1u) << "the stream no longer rests";
    EXPECT_EQ(releases[0].element, r[0].element);
    EXPECT_TRUE(readings.empty());
    // Silent again: once its decay has settled it is held again, at the
    // values of its last record.
    std::vector<Record> last;
    for (int i = 0; i < 900 && readings.empty(); ++i) {
        run(rig, std::vector<double>(1470, 0.0));
        for (const Record& k : posted())
            last.push_back(k);
    }
    ASSERT_FALSE(last.empty());
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].v1, last.back().v1);
    EXPECT_EQ(readings[0].v2, last.back().v2);

    // A ratio of two sides (one a fixed multiple of the other) that has
    // settled differs from frame to frame only in its last bits: after 40
    // frames it posts nothing, held at the last posted record's values.
    auto* ratio = definition("test:modMeter", "settled", {{"is-diff", "true"}, {"is-inverted", "true"}});
    MeterRig<CModMeter> sides(ratio, env, collector, viz, {{0, 0, 0}}, 10, 44100.0, true);
    auto frame = [&](int i) {
        const std::vector<double> p = noise(1470, uint32_t(20 + i));
        std::vector<double> q = p;
        for (double& v : q)
            v *= 1.0000001;
        run(sides, p, q);
    };
    readings.clear();
    for (int i = 0; i < 40; ++i)
        frame(i);
    const std::vector<Record> before = posted();
    ASSERT_FALSE(before.empty());
    for (int i = 40; i < 52; ++i)
        frame(i);
    EXPECT_TRUE(posted().empty());
    std::vector<Record> held;
    for (const Record& k : readings)
        if (k.name == before.back().name)
            held.push_back(k);
    ASSERT_FALSE(held.empty()) << "the ratio is held";
    EXPECT_EQ(held.back().v1, before.back().v1) << "the last posted record's values";
}

// A meter fed silence after a signal decays and posts its last records as
// one that runs its kernels all along; once its state is at rest it runs no
// kernel while its input stays silent (noise of ±1e-12, or what the denormal
// guard leaves of a silent signal: 0 − 1e-11 + (0 or 8388608 ×
// 2.38418579101563e-18), about ±1e-11, on every meter behind it), yet keeps its
// stream alive in the same blocks with the same values; a restart posts the
// next record; and when a signal returns, its records are those of the meter
// that never skipped (which settles to the same rest in the last bits only).
// Steps of 700 samples cut the frames of 1470 mid-way, so a skipped chunk
// that did not keep the kernels' sub-block clock would shift the hold.
TEST_F(MeterTest, AMeterAtRestRunsNoKernelsAndResumesAsOneThatRanThemAll) {
    struct Case {
        const char* name;
        const char* tag;
        std::vector<std::pair<const char*, const char*>> attrs;
        std::vector<std::pair<int32_t, double>> slots;
        int32_t slotCount;
        bool port1;
        bool guard = false; // silence as the denormal guard leaves it
    };
    const Case cases[] = {
        {"level", "test:modMeter", {}, {{0, 0.2}, {1, 0.01}, {5, 0.05}}, 10, false},
        {"minimum", "test:modMeter", {{"is-compression", "true"}}, {{0, 0.2}, {1, 0.01}, {5, 0.05}}, 10, false},
        {"ratio", "test:modMeter", {{"is-diff", "true"}}, {{0, 0.2}, {1, 0.01}}, 10, true},
        {"corr", "test:modMeterCorr", {{"is-terminal-whole", "true"}}, {{0, 0.05}}, 1, false},
        {"level behind the guard", "test:modMeter", {}, {{0, 0.2}, {1, 0.01}, {5, 0.05}}, 10, false, true},
        {"corr behind the guard", "test:modMeterCorr", {{"is-terminal-whole", "true"}}, {{0, 0.05}}, 1, false, true},
    };
    constexpr size_t kStep = 700;
    constexpr int kSignal = 30, kSilence = 240, kRestart = 20, kResume = 60;
    // What one meter posts and keeps alive, step by step.
    struct Run {
        std::vector<std::pair<int, Record>> records, readings;
        std::vector<uint64_t> kernels; // the context's count after each step
    };
    for (const Case& c : cases) {
        auto* def = definition(c.tag, c.name, c.attrs);
        const std::vector<Feeder::Channel> stereo = {{0, 0, 0}, {1, 0, 0}};
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> sign(0, 1);
        std::vector<double> quiet(kStep);
        const bool isCorr = std::string(c.tag) == "test:modMeterCorr";
        auto drive = [&](auto& rig, bool skip) {
            Run out;
            rng.seed(11);
            for (const auto& [i, v] : c.slots)
                rig.set(i, v);
            readings.clear();
            for (int step = 0; step < kSignal + kSilence + kRestart + kResume; ++step) {
                env->setStreamTime(double(step) * kStep / 44100.0);
                std::vector<std::vector<double>> x(2), y(2);
                const bool loud = step < kSignal || step >= kSignal + kSilence + kRestart;
                for (size_t ch = 0; ch < 2; ++ch) {
                    if (loud) {
                        x[ch] = noise(kStep, uint32_t(1000 * step) + uint32_t(ch));
                        const double level = 0.2 + 0.3 * std::fabs(std::sin(double(step) / 7.0 + double(ch)));
                        for (double& v : x[ch])
                            v *= level;
                    } else {
                        for (double& v : quiet)
                            v = c.guard ? (0.0 - 1e-11) + (sign(rng) ? 8388608.0 * 2.38418579101563e-18 : 0.0)
                                        : (sign(rng) ? 1e-12 : -1e-12);
                        x[ch] = quiet;
                    }
                    y[ch] = x[ch];
                    for (size_t k = 0; k < kStep; ++k)
                        y[ch][k] = 0.5 * x[ch][k] + (loud ? 0.05 * std::sin(double(k)) : 0.0);
                }
                if (step == kSignal + kSilence)
                    rig.set(0, isCorr ? 0.08 : 0.3); // a restart
                if (c.port1)
                    rig.run(x, y);
                else
                    rig.run(x);
                // From the next step on (the first step cannot skip: nothing
                // posted yet).
                for (CTerminalElement* e : rig.proc.elements)
                    static_cast<CModStatsModule*>(e->module.get())->restSkip = skip ? 1 : 0;
                for (const Record& r : posted())
                    out.records.push_back({step, r});
                for (const Record& r : readings)
                    out.readings.push_back({step, r});
                readings.clear();
                out.kernels.push_back(rig.kernel.kernelsRun());
            }
            return out;
        };
        auto run = [&](bool skip) {
            if (isCorr) {
                MeterRig<CModMeterCorr> rig(def, env, collector, viz, stereo, c.slotCount);
                return drive(rig, skip);
            }
            MeterRig<CModMeter> rig(def, env, collector, viz, stereo, c.slotCount, 44100.0, c.port1);
            return drive(rig, skip);
        };
        const Run skipping = run(true);
        const Run reference = run(false);
        auto between = [](const Run& r, int from, int to) {
            return r.kernels[size_t(to - 1)] - r.kernels[size_t(from - 1)];
        };
        const int silent = kSignal + kSilence;
        EXPECT_EQ(between(skipping, silent - 120, silent), 0u) << c.name << ": kernels at rest";
        EXPECT_EQ(between(skipping, silent + kRestart - 8, silent + kRestart), 0u) << c.name << ": after the restart";
        EXPECT_GT(between(reference, silent - 120, silent), 0u) << c.name;
        EXPECT_GT(between(skipping, silent + kRestart, silent + kRestart + kResume), 0u) << c.name << ": resumed";

        ASSERT_EQ(skipping.records.size(), reference.records.size()) << c.name;
        int restartRecords = 0, lastSilentRecord = -1;
        for (size_t i = 0; i < skipping.records.size(); ++i) {
            const auto& [step, a] = skipping.records[i];
            const Record& b = reference.records[i].second;
            EXPECT_EQ(step, reference.records[i].first) << c.name << " record " << i;
            EXPECT_EQ(a.time, b.time) << c.name << " record " << i;
            if (step < silent + kRestart) {
                // Until the signal returns the two ran the same kernels.
                EXPECT_EQ(a.v1, b.v1) << c.name << " record " << i;
                EXPECT_EQ(a.v2, b.v2) << c.name << " record " << i;
            } else {
                // Values measured from the signal agree; traces of the rest
                // (a minimum's hold over the silent sub-blocks) stay below
                // the rest level on both sides.
                for (auto [x, y] : {std::pair{a.v1, b.v1}, std::pair{a.v2, b.v2}}) {
                    if (std::fabs(y) < CModStatsModule::kRestLevel)
                        EXPECT_LT(std::fabs(x), CModStatsModule::kRestLevel) << c.name << " record " << i;
                    else
                        EXPECT_NEAR(x, y, 1e-9 * std::fabs(y)) << c.name << " record " << i;
                }
            }
            if (step >= kSignal && step < silent)
                lastSilentRecord = step;
            restartRecords += step >= silent && step < silent + kRestart;
        }
        EXPECT_GT(lastSilentRecord, kSignal) << c.name << ": the decay is posted";
        EXPECT_LT(lastSilentRecord, silent - 120) << c.name << ": then it rests";
        EXPECT_GE(restartRecords, 1) << c.name << ": a restart posts the next record";
        ASSERT_EQ(skipping.readings.size(), reference.readings.size()) << c.name;
        EXPECT_GE(skipping.readings.size(), 1u) << c.name << ": held while resting";
        for (size_t i = 0; i < skipping.readings.size(); ++i) {
            EXPECT_EQ(skipping.readings[i].first, reference.readings[i].first) << c.name << " keep-alive " << i;
            EXPECT_EQ(skipping.readings[i].second.v1, reference.readings[i].second.v1) << c.name;
            EXPECT_EQ(skipping.readings[i].second.v2, reference.readings[i].second.v2) << c.name;
        }
    }
}

// The silence check reads exactly the current chunk: a sample at the level
// or above, a NaN or an infinity anywhere in it (the first samples, a later
// run, the samples after the last whole group) makes it loud; samples
// outside it do not count.
TEST_F(MeterTest, SilenceCheckReadsEverySampleOfTheChunkAndNoOther) {
    auto* def = definition("test:modMeter", "quiet", {});
    MeterRig<CModMeter> rig(def, env, collector, viz, {{0, 0, 0}}, 10);
    rig.run({std::vector<double>(64, 0.0)});
    CModMeterModule* m = rig.module();
    const CZEPTABufferRef ref = rig.kernel.acquireBuffer(int32_t(200 * sizeof(double)));
    ASSERT_NE(ref, kZEPTANoBuffer);
    double* x = rig.kernel.samples(ref);
    const double level = CModStatsModule::kRestLevel;
    struct Case {
        int32_t offset, length, at;
        double value;
        bool quiet;
    };
    const Case cases[] = {
        {0, 0, 0, 1.0, true},               // an empty chunk
        {0, 1, 0, 0.99e-7, true},           // just below
        {0, 1, 0, level, false},            // at the level
        {3, 67, 3, -2e-7, false},           // the first sample
        {3, 67, 3 + 66, 2e-7, false},       // the odd last sample
        {3, 67, 3 + 64, -2e-7, false},      // the second run
        {3, 67, 2, 1.0, true},              // before the chunk
        {3, 67, 70, 1.0, true},             // after it
        {0, 130, 129, std::nan(""), false}, // a NaN
        {0, 130, 5, -HUGE_VAL, false},      // an infinity
        {1, 128, 64, 9e-8, true},           // quiet throughout
        {0, 200, 150, -3e-7, false},        // a later run
        {0, 200, 199, 3e-7, false},         // the last of a long chunk
    };
    for (const Case& c : cases) {
        for (int32_t i = 0; i < 200; ++i)
            x[i] = (i & 1) ? 1e-9 : -1e-9;
        x[c.at] = c.value;
        m->chunkOffset = c.offset;
        m->chunkLength = c.length;
        EXPECT_EQ(m->isQuiet(ref, level), c.quiet) << c.offset << " " << c.length << " " << c.at;
    }
    EXPECT_FALSE(m->isQuiet(kZEPTANoBuffer, level));
    rig.kernel.releaseBuffer(ref);
}

TEST_F(MeterTest, SteadyBlockWithEveryMeterPostingTakesNothingFromTheHeap) {
    auto* level = definition("test:modMeter", "level", {});
    auto* minimum = definition("test:modMeter", "minimum", {{"is-compression", "true"}});
    auto* ratio = definition("test:modMeter", "ratio", {{"is-diff", "true"}, {"is-inverted", "true"}});
    auto* corr = definition("test:modMeterCorr", "corr", {{"is-terminal-whole", "true"}});
    const std::vector<Feeder::Channel> stereo = {{0, 0, 0}, {1, 0, 0}};
    MeterRig<CModMeter> a(level, env, collector, viz, stereo, 10);
    MeterRig<CModMeter> b(minimum, env, collector, viz, stereo, 10);
    MeterRig<CModMeter> c(ratio, env, collector, viz, stereo, 10, 44100.0, true);
    MeterRig<CModMeterCorr> d(corr, env, collector, viz, stereo, 1);
    const std::vector<std::vector<double>> xy = {noise(1470, 1), noise(1470, 2)};
    const std::vector<std::vector<double>> yx = {xy[1], xy[0]};
    // The measured block gets other samples: a meter whose values repeat
    // its last record's would hold that record back.
    const std::vector<std::vector<double>> xy2 = {noise(1470, 3), noise(1470, 4)};
    const std::vector<std::vector<double>> yx2 = {xy2[1], xy2[0]};
    auto block = [&](const std::vector<std::vector<double>>& p, const std::vector<std::vector<double>>& q) {
        a.run(p);
        b.run(p);
        c.run(p, q);
        d.run(p);
    };
    for (int i = 0; i < 4; ++i)
        block(xy, yx);
    posted();
    AllocCounter counter;
    block(xy2, yx2);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(posted().size(), 7u);
}

} // namespace
} // namespace c_mod_meter_test
} // namespace brm::test
