/*
 * Prepares a z_stream and reports zlib failures as new error lists; clearZipState must run before
 * zlib's init call, which reads the allocator fields and would otherwise find garbage there.
 */
#include "Core/Streams/ZipStreamSetup.h"

#include "Core/Streams/CInputStream.h"
#include "Core/Base/CMemoryPool.h"

#include <cstring>

namespace brm {

void clearZipState(z_stream& z) {
    std::memset(&z, 0, sizeof z);
    z.zalloc = &CMemoryPool::zalloc;
    z.zfree = &CMemoryPool::zfree;
    z.opaque = nullptr;
}

CError zipError(const CString& path, int32_t line, const char* message, int result, const z_stream& z) {
    return makeError(nullptr, path, line, CString::empty(), message, decimalText(result),
                     z.msg ? CString(z.msg) : CString::empty());
}

} // namespace brm
