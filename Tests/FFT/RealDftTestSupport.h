#pragma once
// Shared helpers of the real-FFT plan tests: the plan set-up members of each
// level, guarded blocks of caller memory, and quad-precision sine references.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/RealDftSpec.h"
#include "FFT/RealDftTables.h"

#include <gtest/gtest.h>

#include <quadmath.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace brm::fft::test {

/// 2*pi in quad precision (the library's M_PIq needs GNU literal suffixes).
inline const __float128 kTwoPiQ = 8 * atanq(1);

struct PlanLevel {
    int level;
    const char* name;
    RealDftGetSizeFn getSize;
    RealDftInitFn init;
};

inline const PlanLevel kPlanLevels[] = {
    {0, "Level0", &l0::realDftGetSize_sse2, &l0::realDftInit_sse2},
    {1, "Level1", &l0::realDftGetSize_sse2, &l0::realDftInit_sse2},
    {2, "Level2", &l2::realDftGetSize_ssse3, &l2::realDftInit_ssse3},
    {3, "Level3", &l3::realDftGetSize_movbe, &l3::realDftInit_movbe},
    {4, "Level4", &l4::realDftGetSize_sse41, &l4::realDftInit_sse41},
    {5, "Level5", &l5::realDftGetSize_avx, &l5::realDftInit_avx},
};

inline std::string planLevelName(const ::testing::TestParamInfo<PlanLevel>& info) { return info.param.name; }

/// Base of the per-level suites: skips the levels the processor lacks.
class PlanLevelTest : public ::testing::TestWithParam<PlanLevel> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
    int level() const { return GetParam().level; }
    const PlanLevel& members() const { return GetParam(); }
};

constexpr uint8_t kFill = 0xA5;

/// `size` bytes of caller memory starting `misalign` bytes past a 32-byte
/// boundary, with at least 64 guard bytes on both sides; everything starts as
/// kFill. reset() refills it and moves the start, reusing the allocation.
class GuardedBlock {
public:
    static constexpr size_t kGuard = 64;

    GuardedBlock(size_t size, size_t misalign)
        : size_(size), total_((kGuard + 32 + size + kGuard + 31) & ~size_t(31)),
          raw_(static_cast<uint8_t*>(std::aligned_alloc(32, total_)), &std::free) {
        reset(misalign);
    }
    /// Refills every byte with kFill and starts the block at `misalign` (0..31).
    void reset(size_t misalign) {
        misalign_ = misalign;
        std::memset(raw_.get(), kFill, total_);
    }
    uint8_t* data() { return raw_.get() + kGuard + misalign_; }
    size_t size() const { return size_; }
    /// Every byte outside [data, data + size) still holds kFill.
    bool guardsIntact() const {
        const uint8_t* raw = raw_.get();
        for (size_t i = 0; i < kGuard + misalign_; ++i)
            if (raw[i] != kFill)
                return false;
        for (size_t i = kGuard + misalign_ + size_; i < total_; ++i)
            if (raw[i] != kFill)
                return false;
        return true;
    }

private:
    size_t size_;
    size_t misalign_ = 0;
    size_t total_;
    std::unique_ptr<uint8_t, decltype(&std::free)> raw_;
};

inline uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline uint8_t* alignedUp(uint8_t* p) { return reinterpret_cast<uint8_t*>((address(p) + 31) & ~uintptr_t(31)); }

inline uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

/// sin and cos of 2*pi*i/2^bits for i = 0 .. 2^bits - 1, computed in quad
/// precision and rounded once to double; values below 1e-25 in magnitude
/// (the quad images of exact zeros) are +0.0. One table per resolution, each
/// value computed when first asked for.
class QuadTrig {
public:
    static QuadTrig& of(int bits) {
        static std::map<int, QuadTrig> cache;
        return cache.try_emplace(bits, bits).first->second;
    }
    explicit QuadTrig(int bits) : period_(int64_t(1) << bits), values_(size_t(period_)), known_(size_t(period_)) {}

    /// cos(2*pi*a/period), -sin(2*pi*a/period) and sin(2*pi*a/period) for a
    /// period (a power of two) up to this table's.
    double cosAt(int64_t a, int64_t period) { return at(a, period).cosine; }
    double minusSinAt(int64_t a, int64_t period) { return 0.0 - at(a, period).sine; }
    double sinAt(int64_t a, int64_t period) { return at(a, period).sine; }

private:
    struct Pair {
        double sine, cosine;
    };
    const Pair& at(int64_t a, int64_t period) {
        const size_t i = size_t(a * (period_ / period));
        if (!known_[i]) {
            const __float128 x = kTwoPiQ * static_cast<__float128>(i) / static_cast<__float128>(period_);
            values_[i] = Pair{snap(sinq(x)), snap(cosq(x))};
            known_[i] = true;
        }
        return values_[i];
    }
    static double snap(__float128 v) {
        return fabsq(v) < static_cast<__float128>(1e-25) ? 0.0 : static_cast<double>(v);
    }

    int64_t period_;
    std::vector<Pair> values_;
    std::vector<bool> known_;
};

/// The `long` run (ctest label long, BRM_FFT_LONG set): the tests whose name
/// holds "Long" run only there, and the plan and transform tests go up to
/// order 28.
inline bool longRun() { return std::getenv("BRM_FFT_LONG") != nullptr; }

/// The highest order the plan tests build: 16 under an isa run (qemu,
/// BRM_FFT_EXPECT_LEVEL set), where emulation is slow; 22 in the unit run,
/// which stays quick; every order in the long run.
inline int32_t highestTestedOrder() {
    if (std::getenv("BRM_FFT_EXPECT_LEVEL") != nullptr)
        return 16;
    return longRun() ? 28 : 22;
}

/// Skips a test of the long run elsewhere.
#define BRM_FFT_LONG_ONLY()                                                                                            \
    do {                                                                                                               \
        if (!::brm::fft::test::longRun())                                                                              \
            GTEST_SKIP() << "runs under the long label (BRM_FFT_LONG set)";                                            \
    } while (0)

} // namespace brm::fft::test
