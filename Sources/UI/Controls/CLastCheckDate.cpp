// CLastCheckDate: the update reminder (see the header).
#include "UI/Controls/CLastCheckDate.h"

#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/Clock.h"
#include "UI/Window/CURLOpener.h"
#include "UI/View/CViewHandlerEntries.h"

#include <cstdio>
#include <ctime>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CLastCheckDate";
constexpr int32_t kLineInitChildsView = 11;
constexpr int32_t kLineInitChildsTitle = 20;
constexpr int32_t kLineHandlerCheck = 28;
constexpr int32_t kLineCheckTitle = 47;
constexpr int32_t kLineUpdateTitleEmpty = 59;
constexpr int32_t kLineUpdateTitle = 66;

} // namespace

CLastCheckDate::CLastCheckDate() = default;

CLastCheckDate::~CLastCheckDate() = default;

CObject* CLastCheckDate::create(CObjectClassRecord* record) { return createObjectOf<CLastCheckDate>(record); }

void CLastCheckDate::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    CTextView::registerEvents(record);
    addEvent(record, "check", &eventWithArgs<CLastCheckDate, &CLastCheckDate::onCheck, kLineHandlerCheck>);
}

bool CLastCheckDate::provideCreator() {
    return CFactoryTable::provide(kTag, &CLastCheckDate::create, &CLastCheckDate::registerEvents);
}

CError CLastCheckDate::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CError CLastCheckDate::initChilds() {
    if (CError error = CTextView::initChilds())
        return trail(std::move(error), kLineInitChildsView);
    m_urlOpener.initPath(this, CString(".url-opener"));
    // Must be read before updateTitle runs, because that overwrites the same attribute with the
    // finished text and the "%date%" mark would be lost.
    m_titleTemplate = getAttr(CString("title"));

    CBuffer data;
    CLocalData::instance().load(CString(kItemName), data, CApplicationData::kKindString, false);
    CString date;
    // A block without bytes skips the reader and leaves the date empty, which updateTitle turns
    // into an empty title.
    if (data.size() > 0) {
        CMemoryReader reader(data.data(), int32_t(data.size()));
        // A bad item does not fail the view: the error ends here, and the date is cleared so that
        // nothing from a failed read reaches the title.
        if (CErrorPtr error{reader.readString(date)}) {
            error.reset();
            date = CString::empty();
        }
    }
    m_dateText = date;
    if (CError error = updateTitle())
        return trail(std::move(error), kLineInitChildsTitle);
    return nullptr;
}

CError CLastCheckDate::onCheck(CAttrList*) {
    // The page first: the opener's "open-url" is queued and runs after this
    // handler; a missing opener leaves only the link's log lines.
    if (CURLOpener* opener = m_urlOpener.get()) {
        CAttrList args;
        opener->sendBridgedEvent(fullName(), CString("open-url"), &args);
    }

    CString date;
    // The member and the store change together and only when a full date was formed; otherwise the
    // earlier date stays in both and is shown again below.
    if (dateOfCtime(CString(ctimeText(platform::wallSeconds()).c_str()), date)) {
        m_dateText = date;
        CMemoryWriteBuffer buffer;
        CErrorPtr(buffer.writeString(m_dateText)).reset();
        CBuffer block;
        buffer.getData(block, true);
        // Item name, kind and string format must agree with the load and readString in initChilds,
        // or the date would not come back when the view is next built.
        CLocalData::instance().save(CString(kItemName), block, this, CApplicationData::kKindString);
    }
    if (CError error = updateTitle())
        return trail(std::move(error), kLineCheckTitle);
    return nullptr;
}

CError CLastCheckDate::updateTitle() {
    // Without this case the template would show with a gap, such as "(last checked on )".
    if (m_dateText.isEmpty()) {
        if (CError error = setAttrLiteral(CString("title"), CString::empty(), true))
            return trail(std::move(error), kLineUpdateTitleEmpty);
        return nullptr;
    }
    // Starts from the kept template rather than the current title, so a second check replaces the
    // old date instead of finding no mark left.
    if (CError error = setAttrLiteral(CString("title"), substituteDate(m_titleTemplate, m_dateText), true))
        return trail(std::move(error), kLineUpdateTitle);
    return nullptr;
}

std::string CLastCheckDate::ctimeText(int64_t seconds) {
    static constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Casting back and comparing catches a time_t too narrow for the value. localtime_r fills the
    // caller's own struct, not a shared static one.
    if (static_cast<int64_t>(t) != seconds || localtime_r(&t, &local) == nullptr)
        return std::string();
    // Both fields index the name tables below, so values outside them must be turned away first.
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11)
        return std::string();
    // Only integers and the fixed names above: no locale is consulted.
    char text[64];
    // An ordinary result such as "Mon Jan 05 14:03:09 2015\n" takes 25 characters plus the
    // terminator. The year is widened before 1900 is added, so the sum cannot overflow an int.
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %lld\n", kDays[local.tm_wday], kMonths[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(local.tm_year) + 1900);
    return std::string(text);
}

bool CLastCheckDate::dateOfCtime(const CString& ctime, CString& date) {
    // Fields are the runs between blanks; empty runs are skipped and what
    // follows the last blank is the last field.
    CStringPtrArray fields;
    // "Mon Jan 05 14:03:09 2015\n" splits into Mon, Jan, 05, 14:03:09 and the year with its
    // newline. Field 2 goes through an integer, which turns 05 into 5, and trim takes the newline
    // off field 4: "Jan 5, 2015". The empty text of a failed ctimeText does not reach five fields.
    ctime.split(fields, ' ', true);
    if (fields.count() != 5)
        return false;
    CString out(*fields[1]);
    out.append(CString(" "));
    CString day;
    day.setInt(fields[2]->toInt(0), 0, 10);
    out.append(day);
    out.append(CString(", "));
    out.append(fields[4]->trim());
    date = out;
    return true;
}

CString CLastCheckDate::substituteDate(const CString& text, const CString& date) {
    static constexpr char kMark[] = "%date%";
    constexpr int32_t kMarkLength = 6;
    CString out;
    // Everything before copied is already in out; the stretch from copied to i has been searched
    // but not yet appended. In "(last checked on %date%)" the mark is found at 17, both indices
    // move to 23, and the closing bracket is added after the loop.
    int32_t copied = 0;
    int32_t i = 0;
    const int32_t length = text.length();
    // The bound keeps at() inside the text, and a text shorter than the mark skips the loop and is
    // returned whole.
    while (i + kMarkLength <= length) {
        bool match = true;
        for (int32_t k = 0; k < kMarkLength && match; ++k)
            match = text.at(i + k) == uint32_t(uint8_t(kMark[k]));
        if (!match) {
            // Moves by one character only, so in "%%date%" the mark at index 1 is still found.
            ++i;
            continue;
        }
        out.append(text.mid(copied, i - copied));
        out.append(date);
        i += kMarkLength;
        copied = i;
    }
    out.append(text.mid(copied));
    return out;
}

} // namespace brm
