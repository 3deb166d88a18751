#pragma once
// Parameter filter definitions: children of a process definition in the
// shared document that declare one parameter filter each, for instance
// "audio:param-filter-mb" with src "bandcount" and dst "freqs,bw,postgain".
// When a process is built from its definition it asks each filter
// definition for a filter (createFilter), resolves the names relative to
// itself, initialises the filter and attaches it; the process owns it.
//
// "src" and "dst" are comma-separated lists of parameter names; empty
// pieces (leading, doubled or trailing commas) are skipped. A definition
// without a source fails init with NoSrcParams, one without a destination
// with NoDstParams. The kinds read one flag each, once, in their init:
// "is-iso" (multiband) and "is-spline" (envelope), false when absent.
//
// Threads: built by the thread that builds the shared tree; read-only
// afterwards (every instance's filters read the same definition).
#include "Core/Objects/CObject.h"
#include "Core/Text/CStringPtrArray.h"

namespace brm {

class CAudioParamFilter;

class CAudioParamFilterDef : public CObject {
public:
    CAudioParamFilterDef() = default;
    /// Deletes the names from the last to the first.
    ~CAudioParamFilterDef() override = default;

    /// CObject::init, then the source and destination names.
    CError init() override;

    /// A new filter of the definition's kind: uninitialised, detached.
    virtual CAudioParamFilter* createFilter() const = 0;

    const CStringPtrArray& sourceNames() const { return m_sourceNames; }
    const CStringPtrArray& destNames() const { return m_destNames; }

    /// Installs the creators of the three definition tags; start-up calls
    /// it. False when the table refused one.
    static bool provideFactories();

private:
    CStringPtrArray m_sourceNames;
    CStringPtrArray m_destNames;
};

/// "audio:param-filter-env": an envelope over frequency sampled per band.
class CAudioParamFilterEnvDef : public CAudioParamFilterDef {
public:
    static constexpr const char* kTag = "audio:param-filter-env";
    /// The base init, then "is-spline".
    CError init() override;
    CAudioParamFilter* createFilter() const override;
    bool isSpline() const { return m_isSpline; }
    void setSpline(bool spline) { m_isSpline = spline; }

private:
    bool m_isSpline = false;
};

/// "audio:param-filter-mb": band frequencies, bandwidth and post gain from
/// a band count (or an ISO spacing).
class CAudioParamFilterMBDef : public CAudioParamFilterDef {
public:
    static constexpr const char* kTag = "audio:param-filter-mb";
    /// The base init, then "is-iso".
    CError init() override;
    CAudioParamFilter* createFilter() const override;
    bool isIso() const { return m_isIso; }
    void setIso(bool iso) { m_isIso = iso; }

private:
    bool m_isIso = false;
};

/// "audio:param-filter-mbslope": a spectral slope as one gain per band.
class CAudioParamFilterMBSlopeDef : public CAudioParamFilterDef {
public:
    static constexpr const char* kTag = "audio:param-filter-mbslope";
    CAudioParamFilter* createFilter() const override;
};

} // namespace brm
