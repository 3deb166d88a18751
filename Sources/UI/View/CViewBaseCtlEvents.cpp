/*
 * Turns the input events named in a view's class record into work on the view. registerEvents()
 * fills the record with entries that lead to the handlers below, while init() reads four
 * attributes into flags that the header's accessors return. The press, release, cancel and move
 * handlers go through commands(), which runs the view's commands for the event and gives an error
 * this layer's position. Enter and exit go through hover(), which also has to survive a command
 * that releases the view. A null CError means success throughout.
 */
#include "UI/View/CViewBaseCtlEvents.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CViewHandlerEntries.h"

namespace brm {

namespace {

// Holds the same text as kHandlerReportedPath in the header, so a change to one needs the same
// change in the other.
constexpr const char* kReportedPath = "Sources/UI/CViewBaseCtlEvents";
// The class record's entries, in registration order.
// notifyWindowFocusLost.
constexpr int32_t kLineNotifyWindowFocusLost = 33;
constexpr int32_t kLineHandlerIsClickThrough = 40;
constexpr int32_t kLineHandlerBlur = 41;
constexpr int32_t kLineHandlerFocus = 42;
constexpr int32_t kLineHandlerKeyPress = 43;
constexpr int32_t kLineHandlerKeyRelease = 44;
constexpr int32_t kLineHandlerMouseCancel = 45;
constexpr int32_t kLineHandlerMouseCancelR = 46;
constexpr int32_t kLineHandlerMouseEnter = 47;
constexpr int32_t kLineHandlerMouseExit = 48;
constexpr int32_t kLineHandlerMouseTopExit = 49;
constexpr int32_t kLineHandlerMouseMove = 50;
constexpr int32_t kLineHandlerMousePress = 51;
constexpr int32_t kLineHandlerMousePressR = 52;
constexpr int32_t kLineHandlerMouseRelease = 53;
constexpr int32_t kLineHandlerMouseReleaseR = 54;
constexpr int32_t kLineHandlerMouseWheel = 55;
constexpr int32_t kLineHandlerMouseXbuttonPress = 56;
constexpr int32_t kLineHandlerMouseXbuttonRelease = 57;
// The operations.
constexpr int32_t kLineInit = 90;
constexpr int32_t kLineMouseCancel = 110;
constexpr int32_t kLineMouseCancelR = 116;
constexpr int32_t kLineMouseEnter = 122;
// hover() has two steps that can fail, and each has its own number: for entering, 122 means the
// commands failed and 125 means setting the state failed.
constexpr int32_t kLineMouseEnterHover = 125;
constexpr int32_t kLineMouseExit = 130;
constexpr int32_t kLineMouseExitHover = 133;
constexpr int32_t kLineMouseMove = 138;
constexpr int32_t kLineMousePress = 144;
constexpr int32_t kLineMousePressR = 150;
constexpr int32_t kLineMouseRelease = 156;
constexpr int32_t kLineMouseReleaseR = 162;

} // namespace

CViewBaseCtlEvents::CViewBaseCtlEvents() = default;

CViewBaseCtlEvents::~CViewBaseCtlEvents() = default;

void CViewBaseCtlEvents::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using C = CViewBaseCtlEvents;
    // The lower layers register first, so the names of this class come after theirs in the record.
    CViewBasePlacement::registerEvents(record);
    CViewBaseState::registerStateEvents(record);
    addAttr(record, "is-click-through", &attr<C, &C::attrIsClickThrough, kLineHandlerIsClickThrough>);
    // Handlers without a parameter are wrapped by event, those taking a CAttrList by
    // eventWithArgs. A handler that gains or loses its parameter has to change wrapper here too.
    addEvent(record, "blur", &event<C, &C::onBlur, kLineHandlerBlur>);
    addEvent(record, "focus", &eventWithArgs<C, &C::onFocus, kLineHandlerFocus>);
    addEvent(record, "key-press", &eventWithArgs<C, &C::onKeyPress, kLineHandlerKeyPress>);
    addEvent(record, "key-release", &eventWithArgs<C, &C::onKeyRelease, kLineHandlerKeyRelease>);
    addEvent(record, "mouse-cancel", &event<C, &C::onMouseCancel, kLineHandlerMouseCancel>);
    addEvent(record, "mouse-cancel-r", &event<C, &C::onMouseCancelR, kLineHandlerMouseCancelR>);
    addEvent(record, "mouse-enter", &event<C, &C::onMouseEnter, kLineHandlerMouseEnter>);
    addEvent(record, "mouse-exit", &event<C, &C::onMouseExit, kLineHandlerMouseExit>);
    addEvent(record, "mouse-top-exit", &event<C, &C::onMouseTopExit, kLineHandlerMouseTopExit>);
    addEvent(record, "mouse-move", &eventWithArgs<C, &C::onMouseMove, kLineHandlerMouseMove>);
    addEvent(record, "mouse-press", &eventWithArgs<C, &C::onMousePress, kLineHandlerMousePress>);
    addEvent(record, "mouse-press-r", &eventWithArgs<C, &C::onMousePressR, kLineHandlerMousePressR>);
    addEvent(record, "mouse-release", &eventWithArgs<C, &C::onMouseRelease, kLineHandlerMouseRelease>);
    addEvent(record, "mouse-release-r", &eventWithArgs<C, &C::onMouseReleaseR, kLineHandlerMouseReleaseR>);
    addEvent(record, "mouse-wheel", &eventWithArgs<C, &C::onMouseWheel, kLineHandlerMouseWheel>);
    addEvent(record, "mouse-xbutton-press", &eventWithArgs<C, &C::onMouseXbuttonPress, kLineHandlerMouseXbuttonPress>);
    addEvent(record, "mouse-xbutton-release",
             &eventWithArgs<C, &C::onMouseXbuttonRelease, kLineHandlerMouseXbuttonRelease>);
}

CError CViewBaseCtlEvents::init() {
    // On failure the flags below are not read and keep the values they had before the call.
    if (CError error = CViewBaseState::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // The flags are copies of the attributes. This class registers a change handler for
    // "is-click-through" alone, so here the other three are taken over only when init() runs.
    m_isClickThrough = getBoolAttr(CString("is-click-through"));
    m_isFocusable = getBoolAttr(CString("is-focusable"));
    m_isIntercepting = getBoolAttr(CString("is-intercepting"));
    m_isInterceptingAllowChilds = getBoolAttr(CString("is-intercepting-allow-childs"));
    return nullptr;
}

CError CViewBaseCtlEvents::attrIsClickThrough(CAttrValue* value) {
    // A null value is accepted and counts as false, which differs from the member's initial value
    // of true.
    m_isClickThrough = value != nullptr && value->getBool();
    return nullptr;
}

CError CViewBaseCtlEvents::notifyWindowFocusLost() {
    // An absent "window" (or one with no text form) is the empty path,
    // which designates no object.
    CViewBasePlacement* root = rootView();
    // The path is read from the root view but resolved from this view, so a relative path is
    // followed from here. Without a root view the path stays empty.
    const CString path = root != nullptr ? CString(root->getAttr(CString("window"))) : CString();
    CObject* window = resolvePath(path);
    if (window == nullptr)
        return nullptr;
    if (CError error = window->runEventNoArgs(CString("focus-lost")))
        return makeError(std::move(error), kReportedPath, kLineNotifyWindowFocusLost, fullName(), CString::empty());
    return nullptr;
}

// Shared by the handlers that do nothing but run commands. The caller passes its own line number,
// since that is what tells the handlers apart in a reported error.
CError CViewBaseCtlEvents::commands(const char* eventName, CAttrList* args, int32_t line) {
    if (CError error = runCommand(CString(eventName), args))
        return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
    return nullptr;
}

CError CViewBaseCtlEvents::onBlur() { return nullptr; }
CError CViewBaseCtlEvents::onFocus(CAttrList*) { return nullptr; }
CError CViewBaseCtlEvents::onKeyPress(CAttrList*) { return nullptr; }
CError CViewBaseCtlEvents::onKeyRelease(CAttrList*) { return nullptr; }
CError CViewBaseCtlEvents::onMouseCancel() { return commands("mouse-cancel", nullptr, kLineMouseCancel); }
CError CViewBaseCtlEvents::onMouseCancelR() { return commands("mouse-cancel-r", nullptr, kLineMouseCancelR); }
CError CViewBaseCtlEvents::hover(const char* eventName, bool entering) {
    // The commands see the states as they were; a command that released the
    // view ends the handler.
    CViewLifeGuard guard(this);
    // The guard has to exist before this call, because the command may destroy the view while
    // hover() is still on the stack.
    CError error = runCommand(CString(eventName), nullptr);
    // From here on no member may be touched if the view is gone. Even reporting the error would
    // need fullName(), so the error is released and the event counts as handled.
    if (guard.isViewGone()) {
        CErrorPtr(std::move(error)).reset();
        return nullptr;
    }
    // A failed command on a living view returns before the state changes: a failed enter leaves
    // "hover" unset, and a failed exit leaves it set.
    if (error != nullptr)
        return makeError(std::move(error), kReportedPath, entering ? kLineMouseEnter : kLineMouseExit, fullName(),
                         CString::empty());
    const CString state("hover");
    error = entering ? setState(state, false) : unsetState(state, false);
    if (error != nullptr)
        return makeError(std::move(error), kReportedPath, entering ? kLineMouseEnterHover : kLineMouseExitHover,
                         fullName(), CString::empty());
    return nullptr;
}

CError CViewBaseCtlEvents::onMouseEnter() { return hover("mouse-enter", true); }
CError CViewBaseCtlEvents::onMouseExit() { return hover("mouse-exit", false); }
CError CViewBaseCtlEvents::onMouseTopExit() { return nullptr; }
CError CViewBaseCtlEvents::onMouseMove(CAttrList* args) { return commands("mouse-move", args, kLineMouseMove); }
CError CViewBaseCtlEvents::onMousePress(CAttrList* args) { return commands("mouse-press", args, kLineMousePress); }
CError CViewBaseCtlEvents::onMousePressR(CAttrList* args) { return commands("mouse-press-r", args, kLineMousePressR); }
CError CViewBaseCtlEvents::onMouseRelease(CAttrList* args) {
    return commands("mouse-release", args, kLineMouseRelease);
}
CError CViewBaseCtlEvents::onMouseReleaseR(CAttrList* args) {
    return commands("mouse-release-r", args, kLineMouseReleaseR);
}
CError CViewBaseCtlEvents::onMouseWheel(CAttrList*) { return nullptr; }
CError CViewBaseCtlEvents::onMouseXbuttonPress(CAttrList*) { return nullptr; }
CError CViewBaseCtlEvents::onMouseXbuttonRelease(CAttrList*) { return nullptr; }

} // namespace brm
