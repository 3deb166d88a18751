#pragma once
// The host of the real-time tests: Morvelance.so loaded through the test
// host, an audio thread that processes 64-frame blocks at 48 kHz paced like
// a host's audio callback, and the host-side helpers its scenarios share.
// In the real-time test program (BRM_RT_MONITOR) the audio thread arms the
// monitor (Support/RtMonitor) for the plug-in's calls only: its own pacing,
// which sleeps, runs disarmed. The ThreadSanitizer program runs the same
// host without the monitor.
#include "../EditorHostSupport.h"
#include "../PluginTestSupport.h"
#if BRM_RT_MONITOR
#include "Support/RtMonitor.h"
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brm::vsthost::rt {

#if BRM_RT_MONITOR
using test::RtMonitor;
inline void armMonitor() { RtMonitor::arm(); }
inline void disarmMonitor() { RtMonitor::disarm(); }
#else
inline void armMonitor() {}
inline void disarmMonitor() {}
#endif

constexpr int32_t kBlock = 64;
constexpr float kRate = 48000.0f;
constexpr std::chrono::nanoseconds kBlockPeriod{1'333'333};

/// The library opened, editors on the Offscreen window backend.
class OffscreenHostTest : public PluginHostTest {
protected:
    void SetUp() override {
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
        ASSERT_NO_FATAL_FAILURE(PluginHostTest::SetUp());
    }
};

/// Seconds from the environment variable `name` (default `fallback`).
inline double secondsFrom(const char* name, double fallback) {
    const char* text = std::getenv(name);
    const double value = text ? std::atof(text) : 0.0;
    return value > 0.0 ? value : fallback;
}

inline std::string paramName(VstInstance& instance, int32_t index) {
    char text[72] = {};
    instance.dispatch(vst::effGetParamName, index, 0, text);
    return text;
}

inline std::string paramDisplay(VstInstance& instance, int32_t index) {
    char text[72] = {};
    instance.dispatch(vst::effGetParamDisplay, index, 0, text);
    return text;
}

/// The host parameter's index by its name, -1 when there is none.
inline int32_t paramIndex(VstInstance& instance, const std::string& name) {
    for (int32_t i = 0; i < instance.effect()->numParams; ++i)
        if (paramName(instance, i) == name)
            return i;
    return -1;
}

/// The parameters a host automates in the tests: every one but "Oversmp"
/// (a switch that reconfigures the band stage has its own scenario) and
/// "Bypass" (its own scenario as well).
inline std::vector<int32_t> automatedParams(VstInstance& instance) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < instance.effect()->numParams; ++i) {
        const std::string name = paramName(instance, i);
        if (name != "Oversmp" && name != "Bypass")
            out.push_back(i);
    }
    return out;
}

/// An instance opened, at 48 kHz and 64 frames, resumed.
inline std::unique_ptr<VstInstance> makeRunningInstance(VstLibrary& library) {
    std::unique_ptr<VstInstance> instance = VstInstance::create(library);
    if (!instance)
        return nullptr;
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(kRate);
    instance->setBlockSize(kBlock);
    instance->resume();
    return instance;
}

/// Resident memory of this process in bytes (/proc/self/statm).
inline int64_t residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return -1;
    long long size = 0, resident = 0;
    const int read = std::fscanf(file, "%lld %lld", &size, &resident);
    std::fclose(file);
    return read == 2 ? int64_t(resident) * int64_t(::sysconf(_SC_PAGESIZE)) : -1;
}

/// The audio thread of one instance. Each block: the per-block host calls
/// the options ask for (a value, MIDI events, a bypass switch), then
/// processReplacing; then it waits for the next block's time. A host thread
/// may hold it (it stops processing, as a host does around a suspend) and
/// release it again.
class AudioThread {
public:
    struct Options {
        /// setParameter before every block (the automated parameters in turn).
        bool valueEachBlock = false;
        /// effProcessEvents (a note on and off) before every block.
        bool eventsEachBlock = false;
        /// effSetBypass switched on and off every 150 blocks.
        bool bypassSwitches = false;
        /// Real-time pacing (false: as fast as it goes).
        bool realTime = true;
    };

    AudioThread(VstInstance& instance, Options options) : m_instance(instance), m_options(options) {
        m_params = automatedParams(instance);
    }
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void start() {
        m_thread = std::thread([this] { run(); });
    }
    /// From the next block on, the plug-in's calls on this thread count.
    void arm() { m_armRequested.store(true, std::memory_order_release); }
    void stop() {
        m_stop.store(true, std::memory_order_release);
        if (m_thread.joinable())
            m_thread.join();
    }
    /// Stops processing after the current block (returns once it stopped).
    void hold() {
        m_hold.store(true, std::memory_order_release);
        while (!m_held.load(std::memory_order_acquire) && m_thread.joinable() &&
               !m_done.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    void release() { m_hold.store(false, std::memory_order_release); }

    int64_t blocks() const { return m_blocks.load(std::memory_order_relaxed); }
    int64_t armedBlocks() const { return m_armedBlocks.load(std::memory_order_relaxed); }
    /// The longest armed block (host calls and processing), milliseconds.
    double worstBlockMs() const { return double(m_worstNs.load(std::memory_order_relaxed)) * 1e-6; }

private:
    void run() {
        vst::AEffect* e = m_instance.effect();
        const int32_t channels = std::max(e->numInputs, e->numOutputs);
        PlanarBuffers<float> in(channels, kBlock), out(channels, kBlock);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t j = 0; j < kBlock; ++j)
                in.data[size_t(c)][size_t(j)] = 0.3f * std::sin(0.05f * float(j + 7 * c));
        // A note on and a note off, as a host's list of two.
        vst::VstMidiEvent notes[2] = {};
        for (int n = 0; n < 2; ++n) {
            notes[n].type = vst::kVstMidiType;
            notes[n].byteSize = int32_t(sizeof(vst::VstMidiEvent));
            notes[n].deltaFrames = n * 32;
            notes[n].midiData[0] = char(n == 0 ? 0x90 : 0x80);
            notes[n].midiData[1] = 60;
            notes[n].midiData[2] = char(n == 0 ? 100 : 0);
        }
        vst::VstEvents events{};
        events.numEvents = 2;
        events.events[0] = reinterpret_cast<vst::VstEvent*>(&notes[0]);
        events.events[1] = reinterpret_cast<vst::VstEvent*>(&notes[1]);

        bool armed = false;
        auto next = std::chrono::steady_clock::now();
        for (int64_t n = 0; !m_stop.load(std::memory_order_acquire); ++n) {
            if (m_hold.load(std::memory_order_acquire)) {
                m_held.store(true, std::memory_order_release);
                while (m_hold.load(std::memory_order_acquire) && !m_stop.load(std::memory_order_acquire))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                m_held.store(false, std::memory_order_release);
                next = std::chrono::steady_clock::now();
                continue;
            }
            if (!armed && m_armRequested.load(std::memory_order_acquire))
                armed = true;
            const auto begin = std::chrono::steady_clock::now();
            if (armed)
                armMonitor();
            if (m_options.valueEachBlock && !m_params.empty()) {
                const int32_t index = m_params[size_t(n) % m_params.size()];
                e->setParameter(e, index, 0.5f + 0.45f * std::sin(0.0021f * float(n)));
            }
            if (m_options.eventsEachBlock)
                e->dispatcher(e, vst::effProcessEvents, 0, 0, &events, 0.0f);
            if (m_options.bypassSwitches && n % 150 == 0)
                e->dispatcher(e, vst::effSetBypass, 0, (n / 150) % 2, nullptr, 0.0f);
            e->processReplacing(e, in.get(), out.get(), kBlock);
            disarmMonitor();
            const auto end = std::chrono::steady_clock::now();
            m_blocks.fetch_add(1, std::memory_order_relaxed);
            if (armed) {
                m_armedBlocks.fetch_add(1, std::memory_order_relaxed);
                const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count();
                if (ns > m_worstNs.load(std::memory_order_relaxed))
                    m_worstNs.store(ns, std::memory_order_relaxed);
            }
            if (m_options.realTime) {
                next += kBlockPeriod;
                // A thread far behind (a loaded machine) starts afresh
                // rather than racing to catch up.
                if (end - next > std::chrono::milliseconds(50))
                    next = end;
                std::this_thread::sleep_until(next);
            }
        }
        if (m_options.bypassSwitches)
            e->dispatcher(e, vst::effSetBypass, 0, 0, nullptr, 0.0f);
        m_done.store(true, std::memory_order_release);
    }

    VstInstance& m_instance;
    Options m_options;
    std::vector<int32_t> m_params;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armRequested{false};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_done{false};
    std::atomic<int64_t> m_blocks{0};
    std::atomic<int64_t> m_armedBlocks{0};
    std::atomic<int64_t> m_worstNs{0};
};

/// A host thread that repeats `step` until stopped, counting its steps.
class HostThread {
public:
    explicit HostThread(std::function<void(int64_t)> step) : m_step(std::move(step)) {
        m_thread = std::thread([this] {
            for (int64_t n = 0; !m_stop.load(std::memory_order_acquire); ++n) {
                m_step(n);
                m_steps.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    ~HostThread() { stop(); }
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;
    void stop() {
        m_stop.store(true, std::memory_order_release);
        if (m_thread.joinable())
            m_thread.join();
    }
    int64_t steps() const { return m_steps.load(std::memory_order_relaxed); }

private:
    std::function<void(int64_t)> m_step;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_steps{0};
};

} // namespace brm::vsthost::rt
