/*
 * Holds a parameter's values as one block of doubles per group, plus a template that supplies
 * defaults and a set of data items. applyUpdate is the main way in: a record for kAllGroups resets
 * the storage and sets format and template, and later records must match that format. For types
 * that hold items, a stored double is an id in this storage's own set, so values are imported when
 * written and their items removed before they are overwritten or dropped.
 */
#include "Audio/CAudioParamStorage.h"

#include "Core/CMemoryPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brm {

CAudioParamStorage::~CAudioParamStorage() { clearValues(); }

// The template goes together with the groups because its ids name items in m_data, which is
// emptied here. The format stays as it was.
void CAudioParamStorage::clearValues() {
    for (int32_t g = 0; g < m_groupCount; ++g)
        CMemoryPool::free(m_groupValues[g]);
    m_groupValues.setCount(0);
    m_groupCounts.setCount(0);
    m_groupCount = 0;
    m_template.setCount(0);
    m_data.clear();
}

void CAudioParamStorage::reset(const CAudioParamFormat& format) {
    clearValues();
    m_format = format;
    m_formatValid = true;
}

const double* CAudioParamStorage::elementValues(int32_t g, int32_t e) const {
    if (e < 0 || e >= elementCount(g))
        return nullptr;
    return m_groupValues[g] + int64_t(e) * m_format.elementSize;
}

// An index outside the template falls back to element 0: with 3 template elements, index 1 gives
// element 1 and index 7 gives element 0. The pointer is null only for an empty template.
const double* CAudioParamStorage::defaultElement(int32_t e) const {
    const int32_t elements = templateElementCount();
    if (elements == 0)
        return nullptr;
    return m_template.data() + int64_t(e >= 0 && e < elements ? e : 0) * m_format.elementSize;
}

void CAudioParamStorage::setGroupCount(int32_t n) {
    if (n < 0)
        n = 0;
    if (n == m_groupCount)
        return;
    if (n > m_groupCount) {
        // setCount zeroes the new slots: null blocks, no elements.
        m_groupValues.setCount(n);
        m_groupCounts.setCount(n);
        m_groupCount = n;
        return;
    }
    for (int32_t g = m_groupCount - 1; g >= n; --g) {
        // The items must go before the block is freed, since their ids are read from it.
        removeItems(g, 0, m_groupCounts[g]);
        CMemoryPool::free(m_groupValues[g]);
        m_groupValues[g] = nullptr;
        m_groupCounts[g] = 0;
    }
    m_groupValues.setCount(n);
    m_groupCounts.setCount(n);
    m_groupCount = n;
}

// Secures room only: the caller sets the element count and fills the new part, which holds no
// defined values yet. The block may move, so pointers from elementValues do not survive this call.
void CAudioParamStorage::reserveGroup(int32_t g, int32_t elements) {
    const uint64_t bytes = uint64_t(elements) * uint64_t(m_format.elementSize) * sizeof(double);
    double* block = m_groupValues[g];
    if (block && CMemoryPool::capacity(block) >= bytes)
        return;
    m_groupValues[g] = static_cast<double*>(CMemoryPool::realloc(block, bytes));
}

void CAudioParamStorage::removeItems(int32_t g, int32_t from, int32_t to) {
    if (!holdsItems() || from >= to)
        return;
    const int64_t size = m_format.elementSize;
    const double* values = m_groupValues[g];
    for (int64_t i = from * size; i < to * size; ++i)
        m_data.removeItem(CAudioParamData::idOfValue(values[i]));
}

void CAudioParamStorage::applyUpdate(const CAudioParamUpdate& update) {
    if (!CAudioParamUpdate::isWellFormed(update))
        return;
    const bool allGroups = update.group == CAudioParamUpdate::kAllGroups;
    int32_t target = 0;
    // The record's values and items must not belong to this storage, because clearValues drops
    // both before they are read.
    if (allGroups) {
        // A reset: the update's values become the template, then group 0.
        clearValues();
        m_format = update.format;
        m_formatValid = true;
        setTemplate(update.values, int32_t(update.valueCount()), update.items ? *update.items : m_data);
    } else {
        // Without an earlier reset, or with another format, the record is ignored without any sign
        // to the caller.
        if (!m_formatValid || !(m_format == update.format))
            return;
        target = int32_t(update.group);
    }

    if (target >= m_groupCount)
        setGroupCount(target + 1);

    const int64_t size = m_format.elementSize;
    const int32_t first = update.elementOffset;
    int32_t n = m_groupCounts[target];

    // Growth up to the first element written, from the template.
    if (first > n) {
        reserveGroup(target, first);
        double* values = m_groupValues[target];
        for (int32_t e = n; e < first; ++e) {
            double* out = values + e * size;
            const double* source = defaultElement(e);
            if (!source) {
                std::fill(out, out + size, 0.0);
            } else if (!holdsItems()) {
                std::memcpy(out, source, size_t(size) * sizeof(double));
            } else {
                // Importing from the set into itself gives the new element its own entry, so
                // removing it later leaves the template's item in place.
                for (int64_t k = 0; k < size; ++k)
                    out[k] = m_data.importItem(CAudioParamData::idOfValue(source[k]), m_data);
            }
        }
        m_groupCounts[target] = first;
        n = first;
    }

    const int32_t end = first + update.elementCount;
    // Items of the elements about to be overwritten or dropped.
    const int32_t dropEnd = (update.isReplacing || end > n) ? n : end;
    removeItems(target, first, dropEnd);

    if (end > n) {
        reserveGroup(target, end);
        m_groupCounts[target] = end;
    } else if (update.isReplacing) {
        m_groupCounts[target] = end;
    }

    const int64_t count = update.valueCount();
    // Reached with the counts already set, so a replacing record without elements simply cuts the
    // group at its offset.
    if (count == 0)
        return;
    double* out = m_groupValues[target] + first * size;
    if (!holdsItems()) {
        std::memcpy(out, update.values, size_t(count) * sizeof(double));
        return;
    }
    for (int64_t i = 0; i < count; ++i)
        out[i] = m_data.importItem(CAudioParamData::idOfValue(update.values[i]), *update.items);
}

// Rebuilds the storage from the description's defaults, for one group or, with kAll, for each. An
// element number keeps the elements up to and including it, so indices do not shift: element 2 of
// 5 gives a count of 3. The template comes from group 0 even when another group is chosen.
void CAudioParamStorage::assignFromParam(const CAudioParamInfo& info, uint32_t group, uint32_t element) {
    reset(info.format());
    if (info.groupCount() == 0)
        return;
    const CAudioParamInfo::Group& first = info.group(0);
    setTemplate(first.data(), first.count(), info.data());
    const int32_t size = m_format.elementSize;
    if (size < 1)
        return;
    for (int32_t i = 0; i < info.groupCount(); ++i) {
        if (group != kAll && uint32_t(i) != group)
            continue;
        const CAudioParamInfo::Group& values = info.group(i);
        int32_t count = values.count() / size;
        if (element != kAll && int64_t(count) > int64_t(element) + 1)
            count = int32_t(element) + 1;
        CAudioParamUpdate update;
        update.group = uint32_t(i);
        update.elementCount = count;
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
    if (holdsItems()) {
        for (int32_t i = 0; i < m_template.count(); ++i)
            m_data.removeItem(CAudioParamData::idOfValue(m_template[i]));
    }
    m_template.setCount(count);
    if (count == 0)
        return;
    if (!holdsItems()) {
        std::memcpy(m_template.data(), values, size_t(count) * sizeof(double));
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        m_template[i] = m_data.importItem(CAudioParamData::idOfValue(values[i]), source);
}

void CAudioParamStorage::setTemplateFrom(const CAudioParamStorage& other) {
    // setTemplate removes the old template's items before importing, so a copy from itself would
    // look for items already gone.
    if (&other == this)
        return;
    setTemplate(other.templateValues(), other.templateCount(), other.data());
}

void CAudioParamStorage::clampToRange(const CAudioParamInfo& info) {
    const int32_t size = m_format.elementSize;
    for (int32_t g = 0; g < m_groupCount; ++g) {
        double* values = m_groupValues[g];
        for (int32_t e = 0; e < m_groupCounts[g]; ++e) {
            for (int32_t k = 0; k < size; ++k) {
                double& v = values[int64_t(e) * size + k];
                if (std::isnan(v))
                    continue;
                // The bounds may be given in reverse, while std::clamp needs them in order:
                // minimum 10 and maximum 0 turn 12 into 10. NaN stays NaN, and the template is not
                // clamped.
                const double a = info.minValue(k);
                const double b = info.maxValue(k);
                v = std::clamp(v, std::min(a, b), std::max(a, b));
            }
        }
    }
}

} // namespace brm
