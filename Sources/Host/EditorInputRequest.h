#pragma once
// The private vendor-specific request through which a test host drives the
// editor on the Offscreen window backend (BRM_WINDOW_BACKEND=offscreen),
// where no display exists and the plug-in's window layer is out of the
// host's reach:
// vendorSpecific(kEditorInputRequest, kEditorInputRequestArg, &request).
// It is answered (1) only on the Offscreen backend, except ViewRect, which
// reads the open editor's layout on any backend; every other case answers 0
// and leaves the request untouched. On the X11 backend a host sends its
// input through the display itself.
//
// The kinds:
// - HostWindow: makes a window of "another program" at the screen rectangle
//   (x, y, width, height) and answers its handle in `window`; the host gives
//   it to effEditOpen as its parent.
// - Move (screen x, y), Press / Release (`button`: 1 left, 2 right, 3
//   middle), Wheel (`distance`, 120 a notch, positive away from the user),
//   KeyDown / KeyUp (`virtualKey`, `count` UTF-16 units of `text`): queued
//   as the user's input; the next effEditIdle delivers them.
// - State: fills the answers below without changing anything.
// - ViewRect: the rectangle of the view at `path` (an object path below the
//   window's root view, at most 255 bytes and ended by a zero) in that
//   window's client pixels; answered while the editor is open and the path
//   names a laid-out view. The window is the main window when `windowName` is
//   empty, else the open window of the editor whose root view's
//   "window-position-id" is `windowName` (ended by a zero): the settings
//   window, the preset manager and the other windows the editor opens;
//   "*popup" names the pop-up list or menu open now.
//   Also answers that window's native id (`viewWindow`, what the backend's
//   display knows it by) and its client area on the screen.
// - Picture: copies the pixels of the window that `windowName` names (as for
//   ViewRect) into `pixels` when `capacity` holds windowWidth ×
//   windowHeight × 4 bytes (blue, green, red, unused; rows top to bottom),
//   after answering its size; Offscreen backend only.
// - ParamValues: the plain values of group `x` of the numeric parameter
//   named `path` (the name the editor's bridges use, "plugin.…"), at most
//   kMaxValues of them in `values`, their full number in `valueCount`.
// - UndoState: the number of entries of the instance's undo history in
//   `undoCount` and its position in `undoPosition`.
// - Attribute: the text of the attribute `attribute` (ended by a zero) of
//   the object at `path` below the editor's root (e.g.
//   "ui.local-data.ui-color-scheme"), or below the root view of the window
//   `windowName` names when it is not empty, in `attributeText`, cut to
//   its room.
// These three read the plug-in's own state and are answered on any backend
// while the editor is open.
#include <cstddef>
#include <cstdint>

namespace brm {

inline constexpr int32_t kEditorInputRequest = 0x62726D49;     // 'brmI'
inline constexpr intptr_t kEditorInputRequestArg = 0x6E707574; // 'nput'

enum class EditorInputKind : int32_t {
    HostWindow = 1,
    Move,
    Press,
    Release,
    Wheel,
    KeyDown,
    KeyUp,
    State,
    ViewRect,
    ParamValues,
    UndoState,
    Picture,
    Attribute
};

struct EditorInputRequest {
    static constexpr int32_t kMaxValues = 64;
    EditorInputKind kind = EditorInputKind::State;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t button = 0;
    int32_t distance = 0;
    uint32_t virtualKey = 0;
    uint32_t count = 0;
    char16_t text[8] = {};
    char path[256] = {};
    /// ViewRect, Picture: the window ("window-position-id"; empty: the main
    /// window).
    char windowName[64] = {};
    /// Attribute: the attribute's name.
    char attribute[64] = {};
    /// Picture: where the pixels go and the room there.
    uint8_t* pixels = nullptr;
    size_t capacity = 0;

    // ---- answers ----
    /// HostWindow: the window made.
    uint64_t window = 0;
    /// State: the open editor's main window (0 when closed), its parent, and
    /// its rectangle (a child's place in its parent's client area).
    uint64_t mainWindow = 0;
    uint64_t mainParent = 0;
    int32_t mainIsChild = 0;
    int32_t mainX = 0;
    int32_t mainY = 0;
    int32_t mainWidth = 0;
    int32_t mainHeight = 0;
    /// State: the layer's live windows, the window holding the mouse
    /// capture, the key target, the cursor's display counter (below 0:
    /// hidden) and the injected input not yet delivered.
    int32_t windowCount = 0;
    uint64_t capture = 0;
    uint64_t keyTarget = 0;
    int32_t cursorCounter = 0;
    int32_t pendingEvents = 0;
    /// ViewRect: the view's rectangle (whole pixels, rounded down) and
    /// whether it is visible in its tree.
    int32_t viewX = 0;
    int32_t viewY = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t viewVisible = 0;
    /// ViewRect, Picture: the window's native id and its client area on
    /// the screen; Picture: whether the pixels were copied.
    uint64_t viewWindow = 0;
    int32_t windowX = 0;
    int32_t windowY = 0;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    int32_t copied = 0;
    /// Attribute: its text (ended by a zero).
    char attributeText[256] = {};
    /// ParamValues: the values read and how many the group holds.
    int32_t valueCount = 0;
    double values[kMaxValues] = {};
    /// UndoState: the history's entries and position.
    int32_t undoCount = 0;
    int32_t undoPosition = 0;
};

} // namespace brm
