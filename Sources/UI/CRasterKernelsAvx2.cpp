// The AVX2 row loops of the raster operations (this file is compiled with
// -mavx2 and runs only where the processor and system support AVX2).
#include "UI/CRasterKernels.h"

#include <immintrin.h>

namespace brm::raster {

namespace {

// The vector operations the loops in CRasterKernelLoops.inl are instantiated with, here on 256-bit
// registers. The unnamed namespace makes this a different type from the Ops of other translation
// units, so the linker cannot merge an AVX2 instantiation with an SSE2 one.
struct Ops {
    using V = __m256i;
    static constexpr int64_t kBytes = 32;
    static constexpr bool kMaskedTail = false;
    // Load and store take unaligned addresses, so a row may start at any byte.
    static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static V set32(uint32_t x) { return _mm256_set1_epi32(int32_t(x)); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V or_(V a, V b) { return _mm256_or_si256(a, b); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    // Keeps the high half of a signed product: 0x4000 times 4 is 0x10000, giving 1. A lane of
    // 0x8000 or more counts as negative.
    static V mulhi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    template <int N> static V srli16(V v) { return _mm256_srli_epi16(v, N); }
    template <int N> static V srai16(V v) { return _mm256_srai_epi16(v, N); }
    template <int N> static V slli16(V v) { return _mm256_slli_epi16(v, N); }
    template <int N> static V srli32(V v) { return _mm256_srli_epi32(v, N); }
    template <int N> static V slli32(V v) { return _mm256_slli_epi32(v, N); }
    // Neither tail function touches memory: the load yields zeros and the store drops its vector.
    static V loadTail(const uint8_t*, int64_t) { return _mm256_setzero_si256(); }
    static void storeTail(uint8_t*, V, int64_t) {}
};

} // namespace

} // namespace brm::raster

#include "UI/CRasterKernelLoops.inl"

namespace brm::raster::detail {

const RasterKernels kAvx2Kernels = {vectorFillOpaque<Ops>, vectorFillTranslucent<Ops>, vectorBlend<Ops>,
                                    vectorDrawTranslucent4<Ops>};

} // namespace brm::raster::detail
