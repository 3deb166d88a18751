#pragma once
// What every view of one editor shares, as the views see it: the input-device
// record, the scratch bitmaps, the cursor's hiding window, the pop-up serial
// numbers and requests, the names of the open windows, the view under a
// screen point and the hover. The window layer's shared data (the object at
// "ui.window-shared-data") implements it; views link to it by that path and
// so never include the window's headers.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Platform/Window/NativeWindow.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CHIDInfo;
class CLinearBitmap;
class CView;

class CEditorContext {
public:
    /// The editor's input-device record.
    virtual CHIDInfo& hidInfo() noexcept = 0;
    /// Scratch bitmap i, shared by every view; null outside the range.
    virtual CLinearBitmap* workBitmap(int32_t i) noexcept = 0;
    /// The native window through which the cursor was hidden (0: none).
    virtual platform::WindowHandle cursorHideWindow() const noexcept = 0;
    virtual void setCursorHideWindow(platform::WindowHandle window) noexcept = 0;
    /// The next pop-up serial number.
    virtual int32_t nextPopupNumber() noexcept = 0;
    /// Opens the pop-up window a view asked for (see the implementation).
    virtual CError openPopup(const CString& openerName, const CString& popupTag, const CString& windowName,
                             const CAttrList& args, const CString& closingWindowName, bool doShowError) = 0;
    /// The full names of the editor's windows in the order they registered.
    virtual const CPtrArray<CString>& windowNames() const noexcept = 0;
    /// The view under the screen point across the editor's windows, or null.
    virtual CView* findViewAt(double x, double y, bool isHintLookup) = 0;
    /// Makes `view` (null: none) the innermost hovered view.
    virtual CError updateHover(CView* view) = 0;

protected:
    ~CEditorContext() = default;
};

} // namespace brm
