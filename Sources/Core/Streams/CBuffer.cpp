/*
 * Holds a byte block whose data pointer is null when empty, the buffer's own inline bytes for 1 to
 * 32 bytes, or a pool block above that. Copies go through assign and moves through moveFrom, while
 * release tells from the pointer alone whether there is a block to free. Pointer and size
 * therefore have to change together.
 */
#include "Core/Streams/CBuffer.h"

#include <cstring>

namespace brm {

CBuffer::CBuffer(const CBuffer& other) : CBuffer() { assign(other.m_data, other.m_size); }

CBuffer& CBuffer::operator=(const CBuffer& other) {
    if (&other != this)
        assign(other.m_data, other.m_size);
    return *this;
}

CBuffer::CBuffer(CBuffer&& other) noexcept : CBuffer() { moveFrom(other); }

CBuffer& CBuffer::operator=(CBuffer&& other) noexcept {
    moveFrom(other);
    return *this;
}

void CBuffer::release() noexcept {
    if (m_data != nullptr && m_data != m_inline)
        CMemoryPool::free(m_data);
    m_data = nullptr;
    m_size = 0;
}

uint8_t* CBuffer::allocate(uint32_t size) {
    release();
    if (size == 0)
        return nullptr;
    // 32 bytes still fit inline; 33 take a pool block.
    m_data = size > kInlineBytes ? static_cast<uint8_t*>(CMemoryPool::alloc(size)) : m_inline;
    m_size = size;
    return m_data;
}

void CBuffer::assign(const void* bytes, uint32_t size) {
    // Assigning the buffer's exact contents to itself stops here, before anything is released.
    if (bytes == m_data && size == m_size)
        return;
    if (size == 0 || bytes == nullptr) {
        release();
        return;
    }
    // The source may lie inside this buffer's own storage: copy through the
    // new storage before the old one goes.
    uint8_t* old = m_data != m_inline ? m_data : nullptr;
    uint8_t saved[kInlineBytes];
    const void* source = bytes;
    if (m_data == m_inline && bytes >= static_cast<const void*>(m_inline) &&
        bytes < static_cast<const void*>(m_inline + kInlineBytes)) {
        std::memcpy(saved, bytes, size);
        source = saved;
    }
    m_data = nullptr; // keep the old block alive until the copy is made
    m_size = 0;
    uint8_t* target = size > kInlineBytes ? static_cast<uint8_t*>(CMemoryPool::alloc(size)) : m_inline;
    std::memmove(target, source, size);
    CMemoryPool::free(old);
    m_data = target;
    m_size = size;
}

void CBuffer::adopt(void* block, uint32_t size) {
    release();
    if (block == nullptr)
        return;
    if (size <= kInlineBytes) {
        if (size > 0) {
            std::memcpy(m_inline, block, size);
            m_data = m_inline;
            m_size = size;
        }
        // The block came with the call, so it is freed even when size is 0 and nothing was copied.
        CMemoryPool::free(block);
        return;
    }
    m_data = static_cast<uint8_t*>(block);
    m_size = size;
}

void CBuffer::moveFrom(CBuffer& other) noexcept {
    if (&other == this)
        return;
    release();
    // Inline bytes must be copied, since their address lies inside the other object and ends with
    // it.
    if (other.m_data == other.m_inline) {
        std::memcpy(m_inline, other.m_inline, other.m_size);
        m_data = m_inline;
    } else {
        m_data = other.m_data;
    }
    m_size = other.m_size;
    // Without this both destructors would free the same pool block.
    other.m_data = nullptr;
    other.m_size = 0;
}

} // namespace brm
