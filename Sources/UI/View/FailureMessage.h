#pragma once
// Failures of outside programs and stores shown to the person at the
// editor: a missing file dialog program or web browser opener, a setting
// that could not be saved. The debug log has no sink unless someone set one,
// so a failure only logged is lost; these helpers write the line to the log
// and open the message window (popup-tag "ui:win-message", the window a
// failed preset save opens) with a title and the same line, which says what
// failed and what to install or check.
//
// Threads: the editor's UI thread (the view's events).
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

namespace brm {

class CAttrList;
class CObject;
class CSharedAttribute;
class CView;

/// The "popup-toggle" arguments of the message window for `title` and
/// `message` (for a view reached through the notify server).
void failureMessageArgs(CAttrList& args, const CString& title, const CString& message);

/// Writes `message` to the debug log and opens the message window for
/// `view`. A failing "popup-toggle" is logged and dropped.
void showFailureMessage(CView& view, const CString& title, const CString& message);

/// The nearest view at or above `object`, or null.
CView* nearestView(CObject* object);

/// A setting's save that `shared` refused (`error`, consumed): shown by the
/// nearest view at or above `from` as "The setting "NAME" could not be
/// saved: check that the folder FOLDER exists, is writable and has free
/// space." (debug log only without a view). Null for a null error.
void reportSettingSaveFailure(CObject* from, const CSharedAttribute& shared, CError error);

} // namespace brm
