#pragma once
// "ui:graph": the overlay of the envelope editor that strokes the magnitude
// responses of the band filters over the frequency axis: the summary of all
// bands, the band being edited ("current-graph"), optionally every band at
// half opacity ("is-show-all-graphs"), a weighted curve per band
// ("is-use-weights") and the curves of two further responses (an
// alternative band and an alternative summary).
//
// Layout: the visible (clip) part of the view is mapped onto the
// "min-max-freq" range; each response is asked for one value per pixel
// column of it (setFrequencyRange), and each curve record holds one point
// per value, in window pixels: x = clip left + i, y from the value on the
// "min-max-gain" range (higher gain upwards; clamped to ±32767). Records
// are rebuilt only in updateLayout, never in draw.
//
// Graph indices: 0 is a response's summary, g ≥ 1 its band g − 1.
// Outside show-all mode only the current and the previous band of the main
// response get records; a change of the current band cross-fades them over
// "fade-time" seconds on the render clock ("fade-fps" ticks of a child
// timer), unless it comes within 0.1 s of a group change. A "fade-time" that
// is not a positive number gives no fade (the new band at full opacity).
//
// A required link ("filter-response", "min-max-freq", "min-max-gain") that
// does not resolve is reported by the link; the graph then draws nothing.
//
// Errors: operations add a position line of "Sources/UI/Controls/CGraph"
// with the full name.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CAttrValue;
class CFilterResponse;
class CMinMax;
class CParamGroupSelector;
class CTimer;

/// One stroked curve.
class CGraphCurve {
public:
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Colour of the view: 0 main band, 1 other band, 2 main summary,
    /// 3 other summary, 4 weighted band, 5 not yet known.
    uint32_t colorSlot = 5;
    bool isCurrent = false;
    /// Every value within ε of 0 dB, or no points.
    bool isFlat = false;
    bool isMainBand = false;
    bool clipToView = true;
    CArray<CStrokePoint, 2> points;
};

class CGraph : public CView {
public:
    static constexpr const char* kTag = "ui:graph";
    static constexpr double kEpsilon = 2.220446049250313e-16;
    /// A band change this soon after a group change does not fade.
    static constexpr double kNoFadeAfterGroupChange = 0.1;
    /// Areas narrower or lower than this leave the ranges as they are.
    static constexpr double kMinExtent = 1e-5;
    static constexpr double kMaxCoordinate = 32767.0;
    static constexpr int32_t kColorSlotCount = 6;

    enum ColorSlot : uint32_t {
        kCurrentColor = 0,
        kCurrentAltColor = 1,
        kSummaryColor = 2,
        kSummaryAltColor = 3,
        kWeightedColor = 4,
        kLineColor = 5,
    };

    CGraph() = default;
    ~CGraph() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then the five attributes and six events.
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    CError init() override;
    CError initChilds() override;
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// Recomputes the frequency span and the records when stale; whether a
    /// record holds a point.
    bool updateLayout() override;
    /// Strokes the records in order.
    void draw() override;

    // --- Handlers -------------------------------------------------------------------

    virtual CError attrCurrentAltFilter(CAttrValue* value);
    virtual CError attrCurrentAltGroup(CAttrValue* value);
    virtual CError attrCurrentGraph(CAttrValue* value);
    virtual CError attrIsShowAllGraphs(CAttrValue* value);
    virtual CError attrSummaryAltGroup(CAttrValue* value);
    virtual CError onBandModeChanged(CAttrList* args);
    virtual CError onFadeTimer();
    virtual CError onFilterResponseChange();
    virtual CError onGroupChange();
    virtual CError onMinMaxFreqUpdate();
    virtual CError onMinMaxGainUpdate();

    // --- What tests and neighbours read ------------------------------------------------

    /// The frequency span and point count of the visible part of the axis:
    /// the clip rectangle's share u0…u1 of the total width (each within
    /// 0…1) mapped through the range (u^(1 / power) first when the power is
    /// not 1), and the clip width rounded. False (outputs untouched) for a
    /// total narrower or lower than kMinExtent, or frequencies that are no
    /// positive numbers.
    static bool visibleRange(const CAreaRect& total, const CAreaRect& clip, bool isLog, double min, double max,
                             double scalePower, double& f0, double& f1, uint32_t& pointCount);
    /// The opacity draw gives a record (0 when it is skipped).
    double curveOpacity(const CGraphCurve& curve) const;
    const CPtrArray<CGraphCurve>& curves() const { return m_curves; }
    int32_t currentGraph() const { return m_currentGraph; }
    int32_t previousGraph() const { return m_previousGraph; }
    double fade() const { return m_fade; }
    bool isFading() const { return m_fading; }
    bool isShowAll() const { return m_showAll; }
    double originX() const { return m_originX; }
    double originY() const { return m_originY; }

private:
    /// Starts a fade and resumes the fade timer, which pauses when it ends.
    void startFade();
    static CError entryCurrentAltFilter(CObject* object, CAttrValue* value);
    static CError entryCurrentAltGroup(CObject* object, CAttrValue* value);
    static CError entryCurrentGraph(CObject* object, CAttrValue* value);
    static CError entryIsShowAllGraphs(CObject* object, CAttrValue* value);
    static CError entrySummaryAltGroup(CObject* object, CAttrValue* value);
    static CError entryBandModeChanged(CObject* object, CAttrList* args);
    static CError entryFadeTimer(CObject* object);
    static CError entryFilterResponseChange(CObject* object);
    static CError entryGroupChange(CObject* object);
    static CError entryMinMaxFreqUpdate(CObject* object);
    static CError entryMinMaxGainUpdate(CObject* object);

    CError trail(CError error, int32_t line) const;
    void setIntField(int32_t& field, int32_t value);
    void applyCurrentGraph(int32_t value);
    void updateFrequencyRange();
    void rebuildCurves();
    void addCurve(CFilterResponse* response, int32_t graph, bool weighted);

    int32_t m_currentAltFilter = -1;
    int32_t m_currentAltGroup = -1;
    int32_t m_currentGraph = -1;
    CTargetListened<CObject*> m_controlSurface;
    double m_fade = 0.0;
    double m_fadeTime = 0.0;
    CTimer* m_fadeTimer = nullptr;
    double m_fadeStart = 0.0;
    CPtrArray<CGraphCurve> m_curves;
    double m_originX = 0.0;
    double m_originY = 0.0;
    double m_lastGroupChange = 0.0;
    bool m_isEmptyResponseShown = false;
    bool m_fading = false;
    bool m_showAll = false;
    bool m_useWeights = false;
    CTargetListened<CMinMax*> m_minMaxFreq;
    CTargetListened<CMinMax*> m_minMaxGain;
    bool m_needsLayout = true;
    bool m_curvesDirty = true;
    CParamGroupSelector* m_groupSelector = nullptr;
    int32_t m_previousGraph = -1;
    CTargetListened<CFilterResponse*> m_filterResponse;
    CTargetListened<CFilterResponse*> m_filterResponseAltCurrent;
    CTargetListened<CFilterResponse*> m_filterResponseAltSummary;
    int32_t m_summaryAltGroup = -1;
};

} // namespace brm
