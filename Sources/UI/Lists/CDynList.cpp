/*
 * Fills lists on demand and keeps a record per item in a cache keyed by list, then by item.
 * getItems and prepareItems both run the subclass's fillItems, which can add records through
 * recordOf. The lookups then read those records and prepare a list first when it has no entry.
 * listUpdated drops the cache before it notifies, so a listener that reads during the event gets a
 * new fill. The marker functions at the end work on plain text and do not touch the cache.
 */
#include "UI/Lists/CDynList.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"

#include <utility>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CDynListObject";
constexpr int32_t kLineListUpdated = 24;

} // namespace

CDynList::~CDynList() = default;

int32_t CDynList::getMarkedItem(int32_t) { return -1; }

CError CDynList::getItemArgs(int32_t, int32_t, CAttrList& args) {
    args.clear();
    return nullptr;
}

int32_t CDynList::getSubList(int32_t listId, int32_t) { return listId == -1 ? 0 : -1; }

void CDynList::prepareItems(int32_t listId) {
    CStringPtrArray scratch;
    fillItems(listId, scratch);
    scratch.deleteAll();
}

void CDynList::getItems(int32_t listId, CStringPtrArray& out, bool fill) {
    out.deleteAll();
    bool added = false;
    ItemCache::Node* entry = m_itemCache.getOrAdd(listId, &added);
    // An entry left by an earlier fill is emptied, or records of items that are gone would outlast
    // their texts.
    if (!added)
        entry->value.clear();
    // Stored before the fill, because fillItems has no parameter for it and reads it through
    // fillFlag().
    m_fillFlag = fill;
    fillItems(listId, out);
}

const CDynList::ItemRecords* CDynList::preparedRecords(int32_t listId) {
    if (!m_itemCache.find(listId))
        prepareItems(listId);
    // Searched again because the fill may have added the entry; a fill that records no item leaves
    // none, and the answer is null.
    const ItemCache::Node* entry = m_itemCache.find(listId);
    return entry ? &entry->value : nullptr;
}

int32_t CDynList::findItemByValue(int32_t listId, int32_t value) {
    const ItemRecords* records = preparedRecords(listId);
    if (!records || value == -1)
        return -1;
    for (auto it = records->begin(); !it.atEnd(); ++it)
        if (it->value.value == value)
            return it->key;
    return -1;
}

int32_t CDynList::getItemValue(int32_t listId, int32_t item) {
    const ItemRecords* records = preparedRecords(listId);
    if (!records)
        return -1;
    const ItemRecords::Node* record = records->find(item);
    return record ? record->value.value : -1;
}

bool CDynList::isItemNotAvailable(int32_t listId, int32_t item) {
    if (!m_itemCache.find(listId))
        prepareItems(listId);
    ItemCache::Node* list = m_itemCache.find(listId);
    if (!list)
        return false;
    return list->value.getOrAdd(item)->value.unavailable;
}

CDynListItemRecord& CDynList::recordOf(int32_t listId, int32_t item) {
    return m_itemCache.getOrAdd(listId)->value.getOrAdd(item)->value;
}

CError CDynListObject::listUpdated() {
    clearItemCache();
    if (CError error = notify(CString(kUpdatedEvent)))
        return makeError(std::move(error), kReportedPath, kLineListUpdated, fullName(), CString::empty());
    return nullptr;
}

namespace {

constexpr int32_t kMarkerLength = 5;

/// Whether the text's first five characters are the marker's; a shorter
/// text never matches. Compares unit values, so the widths do not matter.
bool beginsWithMarker(const CString& text) {
    const CString& marker = notAvailableMarker();
    if (text.length() < kMarkerLength)
        return false;
    for (int32_t k = 0; k < kMarkerLength; ++k)
        if (text.at(k) != marker.at(k))
            return false;
    return true;
}

} // namespace

const CString& notAvailableMarker() {
    static const CString marker("[N/A]");
    return marker;
}

CString& markNotAvailable(CString& out, const CString& text, bool remove) {
    const bool marked = beginsWithMarker(text);
    // True when nothing has to change: marked text with remove off, or unmarked text with remove
    // on. So adding twice leaves one marker.
    if (marked == !remove) {
        if (&out != &text)
            out = text;
        return out;
    }
    // Built aside so that `out` may be `text`.
    CString result;
    if (remove) {
        // Only the five marker characters go: "[N/A]Pad" becomes "Pad", while a space after the
        // marker would stay.
        result = text.mid(kMarkerLength);
    } else {
        result = notAvailableMarker();
        result.append(text);
    }
    out = std::move(result);
    return out;
}

} // namespace brm
