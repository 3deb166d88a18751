#pragma once
// How a process reads its parameters.
//
// A binding (CAudioProcessParamBinding) is a value storage that holds the
// values of one parameter as the process sees them. A shared binding is kept
// current by a listener on the parameter: changes reach it as timed events
// that the process applies when they fall due (dispatchParamEvents), setting
// bits of the caller's changed mask. A placeholder binding stands for a
// parameter that no registry defines: it keeps the values it got when it was
// made (the parameter definition's, or none) and never changes.
//
// Process definitions tell the binding code what it needs of them through
// CAudioProcessBindingDef: the process-wide "is-group0" and "is-element0"
// flags, the parameter allocations by index, and the resolution of a name
// written in a definition into a full parameter name.
//
// Threads: bindings are made on the thread that builds the graph; their
// storages are then written on the audio thread only.
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CAudioParamAllocDef;

/// The value part of one binding.
struct CAudioProcessParamBinding {
    /// The parameter's values as seen by the process.
    CAudioParamStorage storage;
    /// The bound CAudioParam; for a placeholder the placeholder key. The
    /// key of the binding; compare, never dereference.
    const void* param = nullptr;
    /// The process reads group 0 instead of its groupIndex ("is-group0").
    bool wholeGroup = false;
    /// The process reads element 0 instead of its elementIndex ("is-element0").
    bool wholeElement = false;
    /// The caller's mask of changed groups (bit group mod 32; every bit for a
    /// change of all groups); cleared after the process's parameter hook ran.
    /// Null: no mask (bindings made by listenParam).
    uint32_t* changedMask = nullptr;
};

/// What the parameter binding reads of a process definition
/// (CAudioProcessDefBase provides it).
class CAudioProcessBindingDef {
public:
    virtual ~CAudioProcessBindingDef() = default;
    /// The definition's "is-group0": parameters the process binds itself are
    /// read in group 0 and listened to in every group.
    virtual bool bindsGroup0() const = 0;
    /// The definition's "is-element0": the same for elements.
    virtual bool bindsElement0() const = 0;
    /// The parameter allocation with that "index", or none.
    virtual CAudioParamAllocDef* findParamAlloc(int32_t index) const = 0;
    /// A parameter or process name written in the definition, as a full name
    /// seen from the process whose full name is `base`.
    virtual CString resolveParamName(const CString& name, const CString& base) const = 0;
};

} // namespace brm
