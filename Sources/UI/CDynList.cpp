/*
 * Supplies the default answers of a dynamic list and a per-list cache of item records. An
 * availability query fills the cache on demand through prepareItems; listUpdated drops it.
 */
#include "UI/CDynList.h"

#include "Core/CAttrList.h"
#include "Core/CErrorList.h"

namespace brm {

CDynList::~CDynList() = default;

int32_t CDynList::getMarkedItem(int32_t) { return -1; }

CErrorList* CDynList::getItemArgs(int32_t, int32_t, CAttrList& args) {
    args.clear();
    return nullptr;
}

int32_t CDynList::getSubList(int32_t listId, int32_t) { return listId == -1 ? 0 : -1; }

// Runs fillItems for its effect on the cache; the strings it hands back are deleted unused.
void CDynList::prepareItems(int32_t listId) {
    CStringPtrArray scratch;
    fillItems(listId, scratch);
    scratch.deleteAll();
}

bool CDynList::isItemNotAvailable(int32_t listId, int32_t item) {
    if (!m_itemCache.find(listId))
        prepareItems(listId);
    ItemCache::Node* list = m_itemCache.find(listId);
    // A list still uncached after filling counts its items as available.
    if (!list)
        return false;
    return list->value.getOrAdd(item)->value.unavailable;
}

CDynListItemRecord& CDynList::recordOf(int32_t listId, int32_t item) {
    return m_itemCache.getOrAdd(listId)->value.getOrAdd(item)->value;
}

CErrorList* CDynListObject::listUpdated() {
    // Cleared before notifying, so listeners that query items during the event do not read old
    // records.
    clearItemCache();
    if (CErrorList* error = notify(CString(kUpdatedEvent)))
        return makeError(error, kSource, kLineListUpdated, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
