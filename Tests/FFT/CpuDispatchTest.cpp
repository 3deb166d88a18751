/*
 * Poses as chosen processors and checks how their cpuid answers become a feature mask, a dispatch
 * level and a status, and which function each level finds in the dispatch table. A ScopedFakeCpu
 * forgets the detected state when it is made and again when it is destroyed, so a test under a
 * fake begins undetected and leaves nothing behind. Detection runs once per scope and is then
 * answered from a cache, so a fake has to be set up before the first query. The table tests need
 * no processor, and the last test runs on the real one.
 */
#include "FFT/Vector/ComplexProducts.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/Vector/PackedProducts.h"
#include "FFT/Vector/SquareOps.h"
#include "FakeCpu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace cpu_dispatch_test {
using namespace brm::fft;
using brm::fft::test::FakeCpu;
using brm::fft::test::ScopedFakeCpu;

namespace {

// Leaf 1 ECX bits.
constexpr uint32_t kSse3 = 1u << 0, kPclmul = 1u << 1, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20,
                   kMovbe = 1u << 22, kAes = 1u << 25, kOsxsave = 1u << 27, kAvx = 1u << 28;

// One fake processor and what must come of it. Level and status are expected separately because
// they are independent: AVX from another vendor still selects level 5 but reports status 20.
struct LevelCase {
    const char* name;
    uint32_t ecx;
    uint64_t xcr0;
    bool intel;
    int32_t level;
    int32_t status;
};

// Level 3 needs SSSE3 and MOVBE together, and SSE4.1 outranks it, so MOVBE changes nothing in
// Sse41WithMovbe. AVX also needs bits 1 and 2 of XCR0, the SSE and AVX state: 3 (binary 011) lacks
// bit 2, 5 (101) lacks bit 1, and 7 (111) has both. Each failing AVX case falls back to level 4,
// not to an error.
const LevelCase kLevelCases[] = {
    {"Sse2Only", 0, 0, true, 0, 36},
    {"Sse3", kSse3, 0, true, 1, 0},
    {"Ssse3", kSse3 | kSsse3, 0, true, 2, 0},
    {"Ssse3Movbe", kSse3 | kSsse3 | kMovbe, 0, true, 3, 0},
    {"MovbeWithoutSsse3", kSse3 | kMovbe, 0, true, 1, 0},
    {"MovbeAlone", kMovbe, 0, true, 0, 36},
    {"Sse41", kSse3 | kSsse3 | kSse41, 0, true, 4, 0},
    {"Sse41WithMovbe", kSse3 | kSsse3 | kSse41 | kMovbe, 0, true, 4, 0},
    {"AvxWithoutOsxsave", kSse3 | kSsse3 | kSse41 | kAvx, 6, true, 4, 0},
    {"AvxWithoutOsAvxState", kSse3 | kSsse3 | kSse41 | kAvx | kOsxsave, 3, true, 4, 0},
    {"AvxWithoutOsSseState", kSse3 | kSsse3 | kSse41 | kAvx | kOsxsave, 5, true, 4, 0},
    {"AvxWithOsSupport", kSse3 | kSsse3 | kSse41 | kSse42 | kAvx | kOsxsave, 7, true, 5, 0},
    {"AvxOtherVendor", kSse3 | kSsse3 | kSse41 | kSse42 | kAvx | kOsxsave, 7, false, 5, 20},
    {"Ssse3OtherVendor", kSse3 | kSsse3, 0, false, 2, 20},
    {"Sse2OnlyOtherVendor", 0, 0, false, 0, 20},
};

class CpuLevelSelection : public ::testing::TestWithParam<LevelCase> {};

TEST_P(CpuLevelSelection, PicksLevelAndStatus) {
    const LevelCase& c = GetParam();
    FakeCpu fake(c.ecx, FakeCpu::kSse2Edx, c.xcr0);
    if (!c.intel)
        fake.setVendor("AuthenticAMD");
    ScopedFakeCpu scope(fake);
    // Reading the level does not trigger detection: it stays 0 until initCpuDispatch runs, even
    // for a processor that will get level 5.
    EXPECT_EQ(cpuDispatchLevel(), 0);
    EXPECT_EQ(initCpuDispatch(), c.status);
    EXPECT_EQ(cpuDispatchLevel(), c.level);
    // On a real processor xgetbv faults unless the OS has set OSXSAVE, so the count must stay 0
    // when either bit is missing.
    if ((c.ecx & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) {
        EXPECT_EQ(fake.xgetbvCalls.load(), 0) << "xgetbv only after OSXSAVE and AVX are seen";
    }
    // The selected level is one the processor can run.
    EXPECT_TRUE(cpuSupportsLevel(c.level));
}

INSTANTIATE_TEST_SUITE_P(FakeProcessors, CpuLevelSelection, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CpuFeatureMask, MapsLeafOneBitsAndTheExtendedLeaf) {
    const uint32_t allEcx = kSse3 | kPclmul | kSsse3 | kSse41 | kSse42 | kMovbe | kAes | kOsxsave | kAvx;
    {
        // The default leaf 1 signature 0x000206A7 has 6 in its family field, bits 8 to 11, so the
        // extended leaf set below must add nothing to the twelve low bits expected.
        FakeCpu fake(allEcx, FakeCpu::kSse2Edx, 6);
        fake.set(0x20000001u, 0, {0, 0, 0, 2}); // ignored: family is not 11
        ScopedFakeCpu scope(fake);
        uint64_t mask = 0;
        ASSERT_EQ(getCpuFeatures(&mask, nullptr), 0);
        EXPECT_EQ(mask, 0x0FFFu);
    }
    {
        FakeCpu fake(kSse3, 1u << 26, 0);
        // Replaces the whole leaf, so the feature bits given to the constructor are repeated here.
        // In 0xB00 bits 8 to 11 hold 11, which makes the extended leaf count. EDX has the SSE2 bit
        // alone, so neither MMX nor SSE is expected in the mask.
        fake.set(1, 0, {0xB00, 0, kSse3, 1u << 26}); // family field 11
        fake.set(0x20000001u, 0, {0, 0, 0, 2});
        ScopedFakeCpu scope(fake);
        uint64_t mask = 0;
        ASSERT_EQ(getCpuFeatures(&mask, nullptr), 0);
        EXPECT_EQ(mask, kCpuSse2 | kCpuSse3 | kCpuExtendedLeaf);
    }
}

TEST(CpuFeatureMask, GetCpuFeaturesDetectsOnceAndAnswersRegisterQueries) {
    FakeCpu fake(kSse3 | kSsse3);
    fake.set(7, 3, {11, 22, 33, 44});
    ScopedFakeCpu scope(fake);

    // A null mask is refused, but the detection has run.
    EXPECT_EQ(getCpuFeatures(nullptr, nullptr), kFftNullPointer);
    // Taken after the refused call, so that the queries below can be told apart from the detection
    // itself.
    const int callsAfterDetection = fake.cpuidCalls.load();
    EXPECT_GT(callsAfterDetection, 0);

    // The mask is an input as well: its value on entry decides how regs is read. An arbitrary
    // value such as 0x1234 is no tag, so the leaf 7 and sub-leaf 3 asked for in regs are ignored
    // and leaf 1 is answered.
    uint64_t mask = 0x1234;
    uint32_t regs[4] = {7, 0, 3, 0};
    EXPECT_EQ(getCpuFeatures(&mask, regs), 0);
    EXPECT_EQ(mask, kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuMmx | kCpuSse);
    EXPECT_EQ(regs[0], 0x000206A7u) << "without the tag: leaf 1";
    EXPECT_EQ(regs[2], kSse3 | kSsse3);
    // The one extra cpuid call is the register query.
    EXPECT_EQ(fake.cpuidCalls.load(), callsAfterDetection + 1) << "the mask comes from the cache";

    // The eight characters fill the 64-bit mask exactly, without the terminating zero. With this
    // tag on entry, regs[0] is taken as the leaf and regs[2] as the sub-leaf, which gives the
    // answer stored for leaf 7, sub-leaf 3. The mask is then overwritten with the features as
    // usual, so the tag must be set again for another such query.
    std::memcpy(&mask, "getinfoa", 8);
    uint32_t tagged[4] = {7, 0, 3, 0};
    EXPECT_EQ(getCpuFeatures(&mask, tagged), 0);
    EXPECT_EQ(mask, kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuMmx | kCpuSse);
    EXPECT_EQ(tagged[0], 11u);
    EXPECT_EQ(tagged[1], 22u);
    EXPECT_EQ(tagged[2], 33u);
    EXPECT_EQ(tagged[3], 44u);

    // A later change of the processor's answers is not seen: detection is once.
    fake.set(1, 0, {0, 0, 0, 0});
    EXPECT_EQ(getCpuFeatures(&mask, nullptr), 0);
    EXPECT_EQ(mask, kCpuSse2 | kCpuSse3 | kCpuSsse3 | kCpuMmx | kCpuSse);
}

// Support is not cumulative: this processor runs level 4 but not level 3, so each level has to be
// checked by itself and not against a maximum.
TEST(CpuDispatch, ForcingRefusesLevelsOutOfRangeOrMissing) {
    FakeCpu penryn(kSse3 | kSsse3 | kSse41); // SSE4.1 without MOVBE
    ScopedFakeCpu scope(penryn);
    EXPECT_FALSE(forceCpuDispatchLevelForTest(-1));
    EXPECT_FALSE(forceCpuDispatchLevelForTest(6));
    EXPECT_TRUE(forceCpuDispatchLevelForTest(2));
    EXPECT_FALSE(forceCpuDispatchLevelForTest(3)) << "no MOVBE";
    // A refused request leaves the level forced before it in place.
    EXPECT_EQ(cpuDispatchLevel(), 2);
    EXPECT_FALSE(forceCpuDispatchLevelForTest(5));
    EXPECT_TRUE(forceCpuDispatchLevelForTest(4));
    EXPECT_EQ(cpuDispatchLevel(), 4);
}

TEST(CpuDispatch, ProductRowsNameEachLevelsMember) {
    // The index is the level. A level without a variant of its own reuses a lower one, and not
    // always the nearest: level 4 multiplies with the SSE2 function, not with the MOVBE one of
    // level 3, which its processor may lack.
    const ComplexProductFn mul[] = {&l0::mulComplex_sse2,  &l0::mulComplex_sse2, &l0::mulComplex_sse2,
                                    &l3::mulComplex_movbe, &l0::mulComplex_sse2, &l5::mulComplex_avx};
    const ComplexProductFn add[] = {&l0::addProductComplex_sse2,  &l0::addProductComplex_sse2,
                                    &l2::addProductComplex_ssse3, &l2::addProductComplex_ssse3,
                                    &l4::addProductComplex_sse41, &l5::addProductComplex_avx};
    // The expected arrays need one entry for each of the kCpuLevelCount levels, so a new level has
    // to be added to them too.
    for (int level = 0; level < kCpuLevelCount; ++level) {
        EXPECT_EQ(cpuDispatchTable.mulComplex[level], mul[level]) << level;
        EXPECT_EQ(cpuDispatchTable.addProductComplex[level], add[level]) << level;
    }
}

TEST(CpuDispatch, PackedProductAndSquareRowsNameEachLevelsMember) {
    // Levels 1 and 3 have no variants here and share those of levels 0 and 2.
    const MulPackedSpectraFn packed[] = {&l0::mulPackedSpectra_sse2,  &l0::mulPackedSpectra_sse2,
                                         &l2::mulPackedSpectra_ssse3, &l2::mulPackedSpectra_ssse3,
                                         &l4::mulPackedSpectra_sse41, &l5::mulPackedSpectra_avx};
    const SqrComplexInPlaceFn square[] = {&l0::sqrComplexInPlace_sse2,  &l0::sqrComplexInPlace_sse2,
                                          &l2::sqrComplexInPlace_ssse3, &l2::sqrComplexInPlace_ssse3,
                                          &l4::sqrComplexInPlace_sse41, &l5::sqrComplexInPlace_avx};
    for (int level = 0; level < kCpuLevelCount; ++level) {
        EXPECT_EQ(cpuDispatchTable.mulPackedSpectra[level], packed[level]) << level;
        EXPECT_EQ(cpuDispatchTable.sqrComplexInPlace[level], square[level]) << level;
    }
}

// Under an isa run (qemu with one processor model) the unforced selection must
// land on that model's level.
TEST(CpuDispatch, SelectsTheLevelOfTheProcessorItRunsOn) {
    const char* expected = std::getenv("BRM_FFT_EXPECT_LEVEL");
    if (expected == nullptr)
        GTEST_SKIP() << "set BRM_FFT_EXPECT_LEVEL (isa runs do)";
    // Forgets any level selected or forced earlier in the process, so that the real processor is
    // asked.
    resetCpuDispatchForTest();
    initCpuDispatch();
    EXPECT_EQ(cpuDispatchLevel(), std::atoi(expected));
    resetCpuDispatchForTest();
}

} // namespace
} // namespace cpu_dispatch_test
