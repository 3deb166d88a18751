/*
 * Copies or resets the channel group now being edited, across a set of parameter bridges gathered
 * while the children are initialised. The link to the group selector keeps m_currentGroup current
 * through "group-change", and the copy and reset events read it when they run. Both events take
 * the same path: check the group, fetch the interface client, open one undo entry, pass its id to
 * each gathered bridge, then submit the entry. The bridges do the actual value changes, and
 * m_bridges holds only plain pointers to them, which this code does not delete.
 */
#include "UI/Params/CParamGroupController.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/GroupIndexText.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CParamGroupController";
constexpr int32_t kLineHandlerGroupChange = 30;
constexpr int32_t kLineHandlerCopyGroup = 31;
constexpr int32_t kLineHandlerResetGroup = 32;
constexpr int32_t kLineInitChilds = 60;

// The operation and its position are template arguments, so each instantiation is a plain function
// whose address fits a class record slot. The static cast relies on the record being used with
// objects of this class.
template <CError (CParamGroupController::*Operation)(CAttrList*), int32_t Line>
CError entry(CObject* object, CAttrList* args) {
    if (CError error = (static_cast<CParamGroupController*>(object)->*Operation)(args))
        return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

template <CError (CParamGroupController::*Operation)(CAttrList*), int32_t Line>
void addEvent(CObjectClassRecord* record, const char* name) {
    // All three fields are written together, so the entry offers just the form with arguments,
    // whatever it held before.
    CEventHandlerEntry& e = record->eventHandlerAt(name);
    e.handler = nullptr;
    e.handlerWithArgs = &entry<Operation, Line>;
    e.takesArguments = 1;
}

} // namespace

CParamGroupController::CParamGroupController() = default;
CParamGroupController::~CParamGroupController() = default;

CObject* CParamGroupController::create(CObjectClassRecord* record) {
    return createObjectOf<CParamGroupController>(record);
}

void CParamGroupController::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    addEvent<&CParamGroupController::onGroupChange, kLineHandlerGroupChange>(record, "group-change");
    addEvent<&CParamGroupController::onCopyGroup, kLineHandlerCopyGroup>(record, "copy-group");
    addEvent<&CParamGroupController::onResetGroup, kLineHandlerResetGroup>(record, "reset-group");
}

bool CParamGroupController::provideCreator() {
    return CFactoryTable::provide(kTag, &CParamGroupController::create, &CParamGroupController::registerEvents);
}

CError CParamGroupController::initChilds() {
    // The base runs first: its error returns before a link is bound or a bridge gathered.
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    m_client.init(this, CString("interface-client"));
    m_client.setReportMissing(true);
    // A link that already holds a selector lets go of it before it is bound again.
    if (m_groupSelector.stored())
        m_groupSelector.setTarget(nullptr);
    m_groupSelector.init(this, CString("group-selector"));
    m_groupSelector.setReportMissing(true);
    // Adding the relayed event resolves the link and starts the listening.
    m_groupSelector.addListenedEvent(CString("group-change"), CString("group-change"));
    // Without a selector the current group stays 0.
    if (CParamGroupSelector* selector = m_groupSelector.get())
        m_currentGroup = selector->currentIndex();

    // Duplicates are not filtered: a bridge named by two items is stored twice and then receives
    // each copy or reset twice.
    for (int32_t i = 0; i < childCount(); ++i) {
        CObject* item = child(i);
        const CString bridgePath = item->getAttr(CString("bridge"));
        if (!bridgePath.isEmpty()) {
            // The path is resolved from the item, not from the controller. A path that leads to
            // something other than a bridge adds nothing, and "object" is not tried in its place.
            if (auto* bridge = dynamic_cast<CParamBridge*>(item->resolvePath(bridgePath)))
                m_bridges.append(bridge);
            continue;
        }
        const CString objectPath = item->getAttr(CString("object"));
        if (objectPath.isEmpty())
            continue;
        // This path is resolved from the controller itself. Only what the other controller has
        // gathered by now is taken over, so it has to run its initChilds before this one.
        if (auto* other = dynamic_cast<CParamGroupController*>(resolvePath(objectPath))) {
            // The count is fixed before the loop because appending would raise it on every pass if
            // "object" led back to this controller.
            const int32_t n = other->m_bridges.count();
            for (int32_t k = 0; k < n; ++k)
                m_bridges.append(other->m_bridges[k]);
        }
    }
    return nullptr;
}

CError CParamGroupController::onGroupChange(CAttrList* args) {
    // The index is stored without a range check. The selector can announce a negative one, and the
    // copy and reset events then do nothing.
    m_currentGroup = args ? args->getText(CString("index")).toInt(0) : 0;
    return nullptr;
}

CString CParamGroupController::groupLabel(CAudioInterfaceClient* client, int32_t group) {
    CString label;
    // Callers rule out negative groups first; the cast would turn -1 into 4294967295.
    client->getChannelLabel(label, uint32_t(group));
    return label;
}

CString CParamGroupController::copyUndoName(const CString& from, const CString& to, const CString& title) {
    CString name("Group ");
    name.append(from);
    name.append(CString(" to "));
    name.append(to);
    name.append(CString(" copy"));
    // With labels "L" and "R", title "EQ" gives "Group L to R copy (EQ)"; an empty title gives
    // "Group L to R copy".
    if (!title.isEmpty()) {
        name.append(CString(" ("));
        name.append(title);
        name.append(CString(")"));
    }
    return name;
}

CString CParamGroupController::resetUndoName(const CString& label, const CString& title) {
    CString name;
    // Here a title replaces the word "Group": "EQ" and "L" give "EQ (L) reset", while an empty
    // title gives "Group L reset".
    if (!title.isEmpty()) {
        name = title;
        name.append(CString(" ("));
        name.append(label);
        name.append(CString(") reset"));
    } else {
        name = CString("Group ");
        name.append(label);
        name.append(CString(" reset"));
    }
    return name;
}

CError CParamGroupController::onCopyGroup(CAttrList* args) {
    const CString text = args ? args->getText(CString("text")) : CString();
    const int32_t target = groupIndexOfText(text);
    // A negative current group would make the copy act on no group.
    if (target < 0 || target == m_currentGroup || m_currentGroup < 0)
        return nullptr;
    CAudioInterfaceClient* client = m_client.get();
    if (!client)
        return nullptr;
    // The local keeps one source for the undo name and all bridges, even if m_currentGroup changes
    // during the loop.
    const int32_t source = m_currentGroup;
    const CString name =
        copyUndoName(groupLabel(client, source), groupLabel(client, target), getAttr(CString("title")));
    // The entry must be open before the first bridge copies, since every copy carries its id. The
    // failure value 0xFFFFFFFF becomes -1 in the cast below, which the bridges take as no undo
    // entry, so the copy still goes ahead.
    const uint32_t undoId = client->createUndoData(name, false, -1);
    for (int32_t i = 0; i < m_bridges.count(); ++i)
        m_bridges[i]->copyGroup(source, target, int32_t(undoId));
    // Submitted only after the last bridge, so that all the copies fall into the one entry.
    if (undoId != 0xFFFFFFFFu)
        client->submitUndoData(undoId, CString::empty());
    return nullptr;
}

CError CParamGroupController::onResetGroup(CAttrList*) {
    // A negative group would reset every group.
    if (m_currentGroup < 0)
        return nullptr;
    CAudioInterfaceClient* client = m_client.get();
    if (!client)
        return nullptr;
    const int32_t group = m_currentGroup;
    const CString name = resetUndoName(groupLabel(client, group), getAttr(CString("title")));
    const uint32_t undoId = client->createUndoData(name, false, -1);
    // Element -1 covers the whole group. The first false tells the bridge not to create an undo
    // entry of its own, because the one opened above already spans all bridges.
    for (int32_t i = 0; i < m_bridges.count(); ++i)
        m_bridges[i]->resetValues(group, -1, int32_t(undoId), false, false);
    if (undoId != 0xFFFFFFFFu)
        client->submitUndoData(undoId, CString::empty());
    return nullptr;
}

} // namespace brm
