/*
 * Runs the modules of a terminal process. preparePorts matches elements to the channels of port 0
 * (or keeps one for the whole process), carries parameter changes to the modules and starts or
 * ends crossfades; processBlock then has the listed modules queue their operations, mixes
 * crossfades, applies scale and fade and passes the buffers to the links. A smooth change swaps in
 * another module and fades over from the old one, which then waits in the spare pool for reuse.
 * The lists the step walks hold raw pointers, so moduleListDirty, outputListDirty and portsChanged
 * record which of them must be rebuilt first.
 */
#include "Audio/Terminals/CAudioProcessTerminalBase.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Kernels/CZEPTAKernelDescriptor.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CString.h"
#include "Platform/Rounding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace brm {

namespace {

// A non-negative double rounded half away from zero, saturated to i32.
int32_t roundFrames(double x) {
    const double r = platform::roundNearest(x);
    // NaN fails every comparison, so the negated test catches it here too, before the cast, which
    // is undefined for it.
    if (!(r > -2147483648.0))
        return INT32_MIN;
    if (r >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

void logRegError(uint32_t index, const CString* name) {
    CString line("regModuleParam error ");
    CString number;
    number.setInt(static_cast<int32_t>(index));
    line.append(number);
    line.append(CString(" "));
    if (name)
        line.append(*name);
    debugLog(line);
}

} // namespace

// --- Construction ------------------------------------------------------------------

CAudioProcessTerminalBase::CAudioProcessTerminalBase() = default;

// The lists that merely point at elements and modules are emptied before the objects themselves
// are deleted.
CAudioProcessTerminalBase::~CAudioProcessTerminalBase() {
    paramSlots.setCapacity(0);
    crossfades.setCapacity(0);
    spareModules.deleteAll();
    modules.setCapacity(0);
    elements.deleteAll();
    releaseOutputFadeState();
}

void CAudioProcessTerminalBase::releaseKernelState() {
    CAudioProcessBase::releaseKernelState();
    for (CTerminalElement* element : elements) {
        element->releaseFadeStates();
        if (element->module)
            element->module->releaseKernelState();
        if (element->previous)
            element->previous->releaseKernelState();
    }
    // A spare module may have run before and still keep buffers, so the spare pool is covered as
    // well as both places of each element.
    for (CAudioModule* module : spareModules)
        module->releaseKernelState();
    releaseOutputFadeState();
}

// The buffer goes back to the context it was taken from, which is remembered for this. Without a
// state this just resets the fields.
void CAudioProcessTerminalBase::releaseOutputFadeState() {
    if (m_outputFadeContext && m_outputFadeState != kZEPTANoBuffer)
        m_outputFadeContext->releaseBuffer(m_outputFadeState);
    m_outputFadeContext = nullptr;
    m_outputFadeState = kZEPTANoBuffer;
    m_outputFadeChannels = 0;
}

// Drops the state of a fade under way, so the new fade starts from its own beginning and not from
// the level reached. The new state is taken in applyOutputFade, where the number of outputs is
// known. With 0 frames, the next applyOutputFade ends the fade at once: In becomes None, Out
// becomes Silent.
bool CAudioProcessTerminalBase::startOutputFade(OutputFade fade, int32_t frames) {
    releaseOutputFadeState();
    m_outputFade = fade;
    m_outputFadeLeft = fade == OutputFade::In || fade == OutputFade::Out ? std::max(frames, 0) : 0;
    return true;
}

bool CAudioProcessTerminalBase::setOutputScale(double scale) {
    // A scale of 1 needs no multiply, so it clears the flag and processBlock skips the pass; a
    // scale that is not finite is treated the same way.
    const bool scaled = std::isfinite(scale) && scale != 1.0;
    m_outputScale = scaled ? scale : 1.0;
    m_outputScaled = scaled ? 1 : 0;
    return true;
}

// Gives each output that has a buffer a new one, filled by `write` from the old. The old reference
// is released as soon as `write` returns, so `write` must have queued its operations by then.
template <typename Write>
void CAudioProcessTerminalBase::rewriteOutputs(int32_t length, Write write) {
    CZEPTAContext* k = kernel();
    for (int32_t i = 0; i < outputCount; ++i) {
        CTerminalChannel* c = outputs[i];
        const CZEPTABufferRef r = c->buffer;
        if (r == kZEPTANoBuffer)
            continue;
        // A new buffer: the output may be the input passed on by reference.
        const CZEPTABufferRef out = k->acquireBuffer(length * static_cast<int32_t>(sizeof(double)));
        if (out == kZEPTANoBuffer)
            continue;
        write(i, out, r);
        k->releaseBuffer(r);
        c->buffer = out;
    }
}

void CAudioProcessTerminalBase::applyOutputScale() {
    CZEPTAContext* k = kernel();
    const int32_t length = stepLength();
    rewriteOutputs(length, [&](int32_t, CZEPTABufferRef out, CZEPTABufferRef r) {
        k->submitOp(ZEPTA_mulc, static_cast<uint32_t>(length), m_outputScale, {out, r});
    });
}

// Applies one step's share of a fade that may span many steps. With 100 frames left and steps of
// 64, the first step fades 64 frames; the second fades 36 and fills its last 28 with the plain
// output (In) or with zeros (Out).
void CAudioProcessTerminalBase::applyOutputFade() {
    CZEPTAContext* k = kernel();
    const bool in = m_outputFade == OutputFade::In;
    // A fade whose channels changed under it ends where it would.
    if (m_outputFadeState != kZEPTANoBuffer && m_outputFadeChannels != outputCount) {
        releaseOutputFadeState();
        m_outputFadeLeft = 0;
    }
    if (m_outputFadeLeft > 0 && m_outputFadeState == kZEPTANoBuffer && outputCount > 0) {
        m_outputFadeState = k->acquireBuffer(3 * outputCount * static_cast<int32_t>(sizeof(double)));
        if (m_outputFadeState == kZEPTANoBuffer) {
            // Nothing left to fade sends the test below straight to the fade's end state.
            m_outputFadeLeft = 0;
        } else {
            m_outputFadeContext = k;
            m_outputFadeChannels = outputCount;
            // Output i has its oscillator in doubles 3i to 3i + 2. They all start with the same
            // length, so the channels fade together.
            for (int32_t i = 0; i < outputCount; ++i)
                k->submitOp(ZEPTA_xfadei, static_cast<uint32_t>(m_outputFadeLeft), 0.0,
                            {zeptaAdvance(m_outputFadeState, 3 * i)});
        }
    }
    if (m_outputFadeLeft <= 0) {
        releaseOutputFadeState();
        if (in) {
            m_outputFade = OutputFade::None;
            return;
        }
        // Silent lasts: nothing is left to fade, so `take` is 0 below and the whole step is filled
        // with zeros, in this step and in later ones, until another fade is set.
        m_outputFade = OutputFade::Silent;
    }
    const int32_t length = stepLength();
    int32_t take = std::min(m_outputFadeLeft, length);
    CZEPTABufferRef silence = kZEPTANoBuffer;
    if (take > 0) {
        silence = k->acquireBuffer(take * static_cast<int32_t>(sizeof(double)));
        if (silence == kZEPTANoBuffer) {
            // No buffer for the fade: it ends here.
            releaseOutputFadeState();
            m_outputFadeLeft = 0;
            take = 0;
            if (in) {
                m_outputFade = OutputFade::None;
                return;
            }
            m_outputFade = OutputFade::Silent;
        } else {
            k->submitOp(ZEPTA_fill0, static_cast<uint32_t>(take), 0.0, {silence});
        }
    }
    rewriteOutputs(length, [&](int32_t i, CZEPTABufferRef out, CZEPTABufferRef r) {
        // The oscillator starts at its second operand: silence into the
        // output for In, the output into silence for Out.
        if (take > 0)
            k->submitOp(ZEPTA_xfade, static_cast<uint32_t>(take), 0.0,
                        {out, zeptaAdvance(m_outputFadeState, 3 * i), in ? r : silence, in ? silence : r});
        if (take < length) {
            if (in)
                k->submitOp(ZEPTA_copy, static_cast<uint32_t>(length - take), 0.0,
                            {zeptaAdvance(out, take), zeptaAdvance(r, take)});
            else
                k->submitOp(ZEPTA_fill0, static_cast<uint32_t>(length - take), 0.0, {zeptaAdvance(out, take)});
        }
    });
    // The outputs share this one buffer, so it is given back after the last of them has queued its
    // operations.
    if (silence != kZEPTANoBuffer)
        k->releaseBuffer(silence);
    if (take > 0) {
        m_outputFadeLeft -= take;
        // The new state counts from the next step on; the rest of this step was already filled
        // above.
        if (m_outputFadeLeft <= 0) {
            releaseOutputFadeState();
            m_outputFade = in ? OutputFade::None : OutputFade::Silent;
        }
    }
}

CTerminalBinding* CAudioProcessTerminalBase::addBinding(uint32_t index, bool smooth,
                                                        const CAudioProcessParamBinding* binding) {
    return paramSlots.add({index, 0u, static_cast<uint8_t>(smooth ? 1 : 0), binding});
}

CError CAudioProcessTerminalBase::init() {
    if (definition()) {
        isTerminalWhole = definition()->isTerminalWhole;
        isSmoothUpdate = definition()->isSmoothUpdate;
        isGroup0 = definition()->isGroup0;
        crossfadeSeconds = definition()->attributes().getDouble("xfade-length");
        // The masks are bound by address: the array is sized before the
        // first binding and never grows afterwards.
        paramSlots.setCount(0);
        int32_t count = 0;
        for (auto it = definition()->paramAllocs.begin(); !it.atEnd(); ++it)
            ++count;
        paramSlots.reserve(count);
        for (auto it = definition()->paramAllocs.begin(); !it.atEnd(); ++it) {
            const uint32_t index = static_cast<uint32_t>(it->key);
            bool smooth = false;
            for (uint32_t s : definition()->smoothUpdateParams)
                smooth = smooth || s == index;
            // The entry is added before its binding is known, because bindModuleParam needs the
            // address of its change mask.
            CTerminalBinding* slot = addBinding(index, smooth, nullptr);
            CAudioProcessParamBinding* bound = nullptr;
            bindModuleParam(it->value, &bound, &slot->changeMask);
            slot->binding = bound;
        }
    }
    modules.setCount(0);
    moduleListDirty = 0;
    // Negated so that a NaN length is raised to the minimum as well.
    if (!(crossfadeSeconds >= kMinCrossfadeSeconds))
        crossfadeSeconds = kMinCrossfadeSeconds;
    return nullptr;
}

// --- Parameter slots -------------------------------------------------------------------

void CAudioProcessTerminalBase::regModuleParam(uint32_t index, CModuleParamSlot& slot) {
    if (index < static_cast<uint32_t>(CAudioModule::kMaxSlots)) {
        for (const CTerminalBinding& b : paramSlots) {
            if (b.index == index) {
                // The slot keeps the entry's address, so paramSlots must not be resized while
                // modules exist. Without a match the slot stays unbound, the module reads its
                // fallback and the index is logged.
                slot.binding = &b;
                return;
            }
        }
    }
    logRegError(index, name());
}

// Goes by the indices in paramSlots: a flag registered under an index the definition does not
// allocate is left as it is.
void CAudioProcessTerminalBase::markAllSlots(CAudioModule* module) {
    for (const CTerminalBinding& b : paramSlots) {
        if (uint8_t* flag = module->changedFlag(b.index))
            *flag = 1;
    }
}

void CAudioProcessTerminalBase::clearAllSlots(CAudioModule* module) {
    for (const CTerminalBinding& b : paramSlots) {
        if (uint8_t* flag = module->changedFlag(b.index))
            *flag = 0;
    }
}

// --- Elements and modules -----------------------------------------------------------------

CTerminalElement* CAudioProcessTerminalBase::addElement() {
    auto* element = new CTerminalElement();
    elements.add(element);
    return element;
}

// Takes the last spare module, else constructs one. With mayWait, in a realtime scope,
// construction draws on the pool's reserve and may give null, so the caller must be able to put
// its work off. A spare module comes back with the group, channel, inputs and values of its
// earlier use; the caller has to set these anew.
CAudioModule* CAudioProcessTerminalBase::acquireModule(bool mayWait) {
    if (!spareModules.isEmpty()) {
        const int32_t last = spareModules.count() - 1;
        CAudioModule* module = spareModules[last];
        spareModules.setCount(last);
        return module;
    }
    CAudioModule* module = constructModule(mayWait && CBackgroundWorker::inRealtimeScope());
    if (module == nullptr)
        return nullptr;
    ++modulesConstructed;
    module->process = this;
    module->processName = name();
    module->kernel = kernel();
    module->definition = definition();
    module->context = context();
    module->element = static_cast<int32_t>(elementIndex());
    // Must follow the assignment of `process`: registerSlot skips the binding while the module has
    // no owner. A spare module keeps its bindings, so this runs once in a module's life.
    module->registerParams();
    return module;
}

void CAudioProcessTerminalBase::collectModules() {
    modules.setCount(0);
    for (CTerminalElement* e : elements) {
        modules.add(e->module.get());
        // The old module of a crossfade must go on running, as its output is what the fade leaves
        // from.
        if (e->crossfading && e->previous)
            modules.add(e->previous.get());
    }
    if (!modules.isEmpty()) {
        // Adding a null and then taking the count back leaves a null just behind the last entry.
        // The step and prefetch loops run up to that null instead of reading the count.
        modules.add(nullptr);
        modules.setCount(modules.count() - 1);
    }
}

// Matches elements to the channels of port 0 by a bit mask. Take elements for channels 0 and 1 and
// a port that now carries 1 and 3: unmatched starts as 0b1010, the element of channel 0 finds no
// bit and gives its module to the spare pool, the one of channel 1 clears its bit, and the bit
// left over gets a new element for channel 3. A whole-process terminal makes its one element once
// and keeps it, whatever the channels.
void CAudioProcessTerminalBase::syncElements() {
    if (isTerminalWhole) {
        if (!elements.isEmpty())
            return;
        CTerminalElement* e = addElement();
        e->module.reset(acquireModule(false));
        e->module->group = static_cast<int32_t>(groupIndex());
        e->module->channel = -1;
        e->module->prepared = 0;
        e->crossfading = 0;
        moduleListDirty = 1;
        return;
    }
    // The channels of port 0 not yet matched by an element (bit c for
    // channel c) and the group each carries (the last entry of a channel
    // number wins).
    static_assert(CAudioModule::kMaxChannels <= 32, "one bit per channel");
    uint32_t unmatched = 0;
    uint32_t groupOf[CAudioModule::kMaxChannels];
    if (mainInput()) {
        for (int32_t k = 0; k < mainInput()->channelCount; ++k) {
            const uint32_t c = mainInput()->channels[k].channel;
            if (c < static_cast<uint32_t>(CAudioModule::kMaxChannels)) {
                groupOf[c] = mainInput()->channels[k].group;
                unmatched |= 1u << c;
            }
        }
    }
    // The index moves on only past an element that stays, since a removal brings another one to
    // the same position.
    for (int32_t i = 0; i < elements.count();) {
        CTerminalElement* e = elements[i];
        CAudioModule* m = e->module.get();
        const int32_t k = m->channel;
        if (k >= 0 && k < CAudioModule::kMaxChannels && (unmatched >> k) & 1u) {
            if (groupOf[k] != static_cast<uint32_t>(m->group)) {
                m->group = static_cast<int32_t>(groupOf[k]);
                // Parameter values are read by group, so a module whose group changed has to be
                // prepared again even if its input is the same.
                m->prepared = 0;
                e->crossfading = 0;
                moduleListDirty = 1;
            }
            unmatched &= ~(1u << k);
            ++i;
            continue;
        }
        // The channel went away: its module waits in the spare pool.
        spareModules.add(e->module.release());
        // preparePorts cancels the crossfades before it calls this, so no entry of that list still
        // points at the element deleted here.
        std::unique_ptr<CTerminalElement> gone(e);
        elements.removeAt(i);
        gone.reset();
        moduleListDirty = 1;
    }
    // New channels get an element each, in channel order.
    for (; unmatched != 0; unmatched &= unmatched - 1) {
        // Each round handles the lowest set bit, which the loop then clears: 0b1010 gives channel
        // 1, and the 0b1000 that remains gives channel 3.
        const int32_t k = std::countr_zero(unmatched);
        CTerminalElement* e = addElement();
        e->module.reset(acquireModule(false));
        e->module->group = static_cast<int32_t>(groupOf[k]);
        e->module->channel = k;
        e->module->prepared = 0;
        e->crossfading = 0;
        moduleListDirty = 1;
    }
}

// Hands the modules the addresses of places in the port's buffer list, not the nodes in them, so a
// module follows along when a place gets another node. A whole-process module takes the port's
// channels in port order, up to kMaxChannels; a module per channel takes the first port entry with
// its channel number. inputCount starts again from 0, so a module whose channel is not found has
// no input.
void CAudioProcessTerminalBase::connectInputs() {
    const int32_t portChannels = mainInput() ? mainInput()->channelCount : 0;
    for (CTerminalElement* e : elements) {
        CAudioModule* m = e->module.get();
        m->inputCount = 0;
        if (isTerminalWhole) {
            for (int32_t k = 0; k < portChannels && k < CAudioModule::kMaxChannels; ++k)
                m->setInput(m->inputCount++, &mainInput()->buffers[k]);
            continue;
        }
        for (int32_t k = 0; k < portChannels; ++k) {
            if (static_cast<int32_t>(mainInput()->channels[k].channel) == m->channel) {
                m->setInput(0, &mainInput()->buffers[k]);
                m->inputCount = 1;
                break;
            }
        }
    }
}

void CAudioProcessTerminalBase::prepareModule(CAudioModule* m) {
    m->sampleRate = sampleRate;
    m->latency = inputLatency();
    int32_t n = m->inputCount;
    if (firstPortOnly() && n > 1)
        n = 1;
    m->channelCount = n;
    for (int32_t i = 0; i < n; ++i) {
        // An input points into the port's buffer list, so its distance from the start of the list
        // is the index of its port channel.
        const int32_t k = static_cast<int32_t>(m->inputs[i] - mainInput()->buffers);
        const CAudioProcessChannel& c = mainInput()->channels[k];
        putLayoutEntry(m->channels, i,
                       CTerminalChannel{static_cast<int32_t>(c.channel), c.group, inputLatency(), kZEPTANoBuffer},
                       CAudioModule::kMaxChannels);
    }
    // Set before configure runs, so that a module type can still change it there;
    // preparePortBlocks reads it afterwards.
    m->outputRate = sampleRate;
    m->prepared = 1;
    configureModule(m);
}

// Cuts the fades short: the new modules play on alone and the old ones go to the spare pool. Flags
// already queued for the end of these fades are not withdrawn here; both callers drop the timed
// flags themselves.
void CAudioProcessTerminalBase::cancelCrossfades() {
    for (CTerminalElement* e : crossfades) {
        e->releaseFadeStates();
        e->crossfading = 0;
        e->crossfadeDone = false;
        e->restartPending = 0;
        if (e->previous)
            spareModules.add(e->previous.release());
    }
    if (!crossfades.isEmpty())
        moduleListDirty = 1;
    crossfades.setCount(0);
}

// --- Timed flags ----------------------------------------------------------------------------

void CAudioProcessTerminalBase::armCrossfadeDone(CTerminalElement* element, double at) {
    queueTimedFlag(at, &element->crossfadeDone);
}

// --- Preparation ------------------------------------------------------------------------------

void CAudioProcessTerminalBase::prepare() {
    CAudioProcessBase::prepare();
    dropTimedFlags();
    if (events.isEmpty())
        clearParamsChanged();
    else
        markParamsChanged();
    cancelCrossfades();
    // An output fade under way ends where it would.
    if (m_outputFade == OutputFade::In || m_outputFade == OutputFade::Out) {
        releaseOutputFadeState();
        m_outputFadeLeft = 0;
        m_outputFade = m_outputFade == OutputFade::In ? OutputFade::None : OutputFade::Silent;
    }
    // Cancelled crossfades have just moved their old modules to the spare pool; the list must stop
    // naming them, or the next step would run them too.
    if (moduleListDirty) {
        moduleListDirty = 0;
        collectModules();
    }
    // The retry's flag went with the others: a waiting renewal asks for
    // the next dispatch itself.
    if (renewalsWaiting)
        markParamsChanged();
}

void CAudioProcessTerminalBase::rebuildOutputList() {
    // The entries are addresses of channel records inside the current modules, so they go stale
    // when a module is swapped or its record array moves. Old modules of a crossfade are left out,
    // because mixCrossfade puts the mix into the current module's records.
    outputCount = 0;
    for (CTerminalElement* e : elements) {
        CAudioModule* m = e->module.get();
        for (int32_t i = 0; i < m->channelCount && outputCount < kMaxOutputs; ++i)
            putLayoutEntry(outputs, outputCount++, &m->channels[i], kMaxOutputs);
    }
}

void CAudioProcessTerminalBase::preparePortBlocks() {
    // The rate of the first element's module stands for the whole process; without elements the
    // input rate does.
    setOutputRate(elements.isEmpty() ? sampleRate : elements[0]->module->outputRate);
    prepareOutputBlocks();
    outputCount = 0;
    if (elements.isEmpty())
        return;
    for (CTerminalElement* e : elements) {
        CAudioModule* m = e->module.get();
        for (int32_t i = 0; i < m->channelCount; ++i) {
            const CTerminalChannel& c = m->channels[i];
            announceOutputChannel(static_cast<uint32_t>(c.channel), c.group, c.latency);
        }
    }
    rebuildOutputList();
}

void CAudioProcessTerminalBase::reserveOutputRoom() {
    // Remembered so that processBlock comes back here only when the planned block size differs
    // from the one the rings were set up for.
    m_roomBlockFrames = plannedBlockFrames();
    const int32_t room = ringRoom();
    for (const CAudioProcessLink& link : links()) {
        if (link.block)
            link.block->reserveRings(room);
    }
}

// Without `smooth`, changed modules are updated in place. With it, they are renewed and faded
// over, and an element still fading is marked to restart when its fade ends. Several quick changes
// during one fade thus lead to a single renewal, which reads the values current at that time.
void CAudioProcessTerminalBase::applyChanges(bool smooth) {
    // Every changed module is renewed or updated in place now, or its
    // renewal waits again.
    renewalsWaiting = 0;
    if (!smooth) {
        for (CTerminalElement* e : elements) {
            CAudioModule* m = e->module.get();
            if (!m->paramsChanged)
                continue;
            updateModule(m);
            m->paramsChanged = 0;
            m->fullUpdate = 0;
        }
    } else {
        for (CTerminalElement* e : elements) {
            CAudioModule* m = e->module.get();
            if (!m->paramsChanged)
                continue;
            if (e->crossfading) {
                e->restartPending = 1;
                m->paramsChanged = 0;
            } else if (renewModule(e)) {
                // A false from renewModule means there is no fade to track: either no module was
                // to be had, or the channel layout changed and the new module took over at once.
                crossfades.add(e);
            }
        }
        if (renewalsWaiting)
            retryRenewals();
    }
    // This also clears the flags of a module whose renewal waits. Its paramsChanged stays set, and
    // renewModule marks all slots of the module that replaces it.
    for (CTerminalElement* e : elements)
        clearAllSlots(e->module.get());
}

void CAudioProcessTerminalBase::retryRenewals() {
    if (CBackgroundWorker::inRealtimeScope() && env())
        if (CBackgroundJob* job = env()->poolStockJob())
            job->request();
    // At the step's end, so that the flag does not cut the step.
    const int32_t frames = stepLength();
    // Wakes the process for another try: 64 frames at 48000 Hz put the flag about 1.33 ms after
    // time(). Without a real step length there is no end to aim at and no flag is queued.
    if (frames > 0 && frames < kNoStep)
        queueTimedFlag(time() + double(frames) * samplePeriod(), &m_renewalRetry);
}

void CAudioProcessTerminalBase::endCrossfades() {
    // A fade that has ended either retires its old module or, when a change came in meanwhile,
    // goes straight into a new fade from the module it had just reached. The index stays put after
    // a removal.
    for (int32_t i = 0; i < crossfades.count();) {
        CTerminalElement* e = crossfades[i];
        if (!e->crossfadeDone) {
            ++i;
            continue;
        }
        if (!e->restartPending) {
            e->releaseFadeStates();
            e->crossfading = 0;
            e->crossfadeDone = false;
            if (e->previous)
                spareModules.add(e->previous.release());
            moduleListDirty = 1;
            crossfades.removeAt(i);
            continue;
        }
        // renewModule first gives back the module that has just faded out, so one is at hand here.
        // A false therefore means a changed channel layout, and the element has no fade left to
        // track.
        if (!renewModule(e)) {
            crossfades.removeAt(i);
            continue;
        }
        ++i;
    }
}

// Brings elements, modules and output lists up to date before a step. The order matters: changes
// are applied first, then ended crossfades are retired or restarted, and the lists are rebuilt
// last, because the earlier stages set the flags that the later ones test. A structure change cuts
// the crossfades and updates every module in full and in place; otherwise the change masks of the
// bindings pick the modules.
void CAudioProcessTerminalBase::preparePorts() {
    bool changed = false;
    bool smooth = false;
    if (structureChanged) {
        cancelCrossfades();
        syncElements();
        // connectInputs overwrites the input counts, so those of the last preparation are kept for
        // the comparison below.
        int32_t remembered[CAudioModule::kMaxChannels];
        for (int32_t i = 0; i < elements.count(); ++i)
            remembered[i] = elements[i]->module->prepared ? elements[i]->module->inputCount : 0;
        connectInputs();
        for (int32_t i = 0; i < elements.count(); ++i) {
            CAudioModule* m = elements[i]->module.get();
            // A module keeps its preparation when its inputs, the rate and
            // the latency are the same as before.
            bool same = m->prepared && m->inputCount == remembered[i] && m->sampleRate == sampleRate &&
                        m->latency == inputLatency();
            for (int32_t c = 0; same && c < m->channelCount; ++c) {
                const CAudioProcessChannel& pc = mainInput()->channels[m->inputs[c] - mainInput()->buffers];
                same = static_cast<int32_t>(pc.channel) == m->channels[c].channel && pc.group == m->channels[c].group;
            }
            if (same)
                continue;
            m->prepared = 0;
            prepareModule(m);
        }
        portsChanged = 1;
        // Queued flags may belong to cancelled crossfades and hold addresses inside elements that
        // syncElements has just deleted, so they have to go before they come due.
        dropTimedFlags();
        // A length of 0.05 s at 48000 Hz gives 2400 frames.
        crossfadeFrames = roundFrames(crossfadeSeconds * sampleRate);
        for (CTerminalElement* e : elements) {
            markAllSlots(e->module.get());
            e->module->fullUpdate = 1;
            e->module->paramsChanged = 1;
        }
        changed = true;
    } else {
        // A waiting renewal is tried again (whatever woke the step).
        if (renewalsWaiting) {
            changed = true;
            smooth = true;
        }
        for (const CTerminalBinding& b : paramSlots) {
            if (b.changeMask == 0)
                continue;
            changed = true;
            // One smooth parameter among the changes makes the whole round smooth, for the modules
            // changed by other parameters too.
            if (b.smooth || isSmoothUpdate)
                smooth = true;
            // A binding that reads group 0 for everyone concerns the modules of all groups,
            // whichever bit of the mask is set.
            const bool all =
                (b.binding && b.binding->wholeGroup) || (isGroup0 && (b.changeMask & 1u)) || useAllParamGroups();
            for (CTerminalElement* e : elements) {
                CAudioModule* m = e->module.get();
                // The mask has 32 bits, so groups 32 apart share one: a change in group 33 also
                // marks the modules of group 1. That costs an extra update but misses none.
                if (!all && !(b.changeMask & (1u << (static_cast<uint32_t>(m->group) & 31u))))
                    continue;
                if (uint8_t* flag = m->changedFlag(b.index))
                    *flag = 1;
                m->paramsChanged = 1;
            }
        }
    }
    // Cleared after all elements have looked at them. After a structure change they are not
    // needed, as every slot was marked.
    for (CTerminalBinding& b : paramSlots)
        b.changeMask = 0;
    if (changed)
        applyChanges(smooth);
    endCrossfades();
    if (portsChanged) {
        portsChanged = 0;
        // preparePortBlocks deals with the output list itself, so a separate rebuild would repeat
        // the work.
        outputListDirty = 0;
        preparePortBlocks();
    }
    if (outputListDirty) {
        outputListDirty = 0;
        rebuildOutputList();
    }
    if (moduleListDirty) {
        moduleListDirty = 0;
        collectModules();
    }
}

// --- Crossfades ------------------------------------------------------------------------------------

bool CAudioProcessTerminalBase::renewModule(CTerminalElement* e) {
    // Given back before a module is acquired: the spare pool is used from its end, so at a restart
    // the module that has just faded out is the one taken next.
    if (e->previous)
        spareModules.add(e->previous.release());
    CAudioModule* m = acquireModule(true);
    if (m == nullptr) {
        // Nothing spare and the pool's reserve short: the module plays on
        // with its values (its change flag stays set) until a later step.
        renewalsWaiting = 1;
        return false;
    }
    // Stays valid after the move below, since `previous` takes over the ownership.
    CAudioModule* old = e->module.get();
    e->previous = std::move(e->module);
    e->module.reset(m);
    // Until the list is rebuilt, its entries still point at the old module's channel records.
    outputListDirty = 1;
    moduleListDirty = 1;

    // A module from the spare pool may carry the layout of another channel, so what prepareModule
    // would set is copied from the old module or built again before configure runs.
    m->inputCount = old->inputCount;
    m->channel = old->channel;
    m->group = old->group;
    for (int32_t i = 0; i < old->inputCount; ++i)
        m->setInput(i, old->inputs[i]);
    m->sampleRate = old->sampleRate;
    m->latency = old->latency;
    m->channelCount = old->channelCount;
    for (int32_t i = 0; i < old->channelCount; ++i) {
        const int32_t k = static_cast<int32_t>(m->inputs[i] - mainInput()->buffers);
        const CAudioProcessChannel& c = mainInput()->channels[k];
        // The latency starts from the one at the module's input, not from the old record, which
        // may already include what the old module added.
        putLayoutEntry(m->channels, i,
                       CTerminalChannel{static_cast<int32_t>(c.channel), c.group, old->latency, kZEPTANoBuffer},
                       CAudioModule::kMaxChannels);
    }
    m->outputRate = sampleRate;
    m->prepared = 1;
    configureModule(m);

    // A reused module may hold values from long ago, so its slots are all marked and the update
    // rebuilds everything.
    markAllSlots(m);
    m->fullUpdate = 1;
    updateModule(m);
    m->paramsChanged = 0;
    m->fullUpdate = 0;
    clearAllSlots(m);

    // The two outputs can be mixed only if they agree in channel number and group, record by
    // record. A different latency alone still allows the fade, but the ports must be announced
    // again.
    bool layoutChanged = m->channelCount != old->channelCount;
    for (int32_t i = 0; !layoutChanged && i < m->channelCount; ++i) {
        if (m->channels[i].channel != old->channels[i].channel || m->channels[i].group != old->channels[i].group)
            layoutChanged = true;
        else if (m->channels[i].latency != old->channels[i].latency)
            portsChanged = 1;
    }
    e->releaseFadeStates();
    if (layoutChanged) {
        spareModules.add(e->previous.release()); // the old module
        e->crossfading = 0;
        // The new channels are announced at once.
        portsChanged = 1;
        return false;
    }
    e->crossfading = 1;
    e->crossfadeDone = false;
    e->restartPending = 0;
    uint32_t largest = 0;
    for (int32_t i = 0; i < m->channelCount; ++i) {
        const CZEPTABufferRef s = kernel()->acquireBuffer(3 * static_cast<int32_t>(sizeof(double)));
        // Added in channel order, because mixCrossfade looks for the state of channel p at index
        // p.
        e->fadeStates.add({kernel(), s});
        kernel()->submitOp(ZEPTA_xfadei, static_cast<uint32_t>(crossfadeFrames), 0.0, {s});
        largest = std::max(largest, m->channels[i].latency);
    }
    // The new module's output arrives later by the latency it adds, and until then the old one
    // plays on. With an input latency of 100 and channel latencies of 100 and 356, the delay is
    // 256 frames; a fade of 480 frames then ends after 736.
    e->delay = static_cast<int32_t>(largest) - static_cast<int32_t>(inputLatency());
    e->fadeLeft = crossfadeFrames;
    const int32_t span = std::max(e->delay, 0) + crossfadeFrames;
    armCrossfadeDone(e, time() + static_cast<double>(span) / sampleRate);
    return true;
}

// Builds the step from up to three parts: the old module while the delay lasts, then the fade,
// then the new module alone. A step of 512 frames with 100 of delay and 300 of fade left copies
// 100 old frames, fades 300 and copies 112 new ones. What is left of delay and fade carries over
// to the next step, and both modules have to have queued their output before this is called.
void CAudioProcessTerminalBase::mixCrossfade(CTerminalElement* e) {
    CAudioModule* cur = e->module.get();
    CAudioModule* prev = e->previous.get();
    const int32_t L = stepLength();
    const int32_t n = cur->channelCount;
    CZEPTABufferRef out[CAudioModule::kMaxChannels];
    for (int32_t p = 0; p < n; ++p)
        out[p] = kernel()->acquireBuffer(L * static_cast<int32_t>(sizeof(double)));
    int32_t s = 0;
    while (s < L) {
        int32_t take = 0;
        if (e->delay >= 1) {
            take = std::min(e->delay, L - s);
            e->delay -= take;
            for (int32_t p = 0; p < n; ++p)
                kernel()->submitOp(ZEPTA_copy, static_cast<uint32_t>(take), 0.0,
                                   {zeptaAdvance(out[p], s), zeptaAdvance(prev->channels[p].buffer, s)});
        } else if (e->fadeLeft >= 1) {
            take = std::min(e->fadeLeft, L - s);
            e->fadeLeft -= take;
            for (int32_t p = 0; p < n; ++p)
                kernel()->submitOp(ZEPTA_xfade, static_cast<uint32_t>(take), 0.0,
                                   {zeptaAdvance(out[p], s), e->fadeStates[p].buffer,
                                    zeptaAdvance(cur->channels[p].buffer, s),
                                    zeptaAdvance(prev->channels[p].buffer, s)});
        } else {
            for (int32_t p = 0; p < n; ++p)
                kernel()->submitOp(ZEPTA_copy, static_cast<uint32_t>(L - s), 0.0,
                                   {zeptaAdvance(out[p], s), zeptaAdvance(cur->channels[p].buffer, s)});
            break;
        }
        s += take;
    }
    for (int32_t p = 0; p < n; ++p) {
        kernel()->releaseBuffer(cur->channels[p].buffer);
        kernel()->releaseBuffer(prev->channels[p].buffer);
        // The reference has just been given back, so the old record must not name it any longer.
        // The current record takes the mix, and the later stages treat it like any other output.
        prev->channels[p].buffer = kZEPTANoBuffer;
        cur->channels[p].buffer = out[p];
    }
}

// --- Hints -------------------------------------------------------------------------------------------

void CAudioProcessTerminalBase::prefetchLists() const {
    CAudioProcessBase::prefetchLists();
    prefetchSpilled(modules);
    prefetchSpilled(outputs);
}

void CAudioProcessTerminalBase::prefetchTerminalStep(int32_t moduleBytes) const {
    // The terminal's own step fields came with the record
    // (prefetchRecord's kOwnStepBytes).
    CAudioProcessBase::prefetchStep();
    // collectModules sets the closing null only behind a list with entries, so an empty list must
    // not be walked.
    if (modules.isEmpty())
        return;
    // A module's step fields fill its first two lines; its type's own
    // fields follow the base's, of which the first two lines are fetched.
    constexpr int32_t kBaseBytes = static_cast<int32_t>(sizeof(CAudioModule));
    // Zero for a module type without fields of its own, which then gets no second fetch.
    const int32_t ownBytes = std::min(moduleBytes - kBaseBytes, 256);
    for (CAudioModule* const* m = modules.data(); *m; ++m) {
        const char* module = reinterpret_cast<const char*>(*m);
        prefetchLines(module, 128);
        if (ownBytes > 0)
            prefetchLines(module + kBaseBytes, ownBytes);
    }
}

// --- Step --------------------------------------------------------------------------------------------

void CAudioProcessTerminalBase::processBlock() {
    // Rings set up for a smaller host block get the room of the new size
    // before this call's steps queue.
    if (plannedBlockFrames() != m_roomBlockFrames)
        reserveOutputRoom();
    if (!scheduleBlock())
        return;
    // Each round queues one step. The stages build on one another: a crossfade needs the finished
    // buffers of both its modules, scale and fade work on the mixed outputs, and publishing comes
    // last because it gives the buffer references away.
    for (;;) {
        if (!modules.isEmpty()) {
            for (CAudioModule** m = modules.data(); *m; ++m) {
                (*m)->stepLength = stepLength();
                buildModuleOps(*m);
            }
            for (CTerminalElement* e : crossfades)
                mixCrossfade(e);
            // A silent output stays silent whatever its scale.
            if (m_outputScaled && m_outputFade != OutputFade::Silent)
                applyOutputScale();
            if (m_outputFade != OutputFade::None)
                applyOutputFade();
            publishOutputs();
        }
        advanceTime();
        if (commitBlock() || !scheduleBlock())
            return;
    }
}

void CAudioProcessTerminalBase::publishOutputs() {
    CTerminalChannel* const* out = outputs.data();
    const int32_t count = outputCount;
    const int32_t frames = stepLength();
    const CArray<CAudioProcessLink, 1>& outgoing = links();
    if (outgoing.count() != 1) {
        for (int32_t i = 0; i < count; ++i) {
            CTerminalChannel* c = out[i];
            const CZEPTABufferRef r = c->buffer;
            // Cleared as the reference is handed on, so the record does not name a buffer it no
            // longer owns when the next step begins.
            c->buffer = kZEPTANoBuffer;
            if (r != kZEPTANoBuffer)
                publishOutput(static_cast<uint32_t>(c->channel), r, frames);
        }
        return;
    }
    // One link: its block record is read once, and every buffer's one
    // reference goes to its ring (or back to the kernel context when the
    // record has no ring for the channel), as publishOutput hands it.
    CAudioProcessBlockRecord* block = outgoing[0].block;
    for (int32_t i = 0; i < count; ++i) {
        CTerminalChannel* c = out[i];
        const CZEPTABufferRef r = c->buffer;
        if (r == kZEPTANoBuffer)
            continue;
        c->buffer = kZEPTANoBuffer;
        CAudioProcessRing* ring = block ? block->slot(static_cast<uint32_t>(c->channel)) : nullptr;
        if (ring)
            ring->push(r, frames);
        else
            kernel()->releaseBuffer(r);
    }
}

// --- Port lookup --------------------------------------------------------------------------------------

void CAudioProcessTerminalBase::findPortBuffers(CAudioProcessNode* const** out, const CTerminalChannel* channels,
                                                int32_t count, uint32_t portNumber) {
    // Finds the port's buffer place for each given channel. Places stay null for channels without
    // a match, and all of them do when the port does not exist.
    CAudioProcessPort* port = findPort(portNumber);
    for (int32_t i = 0; i < count; ++i)
        out[i] = nullptr;
    if (port == nullptr)
        return;
    // A single channel need not match by number: failing that, it takes the last port channel of
    // its group. Channel 5 against a port with channels 0 and 1 of the same group gets channel 1,
    // so a port with one channel can serve the modules of many.
    if (count == 1) {
        int32_t last = -1;
        for (int32_t k = 0; k < port->channelCount; ++k) {
            const CAudioProcessChannel& c = port->channels[k];
            if (c.group != channels[0].group)
                continue;
            if (static_cast<int32_t>(c.channel) == channels[0].channel) {
                out[0] = &port->buffers[k];
                return;
            }
            last = k;
        }
        if (last >= 0)
            out[0] = &port->buffers[last];
        return;
    }
    // Several channels must each match in number and group; there is no fallback, since two of
    // them could otherwise end up on the same place.
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t k = 0; k < port->channelCount; ++k) {
            const CAudioProcessChannel& c = port->channels[k];
            if (static_cast<int32_t>(c.channel) == channels[i].channel && c.group == channels[i].group) {
                out[i] = &port->buffers[k];
                break;
            }
        }
    }
}

} // namespace brm
