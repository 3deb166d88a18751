// CTextView: where the paragraphs come from (title, dynamic list, value list,
// own paragraph children), the rebuild from the source, the list height from
// "max-item-count", and the tab groups.
#include "UI/Text/CTextView.h"

#include "UI/Text/CTextViewSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Other/CImage.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CImageSetObject.h"

#include <cmath>

namespace brm {

namespace {

using namespace text_view_sites;

// Fills a text view's wrapper with paragraphs from one of three sources. Binding tries a dynamic
// list first, then a value list, then the view's own paragraph children, and for both kinds of
// list it listens for changes before the first rebuild. A rebuild empties the wrapper, copies the
// items in, sets the disabled state and lays the view out again. Separately, the code turns an
// item count into a height limit, and enters or removes the view's full name in a value list that
// a tab group shares under the root view.
constexpr const char* kFailTabGroupValueList =
    "@brmstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list";
constexpr const char* kTabGroupPrefix = "tab-group-value-list-";

/// The group name with every "." replaced by "--".
CString escapedGroupName(const CString& group) {
    CString out;
    for (int32_t i = 0; i < group.length(); ++i)
        out.append(group.at(i) == '.' ? CString("--") : group.mid(i, 1));
    return out;
}

} // namespace

// Keeps the text before the index findLastSeparator reports. A negative index returns the item
// whole, and index 0 gives an empty string.
CString CTextView::cutAtSeparator(const CString& item, const CString& separator) {
    const int32_t at = CValueList::findLastSeparator(item, separator);
    return at < 0 ? item : item.mid(0, at);
}

// --- Binding the source (initChilds) ---------------------------------------------------------

CError CTextView::bindTextSource() {
    const CString sourcePath(getAttr(CString("text-source")));
    CObject* sourceObject = sourcePath.isEmpty() ? nullptr : resolvePath(sourcePath);
    // An empty path, an unresolved one and an object of another type all end as null here, which
    // sends binding on to the value list lookup.
    m_dynamicList = dynamic_cast<CDynList*>(sourceObject);

    if (m_dynamicList == nullptr) {
        if (CError error = findObjectByAttr(m_valueListSource, CString("text-source"),
                                            getBoolAttr(CString("is-text-source-forced"))))
            return trail(std::move(error), kLineBindValueList);
        if (m_valueListSource != nullptr) {
            listenObject(m_valueListSource->fullName(), CString("values-changed"), CString("text-source-update"));
            if (CError error = updateFromTextSource())
                return trail(std::move(error), kLineBindValueListUpdate);
            return nullptr;
        }
        // The view's own paragraph children.
        CStringPtrArray texts;
        // These paragraphs are added directly because updateFromTextSource has no branch for them:
        // it would empty the wrapper and put nothing back.
        CValueList::setContent(this, texts);
        for (int32_t i = 0; i < texts.count(); ++i)
            m_wrapper->addParagraph(*texts[i]);
        if (CError error = handleViewAreaRelayout())
            return trail(std::move(error), kLineBindOwnParagraphs);
        return nullptr;
    }

    // Both values must be set before the updateFromTextSource call below, which passes them to
    // getSubList.
    m_dynamicListParentId = getIntAttr(CString("dynamic-list-parent-id"));
    m_dynamicListParentItem = getIntAttr(CString("dynamic-list-parent-item"));
    listenObject(sourceObject->fullName(), CString(CDynListObject::kUpdatedEvent), CString("text-source-update"));
    // The marker after items that open a sub-list; a set without the range
    // only leaves it out.
    m_dynListArrowImage = nullptr;
    if (CImage* arrow = CImageSetObject::findRange(CString("is.button"), CString("DynListArrow"), false))
        m_dynListArrowImage = arrow->layerCount() > 0 ? arrow->layer(0) : nullptr;
    if (CError error = updateFromTextSource())
        return trail(std::move(error), kLineBindDynamicListUpdate);
    return nullptr;
}

// --- The rebuild --------------------------------------------------------------------------------

CError CTextView::updateFromTextSource() {
    if (m_wrapper == nullptr)
        return nullptr;
    m_isShowingNoItemsTitle = false;
    m_wrapper->removeAllParagraphs();

    if (m_dynamicList != nullptr) {
        // The sub-list is looked up again at each rebuild, so the stored id follows the list's
        // present content.
        m_dynamicListId = m_dynamicList->getSubList(m_dynamicListParentId, m_dynamicListParentItem);
        m_dynamicList->getItems(m_dynamicListId, m_sourceItems, false);
        for (int32_t i = 0; i < m_sourceItems.count(); ++i) {
            CString text(cutAtSeparator(*m_sourceItems[i], m_separatorChar));
            // Marking comes after the cut, so the separator search sees only the item's own text.
            if (m_dynamicList->isItemNotAvailable(m_dynamicListId, i))
                markNotAvailable(text, text, false);
            m_wrapper->addParagraph(text);
        }
        // The wrapper was emptied and gets one paragraph per item, so the marked item's index is
        // also its paragraph index.
        m_wrapper->setActiveParagraph(m_dynamicList->getMarkedItem(m_dynamicListId));
    } else if (m_valueListSource != nullptr) {
        m_sourceItems.deleteAll();
        const CStringPtrArray& titles = m_valueListSource->titles();
        // A null title becomes an empty item instead of being skipped, so item indexes stay equal
        // to title indexes: with "A", null, "C", index 2 is still "C".
        for (int32_t i = 0; i < titles.count(); ++i)
            m_sourceItems.add(titles[i] != nullptr ? *titles[i] : CString());
        const int32_t single = getIntAttr(CString("text-source-single-value"));
        // A negative value shows all items; any other shows exactly one paragraph. With three
        // titles, 2 shows the last and 3 shows an empty paragraph, which still counts as content
        // below.
        if (single < 0) {
            for (int32_t i = 0; i < m_sourceItems.count(); ++i)
                m_wrapper->addParagraph(cutAtSeparator(*m_sourceItems[i], m_separatorChar));
        } else {
            m_wrapper->addParagraph(
                single < m_sourceItems.count() ? cutAtSeparator(*m_sourceItems[single], m_separatorChar) : CString());
        }
    }

    // Adds the one empty paragraph unless the view may hold none.
    m_wrapper->wrap();
    // The count can be zero only when the wrapper's allowNoParagraphs is set, since wrap()
    // otherwise adds an empty paragraph and the view stays enabled.
    if (m_wrapper->paragraphCount() > 0) {
        if (CError error = setAttrInt(CString("is-disabled"), 0, true))
            return trail(std::move(error), kLineUpdateIsDisabled);
    } else {
        if (CError error = setAttrInt(CString("is-disabled"), 1, true))
            return trail(std::move(error), kLineUpdateNoItems);
        m_wrapper->addParagraph(getAttr(CString("no-items-title")));
        // Paragraph 0 is now a title with no matching entry in m_sourceItems; the flag tells this
        // apart from a real item.
        m_isShowingNoItemsTitle = true;
    }

    // The title may have been added after the wrap() above, so layout has to run again before the
    // draw slots are updated.
    if (CError error = handleViewAreaRelayout())
        return trail(std::move(error), kLineUpdateLayout);
    updateDrawSlots();
    invalidate();
    return nullptr;
}

// --- List height --------------------------------------------------------------------------------

CError CTextView::applyMaxItemCount() {
    // A count below 1 leaves "max-text-height" as it is. Each item counts as one line, with
    // spacing only between items: 3 items, spacing 2, ascent 12 and descent 4 give 2*2 + 3*16 = 52
    // pixels, stored as 26 at scale 2. The result uses the current metrics, so a new font or
    // spacing needs another call.
    const int32_t count = getIntAttr(CString("max-item-count"));
    if (count < 1 || m_wrapper == nullptr)
        return nullptr;
    // The height of `count` items in pixels, written in attribute units: the
    // layout reads "max-text-height" as unscaled pixels.
    const double pixels =
        double(count - 1) * m_wrapper->paragraphSpacing + double(count) * (m_wrapper->ascent + m_wrapper->descent);
    if (CError error = setAttrDouble(CString("max-text-height"), pixels / uiScale(), true))
        return trail(std::move(error), kLineMaxItemCount);
    return nullptr;
}

// --- Tab groups ---------------------------------------------------------------------------------

CObject* CTextView::findTabGroupChild() const {
    // The list's name is looked up among the root view's children as a name,
    // never walked as a path.
    CViewBasePlacement* root = rootView();
    // The path is a "." followed by the name, so anything shorter than two characters holds no
    // name.
    if (root == nullptr || m_tabGroupPath.length() < 2)
        return nullptr;
    const CString name(m_tabGroupPath.mid(1));
    for (int32_t i = 0; i < root->childCount(); ++i) {
        CObject* child = root->child(i);
        if (child != nullptr && child->getAttr(CString("name")) == name)
            return child;
    }
    return nullptr;
}

// Turns m_tabGroupPath from the plain group name into the list's path, so "a.b" becomes
// ".tab-group-value-list-a--b". Run it once per assigned name: a second call would escape and
// prefix the finished path again, and add a second entry.
CError CTextView::joinTabGroup() {
    CString path(".");
    path.append(CString(kTabGroupPrefix));
    path.append(escapedGroupName(m_tabGroupPath));
    m_tabGroupPath = path;

    CObject* existing = findTabGroupChild();
    CValueList* list = dynamic_cast<CValueList*>(existing);
    // The cast gives null for a missing child as well as for one of another type; only the second
    // is an error, the first leads to creation.
    if (existing != nullptr && list == nullptr)
        return ownError(kLineJoinNotValueList, kFailTabGroupValueList);
    if (list == nullptr) {
        CViewBasePlacement* root = rootView();
        if (root == nullptr)
            return ownError(kLineJoinNotValueList, kFailTabGroupValueList);
        CObject* made = nullptr;
        const CString templateName(getAttr(CString("value-list-manual-tag")));
        // The child is created under the name without its leading dot, the same form
        // findTabGroupChild compares, so the next view to join finds this list.
        if (CError error = root->createChild(made, templateName, m_tabGroupPath.mid(1), false))
            return trail(std::move(error), kLineJoinCreate);
        list = dynamic_cast<CValueList*>(made);
        if (list == nullptr) {
            // Nothing else may take the group's name.
            if (made != nullptr)
                CObject::releaseTree(made);
            return ownError(kLineJoinNotValueList, kFailTabGroupValueList);
        }
    }

    CStringPtrArray entries;
    const CStringPtrArray& titles = list->titles();
    for (int32_t i = 0; i < titles.count(); ++i)
        entries.add(titles[i] != nullptr ? *titles[i] : CString());
    // Appending at the end keeps the entries in the order the views joined.
    entries.add(fullName());
    if (CError error = list->setValues(entries))
        return trail(std::move(error), kLineJoinSetValues);
    return nullptr;
}

// Needs the path joinTabGroup built, and the same full name the view had then. The list itself
// stays under the root even when its last entry goes, ready for a later join.
void CTextView::leaveTabGroup() {
    auto* list = dynamic_cast<CValueList*>(findTabGroupChild());
    if (list == nullptr)
        return;
    CStringPtrArray entries;
    const CStringPtrArray& titles = list->titles();
    bool removed = false;
    for (int32_t i = 0; i < titles.count(); ++i) {
        const CString entry(titles[i] != nullptr ? *titles[i] : CString());
        // Only the first match is dropped, so a name entered twice remains once.
        if (!removed && entry == fullName()) {
            removed = true;
            continue;
        }
        entries.add(entry);
    }
    // The list is rewritten (and announces it) even when the view was not in it.
    if (CError error = list->setValues(entries)) {
        // Nothing is returned from here, so the error is released at once and the caller does not
        // learn of it.
        CErrorPtr(trail(std::move(error), kLineLeaveSetValues)).reset();
    }
}

} // namespace brm
