// The whole shipped editor document, built as the editor builds it: the
// product's start-up, the document under an editor instance root joined to
// the plug-in tree, and the main window made from its template inside a host
// window on the Offscreen window system. Checked here: the tree builds
// without a plain object made for an unknown tag and without an unresolved
// reference in the debug log; every parameter bridge of "ui" names a
// parameter that the shared document declares; every window template opens
// through the window opener and closes again; and the editor still opens,
// draws and closes over user and common stores that hold damaged and absurd
// values.
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CViewArea.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowProc.h"
#include "UI/Window/CWindowRenderer.h"

#include "../HostedMainWindow.h"
#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brm::editor_document_test {
namespace {

using Lines = std::vector<std::string>;
using test::errorLines;
using test::narrow;

Lines takeLines(CError error) {
    Lines lines = errorLines(error);
    error.drop();
    return lines;
}

// Debug-log lines that say the document asked for something that is not
// there: an object made without a creator (an unknown tag), a link, a
// command target, a colour or an image range that does not resolve, an event
// handler that does not exist, a reference that could not be expanded, and
// every logged error (they name a source position).
bool isDocumentFault(const std::string& line) {
    static const char* const kPrefixes[] = {
        "Creating CObject", "Target object not found",
        "Target not found", "NULL pointer usage",
        "Range not found",  "Color not found",
        "Event handler '",  "Reference expansion stopped",
        "Binding refused",  "Opposite group selector not found",
    };
    for (const char* prefix : kPrefixes)
        if (line.rfind(prefix, 0) == 0)
            return true;
    return line.find("Sources/") != std::string::npos;
}

class EditorDocumentTest : public ::testing::Test {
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
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-editor-doc-XXXXXX"));
        // What the start-up logged (the palettes' missing "Default" among
        // it) is not the document's.
        log.clear();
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
        ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
        ASSERT_NO_FATAL_FAILURE(test::openMainWindowInHost(windows, editor, 100, 100, main, mainWindow));
        idle(100);
    }

    /// The host's idle for about `ms` milliseconds: the posted messages, the
    /// window events and the main window's render step.
    void idle(int ms) { test::hostIdle(windows, mainWindow, ms); }

    /// Opens every window template once through the window opener, asked
    /// by a view of the main window ("popup-toggle" with the template as
    /// "popup-tag", as the document's buttons ask), checks that it gets its
    /// native window and draws, and closes it again with a second toggle;
    /// then opens the in-place edit box over a knob's value field and
    /// closes it again.
    void openAndCloseEveryWindow() {
        CObject* opener = main->resolvePath(".button-row");
        ASSERT_NE(opener, nullptr);
        // The pop-up list shows a list of two choices.
        CObject* made = nullptr;
        ASSERT_EQ(takeLines(opener->createChild(made, CString("ui:value-list-manual"), CString("choices"), false)),
                  Lines{});
        auto* list = dynamic_cast<CValueList*>(made);
        ASSERT_NE(list, nullptr);
        CStringPtrArray values;
        values.add(CString("One"));
        values.add(CString("Two"));
        ASSERT_EQ(takeLines(list->setValues(values)), Lines{});
        const std::string choices = narrow(list->fullName());
        struct Case {
            const char* tmpl;
            std::vector<std::pair<const char*, std::string>> args;
        };
        const Case cases[] = {
            {"ui:win-settings", {}},
            {"ui:win-global-settings", {}},
            {"ui:win-channel-routing", {}},
            {"ui:win-channel-label-setup", {}},
            {"ui:win-group-name-setup", {}},
            {"ui:win-whatsnew", {}},
            {"ui:win-preset-manager", {}},
            {"ui:win-preset-manager-routing", {}},
            {"ui:win-message", {{"title", "Message"}}},
            {"ui:win-confirmation", {{"title", "Confirm?"}}},
            {"ui:win-error-message", {{"title", "Error"}}},
            {"ui:window-app-popup-list", {{"popup-text-source", choices}}},
            {"ui:virtual-keyboard", {}},
            {"ui:virtual-keyboard-digital", {}},
        };
        const int windowsBefore = windows.windowCount();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.tmpl);
            CWindowRenderer* window = nullptr;
            ASSERT_NO_FATAL_FAILURE(openTemplate(opener, c.tmpl, c.args, window));
            EXPECT_NE(window->windowHandle, platform::WindowHandle(0)) << "its native window exists";
            EXPECT_GT(window->renderCount, 0) << "it drew";
            EXPECT_EQ(windows.windowCount(), windowsBefore + 1);

            CAttrList none;
            ASSERT_EQ(takeLines(opener->runEvent(CString("popup-toggle"), &none)), Lines{});
            idle(150);
            EXPECT_EQ(windowOf(opener, c.tmpl), nullptr) << "the second toggle closed it";
            EXPECT_EQ(windows.windowCount(), windowsBefore);
        }

        // "ui:editbox-popup": the value field of a knob opens it in place.
        auto* field = dynamic_cast<CTextView*>(main->resolvePath(".graph-area.knob-panel.slope.knob.readout"));
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(takeLines(field->beginEditParagraph(0, false)), Lines{});
        idle(100);
        ASSERT_FALSE(field->editBoxPath().isEmpty());
        CObject* box = field->resolvePath(field->editBoxPath());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(narrow(box->templateSource()->getAttr(CString("name"))), "ui:editbox-popup");
        field->closeEditBox();
        idle(100);
        EXPECT_EQ(field->resolvePath(CString((narrow(field->fullName()) + ".temp-editbox").c_str())), nullptr);
    }

    Lines documentFaults() const {
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i) {
            const std::string line = narrow(log.line(i));
            if (isDocumentFault(line))
                out.push_back(line);
        }
        return out;
    }

    /// Asks `opener` for the window template `tmpl` as the document's
    /// buttons do ("popup-toggle" with the template as "popup-tag" and the
    /// given arguments), idles, and finds the window object it made.
    void openTemplate(CObject* opener, const char* tmpl, const std::vector<std::pair<const char*, std::string>>& extra,
                      CWindowRenderer*& window) {
        CAttrList args;
        args.setText(CString("popup-tag"), CString(tmpl));
        for (const auto& [name, value] : extra)
            args.setText(CString(name), CString(value.c_str()));
        ASSERT_EQ(takeLines(opener->runEvent(CString("popup-toggle"), &args)), Lines{});
        idle(150);
        window = windowOf(opener, tmpl);
        ASSERT_NE(window, nullptr) << "the opener made the window";
    }

    /// The window object of a root view below `opener` made from `tmpl`.
    static CWindowRenderer* windowOf(CObject* opener, const char* tmpl) {
        for (int32_t i = 0; opener != nullptr && i < opener->childCount(); ++i) {
            CObject* child = opener->child(i);
            CObject* source = child->templateSource();
            if (source == nullptr || narrow(source->getAttr(CString("name"))) != tmpl)
                continue;
            if (auto* w = dynamic_cast<CWindowRenderer*>(child->resolvePath(".window-renderer")))
                return w;
        }
        return nullptr;
    }
};

TEST_F(EditorDocumentTest, TheMainWindowBuildsAndDrawsWithoutUnknownTagsOrUnresolvedReferences) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    idle(300);
    EXPECT_GT(mainWindow->renderCount, 0);
    platform::OffscreenWindowSystem::Image image;
    ASSERT_TRUE(windows.image(mainWindow->windowHandle, image));
    EXPECT_EQ(image.width, 770);
    EXPECT_EQ(image.height, 690);
    EXPECT_EQ(documentFaults(), Lines{});
}

// Each "ui:param-bridge" child of "ui" names, by its full name, a parameter
// the shared document declares: the names come from a walk over the shared
// tree's "audio" object (its process definitions and their parameters, whose
// "audio." stands for an instance's "plugin.", as the registries' name remap
// says), not from the bridges' answers.
void collectTimers(CObject* object, std::vector<CTimer*>& out) {
    if (auto* timer = dynamic_cast<CTimer*>(object))
        out.push_back(timer);
    for (CObject* child : object->children())
        collectTimers(child, out);
}

// An open editor with nothing to do (no audio, no pointer, no focus): over a
// second of host idles only the visualisation exchange's poll timer ticks;
// every other timer of the tree (render, update, fade, expiry, auto-click,
// caret, auto-scroll, resizer) rests, no render step runs and nothing
// reaches the window layer.
TEST_F(EditorDocumentTest, AnIdleEditorTicksOnlyItsExchangeTimerAndRendersNothing) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    idle(300);
    std::vector<CTimer*> timers;
    collectTimers(editor, timers);
    ASSERT_GT(timers.size(), 10u);
    std::vector<uint64_t> before;
    for (CTimer* timer : timers)
        before.push_back(timer->tickCount());
    const int32_t renders = mainWindow->renderCount;
    windows.clearCalls();
    idle(1000);
    std::set<std::string> ticking;
    uint64_t total = 0;
    for (size_t i = 0; i < timers.size(); ++i) {
        const uint64_t ticks = timers[i]->tickCount() - before[i];
        total += ticks;
        if (ticks > 0)
            ticking.insert(narrow(timers[i]->fullName()));
    }
    EXPECT_EQ(ticking, (std::set<std::string>{"ui.viz-exchange.timer"}));
    // About 30 a second, as fast as the idles come.
    EXPECT_LE(total, 60u);
    EXPECT_TRUE(mainWindow->isRenderResting());
    EXPECT_EQ(mainWindow->renderCount, renders);
    EXPECT_EQ(windows.calls(), Lines{});
}

/// The squares of the window's 128-pixel grid that a rectangle of window
/// pixels touches, as the window layer's invalidation lines name them.
std::set<std::string> squaresOf(const CAreaRect& r) {
    std::set<std::string> out;
    const int firstColumn = std::max(0, int(std::lround(r.x))) / 128;
    const int lastColumn = std::max(0, int(std::lround(r.x + r.width - 1.0))) / 128;
    const int firstRow = std::max(0, int(std::lround(r.y))) / 128;
    const int lastRow = std::max(0, int(std::lround(r.y + r.height - 1.0))) / 128;
    for (int column = firstColumn; column <= lastColumn; ++column)
        for (int row = firstRow; row <= lastRow; ++row)
            out.insert(std::to_string(column * 128) + "," + std::to_string(row * 128) + " 128x128");
    return out;
}

/// The rectangles of the window layer's invalidations since the last clear.
std::set<std::string> invalidatedSquares(const platform::OffscreenWindowSystem& windows) {
    std::set<std::string> out;
    for (const std::string& line : windows.calls())
        if (line.rfind("invalidate ", 0) == 0)
            out.insert(line.substr(line.find(' ', 11) + 1));
    return out;
}

// The main window at rest wakes for a view's redraw: the next host idle runs
// one render step that shows only the squares of that view, and the window
// goes back to rest without another step. An animation (a view listening to
// "render") keeps it stepping at every idle until it ends.
TEST_F(EditorDocumentTest, ARestingWindowWakesForARedrawAndAnAnimationThenRestsAgain) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    idle(500);
    ASSERT_TRUE(mainWindow->isRenderResting());
    auto* knob = dynamic_cast<CView*>(main->resolvePath(".graph-area.knob-panel.slope.knob"));
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(knob->area(), nullptr);

    const int32_t renders = mainWindow->renderCount;
    windows.clearCalls();
    knob->invalidate();
    EXPECT_FALSE(mainWindow->isRenderResting());
    idle(0); // one host idle
    EXPECT_EQ(mainWindow->renderCount, renders + 1);
    const std::set<std::string> squares = invalidatedSquares(windows);
    EXPECT_EQ(squares, squaresOf(knob->area()->clipRect()));
    windows.clearCalls();
    idle(600);
    EXPECT_EQ(mainWindow->renderCount, renders + 1);
    EXPECT_TRUE(mainWindow->isRenderResting());
    EXPECT_EQ(invalidatedSquares(windows), std::set<std::string>{});

    // A gradient animation listens to "render": every idle steps (they come
    // more than a timer period apart). The render timer may add a step of its
    // own when a loaded machine runs it between two idles.
    ASSERT_EQ(takeLines(knob->setAttr(CString("is-gradient-animated"), CString("true"), true)), Lines{});
    EXPECT_FALSE(mainWindow->isRenderResting());
    const int32_t animated = mainWindow->renderCount;
    constexpr int32_t kIdles = 20;
    for (int32_t i = 0; i < kIdles; ++i) {
        idle(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_GE(mainWindow->renderCount - animated, kIdles);
    EXPECT_LE(mainWindow->renderCount - animated, 2 * kIdles);
    EXPECT_FALSE(mainWindow->isRenderResting());
    ASSERT_EQ(takeLines(knob->setAttr(CString("is-gradient-animated"), CString("false"), true)), Lines{});
    idle(600);
    EXPECT_TRUE(mainWindow->isRenderResting());
    const int32_t stopped = mainWindow->renderCount;
    idle(300);
    EXPECT_EQ(mainWindow->renderCount, stopped);
}

TEST_F(EditorDocumentTest, EveryBridgeOfUiNamesAParameterOfTheSharedDocument) {
    CError e = library.loadEditorDocument(editor);
    ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
    CObject* audio = editor->resolvePath("shared::audio");
    ASSERT_NE(audio, nullptr);
    std::set<std::string> declared;
    std::vector<CObject*> pending{audio};
    while (!pending.empty()) {
        CObject* o = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < o->childCount(); ++i)
            pending.push_back(o->child(i));
        const std::string name = narrow(o->fullName());
        if (narrow(o->tag()) == "audio:param" && name.rfind("audio.", 0) == 0)
            declared.insert("plugin." + name.substr(6));
    }
    ASSERT_TRUE(declared.count("plugin.modMain.oversampling")) << "the walk finds the shared document's parameters";

    CObject* ui = editor->resolvePath("ui");
    ASSERT_NE(ui, nullptr);
    int bridges = 0;
    for (int32_t i = 0; i < ui->childCount(); ++i) {
        CObject* child = ui->child(i);
        if (narrow(child->tag()) != "ui:param-bridge")
            continue;
        ++bridges;
        const std::string param = narrow(child->getAttr(CString("param")));
        EXPECT_TRUE(declared.count(param)) << narrow(child->fullName()) << " names " << param;
    }
    EXPECT_GT(bridges, 0) << "the walk over \"ui\" finds the bridges";
}

// Every window template opens once through its opener and closes again,
// leaving nothing behind and logging nothing unresolved.
TEST_F(EditorDocumentTest, EveryWindowTemplateOpensThroughItsOpenerAndClosesAgain) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    ASSERT_NO_FATAL_FAILURE(openAndCloseEveryWindow());
    EXPECT_EQ(documentFaults(), Lines{});
}

// Every top-level window the editor opens beside its main window (each
// window template but the main window's, the in-place edit box's and the
// virtual keyboards', which live inside other windows) takes the window
// manager's close request and Escape, once it is the active window, as its
// own close; and its native window carries its title from the document.
TEST_F(EditorDocumentTest, EveryTopLevelWindowClosesOnTheCloseRequestAndOnEscapeAndCarriesItsTitle) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    CObject* opener = main->resolvePath(".button-row");
    ASSERT_NE(opener, nullptr);
    struct Case {
        const char* tmpl;
        const char* title; // the title, or its start when it ends in "- "
        std::vector<std::pair<const char*, std::string>> args;
    };
    const Case cases[] = {
        {"ui:win-settings", "Information and Settings", {}},
        {"ui:win-global-settings", "Global Plug-In Settings", {}},
        {"ui:win-channel-routing", "Routing", {}},
        {"ui:win-channel-label-setup", "Channel Labels", {}},
        {"ui:win-group-name-setup", "Group Names", {}},
        {"ui:win-whatsnew", "What's New", {}},
        {"ui:win-preset-manager", "Preset Manager - ", {}},
        {"ui:win-preset-manager-routing", "Routing Presets", {}},
        {"ui:win-message", "Message", {{"title", "Message"}}},
        {"ui:win-confirmation", "Confirm?", {{"title", "Confirm?"}}},
        {"ui:win-error-message", "Error", {{"title", "Error"}}},
    };
    const int windowsBefore = windows.windowCount();
    for (const Case& c : cases)
        for (const bool escape : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.tmpl << (escape ? ": Escape" : ": close request"));
            CWindowRenderer* window = nullptr;
            ASSERT_NO_FATAL_FAILURE(openTemplate(opener, c.tmpl, c.args, window));
            const platform::WindowHandle handle = window->windowHandle;
            ASSERT_NE(handle, platform::WindowHandle(0));
            platform::OffscreenWindowSystem::WindowInfo info;
            ASSERT_TRUE(windows.windowInfo(handle, info));
            EXPECT_FALSE(info.isChild) << "a top-level window";
            std::string title;
            for (char16_t u : info.title)
                title += u < 0x80 ? char(u) : '?';
            const std::string expected = c.title;
            if (expected.size() >= 2 && expected.compare(expected.size() - 2, 2, "- ") == 0) {
                EXPECT_EQ(title.substr(0, expected.size()), expected) << title;
                EXPECT_GT(title.size(), expected.size()) << title;
            } else {
                EXPECT_EQ(title, expected);
            }
            if (escape) {
                // The window manager makes it the active window; then Escape.
                ASSERT_TRUE(windows.post(handle, platform::kMessageActivate));
                idle(50);
                windows.pressKey(platform::kKeyEscape, u"\x1b");
                windows.releaseKey(platform::kKeyEscape, u"\x1b");
            } else {
                ASSERT_TRUE(windows.post(handle, platform::kMessageCloseRequest));
            }
            idle(150);
            EXPECT_EQ(windowOf(opener, c.tmpl), nullptr) << "the window closed";
            EXPECT_EQ(windows.windowCount(), windowsBefore);
            EXPECT_NE(mainWindow->windowHandle, platform::WindowHandle(0)) << "the main window stays";
            if (windowOf(opener, c.tmpl) != nullptr) {
                CAttrList none;
                EXPECT_EQ(takeLines(opener->runEvent(CString("popup-toggle"), &none)), Lines{});
                idle(150);
            }
        }
    EXPECT_EQ(documentFaults(), Lines{});
}

// The stored values the editor reads come from the user's files, which may
// be damaged, from an older version, or written by hand. Every item the
// editor tree reads through its shared attributes and window positions gets
// absurd text (unknown palette, NaN, huge, negative, empty, bytes that are
// no text), items get files of garbage bytes in the user and common
// folders, and the editor still builds its main window, draws it, opens and
// closes the other windows and closes. The store's own values are
// overwritten for each round, so the rounds try each absurd value on every
// item. An unknown stored palette is logged and the default palette used.
TEST_F(EditorDocumentTest, TheEditorOpensDrawsAndClosesOverDamagedUserAndCommonStores) {
    const char* const kLocalItems[] = {
        "ui-color-scheme",       "ui-scale", "ui-show-hints", "lp-oversampling-enable", "is-meter-density-mode",
        "ui-min-infrastructure",
    };
    const char* const kGlobalItems[] = {
        "builtin-refresh",     "drag-precision",   "mouse-wheel-precision", "radial-knob-mode",
        "shift-key-precision", "show-knob-labels", "show-virtual-keyboard", "tablet-mode",
        "ui-flat-panels",      "ui-shadows",       "ui-spotlight",          "ui-textures",
        "ui-flat-meters",      "winpos-store",     "cs-crosshair",          "show-all-filter-shapes",
        "oversampling-level",
    };
    // Stored window positions: both stores, every stored window of the document.
    const char* const kPositionItems[] = {
        "winpos-plugin-routing",        "winpos-plugin-chanlabels",      "winpos-plugin-groupnames",
        "winpos-plugin-settings",       "winpos-plugin-global-settings", "winpos-plugin-whatsnew",
        "winpos-plugin-preset-manager",
    };
    // Each round stores one text in every item; the rounds marked open
    // every other window too (their stored positions are read then).
    const std::pair<std::string, bool> kRounds[] = {
        {"NoSuchPalette", true},
        {"nan", false},
        {"1e308", true},
        {"-2147483649", false},
        {"-3", false},
        {"0", false},
        {"", false},
        {"1 2 3", false},
        {"99999999999 -99999999999", false},
        {std::string("\xff\xfe{*/ui.x y}\x01\x7f", 10), false},
    };
    auto save = [](CApplicationData& store, const char* item, const std::string& text) {
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(buffer.writeString(CString(text.c_str())), nullptr);
        CBuffer block;
        buffer.getData(block, false);
        store.save(CString(item), block, nullptr, CApplicationData::kKindString);
    };
    int round = 0;
    for (const auto& [text, isEveryWindowOpened] : kRounds) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const char* item : kLocalItems)
            save(*library.local, item, text);
        for (const char* item : kGlobalItems)
            save(*library.global, item, text);
        // A position is two numbers.
        for (const char* item : kPositionItems) {
            save(CLocalData::instance(), item, text + " " + text);
            save(CGlobalData::instance(), item, text + " " + text);
        }
        // Garbage files for items no save has cached: the default preset,
        // the update reminder's date, and both stores' items in the common
        // folder.
        for (CApplicationData* store : {static_cast<CApplicationData*>(&CLocalData::instance()),
                                        static_cast<CApplicationData*>(&CGlobalData::instance())}) {
            for (const CString& folder : {store->userFolder(), store->commonFolder()}) {
                if (folder.isEmpty())
                    continue;
                std::filesystem::create_directories(narrow(folder));
                for (const char* item :
                     {"default-preset", "last-check-date", "ui-color-scheme", "ui-scale", "winpos-plugin-settings"}) {
                    std::ofstream file(narrow(folder) + item, std::ios::binary | std::ios::trunc);
                    const std::string bytes = text + std::string("\0\xff\x80garbage\x01", 12) + text;
                    file.write(bytes.data(), std::streamsize(bytes.size()));
                }
            }
        }

        const int windowsBefore = windows.windowCount();
        ASSERT_NO_FATAL_FAILURE(openEditor());
        idle(100);
        EXPECT_GT(mainWindow->renderCount, 0) << "the main window drew";
        platform::OffscreenWindowSystem::Image image;
        ASSERT_TRUE(windows.image(mainWindow->windowHandle, image));
        EXPECT_GT(image.width, 0);
        EXPECT_GT(image.height, 0);
        if (isEveryWindowOpened) {
            ASSERT_NO_FATAL_FAILURE(openAndCloseEveryWindow());
        }
        CObject::releaseTree(editor);
        editor = nullptr;
        main = nullptr;
        mainWindow = nullptr;
        platform::Dispatcher::current().pump();
        windows.pump();
        EXPECT_EQ(windows.windowCount(), windowsBefore) << "no window of the editor is left";
        ++round;
    }
}

} // namespace
} // namespace brm::editor_document_test
