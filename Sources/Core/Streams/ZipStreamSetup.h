#pragma once
// What the zip streams (CInputZipStream, COutputZipStream) share around
// zlib: the state's set-up with the pool's allocator, the stream format and
// the form of a zlib failure as an error.
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"

#include <zlib.h>

namespace brm {

/// Window bits of every compressed block: a 32 KiB window with the zlib
/// header and checksum.
inline constexpr int kZipWindowBits = 15;

/// Clears the state and makes zlib allocate from CMemoryPool.
void clearZipState(z_stream& z);

/// A zlib failure as a new error at `path`, `line`: `message` with %1 the
/// result code and %2 zlib's own text (empty when it gave none).
CError zipError(const CString& path, int32_t line, const char* message, int result, const z_stream& z);

} // namespace brm
