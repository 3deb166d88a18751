#pragma once
// Input streams: the interface every reader of bytes implements (files,
// memory, embedded resources, zlib), and the value decodings that every
// deserialiser builds on.
//
// Encodings (all integers little-endian, values packed without gaps):
//   32-bit value   4 bytes, least significant first
//   64-bit value   8 bytes, least significant first (a double by its bits)
//   data block     u32 byte count, then the bytes
//   stream string  u32 byte count (at most kMaxStringBytes), then UTF-8
//
// Every fallible operation returns an error list, null on success; a
// non-null list belongs to the caller. Nothing throws. The value operations
// add fixed position lines ("Sources/Core/CInputStream", line) on failure.
//
// Counts are 32-bit and below 2^31; positions and sizes are signed 64-bit.
// A stream is used by one thread at a time and takes no lock.
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CInputStream {
public:
    /// Longest stream string a reader accepts, in bytes.
    static constexpr uint32_t kMaxStringBytes = 61440;
    /// Data-block counts must stay below this (counts are signed 32-bit).
    static constexpr uint32_t kMaxDataBytes = 0x7FFFFFFFu;

    CInputStream() = default;
    CInputStream(const CInputStream&) = delete;
    CInputStream& operator=(const CInputStream&) = delete;
    virtual ~CInputStream() = default;

    /// Streams that live on their own come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// The next unread byte when the stream's bytes lie in memory that
    /// outlives the stream (memory and resource readers), else null. A
    /// caller may use the bytes in place and then skip them with consume.
    virtual const uint8_t* getDataPtr() { return nullptr; }

    /// Skips `count` bytes (callers pass 0 or more).
    virtual CError consume(int32_t count) = 0;

    /// Reads exactly `count` bytes or fails.
    virtual CError read(void* buffer, int32_t count) = 0;

    /// Reads up to `count` bytes and stores the number read back into
    /// `count`; 0 means the end of the data. The default is an exact read of
    /// the full count.
    virtual CError readStreamed(void* buffer, int32_t& count) { return read(buffer, count); }

    // --- Values ------------------------------------------------------------

    /// Four bytes, little-endian. On failure `out` is left unchanged.
    CError readUInt32(uint32_t& out);
    CError readInt32(int32_t& out);

    /// Eight bytes, little-endian. On failure `out` is left unchanged.
    CError readUInt64(uint64_t& out);
    CError readInt64(int64_t& out);
    /// A double stored by its bit pattern (as a 64-bit value).
    CError readDouble(double& out);

    /// A data block into `block` (its previous contents released). A count
    /// of 2^31 or more, or one beyond the bytes a positioned stream has left,
    /// is refused before anything is allocated; from streams of unknown size
    /// large blocks are read in growing pieces, so a false count costs no
    /// more memory than the bytes actually present.
    CError readData(CBuffer& block);

    /// Skips a data block: its count, then that many bytes.
    CError skipData();

    /// A stream string into `string` (emptied first). Counts above
    /// kMaxStringBytes are refused after the 4 count bytes. Decoding: 1- to
    /// 4-byte UTF-8 sequences (continuation bytes not checked), stray bytes
    /// skipped, a truncated final sequence or a zero code point ends the
    /// text; the string turns 16-bit at the first code point above 255 and a
    /// code point above U+FFFF becomes a surrogate pair (Core/Text/Utf8.h).
    CError readString(CString& string);

    /// One compressed data block whose four-character id must equal `id`
    /// (defined with the zlib streams).
    CError readCompressedData(CBuffer& block, uint32_t id);
};

/// Decimal text of a number, for error messages.
CString decimalText(int64_t value);

} // namespace brm
