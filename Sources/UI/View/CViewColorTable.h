#pragma once
// CViewColorTable: a view's colour table. Views hold no colour values of
// their own: they name colours, and the table turns the names into colours of
// the palette of the tree's root view.
//
// The table keeps three name lists (colour names by index, slot colour names
// by index, and the colour states the view has shown, the empty state first)
// and, per colour state, one colour per name. The colour of name n in state s
// is the palette colour of the composed name: n without its leading "/" when
// it has one, else the table's name (the prefix, "Panel", "Button" …)
// followed by n; then "_" and the state when the state is not empty
// ("PanelText_Hover"). Row s of `colors` starts at s × colour-name count, row s
// of `slotColors` at s × slot-name count.
//
// Resolution is lazy: every change marks the table (`isResolvePending`), and
// CViewColorSlot::resolveColor rebuilds every handle the next time drawing
// code needs them. Colours come from the root view's table (`rootColors`),
// whose `palette` the root view binds; other tables copy it at resolution.
// The editor has no dynamic palettes, so the palette is the only source.
//
// Ownership: a table is reference-counted. The view that creates it holds one
// reference; a view that shares it ("shared-color") holds another; a table
// that points at a root table other than itself holds one on that root table.
// The last release deletes the table, so a sharer that outlives the table's
// owner, or a table that outlives its root view, never reads freed memory.
// Colours and the palette belong to the palette; the table never frees them.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CColor;
class CPalette;

/// Resolved colours: palette colours, not owned.
using CColorHandleArray = CArray<CColor*, 4>;

class CViewColorTable {
public:
    /// The constructor values: empty name, empty colour arrays, one empty
    /// entry in each of the three name lists, state 0, no colours, no
    /// palette, no root table, phase and resolve time 0.0, marked changed.
    /// The caller holds the one reference.
    CViewColorTable();
    CViewColorTable(const CViewColorTable&) = delete;
    CViewColorTable& operator=(const CViewColorTable&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// One more holder.
    void addRef() noexcept { ++m_refCount; }
    /// One holder less; the last one deletes the table (and releases its
    /// reference on the root table).
    void release();
    int32_t refCount() const noexcept { return m_refCount; }

    /// Points the table at the root view's table (the table itself on the
    /// root view), taking a reference on any other table and releasing the
    /// previous one. Null clears the link.
    void setRootColors(CViewColorTable* root);
    CViewColorTable* rootColors() const noexcept { return m_rootColors; }

    /// The composed palette name of `name` in the colour state `state` (see
    /// the header comment).
    CString composedName(const CString& name, const CString& state) const;

    /// Sets the prefix; marks the table changed when it differs.
    void setColorName(const CString& name);

    /// Binds the palette (on the root table); marks the table changed when it
    /// differs. The palette is not owned.
    void setPalette(CPalette* palette);

    /// The index of the colour state `state`, appended (and the table marked
    /// changed) when it is new. States are never removed.
    int32_t findOrAddColorState(const CString& state);

    // --- Members, in their documented order ----------------------------------

    /// Prefix of every composed name that does not begin with "/".
    CString colorName;
    /// colour-state count × colour-name count resolved colours.
    CColorHandleArray colors;
    /// Colour names by index.
    CStringPtrArray colorNames;
    /// Slot colour names by index.
    CStringPtrArray slotColorNames;
    /// Colour states shown so far; entry 0 is the empty state.
    CStringPtrArray colorStateNames;
    /// The view's current colour state (an index into colorStateNames).
    int32_t colorSetIndex = 0;
    /// The palette colours "Disabled" and "DisabledText".
    CColor* disabledColor = nullptr;
    CColor* disabledTextColor = nullptr;
    /// Phase passed to every lookup but the two disabled colours.
    double gradientPhase = 0.0;
    /// The render clock when a resolution last began on a changed table.
    double lastResolveTime = 0.0;
    /// Something the handles depend on changed since the last resolution.
    bool isResolvePending = true;
    /// On the root table: the bound palette; elsewhere a copy of the root's.
    CPalette* palette = nullptr;
    /// colour-state count × slot-name count resolved slot colours.
    CColorHandleArray slotColors;

private:
    /// Only release() deletes a table.
    ~CViewColorTable();

    CViewColorTable* m_rootColors = nullptr;
    int32_t m_refCount = 1;
};

} // namespace brm
