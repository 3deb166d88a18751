// The update reminder: the date it stores in the local store and shows in
// its title, the page it has its URL opener open, and the stored items it
// refuses. The clock is a ManualClock in TZ=UTC; the local store lives in a
// temporary folder; the opener's shell backend records. Views are made in
// the text view tests' box ("ui.root.box" of TextViewDoc.xml) with the
// synthetic font.
#include "UI/Controls/CLastCheckDate.h"

#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CResourceReader.h"
#include "Platform/Clock.h"
#include "Platform/Dispatcher.h"
#include "Platform/Shell.h"
#include "UI/Window/CURLOpener.h"

#include "../ProductLibraryFixture.h"
#include "../TextViewTestSupport.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
// Each test builds real reminder views in a document box, fires their "check" event and compares
// three results: the title attribute, the raw bytes of the stored item and the pages the shell
// backend recorded. The fixture swaps in a fixed clock, a recording shell and a fresh local store,
// and undoes this in TearDown. The store is shared by all reminders of one test, so a later view
// sees what an earlier check or a direct store() left there. Opening a page is queued work, so the
// dispatcher must be pumped before the recorded pages are read.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace brm::c_last_check_date_test {
namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
using test::errorLines;
using test::narrow;

// Copies the error's lines into strings before drop() lets the error go, so the result can be
// compared long after the error is gone. No error must give an empty list, since the tests compare
// success with Lines{}.
Lines takeLines(CError error) {
    Lines lines = errorLines(error);
    error.drop();
    return lines;
}

// Serves both as the opener's "url" attribute and as the expected recorded page, so the address
// must arrive at the shell unaltered.
constexpr const char* kVersionCheck =
    "https://www.example.com/productversioncheck/?product=Morvelance&version=3.3&eref=Morvelance";
constexpr int64_t kJan5th2015Noon = 1420459200; // 2015-01-05 12:00:00 UTC

/// A reminder whose "check" fails, for the record's trail line.
class FailingReminder : public CLastCheckDate {
public:
    // The text "failed" and the pair "test", 1 come back as the first two error lines, "failed"
    // and "test( 1 )", in the last test.
    CError onCheck(CAttrList*) override { return makeError(nullptr, "test", 1, CString::empty(), CString("failed")); }
};

/// Seconds of a UTC date (days from the civil date, no library call).
int64_t utcSeconds(int year, int month, int day, int hour = 12) {
    // January and February count as months of the year before, which puts a leap day at the very
    // end of the shifted year and keeps it out of the month arithmetic.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    // Day within a year that starts on 1 March, counted from 0. For 28 February the month index is
    // 11: (153 * 11 + 2) / 5 = 337, plus 27 gives 364.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 shifts day 0 to 1970-01-01. For 2016-03-01 at
    // hour 0: era 5, doe 16 * 365 + 4 = 5844, so 730485 + 5844 - 719468 = 16861 days, or
    // 1456790400 seconds. The cast to int64_t keeps the product from overflowing int.
    return (int64_t(era) * 146097 + doe - 719468) * 86400 + hour * 3600;
}

class LastCheckDateTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // Starts at noon, which leaves room to move the clock forward by hours without changing the
    // date.
    platform::ManualClock clock{0, kJan5th2015Noon};
    platform::RecordingShellBackend shell;
    // Stays without a value when TZ was not set at all, so that TearDown can tell "unset" from
    // "set to something" and restore either state.
    std::optional<std::string> savedTz;
    // Numbers the child names (lcd0, lcd1 and so on), so one test can put several reminders into
    // the same box.
    int made = 0;

    void SetUp() override {
        // The value is copied before setenv() below, because the pointer from getenv() may not
        // survive a change of the environment.
        if (const char* tz = std::getenv("TZ"))
            savedTz = tz;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ; without it, local time conversions could go
        // on using the earlier zone.
        tzset();
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-lastcheck-XXXXXX"));
        CLocalData::destroyInstance(); // a store over this test's folder
        CResourceReader::registerResources(resources::uiTestResources);
        // The creator registry outlives a single test, so the class is registered by the first
        // test that gets here and found by the others in the same process.
        if (!creatorRegistry().find(CString("test:failing-reminder"))) {
            auto* record = new CObjectClassRecord();
            // Fills the record with the reminder's own events, so "check" reaches the overriding
            // onCheck() through the same path as in the real class.
            CLastCheckDate::registerEvents(record);
            ASSERT_EQ(CObject::registerCreator("test:failing-reminder", &createObjectOf<FailingReminder>, record),
                      nullptr);
        }
        // The clock and the shell are passed as pointers to fixture members, so both must be taken
        // out again in TearDown before the fixture is destroyed.
        platform::setClockProvider(&clock);
        platform::setShellBackend(&shell);
        // Runs whatever is still queued from before, so it cannot mix with the work of this test.
        platform::Dispatcher::current().pump();
        CError e = CApplication::instance()->initRootObject(editor, CString("TextViewDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NO_FATAL_FAILURE(test::makeSyntheticFont(editor, "tfont", library.folder));
        // Drops the messages of the setup, so that logText() starts with what the test itself
        // causes.
        log.clear();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the tree may not exist
        // yet.
        if (editor)
            CObject::releaseTree(editor);
        // Queued work is run while the recording shell and the manual clock are still installed;
        // after the next lines a late "open-url" would no longer meet the recorder.
        platform::Dispatcher::current().pump();
        platform::setShellBackend(nullptr);
        platform::setClockProvider(nullptr);
        // The store was created over this test's folder, so it goes before the library that set up
        // the folder is stopped.
        CLocalData::destroyInstance();
        library.stop();
        if (savedTz)
            setenv("TZ", savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    /// A reminder in the box with `title` and, unless `withOpener` is false,
    /// its child "url-opener" with the version-check address.
    CLastCheckDate* reminder(const char* title = "(last checked on %date%)", bool withOpener = true,
                             const char* tag = "ui:last-check-date", Lines* error = nullptr) {
        // Builds the view in stages, each entered only while no earlier one gave error lines, so
        // the first failure is the one kept. After a failure the remaining stages are skipped and
        // the stage is not set to built.
        CObject* box = editor->resolvePath(CString("ui.root.box"));
        CObject* object = nullptr;
        const std::string name = "lcd" + std::to_string(made++);
        Lines lines = takeLines(box->addChild(object, CString(tag), CString(name.c_str()), false));
        CAttrList list;
        list.setText("font-name", "tfont");
        list.setText("placement", "inline");
        list.setText("width", "compact");
        list.setText("height", "compact");
        list.setText("is-read-only", "true");
        if (title)
            list.setText("title", title);
        if (lines.empty())
            lines = takeLines(object->setAttributes(list, false));
        if (lines.empty())
            lines = takeLines(object->init());
        if (lines.empty())
            lines = takeLines(object->createChildren());
        // The opener is added before initChilds(), so it is already in place when the reminder's
        // children are initialised.
        if (lines.empty() && withOpener) {
            CObject* opener = nullptr;
            CAttrList url;
            url.setText("url", kVersionCheck);
            lines = takeLines(
                object->createChild(opener, CString("ui:url-opener"), CString("url-opener"), false, nullptr, &url));
        }
        if (lines.empty())
            lines = takeLines(object->initChilds());
        if (lines.empty())
            object->setStage(CObject::kStageBuilt);
        // A caller that passes `error` receives the lines and judges them itself; otherwise a
        // single line fails the test.
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        // Gives null when nothing was created or the object is of another class, which is why
        // callers assert the result before using it.
        return dynamic_cast<CLastCheckDate*>(object);
    }

    // Returns the item exactly as stored, length prefix included. The result of load() is not
    // looked at, so a missing item shows as an empty vector.
    static Bytes stored() {
        CBuffer data;
        CLocalData::instance().load(CString("last-check-date"), data, CApplicationData::kKindString, true);
        return Bytes(data.data(), data.data() + data.size());
    }
    // Writes the bytes as they are, without adding a length, so a test can also plant a damaged
    // item. It returns void because ASSERT_TRUE needs that.
    static void store(const Bytes& bytes) {
        CBuffer block;
        block.assign(bytes.data(), uint32_t(bytes.size()));
        ASSERT_TRUE(
            CLocalData::instance().save(CString("last-check-date"), block, nullptr, CApplicationData::kKindString));
    }
    // Builds the stored form of a string: a four-byte length, lowest byte first, then the
    // characters with no terminator. "Feb 2, 2020" becomes 0B 00 00 00 and 11 characters.
    static Bytes streamString(const std::string& s) {
        Bytes b{uint8_t(s.size()), uint8_t(s.size() >> 8), uint8_t(s.size() >> 16), uint8_t(s.size() >> 24)};
        b.insert(b.end(), s.begin(), s.end());
        return b;
    }
    static std::string title(CLastCheckDate* v) { return narrow(v->getAttr(CString("title"))); }
    // The returned lines are those of the event alone. The pump comes afterwards because the event
    // merely queues the opening of the page, and shell.opened() would otherwise still lack it.
    Lines check(CLastCheckDate* v, CAttrList* args = nullptr) {
        CAttrList none;
        Lines lines = takeLines(v->runEvent(CString("check"), args ? args : &none));
        platform::Dispatcher::current().pump();
        return lines;
    }
    std::string logText() const {
        std::string out;
        for (int32_t i = 0; i < log.count(); ++i)
            out += narrow(log.line(i)) + "\n";
        return out;
    }
};

TEST_F(LastCheckDateTest, ACheckOpensThePageStoresTheDateAndShowsIt) {
    CLastCheckDate* v = reminder();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(title(v), "") << "no stored date: nothing shown";
    EXPECT_EQ(narrow(v->titleTemplate()), "(last checked on %date%)");
    EXPECT_TRUE(stored().empty());

    // Arguments of the kind a sender might attach; the check must succeed with them as it does
    // with the empty list used elsewhere.
    CAttrList args;
    args.setText("source", "ui.settings.check-button");
    args.setInt("index", 3);
    EXPECT_EQ(check(v, &args), Lines{});
    EXPECT_EQ(shell.opened(), Lines{kVersionCheck}) << "the opener's queued \"open-url\"";
    const Bytes expected = {0x0B, 0, 0, 0, 'J', 'a', 'n', ' ', '5', ',', ' ', '2', '0', '1', '5'};
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(title(v), "(last checked on Jan 5, 2015)");
    EXPECT_EQ(narrow(v->titleText()), "(last checked on Jan 5, 2015)");
    EXPECT_EQ(narrow(v->titleTemplate()), "(last checked on %date%)") << "taken once";

    // The same day again: the same text, stored again; a second page.
    clock.setWallSeconds(kJan5th2015Noon + 11 * 3600);
    // Eleven hours after noon is 23:00, still Jan 5, so the bytes and title must match the first
    // check while the page count grows to two.
    EXPECT_EQ(check(v), Lines{});
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(title(v), "(last checked on Jan 5, 2015)");
    EXPECT_EQ(shell.opened().size(), 2u);

    // A view built later reads the stored date.
    CLastCheckDate* later = reminder("Last: %date%.");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(title(later), "Last: Jan 5, 2015.");
}

TEST_F(LastCheckDateTest, EveryMonthHasItsEnglishNameWhateverTheLocale) {
    const char* names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<std::string> locales{""};
    // A null name asks for the current locale without changing it. The answer is copied because a
    // later setlocale() call may overwrite the returned text.
    const std::string previous = std::setlocale(LC_TIME, nullptr);
    // Trying a locale also switches to it, hence the restore after the loop. Names that are not
    // installed return null and are left out, so the test does not depend on the machine's
    // locales.
    for (const char* other : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
        if (std::setlocale(LC_TIME, other) != nullptr)
            locales.push_back(other);
    std::setlocale(LC_TIME, previous.c_str());
    for (const std::string& locale : locales) {
        if (!locale.empty())
            std::setlocale(LC_TIME, locale.c_str());
        CLastCheckDate* v = reminder("%date%");
        ASSERT_NE(v, nullptr);
        for (int m = 1; m <= 12; ++m) {
            const int day = m == 2 ? 28 : (m % 3) * 10 + 1; // 1, 11, 21, 31 among them
            // Odd months use 00:00 and even ones 23:00, so a conversion shifted by an hour or more
            // either way would show the wrong day in some month.
            clock.setWallSeconds(utcSeconds(2016, m, day, m % 2 ? 0 : 23));
            EXPECT_EQ(check(v), Lines{});
            // The expected day has no padding: 1 March must read "Mar 1, 2016", although the ctime
            // text holds "01".
            EXPECT_EQ(title(v), std::string(names[m - 1]) + " " + std::to_string(day) + ", 2016") << locale;
        }
        std::setlocale(LC_TIME, previous.c_str());
    }
}

TEST_F(LastCheckDateTest, TheCtimeTextSplitsWithBlankOrZeroPaddedDays) {
    EXPECT_EQ(CLastCheckDate::ctimeText(kJan5th2015Noon), "Mon Jan 05 12:00:00 2015\n");
    EXPECT_EQ(CLastCheckDate::ctimeText(0), "Thu Jan 01 00:00:00 1970\n");
    struct Case {
        const char* text;
        const char* date; // null: not five fields
    };
    // Month, day and year are the second, third and fifth of the blank-separated fields. The
    // rejected texts have four, six and no fields.
    const Case cases[] = {
        {"Mon Jan 05 12:00:00 2015\n", "Jan 5, 2015"},
        {"Mon Jan  5 12:00:00 2015\n", "Jan 5, 2015"}, // the C library's blank-padded day
        {"Sat Dec 31 23:59:59 10000\n", "Dec 31, 10000"},
        {"Mon Jan xx 12:00:00 2015\n", "Jan 0, 2015"}, // a day that is no number reads 0
        {"Mon Jan 05 2015\n", nullptr},
        {"Mon Jan 05 12:00:00 2015 extra\n", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // A marker value, so the check below also proves that a refused text leaves the output
        // argument untouched.
        CString date("unchanged");
        EXPECT_EQ(CLastCheckDate::dateOfCtime(CString(c.text), date), c.date != nullptr) << c.text;
        EXPECT_EQ(narrow(date), c.date ? c.date : "unchanged") << c.text;
    }
}

TEST_F(LastCheckDateTest, TheTitleTemplateTakesTheDateAtEveryMarkAndOnlyThere) {
    struct Case {
        const char* stored; // null: no item
        const char* title;
        const char* shown;
    };
    // The last row shows the scan order: in "%%date%date%" the mark is found from the second
    // character on, giving "%" + "%dat" + "date%". The text is not scanned again after the
    // insertion. The second row shows that a title without a mark also stays hidden until a date
    // exists.
    const Case cases[] = {
        {nullptr, "(last checked on %date%)", ""},
        {nullptr, "Checked.", ""},
        {"Feb 2, 2020", "(last checked on %date%)", "(last checked on Feb 2, 2020)"},
        {"Feb 2, 2020", "%date% %date%", "Feb 2, 2020 Feb 2, 2020"},
        {"Feb 2, 2020", "Checked.", "Checked."},
        {"Feb 2, 2020", nullptr, ""},       // no title: an empty template
        {"%date%", "<%date%>", "<%date%>"}, // a date holding the mark is inserted once
        {"{/shared::project app-name}", "%date%", "{/shared::project app-name}"}, // never expanded
        {"%dat", "%%date%date%", "%%datdate%"},
    };
    for (const Case& c : cases) {
        if (c.stored) // the cases without an item come first
            store(streamString(c.stored));
        // The item is stored before the view is built, because the view picks up the stored date
        // while it is being built.
        CLastCheckDate* v = reminder(c.title);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(title(v), c.shown) << (c.stored ? c.stored : "none") << " / " << (c.title ? c.title : "none");
    }
}

TEST_F(LastCheckDateTest, ABadStoredItemCountsAsNoDateAndIsLogged) {
    // The length bytes read lowest first: 0x70 + 0x11 * 256 + 0x01 * 65536 = 70000. The item is
    // refused for that length, not for the missing characters.
    const Bytes tooLong = {0x70, 0x11, 0x01, 0x00, 'J'}; // 70000
    // Promises 11 characters and holds three, so reading runs out of data.
    const Bytes cut = {0x0B, 0, 0, 0, 'J', 'a', 'n'};
    for (const Bytes* item : {&tooLong, &cut}) {
        const Bytes& bytes = *item;
        store(bytes);
        // Cleared in each round, so the message found below stems from this item and not from the
        // one before.
        log.clear();
        CLastCheckDate* v = reminder();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(title(v), "");
        EXPECT_TRUE(v->dateText().isEmpty());
        // The loop holds pointers to the two arrays, so comparing addresses tells which message
        // belongs to the current item.
        EXPECT_NE(logText().find(item == &tooLong ? "String length 70000 too long" : "Premature end"),
                  std::string::npos)
            << logText();
    }
}

TEST_F(LastCheckDateTest, WithoutAnOpenerTheDateIsStillStoredAndShown) {
    CLastCheckDate* v = reminder("(last checked on %date%)", false);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(check(v), Lines{});
    EXPECT_TRUE(shell.opened().empty());
    // The missing opener is reported in the log and not as an error of the event, so the date is
    // still handled.
    EXPECT_NE(logText().find("NULL pointer usage detected!"), std::string::npos);
    EXPECT_EQ(title(v), "(last checked on Jan 5, 2015)");
    // Four length bytes and the 11 characters of "Jan 5, 2015".
    EXPECT_EQ(stored().size(), 15u);

    // A clock the C library cannot break down leaves the date as it was.
    clock.setWallSeconds(INT64_MAX);
    // The year of such a time does not fit the C library's broken-down time, so no date text can
    // be made; the check still ends without an error.
    EXPECT_EQ(check(v), Lines{});
    EXPECT_EQ(title(v), "(last checked on Jan 5, 2015)");
}

TEST_F(LastCheckDateTest, TheRecordAddsItsTrailLineToAFailingCheck) {
    CLastCheckDate* v = reminder("%date%", true, "test:failing-reminder");
    ASSERT_NE(v, nullptr);
    const Lines lines = check(v);
    // At least three, since further trail lines may follow; the size must be asserted before the
    // first three are copied out below.
    ASSERT_GE(lines.size(), 3u);
    // The order matters: the error's own text and code come first, then the line added by the
    // class record on the way out.
    EXPECT_EQ((Lines(lines.begin(), lines.begin() + 3)),
              (Lines{"failed", "test( 1 )", "Sources/UI/Controls/CLastCheckDate( 28 )"}));
}

} // namespace
} // namespace brm::c_last_check_date_test
