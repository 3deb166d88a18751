// CWindowRenderer: mouse dispatch (see CWindowRenderer.h).
//
// Presses, releases, moves, wheel turns and extra buttons that a window's
// procedure raises go to one view among all windows of the editor: the view
// under the pointer (found through the shared data), the view that
// intercepts the pointer, or the view that took the press. The press state
// (button, pressed view, interceptor) lives in the shared data, so a press
// that starts in one window and ends in another (a drop-down opener and its
// pop-up list) is one press. Views receive their events in view-local
// coordinates: screen point − window position − the view's total rectangle.
//
// Every reference is a full name resolved again on each use: a view that a
// handler removed counts as absent afterwards. Nothing is passed on to
// parent views; the walks over click-through and decorative views happen
// only while the target is chosen.
#include "UI/Window/CWindowRenderer.h"

#include "UI/Window/CWindowRendererSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CHIDInfo.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowSharedData.h"

namespace brm {

namespace {

using namespace window_renderer_sites;

constexpr int32_t kButtonLeft = 'L';
constexpr int32_t kButtonRight = 'R';

CError mouseTrail(const CWindowRenderer* window, CError error, int32_t line) {
    return error ? makeError(std::move(error), kReportedPath, line, window->fullName(), CString::empty()) : nullptr;
}

void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

bool objectFlag(const CObject* object, const char* name) {
    bool value = false;
    if (CAttrValue* v = object->attributes().findValue(CString(name)))
        if (!v->toBool(value))
            value = false;
    return value;
}

CView* viewNamed(const CWindowSharedData* shared, const CString& name) {
    return name.isEmpty() ? nullptr : dynamic_cast<CView*>(shared->resolvePath(name));
}

CView* parentOf(const CView* view) { return dynamic_cast<CView*>(view->parentView()); }

/// Whether `inner` lies strictly inside `outer` (its full name begins with
/// outer's followed by ".").
bool liesInside(const CObject* inner, const CObject* outer) {
    return inner != nullptr && outer != nullptr && !outer->fullName().isEmpty() && inner->isBelow(outer->fullName());
}

bool isOrInside(const CObject* inner, const CObject* outer) {
    return inner != nullptr && (inner == outer || liesInside(inner, outer));
}

/// The "window" text of the view's root view (empty without one).
CString windowText(const CView* view) {
    CViewBasePlacement* root = view->rootView();
    return root != nullptr ? CString(root->getAttr(CString("window"))) : CString();
}

/// The window object of `view`, resolved from the window `from` that handles
/// the event; null when the text is empty or names no window object.
CWindowRenderer* windowOf(const CWindowRenderer* from, const CView* view) {
    const CString path = windowText(view);
    return path.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(from->resolvePath(path));
}

/// From `view` up to the first view that is not click-through; null when
/// the chain ends.
CView* pastClickThrough(CView* view) {
    while (view != nullptr && view->isClickThrough())
        view = parentOf(view);
    return view;
}

void copyArg(CAttrList& out, const CAttrList& in, const char* name) {
    const CString key(name);
    if (CAttrValue* value = in.findValue(key))
        out.getOrAdd(key) = *value;
    else
        out.setInt(key, 0);
}

/// "x" and "y" of a screen point in `view`'s local coordinates within
/// `window`.
void setLocalPoint(CAttrList& out, const CWindowRenderer* window, const CView* view, double x, double y) {
    double left = 0.0;
    double top = 0.0;
    if (const CViewArea* area = view->area()) {
        left = area->totalRect().x;
        top = area->totalRect().y;
    }
    out.getOrAddLiteral("x").setDouble(x - window->actualX - left);
    out.getOrAddLiteral("y").setDouble(y - window->actualY - top);
}

/// The start of a press, release or move: the pointer state read from the
/// event (`in`), the window's position brought up to date (a failure
/// trailed at `line`), and the screen point.
CError readPointer(CWindowRenderer* window, CHIDInfo& hid, CAttrList& in, int32_t line, double& px, double& py) {
    hid.readMouseAttrs(in);
    if (CError error = window->updateActualPosition())
        return mouseTrail(window, std::move(error), line);
    px = in.getDouble(CString("x"));
    py = in.getDouble(CString("y"));
    return nullptr;
}

double autoClickTimeout(const CWindowRenderer* window) {
    return window->rootView != nullptr ? window->rootView->attributes().getDouble(CString("auto-click-timeout")) : 0.0;
}

/// The views a press or a release concerns. The events sent while handling
/// it may remove views: the names find them again.
struct ButtonEvent {
    CWindowSharedData* shared = nullptr;
    int32_t button = 0;
    bool isDown = false;
    double px = 0.0;
    double py = 0.0;
    CView* target = nullptr;
    CView* interceptor = nullptr;
    CView* pressed = nullptr;
    CString openerName;
    CObject* opener = nullptr;
    CView* popupRoot = nullptr;
    CString targetName;
    CString pressedName;
};

/// Capture: one press at a time; the same button going down again starts
/// the press anew, other buttons are ignored until it ends. False when the
/// event is ignored.
bool capturePress(CWindowSharedData* shared, platform::WindowHandle handle, int32_t button, bool isDown) {
    platform::WindowSystem& system = platform::windowSystem();
    if (isDown) {
        if (button == shared->pressedButton()) {
            shared->setPressedButton(CWindowSharedData::kNoButton);
            system.releaseCapture();
        }
        if (shared->pressedButton() != CWindowSharedData::kNoButton)
            return false;
        shared->setPressedButton(button);
        system.capture(handle);
    } else {
        if (button != shared->pressedButton()) {
            if (shared->pressedButton() == CWindowSharedData::kNoButton)
                shared->setInterceptView(nullptr);
            return false;
        }
        shared->setPressedButton(CWindowSharedData::kNoButton);
        system.releaseCapture();
    }
    return true;
}

/// The view the event goes to: the interceptor (or the hit view inside it
/// when it lets its children have events), else the hit view past
/// click-through views. A release ends the interception.
void chooseButtonTarget(ButtonEvent& e) {
    CWindowSharedData* shared = e.shared;
    CView* hit = shared->findViewAt(e.px, e.py, false);
    e.interceptor = viewNamed(shared, shared->interceptViewName());
    e.pressed = viewNamed(shared, shared->pressedViewName());
    e.openerName = shared->popupOpenerName();
    e.opener = e.openerName.isEmpty() ? nullptr : shared->resolvePath(e.openerName);
    e.popupRoot = shared->getPopupRootView();

    if (e.interceptor != nullptr) {
        if (e.interceptor->isInterceptingAllowChilds())
            e.target = hit == nullptr ? nullptr : isOrInside(hit, e.interceptor) ? hit : e.interceptor;
        else
            e.target = e.interceptor;
        if (!e.isDown)
            shared->setInterceptView(nullptr);
    } else {
        e.target = pastClickThrough(hit);
    }
    // Names from here on: the events sent below may remove views.
    e.targetName = e.target != nullptr ? e.target->fullName() : CString();
    e.pressedName = e.pressed != nullptr ? e.pressed->fullName() : CString();
}

/// A release: settles which view has it, cancels the press of another view,
/// and keeps an open drop-down's opener from seeing its own release (`done`).
CError settleRelease(const CWindowRenderer* window, ButtonEvent& e, bool& done) {
    CWindowSharedData* shared = e.shared;
    // A release over a child of the pressed view in its window (no pop-up
    // open) is the pressed view's own release: no cancel for it.
    if (!(e.popupRoot != nullptr && e.opener != nullptr) && liesInside(e.target, e.pressed) &&
        windowText(e.target) == windowText(e.pressed))
        e.target = e.pressed;
    // The press went elsewhere: its view hears of the cancel, except when
    // it opened the pop-up the release lands in (a drop-down's choice).
    if (e.pressed != nullptr) {
        shared->setPressedView(nullptr);
        if (e.target != e.pressed && !e.pressed->isDisabledInTree() &&
            !(static_cast<CObject*>(e.pressed) == e.opener && isOrInside(e.target, e.popupRoot))) {
            const char* cancel = e.button == kButtonLeft ? "mouse-cancel" : "mouse-cancel-r";
            if (CError error = e.pressed->runEventNoArgs(CString(cancel)))
                return mouseTrail(window, std::move(error), kLineMouseButtonCancel);
            e.target = viewNamed(shared, e.targetName);
            e.pressed = viewNamed(shared, e.pressedName);
            e.opener = e.openerName.isEmpty() ? nullptr : shared->resolvePath(e.openerName);
            e.popupRoot = shared->getPopupRootView();
        }
    }
    // The opener of an open drop-down does not see its own release.
    if (e.popupRoot != nullptr && e.opener != nullptr && e.target != nullptr &&
        static_cast<CObject*>(e.target) == e.opener && !objectFlag(e.opener, "is-drop-down-behavior-disabled"))
        done = true;
    return nullptr;
}

/// The open pop-up's part: a press on empty space or outside it closes it
/// (the latter is delivered too); a release reaches only the pressed view, or
/// a view of the pop-up the pressed view opened. `done` when the event goes
/// no further.
CError settlePopup(const CWindowRenderer* window, ButtonEvent& e, bool& done) {
    done = true;
    if (e.target == nullptr) {
        // A press on empty space closes the pop-up.
        if (e.isDown && e.interceptor == nullptr && e.popupRoot != nullptr)
            return mouseTrail(window, e.popupRoot->runEventNoArgs(CString("close-window")), kLineMouseButtonClosePopup);
        return nullptr;
    }

    const bool isPopupOpen = e.popupRoot != nullptr && e.opener != nullptr;
    if (e.isDown) {
        // A press outside the open pop-up closes it and is delivered too.
        if (isPopupOpen && !isOrInside(e.target, e.popupRoot)) {
            if (CError error = e.popupRoot->runEventNoArgs(CString("close-window")))
                return mouseTrail(window, std::move(error), kLineMouseButtonClosePopup);
            e.target = viewNamed(e.shared, e.targetName);
            if (e.target == nullptr)
                return nullptr;
        }
    } else if (!isPopupOpen) {
        // (A release over a child of the pressed view became the pressed
        // view's above.)
        if (e.target != e.pressed)
            return nullptr;
    } else {
        const bool intoPopup = isOrInside(e.target, e.popupRoot) && isOrInside(e.pressed, e.opener);
        if (e.target != e.pressed && !intoPopup)
            return nullptr;
    }
    done = false;
    return nullptr;
}

/// The event's name: press or release of the left or the right button, or
/// of an extra button (whose number and flags go into `out`).
const char* buttonEventName(const ButtonEvent& e, const CAttrList& in, CAttrList& out) {
    const char* name = nullptr;
    if (e.button == kButtonLeft)
        name = e.isDown ? "mouse-press" : "mouse-release";
    else
        name = e.isDown ? "mouse-press-r" : "mouse-release-r";
    if (in.getInt(CString("xbutton")) >= 1) {
        out.setInt(CString("xbutton"), in.getInt(CString("xbutton")));
        copyArg(out, in, "is-xbutton1");
        copyArg(out, in, "is-xbutton2");
        name = e.isDown ? "mouse-xbutton-press" : "mouse-xbutton-release";
    }
    return name;
}

/// Hover and hint follow the pointer once the view named `deliveredName`
/// (now `target`) has had its event.
CError followPointer(const CWindowRenderer* window, CWindowSharedData* shared, const CHIDInfo& hid, const CView* target,
                     const CString& deliveredName) {
    CView* under = shared->findViewAt(hid.x, hid.y, false);
    if (under != target)
        if (CError error = shared->updateHover(under))
            return mouseTrail(window, std::move(error), kLineMouseButtonHover);
    CView* hint = shared->findViewAt(hid.x, hid.y, true);
    if (hint != viewNamed(shared, deliveredName)) {
        if (CError error = shared->setHintView(hint, nullptr))
            return mouseTrail(window, std::move(error), kLineMouseButtonHover);
        if (CView* delivered = viewNamed(shared, deliveredName))
            if (CWindowRenderer* targetWindow = windowOf(window, delivered))
                targetWindow->isMouseInside = 0;
    }
    return nullptr;
}

/// Sends "mouse-move" (or "mouse-wheel" for a wheel turn, its delta as ±1)
/// to `target` of `window`, with the pressed button, the button and
/// modifier flags and the view-local point.
CError sendMoveEvent(CWindowRenderer* window, CView* target, const CAttrList& in, const CWindowSharedData* shared,
                     double px, double py) {
    logAndDrop(window->updateActualPosition());
    CAttrList out;
    out.setInt(CString("button"), shared->pressedButton());
    copyArg(out, in, "is-button-l");
    copyArg(out, in, "is-button-r");
    copyArg(out, in, "is-alt");
    copyArg(out, in, "is-ctrl");
    copyArg(out, in, "is-shift");
    setLocalPoint(out, window, target, px, py);
    const int32_t delta = in.getInt(CString("delta"));
    const char* name = "mouse-move";
    if (delta != 0) {
        out.setInt(CString("delta"), delta < 0 ? -1 : 1);
        name = "mouse-wheel";
    }
    return target->runEvent(CString(name), &out);
}

} // namespace

// --- Press and release ---------------------------------------------------------------------

CError CWindowRenderer::handleMouseButton(CAttrList* args) {
    // Without the shared data there is no press state to work with.
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr)
        return nullptr;
    CAttrList empty;
    CAttrList& in = args ? *args : empty;
    CHIDInfo& hid = shared->hidInfo();
    ButtonEvent e;
    e.shared = shared;
    e.button = in.getInt(CString("button"));
    e.isDown = in.getBool(CString("is-button-down"));
    if (CError error = readPointer(this, hid, in, kLineMouseButtonPosition, e.px, e.py))
        return error;

    if (!capturePress(shared, windowHandle, e.button, e.isDown))
        return nullptr;
    chooseButtonTarget(e);
    bool done = false;
    if (!e.isDown)
        if (CError error = settleRelease(this, e, done); error != nullptr || done)
            return error;
    if (CError error = settlePopup(this, e, done); error != nullptr || done)
        return error;

    // Input to a blocked window is dropped.
    CWindowRenderer* window = windowOf(this, e.target);
    if (window == nullptr || objectFlag(window, "is-blocked"))
        return nullptr;
    logAndDrop(window->updateActualPosition());

    CAttrList out;
    setLocalPoint(out, window, e.target, e.px, e.py);
    copyArg(out, in, "is-alt");
    copyArg(out, in, "is-ctrl");
    copyArg(out, in, "is-shift");

    if (e.isDown) {
        shared->setPressedView(e.target);
        const bool takesFocus = e.button == kButtonLeft || (e.button == kButtonRight && !e.target->isTextView());
        if (takesFocus && !isHelperWindow) {
            if (CError error = shared->setKeyFocus(this, e.target, false))
                return mouseTrail(this, std::move(error), kLineMouseButtonFocus);
            shared->setLastPressedWindow(this);
            // The focus change may have removed the target.
            e.target = viewNamed(shared, e.targetName);
            if (e.target == nullptr)
                return nullptr;
        }
        if (e.target->isIntercepting())
            shared->setInterceptView(e.target);
        copyArg(out, in, "is-double-click");
    }
    const char* name = buttonEventName(e, in, out);

    CView* target = e.target;
    if (target->isDisabledInTree())
        return nullptr;
    const CString deliveredName(target->fullName());
    if (CError error = target->runEvent(CString(name), &out))
        return mouseTrail(this, std::move(error), kLineMouseButtonSend);
    target = viewNamed(shared, deliveredName);
    if (target != nullptr)
        if (CError error = target->updateArea())
            return mouseTrail(this, std::move(error), kLineMouseButtonLayout);
    return followPointer(this, shared, hid, target, deliveredName);
}

CError CWindowRenderer::handleMouseXButton(CAttrList* args) { return handleMouseButton(args); }

// --- Move and wheel ------------------------------------------------------------------------

CError CWindowRenderer::handleMouseMove(CAttrList* args) {
    // The move a cursor warp caused: dropped whole, pointer position included.
    if (skipNextMouseMove()) {
        setSkipNextMouseMove(false);
        return nullptr;
    }
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr)
        return nullptr;
    CAttrList empty;
    CAttrList& in = args ? *args : empty;
    CHIDInfo& hid = shared->hidInfo();
    double px = 0.0;
    double py = 0.0;
    if (CError error = readPointer(this, hid, in, kLineMouseMovePosition, px, py))
        return error;

    CView* target = shared->findViewAt(px, py, false);
    CView* hint = shared->findViewAt(px, py, true);
    if (CView* interceptor = viewNamed(shared, shared->interceptViewName())) {
        const bool keepsTarget =
            interceptor->isInterceptingAllowChilds() && (target == nullptr || isOrInside(target, interceptor));
        if (!keepsTarget) {
            target = interceptor;
            // A drag with the cursor hidden keeps its own hint.
            if (!hid.cursorShown)
                hint = interceptor;
        }
    }
    if (target == nullptr)
        return handleMouseExit();
    while (target != nullptr && target->isDecorative())
        target = parentOf(target);
    if (target == nullptr)
        return nullptr;

    CWindowRenderer* window = windowOf(this, target);
    if (window != nullptr && objectFlag(window, "is-blocked"))
        return nullptr;
    const CString targetName(target->fullName());
    const CString hintName(hint != nullptr ? hint->fullName() : CString());

    // Over another window than an open pop-up's (and not over its opener),
    // the hover follows at once.
    CWindowRenderer* popup = shared->getPopupWindow();
    const CString& openerName = shared->popupOpenerName();
    CObject* opener = openerName.isEmpty() ? nullptr : shared->resolvePath(openerName);
    if (popup != nullptr && popup != window && opener != nullptr && !isOrInside(target, opener)) {
        if (CError error = shared->updateHover(target))
            return mouseTrail(this, std::move(error), kLineMouseMoveHover);
        if (CError error = shared->setHintView(viewNamed(shared, hintName), nullptr))
            return mouseTrail(this, std::move(error), kLineMouseMoveHover);
        target = viewNamed(shared, targetName);
        if (target == nullptr)
            return nullptr;
        window = windowOf(this, target);
    }
    if (window == nullptr)
        return nullptr;
    window->isMouseInside = 1;

    if (!target->isDisabledInTree())
        if (CError error = sendMoveEvent(window, target, in, shared, px, py))
            return mouseTrail(this, std::move(error), kLineMouseMoveSend);

    if (CError error = shared->updateHover(viewNamed(shared, targetName)))
        return mouseTrail(this, std::move(error), kLineMouseMoveHover);
    if (CError error = shared->setHintView(viewNamed(shared, hintName), nullptr))
        return mouseTrail(this, std::move(error), kLineMouseMoveHover);
    return nullptr;
}

CError CWindowRenderer::handleMouseWheel(CAttrList* args) { return handleMouseMove(args); }

bool CWindowRenderer::showsHoverOrHint(CWindowSharedData* shared) const {
    const CPtrArray<CString>& hovered = shared->hoverNames();
    if (hovered.count() > 0)
        if (const CView* view = viewNamed(shared, *hovered[0]))
            if (windowOf(this, view) == this)
                return true;
    const CView* hint = viewNamed(shared, shared->hintViewName());
    return hint != nullptr && windowOf(this, hint) == this;
}

CError CWindowRenderer::handleMouseExit() {
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr)
        return nullptr;
    if (objectFlag(this, "is-blocked") || viewNamed(shared, shared->interceptViewName()) != nullptr)
        return nullptr;
    // A release may have marked the pointer outside while the hover and the
    // hint still show views of this window: the leave clears those too.
    if (!isMouseInside && !showsHoverOrHint(shared))
        return nullptr;
    isMouseInside = 0;
    if (CError error = shared->updateHover(nullptr))
        return mouseTrail(this, std::move(error), kLineMouseExit);
    if (CError error = shared->setHintView(nullptr, this))
        return mouseTrail(this, std::move(error), kLineMouseExit);
    return nullptr;
}

// --- Auto-click ----------------------------------------------------------------------------

CError CWindowRenderer::handleAutoClickTimer() {
    const double now = uiTime();
    const double timeout = autoClickTimeout(this);
    // Below 1.0 the repeat is not armed: the first tick arms it.
    if (nextAutoClickTime < 1.0) {
        nextAutoClickTime = now + timeout;
        return nullptr;
    }
    if (nextAutoClickTime > now)
        return nullptr;
    nextAutoClickTime = now + timeout;
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr)
        return nullptr;
    const CHIDInfo& hid = shared->hidInfo();
    CView* view = pastClickThrough(shared->findViewAt(hid.x, hid.y, false));
    if (view == nullptr || !view->isTextView() || view->isDisabledInTree() || windowOf(this, view) != this ||
        objectFlag(this, "is-blocked"))
        return nullptr;
    logAndDrop(updateActualPosition());
    CAttrList out;
    setLocalPoint(out, this, view, hid.x, hid.y);
    return mouseTrail(this, view->runEvent(CString("auto-click"), &out), kLineAutoClick);
}

CError CWindowRenderer::resetAutoClick() {
    nextAutoClickTime = uiTime() + autoClickTimeout(this);
    return nullptr;
}

// --- Handler entries -----------------------------------------------------------------------

CError CWindowRenderer::onMouseButton(CAttrList* args) { return handleMouseButton(args); }
CError CWindowRenderer::onMouseXButton(CAttrList* args) { return handleMouseXButton(args); }
CError CWindowRenderer::onMouseMove(CAttrList* args) { return handleMouseMove(args); }
CError CWindowRenderer::onMouseWheel(CAttrList* args) { return handleMouseWheel(args); }
CError CWindowRenderer::onMouseExit() { return handleMouseExit(); }
CError CWindowRenderer::onAutoClickTimer() { return handleAutoClickTimer(); }
CError CWindowRenderer::onResetAutoClick() { return resetAutoClick(); }

} // namespace brm
