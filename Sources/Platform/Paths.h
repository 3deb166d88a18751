#pragma once
// Folder services: the user's and the common application-data roots, the file
// of a loaded module, the current directory and folder creation.
//
// Every function here may allocate and touches the file system or the
// environment: never call them on the audio thread. Error codes are errno
// values (0 = success).
#include <string>
#include <vector>

namespace brm::platform {

/// The user's application-data root, without a trailing '/' (unless it is
/// "/" itself). In order: $BRM_USER_DATA_DIR as given; $XDG_DATA_HOME when it
/// is absolute; $HOME/.local/share (the home folder from the user database
/// when $HOME is unset or relative). Empty variables count as unset. Empty
/// when no home folder can be found.
std::string userDataRoot();

/// The common application-data root, without a trailing '/'. In order:
/// $BRM_COMMON_DATA_DIR as given; the first absolute entry of $XDG_DATA_DIRS
/// (':'-separated; relative and empty entries are skipped); "/usr/local/share".
/// Never empty.
std::string commonDataRoot();

/// The absolute, symlink-free path of the executable or shared library that
/// contains address (for instance a function of the caller's own library).
/// Empty when no loaded module contains it.
std::string moduleFilePath(const void* address);

/// The process's current directory, into out. On failure out is left alone.
int currentDirectory(std::string& out);

/// Changes the process's current directory. The current directory is shared
/// by every thread of the host, so prefer isDirectory to test for a folder.
int setCurrentDirectory(const char* path);

/// True when path names an existing folder (following symbolic links).
bool isDirectory(const char* path);

/// True when path names an existing entry of any kind (following symbolic
/// links: a link to nothing does not exist).
bool pathExists(const char* path);

/// The names of a folder's entries ("." and ".." left out), in no particular
/// order, into names (replacing what it held). On failure names is left alone.
int listFolder(const char* path, std::vector<std::string>& names);

/// Creates one folder (mode 0777 less the umask). An existing entry gives EEXIST.
int createDirectory(const char* path);

/// Makes every folder of path exist, from the first component to the last,
/// creating what is missing; '/' separates components and every component,
/// the last one included, is a folder. Folders that already exist are fine.
/// An empty path gives ENOENT; an existing non-folder on the way gives
/// ENOTDIR; on failure the folders made so far stay.
int createDirectories(const char* path);

} // namespace brm::platform
