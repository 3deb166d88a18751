#pragma once
// What the window of a view tree gives its views: the window object itself
// (its events and attributes), its native window and owner, whether it is
// open, its screen position, and the guard that lets a view take the system
// focus away for a while (a virtual keyboard) without losing its own.
//
// A view finds its host as the object its root view's "window" text names
// (CView::findWindow); the window layer implements the interface, so the
// views call down to it and never include the window's headers.
//
// Threads: the editor's UI thread only.
#include "Platform/Window/NativeWindow.h"
#include "Core/Text/CErrorList.h"

namespace brm {

class CObject;

class CViewHost {
public:
    /// The window as an object of the tree: its events and attributes.
    virtual CObject& hostObject() = 0;
    /// The native window; 0 while none is open.
    virtual platform::WindowHandle hostWindowHandle() const = 0;
    /// The native owner (the host's parent window); 0 without one.
    virtual platform::WindowHandle hostOwnerHandle() const = 0;
    /// Whether the native window is open.
    virtual bool isHostOpen() const = 0;
    /// Reads the native window's screen position (hostX, hostY then answer
    /// it; nothing without a native window).
    virtual CError updateHostPosition() = 0;
    /// The window's screen position last read (screen pixels).
    virtual double hostX() const = 0;
    virtual double hostY() const = 0;
    /// The window ignores the loss of the system focus until `time` (render
    /// clock seconds; 0 ends the guard).
    virtual void setHostFocusLostGuard(double time) = 0;

protected:
    ~CViewHost() = default;
};

} // namespace brm
