// A bordered frame drawn by its window's render step on the Offscreen
// window layer: the step asks the frame once per pass whether it has
// something to draw (which lays the pieces out), and the sector it paints
// matches the picture built by hand from the piece table.
#include "UI/Pictures/CFrame.h"

#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Window/CWindowRenderer.h"

#include "FramesTestSupport.h"

namespace c_frame_render_test {
namespace {

using namespace brm;
using namespace brm::test;

const char* const kClass = "Frames Test UIWindow";

class FrameRenderTest : public FramesFixture {
protected:
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    platform::WindowHandle handle = 0;

    void SetUp() override {
        platform::setWindowSystem(&windows);
        FramesFixture::SetUp();
    }
    void TearDown() override {
        if (handle != 0)
            windows.destroy(handle);
        if (CWindowRenderer* w = renderer())
            w->windowHandle = 0;
        FramesFixture::TearDown();
        platform::setWindowSystem(nullptr);
    }
    CWindowRenderer* renderer() { return editor ? find<CWindowRenderer>("win.window-renderer") : nullptr; }
};

TEST_F(FrameRenderTest, TheRenderStepLaysThePiecesOutAndPaintsThem) {
    CFrame* f = find<CFrame>("win.panel");
    ASSERT_NE(f, nullptr);
    // Corners 4 × 3 (shades 40, 60, 80, 100), edges one pixel long.
    const std::vector<SolidImage> images = {{1, 3, 180}, {4, 1, 120}, {4, 1, 140}, {1, 3, 160},
                                            {4, 3, 60},  {4, 3, 100}, {4, 3, 40},  {4, 3, 80}};
    ASSERT_NO_FATAL_FAILURE(useImages(f, "is-a", images));
    // The binding left the pieces unmeasured; an area update marks them.
    ASSERT_NO_FATAL_FAILURE(layout(f));
    EXPECT_TRUE(f->isLayoutNeeded());

    CWindowRenderer* w = renderer();
    ASSERT_NE(w, nullptr);
    CView* root = find("win");
    ASSERT_EQ(w->sectorMap->resize(root, 60.0, 40.0), nullptr);
    const int r = platform::registerWindowClass(kClass, &platform::defaultWindowProcedure);
    ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
    platform::WindowParams params;
    params.className = kClass;
    params.width = 60;
    params.height = 40;
    ASSERT_EQ(windows.createWindow(params, handle), 0);
    w->windowHandle = handle;

    CError e = w->render();
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    EXPECT_FALSE(f->isLayoutNeeded());
    EXPECT_TRUE(f->isLayoutReady());

    // By hand: left and right columns 4 wide, top and bottom rows 3 high;
    // the centre in the frame colour (image 5's shade, 100).
    const CColor* panel = paletteColor("Panel");
    ASSERT_NE(panel, nullptr);
    const CLinearBitmap& sector = w->sectorMap->sector(0)->bitmap;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const int column = x < 4 ? 0 : x < 56 ? 1 : 2;
            const int row = y < 3 ? 0 : y < 37 ? 1 : 2;
            const int imageOf[9] = {6, 1, 4, 3, -1, 0, 7, 2, 5};
            const int image = imageOf[column * 3 + row];
            const int shade = image < 0 ? 100 : images[size_t(image)].shade;
            EXPECT_EQ(pixelAt(sector, x, y), rampEntry(*panel, shade)) << "at " << x << ", " << y;
        }
    }
}

} // namespace
} // namespace c_frame_render_test
