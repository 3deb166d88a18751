/*
 * Keeps text and byte-block items in a map ordered by id and converts the whole set to and from a
 * binary stream. Items added directly or cloned from another set get their id in addItem, while
 * load stores items under the ids it reads and raises the last id to match. save and load mirror
 * each other: a count, then id, type and payload per entry, with the payload left to the item's
 * own virtual write or read. A null error means success; a failure travels upward, and each level
 * here adds its own position to the list.
 */
#include "Audio/Presets/CAudioParamData.h"

#include "Core/Streams/CPosInputStream.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamData";

// Error sites of this file.
constexpr int32_t kLineStringWrite = 24;
constexpr int32_t kLineStringRead = 31;
constexpr int32_t kLineRawWrite = 45;
constexpr int32_t kLineRawRead = 57;
constexpr int32_t kLineSaveCount = 151;
constexpr int32_t kLineSaveId = 155;
constexpr int32_t kLineSaveType = 156;
constexpr int32_t kLineSaveItem = 157;
constexpr int32_t kLineLoadCount = 178;
constexpr int32_t kLineLoadCountError = 181;
constexpr int32_t kLineLoadId = 185;
constexpr int32_t kLineLoadType = 188;
constexpr int32_t kLineLoadTypeError = 196;
constexpr int32_t kLineLoadItem = 199;

// The smallest entry: an id and a type code.
constexpr int64_t kMinEntryBytes = 8;

// Adds this source's path and a site number to an error passed up from below. Both texts stay
// empty because the inner error already carries the description.
CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

} // namespace

// --- Items ---------------------------------------------------------------------

CError CAudioParamDataItemString::write(COutputStream& stream) const {
    if (CError error = stream.writeString(m_text))
        return trail(std::move(error), kLineStringWrite);
    return nullptr;
}

CError CAudioParamDataItemString::read(CInputStream& stream) {
    if (CError error = stream.readString(m_text))
        return trail(std::move(error), kLineStringRead);
    return nullptr;
}

CError CAudioParamDataItemRaw::write(COutputStream& stream) const {
    if (CError error = stream.writeData(m_bytes))
        return trail(std::move(error), kLineRawWrite);
    return nullptr;
}

CError CAudioParamDataItemRaw::read(CInputStream& stream) {
    // The stream's data block is exactly the payload: a u32 count, then the
    // bytes. It refuses counts of 2^31 or more and counts beyond what a
    // positioned stream holds before allocating, and reads counts from other
    // streams in growing pieces.
    if (CError error = stream.readData(m_bytes))
        return trail(std::move(error), kLineRawRead);
    return nullptr;
}

// --- The set -------------------------------------------------------------------

int32_t CAudioParamData::addItem(CAudioParamDataItem* item) {
    // Unsigned addition keeps the step past the largest id defined, where signed overflow would
    // not be: 2147483647 + 1 becomes 2147483648, which turns into -2147483648 as a signed id.
    m_lastId = int32_t(uint32_t(m_lastId) + 1u);
    ItemMap::Node* node = m_items.getOrAdd(m_lastId);
    // The set owns `item` from here on. After a wrap the id may already be in use, and reset then
    // deletes the older item.
    node->value.reset(item);
    return m_lastId;
}

int32_t CAudioParamData::importItem(int32_t id, const CAudioParamData& source) {
    const ItemMap::Node* found = source.m_items.find(id);
    // The clone is complete before addItem touches the map, so `source` may be this very set.
    if (found && found->value)
        return addItem(found->value->clone());
    return addItem(new CAudioParamDataItemString());
}

void CAudioParamData::removeItem(int32_t id) { m_items.erase(id); }

int32_t CAudioParamData::addString(const CString& text) { return addItem(new CAudioParamDataItemString(text)); }

int32_t CAudioParamData::addEmptyRaw() { return addItem(new CAudioParamDataItemRaw()); }

int32_t CAudioParamData::addRaw(const CBuffer& bytes) { return addItem(new CAudioParamDataItemRaw(bytes)); }

const CAudioParamDataItem* CAudioParamData::findItem(int32_t id) const {
    const ItemMap::Node* node = m_items.find(id);
    return node ? node->value.get() : nullptr;
}

const CString& CAudioParamData::getString(int32_t id) const {
    const CAudioParamDataItem* item = findItem(id);
    // The type code must be checked first, because static_cast does not verify the class. The id
    // of a raw item therefore gives the empty string, just as an unknown id does.
    if (item && item->getType() == CAudioParamDataItem::kTypeString)
        return static_cast<const CAudioParamDataItemString*>(item)->text();
    return CString::empty();
}

const CBuffer& CAudioParamData::getRaw(int32_t id) const {
    // Zero-initialised before any constructor runs, never changed.
    static const CBuffer s_emptyBuffer;
    const CAudioParamDataItem* item = findItem(id);
    if (item && item->getType() == CAudioParamDataItem::kTypeRaw)
        return static_cast<const CAudioParamDataItemRaw*>(item)->bytes();
    return s_emptyBuffer;
}

void CAudioParamData::assign(const CAudioParamData& other) {
    if (&other == this)
        return;
    clear();
    // Has to follow clear, which sets the last id to 0. It is copied rather than derived from the
    // items present: if `other` handed out 1 to 5 and then lost item 5, the next id here is still
    // 6, not 5 again.
    m_lastId = other.m_lastId;
    for (auto it = other.m_items.begin(); !it.atEnd(); it.next()) {
        // Each set deletes its own items, so pointers cannot be shared and every item is cloned.
        if (it->value)
            m_items.getOrAdd(it->key)->value.reset(it->value->clone());
    }
}

void CAudioParamData::clear() {
    m_items.clear();
    m_lastId = 0;
}

CError CAudioParamData::save(COutputStream& stream) const {
    if (CError error = stream.writeUInt32(uint32_t(m_items.count())))
        return trail(std::move(error), kLineSaveCount);
    for (auto it = m_items.begin(); !it.atEnd(); it.next()) {
        // Relies on each node holding an item; addItem and load both fill a node as soon as they
        // have created it.
        const CAudioParamDataItem* item = it->value.get();
        if (CError error = stream.writeUInt32(uint32_t(it->key)))
            return trail(std::move(error), kLineSaveId);
        if (CError error = stream.writeUInt32(item->getType()))
            return trail(std::move(error), kLineSaveType);
        if (CError error = item->write(stream))
            return trail(std::move(error), kLineSaveItem);
    }
    return nullptr;
}

CError CAudioParamData::load(CInputStream& stream) {
    clear();
    uint32_t count = 0;
    if (CError error = stream.readUInt32(count))
        return trail(std::move(error), kLineLoadCount);
    const int32_t entries = int32_t(count);
    if (entries <= 0)
        return nullptr;
    const int64_t left = bytesLeft(stream);
    // An entry takes at least 8 bytes, so a count of 100 needs 800 and is refused when 799 are
    // left. The product is formed in 64 bits because a large count times 8 exceeds 32. With an
    // unknown size (-1) the check is skipped, and a false count ends at the first read that fails.
    if (left >= 0 && int64_t(entries) * kMinEntryBytes > left)
        return makeError(nullptr, kReportedPath, kLineLoadCountError, CString::empty(),
                         "@brmstr_CAudioParamData_load_CountError Data item count %1 exceeds the %2 bytes left "
                         "in the stream.",
                         decimalText(entries), decimalText(left));

    for (int32_t i = 0; i < entries; ++i) {
        uint32_t rawId = 0;
        if (CError error = stream.readUInt32(rawId))
            return trail(std::move(error), kLineLoadId);
        const int32_t id = int32_t(rawId);
        // Keeps later addItem calls clear of the ids read here: entries 3, 9, 5 leave the last id
        // at 9, so the next new item gets 10. It happens before type and payload are read, so an
        // entry that fails afterwards still counts.
        if (id > m_lastId)
            m_lastId = id;
        uint32_t type = 0;
        if (CError error = stream.readUInt32(type))
            return trail(std::move(error), kLineLoadType);
        // The type selects the class that can read the payload. An unknown code has to end the
        // load, since the payload's length is unknown and the next entry could not be found.
        CAudioParamDataItem* item = nullptr;
        if (type == CAudioParamDataItem::kTypeString)
            item = new CAudioParamDataItemString();
        else if (type == CAudioParamDataItem::kTypeRaw)
            item = new CAudioParamDataItemRaw();
        else
            return makeError(nullptr, kReportedPath, kLineLoadTypeError, CString::empty(),
                             "@brmstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                             decimalText(int32_t(type)));
        // Ownership passes to the set before the payload is read, so a failing read leaks nothing;
        // the item then stays in the set with whatever the read left in it.
        m_items.getOrAdd(id)->value.reset(item);
        if (CError error = item->read(stream))
            return trail(std::move(error), kLineLoadItem);
    }
    return nullptr;
}

int32_t CAudioParamData::idOfValue(double value) {
    // Not-a-number must be caught first: it fails both range comparisons below and would reach the
    // integer conversion, which is undefined for it.
    if (std::isnan(value))
        return 0;
    const double rounded = roundNearest(value);
    // The limits are applied before the conversion because casting a double outside the 32-bit
    // range is undefined. A value of 3e9 gives 2147483647.
    if (rounded <= double(INT32_MIN))
        return INT32_MIN;
    if (rounded >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(rounded);
}

int64_t CAudioParamData::bytesLeft(CInputStream& stream) {
    // Only this stream class offers a position and a size. For others the answer is -1, which
    // callers must treat as unknown, not as empty.
    auto* positioned = dynamic_cast<CPosInputStream*>(&stream);
    if (!positioned)
        return -1;
    int64_t position = 0;
    int64_t size = 0;
    CError error = positioned->getPosition(position);
    if (!error)
        error = positioned->getSize(size);
    if (error) {
        error.drop(); // only a guard: the reads themselves will tell
        return -1;
    }
    // A position beyond the end counts as 0 bytes left. The plain difference, say 100 - 120 = -20,
    // would look like an unknown size to callers that test for negative values.
    return size > position ? size - position : 0;
}

} // namespace brm
