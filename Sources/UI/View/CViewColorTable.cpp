/*
 * Holds the names, states and root link from which colours are resolved, and marks itself when one
 * of its setters changes a value. It composes the palette names, but the lookups are done by
 * CViewColorSlot::resolveColor().
 */
#include "UI/View/CViewColorTable.h"

namespace brm {

CViewColorTable::CViewColorTable() {
    // Index 0 of each list exists from the start, so the initial state index 0 is valid. An empty
    // name in the empty state composes to the prefix alone.
    colorNames.add(CString::empty());
    slotColorNames.add(CString::empty());
    colorStateNames.add(CString::empty());
}

CViewColorTable::~CViewColorTable() { setRootColors(nullptr); }

void CViewColorTable::release() {
    if (--m_refCount == 0)
        delete this;
}

void CViewColorTable::setRootColors(CViewColorTable* root) {
    if (root == m_rootColors)
        return;
    // The root table's own link points at itself and counts nothing: a
    // counted self-reference would keep it alive for ever.
    if (root != nullptr && root != this)
        root->addRef();
    // The new link is stored before the old root is released, because that release may delete the
    // old root.
    CViewColorTable* old = m_rootColors;
    m_rootColors = root;
    if (old != nullptr && old != this)
        old->release();
}

CString CViewColorTable::composedName(const CString& name, const CString& state) const {
    CString composed;
    if (name.length() > 0 && name.at(0) == '/') {
        // A leading "/" bypasses the prefix: "/Accent" in state "Hover" gives "Accent_Hover".
        composed = name.mid(1, -1);
    } else {
        composed = colorName;
        composed.append(name);
    }
    if (state.length() > 0) {
        composed.append(CString("_"));
        composed.append(state);
    }
    return composed;
}

void CViewColorTable::setColorName(const CString& name) {
    if (colorName == name)
        return;
    colorName = name;
    isResolvePending = true;
}

void CViewColorTable::setPalette(CPalette* newPalette) {
    if (palette == newPalette)
        return;
    palette = newPalette;
    isResolvePending = true;
}

int32_t CViewColorTable::findOrAddColorState(const CString& state) {
    for (int32_t i = 0; i < colorStateNames.count(); ++i)
        if (*colorStateNames[i] == state)
            return i;
    // Appending keeps earlier state indices, and so their row numbers, valid.
    colorStateNames.add(state);
    isResolvePending = true;
    return colorStateNames.count() - 1;
}

} // namespace brm
