#pragma once
// Serial generators ("audio:fltgen-serial") and their items
// ("audio:fltgen-serial-item"): a generator that runs other generators one
// after the other into the same result, each item with its own factors on
// the consumer's values.
//
// An item names its generator by path ("fltgen", required, resolved in init)
// and may carry "adjust", a number list (unreadable pieces read as 1.0): the
// item's generator sees value i multiplied by factor i, positions without a
// factor unchanged. The factors go by position in the consumer's value
// array, not by name. The serial generator collects its item children in
// child order (initChilds) and appends their sections in that order.
//
// Generation copies the values into a scratch array (pool) per item. Serial
// generators nested more than kMaxNesting deep (a document whose items lead
// back to their own serial generator) append nothing at the level where the
// limit is reached, instead of recursing without end.
//
// Threads: as every generator (CAudioFilterGen.h).
#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace brm {

class CAudioFilterSerialGenItem;

class CAudioFilterSerialGen : public CAudioFilterGen {
public:
    /// Deepest nesting of serial generators that still generates.
    static constexpr int32_t kMaxNesting = 16;

    CAudioFilterSerialGen() = default;
    ~CAudioFilterSerialGen() override = default;

    /// CObject::initChilds, then every CAudioFilterSerialGenItem child in
    /// child order.
    CError initChilds() override;

    /// Runs each item's generator with the item's factors applied; items
    /// without a generator are skipped; nothing without items.
    void generate(CFilterGenResult* result, double sampleRate, const double* values, int32_t valueCount,
                  const CNamedIntMap* valueIndex, CZEPTAContext* context, const double* points) const override;

    int32_t itemCount() const { return m_items.count(); }
    CAudioFilterSerialGenItem* item(int32_t i) const { return m_items[i]; }

private:
    CArray<CAudioFilterSerialGenItem*, 4> m_items;
};

class CAudioFilterSerialGenItem : public CObject {
public:
    CAudioFilterSerialGenItem() = default;
    ~CAudioFilterSerialGenItem() override = default;

    /// CObject::init; then "fltgen" (required; on failure "adjust" stays
    /// unread); then "adjust". No parent check.
    CError init() override;

    CAudioFilterGen* generator() const { return m_generator; }
    /// The adjust factors by value position.
    const CArray<double, 4>& factors() const { return m_factors; }

private:
    CAudioFilterGen* m_generator = nullptr;
    CArray<double, 4> m_factors;
};

} // namespace brm
