// CDragInfo: one mouse drag of a control (see CDragInfo.h).
#include "UI/View/CDragInfo.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewHost.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace brm {

namespace {

// Whether the cursor operations of the view take this screen point: they
// refuse negative and non-finite coordinates and leave everything as it was.
bool isCursorPoint(double x, double y) { return x >= 0.0 && y >= 0.0 && std::isfinite(x) && std::isfinite(y); }

bool isListed(const CHIDInfo& hid, const CHIDInfoUpdateHandler* handler) {
    for (const CHIDInfoUpdateHandler* entry : hid.handlers)
        if (entry == handler)
            return true;
    return false;
}

// Takes every entry of `handler` out of the list; the others keep their order.
void unlist(CHIDInfo& hid, const CHIDInfoUpdateHandler* handler) {
    int32_t kept = 0;
    for (int32_t i = 0; i < hid.handlers.count(); ++i)
        if (hid.handlers[i] != handler)
            hid.handlers[kept++] = hid.handlers[i];
    hid.handlers.setCount(kept);
}

} // namespace

CDragInfo::CDragInfo() = default;

CDragInfo::~CDragInfo() {
    if (active)
        stop();
}

CGlobalSettings* CDragInfo::settings() { return globalSettings.get(); }

bool CDragInfo::isTabletMode() {
    const CGlobalSettings* found = settings();
    return found != nullptr && found->tabletMode();
}

CHIDInfo* CDragInfo::record() const { return view != nullptr ? view->getHIDInfo() : nullptr; }

CError CDragInfo::beginDrag(CView* dragView, CDragInfo* dragLeader, const DragOptions& options) {
    // A drag restarted for another view leaves the record it stood in (a
    // record that can still be found), so no list keeps a stale entry.
    if (active && dragView != view) {
        if (CHIDInfo* old = record())
            unlist(*old, this);
    }

    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    limitTotal = false;
    lockX = lockY = false;
    stepX = stepY = 0.0;
    offsetX = offsetY = 0.0;
    totalX = totalY = 0.0;

    view = dragView;
    leader = dragLeader;
    vertical = options.vertical;
    hideCursor = options.hideCursor;
    returnCursor = options.returnCursor;

    globalSettings.initPath(view, CString(kGlobalSettingsPath));
    globalSettings.setReportMissing(true);

    CHIDInfo* hid = record();
    if (leader != nullptr) {
        originX = leader->originX;
        originY = leader->originY;
    } else if (hid != nullptr) {
        originX = hid->trackedX;
        originY = hid->trackedY;
    }
    if (hid != nullptr && !isListed(*hid, this))
        hid->handlers.add(this);

    lastX = originX;
    lastY = originY;
    active = true;
    return nullptr;
}

// The step of this update: the leader's, or the pointer's move since the
// last update (scaled by the fine factor for a fine drag).
void CDragInfo::takeStep(bool fine) {
    if (leader != nullptr) {
        stepX = leader->stepX;
        stepY = leader->stepY;
        lastX = leader->lastX;
        lastY = leader->lastY;
    } else {
        double factor = 1.0;
        if (fine) {
            if (const CGlobalSettings* found = settings())
                factor = found->fineFactor();
        }
        if (const CHIDInfo* hid = record()) {
            stepX = (hid->trackedX - lastX) * factor;
            stepY = (hid->trackedY - lastY) * factor;
            lastX = hid->trackedX;
            lastY = hid->trackedY;
        } else {
            // No record left to follow: no movement.
            stepX = stepY = 0.0;
        }
    }
}

// Limits on the totals: the step goes only as far as the limit, never
// outwards, and the offset sits on it. Upper x, upper y, lower x, lower y.
void CDragInfo::limitTotals(bool& limitedX, bool& limitedY) {
    if (hasMaxX && totalX > maxX) {
        stepX = std::max(0.0, maxX - offsetX);
        offsetX = maxX;
        limitedX = true;
    }
    if (hasMaxY && totalY > maxY) {
        stepY = std::max(0.0, maxY - offsetY);
        offsetY = maxY;
        limitedY = true;
    }
    if (hasMinX && totalX < minX) {
        stepX = std::min(0.0, minX - offsetX);
        offsetX = minX;
        limitedX = true;
    }
    if (hasMinY && totalY < minY) {
        stepY = std::min(0.0, minY - offsetY);
        offsetY = minY;
        limitedY = true;
    }
}

void CDragInfo::updateDrag(bool fine) {
    if (!active)
        return;

    takeStep(fine);
    totalX += stepX;
    totalY += stepY;

    // Limits on the totals.
    bool limitedX = false;
    bool limitedY = false;
    if (limitTotal)
        limitTotals(limitedX, limitedY);

    double newX = 0.0;
    if (lockX) {
        newX = lockedOffsetX;
        stepX = 0.0;
    } else {
        newX = limitedX ? offsetX : offsetX + stepX;
    }
    double newY = 0.0;
    if (lockY) {
        newY = lockedOffsetY;
        stepY = 0.0;
    } else {
        newY = limitedY ? offsetY : offsetY + stepY;
    }

    // Limits on the offsets: lower first, so the upper wins when they cross.
    if (!limitTotal) {
        if (hasMinX && newX < minX)
            newX = minX;
        if (hasMinY && newY < minY)
            newY = minY;
        if (hasMaxX && newX > maxX)
            newX = maxX;
        if (hasMaxY && newY > maxY)
            newY = maxY;
    }
    offsetX = newX;
    offsetY = newY;

    if (hideCursor && view != nullptr && !isTabletMode())
        view->showCursor(false);
}

void CDragInfo::resetDrag() {
    if (!active)
        return;
    stop();
}

void CDragInfo::stop() {
    if (CHIDInfo* hid = record())
        unlist(*hid, this);
    leader = nullptr;
    stepX = stepY = 0.0;
    offsetX = offsetY = 0.0;
    if (view != nullptr && (returnCursor || hideCursor)) {
        const bool tablet = isTabletMode();
        if (returnCursor && !tablet)
            view->setCursorPosition(CViewPoint{originX, originY}, true);
        if (hideCursor && !tablet)
            view->showCursor(true);
    }
    active = false;
}

void CDragInfo::wrapCursor(bool toOrigin) {
    if (!active || view == nullptr || isTabletMode())
        return;
    if (toOrigin) {
        // The record's notification sets the last position to the origin.
        view->setCursorPosition(CViewPoint{originX, originY}, true);
        return;
    }
    CViewHost* window = view->findWindow();
    const CViewArea* area = view->area();
    if (window == nullptr || area == nullptr)
        return;
    CErrorPtr(window->hostObject().runEventNoArgs(CString("update-window-origin"))).reset();
    const double actualX = window->hostObject().attributes().getDouble(CString("actual-x"));
    const double actualY = window->hostObject().attributes().getDouble(CString("actual-y"));

    const CAreaRect& clip = area->clipRect();
    const double left = clip.x + actualX;
    const double top = clip.y + actualY;
    const double right = left + clip.width;
    const double bottom = top + clip.height;

    double x = lastX;
    double y = lastY;
    if (left > lastX)
        x = right;
    else if (lastX > right)
        x = left;
    if (top > lastY)
        y = bottom;
    else if (lastY > bottom)
        y = top;

    if (std::fabs(x - lastX) <= DBL_EPSILON && std::fabs(y - lastY) <= DBL_EPSILON)
        return;
    // A position the cursor cannot take (left of or above the screen's
    // origin) is not taken as the last position either: the pointer stays
    // where it is, and the next step measures from where it really is.
    if (!isCursorPoint(x, y))
        return;
    view->setCursorPosition(CViewPoint{x, y}, true);
    lastX = x;
    lastY = y;
}

void CDragInfo::centerCursorOn(const CAreaRect& rect) {
    if (view == nullptr || isTabletMode())
        return;
    view->moveCursorTo(CViewPoint{rect.x + rect.width * 0.5, rect.y + rect.height * 0.5}, true);
    // The move set the tracked position (or left it, when it was refused).
    if (const CHIDInfo* hid = record()) {
        originX = hid->trackedX;
        originY = hid->trackedY;
    }
}

double CDragInfo::getDistance() const {
    const CHIDInfo* hid = record();
    if (hid == nullptr)
        return 0.0;
    const double dx = originX - hid->trackedX;
    const double dy = originY - hid->trackedY;
    return std::sqrt(dx * dx + dy * dy);
}

void CDragInfo::setAxisLimits(double min, double max) {
    limitTotal = true;
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    if (vertical) {
        minY = min;
        maxY = max;
        hasMinY = hasMaxY = true;
    } else {
        minX = min;
        maxX = max;
        hasMinX = hasMaxX = true;
    }
}

void CDragInfo::limitAtCurrentOffset() {
    const double offset = vertical ? offsetY : offsetX;
    limitTotal = false;
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    if (offset > 0.0) {
        (vertical ? maxY : maxX) = offset;
        (vertical ? hasMaxY : hasMaxX) = true;
    } else {
        (vertical ? minY : minX) = offset;
        (vertical ? hasMinY : hasMinX) = true;
    }
}

void CDragInfo::setBounds(const CAreaRect& outer, const CAreaRect& inner) {
    limitTotal = false;
    hasMinX = hasMinY = hasMaxX = hasMaxY = true;
    minX = outer.x - inner.x - inner.width;
    minY = outer.y - inner.y - inner.height;
    maxX = outer.x + outer.width - inner.x;
    maxY = outer.y + outer.height - inner.y;
}

void CDragInfo::handleHIDInfoUpdate() {
    lastX = originX;
    lastY = originY;
}

} // namespace brm
