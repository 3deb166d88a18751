#pragma once
// Folder listings shared by the file look-ups of one scope on one thread.
//
// Reading a setting tries a fixed file name in a few folders, and in a plain
// install none of them holds it: every try is an open that fails. Inside a
// FolderListingScope the first look-up in a folder lists that folder once
// (one open and a few directory reads); later look-ups in it answer from the
// listing, so only names the folder held are opened. Outside a scope every
// look-up answers "may exist" and the caller opens as before.
//
// A listing only ever rules a name out; a name it cannot rule out is opened
// and the open decides, with its own error. It rules out:
//   - every name, when opening the folder failed with ENOENT or ENOTDIR (an
//     open below it fails the same way), or when the folder's parent was
//     listed in the scope and ruled the folder out (then nothing is asked);
//   - a name no entry matched when the folder was listed. Entries are matched
//     without ASCII case and without trailing dots and spaces, so folders on
//     file systems that fold case or drop trailing dots (vfat, case-folding
//     ext4) are never judged wrongly. A folder with an entry outside ASCII is
//     not judged at all (Unicode folding could map it to any name), nor is a
//     name outside ASCII or with a '~' (a vfat short alias).
// Any other failure (a folder that may be searched but not read, a read
// error) leaves the folder unjudged, and so does a folder of more than about
// a hundred entries (4 KB of them): listing it would cost more than the
// opens it saves.
//
// A listing is as old as the scope's first look-up in the folder: an entry
// made after it is seen by the next scope, or after forgetListings(). Scopes
// are short (one plug-in instance's set-up), so nothing outlives the work it
// was taken for.
//
// Threads: a scope and its listings belong to the thread that made it; other
// threads never see them. Allocates and blocks: never on the audio thread.
#include <cstddef>
#include <memory>

namespace brm::platform {

class FolderListingScope {
public:
    /// Opens a scope on this thread. Scopes nest: an inner one shares the
    /// outer one's listings and closing it keeps them.
    FolderListingScope();
    /// Closes the scope; the outermost one frees its listings.
    ~FolderListingScope();
    FolderListingScope(const FolderListingScope&) = delete;
    FolderListingScope& operator=(const FolderListingScope&) = delete;

    /// Drops this thread's listings (for a thread that has just made a file
    /// another look-up in the scope must see); nothing without a scope.
    static void forgetListings();

private:
    struct Listings;
    std::unique_ptr<Listings> m_listings;
    bool m_outermost = false;

    friend bool fileMayExist(const char* path);
};

/// Whether `path` (UTF-8, '/' separators) may name an entry: false only when
/// this thread's scope has a listing of the folder (everything up to the last
/// '/') that rules the name out; true without a scope, for a path without a
/// '/' and for one ending with '/'.
bool fileMayExist(const char* path);

} // namespace brm::platform
