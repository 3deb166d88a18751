// The raster row loops of every processor level the machine has, against the
// operations' integer formulas evaluated here in 64-bit arithmetic: odd
// widths, starts off every alignment, weights and alphas at their edges, the
// bytes around each row left alone and nothing read past a run. The level
// choice is checked on posed processors. Under qemu (the isa label)
// BRM_RASTER_EXPECT_LEVEL names the level the emulated processor must get.
// (The operations of CLinearBitmap at every level: CLinearBitmapLevelsTest.)
#include "Platform/Cpu.h"
#include "Raster/CRasterKernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace brm;
using brm::raster::RasterKernels;
using brm::raster::RasterLevel;

// Levels this processor can run.
std::vector<RasterLevel> runnableLevels()
{
    std::vector<RasterLevel> levels;
    for (int32_t l = 0; l <= int32_t(raster::highestRasterLevel()); ++l)
        levels.push_back(RasterLevel(l));
    return levels;
}

// Restores the detected level after a test forced one.
struct LevelGuard {
    ~LevelGuard() { raster::resetRasterLevelForTest(); }
};

// --- the formulas -----------------------------------------------------------------------

// floor(q / 2^n) of a signed value.
int64_t floorShift(int64_t q, int n)
{
    const int64_t d = int64_t(1) << n;
    return q >= 0 ? q / d : -((-q + d - 1) / d);
}

uint8_t fillFormula(int64_t d, int64_t c, int64_t a)
{
    return uint8_t(floorShift(d * 256 + c * a - d * a, 8));
}

uint8_t blendFormula(int64_t d, int64_t s, int64_t w)
{
    return uint8_t(floorShift(d * 65536 + (s - d) * w + 32768, 16));
}

uint8_t layerFormula(int64_t d, int64_t c, int64_t a)
{
    return uint8_t(floorShift(d * 256 + (c - d) * a, 8));
}

// --- rows in guarded buffers ------------------------------------------------------------

constexpr int64_t kGuard = 64;
// Byte offsets of a row's start from a 64-byte boundary: whole pixels at
// every 16-byte phase and inside a cache line, and starts off a whole pixel.
constexpr int64_t kStarts[] = {0, 4, 8, 12, 16, 20, 36, 60, 1, 2, 3, 33};
constexpr int64_t kWidths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 127, 130};

// A 64-byte-aligned buffer of random bytes with a row at `start` + kGuard.
struct GuardedRow {
    std::vector<uint8_t> storage;
    uint8_t* base = nullptr;
    int64_t start = 0, bytes = 0;
    GuardedRow(int64_t start_, int64_t bytes_, std::mt19937& rng) : start(start_), bytes(bytes_)
    {
        storage.resize(size_t(bytes + start + 3 * kGuard));
        for (uint8_t& b : storage)
            b = uint8_t(rng());
        const auto at = reinterpret_cast<uintptr_t>(storage.data());
        base = storage.data() + ((64 - at % 64) % 64);
    }
    uint8_t* row() { return base + kGuard + start; }
};

std::string where(RasterLevel level, int64_t start, int64_t width, int64_t weight)
{
    return "level " + std::to_string(int(level)) + ", start " + std::to_string(start) + ", width " +
           std::to_string(width) + ", weight " + std::to_string(weight);
}

TEST(CRasterKernels, FillsMatchTheFormulasAtEveryLevelWidthAndStart)
{
    std::mt19937 rng(11);
    const uint32_t colour = 0xC13FA7u; // blue 0xA7, green 0x3F, red 0xC1
    for (RasterLevel level : runnableLevels()) {
        const RasterKernels& k = raster::rasterKernels(level);
        for (int64_t start : kStarts)
            for (int64_t width : kWidths)
                for (uint32_t a : {1u, 2u, 127u, 128u, 253u, 254u, 255u}) {
                    GuardedRow row(start, width * 4, rng);
                    std::vector<uint8_t> expected = row.storage;
                    uint8_t* e = expected.data() + (row.row() - row.storage.data());
                    for (int64_t i = 0; i < width; ++i)
                        for (int c = 0; c < 3; ++c) {
                            const int64_t cc = (colour >> (8 * c)) & 0xFF;
                            e[i * 4 + c] = a == 255 ? uint8_t(cc) : fillFormula(e[i * 4 + c], cc, a);
                        }
                    // a 255 is the opaque fill, 1..254 the translucent loop's
                    // range (a 0 draws nothing: the operation stops before).
                    if (a == 255)
                        k.fillOpaque(row.row(), width, colour);
                    else
                        k.fillTranslucent(row.row(), width, colour, a);
                    ASSERT_EQ(row.storage, expected) << where(level, start, width, a);
                }
    }
}

TEST(CRasterKernels, BlendsMatchTheFormulaAtEveryLevelWidthAndStart)
{
    std::mt19937 rng(12);
    for (RasterLevel level : runnableLevels()) {
        const RasterKernels& k = raster::rasterKernels(level);
        for (int64_t start : kStarts)
            for (int64_t width : kWidths)
                for (uint32_t w : {0u, 1u, 255u, 256u, 32767u, 32768u, 32769u, 49152u, 65280u, 65533u, 65534u}) {
                    const int64_t bytes = width * 4 + (start & 3); // byte counts off whole pixels too
                    GuardedRow row(start, bytes, rng), source(start, bytes, rng);
                    // The extremes, where the rounding and the signed halves turn.
                    for (int64_t i = 0; i < bytes && i < 8; ++i) {
                        row.row()[i] = i % 2 ? 0 : 255;
                        source.row()[i] = i % 2 ? 255 : 0;
                    }
                    std::vector<uint8_t> expected = row.storage;
                    uint8_t* e = expected.data() + (row.row() - row.storage.data());
                    for (int64_t i = 0; i < bytes; ++i)
                        e[i] = blendFormula(e[i], source.row()[i], w);
                    k.blend(row.row(), source.row(), bytes, w);
                    ASSERT_EQ(row.storage, expected) << where(level, start, bytes, w);
                }
    }
}

// Every pair of target and source bytes, at weights through both signed
// forms: the vector loops round through a halved product and a rounded mean,
// whose faults show only on particular pairs.
TEST(CRasterKernels, BlendsMatchTheFormulaForEveryBytePair)
{
    constexpr int64_t kPairs = 65536;
    std::vector<uint8_t> target(kPairs), source(kPairs);
    for (int64_t i = 0; i < kPairs; ++i) {
        target[size_t(i)] = uint8_t(i);
        source[size_t(i)] = uint8_t(i >> 8);
    }
    for (RasterLevel level : runnableLevels()) {
        const RasterKernels& k = raster::rasterKernels(level);
        for (uint32_t w : {1u, 2u, 255u, 257u, 19661u, 32767u, 32769u, 45875u, 65279u, 65534u}) {
            std::vector<uint8_t> row = target;
            k.blend(row.data(), source.data(), kPairs, w);
            for (int64_t i = 0; i < kPairs; ++i)
                ASSERT_EQ(row[size_t(i)], blendFormula(target[size_t(i)], source[size_t(i)], w))
                    << where(level, 0, i, w);
        }
    }
}

TEST(CRasterKernels, TranslucentLayerPixelsMatchTheFormulaAtEveryAlphaEdge)
{
    std::mt19937 rng(13);
    constexpr uint8_t kEdges[] = {0, 255, 1, 254};
    for (RasterLevel level : runnableLevels()) {
        const RasterKernels& k = raster::rasterKernels(level);
        for (int64_t start : kStarts)
            for (int64_t width : kWidths)
                for (int pattern = 0; pattern < 5; ++pattern) {
                    GuardedRow row(start, width * 4, rng);
                    // Pixel bytes unaligned to the target (one byte further).
                    GuardedRow source(start + 1, width * 4, rng);
                    // Patterns 0..3: every pixel at one edge alpha; 4: the
                    // edges in turn with random alphas between.
                    for (int64_t i = 0; i < width; ++i)
                        source.row()[i * 4 + 3] = pattern < 4 ? kEdges[pattern]
                                                  : i % 2     ? kEdges[(i / 2) % 4]
                                                              : uint8_t(rng());
                    std::vector<uint8_t> expected = row.storage;
                    uint8_t* e = expected.data() + (row.row() - row.storage.data());
                    for (int64_t i = 0; i < width; ++i)
                        for (int c = 0; c < 3; ++c)
                            e[i * 4 + c] =
                                layerFormula(e[i * 4 + c], source.row()[i * 4 + c], source.row()[i * 4 + 3]);
                    k.drawTranslucent4(row.row(), source.row(), width);
                    ASSERT_EQ(row.storage, expected) << where(level, start, width, pattern);
                }
    }
}

// Two pages, the second unreadable: bytes placed to end at the first page's
// end show any read past them as a fault.
struct PageEnd {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    uint8_t* base = nullptr;
    PageEnd()
    {
        void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base)
            mprotect(base + page, page, PROT_NONE);
    }
    ~PageEnd()
    {
        if (base)
            munmap(base, 2 * page);
    }
    // `bytes` bytes that end where the readable page ends.
    uint8_t* endingAt(int64_t bytes) { return base + page - bytes; }
};

TEST(CRasterKernels, OpaqueLayerPixelsTakeTheColourAndReadNothingPastTheRun)
{
    std::mt19937 rng(15);
    PageEnd end;
    ASSERT_NE(end.base, nullptr);
    for (RasterLevel level : runnableLevels()) {
        const RasterKernels& k = raster::rasterKernels(level);
        for (int64_t start : kStarts)
            for (int64_t width : kWidths) {
                GuardedRow row(start, width * 4, rng);
                uint8_t* source = end.endingAt(width * 3);
                for (int64_t i = 0; i < width * 3; ++i)
                    source[i] = uint8_t(rng());
                std::vector<uint8_t> expected = row.storage;
                uint8_t* e = expected.data() + (row.row() - row.storage.data());
                for (int64_t i = 0; i < width; ++i)
                    std::memcpy(e + i * 4, source + i * 3, 3);
                k.drawOpaque4(row.row(), source, width);
                ASSERT_EQ(row.storage, expected) << where(level, start, width, 0);
            }
    }
}

// --- the level choice -------------------------------------------------------------------

// A processor posed by its cpuid leaves 0, 1 and 7 and its XCR0.
class PosedCpu final : public platform::CpuProvider {
public:
    PosedCpu(uint32_t maxLeaf, uint32_t ecx1, uint32_t edx1, uint32_t ebx7, uint64_t xcr0)
        : m_maxLeaf(maxLeaf), m_ecx1(ecx1), m_edx1(edx1), m_ebx7(ebx7), m_xcr0(xcr0)
    {
    }
    platform::CpuidRegs cpuid(uint32_t leaf, uint32_t) const override
    {
        platform::CpuidRegs r;
        if (leaf == 0)
            r.eax = m_maxLeaf;
        else if (leaf == 1 && m_maxLeaf >= 1) {
            r.ecx = m_ecx1;
            r.edx = m_edx1;
        } else if (leaf == 7 && m_maxLeaf >= 7)
            r.ebx = m_ebx7;
        return r;
    }
    uint64_t xgetbv(uint32_t) const override
    {
        ++xgetbvCalls;
        return m_xcr0;
    }
    mutable int xgetbvCalls = 0;

private:
    uint32_t m_maxLeaf, m_ecx1, m_edx1, m_ebx7;
    uint64_t m_xcr0;
};

TEST(CRasterKernels, TheLevelFollowsTheProcessorAndTheSystem)
{
    constexpr uint32_t sse2 = 1u << 26;
    constexpr uint32_t osxsaveAvx = 1u << 27 | 1u << 28;
    constexpr uint32_t avx2 = 1u << 5;
    constexpr uint32_t avx512 = avx2 | 1u << 16 | 1u << 30 | 1u << 31;
    struct Case {
        const char* what;
        uint32_t maxLeaf, ecx1, edx1, ebx7;
        uint64_t xcr0;
        RasterLevel expected;
        bool readsXcr0;
    } cases[] = {
        {"no SSE2", 13, 0, 0, 0, 0, RasterLevel::Scalar, false},
        {"SSE2 only", 1, 0, sse2, 0, 0, RasterLevel::Sse2, false},
        {"AVX2 but no leaf 7", 6, osxsaveAvx, sse2, avx512, 0xE7, RasterLevel::Sse2, false},
        {"AVX2 without OSXSAVE", 13, 1u << 28, sse2, avx2, 0x7, RasterLevel::Sse2, false},
        {"AVX2, system saves no AVX state", 13, osxsaveAvx, sse2, avx2, 0x3, RasterLevel::Sse2, true},
        {"AVX2", 13, osxsaveAvx, sse2, avx2, 0x7, RasterLevel::Avx2, true},
        {"AVX-512, system saves no upper state", 13, osxsaveAvx, sse2, avx512, 0x7, RasterLevel::Avx2, true},
        {"AVX-512 without VL", 13, osxsaveAvx, sse2, avx512 & ~(1u << 31), 0xE7, RasterLevel::Avx2, true},
        {"AVX-512 F, BW, VL", 13, osxsaveAvx, sse2, avx512, 0xE7, RasterLevel::Avx512, true},
    };
    LevelGuard guard;
    for (const Case& c : cases) {
        const PosedCpu posed(c.maxLeaf, c.ecx1, c.edx1, c.ebx7, c.xcr0);
        platform::setCpuProvider(&posed);
        raster::resetRasterLevelForTest();
        EXPECT_EQ(raster::highestRasterLevel(), c.expected) << c.what;
        EXPECT_EQ(raster::rasterLevel(), c.expected) << c.what;
        EXPECT_EQ(posed.xgetbvCalls > 0, c.readsXcr0) << c.what;
        // No level above the processor's can be forced.
        if (c.expected != RasterLevel::Avx512) {
            EXPECT_FALSE(raster::setRasterLevelForTest(RasterLevel(int32_t(c.expected) + 1))) << c.what;
        }
        EXPECT_TRUE(raster::setRasterLevelForTest(RasterLevel::Scalar)) << c.what;
        EXPECT_EQ(&raster::rasterKernels(), &raster::rasterKernels(RasterLevel::Scalar)) << c.what;
        platform::setCpuProvider(nullptr);
    }
    raster::resetRasterLevelForTest();
    if (const char* expected = std::getenv("BRM_RASTER_EXPECT_LEVEL")) {
        EXPECT_EQ(int(raster::highestRasterLevel()), std::atoi(expected));
    }
}

} // namespace
