#pragma once
// The file dialog service: the process-wide service through which a view
// asks for a file to open, a file name to save to, or a folder. The view
// hands a CFileDialogRequest to createDialog and returns at once; when the
// user confirms a choice, the service raises the request's event, with the
// chosen names as arguments, on behalf of the view, in the view's editor
// instance. A cancelled dialog raises nothing.
//
// How a request runs:
// - createDialog makes a hidden window of the service's class (one per
//   request), stores the request under the next request number and posts
//   message 5123 with the number to that window.
// - The window procedure takes the message (handleEvent) and starts the
//   dialog as a job of the dialog backend (Platform/FileDialog.h); a 50 ms
//   timer of the same window polls it. The editor never waits for the
//   dialog: other requests are queued, run and ended meanwhile.
// - When the job is answered, sendResult builds the answer event and raises
//   it through CNotifyServer::notifyInstance (queued to the editor's event
//   bridge); in every case the request then ends: its window is destroyed
//   and its entry removed.
//
// The answer event's arguments:
// - without multiSelect: "filename" (the name with its extension),
//   "extension" (without the dot), "path" (the folder with a final "/");
// - with multiSelect: "filecount" (an integer N), "filename1" …
//   "filenameN", "extension1" … "extensionN", "path";
// - mode 2 (a folder): "path" is the folder without a final "/", the name
//   and extension are empty;
// - plus every argument of the request's eventArgs.
// Values are set as text as they were chosen ("filecount" is an integer): a
// file named "0x10" or "true" reaches the handler as written. A name without
// an extension (or ending in ".") gets the default extension appended.
// Answers are POSIX paths: "\" is a character of a name.
//
// Safety:
// - A dialog that fails (no zenity or kdialog on PATH, a program that cannot
//   start, output that is refused) is written to the debug log and shown in
//   the message window of the requesting view ("file-dialog-failed").
// - A remembered folder (the request's folderItemName, an 'adat' item of
//   the local application-data store) that cannot be read or names no
//   folder is logged and ignored; the next answer rewrites it.
// - Saving (mode 1): when the default extension is appended to the typed
//   name and a file of that name exists, the user is asked whether to
//   replace it; "no" cancels (the dialog confirmed only the typed name).
// - A request whose editor instance is gone by the time the dialog answers
//   raises nothing; its dialog program is ended and reaped. The editor's
//   close ends its requests at once (endInstanceRequests), and a request
//   whose instance is gone before its dialog starts never starts it.
//
// Threads: createDialog, the window procedure and the answer run on the
// editor's UI thread (the one that owns the hidden windows). The lock
// guards the pending entries and the next number; every step works on a
// copy of its entry fetched anew by number.
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/FileDialog.h"
#include "Platform/Window/HiddenWindow.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CView;

/// What a view asks of the file dialog; a value with deep copies.
class CFileDialogRequest {
public:
    CFileDialogRequest() : initialFolder(".") {}
    CFileDialogRequest(const CFileDialogRequest& other) { *this = other; }
    CFileDialogRequest& operator=(const CFileDialogRequest& other);
    ~CFileDialogRequest() = default;

    /// 0 open an existing file (or several), 1 save to a file, 2 choose a
    /// folder.
    int32_t mode = 0;
    /// The folder the dialog starts in; "." (the default) or empty: none.
    CString initialFolder;
    /// The name proposed in the name box.
    CString fileName;
    /// Extension without the dot, appended to a chosen name without one.
    CString defaultExtension;
    /// Extension (without the dot) → description; the filter lines in
    /// ascending order of extension.
    COrderedMap<CString, CString> filters;
    /// The open dialog may return several files.
    bool multiSelect = false;
    /// The event raised with the answer.
    CString eventName;
    /// Arguments copied into the answer event.
    CAttrList eventArgs;
    /// The local store's 'adat' item that keeps the last folder; empty: not
    /// remembered.
    CString folderItemName;
};

/// One pending request.
class CFileDialogEntry {
public:
    CFileDialogEntry() = default;
    CFileDialogEntry(const CFileDialogEntry& other) { *this = other; }
    CFileDialogEntry& operator=(const CFileDialogEntry& other);

    /// The request's hidden window; 0 in the empty entry.
    platform::DispatchHandle window = 0;
    /// The request as createDialog adjusted it.
    CFileDialogRequest request;
    /// The requester's full name and instance number.
    CString requesterName;
    int32_t requesterInstance = 0;
    /// The editor window the dialog belongs to (0: none).
    platform::WindowHandle owner = 0;
    /// The backend job running for the request (the chooser, then possibly
    /// the replace question); 0 before the dialog starts.
    platform::FileDialogJob job = 0;
    /// The job is the replace question; `answer` holds the chooser's answer.
    bool isAsking = false;
    CStringPtrArray answer;
};

class CFileDialog {
public:
    /// The private message that starts a request's dialog (lParam: its number).
    static constexpr uint32_t kRequestMessage = 5123;
    /// The event a failed dialog raises under the requester's name; the
    /// requester listens to it with its "popup-toggle", which opens the
    /// message window saying what failed (UI/View/FailureMessage.h).
    static constexpr const char* kFailedEvent = "file-dialog-failed";
    /// The timer of a request's window that polls its dialog.
    static constexpr uint32_t kPollTimerId = 1;
    static constexpr uint32_t kPollPeriodMs = 50;

    /// Builds the class name (`prefix` + "FileDialog") and registers the
    /// class; an existing class is no failure (but is not unregistered by
    /// deinit). Any other failure returns the RegClassError message.
    static CError init(const CString& prefix);
    /// Ends every pending request of the editor instance with that number:
    /// its program is ended and reaped, its window and poll timer destroyed,
    /// and nothing is raised. The editor's close runs it, since a closed
    /// editor's requests would otherwise wait for an idle call that may
    /// never come (the host pumps only open editors). Returns how many
    /// ended.
    static int32_t endInstanceRequests(int32_t instanceNumber);
    /// Unload: ends every pending request (its program ended and reaped, its
    /// window destroyed), unregisters the class when init registered it and
    /// numbers requests from 1 again.
    static void deinit();

    /// Queues a request on behalf of `requester` (the asking view). Null
    /// means queued, not shown: the dialog runs from the window message
    /// loop. Errors: the hidden window cannot be made (CreateWin), or the
    /// request message cannot be posted.
    static CError createDialog(CView* requester, CFileDialogRequest request);
    /// The folder a remembered-folder item's bytes name (one stream string,
    /// outside input): false, `folder` empty and the reason logged with
    /// `itemName`, for bytes that do not read, an empty text or a text that
    /// names no folder.
    static bool folderOfItem(const CBuffer& data, const CString& itemName, CString& folder);
    /// The procedure of the service's window class: message 5123 runs
    /// handleEvent (errors are logged), the poll timer polls the dialog;
    /// everything else gets the default processing.
    static int64_t windowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam);
    /// Starts the dialog of a pending request; nothing for a number that is
    /// not pending. An invalid mode ends the request and returns InvalidMode.
    static CError handleEvent(int32_t number);
    /// Raises the answer of a pending request (nothing for an empty answer
    /// or an empty first string), remembers its folder, and ends the request.
    static void sendResult(int32_t number, const CStringPtrArray& answer);
    /// A copy of the pending entry with that number, or of the empty entry.
    static CFileDialogEntry getEntry(int32_t number);

    /// The registered class name; whether init registered it.
    static CString className();
    static bool isRegistered();
    /// Pending requests, and the number the next request gets; for tests.
    static int32_t pendingCount();
    static int32_t nextNumber();

private:
    static void pollRequest(int32_t number);
    static void endRequest(int32_t number);
    static bool updateEntry(int32_t number, const CFileDialogEntry& entry);
};

} // namespace brm
