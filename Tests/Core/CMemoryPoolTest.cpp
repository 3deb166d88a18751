/*
 * Takes one block from the pool, checks it and returns it.
 */
#include "Core/CMemoryPool.h"

#include <gtest/gtest.h>

using brm::CMemoryPool;

TEST(CMemoryPool, AllocAndFree) {
    void* p = CMemoryPool::alloc(10);
    ASSERT_NE(p, nullptr);
    CMemoryPool::free(p);
}
