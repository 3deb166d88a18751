/*
 * Brackets the native clock between two readings of the standard library's clocks, then installs a
 * manual clock to show that the free functions follow the active provider. The provider is
 * installed as a plain pointer to a stack object, so the native one has to be put back before that
 * object goes.
 */
#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace clock_test {
using namespace brm::platform;

namespace {
// Cuts to whole milliseconds since the steady clock's epoch; the bracket below holds only if the
// native clock uses that epoch too.
uint64_t steadyMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
} // namespace

TEST(Clock, NativeMonotonicAgreesWithSteadyClockAndAdvances) {
    const uint64_t before = steadyMs();
    const uint64_t t0 = nativeClock().monotonicMs();
    const uint64_t after = steadyMs();
    EXPECT_LE(before, t0);
    EXPECT_LE(t0, after);

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint64_t t1 = nativeClock().monotonicMs();
    // Cutting both readings to whole milliseconds cannot shrink a wait of 30 ms below 30.
    EXPECT_GE(t1 - t0, 30u);
    EXPECT_LT(t1 - t0, 5000u);
}

TEST(Clock, NativeWallTimeAgreesWithTime) {
    const int64_t before = int64_t(std::time(nullptr));
    const int64_t wall = nativeClock().wallSeconds();
    const int64_t after = int64_t(std::time(nullptr));
    // time() reads the kernel's coarse clock, which may still show the last
    // second for up to one tick after the fine clock has passed it.
    EXPECT_LE(before, wall);
    EXPECT_LE(wall, after + 1);
}

TEST(Clock, InstalledManualClockDrivesTheFreeFunctionsAndNullRestoresNative) {
    ManualClock fake(0xFFFFFFF0ull, 1420416000); // 2015-01-05 00:00:00 UTC
    setClockProvider(&fake);
    const uint32_t start = tickCount();
    EXPECT_EQ(start, 0xFFFFFFF0u);
    fake.advanceMs(0x25);
    // 0xFFFFFFF0 + 0x25 = 0x100000015, whose low 32 bits are 0x15.
    EXPECT_EQ(monotonicMs(), 0x100000015ull);
    EXPECT_EQ(tickCount(), 0x15u) << "the 32-bit tick count wraps";
    EXPECT_EQ(uint32_t(tickCount() - start), 0x25u) << "differences survive the wrap";
    EXPECT_EQ(wallSeconds(), 1420416000);
    fake.setWallSeconds(1420416001);
    EXPECT_EQ(wallSeconds(), 1420416001);

    setClockProvider(nullptr);
    EXPECT_EQ(&activeClock(), &nativeClock());
    // Read in this order, so the unsigned difference below does not go negative.
    const uint64_t viaFree = monotonicMs();
    const uint64_t direct = nativeClock().monotonicMs();
    EXPECT_LE(viaFree, direct);
    EXPECT_LT(direct - viaFree, 1000u);
}
} // namespace clock_test
