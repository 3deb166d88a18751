// The look switches: the derived attributes for every switch combination,
// a switch changed through its global shared attribute (re-deriving and
// redrawing every open window), the flat-meters pass-through, a failing
// bound attribute (its trail, the steps not done, no window redrawn), the
// class record and the product document's style; and the window focus-lost
// notice of the view base.
#include "UI/View/CStyle.h"

#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
// The tests load a document through the fixture, change look switches by one of three routes, then
// compare a snapshot of the derived attributes with expected values. The routes are storing
// without handlers and deriving once, setting on the style object with handlers, and saving a
// shared attribute and then pumping the dispatcher. A redraw shows as a layout pass number falling
// back to zero. The test reader and window keep their findings in static members, which setup
// resets because they outlive a single test.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_style_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using Lines = std::vector<std::string>;

// A view-side reader of the style: "panel-color" fails while `fail` is set,
// "is-flat" counts its calls.
struct StyleReader : CObject {
    // Static, because the creator builds the reader while the document loads and a test has no
    // instance to configure before that.
    static inline bool fail = false;
    static inline int flatCalls = 0;
    static inline Lines panelColors;

    // The value is recorded before the failure is decided, so a failing call leaves an entry too.
    // A null value or one without text is recorded as an empty string.
    static CError onPanelColor(CObject*, CAttrValue* value) {
        const CString* text = value ? value->toText() : nullptr;
        panelColors.push_back(text ? narrow(*text) : std::string());
        // The module name and the 7 come back in the error lines as "Tests/UI/StyleReader( 7 )",
        // which the failing-attribute test searches for.
        return fail ? makeError(nullptr, "Tests/UI/StyleReader", 7, CString::empty(), "@id reader failed") : nullptr;
    }
    static CError onIsFlat(CObject*, CAttrValue*) {
        ++flatCalls;
        return nullptr;
    }
    // Built on the first call and shared afterwards, so each test's registration passes the same
    // record. The base events go in first, then the two handlers.
    static CObjectClassRecord* record() {
        static CObjectClassRecord* r = [] {
            auto* made = new CObjectClassRecord();
            CObject::registerEvents(made);
            made->attrHandlerAt("panel-color") = &StyleReader::onPanelColor;
            made->attrHandlerAt("is-flat") = &StyleReader::onIsFlat;
            return made;
        }();
        return r;
    }
};

// What a window records of "focus-lost".
struct FocusWindow : CWindowRenderer {
    static inline int focusLost = 0;
    // Adds no handler of its own: the override below is reached through what the base class
    // registers.
    static CObjectClassRecord* record() {
        static CObjectClassRecord* r = [] {
            auto* made = new CObjectClassRecord();
            CWindowRenderer::registerEvents(made);
            return made;
        }();
        return r;
    }
    CError onFocusLost() override {
        ++focusLost;
        return nullptr;
    }
};

// The nine derived attributes as text.
struct Derived {
    // Field order matters: derived() and the expected rows fill this struct by position, and
    // neighbours of the same type could be swapped without a compile error.
    std::string buttonImageSet;
    int lightHidden;
    int shadowHidden;
    std::string titleSpread;
    double gradientOpacity;
    double scrollerShadowOpacity;
    double textureOpacity;
    std::string panelColor;
    std::string panelGradientColor;
};

class StyleTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Optional so that the scale can begin after the library has started and end before it stops.
    std::optional<test::ScopedUiScale> scale;
    // Filled by open() and released by TearDown(); it stays null when no document was opened.
    CObject* editor = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    // The window system is set before the library starts, and the test creators are registered
    // before any document can name them.
    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-style-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(CObject::registerCreator("test:style-reader", &createObjectOf<StyleReader>, StyleReader::record()),
                  nullptr);
        ASSERT_EQ(CObject::registerCreator("test:focus-window", &createObjectOf<FocusWindow>, FocusWindow::record()),
                  nullptr);
        // Runs work that is already queued before the counters are reset, so it cannot show up in
        // a test's counts.
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        // Loading a document comes after this reset and may call the handlers, so tests that count
        // calls clear the list or take a baseline after open().
        StyleReader::fail = false;
        StyleReader::flatCalls = 0;
        StyleReader::panelColors.clear();
        FocusWindow::focusLost = 0;
    }
    // Reverse order of setup: the object tree goes while the library still runs, and the window
    // system is unset last. GoogleTest also calls this after a fatal failure in SetUp(), hence the
    // null check.
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    // A fatal assertion here only returns from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void open(const char* document) {
        // The product's document joins a plug-in tree, as in an open editor.
        CError e = std::strcmp(document, "UserInterface.xml") == 0
                       ? library.loadEditorDocument(editor)
                       : CApplication::instance()->initRootObject(editor, CString(document));
        // The streamed message is evaluated only when the assertion fails, so the first error line
        // is not read for a null error.
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
    }
    // Needs an opened document. An object of another type gives null, just as a failed cast does.
    template <class T>
    T* object(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    // Dereferences without a check, so the open document must hold a style object at this path.
    CStyle& style() { return *object<CStyle>("ui.style"); }
    CSharedAttribute* shared(const std::string& name) { return object<CSharedAttribute>("ui.global-data." + name); }

    Derived derived() {
        CStyle& s = style();
        auto d = [&](const char* name) {
            // A missing attribute adds a failure and returns -1, which no expected opacity equals;
            // the remaining attributes are still read.
            double v = -1.0;
            CAttrValue* value = s.attributes().findValue(CString(name));
            if (!value || !value->toDouble(v))
                ADD_FAILURE() << name << " is no number";
            return v;
        };
        return {narrow(s.getAttr("button-image-set")),
                s.getIntAttr("is-global-light-hidden"),
                s.getIntAttr("is-shadow-hidden"),
                narrow(s.getAttr("title-frame-spread")),
                d("overlay-gradient-opacity"),
                d("scroller-shadow-opacity"),
                d("overlay-texture-opacity"),
                narrow(s.getAttr("panel-color")),
                narrow(s.getAttr("panel-gradient-color"))};
    }
    void setSwitches(bool flat, bool shadows, bool spotlight, bool textures) {
        // Stored without handlers, then derived once.
        CStyle& s = style();
        const char* names[] = {"ui-flat-panels", "ui-shadows", "ui-spotlight", "ui-textures"};
        // Paired with the names by index, so both arrays must keep the same order.
        const bool values[] = {flat, shadows, spotlight, textures};
        for (int i = 0; i < 4; ++i) {
            CAttrValue value;
            value.setBool(values[i]);
            // The false keeps the handlers out; otherwise a derivation could run on a half-set
            // combination.
            s.setAttrValue(CString(names[i]), value, false).drop();
        }
        CError e = s.applyStyle();
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
    }
    // The order is fixed because the results of invalidated() are compared by position: main
    // window first, then the dialog.
    std::vector<CView*> roots() { return {object<CView>("ui.main"), object<CView>("ui.main.dialog")}; }
    void markDrawn() {
        // Any non-zero number would do, since invalidated() only tests for zero.
        for (CView* v : roots())
            v->setLastLayoutPass(7);
    }
    // True means the pass was set back to zero after markDrawn(). If only the dialog were reset,
    // the result would be {false, true}.
    std::vector<bool> invalidated() {
        std::vector<bool> out;
        for (CView* v : roots())
            out.push_back(v->lastLayoutPass() == 0);
        return out;
    }
};

// Non-fatal checks, so one wrong attribute does not hide the others; the label tells which
// combination failed.
void expectDerived(const Derived& got, const Derived& want, const std::string& label) {
    EXPECT_EQ(got.buttonImageSet, want.buttonImageSet) << label;
    EXPECT_EQ(got.lightHidden, want.lightHidden) << label;
    EXPECT_EQ(got.shadowHidden, want.shadowHidden) << label;
    EXPECT_EQ(got.titleSpread, want.titleSpread) << label;
    EXPECT_DOUBLE_EQ(got.gradientOpacity, want.gradientOpacity) << label;
    EXPECT_DOUBLE_EQ(got.scrollerShadowOpacity, want.scrollerShadowOpacity) << label;
    EXPECT_DOUBLE_EQ(got.textureOpacity, want.textureOpacity) << label;
    EXPECT_EQ(got.panelColor, want.panelColor) << label;
    EXPECT_EQ(got.panelGradientColor, want.panelGradientColor) << label;
}

TEST_F(StyleTest, TheSwitchesDeriveTheLookAttributes) {
    ASSERT_NO_FATAL_FAILURE(open("StyleDoc.xml"));
    // The document's switches (the defaults) were applied at creation.
    const Derived defaults{"shared::is.button", 0, 0, "0", 0.66, 0.33, 1.0, "Panel", "PanelGradient"};
    expectDerived(derived(), defaults, "as built");

    struct Case {
        bool flat, shadows, spotlight, textures;
        Derived want;
    };
    // Eight of the sixteen combinations. Flat picks the button set, the title spread and a
    // gradient opacity of 0; otherwise that is 0.66 with spotlight and 1.0 without. Texture
    // opacity depends on two switches: not flat gives 1.0 or 0.33 with textures on or off, flat
    // gives 0.5 or 0.0. "RealisticPanel" needs textures off and not flat, while
    // "RealisticPanelGradient" needs only textures off.
    const Case cases[] = {
        {false, true, true, true, defaults},
        {true,
         true,
         true,
         false,
         {"shared::is.buttonreal", 0, 0, "1", 0.0, 0.33, 0.0, "Panel", "RealisticPanelGradient"}},
        {true,
         true,
         false,
         false,
         {"shared::is.buttonreal", 1, 0, "1", 0.0, 0.33, 0.0, "Panel", "RealisticPanelGradient"}},
        {true, true, true, true, {"shared::is.buttonreal", 0, 0, "1", 0.0, 0.33, 0.5, "Panel", "PanelGradient"}},
        {false,
         true,
         true,
         false,
         {"shared::is.button", 0, 0, "0", 0.66, 0.33, 0.33, "RealisticPanel", "RealisticPanelGradient"}},
        {false, true, false, true, {"shared::is.button", 1, 0, "0", 1.0, 0.33, 1.0, "Panel", "PanelGradient"}},
        {false, false, true, true, {"shared::is.button", 0, 1, "0", 0.66, 0.0, 1.0, "Panel", "PanelGradient"}},
        {true,
         false,
         false,
         false,
         {"shared::is.buttonreal", 1, 1, "1", 0.0, 0.0, 0.0, "Panel", "RealisticPanelGradient"}},
    };
    // Every row sets all four switches, so no row depends on the one before it.
    for (const Case& c : cases) {
        setSwitches(c.flat, c.shadows, c.spotlight, c.textures);
        expectDerived(derived(), c.want,
                      "flat " + std::to_string(c.flat) + " shadows " + std::to_string(c.shadows) + " spotlight " +
                          std::to_string(c.spotlight) + " textures " + std::to_string(c.textures));
    }
}

TEST_F(StyleTest, ASavedSwitchRestylesAndRedrawsEveryOpenWindow) {
    ASSERT_NO_FATAL_FAILURE(open("StyleDoc.xml"));
    ASSERT_EQ(narrow(style().getAttr("panel-color")), "Panel");
    // Ties the window count to the two root views that invalidated() looks at.
    ASSERT_EQ(object<CWindowSharedData>("ui.window-shared-data")->windowNames().count(), 2);
    StyleReader::panelColors.clear();
    const int flatCallsBefore = StyleReader::flatCalls;
    markDrawn();

    CSharedAttribute* textures = shared("ui-textures");
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->save("false"), nullptr);
    // Lets work posted by the save run before the results are checked.
    platform::Dispatcher::current().pump();

    expectDerived(derived(),
                  {"shared::is.button", 0, 0, "0", 0.66, 0.33, 0.33, "RealisticPanel", "RealisticPanelGradient"},
                  "textures off");
    // The bound reader got the new panel colour once; both windows redraw,
    // the root view without a window is left alone.
    EXPECT_EQ(StyleReader::panelColors, Lines{"RealisticPanel"});
    EXPECT_EQ(invalidated(), (std::vector<bool>{true, true}));
    EXPECT_EQ(StyleReader::flatCalls, flatCallsBefore);

    // Flat meters reach the bound reader without deriving anything.
    markDrawn();
    // Cleared again so that the empty list below proves the panel colour was not sent a second
    // time.
    StyleReader::panelColors.clear();
    EXPECT_EQ(shared("ui-flat-meters")->save("true"), nullptr);
    platform::Dispatcher::current().pump();
    // Compared with the baseline, because loading the document may already have called this
    // handler.
    EXPECT_EQ(StyleReader::flatCalls, flatCallsBefore + 1);
    EXPECT_TRUE(object<CObject>("ui.reader")->getBoolAttr(CString("is-flat")));
    EXPECT_EQ(StyleReader::panelColors, Lines{});
    EXPECT_EQ(invalidated(), (std::vector<bool>{false, false}));
}

TEST_F(StyleTest, AFailingBoundAttributeStopsTheDerivationWithItsTrail) {
    ASSERT_NO_FATAL_FAILURE(open("StyleDoc.xml"));
    markDrawn();
    // Set only after loading: the style is also applied while the document is built, and a failure
    // there would stop open().
    StyleReader::fail = true;
    // Textures off: step g is done, h fails in the reader, i is not done.
    CError e = style().setAttr(CString("ui-textures"), CString("false"), true);
    // The lines are copied out before the error is dropped.
    const Lines got = errorLines(e);
    e.drop();
    // The reader's lines and the setter's, then the step, the slot and the
    // entry (the framework's own setter adds its lines after those).
    const Lines trail{"Sources/UI/CStyle( 89 ) // ui.style", "Sources/UI/CStyle( 46 ) // ui.style",
                      "Sources/UI/CStyle( 28 )"};
    // The size serves as "not found". Adding in the loop condition instead of subtracting keeps
    // the unsigned arithmetic right for short lists: with two lines, 0 + 3 <= 2 is false and the
    // loop is skipped.
    size_t at = got.size();
    for (size_t i = 0; i + trail.size() <= got.size(); ++i)
        if (Lines(got.begin() + i, got.begin() + i + trail.size()) == trail)
            at = i;
    ASSERT_LT(at, got.size()) << ::testing::PrintToString(got);
    bool readerFirst = false;
    // Only lines before the trail count, which proves that the reader's error is the cause and
    // comes first.
    for (size_t i = 0; i < at; ++i)
        readerFirst |= got[i].find("Tests/UI/StyleReader( 7 )") != std::string::npos;
    EXPECT_TRUE(readerFirst) << ::testing::PrintToString(got);
    // The texture opacity has already moved from 1.0 to 0.33, while the gradient below keeps its
    // old name; a full derivation would have made it "RealisticPanelGradient".
    EXPECT_DOUBLE_EQ(derived().textureOpacity, 0.33);
    EXPECT_EQ(narrow(style().getAttr("panel-gradient-color")), "PanelGradient");
    EXPECT_EQ(invalidated(), (std::vector<bool>{false, false}));
}

TEST_F(StyleTest, TheRecordAndTheProductDocument) {
    const CCreatorEntry* entry = creatorRegistry().find("ui:style");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->record, nullptr);
    for (const char* name : {"ui-flat-panels", "ui-shadows", "ui-spotlight", "ui-textures"})
        EXPECT_NE(entry->record->findAttrHandler(CString(name)), nullptr) << name;
    // Without a handler on the style, changing this attribute derives nothing, which is why flat
    // meters only pass through to bound objects.
    EXPECT_EQ(entry->record->findAttrHandler(CString("ui-flat-meters")), nullptr);

    ASSERT_NO_FATAL_FAILURE(open("UserInterface.xml"));
    CStyle* s = object<CStyle>("ui.style");
    ASSERT_NE(s, nullptr);
    expectDerived(derived(), {"shared::is.button", 0, 0, "0", 0.66, 0.33, 1.0, "Panel", "PanelGradient"},
                  "product defaults");
    EXPECT_EQ(narrow(s->getAttr("button-image-set2")), "shared::is.button");
    EXPECT_EQ(narrow(s->getAttr("global-light-x")), "0.3");
    for (const char* name : {"ui-flat-panels", "ui-shadows", "ui-spotlight", "ui-textures", "ui-flat-meters"}) {
        CSharedAttribute* holder = shared(name);
        ASSERT_NE(holder, nullptr) << name;
        // Compares pointers: each switch must live in the library's own global store, not in
        // another store with equal content.
        EXPECT_EQ(holder->store(), library.global.get()) << name;
    }
}

// --- Window focus-lost notice ----------------------------------------------------

TEST_F(StyleTest, FocusLostReachesTheWindowOfTheRootView) {
    ASSERT_NO_FATAL_FAILURE(open("StyleDoc.xml"));
    // A root view without "window": nothing runs.
    EXPECT_EQ(object<CView>("ui.bare.child")->notifyWindowFocusLost(), nullptr);

    // A window object without the handler: the unknown-event error.
    CError e = object<CView>("ui.plain")->notifyWindowFocusLost();
    const Lines got = errorLines(e);
    e.drop();
    // Fatal, because front() and back() need entries, and two lines ensure that the message and
    // the trail line are different ones.
    ASSERT_GE(got.size(), 2u) << ::testing::PrintToString(got);
    EXPECT_EQ(got.front(), "Unknown event 'focus-lost'.") << ::testing::PrintToString(got);
    EXPECT_EQ(got.back(), "Sources/UI/CViewBaseCtlEvents( 33 ) // ui.plain") << ::testing::PrintToString(got);

    // A window renderer: its handler runs once.
    EXPECT_EQ(object<CView>("ui.main.child")->notifyWindowFocusLost(), nullptr);
    // The notice was sent to a child view and still reached the window of its root. A count of one
    // also shows that the two earlier notices did not get here.
    EXPECT_EQ(FocusWindow::focusLost, 1);
}

} // namespace
} // namespace c_style_test
