#pragma once
// A parameter filter: an object that keeps destination parameters computed
// from source parameters. It is registered on its sources
// (CAudioParam::addFilter) and recomputes its destinations whenever a
// source changes, writing them with ordinary parameter updates, so that the
// audio hand-over, the editor and the host see the computed values like any
// others (never recorded for undo).
//
// A filter is made by its definition (CAudioParamFilterDef::createFilter),
// owned by the process that made it, and lives through three states:
// created, initialised (init resolved the names through the collector and
// checked the counts against the class's minimums and the maximum of 9) and
// attached (attach registered it on every source and ran it once per
// source). Destroying an attached filter removes it from every source's
// filter list.
//
// The calling protocol (onSourceChange): CAudioParam::update calls it with
// the changed parameter locked, inside that parameter's notify scope. The
// filter opens nested scopes on its other sources, in order, then on its
// destinations, in order; a parameter whose value storage holds no values
// yet makes the change a no-op. Otherwise apply computes the destinations
// and writes each one through CAudioParam::update in its own slot's scope,
// with the context {no undo, the change's list, its direct flag, its time}.
// The scopes end destinations first, last to first, then sources; deferred
// calls of the destinations (host automation) run once every parameter lock
// is released.
//
// Locks: filters chain (a destination of one is a source of others), so two
// threads changing sources could take parameter locks in opposite orders.
// Every entry that can reach a filter therefore holds the collector's
// instance lock first (CAudioParamCollector::instanceLock): attach and the
// destructor take it themselves, and CAudioParam::update takes it for every
// change that is not a direct audio-thread one.
//
// The base apply computes element by element (computeElement, which a
// subclass overrides); the filters over frequency (CAudioParamFilterEnv,
// CAudioParamFilterMB, CAudioParamFilterMBSlope) override apply itself.
#include "Core/Base/CArray.h"
#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"

#include <cstdint>

namespace brm {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilterDef;
class CAudioParamNotifyScope;
class CAudioParamStorage;
struct CAudioParamUpdate;
struct CAudioParamUpdateContext;

/// What apply sees of one source or destination: the parameter, the notify
/// scope it is locked in, and its current-value storage.
struct CAudioParamFilterSlot {
    CAudioParam* param = nullptr;
    CAudioParamNotifyScope* scope = nullptr;
    const CAudioParamStorage* storage = nullptr;
};

class CAudioParamFilter {
public:
    /// The most sources, and the most destinations, a filter may have.
    static constexpr int32_t kMaxParams = 9;

    CAudioParamFilter() = default;
    /// An attached filter takes the instance lock, then each source's lock
    /// in order, and removes itself from each source's filter list (first
    /// occurrence).
    virtual ~CAudioParamFilter();
    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Remembers the definition and the collector, checks the name counts
    /// (NotEnoughSrcParams, TooManySrcParams, NotEnoughDstParams,
    /// TooManyDstParams) and resolves every name through the collector's
    /// remaps (CAudioParamCollector::acquireRemappedParam), which creates an
    /// empty parameter for a new name. Call once, before attach.
    virtual CError init(CAudioParamFilterDef* def, CAudioParamCollector* collector, const CStringPtrArray& sourceNames,
                        const CStringPtrArray& destNames);

    /// The fewest sources and destinations the class works with.
    virtual int32_t getRequiredSrcCount() const = 0;
    virtual int32_t getRequiredDstCount() const = 0;

    /// Recomputes the destinations after a source changed (see the base
    /// algorithm in the source); every parameter is locked and holds values.
    virtual void apply(const CAudioParamFilterSlot* sources, const CAudioParamFilterSlot* dests,
                       const CAudioParamUpdate& update, const CAudioParamUpdateContext& context);

    /// Computes element `element` of group `group` for the base apply: writes
    /// the values of destinations 0 ... k - 1 to `out` and returns k (at most
    /// the destination count). The base computes nothing (0).
    virtual int32_t computeElement(const CAudioParamFilterSlot* sources, int32_t group, int32_t element, double* out);

    /// Registers the filter on every source (CAudioParam::addFilter, which
    /// runs it once with the defaults and once per existing group, directly
    /// at `time`). Takes the instance lock, then the sources' and the
    /// destinations' locks in order; deferred calls run after all are
    /// released. Nothing for a filter that is attached or has no sources.
    void attach(double time);

    /// A source changed (see above); `changed` is locked in `scope`.
    virtual void onSourceChange(CAudioParam* changed, const CAudioParamUpdate& update,
                                const CAudioParamUpdateContext& context, CAudioParamNotifyScope* scope);

    bool isAttached() const { return m_attached; }
    CAudioParamFilterDef* def() const { return m_def; }
    CAudioParamCollector* collector() const { return m_collector; }
    int32_t sourceCount() const { return m_sources.count(); }
    CAudioParam* source(int32_t i) const { return m_sources[i]; }
    int32_t destCount() const { return m_dests.count(); }
    CAudioParam* dest(int32_t i) const { return m_dests[i]; }

protected:
    /// The scalar a filter reads of a source: the first value of group g when
    /// the group holds an element, else the first default (template element
    /// 0, else the information's first default value, else 0.0).
    static double scalarValue(const CAudioParamFilterSlot& slot, int32_t group);

    /// Writes `count` computed values to a destination of element size 1 as
    /// elements 0 ... count - 1 (a replacing update of the triggering
    /// update's group and originator, in the destination's format, no items)
    /// in the destination's scope. A destination that is not a float
    /// parameter of element size 1 is left alone.
    static void writeDestination(const CAudioParamFilterSlot& dest, const CAudioParamUpdate& trigger,
                                 const double* values, int32_t count, const CAudioParamUpdateContext& context);

private:
    bool m_attached = false;
    CAudioParamFilterDef* m_def = nullptr;
    CAudioParamCollector* m_collector = nullptr;
    CArray<CAudioParam*, 4> m_sources;
    CArray<CAudioParam*, 4> m_dests;
};

} // namespace brm
