#pragma once
// Counts heap allocations made through global operator new on the calling
// thread, so a test can prove that a code path allocates nothing:
//
//   brm::test::AllocCounter counter;
//   runAudioBlock();
//   EXPECT_EQ(counter.count(), 0u);
#include <cstddef>

namespace brm::test {

class AllocCounter {
public:
    AllocCounter();
    ~AllocCounter();
    AllocCounter(const AllocCounter&) = delete;
    AllocCounter& operator=(const AllocCounter&) = delete;

    /// Allocations on this thread since construction (or the last reset).
    size_t count() const;
    void reset();

private:
    size_t m_start;
};

/// Total operator-new calls on the calling thread since it started.
size_t threadAllocations();

} // namespace brm::test
