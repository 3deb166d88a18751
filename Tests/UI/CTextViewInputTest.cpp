// Text view input: keys injected through the Offscreen window layer and the
// window procedure (focus, Escape, Enter, Tab navigation through tab groups
// and edit boxes), the virtual keyboard's buttons and its pop-up request,
// "paste", the in-place edit box (variables, commit, cancel, asking first,
// outside text kept literally), and the auto-scroll text view's animation.
//
// Views are made at run time in "ui.main.box" of TextViewInputDoc.xml, a
// quiet main window of 300 × 200 whose native window is an Offscreen window
// of the editor's window procedure. Recorders ("ui.ear", "ui.tgt",
// "ui.opener") keep every event they receive; "test:input-textview" records
// its "popup-toggle" and "close-window" instead of opening or closing
// windows. The font is the text wrapper tests' synthetic font ("tfont":
// printable characters 6 pixels wide).
#include "UI/CTextView.h"
#include "UI/CTextViewAutoScroll.h"

#include "Core/CApplication.h"
#include "Core/CAttrList.h"
#include "Core/CDebugLog.h"
#include "Core/CEmbeddedResource.h"
#include "Core/CErrorList.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Platform/Clipboard.h"
#include "Platform/Dispatcher.h"
#include "Platform/NativeWindow.h"
#include "Platform/OffscreenWindowSystem.h"
#include "UI/CDynList.h"
#include "UI/CGlobalSettings.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewRenderClock.h"
#include "UI/CWindowProc.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "ProductLibraryFixture.h"
#include "QuietWindowTestSupport.h"
#include "TextViewTestSupport.h"
#include "ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// --- Recorders ------------------------------------------------------------------------------

struct Heard {
    // The fields are copies, so a test can still read an entry after the sender or receiver has
    // been released.
    std::string who;   // local name of the receiver
    std::string event; // the event, or for "record" the notified event's name
    CAttrList args;
};

// The list is shared by all the recorders and lives as long as the process. start() empties it
// before each test, and a test that wants to look at one phase on its own clears it in between.
std::vector<Heard>& heard() {
    static std::vector<Heard> h;
    return h;
}

std::string localName(const CObject* object) {
    const std::string name = narrow(object->fullName());
    // For "ui.main.box.tv0" this gives "tv0". A name without a dot comes back whole, because rfind
    // then returns npos and npos + 1 wraps round to 0.
    return name.substr(name.rfind('.') + 1);
}

// Adds one entry to the recordings. A null argument list is allowed and leaves the entry with an
// empty one. The list is copied, since the caller's list need not outlive the event.
void remember(const CObject* object, const char* event, CAttrList* args) {
    Heard h;
    h.who = localName(object);
    h.event = event;
    if (args != nullptr) {
        h.args = *args;
        // listen() has notifications delivered as "record", so that name says nothing about what
        // happened. The "event-name" argument takes its place: a "text-changed" sent to the ear is
        // stored as "text-changed", not as "record".
        if (h.event == "record")
            h.event = narrow(args->getText(CString("event-name")));
    }
    heard().push_back(h);
}

// Handlers are plain function pointers and cannot carry the event's name along. Making the name a
// template argument yields a separate function per event, each knowing its own name. The null
// return reports no error.
template <const char* Name>
CErrorList* earEvent(CObject* object, CAttrList* args) {
    remember(object, Name, args);
    return nullptr;
}
// The names are arrays at namespace scope because a string literal cannot be a template argument
// of type const char*.
constexpr char kRecord[] = "record";
constexpr char kCloseWindow[] = "close-window";
constexpr char kPopupResult[] = "popup-result";
constexpr char kRename[] = "rename";
constexpr char kPing[] = "ping";

struct Ear : CObject {
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        // Fills in one entry for a handler that takes the argument list: the plain handler is
        // cleared and takesArguments set, so the entry describes a single way of being called. The
        // base class registers first, which keeps its events in the record.
        auto add = [record](const char* name, CEventHandlerWithArgs handler) {
            CEventHandlerEntry& e = record->eventHandlerAt(CString(name));
            e.handler = nullptr;
            e.handlerWithArgs = handler;
            e.takesArguments = 1;
        };
        add(kRecord, &earEvent<kRecord>);
        add(kCloseWindow, &earEvent<kCloseWindow>);
        add(kPopupResult, &earEvent<kPopupResult>);
        add(kRename, &earEvent<kRename>);
        add(kPing, &earEvent<kPing>);
    }
};

/// A text view that records the pop-ups it is asked to toggle and the
/// closing of its window instead of doing them.
struct RecordingTextView : CTextView {
    // Records the request under the view's own local name, for instance "tv0 popup-toggle". A null
    // list and an empty one are recorded alike, with an argument count of 0, which the keyboard
    // test uses to tell the closing request from the opening one.
    CErrorList* openPopup(CAttrList* args) override {
        remember(this, "popup-toggle", args != nullptr && args->count() > 0 ? args : nullptr);
        return nullptr;
    }
    using CTextView::openPopup;
    CErrorList* onCloseWindow() override {
        remember(this, "close-window", nullptr);
        return nullptr;
    }
};

/// The one concrete auto-scroll view of the tests.
struct AutoScrollView : CTextViewAutoScroll {};

/// List 0: "Alpha" (opens list 5, item arguments "preset" "007" and "index"
/// 9), "Beta", "Gamma"; list 5: "Sub1", "Sub2".
struct InputDynList : CDynListObject {
    int32_t getSubList(int32_t listId, int32_t item) override {
        if (listId == -1)
            return 0;
        return listId == 0 && item == 0 ? 5 : -1;
    }
    CErrorList* getItemArgs(int32_t listId, int32_t item, CAttrList& args) override {
        // Clearing first means that an item without arguments leaves none of the caller's earlier
        // ones behind.
        args.clear();
        if (listId == 0 && item == 2) {
            args.setText(CString("preset"), CString("007"));
            args.setText(CString("index"), CString("9"));
        }
        return nullptr;
    }
    void fillItems(int32_t listId, CStringPtrArray& texts) override {
        if (listId == 0) {
            for (const char* t : {"Alpha", "Beta", "Gamma"})
                texts.add(CString(t));
        } else if (listId == 5) {
            texts.add(CString("Sub1"));
            texts.add(CString("Sub2"));
        }
    }
};

// Each registration function gets its own record, built on the first call and handed out again by
// later ones. The record is never deleted, so the creator registered with it can go on using it in
// every later test of the process.
template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* recordOf() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        Registration(r);
        return r;
    }();
    return record;
}

const char* const kClass = "BrmTextViewInputTestWindow";

// --- Fixture ---------------------------------------------------------------------------------

class TextViewInputTest : public ::testing::Test {
protected:
    // Declared before the library, so it is destroyed after it; the library is started with a
    // reference to this collector.
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // Optional, so that stop() can end the scale and a following start() can set another one
    // within the same test.
    std::optional<test::ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // 0 means that there is no native window; stop() relies on this when start() gave up before
    // creating one.
    platform::WindowHandle handle = 0;
    // Numbers the views made by make(), giving the child names "tv0", "tv1" and so on. It goes on
    // counting across restart(), so a name is not used twice in a test.
    int made = 0;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(1.0)); }
    void TearDown() override { stop(); }

    // Builds the whole environment in dependency order: window system and library, resources and
    // creators, the document, the font, and finally the native window with the keys aimed at it.
    // Each ASSERT leaves the function at once, so stop() has to cope with a half-built state.
    void start(double uiScale) {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-textview-input-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(test::registerQuietWindow(), nullptr);
        // The creator registry outlasts a single fixture, so the creators are registered only
        // once. Looking up the ear alone is enough as long as the four are registered together; a
        // creator added outside this block needs a check of its own.
        if (!creatorRegistry().find(CString("test:input-ear"))) {
            ASSERT_EQ(CObject::registerCreator("test:input-ear", &createObjectOf<Ear>, recordOf<&Ear::registerEvents>()),
                      nullptr);
            ASSERT_EQ(CObject::registerCreator("test:input-textview", &createObjectOf<RecordingTextView>,
                                               recordOf<&CTextView::registerEvents>()),
                      nullptr);
            ASSERT_EQ(CObject::registerCreator("test:input-autoscroll", &createObjectOf<AutoScrollView>,
                                               recordOf<&CTextViewAutoScroll::registerEvents>()),
                      nullptr);
            ASSERT_EQ(CObject::registerCreator("test:input-dynlist", &createObjectOf<InputDynList>,
                                               recordOf<&CObject::registerEvents>()),
                      nullptr);
        }
        // Work that an earlier test left queued runs now, before this test's document exists.
        platform::Dispatcher::current().pump();
        platform::setClipboardBackend(nullptr);
        scale.emplace(uiScale);
        // The clock stands still at a known value, and tests move it by hand. Deadlines such as
        // the focus guard can therefore be checked exactly.
        setUiTime(10.0);
        heard().clear();
        CErrorList* e = CApplication::instance()->initRootObject(editor, CString("TextViewInputDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        // make() names "tfont" in every view, so the font has to exist before the first view is
        // made.
        ASSERT_NO_FATAL_FAILURE(test::makeSyntheticFont(editor, "tfont", library.folder));
        // Off is the starting state, so focusing an editable view asks for no pop-up. The keyboard
        // test switches it on itself.
        setVirtualKeyboard(false);

        const int r = platform::registerWindowClass(kClass, &CWindowProc::uiWindowProc);
        // The window class stays registered with the process, so from the second start() on
        // "already exists" is an expected answer.
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        platform::WindowParams params;
        params.className = kClass;
        params.width = 300;
        params.height = 200;
        ASSERT_EQ(windows.createWindow(params, handle), 0);
        // Window and renderer are tied together in both directions: the renderer becomes the
        // window's user data here, and the handle is stored in the renderer below. Both have to be
        // in place before messages are pumped.
        windows.setUserData(handle, window());
        windows.show(handle, false);
        window()->windowHandle = handle;
        window()->ownerHandle = handle;
        windows.pump();
        // key() presses keys without naming a window, so they go to this target. Without it no
        // test could type.
        ASSERT_TRUE(windows.setKeyTarget(handle));
        log.clear();
    }
    // Undoes start() and may run after a start() that failed halfway, hence the checks for a null
    // editor and a zero handle. The tree is released before the scale, the library and the window
    // system go, since its objects may still need them while they are being destroyed.
    void stop() {
        windows.clearKeyTarget();
        if (editor != nullptr)
            if (CWindowRenderer* w = window())
                w->windowHandle = 0;
        if (handle != 0)
            windows.destroy(handle);
        handle = 0;
        windows.pump();
        if (editor != nullptr)
            CObject::releaseTree(editor);
        editor = nullptr;
        // Releases can be deferred to the dispatcher, so it is pumped once more while the library
        // is still running.
        platform::Dispatcher::current().pump();
        scale.reset();
        setUiTime(0.0);
        library.stop();
        platform::setWindowSystem(nullptr);
    }
    // For a test that needs another UI scale. Everything is rebuilt, so object pointers obtained
    // before the call are invalid afterwards.
    void restart(double uiScale) {
        stop();
        ASSERT_NO_FATAL_FAILURE(start(uiScale));
    }

    // Gives null for a path that no longer resolves, which tests use to check that an object is
    // gone. window() and shared() pass that null on, whereas root() and ear() dereference the
    // result and need a loaded document.
    CObject* object(const std::string& path) { return editor->resolvePath(CString(path.c_str())); }
    CWindowRenderer* window() { return dynamic_cast<CWindowRenderer*>(object("ui.main.window-renderer")); }
    CWindowSharedData* shared() { return dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data")); }
    CView& root() { return *dynamic_cast<CView*>(object("ui.main")); }
    CObject& ear() { return *object("ui.ear"); }
    std::string focused() { return narrow(shared()->focusViewName()); }

    /// A text view made in the box with the font and the attributes; the
    /// layout runs afterwards.
    CTextView* make(Attrs attrs, const char* tag = "test:input-textview") {
        // The defaults go in first, so that a caller's value for the same name replaces them, as
        // "height" "60" does in the paste test.
        CAttrList list;
        list.setText(CString("placement"), CString("top"));
        list.setText(CString("width"), CString("full"));
        list.setText(CString("height"), CString("30"));
        list.setText(CString("font-name"), CString("tfont"));
        list.setText(CString("text-alignment"), CString("left"));
        list.setText(CString("text-alignment-v"), CString("top"));
        list.setText(CString("paragraph-spacing"), CString("0"));
        list.setText(CString("value-list-manual-tag"), CString("ui:value-list-manual"));
        for (const auto& [name, value] : attrs)
            list.setText(CString(name), CString(value));
        CObject* child = nullptr;
        const std::string name = "tv" + std::to_string(made++);
        CErrorList* e = object("ui.main.box")->createChild(child, CString(tag), CString(name.c_str()), false,
                                                           nullptr, &list);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // method has to return a pointer. After a failure the caller may therefore receive null.
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        delete e;
        layout();
        return dynamic_cast<CTextView*>(child);
    }
    // Besides placing the views, this pass carries out what they have pending: edit boxes are
    // created and keyboards requested here. Tests call it between a request and the check of its
    // effect.
    void layout() {
        CErrorList* e = CViewArea::update(root().area());
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    // Moves the focus through the window's own event and checks that it arrived. With isTab the
    // view also selects its whole text, so whatever is typed next replaces it.
    void focus(CTextView* view, bool isTab = false) {
        CAttrList args;
        args.setText(CString("key-focus-view"), view->fullName());
        args.setInt(CString("is-tab"), isTab ? 1 : 0);
        CErrorList* e = window()->runEvent(CString("change-key-focus"), &args);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_EQ(focused(), narrow(view->fullName()));
    }
    /// One key as the window delivers it (press and release, pumped).
    void key(uint32_t virtualKey, const char16_t* text = u"", bool shift = false) {
        // The modifier has to stay down until the messages have been pumped, as the window
        // procedure handles the key only then. It is let go at the end so that the next key starts
        // without Shift.
        windows.setKeyDown(platform::kKeyShift, shift);
        windows.pressKey(virtualKey, text);
        windows.releaseKey(virtualKey, text);
        windows.pump();
        windows.setKeyDown(platform::kKeyShift, false);
    }
    void type(const char* s) {
        for (; *s; ++s) {
            const char16_t text[2] = {char16_t(*s), 0};
            const char c = *s;
            // The virtual key of a letter is its capital's code: 'x' is 120, and 120 - 32 = 88 is
            // 'X'. Digits have the same code in both worlds, so '7' stays 55. The character itself
            // travels separately in the text.
            key(uint32_t(c >= 'a' && c <= 'z' ? c - 32 : c), text);
        }
    }
    static std::vector<std::string> paragraphs(CTextView& view) {
        std::vector<std::string> out;
        CTextWrapper& w = *view.wrapper();
        // Wrapping first brings the paragraph list up to date with the latest edits. The source
        // text is returned, so line breaks made by the wrapping do not show up in the result.
        w.wrap();
        for (int32_t i = 0; i < w.paragraphCount(); ++i)
            out.push_back(narrow(w.getParagraph(i).source));
        return out;
    }
    static std::string text(CObject& o, const char* name) { return narrow(o.getAttr(CString(name))); }
    // The ear receives the sender's event as "record", and remember() turns it back into the
    // original name. An event that nobody listened for is missing from heard(), so a test has to
    // listen before it can claim that something was not sent.
    void listen(CObject& sender, const char* event) { ear().listenObject(sender.fullName(), CString(event), "record"); }
    std::vector<Heard> events(const std::string& name) const {
        std::vector<Heard> out;
        for (const Heard& h : heard())
            if (h.event == name)
                out.push_back(h);
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Heard& h : heard())
            out.push_back(h.who + " " + h.event);
        return out;
    }
    void setVirtualKeyboard(bool on) {
        // setAttr hands back an error list or null and the caller owns it. Deleting null is
        // harmless, so the result can be dropped in one step.
        delete object("ui.global-settings")->setAttr(CString("show-virtual-keyboard"), CString(on ? "true" : "false"),
                                                     true);
    }
    CErrorList* run(CObject* o, const char* event, Attrs attrs = {}) {
        CAttrList args;
        for (const auto& [name, value] : attrs)
            args.setFromString(CString(name), CString(value));
        return o->runEvent(CString(event), &args);
    }
};

// --- Focus, Escape, Enter -------------------------------------------------------------------------

TEST_F(TextViewInputTest, EscapeInAFocusedReadOutPutsTheTextBackAndReportsTheCancel) {
    CTextView* v = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"is-accept-enter", "true"},
                         {"title", "start"}});
    listen(*v, "editbox-text-changed");
    // Also listened for, so that its absence from the recordings below really shows that a cancel
    // does not send it.
    listen(*v, "text-changed");
    ASSERT_NO_FATAL_FAILURE(focus(v, true));
    EXPECT_TRUE(v->isFocused());
    EXPECT_EQ(narrow(v->textAtFocus()), "start");
    type("xy"); // the Tab focus selected everything: typing replaces it
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"xy"});

    key(platform::kKeyEscape, u"\x1B");
    EXPECT_EQ(focused(), "") << "Escape ends the edit through the window's focus-lost";
    EXPECT_FALSE(v->isFocused());
    EXPECT_EQ(text(*v, "title"), "start");
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"start"});
    ASSERT_EQ(names(), std::vector<std::string>{"ear editbox-text-changed"}) << "no text-changed on a cancel";
    const Heard& h = heard()[0];
    EXPECT_EQ(narrow(h.args.getText(CString("text"))), "start");
    EXPECT_TRUE(h.args.getBool(CString("is-cancelled")));
}

TEST_F(TextViewInputTest, EnterCommitsOnlyWithAcceptEnterAndOtherwiseSplitsTheParagraph) {
    CTextView* accepting = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"is-accept-enter", "true"},
                                 {"title", "ab"}});
    CTextView* plain = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"title", "cd"}});
    listen(*accepting, "editbox-text-changed");
    listen(*accepting, "text-changed");

    ASSERT_NO_FATAL_FAILURE(focus(accepting, true));
    // The digits are chosen because a value whose type is guessed from its text would turn into
    // the number 7 and lose its zeros.
    type("007");
    key(platform::kKeyEnter, u"\r");
    EXPECT_EQ(focused(), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"ear text-changed", "ear editbox-text-changed"}));
    // A copy is needed here: events() returns a temporary vector, and the value found below points
    // into this list.
    const CAttrList args = events("editbox-text-changed")[0].args;
    EXPECT_FALSE(args.getBool(CString("is-cancelled")));
    CAttrValue* value = args.findValue(CString("text"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type(), CAttrValue::kText) << "typed text stays a text value";
    EXPECT_EQ(narrow(args.getText(CString("text"))), "007");

    ASSERT_NO_FATAL_FAILURE(focus(plain, true));
    key(platform::kKeyEnter, u"\r");
    EXPECT_EQ(focused(), narrow(plain->fullName())) << "the edit goes on";
    EXPECT_EQ(plain->wrapper()->paragraphCount(), 2);
}

// --- Tab groups -------------------------------------------------------------------------------------

TEST_F(TextViewInputTest, TabWrapsBothWaysAndPassesOverHiddenMembers) {
    auto member = [this](const char* title) {
        return make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"tab-group", "g"}, {"title", title}});
    };
    CTextView* a = member("a");
    CTextView* b = member("b");
    CTextView* c = member("c");
    ASSERT_NO_FATAL_FAILURE(focus(a));
    key(platform::kKeyTab, u"\t");
    EXPECT_EQ(focused(), narrow(b->fullName()));
    key(platform::kKeyTab, u"\t");
    key(platform::kKeyTab, u"\t");
    EXPECT_EQ(focused(), narrow(a->fullName())) << "from the last member to the first";
    key(platform::kKeyTab, u"\t", true);
    EXPECT_EQ(focused(), narrow(c->fullName())) << "Shift+Tab from the first to the last";

    // An invisible member and one disabled in its tree are passed over.
    delete b->setAttr(CString("is-visible"), CString("false"), true);
    ASSERT_NO_FATAL_FAILURE(layout());
    key(platform::kKeyTab, u"\t");
    EXPECT_EQ(focused(), narrow(a->fullName()));
    delete c->setAttr(CString("is-disabled"), CString("true"), true);
    // From a, the search passes b, which is invisible, and c, which is disabled, and comes back to
    // a itself. The focus must survive this and not be dropped.
    key(platform::kKeyTab, u"\t");
    EXPECT_EQ(focused(), narrow(a->fullName())) << "all others hidden: nothing";
    EXPECT_TRUE(a->isFocused());

    // Two members alternate.
    CTextView* d = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"tab-group", "two"}});
    CTextView* e = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"tab-group", "two"}});
    ASSERT_NO_FATAL_FAILURE(focus(d));
    for (CTextView* expected : {e, d, e}) {
        key(platform::kKeyTab, u"\t");
        EXPECT_EQ(focused(), narrow(expected->fullName()));
    }
}

TEST_F(TextViewInputTest, TabFromAnEditBoxContinuesInTheOwnersGroupWithTheNextEditBox) {
    // The named list keeps its pairs alive until the end of the test, so both views can be made
    // from it.
    Attrs label = {{"is-editbox-on-dblclick", "true"}, {"editbox-popup-tag", "test:editbox"}, {"tab-group", "names"}};
    CTextView* first = make(label);
    CTextView* second = make(label);
    delete first->setAttr(CString("title"), CString("one"), true);
    delete second->setAttr(CString("title"), CString("two"), true);
    listen(*first, "paragraph-text-changed");

    ASSERT_EQ(first->beginEditParagraph(0, true), nullptr);
    EXPECT_TRUE(first->isEditBoxPending());
    EXPECT_TRUE(first->editBoxPath().isEmpty()) << "made by the next layout pass, not by the request";
    ASSERT_NO_FATAL_FAILURE(layout());
    // The path is kept as a string because the view forgets it when the edit ends, while the box
    // object lives on until the next pump.
    const std::string box1 = narrow(first->editBoxPath());
    ASSERT_EQ(box1, narrow(first->fullName()) + ".temp-editbox");
    EXPECT_EQ(focused(), box1 + ".readout");
    EXPECT_EQ(first->editedParagraph(), 0);
    type("uno");

    // One Tab does two things: it commits "uno" to the first view and asks for the second view's
    // edit box. That box, like the first, exists only after the layout pass that follows.
    key(platform::kKeyTab, u"\t");
    ASSERT_NO_FATAL_FAILURE(layout());
    const std::string box2 = narrow(second->editBoxPath());
    EXPECT_EQ(box2, narrow(second->fullName()) + ".temp-editbox");
    EXPECT_EQ(focused(), box2 + ".readout");
    EXPECT_EQ(paragraphs(*first), std::vector<std::string>{"uno"}) << "the first edit was committed";
    EXPECT_TRUE(first->editBoxPath().isEmpty());
    EXPECT_EQ(first->editedParagraph(), -1);
    EXPECT_EQ(names(), std::vector<std::string>{"ear paragraph-text-changed"});

    // The first edit box goes at the next pump (a deferred release).
    platform::Dispatcher::current().pump();
    EXPECT_EQ(object(box1), nullptr);
    EXPECT_NE(object(box2), nullptr);
}

// --- Virtual keyboard ---------------------------------------------------------------------------------

TEST_F(TextViewInputTest, VirtualKeyboardButtonsBecomeKeys) {
    CTextView* v = make({{"is-read-only", "false"}, {"is-focusable", "true"}});
    // The ear serves as the CAPS button, since the key handling only reads and flips an
    // "is-active" attribute on the object it is given.
    CObject* caps = object("ui.ear");
    ASSERT_NO_FATAL_FAILURE(focus(v, true));
    auto press = [&](const char* caption) {
        CErrorList* e = run(v, "virtual-keyboard-press", {{"key", caption}, {"caps-button", "ui.ear"}});
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    };
    // Traced: "Q" gives q while CAPS is off, "1" gives 1, CAPS switches on, "Q" gives Q and "1"
    // again 1. The caption "z" stays small even with CAPS on, and an empty caption adds nothing,
    // which makes "q1Q1z".
    press("Q");
    press("1");
    press("CAPS");
    EXPECT_EQ(text(*caps, "is-active"), "true");
    press("Q");
    press("1");
    press("z");
    press("");
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"q1Q1z"});
    press("Bkspace");
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"q1Q1"});
    press("CAPS");
    EXPECT_EQ(text(*caps, "is-active"), "false");
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"q1Q1"}) << "CAPS only flips the button";

    // Without a CAPS button "CAPS" does nothing and letters are small.
    ASSERT_EQ(run(v, "virtual-keyboard-press", {{"key", "CAPS"}}), nullptr);
    ASSERT_EQ(run(v, "virtual-keyboard-press", {{"key", "W"}}), nullptr);
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"q1Q1w"});

    // "Cancel" is Escape: the edit ends cancelled.
    press("Cancel");
    EXPECT_EQ(focused(), "");
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{""});
}

TEST_F(TextViewInputTest, TheKeyboardOpensOnlyWhenAllowedAndShownAndTheGuardKeepsTheFocus) {
    Attrs editable = {{"is-read-only", "false"}, {"is-focusable", "true"}, {"is-virtual-keyboard-allowed", "true"},
                      {"virtual-keyboard-tag", "ui:virtual-keyboard-digital"}};
    CTextView* v = make(editable);
    CTextView* w = make(editable);

    // Off: no keyboard, no "popup-toggle" on blur.
    ASSERT_NO_FATAL_FAILURE(focus(v));
    EXPECT_FALSE(v->isVirtualKeyboardPending());
    ASSERT_NO_FATAL_FAILURE(layout());
    // An empty view name takes the focus away without giving it to another view.
    ASSERT_EQ(run(window(), "change-key-focus", {{"key-focus-view", ""}}), nullptr);
    // The message is evaluated only when the check fails, and then there is at least one entry, so
    // the index is valid.
    EXPECT_TRUE(heard().empty()) << names()[0];

    // On: the keyboard is asked for at the next layout pass.
    setVirtualKeyboard(true);
    setUiTime(20.0);
    ASSERT_NO_FATAL_FAILURE(focus(v));
    EXPECT_TRUE(v->isVirtualKeyboardPending());
    // The guard ends 0.2 seconds after the focus: 20.0 + 0.2 = 20.2. The two focus-lost events
    // further down are sent at 20.1, inside it, and at 20.3, past it.
    EXPECT_DOUBLE_EQ(window()->focusLostGuardTime, 20.2);
    EXPECT_TRUE(heard().empty());
    // Names the opener as the keyboard the window showed last. It is set after the focus and
    // before the layout pass, because that pass is where the old keyboard is closed.
    delete window()->setAttr(CString("last-virtual-keyboard"), CString("ui.opener"), true);
    ASSERT_NO_FATAL_FAILURE(layout());
    EXPECT_FALSE(v->isVirtualKeyboardPending());
    ASSERT_EQ(names(), (std::vector<std::string>{"opener close-window", localName(v) +
                                                                             " popup-toggle"}))
        << "the window's last keyboard is closed first";
    // A reference into the recordings, valid only until they are cleared below.
    const CAttrList& args = heard()[1].args;
    EXPECT_EQ(narrow(args.getText(CString("popup-tag"))), "ui:virtual-keyboard-digital");
    EXPECT_EQ(args.getInt(CString("is-popup-toggle-always-create")), 1);
    EXPECT_EQ(narrow(args.getText(CString("window-alignment"))), "bottom-local-center");

    // The guard keeps the focus while the keyboard takes the system focus.
    heard().clear();
    setUiTime(20.1);
    ASSERT_EQ(window()->runEventNoArgs(CString("focus-lost")), nullptr);
    EXPECT_EQ(focused(), narrow(v->fullName()));
    setUiTime(20.3);
    ASSERT_EQ(window()->runEventNoArgs(CString("focus-lost")), nullptr);
    EXPECT_EQ(focused(), "");
    ASSERT_EQ(names(), std::vector<std::string>{localName(v) + " popup-toggle"});
    EXPECT_EQ(heard()[0].args.count(), 0) << "the blur closes the keyboard without arguments";

    // Focusing a second view closes the window's last keyboard before
    // opening its own.
    delete window()->setAttr(CString("last-virtual-keyboard"), CString("ui.opener"), true);
    ASSERT_NO_FATAL_FAILURE(focus(w));
    // Drops whatever the change of focus recorded, so the first entry afterwards comes from the
    // layout pass.
    heard().clear();
    ASSERT_NO_FATAL_FAILURE(layout());
    EXPECT_EQ(names().front(), "opener close-window");
}

TEST_F(TextViewInputTest, PasteLeavesExactlyTheClipboardText) {
    CTextView* v = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"height", "60"}});
    v->wrapper()->removeAllParagraphs();
    for (const char* p : {"one", "two", "three"})
        v->wrapper()->addParagraph(CString(p));
    setClipboardText(CString("pasted"));
    // Focusing as by Tab selects all three paragraphs, so the paste replaces them instead of
    // inserting between them.
    ASSERT_NO_FATAL_FAILURE(focus(v, true));
    ASSERT_EQ(v->runEventNoArgs(CString("paste")), nullptr);
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"pasted"});
}

// --- Edit box -------------------------------------------------------------------------------------------

TEST_F(TextViewInputTest, TheEditBoxGetsTheOwnersVariables) {
    // At scale 2 a length in pixels differs from the one written in the attributes, so a missing
    // or doubled conversion shows up. At scale 1 both would look the same.
    ASSERT_NO_FATAL_FAILURE(restart(2.0));
    CTextView* v = make({{"editbox-popup-tag", "test:editbox"}, {"is-paragraph-selectable", "true"},
                         {"height", "40"}, {"inner-border", "L3 T2"}, {"z-index", "7"}, {"accept-chars", "0-9"},
                         {"editbox-inner-border", "LR6"}, {"max-paragraph-length", "12"}});
    v->wrapper()->removeAllParagraphs();
    v->wrapper()->addParagraph(CString("first"));
    // An empty paragraph is the special case here: its edit box is expected to get a single space
    // as its title.
    v->wrapper()->addParagraph(CString(""));
    v->wrapper()->setSelectedParagraph(1);
    // Index -1 stands for the selected paragraph, which is 1 here, as the check of
    // editedParagraph() confirms.
    ASSERT_EQ(v->beginEditParagraph(-1, false), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout());
    CObject* box = object(narrow(v->editBoxPath()));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(v->editedParagraph(), 1);
    const double top = v->wrapper()->getParagraph(1).y;
    // The second paragraph has to lie below the top, otherwise a vertical offset that was lost
    // would go unnoticed.
    ASSERT_GT(top, 0.0);
    CString y;
    // The paragraph's position is in pixels and the attribute takes unscaled units, so it is
    // divided by the scale of 2. Four decimals match the form in which the value is written.
    y.setDouble(top / 2.0, 4);
    CString left;
    left.setDouble(v->area()->value(CViewArea::kInnerBorderLeft), 4);
    // Some values are derived, not copied. The z-index is the owner's plus 10000, the inner border
    // comes from "editbox-inner-border" and not from the owner's own "inner-border", and the
    // keyboard tag, which the owner does not set, falls back to "ui:virtual-keyboard".
    const struct {
        const char* name;
        std::string value;
    } expected[] = {
        {"title", " "},
        {"z-index", std::to_string(v->zIndex() + 10000)},
        {"width", "compact"},
        {"height", "compact"},
        {"outer-border", "L" + narrow(left) + " T" + narrow(y)},
        {"inner-border", "LR6"},
        {"accept-chars", "0-9"},
        {"virtual-keyboard-tag", "ui:virtual-keyboard"},
        {"max-paragraph-length", "12"},
        {"placement-match", narrow(v->fullName())},
        {"temp-editbox-owner", narrow(v->fullName())},
    };
    for (const auto& e : expected)
        EXPECT_EQ(text(*box, e.name), e.value) << e.name;
    EXPECT_EQ(narrow(left), "6.0000") << "the area's border in pixels";
    EXPECT_EQ(text(*object(narrow(v->editBoxPath()) + ".readout"), "temp-editbox-owner"), narrow(v->fullName()));

    // A full edit box has no outer border.
    delete v->setAttr(CString("is-editbox-full"), CString("true"), true);
    // Sent while the first edit box is still open, so this also covers a request that has to end
    // an earlier edit.
    ASSERT_EQ(v->beginEditParagraph(0, false), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout());
    CObject* full = object(narrow(v->editBoxPath()));
    ASSERT_NE(full, nullptr);
    EXPECT_NE(full, box) << "the second request closed the first edit box";
    EXPECT_EQ(text(*full, "width"), "100%");
    EXPECT_EQ(text(*full, "title"), "first");
    EXPECT_FALSE(full->attributes().contains(CString("outer-border")));
}

TEST_F(TextViewInputTest, TheResultIsTrimmedAndStoredOnlyWhenItChangesTheParagraph) {
    CTextView* v = make({{"editbox-popup-tag", "test:editbox"}, {"is-editbox-on-dblclick", "true"},
                         {"title", "name"}, {"editbox-empty-value", "  Untitled \t"}});
    listen(*v, "paragraph-text-changed");
    listen(*v, "text-changed");
    const struct {
        const char* text;
        bool cancelled;
        const char* stored;
        bool changes;
    } cases[] = {
        {"  renamed\r\n", false, "renamed", true},
        {" renamed ", false, "renamed", false},
        {"other", true, "renamed", false},
        {" \t ", false, "Untitled", true},
        {"{x}", false, "{x}", true},
        {"true", false, "true", true},
    };
    for (const auto& c : cases) {
        heard().clear();
        ASSERT_EQ(v->beginEditParagraph(0, false), nullptr);
        ASSERT_NO_FATAL_FAILURE(layout());
        ASSERT_FALSE(v->editBoxPath().isEmpty());
        CAttrList args;
        args.setText(CString("text"), CString(c.text));
        args.getOrAdd(CString("is-cancelled")).setBool(c.cancelled);
        // The result goes straight to the owner, in the form the edit box's read-out would send
        // it, so each case controls the text and the cancel flag exactly.
        ASSERT_EQ(v->runEvent(CString("editbox-text-changed"), &args), nullptr) << c.text;
        EXPECT_TRUE(v->editBoxPath().isEmpty()) << c.text;
        EXPECT_EQ(v->editedParagraph(), -1);
        EXPECT_EQ(paragraphs(*v), std::vector<std::string>{c.stored}) << c.text;
        EXPECT_EQ(names(), c.changes ? (std::vector<std::string>{"ear text-changed", "ear paragraph-text-changed"})
                                     : std::vector<std::string>{})
            << c.text;
        // Holds after every outcome, the cancelled and the unchanged one included.
        EXPECT_TRUE(v->isClickEditSuppressed());
    }
}

TEST_F(TextViewInputTest, OutsideTextSurvivesARenameEndToEnd) {
    CTextView* v = make({{"editbox-popup-tag", "test:editbox"}, {"is-editbox-on-dblclick", "true"}});
    // Set literally, because an ordinary setAttr would take the braces as an expression and store
    // its value instead of the text.
    ASSERT_EQ(v->setAttrLiteral(CString("title"), CString("{ui.ear is-active}"), true), nullptr);
    ASSERT_EQ(v->beginEditParagraph(0, true), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout());
    auto* readout = dynamic_cast<CTextView*>(object(narrow(v->editBoxPath()) + ".readout"));
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(paragraphs(*readout), std::vector<std::string>{"{ui.ear is-active}"}) << "never expanded";
    EXPECT_EQ(focused(), narrow(readout->fullName()));

    // Escape in the read-out: nothing is stored, and the read-out reports
    // the text it had at focus, literally.
    listen(*readout, "editbox-text-changed");
    type("zz");
    key(platform::kKeyEscape, u"\x1B"); // the pump releases the edit box
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"{ui.ear is-active}"});
    ASSERT_EQ(events("editbox-text-changed").size(), 1u);
    EXPECT_EQ(narrow(events("editbox-text-changed")[0].args.getText(CString("text"))), "{ui.ear is-active}");
    EXPECT_TRUE(v->editBoxPath().isEmpty());
    EXPECT_EQ(v->findChild(CString("temp-editbox")), nullptr);

    // Both texts look like values of another type, a number and a truth value, and have to come
    // through typing, commit and storage unchanged.
    for (const char* typed : {"007", "true"}) {
        ASSERT_EQ(v->beginEditParagraph(0, true), nullptr);
        ASSERT_NO_FATAL_FAILURE(layout());
        type(typed);
        key(platform::kKeyEnter, u"\r");
        EXPECT_EQ(paragraphs(*v), std::vector<std::string>{typed});
        platform::Dispatcher::current().pump();
    }
}

TEST_F(TextViewInputTest, AskingFirstRunsTheRenameEventOnItsTargetOnly) {
    CTextView* v = make({{"editbox-popup-tag", "test:editbox"}, {"editbox-can-rename-event", "rename"},
                         {"editbox-can-rename-target", "ui.tgt"}, {"title", "a"}});
    // The view has a single paragraph, so index 3 names none. The target is asked all the same,
    // and no edit box becomes pending, because the event takes the place of the edit.
    ASSERT_EQ(v->beginEditParagraph(3, true), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{"tgt rename"});
    EXPECT_FALSE(v->isEditBoxPending());

    heard().clear();
    delete v->setAttr(CString("editbox-can-rename-target"), CString("ui.nothing"), true);
    // With a target that does not resolve, the request ends quietly: no event is sent elsewhere,
    // and no edit box opens as a substitute.
    ASSERT_EQ(v->beginEditParagraph(0, true), nullptr);
    EXPECT_TRUE(heard().empty());
    EXPECT_FALSE(v->isEditBoxPending());

    ASSERT_EQ(v->beginEditParagraph(0, false), nullptr) << "not asking: the request goes through";
    EXPECT_TRUE(v->isEditBoxPending());
}

TEST_F(TextViewInputTest, AMissingEditBoxTemplateLeavesTheParagraphDrawnAndNoChild) {
    CTextView* v = make({{"editbox-popup-tag", "test:no-such-template"}, {"title", "a"}});
    ASSERT_EQ(v->beginEditParagraph(0, false), nullptr);
    // Called directly because layout() insists on success. The request itself was accepted, and
    // the missing template comes to light only when the layout pass tries to create the box.
    CErrorList* e = CViewArea::update(root().area());
    ASSERT_NE(e, nullptr);
    const std::vector<std::string> lines = errorLines(e);
    delete e;
    EXPECT_NE(lines[0].find("test:no-such-template"), std::string::npos) << lines[0];
    // After the failure the view has to be back in its resting state; a paragraph still marked as
    // edited would not be drawn, though no edit box covers it.
    EXPECT_EQ(v->editedParagraph(), -1);
    EXPECT_TRUE(v->editBoxPath().isEmpty());
    EXPECT_EQ(v->findChild(CString("temp-editbox")), nullptr);
}

} // namespace
