/*
 * Sends the signal of channel 0 through a chain of recursive filter stages, each a state buffer
 * plus the kernels that initialise, update and process it. Preparation binds the generator array
 * and values and empties the chain; an update then re-reads the values and, on a real difference,
 * lets the generator write sections, from which stage i is made or updated by section i. The step
 * itself only submits one process op per stage. A design without usable sections, or a state or
 * coefficient buffer that can't be had, empties the chain, and an empty chain hands the input on.
 */
#include "Audio/Modules/CModFilterIIR.h"

#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Modules/CModFilterShared.h"
#include "Core/Objects/CFactoryTable.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

// The same test goes to bindGenValues and buildValueIndex, so the slots a module binds and the
// index its definition shares agree on which allocations are left out.
bool isFixedName(const CString& name) {
    return equalsAscii(name, "count") || equalsAscii(name, "index") || equalsAscii(name, "points");
}

// Decides whether a running state can take new coefficients through the update kernel; with other
// kernels or another size, the state has to be replaced.
bool sameKernels(const CZEPTAFilterKernelSet& a, const CZEPTAFilterKernelSet& b) {
    return a.init == b.init && a.update == b.update && a.process == b.process && a.stateSize == b.stateSize;
}

} // namespace

// The states go back to their contexts while the list still names them; only then is the list's
// storage given up.
CModFilterIIRModule::~CModFilterIIRModule() {
    result.clearSections();
    dropStages();
    stages.setCapacity(0);
}

void CModFilterIIRModule::releaseKernelState() {
    result.clearSections();
    dropStages();
}

void CModFilterIIRModule::registerParams() { registerSlot(0, indexSlot); }

void CModFilterIIRModule::configure() {
    if (bindingPending) {
        bindingPending = 0;
        auto* def = dynamic_cast<CModFilterIIRDef*>(definition);
        sharedValueIndex = def ? def->valueIndex() : nullptr;
        genArray = def ? def->genArray(*this) : modfilter::findGenArray(*this);
        modfilter::bindGenValues(*this, &isFixedName, sharedValueIndex ? nullptr : &valueIndex, genSlots, genSlotCount,
                                 genValuesChanged);
    }
    clearFilter();
    // The chain is empty now, and equal values would count as no change; this flag makes the next
    // updateFilter that passes its set-up checks design again regardless.
    fullRefresh = 1;
}

void CModFilterIIRModule::updateParams() {
    // Runs ahead of updateFilter, so new coefficients meet a state that is already cleared. Right
    // after configure there are no sections or stages and this does nothing.
    if (fullUpdate)
        resetStages();
    if (indexSlot.changed || genValuesChanged)
        updateFilter();
}

// The output latency falls back to the module's own, since the delay of the dropped stages goes
// with them.
void CModFilterIIRModule::clearFilter() {
    result.clearSections();
    result.latency = 0;
    dropStages();
    if (channelCount > 0)
        channels[0].latency = latency;
}

uint32_t CModFilterIIRModule::stageDelay() const {
    // A half-band filter delays the pass band by its group delay at 0 Hz, a
    // few samples of this rate; counted, the latency downstream (and the one
    // the host compensates) lines up with the audio. A band filter's phase
    // is its shape, not a delay.
    if (generator == nullptr)
        return 0;
    return static_cast<uint32_t>(std::lround(generator->passBandDelay()));
}

// Each state returns to the context it came from; a stage whose initialisation failed may hold no
// buffer and is skipped.
void CModFilterIIRModule::dropStages() {
    for (int32_t i = stages.count() - 1; i >= 0; --i) {
        if (stages[i].context && stages[i].state != kZEPTANoBuffer)
            stages[i].context->releaseBuffer(stages[i].state);
    }
    stages.setCount(0);
}

void CModFilterIIRModule::updateFilter() {
    // One value not yet set up leaves the running filter as it is, and a pending fullRefresh stays
    // pending.
    for (int32_t j = 0; j < genSlotCount; ++j) {
        if (!modfilter::isSetUp(genSlots[j]))
            return;
    }
    if (genArray == nullptr)
        return;
    // A value that is no number selects no generator.
    const int32_t index = modfilter::isSetUp(indexSlot) ? modfilter::roundToInt(readParam(indexSlot, NAN)) : 0;
    bool changed = false;
    if (fullRefresh) {
        fullRefresh = 0;
        genIndex = index;
        generator = genArray->getGen(index);
        for (int32_t j = 0; j < genSlotCount; ++j)
            values[j] = readParam(genSlots[j], 0.0);
        changed = true;
    } else {
        if (index != genIndex) {
            genIndex = index;
            generator = genArray->getGen(index);
            // The old stages go even if the new generator uses the same kernels, so its filter
            // starts from fresh states instead of being updated from the old one.
            clearFilter();
            changed = true;
        }
        // One changed flag covers all generator values, so each is compared here. The loop doesn't
        // stop at the first difference, because every new value has to be stored.
        for (int32_t j = 0; j < genSlotCount; ++j) {
            const double v = readParam(genSlots[j], 0.0);
            if (!(v == values[j])) {
                values[j] = v;
                changed = true;
            }
        }
    }
    if (generator == nullptr) {
        clearFilter();
        return;
    }
    if (changed)
        rebuildStages();
}

CZEPTABufferRef CModFilterIIRModule::coefficients(const CFilterGenOutput& section, uint32_t& count) {
    const int32_t n = section.numerator.count() + section.denominator.count();
    count = static_cast<uint32_t>(n);
    // A section with no coefficients still asks for one double, while count stays 0. Three
    // numerator and three denominator values give count 6 and 48 bytes. The caller releases the
    // buffer.
    const CZEPTABufferRef ref = kernel->acquireBuffer((n > 0 ? n : 1) * static_cast<int32_t>(sizeof(double)));
    if (ref == kZEPTANoBuffer)
        return ref;
    double* c = kernel->samples(ref);
    for (double v : section.numerator)
        *c++ = v;
    for (double v : section.denominator)
        *c++ = v;
    return ref;
}

bool CModFilterIIRModule::initStage(CFilterIIRStage& stage, const CFilterGenOutput& section) {
    // The stage already holds a state on a reset or when its kernels changed; a newly added one
    // holds none.
    if (stage.context && stage.state != kZEPTANoBuffer)
        stage.context->releaseBuffer(stage.state);
    stage.kernels = *section.kernels;
    stage.context = kernel;
    stage.state = kernel->acquireBuffer(static_cast<int32_t>(stage.kernels.stateSize));
    uint32_t count = 0;
    const CZEPTABufferRef c = coefficients(section, count);
    const bool ok = stage.state != kZEPTANoBuffer && c != kZEPTANoBuffer;
    if (ok)
        kernel->submitOp(*stage.kernels.init, count, sampleRate, {stage.state, c});
    // Only the state stays with the stage; the coefficients are given back whether or not the init
    // op was submitted.
    if (c != kZEPTANoBuffer)
        kernel->releaseBuffer(c);
    return ok;
}

void CModFilterIIRModule::rebuildStages() {
    result.clearSections();
    result.latency = 0;
    generator->generate(&result, sampleRate, values, genSlotCount, generatorValueIndex(), kernel, nullptr);
    // No section (a band frequency beyond half the rate), or one this module
    // cannot run: no stale filter goes on, the input passes through.
    bool usable = result.sections.count() > 0;
    for (const CFilterGenOutput* s : result.sections) {
        const CZEPTAFilterKernelSet* k = s->kernels;
        // A single unusable section rejects the whole design, and the kernel pointers are checked
        // here before the loops below dereference them.
        usable = usable && k && k->init && k->update && k->process && k->stateSize > 0;
    }
    if (!usable) {
        clearFilter();
        return;
    }
    const int32_t n = result.sections.count();
    // Stages beyond the new section list would filter with stale
    // coefficients: they go.
    for (int32_t i = stages.count() - 1; i >= n; --i) {
        if (stages[i].state != kZEPTANoBuffer)
            stages[i].context->releaseBuffer(stages[i].state);
        stages.setCount(i);
    }
    for (int32_t i = 0; i < n; ++i) {
        const CFilterGenOutput& s = *result.sections[i];
        // With matching kernels the state keeps its memory and only the coefficients change, so
        // the signal runs on through it.
        if (i < stages.count() && sameKernels(stages[i].kernels, *s.kernels)) {
            uint32_t count = 0;
            const CZEPTABufferRef c = coefficients(s, count);
            if (c == kZEPTANoBuffer) {
                clearFilter();
                return;
            }
            kernel->submitOp(*stages[i].kernels.update, count, sampleRate, {stages[i].state, c});
            kernel->releaseBuffer(c);
            continue;
        }
        // The new entry is marked as having no buffer, so initStage has nothing to release and,
        // should it fail, dropStages can skip it.
        if (i >= stages.count())
            stages.add({kernel, kZEPTANoBuffer, {}});
        if (!initStage(stages[i], s)) {
            clearFilter();
            return;
        }
    }
    // Set only once the chain stands: a latency of 64 and a pass-band delay of 3.4 samples give
    // 67.
    if (channelCount > 0)
        channels[0].latency = latency + stageDelay();
}

// The sections kept in result supply the coefficients, so the generator isn't run again.
void CModFilterIIRModule::resetStages() {
    const int32_t n = result.sections.count() < stages.count() ? result.sections.count() : stages.count();
    for (int32_t i = 0; i < n; ++i) {
        if (!initStage(stages[i], *result.sections[i])) {
            clearFilter();
            return;
        }
    }
}

void CModFilterIIRModule::buildOps() {
    if (channelCount < 1)
        return;
    const CZEPTABufferRef in = inputBuffer(0);
    if (stages.isEmpty()) {
        // prefetchKernelState stops at the first null, so clearing this one entry disables all the
        // hints.
        stateHints[0] = nullptr;
        kernel->addRef(in);
        channels[0].buffer = in;
        return;
    }
    const uint32_t length = static_cast<uint32_t>(stepLength);
    CZEPTABufferRef x = in;
    int32_t hint = 0;
    int32_t hintBytes = 0;
    for (const CFilterIIRStage& stage : stages) {
        const CZEPTABufferRef y = kernel->acquireBuffer(stepLength * static_cast<int32_t>(sizeof(double)));
        kernel->submitOp(*stage.kernels.process, length, 0.0, {y, stage.state, x});
        // An intermediate buffer is released once the next stage's op is submitted; the input is
        // not this method's to release. With two stages, the first output is released and the
        // second becomes the channel's buffer.
        if (x != in)
            kernel->releaseBuffer(x);
        x = y;
        // The state's descriptor was just read: its addresses cost nothing
        // now and let the next block's hint fetch them ahead.
        if (hint < kStateHints) {
            descriptorHints[hint] = kernel->descriptorAddress(stage.state);
            stateHints[hint++] = kernel->bufferData(stage.state);
            hintBytes = std::max(hintBytes, static_cast<int32_t>(stage.kernels.stateSize));
        }
    }
    // After a longer chain, the leftover entries would still name states that have been released.
    for (int32_t i = hint; i < kStateHints; ++i)
        stateHints[i] = nullptr;
    // One size serves all hints: states of 80 and 400 bytes give 256.
    stateHintBytes = std::min(hintBytes, 256);
    channels[0].buffer = x;
}

void CModFilterIIR::prepare() {
    for (CTerminalElement* e : elements) {
        if (e->module)
            static_cast<CModFilterIIRModule*>(e->module.get())->resetStages();
    }
    CAudioProcessTerminalBase::prepare();
}

CError CModFilterIIRDef::initChilds() {
    if (CError error = CAudioProcessDefBase::initChilds())
        return error;
    m_valueIndexReady.store(false, std::memory_order_relaxed);
    m_valueIndex.clear();
    modfilter::buildValueIndex(*this, &isFixedName, m_valueIndex);
    // Pairs with the acquire load in valueIndex: whoever reads true also sees the filled map.
    // Until then a module gets null and fills its own index.
    m_valueIndexReady.store(true, std::memory_order_release);
    return nullptr;
}

CAudioFilterGenArray* CModFilterIIRDef::genArray(const CAudioModule& module) {
    // The shared tree is read-only once built, so a found array stays the
    // answer; two modules that race both find the same one.
    CAudioFilterGenArray* array = m_genArray.load(std::memory_order_acquire);
    if (array == nullptr) {
        array = modfilter::findGenArray(module);
        if (array != nullptr)
            m_genArray.store(array, std::memory_order_release);
    }
    return array;
}

CAudioProcessBase* CModFilterIIRDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModFilterIIR;
}

bool CModFilterIIRDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModFilterIIRDef>, &CObject::registerEvents);
}

} // namespace brm
