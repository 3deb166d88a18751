#pragma once
// CUIParamUndoGroup: gathers the writes of several UI parameters into one
// undo entry of the interface client. The owner (an editor control that
// writes several parameters in one edit) adds each UI parameter before it
// writes it; the parameter's bridge then writes under the group's entry
// instead of its own. When the edit ends the owner commits the group, which
// titles the entry after what actually changed and submits it (or removes it
// when nothing changed), hands every bridge back to its own entries and
// opens the next entry.
//
// A plain record held by value: no CObject, no tag. Nothing is sent when it
// is destroyed. Entries are created with an empty name and linked id -1;
// the title comes with the submit.
//
// Title (buildTitle): the changed parameters' names gathered per group label
// (labels in text order, so "10" comes before "2"; names once per label).
// When the first label holds exactly one name: that name, " change" and,
// unless every added bridge was group-independent, " (label)". Otherwise the
// suffix (or, when it is empty, the first label's first name and " change"),
// then " (label)" for every label unless all were group-independent.
//
// Without a client (init(nullptr)) the group has nowhere to send its
// requests: the undo id stays -1, nothing is sent and addParam leaves the
// bridges with their own entries.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/CArray.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"

#include <cstdint>

namespace brm {

class CAudioInterfaceClient;
class CUIParam;

class CUIParamUndoGroup {
public:
    using ChangedGroups = COrderedMap<CString, CStringPtrArray>;

    /// No client, no parameters, every added bridge group-independent, no
    /// entry.
    CUIParamUndoGroup() = default;
    /// Frees the changed-groups map with its names and the parameter list's
    /// storage; sends nothing.
    ~CUIParamUndoGroup();
    CUIParamUndoGroup(const CUIParamUndoGroup&) = delete;
    CUIParamUndoGroup& operator=(const CUIParamUndoGroup&) = delete;

    /// Stores the client (not owned) and creates the first entry.
    void init(CAudioInterfaceClient* client);
    /// Makes a UI parameter's bridge write under the pending entry; nothing
    /// for a parameter without a bridge or one already added.
    void addParam(CUIParam* param);
    /// Closes the pending entry with a title built from the changed
    /// parameters and `suffix`, releases the parameters and opens the next
    /// entry.
    void commit(const CString& suffix);
    /// commit with an empty suffix; the next entry is created with the
    /// create-undo flag set.
    void commitPlain();
    /// Closes the pending entry without an undo step (removed), releases the
    /// parameters and opens the next entry.
    void discard();
    /// The title rule (see the file comment) over the groups the last commit
    /// found changed.
    CString buildTitle(const CString& suffix) const;

    int32_t undoId() const { return m_undoId; }
    int32_t paramCount() const { return m_params.count(); }
    bool allGroupIndependent() const { return m_allGroupIndependent; }
    const ChangedGroups& changedGroups() const { return m_changedGroups; }

private:
    void close(const CString& suffix, bool createUndo);
    void releaseParams();
    void openEntry(bool createUndo);

    // Fields in their documented order.
    CArray<CUIParam*, 4> m_params;
    CAudioInterfaceClient* m_client = nullptr;
    ChangedGroups m_changedGroups;
    bool m_allGroupIndependent = true;
    int32_t m_undoId = -1;
};

} // namespace brm
