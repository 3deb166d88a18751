// Two instances of Morvelance.so driven from every thread a host uses at
// once, through the dlopen host on the Offscreen window backend: per
// instance an audio thread (processReplacing and processDoubleReplacing in
// turn) and a host thread (setParameter, effSetProgram, program and bank
// chunks read and written back, effSetBypass), and one UI thread that opens,
// idles and closes both editors. The rounds are bounded; a watchdog ends the
// program when a thread stops making progress (a deadlock), and the
// ThreadSanitizer build (scripts/tsan) runs it to find data races and
// lock-order inversions.
//
// BRM_STRESS_ROUNDS scales the rounds (default 1).
#include "../EditorHostSupport.h"
#include "../PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace brm::vsthost {
namespace plugin_thread_stress_test {
namespace {

constexpr int32_t kBlock = 256;
// Rounds of each host thread and editor cycles of the UI thread, per unit of
// BRM_STRESS_ROUNDS.
constexpr int32_t kHostRounds = 12;
constexpr int32_t kEditorCycles = 1;
// No thread may go this long without finishing a step.
constexpr auto kStall = std::chrono::seconds(60);

int32_t scale() {
    const char* text = std::getenv("BRM_STRESS_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 1;
}

// Progress of one thread, read by the watchdog.
struct Progress {
    std::atomic<int64_t> steps{0};
    std::atomic<bool> done{false};
    const char* name = "";
};

class PluginThreadStressTest : public PluginHostTest {
protected:
    void SetUp() override {
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
        ASSERT_NO_FATAL_FAILURE(PluginHostTest::SetUp());
    }
};

TEST_F(PluginThreadStressTest, AudioHostAndEditorThreadsOfTwoInstancesRunTogether) {
    const int32_t rounds = scale();

    constexpr int32_t kInstances = 2;
    std::unique_ptr<VstInstance> instances[kInstances];
    std::unique_ptr<EditorDriver> editors[kInstances];
    uint64_t hostWindows[kInstances] = {};
    // Built, and the host windows made, on the UI thread (this one).
    for (int32_t i = 0; i < kInstances; ++i) {
        instances[i] = create();
        ASSERT_NE(instances[i], nullptr);
        VstInstance& instance = *instances[i];
        instance.dispatch(vst::effOpen);
        instance.setSampleRate(48000.0f);
        instance.setBlockSize(kBlock);
        instance.resume();
        editors[i] = std::make_unique<EditorDriver>(instance);
        hostWindows[i] = editors[i]->hostWindow(100 + 50 * i, 100, 1000, 800);
        ASSERT_NE(hostWindows[i], 0u);
    }
    const int32_t programs = instances[0]->effect()->numPrograms;
    const int32_t params = instances[0]->effect()->numParams;
    ASSERT_GT(programs, 1);
    ASSERT_GT(params, 0);

    std::atomic<bool> stop{false};
    Progress audio[kInstances], host[kInstances], ui;
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < kInstances; ++i) {
        audio[i].name = "audio";
        host[i].name = "host";
        VstInstance* instance = instances[i].get();
        threads.emplace_back([instance, &stop, p = &audio[i]] {
            const int32_t channels = instance->effect()->numInputs;
            PlanarBuffers<float> in(channels, kBlock), out(channels, kBlock);
            PlanarBuffers<double> inD(channels, kBlock), outD(channels, kBlock);
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t j = 0; j < kBlock; ++j) {
                    in.data[size_t(c)][size_t(j)] = 0.25f * float((j % 32) - 16) / 16.0f;
                    inD.data[size_t(c)][size_t(j)] = 0.25 * double((j % 48) - 24) / 24.0;
                }
            for (int64_t n = 0; !stop.load(std::memory_order_acquire); ++n) {
                if (n % 2 == 0)
                    instance->process(in.get(), out.get(), kBlock);
                else
                    instance->processDouble(inD.get(), outD.get(), kBlock);
                p->steps.fetch_add(1, std::memory_order_relaxed);
                // About real time would be too slow for a test; a short
                // pause lets the other threads in.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            p->done.store(true, std::memory_order_release);
        });
        threads.emplace_back([instance, i, rounds, programs, params, p = &host[i]] {
            vst::AEffect* e = instance->effect();
            for (int32_t round = 0; round < kHostRounds * rounds; ++round) {
                for (int32_t k = 0; k < 16; ++k) {
                    const int32_t index = (round * 7 + k * 13 + i) % params;
                    e->setParameter(e, index, float((round * 16 + k) % 97) / 96.0f);
                    (void)e->getParameter(e, index);
                }
                instance->dispatch(vst::effSetProgram, 0, (round + i) % programs);
                const bool asProgram = round % 2 == 0;
                const std::vector<uint8_t> chunk = instance->getChunk(asProgram);
                if (!chunk.empty() && round % 3 != 2)
                    instance->setChunk(chunk, asProgram);
                instance->dispatch(vst::effSetBypass, 0, round % 4 == 1 ? 1 : 0);
                p->steps.fetch_add(1, std::memory_order_relaxed);
            }
            instance->dispatch(vst::effSetBypass, 0, 0);
            p->done.store(true, std::memory_order_release);
        });
    }

    // The watchdog: a thread that makes no step for kStall ends the program
    // (a deadlock never returns, so the test cannot fail any other way).
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        std::vector<Progress*> all;
        for (int32_t i = 0; i < kInstances; ++i) {
            all.push_back(&audio[i]);
            all.push_back(&host[i]);
        }
        all.push_back(&ui);
        std::vector<int64_t> last(all.size(), -1);
        std::vector<std::chrono::steady_clock::time_point> since(all.size(), std::chrono::steady_clock::now());
        while (!finished.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto now = std::chrono::steady_clock::now();
            for (size_t k = 0; k < all.size(); ++k) {
                const int64_t steps = all[k]->steps.load(std::memory_order_relaxed);
                if (steps != last[k] || all[k]->done.load(std::memory_order_acquire)) {
                    last[k] = steps;
                    since[k] = now;
                } else if (now - since[k] > kStall) {
                    std::fprintf(stderr, "thread stress: the %s thread made no step for %lld s: deadlock\n",
                                 all[k]->name, static_cast<long long>(kStall.count()));
                    for (Progress* p : all)
                        std::fprintf(stderr, "  %s: %lld steps%s\n", p->name, static_cast<long long>(p->steps.load()),
                                     p->done.load() ? " (done)" : "");
                    std::abort();
                }
            }
        }
    });

    // The UI thread: both editors opened, idled and closed, in turn.
    ui.name = "ui";
    int32_t opened = 0;
    for (int32_t cycle = 0; cycle < kEditorCycles * rounds; ++cycle) {
        for (int32_t i = 0; i < kInstances; ++i) {
            VstInstance& instance = *instances[i];
            opened += instance.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindows[i])) == 1;
            ui.steps.fetch_add(1, std::memory_order_relaxed);
        }
        for (int32_t idle = 0; idle < 2; ++idle)
            for (int32_t i = 0; i < kInstances; ++i) {
                editors[i]->idle();
                ui.steps.fetch_add(1, std::memory_order_relaxed);
            }
        for (int32_t i = 0; i < kInstances; ++i) {
            instances[i]->dispatch(vst::effEditClose);
            ui.steps.fetch_add(1, std::memory_order_relaxed);
        }
    }
    ui.done.store(true, std::memory_order_release);

    // The host threads finish their rounds; then the audio threads stop.
    for (int32_t i = 0; i < kInstances; ++i)
        threads[size_t(2 * i + 1)].join();
    stop.store(true, std::memory_order_release);
    for (int32_t i = 0; i < kInstances; ++i)
        threads[size_t(2 * i)].join();
    finished.store(true, std::memory_order_release);
    watchdog.join();

    EXPECT_EQ(opened, kEditorCycles * rounds * kInstances);
    for (int32_t i = 0; i < kInstances; ++i) {
        EXPECT_GT(audio[i].steps.load(), 0);
        EXPECT_EQ(host[i].steps.load(), kHostRounds * rounds);
        instances[i]->suspend();
        instances[i]->close();
    }
}

} // namespace
} // namespace plugin_thread_stress_test
} // namespace brm::vsthost
