#include "Audio/Plugin/CAudioWrapperChunk.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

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

// The zero prefix: four u32 zeros.
constexpr int32_t kPrefixBytes = 16;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

// Whether `block` is, byte for byte, the record the registry would write
// now: a host reloading the state it just saved (a project restored while
// the transport runs) then changes nothing, queues nothing for the audio
// thread and records no undo step. Any difference (another program, another
// value, another order of items) is applied as usual.
bool holdsState(CAudioParamRegistry& registry, const CBuffer& block, bool isProgram) {
    CMemoryWriteBuffer now;
    CError error = isProgram ? registry.acquirePreset(false, -1, -1, now) : registry.acquireBank(false, now);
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
    CError error = isProgram ? registry.acquirePreset(false, -1, -1, raw) : registry.acquireBank(false, raw);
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
    CError error = isProgram ? registry.activatePreset(raw, 1, 0xFFFFFFFFu) : registry.activateBank(raw, 1);
    if (error)
        return trail(std::move(error), kLineActivate);
    return nullptr;
}

} // namespace brm
