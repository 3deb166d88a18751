/*
 * Builds the fonts of one type face from the style children of a "font" object. initChilds lets
 * the base class set up the children first, then maps each style name to its slot with styleIndex
 * and loads the named file into that slot.
 */
#include "UI/Resources/CFontObject.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

#include <memory>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Resources/CFontObject";

// In style order.
const char* const kStyleNames[CFontObject::kStyleCount] = {"bold", "bold-italic", "italic", "regular", "superscript"};

} // namespace

CFontObject::~CFontObject() = default; // the font array deletes its fonts

CObject* CFontObject::create(CObjectClassRecord* record) { return createObjectOf<CFontObject>(record); }

// The base registration is enough, since the file names are read from the children and not from an
// attribute of this object.
bool CFontObject::provideCreator() {
    return CFactoryTable::provide(kTag, &CFontObject::create, &CObject::registerEvents);
}

int32_t CFontObject::styleIndex(const CString& name) {
    for (int32_t i = 0; i < kStyleCount; ++i)
        if (name == CString(kStyleNames[i]))
            return i;
    return -1;
}

CError CFontObject::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, 11, fullName(), CString::empty());

    // Sized before the loop, so every index styleIndex returns is a valid slot.
    m_fonts.setCount(kStyleCount);
    for (int32_t i = 0; i < childCount(); ++i) {
        CObject* style = child(i);
        // Other children are passed over, and their names are not checked.
        if (!style->getBoolAttr("is-font-style"))
            continue;
        const CString name(style->getAttr("name"));
        const int32_t index = styleIndex(name);
        if (index < 0)
            return makeError(nullptr, kReportedPath, 55, fullName(),
                             "@brmstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.", name);
        auto* font = new CFont();
        // Takes over the slot's former font, as when two children name the same style, and deletes
        // it at the end of this pass. The last child wins.
        std::unique_ptr<CFont> replaced(m_fonts[index]);
        m_fonts[index] = font;
        const CString file(style->getAttr("file"));
        // The array already owns the font here, so a failed load leaks nothing; the children after
        // it are not loaded.
        if (CError error = CDataSet::load(*font, file))
            return makeError(std::move(error), kReportedPath, 61, fullName(), CString::empty());
    }
    return nullptr;
}

} // namespace brm
