#include "UI/View/CViewBaseCtlEvents.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CViewHandlerEntries.h"

namespace brm {

CViewBaseCtlEvents::CViewBaseCtlEvents() = default;

CViewBaseCtlEvents::~CViewBaseCtlEvents() = default;

void CViewBaseCtlEvents::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using C = CViewBaseCtlEvents;
    CViewBasePlacement::registerEvents(record);
    CViewBaseState::registerStateEvents(record);
    addAttr(record, "is-click-through", &attr<C, &C::attrIsClickThrough, C::kLineHandlerIsClickThrough>);
    addEvent(record, "blur", &event<C, &C::onBlur, C::kLineHandlerBlur>);
    addEvent(record, "focus", &eventWithArgs<C, &C::onFocus, C::kLineHandlerFocus>);
    addEvent(record, "key-press", &eventWithArgs<C, &C::onKeyPress, C::kLineHandlerKeyPress>);
    addEvent(record, "key-release", &eventWithArgs<C, &C::onKeyRelease, C::kLineHandlerKeyRelease>);
    addEvent(record, "mouse-cancel", &event<C, &C::onMouseCancel, C::kLineHandlerMouseCancel>);
    addEvent(record, "mouse-cancel-r", &event<C, &C::onMouseCancelR, C::kLineHandlerMouseCancelR>);
    addEvent(record, "mouse-enter", &event<C, &C::onMouseEnter, C::kLineHandlerMouseEnter>);
    addEvent(record, "mouse-exit", &event<C, &C::onMouseExit, C::kLineHandlerMouseExit>);
    addEvent(record, "mouse-top-exit", &event<C, &C::onMouseTopExit, C::kLineHandlerMouseTopExit>);
    addEvent(record, "mouse-move", &eventWithArgs<C, &C::onMouseMove, C::kLineHandlerMouseMove>);
    addEvent(record, "mouse-press", &eventWithArgs<C, &C::onMousePress, C::kLineHandlerMousePress>);
    addEvent(record, "mouse-press-r", &eventWithArgs<C, &C::onMousePressR, C::kLineHandlerMousePressR>);
    addEvent(record, "mouse-release", &eventWithArgs<C, &C::onMouseRelease, C::kLineHandlerMouseRelease>);
    addEvent(record, "mouse-release-r", &eventWithArgs<C, &C::onMouseReleaseR, C::kLineHandlerMouseReleaseR>);
    addEvent(record, "mouse-wheel", &eventWithArgs<C, &C::onMouseWheel, C::kLineHandlerMouseWheel>);
    addEvent(record, "mouse-xbutton-press",
             &eventWithArgs<C, &C::onMouseXbuttonPress, C::kLineHandlerMouseXbuttonPress>);
    addEvent(record, "mouse-xbutton-release",
             &eventWithArgs<C, &C::onMouseXbuttonRelease, C::kLineHandlerMouseXbuttonRelease>);
}

CErrorList* CViewBaseCtlEvents::init() {
    if (CErrorList* error = CViewBaseState::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
    m_isClickThrough = getBoolAttr(CString("is-click-through"));
    m_isFocusable = getBoolAttr(CString("is-focusable"));
    m_isIntercepting = getBoolAttr(CString("is-intercepting"));
    m_isInterceptingAllowChilds = getBoolAttr(CString("is-intercepting-allow-childs"));
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::attrIsClickThrough(CAttrValue* value) {
    m_isClickThrough = value != nullptr && value->getBool();
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::notifyWindowFocusLost() {
    // An absent "window" (or one with no text form) is the empty path,
    // which designates no object.
    CViewBasePlacement* root = rootView();
    const CString path = root != nullptr ? CString(root->getAttr(CString("window"))) : CString();
    CObject* window = resolvePath(path);
    if (window == nullptr)
        return nullptr;
    if (CErrorList* error = window->runEventNoArgs(CString("focus-lost")))
        return makeError(error, kSource, kLineNotifyWindowFocusLost, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::commands(const char* eventName, CAttrList* args, int32_t line) {
    if (CErrorList* error = runCommand(CString(eventName), args))
        return makeError(error, kSource, line, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::onBlur() { return nullptr; }
CErrorList* CViewBaseCtlEvents::onFocus(CAttrList*) { return nullptr; }
CErrorList* CViewBaseCtlEvents::onKeyPress(CAttrList*) { return nullptr; }
CErrorList* CViewBaseCtlEvents::onKeyRelease(CAttrList*) { return nullptr; }
CErrorList* CViewBaseCtlEvents::onMouseCancel() { return commands("mouse-cancel", nullptr, kLineMouseCancel); }
CErrorList* CViewBaseCtlEvents::onMouseCancelR() { return commands("mouse-cancel-r", nullptr, kLineMouseCancelR); }
CErrorList* CViewBaseCtlEvents::hover(const char* eventName, bool entering) {
    // The commands see the states as they were; a command that released the
    // view ends the handler.
    CViewLifeGuard guard(this);
    CErrorList* error = runCommand(CString(eventName), nullptr);
    if (guard.isViewGone()) {
        CErrorPtr(error).reset();
        return nullptr;
    }
    if (error != nullptr)
        return makeError(error, kSource, entering ? kLineMouseEnter : kLineMouseExit, fullName(), CString::empty());
    const CString state("hover");
    error = entering ? setState(state, false) : unsetState(state, false);
    if (error != nullptr)
        return makeError(error, kSource, entering ? kLineMouseEnterHover : kLineMouseExitHover, fullName(),
                         CString::empty());
    return nullptr;
}

CErrorList* CViewBaseCtlEvents::onMouseEnter() { return hover("mouse-enter", true); }
CErrorList* CViewBaseCtlEvents::onMouseExit() { return hover("mouse-exit", false); }
CErrorList* CViewBaseCtlEvents::onMouseTopExit() { return nullptr; }
CErrorList* CViewBaseCtlEvents::onMouseMove(CAttrList* args) { return commands("mouse-move", args, kLineMouseMove); }
CErrorList* CViewBaseCtlEvents::onMousePress(CAttrList* args) { return commands("mouse-press", args, kLineMousePress); }
CErrorList* CViewBaseCtlEvents::onMousePressR(CAttrList* args) {
    return commands("mouse-press-r", args, kLineMousePressR);
}
CErrorList* CViewBaseCtlEvents::onMouseRelease(CAttrList* args) {
    return commands("mouse-release", args, kLineMouseRelease);
}
CErrorList* CViewBaseCtlEvents::onMouseReleaseR(CAttrList* args) {
    return commands("mouse-release-r", args, kLineMouseReleaseR);
}
CErrorList* CViewBaseCtlEvents::onMouseWheel(CAttrList*) { return nullptr; }
CErrorList* CViewBaseCtlEvents::onMouseXbuttonPress(CAttrList*) { return nullptr; }
CErrorList* CViewBaseCtlEvents::onMouseXbuttonRelease(CAttrList*) { return nullptr; }

} // namespace brm
