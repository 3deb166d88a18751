// A text view drawn by the window's render step on the Offscreen window
// layer: the characters land in the sector bitmap in their mark-up colours
// (the "Default" palette's "Text" and "Action"), and a selected row is filled
// across the view, into the next sector, with its characters in colour 2.
#include "UI/Text/CTextView.h"

#include "../ProductLibraryFixture.h"
#include "../QuietWindowTestSupport.h"
#include "../TextViewTestSupport.h"
#include "../ViewAreaLayoutTestSupport.h"
#include "Core/Application/CApplication.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_text_view_render_test {
namespace {

using namespace brm;
using test::errorLines;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

constexpr Rgb kText{0xe6, 0xe8, 0xeb};
constexpr Rgb kAction{0x3f, 0xa9, 0xd6};
constexpr Rgb kActionAlt{0xf0, 0xa0, 0x30};
constexpr Rgb kHilite{0x5b, 0xc2, 0xee};
const char* const kClass = "Text View Render Test UIWindow";

class TextViewRenderTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    std::optional<test::ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // Zero means that no window exists yet. TearDown() destroys the window only when this is
    // non-zero, so a SetUp() that stops before createWindow() leaves nothing to destroy.
    platform::WindowHandle handle = 0;

    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-textview-render-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(test::registerQuietWindow(), nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        setUiTime(0.0);
        CError e = CApplication::instance()->initRootObject(editor, CString("TextViewWindowDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NO_FATAL_FAILURE(test::makeSyntheticFont(editor, "tfont", library.folder));
        ASSERT_NE(renderer(), nullptr);
        // The pixel reader at() below treats sectors as 128 pixels square, so 300 pixels need
        // three columns: 0 to 127, 128 to 255 and 256 to 299. The fill test needs at least two of
        // them.
        ASSERT_EQ(renderer()->sectorMap->resize(mainView(), 300.0, 200.0), nullptr);

        const int r = platform::registerWindowClass(kClass, &platform::defaultWindowProcedure);
        // The class can still be registered from an earlier test in the same process, so "already
        // exists" counts as success here.
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        platform::WindowParams params;
        params.className = kClass;
        params.width = 300;
        params.height = 200;
        ASSERT_EQ(windows.createWindow(params, handle), 0);
        renderer()->windowHandle = handle;
    }
    // Googletest runs this even after a fatal failure in SetUp(), hence the checks on the handle,
    // the editor and the renderer. The renderer's copy of the handle is set to zero before the
    // tree is released, because the window it named is gone by then.
    void TearDown() override {
        if (handle != 0)
            windows.destroy(handle);
        if (editor) {
            if (CWindowRenderer* w = renderer())
                w->windowHandle = 0;
            CObject::releaseTree(editor);
        }
        scale.reset();
        setUiTime(0.0);
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    CView* mainView() { return dynamic_cast<CView*>(editor->resolvePath(CString("ui.main"))); }
    CTextView& view() { return *dynamic_cast<CTextView*>(editor->resolvePath(CString("ui.main.t"))); }
    CWindowRenderer* renderer() {
        return dynamic_cast<CWindowRenderer*>(editor->resolvePath(CString("ui.main.window-renderer")));
    }
    void render() {
        CError e = renderer()->render();
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    /// The pixel at window position (x, y) from its sector's bitmap.
    Rgb at(int x, int y) {
        // Sectors are indexed row by row. Pixel (200, 25) is in column 200 / 128 = 1 of row 0, so
        // it is read from sector 1 at local position (72, 25).
        CSectorMap& map = *renderer()->sectorMap;
        const CLinearBitmap& b = map.sector((y / 128) * map.columns() + x / 128)->bitmap;
        // Each pixel takes four bytes, stored blue, green, red and a fourth byte that is not
        // compared here. That is why red is read from p[2].
        const uint8_t* p = b.pixels() + size_t(y % 128) * b.stride() + size_t(x % 128) * 4;
        return Rgb{p[2], p[1], p[0]};
    }
    /// Window position of glyph `g` of paragraph `p`'s first line, from the
    /// layout records.
    std::pair<int, int> glyphAt(int32_t p, int32_t g) {
        CTextView& v = view();
        const CTextWrapper::CLine& line = *v.wrapper()->paragraphs[p]->lines[0];
        const CAreaRect& r = v.area()->totalRect();
        double x = r.x + line.x;
        for (int32_t k = 0; k < g; ++k)
            x += line.glyphs[k].advance;
        // The view's top is rounded by itself before the line's offsets are added, and the sum is
        // rounded once more. Rounding only the sum could give a different row when the view lies
        // at a fractional position.
        return {int(std::lround(x)), int(std::lround(line.raise + std::round(r.y) + line.y + line.glyphs[g].yOffset))};
    }
};

TEST_F(TextViewRenderTest, TheRenderStepDrawsTheTextInItsColours) {
    CTextView& v = view();
    ASSERT_TRUE(v.setAttr("font-name", "tfont", true) == nullptr);
    ASSERT_TRUE(v.setAttr("title", "ab[C1]c[/C1]", true) == nullptr);
    ASSERT_NO_FATAL_FAILURE(render());
    const CAreaRect& r = v.area()->totalRect();
    EXPECT_EQ(r.x, 10.0);
    EXPECT_EQ(r.y, 20.0);

    // The mark-up tags make no glyphs of their own, so glyph 2 is the "c" between [C1] and [/C1].
    const Rgb expected[3] = {kText, kText, kAction};
    for (int32_t g = 0; g < 3; ++g) {
        const auto [x, y] = glyphAt(0, g);
        for (int dy = 0; dy < 9; ++dy)
            for (int dx = 0; dx < 6; ++dx)
                ASSERT_EQ(at(x + dx, y + dy), expected[g]) << "glyph " << g << " +" << dx << "," << dy;
    }

    // The selected row is filled under the characters, across the view's
    // width and into the next sector.
    ASSERT_TRUE(v.setAttr("is-paragraph-selectable", "true", true) == nullptr);
    // The selection must be set before updateDrawSlots(), which derives the row rectangles from
    // the wrapper's state. The following invalidate() asks for a repaint, so that the second
    // render() does not leave the first picture standing.
    v.wrapper()->setSelectedParagraph(0);
    v.updateDrawSlots();
    v.invalidate();
    ASSERT_NO_FATAL_FAILURE(render());
    const auto [x, y] = glyphAt(0, 2);
    // Characters are 6 pixels wide, so 10 pixels right of the last glyph's left edge shows the
    // row's fill and no text. The pixel at 200 belongs to the second sector column and shows that
    // the fill goes on across the sector border.
    EXPECT_EQ(at(x + 10, y), kActionAlt);
    EXPECT_EQ(at(200, y), kActionAlt);
    EXPECT_EQ(at(x, y), kHilite); // selected characters take colour 2
    EXPECT_EQ(at(209, y), kActionAlt);
}

} // namespace
} // namespace c_text_view_render_test
