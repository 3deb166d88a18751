// The editor opcodes of Morvelance.so through the dlopen host, on the
// Offscreen window backend: the rectangle; idle, wheel and picture requests
// on a closed editor, which do nothing; and opening on the shipped interface
// document, which builds the editor's tree joined to the plug-in and
// releases it again, since the document holds no main window yet (a whole
// open is tested in-process, CAudioWrapperVSTEditorTest.cpp). The library
// must then unload at dlclose and leave nothing behind (the leak check of
// this program's exit).
#include "Audio/VST/EditorPictureRequest.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>

namespace brm::vsthost {
namespace {

constexpr int32_t kWheelRequest = 0x73744341;   // 'stCA'
constexpr intptr_t kWheelRequestArg = 0x57686565; // 'Whee'

TEST_F(PluginHostTest, EditorOpcodesOnTheShippedDocument) {
    ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->effect()->flags, 0x1030) << "the editor is not advertised yet";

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
    EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, kEditorPictureRequest, kEditorPictureRequestArg, &request,
                                 0.0f),
              0);
    EXPECT_EQ(request.width, 0);
    instance->dispatch(vst::effEditClose);
    instance->close();
}

TEST_F(PluginHostTest, EditorOpenOnTheShippedDocumentReleasesItsTreeAndTheLibraryUnloads) {
    ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto instance = create();
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        const float before = instance->effect()->getParameter(instance->effect(), 0);
        for (int i = 0; i < 3; ++i) {
            // No main window in the document: 0, the tree released.
            EXPECT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, nullptr), 0);
            instance->dispatch(vst::effEditIdle);
            EXPECT_EQ(instance->dispatch(vst::effVendorSpecific, kWheelRequest, kWheelRequestArg, nullptr, 1.0f), 0);
            instance->dispatch(vst::effEditClose);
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
} // namespace brm::vsthost
