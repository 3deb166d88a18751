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
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextViewAutoScroll.h"

#include "../EditorDocumentSupport.h"
#include "../ProductLibraryFixture.h"
#include "../QuietWindowTestSupport.h"
#include "../TextViewTestSupport.h"
#include "../ViewAreaLayoutTestSupport.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CSystem.h"
#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/Clipboard.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Params/CUIParam.h"
#include "UI/Window/CWindowProc.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
// start() registers this table once the library is up and before it opens TextViewInputDoc.xml.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_text_view_input_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// --- Recorders ------------------------------------------------------------------------------

struct Heard {
    // One entry per received event, in order of arrival. The arguments are a copy, so tests can
    // read them long after the sender's list is gone.
    std::string who;   // local name of the receiver
    std::string event; // the event, or for "record" the notified event's name
    CAttrList args;
};

// The recorders' handlers are plain functions that know no fixture, so the entries live in one
// process-wide list. start() empties it, and tests empty it again between steps to look at one
// step alone.
std::vector<Heard>& heard() {
    static std::vector<Heard> h;
    return h;
}

std::string localName(const CObject* object) {
    const std::string name = narrow(object->fullName());
    // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned.
    // "ui.main.box.tv0" gives "tv0".
    return name.substr(name.rfind('.') + 1);
}

// A null argument list is allowed and leaves the entry's list empty. An event that arrives as
// "record" comes from listen(), so it is filed under the name in its "event-name" argument: a
// heard "text-changed" becomes "ear text-changed" and not "ear record".
void remember(const CObject* object, const char* event, CAttrList* args) {
    Heard h;
    h.who = localName(object);
    h.event = event;
    if (args != nullptr) {
        h.args = *args;
        if (h.event == "record")
            h.event = narrow(args->getText(CString("event-name")));
    }
    heard().push_back(h);
}

// The event's name is a template argument because the handler is a bare function pointer with no
// room for data. That needs arrays with static storage, such as the constants below; a string
// literal is not accepted there.
template <const char* Name>
CError earEvent(CObject* object, CAttrList* args) {
    remember(object, Name, args);
    return nullptr;
}
constexpr char kRecord[] = "record";
constexpr char kCloseWindow[] = "close-window";
constexpr char kPopupResult[] = "popup-result";
constexpr char kRename[] = "rename";
constexpr char kPing[] = "ping";

struct Ear : CObject {
    // The base events come first, then one entry per recorded event. An event without an entry
    // here leaves no trace in heard(), so a test that waits for a new one has to add it. The
    // handler without arguments is cleared so that the one with arguments is used.
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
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
    // An empty list is recorded like a missing one. Tests tell the two uses apart by the count: a
    // toggle without arguments closes a pop-up, one with arguments opens it.
    CError openPopup(CAttrList* args) override {
        remember(this, "popup-toggle", args != nullptr && args->count() > 0 ? args : nullptr);
        return nullptr;
    }
    using CTextView::openPopup;
    // The window is left open, so the view and the tree stay usable after a step that would have
    // closed them.
    CError onCloseWindow() override {
        remember(this, "close-window", nullptr);
        return nullptr;
    }
};

/// The one concrete auto-scroll view of the tests.
struct AutoScrollView : CTextViewAutoScroll {};

/// List 0: "Alpha" (opens list 5, item arguments "preset" "007" and "index"
/// 9), "Beta", "Gamma"; list 5: "Sub1", "Sub2".
struct InputDynList : CDynListObject {
    // Called with list -1 as parent it names the top list, 0. Item 0 of list 0 leads to list 5,
    // and other combinations give -1, meaning no sub-list.
    int32_t getSubList(int32_t listId, int32_t item) override {
        if (listId == -1)
            return 0;
        return listId == 0 && item == 0 ? 5 : -1;
    }
    // Item 2 of list 0, the text "Gamma", carries arguments; other items give an empty list. Its
    // "index" of 9 collides with the view's own "index" on purpose, so the test can see which of
    // the two wins.
    CError getItemArgs(int32_t listId, int32_t item, CAttrList& args) override {
        args.clear();
        if (listId == 0 && item == 2) {
            args.setText(CString("preset"), CString("007"));
            args.setText(CString("index"), CString("9"));
        }
        return nullptr;
    }
    // The two known lists append their texts; for another id nothing is added.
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

template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* recordOf() {
    // Filled once per registration function and then shared. RecordingTextView can use CTextView's
    // own registration because it overrides virtual methods and adds no events.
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
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // Optional so that start() can set it after the library is up and stop() can end it before the
    // library goes down.
    std::optional<test::ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // Zero while there is no native window. stop() relies on that to skip the destroy when start()
    // failed before creating one.
    platform::WindowHandle handle = 0;
    // Numbers the views "tv0", "tv1" and so on, so that several can live side by side in the same
    // box.
    int made = 0;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(1.0)); }
    void TearDown() override { stop(); }

    // The order matters: window system, library, classes, document, native window. Tests for
    // another scale come here through restart(), as SetUp has already started at scale 1.
    void start(double uiScale) {
        // Put in before the library starts and taken out last in stop(), so that the whole life of
        // the library runs over the Offscreen windows.
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-textview-input-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(test::registerQuietWindow(), nullptr);
        // The four tags are registered together, so the first one found means that the others are
        // there too.
        if (!creatorRegistry().find(CString("test:input-ear"))) {
            ASSERT_EQ(
                CObject::registerCreator("test:input-ear", &createObjectOf<Ear>, recordOf<&Ear::registerEvents>()),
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
        // Work posted by the start-up runs now, so it cannot mix with what the tests pump later.
        platform::Dispatcher::current().pump();
        platform::setClipboardBackend(nullptr);
        scale.emplace(uiScale);
        // The clock stands still at a known value. Tests about time limits move it by hand, and
        // stop() sets it back to 0.
        setUiTime(10.0);
        heard().clear();
        CError e = CApplication::instance()->initRootObject(editor, CString("TextViewInputDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NO_FATAL_FAILURE(test::makeSyntheticFont(editor, "tfont", library.folder));
        // With the keyboard off, giving the focus to a view asks for no pop-up. Tests about the
        // keyboard switch it on themselves.
        setVirtualKeyboard(false);

        const int r = platform::registerWindowClass(kClass, &CWindowProc::uiWindowProc);
        // The window class may still be registered from an earlier test of this process, so that
        // result counts as success.
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        platform::WindowParams params;
        params.className = kClass;
        params.width = 300;
        params.height = 200;
        ASSERT_EQ(windows.createWindow(params, handle), 0);
        // The renderer is attached as user data before the window is shown and its messages are
        // pumped.
        windows.setUserData(handle, window());
        windows.show(handle, false);
        // The quiet window makes no native window for itself, so the fields that tie the renderer
        // to one are filled by hand: the window, its owner and the open state.
        window()->windowHandle = handle;
        window()->ownerHandle = handle;
        window()->isWindowOpen = 1;
        // The sector map gets the size of the native window, 300 by 200, so that pointer positions
        // anywhere in it can be looked up.
        ASSERT_EQ(window()->sectorMap->resize(&root(), 300.0, 200.0), nullptr);
        windows.pump();
        // Injected keys go to this window from here on; without a target the key() helper would
        // have nowhere to deliver them.
        ASSERT_TRUE(windows.setKeyTarget(handle));
        log.clear();
    }
    // Also runs after a start() that failed half-way, hence the checks for a missing tree, window
    // or handle. What start() built is taken down roughly in reverse order.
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
        // Releases deferred by the tree run while the library is still loaded.
        platform::Dispatcher::current().pump();
        scale.reset();
        setUiTime(0.0);
        library.stop();
        platform::setWindowSystem(nullptr);
    }
    // A different scale needs a new tree and font, so everything is taken down and built again.
    // Pointers a test took before this call are dead afterwards.
    void restart(double uiScale) {
        stop();
        ASSERT_NO_FATAL_FAILURE(start(uiScale));
    }

    // A path that leads nowhere gives null, which tests use to show that an object is gone.
    CObject* object(const std::string& path) { return editor->resolvePath(CString(path.c_str())); }
    CWindowRenderer* window() { return dynamic_cast<CWindowRenderer*>(object("ui.main.window-renderer")); }
    CWindowSharedData* shared() { return dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data")); }
    // Dereferences without a check: the document must contain "ui.main" as a view. root() is the
    // layout root that layout() updates.
    CView& root() { return *dynamic_cast<CView*>(object("ui.main")); }
    CObject& ear() { return *object("ui.ear"); }
    std::string focused() { return narrow(shared()->focusViewName()); }

    /// A text view made in the box with the font and the attributes; the
    /// layout runs afterwards.
    CTextView* make(Attrs attrs, const char* tag = "test:input-textview") {
        // Defaults first, then the caller's attributes, which replace defaults of the same name:
        // {"height", "100"} wins over "30". They are handed to createChild and not set afterwards,
        // because some, such as the text source, are read just once while the view is initialized.
        CAttrList list;
        list.setText(CString("placement"), CString("top"));
        list.setText(CString("width"), CString("full"));
        list.setText(CString("height"), CString("30"));
        list.setText(CString("font-name"), CString("tfont"));
        list.setText(CString("text-alignment"), CString("left"));
        list.setText(CString("text-alignment-v"), CString("top"));
        list.setText(CString("paragraph-spacing"), CString("0"));
        list.setText(CString("value-list-manual-tag"), CString("ui:value-list-manual"));
        list.setText(CString("selected-paragraph"), CString("-1"));
        list.setText(CString("is-read-only"), CString("true"));
        list.setText(CString("text-source-single-value"), CString("-1"));
        list.setText(CString("dynamic-list-parent-id"), CString("-1"));
        for (const auto& [name, value] : attrs)
            list.setText(CString(name), CString(value));
        CObject* child = nullptr;
        const std::string name = "tv" + std::to_string(made++);
        CError e =
            object("ui.main.box")->createChild(child, CString(tag), CString(name.c_str()), false, nullptr, &list);
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
        layout();
        // Null when the creation failed or the tag does not make a text view. The tests use the
        // result unchecked where the tag is the default.
        return dynamic_cast<CTextView*>(child);
    }
    // Does more than placing: requested edit boxes and virtual keyboards are made during this
    // pass. A failed assertion leaves just this function, so callers that cannot go on wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void layout() {
        CError e = CViewArea::update(root().area());
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    // Goes through the window's own event, as a real focus change does, and checks that the window
    // took it. With isTab the view behaves as if reached by Tab and selects its text, so the next
    // typed character replaces it.
    void focus(CTextView* view, bool isTab = false) {
        CAttrList args;
        args.setText(CString("key-focus-view"), view->fullName());
        args.setInt(CString("is-tab"), isTab ? 1 : 0);
        CError e = window()->runEvent(CString("change-key-focus"), &args);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_EQ(focused(), narrow(view->fullName()));
    }
    /// One key as the window delivers it (press and release, pumped).
    void key(uint32_t virtualKey, const char16_t* text = u"", bool shift = false) {
        // Shift is held until the pump has delivered the key and released after it. Releasing it
        // earlier could let the handler see the key without Shift.
        windows.setKeyDown(platform::kKeyShift, shift);
        windows.pressKey(virtualKey, text);
        windows.releaseKey(virtualKey, text);
        windows.pump();
        windows.setKeyDown(platform::kKeyShift, false);
    }
    void type(const char* s) {
        for (; *s; ++s) {
            const char16_t text[2] = {char16_t(*s), 0};
            // Small letters are moved to the capital's virtual key, 'a' (97) to 65; digits and
            // spaces are their own key codes. The text still carries the character as written, so
            // "xy" arrives in small letters.
            const char c = *s;
            key(uint32_t(c >= 'a' && c <= 'z' ? c - 32 : c), text);
        }
    }
    // Wraps first, so that changes made since the last layout pass are included, and returns the
    // stored source of the paragraphs, not the wrapped lines.
    static std::vector<std::string> paragraphs(CTextView& view) {
        std::vector<std::string> out;
        CTextWrapper& w = *view.wrapper();
        w.wrap();
        for (int32_t i = 0; i < w.paragraphCount(); ++i)
            out.push_back(narrow(w.getParagraph(i).source));
        return out;
    }
    static std::string text(CObject& o, const char* name) { return narrow(o.getAttr(CString(name))); }
    // The ear receives the sender's event under the name "record", and remember() turns it back
    // into the original name. Nothing is heard from a sender until this has been called for it.
    void listen(CObject& sender, const char* event) { ear().listenObject(sender.fullName(), CString(event), "record"); }
    std::vector<Heard> events(const std::string& name) const {
        std::vector<Heard> out;
        for (const Heard& h : heard())
            if (h.event == name)
                out.push_back(h);
        return out;
    }
    // The compact form "receiver event" in order of arrival. Comparing the whole list proves the
    // order and also that nothing else was heard.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Heard& h : heard())
            out.push_back(h.who + " " + h.event);
        return out;
    }
    void setVirtualKeyboard(bool on) {
        object("ui.global-settings")
            ->setAttr(CString("show-virtual-keyboard"), CString(on ? "true" : "false"), true)
            .drop();
    }
    // Values go in through setFromString, so the string decides their type, whereas make() stores
    // text. A list is passed even when there are no attributes.
    CError run(CObject* o, const char* event, Attrs attrs = {}) {
        CAttrList args;
        for (const auto& [name, value] : attrs)
            args.setFromString(CString(name), CString(value));
        return o->runEvent(CString(event), &args);
    }
};

// --- Focus, Escape, Enter -------------------------------------------------------------------------

TEST_F(TextViewInputTest, EscapeInAFocusedReadOutPutsTheTextBackAndReportsTheCancel) {
    CTextView* v =
        make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"is-accept-enter", "true"}, {"title", "start"}});
    // Both events are listened to, so that the comparison at the end can show one arriving and the
    // other staying away.
    listen(*v, "editbox-text-changed");
    listen(*v, "text-changed");
    // The caret timer runs only while a view has the focus.
    auto* caret = dynamic_cast<CTimer*>(window()->resolvePath(CString(".cursor-timer")));
    ASSERT_NE(caret, nullptr);
    EXPECT_TRUE(caret->isPaused());
    ASSERT_NO_FATAL_FAILURE(focus(v, true));
    EXPECT_TRUE(v->isFocused());
    EXPECT_FALSE(caret->isPaused());
    // The text noted at this moment is what Escape puts back, and it is also what the cancel
    // reports.
    EXPECT_EQ(narrow(v->textAtFocus()), "start");
    type("xy"); // the Tab focus selected everything: typing replaces it
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"xy"});

    // Escape takes "xy" away, restores "start" and lets the focus go. The report must carry the
    // restored text and not the abandoned one, with "is-cancelled" set.
    key(platform::kKeyEscape, u"\x1B");
    EXPECT_EQ(focused(), "") << "Escape ends the edit through the window's focus-lost";
    EXPECT_FALSE(v->isFocused());
    EXPECT_TRUE(caret->isPaused());
    EXPECT_EQ(text(*v, "title"), "start");
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"start"});
    ASSERT_EQ(names(), std::vector<std::string>{"ear editbox-text-changed"}) << "no text-changed on a cancel";
    const Heard& h = heard()[0];
    EXPECT_EQ(narrow(h.args.getText(CString("text"))), "start");
    EXPECT_TRUE(h.args.getBool(CString("is-cancelled")));
}

TEST_F(TextViewInputTest, EnterCommitsOnlyWithAcceptEnterAndOtherwiseSplitsTheParagraph) {
    CTextView* accepting =
        make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"is-accept-enter", "true"}, {"title", "ab"}});
    CTextView* plain = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"title", "cd"}});
    listen(*accepting, "editbox-text-changed");
    listen(*accepting, "text-changed");

    ASSERT_NO_FATAL_FAILURE(focus(accepting, true));
    // "007" shows whether the text stays text on its way to the listener: read as a number it
    // would arrive as 7.
    type("007");
    key(platform::kKeyEnter, u"\r");
    EXPECT_EQ(focused(), "");
    // The order is part of the contract: the text is stored and announced first, the end of the
    // edit is reported second.
    EXPECT_EQ(names(), (std::vector<std::string>{"ear text-changed", "ear editbox-text-changed"}));
    const CAttrList args = events("editbox-text-changed")[0].args;
    EXPECT_FALSE(args.getBool(CString("is-cancelled")));
    CAttrValue* value = args.findValue(CString("text"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type(), CAttrValue::kText) << "typed text stays a text value";
    EXPECT_EQ(narrow(args.getText(CString("text"))), "007");

    ASSERT_NO_FATAL_FAILURE(focus(plain, true));
    // Without "is-accept-enter" the key is ordinary input. It makes a second paragraph and the
    // focus stays in the view.
    key(platform::kKeyEnter, u"\r");
    EXPECT_EQ(focused(), narrow(plain->fullName())) << "the edit goes on";
    EXPECT_EQ(plain->wrapper()->paragraphCount(), 2);
}

// --- Tab groups -------------------------------------------------------------------------------------

TEST_F(TextViewInputTest, TabWrapsBothWaysAndPassesOverHiddenMembers) {
    // Members of one group are visited in the order in which they were made: a, b, c.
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
    // Two presses from b: the first reaches c, the second wraps to a.
    key(platform::kKeyTab, u"\t");
    EXPECT_EQ(focused(), narrow(a->fullName())) << "from the last member to the first";
    key(platform::kKeyTab, u"\t", true);
    EXPECT_EQ(focused(), narrow(c->fullName())) << "Shift+Tab from the first to the last";

    // An invisible member and one disabled in its tree are passed over.
    b->setAttr(CString("is-visible"), CString("false"), true).drop();
    // The layout pass lets the new visibility take effect before Tab looks for the next member.
    ASSERT_NO_FATAL_FAILURE(layout());
    key(platform::kKeyTab, u"\t");
    EXPECT_EQ(focused(), narrow(a->fullName()));
    c->setAttr(CString("is-disabled"), CString("true"), true).drop();
    // With b invisible and c disabled, a has no partner left. The key is used up without a change,
    // and a keeps the focus instead of losing it.
    key(platform::kKeyTab, u"\t");
    EXPECT_EQ(focused(), narrow(a->fullName())) << "all others hidden: nothing";
    EXPECT_TRUE(a->isFocused());

    // Two members alternate.
    CTextView* d = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"tab-group", "two"}});
    CTextView* e = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"tab-group", "two"}});
    ASSERT_NO_FATAL_FAILURE(focus(d));
    // The focus starts at d, so three presses give e, d, e: forward, wrapped, forward again.
    for (CTextView* expected : {e, d, e}) {
        key(platform::kKeyTab, u"\t");
        EXPECT_EQ(focused(), narrow(expected->fullName()));
    }
}

TEST_F(TextViewInputTest, TabFromAnEditBoxContinuesInTheOwnersGroupWithTheNextEditBox) {
    // The owners are read-only labels and cannot take typed text themselves. They share the group
    // "names", and each is edited through a temporary edit box.
    Attrs label = {{"is-editbox-on-dblclick", "true"}, {"editbox-popup-tag", "test:editbox"}, {"tab-group", "names"}};
    CTextView* first = make(label);
    CTextView* second = make(label);
    first->setAttr(CString("title"), CString("one"), true).drop();
    second->setAttr(CString("title"), CString("two"), true).drop();
    listen(*first, "paragraph-text-changed");

    ASSERT_EQ(first->beginEditParagraph(0, true), nullptr);
    EXPECT_TRUE(first->isEditBoxPending());
    EXPECT_TRUE(first->editBoxPath().isEmpty()) << "made by the next layout pass, not by the request";
    ASSERT_NO_FATAL_FAILURE(layout());
    // The box is a child of its owner with the fixed name "temp-editbox", and the focus goes to
    // the read-out inside it, not to the box.
    const std::string box1 = narrow(first->editBoxPath());
    ASSERT_EQ(box1, narrow(first->fullName()) + ".temp-editbox");
    EXPECT_EQ(focused(), box1 + ".readout");
    EXPECT_EQ(first->editedParagraph(), 0);
    type("uno");

    // One key does two things: the blur commits "uno" to the first label, and the second label is
    // asked to edit. As before, its box appears with the next layout pass.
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
    // The recorder serves as the CAPS button: the view needs no more from it than the attribute
    // "is-active".
    CObject* caps = object("ui.ear");
    ASSERT_NO_FATAL_FAILURE(focus(v, true));
    // Sends the event a keyboard button would send, without opening a keyboard. The CAPS state
    // lives in the named button, so each press names it.
    auto press = [&](const char* caption) {
        CError e = run(v, "virtual-keyboard-press", {{"key", caption}, {"caps-button", "ui.ear"}});
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    };
    // Captions of letters are capitals, and CAPS decides what is typed: "Q" gives q, then after
    // CAPS Q. "1" is the same either way, a caption that is already small stays small, and the
    // empty caption adds nothing, which makes "q1Q1z".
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
    // The two views allow the keyboard; whether one opens then depends on the global setting
    // alone, which is off at first.
    Attrs editable = {{"is-read-only", "false"},
                      {"is-focusable", "true"},
                      {"is-virtual-keyboard-allowed", "true"},
                      {"virtual-keyboard-tag", "ui:virtual-keyboard-digital"}};
    CTextView* v = make(editable);
    CTextView* w = make(editable);

    // Off: no keyboard, no "popup-toggle" on blur.
    ASSERT_NO_FATAL_FAILURE(focus(v));
    EXPECT_FALSE(v->isVirtualKeyboardPending());
    ASSERT_NO_FATAL_FAILURE(layout());
    // An empty view name takes the focus away. With the keyboard off this blur must not send the
    // toggle that would close one.
    ASSERT_EQ(run(window(), "change-key-focus", {{"key-focus-view", ""}}), nullptr);
    EXPECT_TRUE(heard().empty()) << names()[0];

    // On: the keyboard is asked for at the next layout pass.
    setVirtualKeyboard(true);
    // The guard ends 0.2 seconds after the focus was given: at clock 20.0 that is 20.2. The two
    // checks below use 20.1 and 20.3 to stand just inside and just outside it.
    setUiTime(20.0);
    ASSERT_NO_FATAL_FAILURE(focus(v));
    EXPECT_TRUE(v->isVirtualKeyboardPending());
    EXPECT_DOUBLE_EQ(window()->focusLostGuardTime, 20.2);
    EXPECT_TRUE(heard().empty());
    // A recorder is named as the window's last keyboard, so the request to close it can be heard.
    window()->setAttr(CString("last-virtual-keyboard"), CString("ui.opener"), true).drop();
    ASSERT_NO_FATAL_FAILURE(layout());
    EXPECT_FALSE(v->isVirtualKeyboardPending());
    ASSERT_EQ(names(), (std::vector<std::string>{"opener close-window", localName(v) + " popup-toggle"}))
        << "the window's last keyboard is closed first";
    const CAttrList& args = heard()[1].args;
    EXPECT_EQ(narrow(args.getText(CString("popup-tag"))), "ui:virtual-keyboard-digital");
    // The keyboard is made anew each time and placed at the bottom centre of the window.
    EXPECT_EQ(args.getInt(CString("is-popup-toggle-always-create")), 1);
    EXPECT_EQ(narrow(args.getText(CString("window-alignment"))), "bottom-local-center");

    // The guard keeps the focus while the keyboard takes the system focus.
    heard().clear();
    setUiTime(20.1);
    // At 20.1 the loss of the system focus is ignored, as it may come from the keyboard's own
    // window opening. At 20.3 it is taken as real and ends the edit.
    ASSERT_EQ(window()->runEventNoArgs(CString("focus-lost")), nullptr);
    EXPECT_EQ(focused(), narrow(v->fullName()));
    setUiTime(20.3);
    ASSERT_EQ(window()->runEventNoArgs(CString("focus-lost")), nullptr);
    EXPECT_EQ(focused(), "");
    ASSERT_EQ(names(), std::vector<std::string>{localName(v) + " popup-toggle"});
    EXPECT_EQ(heard()[0].args.count(), 0) << "the blur closes the keyboard without arguments";

    // Focusing a second view closes the window's last keyboard before
    // opening its own.
    window()->setAttr(CString("last-virtual-keyboard"), CString("ui.opener"), true).drop();
    ASSERT_NO_FATAL_FAILURE(focus(w));
    heard().clear();
    // The focus change has sent its own events, which were cleared above. What counts is that
    // closing the old keyboard comes before the request for the new one.
    ASSERT_NO_FATAL_FAILURE(layout());
    EXPECT_EQ(names().front(), "opener close-window");
}

TEST_F(TextViewInputTest, PasteLeavesExactlyTheClipboardText) {
    CTextView* v = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"height", "60"}});
    // The paragraphs go straight into the wrapper, so the view holds three of them before the
    // focus arrives. With the Tab focus they are selected as a whole, and pasting replaces the
    // three with one.
    v->wrapper()->removeAllParagraphs();
    for (const char* p : {"one", "two", "three"})
        v->wrapper()->addParagraph(CString(p));
    setClipboardText(CString("pasted"));
    ASSERT_NO_FATAL_FAILURE(focus(v, true));
    ASSERT_EQ(v->runEventNoArgs(CString("paste")), nullptr);
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"pasted"});
}

// --- Edit box -------------------------------------------------------------------------------------------

TEST_F(TextViewInputTest, TheEditBoxGetsTheOwnersVariables) {
    // At scale 2 values in pixels and unscaled values differ, so the expectations below can tell
    // which of them the edit box was given.
    ASSERT_NO_FATAL_FAILURE(restart(2.0));
    CTextView* v = make({{"editbox-popup-tag", "test:editbox"},
                         {"is-paragraph-selectable", "true"},
                         {"height", "40"},
                         {"inner-border", "L3 T2"},
                         {"z-index", "7"},
                         {"accept-chars", "0-9"},
                         {"editbox-inner-border", "LR6"},
                         {"max-paragraph-length", "12"}});
    v->wrapper()->removeAllParagraphs();
    v->wrapper()->addParagraph(CString("first"));
    v->wrapper()->addParagraph(CString(""));
    // The second, empty paragraph is selected, and the index -1 below asks for the selected
    // paragraph.
    v->wrapper()->setSelectedParagraph(1);
    ASSERT_EQ(v->beginEditParagraph(-1, false), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout());
    CObject* box = object(narrow(v->editBoxPath()));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(v->editedParagraph(), 1);
    // The paragraph's y is in pixels and is divided by the scale 2 for the "T" of the outer
    // border. The "L" is the area's left border as it stands: L3 at scale 2 gives 6.0000.
    const double top = v->wrapper()->getParagraph(1).y;
    ASSERT_GT(top, 0.0);
    CString y;
    y.setDouble(top / 2.0, 4);
    CString left;
    left.setDouble(v->area()->value(CViewArea::kInnerBorderLeft), 4);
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
    // The read-out also learns who owns the edit, as its reports have to reach that view.
    EXPECT_EQ(text(*object(narrow(v->editBoxPath()) + ".readout"), "temp-editbox-owner"), narrow(v->fullName()));

    // A full edit box has no outer border.
    v->setAttr(CString("is-editbox-full"), CString("true"), true).drop();
    // Asking for paragraph 0 while the box for paragraph 1 is still open closes the open one
    // first. A view has at most one edit box here.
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
    CTextView* v = make({{"editbox-popup-tag", "test:editbox"},
                         {"is-editbox-on-dblclick", "true"},
                         {"title", "name"},
                         {"editbox-empty-value", "  Untitled \t"}});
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
        // The result is handed to the owner by hand, as the read-out would report it. This allows
        // texts that could not be typed, such as a line end.
        args.setText(CString("text"), CString(c.text));
        args.getOrAdd(CString("is-cancelled")).setBool(c.cancelled);
        ASSERT_EQ(v->runEvent(CString("editbox-text-changed"), &args), nullptr) << c.text;
        EXPECT_TRUE(v->editBoxPath().isEmpty()) << c.text;
        EXPECT_EQ(v->editedParagraph(), -1);
        EXPECT_EQ(paragraphs(*v), std::vector<std::string>{c.stored}) << c.text;
        // A stored change sends two events in this order; a cancelled or unchanged result sends
        // none. The box is closed either way.
        EXPECT_EQ(names(), c.changes ? (std::vector<std::string>{"ear text-changed", "ear paragraph-text-changed"})
                                     : std::vector<std::string>{})
            << c.text;
        // After an edit the next click must not start another one at once.
        EXPECT_TRUE(v->isClickEditSuppressed());
    }
}

TEST_F(TextViewInputTest, OutsideTextSurvivesARenameEndToEnd) {
    CTextView* v = make({{"editbox-popup-tag", "test:editbox"}, {"is-editbox-on-dblclick", "true"}});
    // setAttrLiteral stores the braces as text. With setAttr they would be taken as a reference to
    // another object's attribute.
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
    // Exactly one report, and it carries the text from the moment of focus with its braces intact,
    // not "zz".
    ASSERT_EQ(events("editbox-text-changed").size(), 1u);
    EXPECT_EQ(narrow(events("editbox-text-changed")[0].args.getText(CString("text"))), "{ui.ear is-active}");
    EXPECT_TRUE(v->editBoxPath().isEmpty());
    EXPECT_EQ(v->findChild(CString("temp-editbox")), nullptr);

    // Both texts look like other types, a number and a truth value. They have to come through
    // typing, commit and storage as text.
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
    CTextView* v = make({{"editbox-popup-tag", "test:editbox"},
                         {"editbox-can-rename-event", "rename"},
                         {"editbox-can-rename-target", "ui.tgt"},
                         {"title", "a"}});
    // Paragraph 3 does not exist, as the title gives just one. With a rename event set, asking
    // first hands the request to the target and goes no further, so no edit box is pending.
    ASSERT_EQ(v->beginEditParagraph(3, true), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{"tgt rename"});
    EXPECT_FALSE(v->isEditBoxPending());

    heard().clear();
    // A target that cannot be found drops the request: no event, no edit box and no error.
    v->setAttr(CString("editbox-can-rename-target"), CString("ui.nothing"), true).drop();
    ASSERT_EQ(v->beginEditParagraph(0, true), nullptr);
    EXPECT_TRUE(heard().empty());
    EXPECT_FALSE(v->isEditBoxPending());

    ASSERT_EQ(v->beginEditParagraph(0, false), nullptr) << "not asking: the request goes through";
    EXPECT_TRUE(v->isEditBoxPending());
}

TEST_F(TextViewInputTest, AMissingEditBoxTemplateLeavesTheParagraphDrawnAndNoChild) {
    CTextView* v = make({{"editbox-popup-tag", "test:no-such-template"}, {"title", "a"}});
    // The request alone succeeds, because the template is not looked up until the layout pass
    // makes the box. That is where the error appears.
    ASSERT_EQ(v->beginEditParagraph(0, false), nullptr);
    // Called directly and not through layout(), which would fail the test on the expected error.
    CError e = CViewArea::update(root().area());
    ASSERT_NE(e, nullptr);
    const std::vector<std::string> lines = errorLines(e);
    e.drop();
    EXPECT_NE(lines[0].find("test:no-such-template"), std::string::npos) << lines[0];
    // After the failure the view is back to its state before the request, so the paragraph is
    // drawn again and a later edit can start.
    EXPECT_EQ(v->editedParagraph(), -1);
    EXPECT_TRUE(v->editBoxPath().isEmpty());
    EXPECT_EQ(v->findChild(CString("temp-editbox")), nullptr);
}

TEST_F(TextViewInputTest, APlainReadOutInTheEditBoxTakesTypedTextAsItIs) {
    CTextView* v =
        make({{"editbox-popup-tag", "test:editbox-readout"}, {"is-editbox-on-dblclick", "true"}, {"title", "name"}});
    listen(*v, "paragraph-text-changed");
    ASSERT_EQ(v->beginEditParagraph(0, true), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout());
    // This template holds a CReadOut instead of a bare text view. It has a path of its own for
    // storing values, which must not alter the text.
    auto* readout = dynamic_cast<CReadOut*>(object(narrow(v->editBoxPath()) + ".readout"));
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->uiParam(), nullptr) << "plain: no UI parameter";
    listen(*readout, "text-changed");
    type(" word ");
    key(platform::kKeyEnter, u"\r"); // the pump releases the edit box
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"word"});
    // The first event is the read-out's, the second the owner's. The read-out takes " word " as
    // typed, and the owner trims it when storing.
    EXPECT_EQ(names(), (std::vector<std::string>{"ear text-changed", "ear paragraph-text-changed"}));
    platform::Dispatcher::current().pump();

    // Braces pasted into the read-out stay text all the way to the owner.
    ASSERT_EQ(v->beginEditParagraph(0, true), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout());
    // The first box is gone since the pump, so the pointer has to be fetched again from the new
    // one.
    readout = dynamic_cast<CReadOut*>(object(narrow(v->editBoxPath()) + ".readout"));
    ASSERT_NE(readout, nullptr);
    setClipboardText(CString("{/ui x}"));
    ASSERT_EQ(readout->runEventNoArgs(CString("paste")), nullptr);
    key(platform::kKeyEnter, u"\r");
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"{/ui x}"});
}

TEST_F(TextViewInputTest, ASharedReadOutSavesTheTypedTextToItsSharedAttribute) {
    CTextView* made = make({{"shared-attribute", "ui.ro-shared"},
                            {"shared-attribute-name", "ro-name"},
                            {"ui-param-tag", "t:ro-ui-param"},
                            {"is-read-only", "false"},
                            {"is-focusable", "true"},
                            {"is-accept-enter", "true"}},
                           "ui:readout");
    // make() returns the read-out as a text view. The attributes that bind it were given at
    // creation, so the UI parameter exists by now.
    auto* r = dynamic_cast<CReadOut*>(made);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->uiParam(), nullptr);
    EXPECT_EQ(text(*r->uiParam(), "shared-attribute-value"), "Main") << "bound to the shared attribute";
    EXPECT_EQ(text(*r, "title"), "Main");
    ASSERT_NO_FATAL_FAILURE(focus(r, true));
    type("other");
    key(platform::kKeyEnter, u"\r");
    // The typed text goes from the read-out through its UI parameter to the shared attribute, and
    // the changed value comes back as the title. The pump lets posted work finish before both ends
    // are compared.
    platform::Dispatcher::current().pump();
    EXPECT_EQ(text(*object("ui.ro-shared"), "ro-name"), "other") << "saved in the store and read back";
    EXPECT_EQ(text(*r, "title"), "other");
}

TEST_F(TextViewInputTest, TheInterfaceDocumentsEditBoxHoldsAPlainFocusableReadOut) {
    // A second tree with the product's own document, independent of the fixture's. It needs its
    // own root view and its own layout pass, and is released at the end of the test.
    test::EditorPluginTree plugin;
    CObject* product = nullptr;
    CError e = plugin.loadEditorDocument(product);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    CObject* ui = product->resolvePath(CString("ui"));
    ASSERT_NE(ui, nullptr);
    CAttrList rootAttrs;
    // The first entry is written as std::pair so that the list has a deducible element type; the
    // others convert to it.
    for (auto [k, v] : {std::pair{"is-root-view", "true"}, {"palette", "Default"}, {"width", "200"}, {"height", "60"}})
        rootAttrs.setText(CString(k), CString(v));
    CObject* root = nullptr;
    e = ui->createChild(root, CString("ui:view"), CString("edit-root"), false, nullptr, &rootAttrs);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    CAttrList ownerAttrs;
    for (auto [k, v] : {std::pair{"placement", "top"},
                        {"width", "full"},
                        {"height", "20"},
                        {"editbox-popup-tag", "ui:editbox-popup"},
                        {"editbox-placement", "match"},
                        {"editbox-readout-placement", "match"},
                        {"is-editbox-full", "true"}})
        ownerAttrs.setText(CString(k), CString(v));
    CObject* made = nullptr;
    e = root->createChild(made, CString("ui:textview"), CString("owner"), true, nullptr, &ownerAttrs);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    auto* owner = dynamic_cast<CTextView*>(made);
    ASSERT_NE(owner, nullptr);
    // The title looks like a reference, so the read-out shows whether the product's templates hand
    // the text on without expanding it.
    ASSERT_EQ(owner->setAttrLiteral(CString("title"), CString("{/ui x}"), true), nullptr);
    ASSERT_EQ(owner->beginEditParagraph(0, false), nullptr);
    // Updates the root view made here; layout() would update the fixture's document and leave this
    // edit box unmade.
    e = CViewArea::update(dynamic_cast<CView*>(root)->area());
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    CObject* box = product->resolvePath(owner->editBoxPath());
    ASSERT_NE(box, nullptr);
    auto* readout = dynamic_cast<CReadOut*>(box->findChild(CString("readout")));
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->uiParam(), nullptr);
    EXPECT_FALSE(readout->wrapper()->isReadOnly);
    EXPECT_TRUE(readout->isAcceptEnter());
    EXPECT_TRUE(readout->isVirtualKeyboardAllowed());
    EXPECT_EQ(text(*readout, "temp-editbox-owner"), narrow(owner->fullName()));
    EXPECT_EQ(paragraphs(*readout), std::vector<std::string>{"{/ui x}"}) << "the title arrives literally";

    // The read-out template: a UI parameter and controller by their
    // templates, no controller unless asked.
    CObject* ro = nullptr;
    e = root->createChild(ro, CString("ui:readout"), CString("ro"), true);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    EXPECT_EQ(text(*ro, "ui-param-tag"), "ui:ui-param");
    EXPECT_EQ(text(*ro, "ui-param-controller-tag"), "ui:ui-param-controller");
    EXPECT_FALSE(ro->getBoolAttr(CString("needs-ui-param-controller")));
    // The tag for a controller is set, yet none is made, because "needs-ui-param-controller" is
    // false by default.
    EXPECT_EQ(dynamic_cast<CReadOut*>(ro)->controller(), nullptr);
    CObject::releaseTree(product);
}

// --- Mouse, selection and pop-up lists ---------------------------------------------------------------
//
// Mouse events are run on the view as the window's dispatch runs them, with
// "x" and "y" in the view's pixels.

class TextViewMouseTest : public TextViewInputTest {
protected:
    /// A read-only list of hoverable, selectable paragraphs.
    CTextView* list(Attrs extra = {}) {
        CTextView* v =
            make({{"is-paragraph-selectable", "true"}, {"is-paragraph-hoverable", "true"}, {"height", "100"}});
        // These are set on a finished view. What a view reads just once while it is initialized,
        // such as "text-source", has to go to make() instead.
        for (const auto& [name, value] : extra)
            v->setAttr(CString(name), CString(value), true).drop();
        return v;
    }
    static void setParagraphs(CTextView* v, std::initializer_list<const char*> texts) {
        v->wrapper()->removeAllParagraphs();
        for (const char* t : texts)
            v->wrapper()->addParagraph(CString(t));
        // Wrapping now gives the paragraphs their y and height, which at() needs for its
        // positions.
        v->wrapper()->wrap();
    }
    /// The middle of paragraph p's first line, in view pixels.
    static std::pair<double, double> at(CTextView* v, int32_t p) {
        // Half the paragraph's height below its top lands inside it whatever the font. The
        // paragraph must exist and be wrapped.
        const CTextWrapper::CParagraph& para = v->wrapper()->getParagraph(p);
        return {10.0, para.y + para.height * 0.5};
    }
    CError mouse(CTextView* v, const char* event, int32_t p, Attrs extra = {}) {
        const auto [x, y] = at(v, p);
        CAttrList args;
        args.getOrAdd(CString("x")).setDouble(x);
        args.getOrAdd(CString("y")).setDouble(y);
        for (const auto& [name, value] : extra)
            args.setFromString(CString(name), CString(value));
        return v->runEvent(CString(event), &args);
    }
    /// A view command that pings "ui.ear" on `event`.
    void pingOn(CObject* v, const char* event) {
        // Shows whether the view ran its commands for the event: if it did, the list holds "ear
        // ping". An event the view swallows leaves nothing.
        CAttrList attrs;
        attrs.setText(CString("on-event"), CString(event));
        attrs.setText(CString("run-event"), CString("ping"));
        attrs.setText(CString("run-event-target"), CString("ui.ear"));
        CObject* command = nullptr;
        CError e = v->createChild(command, CString("ui:view-command"), CString("cmd"), false, nullptr, &attrs);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    void setValues(std::initializer_list<const char*> values) {
        // Replaces the entries of the shared value list. Views that use it as their source are
        // made afterwards, so they start with these texts.
        CStringPtrArray entries;
        for (const char* v : values)
            entries.add(CString(v));
        dynamic_cast<CValueList*>(object("ui.vl"))->setValues(entries).drop();
    }
    /// The click-to-edit timers below the view.
    static int timers(CTextView* v) {
        // Counts timers among the children, including those that are already dropped by the view
        // but wait for their deferred release.
        int n = 0;
        for (int32_t i = 0; i < v->childCount(); ++i)
            n += dynamic_cast<CTimer*>(v->child(i)) != nullptr ? 1 : 0;
        return n;
    }
};

TEST_F(TextViewMouseTest, InjectedClicksSelectAndReportAndARightPressKeepsTheFocus) {
    CTextView* field = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"title", "f"}});
    CTextView* v = list({{"result-target", "ui.tgt"}, {"result-target-redirect-attr", "opener"}});
    // The clicks here come through the native window, so the list has to take the pointer itself
    // and not let it pass to what lies below.
    v->setAttr(CString("is-click-through"), CString("false"), true).drop();
    setParagraphs(v, {"a", "b", "c"});
    ASSERT_NO_FATAL_FAILURE(layout());
    ASSERT_NO_FATAL_FAILURE(focus(field, true));
    const CAreaRect& r = v->area()->totalRect();
    const auto [x, y] = at(v, 1);
    // The paragraph's position is relative to the view, while the pointer needs window pixels, so
    // the area's origin is added before rounding down to whole pixels.
    const int sx = int(r.x + x);
    const int sy = int(r.y + y);

    windows.movePointer(sx, sy);
    windows.pressButton(platform::MouseButton::Right);
    windows.releaseButton(platform::MouseButton::Right);
    windows.pump();
    EXPECT_EQ(focused(), narrow(field->fullName())) << "a right press on a text view keeps the focus";
    // The right press leaves the selection alone as well, not just the focus.
    EXPECT_EQ(v->wrapper()->selectedParagraph, -1);

    windows.pressButton(platform::MouseButton::Left);
    windows.releaseButton(platform::MouseButton::Left);
    windows.pump();
    EXPECT_EQ(v->wrapper()->selectedParagraph, 1);
    ASSERT_EQ(events("popup-result").size(), 1u);
    EXPECT_EQ(events("popup-result")[0].args.getInt(CString("index")), 1);
    EXPECT_EQ(focused(), "") << "a left press gives the focus to the list, which takes none";
}

TEST_F(TextViewMouseTest, ReleasesOnASeparatorADisabledParagraphOrBelowTheLinesChangeNothing) {
    CTextView* v = list();
    // Paragraph 1 is a separator and paragraph 2 is marked as disabled by its prefix. Neither can
    // be selected, but both take up a line, so "Two" keeps the index 3.
    setParagraphs(v, {"One", CTextWrapper::kSeparatorText, "[N/A]Off", "Two"});
    ASSERT_NO_FATAL_FAILURE(pingOn(v, "mouse-release"));
    for (int32_t p : {1, 2}) {
        ASSERT_EQ(mouse(v, "mouse-release", p), nullptr);
        EXPECT_EQ(v->wrapper()->selectedParagraph, -1) << p;
    }
    CAttrList below;
    below.getOrAdd(CString("x")).setDouble(10.0);
    // The view is 100 pixels high and its four lines end above 95, so this point is inside the
    // view but on no paragraph.
    below.getOrAdd(CString("y")).setDouble(95.0);
    ASSERT_EQ(v->runEvent(CString("mouse-release"), &below), nullptr);
    EXPECT_EQ(v->wrapper()->selectedParagraph, -1);
    EXPECT_TRUE(heard().empty()) << "no mouse-release command ran";

    // The counter-check: the same event on an ordinary paragraph selects it and runs the command,
    // so the silence above was not due to a broken set-up.
    ASSERT_EQ(mouse(v, "mouse-release", 3), nullptr);
    EXPECT_EQ(v->wrapper()->selectedParagraph, 3);
    EXPECT_EQ(names(), std::vector<std::string>{"ear ping"});
}

TEST_F(TextViewMouseTest, ASelectionReportsTheFullSourceItemAndAReclickClosesThePopup) {
    setValues({"Alpha;1", "Beta;2", "Gamma;3"});
    CTextView* v = make({{"is-paragraph-selectable", "true"},
                         {"is-paragraph-hoverable", "true"},
                         {"height", "100"},
                         {"text-source", "ui.vl"},
                         {"separator-char", ";"},
                         {"result-target", "ui.tgt"},
                         {"result-target-redirect-attr", "opener"},
                         {"is-selected-paragraph-click-cancels", "true"}});
    // The separator splits each entry for display: "Beta;2" is drawn as "Beta", but the result
    // below reports the full entry.
    EXPECT_EQ(paragraphs(*v), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    listen(*v, "selected-paragraph-changed");

    // A click counts as a repeated one just when its paragraph is both hovered and selected, so
    // the move has to come first.
    ASSERT_EQ(mouse(v, "mouse-move", 1), nullptr);
    ASSERT_EQ(mouse(v, "mouse-release", 1), nullptr);
    // The result is sent to the object named by the attribute "opener" of "ui.tgt", which is why
    // "opener" hears it and "tgt" does not.
    ASSERT_EQ(names(), (std::vector<std::string>{"ear selected-paragraph-changed", "opener popup-result"}));
    const CAttrList result = heard()[1].args;
    EXPECT_EQ(result.getInt(CString("list-id")), -1);
    EXPECT_EQ(result.getInt(CString("index")), 1);
    EXPECT_EQ(narrow(result.getText(CString("text"))), "Beta;2");

    // The same paragraph again: no result; the pop-up's window closes.
    heard().clear();
    ASSERT_EQ(mouse(v, "mouse-release", 1), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{localName(v) + " close-window"});

    // Without hovering, a click on the selected paragraph is no re-click.
    heard().clear();
    v->setAttr(CString("is-paragraph-hoverable"), CString("false"), true).drop();
    // The index from the earlier move is cleared by hand along with the attribute, so the click
    // finds no hovered paragraph.
    v->wrapper()->hoveredParagraph = -1;
    ASSERT_EQ(mouse(v, "mouse-release", 1), nullptr);
    EXPECT_TRUE(heard().empty());
}

TEST_F(TextViewMouseTest, AnIndexAttributeAloneFollowsTheSelectionWithoutAResult) {
    CTextView* v = list({{"result-target", "ui.tgt"}, {"result-target-index-attr", "bank-index"}});
    setParagraphs(v, {"a", "b", "c"});
    // No redirect attribute is set, so there is nobody to receive a "popup-result". The index is
    // still written to the target as "2".
    ASSERT_EQ(mouse(v, "mouse-release", 2), nullptr);
    EXPECT_EQ(text(*object("ui.tgt"), "bank-index"), "2");
    EXPECT_TRUE(events("popup-result").empty());

    // A target that does not exist: only the selection moves.
    v->setAttr(CString("result-target"), CString("ui.nothing"), true).drop();
    ASSERT_EQ(mouse(v, "mouse-release", 0), nullptr);
    EXPECT_EQ(v->wrapper()->selectedParagraph, 0);
    // The selection went to 0, but the index attribute of the old target keeps the value from the
    // click before.
    EXPECT_EQ(text(*object("ui.tgt"), "bank-index"), "2");
}

TEST_F(TextViewMouseTest, SubListsOpenBesideTheirItemAndOthersReportToTheFirstOpener) {
    CTextView* v = list({{"result-target", "ui.tgt"}, {"result-target-redirect-attr", "opener"}});
    v->setAttr(CString("text-source"), CString("ui.dyn"), true).drop();
    // The text source is bound once, in initChilds: make a second view that has it from the start.
    v = make({{"is-paragraph-selectable", "true"},
              {"is-paragraph-hoverable", "true"},
              {"height", "100"},
              {"text-source", "ui.dyn"},
              {"dynamic-list-parent-id", "-1"},
              {"result-target", "ui.tgt"},
              {"result-target-redirect-attr", "opener"}});
    ASSERT_NE(v->dynamicList(), nullptr);
    ASSERT_EQ(v->dynamicListId(), 0);
    EXPECT_EQ(paragraphs(*v), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    const std::string me = localName(v);

    // Item 0 of list 0 leads to list 5. The view sends one toggle without arguments to close a
    // sub-list that may be open, and a second with arguments to open the new one.
    ASSERT_EQ(mouse(v, "mouse-release", 0), nullptr);
    ASSERT_EQ(names(), (std::vector<std::string>{me + " popup-toggle", me + " popup-toggle"}))
        << "the open sub-list is closed first; no result";
    EXPECT_EQ(heard()[0].args.count(), 0);
    CAttrList args = heard()[1].args;
    const double y = v->wrapper()->getParagraph(0).y;
    const struct {
        const char* name;
        const char* text;
    } texts[] = {
        {"popup-tag", "ui:window-app-popup-list"},
        {"original-opener", "{original-opener}"},
        {"popup-inner-border", "LR6"},
        {"popup-result-target-redirect-attr", "original-opener"},
        {"popup-text-alignment", "left"},
        {"window-alignment", "right"},
    };
    for (const auto& t : texts) {
        ASSERT_NE(args.findValue(CString(t.name)), nullptr) << t.name;
        EXPECT_EQ(args.findValue(CString(t.name))->type(), CAttrValue::kText) << t.name;
        EXPECT_EQ(narrow(args.getText(CString(t.name))), t.text) << t.name;
    }
    EXPECT_EQ(args.getInt(CString("is-popup-window")), 0);
    EXPECT_EQ(args.getInt(CString("is-same-width")), 0);
    EXPECT_EQ(args.getInt(CString("popup-dynamic-list-parent-id")), 0);
    EXPECT_EQ(args.getInt(CString("popup-dynamic-list-parent-item")), 0);
    EXPECT_EQ(args.getInt(CString("shift-x")), -5);
    // The sub-list is moved down by the y of its item, so it opens level with the line that was
    // clicked.
    EXPECT_DOUBLE_EQ(args.getDouble(CString("shift-y")), y);
    // Six text arguments from the table and six numbers checked above make 12, so nothing further
    // is sent.
    EXPECT_EQ(args.count(), 12);

    // An item without sub-list closes the open one and reports, with the
    // item's arguments under the three named ones.
    heard().clear();
    ASSERT_EQ(mouse(v, "mouse-release", 2), nullptr);
    ASSERT_EQ(names(), (std::vector<std::string>{me + " popup-toggle", "opener popup-result"}));
    EXPECT_EQ(heard()[0].args.count(), 0);
    const CAttrList result = heard()[1].args;
    EXPECT_EQ(result.getInt(CString("list-id")), 0);
    // The item's own arguments are put in first and the view's "list-id", "index" and "text" after
    // them, so the 9 gives way to 2.
    EXPECT_EQ(result.getInt(CString("index")), 2) << "the named argument replaces the item's";
    EXPECT_EQ(narrow(result.getText(CString("text"))), "Gamma");
    // Item arguments are assigned from their text, as any typed argument.
    EXPECT_EQ(result.findValue(CString("preset"))->type(), CAttrValue::kInt);
    EXPECT_EQ(result.getInt(CString("preset")), 7);

    // Auto-click selects and opens, and reports nothing.
    heard().clear();
    listen(*v, "selected-paragraph-changed");
    // Auto-click takes the same position arguments as a mouse event, but it reports neither the
    // selection nor a result, even though a listener is now attached.
    const auto [x0, y0] = at(v, 0);
    CAttrList click;
    click.getOrAdd(CString("x")).setDouble(x0);
    click.getOrAdd(CString("y")).setDouble(y0);
    ASSERT_EQ(v->runEvent(CString("auto-click"), &click), nullptr);
    EXPECT_EQ(v->wrapper()->selectedParagraph, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{me + " popup-toggle", me + " popup-toggle"}));
    heard().clear();
    // Repeating it on the selected paragraph does nothing, so a resting pointer does not open and
    // close the sub-list over and over.
    ASSERT_EQ(v->runEvent(CString("auto-click"), &click), nullptr);
    EXPECT_TRUE(heard().empty()) << "the same paragraph: nothing";
}

TEST_F(TextViewMouseTest, ARightReleaseSelectsOnlyWhenAsked) {
    CTextView* v = list();
    setParagraphs(v, {"a", "b"});
    ASSERT_NO_FATAL_FAILURE(pingOn(v, "mouse-release-r"));
    listen(*v, "selected-paragraph-changed");
    ASSERT_EQ(mouse(v, "mouse-release-r", 1), nullptr);
    EXPECT_EQ(v->wrapper()->selectedParagraph, -1);
    // The command runs although nothing was selected: the attribute governs the selection alone.
    EXPECT_EQ(names(), std::vector<std::string>{"ear ping"});

    heard().clear();
    v->setAttr(CString("is-right-click-selects"), CString("true"), true).drop();
    ASSERT_EQ(mouse(v, "mouse-release-r", 1), nullptr);
    EXPECT_EQ(v->wrapper()->selectedParagraph, 1);
    // The selection is changed and announced before the command runs, so the command can rely on
    // it.
    EXPECT_EQ(names(), (std::vector<std::string>{"ear selected-paragraph-changed", "ear ping"}));
}

TEST_F(TextViewMouseTest, ADoubleClickIsReportedOnceAndStartsNoDelayedEdit) {
    CTextView* v = make({{"is-paragraph-selectable", "true"},
                         {"is-paragraph-hoverable", "true"},
                         {"height", "100"},
                         {"is-editbox-on-click", "true"},
                         {"editbox-popup-tag", "test:editbox"}});
    setParagraphs(v, {"a", "b"});
    listen(*v, "paragraph-dbl-clicked");
    // Hover, a first click that selects paragraph 1, then the double press and its release. That
    // last release meets a hovered and selected paragraph, which would normally start the delayed
    // edit.
    ASSERT_EQ(mouse(v, "mouse-move", 1), nullptr);
    ASSERT_EQ(mouse(v, "mouse-press", 1), nullptr);
    ASSERT_EQ(mouse(v, "mouse-release", 1), nullptr);
    ASSERT_EQ(mouse(v, "mouse-press", 1, {{"is-double-click", "true"}}), nullptr);
    ASSERT_EQ(mouse(v, "mouse-release", 1), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{"ear paragraph-dbl-clicked"});
    EXPECT_EQ(v->editBoxTimer(), nullptr) << "the double click's release starts no delay";
    EXPECT_FALSE(v->isClickEditSuppressed());
}

TEST_F(TextViewMouseTest, AClickOnTheSelectedParagraphEditsAfterHalfASecond) {
    CTextView* v = make({{"is-paragraph-selectable", "true"},
                         {"is-paragraph-hoverable", "true"},
                         {"height", "100"},
                         {"is-editbox-on-click", "true"},
                         {"editbox-popup-tag", "test:editbox"}});
    setParagraphs(v, {"a", "b"});
    ASSERT_EQ(mouse(v, "mouse-move", 1), nullptr);
    ASSERT_EQ(mouse(v, "mouse-release", 1), nullptr);
    EXPECT_EQ(v->editBoxTimer(), nullptr) << "selecting is no re-click";

    // The paragraph is now hovered and selected, so this second release is a repeated click and
    // starts the delay.
    ASSERT_EQ(mouse(v, "mouse-release", 1), nullptr);
    CObject* first = v->editBoxTimer();
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(first->attributes().getDouble(CString("interval")), 0.5);

    // A second click within the delay starts it again with a new timer.
    ASSERT_EQ(mouse(v, "mouse-release", 1), nullptr);
    CObject* second = v->editBoxTimer();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(timers(v), 2) << "the first goes through its owner's deferred release";
    platform::Dispatcher::current().pump();
    EXPECT_EQ(timers(v), 1);
    EXPECT_FALSE(v->isEditBoxPending());

    // The tick is sent by hand, so the test does not wait. It ends the delay and asks for the edit
    // box, which the next layout pass makes.
    ASSERT_EQ(second->notify(CString("tick")), nullptr);
    EXPECT_EQ(v->editBoxTimer(), nullptr);
    EXPECT_TRUE(v->isEditBoxPending());
    ASSERT_NO_FATAL_FAILURE(layout());
    EXPECT_EQ(v->editedParagraph(), 1);
    EXPECT_FALSE(v->editBoxPath().isEmpty());
    platform::Dispatcher::current().pump();
    // The fired timer is a child of the view until this pump releases it.
    EXPECT_EQ(timers(v), 0);
}

TEST_F(TextViewMouseTest, CopyTakesTheWholeTextAndLeavesNoSelection) {
    CTextView* v = make({{"is-read-only", "false"}, {"is-focusable", "true"}, {"title", "copy me"}});
    ASSERT_NO_FATAL_FAILURE(focus(v, true));
    // The clipboard is given a different text first, so a copy that did nothing would be noticed.
    setClipboardText(CString("old"));
    ASSERT_EQ(v->runEventNoArgs(CString("copy")), nullptr);
    CString clip;
    getClipboardText(clip);
    EXPECT_EQ(narrow(clip), "copy me");
    EXPECT_TRUE(v->wrapper()->isSelectionEmpty());
}

TEST_F(TextViewMouseTest, TheWheelOverAViewThatDoesNotScrollDoesNothing) {
    CTextView* v = list();
    setParagraphs(v, {"a", "b"});
    ASSERT_NO_FATAL_FAILURE(pingOn(v, "mouse-wheel"));
    // The view is not scrollable. It ignores the wheel completely, and its command does not run
    // either.
    ASSERT_EQ(mouse(v, "mouse-wheel", 0, {{"delta", "1"}}), nullptr);
    EXPECT_TRUE(heard().empty());
}

// --- Real pop-ups: the keyboard, a list that closes its own window, the wheel --------------------------
//
// These views are "ui:textview"s: their pop-ups go through the window opener
// to real window objects with Offscreen windows, and close through the
// window closer's queue.

class TextViewPopupTest : public TextViewMouseTest {
protected:
    /// A plain view in the box that opens pop-ups and takes their results.
    CView* openerView() {
        // The opener is an ordinary view and not a text view, so the tests see a pop-up reporting
        // to something that has no list of its own.
        CAttrList list;
        list.setText(CString("placement"), CString("top"));
        list.setText(CString("width"), CString("full"));
        list.setText(CString("height"), CString("20"));
        CObject* child = nullptr;
        CError e = object("ui.main.box")
                       ->createChild(child, CString("ui:view"), CString("list-opener"), false, nullptr, &list);
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
        layout();
        return dynamic_cast<CView*>(child);
    }
    /// The root view of the pop-up `view` opened last (null when none).
    CView* popupOf(CView* view) {
        // The opened window is known by the name of its window object, whose parent is the root
        // view of the pop-up.
        CObject* window = editor->resolvePath(view->openedWindowName());
        return window != nullptr ? dynamic_cast<CView*>(window->parent()) : nullptr;
    }
    /// A click as the window's dispatch delivers it to `key`: press, release.
    void click(CView* key) {
        CAttrList args;
        args.getOrAdd(CString("x")).setDouble(2.0);
        args.getOrAdd(CString("y")).setDouble(2.0);
        for (const char* event : {"mouse-press", "mouse-release"}) {
            CError e = key->runEvent(CString(event), &args);
            ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        }
    }
    void pump() {
        // Native messages first, posted work second: handling a message can defer the release of a
        // tree, which the dispatcher then carries out.
        windows.pump();
        platform::Dispatcher::current().pump();
    }
};

TEST_F(TextViewPopupTest, TheVirtualKeyboardPopUpTypesIntoTheViewAndGoesWithTheEdit) {
    setVirtualKeyboard(true);
    // Counted before the pop-up exists, so its window can be recognised as exactly one more and
    // its closing as the return to this number.
    const int before = windows.windowCount();
    CTextView* v = make({{"is-read-only", "false"},
                         {"is-focusable", "true"},
                         {"is-accept-enter", "true"},
                         {"is-virtual-keyboard-allowed", "true"},
                         {"virtual-keyboard-tag", "test:keyboard"},
                         {"title", "ab"}},
                        "ui:textview");
    listen(*v, "editbox-text-changed");
    ASSERT_NO_FATAL_FAILURE(focus(v, true));
    ASSERT_NO_FATAL_FAILURE(layout());
    pump();
    CView* keyboard = popupOf(v);
    ASSERT_NE(keyboard, nullptr) << "the area update opened the keyboard";
    EXPECT_EQ(keyboard->parent(), v);
    EXPECT_EQ(text(*window(), "last-virtual-keyboard"), narrow(v->openedWindowName()));
    EXPECT_EQ(windows.windowCount(), before + 1);
    EXPECT_EQ(focused(), narrow(v->fullName())) << "the guard kept the focus while the keyboard opened";

    // Keys are clicked in the keyboard's own native window.
    auto* board = dynamic_cast<CWindowRenderer*>(editor->resolvePath(v->openedWindowName()));
    // The keyboard has its own native window and renderer. The bounds of that window are needed to
    // aim at its keys.
    ASSERT_NE(board, nullptr);
    platform::OffscreenWindowSystem::WindowInfo info;
    ASSERT_TRUE(windows.windowInfo(board->windowHandle, info));
    auto key = [&](const char* name) { return dynamic_cast<CView*>(keyboard->findChild(CString(name))); };
    auto press = [&](const char* name) {
        // The key's rectangle is relative to the keyboard's window, so the window's position is
        // added, and 3 pixels more to land inside the key.
        const CAreaRect& r = key(name)->area()->totalRect();
        windows.movePointer(info.bounds.x + int(r.x) + 3, info.bounds.y + int(r.y) + 3);
        windows.pressButton(platform::MouseButton::Left);
        windows.releaseButton(platform::MouseButton::Left);
        // Just the native messages are pumped. Deferred releases keep waiting, so the test can
        // look at the state between the closing of the window and the release of its tree.
        windows.pump();
    };
    press("q");
    EXPECT_EQ(focused(), narrow(v->fullName())) << "a click in the keyboard keeps the focus";
    press("caps");
    EXPECT_EQ(text(*key("caps"), "is-active"), "true");
    press("q");
    press("one");
    // The text at focus, "ab", was selected by the Tab focus and is replaced. CAPS is off for the
    // first q and on for the second.
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"qQ1"});

    // "OK" ends the edit: the blur closes the keyboard from inside the key's
    // own command; its window goes through the closer, its tree at the pump.
    const std::string boardName = narrow(keyboard->fullName());
    press("ok");
    EXPECT_EQ(focused(), "");
    ASSERT_EQ(events("editbox-text-changed").size(), 1u);
    EXPECT_EQ(narrow(events("editbox-text-changed")[0].args.getText(CString("text"))), "qQ1");
    EXPECT_FALSE(events("editbox-text-changed")[0].args.getBool(CString("is-cancelled")));
    EXPECT_EQ(windows.windowCount(), before) << "the native window is gone at once";
    pump();
    EXPECT_EQ(object(boardName), nullptr);
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"qQ1"});
}

TEST_F(TextViewPopupTest, AListWhoseResultOrReclickClosesItsOwnWindowGoesOnUntilTheEventReturns) {
    setValues({"Alpha", "Beta", "Gamma"});
    CView* opener = openerView();
    ASSERT_NO_FATAL_FAILURE(pingOn(opener, "popup-result"));
    const int before = windows.windowCount();
    // Opens the list and returns it laid out, with a command on "mouse-release" that shows whether
    // the list's own event ran to its end. A second call is possible once the first pop-up is
    // closed and pumped.
    auto open = [&]() -> CTextView* {
        CAttrList args;
        args.setText(CString("popup-tag"), CString("test:popup-list"));
        CError e = opener->runEvent(CString("popup-toggle"), &args);
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
        pump();
        CView* popup = popupOf(opener);
        EXPECT_NE(popup, nullptr);
        if (popup == nullptr)
            return nullptr;
        EXPECT_EQ(windows.windowCount(), before + 1);
        auto* list = dynamic_cast<CTextView*>(popup->findChild(CString("list")));
        EXPECT_NE(list, nullptr);
        if (list != nullptr) {
            // The pop-up has a root view of its own, so its layout is updated there. After that
            // the paragraphs have positions to click at.
            CError l = CViewArea::update(list->rootView()->area());
            EXPECT_EQ(l, nullptr);
            l.drop();
            pingOn(list, "mouse-release");
        }
        return list;
    };

    // A new item: the result reaches the opener, whose handling closes the
    // pop-up; the list's release goes on (timer check, its commands).
    CTextView* list = open();
    ASSERT_NE(list, nullptr);
    std::string name = narrow(list->rootView()->fullName());
    heard().clear();
    // The handling of the result closes the pop-up while the list is still inside its own release
    // event. The list must stay alive until the event returns, and its tree goes at the pump.
    ASSERT_EQ(mouse(list, "mouse-move", 1), nullptr);
    ASSERT_EQ(mouse(list, "mouse-release", 1), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"ear ping", "ear ping"})) << "the opener's, then the list's";
    EXPECT_EQ(windows.windowCount(), before);
    EXPECT_NE(object(name), nullptr) << "released only after the event";
    pump();
    EXPECT_EQ(object(name), nullptr);

    // The selected item again: "close-window" on the list's own window, then
    // the click-to-edit timer is made on the closing list and its commands run.
    list = open();
    ASSERT_NE(list, nullptr);
    name = narrow(list->rootView()->fullName());
    // The selection is made directly, so the click that follows is already a repeated one and no
    // result is sent.
    list->wrapper()->setSelectedParagraph(2);
    heard().clear();
    ASSERT_EQ(mouse(list, "mouse-move", 2), nullptr);
    ASSERT_EQ(mouse(list, "mouse-release", 2), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{"ear ping"}) << "no result; the list's command ran";
    EXPECT_NE(list->editBoxTimer(), nullptr);
    EXPECT_EQ(windows.windowCount(), before);
    pump();
    EXPECT_EQ(object(name), nullptr) << "the list and its timer went with the window";
}

TEST_F(TextViewPopupTest, TheWheelOverAScrollableListScrollsItAndMovesTheHover) {
    CObject* made = nullptr;
    CError e = object("ui.main.box")->createChild(made, CString("test:scroll-list"), CString("scroll"), true);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    auto* v = dynamic_cast<CTextView*>(made);
    ASSERT_NE(v, nullptr);
    // Ten paragraphs do not fit into the list, so there is something to scroll.
    setParagraphs(v, {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"});
    ASSERT_NO_FATAL_FAILURE(layout());
    ASSERT_NO_FATAL_FAILURE(layout());
    ASSERT_NO_FATAL_FAILURE(pingOn(v, "mouse-wheel"));
    const double offsetBefore = v->attributes().getDouble(CString("offset-y"));
    const auto [x, y] = at(v, 1);
    const CAreaRect& r = v->area()->totalRect();
    // The native pointer is placed as well, because after scrolling the view looks up the
    // paragraph under the pointer's real position and no event supplies one.
    windows.movePointer(int(r.x + x), int(r.y + y));
    windows.pump();
    ASSERT_EQ(mouse(v, "mouse-move", 1), nullptr);
    EXPECT_EQ(v->wrapper()->hoveredParagraph, 1);

    CAttrList wheel;
    // A negative delta scrolls down. The pointer rests, the text moves up beneath it, and a later
    // paragraph than 1 comes to lie under it.
    wheel.getOrAdd(CString("delta")).setDouble(-1.0);
    ASSERT_EQ(v->runEvent(CString("mouse-wheel"), &wheel), nullptr);
    EXPECT_GT(v->attributes().getDouble(CString("offset-y")), offsetBefore) << "scrolled down";
    EXPECT_GT(v->wrapper()->hoveredParagraph, 1) << "the hover follows the text under the pointer";
    EXPECT_TRUE(events("ping").empty()) << "the wheel runs no command of the text view";
}

TEST_F(TextViewPopupTest, AutoClickReachesOnlyTextViewsOfItsOwnUnblockedWindow) {
    CTextView* v = list({{"is-click-through", "false"}});
    setParagraphs(v, {"a", "b", "c"});
    ASSERT_NO_FATAL_FAILURE(layout());
    const auto [x, y] = at(v, 1);
    const CAreaRect& r = v->area()->totalRect();
    // Auto-click takes the pointer's position from the shared data and not from event arguments.
    // It is set over paragraph 1 for the whole test, so the result depends just on which window
    // ticks.
    shared()->hidInfo().x = r.x + x;
    shared()->hidInfo().y = r.y + y;
    // From an unarmed delay at a clock past the first second, the first
    // tick arms the delay and the second clicks.
    auto tick = [](CWindowRenderer* w) {
        setUiTime(10.0);
        // Setting the time back to 0 makes each use start from an unarmed delay, whatever the
        // window did before.
        w->nextAutoClickTime = 0.0;
        for (int i = 0; i < 2; ++i) {
            CError e = w->runEventNoArgs(CString("auto-click-timer"));
            ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        }
    };

    // Another window's timer (a pop-up's) leaves the main window's views alone.
    CView* opener = openerView();
    setValues({"x"});
    CAttrList args;
    args.setText(CString("popup-tag"), CString("test:popup-list"));
    ASSERT_EQ(opener->runEvent(CString("popup-toggle"), &args), nullptr);
    pump();
    auto* popupWindow = dynamic_cast<CWindowRenderer*>(editor->resolvePath(opener->openedWindowName()));
    ASSERT_NE(popupWindow, nullptr);
    ASSERT_NO_FATAL_FAILURE(tick(popupWindow));
    EXPECT_EQ(v->wrapper()->selectedParagraph, -1);

    // A blocked window sends none.
    window()->setAttr(CString("is-blocked"), CString("true"), true).drop();
    ASSERT_NO_FATAL_FAILURE(tick(window()));
    EXPECT_EQ(v->wrapper()->selectedParagraph, -1);

    window()->setAttr(CString("is-blocked"), CString("false"), true).drop();
    // The same two ticks as before now select, which shows that the block was what held them back.
    ASSERT_NO_FATAL_FAILURE(tick(window()));
    EXPECT_EQ(v->wrapper()->selectedParagraph, 1) << "the pressed window's own text view";
}

// --- Auto-scroll text view ------------------------------------------------------------------------------

class AutoScrollTest : public TextViewInputTest {
protected:
    // Made from its template below "ui.main" by SetUp and released with the tree. Its timer exists
    // just while the text is being followed or glides back.
    CTextViewAutoScroll* label = nullptr;

    void SetUp() override {
        TextViewInputTest::SetUp();
        CObject* made = nullptr;
        CError e = object("ui.main")->createChild(made, CString("test:autoscroll-label"), CString("label"), true);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        label = dynamic_cast<CTextViewAutoScroll*>(made);
        ASSERT_NE(label, nullptr);
        ASSERT_NO_FATAL_FAILURE(layout());
    }
    void setTextWidth(int chars) {
        // The font is 6 pixels wide per character, so 50 characters make 300 pixels. The layout
        // pass afterwards recalculates the overflow.
        label->setAttr(CString("title"), CString(std::string(size_t(chars), 'x').c_str()), true).drop();
        ASSERT_NO_FATAL_FAILURE(layout());
    }
    void moveTo(double x) {
        // The x is in pixels of the view. The target is its share of the width: 150 of 200 gives
        // 0.75.
        CAttrList args;
        args.getOrAdd(CString("x")).setDouble(x);
        args.getOrAdd(CString("y")).setDouble(5.0);
        ASSERT_EQ(label->runEvent(CString("mouse-move"), &args), nullptr);
    }
    void tick(int count) {
        // Stops early when the view has dropped its timer, so the count is an upper limit. The
        // timer is asked for again on each turn, as a tick can end it.
        for (int i = 0; i < count && label->autoScrollTimer() != nullptr; ++i)
            ASSERT_EQ(label->autoScrollTimer()->notify(CString("tick")), nullptr);
    }
    // Returns a copy, so the rectangle stays valid when a later tick or layout pass changes the
    // draw slots.
    CAreaRect textClip() { return label->drawSlots()[label->textDrawSlot()]->rect; }
};

TEST_F(AutoScrollTest, ThePointerSlidesTheTextAndTheArrowsFollowTheHiddenSides) {
    ASSERT_NO_FATAL_FAILURE(setTextWidth(50)); // 300 pixels in 200
    EXPECT_DOUBLE_EQ(label->overflow(), 100.0);
    EXPECT_TRUE(label->isRightArrowShown()) << "text hidden on the right at rest";
    EXPECT_FALSE(label->isLeftArrowShown());

    ASSERT_EQ(label->runEventNoArgs(CString("mouse-enter")), nullptr);
    ASSERT_NE(label->autoScrollTimer(), nullptr);
    ASSERT_NO_FATAL_FAILURE(moveTo(150.0));
    EXPECT_DOUBLE_EQ(label->scrollTarget(), 0.75);
    bool rightHidden = false;
    // The position glides to its target in small steps. The right arrow must be shown on every
    // step below 0.7 and be gone on the first step that reaches it.
    for (int i = 0; i < 400; ++i) {
        ASSERT_NO_FATAL_FAILURE(tick(1));
        if (label->scrollPosition() >= 0.7 && !rightHidden) {
            EXPECT_FALSE(label->isRightArrowShown()) << "hidden once the position reaches 0.7";
            rightHidden = true;
        } else if (label->scrollPosition() < 0.7) {
            EXPECT_TRUE(label->isRightArrowShown());
        }
    }
    EXPECT_NEAR(label->scrollPosition(), 0.75, 1e-9);
    // Position and offset are not proportional: at 0.75 the text has moved 90 of its 100 hidden
    // pixels and not 75.
    EXPECT_NEAR(label->textOffsetX(), -90.0, 1e-6);
    EXPECT_TRUE(label->isLeftArrowShown());
    EXPECT_FALSE(label->isRightArrowShown());
    const CAreaRect& total = label->area()->totalRect();
    CAreaRect clip = textClip();
    // The visible text starts 11 pixels further right to leave room for the left arrow: 200 - 11 =
    // 189 pixels remain. With the right arrow the start stays and 12 pixels are taken from the
    // width, leaving 188.
    EXPECT_DOUBLE_EQ(clip.x, total.x + 11.0);
    EXPECT_DOUBLE_EQ(clip.width, 200.0 - 11.0);

    // At the left edge: offset 0, only the right arrow, clipped 12 pixels short.
    ASSERT_NO_FATAL_FAILURE(moveTo(0.0));
    ASSERT_NO_FATAL_FAILURE(tick(400));
    EXPECT_NEAR(label->textOffsetX(), 0.0, 1e-12);
    EXPECT_FALSE(label->isLeftArrowShown());
    EXPECT_TRUE(label->isRightArrowShown());
    clip = textClip();
    EXPECT_DOUBLE_EQ(clip.x, total.x);
    EXPECT_DOUBLE_EQ(clip.width, 200.0 - 12.0);
}

TEST_F(AutoScrollTest, AnOverflowOfOnePixelSlidesWithoutArrowsAndAFittingTextNeverMoves) {
    label->setAttr(CString("width"), CString("197"), true).drop();
    // 33 characters of 6 pixels make 198, one more than the view's 197, the smallest overflow
    // possible in whole pixels.
    ASSERT_NO_FATAL_FAILURE(setTextWidth(33)); // 198 pixels in 197
    EXPECT_DOUBLE_EQ(label->overflow(), 1.0);
    ASSERT_EQ(label->runEventNoArgs(CString("mouse-enter")), nullptr);
    ASSERT_NO_FATAL_FAILURE(moveTo(197.0));
    ASSERT_NO_FATAL_FAILURE(tick(300));
    EXPECT_NEAR(label->textOffsetX(), -1.0, 1e-9) << "the text slides";
    EXPECT_FALSE(label->isLeftArrowShown());
    EXPECT_FALSE(label->isRightArrowShown());

    // A text that fits: offset back to 0 at once, no arrow, no slide.
    ASSERT_NO_FATAL_FAILURE(setTextWidth(10));
    EXPECT_DOUBLE_EQ(label->overflow(), 0.0);
    EXPECT_DOUBLE_EQ(label->textOffsetX(), 0.0);
    ASSERT_NO_FATAL_FAILURE(moveTo(197.0));
    ASSERT_NO_FATAL_FAILURE(tick(50));
    EXPECT_DOUBLE_EQ(label->textOffsetX(), 0.0);
    EXPECT_FALSE(label->isRightArrowShown());
}

TEST_F(AutoScrollTest, LeavingStopsTheTimerAtTick66AndComingBackFollowsAgain) {
    ASSERT_NO_FATAL_FAILURE(setTextWidth(50));
    // Counted before the pointer enters, to compare with the count after sliding, stopping and a
    // further area update.
    const int32_t slots = label->drawSlots().count();
    ASSERT_EQ(label->runEventNoArgs(CString("mouse-enter")), nullptr);
    ASSERT_NO_FATAL_FAILURE(moveTo(200.0));
    ASSERT_NO_FATAL_FAILURE(tick(1000));
    EXPECT_NEAR(label->scrollPosition(), 1.0, 1e-12);

    // Leaving just asks for the stop. The timer keeps running for the glide back and ends itself,
    // which takes 66 ticks from the far right position.
    ASSERT_EQ(label->runEventNoArgs(CString("mouse-exit")), nullptr);
    EXPECT_TRUE(label->isStopRequested());
    int ticks = 0;
    // The limit of 200 keeps the test from hanging if the timer fails to stop.
    while (label->autoScrollTimer() != nullptr && ticks < 200) {
        ASSERT_NO_FATAL_FAILURE(tick(1));
        ++ticks;
    }
    EXPECT_EQ(ticks, 66);
    EXPECT_FALSE(label->isStopRequested());
    platform::Dispatcher::current().pump();
    EXPECT_EQ(label->findChild(CString("auto-scroll-timer")), nullptr) << "released through its owner";

    // Leave, come back during the glide: the pointer is followed again.
    ASSERT_EQ(label->runEventNoArgs(CString("mouse-enter")), nullptr);
    ASSERT_NO_FATAL_FAILURE(moveTo(200.0));
    ASSERT_NO_FATAL_FAILURE(tick(200));
    ASSERT_EQ(label->runEventNoArgs(CString("mouse-exit")), nullptr);
    ASSERT_NO_FATAL_FAILURE(tick(5));
    // The address is kept to show that coming back takes over the running timer and withdraws the
    // stop request, instead of starting a second timer beside it.
    CObject* timer = label->autoScrollTimer();
    ASSERT_EQ(label->runEventNoArgs(CString("mouse-enter")), nullptr);
    EXPECT_EQ(label->autoScrollTimer(), timer) << "the running timer is kept";
    EXPECT_FALSE(label->isStopRequested());
    ASSERT_NO_FATAL_FAILURE(moveTo(200.0));
    ASSERT_NO_FATAL_FAILURE(tick(300));
    EXPECT_NE(label->autoScrollTimer(), nullptr);
    EXPECT_NEAR(label->scrollPosition(), 1.0, 1e-9);

    // The clip slot was added once and is kept through layout passes.
    label->handleViewAreaUpdate(label->area()->totalRect(), label->area()->clipRect()).drop();
    EXPECT_EQ(label->drawSlots().count(), slots);
    EXPECT_NE(label->textDrawSlot(), label->baseSlotIndex());
}

} // namespace
} // namespace c_text_view_input_test
