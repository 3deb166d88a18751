// Whether a person can read the shipped editor at each user-interface scale
// the settings offer (80 %, 100 %, 125 %): the main window joined to a
// running plug-in core inside a host window on the Offscreen backend, and
// the settings and preset-manager windows opened from it.
// - every text a view draws fits the view's content box (its measured text
//   against the view's rectangle less its inner borders) and is not cut by
//   the views around it;
// - no two visible sibling controls of the main window overlap;
// - the edited envelope's line contrasts with what lies under it: the
//   picture with the envelope editor against the picture without it, at
//   least 3:1 in relative-luminance contrast along the line;
// - the gain ruler's labels (also the ratio texts "1:12.0") and the
//   frequency ruler's "20k" lie whole inside what the window shows of them;
// - the knobs' scale labels show seven different values, each whole;
// - in state B the copy button reads "B→A";
// - the settings window's colour-scheme row holds one button per palette
//   and a choice repaints the editor;
// - the global light lies over each panel, centred on one point of the
//   window with a quarter of the panel's offset, reaching past the panel's
//   corners; it is an even glow of a few levels, with no spot in any panel.
#include "Core/Application/Application.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"
#include "Other/CDataSet.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CViewArea.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/Selectors/CSelector.h"
#include "UI/Controls/Selectors/CSelectorEQCurve.h"
#include "UI/Graphs/CRuler.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Pictures/CGlobalTexture.h"
#include "UI/Text/CTextView.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowRenderer.h"

#include "../HostedMainWindow.h"
#include "../LiveEditorSupport.h"
#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace brm::editor_readability_test {
namespace {

using test::narrow;

/// "(x y; w x h)" of a rectangle, for failure messages.
std::string text(const CAreaRect& r) {
    std::ostringstream out;
    out << "(" << r.x << " " << r.y << "; " << r.width << " x " << r.height << ")";
    return out.str();
}

/// WCAG relative luminance of an sRGB colour 0xRRGGBB.
double luminance(uint32_t rgb) {
    auto channel = [](uint32_t c) {
        const double v = double(c) / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16 & 0xff) + 0.7152 * channel(rgb >> 8 & 0xff) + 0.0722 * channel(rgb & 0xff);
}
double contrast(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The palette names of the palette source ("palettes" line).
std::vector<std::string> paletteNames() {
    std::ifstream in(BRM_PALETTES_TEXT);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first != "palettes")
            continue;
        std::vector<std::string> out;
        for (std::string p; words >> p;)
            out.push_back(p);
        return out;
    }
    return {};
}

class EditorReadabilityTest : public ::testing::TestWithParam<double> {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    std::unique_ptr<test::RecordingCore> core;
    CObject* pluginRoot = nullptr;
    CObject* editor = nullptr;
    CView* main = nullptr;
    CWindowRenderer* mainWindow = nullptr;
    double oldScale = 1.0;
    double oldDataScale = 1.0;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        windows.setDesktop(platform::Rect{0, 0, 1920, 1080});
        windows.clearMonitors();
        windows.addMonitor(platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 0, 1920, 1040});
        oldScale = userInterfaceScale();
        oldDataScale = CDataSet::userInterfaceScale();
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-editor-readability-XXXXXX"));
        // Another scale than the default: stored as the settings window
        // stores it, and the library started again, which reads it as a
        // host's start does.
        if (GetParam() != 1.0) {
            ASSERT_NO_FATAL_FAILURE(restartAtScale());
        }
        ASSERT_EQ(userInterfaceScale(), GetParam());
        core = std::make_unique<test::RecordingCore>();
        ASSERT_NO_FATAL_FAILURE(test::joinEditorToCore(*core, pluginRoot, editor));
        ASSERT_NO_FATAL_FAILURE(test::openMainWindowInHost(windows, editor, 100, 100, main, mainWindow));
        idle(200);
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        platform::Dispatcher::current().pump();
        core.reset();
        library.stop();
        setUserInterfaceScale(oldScale);
        CDataSet::setUserInterfaceScale(oldDataScale);
        platform::setWindowSystem(nullptr);
    }

    /// Stores the scale under test as the user's setting and starts the
    /// library again.
    void restartAtScale() {
        CMemoryWriteBuffer buffer;
        char text[16];
        std::snprintf(text, sizeof text, "%.4f", GetParam());
        ASSERT_EQ(test::firstErrorLine(buffer.writeString(CString(text))), "");
        CBuffer item;
        buffer.getData(item, false);
        CLocalData::instance().save(CString("ui-scale"), item, nullptr, CApplicationData::kKindString);
        unloadLibrary();
        CSharedAttribute::setStores(library.global.get(), library.local.get());
        installStartupServices(productResources());
        ASSERT_TRUE(libraryAttach());
    }

    void idle(int ms) { test::hostIdle(windows, mainWindow, ms); }

    template <class T>
    T* object(CObject* from, const std::string& path) {
        return dynamic_cast<T*>(from->resolvePath(CString(path.c_str())));
    }

    /// Opens the pop-up window `tmpl` from the button row; its root view.
    CView* openWindow(const char* tmpl) {
        CObject* opener = main->resolvePath(CString(".button-row"));
        if (opener == nullptr)
            return nullptr;
        CAttrList args;
        args.setText(CString("popup-tag"), CString(tmpl));
        args.setText(CString("title"), CString("Title"));
        EXPECT_EQ(test::firstErrorLine(opener->runEvent(CString("popup-toggle"), &args)), "");
        idle(200);
        for (int32_t i = 0; i < opener->childCount(); ++i) {
            CObject* child = opener->child(i);
            CObject* source = child->templateSource();
            if (source != nullptr && narrow(source->getAttr(CString("name"))) == tmpl)
                return dynamic_cast<CView*>(child);
        }
        return nullptr;
    }

    /// The painted pixels of a window, 0xRRGGBB by row.
    static std::vector<uint32_t> picture(platform::OffscreenWindowSystem& windows, CWindowRenderer* window,
                                         int32_t& width, int32_t& height) {
        platform::OffscreenWindowSystem::Image image;
        std::vector<uint32_t> out;
        if (!windows.image(window->windowHandle, image))
            return out;
        width = image.width;
        height = image.height;
        out.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < out.size(); ++i) {
            const uint8_t* p = &image.pixels[i * 4];
            out[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
        }
        return out;
    }

    /// Whether `view` and every view above it are shown.
    static bool shown(CView* view) {
        if (view == nullptr || view->area() == nullptr || view->opacityProduct() <= 0.0)
            return false;
        const CAreaRect r = view->area()->totalRect();
        const CAreaRect c = view->area()->clipRect();
        return r.width > 0.0 && r.height > 0.0 && c.width > 0.0 && c.height > 0.0;
    }

    /// The text views below `root` that are shown and do not scroll.
    static std::vector<CTextView*> shownTextViews(CObject* root) {
        std::vector<CTextView*> out;
        std::vector<CObject*> pending{root};
        while (!pending.empty()) {
            CObject* o = pending.back();
            pending.pop_back();
            for (int32_t i = 0; i < o->childCount(); ++i)
                pending.push_back(o->child(i));
            auto* view = dynamic_cast<CTextView*>(o);
            if (view != nullptr && shown(view) && !view->area()->isScrollable())
                out.push_back(view);
        }
        return out;
    }

    /// The text views below `root` that draw a text, and for each one whose
    /// text does not show whole the reason, led by the view's path. The
    /// text's width is the view's compact width, which its layout measures
    /// from the font's glyph advances; it must fit the view's content box
    /// (its rectangle less its inner borders), and the text, placed in that
    /// box as its alignment says, must lie inside what the window shows of
    /// the view. Up and down, the measured height counts the line's
    /// leading, which draws nothing: the window may hide up to a quarter of
    /// the line, no more.
    static std::vector<std::string> textsThatDoNotFit(CObject* root) {
        std::vector<std::string> out;
        for (CTextView* view : shownTextViews(root)) {
            CViewArea* area = view->area();
            const float* w = area->cellValue(CViewArea::kCompactWidth);
            const float* h = area->cellValue(CViewArea::kCompactHeight);
            if (w == nullptr || h == nullptr || *w <= 1.0f || *h <= 0.0f)
                continue; // draws no text
            const CAreaRect r = area->totalRect();
            const CAreaRect c = area->clipRect();
            const double left = r.x + area->value(CViewArea::kInnerBorderLeft);
            const double top = r.y + area->value(CViewArea::kInnerBorderTop);
            const double contentW =
                r.width - area->value(CViewArea::kInnerBorderLeft) - area->value(CViewArea::kInnerBorderRight);
            const double contentH =
                r.height - area->value(CViewArea::kInnerBorderTop) - area->value(CViewArea::kInnerBorderBottom);
            const std::string alignH = narrow(view->getAttr(CString("text-alignment")));
            const std::string alignV = narrow(view->getAttr(CString("text-alignment-v")));
            const double shareH = alignH == "right" ? 1.0 : alignH == "center" ? 0.5 : 0.0;
            const double shareV = alignV == "bottom" ? 1.0 : alignV == "center" ? 0.5 : 0.0;
            const double textW = view->isTextWrapped() ? std::min(double(*w), contentW) : double(*w);
            const double textH = std::min(double(*h), contentH);
            const double x = left + (contentW - textW) * shareH;
            const double y = top + (contentH - textH) * shareV;
            const double slack = 0.5;
            std::ostringstream why;
            if (textW > contentW + slack)
                why << " text " << textW << " wide in " << contentW;
            if (x < c.x - slack || x + textW > c.x + c.width + slack)
                why << " text x " << x << ".." << x + textW << " shown " << c.x << ".." << c.x + c.width;
            const double seen = std::min(y + textH, c.y + c.height) - std::max(y, c.y);
            if (seen < textH - 0.25 * double(*h))
                why << " text " << *h << " tall at y " << y << " shown " << c.y << ".." << c.y + c.height;
            if (!why.str().empty())
                out.push_back(narrow(view->fullName()) + " \"" + narrow(view->getAttr(CString("title"))) +
                              "\":" + why.str());
        }
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(Scales, EditorReadabilityTest, ::testing::Values(0.8, 1.0, 1.25),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "Scale" + std::to_string(int(std::lround(info.param * 100)));
                         });

TEST_P(EditorReadabilityTest, EveryTextFitsItsView) {
    EXPECT_EQ(textsThatDoNotFit(main), std::vector<std::string>{}) << "main window";
    for (const char* tmpl : {"ui:win-settings", "ui:win-preset-manager"}) {
        SCOPED_TRACE(tmpl);
        CView* root = openWindow(tmpl);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(textsThatDoNotFit(root), std::vector<std::string>{});
        CAttrList none;
        EXPECT_EQ(
            test::firstErrorLine(main->resolvePath(CString(".button-row"))->runEvent(CString("popup-toggle"), &none)),
            "");
        idle(100);
    }
}

// The glyphs each text view draws, measured from the main window's picture:
// the pixels that change when the view is made transparent are its ink. A
// text is cut where its ink reaches an edge of what the window shows of the
// view while its line (the font's ascent and descent at the scale, placed in
// the view's content box as its alignment says) reaches past that edge: a
// glyph ending on the last row of a box that holds the whole line ("g" of
// "Routing") is whole. Two texts whose ink boxes overlap draw over one
// another. Seen failing on the document of the editor's second pass in
// hosts, where it listed the knob titles (their descenders cut: "Inbut
// Slobe"), the frequency ruler's labels (their bottom rows cut, "20" under
// the gain ruler's "-54.0"); and at 80 % on every button of the main
// window, whose caption's ink lay one pixel inside the button's frame.
TEST_P(EditorReadabilityTest, TheDrawnGlyphsLieWholeInsideTheirViewsAndApart) {
    struct Ink {
        std::string name;
        int32_t left, top, right, bottom; // inclusive pixel bounds
    };
    std::vector<Ink> inks;
    std::vector<std::string> cut, tight;
    int32_t captions = 0;
    idle(200);
    int32_t width = 0, height = 0;
    ASSERT_FALSE(picture(windows, mainWindow, width, height).empty());
    for (CTextView* view : shownTextViews(main)) {
        const CString title(view->getAttr(CString("title")));
        if (title.isEmpty())
            continue;
        int32_t w1 = 0, h1 = 0;
        const std::vector<uint32_t> full = picture(windows, mainWindow, w1, h1);
        // Hidden without a change of layout: fully transparent.
        const CString opacity(view->getAttr(CString("opacity")));
        ASSERT_EQ(test::firstErrorLine(view->setAttr(CString("opacity"), CString("0"), true)), "");
        idle(60);
        int32_t w2 = 0, h2 = 0;
        const std::vector<uint32_t> without = picture(windows, mainWindow, w2, h2);
        ASSERT_EQ(
            test::firstErrorLine(view->setAttr(CString("opacity"), opacity.isEmpty() ? CString("1") : opacity, true)),
            "");
        idle(60);
        if (w1 != width || h1 != height || w2 != width || h2 != height)
            continue;
        Ink ink{narrow(view->fullName()) + " \"" + narrow(title) + "\"", width, height, -1, -1};
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (full[size_t(y) * size_t(width) + size_t(x)] != without[size_t(y) * size_t(width) + size_t(x)]) {
                    ink.left = std::min(ink.left, x);
                    ink.top = std::min(ink.top, y);
                    ink.right = std::max(ink.right, x);
                    ink.bottom = std::max(ink.bottom, y);
                }
        if (ink.right < 0)
            continue; // nothing drawn (a text under another view)
        CViewArea* area = view->area();
        const CAreaRect c = area->clipRect();
        // Up and down only: a compact view's box is its text's advance,
        // which glyphs may fill to the edge; along the line, cut labels
        // show as texts drawn over their neighbours.
        const int32_t ct = int32_t(std::ceil(c.y));
        const int32_t cb = int32_t(std::floor(c.y + c.height)) - 1;
        // The line's box: the measured line height in the content box.
        const CAreaRect r = area->totalRect();
        const float* lineH = area->cellValue(CViewArea::kCompactHeight);
        const double top = r.y + area->value(CViewArea::kInnerBorderTop);
        const double contentH =
            r.height - area->value(CViewArea::kInnerBorderTop) - area->value(CViewArea::kInnerBorderBottom);
        const double textH = lineH != nullptr ? std::min(double(*lineH), contentH) : contentH;
        const std::string alignV = narrow(view->getAttr(CString("text-alignment-v")));
        const double shareV = alignV == "bottom" ? 1.0 : alignV == "center" ? 0.5 : 0.0;
        const double lineTop = top + (contentH - textH) * shareV;
        const double lineBottom = lineTop + (lineH != nullptr ? double(*lineH) : textH);
        const double slack = 0.5;
        std::ostringstream why;
        if (ink.top <= ct && ct > 0 && lineTop < c.y - slack)
            why << " top";
        if (ink.bottom >= cb && cb < height - 1 && lineBottom > c.y + c.height + slack)
            why << " bottom";
        if (!why.str().empty())
            cut.push_back(ink.name + " ink " + std::to_string(ink.left) + "," + std::to_string(ink.top) + ".." +
                          std::to_string(ink.right) + "," + std::to_string(ink.bottom) + " cut at" + why.str() +
                          " (line " + std::to_string(lineTop) + ".." + std::to_string(lineBottom) + ", shown " +
                          std::to_string(c.y) + ".." + std::to_string(c.y + c.height) + ")");
        // A button's caption keeps clear of the button's edges: between its
        // ink and the button's rectangle lie the one-pixel frame and at
        // least two pixels of the face on the left and the right, and one
        // pixel of the face above and below.
        if (auto* button = dynamic_cast<CButton*>(view->parent()); button != nullptr && button->area() != nullptr) {
            const CAreaRect b = button->area()->totalRect();
            const int32_t bl = int32_t(std::lround(b.x)), br = int32_t(std::lround(b.x + b.width)) - 1;
            const int32_t bt = int32_t(std::lround(b.y)), bb = int32_t(std::lround(b.y + b.height)) - 1;
            const int32_t left = ink.left - bl, right = br - ink.right, up = ink.top - bt, down = bb - ink.bottom;
            if (left < 3 || right < 3 || up < 2 || down < 2)
                tight.push_back(ink.name + " ink " + std::to_string(ink.left) + "," + std::to_string(ink.top) + ".." +
                                std::to_string(ink.right) + "," + std::to_string(ink.bottom) + " in button " +
                                std::to_string(bl) + "," + std::to_string(bt) + ".." + std::to_string(br) + "," +
                                std::to_string(bb) + ": " + std::to_string(left) + " " + std::to_string(right) + " " +
                                std::to_string(up) + " " + std::to_string(down) + " pixels clear");
            ++captions;
        }
        inks.push_back(ink);
    }
    EXPECT_GT(inks.size(), 20u) << "the main window's texts were measured";
    EXPECT_EQ(cut, std::vector<std::string>{}) << "texts cut by their view's edge";
    EXPECT_GE(captions, 15) << "the buttons' captions were measured";
    EXPECT_EQ(tight, std::vector<std::string>{}) << "captions touching their button's edges (left right up down)";
    std::vector<std::string> overlaps;
    for (size_t a = 0; a < inks.size(); ++a)
        for (size_t b = a + 1; b < inks.size(); ++b)
            if (inks[a].left <= inks[b].right && inks[b].left <= inks[a].right && inks[a].top <= inks[b].bottom &&
                inks[b].top <= inks[a].bottom)
                overlaps.push_back(inks[a].name + " and " + inks[b].name);
    EXPECT_EQ(overlaps, std::vector<std::string>{}) << "texts drawn over one another";
}

// Siblings placed side by side (not laid over one another on purpose) that
// a person sees and may click: none covers part of another.
TEST_P(EditorReadabilityTest, NoTwoVisibleSiblingControlsOfTheMainWindowOverlap) {
    std::vector<std::string> overlaps;
    std::vector<CObject*> pending{main};
    while (!pending.empty()) {
        CObject* o = pending.back();
        pending.pop_back();
        std::vector<CView*> placed;
        for (int32_t i = 0; i < o->childCount(); ++i) {
            pending.push_back(o->child(i));
            auto* child = dynamic_cast<CView*>(o->child(i));
            if (child == nullptr || !shown(child) || child->isDecorative() ||
                child->area()->placement() == CViewArea::kPlacementOverlay)
                continue;
            placed.push_back(child);
        }
        for (size_t a = 0; a < placed.size(); ++a)
            for (size_t b = a + 1; b < placed.size(); ++b) {
                const CAreaRect p = placed[a]->area()->totalRect(), q = placed[b]->area()->totalRect();
                const double w = std::min(p.x + p.width, q.x + q.width) - std::max(p.x, q.x);
                const double h = std::min(p.y + p.height, q.y + q.height) - std::max(p.y, q.y);
                if (w > 0.5 && h > 0.5)
                    overlaps.push_back(narrow(placed[a]->fullName()) + " " + text(p) + " over " +
                                       narrow(placed[b]->fullName()) + " " + text(q));
            }
    }
    EXPECT_EQ(overlaps, std::vector<std::string>{});
    // The curve row's drop-down of underlays shows its choice.
    auto* underlay = object<CView>(main, ".graph-area.eq-parametric.curve-row.underlay.underlay-selector");
    ASSERT_NE(underlay, nullptr);
    ASSERT_TRUE(shown(underlay));
    EXPECT_GE(underlay->area()->totalRect().width, 40.0 * GetParam() - 0.5);
}

// The edited envelope (the threshold, a level line across the graph) against
// what the graph shows under it: the window's picture with the envelope
// editor and without it. In each column of the graph the pixel that changed
// most is the line's; its contrast with the pixel under it is at least 3:1.
TEST_P(EditorReadabilityTest, TheEditedEnvelopeContrastsWithTheGraphUnderIt) {
    auto* graph = object<CView>(main, ".graph-area.eq-parametric.main-container");
    auto* surface =
        object<CView>(main, ".graph-area.eq-parametric.main-container.control-surface-container.control-surface");
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(surface, nullptr);
    int32_t width = 0, height = 0, width2 = 0, height2 = 0;
    const std::vector<uint32_t> with = picture(windows, mainWindow, width, height);
    ASSERT_EQ(test::firstErrorLine(surface->setAttr(CString("is-hidden"), CString("true"), true)), "");
    idle(200);
    const std::vector<uint32_t> without = picture(windows, mainWindow, width2, height2);
    ASSERT_EQ(width, width2);
    ASSERT_EQ(height, height2);
    const CAreaRect r = graph->area()->clipRect();
    const int32_t x0 = int32_t(std::ceil(r.x)), x1 = int32_t(std::floor(r.x + r.width));
    const int32_t y0 = int32_t(std::ceil(r.y)), y1 = int32_t(std::floor(r.y + r.height));
    ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= width && y1 <= height) << text(r);
    int32_t columns = 0, weak = 0;
    double worst = 1e9;
    // The end points' handles at both ends are left out: the line alone.
    for (int32_t x = x0 + 10; x < x1 - 10; ++x) {
        double best = 0.0;
        for (int32_t y = y0; y < y1; ++y) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            if (with[i] != without[i])
                best = std::max(best, contrast(with[i], without[i]));
        }
        if (best == 0.0)
            continue;
        ++columns;
        worst = std::min(worst, best);
        if (best < 3.0)
            ++weak;
    }
    EXPECT_GT(columns, (x1 - x0) / 2) << "the line crosses the graph";
    EXPECT_EQ(weak, 0) << "columns below 3:1 of " << columns << ", worst " << worst;
}

/// The global lights of the main window.
std::vector<CGlobalTexture*> globalLights(CObject* root) {
    std::vector<CGlobalTexture*> out;
    std::vector<CObject*> pending{root};
    while (!pending.empty()) {
        CObject* o = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < o->childCount(); ++i)
            pending.push_back(o->child(i));
        if (auto* light = dynamic_cast<CGlobalTexture*>(o))
            out.push_back(light);
    }
    return out;
}

TEST_P(EditorReadabilityTest, TheGlobalLightLiesOverEachPanelCentredOnOnePointOfTheWindow) {
    const CAreaRect window = main->area()->totalRect();
    std::set<std::string> panels;
    for (CGlobalTexture* light : globalLights(main)) {
        auto* panel = dynamic_cast<CView*>(light->parent());
        ASSERT_NE(panel, nullptr);
        const std::string name = narrow(panel->getAttr(CString("name")));
        panels.insert(name);
        // Over the panel: inside its rectangle, covering most of it.
        const CAreaRect p = panel->area()->totalRect();
        const CAreaRect r = light->area()->totalRect();
        EXPECT_TRUE(r.x >= p.x - 0.01 && r.y >= p.y - 0.01 && r.x + r.width <= p.x + p.width + 0.01 &&
                    r.y + r.height <= p.y + p.height + 0.01)
            << name << " light " << text(r) << " panel " << text(p);
        EXPECT_GE(r.width * r.height, 0.8 * p.width * p.height) << name << " light " << text(r) << " panel " << text(p);
        // The light's centre less a quarter of the light's offset is the
        // style's point of the window, the same for every panel.
        double w = 0.0, h = 0.0;
        light->lightSize(w, h);
        const double cx = light->imagePosition().x + w / 2, cy = light->imagePosition().y + h / 2;
        EXPECT_NEAR(cx - r.x / 4, window.width * 0.3, 1.0) << name;
        EXPECT_NEAR(cy - r.y / 4, window.height * 0.2, 1.0) << name;
        // Broad: the light's rim lies beyond the panel's farthest corner.
        const double dx = std::max(std::abs(r.x - cx), std::abs(r.x + r.width - cx));
        const double dy = std::max(std::abs(r.y - cy), std::abs(r.y + r.height - cy));
        EXPECT_GT(std::min(w, h) / 2, std::hypot(dx, dy)) << name;
    }
    EXPECT_EQ(panels, (std::set<std::string>{"window-status", "button-row", "bottom-frame", "main-container",
                                             "knob-panel", "eq-parametric"}));
}

// The light with and without: it lightens no pixel by more than a few
// levels, so texts keep their contrast, and in no panel does it gather into
// a spot. Where the window shows its panel colour, the light's gain there
// (averaged over 9 × 9 pixels) stands at most 4 levels above its mean on a
// ring 48 pixels around (a compact light of 160 pixels stood 17 to 21
// above; the gradient laid over the panels bends an even light by 2 to 3).
TEST_P(EditorReadabilityTest, TheGlobalLightIsAnEvenGlowWithoutASpot) {
    const std::vector<CGlobalTexture*> lights = globalLights(main);
    ASSERT_FALSE(lights.empty());
    int32_t width = 0, height = 0, width2 = 0, height2 = 0;
    idle(200);
    const std::vector<uint32_t> with = picture(windows, mainWindow, width, height);
    for (CGlobalTexture* light : lights)
        ASSERT_EQ(test::firstErrorLine(light->setAttr(CString("is-hidden"), CString("true"), true)), "");
    idle(200);
    const std::vector<uint32_t> without = picture(windows, mainWindow, width2, height2);
    ASSERT_EQ(width, width2);
    ASSERT_EQ(height, height2);
    auto channel = [](uint32_t rgb, int c) { return int(rgb >> (8 * c) & 0xFF); };
    int most = 0;
    for (size_t i = 0; i < with.size(); ++i)
        for (int c = 0; c < 3; ++c)
            most = std::max(most, std::abs(channel(with[i], c) - channel(without[i], c)));
    EXPECT_GT(most, 0) << "the light shows";
    EXPECT_LE(most, 8) << "levels the light adds at most";

    // The panel colour: the commonest green of the picture without the light.
    std::vector<int> counts(256, 0);
    for (uint32_t p : without)
        ++counts[size_t(channel(p, 1))];
    const int panel = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    // The mean gain over the 9 × 9 pixels around (x, y) that show the panel
    // colour (within 12 levels); none when fewer than half do.
    auto gain = [&](int32_t x, int32_t y, double& out) {
        int n = 0, sum = 0;
        for (int32_t v = y - 4; v <= y + 4; ++v)
            for (int32_t u = x - 4; u <= x + 4; ++u) {
                if (u < 0 || v < 0 || u >= width || v >= height)
                    continue;
                const size_t i = size_t(v) * size_t(width) + size_t(u);
                if (std::abs(channel(without[i], 1) - panel) > 12)
                    continue;
                ++n;
                sum += channel(with[i], 1) - channel(without[i], 1);
            }
        if (n < 40)
            return false;
        out = double(sum) / n;
        return true;
    };
    double worst = 0.0;
    std::string where;
    int measured = 0;
    for (CGlobalTexture* light : lights) {
        const CAreaRect c = light->area()->clipRect();
        const int32_t x0 = int32_t(std::ceil(c.x)) + 52, x1 = int32_t(std::floor(c.x + c.width)) - 52;
        const int32_t y0 = int32_t(std::ceil(c.y)) + 52, y1 = int32_t(std::floor(c.y + c.height)) - 52;
        for (int32_t y = y0; y < y1; y += 6)
            for (int32_t x = x0; x < x1; x += 6) {
                double centre = 0.0;
                if (!gain(x, y, centre))
                    continue;
                double ring = 0.0;
                int n = 0;
                for (int k = 0; k < 8; ++k) {
                    double g = 0.0;
                    if (gain(x + int32_t(std::lround(48 * std::cos(k * 0.785398))),
                             y + int32_t(std::lround(48 * std::sin(k * 0.785398))), g)) {
                        ring += g;
                        ++n;
                    }
                }
                if (n < 4)
                    continue;
                ++measured;
                if (centre - ring / n > worst) {
                    worst = centre - ring / n;
                    where = narrow(light->parent()->getAttr(CString("name"))) + " at " + std::to_string(x) + ", " +
                            std::to_string(y);
                }
            }
    }
    EXPECT_GT(measured, 100) << "places measured";
    EXPECT_LE(worst, 4.0) << "the light's peak over its surroundings, " << where;
}

/// The labels of `ruler` whose text does not lie whole inside what the
/// window shows of the label: the text (its measured width) sits at the
/// label's left end, right end or centre, as its alignment says. `texts`
/// gets every shown label's text.
std::vector<std::string> labelsCut(CRuler* ruler, std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < ruler->labelViews().count(); ++i) {
        auto* label = dynamic_cast<CTextView*>(ruler->labelViews()[i]);
        if (label == nullptr || label->area() == nullptr || label->opacityProduct() <= 0.0)
            continue;
        const std::string title = narrow(label->getAttr(CString("title")));
        texts.push_back(title);
        const float* w = label->area()->cellValue(CViewArea::kCompactWidth);
        if (w == nullptr)
            continue;
        const CAreaRect total = label->area()->totalRect();
        const CAreaRect clip = label->area()->clipRect();
        const std::string align = narrow(label->getAttr(CString("text-alignment")));
        const double share = align == "left" ? 0.0 : align == "right" ? 1.0 : 0.5;
        const double left = total.x + (total.width - *w) * share;
        const float* h = label->area()->cellValue(CViewArea::kCompactHeight);
        const double lineH = h != nullptr ? double(*h) : total.height;
        if (*w > total.width + 0.5 || left < clip.x - 0.5 || left + *w > clip.x + clip.width + 0.5 ||
            clip.height < std::min(total.height, lineH) - 0.25 * lineH || total.height <= 0.0)
            out.push_back(title + " " + std::to_string(*w) + " wide in " + text(total) + " shown " + text(clip));
    }
    return out;
}

// The frequency ruler's top label "20k" is whole; so are the gain ruler's
// labels with the threshold and with the ratio chosen ("1:12.0" ...).
TEST_P(EditorReadabilityTest, TheRulerLabelsAreWhole) {
    auto* freq = object<CRuler>(main, ".graph-area.eq-parametric.ruler-freq");
    auto* gain = object<CRuler>(main, ".graph-area.eq-parametric.ruler-gain");
    auto* curves = object<CSelectorEQCurve>(main, ".graph-area.eq-parametric.curve-row.curve-selector");
    ASSERT_NE(freq, nullptr);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(curves, nullptr);
    std::vector<std::string> texts;
    EXPECT_EQ(labelsCut(freq, texts), std::vector<std::string>{});
    EXPECT_NE(std::find(texts.begin(), texts.end(), "20k"), texts.end());
    texts.clear();
    EXPECT_EQ(labelsCut(gain, texts), std::vector<std::string>{}) << "threshold";
    EXPECT_EQ(texts.size(), 13u);

    CAttrList args;
    ASSERT_EQ(test::firstErrorLine(curves->buttonAt(1)->runEvent(CString("mouse-release"), &args)), "");
    idle(200);
    ASSERT_EQ(curves->activeIndex(), 1);
    texts.clear();
    EXPECT_EQ(labelsCut(gain, texts), std::vector<std::string>{}) << "ratio";
    ASSERT_EQ(texts.size(), 13u);
    EXPECT_NE(texts.front().find(':'), std::string::npos) << texts.front();
}

// Hovering a knob shows its scale: seven values from the parameter's
// minimum to its maximum, different from one another, none cut by the views
// around the ring nor laid over the knob's caption.
TEST_P(EditorReadabilityTest, TheKnobScalesShowSevenValuesWhole) {
    CObject* panel = main->resolvePath(CString(".graph-area.knob-panel"));
    ASSERT_NE(panel, nullptr);
    std::vector<CView*> scales;
    for (int32_t i = 0; i < panel->childCount(); ++i)
        if (auto* labels = dynamic_cast<CView*>(panel->child(i)->resolvePath(CString(".knob.knob-base.knob-labels"))))
            scales.push_back(labels);
    ASSERT_EQ(scales.size(), 6u);
    for (CView* labels : scales)
        ASSERT_EQ(test::firstErrorLine(labels->setState(CString("show"), true)), "");
    idle(400);
    for (CView* labels : scales) {
        SCOPED_TRACE(narrow(labels->fullName()));
        std::set<std::string> values;
        int32_t count = 0;
        for (int32_t i = 0; i < labels->childCount(); ++i)
            if (auto* label = dynamic_cast<CTextView*>(labels->child(i))) {
                ++count;
                values.insert(narrow(label->getAttr(CString("title"))));
            }
        EXPECT_EQ(count, 7);
        EXPECT_EQ(values.size(), 7u) << "seven different values";
        // Each text fits its label, and no view around the ring cuts it.
        EXPECT_EQ(textsThatDoNotFit(labels), std::vector<std::string>{});
        // Above the ring's top the knob's caption stays clear.
        auto* caption = dynamic_cast<CView*>(labels->resolvePath(CString("^^^.label")));
        ASSERT_NE(caption, nullptr);
        const CAreaRect under = caption->area()->totalRect();
        for (int32_t i = 0; i < labels->childCount(); ++i) {
            if (auto* label = dynamic_cast<CTextView*>(labels->child(i))) {
                EXPECT_GE(label->area()->totalRect().y, under.y + under.height - 0.5)
                    << narrow(label->getAttr(CString("title"))) << " over the caption";
            }
        }
    }
}

// A value field that takes digits only (the knobs' read-outs) opens the
// digital keyboard for its edit box, not the letter keyboard.
TEST_P(EditorReadabilityTest, DigitFieldsOpenTheDigitalKeyboard) {
    int32_t fields = 0;
    std::vector<CObject*> pending{main};
    while (!pending.empty()) {
        CObject* o = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < o->childCount(); ++i)
            pending.push_back(o->child(i));
        const std::string accepted = narrow(o->getAttr(CString("accept-chars")));
        if (dynamic_cast<CTextView*>(o) == nullptr || accepted.empty() ||
            accepted.find_first_not_of("0123456789.,-") != std::string::npos)
            continue;
        ++fields;
        EXPECT_EQ(narrow(o->getAttr(CString("virtual-keyboard-tag"))), "ui:virtual-keyboard-digital")
            << narrow(o->fullName());
    }
    EXPECT_EQ(fields, 6) << "the read-outs of the six knobs";
    CView* keyboard = openWindow("ui:virtual-keyboard-digital");
    ASSERT_NE(keyboard, nullptr) << "the template makes a window";
}

// In state B the copy button copies B to A and says so.
TEST_P(EditorReadabilityTest, InStateBTheCopyButtonReadsBToA) {
    auto* label = object<CView>(main, ".button-row.copy.label");
    auto* bridge = object<CParamBridgeAudio>(editor, "ui.ab-state-bridge");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(narrow(label->getAttr(CString("title"))), "A[IMG=is.button#ArrowRight:Action]B");
    const double b[4] = {1.0, 0.0, 0.0, 0.0};
    bridge->setPlainValue(0, 0, b);
    idle(200);
    EXPECT_EQ(narrow(label->getAttr(CString("title"))), "B[IMG=is.button#ArrowRight:Action]A");
    const double a[4] = {0.0, 0.0, 0.0, 0.0};
    bridge->setPlainValue(0, 0, a);
    idle(200);
    EXPECT_EQ(narrow(label->getAttr(CString("title"))), "A[IMG=is.button#ArrowRight:Action]B");
}

// The settings window's colour-scheme row: one picture button per palette
// of the palette source, side by side in the row, and a click on another
// palette's button repaints the main window.
TEST_P(EditorReadabilityTest, TheColourSchemeRowOffersEveryPalette) {
    const std::vector<std::string> palettes = paletteNames();
    ASSERT_EQ(palettes.size(), 5u);
    CView* root = openWindow("ui:win-settings");
    ASSERT_NE(root, nullptr);
    auto* selector = object<CSelector>(root, ".row-color-scheme.palette-selector");
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(selector->buttonCount(), int32_t(palettes.size()));
    for (int32_t i = 0; i < selector->buttonCount(); ++i) {
        CView* button = selector->buttonAt(i);
        SCOPED_TRACE(i);
        ASSERT_TRUE(shown(button));
        EXPECT_GE(button->area()->totalRect().width, 16.0 * GetParam());
        EXPECT_TRUE(button->area()->clipRect().width == button->area()->totalRect().width) << "not cut";
    }
    EXPECT_EQ(selector->activeIndex(), 0) << "the default palette";
    // The credits' buttons line up at the left, as the update check does.
    double edge = -1.0;
    for (const char* path :
         {".credits.c.button-vendor", ".credits.c.button-productsurvey", ".credits.c.row-update.button-check"}) {
        auto* button = object<CView>(root, path);
        ASSERT_NE(button, nullptr) << path;
        if (edge < 0.0)
            edge = button->area()->totalRect().x;
        EXPECT_EQ(button->area()->totalRect().x, edge) << path;
    }
    // A choice stored while the library runs after a restart does not reach
    // the other windows of this test's stores; the default scale starts once.
    if (GetParam() != 1.0)
        return;
    int32_t width = 0, height = 0;
    const std::vector<uint32_t> before = picture(windows, mainWindow, width, height);
    CAttrList args;
    args.setInt(CString("index"), 2);
    ASSERT_EQ(test::firstErrorLine(selector->runEvent(CString("button-released"), &args)), "");
    idle(300);
    EXPECT_EQ(selector->activeIndex(), 2);
    EXPECT_EQ(narrow(main->getAttr(CString("palette"))), palettes[2]);
    const std::vector<uint32_t> after = picture(windows, mainWindow, width, height);
    ASSERT_EQ(before.size(), after.size());
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i];
    EXPECT_GT(changed, before.size() / 4) << "the picture takes the new colours";
}

} // namespace
} // namespace brm::editor_readability_test
