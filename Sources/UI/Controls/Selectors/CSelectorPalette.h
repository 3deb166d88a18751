#pragma once
// CSelectorPalette ("ui:selector-palette"): a selector row with one picture
// button per colour palette of the shared tree ("shared::pal", child order)
// that keeps the chosen palette's name in a shared attribute. Its buttons
// get the colour "PalIcon<name>" of their palette, so each shows its own
// palette's icon in the colours of the current one.
//
// Only a user's choice (a click) writes: the name is saved through the
// shared attribute that "shared-attribute" names (no such attribute: the
// choice shows but is not stored). The way back runs through "palette-name",
// which the document binds to the shared attribute's value: its handler
// makes the button of that name (the first of equal names, compared exactly)
// active, without storing. A choice whose index has no palette name stores
// nothing.
//
// Errors carry "Sources/UI/Controls/CSelectorPalette" and the full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Text/CStringPtrArray.h"
#include "UI/Controls/Selectors/CSelectorSetting.h"

#include <cstdint>

namespace brm {

class CSelectorPalette : public CSelectorSetting {
public:
    static constexpr const char* kTag = "ui:selector-palette";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CSelectorPalette";
    static constexpr const char* kNoPalettes =
        "@brmstr_CSelectorPalette_init_NoPalettes Unable to locate palette object 'shared::pal'.";

    CSelectorPalette();
    ~CSelectorPalette() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, the selector's, then "palette-name".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// The palette names, "button-count", the selector's initChilds, the
    /// buttons' icon colours, the link, then the button of "palette-name".
    CError initChilds() override;
    /// "palette-name": the button of that name becomes active (-1: none).
    virtual CError attrPaletteName(CAttrValue* value);

    /// Index of the first palette name equal to `name`, or -1.
    int32_t findPalette(const CString& name) const;
    const CStringPtrArray& paletteNames() const noexcept { return m_paletteNames; }

protected:
    /// The palette's name; a refused save is returned with kLineSave.
    /// Nothing for an index without a palette name.
    CError storeChoice(CSharedAttribute& shared, int32_t index) override;

private:
    CStringPtrArray m_paletteNames;
};

} // namespace brm
