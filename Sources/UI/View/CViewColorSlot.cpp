/*
 * Stores colour names in a view's colour table and turns them into palette colours on demand. A
 * slot object stores one name from init(), for its parent view's table; the static setters do the
 * same for a table passed in. Setting a name looks nothing up: it marks the table, and the next
 * resolveColor(), called directly or through getColor(), rebuilds the handles if it finds the mark
 * or a different palette on the root table.
 */
#include "UI/View/CViewColorSlot.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Other/CPalette.h"
#include "UI/View/CView.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Area/CViewRenderClock.h"

namespace brm {
namespace {

constexpr const char* kReportedPath = "Sources/UI/CViewColorSlot";
constexpr int32_t kLineInit = 88;
constexpr int32_t kLineInitInvalidParent = 93;

// Sets entry `index` of a name list as both setters do; false when the index
// was refused.
void setName(CViewColorTable* table, CStringPtrArray& names, int32_t index, const CString& name, const char* what) {
    if (index < 0 || index > CViewColorSlot::kMaxIndex) {
        CString line(what);
        CString number;
        line.append(CString(" index out of range (0 to 255), ignored: "));
        line.append(number.setInt(index));
        debugLog(line);
        return;
    }
    if (index >= names.count()) {
        while (names.count() <= index)
            names.add(CString::empty());
        // Growth marks the table even if the new name is empty, because the name count is also the
        // row length of the resolved colours: with 2 names state 1 starts at entry 2, with 4 names
        // at entry 4.
        table->isResolvePending = true;
    }
    CString* entry = names[index];
    if (*entry == name)
        return;
    *entry = name;
    table->isResolvePending = true;
}

// Fills `handles` with one colour per (state, name), state after state.
void resolveList(const CViewColorTable& table, CColorHandleArray& handles, const CStringPtrArray& names) {
    const int32_t states = table.colorStateNames.count();
    const int32_t count = names.count();
    // One row per state, each as long as the name list: with 2 states and 3 names there are 6
    // handles, and name 1 of state 1 lands at 1 × 3 + 1 = 4.
    handles.setCount(states * count);
    for (int32_t s = 0; s < states; ++s)
        for (int32_t i = 0; i < count; ++i)
            handles[s * count + i] =
                table.palette->findColor(table.composedName(*names[i], *table.colorStateNames[s]), table.gradientPhase);
}

constexpr const char* kInvalidParent = "@brmstr_CViewColorSlot_init_InvalidParent Parent object is not a view.";

} // namespace

CObject* CViewColorSlot::create(CObjectClassRecord* record) { return createObjectOf<CViewColorSlot>(record); }

bool CViewColorSlot::provideCreator() {
    return CFactoryTable::provide("ui:view-color-slot", &CViewColorSlot::create, &CObject::registerEvents);
}

CError CViewColorSlot::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    auto* view = dynamic_cast<CView*>(parent());
    if (view == nullptr)
        return makeError(nullptr, kReportedPath, kLineInitInvalidParent, fullName(), CString(kInvalidParent));
    // Bound only once the parent has proved to be a view, so after a failed init view() is still
    // null.
    m_view = view;
    const CString name(getAttr(CString("color")));
    setSlotName(view->colorRecord(), getIntAttr(CString("slot-index")), name);
    return nullptr;
}

CColor* CViewColorSlot::getColor(CViewColorTable* table, int32_t index) {
    if (table == nullptr)
        return nullptr;
    // Must come before the index is computed, since a rebuild can change both the size of the
    // colour array and its row length.
    resolveColor(table, uiTime());
    // Widened to 64 bits so that the product cannot overflow before the range check. In state 1 of
    // a table with 3 names, index 2 gives 1 × 3 + 2 = 5.
    const int64_t i = int64_t(table->colorSetIndex) * table->colorNames.count() + index;
    if (i >= 0 && i < table->colors.count())
        return table->colors[int32_t(i)];
    CString line("WRONG COLOR INDEX ");
    CString number;
    line.append(number.setInt(index));
    debugLog(line);
    return table->palette != nullptr ? table->palette->defaultColor() : nullptr;
}

void CViewColorSlot::setSlotName(CViewColorTable* table, int32_t index, const CString& name) {
    if (table != nullptr)
        setName(table, table->slotColorNames, index, name, "Slot color");
}

void CViewColorSlot::setColorName(CViewColorTable* table, int32_t index, const CString& name) {
    if (table != nullptr)
        setName(table, table->colorNames, index, name, "Color");
}

void CViewColorSlot::resolveColor(CViewColorTable* table, double now) {
    if (table == nullptr)
        return;
    CViewColorTable* root = table->rootColors();
    if (root == nullptr) {
        debugLog(CString("RootColors IS NULL"));
        return;
    }
    if (!table->isResolvePending) {
        // An unmarked table can still be out of date: setPalette() on the root marks only the
        // root, so other tables notice a new palette by this comparison.
        if (table->palette == root->palette)
            return;
    } else {
        table->lastResolveTime = now;
    }
    // Cleared before the palette is checked, so a table without a palette logs once and then
    // returns early above. Once the root gets a palette, the pointers differ, or the root carries
    // its own mark, and the rebuild runs.
    table->isResolvePending = false;
    table->palette = root->palette;
    if (table->palette == nullptr) {
        debugLog(CString("PALETTE IS NULL"));
        return;
    }
    resolveList(*table, table->colors, table->colorNames);
    resolveList(*table, table->slotColors, table->slotColorNames);
    table->disabledColor = table->palette->findColor(CString("Disabled"), 0.0);
    table->disabledTextColor = table->palette->findColor(CString("DisabledText"), 0.0);
}

} // namespace brm
