// The plug-in core between the host and the parameters: host indices and
// edit gestures, host state into parameters, latency notices, the editor
// size and the import of the host's channel names.
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Application/Application.h"

#include <cmath>
#include <memory>

namespace brm {

using platform::CriticalSectionLock;

bool CAudioWrapper::findHostIndex(CAudioParam* param, uint32_t group, uint32_t element, uint32_t& index) const {
    // The map never changes after init: read without a lock.
    const auto* entry = m_hostIndexMap.find(param);
    if (!entry)
        return false;
    const auto* slot = entry->value.find(element << 8 | group);
    if (!slot)
        return false;
    index = slot->value;
    return true;
}

namespace {

// The core whose editor command runs on this thread, and how deeply nested.
thread_local const CAudioWrapper* t_commandCore = nullptr;
thread_local int32_t t_commandDepth = 0;
// The core whose host change runs on this thread, and how deeply nested.
thread_local const CAudioWrapper* t_hostChangeCore = nullptr;
thread_local int32_t t_hostChangeDepth = 0;

} // namespace

void CAudioWrapper::countOpenEdit(uint32_t index, int32_t step) {
    CriticalSectionLock guard(m_openEditLock);
    if (index >= m_openEdits.size()) {
        if (step < 0)
            return;
        m_openEdits.resize(size_t(index) + 1, 0);
    }
    int32_t& open = m_openEdits[index];
    open = step < 0 ? (open > 0 ? open - 1 : 0) : open + 1;
}

void CAudioWrapper::beginParamEdit(CAudioParam* param, uint32_t group, uint32_t element) {
    uint32_t index = 0;
    if (hostCallbacksEnabled() && findHostIndex(param, group, element, index)) {
        countOpenEdit(index, +1);
        beginEdit(index);
    }
}

void CAudioWrapper::endParamEdit(CAudioParam* param, uint32_t group, uint32_t element) {
    uint32_t index = 0;
    if (hostCallbacksEnabled() && findHostIndex(param, group, element, index)) {
        countOpenEdit(index, -1);
        endEdit(index);
    }
}

void CAudioWrapper::beginEditorCommand() {
    // A command of another core on this thread (a second instance's editor
    // cannot nest in this one's, but be safe) keeps its own.
    if (t_commandDepth == 0)
        t_commandCore = this;
    if (t_commandCore == this)
        ++t_commandDepth;
}

void CAudioWrapper::endEditorCommand() {
    if (t_commandCore != this || t_commandDepth <= 0)
        return;
    if (--t_commandDepth == 0)
        t_commandCore = nullptr;
}

CAudioWrapper::HostChangeScope::HostChangeScope(const CAudioWrapper& core) : m_core(core) {
    if (t_hostChangeDepth == 0)
        t_hostChangeCore = &m_core;
    m_counted = t_hostChangeCore == &m_core;
    if (m_counted)
        ++t_hostChangeDepth;
}

CAudioWrapper::HostChangeScope::~HostChangeScope() {
    if (m_counted && --t_hostChangeDepth == 0)
        t_hostChangeCore = nullptr;
}

bool CAudioWrapper::isHostChangeOnThisThread() const { return t_hostChangeCore == this && t_hostChangeDepth > 0; }

void CAudioWrapper::deliverAutomation(uint32_t index, double value) {
    // The host's own change comes back to it as nothing: a host writing
    // automation would record its own program load as moves.
    if (isHostChangeOnThisThread())
        return;
    bool bracket = t_commandCore == this && t_commandDepth > 0;
    if (bracket) {
        CriticalSectionLock guard(m_openEditLock);
        bracket = !(index < m_openEdits.size() && m_openEdits[index] > 0);
    }
    if (!bracket) {
        automateParam(index, value);
        return;
    }
    if (!hostCallbacksEnabled())
        return;
    beginEdit(index);
    automateParam(index, value);
    endEdit(index);
}

bool CAudioWrapper::setHostParam(CAudioParam* param, double value, bool timed, double time, void* origin) {
    if (!param)
        return true;
    // These writes come from the audio thread (and from resume): they never
    // wait. Only the parameter's own lock is taken, not the collector's
    // instance lock, which editor and preset work hold for long; a parameter
    // with filters would lock further parameters, so it takes the instance
    // lock first. Both are only tried: a held lock leaves the write to the
    // caller's next block.
    platform::CriticalSection* instance = nullptr;
    if (param->filterCount() > 0 && m_paramCollector) {
        instance = &m_paramCollector->instanceLock();
        if (!instance->tryEnter())
            return false;
    }
    if (!param->lock().tryEnter()) {
        if (instance)
            instance->leave();
        return false;
    }
    {
        // The scope takes both locks again (re-entrant, held by this thread:
        // no wait) and releases them before its deferred calls run.
        CAudioParamNotifyScope scope(*param, nullptr, instance != nullptr);
        param->lock().leave();
        if (instance)
            instance->leave();
        // A filter attached since the look above needs the instance lock.
        if (!instance && param->filterCount() > 0)
            return false;
        const CAudioParamInfo& info = param->info();
        // One value can only fill an element of one component.
        if (!info.isSet() || info.dataType() != kParamFloat || info.elementSize() != 1)
            return true;
        CAudioParamUpdate record;
        record.group = 0;
        record.elementOffset = 0;
        record.elementCount = 1;
        record.format = info.format();
        record.values = &value;
        record.originator = origin ? origin : static_cast<void*>(param);
        // Through the pending batch, whose times count from the start of the
        // next hand-over (the adapter's block starts at the environment's
        // stream time): a timed write takes effect at `time`, an untimed one
        // at once. The batch also lets the parameter's audio copy follow, so
        // a write every block leaves nothing behind.
        CAudioParamUpdateContext context;
        if (timed && m_env) {
            const double offset = time - m_env->streamTime();
            context.time = offset > 0.0 ? offset : 0.0;
        }
        param->update(record, &scope, context);
    }
    return true;
}

// --- Host values ------------------------------------------------------------------------

void CAudioWrapper::setHostValue(int32_t index, double value) {
    if (!m_extParamList || index < 0 || index >= m_extParamList->count() || !m_paramCollector)
        return;
    // At once when nothing waits before it and the locks are free; they are
    // only tried, so a program change, an undo move or any editor work in
    // progress never holds the host's thread.
    if (m_hostValues.isEmpty() && !m_hostValuesBusy.exchange(true, std::memory_order_acquire)) {
        const bool done = applyHostValueNow(m_extParamList->entry(index), value);
        m_hostValuesBusy.store(false, std::memory_order_release);
        if (done) {
            // Values another thread queued meanwhile (it found this one
            // applying) follow now.
            applyHostValues();
            return;
        }
    }
    m_hostValues.push(uint32_t(index), value);
    applyHostValues();
}

namespace {

// What an entry's last host value reads once the host's value `v` is
// applied: the normalised value of the step `v` chooses for a discrete
// parameter (CAudioExtParam::setHostValue stores the plain value of `v` and
// reads the step back), `v` itself otherwise. So a value still queued answers
// as it will once applied. No lock: an entry's converter and range are fixed
// once it is initialised.
double appliedHostValue(const CAudioExtParam& entry, double v) {
    const CAudioParam* param = entry.param();
    if (!param || !param->info().isSet())
        return v;
    const CAudioParamInfo& info = param->info();
    const CAudioParamConverter* converter = info.converter(0);
    if (!converter || !converter->isDiscrete())
        return v;
    return converter->plainToNorm(info, 0, converter->normToPlain(info, 0, v));
}

} // namespace

double CAudioWrapper::hostValue(int32_t index) const {
    if (!m_extParamList || index < 0 || index >= m_extParamList->count())
        return 0.0;
    CAudioExtParam* entry = m_extParamList->entry(index);
    double sent = 0.0;
    if (m_hostValues.sentValue(uint32_t(index), sent))
        return appliedHostValue(*entry, sent);
    return entry->lastHostValue();
}

bool CAudioWrapper::applyHostValues() {
    if (m_hostValues.isEmpty())
        return true;
    if (!m_paramCollector)
        return false;
    // One reader at a time; a thread that finds another applying leaves
    // the values to it.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        if (m_hostValuesBusy.exchange(true, std::memory_order_acquire))
            return false;
        const bool done = applyHostValuesLocked();
        m_hostValuesBusy.store(false, std::memory_order_release);
        // A value queued while the reader ended finds the reader busy: one
        // more pass takes it.
        if (!done || m_hostValues.isEmpty())
            return done;
    }
    return m_hostValues.isEmpty();
}

bool CAudioWrapper::applyHostValuesLocked() {
    // The ring in order first; a parameter's overflow slot holds only
    // values that came after its ring entries. A value whose locks are held
    // stops the pass, so later values never overtake it. A pass takes only
    // what waited when it began: a thread that keeps sending cannot hold the
    // reader (a resume, a dispatcher call, the audio thread) in the pass.
    uint32_t budget = m_hostValues.waitingCount();
    CAudioHostValueQueue::Entry next;
    while (budget > 0 && m_hostValues.peek(next)) {
        if (!applyHostValueNow(m_extParamList->entry(int32_t(next.index)), next.value))
            return false;
        m_hostValues.pop();
        m_hostValues.applied(next.index, 1);
        --budget;
    }
    for (int32_t index = budget > 0 ? m_hostValues.nextOverflow() : -1; index >= 0;
         index = budget > 0 ? m_hostValues.nextOverflow() : -1) {
        uint32_t count = 0;
        if (!applyHostValueNow(m_extParamList->entry(index), 0.0, uint32_t(index), &count))
            return false;
        m_hostValues.applied(uint32_t(index), count);
        --budget;
    }
    return m_hostValues.isEmpty();
}

bool CAudioWrapper::applyHostValueNow(CAudioExtParam* entry, double value, uint32_t overflowIndex,
                                      uint32_t* overflowCount) {
    CAudioParam* param = entry->param();
    if (!param) {
        if (overflowCount)
            m_hostValues.takeOverflow(overflowIndex, value, *overflowCount);
        return true;
    }
    // The instance lock and the parameter's, with those its filters reach,
    // are tried; the scopes then take them again without waiting
    // (re-entrant) and, as the outermost scope, this one releases them
    // before it runs the deferred calls (the host's automation), so no lock
    // of the instance is held while the host is called.
    platform::CriticalSection& instance = m_paramCollector->instanceLock();
    if (!instance.tryEnter())
        return false;
    CAudioParamReachLocks reach;
    if (!reach.tryTake(*param)) {
        instance.leave();
        return false;
    }
    // The host's value: what it changes sends no automation back (the
    // deferred calls run as the notify scope below ends, inside this one).
    HostChangeScope hostChange(*this);
    CAudioParamNotifyScope scope(*param, nullptr, true);
    instance.leave();
    if (overflowCount)
        m_hostValues.takeOverflow(overflowIndex, value, *overflowCount);
    entry->setHostValue(value, &scope);
    reach.release();
    return true;
}

// --- Host state -------------------------------------------------------------------------

void CAudioWrapper::setHostOffline(bool offline) {
    const double now = m_env ? m_env->streamTime() : 0.0;
    if (offline != m_lastOffline && setHostParam(m_hostOffline, offline ? 1.0 : 0.0, true, now, nullptr))
        m_lastOffline = offline;
    int32_t mode = 0;
    if (offline) {
        const double rate = m_env ? m_env->sampleRate() : CAudioEnv::kDefaultSampleRate;
        const int32_t level = m_oversamplingLevel;
        if (rate < 72000.0)
            mode = level + 1;
        else if (rate < 144000.0)
            mode = level;
        else
            mode = level - 1;
        mode = mode < 0 ? 0 : (mode > 3 ? 3 : mode);
    } else {
        mode = m_rtOversamplingMode - 1;
    }
    if (mode != m_lastHostOversamplingMode && setHostParam(m_hostOversamplingMode, double(mode), true, now, nullptr))
        m_lastHostOversamplingMode = mode;
}

void CAudioWrapper::setHostTempo(double tempo) {
    // A tempo that is not finite and positive is no tempo (a NaN would also
    // differ from every remembered value and be written every block).
    if (!m_useHostTempo || !std::isfinite(tempo) || !(tempo > 0.0))
        return;
    if (tempo == m_lastHostTempo)
        return;
    if (setHostParam(m_hostBpm, tempo, true, m_env ? m_env->streamTime() : 0.0, nullptr))
        m_lastHostTempo = tempo;
}

void CAudioWrapper::setHostRecording(bool recording) {
    if (!m_useHostRecording || recording == m_lastRecording)
        return;
    if (setHostParam(m_hostRec, recording ? 1.0 : 0.0, true, m_env ? m_env->streamTime() : 0.0, nullptr))
        m_lastRecording = recording;
}

void CAudioWrapper::setSampleRate(double rate) {
    if (!m_env || !std::isfinite(rate) || !(rate > 0.0))
        return;
    {
        CriticalSectionLock lock(m_env->lock());
        if (rate == m_env->sampleRate())
            return;
        m_env->setSampleRate(rate);
        ioChanged = true;
    }
    if (m_interfaceBase)
        m_interfaceBase->updateSampleRate(CAudioInterfaceBase::kAllClients);
}

void CAudioWrapper::setLatencyParam(double value) {
    m_latencyParamValue = value;
    m_latencyParamDue = !setHostParam(m_hostLatencyChange, value, false, 0.0, m_hostLatencyChange);
}

void CAudioWrapper::retryHostWrites() {
    if (m_latencyParamDue)
        setLatencyParam(m_latencyParamValue);
}

void CAudioWrapper::signalLatencyChange() {
    m_latencyChangePending = true;
    m_latencyChangeCleared = false;
    setLatencyParam(1.0);
}

void CAudioWrapper::clearLatencyChange() {
    if (m_latencyChangeCleared)
        return;
    m_latencyChangePending = false;
    m_latencyChangeCleared = true;
    setLatencyParam(0.0);
}

void CAudioWrapper::CWinSizeParamListener::onParamChange(CBridgeRecord*) {
    if (CAudioWrapper* core = holder())
        core->updateWindowSize();
}

bool CAudioWrapper::updateWindowSize() {
    if (!m_useWindowResizing || !m_mainWindowSize)
        return false;
    CriticalSectionLock lock(m_mainWindowSize->lock());
    const CAudioParamInfo& info = m_mainWindowSize->info();
    if (!info.isSet())
        return false;
    const CAudioParamStorage& values = m_mainWindowSize->storage();
    const CAudioParamStorage& defaults = m_mainWindowSize->defaultStorage();
    const int32_t stored = values.groupCount() > 0 ? values.elementCount(0) : 0;
    const int32_t storedDefaults = defaults.groupCount() > 0 ? defaults.elementCount(0) : 0;
    auto defaultAt = [&](int32_t e) {
        const double* d = e < storedDefaults ? defaults.elementValues(0, e) : nullptr;
        if (!d)
            d = values.defaultElement(e);
        return d ? d[0] : 0.0;
    };
    auto valueAt = [&](int32_t e, double fallback) {
        const double* v = values.elementValues(0, e);
        // A stored size that is no number takes the default.
        return v && std::isfinite(v[0]) ? v[0] : fallback;
    };
    const double width = stored >= 1 ? valueAt(0, defaultAt(0)) : defaultAt(0);
    const double heightDefault = storedDefaults >= 2 ? defaultAt(1) : defaultAt(0);
    const double height = stored >= 2 ? valueAt(1, heightDefault) : heightDefault;

    const int32_t w = scaledPixels(width);
    const int32_t h = scaledPixels(height);
    if (w == m_editorWidth && h == m_editorHeight)
        return true;
    m_editorWidth = w;
    m_editorHeight = h;
    return hostCallbacksEnabled() ? resizeWindow(w, h) : true;
}

void CAudioWrapper::importChannelLabels() {
    if (!m_paramCollector || !m_interfaceBase)
        return;
    CAudioParam* param = m_paramCollector->acquireParam(CString("plugin.modMain.io-params.in-channel-names"));
    auto entry = std::make_unique<CAudioParamUndoData>(CString("Channel label import"));
    {
        // The collector's instance lock, then the parameter's lock, then the
        // core lock.
        CAudioParamNotifyScope scope(*param, nullptr, true);
        CAudioParamData items;
        CArray<double, 16> ids;
        {
            CriticalSectionLock core(m_coreLock);
            const int32_t n = channelLabels.count();
            if (n == 0 || n > int32_t(CAudioParamUpdate::kMaxElements)) {
                entry.reset();
                return;
            }
            bool same = true;
            for (int32_t i = 0; i < n && same; ++i) {
                const CString* label = channelLabels[i];
                same = (label ? *label : CString::empty()) == param->getStringValue(0, i);
            }
            if (same) {
                entry.reset();
                return;
            }
            for (int32_t i = 0; i < n; ++i) {
                const CString* label = channelLabels[i];
                ids.add(double(items.addString(label ? *label : CString::empty())));
            }
        }
        const CAudioParamInfo& info = param->info();
        if (!info.isSet() || info.elementSize() != 1 || info.dataType() != kParamString) {
            entry.reset();
            return;
        }
        CAudioParamUpdate record;
        record.group = 0;
        record.elementOffset = 0;
        record.elementCount = ids.count();
        record.format = info.format();
        record.values = ids.data();
        record.items = &items;
        record.originator = this;
        CAudioParamUpdateContext context;
        context.undo = entry.get();
        param->update(record, &scope, context);
    }
    // The history takes the entry after the parameter's lock is released
    // (its own lock comes before any parameter's).
    m_interfaceBase->pushState(entry.release(), false);
}

} // namespace brm
