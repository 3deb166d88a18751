// Many instances in one host process, run as a host with a parallel process
// graph runs them: Morvelance.so loaded with dlopen through the test host,
// beside the multiband compressor of Debian's lsp-plugins-vst (stereo, at
// its defaults) and a do-nothing plug-in (a copy of input to output) in the
// same host.
//
//   - N instances, each opened at 48 kHz with 64-frame blocks, resumed and
//     given its own stereo noise (ours on 2 channels with program
//     "Default");
//   - a clock thread starts a cycle every 64 frames (1.333 ms) on the
//     steady clock; W worker threads wake, take instances from a shared
//     atomic index until none is left and process each one's block, so
//     which worker runs an instance changes from cycle to cycle; a cycle is
//     late when its last instance finishes more than 1.333 ms after the
//     cycle's start (a cycle that ends after the next one was due starts
//     that one at once: the host's clock is not held back);
//   - optionally every instance's editor is open (the Offscreen backend of
//     ours, BRM_WINDOW_BACKEND=offscreen, or X11 when $DISPLAY exists; the
//     peer's editor needs X11, so without a display its editor rows are
//     skipped) and idled 30 times a second by the host's UI thread;
//   - optionally the host automates a gain (ours "1OGain", parameter 7; the
//     peer's "g_out", parameter 3) on the audio thread, a new value every
//     500 ms written before the instance's block, and its UI thread changes
//     every instance's program every 500 ms (between the program it has and
//     the next one), a quarter period apart from the automation; the
//     rows marked "random" change the programs of a random half of the
//     instances every 500 ms instead (each instance with probability 1/2,
//     so changes meet on some cycles and miss on others).
//
// Each row runs in a process of its own (fork), so no library's
// process-wide state or heap shape carries over. Rows of one scenario are
// run back to back (ours, the peer, the do-nothing plug-in and, when
// $BRM_BENCH_BASELINE_VST names another build of Morvelance.so, that
// build), and $BRM_BENCH_ROUNDS repeats the whole series, so load on a
// shared machine falls on all alike; every other round runs a scenario's
// rows in the reverse order, since the row that runs first was seen to
// come out about 2 % cheaper. The table at the end takes the median of the
// rounds, and gives ours over the peer and over the baseline round by round
// too (rows of one round ran side by side, under the same load).
//
// Counters of a row (after BRM_BENCH_WARMUP_SECONDS of warm-up, default 1,
// for BRM_BENCH_SECONDS, default 5):
//   cpu_us_per_instance  the workers' thread CPU time per instance per
//                        cycle, in µs (what the instances cost the audio
//                        threads, the host's own waking included: the
//                        do-nothing row shows that part);
//   late_cycles          cycles whose last instance finished after 1.333 ms;
//   cycles               cycles measured;
//   cycle_p50_us, cycle_p99_us  wall time from a cycle's start to its last
//                        instance's end;
//   rss_kb_per_instance  growth of the process's resident set from before
//                        the library was loaded to all N instances warm,
//                        over N (the library's own pages included once);
//   rss_kb_further       growth from one warm instance to N, over N - 1
//                        (what one more instance costs);
//   editor_kb_per_instance  growth from opening every editor, over N;
//   change_block_us_p50, change_block_us_max  (rows with changes) the worst
//                        block of each changed instance over the 64 cycles
//                        (85 ms) from its change, thread CPU time in µs: the
//                        median and the most over the changes;
//   settled_block_us     the median block of the instances outside those
//                        windows;
//   change_blocks_over_half  changes whose worst block took more than half
//                        the cycle (667 µs);
//   set_program_us_p99, set_program_us_max  effSetProgram's wall time on the
//                        host's UI thread;
//   reload_kb_per_instance  growth from before the library was loaded to
//                        all N instances after a session reload (each one
//                        given back its own state, effGetChunk then
//                        effSetChunk, and put on a 1x program, ours on the
//                        first whose "Oversmp" is 1x) and 64 blocks more,
//                        over N: what a host sees after reopening a session.
//
// Workers run at the default priority; BRM_BENCH_RT=1 asks for SCHED_FIFO
// (priority 70) as a host's audio threads have (ignored when refused). The
// row's time is the CPU time per instance per cycle.
//
// The peer library: $BRM_BENCH_PEER_VST, else
// /usr/lib/vst/lsp-plugins/mb-compressor-stereo.so (package lsp-plugins-vst);
// when it does not load, its rows are skipped with the reason.
//
// The program ends with status 1 when a row of ours could not run.
//
// Run on the cores left to benchmarks, e.g.
//   taskset -c 2-7 build/Bench/brm_bench_multi_instance
//   BRM_BENCH_ROUNDS=3 ... --benchmark_filter='N:12/'
#include "PluginBench.h"
#include "Host/EditorInputRequest.h"
#include "VstHost/VstHost.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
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
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace brm;
using namespace brm::vsthost;

namespace benchmultiinstance {

constexpr int32_t kFrames = 64;
constexpr double kRate = 48000.0;
constexpr double kCycleSeconds = double(kFrames) / kRate;
constexpr int32_t kCyclesPerChange = 375; // 500 ms
constexpr double kIdleRate = 30.0;

enum class Kind { Ours, Peer, Null, Baseline };

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Ours:
        return "ours";
    case Kind::Peer:
        return "peer";
    case Kind::Null:
        return "do-nothing";
    case Kind::Baseline:
        return "baseline";
    }
    return "";
}

struct Scenario {
    int32_t instances = 1;
    int32_t workers = 1;
    bool editors = false;
    bool changes = false;
    /// The changes go to a random half of the instances (see above).
    bool randomChanges = false;
};

std::string scenarioName(const Scenario& s) {
    std::string name = "N:" + std::to_string(s.instances) + "/W:" + std::to_string(s.workers);
    if (s.editors)
        name += "/editors";
    if (s.changes)
        name += s.randomChanges ? "/changes:random" : "/changes";
    return name;
}

double envSeconds(const char* name, double fallback) {
    const char* text = std::getenv(name);
    const double s = text ? std::atof(text) : 0.0;
    return s > 0.0 ? std::min(s, 3600.0) : fallback;
}

std::string baselinePath() {
    const char* path = std::getenv("BRM_BENCH_BASELINE_VST");
    return path && *path ? path : "";
}

std::string pathOf(Kind k) {
    switch (k) {
    case Kind::Ours:
        return BRM_PLUGIN_PATH;
    case Kind::Peer:
        return brm::bench::peerPluginPath();
    case Kind::Baseline:
        return baselinePath();
    case Kind::Null:
        return "";
    }
    return "";
}

bool x11Editors() {
    const char* backend = std::getenv("BRM_BENCH_EDITOR_BACKEND");
    if (backend && std::strcmp(backend, "offscreen") == 0)
        return false;
    return std::getenv("DISPLAY") != nullptr;
}

/// What one row found (written through a pipe by its process).
struct Result {
    int ok = 0;
    char error[240] = {};
    int64_t cycles = 0;
    int64_t late = 0;
    double cpuUsPerInstance = 0.0;
    double cycleP50Us = 0.0;
    double cycleP99Us = 0.0;
    double rssKbPerInstance = 0.0;
    double rssKbFurther = 0.0;
    double editorKbPerInstance = 0.0;
    double reloadKbPerInstance = 0.0;
    int realTime = 0;
    int64_t changes = 0;
    int64_t changeBlocksOverHalf = 0;
    double changeBlockP50Us = 0.0;
    double changeBlockMaxUs = 0.0;
    double settledBlockUs = 0.0;
    double setProgramP99Us = 0.0;
    double setProgramMaxUs = 0.0;
};

double residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

double clockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

/// One instance as the host holds it: the plug-in (none for the do-nothing
/// row) and its own buffers.
struct Slot {
    std::unique_ptr<VstInstance> instance;
    PlanarBuffers<float> in{2, kFrames};
    PlanarBuffers<float> out{2, kFrames};
    int32_t automated = -1;
    int32_t programs[2] = {0, 0};
    int32_t nextProgram = 1;
    // Set by the UI thread just before it changes the program; the worker
    // that next processes the instance opens a window of kChangeWindow
    // cycles whose worst block it keeps. Outside windows each block's time
    // goes to `settled`. A slot is processed by one worker per cycle, and
    // cycles follow one another through the engine's atomics.
    std::atomic<bool> changed{false};
    int32_t windowLeft = 0;
    double windowWorstUs = 0.0;
    std::vector<double> changeWorstUs;
    std::vector<float> settledUs;
};

/// Cycles after a program change whose blocks count as the change's.
constexpr int32_t kChangeWindow = 64;

double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

[[noreturn]] void childFail(int fd, const std::string& what) {
    Result r;
    std::snprintf(r.error, sizeof r.error, "%s", what.c_str());
    (void)!::write(fd, &r, sizeof r);
    std::fflush(nullptr);
    ::_exit(0);
}

// The measuring process's data folders: made by the parent before each fork
// and removed by it once the child has ended, so that no run leaves a
// folder behind whatever way the child ends.
std::filesystem::path g_dataRoot;

void privateDataFolders(int fd) {
    if (g_dataRoot.empty())
        childFail(fd, "temporary folder");
    std::error_code ec;
    std::filesystem::create_directories(g_dataRoot / "user", ec);
    std::filesystem::create_directories(g_dataRoot / "common", ec);
    if (ec)
        childFail(fd, "temporary folder");
    ::setenv("BRM_USER_DATA_DIR", (g_dataRoot / "user").c_str(), 1);
    ::setenv("BRM_COMMON_DATA_DIR", (g_dataRoot / "common").c_str(), 1);
}

/// The host's parallel cycle: a clock thread and W workers sharing an index.
class Engine {
public:
    Engine(std::vector<Slot>& slots, int32_t workers, bool automate)
        : m_slots(slots), m_automate(automate), m_count(int32_t(slots.size())) {
        const char* rt = std::getenv("BRM_BENCH_RT");
        const bool wantRt = rt && std::strcmp(rt, "1") == 0;
        m_clocks.resize(size_t(workers));
        std::atomic<int32_t> ready{0};
        for (int32_t w = 0; w < workers; ++w)
            m_threads.emplace_back([this, w, wantRt, &ready] {
                if (wantRt) {
                    sched_param p{};
                    p.sched_priority = 70;
                    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0)
                        m_realTime.fetch_add(1);
                }
                pthread_getcpuclockid(pthread_self(), &m_clocks[size_t(w)]);
                ready.fetch_add(1);
                work();
            });
        while (ready.load() < workers)
            std::this_thread::yield();
    }

    ~Engine() {
        m_stop.store(true);
        m_generation.fetch_add(1);
        m_generation.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

    /// Runs `cycles` cycles in real time; with `record`, counts late ones
    /// and keeps each cycle's wall time.
    void run(int64_t cycles, bool record, std::vector<double>* times, int64_t* late) {
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kCycleSeconds));
        auto due = std::chrono::steady_clock::now();
        for (int64_t c = 0; c < cycles; ++c) {
            const auto start = std::chrono::steady_clock::now();
            // The cycle's number goes up before its index opens: a worker
            // still taking from the last cycle's index may take this
            // cycle's first instance before it sees the new number, and the
            // one that finishes a cycle stamps it with the number it reads.
            m_remaining.store(m_count);
            const uint32_t gen = m_generation.fetch_add(1) + 1;
            m_index.store(0);
            m_generation.notify_all();
            uint32_t done = m_done.load();
            while (done != gen) {
                m_done.wait(done);
                done = m_done.load();
            }
            const double us = std::chrono::duration<double, std::micro>(m_finish - start).count();
            if (record) {
                times->push_back(us);
                if (us > kCycleSeconds * 1e6)
                    ++*late;
            }
            ++m_cycle;
            due += period;
            const auto now = std::chrono::steady_clock::now();
            if (now < due)
                std::this_thread::sleep_until(due);
            else
                due = now;
        }
    }

    /// The workers' thread CPU time so far, in seconds.
    double workerCpu() const {
        double sum = 0.0;
        for (clockid_t c : m_clocks)
            sum += clockSeconds(c);
        return sum;
    }

    int32_t realTimeWorkers() const { return m_realTime.load(); }

private:
    void work() {
        uint32_t seen = 0;
        for (;;) {
            m_generation.wait(seen);
            seen = m_generation.load();
            if (m_stop.load())
                return;
            for (;;) {
                const int32_t i = m_index.fetch_add(1);
                if (i >= m_count)
                    break;
                processSlot(m_slots[size_t(i)]);
                if (m_remaining.fetch_sub(1) == 1) {
                    m_finish = std::chrono::steady_clock::now();
                    m_done.store(m_generation.load());
                    m_done.notify_one();
                }
            }
        }
    }

    void processSlot(Slot& slot) {
        if (!slot.instance) {
            for (size_t c = 0; c < 2; ++c)
                std::memcpy(slot.out.data[c].data(), slot.in.data[c].data(), sizeof(float) * kFrames);
            return;
        }
        if (m_automate && slot.automated >= 0 && m_cycle % kCyclesPerChange == 0) {
            vst::AEffect* e = slot.instance->effect();
            const float value = (m_cycle / kCyclesPerChange) % 2 ? 0.35f : 0.65f;
            e->setParameter(e, slot.automated, value);
        }
        if (slot.changed.exchange(false, std::memory_order_acquire)) {
            // A window still open closes with what it saw.
            if (slot.windowLeft > 0)
                slot.changeWorstUs.push_back(slot.windowWorstUs);
            slot.windowLeft = kChangeWindow;
            slot.windowWorstUs = 0.0;
        }
        const double t0 = threadCpuUs();
        slot.instance->process(slot.in.get(), slot.out.get(), kFrames);
        const double us = threadCpuUs() - t0;
        if (slot.windowLeft > 0) {
            slot.windowWorstUs = std::max(slot.windowWorstUs, us);
            if (--slot.windowLeft == 0)
                slot.changeWorstUs.push_back(slot.windowWorstUs);
        } else if (slot.settledUs.size() < slot.settledUs.capacity()) {
            slot.settledUs.push_back(float(us));
        }
    }

    std::vector<Slot>& m_slots;
    const bool m_automate;
    const int32_t m_count;
    std::vector<std::thread> m_threads;
    std::vector<clockid_t> m_clocks;
    // 32-bit, so that wait and notify are a plain futex on the word (the
    // library's proxy wait for wider types lost wake-ups here).
    std::atomic<uint32_t> m_generation{0};
    std::atomic<uint32_t> m_done{0};
    std::atomic<int32_t> m_index{0};
    std::atomic<int32_t> m_remaining{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int32_t> m_realTime{0};
    // Written by the clock thread between cycles, read by the workers in one.
    int64_t m_cycle = 0;
    // Written by the worker that ends a cycle before m_done's release.
    std::chrono::steady_clock::time_point m_finish;
};

/// The host's UI thread while the audio runs: it opens every editor (in a
/// host window of its own on X11, or one the plug-in makes on the Offscreen
/// backend), idles them at 30 Hz and closes them at the end; with `changes`
/// it changes every instance's program every 500 ms. A host opens, idles and
/// closes an editor on one thread, as the plug-in requires.
class UiThread {
public:
    UiThread(std::vector<Slot>& slots, bool editors, bool changes, bool randomChanges, bool x11, bool ours)
        : m_slots(slots), m_editors(editors), m_changes(changes), m_random(randomChanges), m_x11(x11), m_ours(ours) {
        m_setProgramUs.reserve(4096);
        if (!editors && !changes)
            return;
        m_thread = std::thread([this] { run(); });
        while (!m_ready.load())
            std::this_thread::yield();
    }
    ~UiThread() {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    /// Why the editors did not open; empty when they did.
    const std::string& error() const { return m_error; }
    /// Stops the thread; then setProgramUs may be read.
    void stop() {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    /// Each effSetProgram's wall time, in µs (after stop).
    const std::vector<double>& setProgramUs() const { return m_setProgramUs; }

private:
    bool openEditors() {
        if (m_x11) {
            m_display = XOpenDisplay(nullptr);
            if (m_display == nullptr) {
                m_error = "cannot open the X display";
                return false;
            }
        }
        for (Slot& slot : m_slots) {
            void* parent = nullptr;
            if (m_x11) {
                const Window w =
                    XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 40, 30, 1100, 900, 0, 0, 0x202020);
                XMapWindow(m_display, w);
                XSync(m_display, False);
                parent = reinterpret_cast<void*>(uintptr_t(w));
            } else {
                EditorInputRequest request;
                request.kind = EditorInputKind::HostWindow;
                request.x = 40;
                request.y = 30;
                request.width = 1100;
                request.height = 900;
                if (slot.instance->dispatch(vst::effVendorSpecific, kEditorInputRequest, kEditorInputRequestArg,
                                            &request, 0.0f) != 1) {
                    m_error = "no host window on the Offscreen backend";
                    return false;
                }
                parent = reinterpret_cast<void*>(uintptr_t(request.window));
            }
            if (slot.instance->dispatch(vst::effEditOpen, 0, 0, parent) == 0 && m_ours) {
                m_error = "the editor did not open";
                return false;
            }
        }
        return true;
    }

    void run() {
        if (m_editors && !openEditors()) {
            m_ready.store(true);
            return;
        }
        m_ready.store(true);
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / kIdleRate));
        auto due = std::chrono::steady_clock::now();
        // A program change every 15 idles (500 ms), the first a quarter
        // period after the start.
        int32_t tick = 11;
        while (!m_stop.load()) {
            due += period;
            std::this_thread::sleep_until(due);
            if (m_editors) {
                for (Slot& s : m_slots)
                    s.instance->dispatch(vst::effEditIdle);
                if (m_display != nullptr)
                    XSync(m_display, False);
            }
            if (m_changes && ++tick % 15 == 0)
                for (Slot& s : m_slots)
                    if (s.instance && (!m_random || (m_pick() & 1u))) {
                        s.changed.store(true, std::memory_order_release);
                        const auto t0 = std::chrono::steady_clock::now();
                        s.instance->dispatch(vst::effSetProgram, 0, s.programs[s.nextProgram]);
                        const auto t1 = std::chrono::steady_clock::now();
                        if (m_setProgramUs.size() < m_setProgramUs.capacity())
                            m_setProgramUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                        s.nextProgram ^= 1;
                    }
        }
        if (m_editors)
            for (Slot& s : m_slots)
                s.instance->dispatch(vst::effEditClose);
        // The display is left to the process's end: a peer's threads may
        // still hold it.
    }

    std::vector<Slot>& m_slots;
    const bool m_editors;
    const bool m_changes;
    const bool m_random;
    std::mt19937 m_pick{11};
    std::vector<double> m_setProgramUs;
    const bool m_x11;
    const bool m_ours;
    Display* m_display = nullptr;
    std::string m_error;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

/// One row in this (child) process; writes its Result to `fd` and exits.
[[noreturn]] void runChild(int fd, Kind kind, const Scenario& s) {
    const bool x11 = x11Editors();
    if (!x11)
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
    else
        ::unsetenv("BRM_WINDOW_BACKEND");
    privateDataFolders(fd);
    const bool ours = kind == Kind::Ours || kind == Kind::Baseline;
    if (s.editors && kind == Kind::Peer && !x11)
        childFail(fd, "the peer's editor needs a display (run under xvfb-run -a)");

    const double rss0 = residentKb();
    VstLibrary library;
    const std::string path = pathOf(kind);
    if (kind != Kind::Null && !library.open(path))
        childFail(fd, "cannot load " + path + ": " + library.error() +
                          (kind == Kind::Peer ? " (install lsp-plugins-vst or set BRM_BENCH_PEER_VST)" : ""));

    std::vector<Slot> slots(size_t(s.instances));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    double rss1 = 0.0;
    for (int32_t i = 0; i < s.instances; ++i) {
        Slot& slot = slots[size_t(i)];
        for (auto& channel : slot.in.data)
            for (float& v : channel)
                v = noise(random);
        if (kind != Kind::Null) {
            slot.instance = VstInstance::create(library);
            if (!slot.instance)
                childFail(fd, "the plug-in refused the instance");
            VstInstance& instance = *slot.instance;
            instance.dispatch(vst::effOpen);
            instance.setSampleRate(float(kRate));
            instance.setBlockSize(kFrames);
            if (ours) {
                brm::bench::arrange(instance, 2);
                brm::bench::selectProgram(instance, "Default");
            }
            if (instance.effect()->numInputs < 2 || instance.effect()->numOutputs < 2)
                childFail(fd, "the plug-in has fewer than 2 inputs or outputs");
            slot.in = PlanarBuffers<float>(instance.effect()->numInputs, kFrames);
            slot.out = PlanarBuffers<float>(instance.effect()->numOutputs, kFrames);
            for (auto& channel : slot.in.data)
                for (float& v : channel)
                    v = noise(random);
            slot.automated = ours ? 7 : 3;
            const int32_t programs = std::max(1, instance.effect()->numPrograms);
            slot.programs[0] = int32_t(instance.dispatch(vst::effGetProgram));
            slot.programs[1] = (slot.programs[0] + 1) % programs;
            instance.resume();
            // Warm: the first blocks build what the steady state reuses.
            for (int32_t b = 0; b < 256; ++b)
                instance.process(slot.in.get(), slot.out.get(), kFrames);
        }
        if (i == 0)
            rss1 = residentKb();
    }
    const double rssN = residentKb();
    // A session reload, as a host does it on reopening: each instance's own
    // state back (the bank's chunk where the plug-in keeps its state in
    // chunks), then a program at 1x, from this (the host's) thread.
    for (Slot& slot : slots) {
        if (!slot.instance)
            continue;
        VstInstance& instance = *slot.instance;
        const std::vector<uint8_t> chunk = instance.getChunk(false);
        if (!chunk.empty())
            instance.setChunk(chunk, false);
        if (ours) {
            for (int32_t p = 0; p < instance.effect()->numPrograms; ++p) {
                instance.dispatch(vst::effSetProgram, 0, p);
                if (instance.effect()->getParameter(instance.effect(), 1) == 0.25f) // "Oversmp": 1x
                    break;
            }
        }
        instance.dispatch(vst::effEditIdle);
        for (int32_t b = 0; b < 64; ++b)
            instance.process(slot.in.get(), slot.out.get(), kFrames);
    }
    const double rssReload = residentKb();

    Result r;
    {
        for (Slot& slot : slots) {
            slot.changeWorstUs.reserve(4096);
            slot.settledUs.reserve(1u << 20);
        }
        Engine engine(slots, s.workers, s.changes);
        UiThread ui(slots, s.editors && kind != Kind::Null, s.changes, s.randomChanges, x11, ours);
        if (!ui.error().empty())
            childFail(fd, ui.error());
        const int64_t warm = int64_t(envSeconds("BRM_BENCH_WARMUP_SECONDS", 1.0) / kCycleSeconds);
        engine.run(warm, false, nullptr, nullptr);
        // The warm-up's changes and blocks are not counted.
        for (Slot& slot : slots) {
            slot.changeWorstUs.clear();
            slot.settledUs.clear();
        }
        const double rssEditors = residentKb();
        const int64_t cycles = std::max<int64_t>(1, int64_t(envSeconds("BRM_BENCH_SECONDS", 5.0) / kCycleSeconds));
        std::vector<double> times;
        times.reserve(size_t(cycles));
        int64_t late = 0;
        const double cpu0 = engine.workerCpu();
        engine.run(cycles, true, &times, &late);
        const double cpu = engine.workerCpu() - cpu0;
        r.ok = 1;
        r.cycles = cycles;
        r.late = late;
        r.cpuUsPerInstance = 1e6 * cpu / double(cycles) / double(s.instances);
        std::sort(times.begin(), times.end());
        r.cycleP50Us = times[times.size() / 2];
        r.cycleP99Us = times[std::min(times.size() - 1, size_t(0.99 * double(times.size())))];
        r.rssKbPerInstance = (rssN - rss0) / double(s.instances);
        r.rssKbFurther = s.instances > 1 ? (rssN - rss1) / double(s.instances - 1) : rssN - rss0;
        r.editorKbPerInstance = s.editors ? (rssEditors - rssReload) / double(s.instances) : 0.0;
        r.reloadKbPerInstance = (rssReload - rss0) / double(s.instances);
        r.realTime = engine.realTimeWorkers();
        ui.stop();
        std::vector<double> worst;
        std::vector<float> settled;
        for (Slot& slot : slots) {
            worst.insert(worst.end(), slot.changeWorstUs.begin(), slot.changeWorstUs.end());
            settled.insert(settled.end(), slot.settledUs.begin(), slot.settledUs.end());
        }
        r.changes = int64_t(worst.size());
        if (!worst.empty()) {
            std::sort(worst.begin(), worst.end());
            r.changeBlockP50Us = worst[worst.size() / 2];
            r.changeBlockMaxUs = worst.back();
            r.changeBlocksOverHalf =
                std::count_if(worst.begin(), worst.end(), [](double us) { return us > 0.5e6 * kCycleSeconds; });
        }
        if (!settled.empty()) {
            std::nth_element(settled.begin(), settled.begin() + ptrdiff_t(settled.size() / 2), settled.end());
            r.settledBlockUs = settled[settled.size() / 2];
        }
        std::vector<double> sets = ui.setProgramUs();
        if (!sets.empty()) {
            std::sort(sets.begin(), sets.end());
            r.setProgramP99Us = sets[std::min(sets.size() - 1, size_t(0.99 * double(sets.size())))];
            r.setProgramMaxUs = sets.back();
        }
    }
    for (Slot& slot : slots)
        if (slot.instance)
            slot.instance->suspend();
    (void)!::write(fd, &r, sizeof r);
    // The libraries, instances and display are left to the process's end: a
    // peer's threads may still hold them.
    std::fflush(nullptr);
    ::_exit(0);
}

Result runInProcess(Kind kind, const Scenario& s) {
    int fds[2];
    Result r;
    if (::pipe(fds) != 0) {
        std::snprintf(r.error, sizeof r.error, "pipe");
        return r;
    }
    char pattern[] = "/tmp/brm-bench-multi-XXXXXX";
    g_dataRoot = ::mkdtemp(pattern) ? std::filesystem::path(pattern) : std::filesystem::path();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], kind, s);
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
    if (!g_dataRoot.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_dataRoot, ec);
        g_dataRoot.clear();
    }
    if (got != sizeof r) {
        r = Result();
        std::snprintf(r.error, sizeof r.error, "the measuring process ended early (status %d)", status);
    }
    return r;
}

/// Every round's result of each scenario and plug-in.
std::map<std::string, std::map<Kind, std::vector<Result>>>& results() {
    static std::map<std::string, std::map<Kind, std::vector<Result>>> map;
    return map;
}

/// Set when a row of ours did not run: the program then ends with status 1
/// (the peer's and the baseline's rows may be missing on a machine).
bool& oursFailed() {
    static bool failed = false;
    return failed;
}

/// Each round's CPU time per instance per cycle, by scenario and plug-in.
std::map<std::string, std::map<Kind, std::map<int, double>>>& roundCpu() {
    static std::map<std::string, std::map<Kind, std::map<int, double>>> map;
    return map;
}

void runRow(benchmark::State& state, Kind kind, const Scenario& s, int round) {
    if (kind == Kind::Baseline && baselinePath().empty()) {
        state.SkipWithError("BRM_BENCH_BASELINE_VST names no baseline build");
        for (auto _ : state) {
        }
        return;
    }
    Result r;
    for (auto _ : state) {
        r = runInProcess(kind, s);
        state.SetIterationTime(r.ok ? r.cpuUsPerInstance * 1e-6 : 0.0);
    }
    if (!r.ok) {
        state.SkipWithError(r.error);
        if (kind == Kind::Ours)
            oursFailed() = true;
        return;
    }
    results()[scenarioName(s)][kind].push_back(r);
    roundCpu()[scenarioName(s)][kind][round] = r.cpuUsPerInstance;
    state.counters["cpu_us_per_instance"] = r.cpuUsPerInstance;
    state.counters["late_cycles"] = double(r.late);
    state.counters["cycles"] = double(r.cycles);
    state.counters["cycle_p50_us"] = r.cycleP50Us;
    state.counters["cycle_p99_us"] = r.cycleP99Us;
    state.counters["rss_kb_per_instance"] = r.rssKbPerInstance;
    state.counters["rss_kb_further"] = r.rssKbFurther;
    state.counters["reload_kb_per_instance"] = r.reloadKbPerInstance;
    if (s.editors)
        state.counters["editor_kb_per_instance"] = r.editorKbPerInstance;
    if (s.changes) {
        state.counters["changes"] = double(r.changes);
        state.counters["change_block_us_p50"] = r.changeBlockP50Us;
        state.counters["change_block_us_max"] = r.changeBlockMaxUs;
        state.counters["change_blocks_over_half"] = double(r.changeBlocksOverHalf);
        state.counters["settled_block_us"] = r.settledBlockUs;
        state.counters["set_program_us_p99"] = r.setProgramP99Us;
        state.counters["set_program_us_max"] = r.setProgramMaxUs;
    }
    if (r.realTime > 0)
        state.counters["rt_workers"] = r.realTime;
}

/// The middle value; the mean of the two middle ones for an even count.
double medianOfValues(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double medianOf(const std::vector<Result>& rs, double Result::*field) {
    std::vector<double> v;
    for (const Result& r : rs)
        v.push_back(double(r.*field));
    return medianOfValues(v);
}

double medianLate(const std::vector<Result>& rs) {
    std::vector<double> v;
    for (const Result& r : rs)
        v.push_back(double(r.late));
    return medianOfValues(v);
}

/// Medians over the rounds, ours beside the others.
void printTable(const std::vector<Scenario>& scenarios) {
    auto& map = results();
    std::printf("\nMedians of the rounds (CPU: µs per instance per 64-frame cycle; late: cycles over 1.333 ms;"
                " RSS: kB per instance)\n");
    std::printf("%-26s %-11s %9s %9s %9s %10s %10s %10s %10s\n", "scenario", "plug-in", "cpu_us", "late", "cycles",
                "rss_kb", "further_kb", "reload_kb", "editor_kb");
    double oursSingle = 0.0;
    for (const Scenario& s : scenarios) {
        const std::string name = scenarioName(s);
        if (!map.count(name))
            continue;
        auto& kinds = map[name];
        for (Kind k : {Kind::Ours, Kind::Baseline, Kind::Peer, Kind::Null}) {
            if (!kinds.count(k))
                continue;
            const auto& rs = kinds[k];
            std::printf("%-26s %-11s %9.2f %9.0f %9.0f %10.0f %10.0f %10.0f %10.0f\n", name.c_str(), kindName(k),
                        medianOf(rs, &Result::cpuUsPerInstance), medianLate(rs), double(rs.front().cycles),
                        medianOf(rs, &Result::rssKbPerInstance), medianOf(rs, &Result::rssKbFurther),
                        medianOf(rs, &Result::reloadKbPerInstance), medianOf(rs, &Result::editorKbPerInstance));
        }
        const double ours = kinds.count(Kind::Ours) ? medianOf(kinds[Kind::Ours], &Result::cpuUsPerInstance) : 0.0;
        if (s.instances == 1 && !s.editors && !s.changes)
            oursSingle = ours;
        auto ratio = [&](Kind k, const char* what) {
            if (ours > 0.0 && kinds.count(k)) {
                const double other = medianOf(kinds[k], &Result::cpuUsPerInstance);
                if (other > 0.0)
                    std::printf("%-26s   cpu ours / %-10s %8.2f\n", "", what, ours / other);
            }
        };
        ratio(Kind::Peer, "peer");
        ratio(Kind::Baseline, "baseline");
        // Round by round: ours over the other's row of the same round.
        auto perRound = [&](Kind k, const char* what) {
            auto& cpu = roundCpu()[name];
            if (!cpu.count(Kind::Ours) || !cpu.count(k) || cpu[Kind::Ours].size() < 2)
                return;
            std::string line;
            for (const auto& [round, mine] : cpu[Kind::Ours]) {
                const auto other = cpu[k].find(round);
                if (other == cpu[k].end() || other->second <= 0.0)
                    continue;
                char text[16];
                std::snprintf(text, sizeof text, " %.2f", mine / other->second);
                line += text;
            }
            if (!line.empty())
                std::printf("%-26s   cpu ours / %-10s by round:%s\n", "", what, line.c_str());
        };
        perRound(Kind::Peer, "peer");
        perRound(Kind::Baseline, "baseline");
        if (oursSingle > 0.0 && ours > 0.0 && s.instances > 1 && !s.editors && !s.changes)
            std::printf("%-26s   cpu ours / ours N=1    %8.2f\n", "", ours / oursSingle);
    }
    // The changed instances' blocks beside the settled ones, and the host's
    // effSetProgram, round by round (rows of a round ran side by side).
    std::printf("\nProgram changes (thread CPU µs of a changed instance's worst block in the %d cycles from its change;"
                " effSetProgram wall µs)\n",
                kChangeWindow);
    std::printf("%-26s %-11s %5s %8s %9s %9s %9s %6s %10s %10s\n", "scenario", "plug-in", "round", "changes",
                "worst_p50", "worst_max", "settled", ">667", "set_p99", "set_max");
    for (const Scenario& s : scenarios) {
        const std::string name = scenarioName(s);
        if (!s.changes || !map.count(name))
            continue;
        for (Kind k : {Kind::Ours, Kind::Baseline}) {
            if (!map[name].count(k))
                continue;
            int round = 0;
            for (const Result& r : map[name][k])
                std::printf("%-26s %-11s %5d %8lld %9.0f %9.0f %9.1f %6lld %10.0f %10.0f\n", name.c_str(), kindName(k),
                            round++, (long long)r.changes, r.changeBlockP50Us, r.changeBlockMaxUs, r.settledBlockUs,
                            (long long)r.changeBlocksOverHalf, r.setProgramP99Us, r.setProgramMaxUs);
        }
    }
}

std::vector<Scenario> scenarios() {
    return {
        {1, 1, false, false},  {4, 4, false, false},      {12, 6, false, false},
        {24, 6, false, false}, {4, 4, true, false},       {12, 6, false, true},
        {16, 6, true, true},   {4, 4, false, true, true}, {12, 6, false, true, true},
    };
}

int rounds() {
    const char* text = std::getenv("BRM_BENCH_ROUNDS");
    const int n = text ? std::atoi(text) : 1;
    return std::clamp(n, 1, 20);
}

} // namespace benchmultiinstance

int main(int argc, char** argv) {
    using namespace benchmultiinstance;
    const std::vector<Scenario> list = scenarios();
    constexpr Kind kOrder[] = {Kind::Ours, Kind::Peer, Kind::Null, Kind::Baseline};
    constexpr int kKinds = int(sizeof kOrder / sizeof kOrder[0]);
    for (int round = 0; round < rounds(); ++round)
        for (const Scenario& s : list)
            for (int i = 0; i < kKinds; ++i) {
                // Odd rounds run the rows last to first.
                const Kind k = kOrder[round % 2 ? kKinds - 1 - i : i];
                if (k == Kind::Baseline && baselinePath().empty())
                    continue;
                const std::string name = "MultiInstance/" + scenarioName(s) + "/" + kindName(k);
                benchmark::RegisterBenchmark(name.c_str(),
                                             [k, s, round](benchmark::State& st) { runRow(st, k, s, round); })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
            }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    printTable(list);
    return oursFailed() ? 1 : 0;
}
