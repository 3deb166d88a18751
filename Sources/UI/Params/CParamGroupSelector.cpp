/*
 * Turns requests for a parameter group into a current group taken from the active-groups list, and
 * announces each change. Requests from the attribute, the registered UI parameter, list or group
 * count changes and direct callers all end in selectGroup. It keeps the raw request apart from the
 * resolved index, so a later list change can resolve the same request anew. init binds the links,
 * and initChilds looks for the list again once the children exist. Writing to the UI parameter can
 * lead back into selectGroup, which stops when the index is already current.
 */
#include "UI/Params/CParamGroupSelector.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CUIParam.h"

namespace brm {

namespace {

constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/../CParamGroupSelector";
constexpr const char* kReportedPath = "Sources/UI/CParamGroupSelector";
// Class record entries (header path, no context).
constexpr int32_t kLineHandlerGroupIndex = 31;
constexpr int32_t kLineHandlerUpdateGroupCount = 37;
// Operations (source path, full name).
constexpr int32_t kLineInit = 58;
constexpr int32_t kLineInitChilds = 86;
constexpr int32_t kLineInitChildsReady = 93;
constexpr int32_t kLineSelectGroup = 160;
constexpr int32_t kLineAttrGroupIndex = 172;
constexpr int32_t kLineOnUpdateGroupCount = 180;
constexpr int32_t kLineOnRegisteredChanged = 193;

} // namespace

CObject* CParamGroupSelector::create(CObjectClassRecord* record) { return createObjectOf<CParamGroupSelector>(record); }

// Static because the class record stores plain function pointers; the object passed in must be a
// selector.
CError CParamGroupSelector::entryGroupIndex(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CParamGroupSelector*>(object)->attrGroupIndex(value))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerGroupIndex, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CParamGroupSelector::entryUpdateGroupCount(CObject* object) {
    if (CError error = static_cast<CParamGroupSelector*>(object)->onUpdateGroupCount())
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerUpdateGroupCount, CString::empty(),
                         CString::empty());
    return nullptr;
}

void CParamGroupSelector::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("group-index") = &CParamGroupSelector::entryGroupIndex;
    CEventHandlerEntry& count = record->eventHandlerAt("update-group-count");
    // This event ignores its arguments, so it uses the plain handler slot and leaves the one with
    // arguments null.
    count.handler = &CParamGroupSelector::entryUpdateGroupCount;
    count.handlerWithArgs = nullptr;
    count.takesArguments = 0;
}

bool CParamGroupSelector::provideCreator() {
    return CFactoryTable::provide(kTag, &CParamGroupSelector::create, &CParamGroupSelector::registerEvents);
}

CError CParamGroupSelector::trailLine(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle -------------------------------------------------------------------

CError CParamGroupSelector::init() {
    if (CError error = CObject::init())
        return trailLine(std::move(error), kLineInit);
    // The selector is no view: an unbound entry has nothing to disable.
    m_disableWhenUnbound = false;
    m_registrationId = registerUIParam(CString(kGroupParamPath), true);
    // Both are set before the links are bound, because resolving the list can run
    // "update-group-count", which reads them.
    m_currentIndex = 0;
    m_requestedIndex = 0;

    // Adding the relayed event resolves each link at once.
    m_client.init(this, "interface-client");
    m_client.setReportMissing(true);
    m_client.addListenedEvent("update-group-count", "update-group-count");

    // The children do not exist yet, so the default list is found only by
    // initChilds.
    m_list.init(this, "active-groups-list", "update-group-count");
    m_list.addListenedEvent("values-changed", "update-group-count");
    return nullptr;
}

CError CParamGroupSelector::initChilds() {
    if (CError error = CObject::initChilds())
        return trailLine(std::move(error), kLineInitChilds);
    // Finding the child list runs "update-group-count": the document's
    // request is checked against the active groups.
    m_list.getOrNull();
    // Sent after the list check, so a listener that reads currentIndex() here sees the checked
    // group.
    if (CError error = notify("group-selector-ready"))
        return trailLine(std::move(error), kLineInitChildsReady);
    return nullptr;
}

// --- Selection --------------------------------------------------------------------

int32_t CParamGroupSelector::groupOfValue(const CString& value) {
    int32_t last = -1;
    // Searching from the end lets the label itself contain ';'. "A;B;3" is cut at the second one,
    // reads 3 and gives group 2, while "Main;0" gives -1.
    for (int32_t i = value.length() - 1; i >= 0; --i)
        if (value.at(i) == ';') {
            last = i;
            break;
        }
    if (last < 0)
        return 0;
    bool ok = false;
    const int32_t number = value.mid(last + 1).toInt(0, &ok);
    if (!ok || number < 1)
        return -1;
    return number - 1;
}

CError CParamGroupSelector::selectGroup(int32_t requested) {
    // The request is stored before it is resolved, so a nested "update-group-count" below works
    // with the new request and not the previous one.
    m_requestedIndex = requested;
    int32_t index = requested;
    if (m_list.owner()) {
        // A newly found list runs "update-group-count" here: a nested
        // selection of the same request, which this one then finds current.
        CValueList* list = m_list.getOrNull();
        if (list && requested >= 0) {
            int32_t first = -1;
            int32_t match = -1;
            const CStringPtrArray& values = list->values();
            // Looks for the request and remembers the first usable group as a fallback. With
            // "Mid;2" and "Side;3" the groups are 1 and 2: request 2 is matched, while request 0
            // is not and falls back to 1.
            for (int32_t i = 0; i < values.count(); ++i) {
                const CString* value = values.at(i);
                // A null entry is read as empty text, which has no ';' and therefore counts as
                // group 0.
                const int32_t group = groupOfValue(value ? *value : CString::empty());
                if (group < 0)
                    continue;
                if (first < 0)
                    first = group;
                if (group == requested) {
                    match = group;
                    break;
                }
            }
            index = match >= 0 ? match : (first >= 0 ? first : 0);
        }
    }
    // Ends echoes and nested calls. The new request stays stored even when it resolves to the
    // current group and nothing is announced.
    if (index == m_currentIndex)
        return nullptr;
    // Must be set before the write and the event below: a call that comes back with this index
    // then returns at the check above. Such a call also stores the resolved index as the new
    // request.
    m_currentIndex = index;
    CAttrList args;
    args.setInt("index", index);
    // Without an active registered parameter the write is skipped, but the event is still sent.
    if (CUIParam* param = activeRegisteredUIParam(m_registrationId)) {
        const double record[CUIParam::kRecordSize] = {double(index), 0.0, 0.0, 0.0};
        param->setPlainValue(0, record, -1);
    }
    // Listeners receive the resolved index, not the request. If one of them fails, the error is
    // returned but the new index and the parameter write stay in place.
    if (CError error = notifyWithArgs("group-change", &args))
        return trailLine(std::move(error), kLineSelectGroup);
    return nullptr;
}

CError CParamGroupSelector::attrGroupIndex(CAttrValue* value) {
    if (CError error = selectGroup(value ? value->getInt() : 0))
        return trailLine(std::move(error), kLineAttrGroupIndex);
    return nullptr;
}

CError CParamGroupSelector::onUpdateGroupCount() {
    // Selects the stored request, not the current index. If request 3 fell back to group 0 because
    // the list lacked it, a list that later gains group 3 moves the selection there, provided no
    // other request came in between.
    if (CError error = selectGroup(m_requestedIndex))
        return trailLine(std::move(error), kLineOnUpdateGroupCount);
    return nullptr;
}

CError CParamGroupSelector::onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) {
    // A notice without a parameter carries no value, so the selection stays as it is instead of
    // dropping to group 0.
    if (!notice.uiParam)
        return nullptr;
    double record[CUIParam::kRecordSize] = {};
    // Reads element 0 of the parameter's own group, the same place selectGroup writes to.
    notice.uiParam->getPlainValue(record, 0, -1);
    if (CError error = selectGroup(doubleToInt(record[0])))
        return trailLine(std::move(error), kLineOnRegisteredChanged);
    return nullptr;
}

} // namespace brm
