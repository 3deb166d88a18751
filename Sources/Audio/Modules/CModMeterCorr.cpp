/*
 * Keeps the running averages of two inputs in one kernel buffer, and queues operations on it
 * instead of computing samples here. updateParams finds the inputs and restarts the averages
 * through resetState. After that processChunk advances them chunk by chunk, and a publishing chunk
 * also gets a pending record for the reading, which createVizData turns into a meter message.
 * skipAtRest reads the same state and shares the resting flag with processChunk, so whatever
 * replaces or advances the state must clear that flag.
 */
#include "Audio/Modules/CModMeterCorr.h"

#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Audio/Kernels/ZEPTAMeterKernels.h"
#include "Core/Objects/CFactoryTable.h"

#include <cmath>
#include <cstring>

namespace brm {

CModMeterCorrModule::~CModMeterCorrModule() { state.reset(); }

void CModMeterCorrModule::releaseKernelState() {
    // The base gives back the records still on their way.
    CModStatsModule::releaseKernelState();
    state.reset();
    resting = false;
}

void CModMeterCorrModule::registerParams() { registerSlot(0, avgTime); }

void CModMeterCorrModule::configure() { configureStats(); }

void CModMeterCorrModule::updateParams() {
    // Returning here keeps the averages running; past this point pending records, frame clock and
    // state all start again together.
    if (!fullUpdate && !avgTime.changed)
        return;
    channelCount = 0;
    active = 1;
    recordReady = 0;
    dropPending();
    resetFrameClock();
    resetState();
    // These are places of nodes, not nodes, so processChunk and skipAtRest look through them each
    // time and test for null. With one input both name the same place; with none both stay null
    // and nothing is queued.
    firstInput = inputCount >= 1 ? inputs[0] : nullptr;
    secondInput = inputCount >= 2 ? inputs[1] : firstInput;
}

void CModMeterCorrModule::resetState() {
    resting = false;
    if (!state.acquire(kernel, static_cast<int32_t>(sizeof(CZEPTACorrMeterState))))
        return;
    double t = readParam(avgTime, kDefaultAverageTime);
    if (!(std::isfinite(t) && t > 0.0))
        t = kDefaultAverageTime;
    // The initialising operation gets only the sample rate and the state, so the averaging time
    // has to be in the record first, as a reciprocal: 0.15 s becomes about 6.67.
    reinterpret_cast<CZEPTACorrMeterState*>(state.samples())->frequency = 1.0 / t;
    kernel->submitOp(ZEPTA_metercorri, 0u, sampleRate, {state.ref()});
}

void CModMeterCorrModule::processChunk(bool publish) {
    if (state.isNone() || firstInput == nullptr || secondInput == nullptr || *firstInput == nullptr ||
        *secondInput == nullptr)
        return;
    const CZEPTABufferRef l0 = (*firstInput)->buffer;
    const CZEPTABufferRef r0 = (*secondInput)->buffer;
    if (l0 == kZEPTANoBuffer || r0 == kZEPTANoBuffer)
        return;
    resting = false;
    // Both references move by the same offset, which keeps the two inputs aligned when a chunk
    // starts inside the step.
    const CZEPTABufferRef l = zeptaAdvance(l0, chunkOffset);
    const CZEPTABufferRef r = zeptaAdvance(r0, chunkOffset);
    const uint32_t n = static_cast<uint32_t>(chunkLength);
    if (!publish) {
        kernel->submitOp(ZEPTA_metercorr, n, 0.0, {state.ref(), l, r});
        return;
    }
    CZEPTABufferHandle* h = newPending(static_cast<int32_t>(sizeof(double)));
    if (h == nullptr)
        return;
    kernel->submitOp(ZEPTA_metercorrsub, n, 0.0, {state.ref(), h->holder.ref(), l, r});
}

bool CModMeterCorrModule::skipAtRest() {
    if (state.isNone() || firstInput == nullptr || secondInput == nullptr || *firstInput == nullptr ||
        *secondInput == nullptr || recordValues != 1) {
        resting = false;
        return false;
    }
    const CZEPTABufferRef l = (*firstInput)->buffer;
    const CZEPTABufferRef r = (*secondInput)->buffer;
    if (l == kZEPTANoBuffer || r == kZEPTANoBuffer) {
        resting = false;
        return false;
    }
    // The inputs first: a signal is found in their first samples, before the
    // state (a cache miss for a meter at rest) is read. The state is read
    // once when the meter comes to rest: while it rests no kernel touches it.
    if (!isQuiet(l, kQuietInput) || (r != l && !isQuiet(r, kQuietInput))) {
        resting = false;
        return false;
    }
    if (!resting) {
        CZEPTACorrMeterState st;
        std::memcpy(&st, state.samples(), sizeof st);
        // About 4e-22. The mean squares cannot be negative and are compared directly, while the
        // mean product and the correlation can be, so they need fabs. A NaN fails its comparison
        // and keeps the meter running.
        const double floor = kQuietInput * kQuietInput;
        resting = std::fabs(lastValues[0]) < kRestReading && st.meanLL < floor && st.meanRR < floor &&
                  std::fabs(st.meanLR) < floor && std::fabs(st.correlation) < kRestReading;
    }
    return resting;
}

// Reads values[0] only, matching the single double that processChunk reserves for a record.
CAudioVizData* CModMeterCorrModule::createVizData(const double* values) {
    auto* r = CAudioVizDataMeter::makeReserved();
    if (!r)
        return nullptr;
    r->value1 = values[0];
    r->value2 = values[0];
    return r;
}

CAudioProcessBase* CModMeterCorrDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModMeterCorr;
}

bool CModMeterCorrDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModMeterCorrDef>, &CObject::registerEvents);
}

} // namespace brm
