// The queue of host values that wait for a busy instance: arrival order,
// the overflow slots once the ring is full (the latest value per parameter
// wins and later values of that parameter keep to the slot), the value sent
// answered while it waits, and producers on several threads.
#include "Audio/Params/CAudioHostValueQueue.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace brm::c_audio_host_value_queue_test {
namespace {

using Entry = CAudioHostValueQueue::Entry;

// Everything the one reader takes, ring first, then the overflow slots, as
// the adapter applies it: (index, value) pairs.
std::vector<std::pair<uint32_t, double>> drain(CAudioHostValueQueue& queue) {
    std::vector<std::pair<uint32_t, double>> out;
    Entry e;
    while (queue.peek(e)) {
        out.emplace_back(e.index, e.value);
        queue.pop();
        queue.applied(e.index, 1);
    }
    for (int32_t i = queue.nextOverflow(); i >= 0; i = queue.nextOverflow()) {
        double value = 0.0;
        uint32_t count = 0;
        queue.takeOverflow(uint32_t(i), value, count);
        out.emplace_back(uint32_t(i), value);
        queue.applied(uint32_t(i), count);
    }
    return out;
}

TEST(CAudioHostValueQueue, ValuesComeOutInTheOrderSentAndAnswerWhileTheyWait) {
    CAudioHostValueQueue queue;
    queue.reset(8);
    EXPECT_TRUE(queue.isEmpty());
    double sent = 0.0;
    EXPECT_FALSE(queue.sentValue(3, sent));
    queue.push(3, 0.25);
    queue.push(1, 0.5);
    queue.push(3, 0.75);
    queue.push(9, 1.0); // beyond the parameters: dropped
    EXPECT_FALSE(queue.isEmpty());
    ASSERT_TRUE(queue.sentValue(3, sent));
    EXPECT_EQ(sent, 0.75);
    EXPECT_FALSE(queue.sentValue(2, sent));
    const auto out = drain(queue);
    EXPECT_EQ(out, (std::vector<std::pair<uint32_t, double>>{{3, 0.25}, {1, 0.5}, {3, 0.75}}));
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.sentValue(3, sent)) << "nothing waits once applied";
}

TEST(CAudioHostValueQueue, AFullRingSendsValuesToTheirParametersSlotWhereTheLatestWins) {
    CAudioHostValueQueue queue;
    queue.reset(4);
    const uint32_t n = CAudioHostValueQueue::kCapacity;
    for (uint32_t i = 0; i < n; ++i)
        queue.push(0, double(i));
    // The ring is full: parameter 1's values go to its slot, and so does
    // parameter 0's next one; the latest in each slot wins.
    queue.push(1, 10.0);
    queue.push(1, 11.0);
    queue.push(0, 5000.0);
    // A value taken from the ring makes room, but parameter 1 keeps to its
    // slot until the slot is applied, so its order holds.
    Entry e;
    ASSERT_TRUE(queue.peek(e));
    queue.pop();
    queue.applied(e.index, 1);
    queue.push(1, 12.0);
    double sent = 0.0;
    ASSERT_TRUE(queue.sentValue(1, sent));
    EXPECT_EQ(sent, 12.0);

    const auto out = drain(queue);
    ASSERT_EQ(out.size(), size_t(n - 1 + 2));
    for (uint32_t i = 1; i < n; ++i)
        ASSERT_EQ(out[i - 1], (std::pair<uint32_t, double>{0, double(i)}));
    std::map<uint32_t, double> slots{out[n - 1], out[n]};
    EXPECT_EQ(slots, (std::map<uint32_t, double>{{0, 5000.0}, {1, 12.0}}));
    EXPECT_TRUE(queue.isEmpty()) << "every value counted as applied";
    EXPECT_FALSE(queue.sentValue(0, sent));
    EXPECT_FALSE(queue.sentValue(1, sent));
    // Afterwards the ring takes values again.
    queue.push(1, 13.0);
    EXPECT_EQ(drain(queue), (std::vector<std::pair<uint32_t, double>>{{1, 13.0}}));
}

TEST(CAudioHostValueQueue, OverflowSlotsComeOutInTheOrderTheirParametersFirstWaited) {
    CAudioHostValueQueue queue;
    queue.reset(8);
    for (uint32_t i = 0; i < CAudioHostValueQueue::kCapacity; ++i)
        queue.push(0, double(i));
    // The ring is full: parameters 6, 2 and 4 wait in their slots, in that
    // order; later values of 6 replace its value without moving it back.
    queue.push(6, 1.0);
    queue.push(2, 2.0);
    queue.push(6, 3.0);
    queue.push(4, 4.0);
    queue.push(6, 5.0);
    auto out = drain(queue);
    ASSERT_EQ(out.size(), size_t(CAudioHostValueQueue::kCapacity) + 3);
    out.erase(out.begin(), out.begin() + CAudioHostValueQueue::kCapacity);
    EXPECT_EQ(out, (std::vector<std::pair<uint32_t, double>>{{6, 5.0}, {2, 2.0}, {4, 4.0}}));
    EXPECT_TRUE(queue.isEmpty());

    // Taken one at a time, between new values, the slots keep their order
    // too.
    for (uint32_t i = 0; i < CAudioHostValueQueue::kCapacity; ++i)
        queue.push(0, double(i));
    queue.push(5, 1.0);
    queue.push(3, 2.0);
    Entry e;
    while (queue.peek(e)) {
        queue.pop();
        queue.applied(e.index, 1);
    }
    // The ring has room again, but 5 and 3 keep to their slots.
    EXPECT_EQ(queue.nextOverflow(), 5);
    double value = 0.0;
    uint32_t count = 0;
    queue.takeOverflow(5, value, count);
    EXPECT_EQ(value, 1.0);
    queue.applied(5, count);
    queue.push(7, 3.0); // into the ring
    EXPECT_EQ(drain(queue), (std::vector<std::pair<uint32_t, double>>{{7, 3.0}, {3, 2.0}}))
        << "the ring first, then the slot still waiting";
}

// Producers and the reader on one processor: a producer is often
// preempted between claiming a ring cell and completing it, the reader then
// stops at that cell while the others fill the ring and overflow into their
// slots, and a slot must not be taken before the ring entries sent ahead of
// it. Several rounds, as each interleaving is a matter of chance.
TEST(CAudioHostValueQueue, ValuesFromSeveralThreadsAllArriveInEachThreadsOrder) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
    const auto pin = [&one] { pthread_setaffinity_np(pthread_self(), sizeof(one), &one); };
    cpu_set_t before;
    pthread_getaffinity_np(pthread_self(), sizeof(before), &before);
    for (int32_t round = 0; round < 2; ++round) {
        for (const bool onOneProcessor : {false, true}) {
            if (onOneProcessor)
                pin();
            CAudioHostValueQueue queue;
            constexpr uint32_t kThreads = 4;
            constexpr int32_t kValues = 20000;
            queue.reset(kThreads);
            std::vector<std::pair<uint32_t, double>> out;
            out.reserve(size_t(kThreads) * kValues);
            std::atomic<uint32_t> running{kThreads};
            std::vector<std::thread> producers;
            for (uint32_t t = 0; t < kThreads; ++t)
                producers.emplace_back([&, t] {
                    if (onOneProcessor)
                        pin();
                    for (int32_t i = 0; i < kValues; ++i)
                        queue.push(t, double(i));
                    running.fetch_sub(1);
                });
            // The reader takes values while the producers run.
            while (running.load() > 0 || !queue.isEmpty()) {
                const auto part = drain(queue);
                out.insert(out.end(), part.begin(), part.end());
            }
            for (auto& p : producers)
                p.join();
            pthread_setaffinity_np(pthread_self(), sizeof(before), &before);
            // Each thread's values never fall (a slot value written while
            // the reader takes it may be taken twice); its last one is the
            // last taken for it.
            std::map<uint32_t, double> last;
            int32_t outOfOrder = 0;
            for (const auto& [index, value] : out) {
                auto it = last.find(index);
                if (it != last.end() && value < it->second)
                    ++outOfOrder;
                last[index] = value;
            }
            EXPECT_EQ(outOfOrder, 0) << "round " << round << (onOneProcessor ? ", one processor" : "");
            for (uint32_t t = 0; t < kThreads; ++t)
                EXPECT_EQ(last[t], double(kValues - 1)) << "thread " << t;
        }
    }
}

} // namespace
} // namespace brm::c_audio_host_value_queue_test
