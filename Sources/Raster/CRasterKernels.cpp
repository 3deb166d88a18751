// The plain and SSE2 row loops of the raster operations and the choice of
// level. The AVX2 and AVX-512 loops are in their own translation units,
// compiled for those levels; nothing here uses more than SSE2.
#include "Raster/CRasterKernels.h"

#include "Platform/Cpu.h"

#include <atomic>
#include <cstring>

#include <emmintrin.h>

namespace brm::raster {

namespace {

struct Ops {
    using V = __m128i;
    static constexpr int64_t kBytes = 16;
    static constexpr bool kMaskedTail = false;
    static V load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V set32(uint32_t x) { return _mm_set1_epi32(int32_t(x)); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V or_(V a, V b) { return _mm_or_si128(a, b); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V mulhi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
    static V avg16(V a, V b) { return _mm_avg_epu16(a, b); }
    template <int M>
    static V shuffle16(V v) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, M), M);
    }
    template <int N>
    static V srli16(V v) {
        return _mm_srli_epi16(v, N);
    }
    template <int N>
    static V srai16(V v) {
        return _mm_srai_epi16(v, N);
    }
    template <int N>
    static V slli16(V v) {
        return _mm_slli_epi16(v, N);
    }
    template <int N>
    static V srli32(V v) {
        return _mm_srli_epi32(v, N);
    }
    template <int N>
    static V slli32(V v) {
        return _mm_slli_epi32(v, N);
    }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    // SSE2 has no 32-bit low product: the even and the odd lanes' 64-bit
    // products, their low halves interleaved again.
    static V mullo32(V a, V b) {
        const V even = _mm_mul_epu32(a, b);
        const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
    }
    static V widen8(const uint8_t* p) {
        int32_t four;
        std::memcpy(&four, p, 4);
        const V zero = _mm_setzero_si128();
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
    }
    static V loadTail(const uint8_t*, int64_t) { return _mm_setzero_si128(); }
    static void storeTail(uint8_t*, V, int64_t) {}
};

} // namespace

} // namespace brm::raster

#include "Raster/CRasterKernelLoops.inl"

namespace brm::raster {

namespace {

// The opaque fill is a read-modify-write (the fourth bytes stay): on a row
// of whole pixels the first pixels up to a 16-byte boundary go through the
// plain loop, then four aligned vectors (one cache line) a step, and the
// last pixels plainly again. Each vector is a load and a store: the
// processor's memory ports, not its arithmetic, bound this loop.
void sse2FillOpaque(uint8_t* d, int64_t pixels, uint32_t colour) {
    const auto address = reinterpret_cast<uintptr_t>(d);
    if (address % 4 != 0) {
        vectorFillOpaque<Ops>(d, pixels, colour);
        return;
    }
    int64_t head = int64_t((-address & 15) / 4);
    if (head > pixels)
        head = pixels;
    plainFillOpaque(d, head, colour);
    d += head * 4;
    pixels -= head;
    const __m128i keep = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i fill = _mm_set1_epi32(int32_t(colour & 0x00FFFFFFu));
    auto at = [&](int64_t k) { return reinterpret_cast<__m128i*>(d + k); };
    int64_t i = 0;
    for (; i + 16 <= pixels; i += 16, d += 64) {
        const __m128i a = _mm_load_si128(at(0)), b = _mm_load_si128(at(16));
        const __m128i c = _mm_load_si128(at(32)), e = _mm_load_si128(at(48));
        _mm_store_si128(at(0), _mm_or_si128(_mm_and_si128(a, keep), fill));
        _mm_store_si128(at(16), _mm_or_si128(_mm_and_si128(b, keep), fill));
        _mm_store_si128(at(32), _mm_or_si128(_mm_and_si128(c, keep), fill));
        _mm_store_si128(at(48), _mm_or_si128(_mm_and_si128(e, keep), fill));
    }
    for (; i + 4 <= pixels; i += 4, d += 16)
        _mm_store_si128(at(0), _mm_or_si128(_mm_and_si128(_mm_load_si128(at(0)), keep), fill));
    plainFillOpaque(d, pixels - i, colour);
}

// Three-byte pixels to four-byte ones: per 64-bit half of a vector that
// holds source bytes 6k … 6k + 7, pixel one stays and pixel two moves up one
// byte; the fourth bytes come from the target.
template <bool Aligned>
inline void sse2Merge(uint8_t* d, __m128i packed) {
    const __m128i first = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i second = _mm_set1_epi64x(0x00FFFFFF00000000ll);
    const __m128i keep = _mm_set1_epi32(int32_t(0xFF000000u));
    auto* at = reinterpret_cast<__m128i*>(d);
    const __m128i target = Aligned ? _mm_load_si128(at) : _mm_loadu_si128(at);
    const __m128i colours =
        _mm_or_si128(_mm_and_si128(packed, first), _mm_and_si128(_mm_slli_epi64(packed, 8), second));
    const __m128i out = _mm_or_si128(_mm_and_si128(target, keep), colours);
    if constexpr (Aligned)
        _mm_store_si128(at, out);
    else
        _mm_storeu_si128(at, out);
}

inline __m128i sse2Low(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

void sse2DrawOpaque4Unaligned(uint8_t* d, const uint8_t* s, int64_t pixels) {
    int64_t i = 0;
    for (; i + 4 <= pixels; i += 4, d += 16, s += 12)
        sse2Merge<false>(d, _mm_unpacklo_epi64(sse2Low(s), _mm_srli_epi64(sse2Low(s + 4), 16)));
    plainDrawOpaque4(d, s, pixels - i);
}

// Source bytes 0 … 11 of four pixels as 0 … 7 and 6 … 13: an 8-byte load
// and a load into the upper half (two bytes past the twelve are read).
inline __m128i sse2Pair(const uint8_t* p) {
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(sse2Low(p)), reinterpret_cast<const double*>(p + 6)));
}

// The same from loads at 0 and 4 (bytes 4 … 11 shifted down two bytes):
// nothing past the twelve is read.
inline __m128i sse2PairAtEnd(const uint8_t* p) {
    return _mm_unpacklo_epi64(sse2Low(p), _mm_srli_epi64(sse2Low(p + 4), 16));
}

// A target of whole pixels and at least five pixels: when the target starts
// off a 16-byte boundary, one unaligned step for the first four pixels;
// then from the boundary (a store across a cache line costs two) aligned
// steps of eight pixels while a ninth follows (sse2Pair reads two bytes
// ahead), of eight and of four at the end, and a last unaligned step that
// ends with the run. Steps overlap where the alignment or the end asks for
// it: a pixel written twice gets the same bytes, since its fourth byte is
// kept and its colour comes from the source.
void sse2DrawOpaque4(uint8_t* d, const uint8_t* s, int64_t pixels) {
    const auto address = reinterpret_cast<uintptr_t>(d);
    if (address % 4 != 0 || pixels < 5) {
        sse2DrawOpaque4Unaligned(d, s, pixels);
        return;
    }
    const int64_t head = int64_t((-address & 15) / 4);
    if (head != 0)
        sse2Merge<false>(d, sse2PairAtEnd(s));
    int64_t i = head;
    uint8_t* to = d + i * 4;
    const uint8_t* from = s + i * 3;
    for (; i + 9 <= pixels; i += 8, to += 32, from += 24) {
        sse2Merge<true>(to, sse2Pair(from));
        sse2Merge<true>(to + 16, sse2Pair(from + 12));
    }
    if (i + 8 <= pixels) {
        sse2Merge<true>(to, sse2Pair(from));
        sse2Merge<true>(to + 16, sse2PairAtEnd(from + 12));
        i += 8, to += 32, from += 24;
    }
    if (i + 4 <= pixels) {
        sse2Merge<true>(to, sse2PairAtEnd(from));
        i += 4;
    }
    if (i < pixels)
        sse2Merge<false>(d + (pixels - 4) * 4, sse2PairAtEnd(s + (pixels - 4) * 3));
}

} // namespace

namespace detail {

const RasterKernels kScalarKernels = {plainFillOpaque,       plainFillTranslucent, plainBlend,
                                      plainDrawTranslucent4, plainDrawOpaque4,     plainDrawCoverage};
const RasterKernels kSse2Kernels = {sse2FillOpaque,   vectorFillTranslucent<Ops>,
                                    vectorBlend<Ops>, vectorDrawTranslucent4<Ops>,
                                    sse2DrawOpaque4,  vectorDrawCoverage<Ops>};

} // namespace detail

namespace {

constexpr int32_t kUndetected = -1;
std::atomic<int32_t> g_highest{kUndetected};
std::atomic<int32_t> g_level{kUndetected};

bool bit(uint32_t word, int b) { return (word >> b) & 1u; }

RasterLevel detect() {
    const platform::CpuProvider& cpu = platform::cpu();
    const platform::CpuidRegs leaf0 = cpu.cpuid(0, 0);
    const platform::CpuidRegs leaf1 = cpu.cpuid(1, 0);
    if (!bit(leaf1.edx, 26))
        return RasterLevel::Scalar;
    // AVX2 and AVX-512 need leaf 7 and the operating system's saving of the
    // wider registers (OSXSAVE, then XCR0: SSE and AVX state; AVX-512 adds
    // the mask and upper register states).
    if (leaf0.eax < 7 || !bit(leaf1.ecx, 27) || !bit(leaf1.ecx, 28))
        return RasterLevel::Sse2;
    const uint64_t xcr0 = cpu.xgetbv(0);
    const platform::CpuidRegs leaf7 = cpu.cpuid(7, 0);
    if ((xcr0 & 0x6) != 0x6 || !bit(leaf7.ebx, 5))
        return RasterLevel::Sse2;
    if ((xcr0 & 0xE6) == 0xE6 && bit(leaf7.ebx, 16) && bit(leaf7.ebx, 30) && bit(leaf7.ebx, 31))
        return RasterLevel::Avx512;
    return RasterLevel::Avx2;
}

int32_t highest() {
    int32_t h = g_highest.load(std::memory_order_acquire);
    if (h == kUndetected) {
        h = int32_t(detect());
        g_highest.store(h, std::memory_order_release);
    }
    return h;
}

} // namespace

const RasterKernels& rasterKernels(RasterLevel level) {
    switch (level) {
    case RasterLevel::Sse2:
        return detail::kSse2Kernels;
    case RasterLevel::Avx2:
        return detail::kAvx2Kernels;
    case RasterLevel::Avx512:
        return detail::kAvx512Kernels;
    default:
        return detail::kScalarKernels;
    }
}

const RasterKernels& rasterKernels() { return rasterKernels(rasterLevel()); }

RasterLevel highestRasterLevel() { return RasterLevel(highest()); }

RasterLevel rasterLevel() {
    int32_t level = g_level.load(std::memory_order_relaxed);
    if (level == kUndetected) {
        level = highest();
        g_level.store(level, std::memory_order_relaxed);
    }
    return RasterLevel(level);
}

bool setRasterLevelForTest(RasterLevel level) {
    if (int32_t(level) < 0 || int32_t(level) > highest())
        return false;
    g_level.store(int32_t(level), std::memory_order_relaxed);
    return true;
}

void resetRasterLevelForTest() {
    g_highest.store(kUndetected, std::memory_order_release);
    g_level.store(kUndetected, std::memory_order_relaxed);
}

} // namespace brm::raster
