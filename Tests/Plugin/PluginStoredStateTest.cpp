// Morvelance.so through the test host: a program chunk and a bank chunk in
// which every stored float value is NaN or an infinity load, every host
// parameter stays finite and the output of a noise signal stays finite; a
// sine through every oversampling switch (1x, 2x, 4x, 8x, back to 1x) comes
// out finite and without a step between two samples beyond the settled
// output's own (plus the share of a crossfade).
#include "PluginTestSupport.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace brm::vsthost {
namespace plugin_stored_state_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kFrames = 512;

std::unique_ptr<VstInstance> ready(VstLibrary& library, int32_t channels, float rate = 48000.0f) {
    auto instance = VstInstance::create(library);
    if (!instance)
        return nullptr;
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(rate);
    instance->setBlockSize(kFrames);
    HostArrangement in(channels), out(channels);
    instance->dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(in.get()), out.get());
    instance->resume();
    return instance;
}

uint32_t u32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Every serialised float storage in a chunk's record (a stream string of
// printable text, then version 1, element size 1..64, data type 0 (float),
// 1..64 groups, each a count and its doubles, all inside the record) gets
// NaN, +infinity and −infinity in turn for its values. Returns how many
// values were replaced.
size_t poison(Bytes& raw) {
    const double bad[3] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
    size_t replaced = 0;
    for (size_t at = 0; at + 4 <= raw.size(); ++at) {
        const uint32_t length = u32At(raw, at);
        if (length < 1 || length > 256 || at + 4 + length + 16 > raw.size())
            continue;
        const auto name = raw.begin() + long(at + 4);
        if (!std::all_of(name, name + length, [](uint8_t c) { return c >= 0x20 && c < 0x7F; }))
            continue;
        size_t p = at + 4 + length;
        const uint32_t version = u32At(raw, p), size = u32At(raw, p + 4), type = u32At(raw, p + 8),
                       groups = u32At(raw, p + 12);
        if (version != 1 || size < 1 || size > 64 || type != 0 || groups < 1 || groups > 64)
            continue;
        p += 16;
        std::vector<size_t> values;
        bool fits = true;
        for (uint32_t g = 0; fits && g < groups; ++g) {
            if (p + 4 > raw.size()) {
                fits = false;
                break;
            }
            const uint64_t n = uint64_t(u32At(raw, p)) * size;
            p += 4;
            if (n > 65536 || p + n * 8 > raw.size()) {
                fits = false;
                break;
            }
            for (uint64_t i = 0; i < n; ++i, p += 8)
                values.push_back(p);
        }
        if (!fits)
            continue;
        for (size_t v : values)
            std::memcpy(raw.data() + v, &bad[replaced++ % 3], 8);
        at = p - 1;
    }
    return replaced;
}

// The chunk with its record replaced: 16 zero bytes, the id, the length and
// its Adler-32, then the zlib stream (the layout the plug-in writes).
Bytes repacked(const Bytes& chunk, const Bytes& raw) {
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), uLong(raw.size())), Z_OK);
    Bytes out(chunk.begin(), chunk.begin() + 20);
    const uint32_t length = uint32_t(raw.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(length >> (8 * i)));
    const uint32_t check = uint32_t(adler32(1, out.data() + 20, 4));
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(check >> (8 * i)));
    out.insert(out.end(), packed.begin(), packed.begin() + long(packedSize));
    return out;
}

TEST_F(PluginHostTest, ChunksHoldingValuesThatAreNotFiniteLoadAndTheOutputStaysFinite) {
    for (bool isProgram : {true, false}) {
        SCOPED_TRACE(isProgram ? "program" : "bank");
        auto instance = ready(library, 2);
        ASSERT_NE(instance, nullptr);
        vst::AEffect* e = instance->effect();
        const Bytes chunk = instance->getChunk(isProgram);
        ASSERT_GT(chunk.size(), 28u);
        Bytes raw(u32At(chunk, 20));
        uLongf rawSize = uLongf(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &rawSize, chunk.data() + 28, uLong(chunk.size() - 28)), Z_OK);
        ASSERT_EQ(rawSize, raw.size());
        ASSERT_GT(poison(raw), 20u);
        ASSERT_TRUE(instance->setChunk(repacked(chunk, raw), isProgram));
        for (int32_t i = 0; i < e->numParams; ++i)
            EXPECT_TRUE(std::isfinite(e->getParameter(e, i))) << i;

        PlanarBuffers<float> in(e->numInputs, kFrames), out(e->numOutputs, kFrames);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (int32_t block = 0; block < 64; ++block) {
            for (auto& channel : in.data)
                for (float& s : channel)
                    s = noise(random);
            instance->process(in.get(), out.get(), kFrames);
            for (const auto& channel : out.data)
                for (float s : channel)
                    ASSERT_TRUE(std::isfinite(s)) << block;
        }
        instance->suspend();
    }
}

// A 1 kHz sine of amplitude `a` on every input, "Oversmp" (host parameter 1)
// set to each of `settings` in turn for `blocks` blocks of kFrames: the
// output of each channel.
std::vector<std::vector<double>> sineThroughSettings(VstInstance& instance, double a,
                                                     const std::vector<float>& settings, int32_t blocks) {
    vst::AEffect* e = instance.effect();
    const double f = 1000.0, fs = 48000.0;
    PlanarBuffers<float> in(e->numInputs, kFrames), out(e->numOutputs, kFrames);
    std::vector<std::vector<double>> y(size_t(e->numOutputs));
    size_t n = 0;
    for (float value : settings) {
        e->setParameter(e, 1, value);
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t i = 0; i < kFrames; ++i, ++n) {
                const float x = float(a * std::sin(2.0 * M_PI * f * double(n) / fs));
                for (auto& channel : in.data)
                    channel[size_t(i)] = x;
            }
            instance.process(in.get(), out.get(), kFrames);
            for (size_t c = 0; c < y.size(); ++c)
                y[c].insert(y[c].end(), out.data[c].begin(), out.data[c].end());
        }
    }
    return y;
}

// A 1 kHz sine of amplitude 0.25 on both channels. At each switch the output
// crossfades from the old chain (while it still runs) to the dry input, and
// from that to the new chain once it has settled. The settled output of each
// setting (its last 16 blocks) moves by at most S between two samples, the
// dry sine by a·2·sin(π·f/fs); across a switch no step may exceed the largest
// of the three by more than a crossfade's share, 2·A'/720 for the 0.015 s
// fades at 48 kHz (A' = S / (2·sin(π·f/fs)), the larger amplitude), and no
// block of a played channel is silent.
TEST_F(PluginHostTest, OversamplingSwitchesLeaveASineWithoutAJump) {
    // Both filter types: linear-phase (the table's 502 frames at every
    // setting) and half-band (a reported latency of its own per setting).
    for (const char* filters : {"1", "0"}) {
        SCOPED_TRACE(std::string("lp-oversampling-enable ") + filters);
        OversamplingFilterSetting setting(filters);
        auto instance = ready(library, 2);
        ASSERT_NE(instance, nullptr);
        const double f = 1000.0, fs = 48000.0, a = 0.25;
        const int32_t blocksPerSetting = 64;
        // 1x, 2x, 4x, 8x, 1x, Auto (1x here), 8x, Auto
        const std::vector<float> settings = {0.25f, 0.5f, 0.75f, 1.0f, 0.25f, 0.0f, 1.0f, 0.0f};
        const std::vector<std::vector<double>> y = sineThroughSettings(*instance, a, settings, blocksPerSetting);
        const size_t segment = size_t(blocksPerSetting) * kFrames;
        const double slope = 2.0 * std::sin(M_PI * f / fs);
        // The two channels of the arrangement.
        for (size_t c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            for (double v : y[c])
                ASSERT_TRUE(std::isfinite(v));
            auto largestStep = [&](size_t from, size_t to) {
                double worst = 0.0;
                for (size_t k = from; k + 1 < to; ++k)
                    worst = std::max(worst, std::fabs(y[c][k + 1] - y[c][k]));
                return worst;
            };
            std::vector<double> settled;
            for (size_t s = 0; s < settings.size(); ++s)
                settled.push_back(largestStep((s + 1) * segment - 16 * kFrames, (s + 1) * segment));
            for (size_t s = 0; s + 1 < settings.size(); ++s) {
                ASSERT_GT(settled[s], 0.1 * a * slope) << "the sine comes through at setting " << s;
                const double S = std::max({settled[s], settled[s + 1], a * slope});
                const double bound = S * 1.01 + 2.0 * (S / slope) / 720.0;
                EXPECT_LE(largestStep((s + 1) * segment - 16 * kFrames, (s + 2) * segment), bound)
                    << "switch to setting " << s + 1;
            }
            int32_t silent = 0;
            for (size_t b = segment / kFrames; b < y[c].size() / kFrames; ++b)
                silent += std::all_of(y[c].begin() + ptrdiff_t(b * kFrames),
                                      y[c].begin() + ptrdiff_t((b + 1) * kFrames), [](double v) { return v == 0.0; });
            EXPECT_EQ(silent, 0);
        }
        instance->suspend();
    }
}

// A quiet 1 kHz sine (peak 0.02, below every band's threshold) with "1OGain"
// at +12 dB, so the processed output is four times the unprocessed input. An
// oversampling switch that runs the old and the new chain together and moves
// the output from one to the other keeps every block at the processed level;
// one that plays the unprocessed input between the chains drops to a quarter
// of it for several blocks. Each block's RMS across a switch must stay within
// 0.7 … 1.4 times the settled level (the mean of the last 16 blocks at each
// setting), which must itself be at least three times the input's.
// Disabled: the product's switch still passes the unprocessed input between
// two fades. The switch that runs both chains passes it but is off by
// default (CAudioWrapper::setChainSwitchEnabled says why); the adapter's
// thread tests run it with the setting on.
TEST_F(PluginHostTest, DISABLED_OversamplingSwitchesCrossfadeFromTheOldChainToTheNewOne) {
    for (const char* filters : {"1", "0"}) {
        SCOPED_TRACE(std::string("lp-oversampling-enable ") + filters);
        OversamplingFilterSetting setting(filters);
        auto instance = ready(library, 2);
        ASSERT_NE(instance, nullptr);
        vst::AEffect* e = instance->effect();
        const double a = 0.02;
        const int32_t blocksPerSetting = 48;
        e->setParameter(e, 7, 1.0f); // "1OGain": +12 dB
        // 1x, 8x, 1x, 2x
        const std::vector<float> settings = {0.25f, 1.0f, 0.25f, 0.5f};
        const std::vector<double> y = sineThroughSettings(*instance, a, settings, blocksPerSetting)[0];
        std::vector<double> rms;
        for (size_t b = 0; b < y.size() / kFrames; ++b) {
            double sum = 0.0;
            for (size_t i = b * kFrames; i < (b + 1) * kFrames; ++i)
                sum += y[i] * y[i];
            rms.push_back(std::sqrt(sum / kFrames));
        }
        const size_t per = size_t(blocksPerSetting);
        std::vector<double> settled;
        for (size_t s = 0; s < settings.size(); ++s) {
            double sum = 0.0;
            for (size_t b = (s + 1) * per - 16; b < (s + 1) * per; ++b)
                sum += rms[b];
            settled.push_back(sum / 16.0);
            ASSERT_GT(settled.back(), 3.0 * a / std::sqrt(2.0)) << "the gain is heard at setting " << s;
        }
        for (size_t s = 1; s < settings.size(); ++s) {
            const double low = 0.7 * std::min(settled[s - 1], settled[s]);
            const double high = 1.4 * std::max(settled[s - 1], settled[s]);
            int32_t outside = 0;
            for (size_t b = s * per; b < s * per + 24; ++b)
                outside += rms[b] < low || rms[b] > high;
            EXPECT_EQ(outside, 0) << "blocks off the processed level after the switch to setting " << s;
        }
        instance->suspend();
    }
}

// The audio thread (the test's thread, which calls process) across
// oversampling switches 1x → 2x → 4x → 8x → 1x, twice (the first time no
// setting but 1x has run on it since resume): no allocation and no release
// into the C heap in the 16 blocks after each switch, nor in steady blocks.
// Resume makes that so off the audio thread: the first resume of a
// configuration in the process builds and runs every oversampling chain once
// (the memory pool, the FIR design cache and its FFT plans warm) and reserves
// the kernel context's step buffers for the highest rate; a later resume of
// the same configuration reserves what that run took instead. So the switches
// are checked on the first instance, on one opened beside it, on one opened
// after every earlier instance closed, on one whose rate differs from the
// open instance's (a configuration of its own), and on a first and a further
// instance with the half-band IIR resampling filters the user can choose.
struct SwitchCase {
    const char* name;
    float earlierRate; ///< the rate of an instance opened before; 0: none
    bool earlierStaysOpen;
    float rate;
    /// The user's "lp-oversampling-enable" setting for the case's
    /// instances; null: none stored (linear-phase FIR resampling filters).
    const char* filters = nullptr;
};

const SwitchCase kSwitchCases[] = {
    {"the first instance", 0.0f, false, 48000.0f},
    {"an instance beside an open one", 48000.0f, true, 48000.0f},
    {"an instance after the earlier one closed", 48000.0f, false, 48000.0f},
    {"an instance at another rate than the open one", 48000.0f, true, 44100.0f},
    // Half-band IIR resampling filters: other stages, another pool demand.
    {"a first instance of its rate with half-band filters", 44100.0f, true, 48000.0f, "0"},
    {"an instance with half-band filters beside an open one", 48000.0f, true, 48000.0f, "0"},
};

void expectSwitchesNeitherAllocateNorFree(VstInstance& instance) {
    vst::AEffect* e = instance.effect();
    PlanarBuffers<float> in(e->numInputs, kFrames), out(e->numOutputs, kFrames);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    auto block = [&] {
        for (auto& channel : in.data)
            for (float& s : channel)
                s = noise(random);
        instance.process(in.get(), out.get(), kFrames);
    };
    const std::vector<float> settings = {0.25f, 0.5f, 0.75f, 1.0f, 0.25f};
    e->setParameter(e, 1, settings[0]);
    for (int32_t b = 0; b < 64; ++b)
        block();
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (size_t s = 1; s < settings.size(); ++s) {
            SCOPED_TRACE(std::to_string(cycle) + " switch " + std::to_string(s));
            e->setParameter(e, 1, settings[s]);
            // A failing count also prints where its first blocks came from.
            test::AllocCounter counter;
            test::AllocCounter::traceNext(3);
            for (int32_t b = 0; b < 16; ++b)
                block();
            // Both read before an assertion can allocate its message.
            const size_t allocations = counter.count(), releases = counter.releases();
            test::AllocCounter::traceNext(0);
            EXPECT_EQ(allocations, 0u);
            EXPECT_EQ(releases, 0u);
            for (int32_t b = 0; b < 32; ++b)
                block();
            counter.reset();
            test::AllocCounter::traceNext(3);
            for (int32_t b = 0; b < 16; ++b)
                block();
            const size_t steadyAllocations = counter.count(), steadyReleases = counter.releases();
            test::AllocCounter::traceNext(0);
            EXPECT_EQ(steadyAllocations, 0u) << "steady";
            EXPECT_EQ(steadyReleases, 0u) << "steady";
        }
    }
}

TEST_F(PluginHostTest, OversamplingSwitchesNeitherAllocateNorFreeOnTheAudioThread) {
    for (const SwitchCase& c : kSwitchCases) {
        SCOPED_TRACE(c.name);
        // A fresh load, so the first instance is the first of its
        // configuration in the process.
        library.close();
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
        std::unique_ptr<OversamplingFilterSetting> filters;
        if (c.filters != nullptr) {
            filters = std::make_unique<OversamplingFilterSetting>(c.filters);
            ASSERT_TRUE(filters->written());
        }
        std::unique_ptr<VstInstance> earlier;
        if (c.earlierRate > 0.0f) {
            earlier = ready(library, 2, c.earlierRate);
            ASSERT_NE(earlier, nullptr);
            if (!c.earlierStaysOpen) {
                earlier->suspend();
                earlier.reset();
            }
        }
        auto instance = ready(library, 2, c.rate);
        ASSERT_NE(instance, nullptr);
        expectSwitchesNeitherAllocateNorFree(*instance);
        instance->suspend();
        instance.reset();
        if (earlier)
            earlier->suspend();
    }
}

} // namespace
} // namespace plugin_stored_state_test
} // namespace brm::vsthost
