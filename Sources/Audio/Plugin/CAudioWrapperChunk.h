#pragma once
// The host state chunk of a plug-in instance: the current program or the
// session bank of its parameter registry, packed as one compressed block
// ("aprs" or "abnk"), optionally after 16 zero bytes that a reader skips
// unseen. The plug-in core's getChunk and setChunk are these two functions.
//
// A bank chunk's block holds the bank record and after it tagged fields
// (u32 tag, u32 length, bytes): "cprg", the current program (u32), so a
// host that saves only the bank chunk reopens on the program the user left.
// A bank chunk without fields (as written before them) loads on the program
// the instance is on; a reader of the bank record alone ignores the fields.

#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CAudioParamRegistry;

/// Writes the chunk into `chunk` (its contents replaced only on success):
/// the current program refreshed from the live values when `isProgram`,
/// else the session bank and the current program's field; with
/// `zeroPrefix` four u32 zeros come first.
CError writeHostChunk(CAudioParamRegistry& registry, CBuffer& chunk, bool isProgram, bool zeroPrefix);

/// Reads a chunk that a host hands back. Null data or a negative size
/// fail; with `zeroPrefix` a size of 16 or less is success with nothing
/// done. The block must decompress completely with the expected id before
/// the registry sees any of it, so a damaged or foreign chunk changes no
/// value.
CError readHostChunk(CAudioParamRegistry& registry, const void* data, int32_t size, bool isProgram, bool zeroPrefix);

} // namespace brm
