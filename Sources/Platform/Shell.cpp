/*
 * Passes web addresses to the backend in force: the installed one, else a recorder when the window
 * system is the offscreen one, else a shared backend that starts a program. The spawning backend
 * remembers the children it started and collects the ended ones at each later openUrl, on request
 * and when destroyed. Each backend guards its list with its own mutex, and a separate one guards
 * the installed pointer.
 */
#include "Platform/Shell.h"

#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/OffscreenWindowSystem.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace brm::platform {

namespace {

std::mutex& backendMutex() {
    static std::mutex mutex;
    return mutex;
}
// Not owned; null selects the default. Read and written under backendMutex().
ShellBackend* g_installed = nullptr;

} // namespace

// --- Spawn backend ---------------------------------------------------------------------

SpawnShellBackend::SpawnShellBackend(std::string program) : m_program(std::move(program)) {}

SpawnShellBackend::~SpawnShellBackend() {
    // Unload: collect what has ended; a browser still running is not waited
    // for (the host's UI thread may be the one unloading).
    reapEnded();
}

std::string SpawnShellBackend::openUrl(std::string_view address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_mutex is already held and is not recursive, so calling reapEnded() here would lock it
    // twice.
    reapEndedLocked();
    SpawnedProcess child;
    const int code = spawnProcess({m_program, std::string(address)}, false, child);
    // A zero code without a pid does not count as started: nothing is stored, and the last message
    // below reports it as ECHILD.
    if (code == 0 && child.pid != 0) {
        m_children.push_back(child);
        return std::string();
    }
    if (code == ENOENT)
        return "No web browser opener found: install xdg-utils (the program " + m_program + ").";
    if (code == EINVAL)
        return "The web address cannot be opened: it holds a zero byte.";
    return "The web browser opener " + m_program +
           " could not be started: " + std::string(std::strerror(code ? code : ECHILD)) + ".";
}

void SpawnShellBackend::reapEnded() {
    std::lock_guard<std::mutex> lock(m_mutex);
    reapEndedLocked();
}

// The caller holds m_mutex. Running children are moved forward in place; kept never passes the
// child being read, so none is overwritten unread. With A, B and C, of which only B has ended, C
// moves to index 1 and the list shrinks to 2. Ended children must leave the list, since the system
// may reuse their pids.
void SpawnShellBackend::reapEndedLocked() {
    size_t kept = 0;
    for (SpawnedProcess& child : m_children) {
        int exitCode = 0;
        if (reapChild(child, exitCode) == ChildStatus::Running)
            m_children[kept++] = child;
    }
    m_children.resize(kept);
}

std::vector<int64_t> SpawnShellBackend::pendingPids() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int64_t> pids;
    for (const SpawnedProcess& child : m_children)
        pids.push_back(child.pid);
    return pids;
}

// --- Recording backend -----------------------------------------------------------------

std::string RecordingShellBackend::openUrl(std::string_view address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opened.emplace_back(address);
    return std::string();
}

std::vector<std::string> RecordingShellBackend::opened() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}

void RecordingShellBackend::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opened.clear();
}

// --- The backend in force --------------------------------------------------------------

RecordingShellBackend& offscreenShellRecorder() {
    static RecordingShellBackend recorder;
    return recorder;
}

ShellBackend& shellBackend() {
    {
        // The inner block releases the lock before windowSystem() is called and before the caller
        // uses the backend.
        std::lock_guard<std::mutex> lock(backendMutex());
        if (g_installed)
            return *g_installed;
    }
    if (dynamic_cast<OffscreenWindowSystem*>(&windowSystem()))
        return offscreenShellRecorder();
    // Built at the first call that gets this far, so a process that only records never creates it.
    static SpawnShellBackend spawning;
    return spawning;
}

void setShellBackend(ShellBackend* backend) {
    std::lock_guard<std::mutex> lock(backendMutex());
    // The lock covers the pointer only. A thread that fetched the former backend earlier may still
    // be inside its openUrl, so that backend must live until such calls have ended.
    g_installed = backend;
}

std::string Shell::openUrl(std::string_view address) { return shellBackend().openUrl(address); }

} // namespace brm::platform
