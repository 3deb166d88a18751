#pragma once
// CDragInfo: one mouse drag of a control, from the button press to the
// release. Controls hold it as a member (UI-parameter controllers, scroller
// bars, window drag and resize handles, the control surface).
//
// The drag measures how far the pointer has moved from the drag origin in
// screen pixels (doubles, y downwards), scales each step by the global
// fine-adjust factor when the caller asks for fine movement, and adds it up
// twice: into the offset, held inside up to four limits, and into the
// total, without limits. An axis can be locked at a given offset, and a drag
// can repeat the steps of another (a follower and its leader) so that
// several controls move together. While it runs it can hide the cursor,
// wrap the pointer to the opposite edge of its view (a drag without end) or
// put it back on the origin; when it stops it returns the cursor to the
// origin and shows it again, as its flags ask. In tablet mode ("tablet-mode"
// of "ui.global-settings") it never hides, shows or moves the cursor.
//
// The pointer comes from the CHIDInfo of the view's window set, which the
// window fills before the views see a mouse event. A running drag stands
// exactly once in that record's handler list, so that a cursor move by the
// program (CView::setCursorPosition, CView::moveCursorTo) resets its last
// position to the origin and the jump does not count as movement.
//
// Two limit modes:
//  - on the offset (limitAtCurrentOffset, setBounds): the offset is clamped
//    after each step and moves back as soon as the pointer does; the step is
//    the pointer's own movement;
//  - on the total (setAxisLimits): the step stops at the limit and stays 0
//    while the unlimited total lies beyond it; the offset follows again from
//    the move that brings the total back inside, by that whole move.
//
// The record, the window and the global settings are looked up again at
// every use (never cached), so a drag whose editor is being released (the
// tree goes at once, the window set possibly before the control) only skips
// what it can no longer find: it never touches a freed record. Without the
// global settings the fine factor is 1 and tablet mode is off. The view
// itself must outlive the drag or see it stopped first (it is, as a rule,
// the control that holds the drag).
//
// Callers read stepX/Y, offsetX/Y, totalX/Y, originX/Y, vertical and active
// directly and write lockX/Y and lockedOffsetX/Y directly.
//
// Threads: the editor's UI thread only (mouse handlers of the controls and
// their destructors); nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Area/CViewAreaUpdateHandler.h"
#include "Core/Text/CErrorList.h"

namespace brm {

class CView;

class CDragInfo : public CHIDInfoUpdateHandler {
public:
    /// The path of the global settings object, bound at every start.
    static constexpr const char* kGlobalSettingsPath = "ui.global-settings";

    /// Inactive; limit flags clear; positions, steps, sums and locked
    /// offsets 0; no leader, no view; the settings link empty and unbound.
    CDragInfo();
    /// Stops a running drag as resetDrag does (record entry, cursor return
    /// and show), skipping what can no longer be found.
    ~CDragInfo() override;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;

    /// What beginDrag stores (all off by default): `vertical` makes y the axis
    /// of the one-axis operations, `hideCursor` hides the cursor while the
    /// pointer moves, `returnCursor` puts it back on the origin when the drag
    /// stops.
    struct DragOptions {
        bool vertical = false;
        bool hideCursor = false;
        bool returnCursor = false;
    };

    /// Starts the drag (restarts a running one in place): clears the limit
    /// flags, limitTotal and the locks, zeroes steps, offsets and totals,
    /// stores the arguments, binds the settings link from `view`, takes the
    /// origin from the leader (when given) or from the record's tracked
    /// position, enters the drag once in the record's handler list and sets
    /// the last position to the origin. Always null (success).
    CError beginDrag(CView* view, CDragInfo* leader, const DragOptions& options);
    /// One step at a mouse move (nothing while inactive): the leader's step,
    /// or the tracked movement since the last step × (the fine factor when
    /// `fine`, else 1); the totals, the limits, the locks, the offsets; then
    /// hides the cursor when the drag hides it.
    void updateDrag(bool fine);
    /// Stops the drag (nothing while inactive): leaves the handler list,
    /// drops the leader, zeroes steps and offsets (totals, origin, last
    /// position, limits and locks stay), returns the cursor to the origin
    /// and shows it as the flags ask.
    void resetDrag();
    /// During a drag (not in tablet mode): `toOrigin` puts the cursor back on
    /// the origin; otherwise a last position outside the view's clip
    /// rectangle on screen moves to its opposite edge (no move when nothing
    /// changes, or when the new position would be off the screen's origin).
    void wrapCursor(bool toOrigin);
    /// Moves the cursor to the centre of `rect` (view coordinates) and makes
    /// that the origin; not in tablet mode or without a view. Works whether
    /// or not the drag runs.
    void centerCursorOn(const CAreaRect& rect);
    /// Distance of the tracked pointer from the origin, without factor or
    /// limits; 0 without a view or record.
    double getDistance() const;
    /// Limits on the drag axis only, applied to the total.
    void setAxisLimits(double min, double max);
    /// The offset on the drag axis becomes the only limit, applied to the
    /// offset: an upper limit when it is above 0, else a lower one.
    void limitAtCurrentOffset();
    /// Four limits on the offset that let `inner`, moved by the offset,
    /// travel until its far edge meets the near edge of `outer`.
    void setBounds(const CAreaRect& outer, const CAreaRect& inner);
    /// The program moved the pointer: the last position becomes the origin.
    void handleHIDInfoUpdate() override;

    // --- Fields (in their documented order) -------------------------------

    bool hasMinX = false;
    bool hasMinY = false;
    bool hasMaxX = false;
    bool hasMaxY = false;
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    /// Bound at every start to kGlobalSettingsPath from the view.
    CTarget<CGlobalSettings*> globalSettings;
    /// The limits apply to the totals (setAxisLimits) instead of the offsets.
    bool limitTotal = false;
    /// The axis is frozen at lockedOffsetX / lockedOffsetY.
    bool lockX = false;
    bool lockY = false;
    /// Hide the cursor while the pointer moves.
    bool hideCursor = false;
    /// Put the cursor back on the origin when the drag stops.
    bool returnCursor = false;
    bool active = false;
    /// The axis of the one-axis operations is y (else x).
    bool vertical = false;
    /// Tracked pointer position at the previous step.
    double lastX = 0.0;
    double lastY = 0.0;
    /// Movement of the last step.
    double stepX = 0.0;
    double stepY = 0.0;
    /// The drag whose steps this one repeats; not owned; null: the pointer.
    CDragInfo* leader = nullptr;
    /// Screen position of the drag origin.
    double originX = 0.0;
    double originY = 0.0;
    /// The view whose record, window, cursor and settings the drag uses;
    /// not owned.
    CView* view = nullptr;
    /// Movement since the start, held inside the limits.
    double offsetX = 0.0;
    double offsetY = 0.0;
    /// Movement since the start, without limits.
    double totalX = 0.0;
    double totalY = 0.0;
    /// The offset of a locked axis.
    double lockedOffsetX = 0.0;
    double lockedOffsetY = 0.0;

private:
    /// The global settings, looked up now; null when missing (reported by
    /// the link).
    CGlobalSettings* settings();
    /// Whether the settings ask for tablet mode (false without them).
    bool isTabletMode();
    /// The record of the view's window set, looked up now; null without a
    /// view or when it cannot be found.
    CHIDInfo* record() const;
    /// Steps 2 to 6 of resetDrag (the drag is active).
    void stop();
    // updateDrag in parts.
    void takeStep(bool fine);
    void limitTotals(bool& limitedX, bool& limitedY);
};

} // namespace brm
