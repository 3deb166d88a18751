#include "Core/Application/CApplicationData.h"

#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CErrorList.h"
#include "Platform/File.h"
#include "Platform/FolderListing.h"
#include "Platform/Paths.h"
#include "Platform/Process.h"

#include <atomic>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace brm {

namespace {

const char* const kPath = "Sources/Core/CApplicationData";
// A stored setting text that does not read whole reports the path and line
// the plug-in core's setting reader has always reported it under.
const char* const kSettingTextPath = "Sources/Audio/CAudioWrapper";
constexpr int32_t kLineSettingText = 40;

// The maker's name, the folder of its plug-ins and this product's name.
const char* const kMakerName = "Brumtal";
const char* const kPlugInsFolder = "Audio Plug-Ins";
const char* const kProductName = "Morvelance";

std::string globalRelativeFolder() { return std::string(kMakerName) + "/" + kPlugInsFolder + "/"; }

std::string localRelativeFolder() { return globalRelativeFolder() + kProductName + "/"; }

CString fromUtf8(const std::string& text) {
    CString s;
    s.fromUtf8(text.c_str());
    return s;
}

CString concat(const CString& a, const CString& b) {
    CString s(a);
    s.append(b);
    return s;
}

// A folder below an application-data root: root with '/' separators, one
// '/', then the relative folder (which ends with '/').
CString folderBelow(const std::string& root, const CString& relative) {
    std::string path = root;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.empty() || path.back() != '/')
        path += '/';
    CString folder = fromUtf8(path);
    folder.append(relative);
    return folder;
}

// Logs and deletes an error list that nobody above us receives.
void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// Error positions of this file's own error sites.
constexpr int32_t kLineSaveInvalidName = 280;
constexpr int32_t kLineLoadInvalidName = 300;
constexpr int32_t kLineLoadDamaged = 320;

// Whether an item name can be a file name in the store's folder: not empty,
// no separator ('/', or '\', which the system path turns into '/'), no zero
// unit, and no leading '.' ("." and ".." name folders, and the store's own
// temporary files ".<item>.<process id>.tmp" start with one).
bool isValidItemName(const CString& name) {
    const int32_t n = name.length();
    if (n == 0 || name.at(0) == '.')
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = name.at(i);
        if (c == 0 || c == '/' || c == '\\')
            return false;
    }
    return true;
}

// Logs the refusal of an item name that would leave the store's folder.
void logInvalidName(int32_t line, const char* message, const CString& name) {
    logAndDrop(makeError(nullptr, kPath, line, CString::empty(), message, name));
}

// Whether a folder entry is the temporary file of a save
// (".<item>.<process id>.tmp") whose process has ended: a save that never
// reached its rename. Files of live processes (this one included: another
// plug-in of the maker in this process may share the folder) are kept.
bool isStaleTemporaryFile(const std::string& entry) {
    static const std::string kSuffix = ".tmp";
    if (entry.size() < 5 + kSuffix.size() || entry[0] != '.' ||
        entry.compare(entry.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    const std::string middle = entry.substr(1, entry.size() - 1 - kSuffix.size()); // "<item>.<id>"
    const size_t dot = middle.rfind('.');
    if (dot == std::string::npos || dot == 0 || middle[0] == '.' || middle.size() - dot - 1 == 0 ||
        middle.size() - dot - 1 > 10)
        return false;
    int64_t id = 0;
    for (size_t i = dot + 1; i < middle.size(); ++i) {
        const char c = middle[i];
        if (c < '0' || c > '9')
            return false;
        id = id * 10 + (c - '0');
    }
    return id != platform::currentProcessId() && !platform::processExists(id);
}

void logSaveFailure(int32_t line, const CString& name, const std::string& path, int code) {
    logAndDrop(makeError(nullptr, kPath, line, CString::empty(),
                         "@brmstr_CApplicationData_save_Failed The item %1 could not be saved to the file %2 "
                         "(error %3).",
                         name, fromUtf8(path), decimalText(code)));
}

// The process-wide module folder.
struct ModuleFolder {
    platform::CriticalSection lock;
    CString folder;
};

ModuleFolder& moduleFolderRecord() {
    static ModuleFolder record;
    return record;
}

} // namespace

// --- Construction ----------------------------------------------------------

CApplicationData::CApplicationData(const char* relativeFolder, const char* moduleSubFolder, const char* resourcePrefix)
    : m_relativeFolder(relativeFolder), m_moduleSubFolder(moduleSubFolder), m_resourcePrefix(resourcePrefix) {}

CApplicationData::~CApplicationData() {
    // No bridge may call getKey on this store once its members start to go.
    retire();
}

// The two process-wide stores: made on first use, destroyed at unload, made
// afresh by a use after that.
namespace {

constinit platform::CriticalSection g_storesLock;
std::atomic<CGlobalData*> g_globalStore{nullptr};
std::atomic<CLocalData*> g_localStore{nullptr};

template <class Store>
Store& storeInstance(std::atomic<Store*>& slot) {
    if (Store* store = slot.load(std::memory_order_acquire))
        return *store;
    platform::CriticalSectionLock hold(g_storesLock);
    Store* store = slot.load(std::memory_order_relaxed);
    if (!store) {
        store = new Store();
        slot.store(store, std::memory_order_release);
    }
    return *store;
}

template <class Store>
void destroyStore(std::atomic<Store*>& slot) {
    std::unique_ptr<Store> store;
    {
        platform::CriticalSectionLock hold(g_storesLock);
        store.reset(slot.exchange(nullptr, std::memory_order_acq_rel));
    }
}

} // namespace

CGlobalData::CGlobalData() : CApplicationData(globalRelativeFolder().c_str(), "", "AppDataGlobal_") {}

CGlobalData& CGlobalData::instance() { return storeInstance(g_globalStore); }

void CGlobalData::destroyInstance() { destroyStore(g_globalStore); }

CLocalData::CLocalData()
    : CApplicationData(localRelativeFolder().c_str(), (std::string(kProductName) + "/").c_str(), "AppDataLocal_") {}

CLocalData& CLocalData::instance() { return storeInstance(g_localStore); }

void CLocalData::destroyInstance() { destroyStore(g_localStore); }

void CApplicationData::setModuleFolder(const CString& folder) {
    ModuleFolder& record = moduleFolderRecord();
    platform::CriticalSectionLock hold(record.lock);
    record.folder = folder;
}

CString CApplicationData::moduleFolder() {
    ModuleFolder& record = moduleFolderRecord();
    platform::CriticalSectionLock hold(record.lock);
    return record.folder;
}

// --- Queries ---------------------------------------------------------------

CString CApplicationData::userFolder() const {
    platform::CriticalSectionLock hold(m_lock);
    return m_userFolder;
}

CString CApplicationData::commonFolder() const {
    platform::CriticalSectionLock hold(m_lock);
    return m_commonFolder;
}

bool CApplicationData::isUnusable() const {
    platform::CriticalSectionLock hold(m_lock);
    return m_folderAttempted && !m_folderReady;
}

// --- Item ids --------------------------------------------------------------

int32_t CApplicationData::itemIdLocked(const CString& name) {
    bool added = false;
    auto* node = m_ids.getOrAdd(name, &added);
    if (added)
        node->value = ++m_lastId;
    return node->value;
}

int32_t CApplicationData::itemId(const CString& name) {
    platform::CriticalSectionLock hold(m_lock);
    return itemIdLocked(name);
}

int64_t CApplicationData::getKey(const void* argument) {
    if (!argument)
        return 0;
    return itemId(*static_cast<const CString*>(argument));
}

// --- Paths -----------------------------------------------------------------

bool CApplicationData::initPaths() {
    const std::string user = platform::userDataRoot();
    if (user.empty())
        return false;
    m_userFolder = folderBelow(user, m_relativeFolder);
    const std::string common = platform::commonDataRoot();
    if (!common.empty())
        m_commonFolder = folderBelow(common, m_relativeFolder);
    return true;
}

bool createDirectoryPath(const CString& path) {
    if (path.isEmpty())
        return false;
    return platform::createDirectories(CFileReader::systemPath(path).c_str()) == 0;
}

// --- Saving ----------------------------------------------------------------

int CApplicationData::replaceFile(const std::string& tempPath, const std::string& finalPath) {
    return std::rename(tempPath.c_str(), finalPath.c_str()) == 0 ? 0 : errno;
}

bool CApplicationData::writeItemFile(const CString& name, const CBuffer& data, uint32_t kind) {
    // The whole block is built in memory first, so nothing touches the disk
    // unless the item can be encoded.
    CMemoryWriteBuffer encoded;
    if (CError error = encoded.writeCompressedData(data, kind)) {
        logAndDrop(makeError(std::move(error), kPath, 235, name, CString::empty()));
        return false;
    }
    CBuffer bytes;
    encoded.getData(bytes, false);

    const std::string finalPath = CFileReader::systemPath(concat(m_userFolder, name));
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : finalPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // A hidden name of this process in the same folder, so the rename stays
    // within one file system and never meets another process's file.
    const std::string tempPath = folder + "." + base + "." + std::to_string(platform::currentProcessId()) + ".tmp";

    platform::File file;
    int code = file.open(tempPath.c_str(), platform::FileMode::Write);
    if (code != 0) {
        logSaveFailure(252, name, finalPath, code);
        return false;
    }
    size_t done = 0;
    code = file.write(bytes.data(), bytes.size(), done);
    if (code == 0 && done != bytes.size())
        code = ENOSPC;
    if (code == 0)
        code = file.sync();
    const int closeCode = file.close();
    if (code == 0)
        code = closeCode;
    if (code == 0)
        code = replaceFile(tempPath, finalPath);
    if (code != 0) {
        platform::removeFile(tempPath.c_str());
        logSaveFailure(268, name, finalPath, code);
        return false;
    }
    // Best effort: a folder whose entries cannot be flushed keeps the rename
    // as the system holds it.
    platform::syncFolder(folder.c_str());
    return true;
}

bool CApplicationData::save(const CString& name, const CBuffer& data, void* sender, uint32_t kind) {
    if (!isValidItemName(name)) {
        logInvalidName(kLineSaveInvalidName,
                       "@brmstr_CApplicationData_save_InvalidName The item name '%1' is not a file name of the "
                       "store's folder.",
                       name);
        return false;
    }
    int32_t id = 0;
    {
        platform::CriticalSectionLock hold(m_lock);
        if (!m_pathsResolved) {
            m_pathsResolved = 1;
            m_folderAttempted = 1;
            m_folderReady = initPaths() && createDirectoryPath(m_userFolder);
        } else if (!m_folderAttempted) {
            m_folderAttempted = 1;
            m_folderReady = createDirectoryPath(m_userFolder);
        }
        if (m_folderAttempted && !m_folderReady)
            return false;
        removeStaleTemporaryFiles();

        id = itemIdLocked(name);
        Item& item = m_items.getOrAdd(id)->value;
        item.kind = kind;
        if (&item.data != &data)
            item.data.assign(data);

        const bool written = writeItemFile(name, data, kind);
        // A load batch on this thread must see the new file: another store
        // object of the same folder has not cached it.
        platform::FolderListingScope::forgetListings();
        if (!written)
            return false;
    }
    // Announced with the store's lock released: a bridge may load or save.
    CBridgeRecord record{sender, id};
    notifyBridges(&record);
    return true;
}

// --- Loading ---------------------------------------------------------------

bool CApplicationData::readFrom(CInputStream& stream, uint32_t kind, CBuffer& out, const CString& name,
                                const CString& source) {
    CError error = stream.readCompressedData(out, kind);
    if (!error)
        return true;
    // A damaged source (or one holding another kind) is logged and skipped:
    // the next source may still hold the item.
    out.release();
    logAndDrop(makeError(std::move(error), kPath, kLineLoadDamaged, CString::empty(),
                         "@brmstr_CApplicationData_load_Damaged The item %1 in %2 could not be read and is skipped.",
                         name, source));
    return false;
}

void CApplicationData::removeStaleTemporaryFiles() {
    if (m_staleRemoved || m_userFolder.isEmpty())
        return;
    m_staleRemoved = 1;
    const std::string folder = CFileReader::systemPath(m_userFolder);
    std::vector<std::string> entries;
    if (platform::listFolder(folder.c_str(), entries) != 0)
        return; // no folder yet: nothing left over
    for (const std::string& entry : entries)
        if (isStaleTemporaryFile(entry))
            platform::removeFile((folder + entry).c_str());
}

bool CApplicationData::readItem(const CString& name, uint32_t kind, CBuffer& out) {
    // Files: the user folder, the common folder, the plug-in's own folder.
    CString files[3];
    int32_t fileCount = 0;
    files[fileCount++] = concat(m_userFolder, name);
    if (!m_commonFolder.isEmpty())
        files[fileCount++] = concat(m_commonFolder, name);
    const CString module = moduleFolder();
    if (!module.isEmpty())
        files[fileCount++] = concat(concat(module, m_moduleSubFolder), name);

    for (int32_t i = 0; i < fileCount; ++i) {
        // Inside a load batch the folder's listing rules out most missing
        // files without an open; what it cannot rule out is opened as usual.
        if (!platform::fileMayExist(CFileReader::systemPath(files[i]).c_str()))
            continue;
        CFileReader reader;
        if (reader.openQuietly(files[i]) != 0)
            continue; // not there: try the next source, no error text built
        const bool ok = readFrom(reader, kind, out, name, files[i]);
        logAndDrop(reader.close());
        if (ok)
            return true;
    }

    // The embedded default, from the resource registry only.
    const CString resource = concat(m_resourcePrefix, name);
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!CResourceReader::findResource(resource, bytes, size) || size > 0x7FFFFFFFu)
        return false;
    CMemoryReader reader(bytes, int32_t(size));
    return readFrom(reader, kind, out, name, resource);
}

void CApplicationData::load(const CString& name, CBuffer& out, uint32_t kind, bool reread) {
    if (!isValidItemName(name)) {
        logInvalidName(kLineLoadInvalidName,
                       "@brmstr_CApplicationData_load_InvalidName The item name '%1' is not a file name of the "
                       "store's folder.",
                       name);
        out.release();
        return;
    }
    platform::CriticalSectionLock hold(m_lock);
    if (!m_pathsResolved) {
        m_pathsResolved = 1;
        if (!initPaths()) {
            m_folderAttempted = 1;
            m_folderReady = 0;
        }
    }
    if (m_folderAttempted && !m_folderReady) {
        out.release();
        return;
    }
    removeStaleTemporaryFiles();

    const int32_t id = itemIdLocked(name);
    auto* cached = m_items.find(id);
    if (cached && !reread) {
        if (cached->value.kind == kind)
            out.assign(cached->value.data);
        else
            out.release();
        return;
    }

    CBuffer read;
    if (!readItem(name, kind, read)) {
        if (cached && cached->value.kind == kind)
            out.assign(cached->value.data);
        else
            out.release();
        return;
    }
    Item& item = m_items.getOrAdd(id)->value;
    item.kind = kind;
    item.data.moveFrom(read);
    out.assign(item.data);
}

bool CApplicationData::readStoredText(const CString& name, CString& out) {
    CBuffer bytes;
    load(name, bytes, kKindString, false);
    if (bytes.size() == 0)
        return false;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    out = CString::empty();
    if (CError error = reader.readString(out))
        logAndDrop(makeError(std::move(error), kSettingTextPath, kLineSettingText, name, CString::empty()));
    return true;
}

CString& CApplicationData::readText(const CString& name, CString& out, const CString& defaultText) {
    if (!readStoredText(name, out))
        out = defaultText;
    return out;
}

} // namespace brm
