// The latency uniformer's count of the band and half-band filters' delay
// while the host processes, in-process over the product's shared document:
//  - in real time the audio thread hands every count to the background
//    worker (program changes between blocks, which move the band layout,
//    make none on the audio thread) and the instance's latency reaches what
//    a resume with the same state reports, within a bounded number of
//    blocks;
//  - offline the count is made in the block, so the latency is right from
//    the block that applies a change;
//  - the worker runs while an instance lives and stops with the last one,
//    and the response cache its counts share lives as long;
//  - the shared cache gives every layout the count it gets without one,
//    whichever layout filled it.
#include "App/AppStartup.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Host/CAudioWrapperVST.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include "AdapterDataFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_EQ(sharedDelayCacheUsers(), 0);
    vst::AEffect* a = create(State());
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(CBackgroundWorker::isRunning());
    const int32_t perInstance = CBackgroundWorker::jobCount();
    EXPECT_GT(perInstance, 0);
    // Every uniformer's job holds the one cache.
    const int32_t cacheUsers = sharedDelayCacheUsers();
    EXPECT_GT(cacheUsers, 0);
    vst::AEffect* b = create(State());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CBackgroundWorker::jobCount(), 2 * perInstance);
    EXPECT_EQ(sharedDelayCacheUsers(), 2 * cacheUsers);
    close(a);
    m_effects.erase(m_effects.begin());
    EXPECT_TRUE(CBackgroundWorker::isRunning());
    EXPECT_EQ(CBackgroundWorker::jobCount(), perInstance);
    EXPECT_EQ(sharedDelayCacheUsers(), cacheUsers);
    closeAll();
    EXPECT_FALSE(CBackgroundWorker::isRunning());
    EXPECT_EQ(CBackgroundWorker::jobCount(), 0);
    // Freed with the last instance: a host that unloads the library now
    // leaves nothing behind.
    EXPECT_EQ(sharedDelayCacheUsers(), 0);
    // And starts again with the next.
    ASSERT_NE(create(State()), nullptr);
    EXPECT_TRUE(CBackgroundWorker::isRunning());
}

// The shipped designs the uniformer counts (its document's band, steep and
// soft filter arrays and indices).
const CAudioFilterGen* latencyCountGen(const char* path, int32_t index) {
    auto* array = dynamic_cast<CAudioFilterGenArray*>(CObject::sharedRoot()->resolvePath(CString(path)));
    return array != nullptr ? array->getGen(index) : nullptr;
}

TEST_F(LatencyCountTest, ACacheFilledByAnyLayoutGivesEachTheCountItGetsWithoutOne) {
    const CAudioFilterGen* band = latencyCountGen("shared::audio.fltarray.bandpass", 4);
    const CAudioFilterGen* steep = latencyCountGen("shared::audio.fltarray.hbf-steep5", 4);
    const CAudioFilterGen* soft = latencyCountGen("shared::audio.fltarray.hbf-soft", 2);
    ASSERT_NE(band, nullptr);
    ASSERT_NE(steep, nullptr);
    ASSERT_NE(soft, nullptr);
    CNamedIntMap valueIndex;
    const char* const names[] = {"freq", "gain", "bw"};
    for (int32_t i = 0; i < 3; ++i)
        valueIndex.get(names[i])->value = i;

    // What instances' layouts differ in, one thing at a time: the rate, the
    // octaves (steep only at 2x, both half-band designs beyond), the band
    // count, one band's frequency, the width, the gains, the half-band
    // filters on or off, and no band stage at all.
    struct Layout {
        double rate;
        int32_t octaves;
        int32_t bands;
        double width;
        double gain;
        double shift; // the middle band's frequency factor
        bool halfBand;
        bool bandStage;
    };
    const Layout layouts[] = {
        {48000.0, 0, 4, 1.0, 1.0, 1.0, false, true}, {48000.0, 0, 4, 1.0, 1.0, 1.1, false, true},
        {48000.0, 0, 4, 0.5, 1.0, 1.0, false, true}, {48000.0, 0, 4, 1.0, 0.25, 1.0, false, true},
        {48000.0, 0, 8, 1.0, 1.0, 1.0, false, true}, {44100.0, 0, 4, 1.0, 1.0, 1.0, false, true},
        {96000.0, 1, 4, 1.0, 1.0, 1.0, true, true},  {96000.0, 3, 4, 1.0, 1.0, 1.0, true, true},
        {96000.0, 3, 4, 1.0, 1.0, 1.0, false, true}, {96000.0, 3, 6, 2.0, 0.5, 0.9, true, true},
        {48000.0, 2, 1, 1.0, 1.0, 1.0, true, false}, {192000.0, 3, 32, 1.0, 1.0, 1.0, true, true},
    };
    auto inputOf = [&](const Layout& l) {
        CUnreportedDelayInput in;
        in.sampleRate = l.rate;
        in.octaves = l.octaves;
        if (l.bandStage) {
            in.bandFilter = band;
            in.bandCount = l.bands;
            in.bandWidth = l.width;
            in.bandValueIndex = &valueIndex;
            for (int32_t k = 0; k < l.bands; ++k) {
                in.bandFreqs[k] = 40.0 * std::pow(400.0, (k + 0.5) / l.bands) * (k == l.bands / 2 ? l.shift : 1.0);
                in.bandGains[k] = k % 2 == 0 ? l.gain : 1.0;
            }
        }
        if (l.halfBand) {
            in.steepFilter = steep;
            in.softFilter = soft;
        }
        return in;
    };
    constexpr int32_t kLayouts = sizeof layouts / sizeof layouts[0];
    CFilterGenResult scratch(true);
    double alone[kLayouts];
    for (int32_t i = 0; i < kLayouts; ++i)
        alone[i] = unreportedDelay(inputOf(layouts[i]), scratch);
    // The layouts through one cache, each following every other (itself
    // too), as instances' counts follow one another on the worker: every
    // count bit for bit as without the cache.
    CUnreportedDelayCache* cache = newUnreportedDelayCache();
    for (int32_t first = 0; first < kLayouts; ++first) {
        for (int32_t second = 0; second < kLayouts; ++second) {
            EXPECT_EQ(unreportedDelay(inputOf(layouts[first]), scratch, cache), alone[first]) << "layout " << first;
            EXPECT_EQ(unreportedDelay(inputOf(layouts[second]), scratch, cache), alone[second])
                << "layout " << second << " after " << first;
        }
    }
    deleteUnreportedDelayCache(cache);
    // The layouts differ in their counts, so a response kept for the wrong
    // one would show.
    int32_t distinct = 0;
    for (int32_t i = 0; i < kLayouts; ++i)
        distinct += std::count(alone, alone + i, alone[i]) == 0 ? 1 : 0;
    EXPECT_GE(distinct, kLayouts - 2);
}

} // namespace
} // namespace brm::c_audio_wrapper_vst_latency_count_test
