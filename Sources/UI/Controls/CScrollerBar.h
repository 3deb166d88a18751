#pragma once
// CScrollerBar ("ui:scroller-bar"): the track and thumb inside the scrollers
// of a scrollable view. It keeps two fractions of the scrolled view's
// content, `ratio` (the visible share) and `offset` (the start of the
// visible window), draws them as a thumb, writes them to the scrolled view
// ("offset-x"/"ratio-x", or "-y" on a vertical bar) and to two optional UI
// parameters (".ui-param-offset", ".ui-param-ratio"), and follows the view
// through its "update-scroller" notices.
//
// The drawn thumb (`displayedOffset`, `displayedRatio`) is never shorter
// than 40 pixels (or the whole track when that is shorter); it differs from
// the real window only then, and "is-show-real-range" draws the real window
// as an inverted strip inside it. A resizeable bar ("is-resizeable") has two
// edge handles that change the ratio; "is-snapshots-enabled" lets a double
// click (or "switch-snapshot") swap the current view with a stored one.
//
// Mouse: a press on the thumb drags it (hidden pointer when the thumb is
// enlarged, for a handle or for the right button), a press on the track
// pages by the visible width until the release ("scroll-start" /
// "scroll-stop" on the child timer "scroll-timer"), a right drag on the body
// of a resizeable bar zooms about the centre, the wheel scrolls (or zooms).
// A "mouse-cancel" ends a drag and paging as the left release does.
//
// The scrolled view is a link through the parent's "scrolled-view"
// attribute, resolved on every use; it is never kept as a pointer.
// Offsets and ratios that are not finite (arguments, UI parameters, the
// view's cells) change nothing.
//
// Errors: passed on with a position line of
// "Sources/UI/Controls/CScrollerBar" and the bar's full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/View/CDragInfo.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CTimer;

class CScrollerBar : public CView, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:scroller-bar";
    /// The shortest drawn thumb, in pixels.
    static constexpr double kMinThumbPixels = 40.0;
    /// Tracks shorter than this (pixels) are not laid out yet.
    static constexpr double kMinTrack = 0.1;

    /// A rectangle along the bar: x, y, width, height in the bar's
    /// coordinates.
    using Rect = CAreaRect;

    CScrollerBar();
    /// Ends a running drag (showing a hidden pointer); the timer child goes
    /// with the object tree.
    ~CScrollerBar() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then the nine events "change-ratio-by" … "update-scroller".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    CError init() override;
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    void draw() override;

    // --- Model ---------------------------------------------------------------------

    /// Moves the visible window to `v` (clamped to 0 … 1 − ratio); `notify`
    /// writes it to the scrolled view and the offset parameter;
    /// `moveDisplayed` lets the drawn thumb follow.
    CError setOffset(double v, bool notify, bool moveDisplayed);
    /// Changes the visible share; anchor −1 keeps the start, 0 the centre,
    /// 1 the end.
    CError setRatio(double r, int32_t anchor, bool notify);
    /// The parent's "shown" state of a bar that cannot resize, from the ratio.
    CError showForRatio();
    /// Draw-slot rectangles, hit zones and image positions from the model.
    void updateGeometry();
    /// Hit test and start of a thumb or handle drag, or paging on a miss.
    CError beginDrag(double x, double y, bool isRightButton, bool isPan, bool pageOnMiss);

    // --- Mouse ---------------------------------------------------------------------

    CError onMouseExit() override;
    CError onMouseMove(CAttrList* args) override;
    CError onMousePress(CAttrList* args) override;
    CError onMousePressR(CAttrList* args) override;
    CError onMouseRelease(CAttrList* args) override;
    CError onMouseReleaseR(CAttrList* args) override;
    CError onMouseWheel(CAttrList* args) override;
    /// The view's cancel commands, then, when a drag or paging runs, the
    /// left release's clean-up (the release went to another view).
    CError onMouseCancel() override;

    // --- Events --------------------------------------------------------------------

    virtual CError onChangeRatioBy(CAttrList* args);
    virtual CError onScroll(CAttrList* args);
    virtual CError onScrollBy(CAttrList* args);
    virtual CError onScrollStart(CAttrList* args);
    virtual CError onScrollStop();
    virtual CError onScrollTimer();
    virtual CError onScrolledViewChanged();
    virtual CError onSwitchSnapshot();
    virtual CError onUpdateScroller();
    CError onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) override;

    /// Takes the scrolled view's offset and ratio without writing back.
    CError syncFromScrolledView();
    /// Swaps the current view with the other snapshot.
    CError switchSnapshot();

    /// Track length (along the axis) and cross extent, in pixels.
    double trackLength() const;
    double crossExtent() const;
    /// The scrolled view, resolved now (null when none).
    CView* scrolledViewNow();

    // --- Fields (in their documented order; public for tests) ------------------------

    int32_t drawSlots[5] = {0, 0, 0, 0, 0};
    CViewPixelPoint imageCoords[5] = {};
    int32_t snapshotIndex = 0;
    /// Unsigned so that it wraps instead of overflowing.
    uint32_t panMoveCount = 0;
    int32_t hotPart = -1;
    CDragInfo dragInfo;
    bool isHiddenCursorDrag = false;
    bool isDragFromMove = false;
    bool isPressed = false;
    bool isResizeable = false;
    bool isShowRealRange = false;
    bool isSnapshotsEnabled = false;
    bool isVertical = false;
    int32_t dragZone = -1;
    Rect zoneRects[3] = {};
    int32_t realRangeSlot = 0;
    CTarget<CView*> scrolledView;
    double offset = 0.0;
    double ratio = 1.0;
    CTimer* scrollTimer = nullptr;
    int32_t timerDelay = 0;
    double scrollStep = 0.0;
    struct Snapshot {
        double offset = 0.0;
        double ratio = 1.0;
    };
    Snapshot snapshots[2];
    double initTime = 0.0;
    int32_t offsetParamId = -1;
    int32_t ratioParamId = -1;
    double displayedOffset = 0.0;
    double displayedRatio = 1.0;
    /// Whether the bar listens to its timer's ticks (paging runs).
    bool isPaging = false;
    /// The bar is writing one of its parameters (their notices are its own).
    bool isWritingParam = false;

private:
    CError trail(CError error, int32_t line) const;
    /// The scrolled view's offset and ratio on the bar's axis (0 and 1 when
    /// its area does not scroll).
    static void readViewCells(CView* view, bool vertical, double& o, double& r);
    /// Writes a normalised value to a bound parameter, when the handler is
    /// active.
    void writeParam(int32_t id, double value);
    /// The steps of setRatio for each anchor: the new ratio `n` (`d` from the
    /// old one) with the thumb kept at least `m` of the track long, the
    /// start, the centre or the end of the window kept in place.
    void resizeKeepingStart(double n, double m, double oldRatio);
    CError resizeAroundCentre(double n, double m, double d, bool notify);
    CError resizeKeepingEnd(double m, double d, double oldRatio, double oldDisplayedRatio, bool notify);
    /// The left release's steps after its view command (also run by a cancel).
    CError endPressAndDrag(bool isPan);
    void selectColorState(const char* name);
};

} // namespace brm
