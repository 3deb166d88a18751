#pragma once
// CColorSwatch ("ui:color-swatch"): an invisible object of the interface
// document that numbers a set of palette colours. Views that draw several
// items in distinct colours (the control surface, the knobs) link to a
// swatch through their "color-swatch" attribute and ask it for the colour
// name of an item's index ("Custom1", "CSPoint", ...).
//
// Each colour is a child with "is-color" "true", "index" (0 when absent or
// not a number) and "color" (the palette colour name, empty when absent);
// other children are skipped and a later child of the same index wins. The
// map is filled once by initChilds and follows no later attribute change.
// The class record is the plain object one.
//
// Threads: the editor's UI thread only.
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CColorSwatch : public CObject {
public:
    using Colors = COrderedMap<int32_t, CString>;

    static constexpr const char* kTag = "ui:color-swatch";

    CColorSwatch() = default;

    /// The creator of "ui:color-swatch".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with the base registration.
    static bool provideCreator();

    /// The core's initChilds, then the colour map from the children.
    CError initChilds() override;

    /// The colour name stored for exactly that index; the empty text when
    /// no child gave it.
    const CString& findColorName(int32_t index) const;
    /// The whole map, for readers that walk it.
    const Colors& colors() const { return m_colors; }

private:
    Colors m_colors;
};

} // namespace brm
