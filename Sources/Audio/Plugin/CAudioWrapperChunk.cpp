#include "Audio/Plugin/CAudioWrapperChunk.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

#include <climits>
#include <cstring>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioWrapperChunk";

// Error sites of this file.
constexpr int32_t kLineAcquire = 1;
constexpr int32_t kLinePrefix = 2;
constexpr int32_t kLineCompress = 3;
constexpr int32_t kLineArguments = 4;
constexpr int32_t kLineBlock = 5;
constexpr int32_t kLineActivate = 6;
constexpr int32_t kLineBankRecord = 7;

// The zero prefix: four u32 zeros.
constexpr int32_t kPrefixBytes = 16;

// What follows the bank record in a bank chunk: fields of a u32 tag (four
// characters, read little-endian), a u32 byte length and that many bytes.
// A reader that takes the bank record alone (a bank file's reader, a plug-in
// before the fields) never looks past the record; this one skips a field it
// does not know and ignores a field that does not fit.
constexpr uint32_t kFieldHeadBytes = 8;
// "cprg": the current program as a u32, so that a host which keeps only the
// bank chunk reopens its session on the program the user left.
constexpr uint32_t kCurrentProgramTag = uint32_t('c') | uint32_t('p') << 8 | uint32_t('r') << 16 | uint32_t('g') << 24;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

// The raw data of a bank chunk: the session bank's record, then the current
// program's field.
CError acquireBankState(CAudioParamRegistry& registry, COutputStream& out) {
    if (CError e = registry.acquireBank(false, out))
        return e;
    if (CError e = out.writeUInt32(kCurrentProgramTag))
        return e;
    if (CError e = out.writeUInt32(4))
        return e;
    return out.writeUInt32(uint32_t(registry.getCurrentProgram()));
}

// The current program that the fields after a bank record name, −1 when
// none does (no fields, as before they were written; none of that tag; one
// that does not fit).
int32_t currentProgramField(CMemoryReader& reader) {
    int32_t program = -1;
    int64_t position = 0, size = 0;
    for (;;) {
        if (reader.getPosition(position) || reader.getSize(size) || size - position < int64_t(kFieldHeadBytes))
            return program;
        uint32_t tag = 0, length = 0;
        if (reader.readUInt32(tag) || reader.readUInt32(length) || int64_t(length) > size - position - kFieldHeadBytes)
            return program;
        if (tag == kCurrentProgramTag && length >= 4) {
            uint32_t value = 0;
            if (reader.readUInt32(value))
                return program;
            program = value <= uint32_t(INT32_MAX) ? int32_t(value) : -1;
            length -= 4;
        }
        if (length > 0 && reader.consume(int32_t(length)))
            return program;
    }
}

// Whether `block` is, byte for byte, the record the registry would write
// now: a host reloading the state it just saved (a project restored while
// the transport runs) then changes nothing, queues nothing for the audio
// thread and records no undo step. Any difference (another program, another
// value, another order of items) is applied as usual.
bool holdsState(CAudioParamRegistry& registry, const CBuffer& block, bool isProgram) {
    CMemoryWriteBuffer now;
    CError error = isProgram ? registry.acquirePreset(false, -1, -1, now) : acquireBankState(registry, now);
    if (error) {
        error.drop();
        return false;
    }
    CBuffer current;
    now.getData(current, false);
    return current.size() == block.size() &&
           (block.size() == 0 || std::memcmp(current.data(), block.data(), block.size()) == 0);
}

} // namespace

CError writeHostChunk(CAudioParamRegistry& registry, CBuffer& chunk, bool isProgram, bool zeroPrefix) {
    CMemoryWriteBuffer raw;
    CError error = isProgram ? registry.acquirePreset(false, -1, -1, raw) : acquireBankState(registry, raw);
    if (error)
        return trail(std::move(error), kLineAcquire);
    CBuffer data;
    raw.getData(data, false);

    CMemoryWriteBuffer packed;
    if (zeroPrefix) {
        for (int i = 0; i < kPrefixBytes / 4; ++i)
            if (CError e = packed.writeUInt32(0))
                return trail(std::move(e), kLinePrefix);
    }
    if (CError e = packed.writeCompressedData(data, isProgram ? CAudioPreset::kBlockId : CAudioPresetBank::kBlockId))
        return trail(std::move(e), kLineCompress);
    packed.getData(chunk, false);
    return nullptr;
}

CError readHostChunk(CAudioParamRegistry& registry, const void* data, int32_t size, bool isProgram, bool zeroPrefix) {
    if (!data || size < 0)
        return makeError(nullptr, kReportedPath, kLineArguments, CString::empty(),
                         CString("@brmstr_CAudioWrapper_setChunk_InvalidChunk Invalid state chunk."));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (zeroPrefix) {
        if (size <= kPrefixBytes)
            return nullptr;
        bytes += kPrefixBytes;
        size -= kPrefixBytes;
    }
    // The whole block is decompressed and checked before the registry sees
    // a byte of it.
    CBuffer block;
    CMemoryReader reader(bytes, size);
    if (CError e = reader.readCompressedData(block, isProgram ? CAudioPreset::kBlockId : CAudioPresetBank::kBlockId))
        return trail(std::move(e), kLineBlock);
    if (holdsState(registry, block, isProgram))
        return nullptr;
    CMemoryReader raw(block.data(), int32_t(block.size()));
    if (isProgram) {
        if (CError error = registry.activatePreset(raw, 1, 0xFFFFFFFFu))
            return trail(std::move(error), kLineActivate);
        return nullptr;
    }
    CAudioPresetBank bank;
    if (CError error = bank.load(raw))
        return trail(std::move(error), kLineBankRecord);
    if (CError error = registry.activateBank(bank, 1, currentProgramField(raw)))
        return trail(std::move(error), kLineActivate);
    return nullptr;
}

} // namespace brm
