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

CErrorList* CParamGroupSelector::entryGroupIndex(CObject* object, CAttrValue* value) {
    if (CErrorList* error = static_cast<CParamGroupSelector*>(object)->attrGroupIndex(value))
        return makeError(error, kHandlerReportedPath, kLineHandlerGroupIndex, CString::empty(), CString::empty());
    return nullptr;
}

CErrorList* CParamGroupSelector::entryUpdateGroupCount(CObject* object) {
    if (CErrorList* error = static_cast<CParamGroupSelector*>(object)->onUpdateGroupCount())
        return makeError(error, kHandlerReportedPath, kLineHandlerUpdateGroupCount, CString::empty(), CString::empty());
    return nullptr;
}

void CParamGroupSelector::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("group-index") = &CParamGroupSelector::entryGroupIndex;
    CEventHandlerEntry& count = record->eventHandlerAt("update-group-count");
    count.handler = &CParamGroupSelector::entryUpdateGroupCount;
    count.handlerWithArgs = nullptr;
    count.takesArguments = 0;
}

bool CParamGroupSelector::provideCreator() {
    return CFactoryTable::provide(kTag, &CParamGroupSelector::create, &CParamGroupSelector::registerEvents);
}

CErrorList* CParamGroupSelector::trailLine(CErrorList* error, int32_t line) const {
    return makeError(error, kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle -------------------------------------------------------------------

CErrorList* CParamGroupSelector::init() {
    if (CErrorList* error = CObject::init())
        return trailLine(error, kLineInit);
    // The selector is no view: an unbound entry has nothing to disable.
    m_disableWhenUnbound = false;
    m_registrationId = registerUIParam(CString(kGroupParamPath), true);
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

CErrorList* CParamGroupSelector::initChilds() {
    if (CErrorList* error = CObject::initChilds())
        return trailLine(error, kLineInitChilds);
    // Finding the child list runs "update-group-count": the document's
    // request is checked against the active groups.
    m_list.getOrNull();
    if (CErrorList* error = notify("group-selector-ready"))
        return trailLine(error, kLineInitChildsReady);
    return nullptr;
}

// --- Selection --------------------------------------------------------------------

int32_t CParamGroupSelector::groupOfValue(const CString& value) {
    int32_t last = -1;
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

CErrorList* CParamGroupSelector::selectGroup(int32_t requested) {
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
            for (int32_t i = 0; i < values.count(); ++i) {
                const CString* value = values.at(i);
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
    if (index == m_currentIndex)
        return nullptr;
    m_currentIndex = index;
    CAttrList args;
    args.setInt("index", index);
    if (CUIParam* param = activeRegisteredUIParam(m_registrationId)) {
        const double record[CUIParam::kRecordSize] = {double(index), 0.0, 0.0, 0.0};
        param->setPlainValue(0, record, -1);
    }
    if (CErrorList* error = notifyWithArgs("group-change", &args))
        return trailLine(error, kLineSelectGroup);
    return nullptr;
}

CErrorList* CParamGroupSelector::attrGroupIndex(CAttrValue* value) {
    if (CErrorList* error = selectGroup(value ? value->getInt() : 0))
        return trailLine(error, kLineAttrGroupIndex);
    return nullptr;
}

CErrorList* CParamGroupSelector::onUpdateGroupCount() {
    if (CErrorList* error = selectGroup(m_requestedIndex))
        return trailLine(error, kLineOnUpdateGroupCount);
    return nullptr;
}

CErrorList* CParamGroupSelector::onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) {
    if (!notice.uiParam)
        return nullptr;
    double record[CUIParam::kRecordSize] = {};
    notice.uiParam->getPlainValue(record, 0, -1);
    if (CErrorList* error = selectGroup(doubleToInt(record[0])))
        return trailLine(error, kLineOnRegisteredChanged);
    return nullptr;
}

} // namespace brm
