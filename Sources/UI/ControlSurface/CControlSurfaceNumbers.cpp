// The control surface's own child views: point-number labels centred on the
// markers, and in slider mode one hairline view (two rulers) per slider bar;
// and the ruled range of every ruler that follows the plot.
//
// Entries that are not views are skipped everywhere; rulers are kept by
// full name and resolved again at each use.
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/ControlSurface/CControlSurfaceSites.h"
#include "UI/ControlSurface/CControlSurfaceVisualSites.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "UI/Area/CViewArea.h"
#include "UI/Graphs/CRuler.h"

#include <cmath>
#include <memory>

namespace brm {
namespace {

using namespace control_surface_sites;
using namespace control_surface_visual_sites;

// Scale as a finite number above zero: NaN, infinity, zero and negative values all become 1, so
// callers can multiply or divide by the result without a check.
double uiScaleOrOne() {
    const double s = userInterfaceScale();
    return std::isfinite(s) && s > 0.0 ? s : 1.0;
}

} // namespace

// --- Point numbers ------------------------------------------------------------------------------

CError CControlSurface::updatePointNumbers() {
    // A limit of zero or less returns before any view is made or changed, so views from earlier
    // calls keep their state.
    if (m_maxPointNumberShown <= 0)
        return nullptr;
    const int32_t labels = m_pointLabels.count();
    while (m_pointNumberViews.count() < labels) {
        CObject* made = nullptr;
        if (CError error =
                createChild(made, getAttr(CString("point-num-tag")), CString("point-num"), false, nullptr, nullptr))
            return makeError(std::move(error), kVisualReportedPath, kLineRebuildPointNumView, fullName(),
                             CString::empty());
        // A child that is not a view is stored as null. The slot still counts, which keeps view i
        // paired with label i and lets the loop end.
        m_pointNumberViews.add(dynamic_cast<CView*>(made));
    }
    const double scale = uiScaleOrOne();
    const CString hidden("is-hidden");
    for (int32_t i = 0; i < m_pointNumberViews.count(); ++i) {
        CView* view = m_pointNumberViews[i];
        if (view == nullptr)
            continue;
        CError error = nullptr;
        // Views are not removed here when labels become fewer; the surplus is hidden and reused
        // later. With 5 views and 3 labels, views 3 and 4 are hidden.
        if (i >= labels) {
            error = view->setAttrInt(hidden, 1, true);
        } else {
            const PointLabel& label = *m_pointLabels[i];
            const CString text = pointNumberText(PointRef{label.layer, label.point});
            if (text.isEmpty()) {
                error = view->setAttrInt(hidden, 1, true);
            } else {
                error = view->setAttrLiteral(CString("title"), text, true);
                if (!error)
                    error = view->setAttrInt(hidden, 0, true);
                if (!error && view->area()) {
                    // The offset of 10 units grows with the UI scale: a label at x 200 puts the
                    // left border at 190 for scale 1 and at 180 for scale 2.
                    view->area()->setOuterBorderLeft(label.x - 10.0 * scale);
                    view->area()->setOuterBorderTop(label.y - 10.0 * scale);
                }
            }
        }
        if (error)
            return makeError(std::move(error), kVisualReportedPath, kLineRebuildPointNumAttr, fullName(),
                             CString::empty());
    }
    return nullptr;
}

// --- Hairlines ----------------------------------------------------------------------------------

CRuler* CControlSurface::followedRuler(int32_t index) const {
    if (index < 0)
        return nullptr;
    if (index < m_rulerNames.count())
        return rulerAt(index);
    // One index runs over both name lists, the surface's own rulers first. With 3 names in the
    // first list, index 4 becomes entry 1 of the hairline names.
    index -= m_rulerNames.count();
    if (index >= m_hairlineRulerNames.count())
        return nullptr;
    return resolveByName<CRuler>(*m_hairlineRulerNames[index]);
}

// Matches the hairline views to the slider bars, then places each one. Bar i owns view slot i and
// name slots 2i and 2i + 1, so the two arrays must grow and shrink together.
CError CControlSurface::updateHairlines() {
    if (!m_isSliderMode)
        return nullptr;
    const double scale = uiScaleOrOne();
    const int32_t bars = m_sliderBarCount;
    int32_t views = m_hairlineViews.count();
    if (views < bars) {
        // All new slots are added before any child is created, so an early error return still
        // leaves two names per view slot. Going from 1 bar to 3 adds view slots 1 and 2 and name
        // slots 2 to 5.
        for (int32_t i = views; i < bars; ++i) {
            m_hairlineViews.add(nullptr);
            m_hairlineRulerNames.add(CString());
            m_hairlineRulerNames.add(CString());
        }
        for (int32_t i = views; i < bars; ++i) {
            CAttrList args;
            args.setText(CString("min-max"), getAttr(CString("min-max")));
            // Dividing takes the UI scale out of the knob width: 30 at scale 2 is passed as 15.
            args.getOrAdd(CString("width")).setDouble(m_sliderKnobRect[i][2] / scale);
            CObject* made = nullptr;
            if (CError error =
                    createChild(made, getAttr(CString("hairlines-tag")), CString("hairlines"), false, &args, nullptr))
                return makeError(std::move(error), kVisualReportedPath, kLineHairlinesCreate, fullName(),
                                 CString::empty());
            auto* view = dynamic_cast<CView*>(made);
            m_hairlineViews[i] = view;
            if (view == nullptr) {
                debugLog(CString("Unable to create hairlines object"));
                continue;
            }
            const char* names[2] = {".ruler1", ".ruler2"};
            for (int32_t r = 0; r < 2; ++r) {
                if (auto* ruler = dynamic_cast<CRuler*>(view->resolvePath(CString(names[r]))))
                    *m_hairlineRulerNames[2 * i + r] = ruler->fullName();
            }
        }
        // Must come after the names are stored, since the new rulers are found only through them.
        updateRulerRanges();
    } else if (views > bars) {
        // Release is requested while the pointers are still in the array; the shorter count below
        // drops them.
        for (int32_t i = bars; i < views; ++i) {
            if (CView* view = m_hairlineViews[i])
                view->requestRelease();
        }
        m_hairlineViews.setCount(bars);
        while (m_hairlineRulerNames.count() > 2 * bars) {
            const int32_t last = m_hairlineRulerNames.count() - 1;
            // Takes over the string before its slot is dropped, and deletes it at the end of each
            // pass.
            std::unique_ptr<CString> gone(m_hairlineRulerNames[last]);
            m_hairlineRulerNames.setCount(last);
        }
        updateRulerRanges();
    }

    // Placement runs on every call in slider mode, even when the number of bars is unchanged, so
    // the hairlines follow moved knobs.
    const double viewX = area() ? area()->totalRect().x : 0.0;
    for (int32_t i = 0; i < bars && i < m_hairlineViews.count(); ++i) {
        CView* view = m_hairlineViews[i];
        if (view == nullptr || view->area() == nullptr)
            continue;
        // Converts the knob position to this view's own coordinates and centres the hairlines on
        // it. Position 150, view left 100 and knob width 20 give 150 - 0.5 - 100 - 10 = 39.5.
        view->area()->setOuterBorderLeft(m_sliderKnobPos[i][0] - 0.5 - viewX - m_sliderKnobRect[i][2] / 2.0);
    }
    return nullptr;
}

// --- Ruled ranges -------------------------------------------------------------------------------

void CControlSurface::updateRulerRanges() {
    for (int32_t i = 0; i < followedRulerCount(); ++i) {
        CRuler* ruler = followedRuler(i);
        if (ruler == nullptr)
            continue;
        // The scale's start is where the maximum lies.
        if (ruler->isVertical()) {
            // Both ends lie on plot pixels, hence the minus 1: top 20 and height 100 give start 20
            // and end 119.
            ruler->scale().start = m_plotTop;
            ruler->scale().end = m_plotTop + m_plotHeight - 1.0;
        } else {
            // Horizontal rulers run from right to left: left 10 and width 200 give start 209 and
            // end 10.
            ruler->scale().start = m_plotLeft + m_plotWidth - 1.0;
            ruler->scale().end = m_plotLeft;
        }
        ruler->setFixedExtent();
        if (CViewArea* a = ruler->area())
            CViewArea::queueRelayout(a->graph(), a);
    }
}

} // namespace brm
