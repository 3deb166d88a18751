/*
 * Builds one child view per array element and keeps its title, value and value text in step with a
 * title list, a value list and UI parameters. The number of items comes from the title list, the
 * count parameter or "object-count", and changeObjectCount() hides and releases surplus views or
 * creates missing ones. Value updates meet in refreshObjectValues(), while a pop-up choice goes
 * the other way through handlePopupResult() into the attribute or the values parameter. Attribute
 * writes and creations can run handlers that change the array, so slots may be null and loops read
 * lists and items again.
 */
#include "UI/Controls/CControlArray.h"

#include "UI/Controls/CControlArraySites.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Lists/CDynList.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewHandlerEntries.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace brm {

namespace {

using namespace control_array_sites;

using viewentries::addAttr;
using viewentries::addEvent;

constexpr const char* kNoTag = "@brmstr_CControlArray_init_NoTag Object tag not defined.";
constexpr const char* kNotView = "@brmstr_CControlArray_changeObjectCount_NotView Object is not a view.";
// Shown when a title or value text is missing. refreshObjectValues() also compares against it to
// choose the error state, so a list entry whose text is exactly "?" counts as unknown.
constexpr const char* kUnknownTitle = "?";

const CString& errorState() {
    // Built on first use and shared afterwards, so it does not depend on the start-up order of
    // other static objects.
    static const CString name("error");
    return name;
}

CString intText(int32_t value) {
    CString text;
    text.setInt(value);
    return text;
}

} // namespace

// --- Class record ----------------------------------------------------------------------------

CObject* CControlArray::create(CObjectClassRecord* record) { return createObjectOf<CControlArray>(record); }

void CControlArray::registerEvents(CObjectClassRecord* record) {
    using V = CControlArray;
    CView::registerEvents(record);
    addAttr(record, "element", &viewentries::attr<V, &V::onElement, kLineHandlerElement>);
    addAttr(record, "selected-object", &viewentries::attr<V, &V::onSelectedObject, kLineHandlerSelectedObject>);
    addEvent(record, "object-title-list-update",
             &viewentries::event<V, &V::onObjectTitleListUpdate, kLineHandlerTitleListUpdate>);
    addEvent(record, "object-value-list-update",
             &viewentries::event<V, &V::onObjectValueListUpdate, kLineHandlerValueListUpdate>);
    addEvent(record, "set-object-value-by-string",
             &viewentries::eventWithArgs<V, &V::onSetObjectValueByString, kLineHandlerSetValueByString>);
    addEvent(record, "toggle-default-value",
             &viewentries::eventWithArgs<V, &V::onToggleDefaultValue, kLineHandlerToggleDefault>);
}

bool CControlArray::provideCreator() {
    return CFactoryTable::provide(kTag, &CControlArray::create, &CControlArray::registerEvents);
}

CControlArray::~CControlArray() = default;

// Adds this control's site and full name to an error on its way up, so nested calls leave one
// entry per level.
CError CControlArray::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle ------------------------------------------------------------------------------

CError CControlArray::init() {
    if (CError error = CView::init())
        return trail(std::move(error), kLineInit);
    m_interfaceClient.init(this, CString("interface-client"));
    // The undo group is bound only if the client resolves at this point. handlePopupResult() uses
    // the group for combined changes.
    if (CAudioInterfaceClient* client = m_interfaceClient.getOrNull())
        m_undoGroup.init(client);
    m_isAttrMode = getBoolAttr(CString("is-attr-mode"));
    m_isDisableValuesUpdate = getBoolAttr(CString("is-disable-values-update"));
    m_isIgnoreInactiveValues = getBoolAttr(CString("is-ignore-inactive-values"));
    m_isUniqueValuesOnly = getBoolAttr(CString("is-unique-values-only"));
    m_valueSeparator = getAttr(CString("value-separator-char"));
    m_objectTag = getAttr(CString("object-tag"));
    // The tag names the class that grow() creates for each item, so without it the array could not
    // make any.
    if (m_objectTag.isEmpty())
        return makeError(nullptr, kReportedPath, kLineInitNoTag, fullName(), CString(kNoTag));
    return nullptr;
}

CError CControlArray::initChilds() {
    if (CError error = CView::initChilds())
        return trail(std::move(error), kLineInitChilds);
    m_titleList.init(this, CString("object-title-list"));
    // Adding the relayed event resolves the link.
    m_titleList.addListenedEvent(CString("values-changed"), CString("object-title-list-update"));
    // A title list takes precedence over "object-count": five titles make five items.
    if (CValueList* titles = m_titleList.getOrNull()) {
        if (CError error = changeObjectCount(titles->values().count()))
            return trail(std::move(error), kLineInitChildsCount);
    } else if (m_countParam == nullptr) {
        // The count waits for the count parameter's first update when there
        // is one; "object-count" -1 leaves it alone.
        const int32_t count = getIntAttr(CString("object-count"));
        if (count != -1) {
            if (CError error = changeObjectCount(count))
                return trail(std::move(error), kLineInitChildsCount);
        }
    }
    // Sent last, so listeners find the first items already built, unless the count is still
    // awaited.
    if (CError error = notify(CString("control-array-ready")))
        return trail(std::move(error), kLineInitChildsReady);
    return nullptr;
}

// A matching slot is set to null rather than removed, because an item's position is also its
// element index and the others must keep theirs. Loops over m_items therefore have to test for
// null. The base class is called last, after the pointers are cleared.
void CControlArray::beforeRemoveChild(CObject* child) {
    // Items and UI parameters are not owned: one that leaves on its own
    // (a deferred release) must not be read afterwards.
    for (int32_t i = 0; i < m_items.count(); ++i)
        if (static_cast<CObject*>(m_items[i]) == child)
            m_items[i] = nullptr;
    for (CUIParam** param : {&m_countParam, &m_selectedObjectParam, &m_valuesParam})
        if (static_cast<CObject*>(*param) == child)
            *param = nullptr;
    CView::beforeRemoveChild(child);
}

// --- Items -----------------------------------------------------------------------------------

CString CControlArray::cleanTitle(const CString& text, const CString& separator) {
    CString title;
    markNotAvailable(title, text, true);
    const int32_t n = separator.length();
    // An empty separator would match everywhere and cut the whole text, so it means no cutting.
    if (n == 0 || title.length() < n)
        return title;
    // Searches from the end, so the cut is made at the last separator: "a/b/c" with "/" becomes
    // "a/b". Starting at length - n keeps start + k inside the title.
    for (int32_t start = title.length() - n; start >= 0; --start) {
        int32_t k = 0;
        while (k < n && title.at(start + k) == separator.at(k))
            ++k;
        if (k == n)
            return title.mid(0, start);
    }
    return title;
}

CView* CControlArray::stateTargetOf(CView* item) const {
    // An item may name another view to carry its error state. If the path is empty, does not
    // resolve or leads to something other than a view, the item itself is used, so the result is
    // not null for a valid item.
    const CString& path = item->getAttr(CString("object-state-path"));
    if (!path.isEmpty())
        if (auto* view = dynamic_cast<CView*>(item->resolvePath(path)))
            return view;
    return item;
}

void CControlArray::valueTexts(CStringPtrArray& out, bool fill) {
    // Emptied first, so callers can reuse one array in a loop. Without a value list it stays
    // empty, and each index then falls outside it.
    out.deleteAll();
    if (CDynListObject* list = m_valueList.getOrNull())
        list->getItems(0, out, fill);
}

CError CControlArray::bindValueList() {
    // Cheap to call again: a link that already resolves is left alone. Success does not promise a
    // list, so callers still test m_valueList afterwards.
    if (m_valueList.getOrNull() != nullptr)
        return nullptr;
    if (CError error = CDynListValueList::bindList(this, m_valueList, CString("object-value-list"),
                                                   CString("object-value-list-update")))
        return trail(std::move(error), kLineBindValueList);
    return nullptr;
}

// Gives the value an item shows. In attribute mode it is the same "object-value" for each index;
// otherwise it is the element's distance from the parameter's minimum, so a value of 7 with a
// minimum of 5 gives 2. A value list then turns that distance into the position of the entry
// holding it. Without a values parameter the result is -1, which callers show as unknown.
int32_t CControlArray::computeObjectValue(int32_t index) {
    if (m_isAttrMode)
        return getIntAttr(CString("object-value"));
    if (m_valuesParam == nullptr)
        return -1;
    double record[CUIParam::kRecordSize] = {};
    m_valuesParam->getPlainValue(record, index, -1);
    // Subtracted in 64 bits because two 32-bit numbers far apart can overflow; the result is then
    // limited to the 32-bit range.
    const int64_t difference = int64_t(doubleToInt(record[0])) - int64_t(doubleToInt(m_valuesParam->getMinValue(0)));
    int32_t value = difference > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
                    : difference < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                                       : int32_t(difference);
    if (CDynListObject* list = m_valueList.getOrNull())
        value = list->findItemByValue(0, value);
    return value;
}

CError CControlArray::changeObjectCount(int32_t count) {
    // The requested count may come straight from a parameter or attribute, so it is limited to 0
    // through kMaxItems before any slot is made.
    if (count < 0)
        count = 0;
    if (count > kMaxItems) {
        CString line("Control array item count cut to ");
        line.append(intText(kMaxItems));
        line.append(CString(" from "));
        line.append(intText(count));
        line.append(CString(" // "));
        line.append(fullName());
        debugLog(line);
        count = kMaxItems;
    }
    const int32_t current = m_items.count();
    // An unchanged count ends here and costs no new layout.
    if (count == current)
        return nullptr;
    // Both helpers have already added their own site to the error, so it is passed on as it is.
    // The layout is queued only after success.
    if (CError error = count < current ? shrink(count) : grow(count))
        return error;
    queueRelayout();
    return nullptr;
}

CError CControlArray::shrink(int32_t count) {
    const CString hidden("is-hidden");
    for (int32_t i = count; i < m_items.count(); ++i) {
        CView* item = m_items[i];
        if (item == nullptr)
            continue;
        // Hidden before the release is requested, since the release may come later and the view
        // must not show until then.
        if (CError error = item->setAttrInt(hidden, 1, true))
            return trail(std::move(error), kLineShrinkHide);
        // The item stays in the tree, hidden, until the release arrives.
        item->requestRelease();
    }
    // The slots go at once, so later loops no longer reach the views that are waiting for release.
    m_items.setCount(count);
    return nullptr;
}

CError CControlArray::grow(int32_t count) {
    const int32_t first = m_items.count();
    // The new slots exist, as null, before any item is created. Handlers run by a creation can
    // then walk m_items and skip the unfinished ones.
    m_items.setCount(count);
    for (int32_t i = first; i < count; ++i)
        m_items[i] = nullptr;

    if (CError error = bindValueList()) {
        // Back to the old size, so a later call with the same count tries again instead of finding
        // nothing to do.
        m_items.setCount(first);
        return trail(std::move(error), kLineGrowBind);
    }
    CStringPtrArray texts;
    // The value texts are read once for the whole batch, unlike the titles.
    valueTexts(texts, true);
    CString listName;
    if (CDynListObject* list = m_valueList.getOrNull())
        listName = list->fullName();

    for (int32_t i = first; i < count; ++i) {
        // The title list is read for every item: a handler run by a creation
        // may have changed it.
        CValueList* titles = m_titleList.getOrNull();
        const int32_t v = computeObjectValue(i);
        // A value of -1 (no parameter) or one past the last text has no title. The item then shows
        // "?" and gets the error state below.
        const bool hasValueTitle = v >= 0 && v < texts.count();

        CAttrList attributes;
        // The attributes are given at creation, so the item has its index, title and value from
        // the start. The first item gets index 0 and "object-index-incr" 1.
        attributes.setInt(CString("object-index"), i);
        attributes.setInt(CString("object-index-incr"), i + 1);
        attributes.setText(CString("object-title"), titles != nullptr && i < titles->values().count()
                                                        ? *titles->values()[i]
                                                        : CString(kUnknownTitle));
        attributes.setInt(CString("object-value"), v);
        attributes.setText(CString("object-value-title"), hasValueTitle ? *texts[v] : CString(kUnknownTitle));
        if (!listName.isEmpty())
            attributes.setText(CString("object-value-list"), listName);

        // Names follow the index: object0, object1 and so on.
        CString name("object");
        name.append(intText(i));
        CObject* made = nullptr;
        // Titles carry channel and group labels: stored as written, never
        // expanded as references.
        if (CError error = createChildLiteral(made, m_objectTag, name, true, &attributes)) {
            // Only the items made stay.
            m_items.setCount(i);
            // A failed creation can still hand back an object, which has no slot in m_items and is
            // released here.
            if (made != nullptr)
                CObject::releaseTree(made);
            return trail(std::move(error), kLineGrowCreate);
        }
        auto* item = dynamic_cast<CView*>(made);
        if (item == nullptr) {
            // The object was created but is not a view. The count is cut to the items already
            // made, and the stray object is released, before the error is returned.
            m_items.setCount(i);
            CObject::releaseTree(made);
            return makeError(nullptr, kReportedPath, kLineGrowNotView, fullName(), CString(kNotView));
        }
        // From here on the item belongs to the array, so an error while setting its state leaves
        // it in place.
        m_items[i] = item;
        if (!hasValueTitle) {
            if (CError stateError = stateTargetOf(item)->setState(errorState(), true))
                return trail(std::move(stateError), kLineGrowState);
        }
    }
    return nullptr;
}

void CControlArray::queueRelayout() {
    CViewArea* own = area();
    // Without an area there is no layout to update.
    if (own == nullptr)
        return;
    own->setForcedReport(true);
    CViewArea::queueUpdate(own->graph(), own);
}

// --- Handlers --------------------------------------------------------------------------------

CError CControlArray::onElement(CAttrValue* value) {
    // Selects which set of remembered values onToggleDefaultValue() works on. A missing value
    // means 0.
    m_element = value != nullptr ? value->getInt() : 0;
    return nullptr;
}

CError CControlArray::onSelectedObject(CAttrValue* value) {
    // Once a selected-object parameter is registered it alone sets the selection, and the
    // attribute is ignored.
    if (m_selectedObjectParam != nullptr)
        return nullptr;
    m_selectedObject = value != nullptr ? value->getInt() : 0;
    return nullptr;
}

CError CControlArray::onObjectTitleListUpdate() {
    if (m_titleList.getOrNull() == nullptr)
        return nullptr;
    // The count comes first, so that the loop below runs over the final set of items. New ones
    // already have their titles; the older ones get theirs here.
    if (CError error = changeObjectCount(m_titleList.getOrNull()->values().count()))
        return trail(std::move(error), kLineTitleListCount);
    const CString name("object-title");
    for (int32_t i = 0; i < m_items.count(); ++i) {
        // Read again for each item, because setting a title can run handlers that change or remove
        // the list.
        CValueList* titles = m_titleList.getOrNull();
        CView* item = m_items[i];
        if (item == nullptr)
            continue;
        const CString title(titles != nullptr && i < titles->values().count() ? *titles->values()[i]
                                                                              : CString(kUnknownTitle));
        // Stored literally, as in grow(), so that a title is not expanded as a reference.
        if (CError error = item->setAttrLiteral(name, title, true))
            return trail(std::move(error), kLineTitleListTitle);
    }
    return nullptr;
}

CError CControlArray::refreshObjectValues() {
    // Updates can arrive before the control is built; there is nothing to refresh until then.
    if (stage() < kStageBuilt)
        return nullptr;
    if (CError error = bindValueList())
        return trail(std::move(error), kLineRefreshBind);
    // With this option an inactive or missing values parameter leaves the items showing what they
    // had.
    if (m_isIgnoreInactiveValues && (m_valuesParam == nullptr || !m_valuesParam->refreshActivity()))
        return nullptr;
    const CString valueName("object-value");
    const CString titleName("object-value-title");
    CStringPtrArray texts;
    for (int32_t i = 0; i < m_items.count(); ++i) {
        CView* item = m_items[i];
        if (item == nullptr)
            continue;
        const int32_t v = computeObjectValue(i);
        // This write may run handlers that release items or change the value list. The texts are
        // therefore read afterwards, and the slot is checked before the item is used again.
        if (CError error = item->setAttrInt(valueName, v, true))
            return trail(std::move(error), kLineRefreshValue);
        CString title(kUnknownTitle);
        if (m_valueList.getOrNull() != nullptr) {
            valueTexts(texts, true);
            if (v >= 0 && v < texts.count())
                title = cleanTitle(*texts[v], m_valueSeparator);
        }
        if (i >= m_items.count() || m_items[i] != item)
            continue; // released by a handler meanwhile
        CView* target = stateTargetOf(item);
        const bool unknown = title == CString(kUnknownTitle);
        // Set or cleared on each refresh, so an item that was unknown loses its error look once
        // its value has a text again.
        if (CError error = unknown ? target->setState(errorState(), false) : target->unsetState(errorState(), false))
            return trail(std::move(error), kLineRefreshState);
        if (CError error = item->setAttrLiteral(titleName, title, true))
            return trail(std::move(error), kLineRefreshTitle);
    }
    return nullptr;
}

CError CControlArray::onObjectValueListUpdate() {
    CError error = nullptr;
    // In attribute mode the values come from this control, so the refresh is called directly;
    // otherwise the list change is handled like an update of the values parameter.
    if (m_isAttrMode)
        error = refreshObjectValues();
    else if (m_valuesParam != nullptr)
        error = onHandleUIParam(m_valuesParam, 0, 0);
    return error ? trail(std::move(error), kLineValueListUpdate) : nullptr;
}

CError CControlArray::onSetObjectValueByString(CAttrList* args) {
    const CString wanted(args != nullptr ? args->getText(CString("string")) : CString::empty());
    if (m_valueList.getOrNull() == nullptr) {
        if (CError error = bindValueList())
            return trail(std::move(error), kLineSetByStringBind);
        // Binding can succeed without finding a list, and then there are no texts to search.
        if (m_valueList.getOrNull() == nullptr)
            return nullptr;
    }
    CStringPtrArray texts;
    valueTexts(texts, false);
    int32_t found = -1;
    // The first match wins when texts repeat. With no match "object-value" keeps its old number,
    // but the items are still refreshed.
    for (int32_t k = 0; k < texts.count() && found < 0; ++k)
        if (*texts[k] == wanted)
            found = k;
    if (found >= 0) {
        if (CError error = setAttrInt(CString("object-value"), found, true))
            return trail(std::move(error), kLineSetByStringValue);
    }
    if (CError error = refreshObjectValues())
        return trail(std::move(error), kLineSetByStringRefresh);
    return nullptr;
}

// Turns a pop-up choice into a stored value. In attribute mode the choice goes into "object-value"
// and the "popup-result" command is run; a values parameter, if there is one, is then written too.
// The source view's "object-index" tells which element was meant.
CError CControlArray::handlePopupResult(CAttrList* args) {
    CAttrList empty;
    // A reference, so the results added below land in the caller's list when there is one; the
    // local list only covers a null argument.
    CAttrList& a = args != nullptr ? *args : empty;
    const bool combine = a.getBool(CString("combine-changes"));

    // Element 0 is assumed when no source is named or its path does not resolve. A source with a
    // negative index is rejected.
    int32_t element = 0;
    const CString& source = a.getText(CString("source"));
    if (CObject* sourceObject = source.isEmpty() ? nullptr : resolvePath(source)) {
        element = sourceObject->getIntAttr(CString("object-index"));
        if (element < 0)
            return nullptr;
    }

    // The chosen entry, then the value the list attached to it. Without a
    // value list the entry stands for itself.
    int32_t chosen = a.getInt(CString("index"));
    if (CDynListObject* list = m_valueList.getOrNull()) {
        const int32_t value = list->getItemValue(0, chosen);
        // -1 means that the entry has no attached value and its index is kept. Choosing entry 3
        // with an attached value of 10 gives 10.
        if (value != -1)
            chosen = value;
    }

    if (m_isAttrMode) {
        if (CError error = setAttrInt(CString("object-value"), chosen, true))
            return trail(std::move(error), kLinePopupValue);
        // The items are refreshed before the command below runs, so the command finds them showing
        // the new value.
        if (CError error = refreshObjectValues())
            return trail(std::move(error), kLinePopupRefresh);
        CStringPtrArray texts;
        valueTexts(texts, false);
        a.setInt(CString("object-value"), chosen);
        a.setFromString(CString("object-value-string"),
                        chosen >= 0 && chosen < texts.count() ? *texts[chosen] : CString::empty());
        if (CError error = runCommand(CString("popup-result"), &a))
            return trail(std::move(error), kLinePopupCommands);
    }

    // A source outside the items names no element of the array.
    if (m_valuesParam == nullptr || m_isDisableValuesUpdate || element >= m_items.count())
        return nullptr;
    // Reverses the subtraction in computeObjectValue(): with a minimum of 5, a choice of 2 writes
    // 7. Adding as doubles avoids integer overflow.
    const double value = double(chosen) + double(doubleToInt(m_valuesParam->getMinValue(0)));
    // The two ways of recording a change must be closed as they were opened: the undo group by
    // commit(), a plain change by endChange(). All writes below fall between the two.
    if (combine) {
        m_undoGroup.commitPlain();
        m_undoGroup.addParam(m_valuesParam);
    } else {
        m_valuesParam->beginChange(false, -1, nullptr, 0);
    }
    const double record[CUIParam::kRecordSize] = {value, 0.0, 0.0, 0.0};
    m_valuesParam->setPlainValue(element, record, -1);
    // No two items may hold the same value: if element 1 is set to 4 while element 3 already has
    // 4, element 3 goes to 0. This happens inside the same change as the main write.
    if (m_isUniqueValuesOnly) {
        const double zero[CUIParam::kRecordSize] = {};
        // The parameter is tested on each pass because a write can run handlers that remove it,
        // and beforeRemoveChild() then clears the pointer.
        for (int32_t j = 0; j < m_items.count() && m_valuesParam != nullptr; ++j) {
            if (j == element)
                continue;
            double current[CUIParam::kRecordSize] = {};
            m_valuesParam->getPlainValue(current, j, -1);
            if (std::fabs(current[0] - value) <= DBL_EPSILON)
                m_valuesParam->setPlainValue(j, zero, -1);
        }
    }
    if (combine)
        m_undoGroup.commit(CString::empty());
    else if (m_valuesParam != nullptr)
        m_valuesParam->endChange();
    return nullptr;
}

CError CControlArray::onToggleDefaultValue(CAttrList* args) {
    if (m_valuesParam == nullptr)
        return nullptr;
    const int32_t index = args != nullptr ? args->getInt(CString("object-index")) : 0;
    // Only the items' elements are remembered: an index outside them would
    // make a saved value for every index up to it.
    if (index < 0 || index >= m_items.count())
        return nullptr;
    double record[CUIParam::kRecordSize] = {};
    m_valuesParam->getPlainValue(record, index, -1);
    const double current = record[0];
    // Remembered values are kept separately for each m_element, so switching the element does not
    // mix them up.
    COrderedMap<int32_t, double>& saved = m_savedValues.getOrAdd(m_element)->value;
    // Keys are added from 0 without gaps, so the count is also the next free key. With one saved
    // value and index 3, the loop adds 1, 2 and 3, each starting at the parameter's default.
    while (saved.count() < index + 1) {
        const int32_t next = saved.count();
        saved.getOrAdd(next)->value = m_valuesParam->getPlainValueAt(next, 0);
    }
    const double defaultValue = m_valuesParam->getPlainValueAt(index, 0);
    double& remembered = saved.getOrAdd(index)->value;
    double written[CUIParam::kRecordSize] = {};
    // Toggles between the default and the last other value. With a default of 0.5 and a current
    // value of 0.8, the first call remembers 0.8 and writes 0.5, and the next writes 0.8 back. If
    // nothing else was ever remembered, the default is written again.
    if (std::fabs(current - defaultValue) > DBL_EPSILON) {
        remembered = current;
        written[0] = defaultValue;
    } else {
        written[0] = remembered;
    }
    m_valuesParam->setPlainValue(index, written, -1);
    return nullptr;
}

// --- Disabled state --------------------------------------------------------------------------

CError CControlArray::applyDisabled(bool isDisabledAttr) {
    bool disabled = isDisabledAttr;
    if (!disabled) {
        // One inactive parameter is enough to disable the whole array. The parameters are not
        // asked when the attribute already disables it, and unregistered ones do not count.
        for (CUIParam* param : {m_countParam, m_selectedObjectParam, m_valuesParam}) {
            if (param != nullptr && !param->refreshActivity()) {
                disabled = true;
                break;
            }
        }
    }
    return setDisabled(disabled);
}

CError CControlArray::attrIsDisabled(CAttrValue* value) {
    if (CError error = applyDisabled(value != nullptr && value->getBool()))
        return trail(std::move(error), kLineIsDisabled);
    return nullptr;
}

// --- UI parameters ---------------------------------------------------------------------------

void CControlArray::onRegisterUIParam(CUIParam* param) {
    // The pointers stored here are not owned and stay valid only because beforeRemoveChild()
    // clears them. Parameters with other names are ignored.
    const CString& name = param->getAttr(CString("name"));
    if (name == CString("ui-param-count"))
        m_countParam = param;
    else if (name == CString("ui-param-selected-object"))
        m_selectedObjectParam = param;
    else if (name == CString("ui-param-values"))
        m_valuesParam = param;
}

void CControlArray::onActivateUIParam(CUIParam*) {
    // The state is worked out from all the parameters, not just the one that changed, which is why
    // deactivation can use the same code. This handler returns nothing, so an error ends here,
    // held by the local pointer.
    CErrorPtr error(applyDisabled(getBoolAttr(CString("is-disabled"))));
}

void CControlArray::onDeactivateUIParam(CUIParam* param) { onActivateUIParam(param); }

CError CControlArray::onHandleUIParam(CUIParam* param, int32_t, int32_t) {
    // Needed before the comparisons below: an unregistered parameter member is null too, and a
    // null argument would match it.
    if (param == nullptr)
        return nullptr;
    double record[CUIParam::kRecordSize] = {};
    if (param == m_countParam) {
        param->getPlainValue(record, 0, -1);
        // The count passes through the same limits as one from the title list, so a negative
        // parameter value empties the array.
        if (CError error = changeObjectCount(doubleToInt(record[0])))
            return trail(std::move(error), kLineUpdateCount);
        return nullptr;
    }
    if (param == m_selectedObjectParam) {
        param->getPlainValue(record, 0, -1);
        m_selectedObject = doubleToInt(record[0]);
        return nullptr;
    }
    if (param == m_valuesParam) {
        if (CError error = refreshObjectValues())
            return trail(std::move(error), kLineUpdateValues);
    }
    return nullptr;
}

} // namespace brm
