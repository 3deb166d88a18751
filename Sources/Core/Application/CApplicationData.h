#pragma once
// Application-data stores: settings and data that outlive a plug-in instance
// and are shared by every instance in the process.
//
// A store keeps named items, each a block of bytes with a four-character
// kind. Every item read or written is cached; within the process the cache
// is authoritative and files are read again only on request (reread) or for
// items not cached yet. Each item lives in a file of its own, named exactly
// as the item, holding one compressed block (CCompressedBlock.h) whose id is
// the item's kind:
//
//   <user root>/Brumtal/Audio Plug-Ins/<item>              global store
//   <user root>/Brumtal/Audio Plug-Ins/Morvelance/<item>   local store
//
// Reading falls back, in this order, to the same file below the common root,
// to the plug-in's own folder (plus "Morvelance/" for the local store) and to
// the embedded resource "AppDataGlobal_<item>" / "AppDataLocal_<item>". The
// first source that holds a readable block of the requested kind is the one
// read: a damaged source (or one of another kind) is logged and skipped.
//
// An item name is a file name in the store's folder: an empty name, one with
// '/' or '\' or a zero unit, and one starting with '.' (".", "..", the
// temporary files) are refused with an error in the debug log.
//
// Saving writes a temporary file ".<item>.<process id>.tmp" next to the
// item's file, flushes it to disk and renames it over the old file, so a
// crash or a full disk leaves either the old or the new item, never a
// truncated one. Temporary files left by processes that have ended are
// removed when the store first uses its user folder. Each successful save is
// announced to the bridges registered under the item's id (CBridge.h), in
// every instance, on the saving thread.
//
// The user folder is created (stat/mkdir, never by changing the current
// directory) on the first save. When it cannot be resolved or created the
// store stays unusable until the process ends: saves fail and loads give
// empty blocks.
//
// A LoadBatch held by a thread (a plug-in instance's set-up) lets that
// thread's loads list each source folder once instead of opening every
// missing file: files that appear or go between two batches are seen, one
// made by another process during a batch may not be (a save through a store
// of this thread ends the batch's listings). Outside a batch every source is
// opened. (platform::FolderListingScope holds the rules.)
//
// Threads: every operation runs under the store's own lock, file I/O and
// (de)compression included; the two stores have separate locks. The store's
// lock is never held while bridges are notified, so a bridge may load or save
// again from its notify. File I/O blocks: never call a store on the audio
// thread.
#include "Core/Base/COrderedMap.h"
#include "Core/Objects/CBridge.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CCompressedBlock.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"
#include "Platform/FolderListing.h"

#include <cstdint>
#include <string>

namespace brm {

class CInputStream;

class CApplicationData : public CBridgeBase {
public:
    /// Item kinds.
    static constexpr uint32_t kKindString = compressedBlockId("dstr");     ///< one stream string
    static constexpr uint32_t kKindData = compressedBlockId("adat");       ///< the owner's own bytes
    static constexpr uint32_t kKindPreset = compressedBlockId("aprs");     ///< one preset
    static constexpr uint32_t kKindPresetList = compressedBlockId("alst"); ///< a list of presets

    /// While one lives on a thread, the loads of every store on that thread
    /// list each source folder once and open only the files the listing
    /// cannot rule out; nests.
    using LoadBatch = platform::FolderListingScope;

    /// Leaves the bridge-owner table first (bridges are cut loose), then
    /// frees the items.
    ~CApplicationData() override;

    /// The item id of a name (`argument` is a `const CString*`), assigned
    /// when the name is new; a null argument gives 0, which no item has.
    /// Called by CBridge::attach, so a bridge attached with an item's name is
    /// notified of that item's saves.
    int64_t getKey(const void* argument) override;

    /// The item id of a name: ids are process-local, start at 1 and are never
    /// reused; a name keeps its id.
    int32_t itemId(const CString& name);

    /// Caches `data` as the item `name` of kind `kind`, writes the item's
    /// file and, after releasing the store's lock, notifies the item's
    /// bridges with the record {sender, item id}. Returns false, notifying
    /// nobody, for a refused name (nothing cached), when the store is
    /// unusable or the file could not be written
    /// (the previous file then stays as it was; the failure is logged). When
    /// only the write failed the cache already holds the new data, so later
    /// loads in this process return it.
    bool save(const CString& name, const CBuffer& data, void* sender, uint32_t kind);

    /// Fills `out` with the data of the item `name`, or empties it. A cached
    /// item is returned without touching a file unless `reread` is set; a
    /// cached item of another kind gives an empty block. Otherwise the
    /// sources are tried in order, skipping (and logging) those that hold no
    /// readable block of `kind`; when none does the result is empty (with
    /// `reread`: the cached copy, when its kind matches). A successful read
    /// replaces the cached item. A refused name gives an empty block.
    void load(const CString& name, CBuffer& out, uint32_t kind, bool reread);

    /// The text of a string item (kKindString) through load: true and `out`
    /// set when the item holds bytes, false (`out` untouched) when it is
    /// missing or empty. A text that does not read whole is logged and what
    /// was read is used.
    bool readStoredText(const CString& name, CString& out);
    /// readStoredText with `defaultText` for an item that is not stored;
    /// returns `out`.
    CString& readText(const CString& name, CString& out, const CString& defaultText);

    /// The folder below an application-data root ("Brumtal/Audio Plug-Ins/"
    /// and so on), the sub-folder below the plug-in's folder and the
    /// embedded-default prefix.
    const CString& relativeFolder() const { return m_relativeFolder; }
    const CString& moduleSubFolder() const { return m_moduleSubFolder; }
    const CString& resourcePrefix() const { return m_resourcePrefix; }

    /// The resolved user and common folders (with a trailing '/'); empty
    /// until the first load or save resolves them.
    CString userFolder() const;
    CString commonFolder() const;
    /// Whether the store gave up: its user folder could not be resolved or
    /// created.
    bool isUnusable() const;

    /// The plug-in's own folder, with '/' separators and a trailing '/';
    /// start-up records it, and an empty one (the default) leaves that source
    /// out. Process-wide, shared by both stores.
    static void setModuleFolder(const CString& folder);
    static CString moduleFolder();

protected:
    CApplicationData(const char* relativeFolder, const char* moduleSubFolder, const char* resourcePrefix);

    /// Replaces the item file `finalPath` by the written and flushed
    /// temporary file `tempPath` in the same folder; returns 0 or an errno
    /// value. (A separate step so tests can interrupt a save just before it.)
    virtual int replaceFile(const std::string& tempPath, const std::string& finalPath);

private:
    struct Item {
        uint32_t kind = 0;
        CBuffer data;
    };

    // All of these run with m_lock held.
    bool initPaths();
    int32_t itemIdLocked(const CString& name);
    bool readItem(const CString& name, uint32_t kind, CBuffer& out);
    bool readFrom(CInputStream& stream, uint32_t kind, CBuffer& out, const CString& name, const CString& source);
    void removeStaleTemporaryFiles();
    bool writeItemFile(const CString& name, const CBuffer& data, uint32_t kind);

    CString m_relativeFolder;
    CString m_moduleSubFolder;
    CString m_userFolder;
    CString m_commonFolder;
    CString m_resourcePrefix;
    uint8_t m_pathsResolved = 0;
    uint8_t m_folderAttempted = 0;
    uint8_t m_folderReady = 0;
    uint8_t m_staleRemoved = 0; // the user folder's leftover temporary files were removed
    mutable platform::CriticalSection m_lock;
    int32_t m_lastId = 0;
    COrderedMap<CString, int32_t> m_ids;
    COrderedMap<int32_t, Item> m_items;
};

/// The store shared by all of the maker's plug-ins: "Brumtal/Audio Plug-Ins/",
/// embedded defaults "AppDataGlobal_<item>".
class CGlobalData : public CApplicationData {
public:
    CGlobalData();
    /// The process-wide global store, built on first use.
    static CGlobalData& instance();
    /// Destroys the process-wide store (unload): its bridges are cut loose
    /// and its items freed; a later instance() builds a new one.
    static void destroyInstance();
};

/// The store of this product: "Brumtal/Audio Plug-Ins/Morvelance/", module
/// sub-folder "Morvelance/", embedded defaults "AppDataLocal_<item>".
class CLocalData : public CApplicationData {
public:
    CLocalData();
    /// The process-wide local store, built on first use.
    static CLocalData& instance();
    /// As CGlobalData::destroyInstance.
    static void destroyInstance();
};

/// Makes every folder of `path` exist ('\' and '/' separate components; every
/// component, the last one included, is a folder), creating what is missing.
/// False for an empty path or when a folder cannot be made; the folders made
/// so far stay.
bool createDirectoryPath(const CString& path);

} // namespace brm
