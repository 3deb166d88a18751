#pragma once
// CWindowSharedData ("ui:window-shared-data", the editor's object at
// "ui.window-shared-data"): what all windows of one editor share. The views
// see the part they use through CEditorContext, which it implements.
//
//   - the window registry: the full names of the editor's windows in the
//     order they registered, the main window, the current pop-up and its
//     opener, the window that last took a press;
//   - modal blocking: the last registered window whose root view has
//     "is-modal-window" leaves its own subtree and every modal window open
//     and sets "is-blocked" 1 on every other window's root view;
//   - hover: the chain of hovered views (innermost first) with "mouse-exit",
//     "mouse-enter" and "mouse-top-exit"; a request made while an update
//     runs is replayed after it (the latest one only), as a loop capped at
//     kMaxHoverReplays replays in a row;
//   - the hint view and the status text of its window;
//   - the keyboard focus with the keyboard hook that feeds its window;
//   - the input-device record, the press in progress and its intercepting
//     view;
//   - three scratch bitmaps, created empty and shared by every view of the
//     editor: a view takes the first as the layer in which it blends itself
//     at its opacity and the second and third as the two looks of a
//     cross-fade (CView::init);
//   - the view under a screen point across all windows (findViewAt).
//   - window closing: closeWindow opens a close queue at the child
//     "window-closer" for a window and the windows inside it.
//
// Every reference to a window or a view is its full name, resolved again on
// each use: an object that is gone stops resolving and counts as absent.
//
// Threads: the editor's UI thread only; nothing is locked. The in-progress
// flags guard against re-entry from handlers that run inside a change and
// are cleared on every return.
#include "Core/Objects/CObject.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/View/CEditorContext.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Window/CWindowOpener.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CAttrValue;
class CView;
class CWindowCloser;
class CWindowRenderer;

class CWindowSharedData : public CObject, public CEditorContext {
public:
    static constexpr const char* kTag = "ui:window-shared-data";
    /// Number of scratch bitmaps.
    static constexpr int32_t kWorkBitmapCount = 3;
    /// Deferred hover requests replayed in a row before the rest is dropped
    /// (and logged).
    static constexpr int32_t kMaxHoverReplays = 8;
    /// `pressedButton` when no press is in progress ('?').
    static constexpr int32_t kNoButton = 63;

    enum TrailLine : int32_t {
        kLineLookupFind = 684,
        kLineLookupCast = 693,
    };

    CWindowSharedData();
    ~CWindowSharedData() override;

    static CObject* create(CObjectClassRecord* record);
    /// The core's names, then "is-show-hints".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator of "ui:window-shared-data".
    static bool provideCreator();

    /// The core's initChilds, then the links to the children ".window-closer"
    /// and ".window-opener".
    CError initChilds() override;
    /// Shows a cursor the editor still holds hidden (the host gets its
    /// pointer back), then the core's release.
    void release() override;

    /// "is-show-hints": the value as a boolean (false when it does not
    /// convert). Switching off leaves the status text as it is.
    virtual CError attrIsShowHints(CAttrValue* value);

    // --- Window registry -------------------------------------------------------------

    /// Appends the window's full name, then setModalBlocked.
    CError addWindow(CWindowRenderer* window);
    /// Removes the first entry of the window's name, then setModalBlocked;
    /// the main window's removal clears the main window name and, for a
    /// top-level main window, asks the window layer to end a stand-alone
    /// loop (a host's loop never ends by it).
    CError removeWindow(CWindowRenderer* window);
    void setMainWindow(CWindowRenderer* window);
    void setPopup(CObject* opener, CWindowRenderer* popup);
    void setLastPressedWindow(CWindowRenderer* window);
    CWindowRenderer* getMainWindow() const;
    CWindowRenderer* getPopupWindow() const;
    CWindowRenderer* getLastPressedWindow() const;
    /// The root view of the current pop-up window, or null.
    CView* getPopupRootView() const;

    /// Writes "is-blocked" (1 or 0) on every window's root view after the
    /// last registered modal window; with a modal window, also clears the
    /// hint and the hover.
    CError setModalBlocked();

    // --- Pop-ups (CWindowRendererPopup.cpp) ----------------------------------------

    /// Hands a view's pop-up request to the window opener (queuePopup with
    /// the same values); without an opener (the link reports it) nothing is
    /// opened and the request succeeds.
    CError openPopup(const CString& openerName, const CString& popupTag, const CString& windowName,
                     const CAttrList& args, const CString& closingWindowName, bool doShowError) override;
    /// The link to the child ".window-opener".
    CTarget<CWindowOpener*>& windowOpener() noexcept { return m_windowOpener; }

    // --- Pointer, hover, hints, focus --------------------------------------------------

    /// The view under the screen point across the editor's unblocked
    /// windows (the highest window wins; inner borders excluded); null when
    /// none.
    CView* findViewAt(double x, double y, bool isHintLookup) override;
    /// Makes `view` (null: none) the innermost hovered view.
    CError updateHover(CView* view) override;
    /// Makes `view` the hint view of `window` (either may be null).
    CError setHintView(CView* view, CWindowRenderer* window);
    /// Writes the hint view's hint (or its nearest ancestor's) into the
    /// status object of the hint window.
    CError setHintView();
    /// Moves the keyboard focus to `view` in `window`.
    CError setKeyFocus(CWindowRenderer* window, CView* view, bool isTab);
    void setPressedView(CView* view);
    void setInterceptView(CView* view);

    // --- Window closing (CWindowRendererClose.cpp) ----------------------------------------

    /// Opens a close queue for `window` at the window closer and starts it:
    /// the root views of the windows inside it (its own root view and every
    /// root view below it), first the modal ones, then the others, each group
    /// from the newest window to the oldest. A listed window that cannot be
    /// found fails before any queue exists. Without the closer (the link
    /// writes its report) nothing happens and the result is success.
    CError closeWindow(CWindowRenderer* window);
    /// The link to the child ".window-closer" (set by initChilds).
    CTarget<CWindowCloser*>& windowCloser() noexcept { return m_windowCloser; }

    // --- Cursor ------------------------------------------------------------------------

    /// The native window through which the cursor was hidden (0: none); the
    /// show undoes that window's hide.
    platform::WindowHandle cursorHideWindow() const noexcept override { return m_cursorHideWindow; }
    void setCursorHideWindow(platform::WindowHandle window) noexcept override { m_cursorHideWindow = window; }

    // --- Fields ----------------------------------------------------------------------

    /// Scratch bitmap i (0 … kWorkBitmapCount − 1); null outside that range.
    CLinearBitmap* workBitmap(int32_t i) noexcept override {
        return i >= 0 && i < kWorkBitmapCount ? &m_workBitmaps[i] : nullptr;
    }
    CHIDInfo& hidInfo() noexcept override { return m_hidInfo; }
    const CString& pressedViewName() const noexcept { return m_pressedViewName; }
    const CString& focusViewName() const noexcept { return m_focusViewName; }
    const CString& focusWindowName() const noexcept { return m_focusWindowName; }
    const CString& hintViewName() const noexcept { return m_hintViewName; }
    const CString& hintWindowName() const noexcept { return m_hintWindowName; }
    const CPtrArray<CString>& hoverNames() const noexcept { return m_hoverNames; }
    const CString& interceptViewName() const noexcept { return m_interceptViewName; }
    bool isHoverUpdating() const noexcept { return m_isHoverUpdating != 0; }
    bool isHoverPending() const noexcept { return m_isHoverPending != 0; }
    bool isFocusChanging() const noexcept { return m_isFocusChanging != 0; }
    bool isShowHints() const noexcept { return m_isShowHints != 0; }
    int32_t pressedButton() const noexcept { return m_pressedButton; }
    void setPressedButton(int32_t button) noexcept { m_pressedButton = button; }
    const CString& mainWindowName() const noexcept { return m_mainWindowName; }
    int32_t popupCounter() const noexcept { return m_popupCounter; }
    /// The next pop-up serial number.
    int32_t nextPopupNumber() noexcept override { return m_popupCounter++; }
    const CString& popupOpenerName() const noexcept { return m_popupOpenerName; }
    const CString& popupWindowName() const noexcept { return m_popupWindowName; }
    const CString& pendingHoverName() const noexcept { return m_pendingHoverName; }
    const CString& lastPressedWindowName() const noexcept { return m_lastPressedWindowName; }
    const CPtrArray<CString>& windowNames() const noexcept override { return m_windowNames; }

    /// Resolves `path` from `from` as a T with the view lookup's messages
    /// (FindError, CastError) and this class's trail.
    template <class T>
    static CError findChecked(const CObject* from, T*& out, const CString& path) {
        CObject* target = from->resolvePath(path);
        if (target == nullptr)
            return lookupError(from, kLineLookupFind, path);
        out = dynamic_cast<T*>(target);
        return out != nullptr ? nullptr : lookupError(from, kLineLookupCast, path);
    }

private:
    static CError lookupError(const CObject* from, int32_t line, const CString& path);
    CError trail(CError error, int32_t line) const;
    /// The window a stored name resolves to, or null.
    CWindowRenderer* windowNamed(const CString& name) const;
    CView* viewNamed(const CString& name) const;
    /// One hover update without the deferred replay.
    CError updateHoverOnce(CView* view);

    // Fields in their documented order.
    CString m_pressedViewName;
    CString m_focusViewName;
    CString m_focusWindowName;
    CHIDInfo m_hidInfo;
    CString m_hintViewName;
    CString m_hintWindowName;
    CPtrArray<CString> m_hoverNames;
    CString m_interceptViewName;
    uint8_t m_isHoverUpdating = 0;
    uint8_t m_isHoverPending = 0;
    uint8_t m_isFocusChanging = 0;
    uint8_t m_isShowHints = 1;
    int32_t m_pressedButton = kNoButton;
    CString m_mainWindowName;
    int32_t m_popupCounter = 0;
    CString m_popupOpenerName;
    CString m_popupWindowName;
    CString m_pendingHoverName;
    CString m_lastPressedWindowName;
    CLinearBitmap m_workBitmaps[kWorkBitmapCount];
    CTarget<CWindowCloser*> m_windowCloser;
    CTarget<CWindowOpener*> m_windowOpener;
    CPtrArray<CString> m_windowNames;
    platform::WindowHandle m_cursorHideWindow = 0;
};

} // namespace brm
