// The work buffer of the real-FFT drivers of levels 0/1, 2, 4 and 5.
#include "FFT/RealDftDrivers.h"

#include "FFT/Vector/AlignedMemory.h"

#include <atomic>

namespace brm::fft {
namespace {
// Hands out and releases the drivers' aligned work buffers, counting successful allocations and
// failing on request for tests through two process-wide relaxed atomics.
std::atomic<int64_t> g_allocations{0};
std::atomic<int32_t> g_failuresToInject{0};
} // namespace

void* fftAllocBuffer(int32_t size) {
    // Tested before the injected failure, so an invalid size does not use one up.
    if (size < 1)
        return nullptr;
    if (g_failuresToInject.load(std::memory_order_relaxed) > 0) {
        g_failuresToInject.fetch_sub(1, std::memory_order_relaxed);
        return nullptr;
    }
    void* block = alignedMalloc(size);
    // Refused and injected failures are not counted, and releasing never lowers the total.
    if (block != nullptr)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void fftFreeBuffer(void* buffer) { alignedFree(buffer); }

int64_t fftAllocBufferCount() { return g_allocations.load(std::memory_order_relaxed); }

void failFftAllocBufferForTest(int32_t count) { g_failuresToInject.store(count, std::memory_order_relaxed); }

} // namespace brm::fft
