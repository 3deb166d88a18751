// The shipped editor document's undo history control (main window) and the
// settings window's credits: the web buttons, their URL openers and the
// update reminder, driven as the window layer drives them ("mouse-release"
// on a button runs its view commands). Under the Offscreen window backend
// the shell backend only records the addresses.
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Clock.h"
#include "Platform/Dispatcher.h"
#include "Platform/Shell.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Graphs/CHistory.h"
#include "UI/Lists/CValueListAudio.h"
#include "UI/Window/CURLOpener.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace brm::history_credits_document_test {
namespace {

using Lines = std::vector<std::string>;
using test::errorLines;
using test::narrow;

// Takes the error by value, so callers hand over a temporary or a moved error. The lines are
// copied out before the drop, so the result doesn't depend on the error any more. No error
// compares equal to an empty Lines{}.
Lines takeLines(CError error) {
    Lines lines = errorLines(error);
    error.drop();
    return lines;
}

// Ends in a slash, so the expected addresses append a path or a query directly: "?eref=Morvelance"
// gives the start page, "productsurvey/?product=..." the survey page.
constexpr const char* kVendor = "https://www.example.com/";

// Each test gets a freshly loaded editor document. The window system, the clock, the time zone,
// the local data and the shell recorder are process-wide, so SetUp replaces or empties them and
// TearDown puts them back for the next test.
class HistoryCreditsDocumentTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // Noon UTC is the source of the "Jan 5, 2015" that the credits test expects.
    platform::ManualClock clock{0, 1420459200}; // 2015-01-05 12:00:00 UTC
    // Empty means that TZ was not set at all, which TearDown must tell apart from a TZ set to an
    // empty text.
    std::optional<std::string> savedTz;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        // The value is copied into a string at once, because the setenv below may invalidate the
        // pointer that getenv returned.
        if (const char* tz = std::getenv("TZ"))
            savedTz = tz;
        setenv("TZ", "UTC", 1);
        // Makes the C library take over the changed TZ, so that local dates are worked out in UTC
        // whatever the machine's zone is.
        tzset();
        platform::setWindowSystem(&windows);
        platform::setClockProvider(&clock);
        // A fatal assertion inside a helper only leaves that helper. The wrapper ends SetUp as
        // well, so no document is loaded from a library that failed to start.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-credits-doc-XXXXXX"));
        CLocalData::destroyInstance(); // a store over this test's folder
        platform::offscreenShellRecorder().clear();
        CError e = library.loadEditorDocument(editor);
        ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
        // Runs the work that loading has queued, so each test starts from a settled document.
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the editor can still
        // be null here. The tree is released first, while the library, the clock and the window
        // system it was built with are still in place.
        if (editor)
            CObject::releaseTree(editor);
        platform::Dispatcher::current().pump();
        CLocalData::destroyInstance();
        library.stop();
        platform::offscreenShellRecorder().clear();
        // The clock is a member of the fixture, so the provider has to let go of it before the
        // fixture is destroyed.
        platform::setClockProvider(nullptr);
        platform::setWindowSystem(nullptr);
        if (savedTz)
            setenv("TZ", savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Creates an object below "ui" from a tag and gives it the name by which the tests address it,
    // so "settings" is found at "ui.settings". A creation error is reported without ending the
    // test, which is why callers assert that the result is not null.
    CObject* make(const char* tag, const char* name) {
        CObject* made = nullptr;
        // A window other than the main one made outside any window: no
        // height, so that no native window (which would need the window it
        // was opened from) is made.
        CAttrList bare;
        if (std::string(tag) != "main-window")
            bare.setText(CString("height"), CString("0"));
        EXPECT_EQ(takeLines(editor->resolvePath("ui")->createChild(made, CString(tag), CString(name), false, &bare)),
                  Lines{});
        platform::Dispatcher::current().pump();
        return made;
    }
    template <class T>
    T* object(const std::string& path) {
        // Null stands both for a path that yields no object and for an object of another class, so
        // one null check covers presence and type.
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    // The "?" for a missing object differs from an empty attribute, so a check for "" can't pass
    // just because the object is absent.
    static std::string attr(CObject* o, const char* name) { return o ? narrow(o->getAttr(CString(name))) : "?"; }
    /// The main window's history control, wherever its row puts it.
    CHistory* mainHistory() const {
        // Depth-first search with its own stack. Children are pushed in order and popped from the
        // end, so the last child's branch is searched first and the first CHistory met is
        // returned.
        std::vector<CObject*> stack{editor->resolvePath(CString("ui.main"))};
        while (!stack.empty()) {
            CObject* o = stack.back();
            stack.pop_back();
            // Covers a main window that did not resolve as well as null children; the search then
            // ends with null.
            if (o == nullptr)
                continue;
            if (auto* h = dynamic_cast<CHistory*>(o))
                return h;
            for (int32_t i = 0; i < o->childCount(); ++i)
                stack.push_back(o->child(i));
        }
        return nullptr;
    }
    /// Log lines of objects made without a creator below `path`.
    Lines plainObjects(const std::string& path) const {
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i) {
            const std::string line = narrow(log.line(i));
            // The line must begin with the "Creating CObject" text, but the path may stand
            // anywhere in it. It is a plain substring match: "ui.settings" would also pick up
            // lines about "ui.settings2".
            if (line.rfind("Creating CObject", 0) == 0 && line.find(path) != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    /// A release of the mouse on a view, as the window layer delivers it.
    Lines release(CObject* button) {
        CAttrList args;
        Lines lines = takeLines(button->runEvent(CString("mouse-release"), &args));
        // Whatever the commands have queued runs before the caller looks at the recorder or at
        // attributes.
        platform::Dispatcher::current().pump();
        return lines;
    }
};

TEST_F(HistoryCreditsDocumentTest, TheCreditsButtonsOpenTheVendorsPagesAndTheCheckShowsTheDate) {
    ASSERT_NE(make("ui:win-settings", "settings"), nullptr);
    const std::string c = "ui.settings.credits.c.";
    EXPECT_EQ(plainObjects("ui.settings.credits"), Lines{}) << "every tag has its class";
    auto* vendor = object<CButton>(c + "button-vendor");
    auto* survey = object<CButton>(c + "button-productsurvey");
    auto* check = object<CButton>(c + "row-update.button-check");
    auto* reminder = object<CLastCheckDate>(c + "row-update.last-check-date");
    ASSERT_NE(vendor, nullptr);
    ASSERT_NE(survey, nullptr);
    ASSERT_NE(check, nullptr);
    ASSERT_NE(reminder, nullptr);
    ASSERT_NE(object<CURLOpener>(c + "url-opener-vendor"), nullptr);
    ASSERT_NE(object<CURLOpener>(c + "url-opener-productsurvey"), nullptr);
    ASSERT_NE(object<CURLOpener>(c + "row-update.last-check-date.url-opener"), nullptr);

    EXPECT_EQ(attr(vendor, "title"), "Visit Brumtal Web Site");
    EXPECT_EQ(attr(vendor, "hint"), "Opens plug-in vendor's web site in the web browser.");
    EXPECT_EQ(attr(survey, "title"), "Rate this plug-in's quality online");
    EXPECT_EQ(attr(survey, "hint"), "Opens plug-in's quality survey page in the web browser.");
    EXPECT_EQ(attr(check, "title"), "Check for Morvelance update");
    EXPECT_EQ(attr(check, "hint"), "Opens plug-in's version check page in the web browser.");
    EXPECT_EQ(attr(vendor, "target"), c + "url-opener-vendor");
    EXPECT_EQ(attr(editor->resolvePath(CString((c + "button-vendor.event-params.param").c_str())), "value"),
              c + "button-vendor")
        << "the button's full name as \"source\"";
    // Relies on SetUp having dropped the local data instance, since a date stored by an earlier
    // test would show here.
    EXPECT_EQ(attr(reminder, "title"), "") << "no check recorded yet";

    EXPECT_EQ(release(vendor), Lines{});
    EXPECT_EQ(release(survey), Lines{});
    EXPECT_EQ(platform::offscreenShellRecorder().opened(),
              (Lines{std::string(kVendor) + "?eref=Morvelance",
                     std::string(kVendor) + "productsurvey/?product=Morvelance&eref=Morvelance"}));

    // Empties the recorder so that the next comparison sees only the address opened by the check
    // button.
    platform::offscreenShellRecorder().clear();
    EXPECT_EQ(release(check), Lines{});
    EXPECT_EQ(platform::offscreenShellRecorder().opened(),
              Lines{std::string(kVendor) + "productversioncheck/?product=Morvelance&version=3.3&eref=Morvelance"});
    EXPECT_EQ(attr(reminder, "title"), "(last checked on Jan 5, 2015)");
    EXPECT_EQ(narrow(reminder->titleText()), "(last checked on Jan 5, 2015)");

    // A settings window opened later shows the stored date.
    ASSERT_NE(make("ui:win-settings", "settings2"), nullptr);
    EXPECT_EQ(attr(object<CObject>("ui.settings2.credits.c.row-update.last-check-date"), "title"),
              "(last checked on Jan 5, 2015)");
}

TEST_F(HistoryCreditsDocumentTest, TheMainWindowsHistoryControlFindsItsPartsAndItsPopUpList) {
    ASSERT_NE(make("main-window", "main"), nullptr);
    CHistory* history = mainHistory();
    ASSERT_NE(history, nullptr);
    // The control's place in the document isn't fixed here, so the paths of its parts are built
    // from the full name of the object found.
    const std::string h = narrow(history->fullName());
    EXPECT_EQ(plainObjects(h), Lines{}) << "every tag has its class";
    // Compares pointers: the parts the control has found for itself must be the very objects at
    // these paths. Two nulls would also be equal, but the hint checks below then fail with "?".
    EXPECT_EQ(history->undoButton(), object<CButton>(h + ".button-undo"));
    EXPECT_EQ(history->selectButton(), object<CButton>(h + ".button-select"));
    EXPECT_EQ(history->redoButton(), object<CButton>(h + ".button-redo"));
    auto* list = dynamic_cast<CValueListAudio*>(history->historyList());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(attr(history, "interface-client"), "ui.interface-client");
    EXPECT_EQ(attr(history->undoButton(), "hint"), "Undo change.");
    EXPECT_EQ(attr(history->selectButton(), "hint"), "Open the change log.");
    EXPECT_EQ(attr(history->redoButton(), "hint"), "Redo change.");
    EXPECT_EQ(attr(history->selectButton(), "popup-result-target"), "^");
    CObject* params = object<CObject>(h + ".button-select.popup-params");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(attr(params, "popup-tag"), "ui:window-app-popup-list");
    Lines records;
    // Flattens each child into "attr=value", so one comparison checks names, values, order and
    // number. The fourth child, for example, gives "popup-text-alignment=left".
    for (int32_t i = 0; i < params->childCount(); ++i)
        records.push_back(attr(params->child(i), "attr") + "=" + attr(params->child(i), "value"));
    EXPECT_EQ(records, (Lines{"popup-text-source=" + h + ".history-list", "popup-max-item-count=10",
                              "popup-inner-border=LR6", "popup-text-alignment=left", "shift-y=-1"}));
    // The pictures of the three buttons.
    for (const auto& [button, index] : {std::pair{history->undoButton(), 0}, std::pair{history->selectButton(), 1},
                                        std::pair{history->redoButton(), 2}}) {
        EXPECT_EQ(attr(button, "image-set"), "shared::is.history");
        // The three buttons share one image set and differ only in the index: 0 for undo, 1 for
        // select, 2 for redo.
        EXPECT_EQ(button->getIntAttr(CString("image-set-index")), index);
    }
}

TEST_F(HistoryCreditsDocumentTest, ThePressOnTheSelectButtonAsksForThePopUpList) {
    ASSERT_NE(make("main-window", "main"), nullptr);
    CHistory* history = mainHistory();
    auto* shared = object<CWindowSharedData>("ui.window-shared-data");
    ASSERT_NE(history, nullptr);
    ASSERT_NE(shared, nullptr);
    // The counter is compared with its value before the press, so the test doesn't depend on where
    // it starts.
    const int32_t before = shared->popupCounter();
    CAttrList press;
    // This button is driven by the press, not by the release that the credits buttons answer to.
    // The error lines are dropped; the counter decides the test.
    takeLines(history->selectButton()->runEvent(CString("mouse-press"), &press));
    platform::Dispatcher::current().pump();
    EXPECT_EQ(shared->popupCounter(), before + 1) << "\"popup-toggle\" with \"popup-tag\" reached the window opener";
}

} // namespace
} // namespace brm::history_credits_document_test
