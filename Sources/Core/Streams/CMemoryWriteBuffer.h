#pragma once
// A growing output stream in memory: bytes are collected in a chain of pool
// blocks ("chunks") that never move, then handed on as a CBuffer (getData),
// copied to another stream (copyTo) or checksummed (adler32). Messages
// between the audio and editor sides, presets, banks, visual data records and
// state chunks are all serialised through one.
//
// Growth: a new buffer appends chunks of 2048 bytes; a single write that
// needs a chunk at least as large as the next chunk size gets a chunk of
// exactly what it needs, and the next chunk size doubles. Filling a buffer by
// small writes therefore grows it in 2048-byte chunks.
//
// Positions: setPosition moves the write position anywhere; writing at a
// position beyond the size fills the gap with zeros (as a file would), so a
// buffer never holds bytes nobody wrote. Sizes are signed 32-bit.
//
// One thread at a time; no lock. Allocation comes from CMemoryPool (lock-free
// on its common paths); a buffer reset by getData keeps its chunks for reuse.
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CPosOutputStream.h"

#include <cstdint>

namespace brm {

class CMemoryWriteBuffer : public CPosOutputStream {
public:
    /// Size of the first chunk of a new buffer.
    static constexpr int32_t kFirstChunkBytes = 2048;

    CMemoryWriteBuffer() = default;
    ~CMemoryWriteBuffer() override { freeChunks(); }

    /// Writes `count` bytes at the position and advances it; the size grows
    /// to the highest end reached. Fails only for a negative count or
    /// position, or when the size would pass 2^31 − 1 bytes.
    CError write(const void* buffer, int32_t count) override;

    /// Never fail.
    CError getPosition(int64_t& position) override;
    CError getSize(int64_t& size) override;
    /// Stores the low 32 bits as the new position; never fails. Positions
    /// from 0 to the size are meant; a later write beyond the size zero-fills
    /// the gap, a write at a negative position fails.
    CError setPosition(int64_t position) override;

    /// Gathers the written bytes into `block` (its contents released first).
    /// Bytes in one chunk are handed over without a copy (or copied inline
    /// when at most 32); bytes spread over several chunks are copied into a
    /// new block, and with `reset` the chunks stay for reuse. After the
    /// hand-over of a single chunk the buffer is empty (with or without
    /// `reset`); after a copy without `reset` it is unchanged.
    void getData(CBuffer& block, bool reset);

    /// Writes the bytes 0 to size − 1 to `target`, chunk by chunk; the
    /// position is not used. On failure part of the bytes may be written.
    CError copyTo(COutputStream& target) const;

    /// Adler-32 (RFC 1950) of the bytes 0 to size − 1; 1 when empty.
    uint32_t adler32() const;

    /// Releases every chunk and its bytes; the buffer is empty afterwards.
    void freeChunks();

    // --- Inspection (tests and diagnostics) --------------------------------

    int32_t size() const { return m_size; }
    int32_t position() const { return m_position; }
    int32_t nextChunkSize() const { return m_nextChunkSize; }
    int32_t chunkCount() const;
    /// Size in bytes of chunk i (0 ≤ i < chunkCount()).
    int32_t chunkSize(int32_t i) const;

private:
    struct Chunk {
        uint8_t* bytes; // a pool block of `size` bytes, or null once handed over
        int32_t start;  // offset of bytes[0] in the buffer
        int32_t size;
        Chunk* next;
    };

    Chunk* findChunk(int32_t offset);
    void appendChunkCovering(int32_t end);
    void copyIn(int32_t offset, const uint8_t* bytes, int32_t count);

    Chunk* m_head = nullptr;
    int32_t m_size = 0;
    int32_t m_nextChunkSize = kFirstChunkBytes;
    int32_t m_position = 0;
    Chunk* m_current = nullptr;
    Chunk* m_tail = nullptr; // the last chunk: appends never walk the list
};

} // namespace brm
