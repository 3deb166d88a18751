#pragma once
// The value storage of one parameter: a list of groups, each group a list of
// elements, each element format.elementSize doubles; for the string and raw
// data types each value is instead the id of an item in the storage's own
// data-item set.
//
// Every CAudioParam keeps three (its current values, the defaults a reset
// returns to, and the audio thread's copy), every process binding keeps one,
// and undo records and preset tests use scratch ones. Owners embed it by
// value; it has no virtual operations.
//
// Format: the five fields of CAudioParamFormat. reset, assignFromParam and an
// update of all groups set it and mark it valid; from then on single-group
// updates of the same format are stored and all others ignored.
//
// Template ("default list"): the values a new element takes when a group
// grows; element t is templateValues()[t × elementSize ...]; an element at
// or beyond the template's end takes template element 0, and with an empty
// template a new element holds 0.0.
//
// Items: each id is named by exactly one value. Every write imports a fresh
// copy of the item (CAudioParamData::importItem, which stores an empty item
// for an id its source lacks) and every value overwritten or dropped first
// removes its item.
//
// Updates are checked with CAudioParamUpdate::isWellFormed and ignored when
// it refuses them, so a forged record can neither make a storage allocate
// beyond kMaxGroups groups of kMaxElements elements nor read outside its
// values.
//
// Memory: group blocks come from the pool and grow only when a group does;
// float values are copied as a block. A storage is kept small, since every
// parameter has three and every process binding one: one group record and
// two template values need nothing beyond the group blocks (more take a pool
// block, kept when the storage shrinks), and the data-item set is made at
// the first item, so a float storage never has one.
//
// Serialised form (save / load; the content of every parameter item of a
// preset, so every field is fixed; u32 little-endian, doubles by their bits):
//   header          version 1, element size, data type, group count G (the
//                   storage's count, or 1 when one group is written)
//   data type 0     G times: element count N, then N × element size doubles
//   data types 1, 2 the data-item set holding exactly the items the groups
//                   name, renumbered 1, 2, 3 ... in the order the groups
//                   name them; then G times: N, then N × element size ids
// The template and the flags are not part of the form: a reading storage
// carries its format beforehand (reset, or the parameter's own storage).
//
// Threads: no lock; the owner serialises access (the parameter's lock for
// its current and default values, the audio thread for the audio copy and
// process bindings).
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CArray.h"

#include <cstdint>
#include <cstring>

namespace brm {

class CAudioParamStorage {
public:
    /// assignFromParam's "every group" and "every element".
    static constexpr uint32_t kAll = 0xFFFFFFFFu;

    /// Empty: no groups, empty template, format not valid.
    CAudioParamStorage() = default;
    /// Frees the groups and the template and removes every item; the format
    /// fields stay.
    ~CAudioParamStorage();
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;

    /// Frees every group and the template, removes every item (ids start
    /// from 1 again), takes the format and marks it valid.
    void reset(const CAudioParamFormat& format);

    /// Stores one update (see the algorithm in the source); never fails, a
    /// mismatching or malformed update is ignored.
    void applyUpdate(const CAudioParamUpdate& update);

    /// Grows or shrinks to exactly n groups (n below 0 counts as 0); new
    /// groups are empty, dropped ones give their items back.
    void setGroupCount(int32_t n);

    /// Fills the storage from the information's default values: format and
    /// template from the information, then default group i (only `group`
    /// unless kAll) applied as a replacing update of its elements (only the
    /// first element + 1 unless `element` is kAll).
    void assignFromParam(const CAudioParamInfo& info, uint32_t group = kAll, uint32_t element = kAll);

    /// The template becomes a copy of `count` values; for string and raw
    /// data each value's item is imported from `source`.
    void setTemplate(const double* values, int32_t count, const CAudioParamData& source);
    /// setTemplate with another storage's template and items.
    void setTemplateFrom(const CAudioParamStorage& other);

    /// Every stored component k limited to the closed range between the
    /// information's minimum k and maximum k (whichever is smaller is the
    /// lower end); a value that is not a number stays.
    void clampToRange(const CAudioParamInfo& info);
    /// Every stored float value that is not finite (NaN, ±infinity) becomes
    /// its element's default: component k of element e of the information's
    /// default group g (group 0 when it has no group g, element 0 when the
    /// group is shorter), else 0 held to the information's range. String and
    /// raw data (item ids) are left alone. Returns how many were replaced.
    /// A storage read for one place (`group` ≥ 0) has its group 0 stand for
    /// that group and its elements from `element` (≥ 0) on. Stored state
    /// runs this before clampToRange, so that no value read from a preset,
    /// bank or chunk can bring a NaN or an infinity to a process.
    int32_t replaceNonFinite(const CAudioParamInfo& info, int32_t group = -1, int32_t element = -1);
    /// The default replaceNonFinite puts at component `component` of
    /// element `element` of group `group`.
    static double elementDefault(const CAudioParamInfo& info, int32_t group, int32_t element, int32_t component);

    /// Writes the serialised form of every group (`group` -1) or of one
    /// existing group; the first stream failure comes back with this
    /// source's position added.
    CError save(COutputStream& stream, int32_t group = -1) const;

    /// Reads the serialised form into the groups: version 1 and the storage's
    /// own element size and data type are required. Everything is read into
    /// a scratch storage first and replaces the groups only on success, so a
    /// failing load changes nothing. Counts are checked before anything is
    /// allocated: a group count of kMaxLoadGroups or more, or beyond what a
    /// positioned stream holds (4 bytes a group), and element counts beyond
    /// the bytes left are refused; from a stream of unknown size values are
    /// taken in growing pieces. The template stays as it was.
    CError load(CInputStream& stream);

    /// Replaces the groups with those of another storage of the same format
    /// (values moved, items imported into this storage's set); the other
    /// storage is left with empty groups. The template stays.
    void takeGroups(CAudioParamStorage& loaded);

    /// The group count a serialised storage may not reach (group 9999 means
    /// every group elsewhere).
    static constexpr uint32_t kMaxLoadGroups = 9999;

    // --- Readers ---------------------------------------------------------------

    const CAudioParamFormat& format() const { return m_format; }
    bool formatValid() const { return m_formatValid; }
    int32_t elementSize() const { return m_format.elementSize; }
    /// Whether the values are item ids.
    bool holdsItems() const { return m_format.dataType == kParamString || m_format.dataType == kParamRaw; }

    int32_t groupCount() const { return m_groupCount; }
    /// Elements of group g; 0 for a group the storage does not have.
    int32_t elementCount(int32_t g) const { return g >= 0 && g < m_groupCount ? m_groups[g].count : 0; }
    /// The values of group g (elementCount(g) × elementSize); null for a
    /// group without elements.
    const double* groupValues(int32_t g) const {
        return g >= 0 && g < m_groupCount && m_groups[g].count > 0 ? m_groups[g].values : nullptr;
    }
    /// The components of element e of group g, or null when it is missing.
    const double* elementValues(int32_t g, int32_t e) const;

    /// The template's values and their number (doubles).
    const double* templateValues() const { return m_template.data; }
    int32_t templateCount() const { return m_templateCount; }
    /// Whole template elements.
    int32_t templateElementCount() const {
        return m_format.elementSize > 0 ? m_templateCount / m_format.elementSize : 0;
    }
    /// The default of element e: template element e, else template element
    /// 0; null with an empty template.
    const double* defaultElement(int32_t e) const;

    /// The items that string and raw values name (an empty set until the
    /// first item).
    const CAudioParamData& data() const;

private:
    // Frees every group block and the template and removes every item.
    void clearValues();
    // Makes group g's block hold at least `elements` elements (kept values
    // stay).
    void reserveGroup(int32_t g, int32_t elements);
    // Removes the items named by elements [from, to) of group g.
    void removeItems(int32_t g, int32_t from, int32_t to);
    // load's reading part, into this (scratch) storage.
    CError readForm(CInputStream& stream);
    // The data-item set, made on first use.
    CAudioParamData& items();

    // One group: its pool block (null before its first element) and its
    // element count.
    struct Group {
        double* values;
        int32_t count;
    };

    // A growable array with room for N elements inside the storage. Its
    // count and capacity are fields of the storage, packed beside the
    // others, so that a storage fits a smaller pool block (every binding
    // holds one and every parameter three). Growth as CArray's: capacity
    // c -> 2c + 1 until it holds the count, inline while at most N, else a
    // pool block; a lower count keeps the storage; new elements are zeroed.
    template <class T, int N>
    struct Slots {
        // The inline room or a pool block; null before the first growth.
        T* data = nullptr;
        T room[N];

        T& operator[](int32_t i) const { return data[i]; }
        void setCount(int32_t& count, int32_t& capacity, int32_t n) {
            if (n < 0)
                n = 0;
            if (n > capacity) {
                int64_t c = capacity;
                while (c < n)
                    c = 2 * c + 1;
                const int32_t grown = c > INT32_MAX ? INT32_MAX : int32_t(c);
                const uint64_t bytes = uint64_t(grown) * sizeof(T);
                if (data == nullptr) {
                    data = grown > N ? static_cast<T*>(CMemoryPool::alloc(bytes)) : room;
                } else if (data == room) {
                    if (grown > N) {
                        T* block = static_cast<T*>(CMemoryPool::alloc(bytes));
                        std::memcpy(static_cast<void*>(block), room, sizeof room);
                        data = block;
                    }
                } else {
                    data = static_cast<T*>(CMemoryPool::realloc(data, bytes));
                }
                capacity = grown;
            }
            if (n > count)
                std::memset(static_cast<void*>(data + count), 0, uint64_t(n - count) * sizeof(T));
            count = n;
        }
        // Frees a pool block; the array is then as a fresh one.
        void release(int32_t& count, int32_t& capacity) noexcept {
            if (data != nullptr && data != room)
                CMemoryPool::free(data);
            data = nullptr;
            count = 0;
            capacity = 0;
        }
    };

    CAudioParamFormat m_format;
    CAudioParamData* m_items = nullptr;
    Slots<Group, 1> m_groups;
    Slots<double, 2> m_template;
    int32_t m_groupCount = 0;
    int32_t m_groupCapacity = 0;
    int32_t m_templateCount = 0;
    int32_t m_templateCapacity = 0;
    bool m_formatValid = false;
};

} // namespace brm
