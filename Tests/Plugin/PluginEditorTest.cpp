// The editor opcodes of Morvelance.so through the dlopen host, on the
// Offscreen window backend: the rectangle; idle, wheel and picture requests
// on a closed editor, which do nothing; and opening the shipped editor as a
// top-level window, idling, turning the wheel and closing it, after which the
// library must unload at dlclose and leave nothing behind (the leak check of
// this program's exit). The editor in a host's window, its input and its
// resizing: PluginEditorHostTest.cpp.
#include "Host/EditorPictureRequest.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>

namespace brm::vsthost {
namespace plugin_editor_test {
namespace {

constexpr int32_t kWheelRequest = 0x73744341;     // 'stCA'
constexpr intptr_t kWheelRequestArg = 0x57686565; // 'Whee'

TEST_F(PluginHostTest, EditorOpcodesOnTheShippedDocument) {
    ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->effect()->flags, 0x1031) << "the editor is advertised";

    vst::ERect* rect = nullptr;
    ASSERT_EQ(instance->dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    // 770 × 690 at the user-interface scale of this environment (1.0).
    EXPECT_EQ(rect->right, 770);
    EXPECT_EQ(rect->bottom, 690);
    EXPECT_EQ(instance->dispatch(vst::effEditGetRect, 0, 0, nullptr), 0) << "a null out pointer";

    instance->dispatch(vst::effEditIdle);
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, kWheelRequest, kWheelRequestArg, nullptr, 1.0f), 0);
    EditorPictureRequest request;
    EXPECT_EQ(
        instance->dispatch(vst::effVendorSpecific, kEditorPictureRequest, kEditorPictureRequestArg, &request, 0.0f), 0);
    EXPECT_EQ(request.width, 0);
    instance->dispatch(vst::effEditClose);
    instance->close();
}

TEST_F(PluginHostTest, TheShippedEditorOpensIdlesAndClosesAndTheLibraryUnloads) {
    ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto instance = create();
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        const float before = instance->effect()->getParameter(instance->effect(), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, nullptr), 1);
            instance->dispatch(vst::effEditIdle);
            EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, kWheelRequest, kWheelRequestArg, nullptr, 1.0f), 1);
            instance->dispatch(vst::effEditIdle);
            instance->dispatch(vst::effEditClose);
            EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, kWheelRequest, kWheelRequestArg, nullptr, 1.0f), 0);
        }
        EXPECT_EQ(instance->effect()->getParameter(instance->effect(), 0), before);
        instance->close();
        instance.reset();
        library.close();
        // Nothing of the editor keeps the library mapped.
        void* still = ::dlopen(BRM_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "the library stayed loaded after dlclose";
        if (still)
            ::dlclose(still);
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
    }
}

} // namespace
} // namespace plugin_editor_test
} // namespace brm::vsthost
