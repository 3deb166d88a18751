/*
 * Reads the kernel's clocks through a stateless constant object and publishes the provider in
 * force through one atomic pointer, which is never null, so readers dereference it without a
 * check.
 */
#include "Platform/Clock.h"

#include <time.h>

namespace brm::platform {
namespace {

class NativeClock final : public ClockProvider {
public:
    uint64_t monotonicMs() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts); // cannot fail for this clock id
        // Whole milliseconds, rounded down: 2 s and 999999 ns give 2000.
        return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    }
    int64_t wallSeconds() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return int64_t(ts.tv_sec);
    }
};

const NativeClock g_native;
std::atomic<const ClockProvider*> g_provider{&g_native};

} // namespace

const ClockProvider& nativeClock() { return g_native; }

const ClockProvider& activeClock() { return *g_provider.load(std::memory_order_acquire); }

void setClockProvider(const ClockProvider* provider) {
    g_provider.store(provider ? provider : &g_native, std::memory_order_release);
}

} // namespace brm::platform
