// The partitioned FFT convolver: the partition search, stage set-up, output
// against a long-double direct convolution (with the past extended by the
// first input sample), chunking invariance, refusals and allocation freedom.
#include "Audio/Kernels/CZEPTAConvolver.h"

#include "Audio/Kernels/CZEPTARealDftWorkspace.h"
#include "Core/Text/CErrorList.h"
#include "FFT/Vector/CpuDispatch.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace brm::czepta_convolver_test {
namespace {

// A heap that counts its calls.
struct CountingHeap {
    // Only allocate() adds to this count. It is static, so it runs on from test to test until one
    // sets it back to 0.
    static inline int allocations = 0;
    static void* allocate(size_t size) {
        ++allocations;
        return std::malloc(size);
    }
    static void* allocateZeroed(size_t count, size_t size) { return std::calloc(count, size); }
    static void* reallocate(void* block, size_t size) { return std::realloc(block, size); }
    static void release(void* block) { std::free(block); }
};
const fft::AllocatorTable kCountingHeap = {&CountingHeap::allocate, &CountingHeap::allocateZeroed,
                                           &CountingHeap::reallocate, &CountingHeap::release};

// An impulse response held in buffers of a context, cut into pieces.
class Chain {
public:
    // Copies h into context buffers of at most pieceLength samples and links them in order. 8192
    // samples at 3000 give pieces of 3000, 3000 and 2192. The default of 65535 is the longest
    // piece init() accepts.
    Chain(CZEPTAContext& context, const std::vector<double>& h, int32_t pieceLength = 65535) : m_context(context) {
        m_chain.total = static_cast<uint32_t>(h.size());
        m_pieces.reserve(h.size() / pieceLength + 1);
        CZEPTASampleChainPiece* last = nullptr;
        for (size_t at = 0; at < h.size(); at += pieceLength) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(pieceLength, h.size() - at));
            CZEPTABufferRef ref = context.acquireBuffer(n * 8);
            std::memcpy(context.samples(ref), h.data() + at, n * 8);
            m_pieces.push_back({&context, ref, n, nullptr});
        }
        // Linked in a second pass, once no push_back can move the elements: the chain holds plain
        // pointers into m_pieces.
        for (CZEPTASampleChainPiece& p : m_pieces) {
            if (last)
                last->next = &p;
            else
                m_chain.head = &p;
            last = &p;
        }
    }
    // Hands every buffer back through m_context, so the context has to outlive the Chain. The
    // tests declare the context first for that reason.
    ~Chain() {
        for (CZEPTASampleChainPiece& p : m_pieces)
            m_context.releaseBuffer(p.ref);
    }
    const CZEPTASampleChain& chain() const { return m_chain; }
    // The writable form lets a test set a total that disagrees with the pieces.
    CZEPTASampleChain& chain() { return m_chain; }

private:
    CZEPTAContext& m_context;
    std::vector<CZEPTASampleChainPiece> m_pieces;
    CZEPTASampleChain m_chain;
};

// A linear congruential generator modulo 2^32, so a seed gives the same signal on every run. The
// upper 24 bits divided by 2^24 lie in [0, 1), which makes the samples lie in [-0.5, 0.5), each
// exact in a double.
std::vector<double> noise(size_t n, uint32_t seed) {
    std::vector<double> v(n);
    for (double& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    }
    return v;
}

// y(n) = sum_m h(m) x(n - B - m), x(i) = x(0) for i < 0.
std::vector<double> directConvolution(const std::vector<double>& h, const std::vector<double>& x, int32_t b) {
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        long double sum = 0;
        for (size_t m = 0; m < h.size(); ++m) {
            // Signed arithmetic, because the index goes below zero at the start: with b = 32, n =
            // 40 and m = 10 it is -2, and x[0] is read instead.
            const int64_t i = static_cast<int64_t>(n) - b - static_cast<int64_t>(m);
            sum += static_cast<long double>(h[m]) * (i < 0 ? x[0] : x[static_cast<size_t>(i)]);
        }
        y[n] = static_cast<double>(sum);
    }
    return y;
}

// Runs x through the convolver in pieces of the given lengths (cycled).
std::vector<double> run(CZEPTAContext& context, CZEPTAConvolver& convolver, const std::vector<double>& x,
                        const std::vector<int32_t>& pieces) {
    const int32_t total = static_cast<int32_t>(x.size());
    // References carry a 20-bit byte offset: long signals pass piece by
    // piece through buffers of one piece.
    const int32_t longest = std::min(total, *std::max_element(pieces.begin(), pieces.end()));
    // Both buffers are reused for every piece, so the convolver has to keep whatever input it
    // still needs after process() returns.
    CZEPTABufferRef pin = context.acquireBuffer(longest * 8);
    CZEPTABufferRef pout = context.acquireBuffer(longest * 8);
    std::vector<double> y(x.size());
    size_t piece = 0;
    for (int32_t at = 0; at < total;) {
        // The last piece is cut to what is left: 6000 samples in {128, 77} make 29 full pairs
        // (5945) and a final piece of 55. Lengths must be positive or the loop would not advance.
        const int32_t n = std::min(pieces[piece++ % pieces.size()], total - at);
        std::memcpy(context.samples(pin), x.data() + at, n * 8);
        // A value far from any real output: it shows up if process() adds to the buffer or skips
        // samples, and it stays there when there is no stage to write.
        std::fill(context.samples(pout), context.samples(pout) + n, 12345.0);
        convolver.process(pin, pout, n);
        std::memcpy(y.data() + at, context.samples(pout), n * 8);
        at += n;
    }
    context.releaseBuffer(pin);
    context.releaseBuffer(pout);
    return y;
}

// The output is at most this sum times the largest input magnitude, so rounding errors scale with
// it. The tests multiply it by a small factor to get their tolerance.
double sumAbs(const std::vector<double>& h) {
    double s = 0;
    for (double v : h)
        s += std::fabs(v);
    return s;
}

// Unpacks the flat plan of (size code, partition count) pairs. The size is 2^(code + 5): code 0
// stands for 32, code 4 for 512 and code 8 for 8192.
std::vector<std::pair<int32_t, uint32_t>> planOf(CZEPTAConvolver& c) {
    std::vector<std::pair<int32_t, uint32_t>> plan;
    for (int32_t i = 0; i + 1 < c.bestPlanLength(); i += 2)
        plan.push_back({1 << (c.bestPlan()[i] + 5), c.bestPlan()[i + 1]});
    return plan;
}

using Plan = std::vector<std::pair<int32_t, uint32_t>>;

// The partitions of a plan together cover the response: 3 * 512 + 3 * 2048 + 12 * 8192 = 105984
// for 100000 taps, where 11 large ones would reach only 97792. In these rows a later stage of size
// S starts at tap S - B: 2048 at 1536 and 8192 at 7680 for B = 512.
TEST(ConvolverPlan, CostModelChoosesTheKnownPlans) {
    const struct {
        int32_t b;
        uint32_t length;
        Plan plan;
    } cases[] = {
        {512, 1000, {{512, 2}}},
        {512, 8192, {{512, 3}, {2048, 3}, {8192, 1}}},
        {512, 100000, {{512, 3}, {2048, 3}, {8192, 12}}},
        {1024, 1000, {{1024, 1}}},
        {1024, 8192, {{1024, 7}, {8192, 1}}},
        {1024, 100000, {{1024, 7}, {8192, 12}}},
        {8192, 100000, {{8192, 1}, {16384, 6}}},
        {16384, 100000, {{16384, 7}}},
        {32, 100, {{32, 4}}},
    };
    // One object serves all rows, so each choosePlan() call must fully replace the plan before it.
    CZEPTAConvolver c;
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "B " << t.b << " length " << t.length);
        EXPECT_EQ(c.choosePlan(t.b, t.length), static_cast<int32_t>(t.plan.size()));
        EXPECT_EQ(planOf(c), t.plan);
    }
    // Plan length 0 means there is nothing to run: first for an empty response, then for a block
    // below 32, the smallest size a code can express.
    EXPECT_EQ(c.choosePlan(512, 0), 0);
    EXPECT_EQ(c.choosePlan(16, 100), 0);
}

TEST(ConvolverInit, BuildsOneStagePerPlanEntry) {
    CZEPTAContext context;
    // Pieces of 3000 do not line up with any partition size, so partitions have to be gathered
    // across piece borders.
    Chain chain(context, noise(8192, 7), 3000);
    CZEPTAConvolver c;
    ASSERT_EQ(c.init(&context, 512, chain.chain()), nullptr);
    ASSERT_EQ(c.stageCount(), 3);
    const int32_t sizes[] = {512, 2048, 8192}, counts[] = {3, 3, 1};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.stage(i)->size(), sizes[i]);
        EXPECT_EQ(c.stage(i)->count(), counts[i]);
        EXPECT_EQ(c.stage(i)->isFirst(), i == 0);
        // The transform is twice the partition size, 1024 for 512, which leaves room for a block
        // and its overlap.
        EXPECT_EQ(c.stage(i)->plan()->n, 2 * sizes[i]);
        // Two frames per partition and three more: 9, 9 and 5 for counts of 3, 3 and 1.
        EXPECT_EQ(c.stage(i)->frameCount(), 2 * counts[i] + 3);
    }
    EXPECT_EQ(c.blockLength(), 512);
}

// The plan follows the samples the pieces really hold: a total far beyond
// them gives the stages of those samples (not thousands of partitions of
// zeros), and the output is the convolution with the response they hold.
TEST(ConvolverInit, PlansFromTheSamplesThePiecesHold) {
    CZEPTAContext context;
    const std::vector<double> h = noise(100, 21);
    Chain chain(context, h, 60);
    // Overstates the 100 samples held. Planning from this number would need over 12000 partitions
    // of 8192.
    chain.chain().total = 100000000u;
    CZEPTAConvolver c;
    ASSERT_EQ(c.init(&context, 32, chain.chain()), nullptr);
    // The same plan as for a true length of 100: three partitions of 32 would cover only 96.
    EXPECT_EQ(planOf(c), (Plan{{32, 4}}));
    ASSERT_EQ(c.stageCount(), 1);
    EXPECT_EQ(c.stage(0)->count(), 4);
    std::vector<double> x = noise(400, 8);
    x[0] = -0.5;
    const std::vector<double> y = run(context, c, x, {32});
    const std::vector<double> ref = directConvolution(h, x, 32);
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR(y[n], ref[n], 1e-14 * sumAbs(h)) << n;
}

TEST(ConvolverInit, RefusesBadArguments) {
    CZEPTAContext context;
    Chain chain(context, noise(100, 3));
    CZEPTAConvolver c;
    // Refused in turn: not positive (0, -512), below 32 (16), not a power of two (31, 48, 1000)
    // and above 16384 (32768).
    for (int32_t b : {0, -512, 16, 31, 48, 1000, 32768}) {
        SCOPED_TRACE(b);
        CError error = c.init(&context, b, chain.chain());
        ASSERT_NE(error, nullptr);
        error.drop();
        // A refused init() leaves no stages behind.
        EXPECT_EQ(c.stageCount(), 0);
    }
    CError error = c.init(nullptr, 512, chain.chain());
    ASSERT_NE(error, nullptr);
    error.drop();

    // A piece longer than 65535 samples, a piece reaching past its buffer,
    // a piece of another context.
    CZEPTABufferRef big = context.acquireBuffer(70000 * 8);
    // One sample over the limit, yet well inside the buffer of 70000, so the count alone is the
    // reason for refusal.
    CZEPTASampleChainPiece piece{&context, big, 65536, nullptr};
    CZEPTASampleChain bad{65536, &piece};
    error = c.init(&context, 512, bad);
    ASSERT_NE(error, nullptr);
    error.drop();
    piece.count = 100;
    // The byte offset sits above the low 12 bits of a reference: one sample is 8 * 4096 = 32768,
    // and eight of them move the start by 64 bytes.
    piece.ref = chain.chain().head->ref + 8u * 32768u; // 8 samples in: 108 > 100
    bad.total = 100;
    error = c.init(&context, 512, bad);
    ASSERT_NE(error, nullptr);
    error.drop();
    CZEPTAContext other;
    piece.ref = big;
    // The reference is valid in context and the count fits, so only the owner named by the piece
    // is wrong.
    piece.context = &other;
    error = c.init(&context, 512, bad);
    ASSERT_NE(error, nullptr);
    error.drop();
    EXPECT_EQ(c.stageCount(), 0);
    context.releaseBuffer(big);

    // Still usable afterwards.
    EXPECT_EQ(c.init(&context, 512, chain.chain()), nullptr);
    EXPECT_EQ(c.stageCount(), 1);
}

// An empty response is a success and not an error: init() returns null, and process() then returns
// without touching the output.
TEST(ConvolverInit, EmptyResponseGivesNoStagesAndLeavesOutputAlone) {
    CZEPTAContext context;
    CZEPTASampleChain empty;
    CZEPTAConvolver c;
    ASSERT_EQ(c.init(&context, 512, empty), nullptr);
    EXPECT_EQ(c.stageCount(), 0);
    // 600 samples go past one block of 512, so a block border is crossed too.
    const std::vector<double> y = run(context, c, noise(600, 1), {600});
    for (double v : y)
        ASSERT_EQ(v, 12345.0);
}

// One row of the comparison below; b is also the piece length that the input is fed in.
struct ConvolutionCase {
    int32_t b;
    int32_t taps;
    int32_t pieceLength; // of the response chain
    int32_t samples;
};

TEST(ConvolverOutput, MatchesDirectConvolutionWithConstantPast) {
    // In the last row the output index ends at 1599, so taps from 1088 on (1599 - 512 = 1087) only
    // ever meet x[0]. The large stages must supply that share before they have filled a single
    // block of real input.
    const ConvolutionCase cases[] = {
        {32, 100, 65535, 700},     // 32 x 4
        {512, 1000, 300, 3000},    // 512 x 2, response in pieces
        {256, 5000, 65535, 12000}, // several stages
        {1024, 300, 65535, 4000},  // shorter than one partition
        {512, 70000, 65535, 1600}, // two chain pieces, large stages still seeding
    };
    for (const ConvolutionCase& t : cases) {
        SCOPED_TRACE(testing::Message() << "B " << t.b << " taps " << t.taps);
        CZEPTAContext context;
        const std::vector<double> h = noise(t.taps, 11 + t.taps);
        std::vector<double> x = noise(t.samples, 5 + t.b);
        x[0] = 0.75; // a clear constant past
        Chain chain(context, h, t.pieceLength);
        CZEPTAConvolver c;
        ASSERT_EQ(c.init(&context, t.b, chain.chain()), nullptr);
        const std::vector<double> y = run(context, c, x, {t.b});
        const std::vector<double> ref = directConvolution(h, x, t.b);
        const double tolerance = 1e-14 * sumAbs(h);
        for (size_t n = 0; n < y.size(); ++n)
            ASSERT_NEAR(y[n], ref[n], tolerance) << n;
    }
}

TEST(ConvolverOutput, EveryProcessorLevelMatchesTheDirectConvolution) {
    const std::vector<double> h = noise(3000, 31);
    std::vector<double> x = noise(6000, 32);
    const std::vector<double> ref = directConvolution(h, x, 128);
    // The dispatch level is global to the process, so it is kept here and put back after the loop
    // for the tests that follow.
    const int32_t saved = fft::cpuDispatchLevel();
    for (int32_t level = 0; level < fft::kCpuLevelCount; ++level) {
        // A level that cannot be forced on this processor is skipped.
        if (!fft::forceCpuDispatchLevelForTest(level))
            continue;
        SCOPED_TRACE(level);
        CZEPTAContext context; // plans are built at the level that runs them
        Chain chain(context, h);
        CZEPTAConvolver c;
        ASSERT_EQ(c.init(&context, 128, chain.chain()), nullptr);
        // Alternating 128 and 77 shifts the pieces against the block borders, so blocks are filled
        // and emptied in parts.
        const std::vector<double> y = run(context, c, x, {128, 77});
        for (size_t n = 0; n < y.size(); ++n)
            ASSERT_NEAR(y[n], ref[n], 1e-14 * sumAbs(h)) << n;
    }
    fft::forceCpuDispatchLevelForTest(saved);
}

TEST(ConvolverOutput, UnitImpulseDelaysByBAndHoldsTheFirstSample) {
    CZEPTAContext context;
    Chain chain(context, {1.0});
    CZEPTAConvolver c;
    ASSERT_EQ(c.init(&context, 512, chain.chain()), nullptr);
    ASSERT_EQ(c.stageCount(), 1);
    std::vector<double> x = noise(2000, 99);
    const std::vector<double> y = run(context, c, x, {512});
    // For n = 511 the output is still x[0], and n = 512 gives x[0] again as the first delayed
    // sample. The tolerance is about 18 units in the last place of a value just under 0.5.
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR(y[n], n < 512 ? x[0] : x[n - 512], 1e-15) << n;
}

// With a past equal to the first sample, every tap sees the same value from n = 0 on, so there is
// no fade-in: the output is the constant times the sum of the taps.
TEST(ConvolverOutput, ConstantInputGivesConstantOutputFromTheStart) {
    CZEPTAContext context;
    const std::vector<double> h = noise(9000, 4);
    long double sum = 0;
    for (double v : h)
        sum += v;
    Chain chain(context, h);
    CZEPTAConvolver c;
    ASSERT_EQ(c.init(&context, 512, chain.chain()), nullptr);
    ASSERT_EQ(c.stageCount(), 3);
    const double constant = -1.25;
    // 20000 samples run through more than two periods of the 8192 stage, so both the seeded past
    // and the real input that replaces it are checked.
    const std::vector<double> y = run(context, c, std::vector<double>(20000, constant), {512});
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR(y[n], static_cast<double>(sum * constant), 1e-12 * sumAbs(h)) << n;
}

// Compares for exact equality, not within a tolerance: the transforms and the order of the
// additions must depend on the sample position alone, never on how the calls are cut.
TEST(ConvolverOutput, PieceLengthsDoNotChangeTheOutput) {
    const std::vector<double> h = noise(9000, 21);
    const std::vector<double> x = noise(20000, 8);
    // Each call builds its own context and convolver, so no history passes from one run to the
    // next. EXPECT is used because ASSERT needs a function that returns void.
    auto render = [&](const std::vector<int32_t>& pieces) {
        CZEPTAContext context;
        Chain chain(context, h);
        CZEPTAConvolver c;
        EXPECT_EQ(c.init(&context, 512, chain.chain()), nullptr);
        return run(context, c, x, pieces);
    };
    const std::vector<double> whole = render({20000});
    for (const std::vector<int32_t>& pieces :
         {std::vector<int32_t>{512}, std::vector<int32_t>{7}, std::vector<int32_t>{1, 511, 300, 724, 2049},
          std::vector<int32_t>{1000, 1}}) {
        SCOPED_TRACE(pieces.size());
        EXPECT_EQ(render(pieces), whole);
    }
    // One-sample pieces over the first periods of every stage.
    const std::vector<double> head(x.begin(), x.begin() + 9000);
    CZEPTAContext context;
    Chain chain(context, h);
    CZEPTAConvolver c;
    ASSERT_EQ(c.init(&context, 512, chain.chain()), nullptr);
    const std::vector<double> single = run(context, c, head, {1});
    // Later input cannot change earlier output, so the short run must equal the first 9000 samples
    // of the long one.
    EXPECT_TRUE(std::equal(single.begin(), single.end(), whole.begin()));
}

TEST(ConvolverRuntime, AllocatesNothingAndRecyclesEverything) {
    CountingHeap::allocations = 0;
    CZEPTAContext context(kCountingHeap);
    Chain chain(context, noise(100000, 17));
    CZEPTAConvolver c;
    ASSERT_EQ(c.init(&context, 512, chain.chain()), nullptr);
    ASSERT_EQ(c.stageCount(), 3);
    CZEPTABufferRef in = context.acquireBuffer(512 * 8);
    CZEPTABufferRef out = context.acquireBuffer(512 * 8);
    std::fill(context.samples(in), context.samples(in) + 512, 0.5);
    // Both marks are taken after init() and after the test's own buffers, so that only the work of
    // process() falls between them and the checks.
    const int heapBefore = CountingHeap::allocations;
    const uint32_t headBefore = context.freeHead();
    test::AllocCounter counter;
    for (int i = 0; i < 40; ++i) // over two periods of the 8192 stage
        c.process(in, out, 512);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(CountingHeap::allocations, heapBefore);
    // An unchanged head of the free list shows that buffers taken during processing were given
    // back.
    EXPECT_EQ(context.freeHead(), headBefore);
    // Still 2 * count + 3 for counts of 3, 3 and 12: the stages did not add frames while running.
    const int32_t frames[] = {3 * 2 + 3, 3 * 2 + 3, 12 * 2 + 3};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(c.stage(i)->frameCount(), frames[i]);
    context.releaseBuffer(in);
    context.releaseBuffer(out);
}

TEST(ConvolverRuntime, PlansGoBackToThePoolAndServeTheNextConvolver) {
    CZEPTAContext context;
    Chain chain(context, noise(8192, 2));
    // Gives a view of the pool of idle plans that the convolvers of this context draw from.
    CZEPTARealDftWorkspace* w = acquireRealDftWorkspace(&context);
    {
        CZEPTAConvolver c;
        ASSERT_EQ(c.init(&context, 512, chain.chain()), nullptr);
        EXPECT_EQ(w->idleCount(10), 0);
    }
    // The index is the base-2 logarithm of the transform length: 10, 12 and 14 are 1024, 4096 and
    // 16384, twice the stage sizes. The destructor at the end of the block has returned one plan
    // of each.
    EXPECT_EQ(w->idleCount(10), 1);
    EXPECT_EQ(w->idleCount(12), 1);
    EXPECT_EQ(w->idleCount(14), 1);
    CZEPTAConvolver again;
    ASSERT_EQ(again.init(&context, 512, chain.chain()), nullptr);
    // Zero again means the second init() took the idle plans; had it built new ones, the counts
    // would have stayed at 1.
    EXPECT_EQ(w->idleCount(10), 0);
    EXPECT_EQ(w->idleCount(12), 0);
    EXPECT_EQ(w->idleCount(14), 0);
}

} // namespace
} // namespace brm::czepta_convolver_test
