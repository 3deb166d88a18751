#include "Core/Streams/CMemoryWriteBuffer.h"

#include "Core/Base/CMemoryPool.h"

#include <climits>
#include <cstring>
#include <zlib.h>

namespace brm {
namespace {

const CString kPath("Sources/Core/CMemoryWriteBuffer");
constexpr int32_t kLineWriteInvalid = 30;
constexpr int32_t kLineCopyToPart = 121;
constexpr int32_t kLineCopyToChunk = 125;

} // namespace

CMemoryWriteBuffer::Chunk* CMemoryWriteBuffer::findChunk(int32_t offset) {
    if (m_current && offset >= m_current->start && offset - m_current->start < m_current->size)
        return m_current;
    // Appends look past the last chunk or into it: answer those without a
    // walk, so filling a buffer costs the same per write however long it is.
    if (!m_tail || offset - m_tail->start >= m_tail->size)
        return nullptr;
    if (offset >= m_tail->start)
        return m_tail;
    for (Chunk* c = m_head; c; c = c->next)
        if (offset >= c->start && offset - c->start < c->size)
            return c;
    return nullptr;
}

void CMemoryWriteBuffer::appendChunkCovering(int32_t end) {
    Chunk* last = m_tail;
    const int32_t start = last ? last->start + last->size : 0;
    const int32_t needed = end - start;
    int32_t size = m_nextChunkSize;
    if (needed >= m_nextChunkSize) {
        size = needed;
        if (m_nextChunkSize <= INT32_MAX / 2)
            m_nextChunkSize *= 2;
    }
    auto* chunk = static_cast<Chunk*>(CMemoryPool::alloc(sizeof(Chunk)));
    chunk->bytes = static_cast<uint8_t*>(CMemoryPool::alloc(uint64_t(size)));
    chunk->start = start;
    chunk->size = size;
    chunk->next = nullptr;
    (last ? last->next : m_head) = chunk;
    m_tail = chunk;
    // current stays on the chunk last written into: a write that began in
    // it and runs on into the new chunk then finds its start without a walk.
}

// Copies count bytes (zeros when bytes is null) to the offsets from offset
// on; every offset must lie in a chunk.
void CMemoryWriteBuffer::copyIn(int32_t offset, const uint8_t* bytes, int32_t count) {
    Chunk* chunk = findChunk(offset);
    while (count > 0) {
        m_current = chunk;
        const int32_t at = offset - chunk->start;
        const int32_t n = chunk->size - at < count ? chunk->size - at : count;
        if (bytes) {
            std::memcpy(chunk->bytes + at, bytes, size_t(n));
            bytes += n;
        } else {
            std::memset(chunk->bytes + at, 0, size_t(n));
        }
        offset += n;
        count -= n;
        if (count > 0)
            chunk = chunk->next;
    }
}

CError CMemoryWriteBuffer::write(const void* buffer, int32_t count) {
    const int64_t end = int64_t(m_position) + count;
    if (count < 0 || m_position < 0 || end > INT32_MAX)
        return makeError(nullptr, kPath, kLineWriteInvalid, CString::empty(),
                         "@brmstr_CMemoryWriteBuffer_write_Invalid Unable to write %1 bytes at position %2 of a "
                         "memory buffer.",
                         decimalText(count), decimalText(m_position));
    if (count == 0)
        return nullptr;

    if (end > m_size) {
        if (!findChunk(int32_t(end - 1)))
            appendChunkCovering(int32_t(end));
        if (m_position > m_size)
            copyIn(m_size, nullptr, m_position - m_size); // the gap reads as zeros
        m_size = int32_t(end);
    }
    copyIn(m_position, static_cast<const uint8_t*>(buffer), count);
    m_position = int32_t(end);
    return nullptr;
}

CError CMemoryWriteBuffer::getPosition(int64_t& position) {
    position = m_position;
    return nullptr;
}

CError CMemoryWriteBuffer::getSize(int64_t& size) {
    size = m_size;
    return nullptr;
}

CError CMemoryWriteBuffer::setPosition(int64_t position) {
    m_position = static_cast<int32_t>(static_cast<uint32_t>(position));
    return nullptr;
}

void CMemoryWriteBuffer::getData(CBuffer& block, bool reset) {
    const int32_t n = m_size;
    if (n == 0) {
        block.release();
        return;
    }
    if (n > m_head->size) {
        uint8_t* out = block.allocate(uint32_t(n));
        int32_t left = n;
        for (const Chunk* c = m_head; left > 0; c = c->next) {
            const int32_t part = c->size < left ? c->size : left;
            std::memcpy(out, c->bytes, size_t(part));
            out += part;
            left -= part;
        }
        if (reset) {
            m_position = 0;
            m_current = m_head;
            m_size = 0;
        }
        return;
    }
    // All bytes lie in the first chunk: hand its block over (or copy inline).
    if (uint32_t(n) <= CBuffer::kInlineBytes) {
        block.assign(m_head->bytes, uint32_t(n));
        CMemoryPool::free(m_head->bytes);
    } else {
        block.adopt(m_head->bytes, uint32_t(n));
    }
    m_head->bytes = nullptr;
    // The first chunk has no bytes any more: start afresh, so the buffer
    // stays usable whether or not the caller asked for a reset.
    freeChunks();
}

CError CMemoryWriteBuffer::copyTo(COutputStream& target) const {
    int32_t left = m_size;
    for (const Chunk* c = m_head; c && left > 0; c = c->next) {
        if (c->size > left) {
            if (CError error = target.write(c->bytes, left))
                return makeError(std::move(error), kPath, kLineCopyToPart, CString::empty(), CString::empty());
            return nullptr;
        }
        if (CError error = target.write(c->bytes, c->size))
            return makeError(std::move(error), kPath, kLineCopyToChunk, CString::empty(), CString::empty());
        left -= c->size;
    }
    return nullptr;
}

uint32_t CMemoryWriteBuffer::adler32() const {
    uLong sum = ::adler32(0L, Z_NULL, 0);
    int32_t left = m_size;
    for (const Chunk* c = m_head; c && left > 0; c = c->next) {
        const int32_t part = c->size < left ? c->size : left;
        sum = ::adler32(sum, c->bytes, uInt(part));
        left -= part;
    }
    return uint32_t(sum);
}

void CMemoryWriteBuffer::freeChunks() {
    for (Chunk* c = m_head; c;) {
        Chunk* next = c->next;
        CMemoryPool::free(c->bytes);
        CMemoryPool::free(c);
        c = next;
    }
    m_head = nullptr;
    m_tail = nullptr;
    m_current = nullptr;
    m_size = 0;
    m_position = 0;
}

int32_t CMemoryWriteBuffer::chunkCount() const {
    int32_t n = 0;
    for (const Chunk* c = m_head; c; c = c->next)
        ++n;
    return n;
}

int32_t CMemoryWriteBuffer::chunkSize(int32_t i) const {
    const Chunk* c = m_head;
    while (c && i-- > 0)
        c = c->next;
    return c ? c->size : 0;
}

} // namespace brm
