/*
 * Checks parameter update records and carries them over a stream. write sends nine 32-bit header
 * words, then either plain doubles or one id per element followed by the item set those ids name.
 * read takes the same order back, testing the header and, where the stream knows its size, the
 * announced length before it reads values into the caller's buffer. The header test is shared with
 * isWellFormed, which checks records in memory.
 */
#include "Audio/Params/CAudioParamUpdate.h"

#include <algorithm>

namespace brm {

namespace {

// The record's wire operations belong to the value storage's source.
constexpr const char* kReportedPath = "Sources/Audio/CAudioParamStorage";
// Fixed numbers passed to makeError, each telling which step failed; they do not follow edits to
// the code.
constexpr int32_t kLineWriteHeader = 120;
constexpr int32_t kLineWriteValues = 128;
constexpr int32_t kLineWriteIds = 136;
constexpr int32_t kLineWriteItems = 139;
constexpr int32_t kLineReadHeader = 160;
constexpr int32_t kLineInvalidRecord = 166;
constexpr int32_t kLineCountError = 174;
constexpr int32_t kLineReadValues = 190;
constexpr int32_t kLineReadIds = 204;
constexpr int32_t kLineReadItems = 208;

// Values read from a stream that does not know its size are taken in runs
// of this many, so a forged count allocates no more than the data delivers.
constexpr int32_t kUnsizedRun = 512;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

CError writeFlag(COutputStream& stream, bool flag) { return stream.writeUInt32(flag ? 1u : 0u); }

// Reads `count` u32 or f64 values into `out` (which is resized): at once when
// the stream's size was checked, else run by run.
template <class T, int N>
CError readValues(CInputStream& stream, CArray<T, N>& out, int64_t count, bool sized) {
    out.setCount(0);
    int64_t done = 0;
    while (done < count) {
        // For 1200 values of unknown total size the runs are 512, 512 and 176; the array grows
        // only after the previous run has been delivered.
        const int64_t run = sized ? count - done : std::min<int64_t>(count - done, kUnsizedRun);
        out.setCount(int32_t(done + run));
        for (int64_t i = done; i < done + run; ++i) {
            CError error = nullptr;
            if constexpr (sizeof(T) == 8)
                error = stream.readDouble(out[int32_t(i)]);
            else
                error = stream.readUInt32(out[int32_t(i)]);
            if (error)
                return error;
        }
        done += run;
    }
    return nullptr;
}

} // namespace

// Takes 64-bit arguments so that offset + count is formed without overflow when the fields are
// 32-bit; the tests before the product keep both factors non-negative.
bool CAudioParamUpdate::isWellFormedHeader(uint32_t group, int64_t offset, int64_t count, int64_t elementSize,
                                           int64_t dataType) {
    if (offset < 0 || count < 0 || elementSize < 1 || dataType < kParamFloat || dataType > kParamRaw)
        return false;
    // Text and raw elements are held as one item id each, so a larger element size has no meaning.
    if ((dataType == kParamString || dataType == kParamRaw) && elementSize != 1)
        return false;
    if (group >= kMaxGroups && group != kAllGroups)
        return false;
    if (offset + count > kMaxElements)
        return false;
    // The values must fit a signed 32-bit count of doubles.
    return count * elementSize <= INT32_MAX;
}

bool CAudioParamUpdate::isWellFormed(const CAudioParamUpdate& update) {
    if (!isWellFormedHeader(update.group, update.elementOffset, update.elementCount, update.format.elementSize,
                            update.format.dataType))
        return false;
    if (update.valueCount() == 0)
        return true;
    // A null `values` passes only when there are no values to read; an item set is demanded only
    // where the values are ids.
    return update.values != nullptr && (!update.holdsItems() || update.items != nullptr);
}

CError CAudioParamUpdate::write(COutputStream& stream) const {
    // The order is the wire format and must match the header indices in read. After the first
    // failure the remaining writes are skipped, so one test at the end covers all nine.
    CError error = stream.writeUInt32(group);
    if (!error)
        error = stream.writeInt32(elementOffset);
    if (!error)
        error = stream.writeInt32(elementCount);
    if (!error)
        error = writeFlag(stream, isReplacing);
    if (!error)
        error = stream.writeInt32(format.elementSize);
    if (!error)
        error = stream.writeInt32(format.dataType);
    if (!error)
        error = writeFlag(stream, format.singleGroup);
    if (!error)
        error = writeFlag(stream, format.singleElement);
    if (!error)
        error = stream.writeUInt32(format.revision);
    if (error)
        return trail(std::move(error), kLineWriteHeader);

    if (!holdsItems()) {
        const int64_t n = values ? valueCount() : 0;
        for (int64_t i = 0; i < n; ++i) {
            if (CError e = stream.writeDouble(values[i]))
                return trail(std::move(e), kLineWriteValues);
        }
        return nullptr;
    }

    // One id per element, renumbered through a scratch set that then travels
    // with the record.
    CAudioParamData scratch;
    static const CAudioParamData kNoItems;
    const CAudioParamData& source = items ? *items : kNoItems;
    const int32_t n = values ? std::max(elementCount, 0) : 0;
    for (int32_t e = 0; e < n; ++e) {
        // Ids are local to a set: only the items this record names are imported into `scratch`,
        // and the id written is the one valid there.
        const int32_t id = scratch.importItem(CAudioParamData::idOfValue(values[e]), source);
        if (CError err = stream.writeUInt32(uint32_t(id)))
            return trail(std::move(err), kLineWriteIds);
    }
    if (CError e = scratch.save(stream))
        return trail(std::move(e), kLineWriteItems);
    return nullptr;
}

// The record's `values` and `items` point into `buffer`, which must outlive the record's use and
// stay unchanged meanwhile.
CError CAudioParamUpdate::read(CAudioParamUpdateBuffer& buffer, CInputStream& stream, CAudioParamUpdate& record) {
    uint32_t header[9] = {};
    for (uint32_t& word : header) {
        if (CError error = stream.readUInt32(word))
            return trail(std::move(error), kLineReadHeader);
    }
    const uint32_t group = header[0];
    const int32_t offset = int32_t(header[1]);
    const int32_t count = int32_t(header[2]);
    const int32_t elementSize = int32_t(header[4]);
    const int32_t dataType = int32_t(header[5]);
    // Runs on the raw fields before any is used as a size, so the counts below are non-negative
    // and fit an int32_t.
    if (!isWellFormedHeader(group, offset, count, elementSize, dataType))
        return makeError(nullptr, kReportedPath, kLineInvalidRecord, CString::empty(),
                         "@brmstr_CAudioParamUpdate_read_InvalidRecord Invalid parameter update record (group %1, "
                         "offset %2, count %3, esize %4, dtype %5).",
                         decimalText(int32_t(group)), decimalText(offset), decimalText(count), decimalText(elementSize),
                         decimalText(dataType));

    const bool itemsType = dataType == kParamString || dataType == kParamRaw;
    // Three elements of size 2 make 6 values and need 48 bytes; three ids need 12 bytes plus 4 for
    // the count word, 16 in all.
    const int64_t valueCount = int64_t(count) * elementSize;
    // Float values take 8 bytes each; ids 4 each and the set at least its
    // count word.
    const int64_t needed = itemsType ? int64_t(count) * 4 + 4 : valueCount * 8;
    const int64_t left = CAudioParamData::bytesLeft(stream);
    // A negative `left` means the size is unknown; the test is then skipped and readValues goes
    // run by run.
    if (left >= 0 && needed > left)
        return makeError(nullptr, kReportedPath, kLineCountError, CString::empty(),
                         "@brmstr_CAudioParamUpdate_read_CountError Count %1 exceeds the %2 bytes left in the "
                         "record.",
                         decimalText(count), decimalText(left));
    const bool sized = left >= 0;

    if (!itemsType) {
        if (CError error = readValues(stream, buffer.values, valueCount, sized))
            return trail(std::move(error), kLineReadValues);
    } else {
        CArray<uint32_t, 8> ids;
        if (CError error = readValues(stream, ids, count, sized))
            return trail(std::move(error), kLineReadIds);
        // The ids read refer to the set that follows them on the stream, so they are held until
        // that set is loaded and then renumbered into buffer.items.
        CAudioParamData scratch;
        if (CError error = scratch.load(stream))
            return trail(std::move(error), kLineReadItems);
        buffer.values.setCount(count);
        for (int32_t e = 0; e < count; ++e)
            buffer.values[e] = buffer.items.importItem(int32_t(ids[e]), scratch);
    }

    // Filled only after every read has succeeded: a failed read leaves `record` as it was, though
    // `buffer` may have changed.
    record.group = group;
    record.elementOffset = offset;
    record.elementCount = count;
    record.isReplacing = header[3] != 0;
    record.format.elementSize = elementSize;
    record.format.dataType = dataType;
    record.format.singleGroup = header[6] != 0;
    record.format.singleElement = header[7] != 0;
    record.format.revision = header[8];
    record.values = buffer.values.data();
    record.items = &buffer.items;
    return nullptr;
}

} // namespace brm
