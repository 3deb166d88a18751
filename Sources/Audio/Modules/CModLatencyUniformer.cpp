#include "Audio/Modules/CModLatencyUniformer.h"

#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Modules/CModResampler.h"
#include "Core/Text/CDebugLogRecord.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace brm {

namespace {

const char* const kSource = "Sources/Audio/Processes/CModLatencyUniformer";
constexpr int32_t kLineInit = 115;

constexpr double kTwoPi = 6.283185307179586476925;
// Frequencies the correlation is evaluated at, evenly over the material's
// band; lag candidates scanned before the refinement.
constexpr int32_t kGridPoints = 256;
constexpr int32_t kScanSteps = 96;

using Complex = std::complex<double>;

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

// The cascade of the result's sections at `freq` Hz at `rate`.
Complex cascadeAt(const CFilterGenResult& r, bool halfBand, double freq, double rate) {
    const Complex z1 = std::polar(1.0, -kTwoPi * freq / rate);
    Complex v = 1.0;
    for (const CFilterGenOutput* s : r.sections)
        v *= halfBand ? halfBandAt(*s, z1) : biquadAt(*s, z1);
    return v;
}

} // namespace

double unreportedDelay(const CUnreportedDelayInput& in, CFilterGenResult& scratch) {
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
    bool counted = false;
    // The band stage: the sum of its band-pass filters at the oversampled
    // rate; a single band runs no filter, a band its design gives no
    // section passes its input on.
    if (in.bandFilter != nullptr && in.bandCount > 1 && in.bandFreqs != nullptr && in.bandValueIndex != nullptr) {
        const double inner = rate * static_cast<double>(1 << octaves);
        Complex sum[kGridPoints] = {};
        for (int32_t k = 0; k < in.bandCount; ++k) {
            // The band filters' generator values in their allocation order.
            const double values[3] = {in.bandFreqs[k], 1.0, in.bandWidth};
            scratch.clearSections();
            scratch.latency = 0;
            in.bandFilter->generate(&scratch, inner, values, 3, in.bandValueIndex, nullptr, nullptr);
            const double gain = in.bandGains != nullptr ? in.bandGains[k] : 1.0;
            for (int32_t i = 0; i < kGridPoints; ++i)
                sum[i] += gain * cascadeAt(scratch, false, freqs[i], inner);
        }
        for (int32_t i = 0; i < kGridPoints; ++i)
            h[i] *= sum[i];
        counted = true;
    }
    // Half-band filters, once on the way up and once on the way down, less
    // the whole samples of their rate they count.
    for (int32_t s = 1; s <= octaves; ++s) {
        const CAudioFilterGen* g = s == 1 ? in.steepFilter : in.softFilter;
        if (g == nullptr)
            continue;
        const double stageRate = rate * static_cast<double>(1 << s);
        scratch.clearSections();
        scratch.latency = 0;
        g->generate(&scratch, stageRate, nullptr, 0, nullptr, nullptr, nullptr);
        const double reported = static_cast<double>(std::lround(g->passBandDelay())) / stageRate;
        for (int32_t i = 0; i < kGridPoints; ++i) {
            const Complex stage = cascadeAt(scratch, true, freqs[i], stageRate) *
                                  std::polar(1.0, kTwoPi * freqs[i] * reported);
            h[i] *= stage * stage;
        }
        counted = true;
    }
    scratch.clearSections();
    if (!counted)
        return 0.0;
    // The correlation of flat material with the output at lag t:
    // Σ Re{H(f)·e^{j2πft}}; its peak, scanned over two periods of the top
    // frequency either side, then refined by Newton steps.
    auto correlation = [&](double t, double* slope, double* bend) {
        double c = 0.0, d = 0.0, e = 0.0;
        for (int32_t i = 0; i < kGridPoints; ++i) {
            const double w = kTwoPi * freqs[i];
            const Complex v = h[i] * std::polar(1.0, w * t);
            c += v.real();
            d -= w * v.imag();
            e -= w * w * v.real();
        }
        if (slope)
            *slope = d;
        if (bend)
            *bend = e;
        return c;
    };
    const double span = 2.0 / top;
    double best = 0.0;
    double bestValue = -1e300;
    for (int32_t k = -kScanSteps; k <= kScanSteps; ++k) {
        const double t = span * k / kScanSteps;
        const double c = correlation(t, nullptr, nullptr);
        if (c > bestValue) {
            bestValue = c;
            best = t;
        }
    }
    const double step = span / kScanSteps;
    for (int32_t n = 0; n < 12; ++n) {
        double slope = 0.0, bend = 0.0;
        correlation(best, &slope, &bend);
        if (!(bend < 0.0))
            break;
        const double move = std::clamp(-slope / bend, -step, step);
        best += move;
        if (std::fabs(move) < 1e-12)
            break;
    }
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

CModLatencyUniformerModule::~CModLatencyUniformerModule() {
    delete line;
    delete dryLine;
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

double CModLatencyUniformerModule::bandStageDelay() {
    if (table == nullptr)
        return 0.0;
    CUnreportedDelayInput in;
    in.sampleRate = sampleRate;
    in.octaves = std::max(boundOctaves(), 0);
    // The band split reads its layout in group 0 and every band the first
    // width (the band filters' scopes).
    const CAudioParamStorage* count = storageOf(bandCountSlot);
    const CAudioParamStorage* freqs = storageOf(bandFreqsSlot);
    const bool bypassed = readParam(bypassSlot, 0.0) >= 0.5;
    if (table->bandFilters != nullptr && count != nullptr && freqs != nullptr && !bypassed) {
        const double inner = sampleRate * static_cast<double>(1 << std::min(in.octaves, CModResampler::kMaxOctaves));
        in.bandFilter = table->bandFilters->getGen(table->bandFilterIndex);
        in.bandCount = std::min(CAudioProcessMB::bandCountFor(*count, *freqs, 0, inner), kMaxBands);
        for (int32_t k = 0; k < in.bandCount; ++k) {
            bandFreqs[k] = readParamAt(bandFreqsSlot, 0, k, 1000.0);
            bandGains[k] = readParamAt(bandGainsSlot, 0, k, 1.0);
        }
        in.bandFreqs = bandFreqs;
        in.bandGains = bandGains;
        in.bandWidth = readParamAt(bandWidthSlot, 0, 0, 1.0);
        in.bandValueIndex = &table->bandValueIndex;
    }
    if (lpFiltersSlot.binding != nullptr && readParam(lpFiltersSlot, 1.0) < 0.5) {
        in.steepFilter = table->steepFilters ? table->steepFilters->getGen(table->steepFilterIndex) : nullptr;
        in.softFilter = table->softFilters ? table->softFilters->getGen(table->softFilterIndex) : nullptr;
    }
    return unreportedDelay(in, designs);
}

bool CModLatencyUniformerModule::retarget(bool fresh) {
    const uint32_t before = channelCount > 0 ? channels[0].latency : 0;
    const double counted = bandStageDelay();
    countedSamples = std::isfinite(counted) ? static_cast<int32_t>(std::clamp(std::lround(counted), -4096L, 4096L)) : 0;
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

void CModLatencyUniformerModule::startFade(int32_t frames) {
    framesLeft = frames;
    if (fadeState.isNone() && !fadeState.acquire(kernel, 3 * static_cast<int32_t>(sizeof(double))))
        return;
    kernel->submitOp(ZEPTA_xfadei, static_cast<uint32_t>(frames), 0.0, {fadeState.ref()});
}

void CModLatencyUniformerModule::configure() {
    table = dynamic_cast<const CLatencyDef*>(definition);
    reservedDelay = 0;
    if (table != nullptr)
        for (const CLatencyDef::Entry& e : table->latencies)
            reservedDelay = std::max(reservedDelay, e.latency);
}

void CModLatencyUniformerModule::updateParams() {
    const int32_t octaves = boundOctaves();
    if (fullUpdate || groupSoloSlot.changed) {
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
    if (!fullUpdate) {
        // A band layout, bypass or filter change moves the delay counted
        // here; a new reported latency is announced with the ports.
        if (line != nullptr && (bandCountSlot.changed || bandFreqsSlot.changed || bandWidthSlot.changed ||
                                bypassSlot.changed || lpFiltersSlot.changed || bandGainsSlot.changed) &&
            retarget(false) && process != nullptr)
            process->portsChanged = 1;
        if (octaves < 0)
            return;
        if (switchState == Switch::Running && octaves != runningOctaves) {
            // From the old chain to the dry signal (or silence).
            switchState = Switch::FadingOut;
            startFade(fadeFrames);
        } else if (switchState == Switch::Waiting && octaves == runningOctaves) {
            // Taken back before the stages changed: back to the old chain.
            switchState = Switch::Priming;
            framesLeft = 0;
        }
        return;
    }
    const double fadeLength = roundNearest(process->crossfadeSeconds * sampleRate);
    fadeFrames = std::isfinite(fadeLength) && fadeLength >= 1.0 ? static_cast<int32_t>(fadeLength) : 1;
    const bool switching = switchState != Switch::Running;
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
    for (CAudioProcessDelayLine** l : {&line, &dryLine}) {
        if (*l != nullptr && (*l)->context != kernel) {
            delete *l;
            *l = nullptr;
        }
        if (*l == nullptr)
            *l = new CAudioProcessDelayLine(kernel, kChunkFrames, lineFade, 0.0, false,
                                            reservedDelay + CAudioProcessDelayLine::kPieceFrames);
    }
    for (CAudioProcessDelayLine* l : {line, dryLine}) {
        if (l == dryLine && keepDry)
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
    if (channelCount < 1 || line == nullptr)
        return;
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    line->submit(inputBuffer(0), out, stepLength);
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
    if (switchState == Switch::Running) {
        if (dryOut != kZEPTANoBuffer)
            kernel->releaseBuffer(dryOut);
        return;
    }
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
            const int32_t n = std::min(framesLeft, rest);
            if (n > 0 && dryOut != kZEPTANoBuffer)
                kernel->submitOp(ZEPTA_copy, static_cast<uint32_t>(n), 0.0, {at, zeptaAdvance(dryOut, s)});
            else if (n > 0)
                kernel->submitOp(ZEPTA_fill0, static_cast<uint32_t>(n), 0.0, {at});
            framesLeft -= n;
            s += n;
            if (framesLeft <= 0) {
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
            else if (boundOctaves() == runningOctaves)
                // Taken back before the switch: back to the old chain.
                switchState = Switch::Priming;
            else
                switchState = Switch::Waiting;
        }
    }
    if (bridge != kZEPTANoBuffer)
        kernel->releaseBuffer(bridge);
}

void CModLatencyUniformer::prepare() {
    for (CTerminalElement* e : elements) {
        auto* m = static_cast<CModLatencyUniformerModule*>(e->module);
        if (m != nullptr && m->line != nullptr)
            m->line->reset();
        if (m != nullptr && m->dryLine != nullptr)
            m->dryLine->reset();
    }
    CAudioProcessTerminalBase::prepare();
}

CErrorList* CModLatencyUniformerDef::init() {
    if (CErrorList* error = CAudioProcessDefBase::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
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

CAudioProcessBase* CModLatencyUniformerDef::createProcess(CAudioProcessBase**, const CString*,
                                                          CAudioProcessContext*) {
    return new CModLatencyUniformer;
}

bool CModLatencyUniformerDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModLatencyUniformerDef>, &CObject::registerEvents);
}

} // namespace brm
