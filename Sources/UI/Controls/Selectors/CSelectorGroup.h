#pragma once
// CSelectorGroup ("ui:selector-group"): the full channel-group selector, a
// selector row with one button per active group, kept in step with the
// parameter group selector named by "group-selector" both ways: a change of
// the active button (click, extra mouse buttons, rebuild, "active-button")
// selects its group there (group 0 when no button is active), and every
// "group-change" from there activates the first button of the new group.
// A button's group is the number after the last ';' of its "real-title",
// minus one (see GroupIndexText.h).
//
// The caption: the text view named by "group-label" gets the "title"
// "Group" while a button is active and "No groups" when none is; it is
// written only when the active button changes after the links exist.
//
// Extra mouse buttons ("button-xbutton" 1 / 2) step to the next / previous
// button, wrapping. The right button drives the selector that
// "group-selector-opposite" names: a right press shows the opposite's button
// at the same position as temporarily pushed ("is-temp-pushed"), leaving and
// entering the button clears and restores that, and a right release makes
// that button the opposite's active one. The opposite selector is looked up
// by path at each use, never kept.
//
// Errors: "Sources/UI/Controls/CSelectorGroup" with the full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/Controls/Selectors/CSelector.h"

#include <cstdint>

namespace brm {

class CParamGroupSelector;
class CTextView;

class CSelectorGroup : public CSelector {
public:
    static constexpr const char* kTag = "ui:selector-group";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CSelectorGroup";

    CSelectorGroup();
    ~CSelectorGroup() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, the selector's, then "group-change".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    CError initChilds() override;
    CError updateActiveButton() override;
    CError setActiveButton(int32_t index, bool byUser) override;
    CError onButtonEnter(CAttrList* args) override;
    CError onButtonExit(CAttrList* args) override;
    CError onButtonCancelledR(CAttrList* args) override;
    CError onButtonPressedR(CAttrList* args) override;
    CError onButtonReleasedR(CAttrList* args) override;
    CError onButtonXButton(CAttrList* args) override;
    /// "group-change": activates the first button of group "index".
    virtual CError onGroupChange(CAttrList* args);

    /// Activates the first button of group `group` (none: nothing; no
    /// buttons at all: -1).
    CError activateGroupButton(int32_t group, bool byUser);
    /// Shows or clears the temporary push of the opposite's button `index`.
    CError setOppositeTempPushed(int32_t index, bool pushed);

    /// The group of a button (from its "real-title"); -1 for none.
    static int32_t groupOfButton(CView* button);
    int32_t rightPressedIndex() const noexcept { return m_rightPressed; }

private:
    /// The opposite selector, looked up afresh; null (with a debug line for
    /// a path that names nothing) when there is none.
    CSelectorGroup* oppositeSelector();

    int32_t m_rightPressed = 0;
    bool m_linksReady = false;
    CTarget<CTextView*> m_groupLabel;
    CTargetListened<CParamGroupSelector*> m_groupSelector;
};

} // namespace brm
