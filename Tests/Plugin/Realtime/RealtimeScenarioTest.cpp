// The audio thread of Morvelance.so under a demanding host: per scenario an
// audio thread processes 64-frame blocks at 48 kHz in real time while the
// host's other threads do what hosts do (editor open and idled at 30 Hz,
// programs, chunks, suspend and resume, values, rate changes), and after a
// warm-up not one call into the C heap, blocking lock, wait, sleep or
// system call may happen on the audio thread (Support/RtMonitor counts
// them there and names their callers).
//
// Plain builds only (the monitor replaces the C library's functions; a
// sanitizer intercepts the same ones). BRM_RT_SECONDS sets each scenario's
// measured time (default 2 s, after 0.5 s of warm-up).
#include "RealtimeHost.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace brm::vsthost::rt {
namespace realtime_scenario_test {
namespace {

// The display the test program was started with (the plug-in tests'
// environment unsets DISPLAY before the first test).
const std::string g_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";

enum class Editor {
    Absent,
    /// Opened before the audio thread starts, idled at 30 Hz throughout.
    Open,
    /// Opened, idled ten times at 30 Hz, closed, over and over (the meters
    /// start and stop listening each time).
    Cycles,
};

enum Activity : unsigned {
    /// setParameter before every block on the audio thread.
    ValuesOnAudio = 1u << 0,
    /// effProcessEvents before every block on the audio thread.
    EventsOnAudio = 1u << 1,
    /// effSetBypass on and off on the audio thread.
    BypassOnAudio = 1u << 2,
    /// A host thread: values back to back (every automated parameter).
    HostValues = 1u << 3,
    /// A host thread: effSetProgram, program and bank chunks written and
    /// read back, suspend and resume (the audio thread held meanwhile).
    HostProgramsAndResume = 1u << 4,
    /// A host thread: program chunks of every program in turn, and the bank,
    /// back to back.
    ChunkLoads = 1u << 5,
    /// A host thread: the same program chunk loaded again and again, back to
    /// back.
    SameChunkReloads = 1u << 6,
    /// A host thread: "Oversmp" to 8x and back to 1x every 300 ms.
    OversamplingSwitches = 1u << 7,
    /// A host thread: suspend, effSetSampleRate (44.1 and 48 kHz in turn),
    /// effSetBlockSize, resume, with the audio thread held meanwhile.
    RateSequences = 1u << 8,
    /// A host thread: effSetProgram every 100 ms (band counts, frequencies,
    /// widths and gains change: the latency uniformer counts its delay
    /// again); afterwards the latency must settle.
    HostPrograms = 1u << 9,
};

struct Scenario {
    const char* name;
    Editor editor;
    unsigned activities;
    /// The measured time in units of BRM_RT_SECONDS (scenarios whose faults
    /// show only now and then run longer).
    double span = 1.0;
};

// gtest names a failing case by this.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

const Scenario kScenarios[] = {
    {"ProcessingAlone", Editor::Absent, 0},
    {"ValuesOnTheAudioThreadWithoutEditor", Editor::Absent, ValuesOnAudio},
    {"ValuesOnTheAudioThreadWithEditorOpen", Editor::Open, ValuesOnAudio},
    {"ValuesOnTheAudioThreadWithEditorCycles", Editor::Cycles, ValuesOnAudio},
    {"EditorCyclesWithProgramsResumesAndValuesOnHostThreads", Editor::Cycles, HostProgramsAndResume | HostValues},
    {"ChunkLoadsOfProgramsAndBank", Editor::Absent, ChunkLoads, 2.0},
    {"ReloadsOfTheSameChunk", Editor::Absent, SameChunkReloads, 3.0},
    {"OversamplingSwitchesTo8x", Editor::Absent, OversamplingSwitches},
    {"ProcessEventsOnTheAudioThread", Editor::Absent, EventsOnAudio},
    {"BypassOnTheAudioThread", Editor::Absent, BypassOnAudio},
    {"RateBlockSizeAndResumeSequences", Editor::Absent, RateSequences},
    {"MetersListenAndStopWithEditorCycles", Editor::Cycles, 0},
    {"HostValuesWithEditorOpen", Editor::Open, HostValues},
    {"ProgramsOnAHostThreadAndValuesOnTheAudioThread", Editor::Absent, HostPrograms | ValuesOnAudio, 1.5},
    {"ProgramsOversamplingAndValuesWithEditorOpen", Editor::Open, HostPrograms | OversamplingSwitches | ValuesOnAudio,
     1.5},
};

/// Runs one scenario on `instance` (made and resumed on this thread, which
/// is the host's UI thread); `hostWindow` is the editor's parent (0: none).
/// Fails the test with the monitor's report when the audio thread broke
/// the real-time rule after the warm-up.
void runScenario(VstInstance& instance, const Scenario& scenario, uint64_t hostWindow) {
    vst::AEffect* e = instance.effect();
    const double seconds = secondsFrom("BRM_RT_SECONDS", 2.0) * scenario.span;
    const std::vector<int32_t> params = automatedParams(instance);
    const int32_t programs = e->numPrograms;
    const int32_t oversampling = paramIndex(instance, "Oversmp");
    ASSERT_FALSE(params.empty());
    ASSERT_GT(programs, 1);
    ASSERT_GE(oversampling, 0);

    // The chunks the host threads load, read before anything runs.
    std::vector<std::vector<uint8_t>> programChunks;
    for (int32_t p = 0; p < programs; ++p) {
        instance.dispatch(vst::effSetProgram, 0, p);
        programChunks.push_back(instance.getChunk(true));
        ASSERT_FALSE(programChunks.back().empty());
    }
    instance.dispatch(vst::effSetProgram, 0, 0);
    const std::vector<uint8_t> bankChunk = instance.getChunk(false);
    ASSERT_FALSE(bankChunk.empty());

    EditorDriver driver(instance);
    bool editorOpen = false;
    auto openEditor = [&] {
        editorOpen = instance.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindow)) == 1;
    };
    if (scenario.editor == Editor::Open) {
        openEditor();
        ASSERT_TRUE(editorOpen);
        driver.idleUntilDrawn();
    }

    AudioThread::Options options;
    options.valueEachBlock = scenario.activities & ValuesOnAudio;
    options.eventsEachBlock = scenario.activities & EventsOnAudio;
    options.bypassSwitches = scenario.activities & BypassOnAudio;
    AudioThread audio(instance, options);
    audio.start();

    std::vector<std::unique_ptr<HostThread>> hosts;
    const unsigned a = scenario.activities;
    if (a & HostValues)
        hosts.push_back(std::make_unique<HostThread>([&](int64_t n) {
            const int32_t index = params[size_t(n) % params.size()];
            e->setParameter(e, index, float(n % 101) / 100.0f);
            if (n % 64 == 63)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }));
    if (a & HostProgramsAndResume)
        hosts.push_back(std::make_unique<HostThread>([&](int64_t n) {
            switch (n % 4) {
            case 0:
                instance.dispatch(vst::effSetProgram, 0, int32_t(n / 4) % programs);
                break;
            case 1:
                instance.setChunk(instance.getChunk(true), true);
                break;
            case 2:
                instance.setChunk(instance.getChunk(false), false);
                break;
            default:
                audio.hold();
                instance.suspend();
                instance.resume();
                audio.release();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }));
    if (a & HostPrograms)
        hosts.push_back(std::make_unique<HostThread>([&](int64_t n) {
            instance.dispatch(vst::effSetProgram, 0, int32_t(n) % programs);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }));
    if (a & ChunkLoads)
        hosts.push_back(std::make_unique<HostThread>([&](int64_t n) {
            if (n % 5 == 4)
                instance.setChunk(bankChunk, false);
            else
                instance.setChunk(programChunks[size_t(n) % programChunks.size()], true);
        }));
    if (a & SameChunkReloads)
        hosts.push_back(std::make_unique<HostThread>([&](int64_t) { instance.setChunk(programChunks[1], true); }));
    if (a & OversamplingSwitches)
        hosts.push_back(std::make_unique<HostThread>([&](int64_t n) {
            e->setParameter(e, oversampling, n % 2 == 0 ? 1.0f : 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }));
    if (a & RateSequences)
        hosts.push_back(std::make_unique<HostThread>([&](int64_t n) {
            audio.hold();
            instance.suspend();
            instance.setSampleRate(n % 2 == 0 ? 44100.0f : kRate);
            instance.setBlockSize(kBlock);
            instance.resume();
            audio.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }));

    // The UI thread (this one) at 30 Hz: the warm-up, then the measured
    // time with the audio thread armed.
    int64_t tick = 0;
    auto uiFor = [&](double span) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(span);
        while (std::chrono::steady_clock::now() < end) {
            if (scenario.editor == Editor::Cycles) {
                const int64_t phase = tick % 14;
                if (phase == 0 && !editorOpen)
                    openEditor();
                else if (phase == 11 && editorOpen) {
                    instance.dispatch(vst::effEditClose);
                    editorOpen = false;
                }
            }
            if (editorOpen)
                driver.idle();
            ++tick;
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    };
    // The warm-up: half a second, and at least that many blocks (on a
    // loaded machine the audio thread may fall behind its pace).
    uiFor(0.5);
    for (int i = 0; i < 100 && audio.blocks() < 375; ++i)
        uiFor(0.05);
    RtMonitor::reset();
    audio.arm();
    uiFor(seconds);
    for (auto& host : hosts)
        host->stop();
    audio.stop();
    if (editorOpen)
        instance.dispatch(vst::effEditClose);
    if (a & BypassOnAudio)
        e->dispatcher(e, vst::effSetBypass, 0, 0, nullptr, 0.0f);
    if (a & HostPrograms) {
        // Once the changes stop, the latency settles: after a few blocks
        // no further latency notice comes.
        AudioThread settling(instance, AudioThread::Options());
        settling.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int32_t notices = instance.counters().ioChanged.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        settling.stop();
        EXPECT_EQ(instance.counters().ioChanged.load(), notices) << scenario.name << ": the latency still moves";
    }

    std::printf("%s: %lld blocks armed, worst block %.2f ms (a block lasts 1.33 ms); on the audio thread: %s\n",
                scenario.name, static_cast<long long>(audio.armedBlocks()), audio.worstBlockMs(),
                RtMonitor::total() ? "events" : "none");
    EXPECT_GT(audio.armedBlocks(), 100);
    for (auto& host : hosts)
        EXPECT_GT(host->steps(), 0);
    EXPECT_EQ(RtMonitor::total(), 0u) << scenario.name
                                      << ": on the audio thread after warm-up: " << RtMonitor::report();
}

class RealtimeScenarioTest : public OffscreenHostTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(RealtimeScenarioTest, TheAudioThreadNeverWaitsAllocatesOrCallsTheSystem) {
    std::unique_ptr<VstInstance> instance = makeRunningInstance(library);
    ASSERT_NE(instance, nullptr);
    EditorDriver driver(*instance);
    const uint64_t hostWindow = GetParam().editor == Editor::Absent ? 0 : driver.hostWindow(100, 100, 1000, 800);
    if (GetParam().editor != Editor::Absent) {
        ASSERT_NE(hostWindow, 0u);
    }
    runScenario(*instance, GetParam(), hostWindow);
    instance->suspend();
    instance->close();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RealtimeScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The same with the editor in a host's X11 window (label x11: needs a
// display). Its own test program run: the window backend is chosen once
// per process.
class RealtimeX11Test : public PluginHostTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        if (g_display.empty())
            GTEST_SKIP() << "no display";
        ::setenv("DISPLAY", g_display.c_str(), 1);
        ::unsetenv("BRM_WINDOW_BACKEND");
        ASSERT_NO_FATAL_FAILURE(PluginHostTest::SetUp());
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 40, 30, 1100, 900, 0, 0, 0x202020);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    void TearDown() override {
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
        ::unsetenv("DISPLAY");
    }
    Display* m_display = nullptr;
    Window m_window = 0;
};

const Scenario kX11Scenarios[] = {
    {"ValuesOnTheAudioThreadWithEditorOpen", Editor::Open, ValuesOnAudio},
    {"ValuesOnTheAudioThreadWithEditorCycles", Editor::Cycles, ValuesOnAudio},
};

TEST_P(RealtimeX11Test, TheAudioThreadNeverWaitsAllocatesOrCallsTheSystem) {
    std::unique_ptr<VstInstance> instance = makeRunningInstance(library);
    ASSERT_NE(instance, nullptr);
    runScenario(*instance, GetParam(), uint64_t(m_window));
    instance->suspend();
    instance->close();
}

INSTANTIATE_TEST_SUITE_P(X11Scenarios, RealtimeX11Test, ::testing::ValuesIn(kX11Scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
} // namespace realtime_scenario_test
} // namespace brm::vsthost::rt
