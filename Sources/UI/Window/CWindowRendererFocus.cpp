// CWindowRenderer: keyboard, focus and activation (see CWindowRenderer.h).
//
// Key events come from the window procedure, one per character; the Alt,
// Ctrl and Shift flags go into the shared input record even when the window
// is blocked by a modal window, and the key itself goes to the focus view
// only (never on to its parents). The keyboard focus lives in the shared
// data; the window asks it to move or to be given up.
#include "UI/Window/CWindowRenderer.h"

#include "UI/Window/CWindowRendererSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CHIDInfo.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowProc.h"
#include "UI/Window/CWindowSharedData.h"

namespace brm {

namespace {

using namespace window_renderer_sites;

CError focusTrail(const CWindowRenderer* window, CError error, int32_t line) {
    return error ? makeError(std::move(error), kReportedPath, line, window->fullName(), CString::empty()) : nullptr;
}

bool ownFlag(const CWindowRenderer* window, const char* name) {
    bool value = false;
    if (CAttrValue* v = window->attributes().findValue(CString(name)))
        if (!v->toBool(value))
            value = false;
    return value;
}

/// The code a key event carries on after the editing shortcuts are mapped;
/// 0 for one that is sent nowhere.
int32_t mappedKeyCode(int32_t code, bool isCtrl, bool isShift) {
    if (isCtrl) {
        switch (code) {
        case 'A':
        case 'a':
            code = CWindowRenderer::kKeyCodeSelectAll;
            break;
        case 'X':
        case 'x':
            code = CWindowRenderer::kKeyCodeCut;
            break;
        case 'C':
        case 'c':
            code = CWindowRenderer::kKeyCodeCopy;
            break;
        case 'V':
        case 'v':
            code = CWindowRenderer::kKeyCodePaste;
            break;
        case 'Z':
        case 'z':
            code = CWindowRenderer::kKeyCodeUndo;
            break;
        case 'Y':
        case 'y':
            code = CWindowRenderer::kKeyCodeRedo;
            break;
        case CWindowProc::kKeyCodeInsert:
            code = CWindowRenderer::kKeyCodeCopy;
            break;
        default:
            code = 0;
            break;
        }
    }
    if (isShift) {
        if (code == CWindowProc::kKeyCodeInsert)
            code = CWindowRenderer::kKeyCodePaste;
        else if (code == CWindowRenderer::kKeyCodeUndo)
            code = CWindowRenderer::kKeyCodeRedo;
    }
    if (code == 0x7F0F || code == 0x7F10)
        return 0;
    return code;
}

/// A top-level window of its own beside the main window: it takes the keys
/// while it is active, and Escape closes it.
bool isSecondaryTopLevel(const CWindowRenderer* window) {
    return !window->isMainWindow && !window->isChildWindow && window->windowHandle != 0;
}

CError keyEvent(CWindowRenderer* window, CAttrList* args, bool press, int32_t line) {
    // Without shared data there is neither modifier state nor a focus view.
    CWindowSharedData* shared = window->sharedData.get();
    if (shared == nullptr)
        return nullptr;
    CAttrList empty;
    CAttrList& list = args ? *args : empty;
    shared->hidInfo().readModifierAttrs(list);
    if (ownFlag(window, "is-blocked"))
        return nullptr;
    // Escape closes a secondary window, unless a view of it has the keys
    // (an edit box takes its own Escape).
    if (press && list.getInt(CString("keycode")) == CWindowProc::kKeyCodeEscape && isSecondaryTopLevel(window) &&
        (shared->focusViewName().isEmpty() || !(shared->focusWindowName() == window->fullName())))
        return focusTrail(window, window->runEventNoArgs(CString("close-window")), line);
    return focusTrail(window, window->dispatchKey(&list, press), line);
}

} // namespace

CError CWindowRenderer::dispatchKey(CAttrList* args, bool press) {
    CAttrList empty;
    const CAttrList& list = args ? *args : empty;
    const bool isAlt = list.getBool(CString("is-alt"));
    const bool isCtrl = list.getBool(CString("is-ctrl"));
    const bool isShift = list.getBool(CString("is-shift"));
    const int32_t code = mappedKeyCode(list.getInt(CString("keycode")), isCtrl, isShift);
    if (code == 0)
        return nullptr;
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr || shared->focusViewName().isEmpty())
        return nullptr;
    auto* view = dynamic_cast<CView*>(resolvePath(shared->focusViewName()));
    if (view == nullptr || view->isDisabledInTree())
        return nullptr;
    CAttrList out;
    out.getOrAddLiteral("is-alt").setInt(isAlt ? 1 : 0);
    out.getOrAddLiteral("is-ctrl").setInt(isCtrl ? 1 : 0);
    out.getOrAddLiteral("is-shift").setInt(isShift ? 1 : 0);
    out.getOrAddLiteral("keycode").setInt(code);
    return focusTrail(this, view->runEvent(CString(press ? "key-press" : "key-release"), &out), kLineDispatchKey);
}

CError CWindowRenderer::onKeyPress(CAttrList* args) { return keyEvent(this, args, true, kLineKeyEvent); }

CError CWindowRenderer::onKeyRelease(CAttrList* args) { return keyEvent(this, args, false, kLineKeyEvent); }

CError CWindowRenderer::onChangeKeyFocus(CAttrList* args) {
    CAttrList empty;
    const CAttrList& list = args ? *args : empty;
    CView* view = nullptr;
    const CString& name = list.getText(CString("key-focus-view"));
    if (!name.isEmpty())
        view = dynamic_cast<CView*>(resolvePath(name));
    const bool isTab = list.getBool(CString("is-tab"));
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr)
        return nullptr;
    return focusTrail(this, shared->setKeyFocus(this, view, isTab), kLineChangeKeyFocus);
}

CError CWindowRenderer::onFocusLost() {
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr)
        return nullptr;
    if (uiTime() > focusLostGuardTime)
        if (CError error = shared->setKeyFocus(nullptr, nullptr, false))
            return focusTrail(this, std::move(error), kLineFocusLostBlur);
    if (shared->getPopupRootView() == nullptr && !CHIDInfo::isKeyboardHookInstalled(keyboardHookRecord()))
        return focusTrail(this, runEventNoArgs(CString("mouse-button-reset")), kLineFocusLostReset);
    return nullptr;
}

CError CWindowRenderer::onActivateWindow() {
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr)
        return nullptr;
    // A secondary window that becomes active takes the keys (Escape among
    // them) unless a view already holds them.
    if (isSecondaryTopLevel(this) && !CHIDInfo::isKeyboardHookInstalled(keyboardHookRecord()))
        CHIDInfo::installKeyboardHook(keyboardHookRecord(), windowHandle);
    CView* popupRoot = shared->getPopupRootView();
    CWindowRenderer* popup = shared->getPopupWindow();
    auto* root = dynamic_cast<CView*>(resolvePath(CString("^")));
    if (popupRoot == nullptr || popup == nullptr || root == nullptr)
        return nullptr;
    if (root != popupRoot && !root->isBelow(popupRoot->fullName()))
        return nullptr;
    return focusTrail(this, popup->setAttrInt(CString("popup-deactivated"), 0, true), kLineActivateWindow);
}

CError CWindowRenderer::onDeactivateWindow() {
    // The keys it took when it became active go back (a hook of another
    // window stays).
    if (isSecondaryTopLevel(this))
        CHIDInfo::removeKeyboardHook(keyboardHookRecord(), windowHandle);
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr || shared->getPopupWindow() != this)
        return nullptr;
    return focusTrail(this, setAttrInt(CString("popup-deactivated"), 1, true), kLineDeactivateWindow);
}

CError CWindowRenderer::onDeactivateTimer() {
    if (!ownFlag(this, "popup-deactivated"))
        return nullptr;
    return focusTrail(this, runEventNoArgs(CString("close-window")), kLineDeactivateTimer);
}

} // namespace brm
