/*
 * Checks LockFreeStack on one thread for order and sequence counting, then with many threads
 * pushing, popping and flushing at once. The stack links the LockFreeEntry inside each Node, and
 * the tests cast an entry back to reach the Node's own fields. The nodes must stay in place until
 * the threads are joined, since the stack and the flushed chains point straight into them. Threads
 * record what they see in atomics, which are judged after the joins.
 */
#include "Platform/LockFreeStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lock_free_stack_test {
using brm::platform::LockFreeEntry;
using brm::platform::LockFreeStack;

namespace {

struct Node {
    LockFreeEntry link; // first, as the stack expects
    std::atomic<int> owners{0};
    int id = 0;
};

// Valid only while link sits at offset 0 of Node; a field placed before it would shift every
// result.
Node* asNode(LockFreeEntry* e) { return reinterpret_cast<Node*>(e); }

constexpr int kThreads = 8;

} // namespace

TEST(LockFreeStack, LastInFirstOutAndFlush) {
    LockFreeStack stack;
    EXPECT_EQ(stack.pop(), nullptr);
    EXPECT_EQ(stack.flush(), nullptr);

    Node nodes[3];
    for (Node& n : nodes)
        stack.push(&n.link);
    // The pop and flush on the empty stack did not count, so only the three pushes show.
    EXPECT_EQ(stack.sequence(), 3u);
    EXPECT_EQ(stack.pop(), &nodes[2].link);
    EXPECT_EQ(stack.peek(), &nodes[1].link);

    LockFreeEntry* all = stack.flush();
    ASSERT_EQ(all, &nodes[1].link);
    EXPECT_EQ(all->next, &nodes[0].link);
    EXPECT_EQ(all->next->next, nullptr);
    EXPECT_EQ(stack.pop(), nullptr);
    EXPECT_EQ(stack.sequence(), 5u); // push ×3, pop, flush
}

// Few entries and many threads make the same entry return to the top over
// and over: a pop that read a stale link must fail and retry, never hand out
// an entry another thread holds.
TEST(LockFreeStack, ContendedPopPushNeverHandsOutAnEntryTwice) {
    constexpr int kNodes = 4, kRounds = 40000;
    LockFreeStack stack;
    std::vector<Node> nodes(kNodes);
    for (Node& n : nodes)
        stack.push(&n.link);

    std::atomic<int> doubleOwners{0};
    std::atomic<long> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                LockFreeEntry* e = stack.pop();
                if (!e)
                    continue;
                Node* n = asNode(e);
                if (n->owners.fetch_add(1) != 0)
                    doubleOwners.fetch_add(1);
                taken.fetch_add(1, std::memory_order_relaxed);
                // Must come before the push: once the entry is back, another thread may pop it and
                // would take the leftover count for a second owner.
                n->owners.fetch_sub(1);
                stack.push(e);
            }
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(doubleOwners.load(), 0);
    EXPECT_GT(taken.load(), 0);
    // Every entry is back exactly once.
    std::vector<int> seen(kNodes, 0);
    int count = 0;
    // The bound ends the walk if a damaged list loops: count then stops at 5, which fails the
    // check against 4.
    for (LockFreeEntry* e = stack.flush(); e && count <= kNodes; e = e->next, ++count)
        ++seen[asNode(e) - nodes.data()];
    EXPECT_EQ(count, kNodes);
    for (int s : seen)
        EXPECT_EQ(s, 1);
}

// Producers push distinct entries while consumers pop and flush: every
// entry arrives exactly once.
TEST(LockFreeStack, ConcurrentPushPopFlushLosesAndDuplicatesNothing) {
    constexpr int kProducers = kThreads / 2, kPerProducer = 20000;
    std::vector<Node> nodes(kProducers * kPerProducer);
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i].id = int(i);
    LockFreeStack stack;
    std::vector<std::atomic<int>> received(nodes.size());
    std::atomic<int> producersLeft{kProducers};

    auto take = [&](LockFreeEntry* e) {
        for (; e; e = e->next)
            received[asNode(e)->id].fetch_add(1, std::memory_order_relaxed);
    };
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            // Each producer has its own slice, so no node is pushed twice: producer 1 pushes ids
            // 20000 to 39999.
            for (int i = 0; i < kPerProducer; ++i)
                stack.push(&nodes[size_t(p) * kPerProducer + i].link);
            producersLeft.fetch_sub(1);
        });
    for (int c = 0; c < kThreads - kProducers; ++c)
        threads.emplace_back([&, c] {
            for (;;) {
                // Read before taking: once it is true no further push can come, so an empty peek
                // below means nothing is left to collect.
                const bool done = producersLeft.load() == 0;
                if (c % 2 == 0) {
                    if (LockFreeEntry* e = stack.pop()) {
                        // The link may still point at entries that remain on the stack; take
                        // follows links and would count those as received too.
                        e->next = nullptr; // the entry is ours now
                        take(e);
                        continue;
                    }
                } else {
                    take(stack.flush());
                }
                if (done && !stack.peek())
                    break;
            }
        });
    for (auto& t : threads)
        t.join();

    take(stack.flush());
    int wrong = 0;
    for (auto& r : received)
        wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0);
}
} // namespace lock_free_stack_test
