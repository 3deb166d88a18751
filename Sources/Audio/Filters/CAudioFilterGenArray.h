#pragma once
// Generator arrays ("audio:fltgen-array") and their items
// ("audio:fltgen-array-item"): a list of generators by index, so that a
// filter module switches between designs with one integer parameter.
//
// An item names its generator by path ("fltgen", required, resolved in init)
// and its position ("index", 0 when absent or not an integer); it must be a
// child of an array. The array collects its items in initChilds: an item with
// index i >= 0 goes to entry i (the array grows to i + 1 entries, the new
// ones empty; a later item of the same index replaces an earlier one); other
// children, negative indexes and indexes above kMaxIndex are ignored. The items are children in the
// object tree, which frees them; the array only points at them.
//
// Threads: read-only after initChilds; getGen from any thread.
#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace brm {

class CAudioFilterGenArrayItem;

class CAudioFilterGenArray : public CObject {
public:
    /// Largest index an item may take.
    static constexpr int32_t kMaxIndex = 65535;

    CAudioFilterGenArray() = default;
    ~CAudioFilterGenArray() override = default;

    /// CObject::initChilds, then the items by their indexes.
    CError initChilds() override;

    /// The generator of entry `index`; null when the index is negative, not
    /// below the entry count, or names an empty entry or an item without a
    /// generator.
    CAudioFilterGen* getGen(int32_t index) const;

    /// Number of entries (the highest index collected plus one).
    int32_t itemCount() const { return m_items.count(); }

private:
    CArray<CAudioFilterGenArrayItem*, 4> m_items;
};

class CAudioFilterGenArrayItem : public CObject {
public:
    CAudioFilterGenArrayItem() = default;
    ~CAudioFilterGenArrayItem() override = default;

    /// CObject::init; then the parent must be a CAudioFilterGenArray; then
    /// "fltgen" (required) and "index". A failure keeps a null generator and
    /// index 0.
    CError init() override;

    CAudioFilterGen* generator() const { return m_generator; }
    int32_t index() const { return m_index; }

private:
    CAudioFilterGen* m_generator = nullptr;
    int32_t m_index = 0;
};

} // namespace brm
