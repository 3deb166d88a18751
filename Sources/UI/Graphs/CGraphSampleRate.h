#pragma once
// "ui:graph-sample-rate": marks on a frequency axis the highest frequency
// the signal can carry: a vertical line one pixel wide at half the
// processing sample rate (mark 0) and one at half the host's (mark 1), both
// in colour 0 ("sample-rate-color").
//
// The position follows the "min-max-freq" range: u = (ln f − ln min) /
// ln(max / min) on a logarithmic range, (f − min) / (max − min) on a linear
// one, then u^power when its "scale-power" is not 1 (a negative u first
// becomes 0); the mark is at u × the view's total width. A mark beyond the
// axis lies outside the view. A rate not yet known (−1), not finite or not
// positive, equal bounds, a logarithmic range whose minimum is 0 or less,
// or a position that is not finite hide the mark (empty rectangle).
//
// "sample-rate-update" (the monitor's "update") and "min-max-freq-update"
// (the range's "min-max-update") mark the rectangles stale and redraw; the
// next updateLayout recomputes them. An unresolved link is reported by the
// link; the view stays, with both marks hidden.
//
// Errors: operations add a position line of
// "Sources/UI/Controls/CGraphSampleRate" with the full name.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CMinMax;
class CSampleRateMonitor;

class CGraphSampleRate : public CView {
public:
    static constexpr const char* kTag = "ui:graph-sample-rate";
    static constexpr double kEpsilon = 2.220446049250313e-16;

    CGraphSampleRate() = default;
    ~CGraphSampleRate() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then "min-max-freq-update" and "sample-rate-update".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// CView::init, the monitor link, colour 0 and the two mark slots.
    CError init() override;
    /// CView::initChilds, then the range link.
    CError initChilds() override;
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// Places the marks when stale; always true.
    bool updateLayout() override;
    void draw() override;

    virtual CError onMinMaxFreqUpdate();
    virtual CError onSampleRateUpdate();

    /// The axis position of a mark at half of `rate` (see the file
    /// comment); false when the mark is hidden.
    static bool markPosition(double rate, bool isLog, double min, double max, double scalePower, double& u);

    const CArray<uint32_t, 8>& markSlots() const { return m_markSlots; }

private:
    static CError entryMinMaxFreqUpdate(CObject* object);
    static CError entrySampleRateUpdate(CObject* object);

    CTargetListened<CMinMax*> m_minMaxFreq;
    bool m_needsLayout = false;
    CArray<uint32_t, 8> m_markSlots;
    CTargetListened<CSampleRateMonitor*> m_sampleRateMonitor;
};

} // namespace brm
