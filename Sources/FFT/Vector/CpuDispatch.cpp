/*
 * Picks one processor level from cpuid bits and routes the library's complex-product and real-FFT
 * calls to the routines for that level. The bits come from the platform provider, are cached in
 * g_mask, and are turned by initCpuDispatch into g_level, which the stubs use as column index into
 * cpuDispatchTable. A plan is tied to the level that built it, so the level has to be settled
 * before a plan is sized, built or run.
 */
#include "FFT/Vector/CpuDispatch.h"

#include "FFT/Vector/ComplexProducts.h"
#include "FFT/Vector/CpuFeatures.h"
#include "FFT/FftStatus.h"
#include "FFT/Vector/PackedProducts.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftDriversAvx.h"
#include "FFT/RealDftDriversSse.h"
#include "FFT/RealDftMovbe.h"
#include "FFT/RealDftTables.h"
#include "FFT/Vector/SquareOps.h"
#include "Platform/Cpu.h"

#include <cstring>

namespace brm::fft {
namespace {

// Load-time state: level 0, nothing detected. Written only by initCpuDispatch
// (and the test hooks) before other threads call in; read-only afterwards.
int32_t g_level = 0;
// Kept apart from g_mask because a mask of 0 is a possible detection result and could not also
// mean "not read yet".
bool g_detected = false;
uint64_t g_mask = 0;

// Translates cpuid bits into the library's own mask, whose bit positions differ: ECX bit 9, for
// example, becomes kCpuSsse3, which is bit 4. A clear bit simply leaves its flag out.
uint64_t detectFeatures() {
    const platform::CpuidRegs r = platform::cpu().cpuid(1, 0);
    auto bit = [](uint32_t word, int b) { return (word >> b) & 1u; };
    uint64_t mask = 0;
    if (bit(r.edx, 23))
        mask |= kCpuMmx;
    if (bit(r.edx, 25))
        mask |= kCpuSse;
    if (bit(r.edx, 26))
        mask |= kCpuSse2;
    if (bit(r.ecx, 0))
        mask |= kCpuSse3;
    if (bit(r.ecx, 9))
        mask |= kCpuSsse3;
    if (bit(r.ecx, 22))
        mask |= kCpuMovbe;
    if (bit(r.ecx, 19))
        mask |= kCpuSse41;
    if (bit(r.ecx, 20))
        mask |= kCpuSse42;
    if (bit(r.ecx, 28))
        mask |= kCpuAvx;
    if (bit(r.ecx, 25))
        mask |= kCpuAes;
    if (bit(r.ecx, 1))
        mask |= kCpuPclmulqdq;
    // kCpuAvx alone says that the processor has the instructions; this flag also needs the
    // operating system to preserve the wide registers, which cpuHasAvx learns from XCR0. Level 5
    // asks for both.
    if (bit(r.ecx, 27) && bit(r.ecx, 28) && cpuHasAvx() != 0)
        mask |= kCpuAvxOs;
    // EAX bits 8 to 11 hold the family field. The extended leaf is queried for value 11 alone, so
    // other processors are not asked for a leaf they may not have.
    if (((r.eax >> 8) & 0xF) == 11) {
        const platform::CpuidRegs ext = platform::cpu().cpuid(0x20000001u, 0);
        if (bit(ext.edx, 1))
            mask |= kCpuExtendedLeaf;
    }
    return mask;
}

// The mask is stored before the flag, but neither is atomic, so the first call has to finish
// before other threads enter.
uint64_t features() {
    if (!g_detected) {
        g_mask = detectFeatures();
        g_detected = true;
    }
    return g_mask;
}

// True only when all of `bits` are present: asking for kCpuAvx | kCpuAvxOs fails if just one of
// them is set.
bool has(uint64_t mask, uint64_t bits) { return (mask & bits) == bits; }

} // namespace

// Initialisation is positional, so rows must follow the field order of CpuDispatchTable and
// columns the level numbers. Swapping the first two rows would still compile, because they share a
// function type.
const CpuDispatchTable cpuDispatchTable = {
    {&l0::mulComplex_sse2, &l0::mulComplex_sse2, &l0::mulComplex_sse2, &l3::mulComplex_movbe, &l0::mulComplex_sse2,
     &l5::mulComplex_avx},
    {&l0::addProductComplex_sse2, &l0::addProductComplex_sse2, &l2::addProductComplex_ssse3,
     &l2::addProductComplex_ssse3, &l4::addProductComplex_sse41, &l5::addProductComplex_avx},
    // Real FFT: a level without its own column runs the level-0/1 drivers,
    // plan size query and plan builder together (a plan is valid only with
    // the drivers of the level that built it); levels 2 to 5 have their own.
    {&l0::realDftForwardEntry_sse2, &l0::realDftForwardEntry_sse2, &l2::realDftForwardEntry_ssse3,
     &l3::realDftForwardEntry_movbe, &l4::realDftForwardEntry_sse41, &l5::realDftForwardEntry_avx},
    {&l0::realDftInverseEntry_sse2, &l0::realDftInverseEntry_sse2, &l2::realDftInverseEntry_ssse3,
     &l3::realDftInverseEntry_movbe, &l4::realDftInverseEntry_sse41, &l5::realDftInverseEntry_avx},
    {&l0::mulPackedSpectra_sse2, &l0::mulPackedSpectra_sse2, &l2::mulPackedSpectra_ssse3, &l2::mulPackedSpectra_ssse3,
     &l4::mulPackedSpectra_sse41, &l5::mulPackedSpectra_avx},
    {&l0::sqrComplexInPlace_sse2, &l0::sqrComplexInPlace_sse2, &l2::sqrComplexInPlace_ssse3,
     &l2::sqrComplexInPlace_ssse3, &l4::sqrComplexInPlace_sse41, &l5::sqrComplexInPlace_avx},
    {&l0::realDftGetSize_sse2, &l0::realDftGetSize_sse2, &l2::realDftGetSize_ssse3, &l3::realDftGetSize_movbe,
     &l4::realDftGetSize_sse41, &l5::realDftGetSize_avx},
    {&l0::realDftInit_sse2, &l0::realDftInit_sse2, &l2::realDftInit_ssse3, &l3::realDftInit_movbe,
     &l4::realDftInit_sse41, &l5::realDftInit_avx},
};

int32_t initCpuDispatch() {
    // Must start with a defined value, since getCpuFeatures reads the word before overwriting it.
    uint64_t mask = 0;
    getCpuFeatures(&mask, nullptr);
    int32_t status = kFftOk;
    // The ladder runs from the highest level down and the first match wins: SSSE3, MOVBE and
    // SSE4.1 without usable AVX give level 4, not 3.
    if (has(mask, kCpuAvx | kCpuAvxOs))
        g_level = 5;
    else if (has(mask, kCpuSse41))
        g_level = 4;
    else if (has(mask, kCpuMovbe | kCpuSsse3))
        g_level = 3;
    else if (has(mask, kCpuSsse3))
        g_level = 2;
    else if (has(mask, kCpuSse3))
        g_level = 1;
    else {
        g_level = 0;
        status = kFftNoticeNoSse3;
    }
    // Comes last so that the vendor notice replaces the missing-SSE3 one; g_level keeps the value
    // chosen above.
    if (cpuHasCpuid() == 0 || cpuIsGenuineIntel() == 0)
        status = kFftNoticeNotIntel;
    return status;
}

int32_t cpuDispatchLevel() { return g_level; }

int32_t getCpuFeatures(uint64_t* mask, uint32_t* regs) {
    // Precedes the null test, so even a call with a null mask fills the cache.
    const uint64_t detected = features();
    if (mask == nullptr)
        return kFftNullPointer;
    static constexpr char kTag[8] = {'g', 'e', 't', 'i', 'n', 'f', 'o', 'a'};
    // The comparison has to happen before the store below, which destroys the caller's tag.
    const bool tagged = std::memcmp(mask, kTag, sizeof kTag) == 0;
    *mask = detected;
    if (regs == nullptr)
        return kFftOk;
    // Here regs is both input and output; leaf and sub-leaf are passed by value, so cpuidQuery may
    // overwrite the array that held them.
    if (tagged)
        cpuidQuery(regs, regs[0], static_cast<int32_t>(regs[2]));
    else
        cpuidQuery(regs, 1, 0);
    return kFftOk;
}

void cpuidQuery(uint32_t* regs, uint32_t leaf, int32_t subleaf) {
    const platform::CpuidRegs r = platform::cpu().cpuid(leaf, static_cast<uint32_t>(subleaf));
    regs[0] = r.eax;
    regs[1] = r.ebx;
    regs[2] = r.ecx;
    regs[3] = r.edx;
}

// Each stub is a tail call through its row: the compiler turns it into one
// indirect jump with every argument left in place.
int32_t mulComplex(const double* a, const double* b, double* dst, int32_t n) {
    // The index is not range-checked here or in the other stubs; the writers of g_level keep it
    // within 0 to 5.
    return cpuDispatchTable.mulComplex[g_level](a, b, dst, n);
}
int32_t addProductComplex(const double* a, const double* b, double* dst, int32_t n) {
    return cpuDispatchTable.addProductComplex[g_level](a, b, dst, n);
}
int32_t realDftForward(double* data, const RealDftSpec* spec, uint8_t* work) {
    return cpuDispatchTable.realDftForward[g_level](data, spec, work);
}
int32_t realDftInverse(double* data, const RealDftSpec* spec, uint8_t* work) {
    return cpuDispatchTable.realDftInverse[g_level](data, spec, work);
}
int32_t mulPackedSpectra(const double* a, const double* b, double* dst, int32_t len) {
    return cpuDispatchTable.mulPackedSpectra[g_level](a, b, dst, len);
}
int32_t sqrComplexInPlace(double* data, int32_t n) { return cpuDispatchTable.sqrComplexInPlace[g_level](data, n); }
// The sizes apply to the current level's plan, so realDftInit and the transforms must run at that
// same level.
int32_t realDftGetSize(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                       int32_t* workBytes) {
    return cpuDispatchTable.realDftGetSize[g_level](order, flag, hint, specBytes, initBytes, workBytes);
}
int32_t realDftInit(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                    uint8_t* initBuffer) {
    return cpuDispatchTable.realDftInit[g_level](spec, order, flag, hint, specMemory, initBuffer);
}

// Checks a level's full feature set, SSE2 included, while initCpuDispatch looks at the deciding
// bits alone. MOVBE is needed for level 3 but not for 4 or 5.
bool cpuSupportsLevel(int32_t level) {
    const uint64_t mask = features();
    switch (level) {
    case 0:
        return has(mask, kCpuSse2);
    case 1:
        return has(mask, kCpuSse2 | kCpuSse3);
    case 2:
        return has(mask, kCpuSse2 | kCpuSse3 | kCpuSsse3);
    case 3:
        return has(mask, kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuMovbe);
    case 4:
        return has(mask, kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuSse41);
    case 5:
        return has(mask, kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuAvx | kCpuAvxOs);
    default:
        return false;
    }
}

bool forceCpuDispatchLevelForTest(int32_t level) {
    // Also rejects numbers outside the table, through the default branch, which keeps the stubs'
    // index in bounds.
    if (!cpuSupportsLevel(level))
        return false;
    g_level = level;
    return true;
}

// Clearing g_detected makes the next features() call query the provider again. The size cached by
// getMaxCacheSize is separate and survives this call.
void resetCpuDispatchForTest() {
    g_level = 0;
    g_detected = false;
    g_mask = 0;
}

} // namespace brm::fft
