// The plain and SSE2 row loops of the raster operations and the choice of
// level. The AVX2 and AVX-512 loops are in their own translation units,
// compiled for those levels; nothing here uses more than SSE2.
#include "UI/CRasterKernels.h"

#include "Platform/Cpu.h"

#include <atomic>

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
    template <int N> static V srli16(V v) { return _mm_srli_epi16(v, N); }
    template <int N> static V srai16(V v) { return _mm_srai_epi16(v, N); }
    template <int N> static V slli16(V v) { return _mm_slli_epi16(v, N); }
    template <int N> static V srli32(V v) { return _mm_srli_epi32(v, N); }
    template <int N> static V slli32(V v) { return _mm_slli_epi32(v, N); }
    static V loadTail(const uint8_t*, int64_t) { return _mm_setzero_si128(); }
    static void storeTail(uint8_t*, V, int64_t) {}
};

} // namespace

} // namespace brm::raster

#include "UI/CRasterKernelLoops.inl"

namespace brm::raster {

namespace {

// Four three-byte pixels a step from two 8-byte loads (bytes 0..7 and 4..11,
// so nothing past the 12 bytes is read): per 64-bit half, pixel one stays
// and pixel two moves up one byte; the fourth bytes come from the target.
void sse2DrawOpaque4(uint8_t* d, const uint8_t* s, int64_t pixels)
{
    const __m128i first = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i second = _mm_set1_epi64x(0x00FFFFFF00000000ll);
    const __m128i keep = _mm_set1_epi32(int32_t(0xFF000000u));
    int64_t i = 0;
    for (; i + 4 <= pixels; i += 4, d += 16, s += 12) {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        const __m128i high = _mm_srli_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4)), 16);
        const __m128i packed = _mm_unpacklo_epi64(low, high);
        const __m128i colours =
            _mm_or_si128(_mm_and_si128(packed, first), _mm_and_si128(_mm_slli_epi64(packed, 8), second));
        const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_and_si128(target, keep), colours));
    }
    plainDrawOpaque4(d, s, pixels - i);
}

} // namespace

namespace detail {

const RasterKernels kScalarKernels = {plainFillOpaque, plainFillTranslucent, plainBlend, plainDrawTranslucent4,
                                      plainDrawOpaque4};
const RasterKernels kSse2Kernels = {vectorFillOpaque<Ops>, vectorFillTranslucent<Ops>, vectorBlend<Ops>,
                                    vectorDrawTranslucent4<Ops>, sse2DrawOpaque4};

} // namespace detail

namespace {

constexpr int32_t kUndetected = -1;
std::atomic<int32_t> g_highest{kUndetected};
std::atomic<int32_t> g_level{kUndetected};

bool bit(uint32_t word, int b) { return (word >> b) & 1u; }

RasterLevel detect()
{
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

int32_t highest()
{
    int32_t h = g_highest.load(std::memory_order_acquire);
    if (h == kUndetected) {
        h = int32_t(detect());
        g_highest.store(h, std::memory_order_release);
    }
    return h;
}

} // namespace

const RasterKernels& rasterKernels(RasterLevel level)
{
    switch (level) {
    case RasterLevel::Sse2: return detail::kSse2Kernels;
    case RasterLevel::Avx2: return detail::kAvx2Kernels;
    case RasterLevel::Avx512: return detail::kAvx512Kernels;
    default: return detail::kScalarKernels;
    }
}

const RasterKernels& rasterKernels()
{
    return rasterKernels(rasterLevel());
}

RasterLevel highestRasterLevel()
{
    return RasterLevel(highest());
}

RasterLevel rasterLevel()
{
    int32_t level = g_level.load(std::memory_order_relaxed);
    if (level == kUndetected) {
        level = highest();
        g_level.store(level, std::memory_order_relaxed);
    }
    return RasterLevel(level);
}

bool setRasterLevelForTest(RasterLevel level)
{
    if (int32_t(level) < 0 || int32_t(level) > highest())
        return false;
    g_level.store(int32_t(level), std::memory_order_relaxed);
    return true;
}

void resetRasterLevelForTest()
{
    g_highest.store(kUndetected, std::memory_order_release);
    g_level.store(kUndetected, std::memory_order_relaxed);
}

} // namespace brm::raster
