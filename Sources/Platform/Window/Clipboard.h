#pragma once
// The clipboard as Unicode text, behind a replaceable backend. The backend in
// force until another is installed keeps the text in process memory (the X11
// selection comes with the editor's windows).
#include <string>

namespace brm::platform {

class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    /// Takes the clipboard for the calling thread; false when another owner
    /// holds it.
    virtual bool open() = 0;
    virtual void close() = 0;
    /// Removes whatever the clipboard holds. Only while open.
    virtual void empty() = 0;
    /// The Unicode text held; false when there is none. Only while open.
    virtual bool getText(std::u16string& out) = 0;
    /// Places a Unicode text; false when it could not be stored. Only while
    /// open.
    virtual bool setText(const std::u16string& text) = 0;
};

/// The in-memory backend. Thread-safe.
ClipboardBackend& memoryClipboard();
/// Deletes the in-memory backend with its text; the next use makes it
/// afresh. The plug-in library calls it as it unloads, after the window
/// backends are gone (which hand their owned text to it).
void releaseMemoryClipboardForUnload();

/// The backend in force (the in-memory one unless another was installed).
ClipboardBackend& clipboard();

/// Installs a backend; nullptr restores the in-memory one. The backend must
/// outlive its installation.
void setClipboardBackend(ClipboardBackend* backend);

} // namespace brm::platform
