// The AVX2 row loops of the raster operations (this file is compiled with
// -mavx2 and runs only where the processor and system support AVX2).
#include "Raster/CRasterKernels.h"

#include <immintrin.h>

namespace brm::raster {

namespace {

struct Ops {
    using V = __m256i;
    static constexpr int64_t kBytes = 32;
    static constexpr bool kMaskedTail = false;
    static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static V set32(uint32_t x) { return _mm256_set1_epi32(int32_t(x)); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V or_(V a, V b) { return _mm256_or_si256(a, b); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V mulhi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    static V avg16(V a, V b) { return _mm256_avg_epu16(a, b); }
    template <int M>
    static V shuffle16(V v) {
        return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, M), M);
    }
    template <int N>
    static V srli16(V v) {
        return _mm256_srli_epi16(v, N);
    }
    template <int N>
    static V srai16(V v) {
        return _mm256_srai_epi16(v, N);
    }
    template <int N>
    static V slli16(V v) {
        return _mm256_slli_epi16(v, N);
    }
    template <int N>
    static V srli32(V v) {
        return _mm256_srli_epi32(v, N);
    }
    template <int N>
    static V slli32(V v) {
        return _mm256_slli_epi32(v, N);
    }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V mullo32(V a, V b) { return _mm256_mullo_epi32(a, b); }
    static V widen8(const uint8_t* p) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static V loadTail(const uint8_t*, int64_t) { return _mm256_setzero_si256(); }
    static void storeTail(uint8_t*, V, int64_t) {}
};

} // namespace

} // namespace brm::raster

#include "Raster/CRasterKernelLoops.inl"

namespace brm::raster {

namespace {

// Eight three-byte pixels a step: 16 and 8 bytes loaded (nothing past the 24
// is read), dwords 0..3 to the low lane and 3..6 to the high one,
// and each lane's first 12 bytes shuffled to four pixels; the fourth bytes
// come from the target.
void drawOpaque4(uint8_t* d, const uint8_t* s, int64_t pixels) {
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i toPixels = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, //
                                              0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i keep = _mm256_set1_epi32(int32_t(0xFF000000u));
    int64_t i = 0;
    for (; i + 8 <= pixels; i += 8, d += 32, s += 24) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i rest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
        const __m256i packed = _mm256_inserti128_si256(_mm256_castsi128_si256(head), rest, 1);
        const __m256i colours = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(packed, spread), toPixels);
        const __m256i target = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(_mm256_and_si256(target, keep), colours));
    }
    plainDrawOpaque4(d, s, pixels - i);
}

// The opaque fill is a read-modify-write (the fourth bytes stay). On a row
// of whole pixels, at least eight: one unaligned step for the first eight
// pixels, then from the first 32-byte boundary two cache lines a step, then
// single vectors, and a last step that ends with the row. Steps overlap
// where the alignment or the end asks for it: a pixel filled twice gets the
// same bytes.
void fillOpaque(uint8_t* d, int64_t pixels, uint32_t colour) {
    const auto address = reinterpret_cast<uintptr_t>(d);
    if (address % 4 != 0 || pixels < 8) {
        vectorFillOpaque<Ops>(d, pixels, colour);
        return;
    }
    const __m256i keep = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i fill = _mm256_set1_epi32(int32_t(colour & 0x00FFFFFFu));
    auto step = [&](uint8_t* p) {
        auto* v = reinterpret_cast<__m256i*>(p);
        _mm256_storeu_si256(v, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(v), keep), fill));
    };
    const int64_t bytes = pixels * 4;
    step(d);
    int64_t i = int64_t(-address & 31);
    for (; i + 128 <= bytes; i += 128) {
        auto* v = reinterpret_cast<__m256i*>(d + i);
        const __m256i a = _mm256_load_si256(v), b = _mm256_load_si256(v + 1);
        const __m256i c = _mm256_load_si256(v + 2), e = _mm256_load_si256(v + 3);
        _mm256_store_si256(v, _mm256_or_si256(_mm256_and_si256(a, keep), fill));
        _mm256_store_si256(v + 1, _mm256_or_si256(_mm256_and_si256(b, keep), fill));
        _mm256_store_si256(v + 2, _mm256_or_si256(_mm256_and_si256(c, keep), fill));
        _mm256_store_si256(v + 3, _mm256_or_si256(_mm256_and_si256(e, keep), fill));
    }
    for (; i + 32 <= bytes; i += 32)
        step(d + i);
    if (i < bytes)
        step(d + bytes - 32);
}

} // namespace

namespace detail {

const RasterKernels kAvx2Kernels = {fillOpaque,       vectorFillTranslucent<Ops>,
                                    vectorBlend<Ops>, vectorDrawTranslucent4<Ops>,
                                    drawOpaque4,      vectorDrawCoverage<Ops>};

} // namespace detail

} // namespace brm::raster
