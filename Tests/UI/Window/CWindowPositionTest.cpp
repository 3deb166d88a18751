// Native windows of the window objects and the window resizer, on the
// Offscreen window layer: creation (kinds, parent, styles, title, rounding),
// the position from the alignment, the opener, the pointer and the desktop,
// the monitor clamp, the show step, bounds updates ("update-window-bounds",
// "update-window-origin", "constrain-window"), stored window positions
// (item text, scale, parent offset, switches, bad texts), and the resizer
// (snapping, limits, the pending size and its timer, the parameter round
// trip, forged sizes).
//
// Windows come from a compiled test document (PositionDoc.xml); windows
// opened from the main window are created below its view "opener". The
// resizer's UI parameter is bound to "test:size-bridge", a parameter bridge
// with two elements held in memory that echoes every write as
// "param-change", as the audio link does.
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowResizer.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "App/AppStartup.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/Params/CParamBridge.h"
#include "UI/View/CView.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
// Table of the compiled test documents. SetUp registers it before initRootObject asks for
// PositionDoc.xml, which would not be found otherwise.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_window_position_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using test::ScopedUiScale;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The window-size parameter: two elements (width, height) of one component,
// plain values as stored; every write is echoed as "param-change".
class SizeBridge : public CParamBridge {
public:
    // Width at index 0 and height at index 1, in unscaled pixels: the resizer multiplies by the UI
    // scale when it reads and divides when it writes. Tests fill these directly, without an echo,
    // before they open the window that reads them.
    double values[2] = {0.0, 0.0};
    // Counts writes that arrive through setPlainValue and not those made with set(), so a test can
    // tell the resizer's write-backs from changes it plays in itself.
    int writes = 0;
    // Runs inside setPlainValue before the new value is stored and echoed. A test uses it to call
    // back into the resizer in the middle of an update.
    std::function<void()> onWrite;

    // Plays a change from outside: stores the value and notifies, without counting a write or
    // running onWrite. The index goes straight into the array, so it must be 0 or 1; setPlainValue
    // checks that before it calls here.
    void set(int32_t e, double v) {
        values[e] = v;
        CAttrList args;
        args.setInt(CString("group"), 0);
        args.setInt(CString("element-offset"), e);
        args.setInt(CString("element-count"), 1);
        // The echo is sent after the value is stored, so a listener that reads the bridge back
        // during the notification sees the new size. The listener's error is dropped and does not
        // reach the caller.
        notifyWithArgs(CString("param-change"), &args).drop();
    }

    // Normalised and plain values are the same number here, so the two conversions return their
    // input and the normalised accessors forward to the plain ones.
    double toPlain(double norm, int32_t) override { return norm; }
    CString& normToText(CString& out, double, int32_t, int32_t) override { return out; }
    double toNormalised(double plain, int32_t) override { return plain; }
    CString& plainToText(CString& out, double, int32_t, int32_t) override { return out; }
    void copyGroup(int32_t, int32_t, int32_t) override {}
    void endChange() override {}
    void getNormValues(int32_t g, int32_t e, double* out) override { getPlainValues(g, e, out); }
    double getDefaultNormValue(int32_t, int32_t) override { return 0.0; }
    double getDefaultPlainValue(int32_t, int32_t) override { return 0.0; }
    CString& getDefaultText(CString& out, int32_t, int32_t, int32_t) override { return out; }
    int32_t getElementCount(int32_t) override { return 2; }
    int32_t getElementSize() override { return 1; }
    bool isChanged() override { return false; }
    double getMaxValue(int32_t) override { return 1e9; }
    double getMinValue(int32_t) override { return -1e9; }
    const CAudioParamInfo& getParamInfo() override { return m_info; }
    // Writes exactly one double, matching getElementSize. An element outside 0 and 1 reads as 0.0
    // instead of reaching past the array.
    void getPlainValues(int32_t, int32_t e, double* out) override { out[0] = e >= 0 && e < 2 ? values[e] : 0.0; }
    CString& getValueText(int32_t, int32_t, int32_t, CString& out, int32_t) override { return out; }
    const CBuffer& getRawValue(int32_t, int32_t, int32_t) override { return m_raw; }
    bool isConnected() override { return true; }
    bool isDiscrete(int32_t) override { return false; }
    bool isSingleGroup() override { return true; }
    void resetValues(int32_t, int32_t, int32_t, bool, bool) override {}
    void setNormValue(int32_t g, int32_t e, const double* norm) override { setPlainValue(g, e, norm); }
    void setNormValues(int32_t, int32_t, int32_t, const double*, bool) override {}
    // The order matters: the write is counted, then the hook runs while the old value is still in
    // place, then set() stores and echoes. An element outside 0 and 1 is ignored and not counted.
    void setPlainValue(int32_t, int32_t e, const double* plain) override {
        if (e < 0 || e > 1)
            return;
        ++writes;
        if (onWrite)
            onWrite();
        set(e, plain[0]);
    }
    void setTextValue(int32_t, int32_t, int32_t, const CString&) override {}
    void setRawValue(int32_t, int32_t, int32_t, const CBuffer&) override {}
    void setUndoId(int32_t) override {}
    void beginChange(int32_t, bool, int32_t, const int32_t*, int32_t) override {}

private:
    CBuffer m_raw;
    CAudioParamInfo m_info;
};

// The record is built on the first call and shared afterwards, so each SetUp registers the same
// one. It carries the core object events only, since the bridge handles none of its own.
CObjectClassRecord* bridgeRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CObject::registerEvents(r);
        return r;
    }();
    return record;
}

// Takes over the error: the lines are copied out first because the error is dropped before
// returning. Success gives an empty list, which is why tests compare with Lines{}.
Lines takeLines(CError error) {
    Lines lines = errorLines(error);
    error.drop();
    return lines;
}

// Searches for a part of a line, because trail lines carry the object path after the source
// position.
bool contains(const Lines& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

// One stream string: u32 little-endian byte count, then the bytes.
std::vector<uint8_t> streamString(const std::string& text) {
    // For "80 -23" the count is 6, so the result is 06 00 00 00 followed by the six characters.
    // Tests compare this byte for byte with what the window stored.
    const auto n = uint32_t(text.size());
    std::vector<uint8_t> out{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Both branches are cast to the common base, since the conditional operator needs one type for the
// two different stores.
CApplicationData& store(bool global) {
    return global ? static_cast<CApplicationData&>(CGlobalData::instance())
                  : static_cast<CApplicationData&>(CLocalData::instance());
}

// Returns the raw bytes including the length prefix. An item that was not saved comes back empty,
// and the tests take that as proof that nothing was written to that store.
std::vector<uint8_t> storedItem(bool global, const std::string& name) {
    CBuffer block;
    store(global).load(CString(name.c_str()), block, CApplicationData::kKindString, false);
    return std::vector<uint8_t>(block.data(), block.data() + block.size());
}

// Writes an item in the form the window itself stores. An empty text still saves four bytes, a
// zero length, so it is an item with no content and not an absent item. A failed save ends this
// helper but not the calling test.
void storeItem(bool global, const std::string& name, const std::string& text) {
    const std::vector<uint8_t> bytes = streamString(text);
    CBuffer block;
    block.assign(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(store(global).save(CString(name.c_str()), block, nullptr, CApplicationData::kKindString));
}

// --- Fixture -----------------------------------------------------------------------------

class PositionTest : public ::testing::Test {
public:
    // Declared ahead of the library so that it is destroyed after it, because the library is
    // started with this collector.
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Root of the test document. The fixture owns it and releases the whole tree in TearDown; it
    // stays null when SetUp stops early.
    CObject* editor = nullptr;
    // Held as an optional so that a test can replace the scale midway and TearDown can end it
    // before the library stops.
    std::optional<ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    // The window layer, desktop and monitor are set up before the document opens, because the main
    // window computes its position from them while it is created. All expected coordinates rest on
    // this 1920 × 1080 desktop and scale 1.0.
    void SetUp() override {
        platform::setWindowSystem(&windows);
        windows.setDesktop(platform::Rect{0, 0, 1920, 1080});
        windows.clearMonitors();
        windows.addMonitor(platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 0, 1920, 1080});
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-position-XXXXXX"));
        setDebugLogPath(nullptr);
        CResourceReader::registerResources(resources::uiTestResources);
        // The document creates its "ui.size-bridge" through this name, so the creator has to be
        // known before the document is loaded.
        ASSERT_EQ(CObject::registerCreator("test:size-bridge", &createObjectOf<SizeBridge>, bridgeRecord()), nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        // Taken before the document creates its main window, so TearDown also notices when that
        // window is left behind.
        m_windowsBefore = windows.windowCount();

        CError e = CApplication::instance()->initRootObject(editor, CString("PositionDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
        // Lines logged while loading are discarded, so a test that compares the log sees just its
        // own.
        log.clear();
    }
    // Runs even when SetUp failed, hence the check for null. The tree goes first, so that the
    // count covers every window of the document; the window layer is reset last because the
    // earlier steps may still use it.
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        EXPECT_EQ(windows.windowCount(), m_windowsBefore) << "every native window is destroyed";
        scale.reset();
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    // Gives null both when the path names nothing and when the object is of another type, since
    // dynamic_cast passes null through.
    template <class T>
    T* object(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    CWindowRenderer* main() { return object<CWindowRenderer>("ui.main.window-renderer"); }
    CView* opener() { return object<CView>("ui.main.opener"); }
    // Dereferences without a check: the test document has to contain the bridge under this path.
    SizeBridge& bridge() { return *object<SizeBridge>("ui.size-bridge"); }
    // The main window was placed at scale 1.0 in SetUp and stays at (860, 490), so the expected
    // parent offsets start from that point whatever scale is chosen later.
    void setScale(double s) {
        scale.reset();
        scale.emplace(s);
    }

    /// Creates a window from a template below the main window's opener view
    /// with root view attributes; returns the error lines.
    Lines open(const char* tmpl, const char* name, std::vector<std::pair<const char*, const char*>> attributes,
               CWindowRenderer** out = nullptr) {
        // The attributes are handed over with the creation and not set afterwards, because the
        // window computes its position and opens while createChild is still running.
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(CString(key), CString(value));
        CObject* made = nullptr;
        Lines lines = takeLines(opener()->createChild(made, CString(tmpl), CString(name), false, &list));
        // The caller's pointer is overwritten even on failure, so it cannot keep pointing at the
        // window of an earlier call.
        if (out)
            *out = made ? dynamic_cast<CWindowRenderer*>(made->resolvePath(CString(".window-renderer"))) : nullptr;
        return lines;
    }
    // The leading dot makes the path relative to the opener. A name that does not exist is
    // ignored, so this may follow a failed open. Renderer and resizer pointers obtained from the
    // window are invalid afterwards.
    void close(const char* name) {
        if (CObject* o = opener()->resolvePath(CString((std::string(".") + name).c_str())))
            CObject::releaseTree(o);
    }
    // An unknown handle fails the expectation but does not end the test; the caller then gets
    // default contents.
    platform::OffscreenWindowSystem::WindowInfo info(platform::WindowHandle w) {
        platform::OffscreenWindowSystem::WindowInfo i;
        EXPECT_TRUE(windows.windowInfo(w, i));
        return i;
    }
    platform::Rect bounds(CWindowRenderer* w) { return info(w->windowHandle).bounds; }
    /// Resizes the root view's layout.
    void resizeRoot(CWindowRenderer* w, double width, double height) {
        // Both sides are set before one layout update, so no layout with a new width and an old
        // height comes between them.
        w->rootView->area()->setWidth(width);
        w->rootView->area()->setHeight(height);
        ASSERT_EQ(CViewArea::update(w->rootView->area()), nullptr);
    }
    // Counts recorded calls whose text contains the part, one per call. Calls add up until
    // clearCalls, so tests clear right before the step they measure. The part " at " occurs where
    // a call also moves the window, which separates moving from mere sizing.
    int countCalls(const std::string& part) const {
        int n = 0;
        for (const std::string& c : windows.calls())
            n += c.find(part) != std::string::npos;
        return n;
    }
    Lines logged() const { return test::logLines(log); }

private:
    // Starts at zero so that the comparison in TearDown is defined even when SetUp ends before the
    // count is taken.
    int m_windowsBefore = 0;
};

// --- Creation ----------------------------------------------------------------------------

TEST_F(PositionTest, TheTopLevelMainWindowOpensCentredTitledAndShown) {
    CWindowRenderer* w = main();
    ASSERT_TRUE(w->isWindowOpen);
    ASSERT_NE(w->windowHandle, 0u);
    const auto i = info(w->windowHandle);
    EXPECT_FALSE(i.isChild);
    EXPECT_FALSE(i.isPopup);
    EXPECT_TRUE(i.isToolWindow) << "is-taskbar is not set";
    EXPECT_TRUE(i.isVisible);
    EXPECT_EQ(i.parent, 0u);
    EXPECT_EQ(i.title, u"Untitled");
    // (1920 − 200) / 2, (1080 − 100) / 2, whatever the alignment ("left").
    EXPECT_EQ(i.bounds, (platform::Rect{860, 490, 200, 100}));
    // The native window leads back to its object, so events for the handle can find the renderer.
    EXPECT_EQ(windows.userData(w->windowHandle), w);
    // A top-level window is its own owner. For a child inside the host's window this handle is the
    // host's instead, as the next test checks.
    EXPECT_EQ(w->ownerHandle, w->windowHandle);
    EXPECT_EQ(w->actualX, 860.0);
    EXPECT_EQ(w->actualY, 490.0);
    EXPECT_EQ(w->attributes().getDouble(CString("actual-x")), 860.0);
    EXPECT_FALSE(w->isChildWindow);
    // The column counts in these tests fit one column per started 100 pixels: 200 gives 2, 150
    // gives 2 and 300 gives 3.
    EXPECT_EQ(w->sectorMap->columns(), 2) << "the grid was sized to 200 × 100";
    EXPECT_GT(w->renderCount, 0) << "content-ready ran a render step";

    // An odd difference truncates: D.right 1921, width 100 gives 910.
    windows.setDesktop(platform::Rect{0, 0, 1921, 1081});
    resizeRoot(w, 100, 100);
    // Computes x and y from the new desktop and the new root size. The checks read the fields, not
    // the native window.
    ASSERT_EQ(w->calcWindowPosition(), nullptr);
    EXPECT_EQ(w->x, 910.0);
    // (1081 − 100) / 2 is 490.5 and is cut to 490 in the same way; rounding halves up would give
    // 491.
    EXPECT_EQ(w->y, 490.0);
}

TEST_F(PositionTest, AMainWindowInsideTheHostsWindowIsAChildAtTheOriginThatNeverMoves) {
    // Far outside the 1920 × 1080 monitor on purpose: if the clamp treated the child as a
    // top-level window, it would have to move it, and the check for no setBounds call would fail.
    const platform::WindowHandle host = windows.addForeignWindow(platform::Rect{3000, 3000, 800, 600});
    // The host's handle travels as a pointer attribute on the document root. It has to be set
    // before the window is opened, because the kind of window is decided at creation.
    ASSERT_EQ(editor->setAttrPointer(CString("ParentWindow"), reinterpret_cast<void*>(uintptr_t(host)), false),
              nullptr);
    windows.clearCalls();
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:main-like", "m", {}, &w), Lines{});
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isChildWindow);
    EXPECT_EQ(w->ownerHandle, host);
    const auto i = info(w->windowHandle);
    EXPECT_TRUE(i.isChild);
    EXPECT_EQ(i.parent, host);
    // A child's bounds are relative to its parent, so the origin here is the host's corner and not
    // the desktop's.
    EXPECT_EQ(i.bounds, (platform::Rect{0, 0, 100, 80}));
    EXPECT_EQ(countCalls("activate=0"), 1) << "shown without activation";

    // The host's window lies outside every work area: the child stays.
    windows.clearCalls();
    ASSERT_EQ(w->clampToMonitor(), nullptr);
    ASSERT_EQ(w->runEventNoArgs(CString("constrain-window")), nullptr);
    EXPECT_EQ(countCalls("setBounds"), 0);

    // Bounds without "is-winsize": only the grid follows.
    resizeRoot(w, 300, 80);
    CAttrList none;
    ASSERT_EQ(w->runEvent(CString("update-window-bounds"), &none), nullptr);
    EXPECT_EQ(w->sectorMap->columns(), 3);
    EXPECT_EQ(countCalls("setBounds"), 0);
    // With it: the size only.
    CAttrList winsize;
    winsize.setInt(CString("is-winsize"), 1);
    ASSERT_EQ(w->runEvent(CString("update-window-bounds"), &winsize), nullptr);
    EXPECT_EQ(countCalls("size 300x80"), 1);
    EXPECT_EQ(countCalls(" at "), 0) << "no move";
    EXPECT_EQ(bounds(w), (platform::Rect{0, 0, 300, 80}));
    close("m");
}

TEST_F(PositionTest, CreateWindowRoundsHalvesAwayFromZeroAndRefusesWhatItCannotMake) {
    CWindowRenderer* w = nullptr;
    // A root view under one pixel opens nothing, even with a bad alignment.
    ASSERT_EQ(open("test:secondary", "w", {{"width", "0"}, {"window-alignment", "nowhere"}}, &w), Lines{});
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isWindowOpen);
    EXPECT_EQ(w->windowHandle, 0u);
    EXPECT_EQ(w->calcWindowPosition(), nullptr);
    EXPECT_EQ(w->x, 500.0) << "unchanged";

    // createWindow takes its position from these fields and does not apply the alignment. −10.5
    // becomes −11 and the width 99.5 becomes 100; truncating would give −10 and 99.
    w->x = -10.5;
    w->y = 5.0;
    ASSERT_EQ(w->createWindow(99.5, 20.0), nullptr);
    EXPECT_EQ(bounds(w), (platform::Rect{-11, 5, 100, 20}));
    EXPECT_EQ(info(w->windowHandle).title, u"Secondary");
    EXPECT_EQ(info(w->windowHandle).parent, main()->windowHandle) << "owned by the window it was opened from";
    w->isWindowOpen = 1; // so that closing destroys it
    w->destroyWindow(true);

    // A width that is not a number is refused by the window layer. The handle stays 0, so there is
    // nothing to destroy afterwards.
    const Lines lines = takeLines(w->createWindow(std::nan(""), 20.0));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to create window (error 87).");
    EXPECT_EQ(w->windowHandle, 0u);

    // A non-main window whose tree hangs below no view has no parent window.
    CObject* lone = nullptr;
    CAttrList list;
    // The object "ui" is not a view, so the search upwards from the new window finds no window to
    // be owned by. Windows made with open() hang below the opener view and find the main window.
    const Lines loneLines =
        takeLines(editor->resolvePath(CString("ui"))
                      ->createChild(lone, CString("test:secondary"), CString("lone"), false, nullptr, &list));
    ASSERT_FALSE(loneLines.empty());
    EXPECT_EQ(loneLines[0], "Unable to locate parent window.");
    close("w");
}

// --- Position ------------------------------------------------------------------------------

TEST_F(PositionTest, TheAlignmentPlacesTheWindowByTheOpenerThePointerOrItsOwnPlace) {
    CWindowRenderer* w = nullptr;
    // Storing is switched off so that the position comes from the alignment alone.
    ASSERT_EQ(open("test:secondary", "w", {{"is-window-position-stored", "false"}}, &w), Lines{});
    ASSERT_NE(w, nullptr);
    // X0 500, Y0 400; opener (50, 20) 40 × 10 in a 200 × 100 window; the
    // window 60 × 30.
    struct Case {
        const char* alignment;
        const char* openerPath;
        double x, y;
    };
    // The start (500, 400) counts as the point below the opener's lower left corner, which puts
    // the main window's corner at (450, 370). That gives x 520 for "bottom-center", 490 for
    // "bottom-local-center", (520, 405) for "center", (490, 390) for "center-overlay", (390, 370)
    // for "left" and (650, 370) for "right". In the last two rows the opener is missing or is no
    // view, so the start stays as it is.
    const Case cases[] = {
        {"bottom", "ui.main.opener", 500, 400},
        {"bottom-center", "ui.main.opener", 500 - 50 + (200 - 60) / 2.0, 400},
        {"bottom-local-center", "ui.main.opener", 500 + (40 - 60) / 2.0, 400},
        {"center", "ui.main.opener", 500 - 50 + (200 - 60) / 2.0, 400 - 20 - 10 + (100 - 30) / 2.0},
        {"center-overlay", "ui.main.opener", 500 + (40 - 60) / 2.0, 400 + (10 - 30) / 2.0},
        {"left", "ui.main.opener", 500 - 60 - 50, 400 - 20 - 10},
        {"right", "ui.main.opener", 500 - 50 + 200, 400 - 20 - 10},
        {"left", "ui.nowhere", 500, 400},
        {"right", "ui.window-shared-data", 500, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alignment) + " " + c.openerPath);
        ASSERT_EQ(w->rootView->setAttr(CString("window-alignment"), CString(c.alignment), true), nullptr);
        ASSERT_EQ(w->rootView->setAttr(CString("opener"), CString(c.openerPath), true), nullptr);
        // The fields are spoiled before every row. The expected values show that the computation
        // starts from (500, 400) again and not from these fields or from the row before.
        w->x = w->y = -1;
        ASSERT_EQ(w->calcWindowPosition(), nullptr);
        EXPECT_EQ(w->x, c.x);
        EXPECT_EQ(w->y, c.y);
        // The attributes are compared where an opener was found and moved the window. "bottom"
        // keeps the start position, so there is no change for them to follow.
        if (std::string(c.openerPath) == "ui.main.opener" && std::string(c.alignment) != "bottom") {
            // The attributes follow what the opener changed.
            EXPECT_EQ(w->attributes().getDouble(CString("x")), c.x);
            EXPECT_EQ(w->attributes().getDouble(CString("y")), c.y);
        }
    }

    // "cursor": the last recorded pointer plus (5, 3), whatever the opener.
    CHIDInfo& hid = object<CWindowSharedData>("ui.window-shared-data")->hidInfo();
    hid.x = 300;
    hid.y = 200;
    ASSERT_EQ(w->rootView->setAttr(CString("window-alignment"), CString("cursor"), true), nullptr);
    ASSERT_EQ(w->calcWindowPosition(), nullptr);
    EXPECT_EQ(w->x, 305.0);
    EXPECT_EQ(w->y, 203.0);

    // Names must match exactly: a capital letter, an empty text and a trailing blank are all
    // refused.
    for (const char* bad : {"Center", "", "bottom "}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(w->rootView->setAttr(CString("window-alignment"), CString(bad), true), nullptr);
        // The error comes before x is touched, so 305 from the "cursor" step above survives all
        // three rounds.
        const Lines lines = takeLines(w->calcWindowPosition());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Invalid window alignment '" + std::string(bad) + "'");
        EXPECT_TRUE(contains(lines, "Sources/UI/CWindowRenderer( 873 )"));
        EXPECT_EQ(w->x, 305.0) << "kept";
    }
    close("w");
}

TEST_F(PositionTest, APopupEndsAtItsConstraintLineForBottomAlignments) {
    struct Case {
        const char* constrain;
        const char* alignment;
        int32_t y;
    };
    // The pop-up is 120 high, so a line at 300 puts its top at 300 − 120 = 180. With −1 there is
    // no line and the start 400 stays. With "center" the line does not apply when the window
    // opens.
    const Case cases[] = {{"300", "bottom", 180}, {"-1", "bottom", 400}, {"300", "center", 400}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.constrain) + " " + c.alignment);
        // Each round gets its own name, so no path refers to the pop-up of an earlier round.
        const std::string name = "p" + std::to_string(n++);
        CWindowRenderer* w = nullptr;
        ASSERT_EQ(
            open("test:popup", name.c_str(), {{"constrain-y", c.constrain}, {"window-alignment", c.alignment}}, &w),
            Lines{});
        ASSERT_TRUE(w->isWindowOpen);
        EXPECT_EQ(bounds(w).y, c.y);
        EXPECT_TRUE(info(w->windowHandle).isPopup);
        EXPECT_EQ(windows.activeWindow(), w->windowHandle) << "a pop-up is shown active";
        close(name.c_str());
    }

    // Whenever its bounds apply, a pop-up constrained at 500 and 120 high
    // moves to y 380.
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:popup", "q", {{"constrain-y", "500"}, {"window-alignment", "center"}}, &w), Lines{});
    // The requested 0 does not last: applying the bounds puts the window at 500 − 120 = 380, here
    // even with the alignment "center".
    ASSERT_EQ(w->setAttrDouble(CString("y"), 0.0, true), nullptr);
    EXPECT_EQ(w->y, 380.0);
    EXPECT_EQ(bounds(w).y, 380);
    close("q");
}

TEST_F(PositionTest, TheMonitorClampKeepsTopLevelWindowsInTheWorkArea) {
    CWindowRenderer* w = nullptr;
    // 2000 wide on a 1920 work area: moved to its left edge by the show step.
    ASSERT_EQ(open("test:secondary", "wide", {{"width", "2000"}, {"is-window-position-stored", "false"}}, &w), Lines{});
    // A window wider than the work area cannot fit, so its left edge wins and the right part hangs
    // over. The height fits, hence y keeps 400.
    EXPECT_EQ(bounds(w).x, 0);
    EXPECT_EQ(bounds(w).y, 400);
    close("wide");

    windows.clearMonitors();
    // The work area starts 40 below the monitor's top edge, so the checks can tell it from the
    // monitor's full rectangle.
    windows.addMonitor(platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 40, 1920, 1000});
    ASSERT_EQ(open("test:secondary", "w", {{"is-window-position-stored", "false"}}, &w), Lines{});
    // Inside: no attribute is set.
    w->attributes().setInt(CString("x"), 12345);
    windows.clearCalls();
    // The odd value in "x" would be overwritten if the clamp wrote its result back although
    // nothing had to move.
    ASSERT_EQ(w->clampToMonitor(), nullptr);
    EXPECT_EQ(w->getIntAttr(CString("x")), 12345);
    EXPECT_EQ(countCalls("setBounds"), 0);
    // Moved past the bottom right and above the top: "constrain-window".
    ASSERT_TRUE(windows.setBounds(w->windowHandle, 1900, 10, 60, 30, true));
    ASSERT_EQ(w->runEventNoArgs(CString("constrain-window")), nullptr);
    // The right edge may reach 1920, so x becomes 1920 − 60 = 1860, and y rises from 10 to the
    // work area's top at 40. The size is kept.
    EXPECT_EQ(bounds(w), (platform::Rect{1860, 40, 60, 30}));
    // Being pushed back counts as a move, so the next store tick would save the corrected
    // position.
    EXPECT_TRUE(w->isPositionChanged);
    // Without a monitor nothing moves.
    windows.clearMonitors();
    ASSERT_TRUE(windows.setBounds(w->windowHandle, -500, 10, 60, 30, true));
    ASSERT_EQ(w->clampToMonitor(), nullptr);
    EXPECT_EQ(bounds(w).x, -500);
    close("w");
}

TEST_F(PositionTest, TheWindowOriginIsReadBackAndAnUnreadableRectangleKeepsTheLastOne) {
    CWindowRenderer* w = main();
    // Moves the native window without telling its object. The renderer learns the new origin
    // through the event that follows.
    ASSERT_TRUE(windows.setBounds(w->windowHandle, 77, 66, 200, 100, true));
    ASSERT_EQ(w->runEventNoArgs(CString("update-window-origin")), nullptr);
    EXPECT_EQ(w->actualX, 77.0);
    EXPECT_EQ(w->actualY, 66.0);
    EXPECT_EQ(w->attributes().getDouble(CString("actual-y")), 66.0);

    const platform::WindowHandle real = w->windowHandle;
    w->windowHandle = real + 1000; // names no window
    const Lines lines = takeLines(w->runEventNoArgs(CString("update-window-origin")));
    // The real handle is put back before the first check that can end the test; otherwise TearDown
    // could not destroy the window.
    w->windowHandle = real;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to read the window position.");
    EXPECT_EQ(w->actualX, 77.0);
    EXPECT_EQ(w->actualY, 66.0);
}

// --- Bounds ------------------------------------------------------------------------------

TEST_F(PositionTest, BoundsOfATopLevelWindowWaitForTheRenderStepUnlessTheSizeComesFromTheResizer) {
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:secondary", "w", {{"is-window-position-stored", "false"}}, &w), Lines{});
    resizeRoot(w, 150, 40);
    windows.clearCalls();
    CAttrList none;
    ASSERT_EQ(w->runEvent(CString("update-window-bounds"), &none), nullptr);
    EXPECT_EQ(countCalls("setBounds"), 0);
    EXPECT_TRUE(w->isBoundsUpdatePending);
    EXPECT_EQ(w->sectorMap->columns(), 2) << "the grid follows at once";
    // The render step carries out the bounds update that was put off and clears the flag. The
    // position stays at (500, 400); only the size changes.
    ASSERT_EQ(w->render(), nullptr);
    EXPECT_FALSE(w->isBoundsUpdatePending);
    EXPECT_EQ(bounds(w), (platform::Rect{500, 400, 150, 40}));

    resizeRoot(w, 90, 45);
    windows.clearCalls();
    CAttrList winsize;
    winsize.setInt(CString("is-winsize"), 1);
    // With "is-winsize" the native window is sized within the event, and nothing is left for the
    // render step.
    ASSERT_EQ(w->runEvent(CString("update-window-bounds"), &winsize), nullptr);
    EXPECT_FALSE(w->isBoundsUpdatePending);
    EXPECT_EQ(bounds(w), (platform::Rect{500, 400, 90, 45}));
    close("w");
}

// --- Stored positions ------------------------------------------------------------------------

TEST_F(PositionTest, APositionIsStoredRelativeToTheParentInUnscaledPixelsAndRestored) {
    setScale(1.5);
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:secondary", "settings", {}, &w), Lines{});
    ASSERT_EQ(bounds(w).x, 500) << "nothing stored yet";
    // 120 right of and 35 above the main window at (860, 490).
    ASSERT_EQ(w->setAttrDouble(CString("x"), 980, false), nullptr);
    // The bounds are checked after both coordinates are set, so the window has to have taken over
    // x as well as y.
    ASSERT_EQ(w->setAttrDouble(CString("y"), 455, true), nullptr);
    EXPECT_EQ(bounds(w), (platform::Rect{980, 455, 90, 45})) << "60 × 30 at scale 1.5";
    ASSERT_TRUE(w->isPositionChanged);
    // The timer's event is raised by hand, so the test does not wait for a real tick.
    ASSERT_EQ(w->runEventNoArgs(CString("winpos-store-timer")), nullptr);
    EXPECT_FALSE(w->isPositionChanged);
    // 120 / 1.5 = 80, −35 / 1.5 = −23.3.
    EXPECT_EQ(storedItem(false, "winpos-plugin-settings"), streamString("80 -23"));
    EXPECT_TRUE(storedItem(true, "winpos-plugin-settings").empty()) << "the local store";
    // Nothing moved: the next tick stores nothing.
    storeItem(false, "winpos-plugin-settings", "1 1");
    ASSERT_EQ(w->runEventNoArgs(CString("winpos-store-timer")), nullptr);
    EXPECT_EQ(storedItem(false, "winpos-plugin-settings"), streamString("1 1"));
    // Puts back the offset that the marker replaced, because reopening at scale 2 reads it: 80 × 2
    // = 160 and −23 × 2 = −46.
    storeItem(false, "winpos-plugin-settings", "80 -23");
    close("settings");

    // Reopened at scale 2: main + (160, −46).
    setScale(2.0);
    ASSERT_EQ(open("test:secondary", "settings", {}, &w), Lines{});
    EXPECT_EQ(bounds(w).x, 860 + 160);
    EXPECT_EQ(bounds(w).y, 490 - 46);
    close("settings");

    // Stored globally: the global store's item.
    setScale(1.0);
    // The local store still holds "80 -23", so the result shows which store was read: 860 − 30 =
    // 830 and 490 + 25 = 515.
    storeItem(true, "winpos-plugin-settings", "-30 25");
    ASSERT_EQ(open("test:secondary", "settings", {{"is-window-position-stored-globally", "true"}}, &w), Lines{});
    EXPECT_EQ(bounds(w).x, 830);
    EXPECT_EQ(bounds(w).y, 515);
    close("settings");
}

TEST_F(PositionTest, WithStoringSwitchedOffPositionsAreStoredButNotRestored) {
    storeItem(false, "winpos-plugin-settings", "10 10");
    auto* winposStore = object<CSharedAttribute>("ui.global-data.winpos-store");
    ASSERT_NE(winposStore, nullptr);
    ASSERT_EQ(winposStore->save(CString("false")), nullptr);
    // Delivers queued work before the window is opened, as the window consults the switch while
    // opening.
    platform::Dispatcher::current().pump();
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:secondary", "settings", {}, &w), Lines{});
    EXPECT_EQ(bounds(w).x, 500) << "the computed position";
    ASSERT_EQ(w->setAttrDouble(CString("x"), 900, false), nullptr);
    ASSERT_EQ(w->setAttrDouble(CString("y"), 500, true), nullptr);
    ASSERT_EQ(w->runEventNoArgs(CString("winpos-store-timer")), nullptr);
    // 900 − 860 = 40 and 500 − 490 = 10. The switch governs restoring only; a move still replaces
    // the stored text.
    EXPECT_EQ(storedItem(false, "winpos-plugin-settings"), streamString("40 10"));
    close("settings");
}

TEST_F(PositionTest, StoredTextsThatAreNotTwoIntegersAreIgnoredOrCountAsZero) {
    struct Case {
        const char* text;
        int32_t x, y;
    };
    // A wrong number of pieces discards the whole text and leaves the computed (500, 400). A
    // single bad piece counts as offset 0 while the other still applies, so "12x 5" lands at x 860
    // and y 495. −32767 is accepted and gives x −31907, which the clamp then lifts to 0.
    const Case cases[] = {
        {"12", 500, 400},                 // one piece
        {"1 2 3", 500, 400},              // three pieces
        {"", 500, 400},                   // nothing stored
        {"  7   -9  ", 860 + 7, 490 - 9}, // extra blanks
        {"12x 5", 860, 490 + 5},          // not an integer
        {"40000 5", 860, 490 + 5},        // beyond ±32767
        {"-32767 5", 0, 490 + 5},         // the limit itself (clamped to the work area)
        {"0x10 5", 860, 490 + 5},         // no other notation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The text has to be in the store before the window opens, since that is when it is read.
        storeItem(false, "winpos-plugin-settings", c.text);
        CWindowRenderer* w = nullptr;
        ASSERT_EQ(open("test:secondary", "settings", {}, &w), Lines{});
        EXPECT_EQ(bounds(w).x, c.x);
        EXPECT_EQ(bounds(w).y, c.y);
        close("settings");
    }
}

TEST_F(PositionTest, EmptyPositionIdsAndWindowsWithoutParentWindow) {
    // An empty own id refuses the window.
    const int before = windows.windowCount();
    // The ids are checked while the window is being shown, so the native window exists by then.
    // The count below proves that the failure takes it down again.
    const Lines lines = open("test:secondary", "settings", {{"window-position-id", ""}});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Window position ID is empty.");
    EXPECT_TRUE(contains(lines, "Sources/UI/CWindowRenderer( 1103 )")) << "through the show step";
    EXPECT_EQ(windows.windowCount(), before);
    close("settings");

    // An empty parent id: logged, the computed position.
    storeItem(false, "winpos--settings", "10 10");
    ASSERT_EQ(main()->rootView->setAttr(CString("window-position-id"), CString(""), true), nullptr);
    log.clear();
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:secondary", "settings", {}, &w), Lines{});
    EXPECT_EQ(logged(), Lines{"ui.main.opener.settings.window-renderer // Parent window position ID is empty."});
    EXPECT_EQ(bounds(w).x, 500);
    close("settings");

    // The main window has no parent window: it neither stores nor restores.
    CWindowRenderer* m = main();
    // The id is set again so that the missing parent window is the sole reason for what follows.
    ASSERT_EQ(m->rootView->setAttr(CString("window-position-id"), CString("plugin"), true), nullptr);
    // The flags are set by hand to make the main window look like one that moved and wants to be
    // stored.
    m->isWindowPositionStored = 1;
    m->isPositionChanged = 1;
    ASSERT_EQ(m->runEventNoArgs(CString("winpos-store-timer")), nullptr);
    EXPECT_TRUE(storedItem(false, "winpos-plugin").empty());
    storeItem(false, "winpos-plugin", "5 5");
    ASSERT_EQ(m->rootView->setAttr(CString("is-window-position-storing-enabled"), CString("true"), true), nullptr);
    // Remembered instead of written as a number: the point is that restoring leaves x alone
    // although an item with a matching name exists.
    const double x = m->x;
    ASSERT_EQ(m->restoreWindowPosition(), nullptr);
    EXPECT_EQ(m->x, x);
    // Cleared before TearDown closes the main window, so the forced flag does not outlast the
    // check.
    m->isWindowPositionStored = 0;
}

// --- Resizer -----------------------------------------------------------------------------------

TEST_F(PositionTest, TheResizerAppliesTheStoredSizeScaledAndWritesItBack) {
    setScale(1.5);
    // The size has to be in the bridge before the window opens, because the resizer applies it
    // then: 770 × 1.5 = 1155 and 690 × 1.5 = 1035.
    bridge().values[0] = 770;
    bridge().values[1] = 690;
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:sized", "s", {}, &w), Lines{});
    auto* r = object<CWindowResizer>("ui.main.opener.s.window-renderer.window-resizer");
    ASSERT_NE(r, nullptr);
    // The class record: the core's event, then "update-timer".
    EXPECT_NE(r->classRecord()->findEventHandler(CString("update-timer")), nullptr);
    EXPECT_EQ(r->classRecord()->eventHandlers().count(), 2);
    EXPECT_EQ(r->rootView, w->rootView);
    // The limits are scaled too: the template's minimum width 100 becomes 150 and its maximum
    // height 800 becomes 1200.
    EXPECT_EQ(r->minWidth, 150.0);
    EXPECT_EQ(r->maxHeight, 1200.0);
    ASSERT_NE(r->updateTimer, nullptr);
    EXPECT_EQ(r->updateTimer->getIntAttr(CString("fps")), 15);
    // Pending again: the echo of the write-back, with the same size.
    EXPECT_EQ(r->pendingWidth, 1155.0);
    EXPECT_EQ(r->pendingHeight, 1035.0);
    EXPECT_TRUE(r->isSizePending);
    EXPECT_EQ(w->rootView->area()->totalRect().width, 1155.0);
    EXPECT_EQ(bounds(w), (platform::Rect{10, 20, 1155, 1035}));
    // The write-back divides by the scale, 1155 / 1.5 = 770, so opening a window does not shift
    // the stored size.
    EXPECT_EQ(bridge().values[0], 770.0);
    EXPECT_EQ(bridge().values[1], 690.0);

    // The echo of the write brings the same size; the tick changes nothing.
    windows.clearCalls();
    // Opening has already written the size back, so the test compares with the count from here and
    // not with zero.
    const int writes = bridge().writes;
    ASSERT_EQ(r->runEventNoArgs(CString("update-timer")), nullptr);
    EXPECT_FALSE(r->isSizePending);
    EXPECT_EQ(bridge().writes, writes);
    EXPECT_EQ(countCalls("setBounds"), 0);
    close("s");
}

TEST_F(PositionTest, ADragIsSnappedToWholeUnitsAndAppliedOnTheNextTick) {
    setScale(1.25);
    // At scale 1.25 this opens the window at 500 × 375, the size that must still stand before the
    // tick further down.
    bridge().values[0] = 400;
    bridge().values[1] = 300;
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:sized", "s", {}, &w), Lines{});
    auto* r = object<CWindowResizer>("ui.main.opener.s.window-renderer.window-resizer");
    ASSERT_EQ(r->setWindowSize(801.4, 600, false), nullptr);
    // r(r(801.4 / 1.25) × 1.25) = r(641 × 1.25) = 801; 600 / 1.25 = 480.
    EXPECT_EQ(r->pendingWidth, 801.0);
    EXPECT_EQ(r->pendingHeight, 600.0);
    EXPECT_TRUE(r->isSizePending);
    ASSERT_NE(r->updateTimer, nullptr);
    EXPECT_FALSE(r->updateTimer->isPaused()) << "a pending size resumes the timer";
    EXPECT_EQ(w->rootView->area()->totalRect().width, 500.0) << "nothing applied before the tick";
    ASSERT_EQ(r->runEventNoArgs(CString("update-timer")), nullptr);
    EXPECT_EQ(w->rootView->area()->totalRect().width, 801.0);
    EXPECT_EQ(bounds(w), (platform::Rect{10, 20, 801, 600}));
    // The value written is the exact quotient 640.8, not the whole unit 641 used for snapping.
    // Reading it back gives 640.8 × 1.25 = 801 again, so the echo finds the same size.
    EXPECT_DOUBLE_EQ(bridge().values[0], 801 / 1.25);
    EXPECT_DOUBLE_EQ(bridge().values[1], 480.0);

    // Immediate: applied at once; what is pending is only the echo of the
    // same size, which the next tick finds applied.
    ASSERT_EQ(r->setWindowSize(700, 500, true), nullptr);
    EXPECT_EQ(bounds(w), (platform::Rect{10, 20, 700, 500}));
    EXPECT_EQ(r->pendingWidth, 700.0);
    windows.clearCalls();
    ASSERT_EQ(r->runEventNoArgs(CString("update-timer")), nullptr);
    EXPECT_EQ(countCalls("setBounds"), 0);
    // Nothing pending any more: a tick pauses the timer.
    for (int i = 0; i < 3 && !r->updateTimer->isPaused(); ++i)
        ASSERT_EQ(r->runEventNoArgs(CString("update-timer")), nullptr);
    // The loop above runs at most three ticks, so a timer that is not paused makes this check fail
    // instead of hanging the test.
    EXPECT_TRUE(r->updateTimer->isPaused());
    EXPECT_FALSE(r->isSizePending);
    close("s");
}

TEST_F(PositionTest, LimitsRaiseAndLowerTheSizeAndTheMinimumWins) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> root;
        double w, h;
        double wantW, wantH;
    };
    // The template allows 100 to 1000 in width and 50 to 800 in height. The maximum is applied
    // before the minimum: in the third row 500 is lowered to 400 and then raised to 600. In the
    // last row an empty maximum does not lift the limit; the width ends at the minimum, 100.
    const Case cases[] = {
        {{}, 50, 20, 100, 50},                                                            // below the minimum
        {{}, 5000, 900, 1000, 800},                                                       // above the maximum
        {{{"min-window-width", "600"}, {"max-window-width", "400"}}, 500, 300, 600, 300}, // minimum wins
        {{{"max-window-width", ""}}, 500, 300, 100, 300},                                 // no maximum
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "s" + std::to_string(n++);
        // Each row wrote its clamped size back into the bridge, so the starting size is set anew
        // before the next window opens.
        bridge().values[0] = 300;
        bridge().values[1] = 200;
        CWindowRenderer* w = nullptr;
        ASSERT_EQ(open("test:sized", name.c_str(), c.root, &w), Lines{});
        auto* r = w->findChild(CString("window-resizer"))
                      ? dynamic_cast<CWindowResizer*>(w->findChild(CString("window-resizer")))
                      : nullptr;
        ASSERT_NE(r, nullptr);
        // Applies the size at once, without a pending size or a tick.
        ASSERT_EQ(r->updateWindowBounds(c.w, c.h), nullptr);
        EXPECT_EQ(w->rootView->area()->totalRect().width, c.wantW);
        EXPECT_EQ(w->rootView->area()->totalRect().height, c.wantH);
        EXPECT_EQ(bridge().values[0], c.wantW) << "the clamped size is written back";
        close(name.c_str());
    }
}

TEST_F(PositionTest, TheSameSizeTwiceAndManyChangesBetweenTicksApplyOnce) {
    bridge().values[0] = 300;
    bridge().values[1] = 200;
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:sized", "s", {}, &w), Lines{});
    auto* r = object<CWindowResizer>("ui.main.opener.s.window-renderer.window-resizer");

    ASSERT_EQ(r->updateWindowBounds(400, 250), nullptr);
    windows.clearCalls();
    int writes = bridge().writes;
    // Both sizes are rounded to whole pixels before they are compared, so 400.2 × 249.6 equals the
    // 400 × 250 already applied.
    ASSERT_EQ(r->updateWindowBounds(400.2, 249.6), nullptr);
    EXPECT_EQ(bridge().writes, writes) << "the same whole pixels";
    EXPECT_EQ(countCalls("setBounds"), 0);

    // Three parameter changes before a tick: only the last size, once.
    bridge().set(0, 500);
    bridge().set(1, 350);
    bridge().set(0, 520);
    EXPECT_TRUE(r->isSizePending);
    EXPECT_EQ(w->rootView->area()->totalRect().width, 400.0);
    windows.clearCalls();
    writes = bridge().writes;
    ASSERT_EQ(r->runEventNoArgs(CString("update-timer")), nullptr);
    EXPECT_EQ(bounds(w), (platform::Rect{10, 20, 520, 350}));
    EXPECT_EQ(countCalls("setBounds"), 1);
    // One write for the width and one for the height, although three changes came in.
    EXPECT_EQ(bridge().writes, writes + 2);
    ASSERT_EQ(r->runEventNoArgs(CString("update-timer")), nullptr);
    EXPECT_EQ(countCalls("setBounds"), 1) << "the echo changes nothing";

    // A nested update from inside an update does nothing and succeeds.
    bool nestedRan = false;
    CError nested;
    // The hook runs for the width and again for the height; the flag lets the nested call happen
    // once. At that moment the outer update is still running, so the call must return without
    // touching the size.
    bridge().onWrite = [&] {
        if (!nestedRan) {
            nestedRan = true;
            nested = r->updateWindowBounds(900, 700);
        }
    };
    ASSERT_EQ(r->updateWindowBounds(600, 400), nullptr);
    // The hook refers to locals of this test, while the bridge lives until TearDown, so it must
    // not stay installed.
    bridge().onWrite = nullptr;
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(nested, nullptr);
    // The outer size stands and nothing of 900 × 700 is left over.
    EXPECT_EQ(w->rootView->area()->totalRect().width, 600.0);
    EXPECT_FALSE(r->isUpdating);
    close("s");
}

TEST_F(PositionTest, AFailedUpdateReturnsItsTrailAndBlocksNoLaterUpdate) {
    bridge().values[0] = 300;
    bridge().values[1] = 200;
    CWindowRenderer* w = nullptr;
    // The window has to recompute its alignment whenever its bounds change; without that the bad
    // alignment set below would not be looked at.
    ASSERT_EQ(open("test:sized", "s", {{"is-window-alignment-auto", "true"}}, &w), Lines{});
    auto* r = object<CWindowResizer>("ui.main.opener.s.window-renderer.window-resizer");
    // The window's bounds update now fails in its alignment.
    ASSERT_EQ(w->rootView->setAttr(CString("window-alignment"), CString("sideways"), true), nullptr);
    ASSERT_EQ(r->setWindowSize(400, 250, false), nullptr);
    const Lines lines = takeLines(r->runEventNoArgs(CString("update-timer")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Invalid window alignment 'sideways'");
    const std::string name = " // ui.main.opener.s.window-renderer.window-resizer";
    // The layout run sends the bounds to the window first (its layout hook):
    // the placement layer's line, then the resizer's.
    ASSERT_GE(lines.size(), 5u);
    // Compares the four lines before the last one and leaves the last open. The size check above
    // keeps this iterator arithmetic within the list.
    EXPECT_EQ(
        Lines(lines.end() - 5, lines.end() - 1),
        (Lines{"Sources/UI/CViewBasePlacement( 196 ) // ui.main.opener.s", "Sources/UI/CWindowResizer( 197 )" + name,
               "Sources/UI/CWindowResizer( 153 )" + name, "Sources/UI/CWindowResizer( 59 )"}));
    // The flag has to be cleared on the failing path as well. If it stayed set, later updates
    // would be taken for nested ones and succeed without doing anything.
    EXPECT_FALSE(r->isUpdating);
    EXPECT_EQ(w->rootView->area()->totalRect().width, 400.0) << "the layout already has the new size";

    ASSERT_EQ(w->rootView->setAttr(CString("window-alignment"), CString("bottom"), true), nullptr);
    ASSERT_EQ(r->setWindowSize(500, 260, true), nullptr);
    EXPECT_EQ(bounds(w), (platform::Rect{10, 20, 500, 260}));
    close("s");
}

TEST_F(PositionTest, AForgedStoredSizeOpensNoLargerThanTheDesktopAndANaNKeepsItsSide) {
    // At scale 4 the stored 9999 would be 39996 pixels. The template's limits scale to 4000 × 3200
    // and are still larger than the desktop, so the desktop's 1600 × 900 decides. Written back,
    // the width is 1600 / 4 = 400.
    setScale(4.0);
    windows.setDesktop(platform::Rect{0, 0, 1600, 900});
    bridge().values[0] = 9999;
    bridge().values[1] = 9999;
    CWindowRenderer* w = nullptr;
    ASSERT_EQ(open("test:sized", "s", {}, &w), Lines{});
    EXPECT_EQ(w->rootView->area()->totalRect().width, 1600.0);
    EXPECT_EQ(w->rootView->area()->totalRect().height, 900.0);
    EXPECT_EQ(bridge().values[0], 400.0) << "the clamped size in unscaled pixels";
    close("s");

    setScale(1.0);
    // A side that is not a number is skipped by itself: the width stays at the document's 300
    // while the height 250 is applied.
    bridge().values[0] = std::numeric_limits<double>::quiet_NaN();
    bridge().values[1] = 250;
    ASSERT_EQ(open("test:sized", "t", {}, &w), Lines{});
    EXPECT_EQ(w->rootView->area()->totalRect().width, 300.0) << "the document's width stays";
    EXPECT_EQ(w->rootView->area()->totalRect().height, 250.0);
    auto* r = object<CWindowResizer>("ui.main.opener.t.window-renderer.window-resizer");
    // An infinite width is treated like one that is not a number: it is not clamped to the maximum
    // but leaves the side as it was.
    ASSERT_EQ(r->setWindowSize(std::numeric_limits<double>::infinity(), 260, true), nullptr);
    EXPECT_EQ(w->rootView->area()->totalRect().width, 300.0);
    EXPECT_EQ(w->rootView->area()->totalRect().height, 260.0);
    close("t");
}

TEST_F(PositionTest, AResizerWithoutAViewToResizeFailsItsInit) {
    struct Case {
        const char* rootView;
        const char* message;
    };
    // Three ways to lack a view: no name, a name without an object, and an object of another type.
    // All of them have to fail in the same init step, as the shared trail line shows.
    const Case cases[] = {
        {"", "Object name attribute 'root-view' cannot be empty."},
        {"ui.nowhere", "Name attribute 'root-view' refers to a non-existent object 'ui.nowhere'"},
        {"ui.window-shared-data", "of incompatible type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rootView);
        CAttrList list;
        list.setText(CString("root-view"), CString(c.rootView));
        // The timer's template is given so that "root-view" is the one attribute that can make the
        // init fail.
        list.setText(CString("timer-tag"), CString("core:timer"));
        CObject* made = nullptr;
        const Lines lines =
            takeLines(editor->resolvePath(CString("ui"))
                          ->createChild(made, CString("ui:window-resizer"), CString("r"), false, nullptr, &list));
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].find(c.message) != std::string::npos) << lines[0];
        EXPECT_TRUE(contains(lines, "Sources/UI/CWindowResizer( 85 ) // ui.r"));
    }
}

} // namespace

namespace {

// The editor document: the "winpos-store" switch, the main window's limits
// and resizer, and the stored-position windows opened from it.
TEST_F(PositionTest, TheEditorDocumentStoresWindowPositionsAndResizesTheMainWindow) {
    // A second document beside the fixture's own, loaded from the product library. The test
    // releases it itself, since TearDown knows only the test document.
    CObject* product = nullptr;
    Lines lines = takeLines(library.loadEditorDocument(product));
    ASSERT_NE(product, nullptr) << (lines.empty() ? "" : lines[0]);
    auto* winposStore = dynamic_cast<CSharedAttribute*>(product->resolvePath(CString("ui.global-data.winpos-store")));
    ASSERT_NE(winposStore, nullptr);
    CObject* ui = product->resolvePath(CString("ui"));
    CObject* made = nullptr;
    // The main window is created here by hand, and its paths start with "ui.main" because of the
    // name given.
    ASSERT_EQ(takeLines(ui->createChild(made, CString("main-window"), CString("main"), false)), Lines{});
    auto* root = dynamic_cast<CView*>(made);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->getBoolAttr(CString("is-window-position-storing-enabled")));
    EXPECT_EQ(narrow(root->getAttr(CString("window-position-id"))), "plugin");
    auto* resizer =
        dynamic_cast<CWindowResizer*>(product->resolvePath(CString("ui.main.window-renderer.window-resizer")));
    ASSERT_NE(resizer, nullptr);
    EXPECT_EQ(resizer->rootView, root);
    // The limits are compared at scale 1.0, where they equal the values in the document.
    EXPECT_EQ(resizer->minWidth, 680.0);
    EXPECT_EQ(resizer->minHeight, 590.0);
    EXPECT_EQ(resizer->maxWidth, 9999.0);
    EXPECT_EQ(resizer->updateTimer->getIntAttr(CString("fps")), 15);
    EXPECT_NE(product->resolvePath(CString("ui.main.window-renderer.window-resizer.ui-param-winsize")), nullptr);

    struct Case {
        const char* tmpl;
        const char* item;
        bool global;
    };
    // Routing belongs to the local store, the label and group name windows to the global one. All
    // three names contain "plugin", the id of the window they are opened from.
    const Case cases[] = {{"ui:win-channel-routing", "winpos-plugin-routing", false},
                          {"ui:win-channel-label-setup", "winpos-plugin-chanlabels", true},
                          {"ui:win-group-name-setup", "winpos-plugin-groupnames", true}};
    CObject* status = product->resolvePath(CString("ui.main.window-status"));
    ASSERT_NE(status, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        CObject* window = nullptr;
        ASSERT_EQ(takeLines(status->createChild(window, CString(c.tmpl), CString("w"), true)), Lines{});
        auto* w = dynamic_cast<CWindowRenderer*>(window->resolvePath(CString(".window-renderer")));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isWindowPositionStored);
        EXPECT_EQ(bool(w->isWindowPositionStoredGlobally), c.global);
        EXPECT_NE(w->winposStoreTimer.getOrNull(), nullptr);
        // The item of the window opened from the main window ("plugin").
        w->isPositionChanged = 1;
        // The window has not really moved, so the flag is set by hand. The position it stores is
        // not compared, only that an item appears in the right store and not in the other.
        ASSERT_EQ(w->runEventNoArgs(CString("winpos-store-timer")), nullptr);
        EXPECT_FALSE(storedItem(c.global, c.item).empty());
        EXPECT_TRUE(storedItem(!c.global, c.item).empty());
        // Released before the next round, which creates its window under the same name.
        CObject::releaseTree(window);
    }
    // Must happen before TearDown compares the window count, as this document's main window would
    // be counted as left behind.
    CObject::releaseTree(product);
}

} // namespace
} // namespace c_window_position_test
