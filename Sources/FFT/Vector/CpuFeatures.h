#pragma once
// Processor queries of the FFT and vector library and the largest-cache-size
// query that the zeroing and copying helpers use to pick a streaming strategy.
//
// Every cpuid and xgetbv goes through the platform provider
// (brm::platform::cpu()), so tests can pose as any processor. The queries keep
// no state; getMaxCacheSize determines its answer once per process and then
// answers from its cache. All of them may be called from any thread.
#include <cstdint>

namespace brm::fft {

/// One entry of the cache descriptor table: a cpuid leaf-2 descriptor (only
/// its low byte is compared) and the size of the cache it names, in bytes.
struct CacheDescriptor {
    uint32_t descriptor;
    uint32_t sizeBytes;
};

/// Number of descriptor pairs in cacheDescriptorTable, not counting the
/// terminating pair (descriptor 0).
constexpr int kCacheDescriptorCount = 55;

/// The second- and third-level cache descriptors of the leaf-2 encoding,
/// ordered by decreasing size so the first match is the largest cache; ends
/// with a pair whose descriptor is 0. Descriptors 0xDC, 0xDD and 0xDE count as
/// 2, 4 and 8 MiB.
extern const CacheDescriptor cacheDescriptorTable[kCacheDescriptorCount + 1];

/// Always 1: every processor that runs this code has cpuid.
int32_t cpuHasCpuid();
/// The highest basic cpuid leaf (EAX of leaf 0).
int32_t cpuMaxBasicLeaf();
/// 1 when leaf 0 spells "GenuineIntel" in EBX, EDX, ECX; else 0.
int32_t cpuIsGenuineIntel();
/// 1 when leaf 1 reports OSXSAVE and AVX (ECX bits 27, 28) and XCR0 has the
/// SSE and AVX state bits (mask 6) set; xgetbv runs only after the first test.
int32_t cpuHasAvx();
/// Runs leaf 2 and returns the size of the first pair of `table` whose
/// descriptor's low byte is among the reported descriptor bytes, or -1 when
/// leaf 2 must run more than once, no register holds descriptors, or nothing
/// matches. Registers with bit 31 set hold no descriptors; EAX's low byte is
/// the run count, not a descriptor.
int32_t cpuCacheSizeFromDescriptors(const CacheDescriptor* table);

/// Writes the size in bytes of the processor's largest data or unified cache
/// to *sizeBytes and returns 0; 36 (size 0) when the processor is not
/// supported by the query (highest basic leaf below 2 or vendor not
/// "GenuineIntel"); 37 (size 0) when no size could be determined; -8 for a null
/// pointer (nothing read or written, nothing determined). The first call with a
/// valid pointer determines status and size for the life of the process; later
/// calls are two atomic loads. Any thread.
int32_t getMaxCacheSize(int32_t* sizeBytes);

/// Tests only: forgets the determined cache size so the next getMaxCacheSize
/// queries the provider in force again. Not for use while other threads run.
void resetMaxCacheSizeForTest();

} // namespace brm::fft
