/*
 * Builds a row of child buttons and routes their mouse events back to the view that owns them.
 * initChilds reads the separator, binds the title list and calls buildButtons, which releases the
 * old buttons, creates the new ones with their commands and then restores the selection. A
 * button's release comes back through onButtonReleased into setActiveButton, and a change of the
 * title list comes back through onRebuildButtons. The two paths share m_buttons and m_activeIndex,
 * so a rebuild has to carry the active position across the moment when the row is empty.
 */
#include "UI/Controls/Selectors/CSelector.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CViewHandlerEntries.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CSelector";
// Class-record entries.
constexpr int32_t kLineHandlerActiveButton = 40;
constexpr int32_t kLineHandlerButtonReleased = 41;
constexpr int32_t kLineHandlerButtonEnter = 42;
constexpr int32_t kLineHandlerButtonExit = 43;
constexpr int32_t kLineHandlerButtonCancelledR = 44;
constexpr int32_t kLineHandlerButtonPressedR = 45;
constexpr int32_t kLineHandlerButtonReleasedR = 46;
constexpr int32_t kLineHandlerButtonXButton = 47;
constexpr int32_t kLineHandlerRebuildButtons = 48;
// Operations.
constexpr int32_t kLineInitChildsView = 120;
constexpr int32_t kLineInitChildsBuild = 131;
constexpr int32_t kLineInitChildsSelect = 134;
constexpr int32_t kLineSetActiveButton = 160;
constexpr int32_t kLineBuildCreateButton = 230;
constexpr int32_t kLineBuildCreateParams = 236;
constexpr int32_t kLineBuildCreateParam = 242;
constexpr int32_t kLineBuildCreateCommand = 255;
constexpr int32_t kLineBuildUpdateArea = 262;
constexpr int32_t kLineBuildUpdateActive = 265;
constexpr int32_t kLineBuildFallback = 281;
constexpr int32_t kLineButtonReleased = 300;
constexpr int32_t kLineRebuildButtons = 310;

// The seven commands of a button: command name, the button's event, the
// selector's event.
struct ButtonCommand {
    const char* name;
    const char* onEvent;
    const char* runEvent;
};

// The order matters at the end: addButtonCommands gives the entry at index 6 an additional
// attribute. Its attribute list is shared by the whole loop, so an entry placed after that one
// would inherit the attribute.
constexpr ButtonCommand kCommands[] = {
    {"cmd-release", "mouse-release", "button-released"},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r"},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r"},
    {"cmd-release-r", "mouse-release-r", "button-released-r"},
    {"cmd-enter", "mouse-enter", "button-enter"},
    {"cmd-exit", "mouse-exit", "button-exit"},
    {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton"},
};

} // namespace

CSelector::CSelector() = default;

CSelector::~CSelector() { m_buttons.setCount(0); }

void CSelector::registerSelectorEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    addAttr(record, "active-button", &attr<CSelector, &CSelector::attrActiveButton, kLineHandlerActiveButton>);
    addEvent(record, "button-released",
             &eventWithArgs<CSelector, &CSelector::onButtonReleased, kLineHandlerButtonReleased>);
    addEvent(record, "button-enter", &eventWithArgs<CSelector, &CSelector::onButtonEnter, kLineHandlerButtonEnter>);
    addEvent(record, "button-exit", &eventWithArgs<CSelector, &CSelector::onButtonExit, kLineHandlerButtonExit>);
    addEvent(record, "button-cancelled-r",
             &eventWithArgs<CSelector, &CSelector::onButtonCancelledR, kLineHandlerButtonCancelledR>);
    addEvent(record, "button-pressed-r",
             &eventWithArgs<CSelector, &CSelector::onButtonPressedR, kLineHandlerButtonPressedR>);
    addEvent(record, "button-released-r",
             &eventWithArgs<CSelector, &CSelector::onButtonReleasedR, kLineHandlerButtonReleasedR>);
    addEvent(record, "button-xbutton",
             &eventWithArgs<CSelector, &CSelector::onButtonXButton, kLineHandlerButtonXButton>);
    addEvent(record, "rebuild-buttons", &event<CSelector, &CSelector::onRebuildButtons, kLineHandlerRebuildButtons>);
}

// Takes over the error and wraps it with a position and the view's full name, so nested calls
// build up a chain. The line argument is one of the kLine constants and tells which step failed.
CError CSelector::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// The range test is needed because m_activeIndex is passed in here and can be -1 or -2, or lie
// past the end after a rebuild with fewer buttons.
CView* CSelector::buttonAt(int32_t index) const noexcept {
    return index >= 0 && index < m_buttons.count() ? m_buttons[index] : nullptr;
}

// Searching for the last separator lets a title contain the separator itself. With ";" the text
// "Big;Room;12" has the key "12" and the visible title "Big;Room".
CString CSelector::keyOf(const CString& text, const CString& separator) {
    const int32_t p = separator.isEmpty() ? -1 : text.findLast(separator);
    return p < 0 ? text : text.mid(p + separator.length());
}

CString CSelector::visibleTitleOf(const CString& text, const CString& separator) {
    const int32_t p = separator.isEmpty() ? -1 : text.findLast(separator);
    return p < 0 ? text : text.mid(0, p);
}

// --- Life cycle -----------------------------------------------------------------------

CError CSelector::initChilds() {
    if (CError error = CView::initChilds())
        return trail(std::move(error), kLineInitChildsView);
    // The separator and the list link come before buildButtons, which cuts the titles with the one
    // and reads them through the other.
    m_separator = getAttr(CString("separator-char"));
    m_titleList.init(this, CString("button-title-list"));
    m_titleList.setReportMissing(false);
    m_titleList.addListenedEvent(CString("values-changed"), CString("rebuild-buttons"));
    if (CError error = buildButtons())
        return trail(std::move(error), kLineInitChildsBuild);
    if (CError error = setActiveButton(getIntAttr(CString("active-button")), false))
        return trail(std::move(error), kLineInitChildsSelect);
    return nullptr;
}

// --- Selection --------------------------------------------------------------------------

CError CSelector::setActiveButton(int32_t index, bool /*byUser*/) {
    // Because of this early return the base cannot be used to light up freshly made buttons at an
    // unchanged index; buildButtons gives them their "is-active" at creation instead.
    if (index == m_activeIndex)
        return nullptr;
    // Starting from -1 makes an index outside the row mean no selection: index 5 in a row of 3
    // switches the three buttons off and leaves -1. If setting a button fails before the loop
    // reaches the chosen one, -1 stays as well.
    m_activeIndex = -1;
    const CString isActive("is-active");
    for (int32_t i = 0; i < m_buttons.count(); ++i) {
        if (i == index)
            m_activeIndex = i;
        CView* button = m_buttons[i];
        if (!button)
            continue;
        if (CError error = button->setAttrInt(isActive, i == index ? 1 : 0, true))
            return trail(std::move(error), kLineSetActiveButton);
    }
    return nullptr;
}

// The call is virtual, so a subclass's setActiveButton still does its own work here although the
// base part returns at once.
CError CSelector::updateActiveButton() { return setActiveButton(m_activeIndex, false); }

CError CSelector::attrActiveButton(CAttrValue* value) { return setActiveButton(value->getInt(), false); }

CError CSelector::onButtonEnter(CAttrList*) { return nullptr; }
CError CSelector::onButtonExit(CAttrList*) { return nullptr; }
CError CSelector::onButtonCancelledR(CAttrList*) { return nullptr; }
CError CSelector::onButtonPressedR(CAttrList*) { return nullptr; }
CError CSelector::onButtonReleasedR(CAttrList*) { return nullptr; }
CError CSelector::onButtonXButton(CAttrList*) { return nullptr; }

CError CSelector::onButtonReleased(CAttrList* args) {
    // A missing or unreadable index becomes -1, which clears the selection instead of choosing
    // button 0.
    const int32_t index = CAttr::getString(args->getOrAddLiteral("index")).toInt(-1);
    if (CError error = setActiveButton(index, true))
        return trail(std::move(error), kLineButtonReleased);
    return nullptr;
}

CError CSelector::onRebuildButtons() {
    if (CError error = buildButtons())
        return trail(std::move(error), kLineRebuildButtons);
    return nullptr;
}

// --- Building the row -----------------------------------------------------------------------

/// The row's button count (the title list's length when there is a list,
/// else "button-count"; 0 to kMaxButtons) and its titles.
int32_t CSelector::buttonCountAndTitles(CStringPtrArray& titles) {
    int32_t count = getIntAttr(CString("button-count"));
    // A list that resolves wins over "button-count", even when it is empty and so gives a row
    // without buttons.
    if (CValueList* list = m_titleList.getOrNull()) {
        titles.assign(list->values());
        count = titles.count();
    }
    // The limit comes after both sources of the count. The titles are not cut with it: 1500
    // entries give a count of 1024, and the building loop does not reach the rest.
    if (count > kMaxButtons) {
        CString line("Selector row cut to 1024 buttons // ");
        line.append(fullName());
        debugLog(line);
        count = kMaxButtons;
    }
    if (count < 0)
        count = 0;
    return count;
}

/// The attributes every button of the row gets.
void CSelector::setSharedButtonAttributes(CAttrList& shared) {
    shared.setFromString(CString("placement"), CString("left"));
    shared.setFromString(CString("width"), getAttr(CString("button-width")));
    for (const char* from : {"button-inner-border", "button-height", "button-color"}) {
        const CString& text = getAttr(CString(from));
        // Adding 7 skips the prefix "button-", so "button-height" is read from the selector and
        // set as "height" on the button. A name added to this loop must have the same prefix.
        if (!text.isEmpty())
            shared.setFromString(CString(from + 7), text);
    }
    shared.getOrAdd(CString("is-right-click-allowed")).setBool(getBoolAttr(CString("is-right-click-allowed")));
}

/// Button `i`'s parameter holder (its "index" parameter) and its commands,
/// which run this row's events. On a failure the row keeps the button.
CError CSelector::addButtonCommands(CView* button, int32_t i, const CString& paramsTag, const CString& paramTag,
                                    const CString& commandTag) {
    // The holder and its "index" entry are made before the commands because each command refers to
    // the holder by its full name.
    CObject* holder = nullptr;
    if (CError error = button->createChild(holder, paramsTag, CString("run-event-params"), true)) {
        // Button i is already stored, so the row is cut just behind it; this drops the positions
        // that have not been filled yet.
        m_buttons.setCount(i + 1);
        return trail(std::move(error), kLineBuildCreateParams);
    }
    CAttrList paramAttrs;
    paramAttrs.setText(CString("attr"), CString("index"));
    paramAttrs.setInt(CString("value"), i);
    CObject* param = nullptr;
    if (CError error = holder->createChild(param, paramTag, CString("param"), true, &paramAttrs)) {
        m_buttons.setCount(i + 1);
        return trail(std::move(error), kLineBuildCreateParam);
    }

    CAttrList commandAttrs;
    commandAttrs.setText(CString("run-event-target"), fullName());
    commandAttrs.setText(CString("run-event-params"), holder->fullName());
    // One list serves the seven commands: the target and the holder stay, while the two event
    // names are overwritten on each round.
    for (const ButtonCommand& command : kCommands) {
        commandAttrs.setText(CString("on-event"), CString(command.onEvent));
        commandAttrs.setText(CString("run-event"), CString(command.runEvent));
        if (&command == &kCommands[6])
            commandAttrs.setText(CString("run-event-forward-params"), CString("xbutton"));
        CObject* made = nullptr;
        if (CError error = button->createChild(made, commandTag, CString(command.name), true, &commandAttrs)) {
            m_buttons.setCount(i + 1);
            return trail(std::move(error), kLineBuildCreateCommand);
        }
    }
    return nullptr;
}

CError CSelector::buildButtons() {
    const CString realTitleName("real-title");
    const CString titleName("title");

    // 1. The entry of the active button, then the old buttons go (later).
    CString rememberedTitle;
    // The full title has to be read before the release below, because its key decides in the last
    // step whether the active position still stands for the same entry.
    if (CView* active = buttonAt(m_activeIndex))
        rememberedTitle = active->getAttr(realTitleName);
    for (int32_t i = 0; i < m_buttons.count(); ++i) {
        // The release is deferred, which matters when a click on one of these buttons leads to new
        // titles and so to this rebuild while that button's command is still running.
        if (m_buttons[i])
            m_buttons[i]->requestRelease();
    }
    m_buttons.setCount(0);

    // 2. The count and the titles.
    CStringPtrArray titles;
    const int32_t count = buttonCountAndTitles(titles);

    // 3. The attribute set every button gets.
    CAttrList shared;
    setSharedButtonAttributes(shared);

    const CString buttonTag(getAttr(CString("button-tag")));
    const CString paramsTag(getAttr(CString("run-event-params-tag")));
    const CString paramTag(getAttr(CString("param-data-tag")));
    const CString commandTag(getAttr(CString("view-command-tag")));
    const CString question("?");

    // 4. and 5. The buttons, each with its parameter holder and commands.
    m_buttons.setCount(count);
    for (int32_t i = 0; i < count; ++i) {
        shared.setInt(CString("is-active"), i == m_activeIndex ? 1 : 0);
        // The shared set is reused from button to button, so both branches must write both titles;
        // otherwise a button would show its neighbour's. A row made from "button-count" alone gets
        // "?".
        if (i < titles.count()) {
            const CString& title = *titles.at(i);
            shared.setText(realTitleName, title);
            shared.setText(titleName, visibleTitleOf(title, m_separator));
        } else {
            shared.setText(realTitleName, question);
            shared.setText(titleName, question);
        }

        CView* button = nullptr;
        if (CError error = createChildLiteral(button, buttonTag, CString("button"), true, &shared)) {
            // A failed creation can still hand back a button. It is released and, unlike in
            // addButtonCommands, left out of the row by cutting at i.
            if (button)
                button->requestRelease();
            m_buttons.setCount(i);
            return trail(std::move(error), kLineBuildCreateButton);
        }
        m_buttons[i] = button;

        if (CError error = addButtonCommands(button, i, paramsTag, paramTag, commandTag))
            return error;
    }

    // 6. and 7.
    if (CError error = updateArea())
        return trail(std::move(error), kLineBuildUpdateArea);
    if (CError error = updateActiveButton())
        return trail(std::move(error), kLineBuildUpdateActive);

    // 8. A position whose entry changed its key (or that the row no longer
    // has) hands the choice to the first button, as a user's.
    if (m_activeIndex >= 0 && !rememberedTitle.isEmpty()) {
        CView* now = buttonAt(m_activeIndex);
        const bool same =
            now != nullptr &&
            keyOf(now->getAttr(realTitleName), m_separator).compare(keyOf(rememberedTitle, m_separator)) == 0;
        if (!same) {
            // Without this reset setActiveButton(0) would return early when position 0 was the
            // active one, and its new entry would not be announced as a choice. If the row is now
            // empty, the call ends at -1.
            m_activeIndex = -2;
            if (CError error = setActiveButton(0, true))
                return trail(std::move(error), kLineBuildFallback);
        }
    }
    return nullptr;
}

} // namespace brm
