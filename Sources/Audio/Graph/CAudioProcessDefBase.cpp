/*
 * Turns the attributes and children of a process definition into plain fields and lists, and makes
 * processes from them. init and initChilds must both have run before the first instantiate, which
 * reads these fields without changing them. instantiate keeps a fixed order: pick the class, fill
 * the process's fields, register remaps, create parameters, attach filters, bind, swap into the
 * owner slot, init. The two class factories and the call counter are atomics shared by every
 * definition, because instantiate may run on more than one thread.
 */
#include "Audio/Graph/CAudioProcessDefBase.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"

#include <atomic>
#include <memory>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioProcessDefBase";
constexpr int32_t kLineInit = 57;
constexpr int32_t kLineInvalidShift = 81;
constexpr int32_t kLineInitChilds = 91;
constexpr int32_t kLineFilter = 214;
constexpr int32_t kLineProcessInit = 236;

std::atomic<CAudioProcessDefBase::ProcessFactory> g_multibandFactory{nullptr};
std::atomic<CAudioProcessDefBase::ProcessFactory> g_stackFactory{nullptr};
// Relaxed order is enough: the number is only counted and orders no other memory access.
std::atomic<uint64_t> g_instantiations{0};

const CString& nameOf(CObject* object) { return object->getAttr("name"); }

} // namespace

// Only the path records are freed, since initChilds makes them with new; the other lists point to
// child objects of the tree.
CAudioProcessDefBase::~CAudioProcessDefBase() { paramDefs.deleteAll(); }

CAudioParamAllocDef* CAudioProcessDefBase::findParamAlloc(int32_t index) const {
    auto* node = paramAllocs.find(index);
    return node ? node->value : nullptr;
}

void CAudioProcessDefBase::setMultibandFactory(ProcessFactory factory) { g_multibandFactory.store(factory); }

void CAudioProcessDefBase::setStackFactory(ProcessFactory factory) { g_stackFactory.store(factory); }

uint64_t CAudioProcessDefBase::instantiations() { return g_instantiations.load(std::memory_order_relaxed); }

CError CAudioProcessDefBase::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    multibandFreqParam = getAttr("multiband-freq-param");
    multibandCountParam = getAttr("multiband-count-param");
    stackParam = getAttr("stack-param");
    isStacked = getBoolAttr("is-stacked");
    isSmoothUpdate = getBoolAttr("is-smooth-update");
    stackIndexShift = getIntAttr("stack-index-shift");
    isMultiband = getBoolAttr("is-multiband");
    isTerminalWhole = getBoolAttr("is-terminal-whole");
    isChannelStack = getBoolAttr("is-channel-stack");
    isPrototype = getBoolAttr("is-prototype");
    isOutOfOrder = getBoolAttr("is-outoforder");
    isGroup0 = getBoolAttr("is-group0");
    isElement0 = getBoolAttr("is-element0");
    bypassStateId = getIntAttr("bypass-state-id");
    useAllParamGroups = getBoolAttr("use-all-param-groups");
    useAllParamElements = getBoolAttr("use-all-param-elements");
    useTimeShift = getBoolAttr("use-time-shift");
    isWeightedInput = getBoolAttr("is-weighted-input");
    // Checked after all fields are read. instantiate casts the shift to unsigned, where -1 would
    // turn into 4294967295.
    if (stackIndexShift < 0) {
        CString value;
        value.setInt(stackIndexShift);
        return makeError(nullptr, kReportedPath, kLineInvalidShift, fullName(),
                         "@brmstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift value "
                         "'%1' specified.",
                         value);
    }
    return nullptr;
}

// Sorts the children into lists in one pass and joins them by name afterwards, so a scope or
// parameter may be declared before its allocation. The lists are appended to and not cleared
// first, so this must run once.
CError CAudioProcessDefBase::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    COrderedMap<CString, CAudioParamAllocDef*> byName;
    CArray<CAudioParamScopeDef*, 4> scopes;
    const CString dot(".");
    for (int32_t i = 0; i < childCount(); ++i) {
        CObject* object = child(i);
        if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(object)) {
            // A later allocation with the same index or the same name replaces the earlier one in
            // that map. The joins below therefore reach only the last allocation of a name.
            paramAllocs.getOrAdd(alloc->index())->value = alloc;
            byName.getOrAdd(alloc->paramName())->value = alloc;
        } else if (auto* scope = dynamic_cast<CAudioParamScopeDef*>(object)) {
            scopes.add(scope);
        } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(object)) {
            paramRemaps.add(remap);
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(object)) {
            paramFilters.add(filter);
        } else if (object->tag() == CString("core:object")) {
            // Groups are searched one level deep, and children that are not parameter definitions
            // are passed over. A parameter "attack" in a group "env" gets the path ".env.attack";
            // declared directly it would get ".attack".
            for (int32_t k = 0; k < object->childCount(); ++k) {
                auto* param = dynamic_cast<CAudioParamDef*>(object->child(k));
                if (!param)
                    continue;
                auto* ref = new CAudioParamDefRef;
                ref->definition = param;
                ref->path = dot;
                ref->path.append(nameOf(object));
                ref->path.append(dot);
                ref->path.append(nameOf(param));
                paramDefs.add(ref);
            }
        } else if (auto* param = dynamic_cast<CAudioParamDef*>(object)) {
            auto* ref = new CAudioParamDefRef;
            ref->definition = param;
            ref->path = dot;
            ref->path.append(nameOf(param));
            paramDefs.add(ref);
        }
    }
    CStringPtrArray items;
    getAttr("smooth-update-params").split(items, ',', true);
    for (int32_t i = 0; i < items.count(); ++i) {
        // A listed name without an allocation is skipped without an error.
        if (auto* node = byName.find(*items[i]))
            smoothUpdateParams.add(uint32_t(node->value->index()));
    }
    for (CAudioParamScopeDef* scope : scopes) {
        if (auto* node = byName.find(scope->paramName()))
            node->value->setScope(scope);
    }
    for (CAudioParamDefRef* ref : paramDefs) {
        // Joined by the bare name, not by the path: a parameter at ".env.attack" goes to the
        // allocation named "attack".
        if (auto* node = byName.find(nameOf(ref->definition)))
            node->value->setParamDef(ref->definition);
    }
    return nullptr;
}

// With base "synth.voice.osc", "gain" and ".gain" both give "synth.voice.osc.gain", "^.gain" gives
// "synth.voice.gain", "^^gain" gives "synth.gain" and "/a.b" gives "a.b".
CString CAudioProcessDefBase::resolveName(const CString& name, const CString& base) {
    if (name.length() > 0 && name.at(0) == '/')
        return name.mid(1);
    CString current(base);
    int32_t carets = 0;
    while (carets < name.length() && name.at(carets) == '^') {
        int32_t lastDot = -1;
        // Searches back for the last dot, ignoring one at index 0. Without a dot the name becomes
        // empty, and further carets leave it empty.
        for (int32_t i = current.length() - 1; i > 0; --i) {
            if (current.at(i) == '.') {
                lastDot = i;
                break;
            }
        }
        current = lastDot > 0 ? current.mid(0, lastDot) : CString();
        ++carets;
    }
    // Nothing follows the carets: "^" names the parent itself, and an empty name gives the base
    // unchanged.
    if (carets == name.length())
        return current;
    if (name.at(carets) != '.')
        current.append(CString("."));
    current.append(name.mid(carets));
    return current;
}

void CAudioProcessDefBase::createGlobalParams(const CString& base, CAudioParamCollector* collector, double time) const {
    if (!collector)
        return;
    for (const CAudioParamDefRef* ref : paramDefs) {
        const CAudioParamInfo& info = ref->definition->info();
        // Only parameters that are global, persistent or storable are created here; the others are
        // skipped.
        if (!info.isGlobal() && !info.isPersistent() && !info.isStorable())
            continue;
        // The path already starts with a dot, so "synth.osc" and ".gain" join to "synth.osc.gain".
        CString name(base);
        name.append(ref->path);
        // A remapped name stands for another parameter: nothing of its own
        // is made under it.
        if (collector->isRemapped(name))
            continue;
        CAudioParam* param = collector->acquireParam(name);
        CAudioParamUpdateContext context;
        context.direct = true;
        context.time = time;
        // setInfo without a scope takes the instance lock first, as every
        // entry that can hold two parameter-side locks does.
        param->setInfo(info, nullptr, context);
    }
}

// Neither ownerSlot nor name may be null, as both are dereferenced; context may be null, and then
// there is no collector, environment or kernel.
CError CAudioProcessDefBase::instantiate(CAudioProcessBase** ownerSlot, const CString* name,
                                         CAudioProcessContext* context, double time, uint32_t groupIndex,
                                         uint32_t elementBase, CAudioInstanceOptions options) {
    const bool isCopy = options.isCopy;
    const bool isPlain = options.isPlain;
    const bool isTwin = options.isTwin;
    // Counted before anything can fail, so failed calls are included.
    g_instantiations.fetch_add(1, std::memory_order_relaxed);
    CAudioProcessBase* process = nullptr;
    // Multiband is tested first and wins when a definition is also stacked. isPlain switches off
    // only the multiband choice and isCopy only the stack choice: a plain, non-copy process of a
    // stacked definition still comes from the stack factory.
    if (isMultiband && !isPlain) {
        if (ProcessFactory factory = g_multibandFactory.load())
            process = factory();
    } else if (isStacked && !isCopy) {
        if (ProcessFactory factory = g_stackFactory.load())
            process = factory();
    } else {
        process = createProcess(ownerSlot, name, context);
    }
    // Reached when the chosen factory was not set or the creator returned null; there is no
    // fallback to createProcess. The owner slot is still untouched.
    if (!process)
        return makeError(nullptr, kReportedPath, kLineProcessInit, *name,
                         "@brmstr_CAudioProcessDefBase_instantiate_NoProcessClass No process class available for "
                         "'%1'.",
                         *name);
    // Owned here until the slot takes it.
    std::unique_ptr<CAudioProcessBase> building(process);

    // The fields are filled before filters, binding and init run, so those steps meet a process
    // that already has its name, definition, context and time.
    process->setName(name);
    process->setDefinition(this);
    process->setBindingDef(this);
    process->setContext(context);
    process->setTime(time);
    process->setGroupIndex(groupIndex);
    process->setCopy(isCopy);
    process->setTwin(isTwin);
    // With a shift of 2 and an element base of 3 the process gets element index 5.
    process->setElementIndex(uint32_t(stackIndexShift) + elementBase);
    process->setUseAllParamGroups(useAllParamGroups);
    process->setUseAllParamElements(useAllParamElements);
    process->setUseTimeShift(useTimeShift);
    process->setWeightedInput(isWeightedInput);
    process->setGroupScoped(options.isGroupScoped);
    process->setEnvironment(context ? context->env : nullptr);
    process->setKernel(context ? context->kernel : nullptr);
    process->resetRate(44100.0);
    process->acquirePort(0);

    if (!isCopy && !isPlain) {
        CAudioParamCollector* collector = context ? context->collector : nullptr;
        // Remaps must be registered before createGlobalParams, which asks the collector whether a
        // name is remapped. Both names of a pair are resolved against the new process's name.
        for (CAudioParamRemapDef* remap : paramRemaps) {
            for (int32_t i = 0; i < remap->pairCount(); ++i) {
                const CAudioParamRemapPair& pair = remap->pair(i);
                const CString orig = resolveName(pair.origName, *name);
                // The process receives its own heap copy of the name, even when there is no
                // collector to register it with.
                process->keepRemapName(new CString(orig));
                if (collector)
                    collector->addRemap(orig, resolveName(pair.newName, *name));
            }
        }
        // A twin's parameters exist and its live twin's filters compute
        // them: setting them up again or attaching a second filter (which
        // runs at once) would write them from the twin's thread.
        if (!isTwin) {
            createGlobalParams(*name, collector, time);
            for (CAudioParamFilterDef* filter : paramFilters) {
                if (CError error = process->addParamFilter(filter)) {
                    // The process is deleted here, before the swap below, so a process already in
                    // the slot stays there.
                    building.reset();
                    return makeError(std::move(error), kReportedPath, kLineFilter, *name, CString::empty());
                }
            }
        }
    }

    // Runs for every kind of process, copies and twins included, and after the remaps and global
    // parameters it may depend on are in place.
    process->bindParams();

    // The slot is cleared before unlinkAll, so code that looks through it meanwhile finds null and
    // not the process being taken down. The old process is deleted at the end of this block,
    // before the slot takes the new one.
    if (*ownerSlot != nullptr) {
        std::unique_ptr<CAudioProcessBase> old(*ownerSlot);
        *ownerSlot = nullptr;
        old->unlinkAll();
    }
    *ownerSlot = building.release();

    // The slot owns the process by now, so a failure is only reported and nothing is deleted here.
    if (CError error = process->init())
        return makeError(std::move(error), kReportedPath, kLineProcessInit, *name, CString::empty());
    return nullptr;
}

} // namespace brm
