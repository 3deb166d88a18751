/*
 * Builds a list of text entries from child elements, keeps a full and a shortened form of each,
 * and tells listeners when they change. The attributes read in init steer updateValues, which
 * first runs in initChilds, once the children exist, and again on events or a new capacity. A
 * rebuild works on local arrays, filled by setContent and addOwnValues, then limits, cuts and
 * compares them before it replaces the stored pair. setValues bypasses those steps and stores its
 * input directly. The two stored arrays must stay parallel, because readers use one index for
 * both.
 */
#include "UI/Params/CValueList.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

#include <memory>
#include <utility>
#include <vector>

namespace brm {

namespace {

// Position lines: those of the class record's entries (header path
// kHandlerReportedPath, no context) and those of the operations (kReportedPath, the
// list's full name as context).
constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/../CValueList";
constexpr const char* kReportedPath = "Sources/UI/CValueList";
constexpr int32_t kLineHandlerMaxCapacity = 38;
constexpr int32_t kLineHandlerUpdateValues = 44;
constexpr int32_t kLineInit = 61;
constexpr int32_t kLineInitChildsBase = 74;
constexpr int32_t kLineInitChildsUpdate = 77;
constexpr int32_t kLineInitChildsReady = 80;
constexpr int32_t kLineAttrMaxCapacity = 97;
constexpr int32_t kLineOnUpdateValues = 108;
constexpr int32_t kLineAddOwnValues = 171;
constexpr int32_t kLineValuesChanged = 214;
constexpr int32_t kLineSetValues = 242;

// Whether two texts hold the same characters (by value, whatever their
// widths), every unit counted, zero units included.
bool sameText(const CString& a, const CString& b) {
    if (a.length() != b.length())
        return false;
    for (int32_t i = 0; i < a.length(); ++i)
        if (a.at(i) != b.at(i))
            return false;
    return true;
}

// A null element compares equal to an empty text, in line with setValues, which stores null as
// empty.
bool sameLists(const CStringPtrArray& a, const CStringPtrArray& b) {
    if (a.count() != b.count())
        return false;
    for (int32_t i = 0; i < a.count(); ++i) {
        const CString* x = a.at(i);
        const CString* y = b.at(i);
        if (!sameText(x ? *x : CString::empty(), y ? *y : CString::empty()))
            return false;
    }
    return true;
}

// Moves the strings of `from` to the end of `to`, leaving `from` empty.
void takeOver(CStringPtrArray& to, CStringPtrArray& from) {
    // The old strings are freed first, so `to` and `from` must be different arrays.
    to.deleteAll();
    to.reserve(from.count());
    // The base class's add takes the pointer itself, so the strings change owner without being
    // copied.
    for (int32_t i = 0; i < from.count(); ++i)
        to.CPtrArray<CString>::add(from.at(i));
    // Drops the pointers without freeing them; otherwise both arrays would own the same strings.
    from.setCount(0);
}

} // namespace

CValueList::~CValueList() {
    m_titles.deleteAll();
    m_titles.setCapacity(0);
    m_values.deleteAll();
    m_values.setCapacity(0);
    CString dropped(std::move(m_separatorChar));
}

CObject* CValueList::create(CObjectClassRecord* record) { return createObjectOf<CValueList>(record); }

CError CValueList::entryMaxCapacity(CObject* object, CAttrValue* value) {
    // The cast is unchecked: it relies on this entry being registered only for objects of this
    // class or its subclasses.
    if (CError error = static_cast<CValueList*>(object)->attrMaxCapacity(value))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerMaxCapacity, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CValueList::entryUpdateValues(CObject* object, CAttrList* args) {
    if (CError error = static_cast<CValueList*>(object)->onUpdateValues(args))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerUpdateValues, CString::empty(),
                         CString::empty());
    return nullptr;
}

void CValueList::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("max-capacity") = &CValueList::entryMaxCapacity;
    CEventHandlerEntry& update = record->eventHandlerAt("update-values");
    // The entry has two handler forms. Only the one that receives arguments is filled, and
    // takesArguments marks it as the one in use.
    update.handler = nullptr;
    update.handlerWithArgs = &CValueList::entryUpdateValues;
    update.takesArguments = 1;
}

bool CValueList::provideCreator() {
    return CFactoryTable::provide(kTag, &CValueList::create, &CValueList::registerEvents);
}

CError CValueList::trailLine(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle -------------------------------------------------------------------

CError CValueList::init() {
    if (CError error = CObject::init())
        return trailLine(std::move(error), kLineInit);
    // updateValues reads these three members, so they must be set before initChilds starts the
    // first rebuild.
    m_addEmptyValue = getBoolAttr("add-empty-value");
    m_addManualItems = getBoolAttr("is-add-manual-items");
    m_separatorChar = getAttr("separator-char");
    return nullptr;
}

CError CValueList::initChilds() {
    if (CError error = CObject::initChilds())
        return trailLine(std::move(error), kLineInitChildsBase);
    // Has to follow the base call, which sets up the children that the rebuild walks. If entries
    // result, "values-changed" goes out before "value-list-ready".
    if (CError error = updateValues())
        return trailLine(std::move(error), kLineInitChildsUpdate);
    if (CError error = notify("value-list-ready"))
        return trailLine(std::move(error), kLineInitChildsReady);
    return nullptr;
}

// --- Handlers -----------------------------------------------------------------------

CError CValueList::attrMaxCapacity(CAttrValue* value) {
    const int32_t capacity = value->getInt();
    if (capacity == m_maxCapacity)
        return nullptr;
    // Stored before the rebuild, which reads the member. If the rebuild fails, the new capacity
    // stays in place.
    m_maxCapacity = capacity;
    // A value from the document arrives before the children exist; the
    // first rebuild in initChilds uses it.
    if (stage() < kStageInitChildsDone)
        return nullptr;
    if (CError error = updateValues())
        return trailLine(std::move(error), kLineAttrMaxCapacity);
    return nullptr;
}

CError CValueList::onUpdateValues(CAttrList*) {
    if (CError error = updateValues())
        return trailLine(std::move(error), kLineOnUpdateValues);
    return nullptr;
}

CError CValueList::addOwnValues(CStringPtrArray& values) {
    if (!m_addManualItems)
        setContent(this, values);
    return nullptr;
}

// --- Operations ---------------------------------------------------------------------

void CValueList::setContent(CObject* object, CStringPtrArray& values) {
    // One frame per object being walked: the object, its next child and the
    // text collected so far at its level.
    struct Frame {
        CObject* object;
        int32_t next;
        CString buffer;
    };
    // An explicit stack replaces recursion. For the children content "A", a paragraph with content
    // "B" holding content "C", then content "D", the entries are "AB", "C" and "D".
    std::vector<Frame> stack;
    stack.push_back(Frame{object, 0, CString()});
    while (!stack.empty()) {
        Frame& top = stack.back();
        // When an object has no more children, the text still collected becomes its last entry; an
        // empty buffer adds none.
        if (top.next >= top.object->childCount()) {
            if (!top.buffer.isEmpty())
                values.add(top.buffer);
            stack.pop_back();
            continue;
        }
        // The index moves on before the child is handled, so a frame resumed after a nested
        // paragraph goes on with the next sibling.
        CObject* child = top.object->child(top.next++);
        if (child == nullptr)
            continue;
        const CString& tag = child->tag();
        if (equalsAscii(tag, "content")) {
            // Neighbouring pieces join into one entry: "A", a line break and "B" give "A[BR]B".
            top.buffer.append(child->getAttr("value"));
        } else if (equalsAscii(tag, "ui:textview-br")) {
            top.buffer.append(CString("[BR]"));
        } else if (equalsAscii(tag, "ui:textview-p")) {
            top.buffer.append(child->getAttr("content"));
            if (!top.buffer.isEmpty()) {
                values.add(top.buffer);
                // Text that follows the paragraph must start a new entry instead of repeating this
                // one.
                top.buffer = CString();
            }
            // Pushed after the paragraph's own entry was added, which keeps the entries in
            // document order. The push may move the frames in memory and leave `top` dangling.
            stack.push_back(Frame{child, 0, CString()}); // `top` is not used past here
        }
    }
}

int32_t CValueList::findLastSeparator(const CString& text, const CString& separator) {
    const int32_t n = text.length();
    const int32_t m = separator.length();
    // Without the first test an empty separator would match at once at the end of the text.
    if (m == 0 || m > n)
        return -1;
    // Searching from the end makes the first hit the last occurrence. In "a/b/c" with "/" the
    // search starts at 4 and returns 3.
    for (int32_t p = n - m; p >= 0; --p) {
        int32_t k = 0;
        while (k < m && text.at(p + k) == separator.at(k))
            ++k;
        if (k == m)
            return p;
    }
    return -1;
}

CError CValueList::updateValues() {
    CStringPtrArray titles;
    if (m_addEmptyValue)
        titles.add(CString("---"));
    if (m_addManualItems)
        setContent(this, titles);
    // Taken before the list's own entries are added, so it counts only the lead ones.
    m_leadCount = titles.count();

    if (CError error = addOwnValues(titles))
        return trailLine(std::move(error), kLineAddOwnValues);

    // The capacity counts only the list's own entries.
    if (m_maxCapacity > 0) {
        // Summed in 64 bits so that a huge capacity cannot overflow. One lead entry and a capacity
        // of 2 give a limit of 3, so five entries lose their last two.
        const int64_t limit = int64_t(m_leadCount) + int64_t(m_maxCapacity);
        while (int64_t(titles.count()) > limit) {
            const int32_t last = titles.count() - 1;
            // Takes ownership of the string, since lowering the count does not free it.
            std::unique_ptr<CString> dropped(titles.at(last));
            titles.setCount(last);
        }
    }

    CStringPtrArray values;
    // Copied before the cut, which writes into the title strings in place, so the values keep the
    // full text.
    values.assign(titles);

    if (!m_separatorChar.isEmpty()) {
        for (int32_t i = 0; i < titles.count(); ++i) {
            CString* title = titles.at(i);
            if (title == nullptr)
                continue;
            const int32_t p = findLastSeparator(*title, m_separatorChar);
            // With separator "/", the value "Low/10" gets the title "Low". A text whose only
            // separator is at position 0 gets an empty title.
            if (p >= 0)
                *title = title->mid(0, p);
        }
    }

    if (sameLists(titles, m_titles) && sameLists(values, m_values))
        return nullptr;

    // Both arrays are replaced before the event, so listeners read the new state. A listener that
    // asks for another rebuild from unchanged sources ends at the comparison above.
    takeOver(m_titles, titles);
    takeOver(m_values, values);
    if (CError error = notify("values-changed"))
        return trailLine(std::move(error), kLineValuesChanged);
    return nullptr;
}

CError CValueList::setValues(const CStringPtrArray& values) {
    // Copies first: `values` may be one of this list's arrays.
    CStringPtrArray newValues;
    CStringPtrArray newTitles;
    newValues.reserve(values.count());
    newTitles.reserve(values.count());
    for (int32_t i = 0; i < values.count(); ++i) {
        const CString* text = values.at(i);
        newValues.add(text ? *text : CString::empty());
        newTitles.add(text ? *text : CString::empty());
    }
    // From here on `values` must not be read, because it may be the array whose strings were just
    // freed. The lead count is left as it was.
    takeOver(m_titles, newTitles);
    takeOver(m_values, newValues);
    if (CError error = notify("values-changed"))
        return trailLine(std::move(error), kLineSetValues);
    return nullptr;
}

} // namespace brm
