#include "Platform/FolderListing.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace brm::platform {
namespace {

/// The key under which a name is listed and probed: FNV-1a over its bytes
/// with ASCII letters folded to lower case and trailing dots and spaces left
/// out. False for a name with a byte outside ASCII; `tildeIsPlain` false
/// also refuses a '~'.
bool nameKey(const char* name, size_t length, bool tildeIsPlain, uint64_t& key) {
    while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '))
        --length;
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80 || (c == '~' && !tildeIsPlain))
            return false;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + ('a' - 'A'));
        h = (h ^ c) * 1099511628211ull;
    }
    key = h;
    return true;
}

/// One folder as listed: its entries' keys as a two-probe bit set, so a
/// name matches no entry when either of its bits is clear. A false match
/// only costs the caller an open.
struct Listing {
    enum class State : uint8_t {
        Unjudged, ///< any name may exist
        Missing,  ///< no name exists
        Listed,   ///< a name exists only when its bits are set
    };
    static constexpr uint32_t kBits = 4096;

    std::string folder; ///< up to and including the last '/'
    State state = State::Unjudged;
    uint64_t bits[kBits / 64] = {};

    static uint32_t first(uint64_t key) { return uint32_t(key) % kBits; }
    static uint32_t second(uint64_t key) { return uint32_t(key >> 32) % kBits; }
    void set(uint32_t bit) { bits[bit / 64] |= uint64_t(1) << (bit % 64); }
    bool test(uint32_t bit) const { return (bits[bit / 64] >> (bit % 64)) & 1; }

    void list();
    bool mayHold(const char* name, size_t length) const;
};

/// The most entry bytes a listing reads (about a hundred names): a larger
/// folder costs more to list than the opens it would save, and is left
/// unjudged.
constexpr size_t kListingBudget = 4096;

void Listing::list() {
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        state = (errno == ENOENT || errno == ENOTDIR) ? State::Missing : State::Unjudged;
        return;
    }
    alignas(8) char buffer[kListingBudget];
    bool judged = true;
    size_t total = 0;
    for (;;) {
        // After the first read only a small one, enough for the longest
        // entry: it finds the end, or shows the folder is over the budget.
        const size_t ask = total == 0 ? sizeof buffer : 512;
        const ssize_t n = ::getdents64(fd, buffer, ask);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            judged = false;
            break;
        }
        if (n == 0)
            break;
        total += size_t(n);
        if (total > kListingBudget) {
            judged = false;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            uint64_t key = 0;
            if (!nameKey(entry->d_name, std::strlen(entry->d_name), true, key)) {
                judged = false; // keep reading: the listing is dropped below
                continue;
            }
            set(first(key));
            set(second(key));
        }
    }
    ::close(fd);
    state = judged ? State::Listed : State::Unjudged;
}

bool Listing::mayHold(const char* name, size_t length) const {
    switch (state) {
    case State::Unjudged:
        return true;
    case State::Missing:
        return false;
    case State::Listed:
        break;
    }
    uint64_t key = 0;
    if (!nameKey(name, length, false, key))
        return true;
    return test(first(key)) && test(second(key));
}

const Listing* findListing(const std::vector<Listing>& folders, const char* folder, size_t length) {
    for (const Listing& listing : folders)
        if (listing.folder.size() == length && std::memcmp(listing.folder.data(), folder, length) == 0)
            return &listing;
    return nullptr;
}

thread_local FolderListingScope* t_scope = nullptr;

} // namespace

struct FolderListingScope::Listings {
    std::vector<Listing> folders;
};

FolderListingScope::FolderListingScope() {
    if (!t_scope) {
        t_scope = this;
        m_outermost = true;
    }
}

FolderListingScope::~FolderListingScope() {
    if (!m_outermost)
        return;
    t_scope = nullptr; // the listings go with the scope's member
}

void FolderListingScope::forgetListings() {
    if (t_scope && t_scope->m_listings)
        t_scope->m_listings->folders.clear();
}

bool fileMayExist(const char* path) {
    FolderListingScope* scope = t_scope;
    if (!scope || !path)
        return true;
    const char* slash = std::strrchr(path, '/');
    if (!slash || slash[1] == 0)
        return true;
    const size_t folderLength = size_t(slash - path) + 1;
    if (!scope->m_listings)
        scope->m_listings = std::make_unique<FolderListingScope::Listings>();
    std::vector<Listing>& folders = scope->m_listings->folders;
    const size_t nameLength = std::strlen(slash + 1);
    if (const Listing* listing = findListing(folders, path, folderLength))
        return listing->mayHold(slash + 1, nameLength);

    // A folder whose parent is listed without it cannot be opened, nor can
    // anything below it: no need to ask the system.
    bool missing = false;
    const char* parentEnd =
        folderLength >= 2 ? static_cast<const char*>(memrchr(path, '/', folderLength - 1)) : nullptr;
    if (parentEnd && parentEnd + 1 < slash) {
        const size_t parentLength = size_t(parentEnd - path) + 1;
        if (const Listing* parent = findListing(folders, path, parentLength))
            missing = !parent->mayHold(parentEnd + 1, size_t(slash - parentEnd) - 1);
    }
    Listing& listing = folders.emplace_back();
    listing.folder.assign(path, folderLength);
    if (missing)
        listing.state = Listing::State::Missing;
    else
        listing.list();
    return listing.mayHold(slash + 1, nameLength);
}

} // namespace brm::platform
