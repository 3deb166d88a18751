// A host that loads state while its audio thread runs: the dispatcher
// thread restores program and bank chunks, changes programs and parameters
// while another thread processes blocks without pause, as hosts do when a
// session is opened or exported with the engine running.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace brm::vsthost {
namespace plugin_thread_test {
namespace {

TEST_F(PluginHostTest, StateLoadedWhileTheAudioThreadProcesses) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    vst::AEffect* e = instance->effect();
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(1024);
    // Two states to alternate between: the default and one with a gain and
    // a program of its own.
    const std::vector<uint8_t> plain = instance->getChunk(true);
    e->setParameter(e, 7, 0.375f);
    instance->dispatch(vst::effSetProgram, 0, 4);
    const std::vector<uint8_t> changed = instance->getChunk(true);
    const std::vector<uint8_t> bank = instance->getChunk(false);
    instance->resume();

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        PlanarBuffers<float> in(e->numInputs, 1024), out(e->numOutputs, 1024);
        for (int32_t j = 0; j < 1024; ++j)
            in.data[0][size_t(j)] = in.data[1][size_t(j)] = 0.1f * float((j % 64) - 32) / 32.0f;
        while (!stop.load())
            instance->process(in.get(), out.get(), 1024);
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(instance->setChunk(i % 2 ? changed : plain, true));
        if (i % 5 == 0) {
            ASSERT_TRUE(instance->setChunk(bank, false));
        }
        instance->dispatch(vst::effSetProgram, 0, i % e->numPrograms);
        e->setParameter(e, 7, float(i % 10) / 10.0f);
        e->setParameter(e, 1, float(i % 5) / 4.0f);
    }
    stop.store(true);
    audio.join();
    instance->suspend();
}

} // namespace
} // namespace plugin_thread_test
} // namespace brm::vsthost
