// What the audio thread sees of a FIR filter change: the step that takes a
// new convolver over takes no lock and neither allocates nor releases heap
// memory; a steady step does neither; a change of the steep low-pass's
// power or length under the smooth update the document sets leaves a sine
// without a jump beyond its own slope (plus the crossfade's share) and
// finite.
#include "Audio/Modules/CZEPTAConvolverHolder.h"
#include "Platform/Sanitizers.h"
#include "Support/AllocCounter.h"

#include "FilterModuleTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Mutex operations counted per thread: this program's definitions take
// precedence over the C library's for every caller, and forward to the C
// library's own entries. Not under ThreadSanitizer, whose own definitions
// track every lock (there the counts stay 0 and the lock checks are skipped).
namespace {
thread_local size_t t_mutexLocks = 0;
} // namespace

#if !BRM_TSAN
namespace {
using MutexFn = int (*)(pthread_mutex_t*);

// The C library's own entry, found past this program (the dynamic linker's
// own lock does not go through the public name, so the look-up cannot come
// back here).
MutexFn realMutexFn(const char* name) {
    MutexFn fn = nullptr;
    void* symbol = dlsym(RTLD_NEXT, name);
    std::memcpy(&fn, &symbol, sizeof fn);
    if (!fn)
        std::abort(); // a counter that cannot forward must not run
    return fn;
}

// Constant-initialised, so usable before any initialiser of the program.
std::atomic<MutexFn> g_lock{nullptr};
std::atomic<MutexFn> g_tryLock{nullptr};
} // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    MutexFn real = g_lock.load(std::memory_order_acquire);
    if (!real)
        g_lock.store(real = realMutexFn("pthread_mutex_lock"), std::memory_order_release);
    ++t_mutexLocks;
    return real(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m) {
    MutexFn real = g_tryLock.load(std::memory_order_acquire);
    if (!real)
        g_tryLock.store(real = realMutexFn("pthread_mutex_trylock"), std::memory_order_release);
    ++t_mutexLocks;
    return real(m);
}
}
#endif

namespace brm {
namespace {

using test::FilterRig;
using test::noise;

using FIRRig = FilterRig<CModFilterFIR>;

enum Slot { kCount, kIndex, kLatency, kFixsr, kLength, kFreq, kPower };

// The steep design's half-length of 129 samples at 44100 Hz (259 taps).
constexpr double kSteepLength = 253.0 / 44100.0;

class FilterFIRSwitchTest : public test::FilterModuleTree {
protected:
    void SetUp() override {
        FilterModuleTree::SetUp();
        firlpGen = make<CAudioFilterFIRLPGen>("firlp", "test:fltgen-firlp", {});
        array("fir", {"shared::audio.flt.firlp"});
        def = definition("test:modFilterFIR", "fir", "shared::audio.fltarray.fir",
                         {"count", "index", "latency", "fixsr", "length", "freq", "power"});
    }
    // The steep low-pass at 44100 Hz, smooth updates with the document's
    // 0.015 s crossfade.
    std::unique_ptr<FIRRig> rig() {
        auto r = std::make_unique<FIRRig>(def, std::vector<test::Feeder::Channel>{{0, 0, 0}}, 44100.0);
        r->set(kIndex, {0.0});
        r->set(kLength, {kSteepLength});
        r->set(kFreq, {10788.0});
        r->set(kPower, {1.0});
        r->rig.proc.isSmoothUpdate = true;
        r->rig.proc.crossfadeSeconds = 0.015;
        return r;
    }
    CAudioProcessDefBase* def = nullptr;
    CAudioFilterFIRLPGen* firlpGen = nullptr;
};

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

TEST(FIRStepHandOver, TakesNoLockAndNeitherAllocatesNorReleases) {
    CZEPTAContext c;
    CZEPTAConvolverHolder h(&c, 128);
    const CZEPTABufferRef in = c.acquireBuffer(512 * 8);
    const CZEPTABufferRef out = c.acquireBuffer(512 * 8);
    const std::vector<double> x = noise(512, 1);
    std::copy(x.begin(), x.end(), c.samples(in));
    // Long and short responses in turn, so that each hand-over retires a
    // convolver of another plan than the one it starts.
    const std::vector<double> responses[2] = {noise(4144, 2), noise(518, 3)};
    auto handOver = [&](int i, bool counted) {
        {
            Taps t(c, responses[i % 2]);
            ASSERT_EQ(h.post(t.chain), nullptr);
        }
        ASSERT_NE(h.replacement(), nullptr);
        const size_t locks = t_mutexLocks;
        test::AllocCounter counter;
        h.process(in, out, 512);
        EXPECT_EQ(h.replacement(), nullptr);
        // Steady steps of the new convolver.
        for (int k = 0; k < 4; ++k)
            h.process(in, out, 512);
        if (!counted)
            return;
        EXPECT_EQ(t_mutexLocks - locks, 0u) << i;
        EXPECT_EQ(counter.count(), 0u) << i;
        EXPECT_EQ(counter.releases(), 0u) << i;
    };
    // The first rounds warm the pool, the context's buffers and its plans.
    for (int i = 0; i < 4; ++i)
        handOver(i, false);
    for (int i = 4; i < 10; ++i)
        handOver(i, true);
    // The counter sees a lock where there is one.
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    const size_t before = t_mutexLocks;
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
    EXPECT_EQ(t_mutexLocks - before, BRM_TSAN ? 0u : 1u);
    c.releaseBuffer(in);
    c.releaseBuffer(out);
}

TEST_F(FilterFIRSwitchTest, SteadyStepsTakeNoLockAndNeitherAllocateNorRelease) {
    auto r = rig();
    r->rig.rec[0]->keep = false;
    const std::vector<double> x = noise(512, 12);
    for (int i = 0; i < 8; ++i)
        r->rig.run({{0, x}});
    const size_t locks = t_mutexLocks;
    test::AllocCounter counter;
    for (int i = 0; i < 8; ++i) {
        r->rig.in->push(0, x);
        r->rig.proc.processBlock();
        r->rig.rec[0]->processBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(counter.releases(), 0u);
    EXPECT_EQ(t_mutexLocks - locks, 0u);
}

// A 1 kHz sine through the steep low-pass: the settled output of each
// setting is a sine whose largest step between two samples is S = 2·A'·sin(π·f/fs)
// (A' its amplitude after the filter's passband gain at that setting). From
// one setting to the next, no step may exceed the larger S by more than the
// crossfade's own share, 2·A'/662 for a fade of 662 samples; a switch
// without the crossfade jumps by up to 2·A'. Every sample is finite.
TEST_F(FilterFIRSwitchTest, PowerAndLengthChangesLeaveASineWithoutAJump) {
    struct Change {
        int32_t slot;
        double value;
    };
    const std::vector<Change> changes = {{kPower, 2.0}, {kPower, 4.0},           {kLength, 2 * kSteepLength},
                                         {kPower, 1.0}, {kLength, kSteepLength}, {kPower, 3.0}};
    auto r = rig();
    const double a = 0.5;
    const double f = 1000.0;
    const double fs = 44100.0;
    const size_t block = 512;
    const size_t segment = 24 * block;
    std::vector<double> x(segment * (changes.size() + 1));
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = a * std::sin(2.0 * double(test::kPiL) * f * double(n) / fs);
    for (size_t b = 0; b * block < x.size(); ++b) {
        if (b * block % segment == 0 && b > 0) {
            const Change& c = changes[b * block / segment - 1];
            r->set(c.slot, {c.value});
        }
        r->rig.run({{0, std::vector<double>(x.begin() + long(b * block), x.begin() + long((b + 1) * block))}});
    }
    const std::vector<double>& y = r->rig.out(0);
    ASSERT_EQ(y.size(), x.size());
    for (double v : y)
        ASSERT_TRUE(std::isfinite(v));
    auto largestStep = [&](size_t from, size_t to) {
        double worst = 0.0;
        for (size_t n = from; n + 1 < to; ++n)
            worst = std::max(worst, std::fabs(y[n + 1] - y[n]));
        return worst;
    };
    // The settled steps of each setting: the last 8 blocks of its segment.
    std::vector<double> settled;
    for (size_t k = 0; k <= changes.size(); ++k)
        settled.push_back(largestStep((k + 1) * segment - 8 * block, (k + 1) * segment));
    const double slope = 2.0 * std::sin(double(test::kPiL) * f / fs);
    for (size_t k = 0; k < changes.size(); ++k) {
        const double s = std::max(settled[k], settled[k + 1]);
        ASSERT_GT(s, 0.9 * a * slope) << "setting " << k << " passes the sine";
        const double bound = s * 1.001 + 2.0 * (s / slope) / 662.0;
        EXPECT_LE(largestStep((k + 1) * segment - 8 * block, (k + 2) * segment), bound) << "change " << k;
    }
}

} // namespace
} // namespace brm
