// The window object's handlers that keep the native window in step with its
// attributes and its root view's layout: "x"/"y", "content-ready" (the show
// step), "update-window-bounds", "update-window-origin", "constrain-window"
// and "winpos-store-timer", with the stored window positions.
//
// A stored position is the item "winpos-<parent id>-<own id>" (kind 'dstr',
// one stream string "dx dy") of the local store, or of the global one for
// windows stored globally: the window's offset from the window it was opened
// from, in unscaled pixels. The text comes from a user file, so a piece that
// is not wholly an integer within ±32767 counts as 0. A window without a
// parent window neither stores nor restores a position.
#include "UI/Window/CWindowRenderer.h"

#include "UI/Window/CWindowRendererSites.h"

#include "Core/Application/Application.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Application/CTimer.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Area/CSectorMap.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowSharedData.h"

#include <cmath>
#include <cstdlib>

namespace brm {

namespace {

using namespace window_renderer_sites;

// For steps whose failure must not stop the caller: the position code then carries on with
// whatever coordinates its fields hold. The error is moved in, so the caller must not use it
// afterwards.
void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// The start-up user-interface scale; kept within its limits, so that the
// divisions by it never divide by 0 (it reads 0 before start-up).
double uiScale() {
    // A NaN fails both comparisons, so it gives 1.0 just as 0 does.
    const double s = userInterfaceScale();
    return s >= kMinUIScale && s <= kMaxUIScale ? s : 1.0;
}

// Restoring and storing both choose by isWindowPositionStoredGlobally. They must keep using the
// same flag, or a position would be written to one store and looked up in the other.
CApplicationData& positionStore(bool global) {
    return global ? static_cast<CApplicationData&>(CGlobalData::instance())
                  : static_cast<CApplicationData&>(CLocalData::instance());
}

} // namespace

// Reads the sign, checks the digit count, then builds the value digit by digit: "-120" skips one
// character, accumulates 1, 12, 120 and returns -120. A plus sign, a space or a decimal point
// makes the whole piece 0.
int32_t storedCoordinate(const CString& piece) {
    int32_t i = 0;
    bool negative = false;
    if (piece.length() > 0 && piece.at(0) == '-') {
        negative = true;
        i = 1;
    }
    // Checked before the loop, so the value can reach 99999 at most and never overflows. An empty
    // piece and a lone "-" both have no digits and end here.
    const int32_t digits = piece.length() - i;
    if (digits < 1 || digits > 5)
        return 0;
    int32_t value = 0;
    for (; i < piece.length(); ++i) {
        const uint32_t c = piece.at(i);
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + int32_t(c - '0');
    }
    // Five digits can still exceed the limit. Such a value is dropped rather than clamped: "40000"
    // gives 0.
    if (value > platform::kMaxWindowPosition)
        return 0;
    return negative ? -value : value;
}

// The parent's id is part of the name, so one window opened from two different parents keeps a
// separate offset for each. With ids "main" and "eq" the name is "winpos-main-eq". Callers must
// check parentWindow themselves, since a name is built even when it is null.
void CWindowRenderer::winposItemName(CString& out, CWindowRenderer*& parentWindow) {
    parentWindow = findParentWindow();
    out = CString("winpos-");
    if (parentWindow != nullptr && parentWindow->rootView != nullptr) {
        out.append(parentWindow->rootView->getAttr(CString("window-position-id")));
        out.append(CString("-"));
    }
    if (rootView != nullptr)
        out.append(rootView->getAttr(CString("window-position-id")));
}

// Runs in a fixed order: sector map, position, then the native window. A child window leaves after
// the sector map, so this method neither moves it nor marks an update as pending for it.
CError CWindowRenderer::applyWindowBounds(bool setWindowPos) {
    if (stage() < kStageInitChildsDone)
        return nullptr;
    double width = 0.0;
    double height = 0.0;
    rootLayoutSize(width, height);
    // Also covers a missing root view, whose layout size is 0 × 0; the uses of rootView below rely
    // on this return.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1.0 || height < 1.0)
        return nullptr;
    if (sectorMap != nullptr)
        if (CError error = sectorMap->resize(rootView, width, height))
            return trail(std::move(error), kLineApplyBoundsGrid);
    if (isChildWindow)
        return nullptr;
    // Holds the pop-up's bottom edge at constrainY while its height changes: with constrainY 500,
    // a height of 120 gives y 380 and a height of 200 gives y 300. A negative constrainY leaves y
    // alone.
    if (isPopupWindow && constrainY >= 0.0)
        y = constrainY - height;
    if (rootView->getBoolAttr(CString("is-window-alignment-auto")))
        if (CError error = calcWindowPosition())
            return trail(std::move(error), kLineApplyBoundsAlignment);
    // The render timer may be paused, so setting the flag alone is not enough: without the wake
    // the new bounds could wait until something else woke the window.
    if (!setWindowPos) {
        isBoundsUpdatePending = 1;
        wakeRender();
        return nullptr;
    }
    // Cleared because the bounds are applied right here; a flag left from an earlier deferred call
    // would make the next render step repeat the work.
    isBoundsUpdatePending = 0;
    if (windowHandle != 0)
        platform::windowSystem().setBounds(windowHandle, x, y, width, height, true);
    return nullptr;
}

// Both attributes are read whichever one changed, and the native window follows at once instead of
// at the next render step.
CError CWindowRenderer::attrXY(CAttrValue*) {
    x = double(attributes().getInt(CString("x")));
    y = double(attributes().getInt(CString("y")));
    if (CError error = applyWindowBounds(true))
        return trail(std::move(error), kLineAttrXYBounds);
    // Only marks the position for onWinposStoreTimer, so many moves between two ticks lead to a
    // single save.
    isPositionChanged = 1;
    return nullptr;
}

// The order matters: showing creates the native window, rendering lets pending bounds take effect,
// and only then is the rectangle there to be clamped to the monitor.
CError CWindowRenderer::onContentReady() {
    if (CError error = showWindow())
        return trail(std::move(error), kLineContentReadyShow);
    if (CError error = render())
        return trail(std::move(error), kLineContentReadyRender);
    if (CError error = clampToMonitor())
        return trail(std::move(error), kLineContentReadyClamp);
    // Replays the last known pointer position as a "mouse-move", so that hover matches the new
    // content even if the user does not move the mouse.
    CAttrList args;
    if (CWindowSharedData* shared = sharedData.get()) {
        args.getOrAdd(CString("x")).setDouble(shared->hidInfo().x);
        args.getOrAdd(CString("y")).setDouble(shared->hidInfo().y);
    }
    if (CError error = runEvent(CString("mouse-move"), &args))
        return trail(std::move(error), kLineContentReadyMouseMove);
    return nullptr;
}

// The first successful call opens the window; while it is open, later calls only defer a bounds
// update. An error on the way leaves isWindowOpen at 0, so another call goes through the opening
// steps again.
CError CWindowRenderer::showWindow() {
    if (stage() < kStageInitChildsDone)
        return nullptr;
    double width = 0.0;
    double height = 0.0;
    rootLayoutSize(width, height);
    // A layout that gives no finite size opens nothing.
    if (!std::isfinite(width) || !std::isfinite(height))
        return makeError(nullptr, kReportedPath, kLineShowWindowCreate, fullName(),
                         CString("@brmstr_CWindow_createWindow_CreateError Unable to create window (error %1)."),
                         decimalText(platform::kErrorInvalidParameter));
    if (width < 1.0 || height < 1.0)
        return nullptr;
    if (isWindowOpen) {
        if (CError error = applyWindowBounds(false))
            return trail(std::move(error), kLineShowWindowBounds);
        return nullptr;
    }
    if (isPopupWindow)
        if (CWindowSharedData* shared = sharedData.get())
            if (CError error = shared->setKeyFocus(nullptr, nullptr, false))
                return trail(std::move(error), kLineShowWindowFocus);
    // The computed position comes first, so a stored one, if found, overrides it. Both must
    // precede createWindow, which places the window at x and y.
    if (CError error = calcWindowPosition())
        return trail(std::move(error), kLineShowWindowPosition);
    if (CError error = restoreWindowPosition())
        return trail(std::move(error), kLineShowWindowRestore);
    if (sectorMap != nullptr)
        if (CError error = sectorMap->resize(rootView, width, height))
            return trail(std::move(error), kLineShowWindowGrid);
    if (CError error = createWindow(width, height))
        return trail(std::move(error), kLineShowWindowCreate);
    // Listening starts only once the native window exists, so a failed creation leaves no ticks
    // arriving for a window that never opened.
    const CString tick("tick");
    if (autoClickTimer != nullptr)
        listenObject(autoClickTimer->fullName(), tick, CString("auto-click-timer"));
    if (deactivateTimer != nullptr)
        listenObject(deactivateTimer->fullName(), tick, CString("deactivate-timer"));
    if (renderTimer != nullptr)
        listenObject(renderTimer->fullName(), tick, CString("render-timer"));
    // Must be set before wakeRender, which does nothing for a window not yet shown.
    isWindowOpen = 1;
    wakeRender();
    return nullptr;
}

// Every early return with null leaves the position from calcWindowPosition in force.
CError CWindowRenderer::restoreWindowPosition() {
    if (!isWindowPositionStored || rootView == nullptr ||
        !rootView->getBoolAttr(CString("is-window-position-storing-enabled")))
        return nullptr;
    CString name;
    CWindowRenderer* parentWindow = nullptr;
    winposItemName(name, parentWindow);
    if (parentWindow == nullptr || parentWindow->rootView == nullptr)
        return nullptr;
    // An empty parent id is only logged and the window still opens, whereas an empty id of its
    // own, checked next, is returned as an error and stops showWindow.
    if (parentWindow->rootView->getAttr(CString("window-position-id")).isEmpty()) {
        CString line;
        if (!fullName().isEmpty()) {
            line = fullName();
            line.append(CString(" // "));
        }
        line.append(CString("Parent window position ID is empty."));
        debugLog(line);
        return nullptr;
    }
    if (rootView->getAttr(CString("window-position-id")).isEmpty())
        return windowError(kLineRestoreNoWinPosId,
                           "@brmstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty.");

    CString text;
    positionStore(isWindowPositionStoredGlobally != 0).readText(name, text, CString::empty());
    CStringPtrArray pieces;
    text.split(pieces, ' ', true);
    // A missing item reads as empty text and ends here too, as does text with more than two
    // pieces.
    if (pieces.count() != 2)
        return nullptr;
    // The stored offset is relative to where the parent is now, so its screen position is
    // refreshed first.
    logAndDrop(parentWindow->updateActualPosition());
    const double s = uiScale();
    // With the parent at 200, 100 and a scale of 1.5, the stored text "40 -25" gives x = 200 + 60
    // = 260 and y = 100 - 37.5 = 62.5.
    const double newX = parentWindow->actualX + double(storedCoordinate(*pieces[0])) * s;
    const double newY = parentWindow->actualY + double(storedCoordinate(*pieces[1])) * s;
    if (CError error = setAttrDouble(CString("x"), newX, false))
        return trail(std::move(error), kLineRestoreSetXY);
    if (CError error = setAttrDouble(CString("y"), newY, true))
        return trail(std::move(error), kLineRestoreSetXY);
    return nullptr;
}

CError CWindowRenderer::onWinposStoreTimer() {
    if (!isPositionChanged)
        return nullptr;
    // Cleared before the other checks, so a window that stores no position does not repeat them at
    // each tick.
    isPositionChanged = 0;
    if (!isWindowPositionStored)
        return nullptr;
    CString name;
    CWindowRenderer* parentWindow = nullptr;
    winposItemName(name, parentWindow);
    if (parentWindow == nullptr)
        return nullptr;
    logAndDrop(parentWindow->updateActualPosition());
    logAndDrop(updateActualPosition());
    const double s = uiScale();
    // The reverse of restoreWindowPosition: a window at x 260 with its parent at 200 and a scale
    // of 1.5 stores 60 / 1.5 = 40. Dividing by the scale keeps the offset valid when the scale
    // changes later.
    CString text(decimalText(int64_t(roundNearest((actualX - parentWindow->actualX) / s))));
    text.append(CString(" "));
    text.append(decimalText(int64_t(roundNearest((actualY - parentWindow->actualY) / s))));
    CMemoryWriteBuffer buffer;
    logAndDrop(buffer.writeString(text));
    CBuffer block;
    buffer.getData(block, false);
    positionStore(isWindowPositionStoredGlobally != 0).save(name, block, this, CApplicationData::kKindString);
    return nullptr;
}

// Without "is-winsize" the update simply waits for the next render step; with it, the native
// window is brought to its new size before this handler returns.
CError CWindowRenderer::onUpdateWindowBounds(CAttrList* args) {
    if (CError error = applyWindowBounds(false))
        return trail(std::move(error), kLineUpdateBoundsApply);
    if (args == nullptr || !args->getBool(CString("is-winsize")))
        return nullptr;
    // Set again here because applyWindowBounds returns before setting it for a child window, whose
    // native size must follow too.
    isBoundsUpdatePending = 1;
    if (CError error = render())
        return trail(std::move(error), kLineUpdateBoundsRender);
    // Still set when the render step did not take care of the bounds; they are then applied
    // directly, with the layout size read afresh because rendering may have changed it.
    if (isBoundsUpdatePending) {
        isBoundsUpdatePending = 0;
        double width = 0.0;
        double height = 0.0;
        rootLayoutSize(width, height);
        // A child window keeps its place: only its size follows.
        if (windowHandle != 0)
            platform::windowSystem().setBounds(windowHandle, x, y, width, height, !isChildWindow);
    }
    if (CError error = clampToMonitor())
        return trail(std::move(error), kLineUpdateBoundsClamp);
    return nullptr;
}

CError CWindowRenderer::onUpdateWindowOrigin() {
    if (CError error = updateActualPosition())
        return trail(std::move(error), kLineUpdateWindowOrigin);
    return nullptr;
}

CError CWindowRenderer::onConstrainWindow() {
    if (CError error = clampToMonitor())
        return trail(std::move(error), kLineConstrainWindow);
    return nullptr;
}

} // namespace brm
