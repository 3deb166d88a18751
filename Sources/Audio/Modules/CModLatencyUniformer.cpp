#include "Audio/Modules/CModLatencyUniformer.h"

#include "Audio/Terminals/CAudioProcessTerminalBase.h"
#include "Audio/Modules/CModResampler.h"
#include "Core/Text/CDebugLogRecord.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

const char* const kSource = "Sources/Audio/Processes/CModLatencyUniformer";
constexpr int32_t kLineInit = 115;

} // namespace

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

CModLatencyUniformerModule::~CModLatencyUniformerModule() { delete line; }

void CModLatencyUniformerModule::registerParams() {
    // The allocations are optional: a uniformer without them never fades.
    if (process == nullptr)
        return;
    for (const CTerminalBinding& b : process->paramSlots) {
        if (b.index == 0)
            registerSlot(0, mode);
        else if (b.index == 1)
            registerSlot(1, hostMode);
    }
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
    if (!fullUpdate) {
        if (octaves < 0)
            return;
        if (switchState == Switch::Running && octaves != runningOctaves) {
            switchState = Switch::FadingOut;
            startFade(fadeFrames);
        } else if (switchState == Switch::Waiting && octaves == runningOctaves) {
            // Taken back before the stages changed: the old chain fades in.
            switchState = Switch::Priming;
            framesLeft = 0;
        }
        return;
    }
    const double fadeLength = roundNearest(process->crossfadeSeconds * sampleRate);
    fadeFrames = std::isfinite(fadeLength) && fadeLength >= 1.0 ? static_cast<int32_t>(fadeLength) : 1;
    if (switchState != Switch::Running) {
        // The new chain (or a later change of it, as its stages settle):
        // silent until its first sample reaches the output.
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
    if (line != nullptr && line->context != kernel) {
        delete line;
        line = nullptr;
    }
    if (line == nullptr)
        line = new CAudioProcessDelayLine(kernel, kChunkFrames, lineFade, 0.0, false,
                                          reservedDelay + CAudioProcessDelayLine::kPieceFrames);
    line->reset();
    line->delay = 0;
    line->previousDelay = 0;
    line->pendingDelay = -1;
    line->crossfadeFrames = lineFade;
    line->resize(line->requiredChunkCount(0));
    if (channelCount > 0)
        channels[0].latency = latency;
    int32_t target = 0;
    // Posted, not logged: this runs on the audio thread; the adapter's next
    // dispatcher call writes the lines.
    if (table == nullptr || !table->targetFor(sampleRate, target)) {
        postDebugLog("Unsupported sample rate %f in LatencyUniformer", 0, sampleRate);
        return;
    }
    if (static_cast<int64_t>(latency) > target) {
        postDebugLog("Too high latency %i at sample rate %f in LatencyUniformer", static_cast<int64_t>(latency),
                     sampleRate);
        return;
    }
    const int32_t delay = target - static_cast<int32_t>(latency);
    if (delay != 0)
        line->setDelay(delay);
    if (channelCount > 0)
        channels[0].latency = static_cast<uint32_t>(target);
    if (switchState == Switch::Priming)
        framesLeft = 2 * target + fadeFrames;
}

void CModLatencyUniformerModule::buildOps() {
    if (channelCount < 1 || line == nullptr)
        return;
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    line->submit(inputBuffer(0), out, stepLength);
    if (switchState == Switch::Running)
        return;
    CZEPTABufferRef silence = kZEPTANoBuffer;
    int32_t s = 0;
    while (s < stepLength && switchState != Switch::Running) {
        const CZEPTABufferRef at = zeptaAdvance(out, s);
        const int32_t rest = stepLength - s;
        if (switchState == Switch::Waiting) {
            kernel->submitOp(ZEPTA_fill0, static_cast<uint32_t>(rest), 0.0, {at});
            break;
        }
        if (switchState == Switch::Priming) {
            const int32_t n = std::min(framesLeft, rest);
            if (n > 0)
                kernel->submitOp(ZEPTA_fill0, static_cast<uint32_t>(n), 0.0, {at});
            framesLeft -= n;
            s += n;
            if (framesLeft <= 0) {
                switchState = Switch::FadingIn;
                startFade(fadeFrames);
            }
            continue;
        }
        // A fade: out is weighted towards silence (fading out) or from it
        // (fading in) along the raised cosine.
        if (fadeState.isNone()) {
            switchState = switchState == Switch::FadingOut ? Switch::Waiting : Switch::Running;
            continue;
        }
        if (silence == kZEPTANoBuffer) {
            silence = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
            kernel->submitOp(ZEPTA_fill0, static_cast<uint32_t>(stepLength), 0.0, {silence});
        }
        const int32_t n = std::min(framesLeft, rest);
        const CZEPTABufferRef quiet = zeptaAdvance(silence, s);
        if (switchState == Switch::FadingOut)
            kernel->submitOp(ZEPTA_xfade, static_cast<uint32_t>(n), 0.0, {at, fadeState.ref(), quiet, at});
        else
            kernel->submitOp(ZEPTA_xfade, static_cast<uint32_t>(n), 0.0, {at, fadeState.ref(), at, quiet});
        framesLeft -= n;
        s += n;
        if (framesLeft <= 0) {
            if (switchState == Switch::FadingIn)
                switchState = Switch::Running;
            else if (boundOctaves() == runningOctaves)
                // Taken back before the switch: the old chain fades in again.
                switchState = Switch::Priming;
            else
                switchState = Switch::Waiting;
        }
    }
    if (silence != kZEPTANoBuffer)
        kernel->releaseBuffer(silence);
}

void CModLatencyUniformer::prepare() {
    for (CTerminalElement* e : elements) {
        auto* m = static_cast<CModLatencyUniformerModule*>(e->module);
        if (m != nullptr && m->line != nullptr)
            m->line->reset();
    }
    CAudioProcessTerminalBase::prepare();
}

CErrorList* CModLatencyUniformerDef::init() {
    if (CErrorList* error = CAudioProcessDefBase::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
    parseLatencies(getAttr("latencies"));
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
