/*
 * Opens a name as an embedded resource or, failing that, as a file, and forwards the stream calls
 * to the reader chosen. Resources come from a registry shared by all readers, which
 * registerResources has to fill before a name can be found there. A resource is read in place
 * through a CMemoryReader, a file through a CFileReader. Errors from the inner reader are passed
 * on with a position of this class added.
 */
#include "Core/Streams/CResourceReader.h"

#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Base/COrderedMap.h"

#include <cerrno>
#include <utility>

namespace brm {
namespace {

const CString kPath("Sources/Core/CResourceReader");
constexpr int32_t kLineOpen = 28;
constexpr int32_t kLineConsume = 48;
constexpr int32_t kLineRead = 57;
constexpr int32_t kLineReadStreamed = 66;
constexpr int32_t kLineGetPosition = 75;
constexpr int32_t kLineSetPosition = 84;
constexpr int32_t kLineGetSize = 93;

// A view of the payload, without its length prefix; the bytes are not owned.
struct Resource {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

using Registry = COrderedMap<CString, Resource>;

// The map is built on the first call, so it is ready even when that call comes from another file's
// static initialiser. No lock is taken here for lookups or changes.
Registry& registry() {
    static Registry map;
    return map;
}

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

CError notOpen(int32_t line) {
    return makeError(nullptr, kPath, line, CString::empty(),
                     "@brmstr_CResourceReader_NotOpen No resource or file has been opened.");
}

// The length is tested before the first character is read, so an empty name counts as not
// absolute.
bool isAbsolute(const CString& name) {
    const uint32_t first = name.length() > 0 ? name.at(0) : 0;
    return first == '/' || first == '\\';
}

} // namespace

CResourceReader::~CResourceReader() = default;

CError CResourceReader::openInputStream(const CString& name) {
    m_inner.reset();
    m_isResource = false;

    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The registry is asked first, so a resource hides a file of the same name, even for an
    // absolute path.
    if (findResource(name, data, size)) {
        m_inner = std::make_unique<CMemoryReader>(data, int32_t(size));
        m_isResource = true;
        return nullptr;
    }
    auto owned = std::make_unique<CFileReader>();
    CFileReader* file = owned.get();
    // The file reader is stored before it is opened and stays after a failure. Later calls then
    // reach that unopened reader instead of returning notOpen. The raw pointer is needed because
    // owned is empty after the move.
    m_inner = std::move(owned);
    // A relative name that is no resource is reported as ENOENT without trying the file system, so
    // the result does not depend on the current directory.
    if (!isAbsolute(name))
        return trail(CFileReader::openError(name, ENOENT, 0), kLineOpen);
    if (CError error = file->open(name, 0))
        return trail(std::move(error), kLineOpen);
    return nullptr;
}

const uint8_t* CResourceReader::getDataPtr() { return m_inner ? m_inner->getDataPtr() : nullptr; }

CError CResourceReader::consume(int32_t count) {
    if (!m_inner)
        return notOpen(kLineConsume);
    if (CError error = m_inner->consume(count))
        return trail(std::move(error), kLineConsume);
    return nullptr;
}

CError CResourceReader::read(void* buffer, int32_t count) {
    if (!m_inner)
        return notOpen(kLineRead);
    if (CError error = m_inner->read(buffer, count))
        return trail(std::move(error), kLineRead);
    return nullptr;
}

CError CResourceReader::readStreamed(void* buffer, int32_t& count) {
    if (!m_inner)
        return notOpen(kLineReadStreamed);
    if (CError error = m_inner->readStreamed(buffer, count))
        return trail(std::move(error), kLineReadStreamed);
    return nullptr;
}

CError CResourceReader::getPosition(int64_t& position) {
    if (!m_inner)
        return notOpen(kLineGetPosition);
    if (CError error = m_inner->getPosition(position))
        return trail(std::move(error), kLineGetPosition);
    return nullptr;
}

CError CResourceReader::setPosition(int64_t position) {
    if (!m_inner)
        return notOpen(kLineSetPosition);
    if (CError error = m_inner->setPosition(position))
        return trail(std::move(error), kLineSetPosition);
    return nullptr;
}

CError CResourceReader::getSize(int64_t& size) {
    if (!m_inner)
        return notOpen(kLineGetSize);
    if (CError error = m_inner->getSize(size))
        return trail(std::move(error), kLineGetSize);
    return nullptr;
}

void CResourceReader::registerResources(const CEmbeddedResource* directory) {
    if (!directory)
        return;
    // The directory ends at the first entry whose data is null.
    for (const CEmbeddedResource* entry = directory; entry->data; ++entry) {
        const uint8_t* bytes = entry->data;
        // Each block starts with its payload length, least significant byte first: 16, 1, 0, 0
        // gives 16 + 256 = 272, and the payload begins at byte 4. The casts keep the shift of the
        // top byte out of signed arithmetic.
        const uint32_t size =
            uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        // Registering a name again replaces its earlier value. Only a pointer to the bytes is
        // stored, so they must stay in place while the entry or a reader opened from it is in use.
        registry().getOrAdd(CString(entry->name))->value = Resource{bytes + 4, size};
    }
}

// On a miss data and size are left as they were, so the return value has to be checked first.
bool CResourceReader::findResource(const CString& name, const uint8_t*& data, uint32_t& size) {
    const Registry::Node* node = registry().find(name);
    if (!node)
        return false;
    data = node->value.data;
    size = node->value.size;
    return true;
}

int32_t CResourceReader::resourceCount() { return registry().count(); }

// Readers already open on a resource keep working, since they hold the pointer to the bytes and
// not the registry entry.
void CResourceReader::unregisterAll() { registry().clear(); }

} // namespace brm
