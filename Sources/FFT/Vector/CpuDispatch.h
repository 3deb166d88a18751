#pragma once
// Processor level selection and the dispatch table of the FFT and vector
// library.
//
// Every operation exists once per processor level:
//   0 SSE2, 1 SSE3 (shares the level-0 members), 2 SSSE3, 3 SSSE3 with MOVBE,
//   4 SSE4.1, 5 AVX with the operating system's support.
// initCpuDispatch reads the processor's identification once at library
// start-up and fixes the level; each operation's stub then jumps through its
// row of cpuDispatchTable to the member of that level. Until initCpuDispatch
// runs, every stub runs the level-0 member.
//
// Threads: initCpuDispatch runs on the loading thread before any operation is
// called; afterwards the level and the table are only read, from any thread.
#include <cstdint>

namespace brm::fft {

struct RealDftSpec;

/// Bits of the feature mask (cpuid leaf 1 unless noted).
enum CpuFeatureBit : uint64_t {
    kCpuMmx = 1u << 0,
    kCpuSse = 1u << 1,
    kCpuSse2 = 1u << 2,
    kCpuSse3 = 1u << 3,
    kCpuSsse3 = 1u << 4,
    kCpuMovbe = 1u << 5,
    kCpuSse41 = 1u << 6,
    kCpuSse42 = 1u << 7,
    kCpuAvx = 1u << 8,
    /// The operating system saves the AVX register state (OSXSAVE, AVX and
    /// XCR0 bits 1 and 2).
    kCpuAvxOs = 1u << 9,
    kCpuAes = 1u << 10,
    kCpuPclmulqdq = 1u << 11,
    /// EDX bit 1 of leaf 20000001h, read only when the family field is 11.
    kCpuExtendedLeaf = 1u << 12,
};

constexpr int32_t kCpuLevelCount = 6;

using ComplexProductFn = int32_t (*)(const double* a, const double* b, double* dst, int32_t n);
using RealDftTransformFn = int32_t (*)(double* data, const RealDftSpec* spec, uint8_t* work);
using MulPackedSpectraFn = int32_t (*)(const double* a, const double* b, double* dst, int32_t len);
using SqrComplexInPlaceFn = int32_t (*)(double* data, int32_t n);
using RealDftGetSizeFn = int32_t (*)(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                                     int32_t* workBytes);
using RealDftInitFn = int32_t (*)(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                                  uint8_t* initBuffer);

/// The dispatch table: one row per operation, one column per level. The real
/// FFT rows (2, 3, 6, 7) of a level without its own FFT column run the
/// level-0/1 members together. Rows 4 and 5 (FFT/Vector/PackedProducts.h,
/// FFT/Vector/SquareOps.h) are complete; no operation of the system calls them.
struct CpuDispatchTable {
    ComplexProductFn mulComplex[kCpuLevelCount];
    ComplexProductFn addProductComplex[kCpuLevelCount];
    RealDftTransformFn realDftForward[kCpuLevelCount];
    RealDftTransformFn realDftInverse[kCpuLevelCount];
    MulPackedSpectraFn mulPackedSpectra[kCpuLevelCount];
    SqrComplexInPlaceFn sqrComplexInPlace[kCpuLevelCount];
    RealDftGetSizeFn realDftGetSize[kCpuLevelCount];
    RealDftInitFn realDftInit[kCpuLevelCount];
};

extern const CpuDispatchTable cpuDispatchTable;

/// Detects the features (once), selects the level and returns 0; 36 when the
/// level is 0 (no SSE3); 20, whatever the level, when the vendor is not
/// "GenuineIntel". The level is set in every case.
int32_t initCpuDispatch();

/// The level the stubs dispatch to (0 until initCpuDispatch has run).
int32_t cpuDispatchLevel();

/// Runs the detection (first call) or takes the cached mask; -8 for a null
/// mask. Otherwise reads *mask, stores the feature mask there, and when regs is
/// not null fills regs[0..3] with EAX, EBX, ECX, EDX of cpuid leaf 1 - or, when
/// the word read held the bytes "getinfoa", of leaf regs[0], sub-leaf regs[2].
int32_t getCpuFeatures(uint64_t* mask, uint32_t* regs);

/// cpuid with EAX = leaf, ECX = subleaf; stores EAX, EBX, ECX, EDX in regs[0..3].
void cpuidQuery(uint32_t* regs, uint32_t leaf, int32_t subleaf);

/// Dispatch stubs of rows 2 to 7 (rows 0 and 1 are in ComplexProducts.h).
int32_t realDftForward(double* data, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverse(double* data, const RealDftSpec* spec, uint8_t* work);
int32_t mulPackedSpectra(const double* a, const double* b, double* dst, int32_t len);
int32_t sqrComplexInPlace(double* data, int32_t n);
int32_t realDftGetSize(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                       int32_t* workBytes);
int32_t realDftInit(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                    uint8_t* initBuffer);

/// True when the processor (as the provider in force reports it) has every
/// feature that level's members use.
bool cpuSupportsLevel(int32_t level);

/// Tests only: makes the stubs dispatch to `level`. Refuses (returns false,
/// level unchanged) a level outside 0..5 or one the processor lacks.
bool forceCpuDispatchLevelForTest(int32_t level);

/// Tests only: forgets the detected features and returns to level 0, as at
/// load, so a test can pose as another processor.
void resetCpuDispatchForTest();

} // namespace brm::fft
