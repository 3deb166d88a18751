#pragma once
// CWindowRenderer ("ui:window-renderer"; its messages name the class
// "CWindow"): the window object of one editor window. It is the child
// "window-renderer" of the window's root view and ties that view tree to
// one native window: the root view, its sector map, the native handle, the
// window's timers, its position and the flags that say what kind of window
// it is. Its views reach it through CViewHost, which it implements.
//
// Life cycle: init takes the root view (it writes its own full name into the
// root view's "window"), the sector map and the event bridge, registers with
// the shared window data ("ui.window-shared-data") and reads the root
// view's window attributes; createChildren makes the timers and records the
// main window; initChilds finds the timers (".auto-click-timer" when the
// root view's "auto-click-timeout" is positive, ".deactivate-timer" for a
// pop-up, ".render-timer" always). detach leaves the shared data, destroys a
// native window left and lets the parent remove the object.
//
// The timers are children, released before the window object: neither
// detach nor the destructor touches a kept timer pointer (detach calls
// destroyWindow(false), which leaves them alone).
//
// The class record carries every name of the window's table;
// "mouse-button-reset" and "popup-position-timer" do nothing by design.
//
// Threads: the editor's UI thread only (init refuses an event bridge of
// another thread).
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Platform/Window/NativeWindow.h"
#include "UI/Area/CRenderWaker.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CViewHost.h"

#include <cstdint>

namespace brm {

class CAreaGraph;
class CAttrList;
class CAttrValue;
class CGlobalSettings;
class CSectorMap;
class CTimer;
class CView;
class CWindowSharedData;

class CWindowRenderer : public CObject, public CRenderWaker, public CViewHost {
public:
    static constexpr const char* kTag = "ui:window-renderer";

    CWindowRenderer();
    /// Releases the position-store link (it stops listening to its timer),
    /// the shared-data and settings links and the strings; never the native
    /// window (detach or a performed close destroys it first).
    ~CWindowRenderer() override;

    static CObject* create(CObjectClassRecord* record);
    /// The core's names, then "x" and "y" (one entry) and the window's 28
    /// events.
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator of "ui:window-renderer".
    static bool provideCreator();

    CError init() override;
    CError createChildren() override;
    CError initChilds() override;
    /// Leaves the shared data (its error is logged and dropped), destroys a
    /// native window left without touching the timers, then the core's
    /// detach.
    void detach() override;

    /// Destroys the native window: nothing unless the window is open; with
    /// `stopTimers` first stops listening to the kept timers and forgets
    /// them; unless a helper window, unbinds the keyboard hook from this
    /// window.
    void destroyWindow(bool stopTimers);

    /// Reads the native window's screen position into actualX, actualY
    /// (nothing without a native window).
    CError updateActualPosition();

    // CViewHost: what the views of this window read and ask of it, answered
    // from the fields below.
    CObject& hostObject() override { return *this; }
    platform::WindowHandle hostWindowHandle() const override { return windowHandle; }
    platform::WindowHandle hostOwnerHandle() const override { return ownerHandle; }
    bool isHostOpen() const override { return isWindowOpen != 0; }
    CError updateHostPosition() override { return updateActualPosition(); }
    double hostX() const override { return actualX; }
    double hostY() const override { return actualY; }
    void setHostFocusLostGuard(double time) override { focusLostGuardTime = time; }
    /// Whether this window stacks above `other`: walking down the z-order
    /// from this window's owner handle meets `other`'s.
    bool isAbove(const CWindowRenderer* other) const;

    /// Sector side in window pixels.
    static constexpr int32_t kSectorSide = 128;

    /// One render step; null on success.
    CError render();

    // --- Rest and wake (CWindowRendererRender.cpp) ------------------------------------
    //
    // A render step with nothing to do draws nothing, so a window skips it:
    // the render timer's tick (and the host idle's step of "builtin-refresh")
    // runs render() only when hasRenderWork() says so. After
    // kRestingTicksBeforePause ticks in a row with nothing to do the render
    // timer pauses, and an open editor at rest has no render tick at all.
    // The window is the render waker of its root view's layout graph and
    // sector map (registered by init, cleared by detach): the first list
    // entry or queued sector, a view that starts listening to "render", a
    // pending bound, a shown window and every window message but paint wake
    // it (wakeRender), and the timer resumes with its first tick at once, so
    // the step runs in the same pump. While "builtin-refresh" has the host's
    // idle render the main window, its timer stays paused.

    /// Render-timer ticks in a row with nothing to do before the timer
    /// pauses (about a quarter of a second at 30 ticks a second): an
    /// animation or meters moving at the frame rate never let it pause.
    static constexpr int32_t kRestingTicksBeforePause = 8;

    /// Whether a render step would do anything beyond raising "render" to
    /// no one: a listener of this window's "render" (an animation), a layout
    /// or redraw request of the tree, a queued or painted sector, or a
    /// pending window bound of a window that is not a child window.
    bool hasRenderWork() const;
    /// render() when hasRenderWork(), else nothing (counted as a resting
    /// tick); null on success.
    CError renderIfNeeded();
    /// CRenderWaker: the resting count starts again and a paused render
    /// timer resumes with its first tick at once (not while the host's idle
    /// renders this window, nor before the window is shown or after it is
    /// destroyed).
    void wakeRender() override;
    /// Whether the render timer is paused for want of work.
    bool isRenderResting() const;
    /// Resting ticks counted since the last step with work.
    int32_t restingTicks() const { return m_restingTicks; }
    /// The root view's width and height: its area's clip rectangle (0 × 0
    /// without a root view or area).
    void getRootViewSize(double& width, double& height) const;

    // --- Native window, screen position, showing and bounds ------------------------------
    // (CWindowRendererNative.cpp, CWindowRendererBounds.cpp)

    /// Creates, titles and shows the native window of the root view's size
    /// (a child of the host's window "ParentWindow" for a main window that
    /// has one, else top-level at x, y under the parent window's owner
    /// handle). NoParentWindow or CreateError messages; a non-finite size
    /// creates nothing.
    CError createWindow(double width, double height);
    /// x and y from the root view's "window-alignment", its opener, the
    /// pointer or the desktop; nothing for a root view under 1 × 1 pixel.
    CError calcWindowPosition();
    /// Moves a top-level window into the work area of its nearest monitor
    /// (a child window never moves; nothing when the rectangle, the monitor
    /// or its work area cannot be read).
    CError clampToMonitor();
    /// The window object of the tree in which this window's tree was
    /// created (the window it was opened from), or null.
    CWindowRenderer* findParentWindow();
    /// Fits the sector map and, for a top-level window, the native window to
    /// the root view's size (at once with `setWindowPos`, else at the next
    /// render step).
    CError applyWindowBounds(bool setWindowPos);
    /// The show step: the first time the position, the stored position, the
    /// sector map, the native window and the timers; later a deferred bounds
    /// update.
    CError showWindow();
    /// Places a window whose position is stored at its stored offset from
    /// its parent window (before the native window exists).
    CError restoreWindowPosition();
    /// The item name "winpos-<parent id>-<own id>" ("winpos-<own id>"
    /// without a parent window) into `out`; `parent` receives the parent
    /// window.
    void winposItemName(CString& out, CWindowRenderer*& parent);
    /// The root view's layout size (its area's total rectangle); 0 × 0
    /// without a root view or area.
    void rootLayoutSize(double& width, double& height) const;

    // Command key codes of the editing shortcuts.
    static constexpr int32_t kKeyCodeSelectAll = 32532;
    static constexpr int32_t kKeyCodeCut = 32533;
    static constexpr int32_t kKeyCodeCopy = 32534;
    static constexpr int32_t kKeyCodePaste = 32535;
    static constexpr int32_t kKeyCodeUndo = 32536;
    static constexpr int32_t kKeyCodeRedo = 32537;

    /// Sends "key-press" (press) or "key-release" to the focus view with the
    /// event's modifiers and its mapped "keycode"; nothing for a code that
    /// maps to none, without a focus view or for one disabled in its tree.
    CError dispatchKey(CAttrList* args, bool press);

    /// "mouse-button": a press or release (see above).
    CError handleMouseButton(CAttrList* args);
    /// "mouse-xbutton": handleMouseButton with the same arguments.
    CError handleMouseXButton(CAttrList* args);
    /// "mouse-move": the view under the pointer (or the interceptor, past
    /// decorative views) gets "mouse-move", or "mouse-wheel" with "delta" ±1
    /// when the event's "delta" is not 0; hover and hint follow.
    CError handleMouseMove(CAttrList* args);
    /// "mouse-wheel": handleMouseMove with the same arguments.
    CError handleMouseWheel(CAttrList* args);
    /// "mouse-exit": hover and hint cleared, unless the pointer was not
    /// inside (and neither shows a view of this window), the window is
    /// blocked or a view intercepts the pointer.
    CError handleMouseExit();
    /// Whether the innermost hovered view or the hint view lies in this
    /// window.
    bool showsHoverOrHint(CWindowSharedData* shared) const;
    /// "auto-click-timer": every root-view "auto-click-timeout" seconds of the
    /// render clock, "auto-click" to the text view under the pointer in this
    /// window; the first tick (and every tick while the time is below 1.0)
    /// only arms it.
    CError handleAutoClickTimer();
    /// "reset-auto-click": the next auto-click one timeout from now.
    CError resetAutoClick();

    /// Set once "perform-close-window" has run; the window waits for its
    /// release.
    uint8_t isClosePerformed = 0;

    // Handler operations, in the class record's order. "mouse-button-reset"
    // and "popup-position-timer" do nothing by design.
    virtual CError attrXY(CAttrValue* value);
    virtual CError onActivateWindow();
    virtual CError onAutoClickTimer();
    virtual CError onChangeKeyFocus(CAttrList* args);
    virtual CError onCloseApp();
    virtual CError onCloseWindow();
    virtual CError onConstrainWindow();
    virtual CError onContentReady();
    virtual CError onDeactivateTimer();
    virtual CError onDeactivateWindow();
    virtual CError onFocusLost();
    virtual CError onKeyPress(CAttrList* args);
    virtual CError onKeyRelease(CAttrList* args);
    virtual CError onMouseButton(CAttrList* args);
    virtual CError onMouseButtonReset();
    virtual CError onMouseExit();
    virtual CError onMouseMove(CAttrList* args);
    virtual CError onMouseWheel(CAttrList* args);
    virtual CError onMouseXButton(CAttrList* args);
    virtual CError onPaint(CAttrList* args);
    virtual CError onPerformCloseWindow();
    virtual CError onPopupChanged(CAttrList* args);
    virtual CError onPopupClose();
    virtual CError onPopupPositionTimer();
    virtual CError onRenderTimer();
    virtual CError onResetAutoClick();
    virtual CError onUpdateWindowBounds(CAttrList* args);
    virtual CError onUpdateWindowOrigin();
    virtual CError onWinposStoreTimer();

    // Fields in their documented order (public: the window code reads and
    // writes them directly).
    platform::WindowHandle ownerHandle = 0;
    void* paintDC = nullptr;
    uint8_t isTrackingMouse = 0;
    platform::WindowHandle windowHandle = 0;
    double nextAutoClickTime = 0.0;
    CTimer* autoClickTimer = nullptr;
    double constrainY = 0.0;
    CTimer* deactivateTimer = nullptr;
    CTarget<CGlobalSettings*> globalSettings;
    double focusLostGuardTime = 0.0;
    uint8_t isHelperWindow = 0;
    uint8_t isChildWindow = 0;
    uint8_t isMainWindow = 0;
    uint8_t isMouseInside = 0;
    uint8_t isPluginVst = 0;
    uint8_t isPopupWindow = 0;
    uint8_t isWindowOpen = 0;
    uint8_t isBoundsUpdatePending = 0;
    uint8_t isWindowPositionStored = 0;
    uint8_t isWindowPositionStoredGlobally = 0;
    uint8_t isPositionChanged = 0;
    int32_t renderCount = 0;
    CTimer* renderTimer = nullptr;
    CView* rootView = nullptr;
    CSectorMap* sectorMap = nullptr;
    double actualX = 0.0;
    double actualY = 0.0;
    double initialX = 0.0;
    double initialY = 0.0;
    double x = 0.0;
    double y = 0.0;
    CTarget<CWindowSharedData*> sharedData;
    CTargetListened<CTimer*> winposStoreTimer;

private:
    // The "render" notice goes out at every render, mostly to no listener:
    // its look-ups are kept.
    CNotifyHint m_renderHint;
    int32_t m_restingTicks = 0;
    // The graph and map this window wakes from (cleared by detach).
    CAreaGraph* m_wakeGraph = nullptr;
    CSectorMap* m_wakeMap = nullptr;

    /// Whether the host's idle renders this window ("builtin-refresh" on a
    /// plug-in's main window): its render timer has nothing to do.
    bool rendersOnHostIdle();
    /// Stops being the waker of the graph and map it registered with.
    void dropWakeSources();

    // calcWindowPosition in parts. storePosition* sets x (y) and its
    // attribute.
    CError storePositionX(double value);
    CError storePositionY(double value);
    /// "cursor" alignment: just right of and below the pointer.
    CError placeAtCursor();
    /// A main window that is no child: centred on the desktop.
    CError centreOnDesktop(double width, double height);

    CError trail(CError error, int32_t line) const;
    CError windowError(int32_t line, const char* message) const;
};

/// One piece of a stored window position (the text is outside input): an
/// optional '-' and one to five digits, within ±32767; anything else is 0.
int32_t storedCoordinate(const CString& piece);

} // namespace brm
