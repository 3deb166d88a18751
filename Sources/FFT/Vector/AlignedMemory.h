#pragma once
// 32-byte aligned blocks for the FFT work buffers.
//
// alignedMalloc asks the allocator for size + 40 bytes and returns the first
// multiple of 32 at least 8 bytes into the raw block; the raw block's address
// sits in the 8 bytes just below the returned address, where alignedFree reads
// it back. Any thread (the allocator entries are the C runtime's heap).
#include <cstddef>
#include <cstdint>

namespace brm::fft {

/// The allocator functions the library allocates through, in this order:
/// allocate, allocate zeroed, reallocate, free.
struct AllocatorTable {
    void* (*allocate)(size_t size);
    void* (*allocateZeroed)(size_t count, size_t size);
    void* (*reallocate)(void* block, size_t size);
    void (*release)(void* block);
};

/// The C runtime's heap functions; constant.
extern const AllocatorTable allocatorTable;

/// A block of at least `size` bytes aligned to 32, or null when size < 1 (the
/// allocator is not called) or the allocator fails.
void* alignedMalloc(int32_t size);

/// Releases a block from alignedMalloc; null is ignored.
void alignedFree(void* block);

/// alignedMalloc and alignedFree over another allocator table (tests use it to
/// watch the allocator calls).
void* alignedMallocWith(const AllocatorTable& table, int32_t size);
void alignedFreeWith(const AllocatorTable& table, void* block);

} // namespace brm::fft
