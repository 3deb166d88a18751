#pragma once
// The fixture of the plug-in tests: Morvelance.so opened through the test
// host, application-data folders in a temporary folder, no display.
#include "VstHost/VstHost.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace brm::vsthost {

/// Temporary application-data folders for the whole test program; DISPLAY
/// unset, so the fatal-error window writes to standard error.
class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/brm-plugin-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root / "user");
        std::filesystem::create_directories(m_root / "common");
        ::setenv("BRM_USER_DATA_DIR", (m_root / "user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (m_root / "common").c_str(), 1);
        ::unsetenv("DISPLAY");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

inline PluginEnvironment* pluginEnvironment() {
    static PluginEnvironment* environment =
        static_cast<PluginEnvironment*>(::testing::AddGlobalTestEnvironment(new PluginEnvironment));
    return environment;
}

/// Registered once for the test program.
inline PluginEnvironment* const g_pluginEnvironment = pluginEnvironment();

/// The library opened, for tests that build instances.
class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error(); }

    std::unique_ptr<VstInstance> create(const HostConfig& config = HostConfig()) {
        return VstInstance::create(library, config);
    }

    /// A text answer of the dispatcher (buffer of `bytes` + 8 bytes).
    static std::string hostString(VstInstance& instance, int32_t opcode, size_t bytes, int32_t index = 0) {
        std::vector<char> text(bytes + 8, 0);
        instance.dispatch(opcode, index, 0, text.data());
        return std::string(text.data());
    }

    VstLibrary library;
};

/// The library opened, for tests that build no instance.
class PluginEntryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error(); }

    VstLibrary library;
};

/// A speaker arrangement of `channels` speakers laid out as a host lays it
/// out (only as many speakers as it has), with the given names.
class HostArrangement {
public:
    explicit HostArrangement(int32_t channels, const std::vector<std::string>& names = {})
        : m_bytes(vst::speakerArrangementBytes(channels < 0 ? 0 : channels), 0) {
        std::memcpy(m_bytes.data() + offsetof(vst::VstSpeakerArrangement, numChannels), &channels, sizeof channels);
        for (size_t i = 0; i < names.size() && int32_t(i) < channels; ++i)
            std::strncpy(vst::speakerAt(get(), int32_t(i))->name, names[i].c_str(), 63);
    }
    vst::VstSpeakerArrangement* get() { return reinterpret_cast<vst::VstSpeakerArrangement*>(m_bytes.data()); }

private:
    std::vector<unsigned char> m_bytes;
};

/// The user's "lp-oversampling-enable" setting ("0": half-band IIR
/// resampling filters) in the product's store of the test's user folder,
/// where a new instance reads it; removed again by the destructor.
class OversamplingFilterSetting {
public:
    explicit OversamplingFilterSetting(const char* text) {
        const char* root = std::getenv("BRM_USER_DATA_DIR");
        if (root == nullptr)
            return;
        const std::filesystem::path folder = std::filesystem::path(root) / "Brumtal" / "Audio Plug-Ins" / "Morvelance";
        std::filesystem::create_directories(folder);
        m_path = folder / "lp-oversampling-enable";
        // The store's string item: "dstr", the raw length, its Adler-32,
        // then the zlib stream of (u32 length, text).
        std::string raw(4, '\0');
        const uint32_t length = uint32_t(std::strlen(text));
        std::memcpy(raw.data(), &length, 4);
        raw += text;
        const uint32_t rawLength = uint32_t(raw.size());
        unsigned char n[4];
        std::memcpy(n, &rawLength, 4);
        const uint32_t check = uint32_t(adler32(adler32(0L, nullptr, 0), n, 4));
        uLongf packedLength = compressBound(uLong(raw.size()));
        std::vector<unsigned char> packed(packedLength);
        compress(packed.data(), &packedLength, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
        std::ofstream file(m_path, std::ios::binary);
        file.write("dstr", 4);
        file.write(reinterpret_cast<const char*>(n), 4);
        file.write(reinterpret_cast<const char*>(&check), 4);
        file.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packedLength));
    }
    ~OversamplingFilterSetting() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove(m_path, ignored);
    }
    bool written() const { return !m_path.empty() && std::filesystem::exists(m_path); }

private:
    std::filesystem::path m_path;
};

} // namespace brm::vsthost
