/*
 * Keeps a parameter's values in pool blocks, one per group, and moves them in and out of streams.
 * Most writes meet in applyUpdate, which checks the update, grows the group from the template,
 * removes the items it is about to lose and then copies or imports the new values. For string and
 * raw data a value is the only record of its item's id, so items are removed before the value is
 * overwritten or freed. Loading fills a scratch storage through readForm, and takeGroups then
 * moves its blocks over, so a failed read leaves the target as it was.
 */
#include "Audio/Params/CAudioParamStorage.h"

#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamStorage";

// Error sites of this file.
constexpr int32_t kLineSaveHeader = 246;
constexpr int32_t kLineSaveValues = 252;
constexpr int32_t kLineSaveIds = 263;
constexpr int32_t kLineSaveItems = 268;
constexpr int32_t kLineSaveCopy = 270;
constexpr int32_t kLineLoadVersion = 284;
constexpr int32_t kLineVersionError = 286;
constexpr int32_t kLineLoadFormat = 290;
constexpr int32_t kLineFormatError = 293;
constexpr int32_t kLineLoadGroupCount = 297;
constexpr int32_t kLineGroupCountError = 300;
constexpr int32_t kLineLoadItems = 306;
constexpr int32_t kLineLoadCount = 311;
constexpr int32_t kLineCountError = 314;
constexpr int32_t kLineLoadValues = 320;

// Values taken at a time from a stream of unknown size.
constexpr int64_t kUnsizedRun = 4096;

// Used for failures that come from a call below: it adds this source's position to the list and no
// text of its own.
CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

} // namespace

CAudioParamStorage::~CAudioParamStorage() {
    // The group blocks go first, because release frees only the array of group records and would
    // lose the pointers to the blocks.
    clearValues();
    m_groups.release(m_groupCount, m_groupCapacity);
    m_template.release(m_templateCount, m_templateCapacity);
    if (m_items) {
        // The set was built with placement new in a pool block, so its destructor is called by
        // hand before the block goes back to the pool.
        m_items->~CAudioParamData();
        CMemoryPool::free(m_items);
    }
}

const CAudioParamData& CAudioParamStorage::data() const {
    // One shared empty set answers for all storages without items, so asking for the data never
    // allocates a set.
    static const CAudioParamData empty;
    return m_items ? *m_items : empty;
}

CAudioParamData& CAudioParamStorage::items() {
    if (!m_items)
        m_items = new (CMemoryPool::alloc(sizeof(CAudioParamData))) CAudioParamData();
    return *m_items;
}

void CAudioParamStorage::clearValues() {
    // The freed pointers may stay in the records: the count drops to 0 below, and setCount zeroes
    // a slot before it is used again. Items need no removal one by one, since the whole set is
    // cleared at the end.
    for (int32_t g = 0; g < m_groupCount; ++g)
        CMemoryPool::free(m_groups[g].values);
    m_groups.setCount(m_groupCount, m_groupCapacity, 0);
    m_template.setCount(m_templateCount, m_templateCapacity, 0);
    if (m_items)
        m_items->clear();
}

void CAudioParamStorage::reset(const CAudioParamFormat& format) {
    clearValues();
    m_format = format;
    m_formatValid = true;
}

const double* CAudioParamStorage::elementValues(int32_t g, int32_t e) const {
    // elementCount gives 0 for a group that does not exist, so this test covers a bad g as well as
    // a bad e.
    if (e < 0 || e >= elementCount(g))
        return nullptr;
    return m_groups[g].values + int64_t(e) * m_format.elementSize;
}

const double* CAudioParamStorage::defaultElement(int32_t e) const {
    const int32_t elements = templateElementCount();
    if (elements == 0)
        return nullptr;
    // With element size 2 and four template values, element 1 starts at offset 2, while element 5
    // lies beyond the two template elements and starts at offset 0.
    return m_template.data + int64_t(e >= 0 && e < elements ? e : 0) * m_format.elementSize;
}

void CAudioParamStorage::setGroupCount(int32_t n) {
    if (n < 0)
        n = 0;
    if (n == m_groupCount)
        return;
    if (n > m_groupCount) {
        // setCount zeroes the new slots: null blocks, no elements.
        m_groups.setCount(m_groupCount, m_groupCapacity, n);
        return;
    }
    for (int32_t g = m_groupCount - 1; g >= n; --g) {
        // Must come before the block is freed, because the ids of the items to remove are read
        // from its values.
        removeItems(g, 0, m_groups[g].count);
        CMemoryPool::free(m_groups[g].values);
        m_groups[g].values = nullptr;
        m_groups[g].count = 0;
    }
    m_groups.setCount(m_groupCount, m_groupCapacity, n);
}

// Changes only the room, never the element count, which the caller sets. The block may move, so a
// pointer to the group's values taken earlier must be fetched again afterwards.
void CAudioParamStorage::reserveGroup(int32_t g, int32_t elements) {
    const uint64_t bytes = uint64_t(elements) * uint64_t(m_format.elementSize) * sizeof(double);
    double* block = m_groups[g].values;
    if (block && CMemoryPool::capacity(block) >= bytes)
        return;
    m_groups[g].values = static_cast<double*>(CMemoryPool::realloc(block, bytes));
}

void CAudioParamStorage::removeItems(int32_t g, int32_t from, int32_t to) {
    if (!holdsItems() || from >= to)
        return;
    const int64_t size = m_format.elementSize;
    const double* values = m_groups[g].values;
    for (int64_t i = from * size; i < to * size; ++i)
        items().removeItem(CAudioParamData::idOfValue(values[i]));
}

// Works in a fixed order: choose the target group, fill any gap before the first element written,
// remove the items that will be lost, set the new count, then write the values.
void CAudioParamStorage::applyUpdate(const CAudioParamUpdate& update) {
    if (!CAudioParamUpdate::isWellFormed(update))
        return;
    const bool allGroups = update.group == CAudioParamUpdate::kAllGroups;
    int32_t target = 0;
    if (allGroups) {
        // A reset: the update's values become the template, then group 0.
        clearValues();
        // The format has to be in place before setTemplate runs, since holdsItems reads it to
        // choose between copying doubles and importing items.
        m_format = update.format;
        m_formatValid = true;
        setTemplate(update.values, int32_t(update.valueCount()), update.items ? *update.items : data());
    } else {
        if (!m_formatValid || !(m_format == update.format))
            return;
        target = int32_t(update.group);
    }

    // Groups skipped on the way are created empty: an update of group 3 on a storage with one
    // group leaves groups 1 and 2 without elements.
    if (target >= m_groupCount)
        setGroupCount(target + 1);

    const int64_t size = m_format.elementSize;
    const int32_t first = update.elementOffset;
    int32_t n = m_groups[target].count;

    // Growth up to the first element written, from the template.
    if (first > n) {
        reserveGroup(target, first);
        double* values = m_groups[target].values;
        // With two template elements, one stored element and a first written element of 4, element
        // 1 takes template element 1, and elements 2 and 3 take template element 0.
        for (int32_t e = n; e < first; ++e) {
            double* out = values + e * size;
            const double* source = defaultElement(e);
            if (!source) {
                std::fill(out, out + size, 0.0);
            } else if (!holdsItems()) {
                std::memcpy(out, source, size_t(size) * sizeof(double));
            } else {
                // The template's ids are not reused as they are: each new value gets its own copy
                // of the item, otherwise removing one value's item would take it from the template
                // too.
                for (int64_t k = 0; k < size; ++k)
                    out[k] = items().importItem(CAudioParamData::idOfValue(source[k]), data());
            }
        }
        m_groups[target].count = first;
        n = first;
    }

    const int32_t end = first + update.elementCount;
    // Items of the elements about to be overwritten or dropped.
    const int32_t dropEnd = (update.isReplacing || end > n) ? n : end;
    removeItems(target, first, dropEnd);

    if (end > n) {
        reserveGroup(target, end);
        m_groups[target].count = end;
    } else if (update.isReplacing) {
        m_groups[target].count = end;
    }

    const int64_t count = update.valueCount();
    // An update without values can still have had an effect by now: it may have grown the group up
    // to its offset, or, when replacing, cut it there.
    if (count == 0)
        return;
    double* out = m_groups[target].values + first * size;
    if (!holdsItems()) {
        std::memcpy(out, update.values, size_t(count) * sizeof(double));
        return;
    }
    // The old items of these elements are already gone, so the ids in the block can be overwritten
    // directly.
    for (int64_t i = 0; i < count; ++i)
        out[i] = items().importItem(CAudioParamData::idOfValue(update.values[i]), *update.items);
}

void CAudioParamStorage::assignFromParam(const CAudioParamInfo& info, uint32_t group, uint32_t element) {
    reset(info.format());
    if (info.groupCount() == 0)
        return;
    const CAudioParamInfo::Group& first = info.group(0);
    // The template takes the whole of default group 0, even when only another group or a limited
    // number of elements is asked for below.
    setTemplate(first.data(), first.count(), info.data());
    const int32_t size = m_format.elementSize;
    if (size < 1)
        return;
    for (int32_t i = 0; i < info.groupCount(); ++i) {
        if (group != kAll && uint32_t(i) != group)
            continue;
        const CAudioParamInfo::Group& values = info.group(i);
        // The division drops an incomplete last element. With seven values of size 2 there are
        // three elements, and an `element` of 1 then limits the count to two.
        int32_t count = values.count() / size;
        if (element != kAll && int64_t(count) > int64_t(element) + 1)
            count = int32_t(element) + 1;
        CAudioParamUpdate update;
        update.group = uint32_t(i);
        update.elementCount = count;
        // Each group goes through applyUpdate, so the group creation, the item import and the
        // well-formedness check are the same as for any other update.
        update.isReplacing = true;
        update.format = m_format;
        update.values = values.data();
        update.items = &info.data();
        applyUpdate(update);
    }
}

void CAudioParamStorage::setTemplate(const double* values, int32_t count, const CAudioParamData& source) {
    if (count < 0 || (count > 0 && !values))
        count = 0;
    // The old ids are removed while the old count still holds, and under the current format: a
    // caller that changes the format must clear the template first, as reset does.
    if (holdsItems()) {
        for (int32_t i = 0; i < m_templateCount; ++i)
            items().removeItem(CAudioParamData::idOfValue(m_template[i]));
    }
    m_template.setCount(m_templateCount, m_templateCapacity, count);
    if (count == 0)
        return;
    if (!holdsItems()) {
        std::memcpy(m_template.data, values, size_t(count) * sizeof(double));
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        m_template[i] = items().importItem(CAudioParamData::idOfValue(values[i]), source);
}

void CAudioParamStorage::setTemplateFrom(const CAudioParamStorage& other) {
    // Copying from itself would fail for items, because setTemplate removes the old ones before it
    // imports from the source.
    if (&other == this)
        return;
    setTemplate(other.templateValues(), other.templateCount(), other.data());
}

void CAudioParamStorage::clampToRange(const CAudioParamInfo& info) {
    const int32_t size = m_format.elementSize;
    for (int32_t g = 0; g < m_groupCount; ++g) {
        double* values = m_groups[g].values;
        for (int32_t e = 0; e < m_groups[g].count; ++e) {
            for (int32_t k = 0; k < size; ++k) {
                double& v = values[int64_t(e) * size + k];
                if (std::isnan(v))
                    continue;
                const double a = info.minValue(k);
                const double b = info.maxValue(k);
                // std::clamp needs its lower bound first, so a range given as 10 to -10 is put in
                // order; 12 then becomes 10. An infinity would also end up at a bound here, which
                // is why replaceNonFinite has to run earlier.
                v = std::clamp(v, std::min(a, b), std::max(a, b));
            }
        }
    }
}

int32_t CAudioParamStorage::replaceNonFinite(const CAudioParamInfo& info, int32_t group, int32_t element) {
    if (holdsItems())
        return 0;
    const int32_t size = m_format.elementSize;
    int32_t replaced = 0;
    for (int32_t g = 0; g < m_groupCount; ++g) {
        double* values = m_groups[g].values;
        for (int32_t e = 0; e < m_groups[g].count; ++e) {
            for (int32_t k = 0; k < size; ++k) {
                double& v = values[int64_t(e) * size + k];
                if (std::isfinite(v))
                    continue;
                // For a storage read for group 2 from element 3 on, the value stored at group 0,
                // element 1 takes the default of group 2, element 4.
                v = elementDefault(info, group >= 0 ? group : g, e + std::max(element, 0), k);
                ++replaced;
            }
        }
    }
    return replaced;
}

double CAudioParamStorage::elementDefault(const CAudioParamInfo& info, int32_t group, int32_t element,
                                          int32_t component) {
    const int32_t size = info.elementSize();
    if (size > 0 && component < size && info.groupCount() > 0) {
        const CAudioParamInfo::Group& defaults = info.group(group < info.groupCount() ? group : 0);
        const int32_t count = defaults.count() / size;
        const int32_t e = element < count ? element : 0;
        // A default that is itself not finite is passed over, and the range below decides.
        if (count > 0 && std::isfinite(defaults[e * size + component]))
            return defaults[e * size + component];
    }
    const double a = info.minValue(component);
    const double b = info.maxValue(component);
    if (!std::isfinite(a) || !std::isfinite(b))
        return 0.0;
    // Picks the value in the range nearest to 0: a range of 20 to 20000 gives 20, -60 to -6 gives
    // -6, and -1 to 1 gives 0.
    return std::clamp(0.0, std::min(a, b), std::max(a, b));
}

// --- Serialised form ----------------------------------------------------------------

CError CAudioParamStorage::save(COutputStream& stream, int32_t group) const {
    const bool one = group >= 0;
    const uint32_t header[4] = {1u, uint32_t(m_format.elementSize), uint32_t(m_format.dataType),
                                one ? 1u : uint32_t(m_groupCount)};
    for (uint32_t word : header) {
        if (CError error = stream.writeUInt32(word))
            return trail(std::move(error), kLineSaveHeader);
    }
    // A single group is written with a group count of 1 and without its index, so it is read back
    // as group 0.
    const int32_t first = one ? group : 0;
    const int32_t end = one ? group + 1 : m_groupCount;
    const int64_t size = m_format.elementSize;

    if (!holdsItems()) {
        for (int32_t g = first; g < end; ++g) {
            const int32_t n = elementCount(g);
            CError error = stream.writeUInt32(uint32_t(n));
            const double* values = groupValues(g);
            for (int64_t i = 0; !error && i < int64_t(n) * size; ++i)
                error = stream.writeDouble(values[i]);
            if (error)
                return trail(std::move(error), kLineSaveValues);
        }
        return nullptr;
    }

    // Ids are renumbered through a scratch set written ahead of the groups.
    CAudioParamData scratch;
    // The groups wait in a buffer because the item set must precede them in the stream, yet it is
    // complete only once the last id has been renumbered.
    CMemoryWriteBuffer groups;
    for (int32_t g = first; g < end; ++g) {
        const int32_t n = elementCount(g);
        CError error = groups.writeUInt32(uint32_t(n));
        const double* values = groupValues(g);
        for (int64_t i = 0; !error && i < int64_t(n) * size; ++i)
            error = groups.writeUInt32(uint32_t(scratch.importItem(CAudioParamData::idOfValue(values[i]), data())));
        if (error)
            return trail(std::move(error), kLineSaveIds);
    }
    if (CError error = scratch.save(stream))
        return trail(std::move(error), kLineSaveItems);
    if (CError error = groups.copyTo(stream))
        return trail(std::move(error), kLineSaveCopy);
    return nullptr;
}

CError CAudioParamStorage::load(CInputStream& stream) {
    CAudioParamStorage loaded;
    // readForm compares the header with the format of the storage it fills and reads values or ids
    // accordingly, so the scratch storage needs this one's format first.
    loaded.m_format = m_format;
    loaded.m_formatValid = m_formatValid;
    if (CError error = loaded.readForm(stream))
        return error;
    takeGroups(loaded);
    return nullptr;
}

CError CAudioParamStorage::readForm(CInputStream& stream) {
    uint32_t version = 0;
    if (CError error = stream.readUInt32(version))
        return trail(std::move(error), kLineLoadVersion);
    if (version != 1)
        return makeError(nullptr, kReportedPath, kLineVersionError, CString::empty(),
                         "@brmstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.",
                         decimalText(int32_t(version)));
    uint32_t format[2] = {};
    for (uint32_t& word : format) {
        if (CError error = stream.readUInt32(word))
            return trail(std::move(error), kLineLoadFormat);
    }
    // An element size below 1 holds no values: no storage can take it.
    if (int32_t(format[0]) != m_format.elementSize || int32_t(format[1]) != m_format.dataType || int32_t(format[0]) < 1)
        return makeError(nullptr, kReportedPath, kLineFormatError, CString::empty(),
                         "@brmstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, "
                         "dtype=%2; should be: esize=%3, dtype=%4).",
                         decimalText(int32_t(format[0])), decimalText(int32_t(format[1])),
                         decimalText(m_format.elementSize), decimalText(m_format.dataType));
    uint32_t groups = 0;
    if (CError error = stream.readUInt32(groups))
        return trail(std::move(error), kLineLoadGroupCount);
    int64_t left = CAudioParamData::bytesLeft(stream);
    // A negative `left` means that the stream's size is unknown, and only the fixed limit applies.
    // With 100 bytes left, 26 groups are refused, since their counts alone need 104.
    if (groups >= kMaxLoadGroups || (left >= 0 && int64_t(groups) * 4 > left))
        return makeError(nullptr, kReportedPath, kLineGroupCountError, CString::empty(),
                         "@brmstr_CAudioParamStorage_load_GroupCountError Group count %1 is out of range (%2 bytes "
                         "left).",
                         decimalText(int64_t(groups)), decimalText(left));

    CAudioParamData scratch;
    if (holdsItems()) {
        // The items are read before the groups because the ids that follow refer to this set.
        if (CError error = scratch.load(stream))
            return trail(std::move(error), kLineLoadItems);
    }
    setGroupCount(int32_t(groups));

    // Float values take 8 bytes each, ids 4; an element size below 1 holds
    // nothing, so its elements are counted as 1 byte each.
    const int64_t size = m_format.elementSize > 0 ? m_format.elementSize : 0;
    const int64_t bytesPerElement = size > 0 ? size * (holdsItems() ? 4 : 8) : 1;
    for (int32_t g = 0; g < int32_t(groups); ++g) {
        uint32_t count = 0;
        if (CError error = stream.readUInt32(count))
            return trail(std::move(error), kLineLoadCount);
        left = CAudioParamData::bytesLeft(stream);
        const int64_t n = count;
        // For floats of element size 2 an element takes 16 bytes, so with 100 bytes left a count
        // of 6 passes and 7 is refused. The value total must also fit an int32_t.
        if (n > INT32_MAX || (left >= 0 && n * bytesPerElement > left) || n * size > INT32_MAX)
            return makeError(nullptr, kReportedPath, kLineCountError, CString::empty(),
                             "@brmstr_CAudioParamStorage_load_CountError Element count %1 of group %2 exceeds the "
                             "%3 bytes left.",
                             decimalText(n), decimalText(g), decimalText(left));
        const int64_t total = n * size;
        int64_t done = 0;
        while (done < total) {
            // With a known size everything is read in one run, as the count has been checked.
            // Otherwise memory grows with the data that really arrives: 20000 values come in runs
            // of 4096, 4096, 8192 and 3616.
            const int64_t run = left >= 0 ? total - done : std::min(total - done, std::max(kUnsizedRun, done));
            // Whole elements are reserved; the count follows the values read.
            reserveGroup(g, int32_t((done + run + size - 1) / size));
            double* values = m_groups[g].values;
            for (int64_t i = done; i < done + run; ++i) {
                CError error = nullptr;
                if (holdsItems()) {
                    uint32_t id = 0;
                    error = stream.readUInt32(id);
                    values[i] = error ? 0.0 : double(items().importItem(int32_t(id), scratch));
                } else {
                    error = stream.readDouble(values[i]);
                }
                if (error) {
                    // Only complete elements are counted: a failure at value 7 with element size 3
                    // leaves a count of 2.
                    m_groups[g].count = int32_t(i / size);
                    return trail(std::move(error), kLineLoadValues);
                }
            }
            done += run;
        }
        m_groups[g].count = int32_t(n);
    }
    return nullptr;
}

void CAudioParamStorage::takeGroups(CAudioParamStorage& loaded) {
    // Dropping the groups this way removes their items one by one and keeps the template with its
    // own, which clearValues would not. Growing again then starts from empty records.
    setGroupCount(0);
    setGroupCount(loaded.m_groupCount);
    const int64_t size = m_format.elementSize;
    for (int32_t g = 0; g < m_groupCount; ++g) {
        // The block moves; ids are renumbered in this storage's set.
        m_groups[g].values = loaded.m_groups[g].values;
        m_groups[g].count = loaded.m_groups[g].count;
        // The block now belongs to this storage; without the null the other storage's destructor
        // would free it a second time.
        loaded.m_groups[g].values = nullptr;
        loaded.m_groups[g].count = 0;
        if (!holdsItems())
            continue;
        double* values = m_groups[g].values;
        // The ids in the moved block still refer to the other storage's set, so each is replaced
        // in place by the id of a copy imported here.
        for (int64_t i = 0; i < int64_t(m_groups[g].count) * size; ++i)
            values[i] = double(items().importItem(CAudioParamData::idOfValue(values[i]), loaded.data()));
    }
}

} // namespace brm
