#pragma once
// Bulk memory routines of the FFT library: zeroing, filling, scaling and
// block copies, one set per processor level.
//
// Two layers. Cores check nothing, take a count of at least 1 (bytes, or
// elements for the fills) and return the destination. Checking wrappers test
// the pointers first (-8), then the count (-6), touch nothing on failure and
// return 0 after running their level's core.
//
// Byte counts are carried in 64 bits: zeroDoubles clears all 8 * n bytes for
// every n up to INT32_MAX, and zeroBytes takes a 64-bit count.
//
// Store strategy: ordinary ranges go through the cache with aligned SIMD
// stores after a head that aligns the destination; ranges at least as large as
// the processor's largest cache use non-temporal stores and end with a store
// fence. Levels 0 to 4 find that cache size afresh on each large call from the
// cpuid leaf-2 descriptors (largestCacheSizeByDescriptors); level 5 asks the
// cached getMaxCacheSize. A processor of another vendor than "GenuineIntel"
// reports no size, and every range then goes through the cache.
//
// Copies: source and destination must not overlap. No routine reads a byte
// outside its source block.
//
// All routines keep no state and may run on any thread on disjoint data. A
// level's members may run only on a processor of that level.
#include <cstddef>
#include <cstdint>

namespace brm::fft {

/// The leaf-2 cache descriptors of caches of 512 KiB and more, largest first:
/// 43 pairs {descriptor byte, size code}, then a closing zero byte. The size
/// in bytes is (code >> 4) << ((code & 15) + 18).
constexpr int kCacheDescriptorSizeCount = 43;
extern const uint8_t cacheDescriptorSizes[2 * kCacheDescriptorSizeCount + 1];

/// The largest cache that cpuid leaf 2 reports through cacheDescriptorSizes,
/// in bytes, or 0 when unknown (vendor not "GenuineIntel", a leaf-2 repeat
/// count other than 1, no listed descriptor). With dividePerCore the size is
/// divided by the core count of leaf 4 (EAX bits 26-31, plus 1) when the
/// highest basic leaf is at least 4. Runs cpuid on every call.
int64_t largestCacheSizeByDescriptors(bool dividePerCore);

namespace l0 { // levels 0 and 1
void* zeroBytesCore(void* dst, size_t n);
int32_t zeroBytes(void* dst, int64_t n);
int32_t zeroDoubles(double* data, int32_t n);
/// data[i] *= factor for i < n (n >= 1), one rounding each; any alignment.
/// Serves levels 0 to 4.
void scaleDoublesCore(double factor, double* data, int32_t n);
void* copyBytesCore(const void* src, void* dst, size_t n);
int32_t copyComplex(const void* src, void* dst, int32_t n);
} // namespace l0

namespace l2 {
void* zeroBytesCore_ssse3(void* dst, size_t n);
int32_t zeroBytes_ssse3(void* dst, int64_t n);
int32_t zeroDoubles_ssse3(double* data, int32_t n);
/// The scale pass of the level-2 drivers and large-order engines (contract in
/// FFT/RealDftSplit.h).
int32_t realDftScaleInPlace_ssse3(double factor, double* data, int32_t n);
void* copyBytesCore_ssse3(const void* src, void* dst, size_t n);
int32_t copyComplex_ssse3(const void* src, void* dst, int32_t n);
} // namespace l2

namespace l3 {
void* zeroBytesCore_movbe(void* dst, size_t n);
int32_t zeroBytes_movbe(void* dst, int64_t n);
int32_t zeroDoubles_movbe(double* data, int32_t n);
/// Multiplies n doubles in place: -8 null data, -6 n < 1; factor 1.0 leaves
/// every bit untouched; factor +-0.0 clears to +0.0 through zeroDoubles; a NaN
/// factor is multiplied in.
int32_t realDftScaleInPlace_movbe(double factor, double* data, int32_t n);
void* copyBytesCore_movbe(const void* src, void* dst, size_t n);
int32_t copyComplex_movbe(const void* src, void* dst, int32_t n);
} // namespace l3

namespace l4 {
void* zeroBytesCore_sse41(void* dst, size_t n);
int32_t zeroBytes_sse41(void* dst, int64_t n);
int32_t zeroDoubles_sse41(double* data, int32_t n);
int32_t realDftScaleInPlace_sse41(double factor, double* data, int32_t n);
void* copyBytesCore_sse41(const void* src, void* dst, size_t n);
int32_t copyComplex_sse41(const void* src, void* dst, int32_t n);
} // namespace l4

namespace l5 {
void* zeroBytesCore_avx(void* dst, size_t n);
/// zeroBytesCore_avx with a non-temporal path for ranges above 2 MiB that
/// exceed the largest cache.
void* zeroBytesCacheAware_avx(void* dst, size_t n);
/// Counts up to 2 MiB take zeroBytesCore_avx, larger ones zeroBytesCacheAware_avx.
int32_t zeroBytes_avx(void* dst, int64_t n);
int32_t zeroDoubles_avx(double* data, int32_t n);
/// Store the low 32, 16 or 8 bits of value into each of count elements.
void* fillInt32Core_avx(int32_t value, void* dst, size_t count);
void* fillInt16Core_avx(int32_t value, void* dst, size_t count);
void* fillInt8Core_avx(int32_t value, void* dst, size_t count);
void* copyBytesCore_avx(const void* src, void* dst, size_t n);
/// copyBytesCore_avx with a non-temporal path for blocks above 1 MiB that
/// exceed the largest cache.
void* copyBytesCacheAware_avx(const void* src, void* dst, size_t n);
/// Counts up to 1 MiB take copyBytesCore_avx, larger ones copyBytesCacheAware_avx.
int32_t copyComplex_avx(const void* src, void* dst, int32_t n);
} // namespace l5

} // namespace brm::fft
