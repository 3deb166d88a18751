// Delay lines against a naive per-sample delay whose changes of delay follow
// a raised-cosine crossfade (long-double reference): chunk counts, piece
// limits, fresh lines, crossfades with pending and cancelled changes, growth
// during a fade, reset; and the process side: in place versus copy on write,
// and lead-in heads without a delay line.
#include "Audio/Graph/CAudioProcessDelayLine.h"

#include "Audio/Graph/CAudioProcessBase.h"
#include "../GraphTestProcesses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace brm::c_audio_process_delay_line_test {
namespace {

using test::Feeder;
using test::freeDescriptorCount;
using test::noise;

TEST(DelayLine, ChunkCountsHoldTheDelayAndOnePiece) {
    struct Case {
        int32_t delay, chunkFrames, minFrames, chunks;
    } cases[] = {{100, 1024, 0, 1}, {2000, 1024, 0, 3}, {767, 1024, 0, 1}, {768, 1024, 0, 2},
                 {0, 512, 0, 1},    {502, 512, 0, 2},   {10, 512, 2000, 4}};
    CZEPTAContext context;
    for (const Case& c : cases) {
        CAudioProcessDelayLine line(&context, c.chunkFrames, 512, 0.0, false, c.minFrames);
        EXPECT_EQ(line.requiredChunkCount(c.delay), c.chunks) << c.delay;
        line.resize(line.requiredChunkCount(0));
        line.setDelay(c.delay);
        EXPECT_EQ(line.chunkCount(), c.chunks);
        EXPECT_EQ(line.capacityFrames, c.chunks * c.chunkFrames);
        EXPECT_EQ(line.delay, c.delay);
        EXPECT_FALSE(line.crossfading);
    }
}

// Drives a line as the process does for a node it alone holds: the first
// sample goes into the hold buffer while the line is fresh, then the block
// is delayed in place.
class LineDriver {
public:
    LineDriver(CZEPTAContext& context, CAudioProcessDelayLine& line) : m_context(context), m_line(line) {}

    void run(const double* x, int32_t n, std::vector<double>& out) {
        const CZEPTABufferRef r = m_context.acquireBuffer(n * 8);
        std::memcpy(m_context.samples(r), x, size_t(n) * 8);
        if (m_line.fresh && m_line.useHold)
            m_context.submitOp(ZEPTA_copy, 1, 0.0, {m_line.holdBuffer(), r});
        m_line.submit(r, r, n);
        out.insert(out.end(), m_context.samples(r), m_context.samples(r) + n);
        m_context.releaseBuffer(r);
    }

private:
    CZEPTAContext& m_context;
    CAudioProcessDelayLine& m_line;
};

TEST(DelayLine, AFreshLineRepeatsTheFirstSampleAndCutsPiecesAtChunkEnds) {
    CZEPTAContext context;
    const int32_t freeBefore = freeDescriptorCount(context);
    {
        CAudioProcessDelayLine line(&context, 1024, 512, 0.0, true);
        line.reset();
        line.resize(line.requiredChunkCount(0));
        line.setDelay(100);
        EXPECT_EQ(line.chunkCount(), 1);
        EXPECT_TRUE(line.fresh);
        // Read position 924: the first piece ends at the chunk's end.
        EXPECT_EQ(line.nextPieceFrames(300), 100);
        const std::vector<double> x = noise(300, 1);
        std::vector<double> y;
        LineDriver(context, line).run(x.data(), 100, y);
        EXPECT_FALSE(line.fresh);
        EXPECT_EQ(line.nextPieceFrames(200), 200);
        LineDriver(context, line).run(x.data() + 100, 200, y);
        for (int32_t t = 0; t < 300; ++t)
            ASSERT_EQ(y[t], x[t >= 100 ? t - 100 : 0]) << t;

        // A write position 200 frames before the chunk's end limits the piece.
        CAudioProcessDelayLine other(&context, 1024, 512, 0.0, false);
        other.setDelay(10);
        std::vector<double> z;
        const std::vector<double> w = noise(824, 2);
        LineDriver(context, other).run(w.data(), 824, z);
        EXPECT_EQ(other.writeOffset, 824);
        EXPECT_EQ(other.nextPieceFrames(256), 200);
        for (int32_t t = 0; t < 824; ++t)
            ASSERT_EQ(z[t], t >= 10 ? w[t - 10] : 0.0) << t; // no hold: the fill value
    }
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
}

// The per-sample reference: x delayed by a schedule of delays, each change
// faded along (0.5 − s)·new + (0.5 + s)·old with s = ½cos(πi/L).
struct Change {
    int32_t at;   ///< sample at which the fade starts
    int32_t from; ///< delay faded out
    int32_t to;   ///< delay faded in
};
// With grownAt ≥ 0 the line grew at that sample while it held the last
// `held` samples: from then on, older samples read as the held first one.
std::vector<double> reference(const std::vector<double>& x, int32_t first, const std::vector<Change>& changes,
                              int32_t fade, int32_t grownAt = -1, int32_t held = 0) {
    int32_t t = 0;
    auto at = [&](int32_t s) {
        const bool lost = grownAt >= 0 && t >= grownAt && s < grownAt - held;
        return s < 0 || lost ? x[0] : x[size_t(s)];
    };
    std::vector<double> y(x.size());
    for (; t < int32_t(x.size()); ++t) {
        int32_t d = first;
        long double v = at(t - d);
        for (const Change& c : changes) {
            if (t < c.at)
                break;
            if (t < c.at + fade) {
                const long double s = 0.5L * std::cos(std::numbers::pi_v<long double> * (t - c.at) / fade);
                v = (0.5L - s) * at(t - c.to) + (0.5L + s) * at(t - c.from);
            } else {
                v = at(t - c.to);
            }
        }
        y[size_t(t)] = double(v);
    }
    return y;
}

struct Request {
    int32_t at;
    int32_t delay;
};

// Runs x through a line of 1024-frame chunks and 512-frame fades in blocks
// of `block` frames, asking for each delay at its sample.
std::vector<double> runLine(CZEPTAContext& context, const std::vector<double>& x, int32_t first,
                            const std::vector<Request>& requests, int32_t block,
                            CAudioProcessDelayLine** keep = nullptr) {
    auto* line = new CAudioProcessDelayLine(&context, 1024, 512, 0.0, true);
    line->reset();
    line->resize(line->requiredChunkCount(0));
    line->setDelay(first);
    std::vector<double> y;
    size_t next = 0;
    for (int32_t t = 0; t < int32_t(x.size());) {
        while (next < requests.size() && requests[next].at == t)
            line->setDelay(requests[next++].delay);
        int32_t n = std::min<int32_t>(block, int32_t(x.size()) - t);
        if (next < requests.size())
            n = std::min(n, requests[next].at - t);
        LineDriver(context, *line).run(x.data() + t, n, y);
        t += n;
    }
    if (keep)
        *keep = line;
    else
        delete line;
    return y;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t t = 0; t < got.size(); ++t)
        ASSERT_NEAR(got[t], want[t], 1e-11) << what << " at " << t;
}

TEST(DelayLine, ChangesFadeAlongARaisedCosineAndWaitForTheRunningFade) {
    CZEPTAContext context;
    const int32_t freeBefore = freeDescriptorCount(context);
    const std::vector<double> x = noise(4000, 3);
    for (int32_t block : {512, 128, 97}) {
        // 100 → 300 over 512 frames.
        expectNear(runLine(context, x, 100, {{1000, 300}}, block), reference(x, 100, {{1000, 100, 300}}, 512),
                   "one change");
        // 400 asked for during that fade starts its own fade when it ends.
        CAudioProcessDelayLine* line = nullptr;
        expectNear(runLine(context, x, 100, {{1000, 300}, {1200, 400}}, block, &line),
                   reference(x, 100, {{1000, 100, 300}, {1512, 300, 400}}, 512), "pending change");
        EXPECT_EQ(line->delay, 400);
        EXPECT_EQ(line->pendingDelay, -1);
        EXPECT_FALSE(line->crossfading);
        delete line;
        // 300 asked for again during the fade cancels the pending 400.
        expectNear(runLine(context, x, 100, {{1000, 300}, {1200, 400}, {1300, 300}}, block),
                   reference(x, 100, {{1000, 100, 300}}, 512), "cancelled change");
    }
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
}

TEST(DelayLine, GrowingDuringAFadeKeepsTheHistory) {
    CZEPTAContext context;
    const std::vector<double> x = noise(5000, 4);
    for (int32_t at : {1500, 1024, 1300}) {
        CAudioProcessDelayLine* line = nullptr;
        const std::vector<double> y = runLine(context, x, 100, {{at, 2000}}, 128, &line);
        EXPECT_EQ(line->chunkCount(), 3);
        delete line;
        // The line held the last 1024 samples when it grew; older ones read
        // as the held first sample.
        expectNear(y, reference(x, 100, {{at, 100, 2000}}, 512, at, 1024), "growth");
    }
}

TEST(DelayLine, ResetEndsAFadeWithItsPendingDelay) {
    CZEPTAContext context;
    const int32_t freeBefore = freeDescriptorCount(context);
    {
        const std::vector<double> x = noise(1200, 5);
        CAudioProcessDelayLine* line = nullptr;
        runLine(context, x, 100, {{1000, 300}, {1100, 2000}}, 64, &line);
        ASSERT_TRUE(line->crossfading);
        EXPECT_EQ(line->pendingDelay, 2000);
        line->reset();
        EXPECT_FALSE(line->crossfading);
        EXPECT_TRUE(line->fresh);
        EXPECT_EQ(line->delay, 2000);
        EXPECT_EQ(line->pendingDelay, -1);
        EXPECT_EQ(line->chunkCount(), 3);
        EXPECT_EQ(line->headChunk, 0);
        EXPECT_EQ(line->writeOffset, 0);
        for (int32_t i = 0; i < line->chunkCount(); ++i)
            EXPECT_EQ(line->chunks()[i], kZEPTANoBuffer);
        // Fresh again: the new first sample is held.
        std::vector<double> y;
        LineDriver(context, *line).run(x.data() + 7, 64, y);
        for (double v : y)
            EXPECT_EQ(v, x[7]);
        delete line;
    }
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
}

// --- The process side -------------------------------------------------------------

class PlainProcess : public CAudioProcessBase {
public:
    explicit PlainProcess(CZEPTAContext* context) { setKernel(context); }
};

TEST(ProcessDelays, ASharedNodeIsCopiedAndALoneOneDelayedInPlace) {
    CZEPTAContext context;
    const int32_t freeBefore = freeDescriptorCount(context);
    {
        PlainProcess p(&context);
        Feeder early(p);
        Feeder late(p);
        early.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
        late.setLayout(44100.0, {{2, 0, 3}});
        const std::vector<double> a = noise(300, 6);
        const std::vector<double> b = noise(300, 7);
        const CZEPTABufferRef shared = early.push(0, a);
        context.addRef(shared); // another holder
        const CZEPTABufferRef alone = early.push(1, b);
        late.push(2, noise(200, 8));
        ASSERT_TRUE(p.scheduleStep());
        EXPECT_EQ(p.stepLength(), 200);
        ASSERT_EQ(p.delayLines().count(), 3);
        CAudioProcessSource* q = p.findPort(0)->sources[0];
        // Channel 0: a private copy, the shared buffer untouched.
        EXPECT_NE(q->heads[0]->buffer, shared);
        EXPECT_EQ(context.descriptor(zeptaBufferIndex(shared)).refCount, 1u);
        EXPECT_EQ(std::vector<double>(context.samples(shared), context.samples(shared) + 300), a);
        const double* c0 = context.samples(q->heads[0]->buffer);
        for (int32_t t = 0; t < 300; ++t)
            ASSERT_EQ(c0[t], t < 200 ? a[t >= 3 ? t - 3 : 0] : a[t]) << t;
        // Channel 1: delayed in place.
        EXPECT_EQ(q->heads[1]->buffer, alone);
        const double* c1 = context.samples(alone);
        for (int32_t t = 0; t < 200; ++t)
            ASSERT_EQ(c1[t], b[t >= 3 ? t - 3 : 0]) << t;
        p.commitStep();
        // The rest of the copied node is delayed in place at the next step.
        late.push(2, noise(100, 9));
        ASSERT_TRUE(p.scheduleStep());
        EXPECT_EQ(p.stepLength(), 100);
        const CZEPTABufferRef copy = q->heads[0]->buffer;
        EXPECT_EQ(context.descriptor(zeptaBufferIndex(copy)).refCount, 1u);
        const double* rest = context.samples(copy);
        for (int32_t t = 0; t < 100; ++t)
            ASSERT_EQ(rest[t], a[200 + t - 3]) << t;
        p.commitStep();
        context.releaseBuffer(shared);
    }
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
}

TEST(ProcessDelays, ALeadInHeadGetsNoDelayLineUntilItIsConsumed) {
    CZEPTAContext context;
    PlainProcess p(&context);
    Feeder late(p);
    late.setLayout(48000.0, {{0, 0, 5}});
    late.push(0, noise(100, 10));
    Feeder ahead(p, 0, 0, 0.001); // 48 frames ahead, latency 0
    ahead.setLayout(48000.0, {{1, 0, 0}});
    ahead.push(1, noise(100, 11));
    ASSERT_TRUE(p.scheduleStep());
    CAudioProcessSource* q = p.findPort(0)->sources[1];
    EXPECT_EQ(q->heads[0]->frames, 48);
    ASSERT_NE(q->leadInTable, nullptr);
    EXPECT_EQ(q->delayLines[1], nullptr);
    EXPECT_EQ(p.delayLines().count(), 1);
    EXPECT_EQ(p.stepLength(), 48);
    p.commitStep();
    // Consumed, but nothing changed: no update yet.
    ASSERT_TRUE(p.scheduleStep());
    EXPECT_EQ(p.stepLength(), 52);
    EXPECT_EQ(q->delayLines[1], nullptr);
    p.commitStep();
    // The next update (a new layout) gives the channel its line and drops
    // the table.
    late.setLayout(48000.0, {{0, 0, 5}});
    late.push(0, noise(100, 12));
    ASSERT_TRUE(p.scheduleStep());
    EXPECT_EQ(q->leadInTable, nullptr);
    ASSERT_NE(q->delayLines[1], nullptr);
    EXPECT_EQ(q->delayLines[1]->delay, 5);
    EXPECT_EQ(p.delayLines().count(), 2);
    p.commitStep();
}

} // namespace
} // namespace brm::c_audio_process_delay_line_test
