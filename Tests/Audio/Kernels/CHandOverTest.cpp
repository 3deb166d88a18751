// The hand-over of prepared objects: built on a preparing thread, adopted by
// the audio thread at a block boundary, deleted on the background worker
// after the audio thread retired them; the audio thread's blocks take
// nothing from the C heap and give nothing back. A second publish replaces
// a waiting object (deleted by the publisher), a hand-over without a release
// job refuses retirement, and its destruction deletes what still waits.
#include "Audio/Kernels/CHandOver.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brm::c_hand_over_test {
namespace {

// What happened to each prepared object, and on which thread.
struct Record {
    std::thread::id madeOn, adoptedOn, deletedOn;
    int32_t adoptedAtBlock = -1;
    bool deleted = false;
};

std::mutex s_recordsLock;
std::vector<Record> s_records;

struct Prepared {
    explicit Prepared(int32_t i) : index(i), samples(4096, double(i)) {
        std::lock_guard<std::mutex> hold(s_recordsLock);
        if (s_records.size() <= size_t(i))
            s_records.resize(size_t(i) + 1);
        s_records[size_t(i)].madeOn = std::this_thread::get_id();
    }
    ~Prepared() {
        std::lock_guard<std::mutex> hold(s_recordsLock);
        s_records[size_t(index)].deletedOn = std::this_thread::get_id();
        s_records[size_t(index)].deleted = true;
    }
    int32_t index;
    std::vector<double> samples;
};

Record recordOf(int32_t i) {
    std::lock_guard<std::mutex> hold(s_recordsLock);
    return s_records[size_t(i)];
}

// Waits for the other thread: up to a minute, as a loaded machine may run it late.
bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> hold(s_recordsLock);
        s_records.clear();
    }
};

TEST_F(HandOverTest, PreparedOffTheAudioThreadAdoptedAtABlockBoundaryDeletedOnTheWorker) {
    constexpr int32_t kObjects = 6;
    auto handOver = std::make_unique<CHandOver<Prepared>>();
    ASSERT_TRUE(handOver->hasJob());
    std::atomic<bool> stop{false};
    std::atomic<int32_t> adopted{0};
    size_t audioAllocations = 0, audioReleases = 0;
    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        CBackgroundWorker::RealtimeScope scope(true);
        Prepared* live = nullptr;
        std::vector<Prepared*> keep; // refused retirements, tried again
        keep.reserve(kObjects);
        double sum = 0.0;
        test::AllocCounter counter;
        for (int32_t block = 0; !stop.load() || live != nullptr || !keep.empty(); ++block) {
            // The block boundary.
            if (Prepared* next = handOver->adopt()) {
                {
                    // Bookkeeping of the test, outside the counted work.
                    const size_t a = counter.count(), r = counter.releases();
                    std::lock_guard<std::mutex> hold(s_recordsLock);
                    s_records[size_t(next->index)].adoptedOn = std::this_thread::get_id();
                    s_records[size_t(next->index)].adoptedAtBlock = block;
                    audioAllocations += counter.count() - a;
                    audioReleases += counter.releases() - r;
                }
                if (live != nullptr)
                    keep.push_back(live);
                live = next;
                adopted.fetch_add(1);
            }
            if (stop.load() && live != nullptr) {
                keep.push_back(live);
                live = nullptr;
            }
            for (size_t k = 0; k < keep.size();) {
                if (handOver->retire(keep[k])) {
                    keep[k] = keep.back();
                    keep.pop_back();
                } else {
                    ++k;
                }
            }
            // The block's work: the adopted object runs.
            if (live != nullptr)
                for (double v : live->samples)
                    sum += v;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        audioAllocations += counter.count();
        audioReleases += counter.releases();
        EXPECT_GE(sum, 0.0);
    });
    for (int32_t i = 0; i < kObjects; ++i) {
        handOver->publish(new Prepared(i));
        ASSERT_TRUE(waitUntil([&] { return adopted.load() == i + 1; })) << i;
    }
    stop.store(true);
    audio.join();
    ASSERT_TRUE(waitUntil([&] {
        for (int32_t i = 0; i < kObjects; ++i)
            if (!recordOf(i).deleted)
                return false;
        return true;
    }));
    int32_t previousBlock = -1;
    for (int32_t i = 0; i < kObjects; ++i) {
        SCOPED_TRACE(i);
        const Record r = recordOf(i);
        EXPECT_EQ(r.madeOn, std::this_thread::get_id());
        EXPECT_EQ(r.adoptedOn, audioThread);
        EXPECT_GT(r.adoptedAtBlock, previousBlock);
        previousBlock = r.adoptedAtBlock;
        EXPECT_NE(r.deletedOn, audioThread);
        EXPECT_NE(r.deletedOn, std::this_thread::get_id()) << "deleted on the worker";
    }
    EXPECT_EQ(audioAllocations, 0u);
    EXPECT_EQ(audioReleases, 0u);
    handOver.reset();
}

TEST_F(HandOverTest, ANewerPublishReplacesTheWaitingOneAndWhatIsLeftIsDeletedWithTheHandOver) {
    {
        CHandOver<Prepared> handOver;
        handOver.publish(new Prepared(0));
        handOver.publish(new Prepared(1));
        EXPECT_TRUE(recordOf(0).deleted) << "replaced before it was adopted";
        EXPECT_EQ(recordOf(0).deletedOn, std::this_thread::get_id());
        Prepared* taken = handOver.adopt();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->index, 1);
        EXPECT_EQ(handOver.adopt(), nullptr);
        EXPECT_TRUE(handOver.retire(nullptr));
        delete taken;
        handOver.publish(new Prepared(2));
    }
    EXPECT_TRUE(recordOf(2).deleted) << "waiting when the hand-over went";

    // The worker's table full: no job, so retirement is refused and the
    // caller keeps the object.
    struct Idle final : CBackgroundJob {
        void run() override {}
    };
    std::vector<Idle*> fillers;
    for (;;) {
        auto* job = new Idle;
        if (!CBackgroundWorker::add(job)) {
            delete job;
            break;
        }
        fillers.push_back(job);
    }
    {
        CHandOver<Prepared> handOver;
        EXPECT_FALSE(handOver.hasJob());
        auto* kept = new Prepared(3);
        EXPECT_FALSE(handOver.retire(kept));
        EXPECT_FALSE(recordOf(3).deleted);
        delete kept;
    }
    for (Idle* job : fillers)
        CBackgroundWorker::release(job);
}

} // namespace
} // namespace brm::c_hand_over_test
