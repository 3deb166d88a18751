// The latency uniformer's count of the band and half-band filters' delay
// while the host processes, in-process over the product's shared document:
//  - in real time the audio thread hands every count to the background
//    worker (program changes between blocks, which move the band layout,
//    make none on the audio thread) and the instance's latency reaches what
//    a resume with the same state reports, within a bounded number of
//    blocks;
//  - offline the count is made in the block, so the latency is right from
//    the block that applies a change;
//  - the worker runs while an instance lives and stops with the last one.
#include "App/AppStartup.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Host/CAudioWrapperVST.h"
#include "Core/Application/Application.h"

#include "AdapterDataFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_audio_wrapper_vst_latency_count_test {
namespace {

namespace vst = platform::vst;

intptr_t realtimeHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

intptr_t offlineHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst::audioMasterGetCurrentProcessLevel)
        return vst::kVstProcessLevelOffline;
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

constexpr int32_t kFrames = 64;
constexpr int32_t kOversamplingParam = 1;
// "1OGain" … "4OGain": the groups' output gains a host automates.
constexpr int32_t kGroupGainParams[] = {7, 13, 19, 25};

struct Buffers {
    std::vector<std::vector<float>> in = std::vector<std::vector<float>>(8, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out = std::vector<std::vector<float>>(8, std::vector<float>(kFrames));
    std::vector<float*> inputs, outputs;
    Buffers() {
        for (auto& b : in)
            inputs.push_back(b.data());
        for (auto& b : out)
            outputs.push_back(b.data());
    }
};

/// An instance and its state: rate, "Oversmp", program.
struct State {
    float rate = 48000.0f;
    float oversampling = 0.25f; // "1x"
    int32_t program = 0;
};

/// Two programs whose resumed latencies differ at 96 kHz, 8x (the band
/// filters' delay is then added to the report): their band layouts differ.
struct Pair {
    State from, to;
    uint32_t fromLatency = 0, toLatency = 0;
};

class LatencyCountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useTemporaryDataFolders("brm-latency-count", s_root);
        ASSERT_FALSE(HasFatalFailure());
        unloadLibrary();
        installStartupServices(productResources());
        ASSERT_TRUE(libraryAttach());
    }
    static void TearDownTestSuite() {
        unloadLibrary();
        std::error_code ignored;
        std::filesystem::remove_all(s_root, ignored);
    }
    void TearDown() override {
        for (vst::AEffect* e : m_effects)
            close(e);
        m_effects.clear();
    }

    vst::AEffect* create(const State& s, vst::HostCallback host = &realtimeHost) {
        vst::AEffect* e = CAudioWrapperVST::createEffect(host);
        if (!e)
            return nullptr;
        m_effects.push_back(e);
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, s.rate);
        e->dispatcher(e, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        e->dispatcher(e, vst::effSetProgram, 0, s.program, nullptr, 0.0f);
        e->setParameter(e, kOversamplingParam, s.oversampling);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        return e;
    }
    void close(vst::AEffect* e) {
        e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    }
    void closeAll() { TearDown(); }
    static uint32_t latencyOf(vst::AEffect* e) {
        return static_cast<CAudioWrapperVST*>(static_cast<vst::AudioEffect*>(e->object))->env()->latency();
    }
    /// The latency a resume with this state reports (its count made there).
    uint32_t resumedLatency(const State& s) {
        vst::AEffect* e = create(s);
        Buffers buffers;
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
        const uint32_t latency = latencyOf(e);
        close(e);
        m_effects.pop_back();
        return latency;
    }

    Pair differingPrograms() {
        vst::AEffect* probe = create(State());
        const int32_t programs = probe ? probe->numPrograms : 0;
        closeAll();
        Pair p;
        p.from.rate = p.to.rate = 96000.0f;
        p.from.oversampling = p.to.oversampling = 1.0f;
        p.from.program = 0;
        p.fromLatency = resumedLatency(p.from);
        for (int32_t program = 1; program < programs; ++program) {
            p.to.program = program;
            p.toLatency = resumedLatency(p.to);
            if (p.toLatency != p.fromLatency)
                break;
        }
        return p;
    }

    static std::string s_root;
    std::vector<vst::AEffect*> m_effects;
};

std::string LatencyCountTest::s_root;

TEST_F(LatencyCountTest, InRealTimeTheAudioThreadHandsEveryCountToTheWorker) {
    vst::AEffect* e = create(State());
    ASSERT_NE(e, nullptr);
    const int32_t programs = e->numPrograms;
    Buffers buffers;
    const uint64_t countsBefore = realtimeDelayComputations();
    const uint64_t runsBefore = CBackgroundWorker::runCount();
    // A second of 64-frame blocks; every 40th block changes the program
    // (band counts, frequencies, widths and gains move, and with them the
    // delay counted), the groups' output gains automated meanwhile.
    for (int32_t block = 0; block < 800; ++block) {
        e->setParameter(e, kGroupGainParams[block % 4], float(0.5 + 0.4 * std::sin(0.01 * block)));
        if (block % 40 == 39)
            e->dispatcher(e, vst::effSetProgram, 0, (block / 40) % programs, nullptr, 0.0f);
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
        if (block % 16 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(realtimeDelayComputations() - countsBefore, 0u);
    EXPECT_GT(CBackgroundWorker::runCount() - runsBefore, 0u);
}

TEST_F(LatencyCountTest, ALayoutChangedInRealTimeReachesTheResumedReportWithinBlocks) {
    const Pair p = differingPrograms();
    ASSERT_NE(p.fromLatency, p.toLatency) << "no two programs differ in their latency at 96 kHz, 8x";

    vst::AEffect* e = create(p.from);
    Buffers buffers;
    for (int32_t block = 0; block < 100; ++block)
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
    EXPECT_EQ(latencyOf(e), p.fromLatency);
    const uint64_t countsBefore = realtimeDelayComputations();
    e->dispatcher(e, vst::effSetProgram, 0, p.to.program, nullptr, 0.0f);
    // Blocks at about the pace of real time (64 frames at 96 kHz: 0.67 ms):
    // the worker polls every 5 ms, and the program's own switch fades take
    // tens of milliseconds.
    // The worker may run late on a loaded machine: the wait ends at the
    // switch, or after a minute, far beyond what the switch takes.
    int32_t reached = -1;
    const auto since = std::chrono::steady_clock::now();
    for (int32_t block = 0; reached < 0 && std::chrono::steady_clock::now() - since < std::chrono::seconds(60);
         ++block) {
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
        if (latencyOf(e) == p.toLatency)
            reached = block;
        std::this_thread::sleep_for(std::chrono::microseconds(600));
    }
    std::printf("program %d -> %d at 96 kHz, 8x: latency %u -> %u after %d blocks\n", p.from.program, p.to.program,
                p.fromLatency, p.toLatency, reached);
    ASSERT_GE(reached, 0) << "latency " << latencyOf(e) << ", resumed with the program " << p.toLatency;
    EXPECT_EQ(realtimeDelayComputations() - countsBefore, 0u);
    EXPECT_LT(reached, 300);
    // And it stays there.
    for (int32_t block = 0; block < 200; ++block)
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
    EXPECT_EQ(latencyOf(e), p.toLatency);
}

TEST_F(LatencyCountTest, OfflineTheCountIsMadeInTheBlockThatAppliesTheChange) {
    const Pair p = differingPrograms();
    ASSERT_NE(p.fromLatency, p.toLatency);

    vst::AEffect* e = create(p.from, &offlineHost);
    Buffers buffers;
    for (int32_t block = 0; block < 10; ++block)
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
    EXPECT_EQ(latencyOf(e), p.fromLatency);
    // The program's values reach the graph in the next block, and the count
    // with them; whatever else the switch still does later, the latency that
    // block reports is the one it keeps.
    e->dispatcher(e, vst::effSetProgram, 0, p.to.program, nullptr, 0.0f);
    std::vector<uint32_t> seen;
    for (int32_t block = 0; block < 400; ++block) {
        e->processReplacing(e, buffers.inputs.data(), buffers.outputs.data(), kFrames);
        if (seen.empty() || seen.back() != latencyOf(e))
            seen.push_back(latencyOf(e));
    }
    EXPECT_EQ(seen.back(), p.toLatency);
    // No report on the way that neither state has.
    for (const uint32_t latency : seen)
        EXPECT_TRUE(latency == p.fromLatency || latency == p.toLatency) << latency;
}

TEST_F(LatencyCountTest, TheWorkerRunsWhileAnInstanceLivesAndStopsWithTheLast) {
    closeAll();
    EXPECT_FALSE(CBackgroundWorker::isRunning());
    EXPECT_EQ(CBackgroundWorker::jobCount(), 0);
    vst::AEffect* a = create(State());
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(CBackgroundWorker::isRunning());
    const int32_t perInstance = CBackgroundWorker::jobCount();
    EXPECT_GT(perInstance, 0);
    vst::AEffect* b = create(State());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CBackgroundWorker::jobCount(), 2 * perInstance);
    close(a);
    m_effects.erase(m_effects.begin());
    EXPECT_TRUE(CBackgroundWorker::isRunning());
    EXPECT_EQ(CBackgroundWorker::jobCount(), perInstance);
    closeAll();
    EXPECT_FALSE(CBackgroundWorker::isRunning());
    EXPECT_EQ(CBackgroundWorker::jobCount(), 0);
    // And starts again with the next.
    ASSERT_NE(create(State()), nullptr);
    EXPECT_TRUE(CBackgroundWorker::isRunning());
}

} // namespace
} // namespace brm::c_audio_wrapper_vst_latency_count_test
