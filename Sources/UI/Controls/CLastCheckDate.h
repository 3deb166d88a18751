#pragma once
// CLastCheckDate ("ui:last-check-date"): the update reminder of the settings
// window, a small text view that shows when the user last asked for the
// vendor's version-check page. On "check" it has its child URL opener
// (".url-opener") open that page, records today's date in the local store
// and shows it at once.
//
// The date is the local store's item "last-check-date" (kind 'dstr': one
// stream string, u32 byte length then UTF-8), written as the month's
// English three-letter abbreviation, the day without leading zero, a comma
// and the year, e.g. "Jan 5, 2015", of the machine's local time. The view
// does not listen to the store: a date stored by another editor shows the
// next time the view is built.
//
// The text shown is the view's "title": the configured title (taken once by
// initChilds, "(last checked on %date%)" in the document) with every
// "%date%" replaced by the date, or empty while there is no date. The
// replacement goes on behind the inserted date, so a date holding "%date%"
// is inserted once. The title is stored literally: a stored date is user
// data and its braces are never expanded.
//
// The clock: platform::wallSeconds() through localtime_r, written as the C
// library's ctime text but locale-free (English names), then split at
// blanks; the split takes a blank-padded day as well as a zero-padded one.
// A text that does not split into five fields leaves the date unchanged.
//
// Failure handling: a stored item that is no valid stream string (longer
// than 61440 bytes, or shorter than its length says) is logged and counts
// as no date; no URL opener below the view: no page opens, the date is
// still stored and shown. The arguments of "check" are ignored.
//
// Errors: the operations add a line of "Sources/UI/Controls/CLastCheckDate"
// with the view's full name; the record's entry of "check" adds line 28
// with neither.
//
// Threads: the editor's UI thread only; the store takes its own lock.
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextView.h"

#include <cstdint>
#include <string>

namespace brm {

class CAttrList;
class CURLOpener;

class CLastCheckDate : public CTextView {
public:
    static constexpr const char* kTag = "ui:last-check-date";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CLastCheckDate";
    /// The local store's item.
    static constexpr const char* kItemName = "last-check-date";

    /// Empty date and template, the link unset.
    CLastCheckDate();
    /// Releases the link, then the two strings, then the text view.
    ~CLastCheckDate() override;

    static CObject* create(CObjectClassRecord* record);
    /// CTextView's names, then "check".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and the class record of the tag.
    static bool provideCreator();

    /// CTextView::initChilds; the link to ".url-opener" (resolved when used),
    /// the title template, the stored date, then updateTitle.
    CError initChilds() override;
    /// "check": opens the version-check page (queued "open-url" on the
    /// opener), stores today's date and shows it.
    virtual CError onCheck(CAttrList* args);
    /// Sets "title" from the template and the date (empty without a date).
    CError updateTitle();

    /// The ctime text of `seconds` in local time, locale-free:
    /// "Www Mmm dd hh:mm:ss yyyy\n" (day zero-padded); empty when the time
    /// cannot be broken down.
    static std::string ctimeText(int64_t seconds);
    /// The date of a ctime text by the split rule (see the head of the
    /// file); false, `date` untouched, when it does not give five fields.
    static bool dateOfCtime(const CString& ctime, CString& date);
    /// `text` with every "%date%" replaced by `date`, searching on behind
    /// each inserted date.
    static CString substituteDate(const CString& text, const CString& date);

    const CString& dateText() const noexcept { return m_dateText; }
    const CString& titleTemplate() const noexcept { return m_titleTemplate; }

private:
    CError trail(CError error, int32_t line) const;

    CString m_dateText;
    CString m_titleTemplate;
    CTarget<CURLOpener*> m_urlOpener;
};

} // namespace brm
