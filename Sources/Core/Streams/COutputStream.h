#pragma once
// Output streams: the interface every writer of bytes implements (files,
// memory, zlib), and the value encodings that every serialiser builds on.
// The encodings are those of CInputStream.h.
//
// Every fallible operation returns an error list, null on success; a
// non-null list belongs to the caller. Nothing throws. The value operations
// add fixed position lines ("Sources/Core/COutputStream", line) on failure.
// A stream is used by one thread at a time and takes no lock.
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class COutputStream {
public:
    /// Longest stream string a writer accepts, in bytes: the readers' limit,
    /// so a stream never holds a string its own reader refuses.
    static constexpr uint32_t kMaxStringBytes = 61440;

    COutputStream() = default;
    COutputStream(const COutputStream&) = delete;
    COutputStream& operator=(const COutputStream&) = delete;
    virtual ~COutputStream() = default;

    /// Streams that live on their own come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Writes exactly `count` bytes or fails.
    virtual CError write(const void* buffer, int32_t count) = 0;

    // --- Values ------------------------------------------------------------

    /// Four bytes, least significant first.
    CError writeUInt32(uint32_t value);
    CError writeInt32(int32_t value) { return writeUInt32(uint32_t(value)); }

    /// Eight bytes, least significant first.
    CError writeUInt64(uint64_t value);
    CError writeInt64(int64_t value) { return writeUInt64(uint64_t(value)); }
    /// A double by its bit pattern (as a 64-bit value).
    CError writeDouble(double value);

    /// A data block: the u32 size, then the bytes.
    CError writeData(const CBuffer& block);

    /// A stream string: the UTF-8 byte count, then the bytes, up to the
    /// string's first zero character (Core/Text/Utf8.h): a surrogate pair is one
    /// code point of four bytes, a surrogate unit on its own is written as
    /// U+FFFD. A string whose encoding exceeds kMaxStringBytes is refused
    /// and nothing is written.
    CError writeString(const CString& string);

    /// One compressed data block with the four-character id `id` (defined
    /// with the zlib streams).
    CError writeCompressedData(const CBuffer& block, uint32_t id);
};

/// Decimal text of a number, for error messages (defined in CInputStream.cpp).
CString decimalText(int64_t value);

} // namespace brm
