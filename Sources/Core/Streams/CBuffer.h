#pragma once
// The framework's contiguous byte block: preset item values, application-data
// items, data-set pixels, and every block that stream code hands between
// objects.
//
// Contents of at most 32 bytes live in the record's inline bytes; larger
// contents live in a CMemoryPool block owned by the record. An empty buffer
// has a null data pointer and size 0. Every operation that fills a buffer
// releases its previous contents first; destruction releases it.
//
// No lock: a buffer is used by one thread at a time.
#include "Core/Base/CMemoryPool.h"

#include <cstdint>

namespace brm {

class CBuffer {
public:
    static constexpr uint32_t kInlineBytes = 32;

    CBuffer() noexcept : m_inline{}, m_data(nullptr), m_size(0) {}
    ~CBuffer() { release(); }

    /// Deep copy of the other's bytes.
    CBuffer(const CBuffer& other);
    CBuffer& operator=(const CBuffer& other);
    /// Takes over the other's contents (see moveFrom).
    CBuffer(CBuffer&& other) noexcept;
    CBuffer& operator=(CBuffer&& other) noexcept;

    /// Buffers that live on their own come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Frees a pool block (never the inline bytes); data becomes null and
    /// size 0.
    void release() noexcept;

    /// Releases the contents, then makes room for `size` bytes (inline for at
    /// most 32, else a pool block of exactly `size` bytes) and sets the size.
    /// The bytes are not initialised. Returns the data pointer (null for 0).
    uint8_t* allocate(uint32_t size);

    /// Releases the contents and copies `size` bytes from `bytes`.
    void assign(const void* bytes, uint32_t size);
    void assign(const CBuffer& other) { *this = other; }

    /// Releases the contents and takes over `block`, a CMemoryPool block
    /// holding `size` content bytes (at least `size` usable). Contents of at
    /// most 32 bytes are copied inline and the block is freed at once.
    void adopt(void* block, uint32_t size);

    /// Releases the contents and moves the other's into this buffer: inline
    /// bytes are copied, a pool block is taken over. The other ends empty.
    void moveFrom(CBuffer& other) noexcept;

    uint8_t* data() noexcept { return m_data; }
    const uint8_t* data() const noexcept { return m_data; }
    uint32_t size() const noexcept { return m_size; }
    bool isEmpty() const noexcept { return m_size == 0; }
    /// Whether the contents are in the inline bytes.
    bool isInline() const noexcept { return m_data == m_inline; }

private:
    uint8_t m_inline[kInlineBytes];
    uint8_t* m_data;
    uint32_t m_size;
};

} // namespace brm
