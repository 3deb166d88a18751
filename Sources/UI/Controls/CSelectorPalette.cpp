/*
 * Builds a row of selector buttons from the children of the object at "shared::pal", one name per
 * button. initChilds gathers the names, sizes and colours the row, then makes the button of the
 * current "palette-name" active. From then on the name list translates both ways: the
 * "palette-name" handler turns a name into a button index through findPalette, and setActiveButton
 * turns a user's choice back into a name and saves it in the shared attribute.
 */
#include "UI/Controls/CSelectorPalette.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CSharedAttribute.h"
#include "UI/View/CViewHandlerEntries.h"

namespace brm {

CSelectorPalette::CSelectorPalette() = default;

// The names are deleted from the last to the first by their array.
CSelectorPalette::~CSelectorPalette() = default;

CObject* CSelectorPalette::create(CObjectClassRecord* record) { return createObjectOf<CSelectorPalette>(record); }

void CSelectorPalette::registerEvents(CObjectClassRecord* record) {
    CView::registerEvents(record);
    CSelector::registerSelectorEvents(record);
    viewentries::addAttr(
        record, "palette-name",
        &viewentries::attr<CSelectorPalette, &CSelectorPalette::attrPaletteName, kLineHandlerPaletteName>);
}

bool CSelectorPalette::provideCreator() {
    return CFactoryTable::provide(kTag, &CSelectorPalette::create, &CSelectorPalette::registerEvents);
}

// Compares from the front, so the first of two equal names wins. The result −1 is not an error
// here: callers pass it on as "active-button".
int32_t CSelectorPalette::findPalette(const CString& name) const {
    for (int32_t i = 0; i < m_paletteNames.count(); ++i) {
        const CString* entry = m_paletteNames.at(i);
        if (entry && entry->compare(name) == 0)
            return i;
    }
    return -1;
}

CErrorList* CSelectorPalette::initChilds() {
    CObject* palettes = resolvePath(CString("shared::pal"));
    if (!palettes)
        return makeError(nullptr, kSource, kLineInitNoPalettes, fullName(), CString(kNoPalettes));
    const CString nameAttr("name");
    for (CObject* child : palettes->children()) {
        if (child)
            m_paletteNames.add(child->getAttr(nameAttr));
    }
    // The count has to be set before the base initChilds runs, so that the base already finds the
    // right number of buttons to work with.
    if (CErrorList* error = setAttrInt(CString("button-count"), m_paletteNames.count(), true))
        return makeError(error, kSource, kLineInitCount, fullName(), CString::empty());
    if (CErrorList* error = CSelector::initChilds())
        return makeError(error, kSource, kLineInitBase, fullName(), CString::empty());
    const CString color("color");
    // Button i belongs to name i. Both counts bound the loop because the base decides how many
    // buttons there are. A palette named "Red" gives its button the colour "PalIconRed".
    for (int32_t i = 0; i < buttonCount() && i < m_paletteNames.count(); ++i) {
        CView* button = buttonAt(i);
        if (!button)
            continue;
        CString colorName("PalIcon");
        colorName.append(*m_paletteNames.at(i));
        if (CErrorList* error = button->setAttrLiteral(color, colorName, true))
            return makeError(error, kSource, kLineInitColor, fullName(), CString::empty());
    }
    // A missing link is not reported; setActiveButton then changes the selection without saving.
    m_sharedAttribute.init(this, CString("shared-attribute"));
    m_sharedAttribute.setReportMissing(false);
    const int32_t index = findPalette(getAttr(CString("palette-name")));
    if (CErrorList* error = setAttrInt(CString("active-button"), index, true))
        return makeError(error, kSource, kLineInitActive, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CSelectorPalette::setActiveButton(int32_t index, bool byUser) {
    const int32_t before = activeIndex();
    if (CErrorList* error = CSelector::setActiveButton(index, byUser))
        return makeError(error, kSource, kLineSetActiveButton, fullName(), CString::empty());
    // Stores a name just when a user's choice really moved the selection. A selection with byUser
    // false returns here, so showing a stored palette does not write it back.
    if (activeIndex() == before || !byUser)
        return nullptr;
    CSharedAttribute* shared = m_sharedAttribute.getOrNull();
    // An index such as −1 has no name in the list, so there is nothing to save for it.
    if (!shared || index < 0 || index >= m_paletteNames.count())
        return nullptr;
    if (CErrorList* error = shared->save(*m_paletteNames.at(index)))
        return makeError(error, kSource, kLineSave, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CSelectorPalette::attrPaletteName(CAttrValue* value) {
    const int32_t index = findPalette(CAttr::getString(*value));
    if (CErrorList* error = setAttrInt(CString("active-button"), index, true))
        return makeError(error, kSource, kLineAttrPaletteName, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
