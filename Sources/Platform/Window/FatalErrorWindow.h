#pragma once
// The window that shows a fatal error: a fixed explanation in the upper third
// and the error's lines in a read-only, scrollable box below, whose text the
// user copies to the clipboard (Ctrl+Insert or Ctrl+C). Shown by the
// framework when the library, an instance, its editor or a framework thread
// fails beyond recovery.
//
// On Linux it is an X11 window (libX11, core fonts) on a connection of its
// own, run in a modal loop on the calling thread until the user closes it.
// When no display can be opened nothing is shown and the call returns at
// once: the caller then writes the texts to standard error.
//
// Threads: any thread that is not the audio thread; the call blocks that
// thread while the window is open. Xlib's error handler is replaced for the
// duration of the call (X errors of the window are ignored, never fatal).
#include <functional>
#include <string>

namespace brm::platform {

/// A rectangle in pixels: left and top edge, width and height.
struct ErrorWindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ErrorWindowRect&) const = default;
};

/// Width and height of the window when it opens.
inline constexpr int kErrorWindowSize = 600;

/// Where the window opens on a work area whose right and bottom edges are
/// given: centred by (edge − 600) / 2, each division truncated toward zero.
ErrorWindowRect errorWindowPlacement(int workRight, int workBottom);

/// The explanation's rectangle in a client area of `width` × `height`:
/// (10, 10), width − 20 wide, height / 3 − 20 high (integer division).
ErrorWindowRect errorWindowExplanationRect(int width, int height);

/// The details box's rectangle: (10, height / 3 + 10), width − 20 wide,
/// height − height / 3 − 20 high.
ErrorWindowRect errorWindowDetailsRect(int width, int height);

/// What the window shows, as UTF-8. Line feeds break lines in the
/// explanation; CR LF (or LF) ends each line of the details.
struct ErrorWindowTexts {
    std::string title;
    std::string explanation;
    std::string details;
};

enum class ErrorWindowResult {
    Closed,    ///< shown, and closed by the user
    NoDisplay, ///< no X display could be opened; nothing was shown
};

/// Shows the window and returns when it has been closed.
ErrorWindowResult runErrorWindow(const ErrorWindowTexts& texts);

/// What a test sees of a shown window (see setErrorWindowShownHook).
class ErrorWindowProbe {
public:
    virtual ~ErrorWindowProbe() = default;
    /// The work area the window was placed on, as right and bottom edges.
    virtual int workRight() const = 0;
    virtual int workBottom() const = 0;
    /// The window's rectangle on the screen, as the X server reports it.
    virtual ErrorWindowRect windowRect() const = 0;
    /// The window's title as set on it (WM_NAME).
    virtual std::string title() const = 0;
    /// The X window id, for a test's own connection to the same display.
    virtual unsigned long windowId() const = 0;
    /// Asks the window to close as a window manager does when the user
    /// clicks the close button (a WM_DELETE_WINDOW message).
    virtual void requestClose() = 0;
};

/// Tests only: called from inside the modal loop once the window is mapped
/// and first drawn. An empty function removes the hook. Not thread-safe:
/// set it before the window is shown.
void setErrorWindowShownHook(std::function<void(ErrorWindowProbe&)> hook);

} // namespace brm::platform
