/*
 * Builds one button per palette and ties the active button to a palette name. The position in
 * m_paletteNames is also the button index, and the whole class rests on that match: initChilds
 * fills the names before the row is set up, findPalette turns a name into an index for display,
 * and storeChoice turns an index back into a name for saving.
 */
#include "UI/Controls/Selectors/CSelectorPalette.h"

#include "Core/Application/CSharedAttribute.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CViewHandlerEntries.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CSelectorPalette";
constexpr int32_t kLineHandlerPaletteName = 40;
constexpr int32_t kLineInitNoPalettes = 70;
constexpr int32_t kLineInitCount = 80;
constexpr int32_t kLineInitBase = 82;
constexpr int32_t kLineInitColor = 90;
constexpr int32_t kLineInitActive = 99;
constexpr int32_t kLineSetActiveButton = 120;
constexpr int32_t kLineSave = 131;
constexpr int32_t kLineAttrPaletteName = 150;

} // namespace

CSelectorPalette::CSelectorPalette() : CSelectorSetting(kReportedPath, kLineSetActiveButton) {}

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

// Returns -1 for an unknown name, which the callers pass straight to selectButton so that no
// button is active.
int32_t CSelectorPalette::findPalette(const CString& name) const {
    for (int32_t i = 0; i < m_paletteNames.count(); ++i) {
        const CString* entry = m_paletteNames.at(i);
        if (entry && entry->compare(name) == 0)
            return i;
    }
    return -1;
}

CError CSelectorPalette::initChilds() {
    CObject* palettes = resolvePath(CString("shared::pal"));
    if (!palettes)
        return makeError(nullptr, kReportedPath, kLineInitNoPalettes, fullName(), CString(kNoPalettes));
    const CString nameAttr("name");
    for (CObject* child : palettes->children()) {
        // Null children are skipped, so an index counts the names collected here and not the
        // children of the tree.
        if (child)
            m_paletteNames.add(child->getAttr(nameAttr));
    }
    // Must be set before CSelector::initChilds, so that the row is initialised with one button for
    // each name.
    if (CError error = setAttrInt(CString("button-count"), m_paletteNames.count(), true))
        return settingTrail(std::move(error), kLineInitCount);
    if (CError error = CSelector::initChilds())
        return settingTrail(std::move(error), kLineInitBase);
    const CString color("color");
    // Bounded by both counts, so neither a shorter row nor a shorter name list is read past its
    // end.
    for (int32_t i = 0; i < buttonCount() && i < m_paletteNames.count(); ++i) {
        CView* button = buttonAt(i);
        if (!button)
            continue;
        CString colorName("PalIcon");
        colorName.append(*m_paletteNames.at(i));
        // For a palette named "Dark" the colour is "PalIconDark". It is stored literally, so
        // nothing in a palette's name is expanded.
        if (CError error = button->setAttrLiteral(color, colorName, true))
            return settingTrail(std::move(error), kLineInitColor);
    }
    linkSharedAttribute();
    // Reads the attribute itself, because a "palette-name" that arrived before the names were
    // collected could not be matched.
    return selectButton(findPalette(getAttr(CString("palette-name"))), kLineInitActive);
}

CError CSelectorPalette::storeChoice(CSharedAttribute& shared, int32_t index) {
    // A choice without a name ends quietly, with no save and no error.
    if (index < 0 || index >= m_paletteNames.count())
        return nullptr;
    if (CError error = shared.save(*m_paletteNames.at(index)))
        return settingTrail(std::move(error), kLineSave);
    return nullptr;
}

// `value` must not be null. Only the active button is set here; saving is left to storeChoice.
CError CSelectorPalette::attrPaletteName(CAttrValue* value) {
    return selectButton(findPalette(CAttr::getString(*value)), kLineAttrPaletteName);
}

} // namespace brm
