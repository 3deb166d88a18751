/*
 * Keeps an ordered list of presets that the bank owns through plain pointers, and reads or writes
 * name and list as one record. Because the array holds bare pointers, taking an entry out means
 * deleting the preset as well as closing the gap. load fills a scratch bank and assigns it only on
 * success; assign matches the number of presets and lets each one share its counterpart's items.
 * The block functions wrap the same record, with load and save as callbacks.
 */
#include "Audio/Presets/CAudioPresetBank.h"

#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Presets/CAudioPresetBlock.h"
#include "Core/Streams/CCompressedBlock.h"

#include <cstring>
#include <memory>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioPresetBank";

// Error sites of this file.
constexpr int32_t kLineSaveName = 64;
constexpr int32_t kLineSaveCount = 66;
constexpr int32_t kLineSavePreset = 70;
constexpr int32_t kLineReadName = 84;
constexpr int32_t kLineReadCount = 87;
constexpr int32_t kLineCountError = 92;
constexpr int32_t kLineReadPreset = 99;
constexpr int32_t kLineLoadOpen = 107;
constexpr int32_t kLineLoadBlock = 111;
constexpr int32_t kLineLoadRecord = 115;
constexpr int32_t kLineBlockRecord = 122;
constexpr int32_t kLineBlockWrite = 127;

// The smallest preset record: an empty name and an item count.
constexpr int64_t kMinPresetBytes = 8;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

} // namespace

const uint32_t CAudioPresetBank::kBlockId = compressedBlockId("abnk");

// Works only at the end of the list, so presets below the new count keep their address and
// content. A negative count empties the bank.
void CAudioPresetBank::resize(int32_t n) {
    if (n < 0)
        n = 0;
    m_presets.reserve(n);
    while (m_presets.count() > n) {
        // Takes over the last preset and deletes it at the end of the pass, when its slot has
        // already left the array.
        std::unique_ptr<CAudioPreset> last(m_presets[m_presets.count() - 1]);
        m_presets.setCount(m_presets.count() - 1);
    }
    while (m_presets.count() < n)
        m_presets.add(new CAudioPreset());
}

CAudioPreset* CAudioPresetBank::addNewPreset() { return *m_presets.add(new CAudioPreset()); }

CAudioPreset* CAudioPresetBank::insertNewPreset(int32_t index) {
    const int32_t count = m_presets.count();
    // Out-of-range positions are clamped, not refused: in a bank of 3, index -5 inserts at the
    // front and 99 at the end.
    if (index < 0)
        index = 0;
    if (index > count)
        index = count;
    auto* preset = new CAudioPreset();
    // Appending first gains the extra slot; data() is fetched afterwards because growing may move
    // the array. With 4 presets and index 1, the memmove shifts 4 - 1 = 3 pointers from slots 1-3
    // to 2-4, overwriting the appended pointer, which is then stored in slot 1.
    m_presets.add(preset);
    CAudioPreset** slots = m_presets.data();
    std::memmove(slots + index + 1, slots + index, sizeof(CAudioPreset*) * size_t(count - index));
    slots[index] = preset;
    return preset;
}

void CAudioPresetBank::deletePreset(int32_t index) {
    const int32_t count = m_presets.count();
    if (index < 0 || index >= count)
        return;
    CAudioPreset** slots = m_presets.data();
    // The pointer must be taken before the memmove overwrites its slot. With 5 presets and index
    // 1, 5 - 1 - 1 = 3 pointers move down, and setCount drops the duplicate left in the last slot.
    // The preset itself is deleted on return.
    std::unique_ptr<CAudioPreset> gone(slots[index]);
    std::memmove(slots + index, slots + index + 1, sizeof(CAudioPreset*) * size_t(count - 1 - index));
    m_presets.setCount(count - 1);
}

void CAudioPresetBank::assign(const CAudioPresetBank& source) {
    if (&source == this)
        return;
    m_name = source.m_name;
    // Existing presets are reused, so pointers to those below the new count stay valid but show
    // the new content. Presets beyond it are deleted.
    resize(source.count());
    for (int32_t i = 0; i < source.count(); ++i)
        m_presets[i]->assign(*source.m_presets[i]);
}

CError CAudioPresetBank::save(COutputStream& stream) const {
    if (CError error = stream.writeString(m_name))
        return trail(std::move(error), kLineSaveName);
    if (CError error = stream.writeUInt32(uint32_t(m_presets.count())))
        return trail(std::move(error), kLineSaveCount);
    for (int32_t i = 0; i < m_presets.count(); ++i) {
        if (CError error = m_presets[i]->save(stream))
            return trail(std::move(error), kLineSavePreset);
    }
    return nullptr;
}

CError CAudioPresetBank::load(CInputStream& stream) {
    // readInPlace can stop with a partly filled bank; the scratch keeps that away from this one.
    CAudioPresetBank scratch;
    if (CError error = scratch.readInPlace(stream))
        return error;
    assign(scratch);
    return nullptr;
}

CError CAudioPresetBank::readInPlace(CInputStream& stream) {
    if (CError error = stream.readString(m_name))
        return trail(std::move(error), kLineReadName);
    uint32_t count = 0;
    if (CError error = stream.readUInt32(count))
        return trail(std::move(error), kLineReadCount);
    const int64_t left = CAudioParamData::bytesLeft(stream);
    // With 87 bytes left, 87 / 8 allows 10 presets, and a count of 11 is refused before any preset
    // is made. When the size is unknown (-1), only the sign test applies.
    if (int32_t(count) < 0 || (left >= 0 && int64_t(count) > left / kMinPresetBytes))
        return makeError(nullptr, kReportedPath, kLineCountError, CString::empty(),
                         "@brmstr_CAudioPresetBank_load_CountError Preset count %1 exceeds the %2 bytes left.",
                         decimalText(int64_t(count)), decimalText(left));
    // From a stream of unknown size presets are made as they are read, so
    // a false count costs no more than the records present.
    if (left >= 0)
        resize(int32_t(count));
    else
        resize(0);
    for (int32_t i = 0; i < int32_t(count); ++i) {
        // With a known size the presets already exist and are filled in place. Otherwise the list
        // starts empty and holds exactly i presets at this point, so each pass appends one.
        CAudioPreset* preset = i < m_presets.count() ? m_presets[i] : addNewPreset();
        // Uses the preset's direct read, open to this class as a friend, because load's scratch
        // bank already shields the target from a half-read record.
        if (CError error = preset->readInPlace(stream))
            return trail(std::move(error), kLineReadPreset);
    }
    return nullptr;
}

CError CAudioPresetBank::loadFile(const CString& name) {
    // The callback is the transactional load, so a record that fails inside the block does not
    // alter this bank.
    return presetblock::load(name, kBlockId, kReportedPath, {kLineLoadOpen, kLineLoadBlock, kLineLoadRecord},
                             [this](CInputStream& record) { return load(record); });
}

CError CAudioPresetBank::saveBlock(COutputStream& stream) const {
    return presetblock::save(stream, kBlockId, kReportedPath, {kLineBlockRecord, kLineBlockWrite},
                             [this](COutputStream& record) { return save(record); });
}

} // namespace brm
