#pragma once
// A parameter filter as the parameter values see it: an object registered on
// its source parameters (CAudioParam::addFilter) that recomputes its
// destination parameters whenever a source changes.
//
// Only the call that CAudioParam::update makes lives here for now; the
// filter classes, their definitions and attachment come with the filters.
//
// onSourceChange runs with the changed parameter locked, inside `scope`
// (its notify scope): a filter opens the scopes of its other parameters
// nested in it, so that deferred calls run only once every parameter lock
// is released. A filter is attached, and reached, only under the
// collector's instance lock (CAudioParamCollector::instanceLock).

namespace brm {

class CAudioParam;
class CAudioParamNotifyScope;
struct CAudioParamUpdate;
struct CAudioParamUpdateContext;

class CAudioParamFilter {
public:
    virtual ~CAudioParamFilter() = default;

    /// A source parameter changed by `update`.
    virtual void onSourceChange(CAudioParam* changed, const CAudioParamUpdate& update,
                                const CAudioParamUpdateContext& context, CAudioParamNotifyScope* scope) = 0;
};

} // namespace brm
