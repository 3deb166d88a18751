// The shipped editor of Morvelance.so left open as a host leaves it, beside
// the editor of Debian's lsp-plugins-vst multiband compressor (stereo) opened
// the same way in the same host:
//
//   - the host loads the library with dlopen, opens an instance at 48 kHz
//     and opens its editor in a window of its own;
//   - an audio thread processes 512-frame blocks in real time of a moving
//     test signal: a sine sweeping 40 Hz … 16 kHz and back every 6 s, its
//     level swinging between about -48 and -3 dBFS, left and right apart,
//     so every level meter, band meter and readout keeps moving;
//   - the host's UI thread calls effEditIdle 30 times a second.
//
// Each editor is measured twice: "playing", the moving signal above, and
// "stopped", the audio thread processing silence as a host with its
// transport stopped does (after 3 s of warm-up the meters are at rest and
// nothing on screen changes: an idle then has nothing to draw).
//
// After 1 s of warm-up (stopped: BRM_BENCH_STOPPED_WARMUP_SECONDS, default
// 3; a ratio meter starts from unity on both sides and only rests once both
// have decayed below -140 dB, which takes about seven times its integration
// time: 25 s covers the 3 s one), for BRM_BENCH_IDLE_SECONDS seconds
// (default 8) each row reports
//   ui_cpu_pct      CPU time of the UI thread, % of one core;
//   other_cpu_pct   CPU time of the process outside the audio and UI
//                   threads (threads a plug-in keeps for its editor), %;
//   idle_p50_ms     median effEditIdle wall time;
//   idle_p99_ms     99th percentile; idle_max_ms the longest;
//   idles_over_10ms how many effEditIdle calls took longer than 10 ms;
//   idle_cpu_p50_ms, idle_cpu_p99_ms the UI thread's CPU time per call
//                   (on a loaded machine the wall times also hold waits
//                   for a core).
//   audio_cpu_pct   CPU time of the audio thread, % of one core: what the
//                   host pays for the instance's processing (with the
//                   editor open, its meters listen and run).
//   total_cpu_pct   the three together: the process's CPU time, % of one
//                   core.
// The row's time is the UI thread's CPU time per idle call.
//
// The "closed" rows run the same host and audio thread with no editor open
// (the UI thread only keeps the idle clock): nothing listens, so no meter
// runs. Against them the open rows' audio_cpu_pct tells what listening
// meters cost the audio thread, playing and stopped; stopped, the meters are
// at rest and should cost next to nothing.
//
// Rows: Morvelance on the Offscreen backend (BRM_WINDOW_BACKEND=offscreen;
// the peer's editor needs a display, so it has no row there), Morvelance and
// the peer on X11 ($DISPLAY; run under `xvfb-run -a`). Every row runs in a
// process of its own (fork), so no plug-in's process-wide state (window
// system, caches, fonts) carries over from one row to the next. After the
// rows a table gives ours beside the peer's on X11 with the ratios.
//
// The peer library: $BRM_BENCH_PEER_VST, else
// /usr/lib/vst/lsp-plugins/mb-compressor-stereo.so (package lsp-plugins-vst).
// $BRM_BENCH_BASELINE_VST, when set, names another build of Morvelance.so
// (an earlier commit's) measured in the same run, after each row of ours:
// before and after a change under the same load (playing and stopped).
#include "PluginBench.h"
#include "Host/EditorInputRequest.h"
#include "VstHost/VstHost.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace brm;
using namespace brm::vsthost;

namespace {

constexpr int32_t kFrames = 512;
constexpr double kRate = 48000.0;
constexpr double kIdleRate = 30.0;
constexpr double kWarmUpSeconds = 1.0;
constexpr double kStoppedWarmUpSeconds = 3.0;

std::string peerPath() { return brm::bench::peerPluginPath(); }

double measureSeconds() {
    const char* text = std::getenv("BRM_BENCH_IDLE_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s > 0.0 ? std::min(s, 600.0) : 8.0;
}

double stoppedWarmUpSeconds() {
    const char* text = std::getenv("BRM_BENCH_STOPPED_WARMUP_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s > 0.0 ? std::min(s, 600.0) : kStoppedWarmUpSeconds;
}

double threadCpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double processCpuSeconds() { return threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

/// What one measured run found (written through a pipe by its process).
struct Result {
    int ok = 0;
    char error[200] = {};
    double seconds = 0.0;
    double uiCpu = 0.0;
    double otherCpu = 0.0;
    int32_t idles = 0;
    double p50 = 0.0;
    double p99 = 0.0;
    double max = 0.0;
    int32_t over10 = 0;
    // The UI thread's CPU time per idle call: apart from the wall time, it
    // tells work from waiting for a core on a loaded machine.
    double cpuP50 = 0.0;
    double cpuP99 = 0.0;
    double audioCpu = 0.0;
};

/// The moving test signal, block after block; silence when stopped.
class Signal {
public:
    explicit Signal(bool stopped) : m_stopped(stopped) {}
    void fill(float** out, int32_t channels) {
        if (m_stopped) {
            for (int32_t c = 0; c < channels; ++c)
                std::fill(out[c], out[c] + kFrames, 0.0f);
            return;
        }
        for (int32_t i = 0; i < kFrames; ++i) {
            const double t = double(m_frame++) / kRate;
            // Sweep: the log frequency follows a triangle of period 6 s.
            const double tri = 1.0 - std::fabs(std::fmod(t / 3.0, 2.0) - 1.0);
            const double freq = 40.0 * std::pow(400.0, tri);
            m_phase += 2.0 * M_PI * freq / kRate;
            if (m_phase > 2.0 * M_PI)
                m_phase -= 2.0 * M_PI;
            for (int32_t c = 0; c < channels; ++c) {
                // Level: -48 … -3 dBFS, a 1.3 s swing, the channels apart.
                const double db = -25.5 + 22.5 * std::sin(2.0 * M_PI * (t / 1.3 + 0.25 * c));
                out[c][i] = float(std::pow(10.0, db / 20.0) * std::sin(m_phase + 0.5 * c));
            }
        }
    }

private:
    bool m_stopped;
    int64_t m_frame = 0;
    double m_phase = 0.0;
};

[[noreturn]] void childFail(int fd, const std::string& what) {
    Result r;
    std::snprintf(r.error, sizeof r.error, "%s", what.c_str());
    (void)!::write(fd, &r, sizeof r);
    ::_exit(0);
}

/// One run in this (child) process; writes its Result to `fd` and exits.
[[noreturn]] void runChild(int fd, const std::string& path, bool offscreen, bool stopped, bool editor) {
    if (offscreen)
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
    else
        ::unsetenv("BRM_WINDOW_BACKEND");
    char pattern[] = "/tmp/brm-bench-idle-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        childFail(fd, "temporary folder");
    const std::filesystem::path root(pattern);
    std::filesystem::create_directories(root / "user");
    std::filesystem::create_directories(root / "common");
    ::setenv("BRM_USER_DATA_DIR", (root / "user").c_str(), 1);
    ::setenv("BRM_COMMON_DATA_DIR", (root / "common").c_str(), 1);

    Display* display = nullptr;
    Window hostWindow = 0;
    if (!offscreen && editor) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            childFail(fd, "no X display (run under xvfb-run -a)");
        hostWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 30, 1100, 900, 0, 0, 0x202020);
        XMapWindow(display, hostWindow);
        XSync(display, False);
    }

    VstLibrary library;
    if (!library.open(path))
        childFail(fd, "cannot load " + path + ": " + library.error());
    std::unique_ptr<VstInstance> instance = VstInstance::create(library);
    if (!instance)
        childFail(fd, "the plug-in refused the instance");
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(float(kRate));
    instance->setBlockSize(kFrames);
    instance->resume();

    void* parent = reinterpret_cast<void*>(uintptr_t(hostWindow));
    if (offscreen && editor) {
        EditorInputRequest request;
        request.kind = EditorInputKind::HostWindow;
        request.x = 40;
        request.y = 30;
        request.width = 1100;
        request.height = 900;
        if (instance->dispatch(vst::effVendorSpecific, kEditorInputRequest, kEditorInputRequestArg, &request, 0.0f) !=
            1)
            childFail(fd, "no host window on the Offscreen backend");
        parent = reinterpret_cast<void*>(uintptr_t(request.window));
    }
    if (editor && instance->dispatch(vst::effEditOpen, 0, 0, parent) == 0 && offscreen)
        childFail(fd, "the editor did not open");

    // The audio thread: real-time blocks of the test signal.
    std::atomic<bool> running{true};
    std::atomic<bool> audioReady{false};
    clockid_t audioClock{};
    std::thread audio([&] {
        pthread_getcpuclockid(pthread_self(), &audioClock);
        audioReady.store(true);
        const int32_t inputs = instance->effect()->numInputs;
        const int32_t outputs = instance->effect()->numOutputs;
        PlanarBuffers<float> in(inputs, kFrames), out(outputs, kFrames);
        Signal signal(stopped);
        const auto block = std::chrono::duration<double>(double(kFrames) / kRate);
        auto due = std::chrono::steady_clock::now();
        while (running.load(std::memory_order_relaxed)) {
            signal.fill(in.get(), inputs);
            instance->process(in.get(), out.get(), kFrames);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(block);
            std::this_thread::sleep_until(due);
        }
    });
    while (!audioReady.load())
        std::this_thread::yield();

    const auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / kIdleRate));
    auto due = std::chrono::steady_clock::now();
    std::vector<double> cpuTimes;
    auto idleOnce = [&] {
        due += period;
        std::this_thread::sleep_until(due);
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        if (editor)
            instance->dispatch(vst::effEditIdle);
        if (display != nullptr)
            XSync(display, False);
        cpuTimes.push_back(1e3 * (threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // Stopped: long enough for every meter to fall to rest.
    for (int i = 0; i < int((stopped ? stoppedWarmUpSeconds() : kWarmUpSeconds) * kIdleRate); ++i)
        idleOnce();

    const int32_t count = int32_t(measureSeconds() * kIdleRate);
    std::vector<double> times;
    times.reserve(size_t(count));
    cpuTimes.clear();
    cpuTimes.reserve(size_t(count));
    const double ui0 = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double audio0 = threadCpuSeconds(audioClock);
    const double process0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < count; ++i)
        times.push_back(idleOnce());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double ui = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0;
    const double audioCpu = threadCpuSeconds(audioClock) - audio0;
    const double process = processCpuSeconds() - process0;

    running.store(false);
    audio.join();
    if (editor)
        instance->dispatch(vst::effEditClose);
    instance->suspend();
    instance->close();

    Result r;
    r.ok = 1;
    r.seconds = seconds;
    r.uiCpu = ui;
    r.otherCpu = std::max(0.0, process - ui - audioCpu);
    r.audioCpu = audioCpu;
    r.idles = count;
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[std::min(times.size() - 1, size_t(q * double(times.size())))]; };
    r.p50 = at(0.50);
    r.p99 = at(0.99);
    r.max = times.back();
    r.over10 = int32_t(std::count_if(times.begin(), times.end(), [](double t) { return t > 10.0; }));
    std::sort(cpuTimes.begin(), cpuTimes.end());
    r.cpuP50 = cpuTimes[std::min(cpuTimes.size() - 1, size_t(0.50 * double(cpuTimes.size())))];
    r.cpuP99 = cpuTimes[std::min(cpuTimes.size() - 1, size_t(0.99 * double(cpuTimes.size())))];
    (void)!::write(fd, &r, sizeof r);
    // The library and the display are left to the process's end: a peer's
    // threads may still hold them.
    std::fflush(nullptr);
    ::_exit(0);
}

Result runInProcess(const std::string& path, bool offscreen, bool stopped, bool editor) {
    int fds[2];
    Result r;
    if (::pipe(fds) != 0) {
        std::snprintf(r.error, sizeof r.error, "pipe");
        return r;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], path, offscreen, stopped, editor);
    }
    ::close(fds[1]);
    size_t got = 0;
    while (pid > 0 && got < sizeof r) {
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    if (got != sizeof r) {
        r = Result();
        std::snprintf(r.error, sizeof r.error, "the measuring process ended early (status %d)", status);
    }
    return r;
}

std::map<std::string, Result>& results() {
    static std::map<std::string, Result> map;
    return map;
}

void runRow(benchmark::State& state, const std::string& name, const std::string& path, bool offscreen,
            bool stopped = false, bool editor = true) {
    if (path.empty()) {
        state.SkipWithError("BRM_BENCH_BASELINE_VST names no baseline build");
        for (auto _ : state) {
        }
        return;
    }
    if (!offscreen && std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run -a");
        for (auto _ : state) {
        }
        return;
    }
    Result r;
    for (auto _ : state) {
        r = runInProcess(path, offscreen, stopped, editor);
        state.SetIterationTime(r.ok && r.idles > 0 ? r.uiCpu / r.idles : 0.0);
    }
    if (!r.ok) {
        state.SkipWithError(r.error);
        return;
    }
    results()[name] = r;
    state.counters["ui_cpu_pct"] = 100.0 * r.uiCpu / r.seconds;
    state.counters["other_cpu_pct"] = 100.0 * r.otherCpu / r.seconds;
    state.counters["idle_p50_ms"] = r.p50;
    state.counters["idle_p99_ms"] = r.p99;
    state.counters["idle_max_ms"] = r.max;
    state.counters["idles_over_10ms"] = r.over10;
    state.counters["idle_cpu_p50_ms"] = r.cpuP50;
    state.counters["idle_cpu_p99_ms"] = r.cpuP99;
    state.counters["audio_cpu_pct"] = 100.0 * r.audioCpu / r.seconds;
    state.counters["total_cpu_pct"] = 100.0 * (r.uiCpu + r.otherCpu + r.audioCpu) / r.seconds;
}

void BM_MorvelanceOffscreen(benchmark::State& state) { runRow(state, "ours-offscreen", BRM_PLUGIN_PATH, true); }
void BM_MorvelanceX11(benchmark::State& state) { runRow(state, "ours-x11", BRM_PLUGIN_PATH, false); }
void BM_PeerX11(benchmark::State& state) { runRow(state, "peer-x11", peerPath(), false); }
void BM_MorvelanceOffscreenStopped(benchmark::State& state) {
    runRow(state, "ours-offscreen-stopped", BRM_PLUGIN_PATH, true, true);
}
void BM_MorvelanceX11Stopped(benchmark::State& state) {
    runRow(state, "ours-x11-stopped", BRM_PLUGIN_PATH, false, true);
}
void BM_PeerX11Stopped(benchmark::State& state) { runRow(state, "peer-x11-stopped", peerPath(), false, true); }
void BM_MorvelanceClosed(benchmark::State& state) { runRow(state, "ours-closed", BRM_PLUGIN_PATH, true, false, false); }
void BM_MorvelanceClosedStopped(benchmark::State& state) {
    runRow(state, "ours-closed-stopped", BRM_PLUGIN_PATH, true, true, false);
}

std::string baselinePath() {
    const char* path = std::getenv("BRM_BENCH_BASELINE_VST");
    return path && *path ? path : "";
}
void BM_BaselineOffscreen(benchmark::State& state) { runRow(state, "baseline-offscreen", baselinePath(), true); }
void BM_BaselineX11(benchmark::State& state) { runRow(state, "baseline-x11", baselinePath(), false); }
void BM_BaselineOffscreenStopped(benchmark::State& state) {
    runRow(state, "baseline-offscreen-stopped", baselinePath(), true, true);
}
void BM_BaselineX11Stopped(benchmark::State& state) {
    runRow(state, "baseline-x11-stopped", baselinePath(), false, true);
}
void BM_BaselineClosed(benchmark::State& state) {
    runRow(state, "baseline-closed", baselinePath(), true, false, false);
}
void BM_BaselineClosedStopped(benchmark::State& state) {
    runRow(state, "baseline-closed-stopped", baselinePath(), true, true, false);
}

/// The audio thread with the editor open (meters listening) beside the same
/// with it closed, playing and stopped, for ours and the baseline build.
void printAudioCost() {
    auto& map = results();
    auto pct = [](const Result& r) { return 100.0 * r.audioCpu / r.seconds; };
    bool header = false;
    for (const char* build : {"ours", "baseline"}) {
        for (const char* form : {"", "-stopped"}) {
            const std::string open = std::string(build) + "-offscreen" + form;
            const std::string closed = std::string(build) + "-closed" + form;
            if (!map.count(open) || !map.count(closed))
                continue;
            if (!header) {
                std::printf("\nAudio thread, %% of a core   editor open     closed   open - closed\n");
                header = true;
            }
            const std::string what = std::string(build) + (*form ? " stopped" : " playing");
            std::printf("%-24s %12.3f %10.3f %12.3f\n", what.c_str(), pct(map[open]), pct(map[closed]),
                        pct(map[open]) - pct(map[closed]));
        }
    }
}

void printRatios() {
    auto& map = results();
    if (!map.count("ours-x11") || !map.count("peer-x11"))
        return;
    const Result& a = map["ours-x11"];
    const Result& b = map["peer-x11"];
    auto row = [](const char* what, double ours, double peer) {
        std::printf("%-24s %10.3f %10.3f %8.2f\n", what, ours, peer, peer > 0.0 ? ours / peer : 0.0);
    };
    std::printf("\nX11, ours beside the peer     ours       peer    ratio\n");
    row("ui_cpu_pct", 100.0 * a.uiCpu / a.seconds, 100.0 * b.uiCpu / b.seconds);
    row("ui+other_cpu_pct", 100.0 * (a.uiCpu + a.otherCpu) / a.seconds, 100.0 * (b.uiCpu + b.otherCpu) / b.seconds);
    row("idle_p50_ms", a.p50, b.p50);
    row("idle_p99_ms", a.p99, b.p99);
    row("idle_max_ms", a.max, b.max);
    row("idle_cpu_p50_ms", a.cpuP50, b.cpuP50);
    row("idle_cpu_p99_ms", a.cpuP99, b.cpuP99);
    if (map.count("ours-x11-stopped") && map.count("peer-x11-stopped")) {
        const Result& s = map["ours-x11-stopped"];
        const Result& t = map["peer-x11-stopped"];
        std::printf("\nX11 stopped (silence), ours beside the peer\n");
        row("ui_cpu_pct", 100.0 * s.uiCpu / s.seconds, 100.0 * t.uiCpu / t.seconds);
        row("ui+other_cpu_pct", 100.0 * (s.uiCpu + s.otherCpu) / s.seconds, 100.0 * (t.uiCpu + t.otherCpu) / t.seconds);
        row("idle_cpu_p50_ms", s.cpuP50, t.cpuP50);
    }
    if (map.count("baseline-x11")) {
        const Result& c = map["baseline-x11"];
        std::printf("\nX11, ours beside the baseline build     ours   baseline    ratio\n");
        row("ui_cpu_pct", 100.0 * a.uiCpu / a.seconds, 100.0 * c.uiCpu / c.seconds);
        row("idle_p50_ms", a.p50, c.p50);
        row("idle_p99_ms", a.p99, c.p99);
        row("idle_cpu_p99_ms", a.cpuP99, c.cpuP99);
    }
    for (const char* form : {"offscreen-stopped", "x11-stopped"}) {
        const std::string ours = std::string("ours-") + form, base = std::string("baseline-") + form;
        if (!map.count(ours) || !map.count(base))
            continue;
        const Result& o = map[ours];
        const Result& c = map[base];
        std::printf("\n%s (silence), ours beside the baseline build\n", form);
        row("ui_cpu_pct", 100.0 * o.uiCpu / o.seconds, 100.0 * c.uiCpu / c.seconds);
        row("total_cpu_pct", 100.0 * (o.uiCpu + o.otherCpu + o.audioCpu) / o.seconds,
            100.0 * (c.uiCpu + c.otherCpu + c.audioCpu) / c.seconds);
        row("idle_cpu_p50_ms", o.cpuP50, c.cpuP50);
        row("idle_cpu_p99_ms", o.cpuP99, c.cpuP99);
    }
    if (map.count("ours-offscreen") && map.count("baseline-offscreen")) {
        const Result& o = map["ours-offscreen"];
        const Result& c = map["baseline-offscreen"];
        std::printf("\nOffscreen, ours beside the baseline build\n");
        row("ui_cpu_pct", 100.0 * o.uiCpu / o.seconds, 100.0 * c.uiCpu / c.seconds);
        row("idle_p50_ms", o.p50, c.p50);
        row("idle_p99_ms", o.p99, c.p99);
        row("idle_cpu_p99_ms", o.cpuP99, c.cpuP99);
    }
}

} // namespace

BENCHMARK(BM_MorvelanceOffscreen)
    ->Name("EditorIdle/Morvelance/offscreen")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineOffscreen)
    ->Name("EditorIdle/MorvelanceBaseline/offscreen")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MorvelanceX11)
    ->Name("EditorIdle/Morvelance/x11")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineX11)
    ->Name("EditorIdle/MorvelanceBaseline/x11")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerX11)
    ->Name("EditorIdle/PeerMultibandCompressor/x11")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MorvelanceOffscreenStopped)
    ->Name("EditorIdle/Morvelance/offscreen/stopped")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MorvelanceX11Stopped)
    ->Name("EditorIdle/Morvelance/x11/stopped")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineOffscreenStopped)
    ->Name("EditorIdle/MorvelanceBaseline/offscreen/stopped")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineX11Stopped)
    ->Name("EditorIdle/MorvelanceBaseline/x11/stopped")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerX11Stopped)
    ->Name("EditorIdle/PeerMultibandCompressor/x11/stopped")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MorvelanceClosed)
    ->Name("EditorIdle/Morvelance/closed")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MorvelanceClosedStopped)
    ->Name("EditorIdle/Morvelance/closed/stopped")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineClosed)
    ->Name("EditorIdle/MorvelanceBaseline/closed")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineClosedStopped)
    ->Name("EditorIdle/MorvelanceBaseline/closed/stopped")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    printRatios();
    printAudioCost();
    return 0;
}
