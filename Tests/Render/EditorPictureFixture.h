#pragma once
// The editor's picture through the dlopen host: Morvelance.so on the
// Offscreen backend with empty application-data folders of its own, so the
// picture is the shipped document's defaults.
#include "../Plugin/EditorHostSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace brm::vsthost {

class EditorPictureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brm-editor-picture-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        std::filesystem::create_directories(root / "user");
        std::filesystem::create_directories(root / "common");
        ::setenv("BRM_USER_DATA_DIR", (root / "user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (root / "common").c_str(), 1);
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
        ::unsetenv("DISPLAY");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    /// One drawn editor: its pixels (BGRA rows) and the rectangles of the
    /// views asked for, in the order asked.
    struct Shot {
        std::vector<uint8_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<EditorDriver::Box> views;
    };
    /// Opens the editor, idles until it is drawn, takes its picture and the
    /// rectangles of `viewPaths`, and closes the editor and the plug-in.
    void shoot(const std::vector<std::string>& viewPaths, Shot& shot) {
        VstLibrary library;
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
        auto instance = VstInstance::create(library);
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        EditorDriver editor(*instance);
        ASSERT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, nullptr), 1);
        ASSERT_TRUE(editor.idleUntilDrawn());
        shot.pixels = editor.picture(shot.width, shot.height);
        for (const std::string& path : viewPaths)
            shot.views.push_back(editor.view(path));
        instance->dispatch(vst::effEditClose);
        instance->close();
        ASSERT_FALSE(shot.pixels.empty());
    }

    std::filesystem::path root;
};

} // namespace brm::vsthost
