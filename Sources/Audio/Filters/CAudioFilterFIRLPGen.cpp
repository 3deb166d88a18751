#include "Audio/Filters/CAudioFilterFIRLPGen.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CString.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftSpec.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

namespace brm {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

// A pool block freed when the holder goes.
struct PoolBlock {
    void* data = nullptr;
    explicit PoolBlock(int32_t bytes) : data(bytes > 0 ? CMemoryPool::alloc(uint64_t(bytes)) : nullptr) {}
    ~PoolBlock() { CMemoryPool::free(data); }
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;
    uint8_t* bytes() const { return static_cast<uint8_t*>(data); }
};

// Rounds half away from zero and clamps to 0..kMaxPower; anything below 1
// (NaN included) is 0.
int32_t powerOf(double power) {
    const double r = roundNearest(power);
    if (!(r >= 1.0))
        return 0;
    return r >= double(CAudioFilterFIRLPGen::kMaxPower) ? CAudioFilterFIRLPGen::kMaxPower : int32_t(r);
}

// One real-FFT plan of an order, built once at the processor level in force
// and kept for the life of the library: a plan is read-only once built, so
// every generator call of every instance and thread shares it. Plans are
// published by compare-and-swap; a call that loses the race frees its own.
struct CachedPlan {
    void* memory = nullptr;
    fft::RealDftSpec* spec = nullptr;
    int32_t workBytes = 0;
    ~CachedPlan() { CMemoryPool::free(memory); }
};

constexpr int32_t kMaxPlanOrder = 15;

class PlanCache {
public:
    // The cache owns the plans published in its slots.
    ~PlanCache() {
        for (auto& level : m_plans)
            for (auto& slot : level)
                delete slot.exchange(nullptr, std::memory_order_acq_rel);
    }
    // The plan of `order` at the current level; null when the FFT refuses it.
    const CachedPlan* plan(int32_t order) {
        const int32_t level = fft::cpuDispatchLevel();
        if (order < 1 || order > kMaxPlanOrder || level < 0 || level >= fft::kCpuLevelCount)
            return nullptr;
        std::atomic<CachedPlan*>& slot = m_plans[level][order];
        if (CachedPlan* known = slot.load(std::memory_order_acquire))
            return known;
        std::unique_ptr<CachedPlan> built = build(order);
        if (!built)
            return nullptr;
        CachedPlan* expected = nullptr;
        if (!slot.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel, std::memory_order_acquire))
            return expected; // the loser's own plan goes with `built`
        return built.release();
    }

private:
    static std::unique_ptr<CachedPlan> build(int32_t order) {
        int32_t specBytes = 0;
        int32_t initBytes = 0;
        int32_t workBytes = 0;
        if (fft::realDftGetSize(order, fft::kRealDftNoScale, 1, &specBytes, &initBytes, &workBytes) != fft::kFftOk ||
            specBytes < 1 || initBytes < 0 || workBytes < 0)
            return nullptr;
        auto plan = std::make_unique<CachedPlan>();
        plan->memory = CMemoryPool::alloc(uint64_t(specBytes));
        plan->workBytes = workBytes;
        PoolBlock initBlock(initBytes);
        if (fft::realDftInit(&plan->spec, order, fft::kRealDftNoScale, 1, static_cast<uint8_t*>(plan->memory),
                             initBlock.bytes()) != fft::kFftOk ||
            !plan->spec)
            return nullptr;
        return plan;
    }

    std::atomic<CachedPlan*> m_plans[fft::kCpuLevelCount][kMaxPlanOrder + 1] = {};
};

PlanCache& planCache() {
    static PlanCache cache;
    return cache;
}

// Convolves the taps in `data` (zero-padded to 2^order) with themselves 2^p
// times by squaring the spectrum p times; the result replaces the data.
// False when the FFT refused the order or a transform failed.
bool selfConvolve(double* data, int32_t order, int32_t p) {
    const CachedPlan* plan = planCache().plan(order);
    if (!plan)
        return false;
    PoolBlock workBlock(plan->workBytes);
    const fft::RealDftSpec* spec = plan->spec;
    if (fft::realDftForward(data, spec, workBlock.bytes()) != fft::kFftOk)
        return false;
    // Packed spectrum: X0, X(N/2), then (re, im) of X1 .. X(N/2 − 1).
    const int32_t n = int32_t(1) << order;
    for (int32_t s = 0; s < p; ++s) {
        data[0] *= data[0];
        data[1] *= data[1];
        for (int32_t i = 2; i < n; i += 2) {
            const double re = data[i];
            const double im = data[i + 1];
            data[i] = re * re - im * im;
            data[i + 1] = 2.0 * re * im;
        }
    }
    if (fft::realDftInverse(data, spec, workBlock.bytes()) != fft::kFftOk)
        return false;
    return true;
}

// Finished designs, keyed by the bits of everything a design reads (rate,
// length, cut-off, rounded power): the oversampling filters ask for the same
// few designs for every stage, channel and instance, and again at every
// switch back. Entries are immutable once published in a slot (by
// compare-and-swap, so readers take no lock) and live as long as the
// library; when every slot is taken, designs are computed without caching.
struct CachedDesign {
    uint64_t key[4];
    CArray<double, 4> taps;
    uint32_t latency = 0;
};

class DesignCache {
public:
    static constexpr int32_t kSlots = 64;

    // The cache owns the designs published in its slots.
    ~DesignCache() {
        for (auto& slot : m_slots)
            delete slot.exchange(nullptr, std::memory_order_acq_rel);
    }
    static void keyOf(uint64_t (&key)[4], double rate, double length, double freq, int32_t p) {
        std::memcpy(&key[0], &rate, 8);
        std::memcpy(&key[1], &length, 8);
        std::memcpy(&key[2], &freq, 8);
        key[3] = uint64_t(uint32_t(p));
    }
    const CachedDesign* find(const uint64_t (&key)[4]) const {
        for (const auto& slot : m_slots) {
            const CachedDesign* d = slot.load(std::memory_order_acquire);
            if (!d)
                return nullptr; // slots fill from the front
            if (std::memcmp(d->key, key, sizeof key) == 0)
                return d;
        }
        return nullptr;
    }
    // Publishes a copy of a design; nothing when the table is full or an
    // equal design got there first.
    void add(const uint64_t (&key)[4], const CArray<double, 4>& taps, uint32_t latency) {
        std::unique_ptr<CachedDesign> fresh;
        for (auto& slot : m_slots) {
            CachedDesign* d = slot.load(std::memory_order_acquire);
            if (!d) {
                if (!fresh) {
                    fresh = std::make_unique<CachedDesign>();
                    std::memcpy(fresh->key, key, sizeof key);
                    fresh->taps.setCount(taps.count());
                    if (taps.count() > 0)
                        std::memcpy(fresh->taps.data(), taps.data(), sizeof(double) * size_t(taps.count()));
                    fresh->latency = latency;
                }
                if (slot.compare_exchange_strong(d, fresh.get(), std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
                    fresh.release(); // the slot owns it now
                    return;
                }
            }
            if (std::memcmp(d->key, key, sizeof key) == 0)
                break;
        }
    }

private:
    std::atomic<CachedDesign*> m_slots[kSlots] = {};
};

DesignCache& designCache() {
    static DesignCache cache;
    return cache;
}

// The 2n + 1 taps of the Blackman-windowed ideal low-pass of cut-off ωc
// (radians per sample), the window 2D long and centred on tap n.
void windowedSincTaps(CArray<double, 4>& taps, int32_t tapCount, int64_t n, double D, double wc) {
    // sin(ωc·k), cos(πk/D) and cos(2πk/D) by s(k+1) = 2·cos(step)·s(k) − s(k−1),
    // started at k = −n − 1 and −n.
    const double nd = double(n);
    const double step1 = kPi / D;
    const double step2 = kTwoPi / D;
    const double sinFactor = 2.0 * std::cos(wc);
    const double cos1Factor = 2.0 * std::cos(step1);
    const double cos2Factor = 2.0 * std::cos(step2);
    double sinPrev = std::sin(-wc * (nd + 1.0));
    double sinCur = std::sin(-wc * nd);
    double cos1Prev = std::sin(kHalfPi - (nd + 1.0) * step1);
    double cos1Cur = std::sin(kHalfPi - nd * step1);
    double cos2Prev = std::sin(kHalfPi - (nd + 1.0) * step2);
    double cos2Cur = std::sin(kHalfPi - nd * step2);
    double denominator = -kPi * nd;
    for (int32_t i = 0; i < tapCount; ++i) {
        if (i == n) {
            taps[i] = wc / kPi;
        } else {
            const double window = 0.42 + 0.5 * cos1Cur + 0.08 * cos2Cur;
            taps[i] = sinCur / denominator * window;
        }
        const double sinNext = sinFactor * sinCur - sinPrev;
        sinPrev = sinCur;
        sinCur = sinNext;
        const double cos1Next = cos1Factor * cos1Cur - cos1Prev;
        cos1Prev = cos1Cur;
        cos1Cur = cos1Next;
        const double cos2Next = cos2Factor * cos2Cur - cos2Prev;
        cos2Prev = cos2Cur;
        cos2Cur = cos2Next;
        denominator += kPi;
    }
}

// Raises the filter of `tapCount` taps to the power 2^p by convolving it
// with itself (the taps become tapCount·2^p long). False when the FFT
// refused the design (the taps are left as they were).
bool convolvePower(CArray<double, 4>& taps, int32_t tapCount, int32_t p) {
    const int32_t M = tapCount << p;
    int32_t order = 1;
    while ((int32_t(1) << order) < M)
        ++order;
    const int32_t N = int32_t(1) << order;
    CArray<double, 4> scratch;
    scratch.setCount(N); // zeroed
    for (int32_t i = 0; i < tapCount; ++i)
        scratch[i] = taps[i];
    if (!selfConvolve(scratch.data(), order, p))
        return false;
    // The inverse transform leaves N times the result.
    const double scale = 1.0 / double(N);
    taps.setCount(M);
    for (int32_t i = 0; i < M; ++i)
        taps[i] = scratch[i] * scale;
    return true;
}

} // namespace

void CAudioFilterFIRLPGen::generate(CFilterGenResult* result, double sampleRate, const double* values,
                                    int32_t valueCount, const CNamedIntMap* valueIndex, CZEPTAContext*,
                                    const double*) const {
    if (!result)
        return;
    double length = 0.0;
    double freq = 0.0;
    if (!findValue(values, valueCount, valueIndex, "length", length) ||
        !findValue(values, valueCount, valueIndex, "freq", freq))
        return;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || !(freq > 0.0) || !std::isfinite(freq) || !(length > 0.0) ||
        !std::isfinite(length))
        return;

    double power = 0.0;
    const bool hasPower = findValue(values, valueCount, valueIndex, "power", power);
    const int32_t p = hasPower ? powerOf(power) : 0;

    double D = ((sampleRate * sampleRate) * length) / freq * 0.125;
    const double wc = (freq * kTwoPi) / sampleRate;
    // The largest n with (2n + 1)·2^p <= kMaxTaps.
    const int64_t maxN = ((kMaxTaps >> p) - 1) / 2;
    if (!(D < double(maxN + 1))) {
        CString line("CAudioFilterFIRLPGen: filter shortened to ");
        CString taps;
        line.append(taps.setInt(int32_t((2 * maxN + 1) << p)));
        line.append(CString(" taps"));
        debugLog(line);
        D = double(maxN) + 0.5;
    }
    uint64_t key[4];
    DesignCache::keyOf(key, sampleRate, length, freq, p);
    if (const CachedDesign* known = designCache().find(key)) {
        CFilterGenOutput* section = result->addElement();
        section->numerator.setCount(known->taps.count());
        std::memcpy(section->numerator.data(), known->taps.data(), sizeof(double) * size_t(known->taps.count()));
        result->latency += known->latency;
        return;
    }

    const int64_t n = int64_t(std::floor(D));
    const int32_t tapCount = int32_t(2 * n + 1);

    CFilterGenOutput* section = result->addElement();
    CArray<double, 4>& taps = section->numerator;
    taps.setCount(tapCount);

    windowedSincTaps(taps, tapCount, n, D, wc);

    if (p < 1) {
        result->latency += uint32_t(n);
        designCache().add(key, taps, uint32_t(n));
        return;
    }

    if (!convolvePower(taps, tapCount, p)) {
        // No usable filter: take the section back.
        std::unique_ptr<CFilterGenOutput> refused(section);
        result->sections.setCount(result->sections.count() - 1);
        refused.reset();
        debugLog(CString("CAudioFilterFIRLPGen: the FFT refused the design"));
        return;
    }
    result->latency += uint32_t(n) << p;
    designCache().add(key, taps, uint32_t(n) << p);
}

} // namespace brm
