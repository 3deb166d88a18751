#include "Audio/Modules/CModMeter.h"

#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/ZEPTAMeterKernels.h"
#include "Core/Objects/CFactoryTable.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace brm {

namespace {

enum Slot : int32_t {
    kPeakTime = 0,
    kRmsTime = 1,
    kGain = 2,
    kBiasTime = 3,
    kUseBias = 4,
    kRelease = 5,
    kPeakGain = 6,
    kRmsTime2 = 7,
    kRelease2 = 8,
    kUseTime2 = 9,
};

// A time in seconds that the kernels can use: `fallback` unless finite and
// above 0.
double positiveTime(double t, double fallback) { return (std::isfinite(t) && t > 0.0) ? t : fallback; }

// One meter of a pair at its current chunk, its read-out into `h` (none for
// null).
CZEPTAMeterPairSide pairSide(CModMeterModule& m, CModStatsModule::CZEPTABufferHandle* h) {
    return CZEPTAMeterPairSide{m.state.samples(), m.history.samples(),
                               m.kernel->samples(zeptaAdvance(m.inputBuffer(0), m.chunkOffset)),
                               h ? h->holder.samples() : nullptr, m.gain};
}

// The current chunk of two level meters in one call, in place of their two
// kernels' ops: a read-out written is marked ready as the op's completion
// would have marked it.
void pairChunk(CModMeterModule& a, CModStatsModule::CZEPTABufferHandle* ha, CModMeterModule& b,
               CModStatsModule::CZEPTABufferHandle* hb) {
    CZEPTAContext* k = a.kernel;
    zepta::meterLevelPair(pairSide(a, ha), pairSide(b, hb), a.chunkLength);
    k->countKernelRuns(2);
    for (auto [m, h] : {std::pair{&a, ha}, std::pair{&b, hb}}) {
        if (h == nullptr)
            continue;
        k->clearNotify(h->holder.ref());
        h->armed = 0;
        h->ready = 1;
        m->recordReady = 1;
    }
}

} // namespace

CModMeterModule::~CModMeterModule() {
    history.reset();
    state.reset();
}

void CModMeterModule::releaseKernelState() {
    // The base gives back the records still on their way.
    CModStatsModule::releaseKernelState();
    history.reset();
    state.reset();
    resting = false;
    restSamples = 0;
}

void CModMeterModule::registerParams() {
    for (int32_t i = 0; i < kSlotCount; ++i)
        registerSlot(static_cast<uint32_t>(i), slots[i]);
}

bool CModMeterModule::parseFps(const CString& text, double& value) {
    const int32_t n = text.length();
    int32_t i = 0;
    bool negative = false;
    if (n > 0 && text.at(0) == '-') {
        negative = true;
        i = 1;
    }
    double whole = 0.0;
    double fraction = 0.0;
    double scale = 1.0;
    bool inFraction = false;
    for (; i < n; ++i) {
        const uint32_t c = text.at(i);
        if (c >= '0' && c <= '9') {
            if (inFraction) {
                scale *= 10.0;
                fraction = fraction * 10.0 + double(c - '0');
            } else {
                whole = whole * 10.0 + double(c - '0');
            }
        } else if ((c == '.' || c == ',') && !inFraction) {
            inFraction = true;
        } else {
            return false;
        }
    }
    value = whole + fraction / scale;
    if (negative)
        value = -value;
    return true;
}

void CModMeterModule::configure() {
    configureStats();
    if (definition) {
        const CString& fps = definition->getAttr("fps");
        if (!fps.isEmpty()) {
            double v = 0.0;
            frameRate = usableFrameRate(parseFps(fps, v) ? v : kDefaultFrameRate);
        }
        inverted = definition->getBoolAttr("is-inverted") ? 1 : 0;
        if (definition->getBoolAttr("is-diff"))
            form = kRatio;
        else if (definition->getBoolAttr("is-compression"))
            form = kMinimum;
        else
            form = kLevel;
    }
    switch (form) {
    case kRatio:
        plainKernel = &ZEPTA_meterd;
        publishKernel = &ZEPTA_metersubd;
        initialLevel = 1.0;
        break;
    case kMinimum:
        plainKernel = &ZEPTA_meterc;
        publishKernel = &ZEPTA_metersubc;
        initialLevel = 1.0;
        break;
    default:
        plainKernel = &ZEPTA_meter;
        publishKernel = &ZEPTA_metersub;
        initialLevel = 0.0;
        break;
    }
}

void CModMeterModule::updateParams() {
    bool restart = fullUpdate != 0;
    for (int32_t i : {0, 1, 3, 4, 5, 7, 8, 9})
        restart = restart || slots[i].changed;
    if (restart) {
        secondInput = nullptr;
        if (inputCount >= 1 && process) {
            CTerminalChannel first = channels[0];
            process->findPortBuffers(&secondInput, &first, 1, 1);
        }
        if (secondInput == nullptr && inputCount >= 2)
            secondInput = inputs[1];
        channelCount = 0;
        recordReady = 0;
        active = 1;
        dropPending();
        resetFrameClock();
        resetState();
    }
    if (fullUpdate || slots[kGain].changed)
        gain = readParam(slots[kGain], 1.0);
    if (fullUpdate || slots[kPeakGain].changed)
        peakGain = readParam(slots[kPeakGain], 1.0);
}

void CModMeterModule::resetState() {
    resting = false;
    restSamples = 0;
    if (!state.acquire(kernel, static_cast<int32_t>(sizeof(CZEPTAMeterState))))
        return;
    const int32_t L = statsRound(sampleRate / frameRate);
    blockLength = L < 1 ? 1 : L;
    const double peak = positiveTime(readParam(slots[kPeakTime], 1.0), 1.0);
    int32_t N = statsRound(peak * sampleRate / blockLength);
    N = N < 1 ? 1 : (N > kMaxHistory ? kMaxHistory : N);
    historyLength = N;
    const bool second = readParam(slots[kUseTime2], 0.0) >= 0.5;
    auto* s = reinterpret_cast<CZEPTAMeterState*>(state.samples());
    s->startLevel = initialLevel;
    s->historyLength = static_cast<uint32_t>(N);
    s->subBlockLength = static_cast<uint32_t>(blockLength);
    s->integrationTime = positiveTime(readParam(slots[second ? kRmsTime2 : kRmsTime], 0.15), 0.15);
    s->releaseTime = readParam(slots[second ? kRelease2 : kRelease], 0.0);
    s->biasTime = positiveTime(readParam(slots[kBiasTime], 1.0), 1.0);
    s->biasFlag = readParam(slots[kUseBias], 0.0) >= 0.5 ? 1 : 0;
    if (!history.acquire(kernel, N * static_cast<int32_t>(sizeof(double))))
        return;
    kernel->submitOp(ZEPTA_meteri, 0u, sampleRate, {history.ref(), state.ref()});
}

void CModMeterModule::processChunk(bool publish) {
    if (inputBuffer(0) == kZEPTANoBuffer || state.isNone() || history.isNone())
        return;
    leaveRest();
    if (!publish) {
        submitChunk(nullptr);
        return;
    }
    if (CZEPTABufferHandle* h = newReadOut())
        submitChunk(h);
}

void CModMeterModule::submitChunk(CZEPTABufferHandle* h) {
    const CZEPTABufferRef a = zeptaAdvance(inputBuffer(0), chunkOffset);
    CZEPTABufferRef b = a;
    if (form == kRatio && secondInput && *secondInput && (*secondInput)->buffer != kZEPTANoBuffer)
        b = zeptaAdvance((*secondInput)->buffer, chunkOffset);
    const uint32_t n = static_cast<uint32_t>(chunkLength);
    if (h == nullptr) {
        if (form == kRatio)
            kernel->submitOp(*plainKernel, n, 0.0, {history.ref(), state.ref(), a, b});
        else
            kernel->submitOp(*plainKernel, n, 0.0, {history.ref(), state.ref(), a});
        return;
    }
    if (form == kRatio)
        kernel->submitOp(*publishKernel, n, gain, {history.ref(), state.ref(), h->holder.ref(), a, b});
    else
        kernel->submitOp(*publishKernel, n, gain, {history.ref(), state.ref(), h->holder.ref(), a});
}

bool CModMeterModule::runPairedStep(CModMeterModule& next) {
    CModMeterModule& a = *this;
    CModMeterModule& b = next;
    // The same clock cuts both steps into the same chunks; anything else
    // (another form, a module without state or input, a clock of its own
    // after a restart of one channel) runs alone.
    if (a.form != kLevel || b.form != kLevel || a.kernel != b.kernel || a.kernel == nullptr ||
        a.stepLength != b.stepLength || a.frameLength != b.frameLength || a.toFrameEnd != b.toFrameEnd ||
        a.sampleRate != b.sampleRate || a.state.isNone() || b.state.isNone() || a.history.isNone() ||
        b.history.isNone() || a.inputBuffer(0) == kZEPTANoBuffer || b.inputBuffer(0) == kZEPTANoBuffer)
        return false;
    a.chunkOffset = 0;
    b.chunkOffset = 0;
    for (int32_t remaining = a.stepLength; remaining > 0;) {
        const bool publish = a.cutChunk(remaining);
        b.cutChunk(remaining);
        const bool runA = !a.restsThisChunk(publish);
        const bool runB = !b.restsThisChunk(publish);
        if (runA && runB) {
            a.leaveRest();
            b.leaveRest();
            // As processChunk: a module whose read-out finds no buffer
            // measures nothing in this chunk.
            CZEPTABufferHandle* ha = publish ? a.newReadOut() : nullptr;
            CZEPTABufferHandle* hb = publish ? b.newReadOut() : nullptr;
            if (!publish || (ha && hb)) {
                pairChunk(a, ha, b, hb);
            } else if (ha) {
                a.submitChunk(ha);
            } else if (hb) {
                b.submitChunk(hb);
            }
        } else if (runA) {
            a.processChunk(publish);
        } else if (runB) {
            b.processChunk(publish);
        }
        remaining -= a.chunkLength;
        a.chunkOffset += a.chunkLength;
        b.chunkOffset += b.chunkLength;
    }
    a.finishStep();
    b.finishStep();
    return true;
}

void CModMeterModule::leaveRest() {
    if (restSamples > 0 && !state.isNone() && !history.isNone()) {
        if (form == kLevel)
            zepta::meterRestLevel(state.samples(), history.samples(), restSamples);
        else if (form == kMinimum)
            zepta::meterRestCompression(state.samples(), history.samples(), restSamples);
    }
    restSamples = 0;
    resting = false;
}

bool CModMeterModule::isStateAtRest() const {
    CZEPTAMeterState st;
    std::memcpy(&st, state.samples(), sizeof st);
    const double floor = kRestLevel * kRestLevel;
    if (form == kRatio)
        return st.biasFlag == 0 && lastValues[0] == 1.0 && lastValues[1] == 1.0 && st.meanSquare < floor &&
               st.meanSquareB < floor;
    if (form == kMinimum && st.biasFlag != 0)
        return false;
    if (!(std::fabs(lastValues[0]) < kRestLevel && std::fabs(lastValues[1]) < kRestLevel))
        return false;
    // The read-outs are √power·gain: below kRestLevel while power·gain² is
    // below its square (a NaN anywhere reads as not at rest).
    const double g2 = gain * gain;
    auto quiet = [&](double power) { return power * g2 < floor; };
    bool rest = quiet(st.meanSquare) && quiet(st.release) && quiet(st.runningExtreme);
    if (form == kLevel)
        rest = rest && quiet(st.hold) && quiet(st.publishedHold);
    return rest;
}

bool CModMeterModule::skipAtRest() {
    // The last posted values first: a meter whose last record is not one it
    // gives at rest cannot be at rest (isStateAtRest, and a resting meter
    // posts nothing), so a measuring meter reads neither its input nor its
    // state here.
    const bool restValues = form == kRatio
                                ? lastValues[0] == 1.0 && lastValues[1] == 1.0
                                : std::fabs(lastValues[0]) < kRestLevel && std::fabs(lastValues[1]) < kRestLevel;
    const CZEPTABufferRef in0 = restValues && recordValues == 2 ? inputBuffer(0) : kZEPTANoBuffer;
    if (in0 == kZEPTANoBuffer || state.isNone() || history.isNone()) {
        leaveRest();
        return false;
    }
    // The inputs first: a signal is found in their first samples, before the
    // state (a cache miss for a meter at rest) is read.
    bool quiet = false;
    if (form == kRatio) {
        CZEPTABufferRef b = in0;
        if (secondInput && *secondInput && (*secondInput)->buffer != kZEPTANoBuffer)
            b = (*secondInput)->buffer;
        quiet = isQuiet(in0, kRestLevel) && (b == in0 || isQuiet(b, kRestLevel));
    } else {
        const double g = std::fabs(gain);
        quiet = isQuiet(in0, g > 1.0 ? kRestLevel / g : kRestLevel);
    }
    if (!quiet) {
        leaveRest();
        return false;
    }
    // The state is read once when the meter comes to rest: while it rests
    // no kernel touches it, and only a gain change moves the bound.
    if (!resting || gain != restGain) {
        leaveRest();
        if (!isStateAtRest())
            return false;
        resting = true;
        restGain = gain;
    }
    if (form != kRatio) {
        // The sub-block clock, brought up to date in one go before the next
        // kernel runs, or after about a second of rest (the closes it owes
        // stay few).
        restSamples += chunkLength;
        if (restSamples >= kRestClockSamples) {
            leaveRest();
            resting = true;
        }
    }
    return true;
}

CAudioVizData* CModMeterModule::createVizData(const double* values) {
    auto* r = CAudioVizDataMeter::makeReserved();
    if (!r)
        return nullptr;
    if (!inverted) {
        r->value1 = values[0];
        r->value2 = values[1] * peakGain;
    } else {
        r->value1 = 1.0 / values[0];
        r->value2 = peakGain / values[1];
    }
    return r;
}

void CModMeter::buildModuleOps(CAudioModule* module) {
    auto* m = static_cast<CModMeterModule*>(module);
    if (m->stepDone) {
        m->stepDone = 0; // its step ran with the module before it
        return;
    }
    // The module after it in this step's list, when it has one.
    CAudioModule** at = modules.data();
    while (*at && *at != module)
        ++at;
    if (*at && at[1]) {
        auto* next = static_cast<CModMeterModule*>(at[1]);
        next->stepLength = m->stepLength;
        if (m->runPairedStep(*next)) {
            next->stepDone = 1;
            return;
        }
    }
    m->buildOps();
}

CAudioProcessBase* CModMeterDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModMeter;
}

bool CModMeterDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModMeterDef>, &CObject::registerEvents);
}

} // namespace brm
