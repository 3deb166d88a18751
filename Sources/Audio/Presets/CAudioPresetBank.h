#pragma once
// A bank: a name and an ordered list of presets (owned; deleted from the
// last to the first). The registries keep their factory, session and stored
// banks in it; state chunks and bank files carry it.
//
// Bank record: name (stream string), u32 preset count, then that many
// preset records (CAudioPreset.h) in bank order. A bank file ("cbf") is one
// compressed block "abnk" holding one bank record.
//
// Resizing to n presets (assign, load) grows the array's capacity c to the
// first of c, 2c + 1, 2(2c + 1) + 1 ... that holds n, deletes presets beyond
// n from the last down, and appends empty presets; the presets that stay
// are reused.
//
// Safe reading: load and loadFile read into a scratch bank and take it over
// (assign) only on success, so a failing read changes nothing. A preset
// count with the top bit set, or above what the bytes left can hold (8
// bytes at least per preset record), is a read error found before any
// preset is made.
//
// Threads: no lock; the owner serialises access.
#include "Audio/Presets/CAudioPreset.h"
#include "Core/Base/CPtrArray.h"

#include <cstdint>

namespace brm {

class CAudioPresetBank {
public:
    /// The compressed block id of bank files and bank chunks ("abnk").
    static const uint32_t kBlockId;

    /// Empty name, no presets, capacity 0.
    CAudioPresetBank() = default;
    CAudioPresetBank(const CAudioPresetBank&) = delete;
    CAudioPresetBank& operator=(const CAudioPresetBank&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Copies the name and makes the presets copies of the source's, reusing
    /// the preset objects that stay.
    void assign(const CAudioPresetBank& source);
    /// Appends a new empty preset and returns it.
    CAudioPreset* addNewPreset();
    /// Inserts a new empty preset before `index` (clamped into 0 … count)
    /// and returns it; the presets from there on move up by one.
    CAudioPreset* insertNewPreset(int32_t index);
    /// Deletes the preset at `index`; the presets behind it move down by
    /// one. Nothing for an index out of range.
    void deletePreset(int32_t index);
    /// Resizes to n presets (see above); n below 0 counts as 0.
    void resize(int32_t n);

    /// Writes one bank record.
    CError save(COutputStream& stream) const;
    /// Replaces name and presets with one bank record; on failure nothing
    /// changes.
    CError load(CInputStream& stream);
    /// Reads a bank file (resource or file; one "abnk" block); on failure
    /// nothing changes.
    CError loadFile(const CString& name);
    /// Writes the bank as one compressed "abnk" block.
    CError saveBlock(COutputStream& stream) const;

    const CString& name() const { return m_name; }
    void setName(const CString& name) { m_name = name; }
    int32_t count() const { return m_presets.count(); }
    /// The array's capacity (growth is part of the observable behaviour).
    int32_t capacity() const { return m_presets.capacity(); }
    CAudioPreset* preset(int32_t i) const { return m_presets[i]; }

private:
    // load without the scratch bank.
    CError readInPlace(CInputStream& stream);

    CPtrArray<CAudioPreset> m_presets;
    CString m_name;
};

} // namespace brm
