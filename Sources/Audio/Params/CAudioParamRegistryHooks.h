#pragma once
// What the parameter collector and the parameter values need of a parameter
// registry: its hierarchy prefix and kind, the claim of a parameter by name,
// whether it defines a name, the notice of an enumerating parameter's change
// and the end of binding. CAudioParamRegistry implements it; collector
// tests may still use doubles.
//
// Threads: claimParam, definesParam and onBindingComplete are called with
// the collector's lock held (collector lock, then registry locks);
// onEnumParamUpdate inside the changed parameter's update, its lock held.
#include "Core/Text/CString.h"

namespace brm {

class CAudioParam;
struct CAudioParamUpdate;
struct CAudioParamUpdateContext;

class CAudioParamRegistryHooks {
public:
    /// The prefix of the parameter names the registry covers.
    virtual const CString& hierarchyPrefix() const = 0;
    /// Whether the registry is enumerated: it keeps a name it claims to
    /// itself.
    virtual bool isEnumerated() const = 0;
    /// The registry object's own name (findRegistry also accepts it).
    virtual const CString& registryObjectName() const = 0;
    /// The registry's path below the root of its tree, e.g.
    /// "plugin.param-registry": the name editors send (findRegistry).
    virtual const CString& registryPath() const = 0;

    /// Offers a parameter; true when the registry takes it.
    virtual bool claimParam(const CString& name, CAudioParam* param) = 0;
    /// Whether the registry defines a parameter of that full name. The answer
    /// for a name must not change while the registry is added to a collector:
    /// the collector keeps the answers it got until a registry comes or goes.
    virtual bool definesParam(const CString& name) = 0;
    /// A change of a float parameter of element size 1 whose definition
    /// names this registry.
    virtual void onEnumParamUpdate(const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) = 0;
    /// Every parameter known so far has been offered (CAudioParamCollector::
    /// bindAll).
    virtual void onBindingComplete() = 0;

protected:
    ~CAudioParamRegistryHooks() = default;
};

} // namespace brm
