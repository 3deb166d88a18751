#pragma once
// "ui:graph-log-lines": the grid behind the response graph, vertical
// frequency lines and horizontal gain lines one pixel wide in one colour
// ("line-color", colour 0 of the view).
//
// Positions (fractions of the width or height, 0 at the left or top edge)
// come from a linked ruler's tick positions ("ruler-freq", "ruler-gain")
// when one resolves, else from a linked range ("min-max-freq": the lines
// at 1…9 × 10^k Hz, k = 0…4, mapped on the range's scale, plus both edges;
// "min-max-gain": round((max − min) / "gain-step") equal steps, both edges
// included). Positions outside 0…1 stay (they fall outside the view);
// positions that are not finite are skipped.
//
// A ruler's "hairlines-update" or a range's "min-max-update" arrive as
// "lines-update": the positions are stale and the view is redrawn; an area
// update makes only the rectangles stale. The next updateLayout rebuilds
// what is stale; draw fills the active draw slots. Slots are never freed:
// fewer lines leave the surplus allocated and inactive.
//
// Bounds: at most kMaxLines gain lines; a step that asks for more gives
// none and one debug-log line.
//
// Errors: operations add a position line of
// "Sources/UI/Controls/CGraphLogLines" with the full name.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CMinMax;
class CRuler;

class CGraphLogLines : public CView {
public:
    static constexpr const char* kTag = "ui:graph-log-lines";
    static constexpr double kEpsilon = 2.220446049250313e-16;
    /// Most lines of the gain axis.
    static constexpr int32_t kMaxLines = 1024;

    CGraphLogLines() = default;
    ~CGraphLogLines() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then the event "lines-update".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// CView::init, then "gain-step" and "line-color".
    CError init() override;
    /// CView::initChilds, then the four links (none is required).
    CError initChilds() override;
    /// CView's area update; on success the rectangles are stale.
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// Rebuilds what is stale; whether there is a line to draw.
    bool updateLayout() override;
    /// Fills every active slot in colour 0.
    void draw() override;

    /// "lines-update": the positions are stale; the view is redrawn.
    virtual CError onLinesUpdate();

    /// Recomputes both position lists from the links.
    void computeLines();

    /// The frequency lines of a range: 0, 1, then f = j · 10^k (j 1…9,
    /// k 0…4) mapped on the range, edges and positions that are not finite
    /// left out.
    static void frequencyPositions(bool isLog, double min, double max, double scalePower, CArray<double>& out);
    /// The gain lines of a range: i / n for i = 0…n, n = round((max − min) /
    /// step); none for |step| ≤ ε, n < 0, n not finite or above kMaxLines.
    /// Returns false only when n was above kMaxLines.
    static bool gainPositions(double min, double max, double step, CArray<double>& out);

    const CArray<double>& freqPositions() const { return m_freqPositions; }
    const CArray<double>& gainPositionList() const { return m_gainPositions; }
    const CArray<int32_t, 8>& activeSlots() const { return m_activeSlots; }
    const CArray<int32_t, 8>& allocatedSlots() const { return m_drawSlots; }
    double gainStep() const { return m_gainStep; }

private:
    static CError entryLinesUpdate(CObject* object);

    CArray<int32_t, 8> m_drawSlots;
    double m_gainStep = 0.0;
    CArray<int32_t, 8> m_activeSlots;
    CArray<double> m_freqPositions;
    CArray<double> m_gainPositions;
    CTargetListened<CMinMax*> m_minMaxFreqLink;
    CTargetListened<CMinMax*> m_minMaxGainLink;
    CTargetListened<CRuler*> m_rulerFreqLink;
    CTargetListened<CRuler*> m_rulerGainLink;
    bool m_geometryDirty = false;
    bool m_linesDirty = false;
};

} // namespace brm
