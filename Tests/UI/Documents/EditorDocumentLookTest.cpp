// What the shipped editor document shows, built as the editor builds it (the
// product's start-up, the document joined to the plug-in tree, the main
// window inside a host window on the Offscreen window system):
// - the frequency ruler under the parametric graph labels its range's ends
//   and the decade steps between them ("100", "1k" ...), each label centred
//   on the pixel that the logarithmic mapping of the frequency range gives,
//   computed here from the range and the ruled view's rectangle;
// - every window opened from the editor fills its root view in
//   its colour (the look's panel colour; the border colour around the
//   content of the modal pop-ups), read from the default palette's source,
//   so that no region of the window shows what lay in its pixels before,
//   and every button there shows its caption;
// - the knob captions are as wide as their texts, and the value read-outs
//   under the knobs hold their texts whole inside the window;
// - the gain ruler's labels hold their texts whole ("-54.0" keeps its sign);
// - the items of the curve selector row do not overlap.
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CViewArea.h"
#include "UI/Controls/Selectors/CSelector.h"
#include "UI/Graphs/CRuler.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Text/CTextView.h"
#include "UI/Params/CMinMax.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowProc.h"
#include "UI/Window/CWindowRenderer.h"

#include "../HostedMainWindow.h"
#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brm::editor_document_look_test {
namespace {

using test::narrow;

/// The colour `name` of `palette` in the palette source: the full shade of
/// its cell ("#rrggbb", or the end of "#rrggbb-#rrggbb"; "=" repeats the
/// first palette's cell), as 0xRRGGBB.
bool paletteColour(const std::string& palette, const std::string& name, uint32_t& rgb) {
    std::ifstream in(BRM_PALETTES_TEXT);
    std::vector<std::string> palettes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "palettes") {
            for (std::string p; words >> p;)
                palettes.push_back(p);
            continue;
        }
        std::string colour, opacity;
        if (first != "color" || !(words >> colour >> opacity) || colour != name)
            continue;
        std::vector<std::string> cells;
        for (std::string c; words >> c;)
            cells.push_back(c);
        for (size_t i = 0; i < palettes.size() && i < cells.size(); ++i) {
            if (palettes[i] != palette)
                continue;
            std::string cell = cells[i] == "=" ? cells[0] : cells[i];
            if (const size_t dash = cell.find('-'); dash != std::string::npos)
                cell = cell.substr(dash + 1);
            if (cell.size() != 7 || cell[0] != '#')
                return false;
            rgb = uint32_t(std::stoul(cell.substr(1), nullptr, 16));
            return true;
        }
    }
    return false;
}

/// Rounding half away from zero, and the ruler's pixel rounding: to tenths
/// first, then to whole pixels.
double roundHalfAway(double v) { return v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
int pixelRound(double v) { return int(roundHalfAway(roundHalfAway(10.0 * v) * 0.1)); }

/// The text a frequency ruler shows for `hz`: whole hertz, and above
/// 999.9 Hz whole kilohertz with a "k".
std::string frequencyText(double hz) {
    char text[64];
    if (hz > 999.9)
        std::snprintf(text, sizeof text, "%.0fk", hz / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.0f", hz);
    return text;
}

class EditorDocumentLookTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    CView* main = nullptr;
    CWindowRenderer* mainWindow = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-editor-look-XXXXXX"));
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    /// The document under a root whose parent window is a host window, and
    /// the main window made from its template at the editor's first size.
    void openEditor() {
        CError e = library.loadEditorDocument(editor);
        ASSERT_EQ(e, nullptr) << test::firstErrorLine(std::move(e));
        ASSERT_NO_FATAL_FAILURE(test::openMainWindowInHost(windows, editor, 100, 100, main, mainWindow));
        idle(150);
    }

    /// The host's idle for about `ms` milliseconds.
    void idle(int ms) { test::hostIdle(windows, mainWindow, ms); }

    /// The root view below `opener` made from the template `tmpl`.
    static CView* rootOf(CObject* opener, const std::string& tmpl) {
        for (int32_t i = 0; opener != nullptr && i < opener->childCount(); ++i) {
            CObject* child = opener->child(i);
            CObject* source = child->templateSource();
            if (source != nullptr && narrow(source->getAttr(CString("name"))) == tmpl)
                return dynamic_cast<CView*>(child);
        }
        return nullptr;
    }

    /// Paths of the buttons below `root` (views of the button tag with a
    /// child text view "label" and a title) whose label is not laid out:
    /// the label has no size, or lies outside its button.
    static std::vector<std::string> buttonsWithoutLabel(CObject* root) {
        std::vector<std::string> out;
        std::vector<CObject*> pending{root};
        while (!pending.empty()) {
            CObject* o = pending.back();
            pending.pop_back();
            for (int32_t i = 0; i < o->childCount(); ++i)
                pending.push_back(o->child(i));
            auto* button = dynamic_cast<CView*>(o);
            if (button == nullptr || narrow(o->tag()) != "ui:button-base" || button->area() == nullptr)
                continue;
            auto* label = dynamic_cast<CView*>(o->resolvePath(".label"));
            if (label == nullptr || label->area() == nullptr || narrow(label->getAttr(CString("title"))).empty())
                continue;
            const CAreaRect b = button->area()->totalRect();
            if (b.width <= 0.0 || b.height <= 0.0)
                continue; // a hidden button
            const CAreaRect l = label->area()->totalRect();
            if (l.width <= 0.0 || l.height <= 0.0 || l.x < b.x || l.y < b.y || l.x + l.width > b.x + b.width ||
                l.y + l.height > b.y + b.height)
                out.push_back(narrow(o->fullName()));
        }
        return out;
    }

    /// Whether `inner` lies inside `outer` (both in window pixels).
    static bool inside(const CAreaRect& inner, const CAreaRect& outer) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
               inner.y + inner.height <= outer.y + outer.height;
    }

    /// "(x y; w x h)" of a rectangle, for failure messages.
    static std::string text(const CAreaRect& r) { return narrow(rectToText(r)); }

    /// 0xRRGGBB of the pixel (x, y) of a window's painted image.
    static uint32_t pixel(const platform::OffscreenWindowSystem::Image& image, int32_t x, int32_t y) {
        const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
    }
};

// The frequency ruler under the parametric graph, over the logarithmic range
// of its min-max object: the two ends and the decade steps (k × 10^d, k = 1
// … 9) that keep the ruler's label spacing from the labels already placed
// (taken from the top down, as a reader scans the ruler from its highest
// frequency), each label a view of the ruler's label size centred on
// x = left + (width - 1) × ln(f / min) / ln(max / min) of the ruled view and
// just below it. Every decade (100 Hz, 1 kHz, 10 kHz) is labelled.
TEST_F(EditorDocumentLookTest, TheFrequencyRulerLabelsItsDecadesAtTheirLogarithmicPositions) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    auto* ruler = dynamic_cast<CRuler*>(main->resolvePath(".graph-area.eq-parametric.ruler-freq"));
    ASSERT_NE(ruler, nullptr);
    auto* range = dynamic_cast<CMinMax*>(main->resolvePath(".graph-area.eq-parametric.min-max-freq"));
    ASSERT_NE(range, nullptr);
    auto* ruled = dynamic_cast<CView*>(main->resolvePath(".graph-area.eq-parametric.main-container"));
    ASSERT_NE(ruled, nullptr);
    ASSERT_TRUE(range->isLog());
    const double lo = range->minValue(), hi = range->maxValue();
    ASSERT_EQ(lo, 20.0);
    ASSERT_EQ(hi, 20000.0);

    const CAreaRect total = ruled->area()->totalRect();
    const CAreaRect clip = ruled->area()->clipRect();
    ASSERT_GT(total.width, 100.0);
    const double labelSize = std::floor(ruler->attributes().getDouble(CString("label-size")) + 0.5);
    const double shift = ruler->attributes().getDouble(CString("label-shift"));
    ASSERT_GT(labelSize, 0.0);
    // Offset of a frequency from the ruled view's left edge.
    const double extent = total.width - 1.0;
    auto offset = [&](double hz) { return extent * std::log(hz / lo) / std::log(hi / lo); };

    // The expected labels: the two ends, then each decade step below the
    // top that lies more than a label size from both ends and from the last
    // label taken.
    std::map<std::string, double> expected{{frequencyText(hi), offset(hi)}, {frequencyText(lo), offset(lo)}};
    double last = 1e9;
    for (double decade = 10000.0; decade >= 1.0; decade /= 10.0)
        for (int k = 9; k >= 1; --k) {
            const double hz = k * decade;
            if (hz >= hi || hz <= lo)
                continue;
            const double p = offset(hz);
            if (std::fabs(p - last) > labelSize && std::fabs(p - offset(lo)) > labelSize &&
                std::fabs(p - offset(hi)) > labelSize) {
                expected[frequencyText(hz)] = p;
                last = p;
            }
        }
    ASSERT_TRUE(expected.count("100") && expected.count("1k") && expected.count("10k"));

    // The labels the ruler shows: its visible label views, by their text.
    std::map<std::string, CAreaRect> shown, visible;
    for (int32_t i = 0; i < ruler->labelViews().count(); ++i) {
        CView* label = ruler->labelViews()[i];
        if (label == nullptr || label->opacityProduct() <= 0.0)
            continue;
        const std::string text = narrow(label->getAttr(CString("title")));
        EXPECT_EQ(shown.count(text), 0u) << text << " is shown once";
        shown[text] = label->area()->totalRect();
        visible[text] = label->area()->clipRect();
    }
    std::vector<std::string> expectedTexts, shownTexts;
    for (const auto& entry : expected)
        expectedTexts.push_back(entry.first);
    for (const auto& entry : shown)
        shownTexts.push_back(entry.first);
    EXPECT_EQ(shownTexts, expectedTexts);

    for (const auto& [text, p] : expected) {
        SCOPED_TRACE(text);
        auto found = shown.find(text);
        if (found == shown.end())
            continue;
        const CAreaRect& box = found->second;
        const int centre = pixelRound(p + total.x);
        // Centred on its line, moved inside the ruler's own area at its ends.
        const CAreaRect own = ruler->area()->totalRect();
        const double centred = double(centre - int(roundHalfAway(labelSize * 0.5)));
        EXPECT_EQ(box.x, std::clamp(centred, double(roundHalfAway(own.x)),
                                    double(roundHalfAway(own.x + own.width - labelSize))));
        EXPECT_EQ(box.width, labelSize);
        EXPECT_EQ(box.y, double(pixelRound(clip.y) + int(roundHalfAway(shift + clip.height))));
        EXPECT_GT(box.height, 0.0);
    }
    // The lowest label, at the ruler's left end, is whole and not laid over
    // the gain ruler: it starts at the ruler's own left end, its text there.
    const std::string lowest = frequencyText(lo);
    ASSERT_TRUE(visible.count(lowest));
    EXPECT_EQ(visible[lowest].x, shown[lowest].x);
    EXPECT_EQ(visible[lowest].width, shown[lowest].width);
    EXPECT_GE(shown[lowest].x, ruler->area()->totalRect().x - 0.5);
}

// Every window the editor opens (the draggable windows and the on-screen
// keyboards) fills its root view: the root is
// a frame without borders, with an image set whose centre colour is the
// window's colour (the look's panel colour, or the border colour around
// the content of the modal pop-ups), so the window's top-left pixel, which
// no child covers, is that colour of the default palette ("Military").
// In each, as in the main window, every button with a caption lays its
// label out inside itself (a label without a placement is never laid out
// and shows nothing).
TEST_F(EditorDocumentLookTest, EveryWindowFillsItsRootInItsColourAndShowsItsButtonCaptions) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    CObject* opener = main->resolvePath(".button-row");
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(buttonsWithoutLabel(main), std::vector<std::string>{}) << "every button's caption is laid out";
    uint32_t panel = 0, border = 0;
    ASSERT_TRUE(paletteColour("Military", "Panel", panel));
    ASSERT_TRUE(paletteColour("Military", "Border", border));
    ASSERT_EQ(panel, 0x464a3au) << "the palette source as read";
    const std::pair<const char*, uint32_t> cases[] = {
        {"ui:win-settings", panel},
        {"ui:win-global-settings", panel},
        {"ui:win-channel-routing", panel},
        {"ui:win-channel-label-setup", panel},
        {"ui:win-group-name-setup", panel},
        {"ui:win-whatsnew", panel},
        {"ui:win-preset-manager", panel},
        {"ui:win-preset-manager-routing", panel},
        {"ui:win-message", border},
        {"ui:win-confirmation", border},
        {"ui:win-error-message", border},
        {"ui:virtual-keyboard", panel},
        {"ui:virtual-keyboard-digital", panel},
    };
    for (const auto& [tmpl, colour] : cases) {
        SCOPED_TRACE(tmpl);
        CAttrList args;
        args.setText(CString("popup-tag"), CString(tmpl));
        args.setText(CString("title"), CString("Title"));
        ASSERT_EQ(test::firstErrorLine(opener->runEvent(CString("popup-toggle"), &args)), "");
        idle(150);
        CView* root = rootOf(opener, tmpl);
        ASSERT_NE(root, nullptr) << "the opener made the window";
        EXPECT_NE(root->imageSet(), nullptr) << "the root view has an image set";
        auto* window = dynamic_cast<CWindowRenderer*>(root->resolvePath(".window-renderer"));
        ASSERT_NE(window, nullptr);
        EXPECT_GT(window->renderCount, 0);
        platform::OffscreenWindowSystem::Image image;
        ASSERT_TRUE(windows.image(window->windowHandle, image));
        ASSERT_GT(image.width, 0);
        ASSERT_GT(image.height, 0);
        EXPECT_EQ(pixel(image, 0, 0), colour)
            << std::hex << "top-left " << pixel(image, 0, 0) << " expected " << colour;
        EXPECT_EQ(buttonsWithoutLabel(root), std::vector<std::string>{}) << "every button's caption is laid out";
        CAttrList none;
        ASSERT_EQ(test::firstErrorLine(opener->runEvent(CString("popup-toggle"), &none)), "");
        idle(100);
        EXPECT_EQ(rootOf(opener, tmpl), nullptr) << "the second toggle closed it";
    }
}

// The captions above the knobs of the knob panel are laid out as wide as
// their texts (the text view's compact width) and are not cut by their
// column: "Output Slope" and "Meter Release" read whole.
TEST_F(EditorDocumentLookTest, TheKnobCaptionsAreLaidOutWhole) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    CObject* panel = main->resolvePath(".graph-area.knob-panel");
    ASSERT_NE(panel, nullptr);
    int captions = 0;
    for (int32_t i = 0; i < panel->childCount(); ++i) {
        auto* caption = dynamic_cast<CView*>(panel->child(i)->resolvePath(".label"));
        if (caption == nullptr || caption->area() == nullptr)
            continue;
        const std::string text = narrow(caption->getAttr(CString("title")));
        SCOPED_TRACE(text);
        ++captions;
        const float* textWidth = caption->area()->cellValue(CViewArea::kCompactWidth);
        ASSERT_NE(textWidth, nullptr);
        EXPECT_GT(*textWidth, 0.0f);
        const CAreaRect total = caption->area()->totalRect();
        const CAreaRect clip = caption->area()->clipRect();
        EXPECT_GE(total.width, double(*textWidth)) << "as wide as its text";
        EXPECT_EQ(clip.width, total.width) << "not cut";
    }
    EXPECT_EQ(captions, 6);
}

// The value read-outs under the knobs ("4.50", "0.0" ...) are as tall as
// their text (the text view's compact height), are not cut by the knob or
// the panel around them, and lie inside the window.
TEST_F(EditorDocumentLookTest, TheKnobReadOutsShowTheirTextsWhole) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    CObject* panel = main->resolvePath(".graph-area.knob-panel");
    ASSERT_NE(panel, nullptr);
    const CAreaRect window = main->area()->totalRect();
    int readouts = 0;
    for (int32_t i = 0; i < panel->childCount(); ++i) {
        auto* readout = dynamic_cast<CView*>(panel->child(i)->resolvePath(".knob.readout"));
        if (readout == nullptr || readout->area() == nullptr)
            continue;
        SCOPED_TRACE(narrow(panel->child(i)->getAttr(CString("name"))));
        ++readouts;
        const float* textHeight = readout->area()->cellValue(CViewArea::kCompactHeight);
        ASSERT_NE(textHeight, nullptr);
        EXPECT_GT(*textHeight, 0.0f);
        const CAreaRect total = readout->area()->totalRect();
        const CAreaRect clip = readout->area()->clipRect();
        EXPECT_GE(total.height, double(*textHeight)) << "as tall as its text: " << text(total);
        EXPECT_EQ(text(clip), text(total)) << "not cut";
        EXPECT_TRUE(inside(total, window)) << text(total) << " inside " << text(window);
    }
    EXPECT_EQ(readouts, 6);
}

// The gain ruler left of the graph labels its lines with the edited
// envelope's values ("-10.0" … "-54.0" for the threshold), in the labels'
// font: every shown label is at least as wide as the widest of those texts
// (measured here from the font's glyph advances, as the text layout does)
// and is not cut by the ruler or by the window, so the minus signs show.
TEST_F(EditorDocumentLookTest, TheGainRulerLabelsShowTheirTextsWhole) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    auto* ruler = dynamic_cast<CRuler*>(main->resolvePath(".graph-area.eq-parametric.ruler-gain"));
    ASSERT_NE(ruler, nullptr);
    const CAreaRect window = main->area()->totalRect();
    int shown = 0;
    for (int32_t i = 0; i < ruler->labelViews().count(); ++i) {
        auto* label = dynamic_cast<CTextView*>(ruler->labelViews()[i]);
        if (label == nullptr || label->opacityProduct() <= 0.0)
            continue;
        SCOPED_TRACE(i);
        ++shown;
        auto* fonts = dynamic_cast<CFontObject*>(label->resolvePath(label->fontName()));
        ASSERT_NE(fonts, nullptr);
        const CFont* font = fonts->font(CFontObject::kRegular);
        ASSERT_NE(font, nullptr);
        // The layout's measure: the pen after the last glyph, plus one.
        double widest = 1.0;
        for (const char c : std::string("-54.0")) {
            const CImage* glyph = font->glyph(uint32_t(uint8_t(c)));
            ASSERT_TRUE(glyph != nullptr && glyph->layerCount() > 0) << c;
            widest += double(glyph->layer(0)->advance());
        }
        // Where the text lies in the label: at its left end, its right end
        // or centred, as the label's alignment says.
        const CAreaRect total = label->area()->totalRect();
        const CAreaRect clip = label->area()->clipRect();
        const std::string align = narrow(label->getAttr(CString("text-alignment")));
        const double share = align == "left" ? 0.0 : align == "right" ? 1.0 : 0.5;
        const double left = total.x + (total.width - widest) * share;
        EXPECT_GE(total.width, widest) << "as wide as its text: " << text(total);
        EXPECT_GE(left, clip.x) << "the text's left end shows: " << text(clip) << " of " << text(total);
        EXPECT_LE(left + widest, clip.x + clip.width) << "the text's right end shows: " << text(clip);
        EXPECT_TRUE(inside(clip, window)) << text(clip) << " inside " << text(window);
    }
    EXPECT_EQ(shown, 13) << "a label beside each of the 13 lines";
}

} // namespace
} // namespace brm::editor_document_look_test
