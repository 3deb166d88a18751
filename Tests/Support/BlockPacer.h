#pragma once
// Paces a test's audio thread the way a host's runs: one block per period
// of its frames at its rate, instead of back to back. A thread processing
// flat out takes a whole processor, which a host's audio thread never does;
// on a small machine it slows every other thread of the test (and the
// tests running beside it) for nothing the test checks.
#include <chrono>
#include <cstdint>
#include <thread>

namespace brm::test {

class BlockPacer {
public:
    using Clock = std::chrono::steady_clock;

    BlockPacer(int32_t frames, double rate)
        : m_period(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / rate))),
          m_next(Clock::now()) {}

    /// After a block: sleeps until the next block is due. A block that took
    /// longer than its period is followed at once, and the deadlines start
    /// over from then (a late host skips ahead; it never processes a burst
    /// of blocks to catch up).
    void wait() {
        m_next += m_period;
        const Clock::time_point now = Clock::now();
        if (m_next > now)
            std::this_thread::sleep_until(m_next);
        else
            m_next = now;
    }

private:
    Clock::duration m_period;
    Clock::time_point m_next;
};

} // namespace brm::test
