#pragma once
// CSelectorScale ("ui:selector-scale"): a selector row whose button titles
// are percentages ("80%", "100%", "125%"). A user's choice saves the
// button's percentage / 100 as text with four decimals ("1.2500") through
// the shared attribute that "shared-attribute" names; the way back runs
// through "scale", bound to the shared attribute's value, whose handler
// makes the button nearest to the scale active (without storing).
//
// Title value: every "%" removed, then an optional leading "-", decimal
// digits, optionally one "." or "," and more digits, nothing else (anything
// else reads 0), divided by 100; a result that is not finite (hundreds of
// digits) reads 0. Nearest: the first button of the smallest distance below
// 999; a distance that is not a number never wins. A choice whose index has
// no button stores nothing.
//
// Errors carry "Sources/UI/Controls/CSelectorScale" and the full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "UI/Controls/Selectors/CSelectorSetting.h"

#include <cstdint>

namespace brm {

class CSelectorScale : public CSelectorSetting {
public:
    static constexpr const char* kTag = "ui:selector-scale";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CSelectorScale";
    /// The starting distance of the nearest-button search.
    static constexpr double kMaxDistance = 999.0;

    CSelectorScale();
    ~CSelectorScale() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, the selector's, then "scale".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// The selector's initChilds, the link, then the button nearest to
    /// "scale".
    CError initChilds() override;
    /// "scale": selectNearestButton with the value (0.0 when not a number).
    virtual CError attrScale(CAttrValue* value);

    /// Sets "active-button" to the button nearest to `scale` (-1: none).
    CError selectNearestButton(double scale);

    /// The value of a title (see above).
    static double titleValue(const CString& title);

protected:
    /// The button's title value as text with four decimals, a refused save
    /// shown to the user; nothing for an index without a button.
    CError storeChoice(CSharedAttribute& shared, int32_t index) override;
};

} // namespace brm
