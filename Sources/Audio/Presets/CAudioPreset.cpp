/*
 * Holds a named map of byte strings and moves it between memory, plain streams and compressed
 * blocks. After assign, presets point at one reference-counted item set; reads go through items(),
 * while changes go through ownItems, which first makes sure that no other preset holds the set.
 * Reading from a stream fills a scratch preset and hands it over with assign only when everything
 * was read. The block functions wrap the same record, using readData and save as callbacks.
 */
#include "Audio/Presets/CAudioPreset.h"

#include "Audio/Presets/CAudioPresetBlock.h"
#include "Core/Streams/CCompressedBlock.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioPreset";

// Error sites of this file.
constexpr int32_t kLineSaveName = 61;
constexpr int32_t kLineSaveCount = 64;
constexpr int32_t kLineSaveItemName = 69;
constexpr int32_t kLineSaveItemValue = 71;
constexpr int32_t kLineReadName = 88;
constexpr int32_t kLineReadCount = 91;
constexpr int32_t kLineCountError = 94;
constexpr int32_t kLineReadItemName = 101;
constexpr int32_t kLineReadItemValue = 105;
constexpr int32_t kLineLoadOpen = 124;
constexpr int32_t kLineLoadBlock = 128;
constexpr int32_t kLineLoadRecord = 132;
constexpr int32_t kLineBlockRecord = 141;
constexpr int32_t kLineBlockWrite = 146;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

} // namespace

const uint32_t CAudioPreset::kBlockId = compressedBlockId("aprs");

const CAudioPreset::ItemMap& CAudioPreset::emptyItems() {
    static const ItemMap empty;
    return empty;
}

// A set with one holder is written in place, since only this preset could pass on another hold.
// After B.assign(A) the count is 2: B's first change copies the set and drops the count to 1, so a
// later change of A copies nothing. The acquire load pairs with the release in other holders'
// decrements, so their reads are finished before this preset writes.
CAudioPreset::ItemMap& CAudioPreset::ownItems() {
    if (m_items.shared == nullptr) {
        m_items.shared = new SharedItems();
    } else if (m_items.shared->holders.load(std::memory_order_acquire) != 1) {
        auto* own = new SharedItems();
        // Copy before releasing: once this hold is gone, another holder may delete the old set at
        // any moment.
        own->map.assign(m_items.shared->map);
        releaseItems();
        m_items.shared = own;
    }
    return m_items.shared->map;
}

void CAudioPreset::ItemsHold::release() noexcept {
    // The last holder deletes; acq_rel orders every holder's reads before it.
    if (shared && shared->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete shared;
    // Null makes a repeated release harmless, such as clear() followed by the destructor.
    shared = nullptr;
}

void CAudioPreset::assign(const CAudioPreset& source) {
    if (&source == this)
        return;
    m_name = source.m_name;
    SharedItems* items = source.m_items.shared;
    // Also covers two presets without items, where both pointers are null.
    if (items == m_items.shared)
        return;
    // Relaxed order is enough because the source's own hold keeps the set alive during the
    // increment.
    if (items)
        items->holders.fetch_add(1, std::memory_order_relaxed);
    releaseItems();
    m_items.shared = items;
}

// The pointer leads into the item set, so do not use it after this preset's items change.
const CBuffer* CAudioPreset::findItem(const CString& name) const {
    const ItemMap::Node* node = items().find(name);
    return node ? &node->value : nullptr;
}

void CAudioPreset::setItem(const CString& name, const CBuffer& value) { ownItems().getOrAdd(name)->value = value; }

void CAudioPreset::setItem(const CString& name, const void* bytes, uint32_t size) {
    ownItems().getOrAdd(name)->value.assign(bytes, size);
}

bool CAudioPreset::removeItem(const CString& name) {
    // Looks in the possibly shared set first, so that a missing name does not cause a needless
    // copy.
    if (items().find(name) == nullptr)
        return false;
    return ownItems().erase(name);
}

CError CAudioPreset::save(COutputStream& stream) const {
    if (CError error = stream.writeString(m_name))
        return trail(std::move(error), kLineSaveName);
    // A preset without a set gets the static empty map here and writes a count of 0.
    const ItemMap& map = items();
    if (CError error = stream.writeUInt32(uint32_t(map.count())))
        return trail(std::move(error), kLineSaveCount);
    for (auto it = map.begin(); !it.atEnd(); it.next()) {
        if (CError error = stream.writeString(it->key))
            return trail(std::move(error), kLineSaveItemName);
        if (CError error = stream.writeData(it->value))
            return trail(std::move(error), kLineSaveItemValue);
    }
    return nullptr;
}

CError CAudioPreset::readData(CInputStream& stream) {
    // readInPlace leaves partial content behind on failure, and the scratch preset absorbs it. On
    // success assign only takes a hold on the scratch's set; the count goes from 2 back to 1 when
    // the scratch is destroyed, and no values are copied.
    CAudioPreset scratch;
    if (CError error = scratch.readInPlace(stream))
        return error;
    assign(scratch);
    return nullptr;
}

CError CAudioPreset::readInPlace(CInputStream& stream) {
    // Dropping the hold first lets the first item start a fresh set instead of copying a shared
    // one.
    releaseItems();
    if (CError error = stream.readString(m_name))
        return trail(std::move(error), kLineReadName);
    uint32_t count = 0;
    if (CError error = stream.readUInt32(count))
        return trail(std::move(error), kLineReadCount);
    // Refuses counts of 2^31 and above. Items are created one at a time, so a smaller false count
    // stops at the first failing read.
    if (int32_t(count) < 0)
        return makeError(nullptr, kReportedPath, kLineCountError, CString::empty(),
                         "@brmstr_CAudioPreset_readData_CountError Item count %1 is out of range.",
                         decimalText(int64_t(count)));
    for (uint32_t i = 0; i < count; ++i) {
        CString name;
        if (CError error = stream.readString(name))
            return trail(std::move(error), kLineReadItemName);
        // The value is a data block: a length beyond the bytes left is
        // refused before anything is allocated.
        ItemMap::Node* node = ownItems().getOrAdd(name);
        if (CError error = stream.readData(node->value))
            return trail(std::move(error), kLineReadItemValue);
    }
    return nullptr;
}

CError CAudioPreset::load(const CString& name) {
    // The callback goes through readData, so a broken record inside the block leaves this preset
    // unchanged too.
    return presetblock::load(name, kBlockId, kReportedPath, {kLineLoadOpen, kLineLoadBlock, kLineLoadRecord},
                             [this](CInputStream& record) { return readData(record); });
}

CError CAudioPreset::saveBlock(COutputStream& stream) const {
    return presetblock::save(stream, kBlockId, kReportedPath, {kLineBlockRecord, kLineBlockWrite},
                             [this](COutputStream& record) { return save(record); });
}

void CAudioPreset::splitName(const CString& fullName, CString& prefix, CString& displayName) {
    // Only the first colon splits: "ab:c:d" gives the prefix "ab" and the display name "c:d".
    const int32_t colon = fullName.findChar(':');
    if (colon < 0) {
        prefix = CString::empty();
        displayName = fullName;
        return;
    }
    // Copies first: an output may be the full name itself.
    CString before = fullName.mid(0, colon);
    CString after = fullName.mid(colon + 1);
    prefix = before;
    displayName = after;
}

} // namespace brm
