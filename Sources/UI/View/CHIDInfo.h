#pragma once
// The input-device record of one editor's windows, and the process-wide
// keyboard hook that takes keystrokes from the host while a view of an
// editor holds the key focus.
//
// CHIDInfo holds the pointer position last read, the position drags follow,
// the Alt, Ctrl and Shift keys and the two mouse buttons, whether the
// program has hidden the cursor, and the running drags to tell when the
// program moves the pointer. The windows copy the arguments of their mouse
// and key events into it before the views handle them; the host's wheel
// path polls the devices into it (snapshot).
//
// The keyboard hook record binds one editor window at a time (the window
// that last received the key focus). While it is bound, the window layer
// sends every key of the editor's windows to that window alone, as
// kMessageKeyDown (5121) or kMessageKeyUp (5122) with the virtual-key code,
// and the host sees none; unbound, keys take their ordinary way. The hook
// handle is the layer's answer to the binding, null when the layer refused
// it: the window then stays bound without a hook until the next install or
// its removal.
//
// Threads: CHIDInfo is used on the UI thread only, without a lock. The hook
// record's lock is recursive: a key message may move or clear the binding
// from inside its own delivery (a focus change in the handler). The window
// layer acts only on its UI thread; elsewhere it refuses the binding.
#include "Core/Base/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Base/CMemoryPool.h"
#include "Platform/CriticalSection.h"
#include "Platform/Window/NativeWindow.h"

#include <cstdint>

namespace brm {

class CAttrList;

/// Told when the program has moved the pointer (the running drags).
class CHIDInfoUpdateHandler : public CCheckedObject {
public:
    virtual ~CHIDInfoUpdateHandler() = default;
    virtual void handleHIDInfoUpdate() = 0;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

/// The process-wide keyboard hook record.
struct CKeyboardHookRecord {
    /// Guards the two fields below; may be taken again by its holder.
    platform::CriticalSection lock;
    /// The editor window that receives the keystrokes; 0: none.
    platform::WindowHandle window = 0;
    /// The installed hook; 0: none.
    uint64_t hook = 0;
};

class CHIDInfo {
public:
    /// Pointer position last read (screen pixels).
    double x = 0.0;
    double y = 0.0;
    /// Pointer position that drags follow (screen pixels).
    double trackedX = 0.0;
    double trackedY = 0.0;
    bool isAlt = false;
    bool isCtrl = false;
    /// The program has not hidden the cursor (written by the views' cursor
    /// operations only).
    bool cursorShown = true;
    bool isButtonL = false;
    bool isButtonR = false;
    bool isShift = false;
    /// The running drags in the order they started; not owned.
    CArray<CHIDInfoUpdateHandler*, 4> handlers;

    /// Polls the devices: with readPosition the pointer position into x, y
    /// (and, with copyToTracked too, into trackedX, trackedY); always the
    /// Alt, Ctrl, left and right button and Shift states.
    void snapshot(bool readPosition, bool copyToTracked);
    /// Copies a mouse event's "x", "y", "is-button-l", "is-button-r",
    /// "is-alt", "is-ctrl", "is-shift" into the record (missing or
    /// unconvertible: 0 or false; the lookup adds a missing name empty) and
    /// sets the tracked position to x, y.
    void readMouseAttrs(CAttrList& args);
    /// Copies a key event's "is-alt", "is-ctrl", "is-shift"; nothing else.
    void readModifierAttrs(CAttrList& args);

    /// Binds `window` (unbinding the window bound before) and asks the
    /// window layer to send it the keys.
    static void installKeyboardHook(CKeyboardHookRecord& record, platform::WindowHandle window);
    /// Unbinds `window` and removes the hook when it is the bound window;
    /// otherwise nothing.
    static void removeKeyboardHook(CKeyboardHookRecord& record, platform::WindowHandle window);
    /// Whether a hook is held.
    static bool isKeyboardHookInstalled(CKeyboardHookRecord& record);
};

/// The process's keyboard hook record, shared by every editor.
CKeyboardHookRecord& keyboardHookRecord();

} // namespace brm
