#include "Platform/FpuGuard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fpu_guard_test {
using namespace brm::platform;

namespace {

// MXCSR bits (Intel SDM vol. 1, 10.2.3), written out independently of the code.
constexpr uint32_t kFlags = 0x003F; // IE DE ZE OE UE PE status flags
constexpr uint32_t kPE = 0x0020;    // precision (inexact) flag
constexpr uint32_t kDAZ = 0x0040;
constexpr uint32_t kIM = 0x0080, kZM = 0x0200, kOM = 0x0400;
constexpr uint32_t kAllMasks = 0x1F80;
constexpr uint32_t kRoundDown = 0x2000, kRoundUp = 0x4000, kRoundZero = 0x6000;
constexpr uint32_t kFTZ = 0x8000;

// 1/3 in binary32: 0.0101...b; the 24-bit significand ends ...1010|1010...,
// so round-to-nearest goes up and round-toward-zero truncates.
constexpr uint32_t kThirdNearest = 0x3EAAAAABu;
constexpr uint32_t kThirdTruncated = 0x3EAAAAAAu;

volatile float g_one = 1.0f, g_three = 3.0f;
volatile float g_sink;

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Keeps the test process's own MXCSR intact whatever a case does.
class FpuGuardTest : public ::testing::Test {
protected:
    void SetUp() override { original_ = readMxcsr(); }
    void TearDown() override { writeMxcsr(original_); }
    uint32_t original_ = 0;
};

struct Observed {
    uint32_t inside = 0, after = 0, quotient = 0;
    bool changed = false;
};

// Runs a guarded division under the given host MXCSR and records what was
// seen. No test assertion runs while the host state (maybe with unmasked
// exceptions) is in force.
Observed runGuarded(uint32_t host) {
    Observed o;
    writeMxcsr(host);
    {
        FpuGuard guard;
        o.inside = readMxcsr();
        o.changed = guard.changed();
        g_sink = g_one / g_three; // stored before the guard ends
    }
    o.after = readMxcsr();
    o.quotient = bitsOf(g_sink);
    return o;
}

} // namespace

TEST_F(FpuGuardTest, SetsRuleInsideAndRestoresHostControlBits) {
    struct Case {
        const char* name;
        uint32_t host;
    };
    const Case cases[] = {
        {"round toward zero, divide-by-zero unmasked", (kAllMasks & ~kZM) | kRoundZero},
        {"round up, invalid/zero/overflow unmasked", (kAllMasks & ~(kIM | kZM | kOM)) | kRoundUp},
        {"round down with FTZ and DAZ", kAllMasks | kRoundDown | kFTZ | kDAZ},
        {"nearest, divide-by-zero unmasked", kAllMasks & ~kZM},
        {"already the rule, with FTZ", kAllMasks | kFTZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Observed o = runGuarded(c.host);
        writeMxcsr(original_);

        EXPECT_EQ(o.inside & 0x7F80u, kAllMasks);          // all masked, nearest
        EXPECT_EQ(o.inside & ~0x7F80u, c.host & ~0x7F80u); // FTZ/DAZ/flags untouched
        EXPECT_EQ(o.changed, (c.host & 0x7F80u) != kAllMasks);
        EXPECT_EQ(o.quotient, kThirdNearest) << std::hex << o.quotient;
        EXPECT_EQ(o.after & ~kFlags, c.host & ~kFlags); // host control restored
        EXPECT_TRUE(o.after & kPE) << "the inexact flag raised inside stays raised";
    }
}

TEST_F(FpuGuardTest, HostRoundingIsReallyInForceOutsideTheGuard) {
    // Guards against a vacuous test above: without a guard the same division
    // under round-toward-zero gives the truncated value.
    writeMxcsr(kAllMasks | kRoundZero);
    g_sink = g_one / g_three;
    writeMxcsr(original_);
    EXPECT_EQ(bitsOf(g_sink), kThirdTruncated);
}

TEST_F(FpuGuardTest, NestedGuardsRestoreInOrder) {
    const uint32_t host = kAllMasks | kRoundZero;
    uint32_t innerAfter = 0, outerAfter = 0;
    bool innerChanged = true;
    writeMxcsr(host);
    {
        FpuGuard outer;
        {
            FpuGuard inner;
            innerChanged = inner.changed();
        }
        innerAfter = readMxcsr();
    }
    outerAfter = readMxcsr();
    writeMxcsr(original_);

    EXPECT_FALSE(innerChanged);
    EXPECT_EQ(innerAfter & 0x7F80u, kAllMasks);
    EXPECT_EQ(outerAfter & ~kFlags, host);
}
} // namespace fpu_guard_test
