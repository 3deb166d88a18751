#pragma once
// The one way this library starts another program (the file dialog's
// chooser, the browser for a web address).
//
// - The program is started with posix_spawnp from an argument vector: no
//   shell ever sees the arguments, so quotes, ';', '&', '$(...)' and blanks
//   in them are plain bytes of one argument.
// - Standard input reads /dev/null; standard output goes to /dev/null or,
//   when asked, to a pipe whose reading end the caller gets, non-blocking and
//   close-on-exec. Standard error goes to /dev/null. Every other descriptor
//   (3 and up) is closed in the child, so the child keeps none of the host's
//   files, sockets or display connections.
// - The child starts with no blocked signals and every signal at its default
//   action (a host that ignores SIGPIPE or SIGCHLD does not pass that on).
// - The child is reaped by its own pid only, with WNOHANG: never
//   waitpid(-1), never a SIGCHLD handler (the host owns its signals and its
//   other children). The caller polls reapChild until it reports the end,
//   or ends the child with terminateChild.
//
// Threads: any thread; a SpawnedProcess belongs to the thread that uses it.
#include <cstdint>
#include <string>
#include <vector>

namespace brm::platform {

/// A started program.
struct SpawnedProcess {
    /// The child's pid; 0 when none (not started, or already reaped).
    int64_t pid = 0;
    /// The reading end of the child's standard output (non-blocking,
    /// close-on-exec), or -1 when the output goes to /dev/null or was closed.
    int outputFd = -1;
};

/// Starts `arguments[0]` (looked up on PATH when it holds no '/') with the
/// argument vector `arguments` and the process's environment. With
/// `captureOutput` the child's standard output is a pipe (process.outputFd).
/// Returns 0 with `process` filled, or an errno value (ENOENT for a missing
/// program, EINVAL for an empty vector or an argument holding a zero byte)
/// with `process` empty and nothing left running or open. Never blocks on
/// the child.
int spawnProcess(const std::vector<std::string>& arguments, bool captureOutput, SpawnedProcess& process);

/// What reapChild found.
enum class ChildStatus : uint8_t {
    Running, ///< still running
    Exited,  ///< it ended and was reaped now: `exitCode` is its exit status
    Killed,  ///< it ended by a signal and was reaped now
    Gone,    ///< no child of that pid (pid 0, or already reaped)
};

/// Checks the child without blocking (waitpid on its pid with WNOHANG). On
/// Exited and Killed the pid is cleared; the output descriptor is left to
/// the caller (it may still hold unread output).
ChildStatus reapChild(SpawnedProcess& process, int& exitCode);

/// Ends the child: SIGTERM, up to `graceMs` for it to end, then SIGKILL, and
/// reaps it by its pid; closes the output descriptor. The process is empty
/// afterwards. Nothing happens for an empty process.
void terminateChild(SpawnedProcess& process, int graceMs = 200);

/// Closes the output descriptor (if open) and sets it to -1.
void closeChildOutput(SpawnedProcess& process);

/// Reads what the non-blocking output descriptor holds now and appends it to
/// `out`, at most until `out` holds `limit` bytes plus one (so that an
/// output over the limit shows as longer than it). Returns true when the
/// writing end is closed (end of output) or the descriptor fails or is -1,
/// false when more may come.
bool readChildOutput(SpawnedProcess& process, std::string& out, size_t limit);

/// The full path of `program` found on PATH (its first executable match),
/// or empty. A name holding '/' is returned as it is when it is executable.
std::string findOnPath(const std::string& program);

} // namespace brm::platform
