// The file dialog service: requests queued by a view, run as backend jobs
// from the service's hidden windows, answered as events in the view's
// editor instance. Most cases script the backend; the last ones run the
// spawn backend against the fake dialog program.
#include "UI/Window/CFileDialog.h"

#include "../ProductLibraryFixture.h"

#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Platform/Clock.h"
#include "Platform/Dispatcher.h"
#include "Platform/FileDialog.h"
#include "Platform/Window/HiddenWindow.h"
#include "UI/View/CView.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace c_file_dialog_test {
using namespace brm;
using platform::FileDialogMode;
using Strings = std::vector<std::string>;

namespace {

// Drives requests through the message loop under a manual clock, then checks the answer events,
// the log, the pending entries and the hidden windows left behind. SetUp builds a small editor
// tree in which one view asks and one listener receives. ask() only queues a request; run() pumps
// the dispatcher and moves the clock, so the dialog starts, is polled and answers. What the
// listener sees lands in the shared g_seen, which is cleared before a case that reads it. The
// program tests reuse the tree with a backend that spawns processes, so they also wait in real
// time.
std::string text(const CString& s) { return s.toUtf8(); }

// One answer event as the listener saw it: every argument as text, and the
// types of the arguments.
struct Seen {
    // Numbers appear here as their text, so a file count of 3 compares equal to "3"; a test that
    // cares about the difference looks the name up in types.
    std::map<std::string, std::string> values;
    std::map<std::string, int32_t> types;
};
// Global because the listener's handler is static and has no test object to write to. It outlives
// a test, so SetUp and answered() clear it.
std::vector<Seen> g_seen;

// Listens to the requester's answer events.
struct AnswerListener : CObject {
    static CError got(CObject*, CAttrList* args) {
        Seen seen;
        for (auto it = args->begin(); !it.atEnd(); ++it) {
            // What every delivery carries is not the answer's.
            const std::string key = text(it->key);
            // The rfind call with position 0 is a prefix test: it drops each key that begins with
            // "listener". What remains can be compared as a whole map, so an unexpected extra
            // argument fails a test too.
            if (key == "sender" || key == "event-name" || key.rfind("listener", 0) == 0)
                continue;
            // The type is read from the value itself, before getText turns it into text; otherwise
            // an integer and a text holding the same digits would look alike.
            seen.types[text(it->key)] = it->value.type();
            seen.values[text(it->key)] = text(args->getText(it->key));
        }
        g_seen.push_back(seen);
        return nullptr;
    }
    // The base class registers its handlers first, then "got" is added. SetUp passes this same
    // name to listenObject, so the two strings must stay equal. The handler goes into the variant
    // that receives arguments, and takesArguments is set along with it.
    static void registerEvents(CObjectClassRecord* r) {
        CObject::registerEvents(r);
        CEventHandlerEntry& g = r->eventHandlerAt(CString("got"));
        g.handlerWithArgs = &got;
        g.takesArguments = 1;
    }
};

// Built on the first call and never deleted, so the record stays valid across the tests of one
// process and repeated registrations share it.
CObjectClassRecord* listenerRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        AnswerListener::registerEvents(rec);
        return rec;
    }();
    return r;
}

// Each line ends in a newline, so one search can span two neighbouring lines. The invalid-mode
// test relies on this to find a message directly followed by its source position.
std::string logged(const CDebugLogCollector& log) {
    std::string all;
    for (int32_t i = 0; i < log.count(); ++i)
        all += text(log.line(i)) + "\n";
    return all;
}

// Sets a single filter and no default extension. A chosen name without an extension therefore gets
// "cpf" from that filter: "Warm" is answered as "Warm.cpf". Mode 1 saves; any other mode gets the
// load event name, even when a test then changes the mode.
CFileDialogRequest presetRequest(int32_t mode) {
    CFileDialogRequest r;
    r.mode = mode;
    r.filters.getOrAdd(CString("cpf"))->value = CString("Compressed preset files");
    r.eventName = mode == 1 ? CString("on-preset-save") : CString("on-preset-load");
    return r;
}

class FileDialogTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Time moves only when run() advances this clock, so the number of polls in a test does not
    // depend on the speed of the machine.
    platform::ManualClock clock{1000};
    platform::ScriptedFileDialogBackend scripted;
    // A test that releases the tree itself must set this back to null, or TearDown would release
    // it a second time.
    CObject* editor = nullptr;
    CView* manager = nullptr;
    std::string T; // the test's folder for chosen files

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-file-dialog-XXXXXX"));
        // Resolves symbolic links in the temporary folder's name, since the tests compare whole
        // paths as strings.
        T = fs::canonical(library.folder).string();
        fs::create_directories(T + "/P");
        fs::create_directories(T + "/B");
        platform::setClockProvider(&clock);
        platform::setFileDialogBackend(&scripted);
        ASSERT_EQ(CObject::registerCreator(CString("test:answer-listener"), &createObjectOf<AnswerListener>,
                                           listenerRecord()),
                  nullptr);
        // Lets messages queued during start-up run before the editor tree exists, so they do not
        // mix with those of the test.
        platform::Dispatcher::current().pump();
        g_seen.clear();
        ASSERT_EQ(CApplication::instance()->initRootObject(editor, CString()), nullptr);
        CObject* ui = add(editor, "ui", "ui:ui-event-bridge");
        manager = dynamic_cast<CView*>(add(ui, "manager", "ui:view"));
        ASSERT_NE(manager, nullptr);
        CObject* listener = add(ui, "listener", "test:answer-listener");
        // All four events lead to the same handler, so g_seen collects an answer whichever of them
        // the request named. The listener is bound to the view's full name, which is why the view
        // has to be added first.
        for (const char* event : {"on-preset-load", "on-preset-save", "on-bank-load", "on-bank-save"})
            listener->listenObject(manager->fullName(), CString(event), CString("got"));
        // Drops what start-up and building the tree logged, so a test searches only the messages
        // of its own requests.
        log.clear();
    }
    void TearDown() override {
        // The tree goes while the library still runs. The scripted backend and the clock are
        // members of the fixture, so both are unhooked globally before the fixture destroys them.
        // The null test covers a SetUp that stopped early as well as a test that closed its
        // editor.
        if (editor)
            CObject::releaseTree(editor);
        platform::setFileDialogBackend(nullptr);
        library.stop();
        platform::setClockProvider(nullptr);
    }
    // Reports a failed creation as a test failure and still returns; the child starts as null, and
    // the caller that needs a view checks its cast. The error list is dropped here because this
    // helper owns it.
    CObject* add(CObject* parent, const char* name, const char* tag) {
        CObject* child = nullptr;
        CError e = parent->addChild(child, CString(tag), CString(name), false);
        EXPECT_EQ(e, nullptr);
        e.drop();
        return child;
    }
    // Runs the message loop for `ticks` poll periods.
    void run(int ticks = 4) {
        // Each period pumps first and advances afterwards, and a last pump handles what the final
        // advance made due. run(1) therefore pumps twice: once to start a queued dialog and once
        // after a single poll period.
        for (int i = 0; i < ticks; ++i) {
            platform::Dispatcher::current().pump();
            clock.advanceMs(CFileDialog::kPollPeriodMs);
        }
        platform::Dispatcher::current().pump();
    }
    // Returns with the request only queued; nothing starts until the loop is pumped. Several tests
    // use that gap to close the editor or to queue more requests.
    void ask(const CFileDialogRequest& request) {
        CError e = CFileDialog::createDialog(manager, request);
        EXPECT_EQ(e, nullptr);
        e.drop();
    }
    // One request answered with `answer`; the event seen (empty when none).
    Seen answered(const CFileDialogRequest& request, const Strings& answer) {
        // Forgets earlier events, so the result belongs to this request alone. The answer is
        // scripted before the request is made, and the default four periods must be enough to
        // deliver it. An empty values map in the result means that no answer arrived, which is how
        // the tests check for silence.
        g_seen.clear();
        scripted.answer(answer);
        ask(request);
        run();
        EXPECT_LE(g_seen.size(), 1u);
        return g_seen.empty() ? Seen{} : g_seen.back();
    }
    void saveItem(const char* name, const CBuffer& data) {
        EXPECT_TRUE(CLocalData::instance().save(CString(name), data, nullptr, CApplicationData::kKindData));
    }
    // Stores the folder in the layout of writeString, which the service can read back. An item
    // made this way passes the reading step, so a missing folder fails at the later check that it
    // is a folder.
    void saveFolderItem(const char* name, const std::string& folder) {
        CMemoryWriteBuffer buffer;
        CString value;
        value.fromUtf8(folder.c_str());
        ASSERT_EQ(buffer.writeString(value), nullptr);
        CBuffer data;
        buffer.getData(data, false);
        saveItem(name, data);
    }
    // The count must come from before the requests were made, or from after them with their own
    // windows subtracted; the tree and the library may have hidden windows of their own.
    void expectNothingPending(int windowsBefore) {
        EXPECT_EQ(CFileDialog::pendingCount(), 0);
        EXPECT_EQ(platform::hiddenWindowCount(), windowsBefore);
    }
};

} // namespace

TEST_F(FileDialogTest, TheClassIsRegisteredAtStartUpAndRequestsAreNumberedFromOne) {
    EXPECT_EQ(text(CFileDialog::className()), "Brumtal Morvelance vst FileDialog");
    EXPECT_TRUE(CFileDialog::isRegistered());
    EXPECT_TRUE(platform::isWindowClassRegistered("Brumtal Morvelance vst FileDialog"));
    // Numbers count requests, not open dialogs: after two requests the next number is 3, and it
    // stays 3 when both have ended. Only deinit() is seen to set it back to 1.
    EXPECT_EQ(CFileDialog::nextNumber(), 1);
    const int windows = platform::hiddenWindowCount();
    ask(presetRequest(0));
    ask(presetRequest(1));
    EXPECT_EQ(CFileDialog::nextNumber(), 3);
    EXPECT_EQ(CFileDialog::pendingCount(), 2);
    EXPECT_EQ(platform::hiddenWindowCount(), windows + 2) << "one hidden window per request";
    const CFileDialogEntry first = CFileDialog::getEntry(1);
    EXPECT_NE(first.window, 0u);
    EXPECT_EQ(text(first.requesterName), text(manager->fullName()));
    EXPECT_EQ(first.requesterInstance, manager->getInstanceNumber());
    EXPECT_EQ(CFileDialog::getEntry(3).window, 0u) << "not pending: the empty entry";
    EXPECT_EQ(text(CFileDialog::getEntry(3).request.initialFolder), ".");
    run(); // both cancel (nothing scripted)
    EXPECT_TRUE(g_seen.empty());
    expectNothingPending(windows);
    EXPECT_EQ(scripted.started.size(), 2u);
}

TEST_F(FileDialogTest, TheDialogShowsTheRequestAsAdjusted) {
    CFileDialogRequest save = presetRequest(1);
    save.fileName = CString("a|b??c/d\\e*f\"g>h<i:j");
    ask(save);
    CFileDialogRequest open = presetRequest(0);
    open.fileName = CString("a|b??c");
    open.initialFolder = CString(T.c_str());
    ask(open);
    CFileDialogRequest two = presetRequest(0);
    two.filters.getOrAdd(CString("cbf"))->value = CString("Compressed bank files");
    // Filters are sorted by extension, so "cbf" comes before "cpf" although it was added second.
    // The default extension "cpf" therefore selects index 1; without a default, index 0 is
    // selected.
    two.defaultExtension = CString("cpf");
    two.multiSelect = true;
    ask(two);
    CFileDialogRequest folder;
    folder.mode = 2;
    folder.eventName = CString("on-bank-load");
    ask(folder);
    run();
    ASSERT_EQ(scripted.started.size(), 4u);
    const platform::FileDialogSpec& s = scripted.started[0];
    EXPECT_EQ(s.mode, FileDialogMode::Save);
    EXPECT_EQ(s.proposedName, "a b  c d e f g h i:j");
    EXPECT_EQ(s.startFolder, "") << "\".\" means none";
    ASSERT_EQ(s.filters.size(), 1u);
    EXPECT_EQ(s.filters[0].description, "Compressed preset files");
    EXPECT_EQ(s.filters[0].extension, "cpf");
    EXPECT_EQ(s.selectedFilter, 0u);
    EXPECT_FALSE(s.multiSelect);
    EXPECT_EQ(scripted.started[1].proposedName, "a|b??c") << "mode 0 shows the name unchanged";
    EXPECT_EQ(scripted.started[1].startFolder, T);
    // Filters in ascending extension order, the default one selected.
    const platform::FileDialogSpec& t = scripted.started[2];
    ASSERT_EQ(t.filters.size(), 2u);
    EXPECT_EQ(t.filters[0].extension, "cbf");
    EXPECT_EQ(t.selectedFilter, 1u);
    EXPECT_TRUE(t.multiSelect);
    EXPECT_EQ(scripted.started[3].mode, FileDialogMode::Folder);
    EXPECT_TRUE(scripted.started[3].filters.empty());
}

TEST_F(FileDialogTest, AnswersBecomeTheEventArguments) {
    struct Case {
        const char* what;
        int32_t mode;
        bool multi;
        Strings answer;
        std::map<std::string, std::string> expected;
    };
    // The path of a chosen file ends in a slash, but the path of a chosen folder does not. With
    // several files the backend gives the folder first and bare names after it; with one file it
    // gives a single full path even when multiSelect is set. A final dot counts as no extension,
    // so "Warm." gains ".cpf" and becomes "Warm..cpf".
    const std::string P = T + "/P/";
    const Case cases[] = {
        {"no extension", 0, false, {P + "Warm"}, {{"filename", "Warm.cpf"}, {"extension", "cpf"}, {"path", P}}},
        {"own extension", 1, false, {P + "Warm.old"}, {{"filename", "Warm.old"}, {"extension", "old"}, {"path", P}}},
        {"final dot", 0, false, {P + "Warm."}, {{"filename", "Warm..cpf"}, {"extension", "cpf"}, {"path", P}}},
        {"backslash is a name character",
         0,
         false,
         {P + "a\\b.cpf"},
         {{"filename", "a\\b.cpf"}, {"extension", "cpf"}, {"path", P}}},
        {"one of several",
         0,
         true,
         {P + "Warm.cpf"},
         {{"filecount", "1"}, {"filename1", "Warm.cpf"}, {"extension1", "cpf"}, {"path", P}}},
        {"three",
         0,
         true,
         {T + "/B", "a.cpf", "b", "c.old"},
         {{"filecount", "3"},
          {"filename1", "a.cpf"},
          {"extension1", "cpf"},
          {"filename2", "b.cpf"},
          {"extension2", "cpf"},
          {"filename3", "c.old"},
          {"extension3", "old"},
          {"path", T + "/B/"}}},
        {"a folder", 2, false, {T + "/B"}, {{"filename", ""}, {"extension", ""}, {"path", T + "/B"}}},
    };
    for (const Case& c : cases) {
        CFileDialogRequest r = presetRequest(c.mode);
        r.multiSelect = c.multi;
        const Seen seen = answered(r, c.answer);
        EXPECT_EQ(seen.values, c.expected) << c.what;
    }
}

TEST_F(FileDialogTest, AnswerValuesAreTextAsChosenAndEventArgumentsComeAlong) {
    CFileDialogRequest r;
    r.mode = 0;
    r.eventName = CString("on-bank-load");
    r.eventArgs.setText(CString("slot"), CString("7"));
    r.eventArgs.setInt(CString("count"), 2);
    // The request has no filter and no default extension, so nothing is appended and the extension
    // stays empty. "0x10", "true" and "1" look like a number or a flag, yet file names must arrive
    // as text. Only the file count is an integer.
    Seen seen = answered(r, {T + "/P/0x10"});
    EXPECT_EQ(seen.values["filename"], "0x10");
    EXPECT_EQ(seen.types["filename"], CAttrValue::kText);
    EXPECT_EQ(seen.values["extension"], "");
    EXPECT_EQ(seen.values["slot"], "7");
    EXPECT_EQ(seen.types["count"], CAttrValue::kInt);
    seen = answered(r, {T + "/P/true"});
    EXPECT_EQ(seen.types["filename"], CAttrValue::kText);
    EXPECT_EQ(seen.values["filename"], "true");
    r.multiSelect = true;
    seen = answered(r, {T + "/B", "1", "2"});
    EXPECT_EQ(seen.types["filecount"], CAttrValue::kInt);
    EXPECT_EQ(seen.types["filename1"], CAttrValue::kText);
    // An empty first string answers nothing.
    EXPECT_TRUE(answered(r, {""}).values.empty());
}

TEST_F(FileDialogTest, TheFolderOfAnAnswerIsOfferedNextTime) {
    CFileDialogRequest r = presetRequest(0);
    r.folderItemName = CString("defpath-preset");
    answered(r, {T + "/P/Warm.cpf"});
    ASSERT_EQ(g_seen.size(), 1u);
    // No answer is scripted for this second run, so it ends as a cancel, but the backend has
    // already recorded the folder it was offered. That record is what the test reads.
    ask(r);
    run();
    ASSERT_EQ(scripted.started.size(), 2u);
    EXPECT_EQ(scripted.started[1].startFolder, T + "/P/");
    // Another item keeps its own folder.
    CFileDialogRequest bank = presetRequest(0);
    bank.folderItemName = CString("defpath-bank");
    ask(bank);
    run();
    EXPECT_EQ(scripted.started[2].startFolder, "");
}

TEST_F(FileDialogTest, ADamagedRememberedFolderIsLoggedAndTheDialogStillRuns) {
    CBuffer damaged;
    damaged.assign("\xFF\xFF\x00", 3); // a length with no bytes behind it
    // Fails while the text is being read, unlike the other item, which reads well but names a
    // folder that does not exist. The two cases log different messages, and both dialogs start
    // without a folder.
    saveItem("defpath-preset", damaged);
    saveFolderItem("defpath-bank", T + "/no-such-folder/");
    CFileDialogRequest r = presetRequest(0);
    r.folderItemName = CString("defpath-preset");
    ask(r);
    r.folderItemName = CString("defpath-bank");
    ask(r);
    run();
    ASSERT_EQ(scripted.started.size(), 2u);
    EXPECT_EQ(scripted.started[0].startFolder, "");
    EXPECT_EQ(scripted.started[1].startFolder, "");
    const std::string all = logged(log);
    EXPECT_NE(all.find("The remembered folder 'defpath-preset' cannot be read; it is ignored."), std::string::npos)
        << all;
    EXPECT_NE(all.find("is not a folder; it is ignored."), std::string::npos) << all;
    // The next answer rewrites the item.
    answered(r, {T + "/B/x.cpf"});
    ask(r);
    run();
    EXPECT_EQ(scripted.started.back().startFolder, T + "/B/");
}

TEST_F(FileDialogTest, CancelAndFailureRaiseNothingAndLeaveNothing) {
    const int windows = platform::hiddenWindowCount();
    scripted.cancelNext(2);
    ask(presetRequest(0));
    // One period starts the dialog and polls it without ending it; the four periods of the next
    // run() are enough for the cancel to arrive.
    run(1);
    EXPECT_EQ(CFileDialog::pendingCount(), 1) << "still open";
    run();
    scripted.failNext("no dialog program found");
    ask(presetRequest(1));
    run();
    EXPECT_TRUE(g_seen.empty());
    expectNothingPending(windows);
    EXPECT_NE(logged(log).find("File dialog failed: no dialog program found"), std::string::npos);
}

TEST_F(FileDialogTest, SavingOverAFileTheExtensionNamesAsksFirst) {
    // Only the name with the added extension exists. Choosing "Warm" becomes "Warm.cpf", a file
    // the dialog itself never showed to the user, so the service has to ask before overwriting it.
    std::ofstream(T + "/P/Warm.cpf") << "x";
    const int windows = platform::hiddenWindowCount();
    // "no": nothing happens.
    scripted.answerQuestion(false);
    EXPECT_TRUE(answered(presetRequest(1), {T + "/P/Warm"}).values.empty());
    ASSERT_EQ(scripted.questions.size(), 1u);
    EXPECT_NE(scripted.questions[0].find(T + "/P/Warm.cpf"), std::string::npos) << scripted.questions[0];
    expectNothingPending(windows);
    // "yes": the answer goes out.
    scripted.answerQuestion(true);
    EXPECT_EQ(answered(presetRequest(1), {T + "/P/Warm"}).values["filename"], "Warm.cpf");
    // The typed name itself was confirmed by the dialog; a new name asks nothing.
    EXPECT_EQ(answered(presetRequest(1), {T + "/P/Warm.cpf"}).values["filename"], "Warm.cpf");
    EXPECT_EQ(answered(presetRequest(1), {T + "/P/Cold"}).values["filename"], "Cold.cpf");
    EXPECT_EQ(answered(presetRequest(0), {T + "/P/Warm"}).values["filename"], "Warm.cpf") << "opening asks nothing";
    // Five answers were given, but only the two saves of plain "Warm" asked: the one refused and
    // the one accepted.
    EXPECT_EQ(scripted.questions.size(), 2u);
}

TEST_F(FileDialogTest, AClosedEditorGetsNoAnswerAndItsDialogEnds) {
    scripted.answer({T + "/P/Warm"}, 5);
    ask(presetRequest(0));
    run(1);
    // Read while the request is pending, because a finished request has an empty entry and its job
    // could no longer be compared with the cancelled one.
    const platform::FileDialogJob job = CFileDialog::getEntry(1).job;
    ASSERT_NE(job, 0u);
    CObject::releaseTree(editor);
    editor = nullptr;
    // Counted after the tree is gone, so windows owned by the editor do not disturb the balance.
    // The request's own window still exists at this point, hence the minus one.
    const int windows = platform::hiddenWindowCount() - 1; // all but the request's
    run();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(scripted.cancelled, std::vector<platform::FileDialogJob>{job});
    expectNothingPending(windows);
}

TEST_F(FileDialogTest, ARequestWhoseEditorClosedBeforeItsDialogStartsNeverStartsIt) {
    ask(presetRequest(0)); // queued: the dialog starts from the message loop
    // No pump has run yet, so there is no job to cancel. The request must notice the closed editor
    // when its turn comes and remove itself without reaching the backend.
    CObject::releaseTree(editor);
    editor = nullptr;
    const int windows = platform::hiddenWindowCount() - 1; // all but the request's
    run();
    EXPECT_TRUE(scripted.started.empty());
    EXPECT_TRUE(g_seen.empty());
    expectNothingPending(windows);
}

TEST_F(FileDialogTest, EndingAnInstancesRequestsEndsThemAtOnceAndNoOthers) {
    // A second editor instance with a request of its own.
    const int base = platform::hiddenWindowCount();
    CObject* other = nullptr;
    ASSERT_EQ(CApplication::instance()->initRootObject(other, CString()), nullptr);
    auto* otherView = dynamic_cast<CView*>(add(add(other, "ui", "ui:ui-event-bridge"), "manager", "ui:view"));
    ASSERT_NE(otherView, nullptr);
    // Taken after the second editor exists, for the check in the middle; base is from before it
    // and serves the final check, once that editor has been released.
    const int windows = platform::hiddenWindowCount();
    for (const char* name : {"/P/Warm", "/P/Cold", "/P/Dry"})
        scripted.answer({T + name}, 100);
    ask(presetRequest(0));
    ask(presetRequest(0));
    CError e = CFileDialog::createDialog(otherView, presetRequest(0));
    EXPECT_EQ(e, nullptr);
    e.drop();
    run(1);
    const platform::FileDialogJob job = CFileDialog::getEntry(1).job;
    ASSERT_NE(job, 0u);
    ASSERT_NE(CFileDialog::getEntry(3).job, 0u);
    ask(presetRequest(0)); // queued at the close

    // Without a pump: the programs end and the windows go at once.
    EXPECT_EQ(CFileDialog::endInstanceRequests(editor->getInstanceNumber()), 3);
    EXPECT_EQ(scripted.cancelled.size(), 2u);
    EXPECT_EQ(scripted.cancelled.front(), job);
    EXPECT_EQ(CFileDialog::pendingCount(), 1);
    EXPECT_EQ(platform::hiddenWindowCount(), windows + 1);
    EXPECT_NE(CFileDialog::getEntry(3).window, 0u) << "the other editor's request goes on";
    EXPECT_EQ(CFileDialog::endInstanceRequests(editor->getInstanceNumber()), 0);
    run();
    EXPECT_EQ(scripted.started.size(), 3u) << "nothing of the ended requests started later";
    EXPECT_TRUE(g_seen.empty());

    CObject::releaseTree(other);
    run();
    expectNothingPending(base);
}

TEST_F(FileDialogTest, AnInvalidModeIsLoggedAndEndsTheRequest) {
    const int windows = platform::hiddenWindowCount();
    CFileDialogRequest r = presetRequest(0);
    r.mode = 3;
    ask(r);
    run();
    // Creating the request succeeds even with this mode; the check happens when the loop takes it
    // up, so the failure shows in the log and not as an error from createDialog.
    EXPECT_TRUE(scripted.started.empty());
    EXPECT_NE(logged(log).find("Invalid file dialog mode.\nSources/UI/CFileDialog( 241 )"), std::string::npos)
        << logged(log);
    expectNothingPending(windows);
}

TEST_F(FileDialogTest, UnloadEndsPendingRequests) {
    scripted.answer({T + "/P/Warm"}, 100);
    ask(presetRequest(0));
    run(1);
    const platform::FileDialogJob job = CFileDialog::getEntry(1).job;
    // Works without pumping: the running job is cancelled, the window class is removed and
    // numbering starts again at 1. The job number is saved first because the entry disappears
    // here.
    CFileDialog::deinit();
    EXPECT_EQ(CFileDialog::pendingCount(), 0);
    EXPECT_EQ(scripted.cancelled, std::vector<platform::FileDialogJob>{job});
    EXPECT_FALSE(platform::isWindowClassRegistered("Brumtal Morvelance vst FileDialog"));
    EXPECT_EQ(CFileDialog::nextNumber(), 1);
}

// --- The spawn backend against the fake dialog program ----------------------------------

class FileDialogProgramTest : public FileDialogTest {
protected:
    std::string argLog;
    std::unique_ptr<platform::SpawnFileDialogBackend> spawning;

    void SetUp() override {
        // The base fixture installs the scripted backend, so the spawning one must be set after it
        // to take its place.
        FileDialogTest::SetUp();
        argLog = T + "/args";
        setenv("FAKE_DIALOG_LOG", argLog.c_str(), 1);
        spawning = std::make_unique<platform::SpawnFileDialogBackend>(platform::DialogProgram::Zenity, BRM_FAKE_DIALOG);
        platform::setFileDialogBackend(spawning.get());
    }
    void TearDown() override {
        // Unhooked before it is destroyed, so the global setting never points to a dead backend.
        // The variables belong to the whole process and would change later program tests if they
        // stayed set.
        platform::setFileDialogBackend(nullptr);
        spawning.reset();
        for (const char* name : {"FAKE_DIALOG_LOG", "FAKE_DIALOG_OUTPUT", "FAKE_DIALOG_EXIT", "FAKE_DIALOG_BIG",
                                 "FAKE_DIALOG_SLEEP_MS", "FAKE_DIALOG_QUESTION_EXIT"})
            unsetenv(name);
        FileDialogTest::TearDown();
    }
    // Binary mode keeps the bytes exactly as given, including invalid ones. Call it before the
    // loop starts the dialog, since the variable has to be set when the program is launched.
    void printNext(const std::string& bytes) {
        std::ofstream(T + "/out", std::ios::binary) << bytes;
        setenv("FAKE_DIALOG_OUTPUT", (T + "/out").c_str(), 1);
    }
    // Runs the loop until the request is no longer pending (bounded).
    void runToEnd() {
        // The spawned program needs real time, while the service polls by the manual clock. Each
        // round therefore advances the clock and also sleeps briefly; the deadline on the steady
        // clock keeps a stuck program from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (CFileDialog::pendingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            run(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        run(1); // the queued answer event
    }
    // Returns the argument from "--filename=" to the end of its line, in the order the programs
    // were started. Lines without it are skipped.
    std::vector<std::string> filenameArguments() {
        std::ifstream in(argLog);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("--filename=");
            if (at != std::string::npos)
                out.push_back(line.substr(at));
        }
        return out;
    }
    static bool isReaped(int64_t pid) {
        int status = 0;
        // With WNOHANG a running child gives 0 and a zombie gives its pid, so both count as not
        // reaped. Only ECHILD, meaning the process is no longer a child, shows that the service
        // has already collected it.
        return ::waitpid(pid_t(pid), &status, WNOHANG) < 0 && errno == ECHILD;
    }
};

TEST_F(FileDialogProgramTest, ThePresetManagersFourRequestsRoundTrip) {
    struct Step {
        const char* event;
        int32_t mode;
        const char* extension;
        const char* description;
        const char* item;
        std::string chosen;
    };
    const Step steps[] = {
        {"on-preset-save", 1, "cpf", "Compressed preset files", "defpath-preset", T + "/P/Warm"},
        {"on-preset-load", 0, "cpf", "Compressed preset files", "defpath-preset", T + "/P/Warm.cpf"},
        {"on-bank-save", 1, "cbf", "Compressed bank files", "defpath-bank", T + "/B/Mine"},
        {"on-bank-load", 0, "cbf", "Compressed bank files", "defpath-bank", T + "/B/Mine.cbf"},
    };
    for (const Step& s : steps) {
        g_seen.clear();
        CFileDialogRequest r;
        r.mode = s.mode;
        r.filters.getOrAdd(CString(s.extension))->value = CString(s.description);
        r.eventName = CString(s.event);
        r.folderItemName = CString(s.item);
        if (s.mode == 1)
            r.fileName = CString("Morvelance_Warm");
        // The newline ends the program's output and must not become part of the name: "Warm" and a
        // newline are still answered as "Warm.cpf".
        printNext(s.chosen + "\n");
        ask(r);
        runToEnd();
        ASSERT_EQ(g_seen.size(), 1u) << s.event;
        const std::string name = fs::path(s.chosen).filename().string();
        EXPECT_EQ(g_seen[0].values["filename"], name.find('.') == std::string::npos ? name + "." + s.extension : name);
        EXPECT_EQ(g_seen[0].values["extension"], s.extension);
        EXPECT_EQ(g_seen[0].values["path"], fs::path(s.chosen).parent_path().string() + "/");
    }
    // Each load started where its save had gone.
    EXPECT_EQ(filenameArguments(), (std::vector<std::string>{"--filename=Morvelance_Warm", "--filename=" + T + "/P/",
                                                             "--filename=Morvelance_Warm", "--filename=" + T + "/B/"}))
        << "banks keep their own folder";
}

TEST_F(FileDialogProgramTest, CancelMissingProgramAndBadOutputRaiseNothingAndLeaveNoZombie) {
    const int windows = platform::hiddenWindowCount();
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // The cases run in order and share the environment, so each arrange step first removes the
    // variable the one before it had set. The first prints a valid path but exits with 1, which
    // shows that the exit status outweighs the output.
    const Case cases[] = {
        {"cancel", [&] { printNext(T + "/P/Warm\n"), setenv("FAKE_DIALOG_EXIT", "1", 1); }},
        {"2 MiB of output", [&] { unsetenv("FAKE_DIALOG_EXIT"), setenv("FAKE_DIALOG_BIG", "2097152", 1); }},
        {"invalid UTF-8", [&] { unsetenv("FAKE_DIALOG_BIG"), printNext("/P/\xC0\xAF\n"); }},
    };
    for (const Case& c : cases) {
        c.arrange();
        ask(presetRequest(0));
        run(1);
        // The request just made has the number before the next one. Its process id must be read
        // now, because the entry is gone once the request ends.
        const int32_t number = CFileDialog::nextNumber() - 1;
        const int64_t pid = spawning->pidOf(CFileDialog::getEntry(number).job);
        ASSERT_GT(pid, 0) << c.what;
        runToEnd();
        EXPECT_TRUE(g_seen.empty()) << c.what;
        EXPECT_TRUE(isReaped(pid)) << c.what;
        expectNothingPending(windows);
    }
    platform::SpawnFileDialogBackend missing(platform::DialogProgram::Kdialog, T + "/no-such-kdialog");
    platform::setFileDialogBackend(&missing);
    ask(presetRequest(0));
    runToEnd();
    EXPECT_TRUE(g_seen.empty());
    expectNothingPending(windows);
    EXPECT_NE(logged(log).find("File dialog failed: cannot start"), std::string::npos);
    // The replacement backend is a local variable, so the fixture's own is put back before it goes
    // out of scope.
    platform::setFileDialogBackend(spawning.get());
}

TEST_F(FileDialogProgramTest, AClosedEditorEndsItsDialogProgram) {
    setenv("FAKE_DIALOG_SLEEP_MS", "20000", 1);
    printNext(T + "/P/Warm\n");
    ask(presetRequest(0));
    run(1);
    const int64_t pid = spawning->pidOf(CFileDialog::getEntry(1).job);
    ASSERT_GT(pid, 0);
    CObject::releaseTree(editor);
    editor = nullptr;
    const auto before = std::chrono::steady_clock::now();
    run(1);
    // The program would sleep for 20 seconds, so returning within 5 shows that it was ended and
    // not waited for. One period has to be enough to end it and to collect its exit status.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(CFileDialog::pendingCount(), 0);
    EXPECT_TRUE(isReaped(pid));
}

TEST_F(FileDialogProgramTest, AnExistingFileAndANoAnswerRaiseNothing) {
    std::ofstream(T + "/P/Warm.cpf") << "x";
    printNext(T + "/P/Warm\n");
    setenv("FAKE_DIALOG_QUESTION_EXIT", "1", 1);
    ask(presetRequest(1));
    runToEnd();
    EXPECT_TRUE(g_seen.empty());
    std::ifstream in(argLog);
    std::stringstream all;
    all << in.rdbuf();
    // Silence alone could also mean that the dialog failed, so the logged arguments are searched
    // for an option that goes with the question.
    EXPECT_NE(all.str().find("--no-markup"), std::string::npos) << "the question was asked";
}
} // namespace c_file_dialog_test
