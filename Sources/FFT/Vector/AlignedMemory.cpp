/*
 * Carves aligned blocks out of larger raw ones: the two With functions do the work through a given
 * table, and the plain pair passes them the C heap's.
 */
#include "FFT/Vector/AlignedMemory.h"

#include <cstdlib>
#include <cstring>

namespace brm::fft {

namespace {
void* heapAllocate(size_t size) { return std::malloc(size); }
void* heapAllocateZeroed(size_t count, size_t size) { return std::calloc(count, size); }
void* heapReallocate(void* block, size_t size) { return std::realloc(block, size); }
void heapRelease(void* block) { std::free(block); }
} // namespace

const AllocatorTable allocatorTable = {&heapAllocate, &heapAllocateZeroed, &heapReallocate, &heapRelease};

void* alignedMallocWith(const AllocatorTable& table, int32_t size) {
    if (size < 1)
        return nullptr;
    // 40 bytes of slack: 8 for the raw address, up to 31 to reach a boundary,
    // so the user area always ends inside the raw block.
    void* raw = table.allocate(static_cast<size_t>(static_cast<int64_t>(size)) + 40);
    if (raw == nullptr)
        return nullptr;
    // Adding 39 is 8 + 31, so the rounding down still leaves 8 bytes below: raw 16 gives 32, but
    // raw 32 gives 64.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 39) & ~uintptr_t(31);
    std::memcpy(reinterpret_cast<void*>(aligned - 8), &raw, sizeof raw);
    return reinterpret_cast<void*>(aligned);
}

void alignedFreeWith(const AllocatorTable& table, void* block) {
    if (block == nullptr)
        return;
    void* raw = nullptr;
    // Only a pointer returned by the aligned allocation has this address below it.
    std::memcpy(&raw, static_cast<const char*>(block) - 8, sizeof raw);
    // The table must match the one that allocated the block.
    table.release(raw);
}

void* alignedMalloc(int32_t size) { return alignedMallocWith(allocatorTable, size); }

void alignedFree(void* block) { alignedFreeWith(allocatorTable, block); }

} // namespace brm::fft
