#pragma once
// The temporary files morvelance-render writes beside its outputs before
// renaming them into place, and the SIGINT / SIGTERM handlers that remove
// the one being written: an interrupted run leaves neither a partial output
// nor a hidden temporary file, and exits 130 (SIGINT) or 143 (SIGTERM).
//
// One temporary file at a time. Its path is copied into static storage while
// both signals are held off, so the handler only calls unlink and _exit.
#include <string>
#include <system_error>

namespace brm::render {

/// Installs the handlers; call once at start-up.
void installInterruptCleanup();

/// Creates a temporary file in `folder` with a hidden name taken from
/// `fileName` (shortened so that the name stays within the file system's
/// limit), with the permissions the umask gives a new file. Returns its
/// descriptor and path, or −1 with errno set.
int createTemporary(const std::string& folder, const std::string& fileName, std::string& path);

/// Renames the temporary file onto `target`; the file is forgotten either
/// way (a failed rename leaves it for discardTemporary).
void commitTemporary(const std::string& path, const std::string& target, std::error_code& error);

/// Removes the temporary file and forgets it.
void discardTemporary(const std::string& path);

} // namespace brm::render
