#include "Audio/Modules/CModLatencyUniformer.h"

#include "Audio/Modules/CAudioProcessTerminalBase.h"
#include "Core/CDebugLog.h"
#include "Core/CErrorList.h"
#include "Core/CFactoryTable.h"
#include "Core/CStringPtrArray.h"

#include <cmath>

namespace brm {

namespace {

const char* const kSource = "Sources/Audio/Processes/CModLatencyUniformer";
constexpr int32_t kLineInit = 115;

// "%f" of the sample rate without the locale: six decimals.
CString sixDecimals(double v) {
    CString s;
    s.setDouble(v, 6);
    return s;
}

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

void CModLatencyUniformerModule::configure() { table = dynamic_cast<const CLatencyDef*>(definition); }

void CModLatencyUniformerModule::updateParams() {
    if (!fullUpdate)
        return;
    delete line;
    const double fade = roundNearest(kCrossfadeSeconds * sampleRate);
    line = new CAudioProcessDelayLine(kernel, kChunkFrames, std::isfinite(fade) ? static_cast<int32_t>(fade) : 0,
                                      0.0, false);
    line->reset();
    line->resize(line->requiredChunkCount(0));
    if (channelCount > 0)
        channels[0].latency = latency;
    int32_t target = 0;
    if (table == nullptr || !table->targetFor(sampleRate, target)) {
        CString text("Unsupported sample rate ");
        text.append(sixDecimals(sampleRate));
        text.append(CString(" in LatencyUniformer"));
        debugLog(text);
        return;
    }
    if (static_cast<int64_t>(latency) > target) {
        CString text("Too high latency ");
        CString number;
        number.setInt(static_cast<int32_t>(latency));
        text.append(number);
        text.append(CString(" at sample rate "));
        text.append(sixDecimals(sampleRate));
        text.append(CString(" in LatencyUniformer"));
        debugLog(text);
        return;
    }
    const int32_t delay = target - static_cast<int32_t>(latency);
    if (delay != 0)
        line->setDelay(delay);
    if (channelCount > 0)
        channels[0].latency = static_cast<uint32_t>(target);
}

void CModLatencyUniformerModule::buildOps() {
    if (channelCount < 1 || line == nullptr)
        return;
    const CZEPTABufferRef out = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
    channels[0].buffer = out;
    line->submit(inputBuffer(0), out, stepLength);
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
