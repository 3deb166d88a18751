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

CErrorList* CButton::pressWith(const char* command, CAttrList* args) {
    m_isPressed = true;
    if (CErrorList* error = runCommand(CString(command), args))
        return trail(error, kLineMousePress);
    if (!m_isPressed) // the command opened the pop-up
        return nullptr;
    if (CErrorList* error = setState(CString("pushed"), false))
        return trail(error, kLineMousePress);
    if (CErrorList* error = onPushedChanged(true))
        return trail(error, kLineMousePress);
    if (CErrorList* error = updateShadow(true))
        return trail(error, kLineMousePress);
    return nullptr;
}

CErrorList* CButton::releaseWith(const char* command, CAttrList* args) {
    m_isPressed = false;
    if (CErrorList* error = runCommand(CString(command), args))
        return trail(error, kLineMouseRelease);
    if (CErrorList* error = unsetState(CString("pushed"), false))
        return trail(error, kLineMouseRelease);
    if (CErrorList* error = onPushedChanged(false))
        return trail(error, kLineMouseRelease);
    if (CErrorList* error = updateShadow(false))
        return trail(error, kLineMouseRelease);
    return nullptr;
}

CErrorList* CButton::onMousePress(CAttrList*) { return pressWith("mouse-press", nullptr); }

CErrorList* CButton::onMousePressR(CAttrList*) {
    return m_isRightClickAllowed ? pressWith("mouse-press-r", nullptr) : nullptr;
}

CErrorList* CButton::onMouseRelease(CAttrList*) { return releaseWith("mouse-release", nullptr); }

CErrorList* CButton::onMouseReleaseR(CAttrList*) {
    return m_isRightClickAllowed ? releaseWith("mouse-release-r", nullptr) : nullptr;
}

CErrorList* CButton::onMouseCancel() { return releaseWith("mouse-cancel", nullptr); }

CErrorList* CButton::onMouseCancelR() {
    return m_isRightClickAllowed ? releaseWith("mouse-cancel-r", nullptr) : nullptr;
}

// --- Hover -------------------------------------------------------------------------

CErrorList* CButton::onMouseEnter() {
    if (isDisabledInTree())
        return nullptr;
    if (m_isPressed) {
        if (CErrorList* error = setState(CString("hover pushed"), false))
            return trail(error, kLineMouseEnter);
        if (CErrorList* error = onPushedChanged(true))
            return trail(error, kLineMouseEnter);
        if (CErrorList* error = updateShadow(true))
            return trail(error, kLineMouseEnter);
    } else if (CErrorList* error = setState(CString("hover"), false)) {
        return trail(error, kLineMouseEnter);
    }
    if (CErrorList* error = runCommand(CString("mouse-enter"), nullptr))
        return trail(error, kLineMouseEnter);
    return nullptr;
}

CErrorList* CButton::onMouseExit() {
    if (isDisabledInTree())
        return nullptr;
    if (m_isPressed) {
        if (CErrorList* error = unsetState(CString("hover pushed"), false))
            return trail(error, kLineMouseExit);
        if (CErrorList* error = onPushedChanged(false))
            return trail(error, kLineMouseExit);
        if (CErrorList* error = updateShadow(false))
            return trail(error, kLineMouseExit);
    } else if (CErrorList* error = unsetState(CString("hover"), false)) {
        return trail(error, kLineMouseExit);
    }
    if (CErrorList* error = runCommand(CString("mouse-exit"), nullptr))
        return trail(error, kLineMouseExit);
    return nullptr;
}

CErrorList* CButton::attrIsDisabled(CAttrValue* value) {
    if (CErrorList* error = updateDisabled(value != nullptr && value->getBool()))
        return trail(error, kLineIsDisabled);
    return nullptr;
}

// --- Wheel and extra buttons ----------------------------------------------------------

CErrorList* CButton::onMouseWheel(CAttrList* args) {
    const double delta = args != nullptr ? args->getDouble(CString("delta")) : 0.0;
    CAttrList step;
    step.setInt(CString("xbutton"), delta > 0.0 ? 1 : 2);
    return onMouseXbuttonRelease(&step);
}

CErrorList* CButton::onMouseXbuttonRelease(CAttrList* args) {
    if (CErrorList* error = runCommand(CString("mouse-xbutton-release"), args))
        return trail(error, kLineXButton);
    if (!m_isXButtonAllowed || args == nullptr)
        return nullptr;
    CAttrValue* value = args->findValue(CString("xbutton"));
    int32_t xbutton = 0;
    if (value == nullptr || !value->toInt(xbutton))
        return nullptr;
    CErrorList* error = nullptr;
    if (xbutton == 1)
        error = stepSelectedItem(1, true);
    else if (xbutton == 2)
        error = stepSelectedItem(-1, true);
    return error ? trail(error, kLineXButton) : nullptr;
}

CErrorList* CButton::stepSelectedItem(int32_t step, bool combine) {
    CDynListObject* list = resolveItemList();
    if (list == nullptr)
        return nullptr;
    const int64_t current = getIntAttr(CString("selected-item"));
    int64_t n = entryCount(list);
    if (n < 1)
        return nullptr;
    int64_t candidate = current;
    int64_t tries = n;
    for (;;) {
        const int64_t count = entryCount(list);
        candidate += step;
        if (candidate < 0)
            candidate = count - 1;
        else if (candidate >= count)
            candidate = 0;
        const CString title(entryText(list, candidate));
        const bool skip = (candidate >= 0 && candidate <= INT32_MAX &&
                           list->isItemNotAvailable(0, static_cast<int32_t>(candidate))) ||
                          hasNotAvailablePrefix(title);
        if (!skip)
            break;
        if (--tries < 1)
            return nullptr;
    }
    if (candidate == current || candidate < 0)
        return nullptr;
    CAttrList result;
    result.setInt(CString("index"), static_cast<int32_t>(candidate));
    result.setInt(CString("combine-changes"), combine ? 1 : 0);
    if (CErrorList* error = runEvent(CString("popup-result"), &result))
        return trail(error, kLineStep);
    return nullptr;
}

CErrorList* CButton::onPopupToggleCheckRelease() {
    CDynListObject* list = resolveItemList();
    if (list == nullptr)
        return nullptr;
    if (entryCount(list) > 2)
        return nullptr;
    int64_t next = static_cast<int64_t>(getIntAttr(CString("selected-item"))) + 1;
    if (next >= entryCount(list) || next < 0)
        next = 0;
    if (hasNotAvailablePrefix(entryText(list, next)))
        return nullptr;
    CAttrList result;
    result.setInt(CString("index"), static_cast<int32_t>(next));
    if (CErrorList* error = runEvent(CString("popup-result"), &result))
        return trail(error, kLineCheckRelease);
    return nullptr;
}

// --- Pop-up ---------------------------------------------------------------------------

CErrorList* CButton::openPopup(CAttrList* args) {
    if (CErrorList* error = CFrame::openPopup(args))
        return trail(error, kLinePopupToggle);
    if (openedWindowName().isEmpty())
        return nullptr;
    if (CErrorList* error = setAttrInt(CString("is-active"), 1, true))
        return trail(error, kLinePopupToggle);
    m_isPressed = false;
    if (CErrorList* error = unsetState(CString("pushed"), false))
        return trail(error, kLinePopupToggle);
    if (CErrorList* error = onPushedChanged(false))
        return trail(error, kLinePopupToggle);
    if (CErrorList* error = updateShadow(false))
        return trail(error, kLinePopupToggle);
    return nullptr;
}

CErrorList* CButton::onPopupClosed() {
    if (CErrorList* error = CFrame::onPopupClosed())
        return trail(error, kLinePopupClosed);
    if (CErrorList* error = setAttrInt(CString("is-active"), 0, true))
        return trail(error, kLinePopupClosed);
    return nullptr;
}

} // namespace brm
