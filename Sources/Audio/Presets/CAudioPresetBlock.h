#pragma once
// The compressed-block form shared by presets and banks: a preset file or a
// bank file is one compressed block holding one record (CAudioPreset.h,
// CAudioPresetBank.h), read from a resource file or written to a stream.
// Each caller passes its own error path and lines, so a failure's trail
// names the class that was reading or writing.
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm::presetblock {

/// The lines a load reports: opening the file, reading the block, reading
/// the record.
struct LoadLines {
    int32_t open;
    int32_t block;
    int32_t record;
};

/// The lines a save reports: writing the record, writing the block.
struct SaveLines {
    int32_t record;
    int32_t block;
};

/// Reads block `blockId` of the resource file `name` and calls
/// readRecord(CInputStream&) on a reader of its bytes.
template <class ReadRecord>
CError load(const CString& name, uint32_t blockId, const char* source, LoadLines lines, ReadRecord readRecord) {
    CResourceReader reader;
    if (CError error = reader.openInputStream(name))
        return makeError(std::move(error), source, lines.open, CString::empty(), CString::empty());
    CBuffer block;
    if (CError error = reader.readCompressedData(block, blockId))
        return makeError(std::move(error), source, lines.block, CString::empty(), CString::empty());
    CMemoryReader record(block.data(), int32_t(block.size()));
    if (CError error = readRecord(record))
        return makeError(std::move(error), source, lines.record, CString::empty(), CString::empty());
    return nullptr;
}

/// Calls writeRecord(COutputStream&) into a memory buffer and writes the
/// bytes to `stream` as compressed block `blockId`.
template <class WriteRecord>
CError save(COutputStream& stream, uint32_t blockId, const char* source, SaveLines lines, WriteRecord writeRecord) {
    CMemoryWriteBuffer buffer;
    if (CError error = writeRecord(buffer))
        return makeError(std::move(error), source, lines.record, CString::empty(), CString::empty());
    CBuffer record;
    buffer.getData(record, false);
    if (CError error = stream.writeCompressedData(record, blockId))
        return makeError(std::move(error), source, lines.block, CString::empty(), CString::empty());
    return nullptr;
}

} // namespace brm::presetblock
