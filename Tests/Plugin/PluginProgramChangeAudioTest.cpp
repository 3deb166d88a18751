// Program changes while a signal plays: a −20 dBFS sine through the loaded
// plug-in in 64-frame blocks at 48 kHz, the factory programs changed between
// blocks about 20 times a second, as a person auditioning programs during
// playback does. A block whose every output sample is exactly zero is a
// dropout unless the program itself silences the sine (measured first, each
// program held until it settles).
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace brm::vsthost {
namespace plugin_program_change_audio_test {
namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 64;

class SinePlayer {
public:
    explicit SinePlayer(VstInstance& instance)
        : m_instance(instance), m_in(instance.effect()->numInputs, kBlock),
          m_out(instance.effect()->numOutputs, kBlock) {}

    // The output of the last block.
    const PlanarBuffers<float>& output() const { return m_out; }

    // One block of the sine (1 kHz, peak 0.1, on every input); whether every
    // output sample came back exactly zero.
    bool playSilent() {
        for (int32_t j = 0; j < kBlock; ++j) {
            const float s = float(0.1 * std::sin(2.0 * M_PI * 1000.0 * double(m_frame + j) / double(kRate)));
            for (auto& channel : m_in.data)
                channel[size_t(j)] = s;
        }
        m_frame += kBlock;
        m_instance.process(m_in.get(), m_out.get(), kBlock);
        for (const auto& channel : m_out.data)
            for (float s : channel)
                if (s != 0.0f)
                    return false;
        return true;
    }

private:
    VstInstance& m_instance;
    PlanarBuffers<float> m_in, m_out;
    int64_t m_frame = 0;
};

// An instance playing the sine, with the factory programs that pass it once
// settled (half a second each) and each one's "Oversmp" (host parameter 1) as
// shown.
struct ProgramRun {
    std::unique_ptr<VstInstance> instance;
    std::unique_ptr<SinePlayer> player;
    std::vector<int32_t> passing;
    std::vector<std::string> oversampling;

    bool open(VstLibrary& library) {
        instance = VstInstance::create(library);
        if (!instance)
            return false;
        instance->dispatch(vst::effOpen);
        instance->setSampleRate(kRate);
        instance->setBlockSize(kBlock);
        instance->resume();
        player = std::make_unique<SinePlayer>(*instance);
        for (int32_t p = 0; p < instance->effect()->numPrograms; ++p) {
            instance->dispatch(vst::effSetProgram, 0, p);
            char shown[64] = {};
            instance->dispatch(vst::effGetParamDisplay, 1, 0, shown);
            oversampling.emplace_back(shown);
            int32_t silent = 0;
            for (int32_t b = 0; b < 375; ++b)
                silent += player->playSilent() && b >= 250;
            if (silent == 0)
                passing.push_back(p);
        }
        return passing.size() > 1;
    }

    // 20 changes a second over `programs` (every 37 blocks, 60 changes):
    // the count of silent blocks, and where the first of them fell.
    int32_t silentBlocks(const std::vector<int32_t>& programs, std::string& where) {
        int32_t silent = 0;
        for (int32_t change = 0; change < 60; ++change) {
            const int32_t p = programs[size_t(change) % programs.size()];
            instance->dispatch(vst::effSetProgram, 0, p);
            for (int32_t b = 0; b < 37; ++b)
                if (player->playSilent()) {
                    ++silent;
                    if (where.size() < 400)
                        where += " program " + std::to_string(p) + " block " + std::to_string(b) + ";";
                }
        }
        return silent;
    }
};

// Every factory program that passes the sine, changed between blocks, with
// the oversampling factor the same in all of them (a program that sets
// another factor is left out: see the next test). The test sees 0 silent
// blocks; neither the new values' crossfades nor the kernel context's buffers
// silence a block.
TEST_F(PluginHostTest, ProgramChangesDuringPlaybackLeaveNoSilentBlock) {
    ProgramRun run;
    ASSERT_TRUE(run.open(library));
    std::vector<int32_t> programs;
    for (int32_t p : run.passing)
        if (run.oversampling[size_t(p)] == run.oversampling[size_t(run.passing[0])])
            programs.push_back(p);
    ASSERT_GT(programs.size(), 1u);
    std::string where;
    EXPECT_EQ(run.silentBlocks(programs, where), 0) << where;
    run.instance->suspend();
}

// The same with every passing program, among them "Mastering Compression",
// which sets 2x oversampling: each change into or out of it switches the
// factor. Faded to silence while the new chain settled, the switch gave about
// 25 silent blocks of 64 frames (290 in all).
TEST_F(PluginHostTest, ProgramChangesThatSwitchOversamplingLeaveNoSilentBlock) {
    ProgramRun run;
    ASSERT_TRUE(run.open(library));
    std::string where;
    EXPECT_EQ(run.silentBlocks(run.passing, where), 0) << where;
    run.instance->suspend();
}

// A program changed while the sine plays ends where a resume with that
// program gives: one instance changes programs between blocks, the other
// takes each one while suspended and resumes; after a second of the sine
// their outputs agree (the values that did not change are not handed over
// again, band modules are built over several blocks and take their first
// values before they play, and none of that may leave a value behind).
TEST_F(PluginHostTest, AProgramChangedDuringPlaybackSettlesWhereAResumeWithItDoes) {
    std::unique_ptr<VstInstance> playing = VstInstance::create(library), resumed = VstInstance::create(library);
    ASSERT_TRUE(playing && resumed);
    for (VstInstance* instance : {playing.get(), resumed.get()}) {
        instance->dispatch(vst::effOpen);
        instance->setSampleRate(kRate);
        instance->setBlockSize(kBlock);
        instance->resume();
    }
    SinePlayer changed(*playing), fresh(*resumed);
    const int32_t programs = playing->effect()->numPrograms;
    ASSERT_GT(programs, 5);
    for (int32_t p : {5, 0, 3 % programs, programs - 1, 1, 0}) {
        SCOPED_TRACE(p);
        playing->dispatch(vst::effSetProgram, 0, p);
        resumed->suspend();
        resumed->dispatch(vst::effSetProgram, 0, p);
        resumed->resume();
        for (int32_t b = 0; b < 750; ++b) {
            changed.playSilent();
            fresh.playSilent();
        }
        float worst = 0.0f;
        for (size_t c = 0; c < changed.output().data.size(); ++c)
            for (size_t j = 0; j < size_t(kBlock); ++j)
                worst = std::max(worst, std::fabs(changed.output().data[c][j] - fresh.output().data[c][j]));
        EXPECT_LT(worst, 1e-4f);
    }
    playing->suspend();
    resumed->suspend();
}

} // namespace
} // namespace plugin_program_change_audio_test
} // namespace brm::vsthost
