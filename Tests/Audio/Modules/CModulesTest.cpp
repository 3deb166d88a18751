// The gain, abs, denorm and bypass modules on their terminal processes:
// unity by reference and the epsilon around it, exact negation, muting to
// the noise generator (written here from its formula) that keeps running
// while muted, absolute values, denormal noise seeded per channel and
// re-seeded at a rate change, the bypass's solo table, noise without a dry
// channel, and its crossfaded switch.
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Modules/CModAbs.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDenorm.h"
#include "Audio/Modules/CModGain.h"

#include "Support/AllocCounter.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace brm::c_modules_test {
namespace {

using test::crossfadeReference;
using test::noise;
using test::Rig;
using test::setStored;

std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }

// The ±1e-11 generator: state = state × 30013 + 30011, sign from bit 23.
struct NoiseReference {
    // Holds the seed at first. The state is advanced before it is used, so the seed itself yields
    // no sample.
    uint32_t state;
    double next() {
        // The unsigned product wraps modulo 2^32, which is part of the sequence. Seed 1234 gives
        // 37066053, where bit 23 is clear, so the first sample is -1e-11.
        state = state * 30013u + 30011u;
        // The positive value stays written as a difference because the tests compare doubles
        // exactly and a rounded literal need not have the same bits.
        return ((state >> 23) & 1u) ? 2e-11 - 1e-11 : 0.0 - 1e-11;
    }
    // The denorm kernel's form: (x − 1e-11) + m × 2.38418579101563e-18.
    double add(double x) {
        state = state * 30013u + 30011u;
        // The mask leaves 0 or 8388608, and 8388608 times the factor is about 2e-11, so the sum
        // moves x by about -1e-11 or +1e-11.
        return (x - 1e-11) + static_cast<double>(state & 0x800000u) * 2.38418579101563e-18;
    }
};

// The gain process with its three bindings.
struct GainRig {
    // The process is handed the addresses of this object's own bindings, so a GainRig must stay
    // where it was built and not be copied or moved. Slots 0, 1 and 2 are gain, mute and phase
    // inversion.
    explicit GainRig(std::vector<test::Feeder::Channel> layout = {{0, 0, 0}}) : rig(std::move(layout)) {
        rig.proc.addBinding(0, false, &gain);
        rig.proc.addBinding(1, false, &mute);
        rig.proc.addBinding(2, false, &phase);
    }
    // Changes a value on a process that has already run. Storing alone is not enough: the slot's
    // mask and the process's changed mark are set as well. Values stored before the first block go
    // in through setStored() without marks.
    void set(CAudioProcessParamBinding& b, uint32_t slot, double v) {
        setStored(b.storage, 0, {v});
        rig.proc.paramSlots[static_cast<int32_t>(slot)].changeMask = 1;
        rig.proc.markParamsChanged();
    }
    Rig<CModGain> rig;
    CAudioProcessParamBinding gain, mute, phase;
};

TEST(CModGain, UnityPassesTheInputBufferItself) {
    struct Case {
        double factor;
        bool same;
    };
    // Factors up to 2^-52 away from 1 count as unity. The second and third lie exactly that far
    // off; the last two are 2 and 1.5 times as far and must be multiplied.
    for (const Case& c : {Case{1.0, true}, Case{1.0000000000000002, true}, Case{0.9999999999999998, true},
                          Case{1.0000000000000004, false}, Case{0.9999999999999997, false}}) {
        SCOPED_TRACE(c.factor);
        GainRig g;
        setStored(g.gain.storage, 0, {c.factor});
        const std::vector<double> x = noise(64, 7);
        const CZEPTABufferRef in = g.rig.in->push(0, x);
        // The process and the recorder are run by hand instead of through run(), so the output
        // slot can be inspected between the two.
        g.rig.proc.processBlock();
        const CZEPTABufferRef out = g.rig.proc.linkQueue(0)->slot(0)->read->buffer;
        // Compares buffer references, not contents: at unity the output is the input buffer
        // itself, with no copy made.
        EXPECT_EQ(out == in, c.same);
        g.rig.rec[0]->processBlock();
        // In the unity cases the samples equal x exactly, not x times the factor, even for a
        // factor that is slightly off 1.
        for (size_t k = 0; k < x.size(); ++k)
            ASSERT_EQ(g.rig.out(0)[k], c.same ? x[k] : x[k] * c.factor);
    }
}

TEST(CModGain, EmptyStoragesPassThroughAndInversionIsExactNegation) {
    // Nothing is stored in the three bindings, so this run covers a gain without any values: it
    // acts as unity, not muted and not inverted.
    GainRig g;
    const std::vector<double> x = noise(64, 8);
    g.rig.run({{0, x}});
    EXPECT_EQ(g.rig.out(0), x);
    g.set(g.phase, 2, 1.0);
    g.rig.run({{0, x}});
    const std::vector<double>& y = g.rig.out(0);
    // The recorder appends, so the second run's samples start at index 64.
    for (size_t k = 0; k < x.size(); ++k)
        ASSERT_EQ(y[64 + k], -x[k]);
}

TEST(CModGain, MuteIsNoiseThatKeepsItsGeneratorWhileMuted) {
    // The two values sit on either side of the mute threshold: 0.4999 still passes sound and 0.5
    // mutes.
    for (double m : {0.4999, 0.5}) {
        SCOPED_TRACE(m);
        GainRig g;
        // The counter is set before the first block, since the generator takes its seed when the
        // mute first takes effect.
        CAudioEnv::setSeedCounter(1234);
        setStored(g.mute.storage, 0, {m});
        setStored(g.gain.storage, 0, {3.0});
        const std::vector<double> x = noise(100, 9);
        g.rig.run({{0, x}});
        if (m < 0.5) {
            EXPECT_DOUBLE_EQ(g.rig.out(0)[5], 3.0 * x[5]);
            continue;
        }
        // A gain change while muted updates the module in place; the
        // generator goes on.
        g.set(g.gain, 0, 0.5);
        g.rig.run({{0, x}});
        // One reference runs over both blocks of 100 samples. A generator restarted by the gain
        // change would differ from index 100 on.
        NoiseReference ref{1234};
        const std::vector<double>& y = g.rig.out(0);
        ASSERT_EQ(y.size(), 200u);
        for (size_t k = 0; k < y.size(); ++k)
            ASSERT_EQ(y[k], ref.next()) << k;
        // The next free seed is 1235, so the muted module has taken exactly one seed, 1234, in
        // spite of the gain change.
        EXPECT_EQ(CAudioEnv::nextSeed(), 1235u);
    }
}

TEST(CModGain, UnmutingReleasesTheNoiseStateAndRemutingTakesANewSeed) {
    GainRig g;
    CAudioEnv::setSeedCounter(50);
    setStored(g.mute.storage, 0, {1.0});
    const std::vector<double> x = noise(16, 10);
    g.rig.run({{0, x}});
    // Counted while muted, when the noise state still holds a descriptor. Unmuting has to give
    // that one back, hence the count plus one below.
    const int32_t freeMuted = test::freeDescriptorCount(g.rig.context);
    g.set(g.mute, 1, 0.0);
    g.rig.run({{0, x}});
    EXPECT_EQ(test::freeDescriptorCount(g.rig.context), freeMuted + 1);
    g.set(g.mute, 1, 1.0);
    g.rig.run({{0, x}});
    // The first mute took seed 50, so muting again takes 51 and starts a new sequence. Two runs of
    // 16 samples came before, so the third starts at index 32.
    NoiseReference ref{51};
    for (size_t k = 0; k < 16; ++k)
        ASSERT_EQ(g.rig.out(0)[32 + k], ref.next());
}

TEST(CModGain, WholeProcessProducesOneChannel) {
    // Both channels are in group 0. The whole-process flag is set before the first block, and only
    // the first channel then produces output.
    GainRig g({{0, 0, 0}, {1, 0, 0}});
    g.rig.proc.isTerminalWhole = true;
    setStored(g.gain.storage, 0, {2.0});
    const std::vector<double> x = noise(32, 11);
    g.rig.run({{0, x}, {1, x}});
    EXPECT_EQ(g.rig.proc.outputCount, 1);
    EXPECT_EQ(g.rig.proc.channelCount(), 1);
    EXPECT_EQ(g.rig.out(0)[3], 2.0 * x[3]);
    EXPECT_TRUE(g.rig.out(1).empty());
}

// A heap table that counts the blocks a context takes.
struct CountingHeap {
    // The counter is shared and is not reset, so a test compares its value before and after
    // instead of expecting a fixed number. Releases are not counted.
    static inline int allocations = 0;
    static void* allocate(size_t size) {
        ++allocations;
        return std::malloc(size);
    }
    static void* allocateZeroed(size_t count, size_t size) {
        ++allocations;
        return std::calloc(count, size);
    }
    static void* reallocate(void* block, size_t size) {
        ++allocations;
        return std::realloc(block, size);
    }
    static void release(void* block) { std::free(block); }
};
const fft::AllocatorTable kCountingHeap = {&CountingHeap::allocate, &CountingHeap::allocateZeroed,
                                           &CountingHeap::reallocate, &CountingHeap::release};

TEST(CModGain, SteadyStepsAllocateNothingAndTakeNoNewBlocks) {
    // The context is declared first and is therefore destroyed last, after the module and the sink
    // that use it.
    CZEPTAContext context(kCountingHeap);
    CModGain gain;
    gain.setKernel(&context);
    CAudioProcessParamBinding factor, mute;
    setStored(factor.storage, 0, {0.5});
    setStored(mute.storage, 0, {0.0});
    gain.addBinding(0, false, &factor);
    gain.addBinding(1, false, &mute);
    gain.isSmoothUpdate = true;
    gain.crossfadeSeconds = 0.015;
    test::RecorderProcess sink(&context);
    // The recorder must not collect samples here, because its growing vectors would show up in the
    // allocation count.
    sink.keep = false;
    gain.addLink(&sink, 0, 0);
    {
        test::Feeder in(gain);
        std::vector<test::Feeder::Channel> layout;
        for (uint32_t k = 0; k < 8; ++k)
            layout.push_back({k, 0, 0});
        in.setLayout(44100.0, layout);
        const std::vector<double> x = noise(512, 13);
        // Runs one block over all eight channels. The measured loop calls it too, so pushing the
        // input and draining the sink must also run without allocating.
        auto block = [&] {
            for (uint32_t k = 0; k < 8; ++k)
                in.push(k, x);
            gain.processBlock();
            sink.processBlock();
        };
        // Warm-up: a mute fade in and out.
        for (double m : {1.0, 0.0}) {
            setStored(mute.storage, 0, {m});
            gain.paramSlots[1].changeMask = 1;
            gain.markParamsChanged();
            // Three blocks are 1536 frames, more than the 662 of a fade, so each fade is over
            // before the next change or the measurement begins.
            for (int i = 0; i < 3; ++i)
                block();
        }
        // The baseline is taken only after both fades, when the blocks they needed have already
        // been allocated.
        const int heapBefore = CountingHeap::allocations;
        test::AllocCounter counter;
        for (int i = 0; i < 8; ++i)
            block();
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(CountingHeap::allocations, heapBefore);
    }
    // The sink is destroyed before the gain, being declared later, so the link between them is cut
    // first.
    gain.unlinkAll();
}

TEST(CModAbs, OutputsAbsoluteValues) {
    Rig<CModAbs> rig({{0, 0, 0}, {1, 2, 0}});
    const std::vector<double> x = {-0.0, 0.0, -1.5, 2.25, -1e-300, 7.0};
    rig.run({{0, x}, {1, x}});
    for (uint32_t c : {0u, 1u}) {
        ASSERT_EQ(rig.out(c).size(), x.size());
        for (size_t k = 0; k < x.size(); ++k) {
            EXPECT_EQ(rig.out(c)[k], std::fabs(x[k]));
            // The sign bit needs its own check because -0.0 == 0.0 is true: an input of -0.0
            // passed on unchanged would satisfy the comparison above.
            EXPECT_FALSE(std::signbit(rig.out(c)[k]));
        }
    }
}

TEST(CModDenorm, ChannelsTakeConsecutiveSeedsAndRateChangesReseed) {
    Rig<CModDenorm> rig({{0, 0, 0}, {1, 0, 0}});
    CAudioEnv::setSeedCounter(7000);
    const std::vector<double> x = noise(40, 12);
    rig.run({{0, x}, {1, x}});
    // Each channel has a generator of its own, seeded in channel order: 7000 for channel 0 and
    // 7001 for channel 1.
    NoiseReference r0{7000}, r1{7001};
    for (size_t k = 0; k < x.size(); ++k) {
        ASSERT_EQ(rig.out(0)[k], r0.add(x[k]));
        ASSERT_EQ(rig.out(1)[k], r1.add(x[k]));
    }
    // Both channels get the same input, so any difference comes from their seeds.
    EXPECT_NE(rig.out(0), rig.out(1));
    const int32_t freeBefore = test::freeDescriptorCount(rig.context);
    // Only the sample rate changes; the channels stay the same. That alone is enough to make each
    // channel drop its state and take a new seed.
    rig.in->setLayout(48000.0, {{0, 0, 0}, {1, 0, 0}});
    rig.run({{0, x}, {1, x}});
    // The old state buffers went back: as many descriptors are free as before.
    EXPECT_EQ(test::freeDescriptorCount(rig.context), freeBefore);
    // The counter goes on from the first two seeds, so the channels now take 7002 and 7003. The
    // second run's samples start at index 40.
    NoiseReference s0{7002}, s1{7003};
    for (size_t k = 0; k < x.size(); ++k) {
        ASSERT_EQ(rig.out(0)[40 + k], s0.add(x[k]));
        ASSERT_EQ(rig.out(1)[40 + k], s1.add(x[k]));
    }
}

// A process that will not run again gives back the generator states its
// modules keep between steps (a muted gain's noise, each channel's denormal
// noise): the buffers in use are those before its first step.
TEST(CModulesRelease, NoiseStatesGoBackToTheContext) {
    const std::vector<double> x = noise(16, 10);
    {
        GainRig g;
        setStored(g.mute.storage, 0, {1.0});
        // Taken after the rig is built but before its first block. The muted gain then adds one
        // buffer, which releaseKernelState() must give back.
        const int32_t before = g.rig.context.buffersInUse();
        g.rig.run({{0, x}});
        ASSERT_EQ(g.rig.context.buffersInUse(), before + 1);
        g.rig.proc.releaseKernelState();
        EXPECT_EQ(g.rig.context.buffersInUse(), before);
    }
    {
        Rig<CModDenorm> rig({{0, 0, 0}, {1, 0, 0}});
        const int32_t before = rig.context.buffersInUse();
        rig.run({{0, x}, {1, x}});
        // The denormal module keeps one state buffer per channel, so two channels add two.
        ASSERT_EQ(rig.context.buffersInUse(), before + 2);
        rig.proc.releaseKernelState();
        EXPECT_EQ(rig.context.buffersInUse(), before);
    }
}

// Bypass with wet input on port 0 and dry input on port 1.
struct BypassRig {
    // The dry feeder exists only when `dryLayout` has channels; with an empty one, port 1 has no
    // input at all. Enable is slot 0 and solo is slot 1.
    BypassRig(std::vector<test::Feeder::Channel> wetLayout, std::vector<test::Feeder::Channel> dryLayout, bool smooth)
        : rig(wetLayout) {
        rig.proc.addBinding(0, false, &enable);
        rig.proc.addBinding(1, false, &solo);
        rig.proc.setUseAllParamGroups(true);
        rig.proc.isSmoothUpdate = smooth;
        rig.proc.crossfadeSeconds = 0.015;
        if (!dryLayout.empty()) {
            dry = std::make_unique<test::Feeder>(rig.proc, 1);
            dry->setLayout(44100.0, dryLayout);
        }
        for (const auto& c : wetLayout)
            channels.push_back(c.channel);
        for (const auto& c : dryLayout)
            dryChannels.push_back(c.channel);
    }
    // The dry feeder is attached to the process inside `rig`, so it has to go while that process
    // still exists.
    ~BypassRig() { dry.reset(); }
    // Runs a block: wet channel c holds c + 1, dry channel c holds −(c + 1).
    void run(int32_t frames) {
        // The sign tells wet from dry and the size tells the channel, so one output value shows
        // where it came from: -2 is dry channel 1.
        for (uint32_t c : channels)
            rig.in->push(c, constant(size_t(frames), c + 1.0));
        for (uint32_t c : dryChannels)
            dry->push(c, constant(size_t(frames), -(c + 1.0)));
        rig.proc.processBlock();
        rig.rec[0]->processBlock();
    }
    Rig<CModBypass> rig;
    CAudioProcessParamBinding enable, solo;
    std::unique_ptr<test::Feeder> dry;
    std::vector<uint32_t> channels, dryChannels;
};

// Accepts only the generator's two exact values. An empty vector is refused, so a channel that
// gave no output does not pass as noise.
bool isNoise(const std::vector<double>& y) {
    for (double v : y) {
        if (v != -1e-11 && v != 2e-11 - 1e-11)
            return false;
    }
    return !y.empty();
}

TEST(CModBypass, SoloAndEnableTable) {
    // Channels 0, 1, 2 in groups 0, 1, 2. Per channel: 'w' wet, 'd' dry,
    // 'n' noise.
    struct Case {
        const char* what;
        double enable;
        std::vector<std::vector<double>> solo; // per group, element values
        const char* expect;
    };
    // With a solo active, channels outside it turn to noise, and the soloed ones follow the enable
    // switch: wet at 0, dry at 1. The solo threshold is 0.5, so 0.5, 0.49, 1.0 gives "wnw". An
    // empty group gets no solo and no noise when the others are 0.
    const std::vector<Case> cases = {
        {"nothing", 0.0, {}, "www"},
        {"bypass", 1.0, {}, "ddd"},
        {"solo group 1", 0.0, {{0.0}, {1.0}, {0.0}}, "nwn"},
        {"solo group 1 bypassed", 1.0, {{0.0}, {1.0}, {0.0}}, "ndn"},
        {"solo groups 0 and 2", 0.0, {{0.5}, {0.49}, {1.0}}, "wnw"},
        {"solo everywhere", 0.0, {{1.0}, {1.0}, {1.0}}, "www"},
        {"a group without elements", 0.0, {{0.0}, {}, {0.0}}, "www"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BypassRig b({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, false);
        setStored(b.enable.storage, 0, {c.enable});
        b.solo.storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
        for (size_t g = 0; g < c.solo.size(); ++g) {
            // An empty entry still has to count as a group, so the group count is raised to
            // include it without storing elements. For index 1 it becomes 2.
            if (c.solo[g].empty())
                b.solo.storage.setGroupCount(int32_t(g) + 1);
            else
                setStored(b.solo.storage, uint32_t(g), c.solo[g]);
        }
        b.run(32);
        for (uint32_t ch = 0; ch < 3; ++ch) {
            const std::vector<double>& y = b.rig.out(ch);
            switch (c.expect[ch]) {
            case 'w':
                EXPECT_EQ(y, constant(32, ch + 1.0)) << ch;
                break;
            case 'd':
                EXPECT_EQ(y, constant(32, -(ch + 1.0))) << ch;
                break;
            default:
                EXPECT_TRUE(isNoise(y)) << ch;
            }
        }
    }
}

TEST(CModBypass, BypassWithoutDryChannelIsNoise) {
    // Port 1 carries channel 0 of another group only: channel 1 falls back
    // to the last channel of its own group, of which there is none.
    BypassRig b({{0, 0, 0}, {1, 1, 0}}, {{0, 0, 0}}, false);
    setStored(b.enable.storage, 0, {1.0});
    b.run(16);
    EXPECT_EQ(b.rig.out(0), constant(16, -1.0));
    EXPECT_TRUE(isNoise(b.rig.out(1)));
    // With no dry input connected at all, bypass gives noise as well, not the wet signal.
    BypassRig none({{0, 0, 0}}, {}, false);
    setStored(none.enable.storage, 0, {1.0});
    none.run(16);
    EXPECT_TRUE(isNoise(none.rig.out(0)));
}

TEST(CModBypass, SwitchCrossfadesOver662Samples) {
    BypassRig b({{0, 0, 0}}, {{0, 0, 0}}, true);
    setStored(b.enable.storage, 0, {0.0});
    // One block with bypass off lets the process settle on the wet value 1.0, the starting point
    // of the fade. That block is then cleared from the record, so index 0 below is the first
    // sample after the switch.
    b.run(64);
    b.rig.out(0).clear();
    setStored(b.enable.storage, 0, {1.0});
    b.rig.proc.paramSlots[0].changeMask = 1;
    b.rig.proc.markParamsChanged();
    // The fade is longer than a block: it takes all 512 samples of the first and 150 of the
    // second, so it must carry its position across.
    b.run(512);
    b.run(512);
    const std::vector<double>& y = b.rig.out(0);
    ASSERT_EQ(y.size(), 1024u);
    // The fade runs from wet 1.0 to dry -1.0 and is compared within a tolerance; from sample 662
    // on the output must be exactly the dry value.
    for (int32_t k = 0; k < 662; ++k)
        ASSERT_NEAR(y[k], crossfadeReference(1.0, -1.0, k, 662), 4e-12) << k;
    for (size_t k = 662; k < y.size(); ++k)
        ASSERT_EQ(y[k], -1.0) << k;
}

} // namespace
} // namespace brm::c_modules_test
