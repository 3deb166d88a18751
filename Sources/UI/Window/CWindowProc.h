#pragma once
// The editor's window procedures and the host's idle and wheel entries.
//
// uiWindowProc is the procedure of the UI window class: it turns the window
// layer's messages into named events on the window object whose pointer the
// native window's user data holds ("activate-window", "mouse-button",
// "key-press", "paint" …); bridgeWindowProc is the procedure of the bridge
// window class (message 5120 drains one bridged event). Both run under the
// floating-point rule (platform::FpuGuard), which puts the host's control
// bits back on every return.
//
// handleMessage translates one message: pointer positions are made screen
// positions (client point + the window's screen rectangle; the wheel's are
// screen positions already), buttons become 'L', 'R', 'M' or 'X', the wheel
// one step of +1 or −1 per message, and each character of a key message one
// "key-press" or "key-release" with its "keycode" (the program's codes for
// Esc, Backspace, Tab, Enter and the keys without a character; Ctrl+letter
// as the letter). A handler may destroy the native window inside its own
// message: the procedure makes no native call on the window after the
// event.
//
// CWindow holds the host entries: handleHostWheel raises "mouse-wheel" at
// the pointer last recorded, handleHostIdle runs the render step of the
// plug-in's main window while "builtin-refresh" is set and it has work. Both
// do nothing for a window object without a native window. Every message but
// paint wakes the target's render timer first.
//
// Threads: the editor's UI thread only.
#include "Platform/Window/HiddenWindow.h"
#include "Platform/Window/NativeWindow.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CWindowRenderer;

class CWindowProc {
public:
    /// Whether a button press in a window takes the keyboard focus (on by
    /// default). The host adapter sets it from the host it runs in; the
    /// setting is process-wide and may be read and written from any thread.
    static void setClickTakesFocus(bool takesFocus);
    static bool clickTakesFocus();

    // The program's key codes of keys without a character, and of the
    // control characters it passes by code.
    static constexpr int32_t kKeyCodeEscape = 0x7F01;
    static constexpr int32_t kKeyCodeInsert = 0x7F02;
    static constexpr int32_t kKeyCodeDelete = 0x7F03;
    static constexpr int32_t kKeyCodeBackspace = 0x7F04;
    static constexpr int32_t kKeyCodeTab = 0x7F05;
    static constexpr int32_t kKeyCodeEnter = 0x7F06;
    static constexpr int32_t kKeyCodeHome = 0x7F07;
    static constexpr int32_t kKeyCodeEnd = 0x7F08;
    static constexpr int32_t kKeyCodePageUp = 0x7F09;
    static constexpr int32_t kKeyCodePageDown = 0x7F0A;
    static constexpr int32_t kKeyCodeLeft = 0x7F0B;
    static constexpr int32_t kKeyCodeRight = 0x7F0C;
    static constexpr int32_t kKeyCodeUp = 0x7F0D;
    static constexpr int32_t kKeyCodeDown = 0x7F0E;
    static constexpr int32_t kKeyCodeAlt = 0x7F11;
    static constexpr int32_t kKeyCodeControl = 0x7F12;
    static constexpr int32_t kKeyCodeShift = 0x7F13;

    /// The UI window class's procedure.
    static int64_t uiWindowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam);
    /// The bridge window class's procedure.
    static int64_t bridgeWindowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam,
                                    uint64_t lParam);
    /// Translates one message for `target`; `result` (0 on entry) receives
    /// the answer. The first failing event's error, with this source's trail
    /// line; null on success.
    static CError handleMessage(platform::WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam,
                                CWindowRenderer* target, int64_t* result);
    /// The key code of a virtual key without a character; 0 when it has none.
    static int32_t keyCodeWithoutCharacter(uint32_t virtualKey);
};

class CWindow {
public:
    /// The host's wheel: one "mouse-wheel" with "delta" −1 when `negative`,
    /// else +1, at the pointer last recorded; 1, or 0 without a native
    /// window (nothing raised).
    static int32_t handleHostWheel(CWindowRenderer* window, bool negative);
    /// The host's idle call: the render step of the plug-in's main window,
    /// when it has anything to do (CWindowRenderer::renderIfNeeded), while
    /// "builtin-refresh" is set; nothing otherwise.
    static void handleHostIdle(CWindowRenderer* window);
};

} // namespace brm
