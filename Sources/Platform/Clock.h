#pragma once
// Time sources: a monotonic millisecond tick count and the wall-clock time,
// behind a replaceable provider so tests can drive time by hand.
#include <atomic>
#include <cstdint>

namespace brm::platform {

/// Source of time readings. Implementations must be callable from any thread.
class ClockProvider {
public:
    virtual ~ClockProvider() = default;
    /// Milliseconds since an arbitrary fixed point (system start on Linux);
    /// never goes backwards.
    virtual uint64_t monotonicMs() const = 0;
    /// Wall-clock time: seconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t wallSeconds() const = 0;
};

/// The provider that reads the system clocks (CLOCK_MONOTONIC, CLOCK_REALTIME).
const ClockProvider& nativeClock();

/// The provider in force (native unless a test installed another). Any thread.
const ClockProvider& activeClock();

/// Installs a provider (tests only); nullptr restores the native one. The
/// provider must outlive its installation.
void setClockProvider(const ClockProvider* provider);

/// Monotonic milliseconds of the provider in force. Any thread, no allocation.
inline uint64_t monotonicMs() { return activeClock().monotonicMs(); }

/// The 32-bit tick count: monotonic milliseconds modulo 2^32, wrapping after
/// about 49.7 days. Differences taken in uint32_t stay right across the wrap.
inline uint32_t tickCount() { return static_cast<uint32_t>(activeClock().monotonicMs()); }

/// Wall-clock seconds since the epoch of the provider in force.
inline int64_t wallSeconds() { return activeClock().wallSeconds(); }

/// A clock that moves only when told: for tests. Thread-safe.
class ManualClock final : public ClockProvider {
public:
    explicit ManualClock(uint64_t startMs = 0, int64_t wallSecondsAtStart = 0)
        : ms_(startMs), wall_(wallSecondsAtStart) {}
    uint64_t monotonicMs() const override { return ms_.load(std::memory_order_acquire); }
    int64_t wallSeconds() const override { return wall_.load(std::memory_order_acquire); }
    /// Moves the monotonic time forward by ms milliseconds (the wall time is
    /// left alone; set it with setWallSeconds).
    void advanceMs(uint64_t ms) { ms_.fetch_add(ms, std::memory_order_acq_rel); }
    void setMonotonicMs(uint64_t ms) { ms_.store(ms, std::memory_order_release); }
    void setWallSeconds(int64_t s) { wall_.store(s, std::memory_order_release); }

private:
    std::atomic<uint64_t> ms_;
    std::atomic<int64_t> wall_;
};

} // namespace brm::platform
