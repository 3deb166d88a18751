// The private editor requests of Morvelance.so as a host meets them, with the
// editor open on the Offscreen backend: the picture request (the render
// tool's --editor-png draws the shipped plug-in's editor with it) is
// answered in every build; the input request, through which a test host
// injects input and reads the editor's state, only by a plug-in built with
// BRM_EDITOR_TEST_REQUESTS (the test builds). Each build checks its own
// plug-in, and a test build also the plug-in as it ships, built beside it
// without the request (BRM_SHIPPED_PLUGIN_PATH), so both sides are checked
// in every run of the test command.
#include "Host/EditorInputRequest.h"
#include "Host/EditorPictureRequest.h"
#include "VstHost/VstHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace brm::vsthost {
namespace {

// Opens the plug-in at `path` with its editor, asks both requests and checks
// that the input request is answered exactly when `answersInput`.
void shippedRequestsCheck(const char* path, bool answersInput) {
    std::string root = "/tmp/brm-shipped-XXXXXX";
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    std::filesystem::create_directories(root + "/user");
    std::filesystem::create_directories(root + "/common");
    ::setenv("BRM_USER_DATA_DIR", (root + "/user").c_str(), 1);
    ::setenv("BRM_COMMON_DATA_DIR", (root + "/common").c_str(), 1);
    ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
    ::unsetenv("DISPLAY");
    {
        VstLibrary library;
        ASSERT_TRUE(library.open(path)) << library.error();
        auto instance = VstInstance::create(library);
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        ASSERT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, nullptr), 1);
        instance->dispatch(vst::effEditIdle);

        EditorPictureRequest picture;
        EXPECT_EQ(
            instance->dispatch(vst::effVendorSpecific, kEditorPictureRequest, kEditorPictureRequestArg, &picture, 0.0f),
            1);
        EXPECT_EQ(picture.width, 770);
        EXPECT_EQ(picture.height, 690);

        // State and UndoState: read-only kinds, answered whenever the
        // request is.
        for (EditorInputKind kind : {EditorInputKind::State, EditorInputKind::UndoState}) {
            EditorInputRequest request;
            request.kind = kind;
            request.undoCount = -7;
            request.mainWidth = -7;
            const intptr_t answer =
                instance->dispatch(vst::effVendorSpecific, kEditorInputRequest, kEditorInputRequestArg, &request, 0.0f);
            if (answersInput) {
                EXPECT_EQ(answer, 1) << "a test build answers the input request (kind " << int(kind) << ")";
            } else {
                EXPECT_EQ(answer, 0) << "the shipped plug-in answers the input request (kind " << int(kind) << ")";
                EXPECT_EQ(request.undoCount, -7) << "and fills it in";
                EXPECT_EQ(request.mainWidth, -7) << "and fills it in";
            }
        }
        instance->dispatch(vst::effEditClose);
        instance->close();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

TEST(ShippedRequestsTest, ThePictureRequestIsAnsweredAndTheInputRequestOnlyInTestBuilds) {
#if BRM_EDITOR_TEST_REQUESTS
    shippedRequestsCheck(BRM_PLUGIN_PATH, true);
#else
    shippedRequestsCheck(BRM_PLUGIN_PATH, false);
#endif
}

#ifdef BRM_SHIPPED_PLUGIN_PATH
TEST(ShippedRequestsTest, ThePluginAsItShipsAnswersNoInputRequest) {
    shippedRequestsCheck(BRM_SHIPPED_PLUGIN_PATH, false);
}
#endif

} // namespace
} // namespace brm::vsthost
