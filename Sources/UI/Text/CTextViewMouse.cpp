// CTextView: the pointer side: hover and the window's auto-click delay,
// presses that start in-place edits, releases that select a paragraph and
// report it (result target, index attribute, "popup-result" to the receiver
// named through the redirect attribute), sub-list pop-ups of dynamically
// listed views, the click-to-edit timer, right-button selection, the wheel,
// auto-click, "copy" and the caret blink.
//
// A "popup-result" or "close-window" sent here may close the window that
// holds the view; windows close through the window closer's queue after the
// event has returned, so the view is still there for the rest of a handler.
#include "UI/Text/CTextView.h"

#include "UI/Text/CTextViewSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "UI/Lists/CDynList.h"
#include "UI/Area/CViewArea.h"

namespace brm {

namespace {

using namespace text_view_sites;

// Missing arguments read as 0, so handlers can be run without an argument list.
double argDouble(const CAttrList* args, const char* name) {
    return args != nullptr ? args->getDouble(CString(name)) : 0.0;
}

bool argBool(const CAttrList* args, const char* name) { return args != nullptr && args->getBool(CString(name)); }

} // namespace

// Wraps first so that the paragraph count is current, then resets a hover beyond the end to -1 in
// the wrapper itself. Code that compares or indexes with the hover goes through here and not to
// the field.
int32_t CTextView::currentHoveredParagraph() {
    if (m_wrapper == nullptr)
        return -1;
    m_wrapper->wrap();
    if (m_wrapper->hoveredParagraph >= m_wrapper->paragraphCount())
        m_wrapper->hoveredParagraph = -1;
    return m_wrapper->hoveredParagraph;
}

CError CTextView::onMouseMove(CAttrList* args) {
    if (m_wrapper != nullptr) {
        const double x = argDouble(args, "x");
        const double y = argDouble(args, "y");
        // Has to be read before the wrapper handles the move, which may replace it.
        const int32_t before = currentHoveredParagraph();
        m_wrapper->onMouseMove(x, y, argBool(args, "is-button-l"));
        // The auto-click delay starts over only when the pointer reaches another paragraph; moves
        // within one paragraph let it run on.
        if (currentHoveredParagraph() != before) {
            if (CObject* window = findWindowObject()) {
                if (CError error = window->runEventNoArgs(CString("reset-auto-click")))
                    return trail(std::move(error), kLineMouseMoveReset);
            }
        }
    }
    if (CError error = runCommand(CString("mouse-move"), args))
        return trail(std::move(error), kLineMouseMoveCommands);
    return nullptr;
}

CError CTextView::onMousePress(CAttrList* args) {
    if (m_wrapper != nullptr) {
        const bool isDouble = argBool(args, "is-double-click");
        const double x = argDouble(args, "x");
        const double y = argDouble(args, "y");
        // Only a read-only view starts an edit box from a press; in an editable view the press
        // goes straight to the wrapper. With single-click editing on, a double press falls through
        // to the second branch, which also requires an active paragraph under the pointer.
        if (m_wrapper->isReadOnly) {
            if (m_isEditboxOnSingleclick && !isDouble) {
                if (CError error = beginEditParagraph(0, true))
                    return trail(std::move(error), kLineMousePressEdit);
            } else if (isDouble && !m_wrapper->isInactiveAt(x, y)) {
                if (m_isEditboxOnDblclick) {
                    if (CError error = beginEditParagraph(0, true))
                        return trail(std::move(error), kLineMousePressEdit);
                } else {
                    // The release that ends this double press would otherwise count as a click on
                    // the selected paragraph and start the click-to-edit timer. onMouseRelease
                    // uses the flag up.
                    m_isClickEditSuppressed = true;
                    if (CError error = notify(CString("paragraph-dbl-clicked")))
                        return trail(std::move(error), kLineMousePressNotify);
                }
            }
        }
        m_wrapper->onMousePress(x, y, isDouble);
    }
    if (CError error = runCommand(CString("mouse-press"), args))
        return trail(std::move(error), kLineMousePressCommands);
    return nullptr;
}

// "popup-result" to the receiver: the selected item's arguments (of a
// dynamic list), "list-id", "index" and the full item text.
CError CTextView::sendPopupResult(CObject* receiver, int32_t selected) {
    // The receiver gets one flat argument list that lives only for the duration of the event call.
    // An error in fetching the item's arguments ends the method before anything is sent.
    CAttrList result;
    if (m_dynamicList != nullptr) {
        CAttrList itemArgs;
        if (CError error = m_dynamicList->getItemArgs(m_dynamicListId, selected, itemArgs))
            return trail(std::move(error), kLineReleaseItemArgs);
        for (auto it = itemArgs.begin(); !it.atEnd(); it.next())
            result.setFromString(it->key, CAttr::getString(it->value));
    }
    // These are set after the item's own arguments, so an item argument named "list-id", "index"
    // or "text" gives way to them. Without a dynamic list the id is -1.
    result.setInt(CString("list-id"), m_dynamicList != nullptr ? m_dynamicListId : -1);
    result.setInt(CString("index"), selected);
    // The full item (before the separator cut) as a text value.
    const CString text(selected >= 0 && selected < m_sourceItems.count() && m_sourceItems[selected] != nullptr
                           ? *m_sourceItems[selected]
                           : m_wrapper->getParagraph(selected).source);
    // An index without a stored source item, such as -1, falls back to the source of the wrapper's
    // paragraph.
    result.setText(CString("text"), text);
    if (CError error = receiver->runEvent(CString("popup-result"), &result))
        return trail(std::move(error), kLineReleaseResult);
    return nullptr;
}

// Compares the selection before and after the wrapper handles the release. A change is reported to
// the result target or opens a sub-list; an unchanged selection may be a repeated click, which can
// close the window or start the click-to-edit timer. onMouseReleaseR runs the same path.
CError CTextView::onMouseRelease(CAttrList* args) {
    if (m_wrapper == nullptr)
        return nullptr;
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    // No line, a separator or a disabled paragraph: nothing at all.
    if (m_wrapper->isInactiveAt(x, y))
        return nullptr;

    // Saved first because the wrapper's release handler may change the selection.
    const int32_t old = m_wrapper->selectedParagraph;
    m_wrapper->onMouseRelease(x, y);
    const int32_t selected = m_wrapper->selectedParagraph;
    bool isReclick = false;
    if (selected == old) {
        const int32_t hovered = currentHoveredParagraph();
        // A repeated click needs a selection and an enabled paragraph under the pointer, so a
        // release that merely left the selection alone does not count.
        isReclick = selected != -1 && hovered != -1 && !m_wrapper->getParagraph(hovered).isDisabled;
    } else {
        if (CError error = notify(CString("selected-paragraph-changed")))
            return trail(std::move(error), kLineReleaseNotify);
        const CString targetPath(getAttr(CString("result-target")));
        CObject* target = targetPath.isEmpty() ? nullptr : resolvePath(targetPath);
        bool opened = false;
        if (CError error = openPopup(selected, opened))
            return trail(std::move(error), kLineReleasePopup);
        // When a sub-list opened, the choice is not final yet, so the target gets neither the
        // index nor a result from this release.
        if (!opened && target != nullptr) {
            const CString indexAttr(getAttr(CString("result-target-index-attr")));
            if (!indexAttr.isEmpty()) {
                // The index is stored before "popup-result" is sent, so a receiver that looks at
                // the target already finds the new value.
                if (CError error = target->setAttrInt(indexAttr, selected, true))
                    return trail(std::move(error), kLineReleaseIndexAttr);
            }
            const CString redirectAttr(getAttr(CString("result-target-redirect-attr")));
            // The lookup takes two steps: the view's attribute names an attribute of the target,
            // and that one holds the receiver's path. With "original-opener" as the redirect, the
            // result goes to the object named in the target's "original-opener".
            const CString receiverPath(redirectAttr.isEmpty() ? CString() : target->getAttr(redirectAttr));
            if (CObject* receiver = receiverPath.isEmpty() ? nullptr : resolvePath(receiverPath))
                if (CError error = sendPopupResult(receiver, selected))
                    return error;
        }
    }

    if (isReclick && getBoolAttr(CString("is-selected-paragraph-click-cancels"))) {
        // An item with a sub-list keeps the window open on a repeated click; -1 means that it has
        // none.
        const bool opensList = m_dynamicList != nullptr && m_dynamicList->getSubList(m_dynamicListId, selected) != -1;
        if (!opensList) {
            if (CError error = runEventNoArgs(CString("close-window")))
                return trail(std::move(error), kLineReleaseClose);
        }
    }

    // A timer still waiting from an earlier click is dropped on each release that gets this far.
    // Listening ends first, while the timer's name can still be read, and the cleared pointer
    // keeps the next release from touching it again.
    if (m_editBoxTimer != nullptr) {
        unlistenObject(m_editBoxTimer->fullName(), CString("tick"));
        m_editBoxTimer->requestRelease();
        m_editBoxTimer = nullptr;
    }
    // The flag holds for one release only, so the next single click can start the timer again.
    if (m_isClickEditSuppressed) {
        m_isClickEditSuppressed = false;
    } else if (isReclick && m_isEditboxOnClick) {
        CString tag(getAttr(CString("timer-tag")));
        if (tag.isEmpty())
            tag = CString("core:timer");
        CAttrList timerArgs;
        // Editing waits for the tick instead of starting at once. A second release within the
        // delay drops this timer, and after a double press that set the flag no new one is
        // started.
        timerArgs.getOrAdd(CString("interval")).setDouble(kClickEditDelay);
        CObject* timer = nullptr;
        CError error = createChild(timer, tag, CString("editbox-timer"), false, nullptr, &timerArgs);
        if (error != nullptr) {
            // createChild can report an error and still hand back a child. It is released here,
            // and m_editBoxTimer is assigned only after success.
            if (timer != nullptr)
                timer->requestRelease();
            return trail(std::move(error), kLineReleaseTimer);
        }
        m_editBoxTimer = timer;
        listenObject(timer->fullName(), CString("tick"), CString("editbox-timer"));
    }
    if (CError error = runCommand(CString("mouse-release"), args))
        return trail(std::move(error), kLineReleaseCommands);
    return nullptr;
}

// With "is-right-click-selects" the whole left release runs first, including its "mouse-release"
// command, and "mouse-release-r" follows. An error in the first part skips the second.
CError CTextView::onMouseReleaseR(CAttrList* args) {
    if (getBoolAttr(CString("is-right-click-selects"))) {
        if (CError error = onMouseRelease(args))
            return trail(std::move(error), kLineReleaseR);
    }
    if (CError error = runCommand(CString("mouse-release-r"), args))
        return trail(std::move(error), kLineReleaseRCommands);
    return nullptr;
}

CError CTextView::onMouseWheel(CAttrList* args) {
    if (!isScrollable() || stage() < 3 || area() == nullptr)
        return nullptr;
    if (CError error = forwardMouseWheel(args))
        return trail(std::move(error), kLineWheelForward);
    // The layout is brought up to date right away, so that the pointer position and the rectangle
    // read below belong to the scrolled text.
    if (CError error = CViewArea::update(area()))
        return trail(std::move(error), kLineWheelLayout);
    // The hover follows the text that scrolled under the pointer.
    CViewPoint point;
    getMousePosition(point, false);
    const CAreaRect& total = area()->totalRect();
    // The right and bottom edges are exclusive: in an area 100 pixels wide, x = 99.5 is inside and
    // x = 100 is not.
    if (m_wrapper != nullptr && point.x >= 0.0 && point.y >= 0.0 && point.x < total.width && point.y < total.height)
        m_wrapper->onMouseMove(point.x, point.y, false);
    return nullptr;
}

// Selects as a release would, but a changed selection only opens the item's sub-list. Nothing goes
// to the result target, no notification is sent and no timer starts.
CError CTextView::onAutoClick(CAttrList* args) {
    if (m_wrapper == nullptr)
        return nullptr;
    const int32_t old = m_wrapper->selectedParagraph;
    m_wrapper->onMouseRelease(argDouble(args, "x"), argDouble(args, "y"));
    if (m_wrapper->selectedParagraph != old) {
        bool opened = false;
        if (CError error = openPopup(m_wrapper->selectedParagraph, opened))
            return trail(std::move(error), kLineAutoClickPopup);
    }
    return nullptr;
}

// Opens the sub-list of the selected item beside its row and tells the caller through "opened"
// whether there was one. Both callers pass the wrapper's selected paragraph, which is why the
// sub-list test and the arguments agree on the item.
CError CTextView::openPopup(int32_t paragraph, bool& opened) {
    opened = false;
    if (m_dynamicList == nullptr || m_wrapper == nullptr)
        return nullptr;
    // Run without arguments and before the sub-list test, so a pop-up left from the previous item
    // is dealt with even when the new item has no sub-list.
    if (CError error = runEventNoArgs(CString("popup-toggle")))
        return trail(std::move(error), kLineOpenPopupClose);
    if (m_dynamicList->getSubList(m_dynamicListId, m_wrapper->selectedParagraph) == -1)
        return nullptr;
    opened = true;
    CAttrList args;
    args.setText(CString("popup-tag"), CString("ui:window-app-popup-list"));
    args.setInt(CString("is-popup-window"), 0);
    args.setInt(CString("is-same-width"), 0);
    args.setText(CString("original-opener"), CString("{original-opener}"));
    // The list id and the item index together tell the new window which sub-list to show.
    args.setInt(CString("popup-dynamic-list-parent-id"), m_dynamicListId);
    args.setInt(CString("popup-dynamic-list-parent-item"), paragraph);
    args.setText(CString("popup-inner-border"), CString("LR6"));
    args.setText(CString("popup-result-target-redirect-attr"), CString("original-opener"));
    args.setText(CString("popup-text-alignment"), CString("left"));
    args.setInt(CString("shift-x"), -5);
    // The paragraph's y is in pixels and the shift in interface units: a row at 60 pixels with a
    // scale of 2 gives 30, level with the item.
    args.getOrAdd(CString("shift-y")).setDouble(m_wrapper->getParagraph(paragraph).y / uiScale());
    args.setText(CString("window-alignment"), CString("right"));
    if (CError error = runEvent(CString("popup-toggle"), &args))
        return trail(std::move(error), kLineOpenPopupOpen);
    return nullptr;
}

// Copies the whole text whatever was selected before. The order matters, since the clipboard call
// works on the selection; collapsing it afterwards means that an earlier partial selection is not
// restored.
CError CTextView::onCopy() {
    if (m_wrapper != nullptr) {
        m_wrapper->selectAll(false);
        m_wrapper->copyToClipboard();
        m_wrapper->collapseSelection(true);
    }
    return nullptr;
}

// Each timer event is one blink step; the wrapper holds the caret's state, and without a wrapper
// nothing happens.
CError CTextView::onCursorTimer() {
    if (m_wrapper != nullptr)
        m_wrapper->blinkCaret();
    return nullptr;
}

} // namespace brm
