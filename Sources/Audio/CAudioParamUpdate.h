#pragma once
// The update record: one change of a parameter's values.
//
// A run of elementCount elements of one group (or of every group, group
// kAllGroups) starting at elementOffset, with their values, their format and,
// for the string and raw data types, the data-item set their ids name. Value
// storages apply it, parameter listeners receive it, and the timed change
// records (CParamChangeRecord) take copies of it for the audio thread.
//
// Values: elementCount × format.elementSize doubles, element by element,
// components in order; for the string and raw data types each double is the
// id of an item in `items` (read back by CAudioParamData::idOfValue).
//
// The record owns nothing: its value array and its item set belong to
// whoever built it (a storage, an undo record, a receive buffer) and must
// outlive every use of the record.
//
// Threads: a value built and used on one thread.
#include "Audio/CAudioParamInfo.h"

#include <cstdint>

namespace brm {

class CAudioParamData;

struct CAudioParamUpdate {
    /// The group number that means every group.
    static constexpr uint32_t kAllGroups = 9999;

    /// Target group; kAllGroups for every group.
    uint32_t group = 0;
    /// First element written.
    int32_t elementOffset = 0;
    /// Number of elements carried.
    int32_t elementCount = 0;
    /// The group ends after the last element written (elements beyond it are
    /// dropped); without it a group only grows.
    bool isReplacing = false;
    /// On whose behalf the change is made; handed on unchanged, never
    /// dereferenced here.
    void* originator = nullptr;
    /// Element size, data type, single-group and single-element flags,
    /// revision.
    CAudioParamFormat format;
    /// elementCount × format.elementSize doubles (see above).
    const double* values = nullptr;
    /// The set holding the items that string and raw values name.
    const CAudioParamData* items = nullptr;
};

} // namespace brm
