// The bounded stress: two instances, each with a real-time audio thread;
// three host threads (values back to back, programs, chunks) working on
// both; the UI thread (this one) opening, idling at 30 Hz and closing both
// editors. The run must end in bounded time and its resident memory, after
// the first 10 s, grow by less than 20 MB: every queue between the threads
// is bounded by the number of parameters, not by the time a producer runs
// ahead of its consumer.
//
// BRM_RT_STRESS_SECONDS sets the run's length (default 60 s; the long-label
// run takes ten minutes).
#include "RealtimeHost.h"

#include <cstdio>
#include <memory>

namespace brm::vsthost::rt {
namespace {

constexpr int64_t kMiB = 1024 * 1024;
// Growth past this ends the run at once (a leak at the rates seen would
// take the machine's memory long before a ten-minute run ends).
constexpr int64_t kGiveUpGrowth = 400 * kMiB;
// Threads must all have stopped this long after being asked.
constexpr auto kStopGrace = std::chrono::seconds(30);

class RealtimeStressTest : public PluginHostTest {
protected:
    void SetUp() override {
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
        ASSERT_NO_FATAL_FAILURE(PluginHostTest::SetUp());
    }
};

TEST_F(RealtimeStressTest, TwoInstancesUnderThreeHostThreadsAndAnEditorStayBoundedInTimeAndMemory) {
    const double seconds = std::max(15.0, secondsFrom("BRM_RT_STRESS_SECONDS", 60.0));
    constexpr int kInstances = 2;
    std::unique_ptr<VstInstance> instances[kInstances];
    std::unique_ptr<EditorDriver> editors[kInstances];
    uint64_t hostWindows[kInstances] = {};
    std::vector<int32_t> params;
    for (int i = 0; i < kInstances; ++i) {
        instances[i] = makeRunningInstance(library);
        ASSERT_NE(instances[i], nullptr);
        editors[i] = std::make_unique<EditorDriver>(*instances[i]);
        hostWindows[i] = editors[i]->hostWindow(100 + 40 * i, 100, 1000, 800);
        ASSERT_NE(hostWindows[i], 0u);
    }
    params = automatedParams(*instances[0]);
    const int32_t programs = instances[0]->effect()->numPrograms;
    ASSERT_FALSE(params.empty());
    ASSERT_GT(programs, 1);

    std::unique_ptr<AudioThread> audio[kInstances];
    for (int i = 0; i < kInstances; ++i) {
        audio[i] = std::make_unique<AudioThread>(*instances[i], AudioThread::Options{});
        audio[i]->start();
    }
    HostThread values([&](int64_t n) {
        vst::AEffect* e = instances[n % kInstances]->effect();
        e->setParameter(e, params[size_t(n / kInstances) % params.size()], float(n % 113) / 112.0f);
    });
    HostThread programChanges([&](int64_t n) {
        instances[n % kInstances]->dispatch(vst::effSetProgram, 0, int32_t(n / kInstances) % programs);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    HostThread chunks([&](int64_t n) {
        VstInstance& instance = *instances[n % kInstances];
        const bool asProgram = (n / kInstances) % 2 == 0;
        instance.setChunk(instance.getChunk(asProgram), asProgram);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });

    // A watchdog: threads asked to stop must stop within the grace, or the
    // run is not bounded in time (a thread that never returns cannot be
    // failed any other way).
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopped{false};
    std::thread watchdog([&] {
        while (!stopping.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto limit = std::chrono::steady_clock::now() + kStopGrace;
        while (!stopped.load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() > limit) {
                std::fprintf(stderr,
                             "stress: the threads did not stop within %lld s of being asked (values %lld, "
                             "programs %lld, chunks %lld steps; audio %lld / %lld blocks): not bounded in time\n",
                             static_cast<long long>(kStopGrace.count()), static_cast<long long>(values.steps()),
                             static_cast<long long>(programChanges.steps()), static_cast<long long>(chunks.steps()),
                             static_cast<long long>(audio[0]->blocks()), static_cast<long long>(audio[1]->blocks()));
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    // The UI thread: both editors opened, idled at 30 Hz for a second and
    // closed, in turn; resident memory sampled each tick.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    int64_t baseline = -1, peak = 0, growth = 0;
    bool open[kInstances] = {};
    int64_t opened = 0;
    for (int64_t tick = 0; std::chrono::steady_clock::now() < end; ++tick) {
        const int i = int(tick / 45) % kInstances;
        const int64_t phase = tick % 45;
        if (phase == 0 && !open[i]) {
            open[i] = instances[i]->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindows[i])) == 1;
            opened += open[i];
        } else if (phase == 31 && open[i]) {
            instances[i]->dispatch(vst::effEditClose);
            open[i] = false;
        }
        for (int k = 0; k < kInstances; ++k)
            if (open[k])
                editors[k]->idle();
        const int64_t resident = residentBytes();
        if (baseline < 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(10))
            baseline = resident;
        if (baseline >= 0) {
            peak = std::max(peak, resident);
            growth = peak - baseline;
            if (growth > kGiveUpGrowth)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    stopping.store(true, std::memory_order_release);
    const auto stopBegin = std::chrono::steady_clock::now();
    values.stop();
    programChanges.stop();
    chunks.stop();
    for (auto& a : audio)
        a->stop();
    const double stopTook = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopBegin).count();
    for (int i = 0; i < kInstances; ++i)
        if (open[i])
            instances[i]->dispatch(vst::effEditClose);
    stopped.store(true, std::memory_order_release);
    watchdog.join();

    std::printf("stress: %.1f s, resident memory grew %.1f MB after the first 10 s; steps: values %lld, programs "
                "%lld, chunks %lld, editors opened %lld, audio blocks %lld / %lld; threads stopped in %.2f s\n",
                ran, double(growth) / double(kMiB), static_cast<long long>(values.steps()),
                static_cast<long long>(programChanges.steps()), static_cast<long long>(chunks.steps()),
                static_cast<long long>(opened), static_cast<long long>(audio[0]->blocks()),
                static_cast<long long>(audio[1]->blocks()), stopTook);
    ASSERT_GE(baseline, 0);
    EXPECT_LT(growth, 20 * kMiB) << "resident memory grew " << double(growth) / double(kMiB) << " MB after the first 10 s"
                                 << (growth > kGiveUpGrowth ? " (run ended early)" : "");
    EXPECT_GE(ran, seconds - 1.0);
    EXPECT_GT(values.steps(), 0);
    EXPECT_GT(programChanges.steps(), 0);
    EXPECT_GT(chunks.steps(), 0);
    EXPECT_GT(opened, 0);
    for (auto& a : audio)
        EXPECT_GT(a->blocks(), 1000);
    for (auto& instance : instances)
        instance->suspend();
}

} // namespace
} // namespace brm::vsthost::rt
