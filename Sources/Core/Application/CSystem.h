#pragma once
// System services of the framework: posting a message to a window of another
// (or the same) thread, the clipboard as Unicode text, and the presenter of
// fatal errors that framework threads and start-up use.
#include "Core/Text/CString.h"
#include "Platform/Dispatcher.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>
#include <string>

namespace brm {

class CSystem {
public:
    CSystem() = delete;

    /// Posts `message` to the window (wParam 0, lParam the parameter widened
    /// with its sign); it is handled later on the window's thread. Any
    /// thread. Null on success.
    static CError sendEvent(platform::DispatchHandle window, uint32_t message, int32_t parameter);
};

/// The clipboard's Unicode text into `out`; empty when the clipboard cannot
/// be opened or holds no text.
void getClipboardText(CString& out);
/// Replaces the clipboard's contents with `text` as Unicode text; nothing
/// happens when the clipboard cannot be opened.
void setClipboardText(const CString& text);

/// Shows an error list that ends a thread or the library's start-up: the
/// presenter in force (showFatalErrorWindow unless one was installed) logs
/// and deletes *list and sets it null.
void presentFatalError(CError* list);
using CFatalErrorPresenter = void (*)(CError* list);
/// Installs a presenter (tests); nullptr restores the fatal-error window.
void setFatalErrorPresenter(CFatalErrorPresenter presenter);

/// The UTF-8 form of a string (CString::toUtf8: surrogate pairs joined, a
/// lone surrogate unit written as U+FFFD, up to the first zero unit).
std::string toUtf8String(const CString& text);

} // namespace brm
