// CTextView: the keyboard side: focus and blur (wrapper editing, the caret
// timer, the virtual keyboard request, commit or cancel), key presses (Enter,
// Tab navigation through the tab group, the wrapper's keys, the key that ends
// the edit), the virtual keyboard's buttons, "paste" and "mouse-enter".
#include "UI/Text/CTextView.h"

#include "UI/Text/CTextViewSites.h"

#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/View/CViewHost.h"

namespace brm {

namespace {

using namespace text_view_sites;

// Shared by onFocus and onBlur, so the "tick" subscription is dropped from the same timer it was
// made on.
const CString& cursorTimerPath() {
    static const CString path(".window-renderer.cursor-timer");
    return path;
}

/// Whether a text view may take part in Tab navigation.
bool isTabCandidate(const CTextView* view) {
    // A view without an area is skipped like a hidden one. Both tests look at the tree, so a
    // hidden or disabled parent also takes the view out of the Tab order.
    const CViewArea* area = view->area();
    return area != nullptr && area->isVisibleInTree() && !view->isDisabledInTree();
}

} // namespace

// The window is found by name: the root view's "window" attribute holds its path. Null when there
// is no root or the attribute is empty; callers then leave out the window step without an error.
CObject* CTextView::findWindowObject() const {
    const CViewBasePlacement* root = rootView();
    if (root == nullptr)
        return nullptr;
    const CString name(const_cast<CViewBasePlacement*>(root)->getAttr(CString("window")));
    return name.isEmpty() ? nullptr : resolvePath(name);
}

// --- Focus and blur -----------------------------------------------------------------------

CError CTextView::onFocus(CAttrList* args) {
    if (m_wrapper == nullptr)
        return nullptr;
    const bool isTab = args != nullptr && args->getBool(CString("is-tab"));
    m_isFocused = true;
    // Taken before editing begins, because onBlur writes this copy back into "title" when the edit
    // is cancelled. Only paragraph 0 is kept.
    m_textAtFocus = m_wrapper->getParagraph(0).source;

    if (const CViewBasePlacement* root = rootView()) {
        if (CObject* timer = root->resolvePath(cursorTimerPath())) {
            listenObject(timer->fullName(), CString("tick"), CString("cursor-timer"));
            if (auto* cursor = dynamic_cast<CTimer*>(timer))
                if (CError error = cursor->resume())
                    return trail(std::move(error), kLineFocusCursorTimer);
        }
    }
    if (area() != nullptr) {
        if (CError error = CViewArea::update(area()))
            return trail(std::move(error), kLineFocusLayout);
    }
    // Focus that came by Tab makes the first argument true even when the select-all setting is
    // off; the second follows the setting alone.
    m_wrapper->beginEditing(m_isSelectAllOnFocus || isTab, m_isSelectAllOnFocus);

    CGlobalSettings* settings = m_isVirtualKeyboardAllowed ? m_globalSettings.getOrNull() : nullptr;
    if (settings != nullptr && settings->showVirtualKeyboard()) {
        // Only the request is recorded here; the area update queued below is what follows it up,
        // as with the edit box request in beginEditParagraph.
        m_isVirtualKeyboardPending = true;
        // The keyboard pop-up takes the system focus from the editor window:
        // its "focus-lost" must not blur this view meanwhile.
        if (auto* window = dynamic_cast<CViewHost*>(findWindowObject()))
            window->setHostFocusLostGuard(uiTime() + kVirtualKeyboardGuard);
        queueAreaUpdate();
    }
    if (CError error = runCommand(CString("focus"), nullptr))
        return trail(std::move(error), kLineFocusCommands);
    return nullptr;
}

CError CTextView::onBlur() {
    if (m_wrapper == nullptr)
        return nullptr;
    // The same condition as in onFocus, so views that never ask for the keyboard do not run
    // "popup-toggle" on blur.
    CGlobalSettings* settings = m_isVirtualKeyboardAllowed ? m_globalSettings.getOrNull() : nullptr;
    if (settings != nullptr && settings->showVirtualKeyboard()) {
        if (CError error = runEventNoArgs(CString("popup-toggle")))
            return trail(std::move(error), kLineBlurPopup);
    }
    m_isFocused = false;
    m_wrapper->endEditing();
    if (const CViewBasePlacement* root = rootView()) {
        if (CObject* timer = root->resolvePath(cursorTimerPath())) {
            unlistenObject(timer->fullName(), CString("tick"));
            if (auto* cursor = dynamic_cast<CTimer*>(timer))
                cursor->pause();
        }
    }
    // Copied to a local before the blur commands run, since they can start other work on this view
    // or end its life.
    const bool cancelled = m_wrapper->isCancelled;

    // The "blur" commands may destroy this view. Once the guard reports that, no member may be
    // touched: the error is released here instead of going through trail, which is a member
    // function, and neither the title nor the notification follows.
    CViewLifeGuard guard(this);
    CError error = runCommand(CString("blur"), nullptr);
    if (guard.isViewGone()) {
        CErrorPtr(std::move(error)).reset();
        return nullptr;
    }
    if (error != nullptr)
        return trail(std::move(error), kLineBlurCommands);

    if (cancelled) {
        // The text at focus is the view's own text: stored as it is, never
        // expanded or retyped.
        if (CError e = setAttrLiteral(CString("title"), m_textAtFocus, true))
            return trail(std::move(e), kLineBlurTitle);
    } else if (CError e = onTextChanged()) {
        return trail(std::move(e), kLineBlurTextChanged);
    }

    // The result for a listening owner, whose onEditboxTextChanged reads both values and stops at
    // once when "is-cancelled" is set. That handler also closes the edit box this view may belong
    // to, so the notification stays the last step, after the text has been restored or committed.
    CAttrList args;
    args.setText(CString("text"), m_wrapper->getParagraph(0).source);
    args.getOrAdd(CString("is-cancelled")).setBool(cancelled);
    if (CError e = notifyWithArgs(CString("editbox-text-changed"), &args))
        return trail(std::move(e), kLineBlurNotify);
    return nullptr;
}

// --- Keys ----------------------------------------------------------------------------------

CError CTextView::onKeyPress(CAttrList* args) {
    if (m_wrapper == nullptr)
        return nullptr;
    CAttrList empty;
    const CAttrList& list = args != nullptr ? *args : empty;
    const bool ctrl = list.getBool(CString("is-ctrl"));
    const bool shift = list.getBool(CString("is-shift"));
    const int32_t key = list.getInt(CString("keycode"));

    // Enter is taken here only if the view accepts it; otherwise it goes on to the wrapper like
    // other keys. Accepting means asking the window for an empty focus name, not ending the edit
    // directly.
    if (key == CTextWrapper::kKeyEnter && m_isAcceptEnter) {
        if (CError error = changeKeyFocus(CString(), false))
            return trail(std::move(error), kLineKeyFocus);
        return nullptr;
    }
    // Tab never reaches the wrapper, even if the view has no tab group and the focus stays where
    // it is.
    if (key == CTextWrapper::kKeyTab) {
        if (CError error = focusNextInTabGroup(shift))
            return trail(std::move(error), kLineKeyTab);
        return nullptr;
    }

    bool endsEditing = false;
    m_wrapper->onKeyPress(key, ctrl, shift, endsEditing);
    if (CError error = handleViewAreaRelayout())
        return trail(std::move(error), kLineKeyLayout);
    if (endsEditing) {
        // Lifts the guard time that onFocus set for the keyboard pop-up, before the focus loss is
        // reported; otherwise the guard could still be running when this edit ends.
        if (auto* window = dynamic_cast<CViewHost*>(findWindowObject()))
            window->setHostFocusLostGuard(0.0);
        if (CError error = notifyWindowFocusLost())
            return trail(std::move(error), kLineKeyFocusLost);
    }
    return nullptr;
}

CError CTextView::changeKeyFocus(const CString& viewName, bool isTab) {
    CObject* window = findWindowObject();
    if (window == nullptr)
        return nullptr;
    CAttrList args;
    args.setText(CString("key-focus-view"), viewName);
    args.getOrAdd(CString("is-tab")).setBool(isTab);
    if (CError error = window->runEvent(CString("change-key-focus"), &args))
        return trail(std::move(error), kLineChangeKeyFocus);
    return nullptr;
}

CError CTextView::focusNextInTabGroup(bool backwards) {
    // Inside a temporary edit box the group is that of the view being edited. createEditBox passes
    // that view's full name as "temp-editbox-owner", so the search starts from the owner's place.
    // If the name is empty or finds no text view, this view counts as the owner.
    CTextView* owner = this;
    const CString ownerName(getAttr(CString("temp-editbox-owner")));
    if (!ownerName.isEmpty()) {
        if (auto* named = dynamic_cast<CTextView*>(resolvePath(ownerName)))
            owner = named;
    }
    if (owner->m_tabGroupPath.isEmpty())
        return nullptr;
    auto* list = dynamic_cast<CValueList*>(owner->findTabGroupChild());
    if (list == nullptr)
        return nullptr;
    // A copy: focusing or opening an edit box may change the group.
    CStringPtrArray members;
    for (int32_t i = 0; i < list->values().count(); ++i)
        members.add(list->values()[i] != nullptr ? *list->values()[i] : CString());
    const int32_t count = members.count();
    if (count < 2)
        return nullptr;
    int32_t position = -1;
    // The first match wins if a name is listed twice.
    for (int32_t i = 0; i < count && position < 0; ++i)
        if (*members[i] == owner->fullName())
            position = i;
    if (position < 0)
        return nullptr;

    CTextView* taken = nullptr;
    int32_t at = position;
    // Walks the group as a ring, at most two laps, so it ends even when no member qualifies.
    // Adding count keeps the backward step from going negative: with 3 members, going back from 0
    // gives (0 + 3 - 1) % 3 = 2, then 1.
    for (int32_t step = 0; step < 2 * count && taken == nullptr; ++step) {
        at = backwards ? (at + count - 1) % count : (at + 1) % count;
        auto* candidate = dynamic_cast<CTextView*>(resolvePath(*members[at]));
        if (candidate != nullptr && candidate != owner && candidate != this && isTabCandidate(candidate))
            taken = candidate;
    }
    if (taken == nullptr)
        return nullptr;
    // Views edited through an edit box are not focused themselves; their first paragraph is opened
    // instead. Because it asks first, a view with "editbox-can-rename-event" only has that event
    // run on its target.
    if (taken->m_isEditboxOnDblclick || taken->m_isEditboxOnSingleclick) {
        if (CError error = taken->beginEditParagraph(0, true))
            return trail(std::move(error), kLineTabEdit);
        return nullptr;
    }
    if (CError error = changeKeyFocus(taken->fullName(), true))
        return trail(std::move(error), kLineTabFocus);
    return nullptr;
}

// --- Virtual keyboard, paste, hover -------------------------------------------------------------

CError CTextView::onVirtualKeyboardPress(CAttrList* args) {
    if (args == nullptr)
        return nullptr;
    const CString key(args->getText(CString("key")));
    if (key.isEmpty())
        return nullptr;
    const CString capsPath(args->getText(CString("caps-button")));
    CObject* button = capsPath.isEmpty() ? nullptr : resolvePath(capsPath);
    const bool caps = button != nullptr && button->getBoolAttr(CString("is-active"));

    int32_t code = 0;
    if (key == CString("OK")) {
        code = CTextWrapper::kKeyEnter;
    } else if (key == CString("Cancel")) {
        code = CTextWrapper::kKeyEscape;
    } else if (key == CString("Bkspace")) {
        code = CTextWrapper::kKeyBackspace;
    } else if (key == CString("Tab")) {
        code = CTextWrapper::kKeyTab;
    } else if (key == CString("CAPS")) {
        // CAPS flips the button's own "is-active", which is where the next press reads the state
        // from, and sends no key.
        if (button == nullptr)
            return nullptr;
        if (CError error = button->setAttr(CString("is-active"), CString(caps ? "false" : "true"), true))
            return trail(std::move(error), kLineVirtualKey);
        return nullptr;
    } else {
        // Only the first character counts. Without caps a capital is lowered: "A" is 65, plus 32
        // gives 97, "a". Digits and signs pass unchanged.
        code = int32_t(key.at(0));
        if (!caps && code >= 'A' && code <= 'Z')
            code += 'a' - 'A';
    }
    CAttrList press;
    press.setInt(CString("is-ctrl"), 0);
    press.setInt(CString("is-shift"), 0);
    press.setInt(CString("keycode"), code);
    if (CError error = runEvent(CString("key-press"), &press))
        return trail(std::move(error), kLineVirtualKey);
    return nullptr;
}

CError CTextView::onPaste() {
    if (m_wrapper == nullptr)
        return nullptr;
    // The extra empty paragraph makes sure there is one to paste into.
    m_wrapper->addParagraph(CString());
    // Everything is selected and deleted before the paste, so the clipboard replaces the whole
    // text instead of being inserted at the caret.
    m_wrapper->selectAll(false);
    m_wrapper->deleteSelection(true);
    m_wrapper->pasteFromClipboard();
    if (CError error = onTextChanged())
        return trail(std::move(error), kLinePaste);
    return nullptr;
}

CError CTextView::onMouseEnter() {
    if (CError error = setState(CString("hover"), false))
        return trail(std::move(error), kLineMouseEnterState);
    if (CError error = runCommand(CString("mouse-enter"), nullptr))
        return trail(std::move(error), kLineMouseEnterCommands);
    return nullptr;
}

} // namespace brm
