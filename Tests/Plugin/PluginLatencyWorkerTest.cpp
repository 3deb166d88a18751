// The background worker that counts the latency uniformer's delay, as a host
// sees the library: one thread of the process while instances live (however
// many), none once the last is closed, none after dlclose, and the same
// again after the library is loaded anew.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace brm::vsthost {
namespace plugin_latency_worker_test {
namespace {

int32_t threadCount() {
    int32_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Opened, at 96 kHz in 64-frame blocks, resumed, and played for a while with
// a program change, so the worker has counted.
std::unique_ptr<VstInstance> playing(VstLibrary& library) {
    std::unique_ptr<VstInstance> instance = VstInstance::create(library);
    if (!instance)
        return nullptr;
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(96000.0f);
    instance->setBlockSize(64);
    instance->resume();
    const int32_t channels = instance->effect()->numInputs;
    PlanarBuffers<float> in(channels, 64), out(channels, 64);
    for (int32_t block = 0; block < 200; ++block) {
        if (block == 50)
            instance->dispatch(vst::effSetProgram, 0, 1);
        instance->process(in.get(), out.get(), 64);
    }
    return instance;
}

TEST_F(PluginHostTest, TheLatencyWorkerEndsWithTheLastInstanceAndWithTheLibrary) {
    const int32_t idle = threadCount();
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto a = playing(library);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(threadCount(), idle + 1);
        auto b = playing(library);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(threadCount(), idle + 1);
        a.reset();
        EXPECT_EQ(threadCount(), idle + 1);
        b.reset();
        EXPECT_EQ(threadCount(), idle);
        library.close();
        EXPECT_EQ(threadCount(), idle);
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
    }
}

} // namespace
} // namespace plugin_latency_worker_test
} // namespace brm::vsthost
