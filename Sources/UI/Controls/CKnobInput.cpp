// The knob's mouse input: press, drag and release with the radial mode and
// the linked knobs, the wheel, hover (the scale labels) and the
// multi-change popup.
#include "UI/Controls/CKnob.h"

#include "UI/Controls/CKnobSites.h"
#include "UI/View/CViewBasePlacementSites.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"
#include "UI/Controls/CUIParamController.h"

#include <cmath>

namespace brm {

namespace {

using namespace knob_sites;

constexpr double kPi = 3.14159265358979323846;
// onMouseMove compares the "button" argument, a character code held as an integer, with these.
constexpr int32_t kButtonL = 'L';
constexpr int32_t kButtonR = 'R';

// For places that return nothing, or that must carry on with their remaining steps after a
// failure.
void logAndFree(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// Absent arguments read as false, so handlers can be called with null.
bool flag(CAttrList* args, const char* name) { return args != nullptr && args->getBool(CString(name)); }

// Coordinates and wheel steps come through here; null arguments and values that are not finite
// become 0.
double number(CAttrList* args, const char* name) {
    if (args == nullptr)
        return 0.0;
    const double v = args->getDouble(CString(name));
    return std::isfinite(v) ? v : 0.0;
}

/// Splits a "label;n" value into its two pieces; false unless exactly two
/// non-empty pieces.
bool twoPieces(const CString& value, CString& first, CString& second) {
    CStringPtrArray pieces;
    value.split(pieces, ';', true);
    // "Drums;3" gives "Drums" and "3", while "Drums" or "a;b;c" is refused and leaves both outputs
    // untouched.
    if (pieces.count() != 2)
        return false;
    first = *pieces[0];
    second = *pieces[1];
    return true;
}

} // namespace

// Resolves the target anew on each call, so callers must test the result for null each time. The
// index must lie inside m_linkedKnobs.
CKnob* CKnob::linkedAt(int32_t i) { return m_linkedKnobs[i] != nullptr ? m_linkedKnobs[i]->getOrNull() : nullptr; }

void CKnob::release() {
    // A knob that leads linked drags ends them before it goes, so that no
    // follower keeps a drag over a freed leader.
    if (m_isLinkDragActive) {
        for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
            if (CKnob* k = linkedAt(i))
                k->endLinkedDrag();
        }
        m_isLinkDragActive = false;
    }
    CView::release();
}

// --- Radial value --------------------------------------------------------------------------

double CKnob::radialValueAt(double x, double y) const {
    const double s = m_zoneStart;
    const double e = m_zoneEnd;
    // The zone runs upward from its start, wraps from 1 to 0 and stops at its end. Start 0.875 and
    // end 0.625 give a width of 0.125 + 0.625 = 0.75 of a turn.
    const double width = (1.0 - s) + e;
    if (!std::isfinite(x) || !std::isfinite(y) || !(width != 0.0) || !std::isfinite(width))
        return std::nan("");
    // The angle becomes a fraction of a turn: 0.5 for a point to the right of the centre, 0.75 for
    // one with larger y, 0.25 for one with smaller y. It is measured from the pixel centre, so a
    // layout must have run.
    const double a = 0.5 + std::atan2(y - m_centerPx[1], x - m_centerPx[0]) / (2.0 * kPi);
    // The point lies in the gap between the zone's end and its start. It snaps to the nearer
    // limit: with end 0.625 and start 0.875, an angle of 0.7 gives 1 and 0.8 gives 0.
    if (e < a && a < s)
        return a <= (s + e) * 0.5 ? 1.0 : 0.0;
    // Past the wrap a whole turn is added before measuring from the start. In the same zone 0.25
    // gives (0.25 + 1 - 0.875) / 0.75 = 0.5.
    if (a <= e)
        return (a + 1.0 - s) / width;
    return (a - s) / width;
}

// --- Linked knobs ---------------------------------------------------------------------------

void CKnob::collectLinkedKnobs() {
    // A filled list is kept, so a later change of "linked-knob" has no effect on it. While the
    // list is empty, each call reads the attribute again.
    if (!m_linkedKnobs.isEmpty())
        return;
    const CString names(getAttr(CString("linked-knob")));
    if (names.isEmpty())
        return;
    CStringPtrArray parts;
    names.split(parts, ' ', false);
    // Names are resolved from the parent, so a knob can name its siblings directly: "gain" becomes
    // the path "gain.knob-base".
    CObject* from = parent() != nullptr ? parent() : this;
    for (int32_t i = 0; i < parts.count(); ++i) {
        CString path(*parts[i]);
        path.append(CString(".knob-base"));
        const CString full = from->describePath(path);
        // A knob that names itself is left out; otherwise it would be its own follower and take
        // each drag step twice.
        if (full == fullName())
            continue;
        auto* link = new CTarget<CKnob*>();
        link->initPath(this, full);
        link->setReportMissing(true);
        // The array owns the target and frees it with the knob. The target holds a path, and
        // linkedAt looks up the knob behind it.
        m_linkedKnobs.add(link);
    }
}

// Acts only when the state changes, so onMouseMove can call it on every move. m_dragMode must
// already be set, because it decides how the followers drag.
void CKnob::setLinkDragActive(bool active, double x, double y, bool isDoubleClick) {
    if (active && !m_isLinkDragActive) {
        m_isLinkDragActive = true;
        for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
            CKnob* k = linkedAt(i);
            if (k == nullptr || k->isDisabledInTree() || k->m_element < 0 || k->m_controller == nullptr)
                continue;
            CGlobalSettings* settings = k->m_globalSettings.getOrNull();
            // The radial setting is read through the follower's own settings target.
            const bool radial = settings != nullptr && settings->radialKnobMode();
            if (isDoubleClick) {
                // A double-click resets the follower without starting a drag on it, yet this knob
                // still counts as leading until the release.
                k->m_controller->resetToDefault(k->m_element, 1);
            } else if (!radial || m_dragMode == 1) {
                // A leader in a linear drag forces a linear drag on its followers, even in radial
                // mode. The leader's controller goes along as the last argument, where a knob's
                // own press passes null.
                k->m_dragMode = 1;
                k->m_controller->beginDrag(1, k->m_element, 1, m_controller);
            } else {
                k->m_dragMode = 2;
                k->m_controller->beginDrag(2, k->m_element, 1, nullptr);
                // The leader's coordinates are used unconverted against the follower's centre and
                // zone, so knobs with the same layout point to the same angle.
                const double v = k->radialValueAt(x, y);
                if (std::isfinite(v))
                    k->m_controller->setDragValue(v);
            }
            // The follower starts without leading anyone; its own list is filled as it would be by
            // a press.
            k->m_isLinkDragActive = false;
            k->m_isLinkReversedDrag = false;
            k->collectLinkedKnobs();
        }
    } else if (!active && m_isLinkDragActive) {
        for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
            if (CKnob* k = linkedAt(i))
                k->endLinkedDrag();
        }
        m_isLinkDragActive = false;
    }
}

void CKnob::endLinkedDrag() {
    m_dragMode = 0;
    if (m_controller)
        m_controller->endDrag();
    // Reads the whole parameter again now that the drag is over. The error is logged, because the
    // followers below must still be ended.
    logAndFree(onHandleUIParam(m_uiParam, 0, 0));
    if (m_isLinkDragActive) {
        // Cleared first: a cycle of links ends at a knob already ended.
        m_isLinkDragActive = false;
        m_isLinkReversedDrag = false;
        for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
            if (CKnob* k = linkedAt(i))
                k->endLinkedDrag();
        }
    }
}

// --- Press, move, release ------------------------------------------------------------------

CError CKnob::press(CAttrList* args, bool rightButton) {
    const double x = number(args, "x");
    const double y = number(args, "y");
    const bool isDoubleClick = flag(args, "is-double-click");
    const bool forwarded = flag(args, "is-from-level-meter");
    // The right button always links; the left one needs Ctrl.
    const bool ctrl = rightButton ? true : flag(args, "is-ctrl");
    const double dx = x - m_centerPx[0];
    const double dy = y - m_centerPx[1];
    // Squared distances are compared with squared radii, which saves the root.
    const double d2 = dx * dx + dy * dy;
    // A press forwarded by a level meter counts as inner wherever it fell, which also rules out
    // the radial mode.
    const bool inner = forwarded || d2 < m_innerRadiusPx * m_innerRadiusPx;
    // With radii 18 and 27, a point 15 and 20 away from the centre has 625, which is not below 324
    // but is below 729, so it hits the ring.
    const bool ring = !inner && d2 < m_outerRadiusPx * m_outerRadiusPx;
    if (inner || ring) {
        if (m_element >= 0 && m_controller != nullptr) {
            if (isDoubleClick) {
                m_controller->resetToDefault(m_element, 1);
            } else {
                CGlobalSettings* settings = m_globalSettings.getOrNull();
                const bool radial = ring && settings != nullptr && settings->radialKnobMode();
                if (radial) {
                    m_dragMode = 2;
                    m_controller->beginDrag(2, m_element, 1, nullptr);
                    // The value jumps to the pointed angle at once; a zone without a value leaves
                    // the parameter as it was.
                    const double v = radialValueAt(x, y);
                    if (std::isfinite(v))
                        m_controller->setDragValue(v);
                } else {
                    m_dragMode = 1;
                    m_controller->beginDrag(1, m_element, 1, nullptr);
                }
            }
            // Cleared before the call below, which does nothing if a stale flag says the links are
            // already active.
            m_isLinkDragActive = false;
            m_isLinkReversedDrag = false;
            collectLinkedKnobs();
        }
        // Must follow the choice of m_dragMode above, which the followers copy when it is linear.
        setLinkDragActive(ctrl, x, y, isDoubleClick);
    }
    // Reached for a press outside both discs too. Without Alt this hides a popup that is still
    // shown.
    if (CError error = setMultiChangeShown(flag(args, "is-alt")))
        return trail(std::move(error), kLinePressPopup);
    if (CError error = updateMultiChange())
        return trail(std::move(error), kLinePressMultiChange);
    return nullptr;
}

CError CKnob::onMousePress(CAttrList* args) {
    if (isDisabledInTree())
        return nullptr;
    return press(args, false);
}

CError CKnob::onMousePressR(CAttrList* args) {
    if (isDisabledInTree())
        return nullptr;
    return press(args, true);
}

/// Shows (hides) the multi-change popups of the linked knobs whose popup is
/// hidden (shown), switching their controllers' group link with them.
CError CKnob::showLinkedPopups(bool show) {
    for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
        CKnob* k = linkedAt(i);
        if (k == nullptr)
            continue;
        CView* popup = k->m_multiChangeView.owner() != nullptr ? k->m_multiChangeView.getOrNull() : nullptr;
        if (popup == nullptr)
            continue;
        if (show && !k->m_isMultiChangeShown) {
            if (CError error = popup->setState(CString("show"), false))
                return trail(std::move(error), kLineMoveState);
            if (k->m_controller)
                k->m_controller->setGroupLinkEnabled(true);
            // Marking the follower lets setMultiChangeShown(false) in endOwnDrag hide its popup
            // and drop its group link later.
            k->m_isMultiChangeShown = true;
        } else if (!show && k->m_isMultiChangeShown) {
            if (CError error = popup->unsetState(CString("show"), false))
                return trail(std::move(error), kLineMoveState);
            if (k->m_controller)
                k->m_controller->setGroupLinkEnabled(false);
            k->m_isMultiChangeShown = false;
        }
    }
    return nullptr;
}

CError CKnob::onMouseMove(CAttrList* args) {
    // A double-click starts no drag, so moves after it stop here.
    if (isDisabledInTree() || m_dragMode == 0)
        return nullptr;
    const int32_t button = args != nullptr ? args->getInt(CString("button")) : 0;
    // Holding the second mouse button during a drag has the same effect as Shift: fine steps.
    bool other = false;
    if (button == kButtonL)
        other = flag(args, "is-button-r");
    else if (button == kButtonR)
        other = flag(args, "is-button-l");
    const bool fine = flag(args, "is-shift") || other;
    bool link = false;
    bool reversed = false;
    if (button == kButtonR) {
        link = true;
        // The comparison works as an exclusive or: Ctrl reverses the followers, and
        // "is-link-inversed" swaps the meaning, so with it set they run reversed until Ctrl is
        // held.
        reversed = flag(args, "is-ctrl") != m_isLinkInversed;
    } else {
        link = flag(args, "is-ctrl");
    }
    const double x = number(args, "x");
    const double y = number(args, "y");
    // A change of direction stops the followers and starts them again, so each one begins a new
    // drag from its present value instead of continuing the old one.
    if (reversed != m_isLinkReversedDrag) {
        m_isLinkReversedDrag = reversed;
        setLinkDragActive(false, x, y, false);
        setLinkDragActive(true, x, y, false);
    }
    // Has no effect on links already in the wanted state, and ends them when a left-button drag
    // loses Ctrl.
    setLinkDragActive(link, x, y, false);

    // The linked knobs' popups follow this one's while they follow.
    if (CError error = showLinkedPopups(m_isMultiChangeShown && m_isLinkDragActive))
        return error;

    if (m_dragMode == 1) {
        // A linear drag passes no position. The last argument is true only while this knob drags
        // alone.
        if (m_controller)
            m_controller->applyDrag(fine, false, !m_isLinkDragActive);
        if (m_isLinkDragActive) {
            for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
                CKnob* k = linkedAt(i);
                // Only the followers receive the reversed flag; the leader always passes false
                // there.
                if (k != nullptr && k->m_controller != nullptr)
                    k->m_controller->applyDrag(fine, reversed, false);
            }
        }
    } else if (m_dragMode == 2) {
        // A radial drag sets an absolute value, so the fine and reversed flags play no part in it.
        const double v = radialValueAt(x, y);
        if (m_controller && std::isfinite(v))
            m_controller->setDragValue(v);
        if (m_isLinkDragActive) {
            for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
                CKnob* k = linkedAt(i);
                if (k == nullptr || k->m_controller == nullptr)
                    continue;
                // Each follower maps the point through its own zone, so the same angle can give
                // different values.
                const double kv = k->radialValueAt(x, y);
                if (std::isfinite(kv))
                    k->m_controller->setDragValue(kv);
            }
        }
    }

    // Comes after the drag steps, so that the popup texts show the values just set. Knobs whose
    // popup is hidden return at once.
    if (CError error = updateMultiChange())
        return trail(std::move(error), kLineMoveMultiChange);
    for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
        if (CKnob* k = linkedAt(i)) {
            if (CError error = k->updateMultiChange())
                return trail(std::move(error), kLineMoveMultiChange);
        }
    }
    return nullptr;
}

// The shared end of a drag for release, cancel and a knob that becomes disabled. It tests no
// disabled state itself, since the last of these calls it after the knob was disabled.
CError CKnob::endOwnDrag() {
    m_dragMode = 0;
    if (m_controller)
        m_controller->endDrag();
    // Logged and not returned, so that a failed read cannot leave the followers in their drag.
    logAndFree(onHandleUIParam(m_uiParam, 0, 0));
    if (m_isLinkDragActive) {
        // Cleared before the loop: if a follower links back here, endLinkedDrag finds the flag
        // down and the recursion stops.
        m_isLinkDragActive = false;
        m_isLinkReversedDrag = false;
        for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
            if (CKnob* k = linkedAt(i))
                k->endLinkedDrag();
        }
    }
    if (CError error = setMultiChangeShown(false))
        return trail(std::move(error), kLineReleasePopup);
    // Runs over all links, whether or not they were following; a popup already hidden is left
    // alone.
    for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
        if (CKnob* k = linkedAt(i)) {
            if (CError error = k->setMultiChangeShown(false))
                return trail(std::move(error), kLineReleaseLinkedPopup);
        }
    }
    return nullptr;
}

CError CKnob::onMouseRelease(CAttrList*) {
    if (isDisabledInTree())
        return nullptr;
    return endOwnDrag();
}

CError CKnob::onMouseReleaseR(CAttrList* args) {
    if (isDisabledInTree())
        return nullptr;
    if (CError error = onMouseRelease(args))
        return trail(std::move(error), kLineReleaseR);
    return nullptr;
}

CError CKnob::onMouseCancel() {
    if (CError error = CView::onMouseCancel())
        return error;
    // Both conditions are needed: a double-click with Ctrl leaves the drag mode at 0 while the
    // links are active. Without either there is nothing to end.
    if (m_dragMode != 0 || m_isLinkDragActive)
        if (CError error = endOwnDrag())
            return trail(std::move(error), kLineCancel);
    return nullptr;
}

CError CKnob::onMouseCancelR() {
    if (CError error = CView::onMouseCancelR())
        return error;
    if (m_dragMode != 0 || m_isLinkDragActive)
        if (CError error = endOwnDrag())
            return trail(std::move(error), kLineCancel);
    return nullptr;
}

// --- Wheel and hover ------------------------------------------------------------------------

CError CKnob::onMouseWheel(CAttrList* args) {
    if (isDisabledInTree() || m_element < 0)
        return nullptr;
    const double delta = number(args, "delta");
    const bool fine = flag(args, "is-shift");
    if (m_controller)
        m_controller->applyWheelDelta(delta, m_element, 1, fine);
    // The wheel needs no press before it, so the links may not have been collected yet.
    collectLinkedKnobs();
    if (flag(args, "is-ctrl")) {
        // Each linked knob at its own element; disabled ones and those
        // without an element take no step, as in the drags.
        for (int32_t i = 0; i < m_linkedKnobs.count(); ++i) {
            CKnob* k = linkedAt(i);
            if (k == nullptr || k->m_controller == nullptr || k->isDisabledInTree() || k->m_element < 0)
                continue;
            k->m_controller->applyWheelDelta(delta, k->m_element, 1, fine);
        }
    }
    return nullptr;
}

CError CKnob::onMouseEnter() {
    if (isDisabledInTree())
        return nullptr;
    collectLinkedKnobs();
    CKnobLabels* labels = m_knobLabels.owner() != nullptr ? m_knobLabels.getOrNull() : nullptr;
    CGlobalSettings* settings = m_globalSettings.getOrNull();
    // The setting is consulted on entering only.
    if (labels != nullptr && settings != nullptr && settings->showKnobLabels()) {
        if (CError error = labels->setState(CString("show"), false))
            return trail(std::move(error), kLineMouseEnter);
    }
    return nullptr;
}

CError CKnob::onMouseExit() {
    if (isDisabledInTree())
        return nullptr;
    collectLinkedKnobs();
    CKnobLabels* labels = m_knobLabels.owner() != nullptr ? m_knobLabels.getOrNull() : nullptr;
    // Hides the labels whatever the setting says now, so labels shown before it was switched off
    // do not stay behind.
    if (labels != nullptr) {
        if (CError error = labels->unsetState(CString("show"), false))
            return trail(std::move(error), kLineMouseExit);
    }
    return nullptr;
}

// --- Multi-change popup --------------------------------------------------------------------

CError CKnob::setMultiChangeShown(bool show) {
    CView* popup = m_multiChangeView.owner() != nullptr ? m_multiChangeView.getOrNull() : nullptr;
    // Without a popup view neither the flag nor the controller's group link changes.
    if (popup == nullptr)
        return nullptr;
    if (show && !m_isMultiChangeShown) {
        if (CError error = popup->setState(CString("show"), false))
            return trail(std::move(error), kLinePopupState);
        if (m_controller)
            m_controller->setGroupLinkEnabled(true);
        // Set only after setState succeeded, so after a failure the next call tries again.
        m_isMultiChangeShown = true;
    } else if (!show && m_isMultiChangeShown) {
        if (CError error = popup->unsetState(CString("show"), false))
            return trail(std::move(error), kLinePopupState);
        if (m_controller)
            m_controller->setGroupLinkEnabled(false);
        m_isMultiChangeShown = false;
    }
    return nullptr;
}

CError CKnob::collectMultiChangeItems(CStringPtrArray& names, CStringPtrArray& values) {
    // Both arrays start empty and grow together: names[i] always belongs to values[i].
    names.deleteAll();
    values.deleteAll();
    // No parameter means no items and no error, which makes updateMultiChange remove the items it
    // had.
    if (m_uiParam == nullptr)
        return nullptr;
    CValueList* list = nullptr;
    if (CError error = findObjectByAttr(list, CString("active-audio-groups"), true))
        return trail(std::move(error), kLineCollectItems);
    const CStringPtrArray& entries = list->values();
    for (int32_t i = 0; i < entries.count(); ++i) {
        CString name, number;
        // A malformed entry is skipped for both arrays, so the remaining pairs stay aligned.
        if (!twoPieces(*entries[i], name, number))
            continue;
        bool ok = false;
        const int32_t n = number.toInt(0, &ok);
        // 64 bits: "-2147483648" less one stays out of the i32 range.
        const int64_t g = ok ? int64_t(n) - 1 : -1;
        // List numbers count from 1 and groups from 0: "Drums;3" reads group 2. A 0, a negative
        // number or text that is no number gives -1.
        const int32_t group = g >= -1 && g <= INT32_MAX ? int32_t(g) : -1;
        CString text;
        m_uiParam->getValueText(m_element, text, -1, group);
        names.add(name);
        values.add(text);
    }
    return nullptr;
}

// Rebuilds the popup in a fixed order: collect the texts, match the number of item views, fill
// them, lay out, then place the popup by its new width.
CError CKnob::updateMultiChange() {
    CView* popup = m_multiChangeView.owner() != nullptr ? m_multiChangeView.getOrNull() : nullptr;
    if (popup == nullptr || !m_isMultiChangeShown)
        return nullptr;
    CStringPtrArray names, values;
    if (CError error = collectMultiChangeItems(names, values))
        return trail(std::move(error), kLineUpdateItems);
    CView* items = nullptr;
    if (CError error = popup->findObjectChecked(items, CString(".items")))
        return trail(std::move(error), kLineUpdateItemsView);
    const int32_t n = names.count();
    // Only the views count as items (commands or states may sit there too).
    CArray<CView*, 8> children;
    for (int32_t c = 0; c < items->childCount(); ++c) {
        if (auto* view = dynamic_cast<CView*>(items->child(c)))
            children.add(view);
    }
    // The popup's own attribute decides which kind of view is created for a missing item.
    const CString itemTag(popup->getAttr(CString("multichange-item-tag")));
    // Existing views are reused: with 2 views and 5 entries, three are created.
    while (children.count() < n) {
        CView* made = nullptr;
        if (CError error = items->createChild(made, itemTag, CString("item"), true))
            return trail(std::move(error), kLineUpdateCreate);
        children.add(made);
    }
    // Surplus items go at once: a deferred release could be asked twice by
    // two updates before it runs, or reach a newer item of the same name.
    for (int32_t c = children.count() - 1; c >= n; --c)
        CObject::releaseTree(children[c]);
    // Entries of children from n onward now point to released views, so the loop must stop at n.
    for (int32_t i = 0; i < n; ++i) {
        if (CError error = children[i]->setAttr(CString("group-name"), *names[i], true))
            return trail(std::move(error), kLineUpdateGroupName);
        if (CError error = children[i]->setAttr(CString("value"), *values[i], true))
            return trail(std::move(error), kLineUpdateValue);
    }
    // The layout has to run before the popup's width is read below; otherwise the placement would
    // use the width from before the items changed.
    if (CViewArea* own = area()) {
        if (CError error = CViewArea::update(own))
            return trail(makeError(std::move(error), view_base_placement_sites::kReportedPath, 438, fullName(),
                                   CString::empty()),
                         kLineUpdateLayout);
    }
    // Centred over the knob, kept inside the window (the right edge wins).
    CViewArea* popupArea = popup->area();
    CView* root = rootCView();
    if (popupArea != nullptr && area() != nullptr) {
        const double x = lastTotalRect().x;
        const double w = lastTotalRect().width;
        const double pw = popupArea->value(CViewArea::kWidth);
        const double windowWidth =
            root != nullptr && root->area() != nullptr ? root->area()->value(CViewArea::kWidth) : 0.0;
        // If any measure is not finite, the earlier left border stays.
        if (std::isfinite(x) && std::isfinite(w) && std::isfinite(pw) && std::isfinite(windowWidth)) {
            // The border is relative to the knob. For a knob 40 wide and a popup 100 wide,
            // centring gives -30.
            const double centred = (w - pw) * 0.5;
            // In a window 300 wide, a knob at x 10 gets max(-10, -30) = -10, so the popup starts
            // at the window's left edge. A knob at x 250 gets min(-50, -30) = -50, so it ends at
            // the right edge.
            const double left = std::fmin(windowWidth - x - pw, std::fmax(-x, centred));
            popupArea->setOuterBorderLeft(left);
        }
        CGlobalSettings* settings = m_globalSettings.getOrNull();
        const bool labels = settings != nullptr && settings->showKnobLabels();
        // When the setting shows scale labels, the popup sits 12 units further up. At a scale of 2
        // the border is -124 with labels and -100 without.
        popupArea->setOuterBorderTop((labels ? -62.0 : -50.0) * userInterfaceScale());
    }
    return nullptr;
}

} // namespace brm
