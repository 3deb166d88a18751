#include "Platform/Thread.h"

#include <gtest/gtest.h>

#include <thread>

using brm::platform::currentThreadId;

TEST(Thread, IdIsStablePerThreadAndDiffersBetweenThreads) {
    const uint64_t mine = currentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(currentThreadId(), mine);
    uint64_t other = 0;
    std::thread([&] { other = currentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}
