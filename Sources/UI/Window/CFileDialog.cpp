/*
 * Runs file dialogs as backend jobs and brings each answer back to the asking view as an event,
 * without waiting for the dialog. createDialog gives a request a number, a hidden window and a
 * table entry, then sends that window a message. windowProc hands it to handleEvent, which starts
 * the job and a timer, and the ticks lead to pollRequest until the job ends. sendResult turns an
 * answer into event arguments. Methods work on copies of the entries and write them back under the
 * lock, which is not held during calls to the backend or the requester.
 */
#include "UI/Window/CFileDialog.h"

#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Application/CSystem.h"
#include "Platform/CriticalSection.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Paths.h"
#include "UI/View/CView.h"
#include "UI/View/FailureMessage.h"

#include <string>
#include <utility>
#include <vector>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CFileDialog";
constexpr int32_t kLineInitRegClass = 61;
constexpr int32_t kLineCreateDialogCreateWin = 112;
constexpr int32_t kLineCreateDialogFolder = 140;
constexpr int32_t kLineCreateDialogPost = 163;
constexpr int32_t kLineHandleEventInvalidMode = 241;
constexpr int32_t kLineSendResultFolder = 318;
constexpr int32_t kLineSendResultNotify = 330;

// The service's state: one per process, from load to exit.
struct Service {
    CString className;
    // Set only when init itself registered the class. A class that already existed does not set
    // it, so deinit does not unregister a class on that account.
    bool isRegistered = false;
    // What getEntry returns for an unknown number. Its window of 0 is the sign callers test for a
    // request that has ended.
    CFileDialogEntry emptyEntry;
    COrderedMap<int32_t, CFileDialogEntry> entries;
    int32_t nextNumber = 1;
    // Held for every access to entries and nextNumber, and released before windows or jobs are
    // ended.
    platform::CriticalSection lock;
};

Service& service() {
    static Service s;
    return s;
}

CString decimal(int64_t value) {
    CString text;
    text.setInt(int32_t(value));
    return text;
}

CString fromUtf8(const std::string& bytes) {
    CString text;
    text.assignUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    return text;
}

void logAndFree(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// The index of the last occurrence of `c` in `text`, or -1.
int32_t lastIndexOf(const CString& text, uint32_t c) {
    for (int32_t i = text.length() - 1; i >= 0; --i)
        if (text.at(i) == c)
            return i;
    return -1;
}

// A name's extension (after its last "."); a name without one, or ending in
// ".", gets the default extension appended.
void applyExtensionRule(CString& name, CString& extension, const CString& defaultExtension) {
    // With the default "wav", "song" becomes "song.wav" and the extension "wav", while "take.mp3"
    // keeps its name and yields "mp3". An empty name stays empty and gets no extension.
    extension = CString();
    if (name.isEmpty())
        return;
    const int32_t dot = lastIndexOf(name, '.');
    if (dot >= 0)
        extension = name.mid(dot + 1);
    if (extension.isEmpty() && !defaultExtension.isEmpty()) {
        extension = defaultExtension;
        name.append(CString("."));
        name.append(extension);
    }
}

CString numbered(const char* name, int32_t k) {
    CString text(name);
    text.append(decimal(k));
    return text;
}

bool isFolder(const CString& path) {
    const std::string bytes = path.toUtf8();
    return !bytes.empty() && platform::isDirectory(bytes.c_str());
}

} // namespace

bool CFileDialog::folderOfItem(const CBuffer& data, const CString& itemName, CString& folder) {
    folder = CString::empty();
    // No data means that no folder was remembered, which is an ordinary case and is not logged.
    if (data.isEmpty())
        return false;
    CMemoryReader reader(data.data(), int32_t(data.size()));
    if (CError error = reader.readString(folder)) {
        logAndFree(makeError(std::move(error), kReportedPath, kLineCreateDialogFolder, itemName,
                             "@brmstr_CFileDialog_createDialog_BadFolderItem The remembered folder '%1' cannot be "
                             "read; it is ignored.",
                             itemName));
        return false;
    }
    if (folder.isEmpty())
        return false;
    // A stored folder may have been removed or renamed since it was saved. It is then logged and
    // dropped, and createDialog keeps the request's own initial folder.
    if (!isFolder(folder)) {
        logAndFree(makeError(nullptr, kReportedPath, kLineCreateDialogFolder, itemName,
                             "@brmstr_CFileDialog_createDialog_NoFolder The remembered folder '%1' ('%2') is not a "
                             "folder; it is ignored.",
                             itemName, folder));
        folder = CString::empty();
        return false;
    }
    return true;
}

namespace {

// The remembered folder of `itemName`, read from the local store (its file
// read again first). False, with the reason logged, for an item that cannot
// be read or names no folder.
bool rememberedFolder(const CString& itemName, CString& folder) {
    CBuffer data;
    CLocalData::instance().load(itemName, data, CApplicationData::kKindData, true);
    return CFileDialog::folderOfItem(data, itemName, folder);
}

platform::FileDialogSpec specOf(const CFileDialogEntry& entry) {
    const CFileDialogRequest& request = entry.request;
    platform::FileDialogSpec spec;
    // The cast relies on handleEvent, which rejects modes outside 0…2 before it calls here.
    spec.mode = platform::FileDialogMode(request.mode);
    // An empty folder and "." both count as no choice, and the start folder is then left unset.
    if (!request.initialFolder.isEmpty() && !(request.initialFolder == CString(".")))
        spec.startFolder = request.initialFolder.toUtf8();
    spec.proposedName = request.fileName.toUtf8();
    size_t index = 0;
    for (auto it = request.filters.begin(); !it.atEnd(); ++it, ++index) {
        spec.filters.push_back({it->value.toUtf8(), it->key.toUtf8()});
        // The filter whose key equals the default extension is preselected: a match on the second
        // filter gives index 1. Without a match selectedFilter keeps its initial value.
        if (it->key == request.defaultExtension)
            spec.selectedFilter = index;
    }
    spec.multiSelect = request.multiSelect;
    spec.owner = entry.owner;
    return spec;
}

// Mode 1: the full path the answer will name when the default extension is
// appended to the typed name; empty when nothing is appended.
std::string appendedPath(const CFileDialogRequest& request, const CStringPtrArray& answer) {
    // Predicts what applyExtensionRule will do to the name in sendResult, so the two must be
    // changed together. With the default "wav", "/a/song" gives "/a/song.wav" and "/a/song.mp3"
    // gives an empty result.
    if (request.mode != 1 || answer.count() != 1 || request.defaultExtension.isEmpty())
        return {};
    const CString& path = *answer.at(0);
    // Without a slash lastIndexOf returns -1, so the name starts at 0 and is the whole path.
    const CString name = path.mid(lastIndexOf(path, '/') + 1);
    const int32_t dot = lastIndexOf(name, '.');
    if (name.isEmpty() || (dot >= 0 && dot + 1 < name.length()))
        return {}; // no name, or one with its own extension
    std::string full = path.toUtf8();
    full += ".";
    full += request.defaultExtension.toUtf8();
    return full;
}

} // namespace

// --- Values ----------------------------------------------------------------------------

CFileDialogRequest& CFileDialogRequest::operator=(const CFileDialogRequest& other) {
    // The members are copied one by one, so a new field must be added below as well, or a stored
    // request keeps its old value for it.
    if (this == &other)
        return *this;
    mode = other.mode;
    initialFolder = other.initialFolder;
    fileName = other.fileName;
    defaultExtension = other.defaultExtension;
    filters.assign(other.filters);
    multiSelect = other.multiSelect;
    eventName = other.eventName;
    eventArgs = other.eventArgs;
    folderItemName = other.folderItemName;
    return *this;
}

CFileDialogEntry& CFileDialogEntry::operator=(const CFileDialogEntry& other) {
    // createDialog and updateEntry store entries through this assignment, so a field left out here
    // would be lost between two steps of a request.
    if (this == &other)
        return *this;
    window = other.window;
    request = other.request;
    requesterName = other.requesterName;
    requesterInstance = other.requesterInstance;
    owner = other.owner;
    job = other.job;
    isAsking = other.isAsking;
    answer.assign(other.answer);
    return *this;
}

// --- Class and life cycle --------------------------------------------------------------

CError CFileDialog::init(const CString& prefix) {
    Service& s = service();
    s.className = prefix;
    s.className.append(CString("FileDialog"));
    const int code = platform::registerWindowClass(toUtf8String(s.className), &CFileDialog::windowProc);
    if (code == 0) {
        // A class that already exists is accepted as well; any other code is returned as an error.
        s.isRegistered = true;
    } else if (code != platform::kErrorClassAlreadyExists) {
        return makeError(nullptr, kReportedPath, kLineInitRegClass, CString::empty(),
                         "@brmstr_CFileDialog_init_RegClassError Unable to register window class '%1' (error %2).",
                         s.className, decimal(code));
    }
    s.emptyEntry.window = 0;
    return nullptr;
}

namespace {

using PendingList = std::vector<std::pair<platform::DispatchHandle, platform::FileDialogJob>>;

// Ends requests taken out of the service: the program first (ended and
// reaped), then the window with its poll timer and any queued message.
void endTaken(const PendingList& taken) {
    for (const auto& [window, job] : taken) {
        // A request whose message has not been handled yet has a window but no job.
        if (job)
            platform::fileDialogBackend().cancel(job);
        platform::destroyHiddenWindow(window);
    }
}

} // namespace

int32_t CFileDialog::endInstanceRequests(int32_t instanceNumber) {
    Service& s = service();
    PendingList taken;
    {
        platform::CriticalSectionLock hold(s.lock);
        // The numbers are collected first and erased after the loop, so the table does not change
        // under its own iterator.
        std::vector<int32_t> numbers;
        for (auto it = s.entries.begin(); !it.atEnd(); ++it)
            if (it->value.requesterInstance == instanceNumber) {
                numbers.push_back(it->key);
                taken.emplace_back(it->value.window, it->value.job);
            }
        for (int32_t number : numbers)
            s.entries.erase(number);
    }
    // The entries are already gone when the windows are destroyed, so a late message or tick finds
    // no request and does nothing.
    endTaken(taken);
    return int32_t(taken.size());
}

void CFileDialog::deinit() {
    Service& s = service();
    // Pending requests end here: their programs must not outlive the
    // library, nor their windows tick into it.
    PendingList pending;
    {
        platform::CriticalSectionLock hold(s.lock);
        for (auto it = s.entries.begin(); !it.atEnd(); ++it)
            pending.emplace_back(it->value.window, it->value.job);
        // Emptied under the lock before anything is ended, as in endInstanceRequests; the
        // numbering then starts again at 1.
        s.entries.clear();
        s.nextNumber = 1;
    }
    endTaken(pending);
    // Comes after endTaken, so the pending requests' windows are destroyed before their class is
    // unregistered.
    if (s.isRegistered)
        platform::unregisterWindowClass(toUtf8String(s.className));
    s.isRegistered = false;
}

CString CFileDialog::className() {
    Service& s = service();
    platform::CriticalSectionLock hold(s.lock);
    return s.className;
}

bool CFileDialog::isRegistered() { return service().isRegistered; }

int32_t CFileDialog::pendingCount() {
    Service& s = service();
    platform::CriticalSectionLock hold(s.lock);
    return s.entries.count();
}

int32_t CFileDialog::nextNumber() {
    Service& s = service();
    platform::CriticalSectionLock hold(s.lock);
    return s.nextNumber;
}

// Returns a copy, which the caller can use without the lock. Changes to it count only after
// updateEntry has stored them.
CFileDialogEntry CFileDialog::getEntry(int32_t number) {
    Service& s = service();
    platform::CriticalSectionLock hold(s.lock);
    if (auto* node = s.entries.find(number))
        return node->value;
    return s.emptyEntry;
}

// False means that the request ended in the meantime. A caller that has just started a job must
// then cancel it, because no entry refers to it any more.
bool CFileDialog::updateEntry(int32_t number, const CFileDialogEntry& entry) {
    Service& s = service();
    platform::CriticalSectionLock hold(s.lock);
    auto* node = s.entries.find(number);
    if (!node)
        return false;
    node->value = entry;
    return true;
}

// Does not touch the job, so a caller with a running one cancels it first. A number that has
// already ended is ignored, so a repeated call does no harm.
void CFileDialog::endRequest(int32_t number) {
    const CFileDialogEntry entry = getEntry(number);
    if (!entry.window)
        return;
    platform::destroyHiddenWindow(entry.window); // its timer goes with it
    Service& s = service();
    platform::CriticalSectionLock hold(s.lock);
    s.entries.erase(number);
}

// --- Queuing ---------------------------------------------------------------------------

CError CFileDialog::createDialog(CView* requester, CFileDialogRequest request) {
    Service& s = service();
    platform::DispatchHandle window = 0;
    // The window comes first: when it fails, no number has been used and no entry stored, so there
    // is nothing to undo.
    if (const int code = platform::createHiddenWindow(toUtf8String(className()), window))
        return makeError(nullptr, kReportedPath, kLineCreateDialogCreateWin, CString::empty(),
                         "@brmstr_CFileDialog_createDialog_CreateWin Unable to create new window (error %1).",
                         decimal(code));

    CFileDialogEntry entry;
    entry.window = window;
    entry.request = request;
    if (requester) {
        entry.requesterName = requester->fullName();
        entry.requesterInstance = requester->getInstanceNumber();
        // A failure comes back as the requester's own event, which it turns
        // into the message window (see pollRequest).
        requester->listenObject(entry.requesterName, CString(kFailedEvent), CString("popup-toggle"));
        // The dialog program is told the owner by its id on the display.
        entry.owner = platform::windowSystem().nativeWindowId(requester->getWindowOwnerHandle());
    }
    CFileDialogRequest& r = entry.request;
    // Only mode 1 proposes a name that is cleaned, each listed character giving one blank:
    // "mix/1?" becomes "mix 1 ".
    if (r.mode == 1) {
        // Characters a file name cannot hold on every system become blanks.
        for (const char* c = "|\\/*\"><?"; *c; ++c)
            for (int32_t i = 0; i < r.fileName.length(); ++i)
                if (r.fileName.at(i) == uint8_t(*c))
                    r.fileName.replace(i, 1, " ");
    }
    // Without an explicit default, the first filter's key becomes the extension that is appended
    // to names typed without one.
    if (r.defaultExtension.isEmpty() && !r.filters.isEmpty())
        r.defaultExtension = r.filters.begin()->key;
    if (!r.folderItemName.isEmpty()) {
        CString folder;
        // The remembered folder replaces the requested one only when it could be read and still is
        // a folder.
        if (rememberedFolder(r.folderItemName, folder))
            r.initialFolder = folder;
    }

    int32_t number = 0;
    {
        platform::CriticalSectionLock hold(s.lock);
        // The number is taken and the entry stored under one hold of the lock, so two requests
        // cannot share a number.
        number = s.nextNumber++;
        s.entries.getOrAdd(number)->value = entry;
    }
    // The window keeps the number and not a pointer to the entry. A tick after the request has
    // ended then looks up a missing number instead of following a dead pointer.
    platform::setWindowUserData(window, reinterpret_cast<void*>(intptr_t(number)));
    // Sent only now, because handleEvent finds the request through the table and would ignore a
    // number that is not stored yet. When sending fails, endRequest removes both the window and
    // the entry.
    if (CError error = CSystem::sendEvent(window, kRequestMessage, number)) {
        endRequest(number);
        return makeError(std::move(error), kReportedPath, kLineCreateDialogPost, CString::empty(), CString::empty());
    }
    return nullptr;
}

// --- The window procedure and the dialog -----------------------------------------------

int64_t CFileDialog::windowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam) {
    if (message == kRequestMessage) {
        // The message carries the request number in lParam. No caller is left to receive an error
        // here, so it is logged and freed.
        logAndFree(handleEvent(int32_t(int64_t(lParam))));
        return 0;
    }
    // A tick tells only the timer's id, so the request number is read back from the window's user
    // data.
    if (message == platform::Dispatcher::kTimerMessage && wParam == kPollTimerId) {
        pollRequest(int32_t(intptr_t(platform::windowUserData(window))));
        return 0;
    }
    return platform::defaultWindowProcedure(window, message, wParam, lParam);
}

CError CFileDialog::handleEvent(int32_t number) {
    CFileDialogEntry entry = getEntry(number);
    // Ignores a request that has ended and one that already has a job, so a repeated message
    // cannot start a second dialog.
    if (!entry.window || entry.job)
        return nullptr;
    if (entry.request.mode < 0 || entry.request.mode > 2) {
        endRequest(number);
        return makeError(nullptr, kReportedPath, kLineHandleEventInvalidMode, CString::empty(),
                         "@brmstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.");
    }
    // The editor that asked was closed before its dialog could start:
    // nobody is left to answer, so no dialog is shown.
    if (!CNotifyServer::findInstance(uint32_t(entry.requesterInstance))) {
        endRequest(number);
        return nullptr;
    }
    platform::FileDialogBackend& backend = platform::fileDialogBackend();
    entry.job = backend.start(specOf(entry));
    // The request can end while the job is being started. The new job is then cancelled here,
    // since no entry holds it and no tick would ever poll it.
    if (!updateEntry(number, entry)) {
        backend.cancel(entry.job);
        return nullptr;
    }
    // Started only after the entry with its job is stored, because pollRequest ignores an entry
    // without a job.
    platform::setWindowTimer(entry.window, kPollTimerId, kPollPeriodMs);
    return nullptr;
}

void CFileDialog::pollRequest(int32_t number) {
    CFileDialogEntry entry = getEntry(number);
    // A tick for a request that has ended, or that has no job yet, does nothing.
    if (!entry.window || !entry.job)
        return;
    platform::FileDialogBackend& backend = platform::fileDialogBackend();
    // The editor that asked was closed: nobody is left to answer.
    if (!CNotifyServer::findInstance(uint32_t(entry.requesterInstance))) {
        backend.cancel(entry.job);
        endRequest(number);
        return;
    }
    platform::FileDialogResult result = backend.poll(entry.job);
    switch (result.state) {
    case platform::FileDialogState::Running:
        // The timer keeps running, so the next tick asks again.
        return;
    case platform::FileDialogState::Failed: {
        // The person who asked is told, in the message window of the asking
        // view, and the debug log gets the same line.
        CString line;
        // The message about a missing dialog program stands on its own; other reasons get a prefix
        // that tells where they come from.
        if (result.reason != platform::kNoDialogProgramMessage)
            line = CString("File dialog failed: ");
        line.append(fromUtf8(result.reason));
        debugLog(line);
        CAttrList args;
        failureMessageArgs(args, CString("File dialog"), line);
        // Reaches the view by instance number and name. createDialog made the view listen for this
        // event, so it arrives there as a "popup-toggle" with the arguments built above.
        if (CError error = CNotifyServer::notifyInstance(uint32_t(entry.requesterInstance), entry.requesterName,
                                                         CString(kFailedEvent), &args))
            logAndFree(std::move(error));
        endRequest(number);
        return;
    }
    case platform::FileDialogState::Cancelled:
        endRequest(number); // a cancelled dialog, or "no" to the question
        return;
    case platform::FileDialogState::Answered:
        break;
    }
    // In this state the job was the question about replacing, and being answered means yes. The
    // file answer stored in the entry is sent, not the question's own result.
    if (entry.isAsking) {
        sendResult(number, entry.answer);
        return;
    }
    // An answered dialog can still carry a remark, which goes to the log only and does not stop
    // the answer.
    if (!result.reason.empty()) {
        CString line("File dialog: ");
        line.append(fromUtf8(result.reason));
        debugLog(line);
    }
    CStringPtrArray answer;
    for (const std::string& text : result.answer)
        answer.add(fromUtf8(text));
    const std::string replaced = appendedPath(entry.request, answer);
    // For a typed "/a/song" with the default "wav", "/a/song.wav" is looked up. If it exists, the
    // question below comes first; otherwise the answer is sent at once.
    if (!replaced.empty() && platform::pathExists(replaced.c_str())) {
        // The dialog confirmed the typed name, not the one with the
        // extension appended: ask before that file is replaced.
        entry.job = backend.ask("Replace the existing file \"" + replaced + "\"?", entry.owner);
        // The question's job takes the place of the finished dialog's job, so the timer that is
        // still running polls it next. A refusal comes back as Cancelled and ends the request
        // without an event.
        entry.isAsking = true;
        entry.answer.assign(answer);
        if (!updateEntry(number, entry))
            backend.cancel(entry.job);
        return;
    }
    sendResult(number, answer);
}

// --- The answer ------------------------------------------------------------------------

void CFileDialog::sendResult(int32_t number, const CStringPtrArray& answer) {
    // Works on a copy, so the event name and arguments stay valid even if the request ends during
    // the notification.
    const CFileDialogEntry entry = getEntry(number);
    if (!entry.window)
        return;
    const CFileDialogRequest& request = entry.request;
    // An answer without a first item, or with an empty one, sends no event; the request just ends
    // below.
    if (answer.count() > 0 && !answer.at(0)->isEmpty()) {
        CString path = *answer.at(0);
        // Starts from the requester's own arguments and then sets the results on top of them.
        CAttrList args(request.eventArgs);
        if (answer.count() == 1) {
            CString name;
            // In mode 2 the answer stays whole as the path and the name stays empty. In the other
            // modes "/a/b/song" is split into the path "/a/b/" and the name "song".
            if (request.mode != 2) {
                const int32_t slash = lastIndexOf(path, '/');
                name = path.mid(slash + 1);
                path = slash >= 0 ? path.mid(0, slash + 1) : CString();
            }
            CString extension;
            applyExtensionRule(name, extension, request.defaultExtension);
            // A request that allows several files gets the count and the numbered names even for a
            // single file, so its handler reads one form only.
            if (!request.multiSelect) {
                args.setText(CString("filename"), name);
                args.setText(CString("extension"), extension);
            } else {
                args.setInt(CString("filecount"), 1);
                args.setText(CString("filename1"), name);
                args.setText(CString("extension1"), extension);
            }
        } else {
            // With several items, the first is the folder and the others are names in it. "/a",
            // "x.wav", "" and "y.wav" give the path "/a/", filename1 "x.wav", filename2 "y.wav"
            // and a filecount of 2.
            if (lastIndexOf(path, '/') != path.length() - 1)
                path.append(CString("/"));
            int32_t k = 0;
            for (int32_t i = 1; i < answer.count(); ++i) {
                CString name = *answer.at(i);
                if (name.isEmpty())
                    continue;
                // Counts only the names that are not empty, so the numbering has no gaps and ends
                // at filecount.
                ++k;
                CString extension;
                applyExtensionRule(name, extension, request.defaultExtension);
                args.setText(numbered("filename", k), name);
                args.setText(numbered("extension", k), extension);
            }
            args.setInt(CString("filecount"), k);
        }
        args.setText(CString("path"), path);

        // Remembers the folder for the next dialog with this item name. It is written as a string
        // because folderOfItem reads it back with readString.
        if (!request.folderItemName.isEmpty()) {
            CMemoryWriteBuffer buffer;
            if (CError error = buffer.writeString(path)) {
                // Failing to remember the folder is only logged; the requester still gets its
                // answer.
                logAndFree(makeError(std::move(error), kReportedPath, kLineSendResultFolder, CString::empty(),
                                     CString::empty()));
            } else {
                CBuffer data;
                buffer.getData(data, false);
                CLocalData::instance().save(request.folderItemName, data, &service(), CApplicationData::kKindData);
            }
        }
        // The requester is addressed by instance and name, not through a view pointer that could
        // have gone stale while the dialog was open.
        if (CError error = CNotifyServer::notifyInstance(uint32_t(entry.requesterInstance), entry.requesterName,
                                                         request.eventName, &args))
            logAndFree(
                makeError(std::move(error), kReportedPath, kLineSendResultNotify, CString::empty(), CString::empty()));
    }
    // Reached with and without an event, so an answered request always gives up its window and its
    // entry.
    endRequest(number);
}

} // namespace brm
