// Programs auditioned while the song plays: a host thread selects the
// factory programs in turn, twenty a second (effSetProgram, as a host's
// program menu does), while the audio thread processes 64-frame blocks at
// 48 kHz in real time. The programs differ in band count, routing and
// oversampling, so the audio thread rebuilds bands and chains and drops the
// old ones; after a warm-up that visits every program once, not one call
// into the C heap, blocking lock, wait, sleep or system call may happen on
// the audio thread (Support/RtMonitor). BRM_RT_SECONDS sets the measured
// time (default 2 s).
#include "RealtimeHost.h"

#include <memory>

namespace brm::vsthost::rt {
namespace realtime_program_change_test {
namespace {

using RealtimeProgramChangeTest = OffscreenHostTest;

TEST_F(RealtimeProgramChangeTest, ProgramChangesOnAHostThreadLeaveTheAudioThreadClean) {
    std::unique_ptr<VstInstance> instance = makeRunningInstance(library);
    ASSERT_NE(instance, nullptr);
    const int32_t programs = instance->effect()->numPrograms;
    ASSERT_GT(programs, 1);

    AudioThread audio(*instance, AudioThread::Options{});
    audio.start();
    HostThread host([&](int64_t n) {
        instance->dispatch(vst::effSetProgram, 0, int32_t(n % programs));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    // The warm-up: every program once, and a little more.
    while (host.steps() < programs + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RtMonitor::reset();
    audio.arm();
    const int64_t before = host.steps();
    std::this_thread::sleep_for(std::chrono::duration<double>(secondsFrom("BRM_RT_SECONDS", 2.0)));
    host.stop();
    audio.stop();

    std::printf("program changes: %lld blocks armed, %lld changes, worst block %.2f ms (a block lasts 1.33 ms)\n",
                static_cast<long long>(audio.armedBlocks()), static_cast<long long>(host.steps() - before),
                audio.worstBlockMs());
    EXPECT_GT(audio.armedBlocks(), 100);
    EXPECT_GT(host.steps() - before, programs);
    EXPECT_EQ(RtMonitor::total(), 0u) << "on the audio thread after warm-up: " << RtMonitor::report();
    instance->suspend();
    instance->close();
}

} // namespace
} // namespace realtime_program_change_test
} // namespace brm::vsthost::rt
