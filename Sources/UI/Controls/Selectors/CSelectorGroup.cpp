/*
 * Keeps a row of buttons and a parameter group selector on the same group, and lets the right
 * mouse button act on a second row. setActiveButton is where the paths meet: set-up,
 * "group-change", the extra mouse buttons and another row's right release lead there, and it
 * passes the group to the selector and writes the caption. The round trip ends because a call that
 * leaves the active index unchanged returns before it reaches the selector. m_linksReady holds
 * both links back until initChilds has bound them.
 */
#include "UI/Controls/Selectors/CSelectorGroup.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/GroupIndexText.h"
#include "UI/Text/CTextView.h"
#include "UI/View/CViewHandlerEntries.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CSelectorGroup";
constexpr int32_t kLineHandlerGroupChange = 40;
constexpr int32_t kLineInitChildsBase = 70;
constexpr int32_t kLineInitChildsUpdate = 80;
constexpr int32_t kLineActivate = 100;
constexpr int32_t kLineSetActiveBase = 120;
// Marks two steps of setActiveButton: a failed selectGroup and a failed return to the group the
// selector kept.
constexpr int32_t kLineSelectGroup = 125;
constexpr int32_t kLineCaption = 130;
constexpr int32_t kLineXButton = 150;
constexpr int32_t kLineOppositeTempPushed = 170;
constexpr int32_t kLineOppositeSetActive = 190;

/// The event's "index": -1 when missing or malformed.
int32_t eventIndex(CAttrList* args) { return args ? args->getText(CString("index")).toInt(-1) : -1; }

} // namespace

CSelectorGroup::CSelectorGroup() = default;
CSelectorGroup::~CSelectorGroup() = default;

CObject* CSelectorGroup::create(CObjectClassRecord* record) { return createObjectOf<CSelectorGroup>(record); }

void CSelectorGroup::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using C = CSelectorGroup;
    CView::registerEvents(record);
    CSelector::registerSelectorEvents(record);
    addEvent(record, "group-change", &eventWithArgs<C, &C::onGroupChange, kLineHandlerGroupChange>);
}

bool CSelectorGroup::provideCreator() {
    return CFactoryTable::provide(kTag, &CSelectorGroup::create, &CSelectorGroup::registerEvents);
}

// With the title "Drums;3" the group is 3 - 1 = 2. A null button gives -1, so callers may pass the
// result of buttonAt unchecked.
int32_t CSelectorGroup::groupOfButton(CView* button) {
    return button ? groupIndexOfText(button->getAttr(CString("real-title"))) : -1;
}

CError CSelectorGroup::initChilds() {
    // While this is false, updateActiveButton does nothing and setActiveButton stops after the
    // base class's part, so neither uses a target that is not bound yet. It stays false if the
    // base initChilds fails.
    m_linksReady = false;
    if (CError error = CSelector::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChildsBase, fullName(), CString::empty());
    m_rightPressed = -1;
    m_groupLabel.init(this, CString("group-label"));
    m_groupLabel.setReportMissing(false);
    // On a repeated initChilds a target is still stored from the run before; it is cleared before
    // the attribute is bound again.
    if (m_groupSelector.stored())
        m_groupSelector.setTarget(nullptr);
    m_groupSelector.init(this, CString("group-selector"));
    m_groupSelector.setReportMissing(false);
    m_groupSelector.addListenedEvent(CString("group-change"), CString("group-change"));
    m_linksReady = true;
    // A row without a group selector is valid: it keeps the state the base class gave it.
    if (!m_groupSelector.getOrNull())
        return nullptr;
    if (CError error = updateActiveButton())
        return makeError(std::move(error), kReportedPath, kLineInitChildsUpdate, fullName(), CString::empty());
    return nullptr;
}

CError CSelectorGroup::updateActiveButton() {
    if (!m_linksReady)
        return nullptr;
    CParamGroupSelector* selector = m_groupSelector.getOrNull();
    if (!selector)
        return nullptr;
    return activateGroupButton(selector->currentIndex(), false);
}

// Searches from the left, so with the titles "A;1", "B;3", "C;3" group 2 activates index 1. A
// group that no button carries leaves the active button as it is and is no error.
CError CSelectorGroup::activateGroupButton(int32_t group, bool byUser) {
    CError error = nullptr;
    if (buttonCount() == 0) {
        error = setActiveButton(-1, true);
    } else {
        for (int32_t i = 0; i < buttonCount(); ++i)
            if (groupOfButton(buttonAt(i)) == group) {
                error = setActiveButton(i, byUser);
                break;
            }
    }
    if (error)
        return makeError(std::move(error), kReportedPath, kLineActivate, fullName(), CString::empty());
    return nullptr;
}

CError CSelectorGroup::setActiveButton(int32_t index, bool byUser) {
    // Taken before the base class acts, because the comparison below decides whether there is
    // anything to pass on.
    const int32_t before = activeIndex();
    if (CError error = CSelector::setActiveButton(index, byUser))
        return makeError(std::move(error), kReportedPath, kLineSetActiveBase, fullName(), CString::empty());
    // The outcome is read back with activeIndex() instead of trusting `index`. This return also
    // stops the echo: selectGroup raises "group-change", which comes back through onGroupChange,
    // and once the row already shows that button nothing more is sent.
    if (activeIndex() == before || !m_linksReady)
        return nullptr;
    if (CParamGroupSelector* selector = m_groupSelector.getOrNull()) {
        const int32_t group = activeIndex() < 0 ? 0 : groupOfButton(buttonAt(activeIndex()));
        if (CError error = selector->selectGroup(group))
            return makeError(std::move(error), kReportedPath, kLineSelectGroup, fullName(), CString::empty());
        // A selector that kept its current group in place of the one asked
        // for (not active) raises no "group-change": the row goes back to
        // the button of the group the selector holds, so it never shows a
        // group that is not the one being edited.
        const int32_t current = selector->currentIndex();
        // Groups are compared, not indexes, so a second button of the same group is not moved.
        // Example: group 3 is asked for and the selector stays on 1, so the row returns to the
        // first button of group 1. That nested call asks for the group already held, which ends
        // the recursion; if no button has that group, the row stays where it is.
        if (current != group && activeIndex() >= 0 && groupOfButton(buttonAt(activeIndex())) != current)
            if (CError error = activateGroupButton(current, false))
                return makeError(std::move(error), kReportedPath, kLineSelectGroup, fullName(), CString::empty());
    }
    if (CTextView* label = m_groupLabel.getOrNull()) {
        // activeIndex() is read again here because the step above may have moved the row.
        const CString caption(activeIndex() < 0 ? "No groups" : "Group");
        if (CError error = label->setAttr(CString("title"), caption, true))
            return makeError(std::move(error), kReportedPath, kLineCaption, fullName(), CString::empty());
    }
    return nullptr;
}

CError CSelectorGroup::onGroupChange(CAttrList* args) { return activateGroupButton(eventIndex(args), false); }

// Steps first and wraps afterwards. With four buttons, 3 + 1 = 4 wraps to 0 and 0 - 1 = -1 wraps
// to 3; with no active button, a step forward gives -1 + 1 = 0.
CError CSelectorGroup::onButtonXButton(CAttrList* args) {
    int32_t xbutton = 0;
    if (!args || !args->getText(CString("xbutton")).toInt32(xbutton))
        xbutton = 0;
    int32_t index = activeIndex();
    if (xbutton == 1)
        index = index + 1;
    else if (xbutton == 2)
        index = index - 1;
    const int32_t count = buttonCount();
    if (index < 0)
        index = count - 1;
    if (index >= count)
        index = 0;
    // Must come after both wraps: in an empty row they can leave 0, which is no button.
    if (count == 0)
        index = -1;
    // byUser is only handed to the base class; the group is selected on the parameter selector for
    // either value.
    if (CError error = setActiveButton(index, false))
        return makeError(std::move(error), kReportedPath, kLineXButton, fullName(), CString::empty());
    return nullptr;
}

CSelectorGroup* CSelectorGroup::oppositeSelector() {
    const CString path = getAttr(CString("group-selector-opposite"));
    if (path.isEmpty())
        return nullptr;
    // The cast also turns down an object of another class, which is then logged as not found.
    if (auto* found = dynamic_cast<CSelectorGroup*>(resolvePath(path)))
        return found;
    // Joined as text: the path is document text, never a format.
    CString line("Opposite group selector not found: ");
    line.append(path);
    if (!fullName().isEmpty()) {
        line.append(CString(" // "));
        line.append(fullName());
    }
    debugLog(line);
    return nullptr;
}

// The one range check for the temporary push: the handlers below pass the event's index as it
// comes, and -1 or a position beyond a shorter opposite row does nothing.
CError CSelectorGroup::setOppositeTempPushed(int32_t index, bool pushed) {
    CSelectorGroup* opposite = oppositeSelector();
    if (!opposite || index < 0 || index >= opposite->buttonCount())
        return nullptr;
    if (CError error = opposite->buttonAt(index)->setAttrInt(CString("is-temp-pushed"), pushed ? 1 : 0, true))
        return makeError(std::move(error), kReportedPath, kLineOppositeTempPushed, fullName(), CString::empty());
    return nullptr;
}

CError CSelectorGroup::onButtonPressedR(CAttrList* args) {
    m_rightPressed = eventIndex(args);
    return setOppositeTempPushed(m_rightPressed, true);
}

CError CSelectorGroup::onButtonEnter(CAttrList* args) {
    const int32_t index = eventIndex(args);
    // Only the button where the right press began reacts. If both values are -1 they match, but
    // setOppositeTempPushed ignores the index.
    return index == m_rightPressed ? setOppositeTempPushed(index, true) : nullptr;
}

CError CSelectorGroup::onButtonExit(CAttrList* args) {
    const int32_t index = eventIndex(args);
    return index == m_rightPressed ? setOppositeTempPushed(index, false) : nullptr;
}

CError CSelectorGroup::onButtonCancelledR(CAttrList* args) {
    m_rightPressed = -1;
    // The index comes from the event, since m_rightPressed has just been reset.
    return setOppositeTempPushed(eventIndex(args), false);
}

CError CSelectorGroup::onButtonReleasedR(CAttrList* args) {
    m_rightPressed = -1;
    const int32_t index = eventIndex(args);
    // The temporary push is cleared before the button becomes active. The error is returned as it
    // is, because setOppositeTempPushed has already added this row's name.
    if (CError error = setOppositeTempPushed(index, false))
        return error;
    if (CSelectorGroup* opposite = oppositeSelector())
        if (CError error = opposite->setActiveButton(index, true))
            return makeError(std::move(error), kReportedPath, kLineOppositeSetActive, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
