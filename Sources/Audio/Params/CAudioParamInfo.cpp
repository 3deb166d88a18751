/*
 * Fills a parameter information from the texts of a definition or from a binary data set, and
 * writes it out as such a set. On the text path parseConverterNames has to come first, since the
 * bounds and float defaults are read through the converters it resolves. load reads fields in the
 * order save writes them: header, components, default groups. Default values are doubles in
 * m_defGroups, laid out element by element; for string and raw data the double is the id of an
 * item in m_data, so groups and items have to be copied, saved and loaded together.
 */
#include "Audio/Params/CAudioParamInfo.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CObject.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamInfo";

// Error sites of this file.
constexpr int32_t kLineConverterNotFound = 40;
constexpr int32_t kLineNotEnoughConverters = 47;
constexpr int32_t kLineMinMaxNoConverter = 64;
constexpr int32_t kLineNotEnoughMin = 71;
constexpr int32_t kLineNotEnoughMax = 82;
constexpr int32_t kLineZero = 90;
constexpr int32_t kLineDefEmptyValue = 121;
constexpr int32_t kLineDefTooManyComponents = 126;
constexpr int32_t kLineDefNoConverter = 128;
constexpr int32_t kLineDefConversion = 131;
constexpr int32_t kLineDefNoElements = 148;
constexpr int32_t kLineSaveHeader = 184;
constexpr int32_t kLineSaveComponents = 192;
constexpr int32_t kLineSaveGroupCount = 196;
constexpr int32_t kLineSaveValues = 201;
constexpr int32_t kLineSaveItems = 207;
constexpr int32_t kLineSaveIds = 209;
constexpr int32_t kLineLoadVersion = 226;
constexpr int32_t kLineVersionError = 230;
constexpr int32_t kLineLoadHeader = 236;
constexpr int32_t kLineFormatError = 241;
constexpr int32_t kLineComponentCount = 246;
constexpr int32_t kLineLoadComponents = 250;
constexpr int32_t kLineLoadConverters = 258;
constexpr int32_t kLineLoadGroupCount = 262;
constexpr int32_t kLineGroupCount = 264;
constexpr int32_t kLineValueCountMultiple = 268;
constexpr int32_t kLineValueCount = 269;
constexpr int32_t kLineLoadValues = 270;
constexpr int32_t kLineLoadItems = 276;
constexpr int32_t kLineLoadIds = 281;
constexpr int32_t kLineItemNotFound = 285;

// The smallest component entry: an empty name, a minimum and a maximum.
constexpr int64_t kMinComponentBytes = 4 + 8 + 8;

// Puts this file's path and line on top of an error from a deeper call, with no message of its
// own, so the original text stays in the chain.
CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

CString decimal(int64_t value) { return decimalText(value); }

CError notEnoughConverters(int32_t line, int32_t count, int32_t elementSize) {
    return makeError(nullptr, kReportedPath, line, CString::empty(),
                     "@brmstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters defined "
                     "%1 (should be %2).",
                     decimal(count), decimal(elementSize));
}

// The message is the same for all callers; the line number is what tells an empty value, a surplus
// component and a failed conversion apart.
CError parseError(int32_t line) {
    return makeError(nullptr, kReportedPath, line, CString::empty(),
                     "@brmstr_CAudioParamInfo_parseDefValues_Error Default values parsing error.");
}

// A count of `count` entries of at least `entryBytes` bytes each: refused
// when it is negative as a signed number or when a positioned stream has
// fewer bytes left.
CError checkCount(uint32_t count, int64_t entryBytes, int64_t left, int32_t line) {
    // A negative left means the remaining length is not known, and then just the sign test
    // applies. The product is taken in 64 bits so that a large count cannot wrap: 3 entries of 20
    // bytes need 60, so 59 bytes left are refused. Since entryBytes is a minimum, passing does not
    // promise that the reads will succeed.
    if (count <= 0x7FFFFFFFu && (left < 0 || int64_t(count) * entryBytes <= left))
        return nullptr;
    return makeError(nullptr, kReportedPath, line, CString::empty(),
                     "@brmstr_CAudioParamInfo_load_CountError Count %1 exceeds the %2 bytes left in the data set.",
                     decimal(count), decimal(left < 0 ? 0 : left));
}

// Writes the u32 flag form of a boolean.
CError writeFlag(COutputStream& stream, bool flag) { return stream.writeUInt32(flag ? 1u : 0u); }

} // namespace

// --- Parsing ----------------------------------------------------------------------

CError CAudioParamInfo::parseConverterNames() {
    // Converters are appended to m_converters, so a caller that fills an information again has to
    // empty the list first, as load does. The shared tree must already hold the converters.
    CObject* root = CObject::sharedRoot();
    for (int32_t i = 0; i < m_converterNames.count(); ++i) {
        const CString& name = *m_converterNames[i];
        CObject* found = name.isEmpty() || !root ? nullptr : root->resolvePath(name);
        // The cast of a null pointer is null, so an empty name, a missing root, an unresolved path
        // and an object of another class all end in the same error below.
        auto* converter = dynamic_cast<CAudioParamConverter*>(found);
        if (!converter)
            return makeError(nullptr, kReportedPath, kLineConverterNotFound, CString::empty(),
                             "@brmstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter converter "
                             "'%1' not found.",
                             name);
        // The list keeps the pointer that was resolved, not a copy of the converter, so that
        // object has to outlive its use through this information.
        m_converters.add(converter);
    }
    // More converters than components are accepted; the surplus is not used for the bounds or the
    // defaults.
    if (m_converters.count() < m_format.elementSize)
        return notEnoughConverters(kLineNotEnoughConverters, m_converters.count(), m_format.elementSize);
    return nullptr;
}

CError CAudioParamInfo::convertMinMaxValues(const CString& minText, const CString& maxText) {
    // A size below 1 counts as 0, so setCount gets no negative number.
    const int32_t size = m_format.elementSize > 0 ? m_format.elementSize : 0;
    // The values of these types are item ids and not quantities, so both texts are ignored and the
    // bounds become the fixed range 0 to kDataMaxValue.
    if (m_format.dataType == kParamString || m_format.dataType == kParamRaw) {
        m_minValues.setCount(size);
        m_maxValues.setCount(size);
        for (int32_t k = 0; k < size; ++k) {
            m_minValues[k] = 0.0;
            m_maxValues[k] = kDataMaxValue;
        }
        return nullptr;
    }
    // Every component needs its converter (parseConverterNames runs first).
    if (m_converters.count() < size)
        return notEnoughConverters(kLineMinMaxNoConverter, m_converters.count(), size);

    CStringPtrArray parts;
    minText.split(parts, ' ', true);
    // Surplus parts are ignored: with a size of 2, "0 0 5" supplies 0 and 0.
    if (parts.count() < size)
        return makeError(nullptr, kReportedPath, kLineNotEnoughMin, CString::empty(),
                         "@brmstr_CAudioParamInfo_convertMinMaxValues_NotEnoughMin Not enough minimum values defined "
                         "%1 (should be %2).",
                         decimal(parts.count()), decimal(size));
    m_minValues.setCount(size);
    // The unclamped parse is needed because the bounds it would clamp to are just being filled in.
    // With no ok pointer passed, a text that does not parse gives the converter's fallback value
    // and not an error.
    for (int32_t k = 0; k < size; ++k)
        m_minValues[k] = m_converters[k]->textToPlainUnclamped(*this, k, *parts[k], nullptr);

    maxText.split(parts, ' ', true);
    if (parts.count() < size)
        return makeError(nullptr, kReportedPath, kLineNotEnoughMax, CString::empty(),
                         "@brmstr_CAudioParamInfo_convertMinMaxValues_NotEnoughMax Not enough maximum values defined "
                         "%1 (should be %2).",
                         decimal(parts.count()), decimal(size));
    m_maxValues.setCount(size);
    for (int32_t k = 0; k < size; ++k) {
        m_maxValues[k] = m_converters[k]->textToPlainUnclamped(*this, k, *parts[k], nullptr);
        // Equal bounds are refused because the conversion to a position divides by this
        // difference. A maximum below the minimum passes, and clampToRange handles that order. The
        // component in the message is counted from 0.
        if (m_maxValues[k] - m_minValues[k] == 0.0)
            return makeError(nullptr, kReportedPath, kLineZero, CString::empty(),
                             "@brmstr_CAudioParamInfo_convertMinMaxValues_Zero Zero default min-max values difference "
                             "detected in element %1.",
                             decimal(k));
    }
    return nullptr;
}

// Walks the text once: spaces separate components, commas separate elements and semicolons
// separate groups, tracked by c, e and g. With an element size of 2, "0 1,2 3;4 5" gives group 0
// the values 0, 1, 2, 3 and group 1 the values 4, 5. Nothing is cleared at the start, and a
// failure leaves the values stored so far in place.
CError CAudioParamInfo::parseDefValues(const CString& text) {
    const int32_t size = m_format.elementSize;
    // With one component a space belongs to the value, so the string default "two words" stays a
    // single value.
    const bool spaceSeparates = size >= 2;
    const int32_t length = text.length();
    int32_t start = 0;
    int32_t g = 0;
    int32_t e = 0;
    int32_t c = 0;
    for (;;) {
        // The next separator; the end of the text counts as a ';'.
        int32_t i = start;
        uint32_t separator = ';';
        for (; i < length; ++i) {
            const uint32_t ch = text.at(i);
            if (ch == ',' || ch == ';' || (spaceSeparates && ch == ' ')) {
                separator = ch;
                break;
            }
        }
        const bool atEnd = i >= length;
        const CString value = text.mid(start, i - start);
        // This refuses an empty text, doubled separators and a trailing one: after "1;" start
        // equals the length and the next value is empty. With several components, two spaces in a
        // row fail here as well.
        if (value.isEmpty())
            return parseError(kLineDefEmptyValue);
        // A space raises c without a check, so the limit is tested when the next value arrives:
        // with a size of 2, the 3 in "1 2 3" comes in with c = 2 and is refused.
        if (c >= size)
            return parseError(kLineDefTooManyComponents);

        double stored = 0.0;
        if (m_format.dataType == kParamString) {
            // The group receives the item's id, not the text; ids are 32-bit integers, which a
            // double holds exactly.
            stored = double(m_data.addString(value));
        } else if (m_format.dataType == kParamRaw) {
            // For raw data the text settles how many defaults there are and not what they contain:
            // "x,y" makes two empty items.
            stored = double(m_data.addEmptyRaw());
        } else {
            CAudioParamConverter* converter = this->converter(c);
            if (!converter)
                return notEnoughConverters(kLineDefNoConverter, m_converters.count(), size);
            bool ok = true;
            // A default outside the bounds is kept as written. Unlike in the bounds above, a text
            // that does not parse is an error here.
            stored = converter->textToPlainUnclamped(*this, c, value, &ok);
            if (!ok)
                return parseError(kLineDefConversion);
        }

        // g rises by one at a time, so in an initially empty list the new group lands at index g.
        // The list owns the group.
        if (g >= m_defGroups.count())
            m_defGroups.add(new Group());
        Group& group = *m_defGroups[g];
        // The product is taken in 64 bits so the comparison sees the true count. Once it passes,
        // the index e * size + c below fits in 32 bits too.
        const int64_t needed = int64_t(e + 1) * size;
        if (needed > INT32_MAX)
            return parseError(kLineDefTooManyComponents);
        if (group.count() < needed)
            group.setCount(int32_t(needed));
        // The components of an element lie side by side: with a size of 2, element 1 and component
        // 1 go to index 3.
        group[e * size + c] = stored;

        // A comma, a semicolon or the end of the text must close a complete element. With a size
        // of 3, "1 2;3 4 5" stops at position 3, because c is still 1 there.
        if (separator != ' ' && c != size - 1)
            return makeError(nullptr, kReportedPath, kLineDefNoElements, CString::empty(),
                             "@brmstr_CAudioParamInfo_parseDefValues_NoElements Not enough default elements at pos %1.",
                             decimal(i));
        if (separator == ' ') {
            ++c;
        } else if (separator == ',') {
            ++e;
            c = 0;
        } else {
            // The end of the text was treated as a ';', so the last group finishes here. A real
            // ';' moves on to a new group, which needs at least one value.
            if (atEnd)
                return nullptr;
            ++g;
            e = 0;
            c = 0;
        }
        start = i + 1;
    }
}

// --- Copies ---------------------------------------------------------------------

void CAudioParamInfo::assign(const CAudioParamInfo& other) {
    // Without this test, deleteAll below would destroy the very groups that are about to be
    // copied.
    if (&other == this)
        return;
    m_isSet = other.m_isSet;
    m_format = other.m_format;
    m_global = other.m_global;
    m_storable = other.m_storable;
    m_persistent = other.m_persistent;
    m_discrete = other.m_discrete;
    m_undoDisabled = other.m_undoDisabled;
    m_visualName = other.m_visualName;
    m_paramName = other.m_paramName;
    m_registryName = other.m_registryName;
    m_converterNames.assign(other.m_converterNames);
    // Both informations then refer to the same converter objects, whereas the groups below are
    // copied one by one because each list deletes its own.
    m_converters = other.m_converters;
    m_maxValues = other.m_maxValues;
    m_minValues = other.m_minValues;
    m_defGroups.deleteAll();
    for (int32_t g = 0; g < other.m_defGroups.count(); ++g)
        m_defGroups.add(new Group(*other.m_defGroups[g]));
    // String and raw groups hold ids that refer to m_data, so the items have to be copied along
    // with them.
    m_data.assign(other.m_data);
}

// --- Data set -------------------------------------------------------------------

CError CAudioParamInfo::save(COutputStream& stream) const {
    // An information that is not set is a single zero in the version field, which load reads back
    // as not set.
    if (!m_isSet) {
        if (CError error = stream.writeUInt32(0))
            return trail(std::move(error), kLineSaveHeader);
        return nullptr;
    }
    if (CError error = saveHeader(stream))
        return error;
    if (CError error = saveComponents(stream))
        return error;
    return saveGroups(stream);
}

CError CAudioParamInfo::saveHeader(COutputStream& stream) const {
    // The leading 1 is the version that load accepts. After a failed write the remaining ones are
    // skipped, so the first error is the one reported. The order of the fields is the format: a
    // change here needs the same change in load.
    CError error = stream.writeUInt32(1);
    if (!error)
        error = writeFlag(stream, m_global);
    if (!error)
        error = writeFlag(stream, m_storable);
    if (!error)
        error = writeFlag(stream, m_persistent);
    if (!error)
        error = writeFlag(stream, m_discrete);
    if (!error)
        error = writeFlag(stream, m_undoDisabled);
    if (!error)
        error = stream.writeString(m_visualName);
    if (!error)
        error = stream.writeString(m_paramName);
    if (!error)
        error = stream.writeString(m_registryName);
    if (!error)
        error = stream.writeUInt32(uint32_t(m_format.elementSize));
    if (!error)
        error = stream.writeUInt32(uint32_t(m_format.dataType));
    if (!error)
        error = writeFlag(stream, m_format.singleGroup);
    if (!error)
        error = writeFlag(stream, m_format.singleElement);
    if (!error)
        error = stream.writeUInt32(m_format.revision);
    if (error)
        return trail(std::move(error), kLineSaveHeader);
    return nullptr;
}

CError CAudioParamInfo::saveComponents(COutputStream& stream) const {
    // Entries missing from a list (never in a complete information) are
    // written as an empty name and zero bounds.
    CError error = nullptr;
    for (int32_t k = 0; k < m_format.elementSize; ++k) {
        // Converters are stored by name, since a pointer means nothing in another run; load
        // resolves the names again. Exactly one entry per component goes out, so surplus names are
        // dropped.
        error = stream.writeString(k < m_converterNames.count() ? *m_converterNames[k] : CString::empty());
        if (!error)
            error = stream.writeDouble(minValue(k));
        if (!error)
            error = stream.writeDouble(maxValue(k));
        if (error)
            return trail(std::move(error), kLineSaveComponents);
    }
    return nullptr;
}

CError CAudioParamInfo::saveGroups(COutputStream& stream) const {
    if (CError e = stream.writeUInt32(uint32_t(m_defGroups.count())))
        return trail(std::move(e), kLineSaveGroupCount);

    // Float groups are written directly, each as its value count followed by 8-byte doubles, with
    // no block of items in between.
    if (m_format.dataType != kParamString && m_format.dataType != kParamRaw) {
        for (int32_t g = 0; g < m_defGroups.count(); ++g) {
            const Group& group = *m_defGroups[g];
            CError error = stream.writeUInt32(uint32_t(group.count()));
            for (int32_t i = 0; !error && i < group.count(); ++i)
                error = stream.writeDouble(group[i]);
            if (error)
                return trail(std::move(error), kLineSaveValues);
        }
        return nullptr;
    }

    // String and raw values: every value's item is copied into a fresh set
    // (ids 1, 2, 3 ... in value order) and the value lists name the copies.
    CError error = nullptr;
    CAudioParamData items;
    // loadGroups needs the items before the ids that name them, but the item set is complete only
    // after all groups have been walked. The counts and ids therefore wait in memory until the
    // items have been written.
    CMemoryWriteBuffer ids;
    for (int32_t g = 0; g < m_defGroups.count(); ++g) {
        const Group& group = *m_defGroups[g];
        error = ids.writeUInt32(uint32_t(group.count()));
        // importItem copies the item out of m_data and returns its id in the new set, and that id
        // is what the data set records. Items that no default value names are left out.
        for (int32_t i = 0; !error && i < group.count(); ++i)
            error = ids.writeUInt32(uint32_t(items.importItem(CAudioParamData::idOfValue(group[i]), m_data)));
        if (error)
            return trail(std::move(error), kLineSaveIds);
    }
    if (CError e = items.save(stream))
        return trail(std::move(e), kLineSaveItems);
    if (CError e = ids.copyTo(stream))
        return trail(std::move(e), kLineSaveIds);
    return nullptr;
}

CError CAudioParamInfo::load(CInputStream& stream) {
    // The flag goes back to true as the very last step, so a load that fails leaves the
    // information marked as not set, even though some fields may already be overwritten.
    m_isSet = false;
    uint32_t version = 0;
    if (CError error = stream.readUInt32(version))
        return trail(std::move(error), kLineLoadVersion);
    // The other fields keep their earlier contents here; the cleared flag is what marks them as
    // not valid.
    if (version == 0)
        return nullptr;
    if (version != 1)
        return makeError(nullptr, kReportedPath, kLineVersionError, CString::empty(),
                         "@brmstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                         decimal(int32_t(version)));

    uint32_t flags[5] = {};
    CError error = nullptr;
    for (uint32_t& flag : flags) {
        if (!error)
            error = stream.readUInt32(flag);
    }
    // The members change only once all five flags have been read; any value other than 0 counts as
    // true.
    if (!error) {
        m_global = flags[0] != 0;
        m_storable = flags[1] != 0;
        m_persistent = flags[2] != 0;
        m_discrete = flags[3] != 0;
        m_undoDisabled = flags[4] != 0;
        error = stream.readString(m_visualName);
    }
    if (!error)
        error = stream.readString(m_paramName);
    if (!error)
        error = stream.readString(m_registryName);
    uint32_t shape[5] = {}; // element size, data type, single group, single element, revision
    for (uint32_t& field : shape) {
        if (!error)
            error = stream.readUInt32(field);
    }
    if (error)
        return trail(std::move(error), kLineLoadHeader);

    // Only formats a definition can have: the values of every later step
    // are laid out by them.
    const int32_t elementSize = int32_t(shape[0]);
    const int32_t dataType = int32_t(shape[1]);
    const bool dataItems = dataType == kParamString || dataType == kParamRaw;
    // A stored size above 0x7FFFFFFF turns negative in the conversion and fails the first test.
    // Refusing sizes below 1 also protects the remainder in loadGroups from a division by zero.
    // The range test takes kParamFloat as the lowest type and kParamRaw as the highest.
    if (elementSize < 1 || dataType < kParamFloat || dataType > kParamRaw || (dataItems && elementSize != 1))
        return makeError(nullptr, kReportedPath, kLineFormatError, CString::empty(),
                         "@brmstr_CAudioParamInfo_load_FormatError Unsupported parameter format (esize=%1, dtype=%2).",
                         decimal(elementSize), decimal(dataType));
    m_format.elementSize = elementSize;
    m_format.dataType = dataType;
    m_format.singleGroup = shape[2] != 0;
    m_format.singleElement = shape[3] != 0;
    m_format.revision = shape[4];

    if (CError e = loadComponents(stream))
        return e;
    // parseConverterNames appends, so converters from an earlier load or definition have to go
    // first, or index k would no longer match component k.
    m_converters.setCount(0);
    if (CError e = parseConverterNames())
        return trail(std::move(e), kLineLoadConverters);
    if (CError e = loadGroups(stream))
        return e;
    m_isSet = true;
    return nullptr;
}

CError CAudioParamInfo::loadComponents(CInputStream& stream) {
    m_converterNames.deleteAll();
    m_minValues.setCount(0);
    m_maxValues.setCount(0);
    const int32_t size = m_format.elementSize;
    // Tested before the loop so that a damaged size is refused up front: 2 components need at
    // least 40 bytes. bytesLeft is taken after the header, so it covers just what follows.
    if (CError e =
            checkCount(uint32_t(size), kMinComponentBytes, CAudioParamData::bytesLeft(stream), kLineComponentCount))
        return e;
    CString name;
    for (int32_t k = 0; k < size; ++k) {
        double minimum = 0.0;
        double maximum = 0.0;
        CError error = stream.readString(name);
        if (!error)
            error = stream.readDouble(minimum);
        if (!error)
            error = stream.readDouble(maximum);
        if (error)
            return trail(std::move(error), kLineLoadComponents);
        // The three lists grow together after a complete entry has been read, so an index means
        // the same component in each of them.
        m_converterNames.add(name);
        m_minValues.add(minimum);
        m_maxValues.add(maximum);
    }
    return nullptr;
}

CError CAudioParamInfo::loadGroups(CInputStream& stream) {
    // Groups and items are dropped together, because old ids would otherwise point into an emptied
    // item set.
    m_defGroups.deleteAll();
    m_data.clear();
    uint32_t groupCount = 0;
    if (CError error = stream.readUInt32(groupCount))
        return trail(std::move(error), kLineLoadGroupCount);
    // Every group holds at least its value count.
    if (CError e = checkCount(groupCount, 4, CAudioParamData::bytesLeft(stream), kLineGroupCount))
        return e;
    const int32_t size = m_format.elementSize;
    const bool dataItems = m_format.dataType != kParamFloat;

    // Groups are made as their values arrive, so a count larger than the
    // data costs nothing.
    CAudioParamData items;
    // The items come before the groups, so the ids read below can be checked against the complete
    // set.
    if (dataItems) {
        if (CError error = items.load(stream))
            return trail(std::move(error), kLineLoadItems);
    }
    // An id takes 4 bytes and a float value 8, which is the entry size that checkCount multiplies
    // by the count.
    const int64_t valueBytes = dataItems ? 4 : 8;
    for (uint32_t g = 0; g < groupCount; ++g) {
        uint32_t count = 0;
        if (CError error = stream.readUInt32(count))
            return trail(std::move(error), dataItems ? kLineLoadIds : kLineLoadValues);
        const int64_t left = CAudioParamData::bytesLeft(stream);
        if (CError e = checkCount(count, valueBytes, left, kLineValueCount))
            return e;
        // An incomplete element would shift the layout: with an element size of 2, a count of 5 is
        // refused. A count of 0 passes and gives an empty group.
        if (count % uint32_t(size) != 0)
            return makeError(nullptr, kReportedPath, kLineValueCountMultiple, CString::empty(),
                             "@brmstr_CAudioParamInfo_load_ValueCountError Value count %1 is no multiple of the "
                             "element size %2.",
                             decimal(count), decimal(size));
        Group* group = new Group();
        // The list takes the group before any value is read, so the early returns below do not
        // leak it.
        m_defGroups.add(group);
        // Memory is reserved up front only when the count has been compared with the bytes that
        // remain. With an unknown length the group grows as values arrive, and a false count ends
        // in a read error.
        if (left >= 0)
            group->reserve(int32_t(count));
        for (uint32_t i = 0; i < count; ++i) {
            if (!dataItems) {
                double value = 0.0;
                if (CError error = stream.readDouble(value))
                    return trail(std::move(error), kLineLoadValues);
                group->add(value);
                continue;
            }
            uint32_t rawId = 0;
            if (CError error = stream.readUInt32(rawId))
                return trail(std::move(error), kLineLoadIds);
            const int32_t id = int32_t(rawId);
            // The id comes from the stream and may name nothing, so it is looked up before
            // importItem uses it.
            if (!items.contains(id))
                return makeError(nullptr, kReportedPath, kLineItemNotFound, CString::empty(),
                                 "@brmstr_CAudioParamInfo_load_ItemNotFound Data item %1 not found in the data set.",
                                 decimal(id));
            // The item is copied into m_data, and the id it gets there is stored, not the one from
            // the stream, which has meaning only within items. The id is kept as a double, the
            // same form parseDefValues stores.
            group->add(double(m_data.importItem(id, items)));
        }
    }
    return nullptr;
}

} // namespace brm
