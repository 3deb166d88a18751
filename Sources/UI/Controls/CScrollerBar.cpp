/*
 * Drives a scroll bar for one axis of another view: a pair of fractions of the track, offset and
 * ratio, says which part of the content is visible, and a second, displayed pair says where the
 * thumb is drawn, since the thumb has a minimum length. Mouse input and scroll events go through
 * setOffset and setRatio, which limit the value, write it to the view's attributes and the bound
 * parameter, and lay out the rectangles that draw and hit testing use. In the other direction,
 * syncFromScrolledView reads the view's values back without writing them out again. Drag state
 * lasts from beginDrag to release, cancel or exit, and paging runs on a timer between scroll-start
 * and scroll-stop.
 */
#include "UI/Controls/CScrollerBar.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Text/CString.h"
#include "Core/Application/CTimer.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewBaseState.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Area/CViewRenderClock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CScrollerBar";
// The class record's entries, in registration order.
constexpr int32_t kLineHandlerChangeRatioBy = 73;
constexpr int32_t kLineHandlerScroll = 82;
constexpr int32_t kLineHandlerScrollBy = 91;
constexpr int32_t kLineHandlerScrollStart = 102;
constexpr int32_t kLineHandlerScrollStop = 111;
constexpr int32_t kLineHandlerScrollTimer = 120;
constexpr int32_t kLineHandlerScrolledViewChanged = 128;
constexpr int32_t kLineHandlerSwitchSnapshot = 138;
constexpr int32_t kLineHandlerUpdateScroller = 147;
// The operations.
constexpr int32_t kLineInit = 11;
constexpr int32_t kLineInitTimer = 44;
constexpr int32_t kLineInitShown = 54;
constexpr int32_t kLineAreaUpdate = 555;
constexpr int32_t kLineOffsetAttr = 636;
constexpr int32_t kLineRatioOffsetEnd = 736;
constexpr int32_t kLineRatioOffsetCentre = 741;
constexpr int32_t kLineRatioOffsetStart = 796;
constexpr int32_t kLineRatioAttr = 808;
constexpr int32_t kLineHide = 825;
constexpr int32_t kLineShow = 830;
constexpr int32_t kLineBeginDrag = 868;
constexpr int32_t kLineScrollStartEvent = 911;
constexpr int32_t kLineMousePressCommand = 960;
constexpr int32_t kLineMousePressSnapshot = 975;
constexpr int32_t kLineMousePressDrag = 980;
constexpr int32_t kLineMousePressRCommand = 1000;
constexpr int32_t kLineMousePressRDrag = 1005;
constexpr int32_t kLineMouseMoveCommand = 1020;
constexpr int32_t kLineMouseMoveDrag = 1035;
constexpr int32_t kLineMouseMoveStep = 1060;
constexpr int32_t kLineMouseReleaseCommand = 1100;
constexpr int32_t kLineMouseReleaseStop = 1125;
constexpr int32_t kLineMouseReleaseRCommand = 1140;
constexpr int32_t kLineMouseCancel = 1170;
constexpr int32_t kLineWheelOffset = 1200;
constexpr int32_t kLineWheelRatio = 1205;
constexpr int32_t kLineWheelMove = 1210;
constexpr int32_t kLineChangeRatioBy = 1250;
constexpr int32_t kLineScroll = 1260;
constexpr int32_t kLineScrollBy = 1270;
constexpr int32_t kLineScrollStart = 1280;
constexpr int32_t kLineScrollTimer = 1300;
constexpr int32_t kLineSync = 1320;
constexpr int32_t kLineSyncRatio = 1322;
constexpr int32_t kLineSyncOffset = 1324;
constexpr int32_t kLineSnapshotOffset = 1350;
constexpr int32_t kLineSnapshotRatio = 1352;
constexpr int32_t kLineSnapshotUpdate = 1354;
constexpr int32_t kLineParamRatio = 1380;
constexpr int32_t kLineParamOffset = 1382;
constexpr int32_t kLineParamSync = 1384;
constexpr int32_t kLineViewChanged = 1400;
constexpr int32_t kLineUpdateScroller = 1420;

// Changes no larger than this count as none in setOffset and setRatio. Both values lie between 0
// and 1, so an absolute threshold is enough, and a value that comes back unchanged ends there
// instead of being written again.
constexpr double kEpsilon = DBL_EPSILON;

// The cast is unchecked, so these entries may only be registered on the record of a class that is
// or derives from CScrollerBar.
CScrollerBar* bar(CObject* object) { return static_cast<CScrollerBar*>(object); }

// A null error passes through as null, so the entries can wrap every handler result without
// testing it. The name stays empty here; the handler's own trail has already added the full name
// where it failed.
CError entryTrail(CError error, int32_t line) {
    return error ? makeError(std::move(error), kReportedPath, line, CString::empty(), CString::empty()) : nullptr;
}

CError changeRatioByEntry(CObject* o, CAttrList* a) {
    return entryTrail(bar(o)->onChangeRatioBy(a), kLineHandlerChangeRatioBy);
}
CError scrollEntry(CObject* o, CAttrList* a) { return entryTrail(bar(o)->onScroll(a), kLineHandlerScroll); }
CError scrollByEntry(CObject* o, CAttrList* a) { return entryTrail(bar(o)->onScrollBy(a), kLineHandlerScrollBy); }
CError scrollStartEntry(CObject* o, CAttrList* a) {
    return entryTrail(bar(o)->onScrollStart(a), kLineHandlerScrollStart);
}
CError scrollStopEntry(CObject* o) { return entryTrail(bar(o)->onScrollStop(), kLineHandlerScrollStop); }
CError scrollTimerEntry(CObject* o) { return entryTrail(bar(o)->onScrollTimer(), kLineHandlerScrollTimer); }
CError scrolledViewChangedEntry(CObject* o) {
    return entryTrail(bar(o)->onScrolledViewChanged(), kLineHandlerScrolledViewChanged);
}
CError switchSnapshotEntry(CObject* o) { return entryTrail(bar(o)->onSwitchSnapshot(), kLineHandlerSwitchSnapshot); }
CError updateScrollerEntry(CObject* o) { return entryTrail(bar(o)->onUpdateScroller(), kLineHandlerUpdateScroller); }

// All three fields are set together so that the flag and the one non-null handler agree, whatever
// the entry held before.
void addArgsEntry(CObjectClassRecord* record, const char* name, CEventHandlerWithArgs handler) {
    CEventHandlerEntry& e = record->eventHandlerAt(CString(name));
    e.handler = nullptr;
    e.handlerWithArgs = handler;
    e.takesArguments = 1;
}

void addEntry(CObjectClassRecord* record, const char* name, CEventHandler handler) {
    CEventHandlerEntry& e = record->eventHandlerAt(CString(name));
    e.handler = handler;
    e.handlerWithArgs = nullptr;
    e.takesArguments = 0;
}

// A positions on a tenth of a pixel, halves away from zero.
double roundTenth(double p) { return std::round(10.0 * p) * 0.1; }

// The far edges are excluded, so a point on the border of two adjoining zones belongs to only one
// of them, and a rectangle of zero length contains nothing. That keeps the edge zones of a bar
// that cannot resize from being hit.
bool contains(const CAreaRect& r, double x, double y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// Null arguments read as 0 or false, so handlers can be run without an argument list.
double argDouble(CAttrList* args, const char* name) { return args ? args->getDouble(CString(name)) : 0.0; }
bool argBool(CAttrList* args, const char* name) { return args ? args->getBool(CString(name)) : false; }
int32_t argInt(CAttrList* args, const char* name) { return args ? args->getInt(CString(name)) : 0; }

} // namespace

CScrollerBar::CScrollerBar() = default;

CScrollerBar::~CScrollerBar() {
    // The drag info's own destructor ends a running drag and shows the pointer.
}

CObject* CScrollerBar::create(CObjectClassRecord* record) { return createObjectOf<CScrollerBar>(record); }

void CScrollerBar::registerEvents(CObjectClassRecord* record) {
    CView::registerEvents(record);
    addArgsEntry(record, "change-ratio-by", &changeRatioByEntry);
    addArgsEntry(record, "scroll", &scrollEntry);
    addArgsEntry(record, "scroll-by", &scrollByEntry);
    addArgsEntry(record, "scroll-start", &scrollStartEntry);
    addEntry(record, "scroll-stop", &scrollStopEntry);
    addEntry(record, "scroll-timer", &scrollTimerEntry);
    addEntry(record, "scrolled-view-changed", &scrolledViewChangedEntry);
    addEntry(record, "switch-snapshot", &switchSnapshotEntry);
    addEntry(record, "update-scroller", &updateScrollerEntry);
}

bool CScrollerBar::provideCreator() {
    return CFactoryTable::provide(kTag, &CScrollerBar::create, &CScrollerBar::registerEvents);
}

// Unlike entryTrail this does not test for null; call it only with an error in hand.
CError CScrollerBar::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// Gives 0 without an area or for a size that is not finite. Code that divides by the result
// compares it with kMinTrack first.
double CScrollerBar::trackLength() const {
    if (area() == nullptr)
        return 0.0;
    const CAreaRect& r = area()->totalRect();
    const double v = isVertical ? r.height : r.width;
    return std::isfinite(v) ? v : 0.0;
}

double CScrollerBar::crossExtent() const {
    if (area() == nullptr)
        return 0.0;
    const CAreaRect& r = area()->totalRect();
    const double v = isVertical ? r.width : r.height;
    return std::isfinite(v) ? v : 0.0;
}

CView* CScrollerBar::scrolledViewNow() { return scrolledView.getOrNull(); }

// A view without a scrollable area reads as offset 0 and ratio 1, that is, all of its content
// visible.
void CScrollerBar::readViewCells(CView* view, bool vertical, double& o, double& r) {
    o = 0.0;
    r = 1.0;
    CViewArea* a = view->area();
    if (a == nullptr || !a->isScrollable())
        return;
    o = a->value(vertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
    r = a->value(vertical ? CViewArea::kRatioY : CViewArea::kRatioX);
}

// Does nothing unless the bar is in registration mode, active, and the parameter itself is active,
// so callers need not check. The value goes into the first of the record's fields, the one
// onHandleRegisteredUIParam reads back.
void CScrollerBar::writeParam(int32_t id, double value) {
    if (!isRegistrationMode() || !isActive())
        return;
    CUIParam* param = activeRegisteredUIParam(id);
    if (param == nullptr)
        return;
    const double record[CUIParam::kRecordSize] = {value, 0.0, 0.0, 0.0};
    // The parameter's notice of this write comes back at once: it must not
    // apply the other parameter's older value to the view mid-change.
    const bool wasWriting = isWritingParam;
    isWritingParam = true;
    param->setNormValue(0, record, -1);
    // The former value is restored rather than false, so that a nested write leaves the flag up
    // until the outer one has ended.
    isWritingParam = wasWriting;
}

// --- Life cycle ------------------------------------------------------------------------

CError CScrollerBar::init() {
    if (CError error = CView::init())
        return trail(std::move(error), kLineInit);
    isDragFromMove = false;
    // A bar without its two parameters stays enabled.
    m_disableWhenUnbound = false;
    offsetParamId = registerUIParam(CString(".ui-param-offset"), true);
    ratioParamId = registerUIParam(CString(".ui-param-ratio"), true);
    snapshotIndex = 0;
    isResizeable = getBoolAttr(CString("is-resizeable"));
    isShowRealRange = getBoolAttr(CString("is-show-real-range"));
    isSnapshotsEnabled = getBoolAttr(CString("is-snapshots-enabled"));
    isVertical = getBoolAttr(CString("is-vertical"));
    // Start of the one-second period in which showForRatio switches the parent's state at once.
    initTime = uiTime();
    // Slot numbers equal image numbers: 0 is the thumb's body, 1 its end cap, 2 its start cap, 3
    // the end edge and 4 the start edge. updateGeometry and draw index both with the same number.
    for (int32_t& slot : drawSlots)
        slot = addDrawSlot();
    if (isShowRealRange)
        realRangeSlot = addDrawSlot();

    CAttrList timerAttributes;
    // An fps that is not finite is passed to the timer as 0. The bar listens to the timer's tick
    // only while paging, from onScrollStart to onScrollStop.
    const double fps = attributes().getDouble(CString("scroll-fps"));
    timerAttributes.getOrAddLiteral("fps").setDouble(std::isfinite(fps) ? fps : 0.0);
    CTimer* timer = nullptr;
    CError error =
        createChild(timer, getAttr(CString("timer-tag")), CString("scroll-timer"), false, nullptr, &timerAttributes);
    if (error)
        return trail(std::move(error), kLineInitTimer);
    scrollTimer = timer;

    CViewColorSlot::setSlotName(colorRecord(), 0, CString::empty());
    CViewColorSlot::setSlotName(colorRecord(), 1, CString("Edge"));

    // A resizeable bar gets its parent's "shown" state here, because showForRatio runs only for
    // bars that cannot resize. A parent of another type is skipped without an error.
    if (isResizeable) {
        if (auto* parentState = dynamic_cast<CViewBaseState*>(parent())) {
            if (CError e = parentState->setState(CString("shown"), true))
                return trail(std::move(e), kLineInitShown);
        }
    }

    // The attribute "scrolled-view" belongs to the parent, and its path is resolved from there. An
    // empty path means no subscription, and the bar then has no "update-scroller" notice to
    // follow.
    if (parent() != nullptr) {
        scrolledView.init(parent(), CString("scrolled-view"), CString("scrolled-view-changed"), this);
        const CString fullViewName = parent()->describePath(parent()->getAttr(CString("scrolled-view")));
        if (!fullViewName.isEmpty())
            listenObject(fullViewName, CString("update-scroller"), CString("update-scroller"));
    }
    return nullptr;
}

CError CScrollerBar::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return trail(std::move(error), kLineAreaUpdate);
    // The rectangles depend on the area's length and width, so they are laid out again after CView
    // has handled the update.
    updateGeometry();
    return nullptr;
}

// --- Model -----------------------------------------------------------------------------

CError CScrollerBar::setOffset(double v, bool notify, bool moveDisplayed) {
    // Moves the visible range, limited to 0 .. 1 - ratio, so ratio must already hold its new value
    // when a resize calls this. With notify false neither the view's attributes nor the parameter
    // are written, and with moveDisplayed false the caller places the displayed thumb itself. An
    // unchanged offset returns before the layout step, so callers that changed the ratio must call
    // updateGeometry themselves.
    if (!std::isfinite(v))
        return nullptr;
    CView* view = scrolledViewNow();
    if (view == nullptr)
        return nullptr;
    const double n = v < 0.0 ? 0.0 : std::min(1.0 - ratio, v);
    const double d = n - offset;
    if (std::fabs(d) <= kEpsilon)
        return nullptr;
    offset = n;
    // A thumb drawn longer than the true range moves half as far, but must still cover that range.
    // With ratio 0.02, displayed ratio 0.1, offset 0.5 and displayed offset 0.46, a move to 0.6
    // first gives 0.51; the thumb would end at 0.61, short of the true end 0.62, so its start
    // becomes 0.52.
    if (moveDisplayed) {
        double t = displayedOffset + d;
        if (displayedRatio > ratio) {
            t = displayedOffset + d / 2.0;
            if (d < 0.0 && t > n)
                t = n;
            else if (d > 0.0 && ratio + n > displayedRatio + t)
                t = ratio + n - displayedRatio;
        }
        displayedOffset = t < 0.0 ? 0.0 : std::min(1.0 - displayedRatio, t);
    }
    if (notify) {
        if (CError error = view->setAttrDouble(CString(isVertical ? "offset-y" : "offset-x"), offset, true))
            return trail(std::move(error), kLineOffsetAttr);
        writeParam(offsetParamId, offset);
    }
    updateGeometry();
    invalidate();
    view->invalidate();
    return nullptr;
}

/// A bar that cannot resize is shown only while its ratio is below 1 (its
/// parent's "shown" state; at once during the first second).
CError CScrollerBar::showForRatio() {
    // setRatio caps the ratio at 1, so 1 means that everything fits and there is nothing to
    // scroll. A parent that is not a CViewBaseState leaves the bar's visibility alone.
    if (auto* parentState = dynamic_cast<CViewBaseState*>(parent())) {
        const bool atOnce = uiTime() < initTime + 1.0;
        if (std::fabs(ratio - 1.0) <= kEpsilon) {
            if (CError error = parentState->unsetState(CString("shown"), atOnce))
                return trail(std::move(error), kLineHide);
        } else {
            if (CError error = parentState->setState(CString("shown"), atOnce))
                return trail(std::move(error), kLineShow);
        }
    }
    return nullptr;
}

// Changes the visible fraction. A negative anchor keeps the start of the range in place, 0 its
// centre and a positive one its end. Without a scrolled view, or on a track shorter than
// kMinTrack, the call does nothing and the old ratio stays.
CError CScrollerBar::setRatio(double r, int32_t anchor, bool notify) {
    if (!std::isfinite(r))
        return nullptr;
    CView* view = scrolledViewNow();
    if (view == nullptr)
        return nullptr;
    const double L = trackLength();
    if (L < kMinTrack)
        return nullptr;
    // The shortest displayed thumb as a fraction of the track. On a track shorter than
    // kMinThumbPixels it is 1, so the thumb fills the track.
    const double m = std::min(L, kMinThumbPixels) / L;
    double minRatio = 0.0001;
    if (CViewArea* a = view->area())
        minRatio = isVertical ? a->minRatioY() : a->minRatioX();
    // The view area's minimum wins over a smaller or negative request, and 1 is the upper limit:
    // 1.3 becomes 1, and -0.2 becomes minRatio.
    const double n = minRatio > r ? minRatio : std::min(1.0, r);
    const double oldRatio = ratio;
    const double oldDisplayedRatio = displayedRatio;
    const double d = n - oldRatio;
    if (std::fabs(d) <= kEpsilon)
        return nullptr;

    // The helpers set ratio and the displayed pair, and two of them also move the offset. They add
    // their own position to an error, so it is returned as it is.
    if (anchor < 0) {
        resizeKeepingStart(n, m, oldRatio);
    } else if (anchor == 0) {
        if (CError error = resizeAroundCentre(n, m, d, notify))
            return error;
    } else {
        if (CError error = resizeKeepingEnd(m, d, oldRatio, oldDisplayedRatio, notify))
            return error;
    }

    // The member is written out, not n, because keeping the start or the end in place can leave
    // the ratio smaller than requested.
    if (notify) {
        if (CError error = view->setAttrDouble(CString(isVertical ? "ratio-y" : "ratio-x"), ratio, true))
            return trail(std::move(error), kLineRatioAttr);
        writeParam(ratioParamId, ratio);
    }

    if (!isResizeable) {
        if (CError error = showForRatio())
            return error;
    }
    updateGeometry();
    invalidate();
    view->invalidate();
    return nullptr;
}

void CScrollerBar::resizeKeepingStart(double n, double m, double oldRatio) {
    ratio = offset > 1.0 - n ? 1.0 - offset : n;
    if (ratio > m) {
        displayedOffset = offset;
        // The true range grows inside a thumb of minimum length and may pass its end. With offset
        // 0.5, m 0.1, displayed offset 0.44 and a ratio going from 0.03 to 0.05, the end 0.55 lies
        // beyond 0.54, so the thumb shifts to 0.45.
        displayedRatio = ratio;
    } else if (ratio > oldRatio && offset + ratio - m > displayedOffset) {
        displayedOffset = offset + ratio - m;
        displayedRatio = m;
    } else {
        displayedRatio = m;
    }
}

// The ratio is set first because setOffset limits against it. Half the change comes off the
// offset: 0.4 with a ratio going from 0.2 to 0.3 becomes 0.35, and the centre stays at 0.5. When
// the new range would run clearly past the end, it is placed against the end instead.
CError CScrollerBar::resizeAroundCentre(double n, double m, double d, bool notify) {
    ratio = n;
    if (offset > 1.01 - n) {
        if (CError error = setOffset(1.0 - n, notify, false))
            return trail(std::move(error), kLineRatioOffsetEnd);
    } else {
        if (CError error = setOffset(offset - d / 2.0, notify, false))
            return trail(std::move(error), kLineRatioOffsetCentre);
    }
    // A thumb of minimum length is centred on the true range and then kept on the track: offset
    // 0.5, ratio 0.02 and m 0.1 give a displayed offset of 0.46, with both centres at 0.51.
    if (m > ratio) {
        displayedRatio = m;
        const double c = offset + (ratio - m) / 2.0;
        displayedOffset = c < 0.0 ? 0.0 : std::min(1.0 - m, c);
    } else {
        displayedOffset = offset;
        displayedRatio = ratio;
    }
    return nullptr;
}

// What the ratio gains the offset loses, so their sum, the end, stays. Growth stops when the start
// reaches 0: with offset 0.1 and ratio 0.3, a request for 0.5 gives offset 0 and ratio 0.4, and
// the end remains 0.4.
CError CScrollerBar::resizeKeepingEnd(double m, double d, double oldRatio, double oldDisplayedRatio, bool notify) {
    const double dd = offset - d < 0.0 ? offset : d;
    ratio = oldRatio + dd;
    const double x = offset - dd;
    if (ratio > m) {
        displayedRatio = ratio;
        displayedOffset = x < 0.0 ? 0.0 : std::min(1.0 - ratio, x);
    } else if (ratio > oldRatio && displayedOffset > offset && displayedOffset + oldDisplayedRatio > offset + ratio) {
        displayedOffset = offset;
        displayedRatio = m;
    } else {
        // The displayed end is kept: a thumb at 0.5 with length 0.2 that shrinks to m 0.1 moves to
        // 0.6 and still ends at 0.7.
        displayedRatio = m;
        displayedOffset = displayedOffset + oldDisplayedRatio - m;
    }
    // This comes last because the branches above compare with the old offset, while the limit
    // inside setOffset needs the new ratio.
    if (CError error = setOffset(x, notify, false))
        return trail(std::move(error), kLineRatioOffsetStart);
    return nullptr;
}

// Turns the displayed pair into pixel rectangles for drawing and hit testing. It must run after a
// change of either pair or of the area; on a track shorter than kMinTrack the former rectangles
// stay.
void CScrollerBar::updateGeometry() {
    const double L = trackLength();
    if (L < kMinTrack)
        return;
    const double C = crossExtent();
    double w = 0.0;
    double h = 0.0;
    double len[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    for (int32_t i : {2, 1, 4, 3}) {
        // Cleared for each image so that one image's size cannot carry over to the next.
        w = h = 0.0;
        getImageSize(i, true, w, h);
        len[i] = isVertical ? h : w;
        if (!std::isfinite(len[i]))
            len[i] = 0.0;
    }
    const double s2 = len[2];
    const double s1 = len[1];
    const double s4 = isResizeable ? len[4] : 0.0;
    const double s3 = isResizeable ? len[3] : 0.0;
    // Start and length of the thumb in pixels. On a track of 200 with displayed offset 0.25 and
    // ratio 0.5, the thumb covers 50 to 150. With caps of 10 and edges of 6, the body image covers
    // 60 to 140 and the draggable middle zone 56 to 144.
    const double A = displayedOffset * L;
    const double B = displayedRatio * L;

    // Swaps the axes for a vertical bar, so the layout below is written once in terms of along and
    // across.
    auto along = [&](double pos, double length, double crossPos, double crossLen) {
        return isVertical ? CAreaRect{crossPos, pos, crossLen, length} : CAreaRect{pos, crossPos, length, crossLen};
    };
    // The true range, not the displayed one, as a strip over the middle fifth of the bar's width.
    if (isShowRealRange)
        setDrawSlotRect(realRangeSlot, along(offset * L, ratio * L, 0.4 * C, 0.2 * C));
    setDrawSlotRect(drawSlots[2], along(roundTenth(A), s2, 0.0, C));
    setDrawSlotRect(drawSlots[0], along(roundTenth(A + s2), B - s2 - s1, 0.0, C));
    setDrawSlotRect(drawSlots[1], along(roundTenth(A + B - s1), s1, 0.0, C));
    setDrawSlotRect(drawSlots[4], along(A, s4, 0.0, C));
    setDrawSlotRect(drawSlots[3], along(A + B - s3, s3, 0.0, C));

    // These numbers are the values of dragZone and hotPart: 0 is the middle, 1 the end edge, 2 the
    // start edge. They differ from the image numbers, where the edges are 3 and 4.
    zoneRects[0] = along(A + s4, B - s3 - s4, 0.0, C);
    zoneRects[1] = along(A + B - s3, s3, 0.0, C);
    zoneRects[2] = along(A, s4, 0.0, C);

    const int32_t alignH = isVertical ? 0 : -1;
    const int32_t alignV = isVertical ? -1 : 0;
    for (int32_t i = 0; i < 5; ++i)
        getAlignedImageCoords(i, true, alignH, alignV, drawSlots[i], imageCoords[i]);
}

// Picks the zone under the pointer and starts its drag; a pan takes the middle zone wherever the
// pointer is. With pageOnMiss, a press that hits no zone starts paging towards the pointer
// instead.
CError CScrollerBar::beginDrag(double x, double y, bool isRightButton, bool isPan, bool pageOnMiss) {
    const double L = trackLength();
    auto startDrag = [&](bool hide) -> CError {
        // A drag begun by mere movement keeps the cursor visible; isDragFromMove must therefore be
        // set or cleared before beginDrag is called.
        if (isDragFromMove) {
            isHiddenCursorDrag = false;
            hide = false;
        } else {
            isHiddenCursorDrag = hide;
        }
        if (CError error = dragInfo.beginDrag(this, nullptr, {.vertical = isVertical, .hideCursor = hide}))
            return trail(std::move(error), kLineBeginDrag);
        // Limits the total travel to the free track on either side: with a track of 200, offset
        // 0.25 and ratio 0.5, that is -50 to 50. A resizeable bar has no such limits, and its
        // values are limited in setRatio and setOffset.
        if (!isResizeable)
            dragInfo.setAxisLimits(-offset * L, (1.0 - ratio) * L - offset * L);
        return nullptr;
    };
    if (isPan) {
        if (dragZone != 0) {
            dragZone = 0;
            if (CError error = startDrag(true))
                return error;
        }
    } else {
        for (int32_t zone = 0; zone < 3; ++zone) {
            // Skipping the zone already dragged lets onMouseMove call this repeatedly without
            // restarting the drag.
            if (!contains(zoneRects[zone], x, y) || zone == dragZone)
                continue;
            dragZone = zone;
            // The cursor is also hidden when the displayed thumb is longer than the true range,
            // since such a thumb does not follow the pointer one to one.
            const bool hide = isRightButton || zone != 0 || displayedRatio > ratio;
            if (CError error = startDrag(hide))
                return error;
        }
    }
    if (pageOnMiss && dragZone == -1 && !isRightButton) {
        const double zoneStart = isVertical ? zoneRects[0].y : zoneRects[0].x;
        const double point = isVertical ? y : x;
        const double direction = zoneStart > point ? -1.0 : 1.0;
        CAttrList args;
        // onScrollStart multiplies the delta by 0.1, so one step is one visible page: a ratio of
        // 0.25 gives a delta of 2.5 and a step of 0.25.
        args.getOrAddLiteral("delta").setDouble(direction * 10.0 * ratio);
        if (CError error = runEvent(CString("scroll-start"), &args))
            return trail(std::move(error), kLineScrollStartEvent);
    }
    return nullptr;
}

// Sets the colour set on the shared table, where it remains until the next call; select it before
// the images it is meant for.
void CScrollerBar::selectColorState(const char* name) {
    CViewColorTable* table = colorRecord();
    if (table == nullptr)
        return;
    table->colorSetIndex = table->findOrAddColorState(CString(name));
}

// Uses the rectangles from the last updateGeometry and computes no positions itself. The body
// image repeats along the track only, and the true range is inverted last so that it shows on top
// of the thumb.
void CScrollerBar::draw() {
    selectColorState(hotPart == 0 ? "Hilite" : "");
    drawSetImage(0, true, imageCoords[0], drawSlots[0], 1.0, {.repeatX = !isVertical, .repeatY = isVertical});
    drawSetImage(1, true, imageCoords[1], drawSlots[1], 1.0);
    drawSetImage(2, true, imageCoords[2], drawSlots[2], 1.0);
    if (isResizeable) {
        selectColorState(hotPart == 1 ? "Hover" : "");
        drawSetImage(3, true, imageCoords[3], drawSlots[3], 1.0);
        selectColorState(hotPart == 2 ? "Hover" : "");
        drawSetImage(4, true, imageCoords[4], drawSlots[4], 1.0);
    }
    if (isShowRealRange)
        invertDrawSlot(realRangeSlot);
}

// --- Mouse -----------------------------------------------------------------------------

CError CScrollerBar::onMousePress(CAttrList* args) {
    if (CError error = runCommand(CString("mouse-press"), args))
        return trail(std::move(error), kLineMousePressCommand);
    // A drag begun by movement ends before the press is handled. Its zone must be cleared too, or
    // beginDrag would skip that zone as already dragged.
    if (isDragFromMove) {
        dragInfo.resetDrag();
        dragZone = -1;
        if (CView* view = scrolledViewNow())
            view->invalidate();
        isDragFromMove = false;
    }
    // Set even without a scrolled view. While it is set, onMouseMove does not start a drag of its
    // own.
    isPressed = true;
    if (scrolledViewNow() == nullptr)
        return nullptr;
    const bool isPan = argBool(args, "is-pan");
    // The double click is used up by the snapshot switch, so it starts neither a drag nor paging.
    if (argBool(args, "is-double-click") && !isPan && isSnapshotsEnabled) {
        if (CError error = switchSnapshot())
            return trail(std::move(error), kLineMousePressSnapshot);
        return nullptr;
    }
    if (CError error = beginDrag(argDouble(args, "x"), argDouble(args, "y"), false, isPan, true))
        return trail(std::move(error), kLineMousePressDrag);
    if (isPan) {
        hotPart = 0;
        invalidate();
    }
    return nullptr;
}

CError CScrollerBar::onMousePressR(CAttrList* args) {
    if (CError error = runCommand(CString("mouse-press-r"), args))
        return trail(std::move(error), kLineMousePressRCommand);
    const bool isPan = argBool(args, "is-pan");
    // Paging is requested here as well, but beginDrag leaves it out for this button.
    if (CError error = beginDrag(argDouble(args, "x"), argDouble(args, "y"), true, isPan, true))
        return trail(std::move(error), kLineMousePressRDrag);
    if (isPan) {
        hotPart = 0;
        invalidate();
    }
    return nullptr;
}

CError CScrollerBar::onMouseMove(CAttrList* args) {
    if (CError error = runCommand(CString("mouse-move"), args))
        return trail(std::move(error), kLineMouseMoveCommand);
    const double L = trackLength();
    if (L < kMinTrack)
        return nullptr;
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    const bool isPan = argBool(args, "is-pan");
    const int32_t button = argInt(args, "button");
    CView* root = rootCView();
    // In a popup window, moving onto the bar with this button code starts a drag although no press
    // reached the bar. beginDrag gets false for pageOnMiss, so moving over the empty track does
    // not page.
    if (button == 76 && root != nullptr && root->getBoolAttr(CString("is-popup-window")) && !isPressed) {
        isDragFromMove = true;
        if (CError error = beginDrag(x, y, false, isPan, false))
            return trail(std::move(error), kLineMouseMoveDrag);
    }
    bool redraw = false;
    bool overZone = false;
    for (int32_t i = 0; i < 3; ++i) {
        // Without a drag the loop only looks for the hovered zone. During one, only the pass for
        // the dragged zone acts, wherever the pointer is.
        if (dragZone == -1) {
            if (contains(zoneRects[i], x, y) && !isPan) {
                overZone = true;
                if (i != hotPart) {
                    hotPart = i;
                    redraw = true;
                }
            }
        } else if (i == dragZone) {
            // Must come before stepX and stepY are read below.
            dragInfo.updateDrag(argBool(args, "is-shift"));
            // A hidden cursor is wrapped so that it does not run out of room: in a pan on every
            // tenth move, otherwise when it leaves the track.
            if (isHiddenCursorDrag) {
                if (isPan) {
                    ++panMoveCount;
                    if (panMoveCount % 10 == 0)
                        dragInfo.wrapCursor(true);
                } else {
                    const double p = isVertical ? y : x;
                    if (p < 0.0 || p > L)
                        dragInfo.wrapCursor(true);
                }
            }
            // Pixels become a fraction of the track: 10 pixels on a track of 200 give 0.05.
            const double step = (isVertical ? dragInfo.stepY : dragInfo.stepX) / L;
            CError error = nullptr;
            // The end edge grows the range with a positive step and keeps its start; the start
            // edge grows it with a negative step and keeps its end. With the middle zone the range
            // is resized about its centre or moved as a whole.
            if (i == 1)
                error = setRatio(ratio + step, -1, true);
            else if (i == 2)
                error = setRatio(ratio - step, 1, true);
            else if (isResizeable && button == 82)
                error = setRatio(isVertical ? ratio - step : ratio + step, 0, true);
            else
                error = setOffset(offset + step, true, true);
            if (error)
                return trail(std::move(error), kLineMouseMoveStep);
        }
    }
    if (!overZone && dragZone == -1 && hotPart != -1) {
        hotPart = -1;
        redraw = true;
    }
    if (redraw)
        invalidate();
    return nullptr;
}

// Shared by release and cancel. Errors from the event come back without a position, which the
// callers add.
CError CScrollerBar::endPressAndDrag(bool isPan) {
    isPressed = false;
    // A hidden cursor reappears on the part that was dragged. This has to precede the reset of
    // dragZone, which is the index of the rectangle.
    if (dragInfo.active && dragZone >= 0) {
        CHIDInfo* hid = getHIDInfo();
        if (hid != nullptr && !hid->cursorShown)
            dragInfo.centerCursorOn(zoneRects[dragZone]);
    }
    dragZone = -1;
    if (isPan) {
        hotPart = -1;
        invalidate();
    }
    dragInfo.resetDrag();
    // Sent whether or not paging was running; onScrollStop then just clears its state.
    return runEventNoArgs(CString("scroll-stop"));
}

CError CScrollerBar::onMouseRelease(CAttrList* args) {
    if (CError error = runCommand(CString("mouse-release"), args))
        return trail(std::move(error), kLineMouseReleaseCommand);
    if (CError error = endPressAndDrag(argBool(args, "is-pan")))
        return trail(std::move(error), kLineMouseReleaseStop);
    return nullptr;
}

CError CScrollerBar::onMouseReleaseR(CAttrList* args) {
    if (CError error = runCommand(CString("mouse-release-r"), args))
        return trail(std::move(error), kLineMouseReleaseRCommand);
    const bool isPan = argBool(args, "is-pan");
    // No "scroll-stop" is sent here, because a press of this button does not start paging.
    if (dragZone >= 0) {
        if (!isPan) {
            dragInfo.centerCursorOn(zoneRects[dragZone]);
        } else {
            hotPart = -1;
            invalidate();
        }
        dragZone = -1;
    }
    dragInfo.resetDrag();
    return nullptr;
}

CError CScrollerBar::onMouseCancel() {
    if (CError error = CView::onMouseCancel())
        return trail(std::move(error), kLineMouseCancel);
    // With no drag and no paging there is nothing to end, so no "scroll-stop" is sent.
    if (dragZone == -1 && !dragInfo.active && !isPaging)
        return nullptr;
    if (CError error = endPressAndDrag(false))
        return trail(std::move(error), kLineMouseCancel);
    return nullptr;
}

CError CScrollerBar::onMouseExit() {
    if (hotPart >= 0) {
        hotPart = -1;
        invalidate();
    }
    // Leaving the bar ends only a drag begun by movement; one begun by a press goes on until
    // release or cancel.
    if (isDragFromMove) {
        dragInfo.resetDrag();
        dragZone = -1;
        if (CView* view = scrolledViewNow())
            view->invalidate();
        isDragFromMove = false;
    }
    return nullptr;
}

CError CScrollerBar::onMouseWheel(CAttrList* args) {
    // The wheel is ignored during a drag, which would otherwise compete with it for the same
    // values.
    if (dragZone != -1)
        return nullptr;
    if (hotPart >= 0) {
        hotPart = -1;
        invalidate();
    }
    const double delta = argDouble(args, "delta");
    if (!std::isfinite(delta))
        return nullptr;
    // A delta of 1 enlarges the visible range of a resizeable bar by 0.1 about its centre, or
    // moves that of any other bar back by 0.1.
    if (isResizeable) {
        if (CError error = setRatio(ratio + 0.1 * delta, 0, true))
            return trail(std::move(error), kLineWheelRatio);
    } else {
        if (CError error = setOffset(offset - 0.1 * delta, true, true))
            return trail(std::move(error), kLineWheelOffset);
    }
    // The thumb may have moved under a resting pointer, so the hovered zone is found again from
    // the wheel's own arguments. This also runs the "mouse-move" command.
    if (CError error = onMouseMove(args))
        return trail(std::move(error), kLineWheelMove);
    return nullptr;
}

// --- Events ----------------------------------------------------------------------------

CError CScrollerBar::onChangeRatioBy(CAttrList* args) {
    if (!isResizeable)
        return nullptr;
    if (CError error = setRatio(ratio + argDouble(args, "delta"), 0, true))
        return trail(std::move(error), kLineChangeRatioBy);
    return nullptr;
}

CError CScrollerBar::onScroll(CAttrList* args) {
    // Takes an absolute position. setOffset limits it and ignores a value that is not finite; null
    // arguments scroll to the start.
    if (CError error = setOffset(argDouble(args, "offset"), true, true))
        return trail(std::move(error), kLineScroll);
    return nullptr;
}

CError CScrollerBar::onScrollBy(CAttrList* args) {
    if (CError error = setOffset(offset + argDouble(args, "delta"), true, true))
        return trail(std::move(error), kLineScrollBy);
    return nullptr;
}

CError CScrollerBar::onScrollStart(CAttrList* args) {
    const double delta = argDouble(args, "delta");
    if (!std::isfinite(delta))
        return nullptr;
    // The first step is taken at once, before the delay is set, since onScrollTimer would
    // otherwise only count down. After that four ticks pass, and from the fifth on each tick moves
    // one step. Without a timer the first step is the only one.
    scrollStep = 0.1 * delta;
    if (CError error = onScrollTimer())
        return trail(std::move(error), kLineScrollStart);
    timerDelay = 4;
    if (scrollTimer != nullptr) {
        listenObject(scrollTimer->fullName(), CString("tick"), CString("scroll-timer"));
        isPaging = true;
    }
    return nullptr;
}

CError CScrollerBar::onScrollStop() {
    // Undoes onScrollStart. The delay must return to 0, or the first step of the next paging would
    // be lost to the countdown.
    if (scrollTimer != nullptr)
        unlistenObject(scrollTimer->fullName(), CString("tick"));
    isPaging = false;
    timerDelay = 0;
    return nullptr;
}

CError CScrollerBar::onScrollTimer() {
    if (timerDelay >= 1) {
        --timerDelay;
        return nullptr;
    }
    if (CError error = setOffset(offset + scrollStep, true, true))
        return trail(std::move(error), kLineScrollTimer);
    return nullptr;
}

CError CScrollerBar::onUpdateScroller() {
    // During a drag the bar is the source of the values, so the view's notice must not pull the
    // thumb back.
    if (dragZone != -1)
        return nullptr;
    if (CError error = syncFromScrolledView())
        return trail(std::move(error), kLineUpdateScroller);
    return nullptr;
}

// Takes over the view's values with notify false, so nothing is written back to the view or the
// parameters.
CError CScrollerBar::syncFromScrolledView() {
    CView* view = scrolledViewNow();
    if (view == nullptr)
        return nullptr;
    double o = 0.0;
    double r = 1.0;
    readViewCells(view, isVertical, o, r);
    if (!std::isfinite(o) || !std::isfinite(r))
        return nullptr;
    // The offset is set twice because each value limits the other. From offset 0 and ratio 1, a
    // view at 0.5 and 0.25 leaves the first call at 0; setRatio then shifts the offset to 0.375
    // while keeping the centre, and the last call reaches 0.5.
    if (CError error = setOffset(o, false, true))
        return trail(std::move(error), kLineSync);
    if (CError error = setRatio(r, 0, false))
        return trail(std::move(error), kLineSyncRatio);
    if (CError error = setOffset(o, false, true))
        return trail(std::move(error), kLineSyncOffset);
    // Needed even if all three calls returned early because nothing had changed.
    updateGeometry();
    return nullptr;
}

CError CScrollerBar::switchSnapshot() {
    if (!isSnapshotsEnabled)
        return nullptr;
    CView* view = scrolledViewNow();
    if (view == nullptr)
        return nullptr;
    double o = 0.0;
    double r = 1.0;
    readViewCells(view, isVertical, o, r);
    // The two snapshots swap: with index 0 the current state goes into slot 0 and slot 1 is
    // applied; the next call stores into slot 1 and brings slot 0 back.
    const int32_t k = snapshotIndex;
    snapshots[k] = Snapshot{o, r};
    snapshotIndex = 1 - k;
    const Snapshot next = snapshots[1 - k];
    if (CError error = view->setAttrDouble(CString(isVertical ? "offset-y" : "offset-x"), next.offset, true))
        return trail(std::move(error), kLineSnapshotOffset);
    if (CError error = view->setAttrDouble(CString(isVertical ? "ratio-y" : "ratio-x"), next.ratio, true))
        return trail(std::move(error), kLineSnapshotRatio);
    if (CError error = view->updateScroller())
        return trail(std::move(error), kLineSnapshotUpdate);
    writeParam(offsetParamId, next.offset);
    writeParam(ratioParamId, next.ratio);
    hotPart = -1;
    invalidate();
    return nullptr;
}

CError CScrollerBar::onSwitchSnapshot() { return switchSnapshot(); }

CError CScrollerBar::onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) {
    // Notices caused by the bar's own writeParam are dropped here. Both parameters must be active,
    // since offset and ratio are applied as a pair.
    if (notice.elementCount != 0 || isWritingParam)
        return nullptr;
    CView* view = scrolledViewNow();
    if (view == nullptr)
        return nullptr;
    if (!isRegistrationMode() || !isActive())
        return nullptr;
    CUIParam* offsetParam = activeRegisteredUIParam(offsetParamId);
    CUIParam* ratioParam = activeRegisteredUIParam(ratioParamId);
    if (offsetParam == nullptr || ratioParam == nullptr)
        return nullptr;
    double record[CUIParam::kRecordSize] = {};
    // The first value is taken out at once because the second call is given the same buffer.
    const double o = offsetParam->getNormValue(record, 0, -1)[0];
    const double r = ratioParam->getNormValue(record, 0, -1)[0];
    if (!std::isfinite(o) || !std::isfinite(r))
        return nullptr;
    // The values go to the view first, and the bar then reads them back from it, so the bar
    // follows what the view actually holds.
    if (CError error = view->setAttrDouble(CString(isVertical ? "ratio-y" : "ratio-x"), r, true))
        return trail(std::move(error), kLineParamRatio);
    if (CError error = view->setAttrDouble(CString(isVertical ? "offset-y" : "offset-x"), o, true))
        return trail(std::move(error), kLineParamOffset);
    if (CError error = syncFromScrolledView())
        return trail(std::move(error), kLineParamSync);
    return nullptr;
}

CError CScrollerBar::onScrolledViewChanged() {
    if (scrolledViewNow() == nullptr)
        return nullptr;
    // When both parameters are bound, their values are applied to the new view, rather than the
    // view's own state being taken over.
    if (isRegistrationMode() && isActive() && activeRegisteredUIParam(offsetParamId) != nullptr &&
        activeRegisteredUIParam(ratioParamId) != nullptr) {
        if (CError error = onHandleRegisteredUIParam(CUIParamUpdateNotice{0, 0, nullptr, -1}))
            return trail(std::move(error), kLineViewChanged);
    }
    // The queued update leads back to handleViewAreaUpdate, which lays out the thumb again.
    if (CViewArea* a = area())
        CViewArea::queueUpdate(a->graph(), a);
    return nullptr;
}

} // namespace brm
