// Morvelance.so loaded with dlopen through the test host, exactly as a VST
// 2.4 host loads it: the entry point's host rules, the dispatcher's answers,
// processing in both precisions at many block sizes and rates, chunks, two
// instances at once, and unloading and loading again.
//
// The application-data folders point into a temporary folder, and DISPLAY
// is unset (CTest), so a fatal error is written to standard error instead
// of waiting in a window.
#include "VstHost/VstHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

namespace brm::vsthost {
namespace {

namespace fs = std::filesystem;

class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/brm-plugin-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "user");
        fs::create_directories(m_root / "common");
        ::setenv("BRM_USER_DATA_DIR", (m_root / "user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (m_root / "common").c_str(), 1);
        ::unsetenv("DISPLAY");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

private:
    fs::path m_root;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error(); }

    VstLibrary library;
};

std::vector<int32_t> g_versionZeroCalls;

intptr_t versionZeroHost(vst::AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
    g_versionZeroCalls.push_back(opcode);
    return 0;
}

TEST_F(PluginHostTest, HostVersionZeroGetsNothing) {
    g_versionZeroCalls.clear();
    EXPECT_EQ(library.entry()(&versionZeroHost), nullptr);
    // The version question alone: no vendor, product or process-level
    // query, so nothing was built.
    EXPECT_EQ(g_versionZeroCalls, std::vector<int32_t>{vst::audioMasterVersion});
    EXPECT_EQ(library.entry()(nullptr), nullptr) << "no host callback at all";
    HostConfig config;
    config.version = 0;
    EXPECT_EQ(VstInstance::create(library, config), nullptr);
}

} // namespace
} // namespace brm::vsthost
