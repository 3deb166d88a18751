#include "Audio/Params/CParamChangeRecord.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace brm {

namespace {

bool isItemType(int32_t dataType) { return dataType == kParamString || dataType == kParamRaw; }

// Whether a run of `elements` elements of `elementSize` doubles fits a record.
bool fits(int64_t elements, int64_t elementSize) {
    return elements >= 0 && elements <= CParamChangeRecord::kMaxValues &&
           (elementSize == 0 || elements <= CParamChangeRecord::kMaxValues / elementSize);
}

} // namespace

bool CParamChangeRecord::acceptsUpdate(const CAudioParamUpdate& update) {
    const int64_t elementSize = update.format.elementSize;
    if (update.elementCount < 0 || elementSize < 0 || !fits(update.elementCount, elementSize))
        return false;
    if (int64_t(update.elementCount) * elementSize == 0)
        return true;
    return update.values != nullptr && (!isItemType(update.format.dataType) || update.items != nullptr);
}

CParamChangeRecord::CParamChangeRecord(CAudioParam* target, const CAudioParamUpdate& update, double time)
    : m_time(time), m_target(target), m_group(static_cast<int32_t>(update.group)),
      m_elementOffset(update.elementOffset), m_elementCount(update.elementCount), m_isReplacing(update.isReplacing),
      m_originator(update.originator), m_format(update.format) {
    if (m_elementCount < 1)
        return;
    reserve(valueCount(), 0);
    writeValues(0, update);
    updateValuesPointer();
}

bool CParamChangeRecord::refill(const CAudioParamUpdate& update, double time) {
    if (!acceptsUpdate(update) || isItemType(update.format.dataType) || holdsItems())
        return false;
    if (int64_t(update.elementCount) * update.format.elementSize > capacity())
        return false;
    m_time = time;
    m_group = static_cast<int32_t>(update.group);
    m_elementOffset = update.elementOffset;
    m_elementCount = update.elementCount;
    m_isReplacing = update.isReplacing;
    m_originator = update.originator;
    m_format = update.format;
    writeValues(0, update);
    updateValuesPointer();
    return true;
}

CParamChangeRecord* CParamChangeRecord::makeFromStock(CAudioParam* target, const CAudioParamUpdate& update,
                                                      double time) {
    if (!acceptsUpdate(update) || isItemType(update.format.dataType))
        return nullptr;
    void* block = CMemoryPool::allocReserved(sizeof(CParamChangeRecord));
    if (!block)
        return nullptr;
    const int64_t count = update.valueCount();
    double* values = nullptr;
    if (count > kInlineValues) {
        values = static_cast<double*>(CMemoryPool::allocFromStock(uint64_t(count) * sizeof(double)));
        if (!values) {
            CMemoryPool::free(block);
            return nullptr;
        }
    }
    // Made empty (nothing allocated), given the value block, then filled
    // in place.
    auto* record = ::new (block) CParamChangeRecord(target, CAudioParamUpdate{}, time);
    if (values) {
        record->m_heap = values;
        record->m_heapCapacity = static_cast<int32_t>(count);
    }
    record->refill(update, time);
    return record;
}

CParamChangeRecord::~CParamChangeRecord() { CMemoryPool::free(m_heap); }

void CParamChangeRecord::destroy() { delete this; }

bool CParamChangeRecord::holdsItems() const { return isItemType(m_format.dataType); }

void CParamChangeRecord::reserve(int64_t count, int64_t keep) {
    if (count <= capacity())
        return;
    auto* block = static_cast<double*>(CMemoryPool::alloc(uint64_t(count) * sizeof(double)));
    if (keep > 0)
        std::memcpy(block, storage(), size_t(keep) * sizeof(double));
    CMemoryPool::free(m_heap);
    m_heap = block;
    m_heapCapacity = static_cast<int32_t>(count);
}

void CParamChangeRecord::updateValuesPointer() { m_values = valueCount() > 0 ? storage() : nullptr; }

void CParamChangeRecord::writeValues(int64_t at, const CAudioParamUpdate& update) {
    const int64_t n = int64_t(update.elementCount) * update.format.elementSize;
    if (n <= 0)
        return;
    double* out = storage() + at * m_format.elementSize;
    if (!holdsItems()) {
        std::memcpy(out, update.values, size_t(n) * sizeof(double));
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        out[i] = m_data.importItem(CAudioParamData::idOfValue(update.values[i]), *update.items);
}

void CParamChangeRecord::removeItems(int64_t from, int64_t to) {
    if (!holdsItems() || from >= to)
        return;
    const int64_t size = m_format.elementSize;
    const double* values = storage();
    for (int64_t i = from * size; i < to * size; ++i)
        m_data.removeItem(CAudioParamData::idOfValue(values[i]));
}

// The record R (this) and the update U describe runs of elements of one group.
// The merged record must leave a group as applying R and then U would: U's
// values win where the runs overlap, R's values stay elsewhere, a replacing
// U cuts the group at its end, and a replacing R keeps cutting at the merged
// run's end. Runs with a gap between them are not merged (R would fill the
// gap with defaults only where it reaches).
bool CParamChangeRecord::merge(const CAudioParamUpdate& update, bool withoutHeap) {
    if (!(update.format == m_format) || !acceptsUpdate(update))
        return false;
    if (withoutHeap && holdsItems())
        return false;
    // Whether `count` elements fit where the caller allows them.
    auto room = [&](int64_t count) { return !withoutHeap || count * m_format.elementSize <= capacity(); };
    const int64_t size = m_format.elementSize;
    const int64_t rOffset = m_elementOffset;
    const int64_t rCount = m_elementCount;
    const int64_t uOffset = update.elementOffset;
    const int64_t uCount = update.elementCount;

    if (uOffset > rOffset) {
        // U starts inside R or right after it.
        if (uOffset > rOffset + rCount)
            return false;
        const int64_t d = uOffset - rOffset;
        const int64_t end = d + uCount;
        const int64_t newCount = update.isReplacing ? end : std::max(rCount, end);
        if (!fits(newCount, size) || !room(newCount))
            return false;
        // The overwritten elements, and with a replacing U also the ones it
        // cuts off, give their items up.
        removeItems(d, update.isReplacing ? rCount : std::min(rCount, end));
        reserve(newCount * size, std::min(rCount, newCount) * size);
        writeValues(d, update);
        m_elementCount = static_cast<int32_t>(newCount);
        if (update.isReplacing)
            m_isReplacing = true;
        updateValuesPointer();
        return true;
    }

    if (update.isReplacing) {
        // U starts at or before R and cuts the group at its own end: nothing
        // of R survives.
        if (!room(uCount))
            return false;
        removeItems(0, rCount);
        reserve(uCount * size, 0);
        writeValues(0, update);
        m_elementOffset = update.elementOffset;
        m_elementCount = update.elementCount;
        m_isReplacing = true;
        updateValuesPointer();
        return true;
    }

    // U starts at or before R and does not replace.
    if (uOffset + uCount < rOffset)
        return false;
    const int64_t d = rOffset - uOffset;
    if (d + rCount <= uCount) {
        // U covers R.
        if (!room(uCount))
            return false;
        removeItems(0, rCount);
        reserve(uCount * size, 0);
        writeValues(0, update);
        m_elementCount = update.elementCount;
    } else {
        // U's values, then R's from its element uCount - d on.
        const int64_t overwritten = uCount - d;
        const int64_t newCount = d + rCount;
        if (!fits(newCount, size) || !room(newCount))
            return false;
        removeItems(0, overwritten);
        reserve(newCount * size, rCount * size);
        double* values = storage();
        std::memmove(values + uCount * size, values + overwritten * size,
                     size_t((rCount - overwritten) * size) * sizeof(double));
        writeValues(0, update);
        m_elementCount = static_cast<int32_t>(newCount);
    }
    m_elementOffset = update.elementOffset;
    updateValuesPointer();
    return true;
}

} // namespace brm
