#pragma once
// CWindowResizer ("ui:window-resizer"): keeps the size of an editor window,
// its root view's layout size and the UI parameter that stores the size in
// the plug-in's state in step. The interface document places it below the
// main window's window object, with "root-view" "^^", "timer-tag"
// "core:timer", "update-fps" "15" and the child UI parameter
// "ui-param-winsize" (element 0 the width, element 1 the height, in unscaled
// pixels).
//
// A size comes from the UI parameter at initChilds (applied at once), from a
// change of the parameter (pending until the next tick of the child timer
// "update-timer") or from the resize handle (setWindowSize: snapped to whole
// unscaled units and whole pixels, r(r(v / s) × s), at once or on the next
// tick). Applying it (updateWindowBounds) limits it to the root view's
// "min-window-…"/"max-window-…" times the scale (the minimum wins) and to
// the desktop, does nothing when the whole-pixel size is unchanged, else sets
// the root view's layout size, runs its layout, sends "update-window-bounds"
// with "is-winsize" to the root view's window and writes the size back to
// the parameter in unscaled pixels. A drag therefore updates the window at
// most "update-fps" times a second, always to the latest size.
//
// The size stored in the plug-in's state comes from a host chunk or preset:
// a non-finite element (or request) leaves that side as the layout has it,
// neither set nor written back.
//
// s is the start-up user-interface scale (kept within 0.5…4).
//
// Errors: operations add a position line of "Sources/UI/CWindowResizer" with
// the full name; the class record's entry adds one without context.
//
// Threads: the editor's UI thread only (timer ticks, parameter notices and
// the resize handle's mouse events); nothing is locked. isUpdating guards
// against re-entry through the events the update sends.
#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace brm {

class CTimer;
class CUIParam;
class CView;

class CWindowResizer : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:window-resizer";
    static constexpr const char* kWinsizeParamPath = ".ui-param-winsize";

    CWindowResizer() = default;
    ~CWindowResizer() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// The core's names, then the event "update-timer".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    CError init() override;
    CError initChilds() override;

    /// "update-timer": applies a pending size; with none it pauses the timer
    /// until the next pending size resumes it.
    virtual CError onUpdateTimer();
    /// A change of ".ui-param-winsize": its size becomes the pending size.
    CError onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) override;

    /// The resize handle's request, in pixels: snapped, then applied at once
    /// (`immediate`) or on the next tick.
    CError setWindowSize(double width, double height, bool immediate);
    /// Applies a size in pixels (see the top of this file); a nested call
    /// does nothing.
    CError updateWindowBounds(double width, double height);

    // Fields in their documented order (public: tests and the resize handle
    // read them).
    double pendingWidth = 0.0;
    double pendingHeight = 0.0;
    uint8_t isUpdating = 0;
    double minWidth = 0.0;
    double minHeight = 0.0;
    double maxWidth = 0.0;
    double maxHeight = 0.0;
    uint8_t isSizePending = 0;
    int32_t winsizeParamId = -1;
    CView* rootView = nullptr;
    CTimer* updateTimer = nullptr;

private:
    CError trail(CError error, int32_t line) const;
    /// The parameter's size in pixels, r(r(v) × s) per side, into the
    /// pending size (a non-finite element stays non-finite).
    void takeParamSize(CUIParam* param);
    /// Marks the pending size for the next tick and resumes the timer.
    void markSizePending();
};

} // namespace brm
