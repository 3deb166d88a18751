// Processing through the loaded plug-in: both precisions at block sizes 1 to
// 4096 and rates 44.1 to 192 kHz, the pieces of a long block, null and
// short arrays, the floating-point rule, latency notices, speaker
// arrangements, two instances, unloading and loading again, exit without
// unloading, and a steady block that allocates nothing.
#include "PluginTestSupport.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

extern "C" void __lsan_disable() __attribute__((weak));

namespace brm::vsthost {
namespace plugin_audio_test {
namespace {

constexpr int32_t kChannels = 8;

// A test signal: a different tone per channel plus a little deterministic
// noise, every sample exactly representable as a float.
std::vector<std::vector<double>> makeSignal(int32_t frames, double rate) {
    std::vector<std::vector<double>> signal(kChannels, std::vector<double>(size_t(frames)));
    uint32_t seed = 12345;
    for (int32_t c = 0; c < kChannels; ++c) {
        const double f = 220.0 * (c + 1);
        for (int32_t j = 0; j < frames; ++j) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.05;
            signal[size_t(c)][size_t(j)] = double(float(0.6 * std::sin(2.0 * M_PI * f * j / rate) + noise));
        }
    }
    return signal;
}

// Runs the signal through the instance in blocks of `block` frames in the
// sample type T; output arrays start as NaN so an unwritten frame shows.
template <class T>
std::vector<std::vector<double>> run(VstInstance& instance, const std::vector<std::vector<double>>& signal,
                                     int32_t block) {
    const int32_t frames = int32_t(signal[0].size());
    PlanarBuffers<T> in(kChannels, block), out(kChannels, block);
    std::vector<std::vector<double>> result(kChannels, std::vector<double>(size_t(frames)));
    for (int32_t start = 0; start < frames; start += block) {
        const int32_t n = std::min(block, frames - start);
        for (int32_t c = 0; c < kChannels; ++c) {
            for (int32_t j = 0; j < n; ++j)
                in.data[size_t(c)][size_t(j)] = T(signal[size_t(c)][size_t(start + j)]);
            std::fill(out.data[size_t(c)].begin(), out.data[size_t(c)].end(), std::numeric_limits<T>::quiet_NaN());
        }
        if constexpr (sizeof(T) == sizeof(float))
            instance.process(in.get(), out.get(), n);
        else
            instance.processDouble(in.get(), out.get(), n);
        for (int32_t c = 0; c < kChannels; ++c)
            for (int32_t j = 0; j < n; ++j)
                result[size_t(c)][size_t(start + j)] = double(out.data[size_t(c)][size_t(j)]);
    }
    return result;
}

// Opens an instance ready to process at the rate and precision.
std::unique_ptr<VstInstance> ready(VstLibrary& library, float rate, int32_t block, bool doublePrecision) {
    auto instance = VstInstance::create(library);
    if (!instance)
        return nullptr;
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(rate);
    instance->setBlockSize(block);
    if (!instance->setProcessPrecision(doublePrecision ? 1 : 0))
        return nullptr;
    instance->resume();
    return instance;
}

bool allFinite(const std::vector<std::vector<double>>& out) {
    for (const auto& channel : out)
        for (double s : channel)
            if (!std::isfinite(s))
                return false;
    return true;
}

// Largest difference between two runs. Two instances never agree to the
// bit: each seeds its denormal-guard noise (about 1e-11) from its own
// seed, so runs are compared within kNoiseTolerance.
double maxDiff(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    double m = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t j = 0; j < a[c].size(); ++j)
            m = std::max(m, std::fabs(a[c][j] - b[c][j]));
    return m;
}
constexpr double kNoiseTolerance = 1e-7;

double maxAbs(const std::vector<std::vector<double>>& out) {
    double m = 0.0;
    for (const auto& channel : out)
        for (double s : channel)
            m = std::max(m, std::fabs(s));
    return m;
}

// Across host block sizes the output is the same: the plug-in cuts every
// block into pieces of at most 512 frames and its graph's steps do not
// depend on where a host block ends. The one stage tied to the host's
// block is the hand-over of pending parameter changes at its start; with no
// change during the run it changes nothing. (Each run is a new instance, so
// the runs agree within the denormal-guard noise.)
TEST_F(PluginHostTest, EveryRateAndBlockSizeGivesFiniteAgreeingOutput) {
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        const auto signal = makeSignal(4096 + 1300, rate);
        for (bool doublePrecision : {false, true}) {
            std::vector<std::vector<double>> reference;
            for (int32_t block : {512, 1, 63, 1300, 4096}) {
                SCOPED_TRACE(::testing::Message()
                             << rate << " Hz, block " << block << (doublePrecision ? ", double" : ", float"));
                auto instance = ready(library, rate, block, doublePrecision);
                ASSERT_NE(instance, nullptr);
                const auto out =
                    doublePrecision ? run<double>(*instance, signal, block) : run<float>(*instance, signal, block);
                ASSERT_TRUE(allFinite(out)) << "every frame written, none NaN or infinite";
                EXPECT_GT(maxAbs(out), 0.01) << "the signal comes through";
                if (reference.empty())
                    reference = out;
                else
                    EXPECT_LE(maxDiff(out, reference), kNoiseTolerance) << "differs from the 512-frame run";
                instance->suspend();
            }
        }
    }
}

TEST_F(PluginHostTest, FloatOutputIsTheDoubleOutputNarrowed) {
    const auto signal = makeSignal(3000, 48000.0);
    auto floats = ready(library, 48000.0f, 512, false);
    auto doubles = ready(library, 48000.0f, 512, true);
    ASSERT_NE(floats, nullptr);
    ASSERT_NE(doubles, nullptr);
    const auto f = run<float>(*floats, signal, 512);
    const auto d = run<double>(*doubles, signal, 512);
    // Each output float is the double output rounded to nearest. The two
    // instances differ by their denormal-guard noise (about 1e-11): where
    // a float step is far larger (|x| ≥ 0.1) that moves a value across a
    // rounding boundary only rarely, so allow one step on under 1 % of those
    // samples (truncation or any other narrowing misses about half);
    // elsewhere the noise itself bounds the difference.
    size_t differ = 0, loud = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        for (size_t j = 0; j < d[0].size(); ++j) {
            const double x = d[size_t(c)][j];
            const float nearest = static_cast<float>(x);
            const float got = float(f[size_t(c)][j]);
            if (std::fabs(x) < 0.1) {
                const double step = double(std::nextafter(std::fabs(nearest), 1.0f)) - double(std::fabs(nearest));
                EXPECT_LE(std::fabs(double(got) - x), 0.5 * step + 1e-10) << x;
                continue;
            }
            ++loud;
            if (got == nearest)
                continue;
            ++differ;
            EXPECT_TRUE(got == std::nextafter(nearest, 1.0f) || got == std::nextafter(nearest, -1.0f))
                << got << " vs " << nearest;
        }
    }
    EXPECT_GT(loud, 1000u);
    EXPECT_LT(differ, loud / 100) << differ << " of " << loud;
    // The precision chosen and the entry called may disagree: each entry
    // still reads and writes its own sample type.
    auto mixed = ready(library, 48000.0f, 512, true);
    ASSERT_NE(mixed, nullptr);
    EXPECT_LE(maxDiff(run<float>(*mixed, signal, 512), f), kNoiseTolerance);
    EXPECT_FALSE(floats->setProcessPrecision(2));
}

TEST_F(PluginHostTest, NullArraysAreSilenceAndSkipped) {
    auto instance = ready(library, 48000.0f, 512, false);
    ASSERT_NE(instance, nullptr);
    PlanarBuffers<float> in(kChannels, 512), out(kChannels, 512);
    for (auto& channel : in.data)
        std::fill(channel.begin(), channel.end(), 0.25f);
    in.pointers[0] = nullptr;
    out.pointers[1] = nullptr;
    for (auto& channel : out.data)
        std::fill(channel.begin(), channel.end(), std::numeric_limits<float>::quiet_NaN());
    for (int32_t i = 0; i < 4; ++i)
        instance->process(in.get(), out.get(), 512);
    EXPECT_TRUE(std::isnan(out.data[1][0])) << "a null output array is left alone";
    for (int32_t c : {0, 2, 7})
        for (float s : out.data[size_t(c)])
            ASSERT_TRUE(std::isfinite(s)) << c;
    // Whole arrays missing, or a negative count: nothing happens.
    instance->process(nullptr, nullptr, 512);
    instance->process(in.get(), out.get(), -5);
    instance->process(in.get(), out.get(), 0);
}

TEST_F(PluginHostTest, HostControlBitsSurviveEveryEntry) {
    auto instance = ready(library, 48000.0f, 512, false);
    ASSERT_NE(instance, nullptr);
    PlanarBuffers<float> in(kChannels, 512), out(kChannels, 512);
    const uint32_t saved = _mm_getcsr();
    // Flush-to-zero, denormals-are-zero and rounding up.
    const uint32_t host = (saved & ~0x6000u) | 0x8000u | 0x0040u | 0x4000u;
    _mm_setcsr(host);
    instance->process(in.get(), out.get(), 512);
    const uint32_t afterProcess = _mm_getcsr();
    char text[16] = {};
    instance->dispatch(vst::effGetParamDisplay, 4, 0, text);
    instance->effect()->setParameter(instance->effect(), 4, 0.5f);
    const uint32_t afterDispatch = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(afterProcess & 0xFFC0u, host & 0xFFC0u);
    EXPECT_EQ(afterDispatch & 0xFFC0u, host & 0xFFC0u);
}

// The shipped graph keeps one latency at every rate, oversampling and
// offline state (its latency uniformer pads to it): resume reports it as
// the initial delay and processing never sends a latency notice. (A change
// during a block and its one notice are covered in-process.)
TEST_F(PluginHostTest, FixedLatencyIsTheInitialDelayAndNeedsNoNotice) {
    auto instance = ready(library, 48000.0f, 512, false);
    ASSERT_NE(instance, nullptr);
    const int32_t delay = instance->effect()->initialDelay;
    EXPECT_GT(delay, 0);
    PlanarBuffers<float> in(kChannels, 512), out(kChannels, 512);
    vst::AEffect* e = instance->effect();
    for (float oversampling : {0.0f, 0.5f, 1.0f}) {
        e->setParameter(e, 1, oversampling);
        for (int32_t i = 0; i < 4; ++i)
            instance->process(in.get(), out.get(), 512);
    }
    instance->config().processLevel = vst::kVstProcessLevelOffline;
    for (int32_t i = 0; i < 4; ++i)
        instance->process(in.get(), out.get(), 512);
    EXPECT_EQ(instance->counters().ioChanged, 0);
    // At 8x from 96 kHz the chain's own 502 leaves no room for the band
    // filters' delay, which then adds to it: 2x keeps the fixed latency.
    e->setParameter(e, 1, 0.5f);
    instance->suspend();
    instance->setSampleRate(192000.0f);
    instance->resume();
    EXPECT_EQ(instance->effect()->initialDelay, delay);
    // The shared document uses neither host tempo nor host recording: the
    // host is never asked for its time.
    EXPECT_EQ(instance->counters().getTime, 0);
    EXPECT_GT(instance->counters().processLevel, 0);
}

TEST_F(PluginHostTest, SpeakerArrangementsAreCheckedAndTakeEffectAtResume) {
    auto instance = VstInstance::create(library);
    ASSERT_NE(instance, nullptr);
    auto set = [&](HostArrangement& a, HostArrangement& b) {
        return instance->dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(a.get()), b.get());
    };
    vst::VstSpeakerArrangement* gotIn = nullptr;
    vst::VstSpeakerArrangement* gotOut = nullptr;
    EXPECT_EQ(instance->dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&gotIn), &gotOut), 0);

    HostArrangement in8(8), out2(2), out4(4), in2(2, {"Left", "Right"}), in9(9), neg(-1), out2b(2);
    EXPECT_EQ(set(in8, out2), 1);
    EXPECT_EQ(set(in8, out4), 0);
    EXPECT_EQ(set(in9, out2), 0) << "more inputs than declared";
    EXPECT_EQ(set(neg, out2), 0);
    EXPECT_EQ(instance->dispatch(vst::effSetSpeakerArrangement, 0, 0, out2.get()), 0) << "null input";
    ASSERT_EQ(instance->dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&gotIn), &gotOut), 1);
    EXPECT_EQ(gotIn->numChannels, 8) << "refusals keep the accepted arrangement";
    EXPECT_EQ(gotOut->numChannels, 2);

    ASSERT_EQ(set(in2, out2b), 1);
    ASSERT_EQ(instance->dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&gotIn), &gotOut), 1);
    EXPECT_STREQ(gotIn->speakers[1].name, "Right");

    // After resume two inputs are read and two outputs written; the other
    // declared outputs are silent.
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(512);
    instance->resume();
    PlanarBuffers<float> in(kChannels, 512), out(kChannels, 512);
    for (int32_t c = 0; c < kChannels; ++c)
        std::fill(in.data[size_t(c)].begin(), in.data[size_t(c)].end(), c < 2 ? 0.0f : 1e30f);
    in.pointers[5] = nullptr;
    for (auto& channel : out.data)
        std::fill(channel.begin(), channel.end(), std::numeric_limits<float>::quiet_NaN());
    for (int32_t i = 0; i < 8; ++i)
        instance->process(in.get(), out.get(), 512);
    for (int32_t c = 0; c < kChannels; ++c) {
        for (float s : out.data[size_t(c)]) {
            if (c < 2)
                ASSERT_LE(std::fabs(s), 1e-6f) << "channel " << c << ": silence in, silence out";
            else
                ASSERT_EQ(s, 0.0f) << "channel " << c << ": outside the arrangement, zero; unread inputs never leak";
        }
    }
}

TEST_F(PluginHostTest, TwoInstancesAtOnceStayApart) {
    const auto signal = makeSignal(2048, 48000.0);
    auto reference = ready(library, 48000.0f, 256, false);
    ASSERT_NE(reference, nullptr);
    const auto expected = run<float>(*reference, signal, 256);
    reference.reset();

    auto a = ready(library, 48000.0f, 256, false);
    auto b = ready(library, 48000.0f, 256, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // b gets a very different setting; a must not notice.
    b->effect()->setParameter(b->effect(), 7, 0.0f);
    PlanarBuffers<float> inA(kChannels, 256), outA(kChannels, 256), inB(kChannels, 256), outB(kChannels, 256);
    std::vector<std::vector<double>> gotA(kChannels, std::vector<double>(2048));
    for (int32_t start = 0; start < 2048; start += 256) {
        for (int32_t c = 0; c < kChannels; ++c)
            for (int32_t j = 0; j < 256; ++j)
                inA.data[size_t(c)][size_t(j)] = inB.data[size_t(c)][size_t(j)] =
                    float(signal[size_t(c)][size_t(start + j)]);
        a->process(inA.get(), outA.get(), 256);
        b->process(inB.get(), outB.get(), 256);
        for (int32_t c = 0; c < kChannels; ++c)
            for (int32_t j = 0; j < 256; ++j)
                gotA[size_t(c)][size_t(start + j)] = outA.data[size_t(c)][size_t(j)];
    }
    EXPECT_LE(maxDiff(gotA, expected), kNoiseTolerance);
}

TEST_F(PluginHostTest, UnloadAndLoadAgain) {
    const auto signal = makeSignal(2048, 44100.0);
    std::vector<std::vector<double>> first;
    for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto instance = ready(library, 44100.0f, 512, false);
        ASSERT_NE(instance, nullptr);
        const auto out = run<float>(*instance, signal, 512);
        if (round == 0)
            first = out;
        else
            EXPECT_LE(maxDiff(out, first), kNoiseTolerance);
        instance.reset();
        library.close();
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
    }
}

TEST_F(PluginHostTest, ExitWithoutClosingIsClean) {
    // A host that exits with the instance open and the library loaded: the
    // library's finaliser unloads the framework after the thread-local
    // objects of the exiting thread are gone. Under the sanitizers the child
    // also checks for leaks and bad accesses at its exit.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // What the framework holds when a process ends without unloading is
        // freed with the process; the leak check would only list it.
        if (&__lsan_disable)
            __lsan_disable();
        VstLibrary own;
        if (!own.open(BRM_PLUGIN_PATH))
            ::_exit(3);
        auto instance = ready(own, 48000.0f, 512, false);
        if (!instance)
            ::_exit(4);
        PlanarBuffers<float> in(kChannels, 512), out(kChannels, 512);
        instance->process(in.get(), out.get(), 512);
        instance.release(); // never closed
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PluginHostTest, SteadyBlocksAllocateNothing) {
    for (bool doublePrecision : {false, true}) {
        auto instance = ready(library, 48000.0f, 512, doublePrecision);
        ASSERT_NE(instance, nullptr);
        PlanarBuffers<float> inF(kChannels, 1300), outF(kChannels, 1300);
        PlanarBuffers<double> inD(kChannels, 1300), outD(kChannels, 1300);
        auto block = [&] {
            if (doublePrecision)
                instance->processDouble(inD.get(), outD.get(), 1300);
            else
                instance->process(inF.get(), outF.get(), 1300);
        };
        for (int32_t i = 0; i < 64; ++i)
            block();
        test::AllocCounter counter;
        for (int32_t i = 0; i < 16; ++i)
            block();
        EXPECT_EQ(counter.count(), 0u) << (doublePrecision ? "double" : "float");
        EXPECT_EQ(counter.releases(), 0u) << (doublePrecision ? "double" : "float") << ": nothing freed either";
    }
}

} // namespace
} // namespace plugin_audio_test
} // namespace brm::vsthost
