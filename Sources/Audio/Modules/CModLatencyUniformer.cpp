#include "Audio/Modules/CModLatencyUniformer.h"

#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Modules/CModResampler.h"
#include "Core/Text/CDebugLogRecord.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <mutex>
#include <utility>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Processes/CModLatencyUniformer";
constexpr int32_t kLineInit = 115;

constexpr double kTwoPi = 6.283185307179586476925;
// Frequencies the correlation is evaluated at, evenly over the material's
// band; lag candidates scanned either side of 0 before the refinement.
constexpr int32_t kGridPoints = 256;
constexpr int32_t kScanSteps = 96;

using Complex = std::complex<double>;

// The scan's rotations. Grid point i lies at top·(i + ½)/N and candidate k at
// lag (2/top)·k/S, so the phase of point i at candidate k is
// 2π·(2i + 1)·k/(N·S) whatever the rate: each point's factor at the first
// candidate and its step from one candidate to the next, made once.
struct ScanRotations {
    Complex first[kGridPoints];
    double stepRe[kGridPoints];
    double stepIm[kGridPoints];
    ScanRotations() {
        const double unit = kTwoPi / (static_cast<double>(kGridPoints) * kScanSteps);
        for (int32_t i = 0; i < kGridPoints; ++i) {
            const Complex step = std::polar(1.0, unit * (2 * i + 1));
            stepRe[i] = step.real();
            stepIm[i] = step.imag();
            first[i] = std::polar(1.0, -unit * (2 * i + 1) * kScanSteps);
        }
    }
};
const ScanRotations s_scan;

std::atomic<uint64_t> s_realtimeComputations{0};

// A biquad section at z^-1 = e^{-jw}.
Complex biquadAt(const CFilterGenOutput& s, Complex z1) {
    if (s.numerator.count() < 3 || s.denominator.count() < 2)
        return 1.0;
    const Complex z2 = z1 * z1;
    const Complex num = s.numerator[0] + s.numerator[1] * z1 + s.numerator[2] * z2;
    const Complex den = 1.0 + s.denominator[0] * z1 + s.denominator[1] * z2;
    return num / den;
}

// A half-band section ½·[A(z²) + z^-1·B(z²)], each branch a chain of
// (c + z^-2)/(1 + c·z^-2).
Complex halfBandAt(const CFilterGenOutput& s, Complex z1) {
    const Complex z2 = z1 * z1;
    Complex a = 1.0;
    for (const double c : s.numerator)
        a *= (c + z2) / (1.0 + c * z2);
    Complex b = 1.0;
    for (const double c : s.denominator)
        b *= (c + z2) / (1.0 + c * z2);
    return 0.5 * (a + z1 * b);
}

// The cascade of the result's sections at z^-1 = z1.
Complex cascadeAt(const CFilterGenResult& r, bool halfBand, Complex z1) {
    Complex v = 1.0;
    for (const CFilterGenOutput* s : r.sections)
        v *= halfBand ? halfBandAt(*s, z1) : biquadAt(*s, z1);
    return v;
}

// z^-1 at each grid frequency at `rate`.
void gridDelays(const double* freqs, double rate, Complex* z1) {
    for (int32_t i = 0; i < kGridPoints; ++i)
        z1[i] = std::polar(1.0, -kTwoPi * freqs[i] / rate);
}

// Band k's filter, designed at `inner`, on the grid.
void bandResponse(const CUnreportedDelayInput& in, int32_t k, double inner, const Complex* z1,
                  CFilterGenResult& scratch, Complex* out) {
    // The band filters' generator values in their allocation order.
    const double values[3] = {in.bandFreqs[k], 1.0, in.bandWidth};
    scratch.clearSections();
    scratch.latency = 0;
    in.bandFilter->generate(&scratch, inner, values, 3, in.bandValueIndex, nullptr, nullptr);
    for (int32_t i = 0; i < kGridPoints; ++i)
        out[i] = cascadeAt(scratch, false, z1[i]);
}

// The half-band filters, once on the way up and once on the way down, less
// the whole samples of their rate they count; false when none runs.
bool halfBandResponse(const CUnreportedDelayInput& in, int32_t octaves, const double* freqs, CFilterGenResult& scratch,
                      Complex* out) {
    bool any = false;
    Complex z1[kGridPoints];
    for (int32_t i = 0; i < kGridPoints; ++i)
        out[i] = 1.0;
    for (int32_t s = 1; s <= octaves; ++s) {
        const CAudioFilterGen* g = s == 1 ? in.steepFilter : in.softFilter;
        if (g == nullptr)
            continue;
        const double stageRate = in.sampleRate * static_cast<double>(1 << s);
        scratch.clearSections();
        scratch.latency = 0;
        g->generate(&scratch, stageRate, nullptr, 0, nullptr, nullptr, nullptr);
        const double reported = static_cast<double>(std::lround(g->passBandDelay())) / stageRate;
        gridDelays(freqs, stageRate, z1);
        for (int32_t i = 0; i < kGridPoints; ++i) {
            const Complex stage = cascadeAt(scratch, true, z1[i]) * std::polar(1.0, kTwoPi * freqs[i] * reported);
            out[i] *= stage * stage;
        }
        any = true;
    }
    return any;
}

} // namespace

struct CUnreportedDelayCache {
    // The band responses: the layout they were made for, then per band its
    // frequency (bands below `bands` hold).
    double inner = 0.0;
    double top = 0.0;
    double width = 0.0;
    const CAudioFilterGen* filter = nullptr;
    const CNamedIntMap* valueIndex = nullptr;
    int32_t bands = 0;
    double freqs[kMaxDelayBands] = {};
    Complex response[kMaxDelayBands][kGridPoints];
    // The half-band product and what it was made for.
    bool halfValid = false;
    bool halfAny = false;
    double halfRate = 0.0;
    int32_t halfOctaves = -1;
    const CAudioFilterGen* steep = nullptr;
    const CAudioFilterGen* soft = nullptr;
    Complex half[kGridPoints];
};

CUnreportedDelayCache* newUnreportedDelayCache() { return new CUnreportedDelayCache; }

void deleteUnreportedDelayCache(CUnreportedDelayCache* cache) { delete cache; }

namespace {

// The cache the worker's counts share: one for every instance's job, made
// with the first job and freed with the last. What it holds depends on
// nothing but the inputs it compares (the designs and the value index are
// the shared tree's, the same for every instance), so a count reads the
// same from it whichever instance filled it. The jobs take and drop their
// reference where they are made and deleted (threads that may allocate,
// never an audio thread), so the last instance a host closes frees it and
// nothing stays behind when the host then unloads the library.
struct SharedDelayCache {
    // Taken (tried, never waited for) by the count that uses the cache:
    // the worker runs one job at a time, so it is free; a count that finds
    // it held goes without, with the same result.
    std::mutex use;
    CUnreportedDelayCache cache;
};

// The references and the cache. The lock is trivially destroyed, so it
// holds until the library's last instruction has run.
std::mutex s_sharedCacheLock;
SharedDelayCache* s_sharedCache = nullptr;
int32_t s_sharedCacheUsers = 0;

SharedDelayCache* acquireSharedDelayCache() {
    std::lock_guard<std::mutex> hold(s_sharedCacheLock);
    if (s_sharedCache == nullptr)
        s_sharedCache = new SharedDelayCache;
    ++s_sharedCacheUsers;
    return s_sharedCache;
}

void releaseSharedDelayCache() {
    SharedDelayCache* last = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_sharedCacheLock);
        if (--s_sharedCacheUsers == 0)
            std::swap(last, s_sharedCache);
    }
    delete last;
}

// One reference, held for its owner's life.
class SharedDelayCacheRef {
public:
    SharedDelayCacheRef() : m_shared(acquireSharedDelayCache()) {}
    ~SharedDelayCacheRef() { releaseSharedDelayCache(); }
    SharedDelayCacheRef(const SharedDelayCacheRef&) = delete;
    SharedDelayCacheRef& operator=(const SharedDelayCacheRef&) = delete;
    SharedDelayCache* operator->() const { return m_shared; }

private:
    SharedDelayCache* const m_shared;
};

} // namespace

int32_t sharedDelayCacheUsers() {
    std::lock_guard<std::mutex> hold(s_sharedCacheLock);
    return s_sharedCache != nullptr ? s_sharedCacheUsers : 0;
}

uint64_t realtimeDelayComputations() { return s_realtimeComputations.load(std::memory_order_relaxed); }

int32_t roundedDelay(double samples) {
    return std::isfinite(samples) ? static_cast<int32_t>(std::clamp(std::lround(samples), -4096L, 4096L)) : 0;
}

namespace {

// Multiplies h by the band stage's response: the sum of its band-pass
// filters at the oversampled rate; a single band runs no filter, a band its
// design gives no section passes its input on. Each band's response is the
// same with or without the cache, and is summed in the same order. False
// when there is no band stage to count.
bool applyBandStage(const CUnreportedDelayInput& in, int32_t octaves, double rate, double top, const double* freqs,
                    CFilterGenResult& scratch, CUnreportedDelayCache* cache, Complex* h) {
    const int32_t bandCount = std::min(in.bandCount, kMaxDelayBands);
    if (in.bandFilter == nullptr || bandCount <= 1 || in.bandValueIndex == nullptr)
        return false;
    const double inner = rate * static_cast<double>(1 << octaves);
    Complex z1[kGridPoints];
    gridDelays(freqs, inner, z1);
    if (cache != nullptr && (cache->inner != inner || cache->top != top || cache->width != in.bandWidth ||
                             cache->filter != in.bandFilter || cache->valueIndex != in.bandValueIndex)) {
        cache->inner = inner;
        cache->top = top;
        cache->width = in.bandWidth;
        cache->filter = in.bandFilter;
        cache->valueIndex = in.bandValueIndex;
        cache->bands = 0;
    }
    Complex sum[kGridPoints] = {};
    Complex own[kGridPoints];
    for (int32_t k = 0; k < bandCount; ++k) {
        const Complex* response = own;
        if (cache != nullptr) {
            if (k >= cache->bands || cache->freqs[k] != in.bandFreqs[k]) {
                bandResponse(in, k, inner, z1, scratch, cache->response[k]);
                cache->freqs[k] = in.bandFreqs[k];
                // Bands past one never made stay unknown.
                cache->bands = std::max(cache->bands, k + 1);
            }
            response = cache->response[k];
        } else {
            bandResponse(in, k, inner, z1, scratch, own);
        }
        const double gain = in.bandGains[k];
        for (int32_t i = 0; i < kGridPoints; ++i)
            sum[i] += gain * response[i];
    }
    for (int32_t i = 0; i < kGridPoints; ++i)
        h[i] *= sum[i];
    return true;
}

// Multiplies h by the half-band stages' response (from the cache when it
// holds the same rate, octaves and filters); false when they add nothing.
bool applyHalfBandStages(const CUnreportedDelayInput& in, int32_t octaves, double rate, const double* freqs,
                         CFilterGenResult& scratch, CUnreportedDelayCache* cache, Complex* h) {
    bool halfAny = false;
    const Complex* half = nullptr;
    Complex ownHalf[kGridPoints];
    if (cache != nullptr) {
        if (!cache->halfValid || cache->halfRate != rate || cache->halfOctaves != octaves ||
            cache->steep != in.steepFilter || cache->soft != in.softFilter) {
            cache->halfAny = halfBandResponse(in, octaves, freqs, scratch, cache->half);
            cache->halfValid = true;
            cache->halfRate = rate;
            cache->halfOctaves = octaves;
            cache->steep = in.steepFilter;
            cache->soft = in.softFilter;
        }
        halfAny = cache->halfAny;
        half = cache->half;
    } else {
        halfAny = halfBandResponse(in, octaves, freqs, scratch, ownHalf);
        half = ownHalf;
    }
    if (halfAny) {
        for (int32_t i = 0; i < kGridPoints; ++i)
            h[i] *= half[i];
        return true;
    }
    return false;
}

// The lag, within two periods of the top frequency either side, at which
// the correlation of flat material with the output peaks on the scan grid.
double scanCorrelationPeak(const Complex* h, double span) {
    double best = 0.0;
    double bestValue = -1e300;
    // Split into real and imaginary rows and summed in four running
    // sums, so the candidates' sums do not wait on one another.
    double hr[kGridPoints], hi[kGridPoints], pr[kGridPoints], pi[kGridPoints];
    for (int32_t i = 0; i < kGridPoints; ++i) {
        hr[i] = h[i].real();
        hi[i] = h[i].imag();
        pr[i] = s_scan.first[i].real();
        pi[i] = s_scan.first[i].imag();
    }
    for (int32_t k = -kScanSteps; k <= kScanSteps; ++k) {
        double lanes[4] = {0.0, 0.0, 0.0, 0.0};
        for (int32_t i = 0; i < kGridPoints; i += 4) {
            for (int32_t l = 0; l < 4; ++l) {
                const int32_t n = i + l;
                const double re = pr[n], im = pi[n];
                lanes[l] += hr[n] * re - hi[n] * im;
                pr[n] = re * s_scan.stepRe[n] - im * s_scan.stepIm[n];
                pi[n] = re * s_scan.stepIm[n] + im * s_scan.stepRe[n];
            }
        }
        const double c = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        if (c > bestValue) {
            bestValue = c;
            best = span * k / kScanSteps;
        }
    }
    return best;
}

// The peak refined from `best` by Newton steps of at most one scan step.
double refinePeak(const Complex* h, const double* freqs, double top, double span, double best) {
    // The grid is even, so e^{j2πf_i·t} runs geometrically from the first
    // point's phase by one step's.
    auto slopes = [&](double t, double* slope, double* bend) {
        double d = 0.0, e = 0.0;
        const Complex step = std::polar(1.0, kTwoPi * (top / kGridPoints) * t);
        Complex r = std::polar(1.0, kTwoPi * freqs[0] * t);
        for (int32_t i = 0; i < kGridPoints; ++i) {
            const double w = kTwoPi * freqs[i];
            const double vr = h[i].real() * r.real() - h[i].imag() * r.imag();
            const double vi = h[i].real() * r.imag() + h[i].imag() * r.real();
            d -= w * vi;
            e -= w * w * vr;
            r = Complex(r.real() * step.real() - r.imag() * step.imag(),
                        r.real() * step.imag() + r.imag() * step.real());
        }
        *slope = d;
        *bend = e;
    };
    const double step = span / kScanSteps;
    for (int32_t n = 0; n < 12; ++n) {
        double slope = 0.0, bend = 0.0;
        slopes(best, &slope, &bend);
        if (!(bend < 0.0))
            break;
        const double move = std::clamp(-slope / bend, -step, step);
        best += move;
        if (std::fabs(move) < 1e-12)
            break;
    }
    return best;
}

} // namespace

double unreportedDelay(const CUnreportedDelayInput& in, CFilterGenResult& scratch, CUnreportedDelayCache* cache) {
    if (CBackgroundWorker::inRealtimeScope())
        s_realtimeComputations.fetch_add(1, std::memory_order_relaxed);
    const double rate = in.sampleRate;
    if (!(rate > 0.0) || !std::isfinite(rate))
        return 0.0;
    const int32_t octaves = std::clamp(in.octaves, 0, CModResampler::kMaxOctaves);
    const double top = std::min(20000.0, 0.45 * rate);
    double freqs[kGridPoints];
    Complex h[kGridPoints];
    for (int32_t i = 0; i < kGridPoints; ++i) {
        freqs[i] = top * (i + 0.5) / kGridPoints;
        h[i] = 1.0;
    }
    bool counted = applyBandStage(in, octaves, rate, top, freqs, scratch, cache, h);
    if (applyHalfBandStages(in, octaves, rate, freqs, scratch, cache, h))
        counted = true;
    scratch.clearSections();
    if (!counted)
        return 0.0;
    // The correlation of flat material with the output at lag t:
    // Σ Re{H(f)·e^{j2πft}}; its peak, scanned over two periods of the top
    // frequency either side (the rotations stepped from candidate to
    // candidate), then refined by Newton steps.
    const double span = 2.0 / top;
    double best = scanCorrelationPeak(h, span);
    best = refinePeak(h, freqs, top, span, best);
    return best * rate;
}

void CLatencyDef::parseLatencies(const CString& text) {
    CStringPtrArray pieces;
    text.split(pieces, ';', false);
    for (const CString* piece : pieces) {
        CStringPtrArray parts;
        piece->split(parts, '=', false);
        if (parts.count() < 2)
            continue;
        bool rateOk = false;
        bool latencyOk = false;
        const int32_t rate = parts[0]->toInt(0, &rateOk);
        const int32_t latency = parts[1]->toInt(0, &latencyOk);
        if (!rateOk || !latencyOk || rate < 1 || latency < 0)
            continue;
        latencies.add({rate, latency});
    }
}

bool CLatencyDef::targetFor(double sampleRate, int32_t& latency) const {
    const double rounded = roundNearest(sampleRate);
    for (const Entry& e : latencies) {
        if (static_cast<double>(e.rate) >= rounded) {
            latency = e.latency;
            return true;
        }
    }
    return false;
}

void CModLatencyUniformerModule::registerParams() {
    // The allocations are optional: a uniformer without them never fades.
    if (process == nullptr)
        return;
    CModuleParamSlot* const slots[] = {&mode,       &hostMode,      &bandCountSlot, &bandFreqsSlot, &bandWidthSlot,
                                       &bypassSlot, &lpFiltersSlot, &bandGainsSlot, &groupSoloSlot};
    for (const CTerminalBinding& b : process->paramSlots)
        if (b.index < sizeof slots / sizeof slots[0])
            registerSlot(b.index, *slots[b.index]);
}

namespace {

const CAudioParamStorage* storageOf(const CModuleParamSlot& slot) {
    if (slot.binding == nullptr || slot.binding->binding == nullptr)
        return nullptr;
    return &slot.binding->binding->storage;
}

} // namespace

// The worker's side of one module's count. The audio thread hands over an
// input only while the worker is not copying the one before (a state word
// orders the two, so neither waits), and reads the answer of the latest
// input it handed over from one atomic word.
class CLatencyDelayJob final : public CBackgroundJob {
public:
    // The scratch is filled once here, off the audio thread, with the
    // sections of every design the table names (they stay for reuse), so the
    // worker takes no blocks from the memory pool the audio thread's
    // structure changes are stocked from.
    explicit CLatencyDelayJob(const CLatencyDef& table) {
        const CAudioFilterGen* designs[] = {
            table.bandFilters ? table.bandFilters->getGen(table.bandFilterIndex) : nullptr,
            table.steepFilters ? table.steepFilters->getGen(table.steepFilterIndex) : nullptr,
            table.softFilters ? table.softFilters->getGen(table.softFilterIndex) : nullptr};
        // The band design's values as the count gives them; the half-band
        // designs take none.
        const double values[3] = {1000.0, 1.0, 1.0};
        for (int32_t i = 0; i < 3; ++i) {
            if (designs[i] == nullptr)
                continue;
            m_scratch.clearSections();
            if (i == 0)
                designs[i]->generate(&m_scratch, 96000.0, values, 3, &table.bandValueIndex, nullptr, nullptr);
            else
                designs[i]->generate(&m_scratch, 96000.0, nullptr, 0, nullptr, nullptr, nullptr);
        }
        m_scratch.clearSections();
    }

    // The audio thread: `in` as count `generation`, replacing one not yet
    // taken; false while the worker copies the one before.
    bool post(const CUnreportedDelayInput& in, uint32_t generation) {
        uint8_t state = m_state.load(std::memory_order_acquire);
        if (state == kReading || !m_state.compare_exchange_strong(state, kWriting, std::memory_order_acquire))
            return false;
        m_input = in;
        m_inputGeneration = generation;
        m_state.store(kPosted, std::memory_order_release);
        request();
        return true;
    }

    // The audio thread: the rounded count of `generation` once made.
    bool answer(uint32_t generation, int32_t& samples) const {
        const uint64_t word = m_answer.load(std::memory_order_acquire);
        const uint32_t low = static_cast<uint32_t>(word);
        if (static_cast<uint32_t>(word >> 32) != generation || low == 0)
            return false;
        samples = static_cast<int32_t>(low) - kAnswerOffset;
        return true;
    }

    void run() override {
        uint8_t state = kPosted;
        // Nothing posted, or the audio thread is writing (it asks again).
        if (!m_state.compare_exchange_strong(state, kReading, std::memory_order_acquire))
            return;
        m_working = m_input;
        const uint32_t generation = m_inputGeneration;
        m_state.store(kEmpty, std::memory_order_release);
        std::unique_lock<std::mutex> cache(m_shared->use, std::try_to_lock);
        const int32_t samples =
            roundedDelay(unreportedDelay(m_working, m_scratch, cache.owns_lock() ? &m_shared->cache : nullptr));
        m_answer.store((static_cast<uint64_t>(generation) << 32) | static_cast<uint32_t>(samples + kAnswerOffset),
                       std::memory_order_release);
    }

private:
    enum : uint8_t { kEmpty, kWriting, kPosted, kReading };
    // Added to a count (within ±4096) in the answer's low word, which is
    // then never 0: 0 is no answer yet.
    static constexpr int32_t kAnswerOffset = 1 << 16;

    std::atomic<uint8_t> m_state{kEmpty};
    CUnreportedDelayInput m_input;
    uint32_t m_inputGeneration = 0;
    std::atomic<uint64_t> m_answer{0};
    // The worker's own.
    CUnreportedDelayInput m_working;
    CFilterGenResult m_scratch{true};
    // The counts' responses, every job's alike (see SharedDelayCache).
    SharedDelayCacheRef m_shared;
};

void CModLatencyUniformerModule::releaseKernelState() {
    for (CAudioProcessDelayLine* l : {line.get(), dryLine.get(), incomingLine.get()}) {
        if (l)
            l->releaseKernelState();
    }
    fadeState.reset();
}

CModLatencyUniformerModule::~CModLatencyUniformerModule() {
    line.reset();
    dryLine.reset();
    incomingLine.reset();
    // On an audio thread the worker deletes the job.
    CBackgroundWorker::release(job);
}

void CModLatencyUniformerModule::readDelayInput(CUnreportedDelayInput& in) const {
    in = CUnreportedDelayInput();
    if (table == nullptr)
        return;
    in.sampleRate = sampleRate;
    in.octaves = std::max(chainOctavesNow(), 0);
    // The band split reads its layout in group 0 and every band the first
    // width (the band filters' scopes).
    const CAudioParamStorage* count = storageOf(bandCountSlot);
    const CAudioParamStorage* freqs = storageOf(bandFreqsSlot);
    const bool bypassed = readParam(bypassSlot, 0.0) >= 0.5;
    if (table->bandFilters != nullptr && count != nullptr && freqs != nullptr && !bypassed) {
        const double inner = sampleRate * static_cast<double>(1 << std::min(in.octaves, CModResampler::kMaxOctaves));
        in.bandFilter = table->bandFilters->getGen(table->bandFilterIndex);
        in.bandCount = std::min(CAudioProcessMB::bandCountFor(*count, *freqs, 0, inner), kMaxDelayBands);
        for (int32_t k = 0; k < in.bandCount; ++k) {
            in.bandFreqs[k] = readParamAt(bandFreqsSlot, 0, k, 1000.0);
            in.bandGains[k] = readParamAt(bandGainsSlot, 0, k, 1.0);
        }
        in.bandWidth = readParamAt(bandWidthSlot, 0, 0, 1.0);
        in.bandValueIndex = &table->bandValueIndex;
    }
    if (lpFiltersSlot.binding != nullptr && readParam(lpFiltersSlot, 1.0) < 0.5) {
        in.steepFilter = table->steepFilters ? table->steepFilters->getGen(table->steepFilterIndex) : nullptr;
        in.softFilter = table->softFilters ? table->softFilters->getGen(table->softFilterIndex) : nullptr;
    }
}

double CModLatencyUniformerModule::bandStageDelay() {
    if (table == nullptr)
        return 0.0;
    readDelayInput(delayInput);
    return unreportedDelay(delayInput, designs);
}

bool CModLatencyUniformerModule::retarget(bool fresh) {
    // A newer count: an answer still on its way for an older one is dropped.
    ++delayGeneration;
    if (job != nullptr && table != nullptr && CBackgroundWorker::inRealtimeScope()) {
        readDelayInput(delayInput);
        awaitingDelay = 1;
        delayToPost = job->post(delayInput, delayGeneration) ? 0 : 1;
        return applyCounted(fresh, countedSamples);
    }
    awaitingDelay = 0;
    delayToPost = 0;
    return applyCounted(fresh, roundedDelay(bandStageDelay()));
}

bool CModLatencyUniformerModule::pollDelay() {
    if (!awaitingDelay || job == nullptr)
        return false;
    if (delayToPost) {
        delayToPost = job->post(delayInput, delayGeneration) ? 0 : 1;
        return false;
    }
    int32_t samples = 0;
    if (!job->answer(delayGeneration, samples))
        return false;
    awaitingDelay = 0;
    if (samples == countedSamples || line == nullptr)
        return false;
    return applyCounted(false, samples);
}

bool CModLatencyUniformerModule::applyCounted(bool fresh, int32_t counted) {
    const uint32_t before = channelCount > 0 ? channels[0].latency : 0;
    countedSamples = counted;
    // The half-band filters are there for their low latency: no target.
    const bool halfBand = lpFiltersSlot.binding != nullptr && readParam(lpFiltersSlot, 1.0) < 0.5;
    int32_t target = 0;
    int32_t delay = 0;
    bool hasTarget = false;
    if (!halfBand) {
        // Posted, not logged: this runs on the audio thread; the adapter's
        // next dispatcher call writes the lines.
        if (table == nullptr || !table->targetFor(sampleRate, target)) {
            if (fresh)
                postDebugLog("Unsupported sample rate %f in LatencyUniformer", 0, sampleRate);
        } else if (static_cast<int64_t>(latency) > target) {
            if (fresh)
                postDebugLog("Too high latency %i at sample rate %f in LatencyUniformer", static_cast<int64_t>(latency),
                             sampleRate);
        } else {
            hasTarget = true;
            delay = std::max(target - static_cast<int32_t>(latency) - countedSamples, 0);
        }
    }
    if (fresh) {
        if (delay != 0)
            line->setDelay(delay);
    } else if (delay != (line->pendingDelay >= 0 ? line->pendingDelay : line->delay)) {
        line->setDelay(delay);
    }
    const int64_t reported = static_cast<int64_t>(latency) + delay + countedSamples;
    const uint32_t now = static_cast<uint32_t>(std::max<int64_t>(reported, 0));
    if (channelCount > 0)
        channels[0].latency = now;
    if (hasTarget && switchState == Switch::Priming)
        framesLeft = 2 * static_cast<int32_t>(now) + fadeFrames;
    return now != before;
}

int32_t CModLatencyUniformerModule::boundOctaves() const {
    if (mode.binding == nullptr || mode.binding->binding == nullptr)
        return -1;
    return CModResampler::octavesFor(readParam(mode, 1.0), readParam(hostMode, 0.0));
}

int32_t CModLatencyUniformerModule::chainOctavesNow() const {
    const auto* owner = dynamic_cast<const CModLatencyUniformer*>(process);
    if (owner != nullptr && owner->chainOctaves >= 0 && boundOctaves() >= 0)
        return owner->chainOctaves;
    return boundOctaves();
}

void CModLatencyUniformerModule::startFade(int32_t frames, int32_t from) {
    // A fade of `frames` frames entered `from` frames in: the oscillator
    // starts at that phase (half a cycle is the whole fade) and runs the rest.
    from = std::clamp(from, 0, frames);
    framesLeft = frames - from;
    if (fadeState.isNone() && !fadeState.acquire(kernel, 3 * static_cast<int32_t>(sizeof(double))))
        return;
    const double phase = frames > 0 ? 0.5 * static_cast<double>(from) / static_cast<double>(frames) : 0.0;
    kernel->submitOp(ZEPTA_xfadei, static_cast<uint32_t>(frames), phase, {fadeState.ref()});
}

void CModLatencyUniformerModule::configure() {
    reconfigured = 1;
    table = dynamic_cast<const CLatencyDef*>(definition);
    reservedDelay = 0;
    if (table != nullptr)
        for (const CLatencyDef::Entry& e : table->latencies)
            reservedDelay = std::max(reservedDelay, e.latency);
    // The job is made where waiting is allowed (a resume, the instance's
    // first preparation); a module first prepared on the audio thread
    // counts there until then. A full table leaves the counts here too.
    if (job == nullptr && table != nullptr && !CBackgroundWorker::inRealtimeScope()) {
        auto fresh = std::make_unique<CLatencyDelayJob>(*table);
        if (CBackgroundWorker::add(fresh.get()))
            job = fresh.release();
    }
}

void CModLatencyUniformerModule::updateParams() {
    // With the owner switching chains, the chain on input 0 keeps its
    // octaves whatever the parameters ask meanwhile: no dry passage starts.
    const int32_t octaves = chainOctavesNow();
    if (fullUpdate || groupSoloSlot.changed)
        updateSolo();
    if (!fullUpdate) {
        followParamChange(octaves);
        return;
    }
    const double fadeLength = roundNearest(process->crossfadeSeconds * sampleRate);
    fadeFrames = std::isfinite(fadeLength) && fadeLength >= 1.0 ? static_cast<int32_t>(fadeLength) : 1;
    if (carryLinesOver(octaves))
        return;
    restartLines(octaves);
}

void CModLatencyUniformerModule::updateSolo() {
    bool any = false;
    bool own = false;
    if (const CAudioParamStorage* s = storageOf(groupSoloSlot); s != nullptr && s->formatValid()) {
        for (int32_t g = 0; g < s->groupCount(); ++g) {
            if (s->elementCount(g) >= 1 && s->elementSize() >= 1 && s->groupValues(g)[0] >= 0.5) {
                any = true;
                own |= g == group;
            }
        }
    }
    soloedOut = any && !own;
}

void CModLatencyUniformerModule::followParamChange(int32_t octaves) {
    // A band layout, bypass or filter change moves the delay counted
    // here; a new reported latency is announced with the ports.
    if (line != nullptr &&
        (bandCountSlot.changed || bandFreqsSlot.changed || bandWidthSlot.changed || bypassSlot.changed ||
         lpFiltersSlot.changed || bandGainsSlot.changed) &&
        retarget(false) && process != nullptr)
        process->portsChanged = 1;
    followOctaves(octaves);
}

void CModLatencyUniformerModule::followOctaves(int32_t octaves) {
    if (octaves < 0)
        return;
    switch (switchState) {
    case Switch::Running:
        if (octaves != runningOctaves && handover == Handover::None) {
            // From the old chain to the dry signal (or silence).
            switchState = Switch::FadingOut;
            startFade(fadeFrames);
        }
        break;
    case Switch::Waiting:
        if (octaves == runningOctaves) {
            // Taken back before the stages changed: back to the old chain.
            switchState = Switch::Priming;
            framesLeft = 0;
        }
        break;
    case Switch::FadingIn:
        if (octaves != runningOctaves) {
            // Another change while the chain fades in: the resamplers will
            // switch again, so back towards the dry signal from where the
            // fade stands (the chain's weight now is the dry signal's at
            // the same point of a fade out).
            switchState = Switch::FadingOut;
            startFade(fadeFrames, framesLeft);
        }
        break;
    case Switch::FadingOut:
        // Its end looks at the octaves asked for then.
    case Switch::Priming:
        // Its end waits on the dry signal until the octaves asked for are
        // the chain's again (the resamplers' next switch restarts it).
        break;
    }
}

bool CModLatencyUniformerModule::carryLinesOver(int32_t octaves) {
    const bool fresh = reconfigured != 0;
    reconfigured = 0;
    const bool ownLines = line != nullptr && line->context == kernel && dryLine != nullptr &&
                          dryLine->context == kernel && incomingLine != nullptr && incomingLine->context == kernel;
    CAudioProcessNode* const* incomingBefore = incoming;
    incoming = nullptr;
    if (channelCount >= 1)
        process->findPortBuffers(&incoming, channels.data(), 1, 2);
    // The owner moved the incoming chain onto input 0 once it had handed
    // over (input 2 gone): whether or not input 0's latency moved with it
    // (a chain of the same count made for other values keeps it), the
    // incoming line becomes the module's line below.
    const bool takenOver = handover == Handover::Done && incoming == nullptr;
    if (!fresh && ownLines && switchState == Switch::Running && !takenOver &&
        (handover != Handover::None || (incoming == nullptr) != (incomingBefore == nullptr))) {
        // Input 2 came or went at the same rate, input latency and inputs:
        // both chains play on through their lines.
        dry = nullptr;
        process->findPortBuffers(&dry, channels.data(), 1, 1);
        if (retarget(false))
            process->portsChanged = 1;
        return true;
    }
    if (handover == Handover::Done && ownLines) {
        // The owner moved the incoming chain onto input 0: its line, with
        // the history it has, becomes the module's line.
        std::swap(line, incomingLine);
        handover = Handover::None;
        switchState = Switch::Running;
        runningOctaves = octaves;
        dry = nullptr;
        process->findPortBuffers(&dry, channels.data(), 1, 1);
        incomingLine->reset();
        if (channelCount > 0)
            channels[0].latency = incomingLatency;
        retarget(false);
        return true;
    }
    if (!fresh && ownLines) {
        // A structure change that left the rate, the input latency and the
        // inputs as they were (meters linked for an editor, a band count
        // changed elsewhere in the graph): the lines play on with their
        // history, and a change of the octaves that came with it starts a
        // switch as it does between full updates. Starting the lines afresh
        // here cut the output to zeros for the line's delay.
        dry = nullptr;
        process->findPortBuffers(&dry, channels.data(), 1, 1);
        if (retarget(false))
            process->portsChanged = 1;
        followOctaves(octaves);
        return true;
    }
    return false;
}

void CModLatencyUniformerModule::restartLines(int32_t octaves) {
    // Anything else starts afresh; a hand-over in progress is dropped.
    handover = Handover::None;
    // A chain that changed under a running line (its latency moved without
    // a switch of the octaves, as with the resampling filters' kind): the
    // line's history no longer continues, so the dry signal bridges as in a
    // switch rather than the line's fresh silence playing.
    const bool switching = switchState != Switch::Running || (played != 0 && dryLine != nullptr);
    played = 0;
    if (switching) {
        // The new chain (or a later change of it, as its stages settle):
        // the dry signal until its first sample reaches the output.
        // The new chain's stages start from silence and settle over about
        // its latency once more; the fade in starts after that and one fade
        // (the target latency instead below when there is one).
        switchState = Switch::Priming;
        framesLeft = 2 * static_cast<int32_t>(std::min<uint32_t>(latency, 1u << 20)) + fadeFrames;
    } else {
        switchState = Switch::Running;
    }
    runningOctaves = octaves;
    // One line for the module's life, sized at its first configuration for
    // the largest delay the table can ask (no input latency below 0): a
    // configuration change (an oversampling switch on the audio thread)
    // starts it afresh without taking or freeing anything.
    const double fade = roundNearest(kCrossfadeSeconds * sampleRate);
    const int32_t lineFade = std::isfinite(fade) ? static_cast<int32_t>(fade) : 0;
    // The main line starts afresh; the dry line too, unless a switch needs
    // the dry signal to run on through it.
    const bool keepDry = switching && dryLine != nullptr && dryLine->context == kernel;
    for (std::unique_ptr<CAudioProcessDelayLine>* l : {&line, &dryLine, &incomingLine}) {
        if (*l != nullptr && (*l)->context != kernel)
            *l = nullptr;
        if (*l == nullptr)
            *l = std::make_unique<CAudioProcessDelayLine>(kernel, kChunkFrames, lineFade, 0.0, false,
                                                          reservedDelay + CAudioProcessDelayLine::kPieceFrames);
    }
    for (CAudioProcessDelayLine* l : {line.get(), dryLine.get(), incomingLine.get()}) {
        if (l == dryLine.get() && keepDry)
            continue;
        l->reset();
        l->delay = 0;
        l->previousDelay = 0;
        l->pendingDelay = -1;
        l->crossfadeFrames = lineFade;
        l->resize(l->requiredChunkCount(0));
    }
    dry = nullptr;
    if (channelCount >= 1)
        process->findPortBuffers(&dry, channels.data(), 1, 1);
    retarget(true);
}

void CModLatencyUniformerModule::followDelay() {
    // The dry signal comes out at the latency reported, as the chain's
    // output does (the process leaves input 1 at the latency its step's
    // node carries).
    const int64_t d = static_cast<int64_t>(channels[0].latency) - static_cast<int64_t>((*dry)->latency);
    const int32_t want = static_cast<int32_t>(std::clamp<int64_t>(d, 0, reservedDelay));
    if (want != (dryLine->pendingDelay >= 0 ? dryLine->pendingDelay : dryLine->delay))
        dryLine->setDelay(want);
}

void CModLatencyUniformerModule::buildOps() {
    // While a count is on its way the next step runs the parameter step,
    // where the answer is applied.
    if (awaitingDelay && process != nullptr)
        process->markParamsChanged();
    if (channelCount < 1 || line == nullptr)
        return;
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    line->submit(inputBuffer(0), out, stepLength);
    // Only a host's blocks count: the silent frames of a resume (and its
    // warm-up of every rate chain) start the line afresh as before.
    if (CBackgroundWorker::inRealtimeScope())
        played = 1;
    const CZEPTABufferRef dryOut = runDryLine();
    if (switchState == Switch::Running) {
        if (dryOut != kZEPTANoBuffer)
            kernel->releaseBuffer(dryOut);
        stepHandover(out);
        return;
    }
    bridgeSwitch(out, dryOut);
}

CZEPTABufferRef CModLatencyUniformerModule::runDryLine() {
    // The dry signal runs through its line at every step, so that a switch
    // finds its history there.
    CZEPTABufferRef dryOut = kZEPTANoBuffer;
    if (dryLine != nullptr && dry != nullptr && *dry != nullptr && (*dry)->buffer != kZEPTANoBuffer) {
        followDelay();
        dryOut = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
        dryLine->submit((*dry)->buffer, dryOut, stepLength);
    }
    if (soloedOut && dryOut != kZEPTANoBuffer) {
        // The chain silences this group: so does the switch.
        kernel->releaseBuffer(dryOut);
        dryOut = kZEPTANoBuffer;
    }
    return dryOut;
}

void CModLatencyUniformerModule::bridgeSwitch(CZEPTABufferRef out, CZEPTABufferRef dryOut) {
    // What plays between the chains: the dry signal, or silence without it.
    CZEPTABufferRef bridge = dryOut;
    int32_t s = 0;
    while (s < stepLength && switchState != Switch::Running) {
        const CZEPTABufferRef at = zeptaAdvance(out, s);
        const int32_t rest = stepLength - s;
        if (switchState == Switch::Waiting) {
            if (dryOut != kZEPTANoBuffer)
                kernel->submitOp(ZEPTA_copy, static_cast<uint32_t>(rest), 0.0, {at, zeptaAdvance(dryOut, s)});
            else
                kernel->submitOp(ZEPTA_fill0, static_cast<uint32_t>(rest), 0.0, {at});
            break;
        }
        if (switchState == Switch::Priming) {
            // The chain fades in once its line has filled and the octaves
            // asked for are still its own; another change meanwhile keeps
            // the dry signal until the resamplers' next switch.
            const bool ready = chainOctavesNow() == runningOctaves;
            const int32_t n = ready ? std::min(std::max(framesLeft, 0), rest) : rest;
            if (n > 0 && dryOut != kZEPTANoBuffer)
                kernel->submitOp(ZEPTA_copy, static_cast<uint32_t>(n), 0.0, {at, zeptaAdvance(dryOut, s)});
            else if (n > 0)
                kernel->submitOp(ZEPTA_fill0, static_cast<uint32_t>(n), 0.0, {at});
            framesLeft = std::max(framesLeft - n, 0);
            s += n;
            if (ready && framesLeft <= 0) {
                switchState = Switch::FadingIn;
                startFade(fadeFrames);
            }
            continue;
        }
        // A fade: out is weighted towards the dry signal or silence (fading
        // out) or from it (fading in) along the raised cosine.
        if (fadeState.isNone()) {
            switchState = switchState == Switch::FadingOut ? Switch::Waiting : Switch::Running;
            continue;
        }
        if (bridge == kZEPTANoBuffer) {
            // No dry signal: silence.
            bridge = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
            kernel->submitOp(ZEPTA_fill0, static_cast<uint32_t>(stepLength), 0.0, {bridge});
        }
        const int32_t n = std::min(framesLeft, rest);
        const CZEPTABufferRef other = zeptaAdvance(bridge, s);
        if (switchState == Switch::FadingOut)
            kernel->submitOp(ZEPTA_xfade, static_cast<uint32_t>(n), 0.0, {at, fadeState.ref(), other, at});
        else
            kernel->submitOp(ZEPTA_xfade, static_cast<uint32_t>(n), 0.0, {at, fadeState.ref(), at, other});
        framesLeft -= n;
        s += n;
        if (framesLeft <= 0) {
            if (switchState == Switch::FadingIn)
                switchState = Switch::Running;
            else if (chainOctavesNow() == runningOctaves)
                // Taken back before the switch: back to the old chain.
                switchState = Switch::Priming;
            else
                switchState = Switch::Waiting;
        }
    }
    if (bridge != kZEPTANoBuffer)
        kernel->releaseBuffer(bridge);
}

void CModLatencyUniformerModule::startHandover() {
    handover = Handover::Priming;
    const int64_t reported = channelCount > 0 ? channels[0].latency : 0;
    const int64_t own = (*incoming)->latency;
    const int32_t delay = static_cast<int32_t>(std::clamp<int64_t>(reported - own - countedSamples, 0, reservedDelay));
    incomingLatency = static_cast<uint32_t>(std::max<int64_t>(own + delay + countedSamples, 0));
    const double fade = roundNearest(kCrossfadeSeconds * sampleRate);
    incomingLine->reset();
    incomingLine->delay = 0;
    incomingLine->previousDelay = 0;
    incomingLine->pendingDelay = -1;
    incomingLine->crossfadeFrames = std::isfinite(fade) ? static_cast<int32_t>(fade) : 0;
    incomingLine->resize(incomingLine->requiredChunkCount(0));
    incomingLine->setDelay(delay);
    // The first sample the chain received comes out of the line after its
    // own latency and the line's delay; its compressors, which start at
    // rest, then settle on the same input for kSettleSeconds before the
    // crossfade, so that it fades in at the level the old chain plays.
    const double settle = roundNearest(kSettleSeconds * sampleRate);
    const int64_t settleFrames = std::isfinite(settle) ? static_cast<int64_t>(std::clamp(settle, 0.0, 1e6)) : 0;
    framesLeft = static_cast<int32_t>(std::min<int64_t>(own + delay + settleFrames, 1 << 20));
}

void CModLatencyUniformerModule::stepHandover(CZEPTABufferRef out) {
    const bool present =
        incomingLine != nullptr && incoming != nullptr && *incoming != nullptr && (*incoming)->buffer != kZEPTANoBuffer;
    if (!present) {
        // Gone before its chain was moved onto input 0: input 0 plays on.
        handover = Handover::None;
        return;
    }
    if (handover == Handover::None)
        startHandover();
    const CZEPTABufferRef next = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    if (next == kZEPTANoBuffer)
        return;
    incomingLine->submit((*incoming)->buffer, next, stepLength);
    int32_t s = 0;
    while (s < stepLength) {
        const CZEPTABufferRef at = zeptaAdvance(out, s);
        const CZEPTABufferRef other = zeptaAdvance(next, s);
        const int32_t rest = stepLength - s;
        if (handover == Handover::Done) {
            kernel->submitOp(ZEPTA_copy, static_cast<uint32_t>(rest), 0.0, {at, other});
            break;
        }
        if (handover == Handover::Priming) {
            const int32_t n = std::min(framesLeft, rest);
            framesLeft -= n;
            s += n;
            if (framesLeft <= 0) {
                handover = Handover::Crossfading;
                startFade(fadeFrames);
            }
            continue;
        }
        if (fadeState.isNone()) {
            handover = Handover::Done;
            continue;
        }
        const int32_t n = std::min(framesLeft, rest);
        kernel->submitOp(ZEPTA_xfade, static_cast<uint32_t>(n), 0.0, {at, fadeState.ref(), other, at});
        framesLeft -= n;
        s += n;
        if (framesLeft <= 0) {
            handover = Handover::Done;
            // The latency reported from now on is the incoming chain's.
            if (channelCount > 0 && channels[0].latency != incomingLatency) {
                channels[0].latency = incomingLatency;
                process->portsChanged = 1;
                process->markParamsChanged();
            }
        }
    }
    kernel->releaseBuffer(next);
}

void CModLatencyUniformer::prepare() {
    for (CTerminalElement* e : elements) {
        auto* m = static_cast<CModLatencyUniformerModule*>(e->module.get());
        if (m != nullptr && m->line != nullptr)
            m->line->reset();
        if (m != nullptr && m->dryLine != nullptr)
            m->dryLine->reset();
        if (m != nullptr && m->incomingLine != nullptr)
            m->incomingLine->reset();
        if (m != nullptr) {
            m->handover = CModLatencyUniformerModule::Handover::None;
            m->played = 0;
        }
    }
    CAudioProcessTerminalBase::prepare();
}

bool CModLatencyUniformer::handedOver() const {
    bool all = modules.count() > 0 && modules[0] != nullptr;
    for (int32_t i = 0; i < modules.count() && modules[i] != nullptr; ++i)
        all = all && static_cast<const CModLatencyUniformerModule*>(modules[i])->handedOver();
    return all;
}

bool CModLatencyUniformer::crossfading() const {
    for (int32_t i = 0; i < modules.count() && modules[i] != nullptr; ++i) {
        const auto h = static_cast<const CModLatencyUniformerModule*>(modules[i])->handover;
        if (h == CModLatencyUniformerModule::Handover::Crossfading || h == CModLatencyUniformerModule::Handover::Done)
            return true;
    }
    return false;
}

void CModLatencyUniformer::preparePorts() {
    for (CTerminalElement* e : elements) {
        auto* m = static_cast<CModLatencyUniformerModule*>(e->module.get());
        if (m != nullptr && m->pollDelay())
            portsChanged = 1;
    }
    CAudioProcessTerminal<CModLatencyUniformerModule>::preparePorts();
}

CError CModLatencyUniformerDef::init() {
    if (CError error = CAudioProcessDefBase::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    parseLatencies(getAttr("latencies"));
    // The filters whose delay is counted: optional, unresolved ones count
    // nothing.
    CErrorPtr(findObjectByAttr(bandFilters, "band-filters", false)).reset();
    CErrorPtr(findObjectByAttr(steepFilters, "steep-filters", false)).reset();
    CErrorPtr(findObjectByAttr(softFilters, "soft-filters", false)).reset();
    bandFilterIndex = getAttr("band-filter-index").toInt(0);
    steepFilterIndex = getAttr("steep-filter-index").toInt(0);
    softFilterIndex = getAttr("soft-filter-index").toInt(0);
    const char* const names[] = {"freq", "gain", "bw"};
    for (int32_t i = 0; i < 3; ++i)
        bandValueIndex.get(names[i])->value = i;
    return nullptr;
}

CAudioProcessBase* CModLatencyUniformerDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModLatencyUniformer;
}

bool CModLatencyUniformerDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModLatencyUniformerDef>, &CObject::registerEvents);
}

} // namespace brm
