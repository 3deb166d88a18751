// CButton: mouse, wheel, extra buttons, the item-list stepping and the
// pop-up toggle. Press, release and cancel run the command of the event's
// name first; enter and exit change the hover look first.
#include "UI/Controls/CButton.h"

#include "UI/Controls/CButtonSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "UI/Lists/CDynList.h"

#include <cmath>

namespace brm {

namespace {

using namespace button_sites;

} // namespace

// --- Press, release, cancel -----------------------------------------------------------

CError CButton::pressWith(const char* command, CAttrList* args) {
    // Set before the command runs, because the command may open the pop-up and openPopup() clears
    // the flag. Setting it afterwards would hide that and leave the button looking pushed under an
    // open pop-up.
    m_isPressed = true;
    if (CError error = runCommand(CString(command), args))
        return trail(std::move(error), kLineMousePress);
    if (!m_isPressed) // the command opened the pop-up
        return nullptr;
    // The pushed look has three parts, changed in the same order throughout this code: the view
    // state, the onPushedChanged hook for derived buttons, and the shadow.
    if (CError error = setState(CString("pushed"), false))
        return trail(std::move(error), kLineMousePress);
    if (CError error = onPushedChanged(true))
        return trail(std::move(error), kLineMousePress);
    if (CError error = updateShadow(true))
        return trail(std::move(error), kLineMousePress);
    return nullptr;
}

CError CButton::releaseWith(const char* command, CAttrList* args) {
    // Cleared before the command, so code run by the command already sees the button as up. The
    // look follows afterwards, whatever the command did.
    m_isPressed = false;
    if (CError error = runCommand(CString(command), args))
        return trail(std::move(error), kLineMouseRelease);
    if (CError error = unsetState(CString("pushed"), false))
        return trail(std::move(error), kLineMouseRelease);
    if (CError error = onPushedChanged(false))
        return trail(std::move(error), kLineMouseRelease);
    if (CError error = updateShadow(false))
        return trail(std::move(error), kLineMouseRelease);
    return nullptr;
}

// The event's arguments are dropped here: the command gets a null list.
CError CButton::onMousePress(CAttrList*) { return pressWith("mouse-press", nullptr); }

CError CButton::onMousePressR(CAttrList*) {
    // When right clicks are not allowed the event ends here, with no command run and m_isPressed
    // unchanged.
    return m_isRightClickAllowed ? pressWith("mouse-press-r", nullptr) : nullptr;
}

CError CButton::onMouseRelease(CAttrList*) { return releaseWith("mouse-release", nullptr); }

CError CButton::onMouseReleaseR(CAttrList*) {
    return m_isRightClickAllowed ? releaseWith("mouse-release-r", nullptr) : nullptr;
}

// A cancel takes back the press just as a release does, only under another command name. Its
// errors therefore carry the release site.
CError CButton::onMouseCancel() { return releaseWith("mouse-cancel", nullptr); }

CError CButton::onMouseCancelR() { return m_isRightClickAllowed ? releaseWith("mouse-cancel-r", nullptr) : nullptr; }

// --- Hover -------------------------------------------------------------------------

CError CButton::onMouseEnter() {
    // A disabled button, or one inside a disabled parent, gets neither the hover look nor the
    // command.
    if (isDisabledInTree())
        return nullptr;
    // The pointer came back with the button still held, so the pushed look that onMouseExit()
    // removed is put back along with the hover.
    if (m_isPressed) {
        if (CError error = setState(CString("hover pushed"), false))
            return trail(std::move(error), kLineMouseEnter);
        if (CError error = onPushedChanged(true))
            return trail(std::move(error), kLineMouseEnter);
        if (CError error = updateShadow(true))
            return trail(std::move(error), kLineMouseEnter);
    } else if (CError error = setState(CString("hover"), false)) {
        return trail(std::move(error), kLineMouseEnter);
    }
    if (CError error = runCommand(CString("mouse-enter"), nullptr))
        return trail(std::move(error), kLineMouseEnter);
    return nullptr;
}

CError CButton::onMouseExit() {
    if (isDisabledInTree())
        return nullptr;
    // Only the look is taken away. m_isPressed stays true, which lets onMouseEnter() restore the
    // pushed look if the pointer returns before the release.
    if (m_isPressed) {
        if (CError error = unsetState(CString("hover pushed"), false))
            return trail(std::move(error), kLineMouseExit);
        if (CError error = onPushedChanged(false))
            return trail(std::move(error), kLineMouseExit);
        if (CError error = updateShadow(false))
            return trail(std::move(error), kLineMouseExit);
    } else if (CError error = unsetState(CString("hover"), false)) {
        return trail(std::move(error), kLineMouseExit);
    }
    if (CError error = runCommand(CString("mouse-exit"), nullptr))
        return trail(std::move(error), kLineMouseExit);
    return nullptr;
}

CError CButton::attrIsDisabled(CAttrValue* value) {
    // A missing value counts as not disabled.
    if (CError error = updateDisabled(value != nullptr && value->getBool()))
        return trail(std::move(error), kLineIsDisabled);
    return nullptr;
}

// --- Wheel and extra buttons ----------------------------------------------------------

CError CButton::onMouseWheel(CAttrList* args) {
    // The wheel is turned into an extra-button event: a positive delta becomes button 1, which
    // steps forward, and anything else becomes button 2, which steps back. A delta of 120 thus
    // selects the next entry. The wheel also runs the "mouse-xbutton-release" command and obeys
    // m_isXButtonAllowed.
    const double delta = args != nullptr ? args->getDouble(CString("delta")) : 0.0;
    CAttrList step;
    step.setInt(CString("xbutton"), delta > 0.0 ? 1 : 2);
    return onMouseXbuttonRelease(&step);
}

CError CButton::onMouseXbuttonRelease(CAttrList* args) {
    // The command runs even when stepping is not allowed; the flag guards only the item list
    // below.
    if (CError error = runCommand(CString("mouse-xbutton-release"), args))
        return trail(std::move(error), kLineXButton);
    if (!m_isXButtonAllowed || args == nullptr)
        return nullptr;
    CAttrValue* value = args->findValue(CString("xbutton"));
    int32_t xbutton = 0;
    // Without a readable button number there is no direction to step in. Numbers other than 1 and
    // 2 also leave the selection alone.
    if (value == nullptr || !value->toInt(xbutton))
        return nullptr;
    CError error = nullptr;
    if (xbutton == 1)
        error = stepSelectedItem(1, true);
    else if (xbutton == 2)
        error = stepSelectedItem(-1, true);
    return error ? trail(std::move(error), kLineXButton) : nullptr;
}

// Looks for the next available entry in the direction of `step`, wrapping at both ends, and
// reports it as a pop-up choice. With 4 entries and entry 3 selected, a step of 1 gives 4, which
// wraps to 0; if entry 0 is not available, the search goes on to 1.
CError CButton::stepSelectedItem(int32_t step, bool combine) {
    CDynListObject* list = resolveItemList();
    if (list == nullptr)
        return nullptr;
    const int64_t current = getIntAttr(CString("selected-item"));
    int64_t n = entryCount(list);
    if (n < 1)
        return nullptr;
    int64_t candidate = current;
    // At most one full round is made: with three entries, none available, the third miss ends the
    // search without an event.
    int64_t tries = n;
    for (;;) {
        // The count is read again on each pass, so wrapping follows the list as it is now.
        const int64_t count = entryCount(list);
        candidate += step;
        if (candidate < 0)
            candidate = count - 1;
        else if (candidate >= count)
            candidate = 0;
        const CString title(entryText(list, candidate));
        // The range test comes first because the list takes a 32-bit index and the cast must not
        // change the value. An entry is also skipped when its text carries the not-available
        // prefix.
        const bool skip = (candidate >= 0 && candidate <= INT32_MAX &&
                           list->isItemNotAvailable(0, static_cast<int32_t>(candidate))) ||
                          hasNotAvailablePrefix(title);
        if (!skip)
            break;
        if (--tries < 1)
            return nullptr;
    }
    // Coming back to the start means no other entry is available. A negative candidate arises when
    // the list has become empty and the wrap yields count - 1 = -1.
    if (candidate == current || candidate < 0)
        return nullptr;
    CAttrList result;
    // "selected-item" is not written here; the receiver of "popup-result" decides what the choice
    // does.
    result.setInt(CString("index"), static_cast<int32_t>(candidate));
    result.setInt(CString("combine-changes"), combine ? 1 : 0);
    if (CError error = runEvent(CString("popup-result"), &result))
        return trail(std::move(error), kLineStep);
    return nullptr;
}

CError CButton::onPopupToggleCheckRelease() {
    CDynListObject* list = resolveItemList();
    if (list == nullptr)
        return nullptr;
    // This toggle serves lists of at most two entries; longer ones are left untouched.
    if (entryCount(list) > 2)
        return nullptr;
    // Widened before adding 1, so the largest 32-bit index cannot overflow. With two entries, 0
    // goes to 1 and 1 goes back to 0; with a single entry the result is 0 again.
    int64_t next = static_cast<int64_t>(getIntAttr(CString("selected-item"))) + 1;
    if (next >= entryCount(list) || next < 0)
        next = 0;
    if (hasNotAvailablePrefix(entryText(list, next)))
        return nullptr;
    CAttrList result;
    result.setInt(CString("index"), static_cast<int32_t>(next));
    if (CError error = runEvent(CString("popup-result"), &result))
        return trail(std::move(error), kLineCheckRelease);
    return nullptr;
}

// --- Pop-up ---------------------------------------------------------------------------

CError CButton::openPopup(CAttrList* args) {
    if (CError error = CFrame::openPopup(args))
        return trail(std::move(error), kLinePopupToggle);
    // No window name means that no pop-up is open, so the button keeps its pressed state and
    // pressWith() goes on to show it.
    if (openedWindowName().isEmpty())
        return nullptr;
    if (CError error = setAttrInt(CString("is-active"), 1, true))
        return trail(std::move(error), kLinePopupToggle);
    // pressWith() tests this flag after its command and skips the pushed look when it is cleared.
    // The calls below take back a look that was already showing.
    m_isPressed = false;
    if (CError error = unsetState(CString("pushed"), false))
        return trail(std::move(error), kLinePopupToggle);
    if (CError error = onPushedChanged(false))
        return trail(std::move(error), kLinePopupToggle);
    if (CError error = updateShadow(false))
        return trail(std::move(error), kLinePopupToggle);
    return nullptr;
}

CError CButton::onPopupClosed() {
    if (CError error = CFrame::onPopupClosed())
        return trail(std::move(error), kLinePopupClosed);
    // Undoes the "is-active" set by openPopup(). The pushed look was already removed there.
    if (CError error = setAttrInt(CString("is-active"), 0, true))
        return trail(std::move(error), kLinePopupClosed);
    return nullptr;
}

} // namespace brm
