// The convolver holder: a posted response waits until the next step with
// samples takes it over (a second post replaces the first, a step of no
// samples leaves it waiting), rearm starts the running filter over from the
// next first sample, destruction frees a waiting replacement too; outputs
// against a long-double direct convolution.
#include "Audio/Modules/CZEPTAConvolverHolder.h"
#include "Core/Text/CErrorList.h"

#include "FilterModuleTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace brm::czepta_convolver_holder_test {
namespace {

using test::buffersInUse;
using test::directConvolution;
using test::maxError;
using test::noise;

// Taps in one context buffer, as an impulse list.
struct Taps {
    Taps(CZEPTAContext& c, const std::vector<double>& h) : context(c) {
        piece.context = &c;
        piece.ref = c.acquireBuffer(int32_t(h.size() * 8));
        piece.count = int32_t(h.size());
        std::copy(h.begin(), h.end(), c.samples(piece.ref));
        chain.total = uint32_t(h.size());
        chain.head = &piece;
    }
    ~Taps() { context.releaseBuffer(piece.ref); }
    CZEPTAContext& context;
    CZEPTASampleChainPiece piece;
    CZEPTASampleChain chain;
};

// Runs x through the holder in steps of `step` samples.
std::vector<double> run(CZEPTAContext& c, CZEPTAConvolverHolder& h, const std::vector<double>& x, size_t step) {
    std::vector<double> y;
    for (size_t at = 0; at < x.size(); at += step) {
        const int32_t n = int32_t(std::min(step, x.size() - at));
        const CZEPTABufferRef in = c.acquireBuffer(n * 8);
        const CZEPTABufferRef out = c.acquireBuffer(n * 8);
        std::copy(x.begin() + long(at), x.begin() + long(at) + n, c.samples(in));
        h.process(in, out, n);
        y.insert(y.end(), c.samples(out), c.samples(out) + n);
        c.releaseBuffer(in);
        c.releaseBuffer(out);
    }
    return y;
}

TEST(CZEPTAConvolverHolder, TheLastPostWaitsForTheNextStepWithSamples) {
    CZEPTAContext c;
    const std::vector<double> a = noise(100, 1);
    const std::vector<double> b = noise(100, 2);
    {
        // Two convolvers alive at once leave two transform plans with the
        // context, so that the counts below see convolvers only.
        CZEPTAConvolverHolder warm(&c, 32);
        Taps t(c, a);
        ASSERT_EQ(warm.post(t.chain), nullptr);
        ASSERT_EQ(warm.post(t.chain), nullptr);
    }
    auto h = std::make_unique<CZEPTAConvolverHolder>(&c, 32);
    EXPECT_EQ(h->current()->stageCount(), 0);
    const int32_t base = buffersInUse(c);
    {
        Taps t(c, a);
        ASSERT_EQ(h->post(t.chain), nullptr);
    }
    const int32_t one = buffersInUse(c) - base;
    EXPECT_GT(one, 0);
    const CZEPTAConvolver* first = h->replacement();
    {
        Taps t(c, b);
        ASSERT_EQ(h->post(t.chain), nullptr);
    }
    // The first replacement went with its buffers.
    EXPECT_EQ(buffersInUse(c) - base, one);
    const CZEPTAConvolver* second = h->replacement();
    ASSERT_NE(second, nullptr);
    (void)first;

    // A step of no samples takes nothing over.
    const CZEPTABufferRef in = c.acquireBuffer(8);
    const CZEPTABufferRef out = c.acquireBuffer(8);
    h->process(in, out, 0);
    c.releaseBuffer(in);
    c.releaseBuffer(out);
    EXPECT_EQ(h->replacement(), second);
    EXPECT_EQ(h->current()->stageCount(), 0);

    const std::vector<double> x = noise(700, 3);
    const std::vector<double> y = run(c, *h, x, 70);
    EXPECT_EQ(h->current(), second);
    EXPECT_EQ(h->replacement(), nullptr);
    EXPECT_LT(maxError(y, directConvolution(b, x, 32)), 1e-12L);
}

TEST(CZEPTAConvolverHolder, RearmPrimesFromTheNextFirstSample) {
    CZEPTAContext c;
    const std::vector<double> taps = noise(300, 4);
    CZEPTAConvolverHolder h(&c, 64);
    Taps t(c, taps);
    ASSERT_EQ(h.post(t.chain), nullptr);
    run(c, h, noise(1000, 5), 128);
    h.rearm();
    std::vector<double> x = noise(900, 6);
    x[0] = 0.75;
    const std::vector<double> y = run(c, h, x, 100);
    EXPECT_LT(maxError(y, directConvolution(taps, x, 64)), 1e-12L);
}

TEST(CZEPTAConvolverHolder, DestructionFreesTheRunningAndTheWaitingConvolver) {
    CZEPTAContext c;
    const std::vector<double> taps = noise(200, 7);
    // A first life leaves the transform plans with the context.
    auto life = [&] {
        auto h = std::make_unique<CZEPTAConvolverHolder>(&c, 32);
        Taps t(c, taps);
        EXPECT_EQ(h->post(t.chain), nullptr);
        run(c, *h, noise(64, 8), 64);
        EXPECT_EQ(h->post(t.chain), nullptr);
        EXPECT_NE(h->replacement(), nullptr);
    };
    life();
    const int32_t base = buffersInUse(c);
    life();
    EXPECT_EQ(buffersInUse(c), base);
}

TEST(CZEPTAConvolverHolder, ARefusedResponseChangesNothing) {
    CZEPTAContext c;
    CZEPTAConvolverHolder h(&c, 48);
    Taps t(c, noise(10, 9));
    CError error = h.post(t.chain);
    EXPECT_NE(error, nullptr);
    error.drop();
    EXPECT_EQ(h.replacement(), nullptr);
}

} // namespace
} // namespace brm::czepta_convolver_holder_test
