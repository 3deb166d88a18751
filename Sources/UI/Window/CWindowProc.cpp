// The window procedures of the editor's two window classes and the host's
// idle and wheel entries (see CWindowProc.h).
#include "UI/Window/CWindowProc.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"
#include "Platform/FpuGuard.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Window/CUIEventBridge.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include <atomic>
#include <climits>
#include <cmath>

namespace brm {

namespace {

// Every error wrapped by trail below carries this path and one of the numbers that follow. The
// numbers are fixed arguments of makeError and not positions in this source, so moving code does
// not change what is reported. Activation and deactivation share kLineActivate; the wheel message
// and the host's wheel share kLineMouseWheel.
constexpr const char* kReportedPath = "Sources/UI/CWindowProc";
constexpr int32_t kLineActivate = 134;
constexpr int32_t kLineAppDeactivate = 143;
constexpr int32_t kLineCloseRequest = 147;
constexpr int32_t kLineFocusLost = 152;
constexpr int32_t kLinePaint = 171;
constexpr int32_t kLineMouseMove = 181;
constexpr int32_t kLineMouseButton = 216;
constexpr int32_t kLineMouseWheel = 224;
constexpr int32_t kLineMouseLeave = 228;
constexpr int32_t kLineKey = 271;

// Starts at 1, so clicks take the focus until setClickTakesFocus says otherwise. Relaxed ordering
// is enough because the flag stands alone: no other data is published through it, and a reader
// needs only a whole value.
std::atomic<uint8_t> s_clickTakesFocus{1};
} // namespace

void CWindowProc::setClickTakesFocus(bool takesFocus) {
    s_clickTakesFocus.store(takesFocus ? 1 : 0, std::memory_order_relaxed);
}

bool CWindowProc::clickTakesFocus() { return s_clickTakesFocus.load(std::memory_order_relaxed) != 0; }

namespace {

using platform::MouseButton;

// A virtualKey of 0 marks the end of the table and a code of 0 means "no code", so neither value
// can be used for a real entry.
struct KeyWithoutCharacter {
    uint32_t virtualKey;
    int32_t code;
};

// Searched in this order; ended by a zero pair.
constexpr KeyWithoutCharacter kKeysWithoutCharacter[] = {
    {platform::kKeyInsert, CWindowProc::kKeyCodeInsert}, {platform::kKeyDelete, CWindowProc::kKeyCodeDelete},
    {platform::kKeyHome, CWindowProc::kKeyCodeHome},     {platform::kKeyEnd, CWindowProc::kKeyCodeEnd},
    {platform::kKeyPageUp, CWindowProc::kKeyCodePageUp}, {platform::kKeyPageDown, CWindowProc::kKeyCodePageDown},
    {platform::kKeyLeft, CWindowProc::kKeyCodeLeft},     {platform::kKeyRight, CWindowProc::kKeyCodeRight},
    {platform::kKeyUp, CWindowProc::kKeyCodeUp},         {platform::kKeyDown, CWindowProc::kKeyCodeDown},
    {platform::kKeyAlt, CWindowProc::kKeyCodeAlt},       {platform::kKeyControl, CWindowProc::kKeyCodeControl},
    {platform::kKeyShift, CWindowProc::kKeyCodeShift},   {0, 0},
};

// Ends the error chain at the native boundary: a window procedure and the host entries have no way
// to return a CError, so what reaches here goes no further.
void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// A null error passes through as null, so callers can wrap the result of runEvent directly without
// testing it first.
CError trail(CError error, int32_t line) {
    return error ? makeError(std::move(error), kReportedPath, line, CString::empty(), CString::empty()) : nullptr;
}

// The attribute is written for false too, so a handler finds 0 for a button or key that is up
// rather than a missing name.
void setFlag(CAttrList& args, const char* name, bool value) { args.getOrAddLiteral(name).setInt(value ? 1 : 0); }

/// The held buttons and Ctrl and Shift from the message, Alt from the keys.
void setPointerFlags(CAttrList& args, uint32_t state, bool isAlt) {
    setFlag(args, "is-button-l", (state & platform::kStateLeft) != 0);
    setFlag(args, "is-button-r", (state & platform::kStateRight) != 0);
    setFlag(args, "is-alt", isAlt);
    setFlag(args, "is-ctrl", (state & platform::kStateControl) != 0);
    setFlag(args, "is-shift", (state & platform::kStateShift) != 0);
}

/// The client point as a screen point (the rectangle read as it is; a
/// failed read leaves it at 0, 0).
void setScreenPoint(CAttrList& args, platform::WindowHandle window, int32_t clientX, int32_t clientY) {
    platform::Rect rect;
    platform::windowSystem().windowRect(window, rect);
    // The sum is formed in 64 bits because overflow of a signed 32-bit addition is undefined.
    // Coordinates may be negative: a window whose left edge is at -1200, clicked at client x 300,
    // gives -900.
    args.getOrAddLiteral("x").setInt(int32_t(int64_t(rect.x) + clientX));
    args.getOrAddLiteral("y").setInt(int32_t(int64_t(rect.y) + clientY));
}

// Turns a view side into a pixel count for the clip rectangle; 799.6 becomes 800.
int32_t roundedSide(double v) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // as 0 together with zero and negative sides.
    if (!(v > 0.0))
        return 0;
    // Tested before the cast, since converting a double outside the range of int32_t is undefined.
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(roundNearest(v));
}

/// Whether the window of that name (resolved from `from`) is a helper window.
bool isHelper(const CWindowRenderer* window) { return window != nullptr && window->isHelperWindow != 0; }

/// Whether the focus moving to `gaining` stays inside the editor's helper
/// windows: the last pressed window is a helper, or the first window owning
/// `gaining` is.
bool focusStaysWithHelper(CWindowRenderer* target, CWindowSharedData* shared, platform::WindowHandle gaining) {
    if (isHelper(shared->getLastPressedWindow()))
        return true;
    // The names are resolved starting at `target`. A name that resolves to nothing, or to an
    // object of another class, gives null from the cast and is passed over.
    const CPtrArray<CString>& names = shared->windowNames();
    for (int32_t i = 0; i < names.count(); ++i) {
        auto* window = dynamic_cast<CWindowRenderer*>(target->resolvePath(*names[i]));
        // The first match decides: a known window that is not a helper ends the search with false,
        // without looking at the remaining names.
        if (window != nullptr && window->ownerHandle == gaining)
            return isHelper(window);
    }
    // No listed window owns the gaining handle, as when another application takes the focus, so
    // the caller goes on to raise "focus-lost".
    return false;
}

} // namespace

// The 0 returned for an unlisted key makes sendKeys drop the message, so such a key raises no
// event at all.
int32_t CWindowProc::keyCodeWithoutCharacter(uint32_t virtualKey) {
    for (const KeyWithoutCharacter* k = kKeysWithoutCharacter; k->virtualKey != 0; ++k)
        if (k->virtualKey == virtualKey)
            return k->code;
    return 0;
}

int64_t CWindowProc::uiWindowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam) {
    // Declared before anything else so that its scope covers every return below, the default
    // procedure's included.
    platform::FpuGuard guard;
    auto* target = static_cast<CWindowRenderer*>(platform::windowSystem().userData(window));
    // Without a window object in the user data there is nothing to translate for, so the system's
    // default handling answers the message.
    if (target == nullptr)
        return platform::defaultWindowProcedure(window, message, wParam, lParam);
    // Input and activation may change what the window shows: a render timer
    // at rest starts again (paint only shows what is drawn).
    if (message != platform::kMessagePaint)
        target->wakeRender();
    // Stays 0 for each message that is translated into an event; handleMessage writes it only when
    // it passes a message to the default procedure.
    int64_t result = 0;
    // `target` is not used after this call, because a handler may have closed the window in the
    // meantime. A failed event is logged and does not change the number returned to the system.
    logAndDrop(handleMessage(window, message, wParam, lParam, target, &result));
    return result;
}

int64_t CWindowProc::bridgeWindowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam,
                                      uint64_t lParam) {
    platform::FpuGuard guard;
    auto* bridge = static_cast<CUIEventBridge*>(platform::windowUserData(window));
    // Only the one bridge message is handled here. Messages that come while no bridge is attached,
    // and those of another kind, get the default handling.
    if (bridge == nullptr || message != CUIEventBridge::kMessageBridgedEvent)
        return platform::defaultWindowProcedure(window, message, wParam, lParam);
    // Only the low 32 bits of lParam are handed on; the upper half is cut off by the cast.
    logAndDrop(bridge->dispatchQueued(uint32_t(lParam)));
    return 0;
}

namespace {

// "paint" for the update rectangle, with the message's surface lent to the
// window for the event.
CError paintWindow(CWindowRenderer* target, const platform::PaintMessage& paint) {
    // With no area to redraw or no surface to draw on, the message counts as done and no "paint"
    // is raised.
    if (paint.update.isEmpty() || paint.surface == nullptr)
        return nullptr;
    CAttrList args;
    double width = 0.0;
    double height = 0.0;
    target->getRootViewSize(width, height);
    // The clip covers the whole root view from 0, 0, while the arguments below describe just the
    // update rectangle. Drawing therefore stays inside the view even where the native window is
    // larger.
    paint.surface->setClip(platform::Rect{0, 0, roundedSide(width), roundedSide(height)});
    args.getOrAddLiteral("x").setInt(paint.update.x);
    args.getOrAddLiteral("y").setInt(paint.update.y);
    args.getOrAddLiteral("width").setInt(paint.update.width);
    args.getOrAddLiteral("height").setInt(paint.update.height);
    // The surface is the message's: it is ended (forgotten) whether the
    // event succeeds or fails.
    target->paintDC = paint.surface;
    // The error is held rather than returned at once, so that paintDC is cleared first. This also
    // means the window object has to outlive its own "paint" event.
    CError error = target->runEvent(CString("paint"), &args);
    target->paintDC = nullptr;
    return trail(std::move(error), kLinePaint);
}

// "mouse-xbutton" for the extra buttons, "mouse-button" for the others.
CError pressButton(platform::WindowHandle window, uint32_t message, const platform::MouseMessage& mouse,
                   CWindowRenderer* target) {
    platform::WindowSystem& system = platform::windowSystem();
    CAttrList args;
    // A double click counts as a press: its event has both "is-button-down" and "is-double-click"
    // at 1. Only the button-up message gives 0.
    const bool isDown = message != platform::kMessageButtonUp;
    const bool isDouble = message == platform::kMessageDoubleClick;
    setScreenPoint(args, window, mouse.x, mouse.y);
    // Extra buttons leave the function inside this branch. Their event has no "is-alt",
    // "is-button-l" or "is-button-r", and pressing them does not move the keyboard focus.
    if (mouse.button == MouseButton::X1 || mouse.button == MouseButton::X2) {
        // The program's extra button 1 is the layer's X2 and its extra
        // button 2 the layer's X1, in all three arguments alike.
        setFlag(args, "is-button-down", isDown);
        setFlag(args, "is-ctrl", (mouse.state & platform::kStateControl) != 0);
        setFlag(args, "is-shift", (mouse.state & platform::kStateShift) != 0);
        setFlag(args, "is-xbutton1", (mouse.state & platform::kStateX2) != 0);
        setFlag(args, "is-xbutton2", (mouse.state & platform::kStateX1) != 0);
        // With the layer's X1 pressed and its state bit set, the handler sees "xbutton" 2,
        // "is-xbutton2" 1 and "is-xbutton1" 0.
        args.getOrAddLiteral("xbutton").setInt(mouse.button == MouseButton::X1 ? 2 : 1);
        args.getOrAddLiteral("button").setInt('X');
        setFlag(args, "is-double-click", isDouble);
        return trail(target->runEvent(CString("mouse-xbutton"), &args), kLineMouseButton);
    }
    int32_t button = 0;
    switch (mouse.button) {
    case MouseButton::Left:
        button = 'L';
        break;
    case MouseButton::Right:
        button = 'R';
        break;
    case MouseButton::Middle:
        button = 'M';
        break;
    default:
        return nullptr; // a button message without a button
    }
    setPointerFlags(args, mouse.state, system.keyState(platform::kKeyAlt));
    args.getOrAddLiteral("button").setInt(button);
    setFlag(args, "is-button-down", isDown);
    setFlag(args, "is-double-click", isDouble);
    // The focus is set before the event is raised, since the handler may destroy the native window
    // and its handle could not be used afterwards. Releases leave the focus where it is.
    if (isDown && CWindowProc::clickTakesFocus())
        system.setFocus(target->windowHandle);
    return trail(target->runEvent(CString("mouse-button"), &args), kLineMouseButton);
}

// The key code of one character unit: the control characters with keys of
// their own get those keys' codes, Ctrl+letter its letter.
int32_t keyCodeOfUnit(char16_t unit, bool isCtrl) {
    int32_t code = int32_t(unit);
    // These four cases come before the Ctrl rule, so unit 8 gives the Backspace code even while
    // Ctrl is held, and 9, 13 and 27 likewise keep their own keys.
    switch (code) {
    case 8:
        return CWindowProc::kKeyCodeBackspace;
    case 9:
        return CWindowProc::kKeyCodeTab;
    case 13:
        return CWindowProc::kKeyCodeEnter;
    case 27:
        return CWindowProc::kKeyCodeEscape;
    default:
        // With Ctrl held, letters arrive as the control characters 1 to 26; adding 0x40 gives the
        // capital letter. Ctrl+A is 1 and becomes 0x41, 'A'; Ctrl+Z is 26 and becomes 0x5A, 'Z'.
        // Without Ctrl the unit is returned unchanged.
        if (isCtrl && code >= 1 && code <= 26)
            code += 0x40;
        return code;
    }
}

// One "key-press" or "key-release" per character unit of the message (or one
// for a key without a character); the first failure ends the run.
CError sendKeys(uint32_t message, uint64_t wParam, const platform::KeyMessage& key, CWindowRenderer* target) {
    platform::WindowSystem& system = platform::windowSystem();
    // A dead key only prepares the accent of a following character, so it raises nothing by
    // itself.
    if (key.isDeadKey)
        return nullptr;
    char16_t units[platform::KeyMessage::kMaxUnits] = {};
    // The count is capped at the size of `units`, which keeps the copy below inside the array;
    // characters beyond the cap are dropped.
    uint32_t count = key.count < platform::KeyMessage::kMaxUnits ? key.count : platform::KeyMessage::kMaxUnits;
    int32_t tableCode = 0;
    if (count == 0) {
        tableCode = CWindowProc::keyCodeWithoutCharacter(uint32_t(wParam));
        if (tableCode == 0)
            return nullptr;
        // A key without a character still needs one pass through the event loop, where tableCode
        // takes the place of a character unit.
        count = 1;
    } else {
        // The text is copied before the first event, so the loop below does not go back to the
        // message's own data once handlers have run.
        for (uint32_t i = 0; i < count; ++i)
            units[i] = key.text[i];
    }
    // The three modifier keys are read once, so all events raised for one message report the same
    // state, however long a handler takes.
    const bool isAlt = system.keyState(platform::kKeyAlt);
    const bool isCtrl = system.keyState(platform::kKeyControl);
    const bool isShift = system.keyState(platform::kKeyShift);
    const CString name(message == platform::kMessageKeyDown ? "key-press" : "key-release");
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t code = tableCode != 0 ? tableCode : keyCodeOfUnit(units[i], isCtrl);
        // Each unit gets a list of its own, so nothing a handler leaves in the arguments carries
        // over to the next event.
        CAttrList keyArgs;
        setFlag(keyArgs, "is-alt", isAlt);
        setFlag(keyArgs, "is-ctrl", isCtrl);
        setFlag(keyArgs, "is-shift", isShift);
        keyArgs.getOrAddLiteral("keycode").setInt(code);
        // `target` is used again for the next unit, so it has to stay alive across the whole run.
        if (CError error = target->runEvent(name, &keyArgs))
            return trail(std::move(error), kLineKey);
    }
    return nullptr;
}

} // namespace

CError CWindowProc::handleMessage(platform::WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam,
                                  CWindowRenderer* target, int64_t* result) {
    platform::WindowSystem& system = platform::windowSystem();
    CAttrList args;
    switch (message) {
    case platform::kMessageActivate:
        return trail(target->runEventNoArgs(CString("activate-window")), kLineActivate);
    case platform::kMessageDeactivate:
        return trail(target->runEventNoArgs(CString("deactivate-window")), kLineActivate);
    case platform::kMessageAppDeactivate: {
        // The pop-up goes when the application loses the activation; without
        // shared data there is no pop-up to close.
        CWindowSharedData* shared = target->sharedData.get();
        // The event goes to the pop-up's own window object, which need not be the window that
        // received the message.
        CWindowRenderer* popup = shared ? shared->getPopupWindow() : nullptr;
        if (popup != nullptr)
            return trail(popup->runEventNoArgs(CString("close-window")), kLineAppDeactivate);
        return nullptr;
    }
    case platform::kMessageCloseRequest:
        // A window beside the main window closes itself, as its own close
        // button does; the main window's close is the application's.
        if (!target->isMainWindow)
            return trail(target->runEventNoArgs(CString("close-window")), kLineCloseRequest);
        return trail(target->runEventNoArgs(CString("close-app")), kLineCloseRequest);
    case platform::kMessageFocusLost: {
        CWindowSharedData* shared = target->sharedData.get();
        // wParam is read as the handle of the window gaining the focus. While the focus stays with
        // a helper window, "focus-lost" is withheld and the message counts as handled.
        if (shared != nullptr && focusStaysWithHelper(target, shared, platform::WindowHandle(wParam)))
            return nullptr;
        return trail(target->runEventNoArgs(CString("focus-lost")), kLineFocusLost);
    }
    case platform::kMessagePaint:
        return paintWindow(target, platform::paintMessage(lParam));
    case platform::kMessageMouseMove: {
        const platform::MouseMessage& mouse = platform::mouseMessage(lParam);
        // Leave tracking is asked for once per stay of the pointer. The flag stops later moves
        // from asking again until the leave message clears it.
        if (!target->isTrackingMouse) {
            target->isTrackingMouse = 1;
            system.trackLeave(window);
        }
        setScreenPoint(args, window, mouse.x, mouse.y);
        setPointerFlags(args, mouse.state, system.keyState(platform::kKeyAlt));
        return trail(target->runEvent(CString("mouse-move"), &args), kLineMouseMove);
    }
    case platform::kMessageButtonDown:
    case platform::kMessageButtonUp:
    case platform::kMessageDoubleClick:
        return pressButton(window, message, platform::mouseMessage(lParam), target);
    case platform::kMessageMouseWheel: {
        const platform::MouseMessage& mouse = platform::mouseMessage(lParam);
        // Only the direction survives: a distance of 360 gives 1 just as 120 does, and -40 gives
        // -1.
        args.getOrAddLiteral("delta").setInt(mouse.wheelDistance > 0 ? 1 : -1);
        args.getOrAddLiteral("x").setInt(mouse.x);
        args.getOrAddLiteral("y").setInt(mouse.y);
        setPointerFlags(args, mouse.state, system.keyState(platform::kKeyAlt));
        return trail(target->runEvent(CString("mouse-wheel"), &args), kLineMouseWheel);
    }
    case platform::kMessageMouseLeave:
        // Cleared before the event is raised, so the next move over the window asks for leave
        // tracking again even if the "mouse-exit" handler fails.
        target->isTrackingMouse = 0;
        return trail(target->runEventNoArgs(CString("mouse-exit")), kLineMouseLeave);
    case platform::kMessageKeyDown:
    case platform::kMessageKeyUp:
        return sendKeys(message, wParam, platform::keyMessage(lParam), target);
    default:
        *result = platform::defaultWindowProcedure(window, message, wParam, lParam);
        return nullptr;
    }
}

int32_t CWindow::handleHostWheel(CWindowRenderer* window, bool negative) {
    if (window == nullptr || window->windowHandle == 0)
        return 0;
    platform::FpuGuard guard;
    CWindowSharedData* shared = window->sharedData.get();
    // The window exists, so the host still gets 1, but without shared data there is no recorded
    // pointer and no event is raised.
    if (shared == nullptr)
        return 1;
    window->wakeRender();
    CHIDInfo& hid = shared->hidInfo();
    hid.snapshot(false, false);
    CAttrList args;
    args.getOrAddLiteral("delta").setInt(negative ? -1 : 1);
    // The position is stored as a double here and as an integer by the wheel message above, so a
    // "mouse-wheel" handler has to accept both kinds.
    args.getOrAddLiteral("x").setDouble(hid.x);
    args.getOrAddLiteral("y").setDouble(hid.y);
    setFlag(args, "is-button-l", hid.isButtonL);
    setFlag(args, "is-button-r", hid.isButtonR);
    setFlag(args, "is-alt", hid.isAlt);
    setFlag(args, "is-ctrl", hid.isCtrl);
    setFlag(args, "is-shift", hid.isShift);
    // A failing handler is logged only; the host gets 1 all the same.
    logAndDrop(trail(window->runEvent(CString("mouse-wheel"), &args), kLineMouseWheel));
    return 1;
}

void CWindow::handleHostIdle(CWindowRenderer* window) {
    // The null test has to stand first, as the others read the object. Both flags are set by
    // CWindowRenderer::init, so an idle call before that step, or for a secondary window, does
    // nothing.
    if (window == nullptr || window->windowHandle == 0 || !window->isPluginVst || !window->isMainWindow)
        return;
    platform::FpuGuard guard;
    CGlobalSettings* settings = window->globalSettings.get();
    if (settings == nullptr || !settings->builtinRefresh())
        return;
    logAndDrop(window->renderIfNeeded());
}

} // namespace brm
