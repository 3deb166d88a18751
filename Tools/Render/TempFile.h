#pragma once
// The temporary files morvelance-render writes beside its outputs before
// renaming them into place, and the cleanup when a signal ends the tool:
// SIGHUP (a closed terminal or a dropped session), SIGINT, SIGQUIT and
// SIGTERM remove the temporary file being written and end the tool with
// exit status 128 + the signal's number (129, 130, 131, 143).
//
// The signals are blocked in every thread from start-up (threads created
// later, the plug-in's among them, inherit the mask) and taken by one thread
// of their own with sigwait. That thread and the calls below share a lock,
// so a signal waits while a temporary file is being created, renamed or
// removed, and then finds it recorded or gone: never a file on disk that it
// does not know about.
//
// One temporary file at a time.
#include <string>
#include <system_error>

namespace brm::render {

/// Blocks the signals and starts the thread that takes them. Call once, first
/// thing in main, before any other thread exists.
void installInterruptCleanup();

/// The file that writing `path` replaces: `path` itself, or the file a
/// symbolic link `path` points to (the link stays a link). Empty with
/// `error` set when the link cannot be followed.
std::string fileBehind(const std::string& path, std::error_code& error);

/// Creates a temporary file in `folder` with a hidden name taken from
/// `fileName` (shortened so that the name stays within the file system's
/// limit). It gets the permissions of the file it will replace,
/// `folder`/`fileName`, when that exists (a file of mode 640 stays 640), else
/// those the umask gives a new file. Returns its descriptor and path, or −1
/// with errno set.
int createTemporary(const std::string& folder, const std::string& fileName, std::string& path);

/// Renames the temporary file onto `target`; the file is forgotten either
/// way (a failed rename leaves it for discardTemporary).
void commitTemporary(const std::string& path, const std::string& target, std::error_code& error);

/// Removes the temporary file and forgets it.
void discardTemporary(const std::string& path);

} // namespace brm::render
