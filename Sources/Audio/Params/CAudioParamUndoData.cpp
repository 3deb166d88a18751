/*
 * Records what an undoable step changed, group by group. recordBefore creates a parameter's entry
 * and a record holding the first state seen; recordAfter overwrites that record's after side on
 * each later change, so the last state stands. Item values are copied into the record's own set
 * and renumbered, which frees the record from the storage it was read from.
 */
#include "Audio/Params/CAudioParamUndoData.h"

#include "Audio/Params/CAudioParamStorage.h"

#include <cstring>

namespace brm {

namespace {

// The elements of a group a record takes: none when the group is absent on
// that side, the storage has no valid format or lacks the group.
int32_t recordedCount(uint32_t group, const CAudioParamStorage& storage, bool absent) {
    // The range test comes before the cast to int32_t, so a group such as 9999 counts as empty
    // when the storage has fewer groups.
    if (absent || !storage.formatValid() || group >= uint32_t(storage.groupCount()))
        return 0;
    const int32_t n = storage.elementCount(int32_t(group));
    return n > 0 ? n : 0;
}

// Copies the group's first `count` elements into `out`, importing the items
// of text and raw values into `items`.
void copyValues(CArray<double, 16>& out, CAudioParamData& items, uint32_t group, int32_t count,
                const CAudioParamStorage& storage) {
    const int64_t n = int64_t(count) * storage.elementSize();
    out.setCount(int32_t(n));
    // Returning here keeps groupValues from being asked for a group that is absent or out of
    // range.
    if (n == 0)
        return;
    const double* values = storage.groupValues(int32_t(group));
    if (!storage.holdsItems()) {
        std::memcpy(out.data(), values, size_t(n) * sizeof(double));
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        out[int32_t(i)] = double(items.importItem(CAudioParamData::idOfValue(values[i]), storage.data()));
}

void removeValueItems(const CArray<double, 16>& values, CAudioParamData& items) {
    for (int32_t i = 0; i < values.count(); ++i)
        items.removeItem(CAudioParamData::idOfValue(values[i]));
}

} // namespace

CAudioParamUndoRecord* CAudioParamUndoData::Entry::findRecord(uint32_t group) const {
    for (int32_t i = 0; i < records.count(); ++i) {
        if (records[i]->group == group)
            return records[i];
    }
    return nullptr;
}

void CAudioParamUndoData::recordBefore(const CString& paramName, uint32_t group, const CAudioParamStorage& storage,
                                       bool absent) {
    EntryMap::Node* node = m_entries.getOrAdd(paramName);
    if (!node->value)
        node->value.reset(new Entry());
    Entry& entry = *node->value;
    if (entry.findRecord(group))
        return;
    auto* record = new CAudioParamUndoRecord();
    record->group = group;
    record->format = storage.format();
    record->beforeCount = recordedCount(group, storage, absent);
    copyValues(record->beforeValues, record->items, group, record->beforeCount, storage);
    entry.records.add(record);
}

void CAudioParamUndoData::recordAfter(const CString& paramName, uint32_t group, const CAudioParamStorage& storage,
                                      bool absent) {
    const EntryMap::Node* node = m_entries.find(paramName);
    if (!node || !node->value)
        return;
    CAudioParamUndoRecord* record = node->value->findRecord(group);
    // After a format change the new values could not be paired with the before values, as a record
    // has one format for both sides.
    if (!record || !(record->format == storage.format()))
        return;
    // Drops the items of an earlier after state, which nothing would name once the values are
    // replaced; the before items stay.
    if (storage.holdsItems())
        removeValueItems(record->afterValues, record->items);
    record->afterCount = recordedCount(group, storage, absent);
    copyValues(record->afterValues, record->items, group, record->afterCount, storage);
}

void CAudioParamUndoData::copyEntryList(CArray<COrderedMap<uint32_t, void*>*, 4>& out) const {
    out.setCount(m_entries.count());
    int32_t i = 0;
    // The addresses point into the entries, so they hold only while those entries exist; an entry
    // without a value gives null.
    for (auto it = m_entries.begin(); !it.atEnd(); it.next())
        out[i++] = it->value ? &it->value->editedElements : nullptr;
}

const CAudioParamUndoData::Entry* CAudioParamUndoData::findEntry(const CString& paramName) const {
    const EntryMap::Node* node = m_entries.find(paramName);
    return node ? node->value.get() : nullptr;
}

// An entry may hold edited elements without a record, so the entry count alone would not tell.
bool CAudioParamUndoData::hasRecords() const {
    for (auto it = m_entries.begin(); !it.atEnd(); it.next()) {
        if (it->value && it->value->records.count() > 0)
            return true;
    }
    return false;
}

} // namespace brm
