// The private editor requests of Morvelance.so as a host meets them, with the
// editor open on the Offscreen backend: the picture request (the render
// tool's --editor-png draws the shipped plug-in's editor with it) is
// answered in every build; the input request, through which a test host
// injects input and reads the editor's state, only in a build made with
// BRM_EDITOR_TEST_REQUESTS (the test builds); each side of the option is
// checked by the build it is compiled in.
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

TEST(ShippedRequestsTest, ThePictureRequestIsAnsweredAndTheInputRequestOnlyInTestBuilds) {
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
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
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
#if BRM_EDITOR_TEST_REQUESTS
            EXPECT_EQ(answer, 1) << "a test build answers the input request (kind " << int(kind) << ")";
#else
            EXPECT_EQ(answer, 0) << "the shipped plug-in answers the input request (kind " << int(kind) << ")";
            EXPECT_EQ(request.undoCount, -7) << "and fills it in";
            EXPECT_EQ(request.mainWidth, -7) << "and fills it in";
#endif
        }
        instance->dispatch(vst::effEditClose);
        instance->close();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace
} // namespace brm::vsthost
