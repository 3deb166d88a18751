// The first editor a process opens while the song plays: no editor and no
// meter has run in this process before (the test has a program run of its
// own), so the meters this opening starts are the process's first. Their
// start must find the pool stocked like every later one: not one call into
// the C heap, wait, sleep or system call on the audio thread from before
// the editor opens until it has idled and closed (Support/RtMonitor), not
// even a lock the opening editor's thread holds (building the meters'
// processes adds parameter remaps under the parameter collector's locks,
// which the audio thread only tries).
#include "RealtimeHost.h"

#include <memory>

namespace brm::vsthost::rt {
namespace realtime_first_editor_test {
namespace {

using RealtimeFirstEditorTest = OffscreenHostTest;

TEST_F(RealtimeFirstEditorTest, TheProcessesFirstMeterStartsLeaveTheAudioThreadClean) {
    std::unique_ptr<VstInstance> instance = makeRunningInstance(library);
    ASSERT_NE(instance, nullptr);
    EditorDriver driver(*instance);
    const uint64_t hostWindow = driver.hostWindow(100, 100, 1000, 800);
    ASSERT_NE(hostWindow, 0u);

    AudioThread audio(*instance, AudioThread::Options{});
    audio.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RtMonitor::reset();
    audio.arm();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindow)), 1);
    // Idled at 30 Hz for two seconds: the meters start, post and are read.
    for (int tick = 0; tick < 60; ++tick) {
        driver.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    instance->dispatch(vst::effEditClose);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    audio.stop();

    std::printf("first editor: %lld blocks armed, worst block %.2f ms (a block lasts 1.33 ms)\n",
                static_cast<long long>(audio.armedBlocks()), audio.worstBlockMs());
    EXPECT_GT(audio.armedBlocks(), 1000);
    EXPECT_EQ(RtMonitor::total(), 0u) << "on the audio thread around the first editor: " << RtMonitor::report();
    instance->suspend();
    instance->close();
}

} // namespace
} // namespace realtime_first_editor_test
} // namespace brm::vsthost::rt
