#pragma once
// The update record: one change of a parameter's values.
//
// A run of elementCount elements of one group (or of every group, group
// kAllGroups) starting at elementOffset, with their values, their format and,
// for the string and raw data types, the data-item set their ids name. Value
// storages apply it, parameter listeners receive it, the timed change
// records (CParamChangeRecord) take copies of it for the audio thread, and
// the message link carries it in its parameter messages (write / read).
//
// Values: elementCount × format.elementSize doubles, element by element,
// components in order; for the string and raw data types each double is the
// id of an item in `items` (read back by CAudioParamData::idOfValue).
//
// The record owns nothing: its value array and its item set belong to
// whoever built it (a storage, an undo record, a receive buffer) and must
// outlive every use of the record.
//
// Well-formed records: records arrive from the editor and from stored
// state, so read, the value storages and CAudioParam::update take only
// records that isWellFormed accepts: offset and count not negative, element
// size 1 or more (exactly 1 for string and raw data), data type 0 to 2, a
// group below kMaxGroups or kAllGroups, offset + count at most kMaxElements,
// and a value array (and for string and raw data an item set) whenever there
// are values.
//
// Wire form (little-endian u32 words, doubles by their bits):
//   group, elementOffset, elementCount, isReplacing (1 / 0), element size,
//   data type, single-group flag (1 / 0), single-element flag (1 / 0),
//   revision; then
//     data type 0:    elementCount × element size doubles
//     data type 1, 2: elementCount u32 item ids, then the data-item set
//                     (CAudioParamData) holding exactly those items
// Ids are renumbered 1, 2, 3 ... in element order. The originator is not
// sent.
//
// Threads: a value built and used on one thread.
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Base/CArray.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include <cstdint>

namespace brm {

/// The caller-owned pair that backs a record after read: the items and the
/// values (16 inline) the record points at. read does not empty the item
/// set; a buffer reused for several records keeps the items of earlier ones
/// until the owner clears it.
struct CAudioParamUpdateBuffer {
    CAudioParamData items;
    CArray<double, 16> values;
};

struct CAudioParamUpdate {
    /// The group number that means every group.
    static constexpr uint32_t kAllGroups = 9999;
    /// Groups a record may address (0 to kMaxGroups - 1, besides kAllGroups).
    static constexpr uint32_t kMaxGroups = 64;
    /// The largest offset + count of a record, in elements.
    static constexpr int64_t kMaxElements = 65536;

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

    /// elementCount × element size, in 64 bits.
    int64_t valueCount() const { return int64_t(elementCount) * format.elementSize; }
    /// Whether the values are item ids.
    bool holdsItems() const { return format.dataType == kParamString || format.dataType == kParamRaw; }

    /// Whether the header fields describe a record this system can hold (see
    /// above); the value pointers are not looked at.
    static bool isWellFormedHeader(uint32_t group, int64_t offset, int64_t count, int64_t elementSize,
                                   int64_t dataType);
    /// The header check plus value array and item set where there are values.
    static bool isWellFormed(const CAudioParamUpdate& update);

    /// Writes the wire form; the first stream failure comes back with this
    /// source's position added. String and raw values name items of `items`
    /// (an id it lacks travels as an empty string item).
    CError write(COutputStream& stream) const;

    /// Reads the wire form into `record`, whose values and items then point
    /// into `buffer`; the originator is left as it was. A header that
    /// isWellFormedHeader refuses, or counts beyond what a positioned stream
    /// has left, fail before anything is allocated; from a stream that does
    /// not know its size the values are taken as they arrive. On failure the
    /// record is left unchanged (the buffer may hold part of the values).
    static CError read(CAudioParamUpdateBuffer& buffer, CInputStream& stream, CAudioParamUpdate& record);
};

} // namespace brm
