// The real-DFT workspace (plan pool per order, plan records and their
// buffers) and the spectrum and real-FFT kernels, run through a kernel
// context and checked against textbook complex products and a long-double
// DFT.
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/CZEPTARealDftWorkspace.h"
#include "Audio/Kernels/ZEPTARealDftKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brm::zepta_real_dft_kernels_test {
namespace {

// A heap that can be told to refuse.
struct RefusingHeap {
    // Shared by the whole process and not reset between tests, so a test that uses this heap sets
    // it before creating its context.
    static inline bool refuse = false;
    // Refusal applies to plain allocation alone; zeroed allocation and reallocation keep working
    // while the flag is set.
    static void* allocate(size_t size) { return refuse ? nullptr : std::malloc(size); }
    static void* allocateZeroed(size_t count, size_t size) { return std::calloc(count, size); }
    static void* reallocate(void* block, size_t size) { return std::realloc(block, size); }
    static void release(void* block) { std::free(block); }
};
// Filled by position, so the order here must match the fields of AllocatorTable.
const fft::AllocatorTable kRefusingHeap = {&RefusingHeap::allocate, &RefusingHeap::allocateZeroed,
                                           &RefusingHeap::reallocate, &RefusingHeap::release};

// A buffer of the context filled from `values`.
CZEPTABufferRef makeBuffer(CZEPTAContext& context, const std::vector<double>& values) {
    // The size is in bytes. The caller owns the acquired reference and has to release it.
    CZEPTABufferRef ref = context.acquireBuffer(static_cast<int32_t>(values.size() * 8));
    std::memcpy(context.samples(ref), values.data(), values.size() * 8);
    return ref;
}

// Returns a copy, so a whole buffer can be compared with an expected vector in one assertion. `n`
// must not exceed the samples the buffer holds.
std::vector<double> contents(CZEPTAContext& context, CZEPTABufferRef ref, size_t n) {
    const double* p = context.samples(ref);
    return std::vector<double>(p, p + n);
}

// Descriptors not on the free list.
int32_t buffersInUse(const CZEPTAContext& context) {
    int32_t free = 0;
    // A free descriptor has no users, and its refCount field holds the index of the next free one
    // instead. The walk follows those links to the end marker, and what it does not reach is in
    // use.
    for (uint32_t i = context.freeHead(); i != CZEPTAContext::kFreeListEnd; i = context.descriptor(i).refCount)
        ++free;
    return CZEPTAContext::kBufferCount - free;
}

// --- Workspace and plans ----------------------------------------------------

TEST(RealDftWorkspace, IsCreatedOnceUnderItsKey) {
    CZEPTAContext context;
    // A new context has no workspace; the first acquire creates it.
    EXPECT_EQ(context.findWorkspace(CZEPTAContext::kRealDftWorkspaceKey), nullptr);
    CZEPTARealDftWorkspace* w = acquireRealDftWorkspace(&context);
    ASSERT_NE(w, nullptr);
    // The literal pins the value of the key, so changing the constant fails here.
    EXPECT_EQ(context.findWorkspace(0xDFDF), w);
    EXPECT_EQ(acquireRealDftWorkspace(&context), w);
    EXPECT_EQ(w->context(), &context);
    EXPECT_EQ(acquireRealDftWorkspace(nullptr), nullptr);
}

TEST(RealDftWorkspace, PlansArePooledLastInFirstOutPerOrder) {
    CZEPTAContext context;
    CZEPTARealDftWorkspace* w = acquireRealDftWorkspace(&context);
    // With nothing returned in between, two takes of the same order must yield two separate
    // records.
    CZEPTARealDftPlan* a = w->takePlan(10);
    CZEPTARealDftPlan* b = w->takePlan(10);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    w->returnPlan(a);
    w->returnPlan(b);
    EXPECT_EQ(w->idleCount(10), 2);
    EXPECT_EQ(w->idleCount(9), 0);
    CZEPTARealDftPlan* other = w->takePlan(9); // another order does not take them
    EXPECT_NE(other, a);
    EXPECT_NE(other, b);
    w->returnPlan(other);
    // b was returned last and comes out first, then a. The order-9 take and return in between must
    // not have disturbed this pool.
    EXPECT_EQ(w->takePlan(10), b);
    EXPECT_EQ(w->takePlan(10), a);
    // Back in the pool, so that the workspace owns both again when it is destroyed with the
    // context.
    w->returnPlan(a);
    w->returnPlan(b);
}

TEST(RealDftWorkspace, PlanFieldsAndAlignedSpec) {
    CZEPTAContext context;
    CZEPTARealDftWorkspace* w = acquireRealDftWorkspace(&context);
    for (int32_t q : {1, 5, 6, 7, 11, 15, 16}) { // 16: the first order of the large-order engine
        SCOPED_TRACE(q);
        CZEPTARealDftPlan* plan = w->takePlan(q);
        ASSERT_NE(plan, nullptr);
        EXPECT_EQ(plan->context, &context);
        EXPECT_EQ(plan->order, q);
        EXPECT_EQ(plan->n, 1 << q);
        // Exact equality is fine because the reciprocal of a power of two has no rounding: order 5
        // gives n = 32 and 0.03125.
        EXPECT_EQ(plan->invN, 1.0 / (1 << q));
        // The comparison is by descriptor index, so it does not demand that the two references are
        // equal as a whole.
        EXPECT_EQ(zeptaBufferIndex(plan->specRef), zeptaBufferIndex(plan->specHolder.ref()));
        // The data address itself must be a multiple of 32, not merely an offset inside the block.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(context.bufferData(plan->specRef)) % 32, 0u);
        EXPECT_FALSE(plan->workHolder.isNone());
        // the plan record's own buffers hold one count each; specRef adds none
        EXPECT_EQ(context.descriptor(zeptaBufferIndex(plan->specRef)).refCount, 1u);
        w->returnPlan(plan);
    }
}

TEST(RealDftWorkspace, PlanTakingFailsCleanly) {
    RefusingHeap::refuse = false;
    // Context and workspace are created while the heap still cooperates, so the later refusal hits
    // the plan's own allocations.
    CZEPTAContext context(kRefusingHeap);
    CZEPTARealDftWorkspace* w = acquireRealDftWorkspace(&context);
    EXPECT_EQ(w->takePlan(0), nullptr);
    EXPECT_EQ(w->takePlan(29), nullptr);
    EXPECT_EQ(buffersInUse(context), 0); // nothing left behind
    RefusingHeap::refuse = true;
    EXPECT_EQ(w->takePlan(12), nullptr); // no memory for the buffers
    RefusingHeap::refuse = false;
    // A descriptor taken before the allocation failed must be back on the free list as well.
    EXPECT_EQ(buffersInUse(context), 0);
    // The same order works once memory is available again, so the failed attempt leaves no broken
    // plan in the pool.
    CZEPTARealDftPlan* plan = w->takePlan(12);
    ASSERT_NE(plan, nullptr);
    w->returnPlan(plan);
}

TEST(RealDftWorkspace, DeletingPlanRecordsReleasesTheirBuffers) {
    CZEPTAContext context;
    // A record with no buffers touches nothing.
    const uint32_t head = context.freeHead();
    // Empty holders have nothing to give back, so the head of the free list must not move.
    delete new CZEPTABufferPair();
    EXPECT_EQ(context.freeHead(), head);

    // Two records sharing one descriptor release it with the second.
    CZEPTABufferRef shared = context.acquireBuffer(64);
    // The acquire gives one count and this adds a second, one for each record. Setting a holder
    // takes over a count and adds none, which is why the count is 1 after the first delete.
    context.addRef(shared);
    auto* first = new CZEPTABufferPair();
    auto* second = new CZEPTABufferPair();
    // One record holds the buffer as spec and the other as work, so the release of both members is
    // exercised.
    first->specHolder.set(&context, shared);
    second->workHolder.set(&context, shared);
    delete first;
    EXPECT_EQ(context.descriptor(shared).refCount, 1u);
    EXPECT_NE(context.freeHead(), shared);
    delete second;
    // The last release puts the descriptor at the head of the free list.
    EXPECT_EQ(context.freeHead(), shared);

    // The workspace deletes its pooled plans with the context: their buffers
    // go back to the free list before the blocks are freed.
    {
        CZEPTAContext other;
        CZEPTARealDftWorkspace* w = acquireRealDftWorkspace(&other);
        w->returnPlan(w->takePlan(8));
        // A different order on purpose: a second take of order 8 would reuse the pooled plan, and
        // two buffers would be in use instead of four.
        w->returnPlan(w->takePlan(9));
        EXPECT_EQ(buffersInUse(other), 4);                                // spec and work of each plan
        other.setWorkspace(CZEPTAContext::kRealDftWorkspaceKey, nullptr); // deletes the workspace
        EXPECT_EQ(buffersInUse(other), 0);
    }
}

// --- Real-FFT kernels -------------------------------------------------------

// Long-double DFT of a real frame, packed: X0, X(N/2), then (re, im) of bins
// 1 .. N/2 - 1.
std::vector<long double> packedDft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<long double> out(n);
    const long double pi = 3.141592653589793238462643383279502884L;
    // A real frame of n samples has n/2 + 1 distinct bins. The imaginary parts of bin 0 and bin
    // n/2 are zero, so slot 1 is free for the real Nyquist value and the result fits n slots. For
    // n = 8 the order is X0, X4, then re and im of bins 1, 2 and 3.
    for (size_t k = 0; k <= n / 2; ++k) {
        long double re = 0, im = 0;
        for (size_t t = 0; t < n; ++t) {
            // Reducing k * t modulo n first keeps the angle within one turn, where sine and cosine
            // lose less precision; whole turns change nothing. For n = 8, k = 3, t = 7 the product
            // 21 becomes 5. The minus sign makes this the forward transform.
            const long double a = -2 * pi * static_cast<long double>((k * t) % n) / static_cast<long double>(n);
            re += x[t] * std::cos(a);
            im += x[t] * std::sin(a);
        }
        if (k == 0)
            out[0] = re;
        else if (k == n / 2)
            out[1] = re;
        else {
            out[2 * k] = re;
            out[2 * k + 1] = im;
        }
    }
    return out;
}

TEST(RealDftKernels, ForwardMatchesDftAndRoundTripScalesByN) {
    CZEPTAContext context;
    CZEPTARealDftWorkspace* w = acquireRealDftWorkspace(&context);
    for (int32_t q : {2, 5, 7, 10}) {
        SCOPED_TRACE(q);
        const size_t n = size_t(1) << q;
        std::vector<double> x(n);
        // A seed per order gives the same frame on each run. The unsigned arithmetic below wraps
        // modulo 2^32, which is well defined.
        uint32_t r = 12345u + q;
        for (double& v : x) {
            r = r * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^24 lie in [0, 1), so the samples lie in [-0.5, 0.5).
            v = static_cast<double>(r >> 8) / 16777216.0 - 0.5;
        }
        CZEPTARealDftPlan* plan = w->takePlan(q);
        ASSERT_NE(plan, nullptr);
        CZEPTABufferRef data = makeBuffer(context, x);
        // The transform works in place on `data`. The count is 0 for every order tested, so the
        // frame length has to come from the other operands.
        context.submitOp3(ZEPTA_rdftf, 0, 0.0, data, plan->specRef, plan->workHolder.ref());
        const std::vector<long double> ref = packedDft(x);
        // This pointer is read again after the inverse, which writes to the same buffer.
        const double* y = context.samples(data);
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR(y[i], static_cast<double>(ref[i]), 1e-12 * n) << i;
        // The inverse does not normalise: for n = 4 a sample of 0.25 comes back as 1.0.
        // Multiplying by the plan's invN would undo the factor.
        context.submitOp3(ZEPTA_rdfti, 0, 0.0, data, plan->specRef, plan->workHolder.ref());
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR(y[i], x[i] * n, 1e-12 * n) << i;
        context.releaseBuffer(data);
        w->returnPlan(plan);
    }
}

// --- Spectrum products ------------------------------------------------------

struct SpectrumCase {
    // The starting bin, rounded to the nearest whole one: 2.4 starts at bin 2 and 2.5 at bin 3.
    // 0.0 starts at DC.
    double scalar;
    // Counts DC and Nyquist too: 9 bins from 0 are DC, bins 1 to 7 and Nyquist.
    uint32_t count;
    // The first complex bin; where DC is covered as well this is 1, since DC is tracked by its own
    // flag.
    int32_t firstBin; // first bin written
    bool dc, nyquist;
};

TEST(RealDftKernels, SpectrumProductsCoverTheirBinRanges) {
    // h = 3: spectra of 16 doubles, Nyquist bin 8.
    const SpectrumCase cases[] = {
        {0.0, 9, 1, true, true},   // every bin
        {0.0, 4, 1, true, false},  // DC and bins 1..3
        {2.4, 7, 2, false, true},  // bins 2..7 and Nyquist
        {2.5, 3, 3, false, false}, // bins 3..5
        {2.5, 6, 3, false, true},  // bins 3..7 and Nyquist
        {0.0, 0, 1, false, false}, // nothing
    };
    CZEPTAContext context;
    std::vector<double> a(16), b(16), base(16);
    for (int i = 0; i < 16; ++i) {
        // Both inputs are small multiples of 1/8, so products and sums are exact and the results
        // can be compared without a tolerance.
        a[i] = 0.25 * i - 1.5;
        b[i] = 2.0 - 0.375 * i;
        base[i] = 100.0 + i;
    }
    for (bool add : {false, true}) {
        for (const SpectrumCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "add " << add << " scalar " << c.scalar << " count " << c.count);
            CZEPTABufferRef ra = makeBuffer(context, a), rb = makeBuffer(context, b), out = makeBuffer(context, base);
            context.submitOp3(add ? ZEPTA_convmultadd : ZEPTA_convmult, zepta::packedLength(3, c.count), c.scalar, out,
                              ra, rb);
            // Starting from the old output means that bins outside the range must come back
            // unchanged, for the plain product as well as the accumulating one.
            std::vector<double> expect = base;
            auto put = [&](int i, double v) { expect[i] = add ? expect[i] + v : v; };
            // DC and Nyquist are real and share slots 0 and 1, so each is a single real product.
            // Treating the pair as one complex bin would mix them.
            if (c.dc)
                put(0, a[0] * b[0]);
            if (c.nyquist)
                put(1, a[1] * b[1]);
            // What remains are the complex bins: 9 leaves 7. The empty case has neither flag set,
            // so the unsigned subtraction cannot wrap.
            const uint32_t complexBins = c.count - (c.dc ? 1 : 0) - (c.nyquist ? 1 : 0);
            for (uint32_t j = 0; j < complexBins; ++j) {
                const int k = c.firstBin + static_cast<int>(j);
                const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
                if (add) {
                    // For bin 2, a = (-0.5, -0.25) and b = (0.5, 0.125) give the product
                    // (-0.21875, -0.1875). Added to the old 104 and 105 this is 103.78125 and
                    // 104.8125.
                    expect[2 * k] = (expect[2 * k] + ar * br) - ai * bi;
                    expect[2 * k + 1] = (expect[2 * k + 1] + ai * br) + ar * bi;
                } else {
                    expect[2 * k] = ar * br - ai * bi;
                    expect[2 * k + 1] = ai * br + ar * bi;
                }
            }
            EXPECT_EQ(contents(context, out, 16), expect);
            context.releaseBuffer(ra);
            context.releaseBuffer(rb);
            context.releaseBuffer(out);
        }
    }
}

TEST(RealDftKernels, ConvAcquireFillsFrameAndHistory) {
    CZEPTAContext context;
    std::vector<double> frame(16, -1.0), history = {10, 11, 12, 13, 14, 15, 16, 17}, input = {1, 2, 3, 4};
    CZEPTABufferRef rf = makeBuffer(context, frame), rh = makeBuffer(context, history), ri = makeBuffer(context, input);
    // A count of 0 must leave both frame and history alone.
    context.submitOp3(ZEPTA_convacquire, zepta::packedLength(3, 0), 2.0, rf, rh, ri);
    EXPECT_EQ(contents(context, rf, 16), frame);
    EXPECT_EQ(contents(context, rh, 8), history);

    // Three samples are taken; the fourth input, 4, must not show up anywhere.
    context.submitOp3(ZEPTA_convacquire, zepta::packedLength(3, 3), 2.0, rf, rh, ri);
    std::vector<double> expectFrame(16, -1.0);
    // New input, scaled by 2, goes to the start of the frame; the slots after it keep their -1.
    expectFrame[0] = 2, expectFrame[1] = 4, expectFrame[2] = 6;
    // The second half receives the old history, unscaled. It has to be read before the history is
    // overwritten, or these slots would hold 2, 4 and 6.
    expectFrame[8] = 10, expectFrame[9] = 11, expectFrame[10] = 12;
    EXPECT_EQ(contents(context, rf, 16), expectFrame);
    // The history now starts with the scaled input, ready for the next frame, and its remaining
    // five samples are unchanged.
    EXPECT_EQ(contents(context, rh, 8), (std::vector<double>{2, 4, 6, 13, 14, 15, 16, 17}));
    context.releaseBuffer(rf);
    context.releaseBuffer(rh);
    context.releaseBuffer(ri);
}

} // namespace
} // namespace brm::zepta_real_dft_kernels_test
