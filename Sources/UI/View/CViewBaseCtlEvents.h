#pragma once
// CViewBaseCtlEvents: the input layer of every view. It holds the four flags
// through which a view takes part in input dispatch and the default handlers
// of the input events the window layer raises on views: mouse presses,
// releases, cancels and moves run the view's commands of the event's name;
// entering and leaving also set and unset the view state "hover";
// focus, keys, wheel, extra buttons and top-exit succeed without effect
// (derived views override them).
//
// Its registration function fills the view classes' records after the
// placement layer's: the state events, "is-click-through" and the 17
// control events. Entries add a position line of
// "Sources/UI/CViewBaseCtlEvents" (no context) to an error, operations one
// with the view's full name.
//
// Threads: the editor's UI thread only.
#include "UI/View/CViewBaseState.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CAttrValue;

class CViewBaseCtlEvents : public CViewBaseState {
public:
    static constexpr const char* kHandlerReportedPath = "Sources/UI/CViewBaseCtlEvents";

    /// The creator values: click-through true, the other three flags false.
    CViewBaseCtlEvents();
    ~CViewBaseCtlEvents() override;

    /// The placement layer's names, then "set-state", "timer",
    /// "unset-state", "is-click-through" and the 17 control events, in the
    /// order of the operations below.
    static void registerEvents(CObjectClassRecord* record);

    /// The state layer's init, then the four flags from "is-click-through",
    /// "is-focusable", "is-intercepting" and "is-intercepting-allow-childs"
    /// (false when absent or not a boolean).
    CError init() override;

    /// "is-click-through": the value as a boolean (false when it is none).
    virtual CError attrIsClickThrough(CAttrValue* value);

    virtual CError onBlur();
    virtual CError onFocus(CAttrList* args);
    virtual CError onKeyPress(CAttrList* args);
    virtual CError onKeyRelease(CAttrList* args);
    /// The mouse handlers run the view's commands of their event's name,
    /// the cancels without arguments. Enter and exit then set and unset the
    /// state "hover" (not when their commands failed).
    virtual CError onMouseCancel();
    virtual CError onMouseCancelR();
    virtual CError onMouseEnter();
    virtual CError onMouseExit();
    virtual CError onMouseTopExit();
    virtual CError onMouseMove(CAttrList* args);
    virtual CError onMousePress(CAttrList* args);
    virtual CError onMousePressR(CAttrList* args);
    virtual CError onMouseRelease(CAttrList* args);
    virtual CError onMouseReleaseR(CAttrList* args);
    virtual CError onMouseWheel(CAttrList* args);
    virtual CError onMouseXbuttonPress(CAttrList* args);
    virtual CError onMouseXbuttonRelease(CAttrList* args);

    /// Tells the view's window that the view gave up the keyboard focus:
    /// runs "focus-lost" on the object that the root view's "window" names
    /// (resolved from this view). Null when no such object exists; the
    /// window's error comes back with this class's position and the view's
    /// full name.
    CError notifyWindowFocusLost();

    /// Mouse hits pass through the view to the nearest enclosing view that
    /// is not click-through.
    bool isClickThrough() const noexcept { return m_isClickThrough; }
    /// A press may give the view the keyboard focus.
    bool isFocusable() const noexcept { return m_isFocusable; }
    /// A press makes the view the intercepting view until the release.
    bool isIntercepting() const noexcept { return m_isIntercepting; }
    /// While the view intercepts, views inside it keep their events.
    bool isInterceptingAllowChilds() const noexcept { return m_isInterceptingAllowChilds; }

private:
    CError commands(const char* eventName, CAttrList* args, int32_t line);
    /// "mouse-enter" / "mouse-exit": the event's commands, then the state
    /// "hover" set or unset.
    CError hover(const char* eventName, bool entering);

    bool m_isClickThrough = true;
    bool m_isFocusable = false;
    bool m_isIntercepting = false;
    bool m_isInterceptingAllowChilds = false;
};

} // namespace brm
