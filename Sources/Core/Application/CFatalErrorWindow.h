#pragma once
// The fatal-error window: shows an error list that ended the library's
// start-up, an instance, its editor or a framework thread, with a fixed
// explanation above and the list's lines below, ready to be copied and sent
// to the maker's support address.
//
// The window itself is the platform's (Platform/FatalErrorWindow.h): an X11
// window when a display can be opened, otherwise the texts go to standard
// error, so a run without a display never blocks.
//
// Threads: any thread but the audio thread; showFatalErrorWindow blocks its
// caller until the user closes the window.
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"

namespace brm {

/// The window's title.
inline constexpr const char* kFatalErrorWindowTitle = "Brumtal Application Message";

/// The details text shown when there is no error list.
inline constexpr const char* kFatalErrorNoDetails = "<no details>";

/// The support address used until another is set.
inline constexpr const char* kDefaultSupportEmailAddress = "support@example.com";

/// The support e-mail address named in the explanation. Any thread.
CString supportEmailAddress();

/// Sets the support e-mail address; an empty address restores the default.
/// Any thread.
void setSupportEmailAddress(const CString& address);

/// The explanation (16-bit): what happened, what to do, the support address.
CString fatalErrorExplanationText();

/// The details (16-bit): every line of `list` in order, each followed by
/// CR LF; kFatalErrorNoDetails for a null list.
CString fatalErrorDetailsText(const CErrorList* list);

/// Writes *list (when there is one) to the debug log, deletes it and sets
/// *list to null, then shows the window and returns once it is closed; with
/// no display it writes the title, explanation and details to standard error
/// and returns at once. `list` itself may be null (no details).
void showFatalErrorWindow(CError* list);

} // namespace brm
