#pragma once
// CViewColorSlot ("ui:view-color-slot"): a child of a view that names one
// slot colour of the view's colour table (attributes "slot-index" and
// "color", read once when the slot is initialised; its class record holds
// only the base event "release-child-bridged"). This header also holds the
// colour-slot operations on a table, which views and controls call as
// CViewColorSlot::setSlotName (table, index, name) and so on, and the
// colour lookup by index of the drawing code (getColor).
//
// Indices are taken from documents and code: an index outside 0…255 is
// ignored with a debug-log line, so a negative index never writes before the
// list and a huge one never grows it without bound.
//
// Threads: the editor's UI thread only.
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CColor;
class CView;
class CViewColorTable;

class CViewColorSlot : public CObject {
public:
    /// Largest colour or slot index a name can be set at.
    static constexpr int32_t kMaxIndex = 255;

    CViewColorSlot() = default;

    /// The creator of "ui:view-color-slot".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with the base registration.
    static bool provideCreator();

    /// The core's init, then: the parent must be a view (InvalidParent);
    /// slot name "slot-index" (0 when absent or not a number) of the view's
    /// table := "color" (setSlotName).
    CError init() override;

    /// Sets slot colour name `index`: grows the list to index + 1 entries
    /// (new ones empty) when it is shorter, marking the table changed; then,
    /// when the entry differs from `name` (ordinal comparison), stores a
    /// copy and marks the table changed. A null table or an index outside
    /// 0…kMaxIndex changes nothing (logged).
    static void setSlotName(CViewColorTable* table, int32_t index, const CString& name);
    /// The same on the colour names.
    static void setColorName(CViewColorTable* table, int32_t index, const CString& name);

    /// Brings the colour handles up to date; `now` is the render clock in
    /// seconds. Without root table: logs "RootColors IS NULL" and returns,
    /// handles and mark as they were. Unmarked and on the root's palette:
    /// returns at once. Otherwise (a marked table stores `now` as its resolve
    /// time) the mark is cleared and the root's palette copied; without one
    /// it logs "PALETTE IS NULL" and returns. Else every handle is rebuilt:
    /// colors (states × colour names), slotColors (states × slot names) with
    /// the gradient phase, and "Disabled" and "DisabledText" at phase 0.
    static void resolveColor(CViewColorTable* table, double now);

    /// Colour `index` of the table's current colour state, after
    /// resolveColor with the render clock. An index whose entry lies outside
    /// the resolved colours writes "WRONG COLOR INDEX <index>" to the debug
    /// log and answers the palette's default colour; null without a palette
    /// or a table (callers then draw nothing).
    static CColor* getColor(CViewColorTable* table, int32_t index);

    /// The view the slot belongs to; set when the slot is initialised.
    CView* view() const noexcept { return m_view; }

private:
    CView* m_view = nullptr;
};

} // namespace brm
