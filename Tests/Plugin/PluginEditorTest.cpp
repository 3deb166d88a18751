// The editor opcodes of Morvelance.so through the dlopen host, on the
// Offscreen window backend: the rectangle, and idle, wheel and picture
// requests on a closed editor, which do nothing. Opening is tested
// in-process (CAudioWrapperVSTEditorTest.cpp) until the shipped interface
// document holds a main window.
#include "Audio/VST/EditorPictureRequest.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace brm::vsthost
