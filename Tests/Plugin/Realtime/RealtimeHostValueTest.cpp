// Host values under contention: what getParameter answers for a value that
// waits in the queue, and a resume while another thread sends values back
// to back.
#include "RealtimeHost.h"

#include <cstdio>
#include <memory>

namespace brm::vsthost::rt {
namespace realtime_host_value_test {
namespace {

using RealtimeHostValueTest = OffscreenHostTest;

// A value sent while another thread keeps the instance busy (values of
// another parameter back to back, bank chunks read) may wait in the queue;
// getParameter must answer then what it answers once the value is applied,
// which is what an instance that applied it at once answers (the chosen
// step of a discrete parameter, "1RMS" among them).
TEST_F(RealtimeHostValueTest, GetParameterAnswersTheSameWhetherTheValueWaitsOrWasApplied) {
    constexpr float kValues[2] = {0.3855f, 0.8130f};
    std::unique_ptr<VstInstance> reference = makeRunningInstance(library);
    std::unique_ptr<VstInstance> busy = makeRunningInstance(library);
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(busy, nullptr);
    vst::AEffect* r = reference->effect();
    vst::AEffect* b = busy->effect();
    const int32_t params = r->numParams;
    ASSERT_GE(paramIndex(*reference, "1RMS"), 0);

    // The answers of an instance nothing else touches, and the parameter the
    // busy thread sends (one whose answer is the value sent: continuous).
    std::vector<std::array<float, 2>> expected(static_cast<size_t>(params));
    int32_t continuous = -1;
    for (int32_t i = 0; i < params; ++i) {
        for (int v = 0; v < 2; ++v) {
            r->setParameter(r, i, kValues[v]);
            expected[size_t(i)][size_t(v)] = r->getParameter(r, i);
        }
        if (continuous < 0 && expected[size_t(i)][0] == kValues[0] && expected[size_t(i)][1] == kValues[1] &&
            paramName(*reference, i) != "Bypass" && paramName(*reference, i) != "Oversmp")
            continuous = i;
    }
    ASSERT_GE(continuous, 0);

    HostThread values([&](int64_t n) { b->setParameter(b, continuous, float(n % 97) / 96.0f); });
    HostThread chunks([&](int64_t) { (void)busy->getChunk(false); });
    std::vector<int32_t> mismatches(size_t(params), 0);
    std::vector<float> lastWrong(size_t(params), 0.0f);
    int64_t checked = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int64_t round = 0; std::chrono::steady_clock::now() < end; ++round)
        for (int32_t i = 0; i < params; ++i) {
            if (i == continuous)
                continue;
            const int v = int(round % 2);
            b->setParameter(b, i, kValues[v]);
            const float answer = b->getParameter(b, i);
            ++checked;
            if (answer != expected[size_t(i)][size_t(v)]) {
                ++mismatches[size_t(i)];
                lastWrong[size_t(i)] = answer;
            }
        }
    values.stop();
    chunks.stop();
    std::printf("%lld values checked\n", static_cast<long long>(checked));
    for (int32_t i = 0; i < params; ++i)
        EXPECT_EQ(mismatches[size_t(i)], 0)
            << "\"" << paramName(*reference, i) << "\" answered " << lastWrong[size_t(i)]
            << " for a value an undisturbed instance answers as " << expected[size_t(i)][0] << " / "
            << expected[size_t(i)][1] << " (sent " << kValues[0] << " / " << kValues[1] << ")";
    busy->suspend();
    reference->suspend();
}

// A host thread sends values back to back while the host's UI thread
// suspends and resumes: each resume ends in bounded time, whatever arrives
// meanwhile.
TEST_F(RealtimeHostValueTest, ResumeEndsInBoundedTimeWhileValuesArriveBackToBack) {
    std::unique_ptr<VstInstance> instance = makeRunningInstance(library);
    ASSERT_NE(instance, nullptr);
    vst::AEffect* e = instance->effect();
    const std::vector<int32_t> params = automatedParams(*instance);
    ASSERT_FALSE(params.empty());
    // The sender gives up after 20 s, so a resume that waits for it to stop
    // still ends, and fails below.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    HostThread values([&](int64_t n) {
        if (std::chrono::steady_clock::now() > giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        e->setParameter(e, params[size_t(n) % params.size()], float(n % 89) / 88.0f);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double worst = 0.0;
    for (int round = 0; round < 5; ++round) {
        instance->suspend();
        const auto begin = std::chrono::steady_clock::now();
        instance->resume();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        worst = std::max(worst, took);
        EXPECT_LT(took, 1.0) << "resume " << round << " took " << took << " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    values.stop();
    std::printf("slowest resume: %.3f s; %lld values sent\n", worst, static_cast<long long>(values.steps()));
    instance->suspend();
}

} // namespace
} // namespace realtime_host_value_test
} // namespace brm::vsthost::rt
