/*
 * Runs each pop-up test on a fresh editor document inside an offscreen window system. Views and
 * windows in that document append lines to one process-wide trace while events run, and the
 * fixture's helpers look up objects, fire events and return error lines for comparison. Both test
 * classes are registered before the document is loaded, and the trace and log are emptied after
 * it.
 */
#pragma once
// The pop-up tests' editor (PopupDoc.xml, CWindowOpenerTest.cpp and
// CViewPopupTest.cpp): "test:pop-view" records "popup-created",
// "popup-closed" and the results it receives; "test:rec-window" records
// "close-window" and "popup-changed" (then records the pop-up as the window
// object does) and leaves "content-ready" alone, so no native window is
// made.
#include "Core/Application/CApplication.h"
#include "Core/StreamTestHelpers.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Application/CTimer.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowOpener.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"
#include "ViewAreaLayoutTestSupport.h"

#include "ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace brm::test {

using Lines = std::vector<std::string>;

// The static inside an inline function gives every source file the same list. It outlives each
// test, so SetUp has to clear it.
inline std::vector<std::string>& popupTrace() {
    static std::vector<std::string> t;
    return t;
}

struct PopView : CView {
    int results = 0;
    // A view whose full name is "ui.a" leaves "ui.a:popup-closed" in the trace.
    void record(const std::string& what) { popupTrace().push_back(narrow(fullName()) + ":" + what); }
    CError onPopupCreated(CAttrList* args) override {
        // Recorded before the base handler runs, so this line precedes any that the handler
        // causes.
        record("popup-created " + narrow(args->getText(CString("window"))) + " " +
               std::to_string(args->getInt(CString("is-popup"))));
        return CView::onPopupCreated(args);
    }
    CError onPopupClosed() override {
        record("popup-closed");
        return CView::onPopupClosed();
    }
    CError handlePopupResult(CAttrList* args) override {
        ++results;
        record("popup-result from " + narrow(args->getText(CString("source"))));
        return CView::handlePopupResult(args);
    }
};

struct RecWindow : CWindowRenderer {
    void record(const std::string& what) { popupTrace().push_back(narrow(fullName()) + ":" + what); }
    CError onContentReady() override { return nullptr; }
    // The base handler is not called: the request is only noted and the window stays until a test
    // releases it.
    CError onCloseWindow() override {
        record("close-window");
        return nullptr;
    }
    CError onPopupChanged(CAttrList* args) override {
        record("popup-changed " + narrow(args->getText(CString("opener"))) + " " +
               narrow(args->getText(CString("popup"))));
        return CWindowRenderer::onPopupChanged(args);
    }
};

// Each registration function used as the template argument gets its own record, built on first
// use. Later SetUp calls pass the same pointer again, and nothing here deletes it.
template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* popupRecordOf() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        Registration(r);
        return r;
    }();
    return record;
}

inline bool anyContains(const Lines& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

// Counts lines, not occurrences: {"aa", "b"} searched for "a" gives 1.
inline int countContaining(const Lines& lines, const std::string& part) {
    int n = 0;
    for (const std::string& l : lines)
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

class PopupTest : public ::testing::Test {
public:
    // Declared before the library, which is started with it, so it is destroyed after the library.
    CDebugLogCollector log;
    ProductLibrary library;
    CObject* editor = nullptr;
    std::optional<ScopedUiScale> scale;
    // The cast is unchecked and relies on the name "offscreen" yielding this type.
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        // A fatal assertion inside start() only leaves start() itself; this wrapper makes SetUp
        // stop too.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-popup-XXXXXX"));
        setDebugLogPath(nullptr);
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(CObject::registerCreator("test:pop-view", &createObjectOf<PopView>,
                                           popupRecordOf<&CView::registerEvents>()),
                  nullptr);
        ASSERT_EQ(CObject::registerCreator("test:rec-window", &createObjectOf<RecWindow>,
                                           popupRecordOf<&CWindowRenderer::registerEvents>()),
                  nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        setUiTime(0.0);
        CError e = CApplication::instance()->initRootObject(editor, CString("PopupDoc.xml"));
        // The streamed text is evaluated only on failure, so errorLines is not indexed for a null
        // error.
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
        popupTrace().clear();
        log.clear();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp fails, so the editor may still be null. The
        // tree goes first, then the pump runs what is queued while the library is still up.
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        setUiTime(0.0);
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    template <class T>
    T* object(const std::string& path) {
        // A null lookup and an object of another type both give null.
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    CWindowSharedData& shared() { return *object<CWindowSharedData>("ui.window-shared-data"); }
    CWindowOpener& opener() { return *object<CWindowOpener>("ui.window-shared-data.window-opener"); }
    // Takes a path below "ui", as window() does: "a" becomes "ui.a". object() and release() need
    // the whole path.
    PopView* view(const std::string& path) { return object<PopView>("ui." + path); }
    CWindowRenderer* window(const std::string& root) {
        return object<CWindowRenderer>("ui." + root + ".window-renderer");
    }
    Lines logged() const { return logLines(log); }

    /// Runs "popup-toggle" on a view with text arguments; the error lines.
    Lines toggle(const std::string& path, std::vector<std::pair<const char*, const char*>> args) {
        CAttrList list;
        for (const auto& [key, value] : args)
            list.setFromString(CString(key), CString(value));
        // The path must name a PopView, as the pointer is used unchecked.
        return takeLines(view(path)->runEvent(CString("popup-toggle"), &list));
    }
    /// Releases an object now, as a performed close does.
    void release(const std::string& path) { CObject::releaseTree(object<CObject>(path)); }
    /// One "tick" of the opener's timer (its listener runs the queue pass).
    Lines tick() {
        CTimer* timer = opener().updateTimer();
        // A missing timer becomes a line, so a test expecting no errors fails readably.
        if (timer == nullptr)
            return {"no timer"};
        return takeLines(timer->notify(CString("tick")));
    }
};

} // namespace brm::test
