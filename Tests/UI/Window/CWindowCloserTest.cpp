// Window closing on the Offscreen window layer: the window closer's queues
// (completion, denies, failing and missing views, the requester's errors
// with their exact trails, re-entrant releases), the window object's
// "close-window", "perform-close-window" and "close-app" (close buttons,
// windows and pop-ups inside the closing window, the pop-up record and its
// opener, editors inside the host's window), the view's answers, and the
// host's teardown of an editor with everything in flight.
//
// "test:close-view" records the "pre-close-window" it is asked (and answers
// at once, later, with a deny, or fails, as its test sets) and the
// "popup-closed" it receives. "test:requester" records
// "perform-close-window", "confirm-close-window" and "deny-close-window",
// and can fail or run a hook.
#include "UI/Window/CWindowCloser.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/View/CView.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
// The test resources are defined elsewhere. SetUp registers them before it loads the editor
// document.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_window_closer_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using Lines = std::vector<std::string>;

// These paths serve both to look the objects up and as the context that closes a line of an error
// trail.
constexpr const char* kCloser = "ui.window-shared-data.window-closer";
constexpr const char* kShared = "ui.window-shared-data";

// Confirm and Deny answer while the view is still being asked. Later gives no answer until the
// test sends one, and Fail returns an error without having answered.
enum class Answer { Confirm, Later, Deny, Fail };

/// What the test objects record and how they behave.
struct Script {
    // One list for all test objects, so it also shows the order in which different objects were
    // called.
    Lines trace;
    std::map<std::string, Answer> answers;    // by short name; Confirm when absent
    std::map<std::string, CAttrList> held;    // "pre-close-window" arguments of views that answer later
    std::set<std::string> failingPopupClosed; // short names
    std::function<void()> onPerform;
    bool failPerform = false;
};

// A single script is shared by every test object, since their handlers have no link to the
// fixture. SetUp and TearDown put a fresh one in its place.
Script& script() {
    static Script s;
    return s;
}

/// The full name without the leading "ui.".
std::string shortName(const CObject* object) {
    // "ui.main.a" becomes "main.a", while a name that does not begin with "ui." is returned
    // unchanged.
    std::string name = narrow(object->fullName());
    return name.rfind("ui.", 0) == 0 ? name.substr(3) : name;
}

// A leading "@id " in the message does not appear in the error's text: "@id perform failed" is
// later compared as "perform failed".
CError testError(const char* message) {
    return makeError(nullptr, "Tests/UI/Close", 1, CString::empty(), CString(message));
}

struct CloseView : CView {
    // The question is recorded before the answer is chosen, so the trace shows a view as asked
    // even when it fails. A view that the script does not name confirms.
    CError onPreCloseWindow(CAttrList* args) override {
        const std::string name = shortName(this);
        script().trace.push_back("ask " + name + " q" + std::to_string(args->getInt(CString("queue-id"))));
        auto it = script().answers.find(name);
        switch (it != script().answers.end() ? it->second : Answer::Confirm) {
        case Answer::Confirm:
            // Nothing may follow this call. The confirmation can complete the queue and run a
            // requester that releases this very view before the call returns.
            return CView::onPreCloseWindow(args);
        case Answer::Later:
            // Keeps a copy, because the list belongs to the caller and the answer is sent after
            // this call has ended.
            script().held[name] = *args;
            return nullptr;
        case Answer::Deny:
            return answerCloseWindow(args, false);
        case Answer::Fail:
            return testError("@id pre-close failed");
        }
        return nullptr;
    }
    // The trace line is written before the failure is decided, so a refusing opener is still seen
    // as having been told.
    CError onPopupClosed() override {
        const std::string name = shortName(this);
        script().trace.push_back("popup-closed " + name);
        return script().failingPopupClosed.count(name) ? testError("@id popup-closed failed") : nullptr;
    }
};

// Records first, then runs the hook, then fails if asked to. A hook that looks at the trace
// therefore already finds this "perform" line in it.
CError performEntry(CObject* object) {
    script().trace.push_back("perform " + shortName(object));
    if (script().onPerform)
        script().onPerform();
    return script().failPerform ? testError("@id perform failed") : nullptr;
}

// One body serves both answers. The two instances are distinct functions of the same type, which
// lets requesterRecord list them side by side; a line reads "deny q3 ui.main.b".
template <bool Confirm>
CError answerEntry(CObject*, CAttrList* args) {
    script().trace.push_back(std::string(Confirm ? "confirm" : "deny") + " q" +
                             std::to_string(args->getInt(CString("queue-id"))) + " " +
                             narrow(args->getText(CString("window"))));
    return nullptr;
}

// Made once and kept for the whole process, as the class registration goes on pointing to it.
// "perform-close-window" takes no arguments, while the two answers carry the queue id and the
// window name.
CObjectClassRecord* requesterRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CObject::registerEvents(r);
        CEventHandlerEntry& perform = r->eventHandlerAt(CString("perform-close-window"));
        perform.handler = &performEntry;
        perform.takesArguments = 0;
        for (auto [name, handler] : {std::pair{"confirm-close-window", &answerEntry<true>},
                                     std::pair{"deny-close-window", &answerEntry<false>}}) {
            CEventHandlerEntry& e = r->eventHandlerAt(CString(name));
            e.handlerWithArgs = handler;
            e.takesArguments = 1;
        }
        return r;
    }();
    return record;
}

// The events of CView are enough, because CloseView changes the behaviour by overriding the
// virtual methods that the handlers of CView call.
CObjectClassRecord* closeViewRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CView::registerEvents(r);
        return r;
    }();
    return record;
}

/// A window object that stays in the shared data's list when it goes.
struct StickyWindow : CWindowRenderer {
    // Destroys the native window but calls the detach of CObject directly, passing over the one of
    // CWindowRenderer. The shared list thus keeps a name that no longer resolves, the state one
    // test below needs.
    void detach() override {
        destroyWindow(false);
        CObject::detach();
    }
};

CObjectClassRecord* stickyWindowRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CWindowRenderer::registerEvents(r);
        return r;
    }();
    return record;
}

// Builds the arguments that a view sends with its answer, so a test can speak to the closer
// directly and with wrong values as well.
CAttrList answerArgs(int32_t queueId, const CString& window) {
    CAttrList args;
    args.setInt(CString("queue-id"), queueId);
    args.setText(CString("window"), window);
    return args;
}

// Copies the text out before the error is dropped. A null error gives no lines, so comparing with
// Lines{} means success.
Lines takeLines(CError error) {
    Lines lines = errorLines(error);
    error.drop();
    return lines;
}

std::string at(const char* source, int line, const std::string& context = "") {
    return std::string(source) + "( " + std::to_string(line) + (context.empty() ? " )" : " ) // " + context);
}

// --- Fixture -----------------------------------------------------------------------------

class CloseTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // The window system is shared by all tests, so leaks are found by comparing with the count
    // from before the document was loaded, not with zero.
    int windowsBefore = 0;

    void SetUp() override {
        // Has to be in place before the library starts and the document opens its windows. The
        // desktop and monitor are set anew because the shared system may still hold those of
        // another test.
        platform::setWindowSystem(&windows);
        windows.setDesktop(platform::Rect{0, 0, 1920, 1080});
        windows.clearMonitors();
        windows.addMonitor(platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 0, 1920, 1080});
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-close-XXXXXX"));
        setDebugLogPath(nullptr);
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(CObject::registerCreator("test:close-view", &createObjectOf<CloseView>, closeViewRecord()), nullptr);
        ASSERT_EQ(CObject::registerCreator("test:requester", &createObjectOf<CObject>, requesterRecord()), nullptr);
        ASSERT_EQ(CObject::registerCreator("test:sticky-window", &createObjectOf<StickyWindow>, stickyWindowRecord()),
                  nullptr);
        // Messages left by an earlier test are handled before the windows are counted, since they
        // could still destroy some.
        platform::Dispatcher::current().pump();
        windowsBefore = windows.windowCount();
        script() = Script{};

        CError e = CApplication::instance()->initRootObject(editor, CString("CloseDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(closer(), nullptr);
        ASSERT_TRUE(window("main")->isWindowOpen);
        // Loading the document leaves log lines and window calls of its own; clearing them lets a
        // test check only what it caused.
        log.clear();
        windows.clearCalls();
    }
    // The tree goes before the count is compared, because its objects own the windows. The fresh
    // script then drops hooks and held arguments, and the library and window system stay until the
    // last messages are handled. A test that released the tree itself must have set editor to
    // null.
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        EXPECT_EQ(windows.windowCount(), windowsBefore) << "every native window is destroyed";
        script() = Script{};
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    // Null both when nothing is found at the path and when the object there has another type, so
    // the result can be tested for existence as well.
    template <class T>
    T* object(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    // Looked up anew on each call and not stored, so after the closer is released this returns
    // null instead of a stale pointer.
    CWindowCloser* closer() { return object<CWindowCloser>(kCloser); }
    CWindowSharedData* shared() { return object<CWindowSharedData>(kShared); }
    CloseView* view(const std::string& name) { return object<CloseView>("ui." + name); }
    /// The window object of the root view `root` (short name).
    CWindowRenderer* window(const std::string& root) {
        return object<CWindowRenderer>("ui." + root + ".window-renderer");
    }

    /// Opens a window from a template below the view `opener` (short name).
    CWindowRenderer* open(const std::string& opener, const char* tmpl, const std::string& name,
                          std::vector<std::pair<const char*, std::string>> attributes = {}) {
        // The attributes are collected first and handed over with the creation, so the window
        // already has them when it opens.
        CAttrList pending;
        for (const auto& [key, value] : attributes)
            pending.setText(CString(key), CString(value.c_str()));
        CObject* made = nullptr;
        CError e = view(opener)->createChild(made, CString(tmpl), CString(name.c_str()), true, &pending);
        // The text after the check is evaluated only when the check fails, so the first line is
        // not read from a null error.
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
        // The new window lies below its opener: opener "main.opener" and name "pop" lead to
        // "ui.main.opener.pop.window-renderer".
        CWindowRenderer* w = window(opener + "." + name);
        EXPECT_NE(w, nullptr);
        if (w != nullptr) {
            EXPECT_TRUE(w->isWindowOpen);
        }
        return w;
    }
    /// Opens a pop-up from `opener` (the shared data records it).
    CWindowRenderer* openPopup(const std::string& opener, const std::string& name, bool modal = false) {
        return open(opener, "test:popup", name,
                    {{"opener", "ui." + opener}, {"is-modal-window", modal ? "true" : "false"}});
    }

    /// A queue of the given entries (short names) for the requester; not
    /// started.
    int32_t queue(std::vector<std::string> entries, const char* requester = "ui.requester") {
        // Only records who is to be asked and who wants the answer. No view hears of it until
        // startQueue, so a test can still set up its answers after this call.
        const int32_t id = closer()->createQueue(CString(requester));
        for (const std::string& e : entries)
            closer()->addQueueWindow(id, CString(("ui." + e).c_str()));
        return id;
    }
    /// The answered and confirmed flags of a queue ("-" not answered, "y"
    /// confirmed, "n" denied); "gone" without a queue.
    std::string flags(int32_t id) {
        // The queue is looked up by id each time, as answers may remove it. With the first entry
        // confirmed, the second denied and the third still waiting, the result is "yn-".
        const CWindowCloser::Queue* q = closer()->findQueue(id);
        if (q == nullptr)
            return "gone";
        std::string out;
        for (int32_t i = 0; i < q->entryNames.count(); ++i)
            out += !q->answered[i] ? '-' : q->confirmed[i] ? 'y' : 'n';
        return out;
    }
    Lines run(CObject* target, const char* event) { return takeLines(target->runEventNoArgs(CString(event))); }
    // The list is taken by value, so anything the handler writes into it stays invisible to the
    // test.
    Lines run(CObject* target, const char* event, CAttrList args) {
        return takeLines(target->runEvent(CString(event), &args));
    }
    /// Answers a view's held "pre-close-window".
    Lines answerLater(const std::string& name, bool confirm) {
        // The view has to be asked with Answer::Later first. Otherwise the lookup creates an empty
        // list that names no closer to answer to.
        return takeLines(view(name)->answerCloseWindow(&script().held[name], confirm));
    }
    // Goes by the handle alone, so it also works after the window object has been released.
    bool nativeAlive(platform::WindowHandle h) {
        platform::OffscreenWindowSystem::WindowInfo info;
        return h != 0 && windows.windowInfo(h, info);
    }
    // Matches any part of a call, so the text must be specific: "destroy 1" would also count
    // "destroy 12".
    int countCalls(const std::string& part) const {
        int n = 0;
        for (const std::string& c : windows.calls())
            n += c.find(part) != std::string::npos;
        return n;
    }
    void pump() { platform::Dispatcher::current().pump(); }
    Lines& trace() { return script().trace; }
};

// --- The closer's class record and place ---------------------------------------------------

TEST_F(CloseTest, TheCloserRecordHoldsItsTwoAnswersAndTheProductDocumentMakesIt) {
    const CObjectClassRecord* record = closer()->classRecord();
    ASSERT_NE(record, nullptr);
    Lines events;
    // Collects the names in the order in which the record iterates over them. The list includes
    // "release-child-bridged", which comes from the base class.
    for (auto it = record->eventHandlers().begin(); !it.atEnd(); it.next())
        events.push_back(narrow(it->key));
    EXPECT_EQ(events, (Lines{"confirm-close-window", "deny-close-window", "release-child-bridged"}));
    EXPECT_TRUE(record->attrHandlers().isEmpty());

    CObject* product = nullptr;
    CError e = library.loadEditorDocument(product);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    auto* productShared = dynamic_cast<CWindowSharedData*>(product->resolvePath(CString(kShared)));
    ASSERT_NE(productShared, nullptr);
    CWindowCloser* productCloser = productShared->windowCloser().getOrNull();
    EXPECT_NE(productCloser, nullptr);
    EXPECT_EQ(productCloser, product->resolvePath(CString(kCloser)));
    // This second tree is unknown to TearDown, so it has to be released here or its windows would
    // spoil the count.
    CObject::releaseTree(product);
}

// --- The closer's queues -----------------------------------------------------------------

TEST_F(CloseTest, AnEmptyQueueCompletesWhenStartedAndIdsAreNeverReused) {
    const int32_t first = queue({});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(closer()->startQueue(first), nullptr);
    EXPECT_EQ(trace(), Lines{"perform requester"});
    EXPECT_EQ(closer()->queueCount(), 0);
    EXPECT_EQ(queue({}), 2) << "the id of a finished queue is not handed out again";
    EXPECT_EQ(closer()->startQueue(77), nullptr) << "an id without a queue asks nobody";
    EXPECT_EQ(trace(), Lines{"perform requester"});
    EXPECT_EQ(closer()->queueCount(), 1) << "queue 2 was never started";
}

TEST_F(CloseTest, ThreeConfirmingViewsCompleteTheQueueOnceDuringTheLastConfirmation) {
    const int32_t id = queue({"main.a", "main.b", "main.c"});
    std::string seenAtPerform;
    // The hook runs inside the last confirmation. "gone after 4" means that the queue no longer
    // exists while the trace holds three asks and the perform line.
    script().onPerform = [&] { seenAtPerform = flags(id) + " after " + std::to_string(trace().size()); };
    EXPECT_EQ(closer()->startQueue(id), nullptr);
    EXPECT_EQ(trace(), (Lines{"ask main.a q1", "ask main.b q1", "ask main.c q1", "perform requester"}));
    EXPECT_EQ(seenAtPerform, "gone after 4") << "removed before the requester runs, inside the third ask";
}

TEST_F(CloseTest, DeniesRemoveAQueueOnceItCanNeverComplete) {
    // A deny from the first entry: gone at once, later entries not asked.
    script().answers = {{"main.a", Answer::Deny}};
    // The first entry settles it: with no earlier entry waiting, the deny removes the queue inside
    // the ask, and startQueue stops before it reaches the second view.
    int32_t id = queue({"main.a", "main.b"});
    EXPECT_EQ(closer()->startQueue(id), nullptr);
    EXPECT_EQ(trace(), Lines{"ask main.a q1"});
    EXPECT_EQ(flags(id), "gone");

    // A deny from the second entry while the first waits keeps the queue;
    // answers of the others cannot complete it, and the last one removes it.
    trace().clear();
    script().answers = {{"main.a", Answer::Later}, {"main.b", Answer::Deny}, {"main.c", Answer::Later}};
    id = queue({"main.a", "main.b", "main.c"});
    EXPECT_EQ(closer()->startQueue(id), nullptr);
    EXPECT_EQ(trace(), (Lines{"ask main.a q2", "ask main.b q2", "ask main.c q2"}));
    // The third view was asked although the second had already denied, because the queue still
    // existed while the first was waiting.
    EXPECT_EQ(flags(id), "-n-");
    EXPECT_EQ(answerLater("main.a", true), Lines{});
    EXPECT_EQ(flags(id), "yn-");
    EXPECT_EQ(answerLater("main.c", true), Lines{});
    EXPECT_EQ(flags(id), "gone") << "every entry answered, one denied";
    EXPECT_EQ(trace().size(), 3u) << "the requester never hears of it";
}

TEST_F(CloseTest, AnswersThatNameNoEntryChangeNothingAndASecondAnswerReplacesTheFirst) {
    script().answers = {{"main.a", Answer::Later}, {"main.b", Answer::Later}};
    const int32_t id = queue({"main.a", "main.b"});
    ASSERT_EQ(closer()->startQueue(id), nullptr);
    // The same name in 16-bit characters, used below to show that entries are matched by their
    // text and not by how it is stored.
    CString wideB("ui.main.b");
    wideB.makeWide();
    struct Case {
        const char* what;
        std::optional<CAttrList> args;
    };
    // None of these answers finds an entry. Without arguments the queue id reads as 0, which no
    // queue has because ids start at 1.
    const Case cases[] = {
        {"unknown queue id", answerArgs(99, CString("ui.main.a"))},
        {"no entry of that name", answerArgs(id, CString("ui.main.c"))},
        {"names are case-sensitive", answerArgs(id, CString("UI.main.a"))},
        {"no arguments (queue id 0)", std::nullopt},
    };
    for (const Case& c : cases) {
        const Lines lines =
            c.args ? run(closer(), "confirm-close-window", *c.args) : run(closer(), "confirm-close-window");
        EXPECT_EQ(lines, Lines{}) << c.what;
        EXPECT_EQ(flags(id), "--") << c.what;
    }
    // A deny of the second entry, replaced by a confirmation given in 16-bit
    // characters; the first entry's confirmation then completes the queue.
    EXPECT_EQ(run(closer(), "deny-close-window", answerArgs(id, CString("ui.main.b"))), Lines{});
    EXPECT_EQ(flags(id), "-n");
    EXPECT_EQ(run(closer(), "confirm-close-window", answerArgs(id, wideB)), Lines{});
    EXPECT_EQ(flags(id), "-y");
    EXPECT_EQ(answerLater("main.a", true), Lines{});
    EXPECT_EQ(flags(id), "gone");
    EXPECT_EQ(trace().back(), "perform requester");
}

TEST_F(CloseTest, AViewThatFailsToAnswerDropsTheQueueQuietly) {
    script().answers = {{"main.b", Answer::Fail}};
    const int32_t id = queue({"main.a", "main.b", "main.c"});
    // The error of the second view does not come back from startQueue. The queue is removed
    // instead, the third view is not asked and the requester hears nothing.
    EXPECT_EQ(closer()->startQueue(id), nullptr);
    EXPECT_EQ(trace(), (Lines{"ask main.a q1", "ask main.b q1"}));
    EXPECT_EQ(flags(id), "gone");
    EXPECT_EQ(log.count(), 0) << "nothing is reported";
}

TEST_F(CloseTest, AnEntryThatIsNoViewStopsTheStartWithTheLookupError) {
    struct Case {
        const char* entry;
        Lines lines;
    };
    // The two ways for an entry to be unusable: an object that exists but is no view, and a name
    // that leads nowhere. The trails differ only in the line of the lookup.
    const Case cases[] = {
        {"plain",
         {"Incompatible type of object 'ui.plain' ('ui.plain')", at("Sources/UI/../Core/CObject", 693, kCloser),
          at("Sources/UI/CWindowCloser", 41, kCloser)}},
        {"main.gone",
         {"Unable to find object 'ui.main.gone' ('ui.main.gone')", at("Sources/UI/../Core/CObject", 684, kCloser),
          at("Sources/UI/CWindowCloser", 41, kCloser)}},
    };
    for (const Case& c : cases) {
        trace().clear();
        const int32_t id = queue({"main.a", c.entry, "main.c"});
        EXPECT_EQ(takeLines(closer()->startQueue(id)), c.lines) << c.entry;
        EXPECT_EQ(trace(), Lines{"ask main.a q" + std::to_string(id)}) << "no later entry is asked";
        EXPECT_EQ(flags(id), "gone") << "a queue that can never complete is not kept";
    }
}

TEST_F(CloseTest, RequesterErrorsCarryTheirPositionsAndAMissingRequesterKeepsTheQueue) {
    const std::string handlerEnd = at("Sources/Core/CObject", 492, kCloser);
    // The requester cannot be found: the queue stays until answered again.
    script().answers = {{"main.a", Answer::Later}};
    int32_t id = queue({"main.a"}, "ui.nobody");
    // The view holds back its answer, so the start succeeds; the missing requester is noticed only
    // when the queue tries to complete.
    ASSERT_EQ(closer()->startQueue(id), nullptr);
    const Lines notFound{"Unable to find object 'ui.nobody' ('ui.nobody')",
                         at("Sources/UI/../Core/CObject", 684, kCloser), at("Sources/UI/CWindowCloser", 156, kCloser)};
    // The lookup error is the same for both kinds of answer. What follows it differs, because a
    // confirmation and a deny reach the completion check from different lines.
    Lines expected = notFound;
    for (const std::string& l :
         {at("Sources/UI/CWindowCloser", 83, kCloser), at("Sources/UI/CWindowCloser", 36), handlerEnd})
        expected.push_back(l);
    EXPECT_EQ(run(closer(), "confirm-close-window", answerArgs(id, CString("ui.main.a"))), expected);
    // The confirmation was stored before the requester was looked up, so the failure leaves an
    // answered entry that needs only another check.
    EXPECT_EQ(flags(id), "y");
    // A deny naming no entry checks the queue too.
    expected = notFound;
    for (const std::string& l :
         {at("Sources/UI/CWindowCloser", 104, kCloser), at("Sources/UI/CWindowCloser", 37), handlerEnd})
        expected.push_back(l);
    EXPECT_EQ(run(closer(), "deny-close-window", answerArgs(id, CString("ui.main.zz"))), expected);
    EXPECT_EQ(flags(id), "y");
    // The requester appears; the next answer completes the queue.
    CObject* made = nullptr;
    ASSERT_EQ(object<CObject>("ui")->createChild(made, CString("test:requester"), CString("nobody"), false), nullptr);
    // The same answer is sent again. It changes no flag, but it makes the closer check the queue
    // once more, and this time the requester is found.
    EXPECT_EQ(run(closer(), "confirm-close-window", answerArgs(id, CString("ui.main.a"))), Lines{});
    EXPECT_EQ(trace().back(), "perform nobody");
    EXPECT_EQ(flags(id), "gone");

    // A failing "perform-close-window": the queue is already gone.
    script().failPerform = true;
    id = queue({"main.b"});
    // Setting the answer after queue() is early enough, since views are not asked before
    // startQueue.
    script().answers = {{"main.b", Answer::Later}};
    ASSERT_EQ(closer()->startQueue(id), nullptr);
    EXPECT_EQ(run(closer(), "confirm-close-window", answerArgs(id, CString("ui.main.b"))),
              (Lines{"perform failed", at("Tests/UI/Close", 1), at("Sources/Core/CObject", 527, "ui.requester"),
                     at("Sources/UI/CWindowCloser", 160, kCloser), at("Sources/UI/CWindowCloser", 83, kCloser),
                     at("Sources/UI/CWindowCloser", 36), handlerEnd}));
    // The queue is removed before the requester is called, so unlike a missing requester, a
    // failing one cannot be tried again with another answer.
    EXPECT_EQ(flags(id), "gone");
}

TEST_F(CloseTest, ARequesterThatReleasesTheAskedViewsInsidePerformIsSafe) {
    // The last view's answer is still on the stack when it goes; a failing
    // perform sends its error back through that answer.
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing perform" : "perform");
        script().failPerform = fail;
        std::vector<CObject*> views;
        for (const char* name : {"x", "y", "z"}) {
            CObject* made = nullptr;
            // The views are made anew in each pass, which works because the pass before released
            // those of the same names.
            ASSERT_EQ(view("main")->createChild(made, CString("test:close-view"), CString(name), false), nullptr);
            views.push_back(made);
        }
        // Captures the pointers by value, because the script outlives the vector of this pass.
        // They are good for a single call, as the hook releases what they point to.
        script().onPerform = [views] {
            for (CObject* v : views)
                CObject::releaseTree(v);
        };
        const int32_t id = queue({"main.x", "main.y", "main.z"});
        EXPECT_EQ(closer()->startQueue(id), nullptr) << "the error of the last ask is discarded";
        EXPECT_EQ(trace().back(), "perform requester");
        EXPECT_EQ(view("main.z"), nullptr);
        EXPECT_EQ(closer()->queueCount(), 0);
    }
}

TEST_F(CloseTest, QueuesLeftOpenGoWithTheCloser) {
    script().answers = {{"main.a", Answer::Later}};
    // The first view does not answer, so each of the six queues keeps a waiting entry and stays
    // open.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(closer()->startQueue(queue({"main.a", "main.b"})), nullptr);
    EXPECT_EQ(closer()->queueCount(), 6);
    // The teardown deletes them (the leak checker would see them otherwise).
}

// --- The close road ------------------------------------------------------------------------

TEST_F(CloseTest, ACloseButtonClosesItsWindowNowAndReleasesItOnALaterMessage) {
    CWindowRenderer* main = window("main");
    CWindowRenderer* other = window("other");
    // Read before the close, since the checks below need the handle after the native window is
    // gone.
    const platform::WindowHandle handle = main->windowHandle;
    EXPECT_EQ(run(view("main.close-button"), "mouse-release", CAttrList{}), Lines{});
    EXPECT_EQ(trace(), Lines{"ask main q1"}) << "only its own root view; the unrelated window is not asked";
    EXPECT_FALSE(nativeAlive(handle));
    EXPECT_EQ(countCalls("destroy " + std::to_string(handle)), 1);
    // Closing has two steps: the native window is destroyed at once, while the object and its view
    // are released by a later message. The pointer main therefore stays valid up to the pump
    // below, and not beyond it.
    ASSERT_EQ(window("main"), main) << "the window object waits for its release";
    EXPECT_FALSE(main->isWindowOpen);
    EXPECT_TRUE(main->isClosePerformed);

    // Closed already: no second queue, and destroyWindow does nothing.
    windows.clearCalls();
    EXPECT_EQ(run(main, "close-window"), Lines{});
    EXPECT_EQ(run(main, "perform-close-window"), Lines{});
    main->destroyWindow(true);
    EXPECT_EQ(trace(), Lines{"ask main q1"});
    // Only queue 1 was ever made; a repeated "close-window" on a performed window returns before
    // it opens another.
    EXPECT_EQ(closer()->nextQueueId(), 2);
    EXPECT_TRUE(windows.calls().empty());

    pump();
    EXPECT_EQ(view("main"), nullptr);
    EXPECT_EQ(view("main.close-button"), nullptr);
    // The name that remains is that of the unrelated window.
    EXPECT_EQ(shared()->windowNames().count(), 1);
    EXPECT_TRUE(windows.quitRequested()) << "a top-level main window ends a stand-alone loop when it goes";
    EXPECT_TRUE(other->isWindowOpen);
}

TEST_F(CloseTest, WindowsInsideTheClosingWindowAreAskedModalFirstThenNewestFirst) {
    struct Case {
        bool modalPopup;
        Lines asked;
    };
    // The window late is opened after pop, so newest first gives late, then pop. A modal pop moves
    // ahead of it, and the window being closed comes last in either case. The second case has q2
    // because both share one closer.
    const Case cases[] = {
        {true, {"ask main.opener.sec.opener.pop q1", "ask main.opener.sec.opener.late q1", "ask main.opener.sec q1"}},
        {false, {"ask main.opener.sec.opener.late q2", "ask main.opener.sec.opener.pop q2", "ask main.opener.sec q2"}},
    };
    for (const Case& c : cases) {
        trace().clear();
        CWindowRenderer* sec = open("main.opener", "test:window", "sec");
        CWindowRenderer* pop = openPopup("main.opener.sec.opener", "pop", c.modalPopup);
        CWindowRenderer* late = open("main.opener.sec.opener", "test:window", "late");
        ASSERT_TRUE(sec && pop && late);
        // Both handles are copied because the pump below releases the window objects that hold
        // them.
        const platform::WindowHandle secHandle = sec->windowHandle;
        const platform::WindowHandle popHandle = pop->windowHandle;
        EXPECT_EQ(run(sec, "close-window"), Lines{});
        EXPECT_EQ(trace(), c.asked) << c.modalPopup;
        EXPECT_FALSE(nativeAlive(secHandle));
        EXPECT_TRUE(nativeAlive(popHandle)) << "windows inside are not performed";
        // The record is unchanged, as the pop-up was asked but did not go through a close of its
        // own.
        EXPECT_EQ(narrow(shared()->popupOpenerName()), "ui.main.opener.sec.opener");
        pump();
        EXPECT_FALSE(nativeAlive(popHandle)) << "gone with the release";
        EXPECT_EQ(view("main.opener.sec"), nullptr);
        EXPECT_EQ(trace(), c.asked) << "the pop-up's opener gets no popup-closed";
        EXPECT_EQ(narrow(shared()->popupWindowName()), "ui.main.opener.sec.opener.pop.window-renderer")
            << "the record keeps names that no longer resolve";
        EXPECT_EQ(shared()->getPopupWindow(), nullptr);
        EXPECT_TRUE(window("main")->isWindowOpen);
    }
}

TEST_F(CloseTest, TheCurrentPopupClosedAloneTellsItsOpenerAndEmptiesTheRecord) {
    CWindowRenderer* pop = openPopup("main.opener", "pop");
    ASSERT_EQ(shared()->getPopupWindow(), pop);
    const platform::WindowHandle handle = pop->windowHandle;

    // An opener whose "popup-closed" fails keeps the pop-up open.
    script().failingPopupClosed = {"main.opener"};
    EXPECT_EQ(run(pop, "close-window"), Lines{}) << "the closer discards the error";
    EXPECT_EQ(trace(), (Lines{"ask main.opener.pop q1", "popup-closed main.opener"}));
    // The opener is told before anything is destroyed, so its error leaves the window, the native
    // handle and the record as they were. Only the queue is gone, and the next attempt gets id 2.
    EXPECT_TRUE(pop->isWindowOpen);
    EXPECT_TRUE(nativeAlive(handle));
    EXPECT_EQ(shared()->getPopupWindow(), pop);
    EXPECT_EQ(narrow(shared()->popupOpenerName()), "ui.main.opener");
    EXPECT_EQ(closer()->queueCount(), 0);

    script().failingPopupClosed.clear();
    trace().clear();
    EXPECT_EQ(run(pop, "close-window"), Lines{});
    EXPECT_EQ(trace(), (Lines{"ask main.opener.pop q2", "popup-closed main.opener"}));
    EXPECT_TRUE(shared()->popupOpenerName().isEmpty());
    EXPECT_TRUE(shared()->popupWindowName().isEmpty());
    EXPECT_FALSE(nativeAlive(handle));
    // The object still exists because no message has been handled since the close, so this second
    // event reaches a window that is already performed.
    EXPECT_EQ(run(pop, "close-window"), Lines{});
    EXPECT_EQ(trace().size(), 2u) << "a performed pop-up tells its opener once";
    pump();
    EXPECT_EQ(view("main.opener.pop"), nullptr);
}

TEST_F(CloseTest, APopupThatIsNoLongerCurrentLeavesTheRecordAlone) {
    CWindowRenderer* first = openPopup("main.opener", "first");
    // The shared data records one pop-up at a time, so opening the second replaces the first along
    // with its opener.
    CWindowRenderer* second = openPopup("main.a", "second");
    ASSERT_EQ(shared()->getPopupWindow(), second);
    EXPECT_EQ(run(first, "close-window"), Lines{});
    // No "popup-closed" line follows: the opener is told only when the closing pop-up is the
    // recorded one.
    EXPECT_EQ(trace(), Lines{"ask main.opener.first q1"});
    EXPECT_FALSE(first->isWindowOpen);
    EXPECT_EQ(shared()->getPopupWindow(), second);
    EXPECT_EQ(narrow(shared()->popupOpenerName()), "ui.main.a");
}

TEST_F(CloseTest, CloseAppClosesOnlyATopLevelMainWindow) {
    CWindowRenderer* main = window("main");
    CWindowRenderer* pop = openPopup("main.opener", "pop");
    const platform::WindowHandle popHandle = pop->windowHandle;

    // Inside the host's window: nothing.
    main->isChildWindow = 1;
    EXPECT_EQ(run(pop, "close-app"), Lines{});
    EXPECT_TRUE(trace().empty());
    EXPECT_TRUE(pop->isWindowOpen);
    // Back to a top-level window, so that the next check depends on the missing main window alone.
    main->isChildWindow = 0;

    // No main window recorded: nothing.
    shared()->setMainWindow(nullptr);
    EXPECT_EQ(run(pop, "close-app"), Lines{});
    EXPECT_TRUE(trace().empty());
    shared()->setMainWindow(main);

    // A top-level editor: "close-app" on its pop-up closes the main window
    // and everything inside it.
    EXPECT_EQ(run(pop, "close-app"), Lines{});
    // Both are asked in one queue, the inner window before the one that contains it.
    EXPECT_EQ(trace(), (Lines{"ask main.opener.pop q1", "ask main q1"}));
    EXPECT_FALSE(main->isWindowOpen);
    EXPECT_TRUE(pop->isWindowOpen) << "performed with the main window's release";
    pump();
    EXPECT_EQ(view("main"), nullptr);
    EXPECT_FALSE(nativeAlive(popHandle));
    EXPECT_EQ(shared()->windowNames().count(), 1) << "only the unrelated window is left";
}

// The platform's close request (a window manager's, for Alt+F4) on a window
// beside the main one closes that window through its own close queue, as
// its close button does, also in an editor inside the host's window; the
// main window stays.
TEST_F(CloseTest, ThePlatformsCloseRequestClosesASecondaryWindowItself) {
    CWindowRenderer* main = window("main");
    // As a child window the main one would ignore "close-app", so a pop-up that closes here can
    // only have done so through its own queue.
    main->isChildWindow = 1;
    CWindowRenderer* pop = openPopup("main.opener", "pop");
    ASSERT_TRUE(windows.post(pop->windowHandle, platform::kMessageCloseRequest));
    // Delivers the posted request through the window system's loop. The later pump() works on the
    // dispatcher, where the release of a closed window waits.
    windows.pump();
    // The pop-up may already be released here: only its trace is read.
    EXPECT_EQ(trace(), (Lines{"ask main.opener.pop q1", "popup-closed main.opener"}));
    EXPECT_TRUE(main->isWindowOpen);
    pump();
    EXPECT_EQ(view("main.opener.pop"), nullptr);
    EXPECT_NE(view("main"), nullptr);
}

TEST_F(CloseTest, AHelperWindowsCloseLeavesTheKeyboardHookAlone) {
    CKeyboardHookRecord& hook = keyboardHookRecord();
    for (bool helper : {true, false}) {
        CWindowRenderer* w = open("main.opener", "test:window", helper ? "helper" : "plain");
        w->isHelperWindow = helper ? 1 : 0;
        // The hook is installed for the window about to close. A plain window takes it down when
        // it closes, while a helper window leaves it installed.
        CHIDInfo::installKeyboardHook(hook, w->windowHandle);
        const platform::WindowHandle handle = w->windowHandle;
        EXPECT_EQ(run(w, "close-window"), Lines{});
        EXPECT_EQ(CHIDInfo::isKeyboardHookInstalled(hook), helper) << helper;
        // Takes out the hook that the helper window left behind, so the next pass starts without
        // one. The handle was saved before the close for this purpose.
        CHIDInfo::removeKeyboardHook(hook, handle);
    }
}

TEST_F(CloseTest, AListedWindowThatNoLongerResolvesStopsTheCloseBeforeAnyQueue) {
    CObject* made = nullptr;
    CAttrList pending;
    ASSERT_EQ(view("main.opener")->createChild(made, CString("test:sticky"), CString("sticky"), true, &pending),
              nullptr);
    // The sticky window leaves its name in the shared list when it goes, so the list now holds an
    // entry that leads to no object.
    CObject::releaseTree(made);
    log.clear();
    const std::string mainWindow = "ui.main.window-renderer";
    // The windows inside the closing one are collected before a queue is made. The lookup error of
    // the stale name therefore comes back to the caller, and no view has been asked.
    EXPECT_EQ(run(object<CWindowRenderer>(mainWindow), "close-window"),
              (Lines{"Unable to find object 'ui.main.opener.sticky.window-renderer' "
                     "('ui.main.opener.sticky.window-renderer')",
                     at("Sources/UI/../Core/CObject", 684, kShared), at("Sources/UI/CWindowSharedData", 560, kShared),
                     at("Sources/UI/CWindowRenderer", 1810, mainWindow), at("Sources/UI/CWindowRenderer", 525),
                     at("Sources/Core/CObject", 527, mainWindow)}));
    EXPECT_TRUE(trace().empty());
    EXPECT_TRUE(window("main")->isWindowOpen);
    EXPECT_EQ(closer()->nextQueueId(), 1) << "no queue was opened";
}

TEST_F(CloseTest, WithoutTheWindowCloserTheLinkReportsAndNothingCloses) {
    CObject::releaseTree(closer());
    // No error is returned. The missing closer is reported in the debug log by the link that
    // should lead to it, and the window stays open.
    EXPECT_EQ(run(window("main"), "close-window"), Lines{});
    EXPECT_TRUE(trace().empty());
    EXPECT_TRUE(window("main")->isWindowOpen);
    const Lines lines = test::logLines(log);
    EXPECT_EQ(lines,
              (Lines{"NULL pointer usage detected!", "Owner: ui.window-shared-data", "ObjectName: .window-closer"}));
}

// --- The view's side -----------------------------------------------------------------------

TEST_F(CloseTest, TheViewAnswersTheNamedCloserWithItsQueueIdAndFullName) {
    // "close-window" on a view tree that is shown in no window: nothing.
    EXPECT_EQ(run(view("loose.inner"), "close-window"), Lines{});
    EXPECT_EQ(run(view("loose"), "close-window"), Lines{});
    EXPECT_TRUE(trace().empty());

    struct Case {
        std::optional<int32_t> queueId;
        const char* expected;
    };
    // A missing "queue-id" is read as 0 and passed on like any other number; the view does not
    // check it.
    for (const Case& c : {Case{7, "confirm q7 ui.main.a"}, Case{std::nullopt, "confirm q0 ui.main.a"}}) {
        CAttrList args;
        // The requester takes the place of the closer, because it records the answers it gets. The
        // view sends them to whatever object the argument names.
        args.setText(CString("window-closer"), CString("ui.requester"));
        if (c.queueId)
            args.setInt(CString("queue-id"), *c.queueId);
        trace().clear();
        EXPECT_EQ(run(view("main.a"), "pre-close-window", args), Lines{});
        EXPECT_EQ(trace(), (Lines{"ask main.a q" + std::to_string(c.queueId.value_or(0)), c.expected}));
    }
    CAttrList args;
    // From ui.main.b the two marks climb to ui, so the path ends at ui.requester.
    args.setText(CString("window-closer"), CString("^^requester"));
    args.setInt(CString("queue-id"), 3);
    trace().clear();
    EXPECT_EQ(takeLines(view("main.b")->answerCloseWindow(&args, false)), Lines{});
    EXPECT_EQ(trace(), Lines{"deny q3 ui.main.b"}) << "a relative closer path resolves from the view";

    // Without "window-closer": the find error with an empty name.
    CAttrList noCloser;
    noCloser.setInt(CString("queue-id"), 1);
    // The view fails while looking up the object to answer to, and the error passes through its
    // answer and its event handler, each adding a line.
    EXPECT_EQ(run(view("main.a"), "pre-close-window", noCloser),
              (Lines{"Unable to find object '' ('')", at("Sources/UI/../Core/CObject", 684, "ui.main.a"),
                     at("Sources/UI/CView", 1541, "ui.main.a"), at("Sources/UI/CView", 1524, "ui.main.a"),
                     at("Sources/UI/CView", 69), at("Sources/Core/CObject", 492, "ui.main.a")}));
}

// --- The host's teardown ---------------------------------------------------------------------

TEST_F(CloseTest, TheHostsTeardownWithEverythingInFlightRaisesNothingAndLeavesNothing) {
    CWindowRenderer* pop = openPopup("main.opener", "pop");
    CWindowRenderer* sec = open("main.opener", "test:window", "sec");
    // A closed window whose release is still queued, a press in progress
    // with the capture, a hidden cursor and a bridged event not delivered.
    ASSERT_EQ(run(sec, "close-window"), Lines{});
    shared()->setPressedView(view("main.a"));
    shared()->setPressedButton('L');
    ASSERT_TRUE(windows.capture(window("main")->windowHandle));
    windows.showCursor(pop->windowHandle, false);
    // Leaves a release event waiting in the queue for an object that will be gone before the event
    // can be delivered.
    view("main.b")->requestRelease();
    // Removes the line written when sec was asked, so that anything found later comes from the
    // teardown.
    trace().clear();

    CObject::releaseTree(editor);
    // Tells TearDown that the tree is already released; without it the same tree would be released
    // twice.
    editor = nullptr;
    // Handles the messages that were queued for objects now released. They must be dropped without
    // reaching a handler, or the trace would not stay empty.
    pump();
    EXPECT_TRUE(trace().empty()) << "no close event is raised";
    EXPECT_EQ(windows.windowCount(), windowsBefore);
    EXPECT_EQ(windows.captureWindow(), 0u);
}

} // namespace
} // namespace c_window_closer_test
