#pragma once
// The host state chunk of a plug-in instance: the current program or the
// session bank of its parameter registry, packed as one compressed block
// ("aprs" or "abnk"), optionally after 16 zero bytes that a reader skips
// unseen. The plug-in core's getChunk and setChunk are these two functions.

#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CAudioParamRegistry;

/// Writes the chunk into `chunk` (its contents replaced only on success):
/// the current program refreshed from the live values when `isProgram`,
/// else the session bank; with `zeroPrefix` four u32 zeros come first.
CError writeHostChunk(CAudioParamRegistry& registry, CBuffer& chunk, bool isProgram, bool zeroPrefix);

/// Reads a chunk that a host hands back. Null data or a negative size
/// fail; with `zeroPrefix` a size of 16 or less is success with nothing
/// done. The block must decompress completely with the expected id before
/// the registry sees any of it, so a damaged or foreign chunk changes no
/// value.
CError readHostChunk(CAudioParamRegistry& registry, const void* data, int32_t size, bool isProgram, bool zeroPrefix);

} // namespace brm
