#pragma once
// Opening a web address in the user's browser: what the system's shell
// "open" verb is to the URL opener (UI/Window/CURLOpener.h).
//
// Shell::openUrl hands the address's bytes to the backend in force and
// returns at once. A program that cannot be started (no xdg-open on PATH)
// comes back as a reason for the person at the editor; what the started
// program then does with the address is the browser's business, as it is
// for the shell verb.
//
// Backends:
// - SpawnShellBackend starts {"xdg-open", address} through the spawn routine
//   (Platform/Spawn.h): an argument vector, never a shell, so '&', '#', ';',
//   blanks and "$(...)" are plain bytes of the one argument; standard input,
//   output and error on /dev/null; descriptors 3 and up closed in the child.
//   The caller never waits for the program: children are reaped by their
//   own pid with WNOHANG at each later call and when the backend is
//   destroyed (library unload), never with waitpid(-1) and without a
//   SIGCHLD handler. A child still running at unload is left to run.
// - RecordingShellBackend records the addresses (tests). Under the
//   Offscreen window backend the default is the recording backend of
//   offscreenShellRecorder(): no program starts, addresses are only
//   recorded.
//
// Threads: any thread; the installed backend is read and set under a lock,
// and each backend guards its own state.
#include "Platform/Spawn.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brm::platform {

class ShellBackend {
public:
    virtual ~ShellBackend() = default;
    /// Opens `address` in the default browser; returns at once: empty, or
    /// why nothing could be started (a sentence saying what to install or
    /// check).
    virtual std::string openUrl(std::string_view address) = 0;
};

/// Starts one browser-opening program per address.
class SpawnShellBackend final : public ShellBackend {
public:
    /// `program`: a name looked up on PATH, or a path.
    explicit SpawnShellBackend(std::string program = "xdg-open");
    /// Reaps the children that have ended (WNOHANG); running ones are left.
    ~SpawnShellBackend() override;
    SpawnShellBackend(const SpawnShellBackend&) = delete;
    SpawnShellBackend& operator=(const SpawnShellBackend&) = delete;

    /// Reaps the ended children, then starts {program, address}. A program
    /// that cannot start (missing, an address holding a zero byte) gives
    /// its reason.
    std::string openUrl(std::string_view address) override;
    /// Reaps the ended children by their pids (WNOHANG).
    void reapEnded();
    /// The pids of the children not reaped yet (tests).
    std::vector<int64_t> pendingPids() const;

private:
    void reapEndedLocked();

    mutable std::mutex m_mutex;
    std::string m_program;
    std::vector<SpawnedProcess> m_children;
};

/// Records every address, in order.
class RecordingShellBackend final : public ShellBackend {
public:
    std::string openUrl(std::string_view address) override;
    /// The addresses opened so far.
    std::vector<std::string> opened() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

/// The backend in force: the one installed, else (Offscreen window backend)
/// offscreenShellRecorder(), else the process's spawn backend.
ShellBackend& shellBackend();
/// Installs a backend (nullptr restores the default); it must outlive its
/// installation.
void setShellBackend(ShellBackend* backend);
/// The recording backend used under the Offscreen window backend.
RecordingShellBackend& offscreenShellRecorder();

/// The system's "open this web address" (see the head of the file).
class Shell {
public:
    /// Hands the address's bytes, unchanged, to shellBackend(); its answer
    /// (empty, or why nothing could be started).
    static std::string openUrl(std::string_view address);
};

} // namespace brm::platform
