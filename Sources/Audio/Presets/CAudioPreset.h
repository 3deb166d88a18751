#pragma once
// A preset: a full name ("registry id:display name" by the registries'
// convention, stored unchanged) and items, a map from item name to an opaque
// byte string, kept in ascending ordinal order of names. The registries
// decide what the items hold (one parameter block each, CAudioParam::save);
// the preset never interprets them.
//
// Preset record (the form of presets in banks, state chunks, files, stores
// and messages; integers little-endian):
//   name         stream string
//   item count   u32
//   items        item count times: name (stream string), u32 value length
//                m, m value bytes; written in ascending order of names
// A preset file ("cpf") is one compressed block "aprs" whose raw content is
// one preset record (Core/Streams/CCompressedBlock.h).
//
// Safe reading: readData and load read into a scratch preset and replace
// this one only on success, so a failing read changes nothing. An item
// count with the top bit set and value lengths beyond the bytes left are
// read errors, found before anything is allocated.
//
// Sharing: assign shares the source's items instead of copying them; the
// first change of either preset then gives it its own copy (a shared item
// set is never written). So a session bank made from a factory bank, or the
// banks of several instances made from one decoded bank, hold the item
// values once. The share count is atomic, so presets that share items may
// live on different threads.
//
// Threads: no lock; the owner serialises access (a registry's presetLock,
// the editor's own copies on the UI thread).
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"

#include <atomic>
#include <cstdint>

namespace brm {

class CAudioPreset {
public:
    using ItemMap = COrderedMap<CString, CBuffer>;

    /// The compressed block id of preset files and program chunks ("aprs").
    static const uint32_t kBlockId;

    /// Empty name, no items.
    CAudioPreset() = default;
    CAudioPreset(const CAudioPreset&) = delete;
    CAudioPreset& operator=(const CAudioPreset&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Copies the name and the items (shared with the source until either
    /// changes them; the same nodes, nothing re-sorted).
    void assign(const CAudioPreset& source);
    /// Removes every item; the name stays.
    void clear() { releaseItems(); }

    /// Writes one preset record; the first failure comes back with this
    /// source's position added.
    CError save(COutputStream& stream) const;
    /// Replaces name and items with one preset record read from the stream
    /// (an item name read twice keeps the value read last); on failure
    /// nothing changes.
    CError readData(CInputStream& stream);
    /// Reads a preset file: an embedded resource of that name, else the file
    /// (CResourceReader); one "aprs" block holding one preset record. On
    /// failure nothing changes.
    CError load(const CString& name);
    /// Writes the preset as one compressed "aprs" block (a preset file or a
    /// program chunk).
    CError saveBlock(COutputStream& stream) const;

    /// Splits a full name at its first ':' into the prefix before it and the
    /// display name after it; without ':' the prefix is empty and the display
    /// name is the whole name.
    static void splitName(const CString& fullName, CString& prefix, CString& displayName);

    const CString& name() const { return m_name; }
    void setName(const CString& name) { m_name = name; }
    const ItemMap& items() const { return m_items.shared ? m_items.shared->map : emptyItems(); }
    /// The value of an item, or null.
    const CBuffer* findItem(const CString& name) const;
    /// Sets an item's value (a copy), adding the item when missing.
    void setItem(const CString& name, const CBuffer& value);
    void setItem(const CString& name, const void* bytes, uint32_t size);
    /// Removes an item; false when there is none.
    bool removeItem(const CString& name);

private:
    friend class CAudioPresetBank;

    // An item set that presets share; written only while one preset holds it.
    struct SharedItems {
        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

        std::atomic<int32_t> holders{1};
        ItemMap map;
    };

    // A hold on an item set (none when null); dropped when the preset goes,
    // after its name (the members' order).
    struct ItemsHold {
        SharedItems* shared = nullptr;

        ItemsHold() = default;
        ~ItemsHold() { release(); }
        ItemsHold(const ItemsHold&) = delete;
        ItemsHold& operator=(const ItemsHold&) = delete;
        // Drops the hold; the last holder deletes the set.
        void release() noexcept;
    };

    // The items of a preset that has none.
    static const ItemMap& emptyItems();
    // This preset's items for writing: its own set, made (empty, or a copy
    // of the shared one) when it has none.
    ItemMap& ownItems();
    // Drops this preset's hold on its items (none afterwards).
    void releaseItems() { m_items.release(); }

    // readData without the scratch copy: fills this preset directly and
    // leaves what was read so far on failure.
    CError readInPlace(CInputStream& stream);

    ItemsHold m_items;
    CString m_name;
};

} // namespace brm
