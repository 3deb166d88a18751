// The raster row loops of every processor level the machine has, against the
// operations' integer formulas evaluated here in 64-bit arithmetic: odd
// widths, starts off every alignment, weights and alphas at their edges, the
// bytes around each row left alone and nothing read past a run. The level
// choice is checked on posed processors. Under qemu (the isa label)
// BRM_RASTER_EXPECT_LEVEL names the level the emulated processor must get.
// The bilinear magnification of a coverage image is checked against the
// interpolation evaluated here in long double.
// (The operations of CLinearBitmap at every level: CLinearBitmapLevelsTest.)
#include "Platform/Cpu.h"
#include "Raster/CRasterKernels.h"
#include "Raster/CRasterMagnify.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace c_raster_kernels_test {
namespace {

using namespace brm;
using brm::raster::RasterKernels;
using brm::raster::RasterLevel;

// Levels this processor can run.
std::vector<RasterLevel> runnableLevels() {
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
int64_t floorShift(int64_t q, int n) {
    const int64_t d = int64_t(1) << n;
    return q >= 0 ? q / d : -((-q + d - 1) / d);
}

uint8_t fillFormula(int64_t d, int64_t c, int64_t a) { return uint8_t(floorShift(d * 256 + c * a - d * a, 8)); }

uint8_t blendFormula(int64_t d, int64_t s, int64_t w) {
    return uint8_t(floorShift(d * 65536 + (s - d) * w + 32768, 16));
}

uint8_t layerFormula(int64_t d, int64_t c, int64_t a) { return uint8_t(floorShift(d * 256 + (c - d) * a, 8)); }

// A coverage pixel a at weight op / 32768.
uint8_t coverageFormula(int64_t d, int64_t c, int64_t a, int64_t op) {
    return uint8_t(floorShift(d * (int64_t(1) << 23) + (c - d) * a * op, 23));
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
    GuardedRow(int64_t start_, int64_t bytes_, std::mt19937& rng) : start(start_), bytes(bytes_) {
        storage.resize(size_t(bytes + start + 3 * kGuard));
        for (uint8_t& b : storage)
            b = uint8_t(rng());
        const auto at = reinterpret_cast<uintptr_t>(storage.data());
        base = storage.data() + ((64 - at % 64) % 64);
    }
    uint8_t* row() { return base + kGuard + start; }
};

std::string where(RasterLevel level, int64_t start, int64_t width, int64_t weight) {
    return "level " + std::to_string(int(level)) + ", start " + std::to_string(start) + ", width " +
           std::to_string(width) + ", weight " + std::to_string(weight);
}

TEST(CRasterKernels, FillsMatchTheFormulasAtEveryLevelWidthAndStart) {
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

TEST(CRasterKernels, BlendsMatchTheFormulaAtEveryLevelWidthAndStart) {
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
TEST(CRasterKernels, BlendsMatchTheFormulaForEveryBytePair) {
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

TEST(CRasterKernels, TranslucentLayerPixelsMatchTheFormulaAtEveryAlphaEdge) {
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
                            e[i * 4 + c] = layerFormula(e[i * 4 + c], source.row()[i * 4 + c], source.row()[i * 4 + 3]);
                    k.drawTranslucent4(row.row(), source.row(), width);
                    ASSERT_EQ(row.storage, expected) << where(level, start, width, pattern);
                }
    }
}

TEST(CRasterKernels, CoveragePixelsMatchTheFormulaAtEveryLevelWidthAndStart) {
    std::mt19937 rng(16);
    const uint32_t colour = 0x5AF00Cu; // blue 0x0C, green 0xF0, red 0x5A
    for (RasterLevel level : runnableLevels()) {
        const RasterKernels& k = raster::rasterKernels(level);
        for (int64_t start : kStarts)
            for (int64_t width : kWidths)
                for (uint32_t op : {1u, 4915u, 16384u, 32639u}) {
                    GuardedRow row(start, width * 4, rng);
                    // Coverage bytes unaligned to the target, with the edges
                    // 0, 1, 254 and 255 among random ones.
                    GuardedRow cover(start + 3, width, rng);
                    for (int64_t i = 0; i < width; i += 3)
                        cover.row()[i] = uint8_t(std::array<uint8_t, 4>{0, 255, 1, 254}[size_t(i / 3) % 4]);
                    std::vector<uint8_t> expected = row.storage;
                    const std::vector<uint8_t> coverBefore = cover.storage;
                    uint8_t* e = expected.data() + (row.row() - row.storage.data());
                    for (int64_t i = 0; i < width; ++i)
                        for (int c = 0; c < 3; ++c)
                            e[i * 4 + c] =
                                coverageFormula(e[i * 4 + c], (colour >> (8 * c)) & 0xFF, cover.row()[i], op);
                    k.drawCoverage(row.row(), cover.row(), width, colour, op);
                    ASSERT_EQ(row.storage, expected) << where(level, start, width, op);
                    ASSERT_EQ(cover.storage, coverBefore) << where(level, start, width, op);
                }
    }
}

// Every pair of target byte and coverage, towards black and towards white
// at once (blue 0, red 255), at weights up to the largest partial one.
TEST(CRasterKernels, CoveragePixelsMatchTheFormulaForEveryTargetAndCoverage) {
    constexpr int64_t kPairs = 65536;
    std::vector<uint8_t> target(size_t(kPairs) * 4), cover(kPairs);
    for (int64_t i = 0; i < kPairs; ++i) {
        std::memset(&target[size_t(i) * 4], int(i & 0xFF), 4);
        cover[size_t(i)] = uint8_t(i >> 8);
    }
    const uint32_t colour = 0xFF8000u;
    for (RasterLevel level : runnableLevels()) {
        const RasterKernels& k = raster::rasterKernels(level);
        for (uint32_t op : {1u, 3277u, 4915u, 32767u - 128u, 32639u}) {
            std::vector<uint8_t> row = target;
            k.drawCoverage(row.data(), cover.data(), kPairs, colour, op);
            for (int64_t i = 0; i < kPairs; ++i)
                for (int c = 0; c < 4; ++c) {
                    const uint8_t want = c == 3 ? target[size_t(i) * 4 + 3]
                                                : coverageFormula(target[size_t(i) * 4 + c], (colour >> (8 * c)) & 0xFF,
                                                                  cover[size_t(i)], op);
                    ASSERT_EQ(row[size_t(i) * 4 + c], want) << where(level, 0, i, op) << " byte " << c;
                }
        }
    }
}

// --- magnification ----------------------------------------------------------------------

// The bilinear interpolation of `grid` at magnified pixel (x, y), sampled at
// ((x + 0.5) / m − 0.5, (y + 0.5) / m − 0.5), 0 outside the grid, rounded
// to the nearest whole value (halves up), in long double.
int referenceMagnified(const std::vector<uint8_t>& grid, int width, int height, int m, int64_t x, int64_t y) {
    const long double u = (x + 0.5L) / m - 0.5L, v = (y + 0.5L) / m - 0.5L;
    const long double fu = std::floor(u), fv = std::floor(v);
    const long double tu = u - fu, tv = v - fv;
    auto g = [&](long double i, long double j) -> long double {
        if (i < 0 || j < 0 || i >= width || j >= height)
            return 0.0L;
        return grid[size_t(j) * size_t(width) + size_t(i)];
    };
    const long double value = (1 - tv) * ((1 - tu) * g(fu, fv) + tu * g(fu + 1, fv)) +
                              tv * ((1 - tu) * g(fu, fv + 1) + tu * g(fu + 1, fv + 1));
    return int(std::floor(value + 0.5L));
}

TEST(CRasterMagnify, RowsMatchTheBilinearInterpolationAtEveryFactorAndOffset) {
    std::mt19937 rng(21);
    struct Grid {
        int width, height;
    } grids[] = {{1, 1}, {2, 3}, {5, 4}, {9, 7}};
    for (const Grid& gs : grids) {
        std::vector<uint8_t> grid(size_t(gs.width) * size_t(gs.height));
        for (uint8_t& b : grid)
            b = uint8_t(rng());
        grid[0] = 255; // the extremes side by side
        if (grid.size() > 1)
            grid[1] = 0;
        for (int shift = 0; shift <= raster::kMaxMagnifyShift; ++shift) {
            const int m = 1 << shift;
            // Every row and column from a grid pixel before the image to one
            // after it, in runs that start anywhere and cross the segments.
            for (int64_t y = -m - 1; y <= int64_t(gs.height + 1) * m; ++y)
                for (int64_t x0 : {int64_t(-m - 2), int64_t(-1), int64_t(0), int64_t(m / 2 + 1)}) {
                    const int32_t count = int32_t((gs.width + 2) * m + 3);
                    std::vector<uint8_t> out(size_t(count) + 1, 0xA5);
                    raster::magnifyRow(grid.data(), gs.width, gs.height, shift, x0, y, count, out.data());
                    for (int32_t i = 0; i < count; ++i)
                        ASSERT_EQ(int(out[size_t(i)]), referenceMagnified(grid, gs.width, gs.height, m, x0 + i, y))
                            << gs.width << "x" << gs.height << " shift " << shift << " at " << x0 + i << "," << y;
                    ASSERT_EQ(out[size_t(count)], 0xA5) << "written past the row";
                }
        }
    }
}

TEST(CRasterMagnify, FarOrMalformedRequestsGiveZerosAndNegativeCountsNothing) {
    const std::vector<uint8_t> grid(4, 200);
    std::vector<uint8_t> out(8, 0xA5);
    const std::vector<uint8_t> zeros(8, 0);
    struct Case {
        const char* what;
        const uint8_t* grid;
        int32_t width, height, shift;
        int64_t x, y;
    } cases[] = {
        {"no grid", nullptr, 2, 2, 2, 0, 0},
        {"empty grid", grid.data(), 0, 2, 2, 0, 0},
        {"shift above the largest", grid.data(), 2, 2, raster::kMaxMagnifyShift + 1, 0, 0},
        {"negative shift", grid.data(), 2, 2, -1, 0, 0},
        {"x far left", grid.data(), 2, 2, 2, -raster::kMaxMagnifyCoordinate - 1, 0},
        {"y far down", grid.data(), 2, 2, 2, 0, raster::kMaxMagnifyCoordinate + 1},
        {"rows below the image", grid.data(), 2, 2, 2, 0, 40},
        {"columns right of the image", grid.data(), 2, 2, 2, 40, 2},
    };
    for (const Case& c : cases) {
        std::fill(out.begin(), out.end(), 0xA5);
        raster::magnifyRow(c.grid, c.width, c.height, c.shift, c.x, c.y, 8, out.data());
        EXPECT_EQ(out, zeros) << c.what;
    }
    std::fill(out.begin(), out.end(), 0xA5);
    raster::magnifyRow(grid.data(), 2, 2, 2, 0, 0, -3, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0xA5));
}

// Two pages, the second unreadable: bytes placed to end at the first page's
// end show any read past them as a fault.
struct PageEnd {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    uint8_t* base = nullptr;
    PageEnd() {
        void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base)
            mprotect(base + page, page, PROT_NONE);
    }
    ~PageEnd() {
        if (base)
            munmap(base, 2 * page);
    }
    // `bytes` bytes that end where the readable page ends.
    uint8_t* endingAt(int64_t bytes) { return base + page - bytes; }
};

TEST(CRasterKernels, OpaqueLayerPixelsTakeTheColourAndReadNothingPastTheRun) {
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
        : m_maxLeaf(maxLeaf), m_ecx1(ecx1), m_edx1(edx1), m_ebx7(ebx7), m_xcr0(xcr0) {}
    platform::CpuidRegs cpuid(uint32_t leaf, uint32_t) const override {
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
    uint64_t xgetbv(uint32_t) const override {
        ++xgetbvCalls;
        return m_xcr0;
    }
    mutable int xgetbvCalls = 0;

private:
    uint32_t m_maxLeaf, m_ecx1, m_edx1, m_ebx7;
    uint64_t m_xcr0;
};

TEST(CRasterKernels, TheLevelFollowsTheProcessorAndTheSystem) {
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
} // namespace c_raster_kernels_test
