/*
 * Keeps the colour names of a view's table and turns them into palette colours on demand. The
 * setters only store a name and mark the table pending; resolveColor later refills the handle
 * lists if the table is pending or its palette differs from the root table's.
 */
#include "UI/CViewColorSlot.h"

#include "Core/CDebugLog.h"
#include "Other/CPalette.h"
#include "UI/CViewColorTable.h"

namespace brm {
namespace {

// Sets entry `index` of a name list as both setters do; false when the index
// was refused.
void setName(CViewColorTable* table, CStringPtrArray& names, int32_t index, const CString& name, const char* what)
{
    if (index < 0 || index > CViewColorSlot::kMaxIndex) {
        CString line(what);
        CString number;
        line.append(CString(" index out of range (0 to 255), ignored: "));
        line.append(number.setInt(index));
        debugLog(line);
        return;
    }
    // Gaps are filled with empty names: index 3 on a list of one adds entries 1 to 3. Growth alone
    // marks the table pending, because the handle lists depend on the count.
    if (index >= names.count()) {
        while (names.count() <= index)
            names.add(CString::empty());
        table->isResolvePending = true;
    }
    CString* entry = names[index];
    if (*entry == name)
        return;
    *entry = name;
    table->isResolvePending = true;
}

// Fills `handles` with one colour per (state, name), state after state.
void resolveList(const CViewColorTable& table, CColorHandleArray& handles, const CStringPtrArray& names)
{
    const int32_t states = table.colorStateNames.count();
    const int32_t count = names.count();
    // With 2 states and 3 names there are 6 handles; state 1, name 2 is at 1 * 3 + 2 = 5.
    handles.setCount(states * count);
    for (int32_t s = 0; s < states; ++s)
        for (int32_t i = 0; i < count; ++i)
            handles[s * count + i] =
                table.palette->findColor(table.composedName(*names[i], *table.colorStateNames[s]), table.gradientPhase);
}

} // namespace

void CViewColorSlot::setSlotName(CViewColorTable* table, int32_t index, const CString& name)
{
    if (table != nullptr)
        setName(table, table->slotColorNames, index, name, "Slot color");
}

void CViewColorSlot::setColorName(CViewColorTable* table, int32_t index, const CString& name)
{
    if (table != nullptr)
        setName(table, table->colorNames, index, name, "Color");
}

void CViewColorSlot::resolveColor(CViewColorTable* table, double now)
{
    if (table == nullptr)
        return;
    CViewColorTable* root = table->rootColors();
    if (root == nullptr) {
        debugLog(CString("RootColors IS NULL"));
        return;
    }
    // A changed palette alone also resolves again, but leaves lastResolveTime as it was.
    if (!table->isResolvePending) {
        if (table->palette == root->palette)
            return;
    } else {
        table->lastResolveTime = now;
    }
    table->isResolvePending = false;
    table->palette = root->palette;
    // The null palette is already stored, so a palette the root gets later differs from it and
    // triggers a resolve.
    if (table->palette == nullptr) {
        debugLog(CString("PALETTE IS NULL"));
        return;
    }
    resolveList(*table, table->colors, table->colorNames);
    resolveList(*table, table->slotColors, table->slotColorNames);
    // Looked up by fixed name at phase 0, independent of colour state and gradient phase.
    table->disabledColor = table->palette->findColor(CString("Disabled"), 0.0);
    table->disabledTextColor = table->palette->findColor(CString("DisabledText"), 0.0);
}

} // namespace brm
