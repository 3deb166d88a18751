#pragma once
// "ui:param-group-selector": holds the index of the selected parameter group,
// the channel group whose parameters the editor shows and edits. UI
// parameters that name it in "group-selector" take its current index at
// their init and follow its "group-change" event (argument "index"); group
// selector rows call selectGroup when the user picks a group.
//
// The selection stays among the active groups: the value list named by
// "active-groups-list" (normally the child ".active-groups-list") is read on
// every selection, and the last request is checked against it again when the
// list changes ("values-changed") or the interface client named by
// "interface-client" reports a new group count ("update-group-count"). Both
// arrive as the selector's own event "update-group-count".
//
// A value of the list stands for a group by the text after its last ';': the
// group's number counted from 1 (integer rule: decimal, or hexadecimal after
// "0x", "0X", "#" or "$", optional '-'); a value without ';' stands for group
// 0; a missing, unreadable or non-positive number stands for no group and is
// skipped. A request found among the groups is selected; otherwise the first
// group of the list, or 0 when the list has none. A negative request, and any
// request while no list is linked, is taken as it is.
//
// With a child UI parameter "ui-param-group" (registration mode, entry
// required), each new selection is written to its element 0 (own group), and
// a change of that parameter selects the group it holds, rounded to the
// nearest integer with halves away from zero (clamped to the 32-bit range,
// NaN giving 0). The echo of a write finds its index current and ends there.
//
// Events sent: "group-change" (argument "index", integer) on every new
// current index; "group-selector-ready" at the end of initChilds.
//
// Errors: operations add a position line of "Sources/UI/CParamGroupSelector"
// with the full name; the class record's entries add one of
// "Sources/UI/Controls/../CParamGroupSelector" with neither message nor
// context. A missing interface client is written to the debug log by its
// link; a missing list is not reported.
//
// Threads: the editor's UI thread only; no lock.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CValueList.h"

#include <cstdint>

namespace brm {

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:param-group-selector";
    /// The registered child UI parameter.
    static constexpr const char* kGroupParamPath = ".ui-param-group";

    /// Index 0, request 0, both links unresolved, no registration.
    CParamGroupSelector() = default;
    /// The links stop listening; then the update-handler base and the object
    /// core.
    ~CParamGroupSelector() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names ("release-child-bridged"), then the attribute
    /// "group-index" and the event "update-group-count".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function of the tag.
    static bool provideCreator();

    // --- Life cycle ------------------------------------------------------------

    /// CObject::init; registers ".ui-param-group" (required); index and
    /// request 0; links the interface client and the list.
    CError init() override;
    /// CObject::initChilds; resolves the list again (which now finds the
    /// child list and checks the request against it); "group-selector-ready".
    CError initChilds() override;

    // --- Handlers (slots 11 and 12) ------------------------------------------------

    /// "group-index": the value as an integer (0 when it is none), selected.
    virtual CError attrGroupIndex(CAttrValue* value);
    /// "update-group-count": selects the last request again.
    virtual CError onUpdateGroupCount();

    /// A change of "ui-param-group" selects the group it holds.
    CError onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) override;

    // --- Operations ------------------------------------------------------------------

    /// Stores the request and selects it among the active groups (see the
    /// file comment); a new index is written to the UI parameter and
    /// announced.
    CError selectGroup(int32_t requested);

    /// The group a value of the active-groups list stands for, or -1 for
    /// none.
    static int32_t groupOfValue(const CString& value);

    // --- State -------------------------------------------------------------------------

    /// The selected group: the index last announced by "group-change".
    int32_t currentIndex() const { return m_currentIndex; }
    /// The index last asked for through selectGroup.
    int32_t requestedIndex() const { return m_requestedIndex; }
    int32_t registrationId() const { return m_registrationId; }
    /// The list found by the last resolution (no resolution here).
    CValueList* linkedList() const { return m_list.stored(); }
    CAudioInterfaceClient* linkedClient() const { return m_client.stored(); }

protected:
    CTargetListened<CValueList*> m_list;
    int32_t m_currentIndex = 0;
    int32_t m_requestedIndex = 0;
    CTargetListened<CAudioInterfaceClient*> m_client;
    int32_t m_registrationId = -1;

private:
    static CError entryGroupIndex(CObject* object, CAttrValue* value);
    static CError entryUpdateGroupCount(CObject* object);

    CError trailLine(CError error, int32_t line) const;
};

} // namespace brm
