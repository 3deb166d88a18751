#include "Audio/Modules/CModStatsModule.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Platform/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace brm {

int32_t statsRound(double x) {
    if (!(x >= 0.0))
        return 0;
    const double r = platform::roundNearest(x);
    return r >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(r);
}

double CModStatsModule::usableFrameRate(double rate) {
    return (std::isfinite(rate) && rate > 0.0) ? rate : kDefaultFrameRate;
}

// --- Pending records ---------------------------------------------------------------

bool CModStatsModule::CZEPTABufferHandle::acquire(CZEPTAContext* context, int32_t bytes, uint8_t* moduleFlag) {
    release();
    if (!holder.acquire(context, bytes))
        return false;
    ready = 0;
    armed = 1;
    context->setNotify(holder.ref(), &ready, moduleFlag);
    return true;
}

void CModStatsModule::CZEPTABufferHandle::release() {
    if (armed && !holder.isNone() && holder.context())
        holder.context()->clearNotify(holder.ref());
    armed = 0;
    holder.reset();
}

void CModStatsModule::releaseKernelState() {
    for (int32_t i = pending.count() - 1; i >= 0; --i)
        pending[i]->release();
}

CModStatsModule::~CModStatsModule() {
    pending.deleteAll();
    pending.setCapacity(0);
    spareHandles.deleteAll();
    spareHandles.setCapacity(0);
}

void CModStatsModule::dropPending() {
    for (int32_t i = pending.count() - 1; i >= 0; --i) {
        pending[i]->release();
        spareHandles.add(pending[i]);
    }
    pending.setCount(0);
}

CModStatsModule::CZEPTABufferHandle* CModStatsModule::newPending(int32_t bytes) {
    CZEPTABufferHandle* h = nullptr;
    if (!spareHandles.isEmpty()) {
        h = spareHandles[spareHandles.count() - 1];
        spareHandles.setCount(spareHandles.count() - 1);
    } else {
        h = new CZEPTABufferHandle();
    }
    recordValues = std::min(kMaxRecordValues, bytes / static_cast<int32_t>(sizeof(double)));
    if (!h->acquire(kernel, bytes, &recordReady)) {
        spareHandles.add(h);
        return nullptr;
    }
    pending.add(h);
    return h;
}

// --- Frames ---------------------------------------------------------------------------

void CModStatsModule::configureStats() {
    CAudioVizCollector* viz = context ? context->viz : nullptr;
    // Only tried: the editor's thread may hold the collector's slot lock (a
    // meter switched on as an editor opens). A slot not found now is looked
    // up again when the first record is ready (runStep).
    if (!slot || slot->owner != viz || !processName || slot->name.compare(*processName) != 0)
        slot = (viz && processName) ? viz->tryAcquireSlot(*processName) : nullptr;
    CAudioEnv* env = context ? context->env : nullptr;
    frameRate = usableFrameRate(env ? env->vizFps() : 0.0);
    active = 0;
}

void CModStatsModule::resetFrameClock() {
    const int32_t n = sampleRate > 0.0 ? statsRound(sampleRate / frameRate) : 0;
    frameLength = n < kMinFrameLength ? kMinFrameLength : n;
    toFrameEnd = frameLength;
    CAudioEnv* env = context ? context->env : nullptr;
    const double now = env ? env->streamTime() : 0.0;
    frameTime = now - (sampleRate > 0.0 ? static_cast<double>(latency) / sampleRate : 0.0);
    hasLastValues = false;
}

bool CModStatsModule::isQuiet(CZEPTABufferRef ref, double level) const {
    if (ref == kZEPTANoBuffer || kernel == nullptr)
        return false;
    const double* x = kernel->samples(zeptaAdvance(ref, chunkOffset));
    if (x == nullptr)
        return false;
    // Eight samples an iteration in four independent SSE2 compares (every
    // x86-64 has SSE2): a sample is loud when its magnitude is not below the
    // level, which a NaN is not either. Runs of 128 without a branch inside;
    // a signal is usually found in the first run. Resting meters scan every
    // sample they are given, at the rate of their section, so the scan is
    // kept to about a cycle per four samples.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d bound = _mm_set1_pd(level);
    auto loud = [&](__m128d acc, const double* at) {
        return _mm_or_pd(acc, _mm_cmpnlt_pd(_mm_and_pd(_mm_loadu_pd(at), magnitude), bound));
    };
    const int32_t whole = chunkLength & ~7;
    int32_t i = 0;
    while (i < whole) {
        const int32_t end = std::min(whole, i + 128);
        __m128d a = _mm_setzero_pd(), b = a, c = a, d = a;
        for (; i < end; i += 8) {
            a = loud(a, x + i);
            b = loud(b, x + i + 2);
            c = loud(c, x + i + 4);
            d = loud(d, x + i + 6);
        }
        if (_mm_movemask_pd(_mm_or_pd(_mm_or_pd(a, b), _mm_or_pd(c, d))) != 0)
            return false;
    }
    for (; i < chunkLength; ++i)
        if (!(std::fabs(x[i]) < level))
            return false;
    return true;
}

bool CModStatsModule::restsThisChunk(bool publish) {
    // The last posted values must be the latest: a record still pending in
    // this step could change them.
    if (restSkip && hasLastValues && pending.isEmpty() && skipAtRest()) {
        if (publish)
            heldBack = true; // as isWorthPosting would have held the record back
        return true;
    }
    return false;
}

bool CModStatsModule::isWorthPosting(const double* values) {
    if (values == nullptr)
        return true;
    if (hasLastValues) {
        bool same = true, resting = true;
        for (int32_t i = 0; i < recordValues; ++i) {
            // A value that settles (a meter's ballistics, a ratio of two
            // sides) wanders in its last bits from frame to frame.
            same = same && (lastValues[i] == values[i] ||
                            std::fabs(values[i] - lastValues[i]) <= kSameTolerance * std::fabs(lastValues[i]));
            resting = resting && std::fabs(lastValues[i]) < kRestLevel && std::fabs(values[i]) < kRestLevel;
        }
        if (same || resting) {
            heldBack = true;
            return false;
        }
    }
    std::memcpy(lastValues, values, sizeof(double) * static_cast<size_t>(recordValues));
    hasLastValues = true;
    return true;
}

int64_t CModStatsModule::currentEpoch() const {
    CAudioEnv* env = context ? context->env : nullptr;
    return CAudioVizCollector::keepAliveEpoch(env ? env->streamTime() : frameTime);
}

void CModStatsModule::post(CAudioVizCollector* viz, CAudioVizData* record, int64_t epoch) {
    record->channel = channel < 0 ? 0u : static_cast<uint32_t>(channel);
    record->group = static_cast<uint32_t>(group);
    record->element = static_cast<uint32_t>(element);
    record->time = frameTime;
    hasPostedReading = record->kind == CAudioVizData::kKindMeter;
    if (hasPostedReading) {
        const auto* meter = static_cast<const CAudioVizDataMeter*>(record);
        postedReading = CAudioVizReading{record->channel, record->group, record->element, meter->value1, meter->value2};
    }
    heldBack = false;
    aliveEpoch = epoch;
    viz->postData(slot, record);
}

void CModStatsModule::keepAliveIfDue(CAudioVizCollector* viz, int64_t epoch) {
    if (!heldBack || !hasLastValues || epoch == aliveEpoch)
        return;
    if (hasPostedReading) {
        switch (viz->keepAlive(slot, postedReading, frameTime, keepAliveMark)) {
        case CAudioVizCollector::KeepAliveResult::Taken:
            aliveEpoch = epoch;
            return;
        case CAudioVizCollector::KeepAliveResult::Busy:
            return; // the next block tries again
        case CAudioVizCollector::KeepAliveResult::Post:
            break;
        }
    }
    // The last record again, in full; a record short of pool blocks is
    // tried again next block.
    CAudioVizData* record = createVizData(lastValues);
    if (record == nullptr)
        return;
    post(viz, record, epoch);
    // Still at rest: the values are the ones held back.
    heldBack = true;
}

bool CModStatsModule::cutChunk(int32_t remaining) {
    if (remaining < toFrameEnd) {
        chunkLength = remaining;
        toFrameEnd -= remaining;
        frameTime += static_cast<double>(remaining) / sampleRate;
        return false;
    }
    chunkLength = toFrameEnd;
    toFrameEnd = frameLength;
    frameTime += static_cast<double>(chunkLength) / sampleRate;
    return true;
}

void CModStatsModule::runStep() {
    chunkOffset = 0;
    for (int32_t remaining = stepLength; remaining > 0;) {
        const bool publish = cutChunk(remaining);
        if (!restsThisChunk(publish))
            processChunk(publish);
        remaining -= chunkLength;
        chunkOffset += chunkLength;
    }
    finishStep();
}

void CModStatsModule::finishStep() {
    if (!recordReady) {
        if (heldBack && slot)
            keepAliveIfDue(slot->owner, currentEpoch());
        return;
    }
    recordReady = 0;
    // A twin (in a section running beside the live one) measures but posts
    // nothing until it takes over: its live namesake posts under the name.
    const bool twin = process != nullptr && process->isTwin();
    if (!slot && !twin && context && context->viz && processName)
        slot = context->viz->tryAcquireSlot(*processName);
    CAudioVizCollector* viz = slot && !twin ? slot->owner : nullptr;
    const int64_t epoch = currentEpoch();
    for (int32_t i = 0; i < pending.count();) {
        CZEPTABufferHandle* h = pending[i];
        if (!h->ready) {
            ++i;
            continue;
        }
        if (viz && isWorthPosting(h->holder.samples())) {
            if (CAudioVizData* record = createVizData(h->holder.samples()))
                post(viz, record, epoch);
            else
                hasLastValues = false; // skipped: the next record goes out whatever its values
        }
        h->armed = 0;
        h->release();
        spareHandles.add(h);
        CZEPTABufferHandle** data = pending.data();
        std::memmove(static_cast<void*>(data + i), data + i + 1,
                     sizeof(CZEPTABufferHandle*) * static_cast<size_t>(pending.count() - i - 1));
        pending.setCount(pending.count() - 1);
    }
    if (viz)
        keepAliveIfDue(viz, epoch);
}

} // namespace brm
