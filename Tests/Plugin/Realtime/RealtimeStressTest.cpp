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

#include "Platform/Sanitizers.h"

#include <cstdio>
#include <memory>

namespace brm::vsthost::rt {
namespace realtime_stress_test {
namespace {

constexpr int64_t kMiB = 1024 * 1024;
// Growth past this ends the program at once (a runaway queue would take
// the machine's memory long before a ten-minute run ends). Under a
// sanitizer (the thread-stress program runs this test for its races and
// memory errors) resident memory includes the sanitizer's shadow,
// quarantine and history: only a runaway ends the run there, and the growth
// is not asserted.
constexpr bool kSanitized = BRM_ASAN || BRM_TSAN;
constexpr int64_t kGiveUpGrowth = (kSanitized ? 1024 : 300) * kMiB;
// The run must have ended this long after its time.
constexpr auto kStopGrace = std::chrono::seconds(30);

using RealtimeStressTest = OffscreenHostTest;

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

    // The watchdog samples resident memory every 100 ms (the baseline at
    // 10 s) and ends the program when the growth passes the give-up mark or
    // when the run has not ended (every thread stopped, the instances
    // suspended) within the grace after its time:
    // neither a runaway queue nor a thread that never returns can be failed
    // any other way, and a runaway must not take the machine's memory.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double>(seconds) + kStopGrace;
    std::atomic<bool> finished{false};
    std::atomic<int64_t> baseline{-1}, growth{0};
    auto summary = [&](const char* why) {
        std::fprintf(stderr,
                     "stress: %s after %.1f s: resident memory grew %.1f MB after the first 10 s; steps: values %lld, "
                     "programs %lld, chunks %lld; audio blocks %lld / %lld\n",
                     why, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                     double(growth.load()) / double(kMiB), static_cast<long long>(values.steps()),
                     static_cast<long long>(programChanges.steps()), static_cast<long long>(chunks.steps()),
                     static_cast<long long>(audio[0]->blocks()), static_cast<long long>(audio[1]->blocks()));
    };
    std::thread watchdog([&] {
        while (!finished.load(std::memory_order_acquire)) {
            const auto now = std::chrono::steady_clock::now();
            const int64_t resident = residentBytes();
            if (baseline.load() < 0 && now - start >= std::chrono::seconds(10))
                baseline = resident;
            if (baseline.load() >= 0)
                growth = std::max(growth.load(), resident - baseline.load());
            if (growth.load() > kGiveUpGrowth) {
                summary("resident memory runs away (ended)");
                std::abort();
            }
            if (now > deadline) {
                summary("the run did not end within 30 s of its time: not bounded in time (ended)");
                std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // The UI thread: both editors opened, idled at 30 Hz for a second and
    // closed, in turn.
    const auto end = start + std::chrono::duration<double>(seconds);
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
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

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
    for (auto& instance : instances)
        instance->suspend();
    finished.store(true, std::memory_order_release);
    watchdog.join();

    std::printf("stress: %.1f s, resident memory grew %.1f MB after the first 10 s; steps: values %lld, programs "
                "%lld, chunks %lld, editors opened %lld, audio blocks %lld / %lld; threads stopped in %.2f s\n",
                ran, double(growth.load()) / double(kMiB), static_cast<long long>(values.steps()),
                static_cast<long long>(programChanges.steps()), static_cast<long long>(chunks.steps()),
                static_cast<long long>(opened), static_cast<long long>(audio[0]->blocks()),
                static_cast<long long>(audio[1]->blocks()), stopTook);
    ASSERT_GE(baseline.load(), 0);
    if (!kSanitized) {
        EXPECT_LT(growth.load(), 20 * kMiB)
            << "resident memory grew " << double(growth.load()) / double(kMiB) << " MB after the first 10 s";
    }
    EXPECT_GE(ran, seconds - 1.0);
    EXPECT_GT(values.steps(), 0);
    EXPECT_GT(programChanges.steps(), 0);
    EXPECT_GT(chunks.steps(), 0);
    EXPECT_GT(opened, 0);
    for (auto& a : audio)
        EXPECT_GT(a->blocks(), 1000);
}

} // namespace
} // namespace realtime_stress_test
} // namespace brm::vsthost::rt
