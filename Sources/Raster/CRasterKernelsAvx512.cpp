// The AVX-512 row loops of the raster operations (this file is compiled with
// -mavx512bw and runs only where the processor and system support AVX-512
// F, BW and VL). Byte masks do the unaligned start and the end of each row
// in one masked step each; the opaque fill is a byte-masked store alone.
#include "Raster/CRasterKernels.h"

#include <immintrin.h>

namespace brm::raster {

namespace {

__mmask64 firstBytes(int64_t n) { return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1; }

struct Ops {
    using V = __m512i;
    static constexpr int64_t kBytes = 64;
    static constexpr bool kMaskedTail = true;
    static V load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    static void store(uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V set32(uint32_t x) { return _mm512_set1_epi32(int32_t(x)); }
    static V and_(V a, V b) { return _mm512_and_si512(a, b); }
    static V or_(V a, V b) { return _mm512_or_si512(a, b); }
    static V add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static V mulhi16(V a, V b) { return _mm512_mulhi_epi16(a, b); }
    static V avg16(V a, V b) { return _mm512_avg_epu16(a, b); }
    template <int M>
    static V shuffle16(V v) {
        return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(v, M), M);
    }
    template <int N>
    static V srli16(V v) {
        return _mm512_srli_epi16(v, N);
    }
    template <int N>
    static V srai16(V v) {
        return _mm512_srai_epi16(v, N);
    }
    template <int N>
    static V slli16(V v) {
        return _mm512_slli_epi16(v, N);
    }
    template <int N>
    static V srli32(V v) {
        return _mm512_maskz_srli_epi32(0xFFFF, v, N);
    }
    template <int N>
    static V slli32(V v) {
        return _mm512_maskz_slli_epi32(0xFFFF, v, N);
    }
    static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V mullo32(V a, V b) { return _mm512_mullo_epi32(a, b); }
    static V widen8(const uint8_t* p) {
        return _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V loadTail(const uint8_t* p, int64_t n) { return _mm512_maskz_loadu_epi8(firstBytes(n), p); }
    static void storeTail(uint8_t* p, V v, int64_t n) { _mm512_mask_storeu_epi8(p, firstBytes(n), v); }
};

} // namespace

} // namespace brm::raster

#include "Raster/CRasterKernelLoops.inl"

namespace brm::raster {

namespace {

// Sixteen three-byte pixels a step: dwords 3k … 3k + 3 of 48 source bytes
// spread to lane k, and each lane's 12 bytes shuffled to four pixels, stored
// under a byte mask of blue, green and red (the fourth bytes are neither
// read nor written). Whole steps load 64 bytes while at least that many are
// left; the last steps load only the bytes that are left and store only
// the pixels that are left.
void drawOpaque4(uint8_t* d, const uint8_t* s, int64_t pixels) {
    const __m512i spread = _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12);
    const __m512i toPixels =
        _mm512_set4_epi32(int32_t(0xFF0B0A09u), int32_t(0xFF080706u), int32_t(0xFF050403u), int32_t(0xFF020100u));
    const __mmask64 colourBytes = 0x7777777777777777ull;
    auto pixelsOf = [&](__m512i packed) {
        return _mm512_shuffle_epi8(_mm512_maskz_permutexvar_epi32(0xFFFF, spread, packed), toPixels);
    };
    int64_t i = 0;
    for (; i + 22 <= pixels; i += 16, d += 64, s += 48)
        _mm512_mask_storeu_epi8(d, colourBytes, pixelsOf(_mm512_loadu_si512(s)));
    for (; i < pixels; i += 16, d += 64, s += 48) {
        const int64_t n = pixels - i < 16 ? pixels - i : 16;
        const __m512i packed = _mm512_maskz_loadu_epi8(firstBytes(n * 3), s);
        _mm512_mask_storeu_epi8(d, colourBytes & firstBytes(n * 4), pixelsOf(packed));
    }
}

// The opaque fill as byte-masked stores of blue, green and red only (the
// fourth bytes are neither read nor written): the start up to a 64-byte
// boundary and the end in one masked step each, whole cache lines between.
// A masked store to a line that is not in the cache waits for it, so the
// lines 1 KiB ahead are prefetched (prefetches never fault, past the row
// neither); without them a fill larger than the caches ran up to 1.4 times
// as long as one that loads and merges the fourth bytes.
void fillOpaque(uint8_t* d, int64_t pixels, uint32_t colour) {
    const __m512i fill = _mm512_set1_epi32(int32_t(colour));
    const __mmask64 colours = 0x7777777777777777ull;
    const int64_t bytes = pixels * 4;
    const auto address = reinterpret_cast<uintptr_t>(d);
    int64_t i = address % 4 != 0 ? 0 : int64_t(-address & 63);
    if (i > bytes)
        i = bytes;
    if (i > 0)
        _mm512_mask_storeu_epi8(d, colours & firstBytes(i), fill);
    for (; i + 128 <= bytes; i += 128) {
        _mm_prefetch(reinterpret_cast<const char*>(d + i + 1024), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(d + i + 1024 + 64), _MM_HINT_T0);
        _mm512_mask_storeu_epi8(d + i, colours, fill);
        _mm512_mask_storeu_epi8(d + i + 64, colours, fill);
    }
    for (; i < bytes; i += 64)
        _mm512_mask_storeu_epi8(d + i, colours & firstBytes(bytes - i), fill);
}

} // namespace

namespace detail {

const RasterKernels kAvx512Kernels = {fillOpaque,       vectorFillTranslucent<Ops>,
                                      vectorBlend<Ops>, vectorDrawTranslucent4<Ops>,
                                      drawOpaque4,      vectorDrawCoverage<Ops>};

} // namespace detail

} // namespace brm::raster
