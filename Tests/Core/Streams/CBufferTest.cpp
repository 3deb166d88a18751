/*
 * Exercises a byte container that holds up to 32 bytes within itself and keeps longer contents in
 * a block from the memory pool. The tests fill it through assign, allocate, adopt and moveFrom,
 * then check the bytes, the size and where they are stored, asking the pool itself about the
 * block. An empty buffer has null data and size zero, whether it is new, was allocated with zero
 * or was moved from.
 */
#include "Core/Streams/CBuffer.h"
#include "Core/Base/CMemoryPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace c_buffer_test {
using namespace brm;

namespace {
std::string contents(const CBuffer& b) {
    return b.size() ? std::string(reinterpret_cast<const char*>(b.data()), b.size()) : std::string();
}
} // namespace

TEST(CBuffer, ContentsUpTo32BytesStayInline) {
    CBuffer b;
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);

    struct Case {
        uint32_t size;
        bool inlineBytes;
    };
    // One buffer takes all four sizes in turn, so it also has to change from inline bytes to a
    // block and from one block to another.
    for (Case c : {Case{1, true}, Case{32, true}, Case{33, false}, Case{4081, false}}) {
        std::string bytes(c.size, 'x');
        bytes[0] = 'a';
        bytes.back() = 'z';
        b.assign(bytes.data(), c.size);
        EXPECT_EQ(b.size(), c.size);
        EXPECT_EQ(b.isInline(), c.inlineBytes) << c.size;
        if (!c.inlineBytes) { // a block of exactly size bytes
            EXPECT_EQ(CMemoryPool::tag(b.data()), CMemoryPool::sizeClassOf(c.size));
        }
        EXPECT_EQ(contents(b), bytes);
    }
    b.allocate(0);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
}

TEST(CBuffer, CopyMoveAndAdopt) {
    std::string big(100, 'q');
    CBuffer a;
    a.assign(big.data(), 100);
    CBuffer copy(a);
    EXPECT_NE(copy.data(), a.data());
    EXPECT_EQ(contents(copy), big);

    const uint8_t* block = a.data();
    CBuffer moved;
    moved.assign("small", 5);
    moved.moveFrom(a); // takes the block over
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);

    CBuffer small;
    small.assign("tiny", 4);
    CBuffer target;
    target.moveFrom(small); // inline bytes are copied
    EXPECT_TRUE(target.isInline());
    EXPECT_EQ(contents(target), "tiny");
    EXPECT_EQ(small.size(), 0u);

    void* chunk = CMemoryPool::alloc(2048);
    std::memset(chunk, 'c', 2048);
    // adopt takes ownership, so the test never frees chunk or tinyChunk itself.
    target.adopt(chunk, 600);
    EXPECT_EQ(target.data(), chunk);
    EXPECT_EQ(target.size(), 600u);
    void* tinyChunk = CMemoryPool::alloc(64);
    std::memcpy(tinyChunk, "abc", 3);
    target.adopt(tinyChunk, 3); // short contents go inline, the block is freed
    EXPECT_TRUE(target.isInline());
    EXPECT_EQ(contents(target), "abc");
}

TEST(CBuffer, AssignFromItsOwnBytes) {
    CBuffer b;
    std::string big(200, 'm');
    big[150] = 'T';
    b.assign(big.data(), 200);
    // The source lies in the block being replaced, so its bytes must be copied before that block
    // is released.
    b.assign(b.data() + 150, 40); // a slice of its own pool block
    EXPECT_EQ(contents(b), big.substr(150, 40));
    b.assign(b.data() + 1, 10); // then of its own block again, to inline
    EXPECT_TRUE(b.isInline());
    EXPECT_EQ(contents(b), big.substr(151, 10));
    // Source bytes 2 to 6 overlap destination bytes 0 to 4.
    b.assign(b.data() + 2, 5); // inline to inline
    EXPECT_EQ(contents(b), big.substr(153, 5));
}

TEST(CBuffer, BufferOnItsOwnComesFromThePool) {
    auto* b = new CBuffer();
    EXPECT_EQ(CMemoryPool::tag(b), CMemoryPool::sizeClassOf(sizeof(CBuffer)));
    b->assign("hello", 5);
    delete b;
}
} // namespace c_buffer_test
