#pragma once
// "ui:filter-response": the magnitude responses of the plug-in's filter
// bands, computed for display by the response graph.
//
// One curve per spline filter ("spline-filters", names split at spaces),
// then one per band (the "filter-count-param" UI parameter's value while it
// is active, else "filter-count", at least 1). Each band is designed by the
// generator that its "filter-type-param" value selects from "gen-array",
// fed with the values of the UI parameters that carry a "genname"; the
// sections it appends are evaluated at logarithmically spaced display
// frequencies (setFrequencyRange) up to half the sample rate of the linked
// "sample-rate-monitor" (44100 Hz while it knows none).
//
// Every point is a cell of seven sub-points on the same logarithmic grid:
// an IIR section gives the cell's mean power when the response crosses
// unity inside it, else its sub-point farthest from unity; an FIR section
// is evaluated once, at the cell's first sub-point. Powers are kept within
// [1e-200, 1e200] (an FIR zero or a pole on the unit circle), so curves
// stay within ±2000 dB.
//
// Everything is lazy: changes only mark curves stale and send "update"; the
// readers (getCurve, getWeightedCurve, getSummaryCurve) recompute.
//
// As a level-meter listener owner, its listeners give each band a weight
// (raw values); the weighted curve is 20 log10(w·|H| + 1 − w).
//
// Bounds: at most 1024 bands and 64 spline filters; at most 16384 points.
// Inputs that give no sound grid (fewer than two points, a minimum of 0 or
// less, a maximum not above the minimum, anything not finite) give empty
// curves.
//
// Errors: operations add a position line of "Sources/UI/CFilterResponse";
// errors of the listeners of "update" are logged and dropped.
//
// Threads: the editor's UI thread only; no lock.
#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace brm {

class CAudioFilterGenArray;
class CSampleRateMonitor;
class CUIParam;

/// Cosines and sines of a geometric series of angular frequencies.
class CSinCosTable {
public:
    /// Fills the table for w_k = start · ratio^k, k < count (the power
    /// accumulated by repeated multiplication); nothing when the three
    /// values are those stored.
    void build(double start, double ratio, int32_t count);

    CArray<double> cosW;
    CArray<double> sinW;
    CArray<double> cos2W;
    CArray<double> sin2W;
    int32_t count = 0;
    double start = 0.0;
    double ratio = 0.0;
};

/// One band's (or spline filter's) curve.
class CFilterResponseCurve {
public:
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    bool dirty = true;
    /// Recomputed or re-weighted since the last weighted read.
    bool recomputed = false;
    /// Level-meter updates stamped before this are ignored.
    double holdUntil = 0.0;
    /// Share of the response in the weighted curve (1.0: all of it).
    double weight = 1.0;
    /// Squared magnitude per point.
    CArray<double> power;
    /// Decibels per point.
    CArray<double> response;
    /// Decibels of the weighted response.
    CArray<double> weighted;
};

/// Rounds component 0 of a four-double value record half away from zero
/// into `out` (the other three components 0); returns `out`.
double* roundParamValue(const double* value, double* out);

class CFilterResponse : public CObject, public CUIParamUpdateHandler, public CLevelMeterListenerOwner {
public:
    static constexpr const char* kTag = "ui:filter-response";
    static constexpr double kEpsilon = 2.220446049250313e-16;
    static constexpr int32_t kMaxBands = 1024;
    static constexpr int32_t kMaxSplineFilters = 64;
    static constexpr uint32_t kMaxPoints = 16384;
    /// Sample rate used while the monitor knows none.
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr double kMinPower = 1e-200;
    static constexpr double kMaxPower = 1e200;

    CFilterResponse() = default;
    ~CFilterResponse() override;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names ("release-child-bridged"), then
    /// "sample-rate-change".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    // --- Life cycle ------------------------------------------------------------------

    CError init() override;
    /// CObject::initChilds, then the listener-owner set-up.
    CError initChilds() override;
    /// Forgets a UI parameter or listener that is being removed.
    void beforeRemoveChild(CObject* child) override;

    /// "sample-rate-change": every curve stale.
    virtual CError onSampleRateChange();

    // --- Update handler (direct mode) ---------------------------------------------------

    void onRegisterUIParam(CUIParam* param) override;
    void onActivateUIParam(CUIParam* param) override;
    void onDeactivateUIParam(CUIParam* param) override;
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    // --- Listener owner -------------------------------------------------------------------

    void handleBandUpdate(int32_t listenerIndex, int32_t band, double time) override;
    bool isRawData() override { return true; }

    // --- Readers ------------------------------------------------------------------------

    /// Stores the display range; any change makes everything stale.
    void setFrequencyRange(double minFrequency, double maxFrequency, uint32_t pointCount);
    /// The curve's decibels, or null for an index out of range or an empty
    /// curve.
    const CArray<double>* getCurve(int32_t index);
    /// The weighted decibels (the plain ones at a weight of 0.99 or more).
    const CArray<double>* getWeightedCurve(int32_t index);
    /// The element-wise sum of all curves (a shorter curve adds 0 dB where
    /// it has no points); null without curves.
    const CArray<double>* getSummaryCurve();

    int32_t curveCount() const { return m_curves.count(); }
    CFilterResponseCurve* curve(int32_t index) const {
        return index >= 0 && index < m_curves.count() ? m_curves[index] : nullptr;
    }
    double inactiveTimeout() const { return m_inactiveTimeout; }
    int32_t splineCount() const { return m_splineFilters.count(); }
    const CPtrArray<CString>& splineFilters() const { return m_splineFilters; }
    double minFrequency() const { return m_minFrequency; }
    double maxFrequency() const { return m_maxFrequency; }
    uint32_t pointCount() const { return m_pointCount; }

    // --- The computation, also used on its own ------------------------------------------

    /// Evaluates the sections of `result` on the display grid of
    /// [minFrequency, maxFrequency] with `pointCount` points at `sampleRate`
    /// (see the file comment): `power` and `response` get one entry per
    /// point below half the sample rate; both empty when the grid is not
    /// sound. `table` caches the sub-point cosines and sines.
    static void computePoints(const CFilterGenResult& result, double sampleRate, double minFrequency,
                              double maxFrequency, uint32_t pointCount, CSinCosTable& table, CArray<double>& power,
                              CArray<double>& response);
    /// Number of grid points below half the sample rate; 0 when the grid is
    /// not sound.
    static int32_t gridPointCount(double sampleRate, double minFrequency, double maxFrequency, uint32_t pointCount);

private:
    static CError entrySampleRateChange(CObject* object);

    CError trail(CError error, int32_t line) const;
    void sendUpdate();
    void updateCurveCount();
    void markAllDirty();
    void markDirty(int32_t first, int32_t end);
    void recomputeIfDirty(CFilterResponseCurve* curve, int32_t index);
    void computeCurve(int32_t index);
    void logMissing(const char* message);
    double sampleRate();

    int32_t m_filterCount = 1;
    bool m_summaryDirty = true;
    CUIParam* m_filterCountParam = nullptr;
    CNamedIntMap m_genNameMap;
    CPtrArray<CFilterResponseCurve> m_curves;
    CUIParam* m_filterTypeParam = nullptr;
    CTarget<CAudioFilterGenArray*> m_genArray;
    CTarget<CAudioFilterGenArray*> m_genArrayPoints;
    double m_inactiveTimeout = 0.0;
    CArray<bool> m_isSpline;
    double m_maxFrequency = 1.0;
    double m_minFrequency = 0.1;
    CArray<CUIParam*> m_params;
    uint32_t m_pointCount = 0;
    CPtrArray<CString> m_splineFilters;
    CTargetListened<CSampleRateMonitor*> m_sampleRateMonitor;
    CArray<double> m_summary;
    CSinCosTable m_sinCosTable;
};

} // namespace brm
