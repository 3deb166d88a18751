#pragma once
// CParamGroupController ("ui:param-group-controller"): a non-visual object
// that copies the values of the current channel group to another group
// ("copy-group", argument "text": the group number after the text's last
// ';', counted from 1) and resets the current group ("reset-group"), over
// the parameter bridges its "item" children name in "bridge" (or, when
// "bridge" is empty, every bridge another controller named by "object" has
// gathered). Each operation is one undo entry of the audio side, named from
// the group labels and the optional "title":
//   copy  "Group <from> to <to> copy[ (<title>)]"
//   reset "Group <label> reset" or "<title> (<label>) reset".
// The current group follows "group-change" of the group selector named by
// "group-selector"; requests go through the interface client named by
// "interface-client".
//
// A current group below 0, a target below 0 or equal to the current group,
// and a missing interface client send nothing and open no undo entry.
//
// Errors: initChilds adds "Sources/UI/Controls/CParamGroupController" with
// the full name to an error of the base; the events never fail.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>

namespace brm {

class CAudioInterfaceClient;
class CParamBridge;
class CParamGroupSelector;

class CParamGroupController : public CObject {
public:
    static constexpr const char* kTag = "ui:param-group-controller";

    CParamGroupController();
    ~CParamGroupController() override;

    static CObject* create(CObjectClassRecord* record);
    /// CObject's names, then "group-change", "copy-group", "reset-group".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// Binds the links, takes the selector's group, gathers the bridges.
    CError initChilds() override;

    /// "group-change": the current group becomes "index" (0 when unreadable).
    virtual CError onGroupChange(CAttrList* args);
    /// "copy-group": copies the current group to the group "text" names.
    virtual CError onCopyGroup(CAttrList* args);
    /// "reset-group": resets every value of the current group.
    virtual CError onResetGroup(CAttrList* args);

    int32_t currentGroup() const noexcept { return m_currentGroup; }
    const CArray<CParamBridge*>& bridges() const noexcept { return m_bridges; }

    /// The undo names (labels as given).
    static CString copyUndoName(const CString& from, const CString& to, const CString& title);
    static CString resetUndoName(const CString& label, const CString& title);

private:
    CString groupLabel(CAudioInterfaceClient* client, int32_t group);

    CArray<CParamBridge*> m_bridges;
    CTargetListened<CParamGroupSelector*> m_groupSelector;
    CTarget<CAudioInterfaceClient*> m_client;
    int32_t m_currentGroup = 0;
};

} // namespace brm
