#pragma once
// An undo change set: one step of the undo history.
//
// A label and, for every parameter the step changed (keyed by its full
// name, in ordinal order), one record per changed group holding the group's
// elements as they were before the step's first change and as they are
// after its last change. Whoever starts an undoable action (the message
// link, a registry, the plug-in core) creates a change set, passes it in the
// update context of every change of the action (CAudioParam::update calls
// recordBefore and recordAfter around each store), and finally pushes it
// into the undo history (CAudioParamUndo::pushState), which then owns it, or
// deletes it.
//
// Records hold copies: text and raw values are imported into the record's
// own item set, so a change set never points into a parameter's storage.
//
// Threads: no lock of its own; a change set is used by one action at a time
// (the message link keeps its open sets under the undo lock; recording runs
// under the changed parameter's lock).
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <memory>

namespace brm {

class CAudioParamStorage;

/// The recorded states of one group of one parameter.
struct CAudioParamUndoRecord {
    /// The group recorded (9999 for a change of every group).
    uint32_t group = 0;
    /// The storage's format when the record was made.
    CAudioParamFormat format;
    /// Elements of the group before and after the step.
    int32_t beforeCount = 0;
    int32_t afterCount = 0;
    /// beforeCount / afterCount × element size values (item ids for text
    /// and raw data, naming items of `items`).
    CArray<double, 16> beforeValues;
    CArray<double, 16> afterValues;
    CAudioParamData items;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

class CAudioParamUndoData {
public:
    /// The records of one parameter and the host-visible elements the step
    /// has opened an edit on (filled and read by the message link).
    struct Entry {
        /// One record per group, in the order the groups were first recorded.
        CPtrArray<CAudioParamUndoRecord> records;
        COrderedMap<uint32_t, void*> editedElements;

        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

        /// The record of a group, or null.
        CAudioParamUndoRecord* findRecord(uint32_t group) const;
    };
    using EntryMap = COrderedMap<CString, std::unique_ptr<Entry>>;

    CAudioParamUndoData() = default;
    explicit CAudioParamUndoData(const CString& label, bool mergeFlag = false, int32_t mergeId = 0)
        : m_label(label), m_mergeFlag(mergeFlag), m_mergeId(mergeId) {}
    CAudioParamUndoData(const CAudioParamUndoData&) = delete;
    CAudioParamUndoData& operator=(const CAudioParamUndoData&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Records group `group` of the named parameter's storage as it is before
    /// a change, unless the step has recorded that group already (the state
    /// before the first change is the one kept). `absent`: the group does not
    /// exist before the change (recorded with no elements).
    void recordBefore(const CString& paramName, uint32_t group, const CAudioParamStorage& storage, bool absent);
    /// Records the group as it is after a change, into the record that
    /// recordBefore made (nothing without one, or when the storage's format
    /// has changed since). `absent`: the group does not exist after it.
    void recordAfter(const CString& paramName, uint32_t group, const CAudioParamStorage& storage, bool absent);

    /// Fills `out` with the address of every entry's edited-element set, in
    /// name order; its count becomes the number of entries.
    void copyEntryList(CArray<COrderedMap<uint32_t, void*>*, 4>& out) const;

    const CString& label() const { return m_label; }
    void setLabel(const CString& label) { m_label = label; }
    bool mergeFlag() const { return m_mergeFlag; }
    int32_t mergeId() const { return m_mergeId; }
    void setMerge(bool flag, int32_t id) {
        m_mergeFlag = flag;
        m_mergeId = id;
    }

    /// The parameters changed, by full name.
    const EntryMap& entries() const { return m_entries; }
    EntryMap& entries() { return m_entries; }
    /// The entry of a parameter, or null.
    const Entry* findEntry(const CString& paramName) const;
    /// Whether any entry holds a record.
    bool hasRecords() const;

private:
    CString m_label;
    bool m_mergeFlag = false;
    int32_t m_mergeId = 0;
    EntryMap m_entries;
};

} // namespace brm
