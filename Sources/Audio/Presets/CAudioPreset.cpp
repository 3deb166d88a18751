#include "Audio/Presets/CAudioPreset.h"

#include "Audio/Presets/CAudioPresetBlock.h"
#include "Core/Streams/CCompressedBlock.h"

namespace brm {

namespace {

const char* const kSource = "Sources/Audio/CAudioPreset";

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

CErrorList* trail(CErrorList* list, int32_t line) {
    return makeError(list, kSource, line, CString::empty(), CString::empty());
}

} // namespace

const uint32_t CAudioPreset::kBlockId = compressedBlockId("aprs");

void CAudioPreset::assign(const CAudioPreset& source) {
    if (&source == this)
        return;
    m_name = source.m_name;
    m_items.assign(source.m_items);
}

const CBuffer* CAudioPreset::findItem(const CString& name) const {
    const ItemMap::Node* node = m_items.find(name);
    return node ? &node->value : nullptr;
}

void CAudioPreset::setItem(const CString& name, const CBuffer& value) { m_items.getOrAdd(name)->value = value; }

void CAudioPreset::setItem(const CString& name, const void* bytes, uint32_t size) {
    m_items.getOrAdd(name)->value.assign(bytes, size);
}

CErrorList* CAudioPreset::save(COutputStream& stream) const {
    if (CErrorList* error = stream.writeString(m_name))
        return trail(error, kLineSaveName);
    if (CErrorList* error = stream.writeUInt32(uint32_t(m_items.count())))
        return trail(error, kLineSaveCount);
    for (auto it = m_items.begin(); !it.atEnd(); it.next()) {
        if (CErrorList* error = stream.writeString(it->key))
            return trail(error, kLineSaveItemName);
        if (CErrorList* error = stream.writeData(it->value))
            return trail(error, kLineSaveItemValue);
    }
    return nullptr;
}

CErrorList* CAudioPreset::readData(CInputStream& stream) {
    CAudioPreset scratch;
    if (CErrorList* error = scratch.readInPlace(stream))
        return error;
    assign(scratch);
    return nullptr;
}

CErrorList* CAudioPreset::readInPlace(CInputStream& stream) {
    m_items.clear();
    if (CErrorList* error = stream.readString(m_name))
        return trail(error, kLineReadName);
    uint32_t count = 0;
    if (CErrorList* error = stream.readUInt32(count))
        return trail(error, kLineReadCount);
    if (int32_t(count) < 0)
        return makeError(nullptr, kSource, kLineCountError, CString::empty(),
                         "@brmstr_CAudioPreset_readData_CountError Item count %1 is out of range.",
                         decimalText(int64_t(count)));
    for (uint32_t i = 0; i < count; ++i) {
        CString name;
        if (CErrorList* error = stream.readString(name))
            return trail(error, kLineReadItemName);
        // The value is a data block: a length beyond the bytes left is
        // refused before anything is allocated.
        ItemMap::Node* node = m_items.getOrAdd(name);
        if (CErrorList* error = stream.readData(node->value))
            return trail(error, kLineReadItemValue);
    }
    return nullptr;
}

CErrorList* CAudioPreset::load(const CString& name) {
    return presetblock::load(name, kBlockId, kSource, {kLineLoadOpen, kLineLoadBlock, kLineLoadRecord},
                             [this](CInputStream& record) { return readData(record); });
}

CErrorList* CAudioPreset::saveBlock(COutputStream& stream) const {
    return presetblock::save(stream, kBlockId, kSource, {kLineBlockRecord, kLineBlockWrite},
                             [this](COutputStream& record) { return save(record); });
}

void CAudioPreset::splitName(const CString& fullName, CString& prefix, CString& displayName) {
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
