/*
 * Collects size requests for an editor window in one pending pair, pendingWidth and pendingHeight,
 * and passes them through a single apply step, updateWindowBounds. init must succeed first: it
 * finds the root view, reads the limits and creates the paused timer that the other methods rely
 * on. Requests that can wait set isSizePending and wake the timer, so several of them between two
 * ticks collapse into the last one. The apply step goes from limits to layout to window event to
 * parameter write-back, and an error stops it at that point.
 */
#include "UI/Window/CWindowResizer.h"

#include "UI/View/CViewBasePlacementSites.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CString.h"
#include "Core/Application/CTimer.h"
#include "Platform/Window/NativeWindow.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewBasePlacement.h"
#include "UI/Window/CWindowRenderer.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

// These values only go into error trails. They do not follow the position of the code, so moving a
// function needs no change here.
constexpr const char* kReportedPath = "Sources/UI/CWindowResizer";
// The class record's entry.
constexpr int32_t kLineHandlerUpdateTimer = 59;
// The operations.
constexpr int32_t kLineInit = 78;
constexpr int32_t kLineInitRootView = 85;
constexpr int32_t kLineInitTimer = 99;
constexpr int32_t kLineInitChilds = 110;
constexpr int32_t kLineInitChildsApply = 119;
constexpr int32_t kLineSetWindowSize = 142;
constexpr int32_t kLineUpdateTimer = 153;
// Reported under the placement layer's path, not under kReportedPath above; kLineLayout is this
// class's own entry for the same failure.
constexpr int32_t kLineLayoutPlacement = 196;
constexpr int32_t kLineLayout = 197;
constexpr int32_t kLineWindowBoundsEvent = 206;
constexpr int32_t kLineWindowBounds = 207;

CError updateTimerEntry(CObject* object) {
    // The static cast holds because registerEvents puts this entry only into the record of
    // CWindowResizer.
    if (CError error = static_cast<CWindowResizer*>(object)->onUpdateTimer())
        return makeError(std::move(error), kReportedPath, kLineHandlerUpdateTimer, CString::empty(), CString::empty());
    return nullptr;
}

// The start-up user-interface scale, kept within its limits (it reads 0
// before start-up).
double uiScale() {
    // A scale outside the limits, NaN included, becomes 1.0; it is not clamped to the nearer
    // limit. The result is therefore a usable divisor.
    const double s = userInterfaceScale();
    return s >= kMinUIScale && s <= kMaxUIScale ? s : 1.0;
}

double snap(double pixels, double s) { return roundNearest(roundNearest(pixels / s) * s); }

// Clears the re-entry flag on every exit.
struct UpdatingGuard {
    uint8_t& flag;
    explicit UpdatingGuard(uint8_t& f) : flag(f) { flag = 1; }
    ~UpdatingGuard() { flag = 0; }
    // A copy would clear the flag at the end of its own life, while the update it protects may
    // still be running.
    UpdatingGuard(const UpdatingGuard&) = delete;
    UpdatingGuard& operator=(const UpdatingGuard&) = delete;
};

} // namespace

CObject* CWindowResizer::create(CObjectClassRecord* record) { return createObjectOf<CWindowResizer>(record); }

void CWindowResizer::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    CEventHandlerEntry& e = record->eventHandlerAt(CString("update-timer"));
    e.handler = &updateTimerEntry;
    e.handlerWithArgs = nullptr;
    e.takesArguments = 0;
}

bool CWindowResizer::provideCreator() {
    return CFactoryTable::provide(kTag, &CWindowResizer::create, &CWindowResizer::registerEvents);
}

CError CWindowResizer::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle --------------------------------------------------------------------------

CError CWindowResizer::init() {
    if (CError error = CObject::init())
        return trail(std::move(error), kLineInit);
    // The id is kept to recognise the parameter's notices and to fetch the parameter again; no
    // pointer to it is stored.
    winsizeParamId = registerUIParam(CString(kWinsizeParamPath), true);
    if (CError error = findObjectByAttr(rootView, CString("root-view"), true))
        return trail(std::move(error), kLineInitRootView);

    // The limits are turned into pixels once, here, so a later change of the attributes does not
    // reach them. A minimum of 400 at scale 1.5 becomes 600.
    const double s = uiScale();
    const CAttrList& limits = rootView->attributes();
    minWidth = limits.getDouble(CString("min-window-width")) * s;
    minHeight = limits.getDouble(CString("min-window-height")) * s;
    maxWidth = limits.getDouble(CString("max-window-width")) * s;
    maxHeight = limits.getDouble(CString("max-window-height")) * s;

    // The tag must make a timer (the class check of createChild): any other
    // object would never tick.
    CAttrList timerAttributes;
    // The tick rate comes from this object's "update-fps" and is handed to the timer as its own
    // "fps".
    timerAttributes.setInt(CString("fps"), getIntAttr(CString("update-fps")));
    CTimer* timer = nullptr;
    if (CError error = createChild(timer, getAttr(CString("timer-tag")), CString("update-timer"), false, nullptr,
                                   &timerAttributes))
        return trail(std::move(error), kLineInitTimer);
    // Set only after createChild has succeeded; the other methods test it for null before they use
    // the timer.
    updateTimer = timer;
    // Connects the timer's "tick" to the event that registerEvents binds to onUpdateTimer.
    listenObject(timer->fullName(), CString("tick"), CString("update-timer"));
    // It rests until a size is pending (markSizePending resumes it).
    timer->pause();
    return nullptr;
}

CError CWindowResizer::initChilds() {
    if (CError error = CObject::initChilds())
        return trail(std::move(error), kLineInitChilds);
    // Without an active parameter the window keeps the size its layout gave it.
    if (CUIParam* param = activeRegisteredUIParam(winsizeParamId)) {
        takeParamSize(param);
        // Cleared before the apply, so that a size marked while it runs stays pending for the
        // timer.
        isSizePending = 0;
        if (CError error = updateWindowBounds(pendingWidth, pendingHeight))
            return trail(trail(std::move(error), kLineInitChildsApply), kLineInitChilds);
    }
    return nullptr;
}

// --- Sizes -------------------------------------------------------------------------------

void CWindowResizer::takeParamSize(CUIParam* param) {
    // The stored size is in unscaled units: 640.4 at scale 1.5 is rounded to 640 and becomes 960
    // pixels.
    const double s = uiScale();
    double record[CUIParam::kRecordSize] = {};
    const double width = param->getPlainValue(record, 0, -1)[0];
    const double height = param->getPlainValue(record, 1, -1)[0];
    // A non-finite element stays non-finite: updateWindowBounds leaves that
    // side alone.
    pendingWidth = roundNearest(roundNearest(width) * s);
    pendingHeight = roundNearest(roundNearest(height) * s);
}

CError CWindowResizer::onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) {
    // Notices for other parameters, or without a parameter object, are ignored.
    if (notice.id != winsizeParamId || notice.uiParam == nullptr)
        return nullptr;
    takeParamSize(notice.uiParam);
    markSizePending();
    return nullptr;
}

CError CWindowResizer::setWindowSize(double width, double height, bool immediate) {
    // Both modes overwrite the pending pair, so an older size still waiting for its tick is
    // replaced.
    const double s = uiScale();
    pendingWidth = snap(width, s);
    pendingHeight = snap(height, s);
    if (!immediate) {
        markSizePending();
        return nullptr;
    }
    isSizePending = 0;
    if (CError error = updateWindowBounds(pendingWidth, pendingHeight))
        return trail(std::move(error), kLineSetWindowSize);
    return nullptr;
}

void CWindowResizer::markSizePending() {
    // Setting the flag again while a size already waits is harmless: the next tick reads whatever
    // the pending pair holds then.
    isSizePending = 1;
    if (updateTimer != nullptr)
        CErrorPtr logged{updateTimer->resume()}; // a failure is logged; the size waits for the next request
}

CError CWindowResizer::onUpdateTimer() {
    // The timer is not paused by the tick that applies a size but by the next one that finds
    // nothing pending, so it keeps running through a series of requests.
    if (!isSizePending) {
        if (updateTimer != nullptr)
            updateTimer->pause();
        return nullptr;
    }
    // Cleared first, so a request made during the apply survives to the next tick, and a size that
    // fails is not tried again on every tick.
    isSizePending = 0;
    if (CError error = updateWindowBounds(pendingWidth, pendingHeight))
        return trail(std::move(error), kLineUpdateTimer);
    return nullptr;
}

CError CWindowResizer::updateWindowBounds(double width, double height) {
    // Nested calls report success, and the outer call's size stands.
    if (isUpdating)
        return nullptr;
    if (rootView == nullptr || rootView->area() == nullptr)
        return nullptr;
    // A side that is no number (a forged state, a broken request) keeps its
    // size: it is neither set nor written back.
    const bool hasWidth = std::isfinite(width);
    const bool hasHeight = std::isfinite(height);
    if (!hasWidth && !hasHeight)
        return nullptr;
    // Raised only after the early checks; from here each return, errors included, lowers it again.
    UpdatingGuard guard(isUpdating);
    CViewArea* area = rootView->area();
    // Taken before the area is changed; it supplies the size of a side that was not requested.
    const CAreaRect current = area->totalRect();
    // Besides the document's maximum, no window grows past the desktop: a
    // size from a forged state would otherwise ask for gigabytes of tiles.
    double widthLimit = maxWidth;
    double heightLimit = maxHeight;
    // A desktop side reported as zero or less sets no limit.
    const platform::Rect desktop = platform::windowSystem().desktopRect();
    if (desktop.width > 0)
        widthLimit = std::min(widthLimit, double(desktop.width));
    if (desktop.height > 0)
        heightLimit = std::min(heightLimit, double(desktop.height));
    // The minimum is applied last, so it wins over a smaller maximum or desktop. With limits 400
    // and 3000 and a desktop of 1920, a request for 5000 gives 1920 and one for 100 gives 400.
    const double w = hasWidth ? std::max(minWidth, std::min(widthLimit, width)) : current.width;
    const double h = hasHeight ? std::max(minHeight, std::min(heightLimit, height)) : current.height;
    // Compared in whole pixels, and both requested sides must match before the work is skipped:
    // 800.3 against 800 counts as unchanged.
    if ((!hasWidth || roundNearest(w) == roundNearest(current.width)) &&
        (!hasHeight || roundNearest(h) == roundNearest(current.height)))
        return nullptr;

    if (hasWidth)
        area->setWidth(w);
    if (hasHeight)
        area->setHeight(h);
    // The new layout must be complete before the window is told to take its bounds from it. A
    // failure gets two trail entries, the placement layer's and this class's.
    if (CError error = CViewArea::update(area)) {
        error = makeError(std::move(error), view_base_placement_sites::kReportedPath, kLineLayoutPlacement,
                          rootView->fullName(), CString::empty());
        return trail(std::move(error), kLineLayout);
    }

    const CString windowName(rootView->getAttr(CString("window")));
    if (!windowName.isEmpty()) {
        // A name that resolves to nothing, or to something other than a CWindowRenderer, skips the
        // event without an error; the size is still written back.
        if (auto* window = dynamic_cast<CWindowRenderer*>(resolvePath(windowName))) {
            CAttrList args;
            args.setInt(CString("is-winsize"), 1);
            if (CError error = window->runEvent(CString("update-window-bounds"), &args))
                return trail(trail(std::move(error), kLineWindowBoundsEvent), kLineWindowBounds);
        }
    }

    // Last, so the parameter takes a new size only after layout and window event have succeeded.
    // It receives the limited size, not the requested one.
    if (CUIParam* param = activeRegisteredUIParam(winsizeParamId)) {
        const double s = uiScale();
        double record[CUIParam::kRecordSize] = {};
        if (hasWidth) {
            // Back to unscaled units: 900 pixels at scale 1.5 are stored as 600. The value travels
            // in record[0] for both elements; the first argument of setPlainValue picks the
            // element.
            record[0] = w / s;
            param->setPlainValue(0, record, -1);
        }
        if (hasHeight) {
            record[0] = h / s;
            param->setPlainValue(1, record, -1);
        }
    }
    return nullptr;
}

} // namespace brm
