#pragma once
// The base of every process and module definition: the declarative object,
// created once in the shared object tree, from which processes are made.
//
// init reads how a process is created ("is-stacked", "is-multiband",
// "is-prototype", "stack-index-shift" ...), how it binds its parameters
// ("is-group0", "is-element0", "use-all-param-groups", ...), how it is
// scheduled ("use-time-shift", "is-weighted-input") and when a container
// leaves it out ("is-outoforder", "bypass-state-id"). initChilds collects the
// child objects that concern parameters: allocations by "index", scopes and
// parameter definitions joined to the allocation of the same name, remaps,
// filters, and every parameter definition (directly or inside a "core:object"
// group) with its path relative to the process.
//
// instantiate is the one way a process comes into being: it chooses the
// class (multiband split, stack of copies, or createProcess), fills the
// process's base fields, registers the remaps, creates the global
// parameters and the filters, hands the process to its owner slot and runs
// its init.
//
// Threads: init and initChilds run once on the thread that builds the shared
// tree; afterwards the definition is read-only and shared by every process
// made from it, in every plug-in instance. instantiate runs on the caller's
// thread: the instance-creating thread, or the audio thread when containers
// grow during a step (remap changes take the collector lock; parameter
// set-up takes the collector's instance lock).
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;

/// A parameter definition a process definition declares, with its path
/// relative to the process (".name" or ".group.name").
struct CAudioParamDefRef {
    CAudioParamDef* definition = nullptr;
    CString path;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

/// What kind of process CAudioProcessDefBase::instantiate makes; all off
/// makes a top-level process of the definition's class with its remaps and
/// filters.
struct CAudioInstanceOptions {
    /// A stacked section's copy: the definition's own class even when it
    /// is stacked, and neither remaps nor global parameters nor filters.
    bool isCopy = false;
    /// The process listens to its parameters in its own group only
    /// (unless the definition uses all groups).
    bool isGroupScoped = false;
    /// The definition's own class even when it is multiband, and
    /// neither remaps nor global parameters nor filters.
    bool isPlain = false;
    /// See CAudioProcessDefBase::instantiate.
    bool isTwin = false;
};

class CAudioProcessDefBase : public CObject, public CAudioProcessBindingDef {
public:
    /// Makes the process class that a multiband or stacked definition asks
    /// for (set by those classes at start-up; none until then).
    using ProcessFactory = CAudioProcessBase* (*)();

    CAudioProcessDefBase() = default;
    ~CAudioProcessDefBase() override;

    /// CObject::init, then the fields from the attributes; a negative
    /// "stack-index-shift" fails (InvalidStackIndexShift) and leaves the
    /// fields read.
    CError init() override;
    /// CObject::initChilds, then the child lists and joins (see above).
    CError initChilds() override;

    /// Makes a new process of the definition's own class, constructed and
    /// not initialised. The arguments are those instantiate received.
    virtual CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                             CAudioProcessContext* context) = 0;

    /// Makes a process from this definition into *ownerSlot (see above).
    /// `name` must live as long as the process. A filter that cannot be made
    /// deletes the new process and leaves the slot as it was; an init failure
    /// leaves the new process in the slot. A process already in the slot is
    /// unlinked (unlinkAll) and deleted before the new one's init runs.
    /// `options.isTwin`: a second process of a name a running one already has (a
    /// section copied beside the live one): it takes its remaps but neither
    /// sets up the global parameters nor makes the parameter filters, which
    /// the running one keeps computing (they move to the twin when it takes
    /// the running one's place, CAudioProcessBase::moveParamFiltersTo). The
    /// process keeps the flag (isTwin), and what it makes of its own are
    /// twins too.
    CError instantiate(CAudioProcessBase** ownerSlot, const CString* name, CAudioProcessContext* context, double time,
                       uint32_t groupIndex, uint32_t elementBase, CAudioInstanceOptions options = {});

    /// A name written in a definition as a full name seen from the process
    /// whose full name is `base`: "/x" is absolute, each leading "^" goes up
    /// one level, ".x" and "x" are appended with one ".".
    static CString resolveName(const CString& name, const CString& base);

    /// Creates the global parameters of a new process named `base` in the
    /// collector: those no registry defines get the definition's information
    /// and defaults; a parameter already set up with the same name, element
    /// size and data type keeps its values.
    void createGlobalParams(const CString& base, CAudioParamCollector* collector, double time) const;

    // --- What parameter binding reads (CAudioProcessBindingDef) ---------------

    bool bindsGroup0() const override { return isGroup0; }
    bool bindsElement0() const override { return isElement0; }
    CAudioParamAllocDef* findParamAlloc(int32_t index) const override;
    CString resolveParamName(const CString& name, const CString& base) const override {
        return resolveName(name, base);
    }

    /// The creators of the multiband split and stack classes.
    static void setMultibandFactory(ProcessFactory factory);
    static void setStackFactory(ProcessFactory factory);
    /// Calls of instantiate so far, on every thread and in every instance
    /// (for tests that check where processes are made).
    static uint64_t instantiations();

    // --- Fields (read-only after initChilds) -----------------------------------

    bool isStacked = false;
    bool isSmoothUpdate = false;
    CString multibandFreqParam;
    CString multibandCountParam;
    CString stackParam;
    int32_t stackIndexShift = 0;
    bool isMultiband = false;
    bool isChannelStack = false;
    bool isTerminalWhole = false;
    bool isPrototype = false;
    bool isOutOfOrder = false;
    bool isGroup0 = false;
    bool isElement0 = false;
    /// The parent container's bypass state that removes this child.
    int32_t bypassStateId = 0;
    bool useAllParamGroups = false;
    bool useAllParamElements = false;
    bool useTimeShift = false;
    bool isWeightedInput = false;
    /// Allocations by "index" (the later of two with the same index).
    COrderedMap<int32_t, CAudioParamAllocDef*> paramAllocs;
    CArray<CAudioParamRemapDef*, 4> paramRemaps;
    CArray<CAudioParamFilterDef*, 4> paramFilters;
    /// Allocation indexes named by "smooth-update-params".
    CArray<uint32_t, 8> smoothUpdateParams;
    CPtrArray<CAudioParamDefRef> paramDefs;
};

} // namespace brm
