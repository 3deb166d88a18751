#pragma once
// "font": the object of the shared tree that holds the fonts of one type
// face, one per style. Its style children (plain objects with
// "is-font-style" "true", named after the style) name the font files in
// their "file" attributes; initChilds loads them.
//
// Styles index the font array: "bold" 0, "bold-italic" 1, "italic" 2,
// "regular" 3, "superscript" 4. A style without a child has no font.
//
// Threads: loaded on the loader thread while the shared tree is built, then
// only read; nothing locks it.
#include "Core/Objects/CObject.h"
#include "Core/Base/CPtrArray.h"
#include "Other/CFont.h"

namespace brm {

class CFontObject : public CObject {
public:
    static constexpr const char* kTag = "font";

    /// Font styles, the indexes of the font array.
    enum Style : int32_t { kBold = 0, kBoldItalic = 1, kItalic = 2, kRegular = 3, kSuperscript = 4 };
    static constexpr int32_t kStyleCount = 5;

    CFontObject() = default;
    /// Deletes the fonts (last to first), then the object part.
    ~CFontObject() override;

    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator; the class record is the base registration's.
    static bool provideCreator();

    /// The base's initChilds, then the font array made exactly five
    /// entries long and a font loaded for every style child, in child order.
    /// A style child whose name is no style fails; a font that cannot be
    /// loaded fails and stays in its slot as far as it was read.
    CError initChilds() override;

    /// The font of a style, or null.
    CFont* font(int32_t style) const { return style >= 0 && style < m_fonts.count() ? m_fonts[style] : nullptr; }
    int32_t fontCount() const { return m_fonts.count(); }

    /// The style index of a style name (exact match), or -1.
    static int32_t styleIndex(const CString& name);

private:
    CPtrArray<CFont> m_fonts;
};

} // namespace brm
