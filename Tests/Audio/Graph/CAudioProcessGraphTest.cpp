// Whole graphs of test processes: a container forwarding its input to gains
// and a pass-through whose outputs are summed and latency-aligned at a
// recorder, checked against a per-sample formula on the fast and the general
// path; reference counts after hand-on, consumption, prepare and destruction;
// producers running far ahead of their consumer; forwards fed from output
// port 1; steady pieces that allocate nothing; and a block cut into steps
// that queues into forward and output rings without growing them.
#include "Audio/Graph/CAudioProcessBase.h"

#include "../GraphTestProcesses.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Core/Base/CMemoryPool.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace brm::c_audio_process_graph_test {
namespace {

using test::ContainerProcess;
using test::Feeder;
using test::freeDescriptorCount;
using test::GainProcess;
using test::noise;
using test::PassThroughProcess;
using test::RecorderProcess;

// A heap that counts the blocks the context takes.
struct CountingHeap {
    static inline int allocations = 0;
    static void* allocate(size_t size) {
        ++allocations;
        return std::malloc(size);
    }
    static void* allocateZeroed(size_t count, size_t size) {
        ++allocations;
        return std::calloc(count, size);
    }
    static void* reallocate(void* block, size_t size) {
        ++allocations;
        return std::realloc(block, size);
    }
    static void release(void* block) { std::free(block); }
};
const fft::AllocatorTable kCountingHeap = {&CountingHeap::allocate, &CountingHeap::allocateZeroed,
                                           &CountingHeap::reallocate, &CountingHeap::release};

constexpr double kGain1 = 0.5;
constexpr double kGain2 = -1.25;
constexpr int32_t kLatency2 = 10;

// Feeder → container c, which forwards its port 0 to g1 (gain), g2 (gain,
// adding latency) and p (pass-through). r's port 0 sums g1 and g2 (g1
// delayed to g2's latency), its port 1 takes p (delayed as well); r2 takes p
// undelayed, sharing p's buffers with r.
struct TestGraph {
    TestGraph(CZEPTAContext& context, int32_t channels, bool general)
        : c(&context), g1(&context, kGain1), g2(&context, kGain2), p(&context), r(&context), r2(&context), in(c),
          channelCount(channels) {
        g2.addedLatency = kLatency2;
        c.connectInput(0, &g1, 0);
        c.connectInput(0, &g2, 0);
        c.connectInput(0, &p, 0);
        g1.addLink(&r, 0, 0);
        g2.addLink(&r, 0, 0);
        p.addLink(&r, 1, 0);
        p.addLink(&r2, 0, 0);
        c.children = {&g1, &g2, &p, &r, &r2};
        std::vector<Feeder::Channel> layout;
        for (int32_t k = 0; k < channels; ++k)
            layout.push_back({uint32_t(k), 0, 0});
        in.setLayout(44100.0, layout);
        c.generalPath = g1.generalPath = g2.generalPath = p.generalPath = r.generalPath = r2.generalPath = general;
    }
    ~TestGraph() {
        for (CAudioProcessBase* process : {static_cast<CAudioProcessBase*>(&c), static_cast<CAudioProcessBase*>(&g1),
                                           static_cast<CAudioProcessBase*>(&g2), static_cast<CAudioProcessBase*>(&p)})
            process->unlinkAll();
    }

    // Queues `frames` frames of every channel from `at` and runs the graph.
    void piece(const std::vector<std::vector<double>>& x, size_t at, int32_t frames) {
        for (int32_t k = 0; k < channelCount; ++k)
            in.push(uint32_t(k), x[k].data() + at, frames);
        c.processBlock();
    }

    ContainerProcess c;
    GainProcess g1;
    GainProcess g2;
    PassThroughProcess p;
    RecorderProcess r;
    RecorderProcess r2;
    Feeder in;
    int32_t channelCount;
};

TEST(ProcessGraph, SumsAndAlignedLatenciesFollowTheFormulaOnBothPaths) {
    const int32_t channels = 3;
    const int32_t pieces[] = {512, 100, 1, 300, 7, 512, 64, 3};
    std::vector<std::vector<double>> x;
    size_t total = 0;
    for (int32_t n : pieces)
        total += size_t(n);
    for (int32_t k = 0; k < channels; ++k)
        x.push_back(noise(total, 20 + k));

    std::vector<double> results[2][3];
    for (bool general : {false, true}) {
        CZEPTAContext context;
        const int32_t freeBefore = freeDescriptorCount(context);
        {
            TestGraph g(context, channels, general);
            size_t at = 0;
            for (int32_t n : pieces) {
                g.piece(x, at, n);
                at += size_t(n);
            }
            EXPECT_TRUE(g.g1.isFlat());
            EXPECT_FALSE(g.r.isFlat()); // port 0 sums two sources
            EXPECT_EQ(g.r.inputLatency(), uint32_t(kLatency2));
            EXPECT_EQ(g.r2.inputLatency(), 0u);
            for (int32_t k = 0; k < channels; ++k) {
                const std::vector<double>& sum = g.r.record[{0, uint32_t(k)}];
                const std::vector<double>& delayed = g.r.record[{1, uint32_t(k)}];
                const std::vector<double>& plain = g.r2.record[{0, uint32_t(k)}];
                ASSERT_EQ(sum.size(), total);
                ASSERT_EQ(delayed.size(), total);
                ASSERT_EQ(plain.size(), total);
                for (size_t t = 0; t < total; ++t) {
                    // Before any input the delay lines repeat the first sample.
                    const size_t early = t >= size_t(kLatency2) ? t - kLatency2 : 0;
                    ASSERT_EQ(sum[t], x[k][early] * kGain1 + x[k][t] * kGain2) << k << " " << t;
                    ASSERT_EQ(delayed[t], x[k][early]) << k << " " << t;
                    ASSERT_EQ(plain[t], x[k][t]) << k << " " << t;
                }
                results[general][k] = sum;
            }
        }
        EXPECT_EQ(freeDescriptorCount(context), freeBefore);
    }
    for (int32_t k = 0; k < channels; ++k)
        EXPECT_EQ(results[0][k], results[1][k]);
}

TEST(ProcessGraph, ReferenceCountsAfterHandOnConsumptionPrepareAndDestruction) {
    CZEPTAContext context;
    const int32_t freeBefore = freeDescriptorCount(context);
    {
        ContainerProcess c(&context);
        RecorderProcess a(&context);
        RecorderProcess b(&context);
        c.connectInput(0, &a, 0);
        c.connectInput(0, &b, 0);
        Feeder in(c);
        in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
        const std::vector<double> x0 = noise(64, 1);
        const std::vector<double> x1 = noise(64, 2);
        const CZEPTABufferRef r0 = in.push(0, x0);
        const CZEPTABufferRef r1 = in.push(1, x1);
        auto count = [&](CZEPTABufferRef r) { return context.descriptor(zeptaBufferIndex(r)).refCount; };

        ASSERT_TRUE(c.scheduleBlock());
        EXPECT_TRUE(c.isFlat());
        EXPECT_EQ(count(r0), 1u);
        EXPECT_TRUE(c.commitBlock());
        // Each forward holds one reference; the container's own is gone.
        EXPECT_EQ(count(r0), 2u);
        EXPECT_EQ(count(r1), 2u);
        EXPECT_EQ(freeDescriptorCount(context), freeBefore - 2);
        a.processBlock();
        EXPECT_EQ(count(r0), 1u);
        b.processBlock();
        EXPECT_EQ(freeDescriptorCount(context), freeBefore);
        EXPECT_EQ((a.record[{0, 0}]), x0);
        EXPECT_EQ((b.record[{0, 1}]), x1);

        // Queued at both children, then prepared away at one of them.
        const CZEPTABufferRef s0 = in.push(0, x1);
        in.push(1, x0);
        ASSERT_TRUE(c.scheduleBlock());
        EXPECT_TRUE(c.commitBlock());
        EXPECT_EQ(count(s0), 2u);
        a.prepare();
        EXPECT_EQ(count(s0), 1u);
        EXPECT_EQ(freeDescriptorCount(context), freeBefore - 2);
        in.push(0, x0);
        in.push(1, x1);
        c.unlinkAll();
        // b and the feeder's queue still hold buffers: destruction releases them.
    }
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
}

TEST(ProcessGraph, FortyOneFrameStepsBeforeTheConsumerRunsLoseNothing) {
    CZEPTAContext context;
    const int32_t freeBefore = freeDescriptorCount(context);
    {
        GainProcess g(&context, 2.0);
        RecorderProcess r(&context);
        g.addLink(&r, 0, 0);
        Feeder in(g);
        in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
        const std::vector<double> x = noise(40, 3);
        for (int32_t i = 0; i < 40; ++i) {
            in.push(0, &x[i], 1);
            in.push(1, &x[39 - i], 1);
        }
        g.processBlock();
        EXPECT_EQ(g.steps, 40);
        CAudioProcessSource* q = r.findPort(0)->sources[0];
        EXPECT_EQ(q->view.newestBlock->slot(0)->queuedNodes(), 40);
        r.processBlock();
        ASSERT_EQ((r.record[{0, 0}].size()), 40u);
        for (int32_t i = 0; i < 40; ++i) {
            EXPECT_EQ((r.record[{0, 0}][i]), 2.0 * x[i]);
            EXPECT_EQ((r.record[{0, 1}][i]), 2.0 * x[39 - i]);
        }
        g.unlinkAll();
    }
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
}

TEST(ProcessGraph, AForwardFedFromOutputPortOneDelivers) {
    CZEPTAContext context;
    PassThroughProcess p(&context);
    ContainerProcess c(&context);
    RecorderProcess r(&context);
    p.outputPort = 1;
    p.addLink(&c, 0, 1);
    c.connectInput(0, &r, 0);
    c.children = {&r};
    Feeder in(p);
    in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
    const std::vector<double> x0 = noise(96, 4);
    const std::vector<double> x1 = noise(96, 5);
    for (int32_t piece = 0; piece < 3; ++piece) {
        in.push(0, x0.data() + 32 * piece, 32);
        in.push(1, x1.data() + 32 * piece, 32);
        p.processBlock();
        c.processBlock();
    }
    const CAudioProcessPort* port = c.findPort(0);
    ASSERT_EQ(port->channelCount, 2);
    EXPECT_EQ(port->channels[1].channel, 1u);
    EXPECT_EQ(port->buffers[1]->channel, 17u);
    EXPECT_EQ((r.record[{0, 0}]), x0);
    EXPECT_EQ((r.record[{0, 1}]), x1);
    p.unlinkAll();
    c.unlinkAll();
}

TEST(ProcessGraph, SteadyPiecesAllocateNothing) {
    CountingHeap::allocations = 0;
    CZEPTAContext context(kCountingHeap);
    TestGraph g(context, 8, false);
    g.r.keep = false;
    g.r2.keep = false;
    std::vector<std::vector<double>> x;
    for (int32_t k = 0; k < 8; ++k)
        x.push_back(noise(512, 40 + k));
    for (int32_t i = 0; i < 8; ++i) // warm-up: layouts, delay-line chunks, buffers
        g.piece(x, 0, 512);
    const int heapBefore = CountingHeap::allocations;
    const int32_t freeBefore = freeDescriptorCount(context);
    const uint32_t headBefore = context.freeHead();
    const int32_t stepsBefore = g.r.steps;
    test::AllocCounter counter;
    for (int32_t i = 0; i < 16; ++i)
        g.piece(x, 0, 512);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(CountingHeap::allocations, heapBefore);
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
    EXPECT_EQ(context.freeHead(), headBefore);
    EXPECT_EQ(g.r.steps - stepsBefore, 16);
    EXPECT_FALSE(g.r.isFlat());
    EXPECT_TRUE(g.g1.isFlat());
    EXPECT_EQ(g.r.delayLines().count(), 8 * 2 + 1);
}

// Timed events cut a container's 64-frame host block at 16, 32 and 48: it
// hands four nodes on to its forward before the gain it feeds runs, and the
// gain, cut by them, queues four on its output ring before its reader runs.
// Both rings got room for a block's steps when they were set up: with the
// pool's spare ring chunks taken (every further chunk would come from the C
// heap), the cut block in real time takes nothing from the heap and the
// reader receives the block as sent.
TEST(ProcessGraph, ABlockCutIntoStepsQueuesIntoForwardAndOutputRingsAsSetUp) {
    constexpr int32_t kBlock = 64;
    CZEPTAContext context;
    CAudioEnv env;
    env.setMaxBlockSize(kBlock);
    ContainerProcess c(&context);
    GainProcess g(&context, 2.0);
    RecorderProcess r(&context);
    for (CAudioProcessBase* process : std::initializer_list<CAudioProcessBase*>{&c, &g, &r})
        process->setEnvironment(&env);
    c.connectInput(0, &g, 0);
    g.addLink(&r, 0, 0);
    Feeder in(c);
    in.setLayout(48000.0, {{0, 0, 0}, {1, 0, 0}});
    const std::vector<double> x = noise(size_t(kBlock) * 8, 11);
    for (uint32_t ch : {0u, 1u})
        r.record[{0u, ch}].reserve(x.size());
    int32_t sent = 0;
    bool flags[8] = {};
    int32_t flagsUsed = 0;
    // One block, cut where a timed event of the container falls; the gain
    // runs after the container, not as its child.
    auto block = [&](const std::vector<int32_t>& cuts, bool measured) -> size_t {
        const double start = c.time();
        for (int32_t cut : cuts)
            c.queueTimedFlag(start + cut / 48000.0, &flags[flagsUsed++]);
        for (uint32_t ch : {0u, 1u})
            in.push(ch, x.data() + sent, kBlock);
        sent += kBlock;
        CBackgroundWorker::RealtimeScope realtime(measured);
        test::AllocCounter counter;
        c.processBlock();
        g.processBlock();
        r.processBlock();
        return counter.count();
    };
    // Warm: uncut blocks, one cut into three steps, the kernel's buffers.
    block({}, false);
    block({}, false);
    block({16, 48}, false);
    std::vector<CZEPTABufferRef> held;
    for (int32_t i = 0; i < 16; ++i)
        held.push_back(context.acquireBuffer(kBlock * 8));
    for (CZEPTABufferRef b : held)
        context.releaseBuffer(b);

    const unsigned chunkClass = CMemoryPool::sizeClassOf(sizeof(CAudioProcessNodeChunk));
    std::vector<void*> taken;
    while (void* p = CMemoryPool::allocReserved(CMemoryPool::classBlockSize(chunkClass)))
        taken.push_back(p);
    const int32_t stepsBefore = g.steps;
    const size_t heapCalls = block({16, 32, 48}, true);
    for (void* p : taken)
        CMemoryPool::free(p);
    EXPECT_EQ(heapCalls, 0u);
    EXPECT_EQ(g.steps - stepsBefore, 4);
    for (uint32_t ch : {0u, 1u}) {
        ASSERT_EQ((r.record[{0u, ch}].size()), size_t(sent));
        for (int32_t i = 0; i < sent; ++i)
            ASSERT_EQ((r.record[{0u, ch}][size_t(i)]), 2.0 * x[size_t(i)]) << "channel " << ch << " frame " << i;
    }
    c.unlinkAll();
    g.unlinkAll();
}

} // namespace
} // namespace brm::c_audio_process_graph_test
