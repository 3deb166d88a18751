#pragma once
// Dynamic lists: editor objects that hand out numbered lists of item texts
// on demand. The views that show them (pop-ups and text views through
// "text-source", control arrays through "object-value-list", buttons through
// "item-list") never own the texts: they ask for a list by its integer
// identifier, read it, and read it again when the object sends
// "dynamic-list-updated".
//
// An item of one list may open another list (getSubList), one item of a list
// may be the current one (getMarkedItem), and items may carry a record in
// the item-record cache: an unavailable flag and an integer value. The cache
// is keyed by list identifier, then item index; a fill records what it
// knows while it appends the texts, readers only add default records
// (available, value -1). listUpdated empties the whole cache, so the next
// read fills again.
//
// Lists served: a list the object does not know yields no items (the preset
// list answers with one unavailable error item instead). The root list is
// the one getSubList(-1, ...) names, 0 by default.
//
// Threads: everything runs on the editor's UI thread; nothing locks.
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CStringPtrArray.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CAttrList;

/// What the cache keeps of one item.
struct CDynListItemRecord {
    bool unavailable = false;
    int32_t value = -1;
};

class CDynList {
public:
    using ItemRecords = COrderedMap<int32_t, CDynListItemRecord>;
    using ItemCache = COrderedMap<int32_t, ItemRecords>;

    CDynList() = default;
    CDynList(const CDynList&) = delete;
    CDynList& operator=(const CDynList&) = delete;
    /// Releases the cache.
    virtual ~CDynList();

    /// The item of the list that views show as the current one; -1 (the
    /// default) for none.
    virtual int32_t getMarkedItem(int32_t listId);
    /// The arguments that go with choosing the item; the default empties
    /// `args` and succeeds.
    virtual CError getItemArgs(int32_t listId, int32_t item, CAttrList& args);
    /// The list the item opens, -1 for none. Default: 0 for list -1 (list 0
    /// is the root), -1 for everything else.
    virtual int32_t getSubList(int32_t listId, int32_t item);
    /// Appends one text per item of the list, in item order, to `texts`
    /// (passed empty), and records flags and values as it goes.
    virtual void fillItems(int32_t listId, CStringPtrArray& texts) = 0;
    /// Makes the cache hold the list's records: fills it into a scratch
    /// array whose texts are dropped.
    virtual void prepareItems(int32_t listId);

    /// Reads the item texts of one list into `out`: empties `out` (deleting
    /// its strings), gives the list an empty cache entry (made or emptied),
    /// stores `fill` in the fill flag and then runs fillItems, which renews
    /// the list's records. Other lists' records are kept.
    void getItems(int32_t listId, CStringPtrArray& out, bool fill);
    /// The index of the first item (in ascending index) whose recorded value
    /// is `value`; -1 for none. A list without a cache entry is prepared
    /// once; a list with one, even empty, is not refilled. -1 means "no
    /// value" and always answers -1, so a reader's default record never
    /// passes for an item that holds a value. Adds nothing to the cache.
    int32_t findItemByValue(int32_t listId, int32_t value);
    /// The value recorded for the item; -1 when the item has none (no
    /// record). Prepares the list like findItemByValue; adds nothing.
    int32_t getItemValue(int32_t listId, int32_t item);
    /// The flag the last getItems stored, for fillItems to read.
    bool fillFlag() const { return m_fillFlag; }

    /// Whether the item is flagged unavailable. A list without a cache entry
    /// is prepared first; still none: false. An item without a record gets a
    /// default one (available).
    bool isItemNotAvailable(int32_t listId, int32_t item);

    /// The cache, for the readers that fill lists and look up values.
    ItemCache& itemCache() { return m_itemCache; }
    const ItemCache& itemCache() const { return m_itemCache; }

protected:
    /// The record of an item, made (with its list's entry) when missing.
    CDynListItemRecord& recordOf(int32_t listId, int32_t item);
    /// Empties the whole cache.
    void clearItemCache() { m_itemCache.clear(); }

private:
    /// The list's cache entry; a list without one is prepared first. Null
    /// when the list still has none.
    const ItemRecords* preparedRecords(int32_t listId);

    ItemCache m_itemCache;
    bool m_fillFlag = false;
};

/// The marker that begins list entries and titles not available at the
/// moment: "[N/A]", five characters. One process-wide string, made at
/// start-up (or at the first call) and never changed.
const CString& notAvailableMarker();

/// Adds the marker in front of `text` (remove off) or takes it off (remove
/// on); a text that already has (or lacks) it is copied as it is. A text
/// begins with the marker when its first five characters equal it, across
/// 8- and 16-bit text; a shorter text never does. `out` may be `text`.
/// Returns `out`.
CString& markNotAvailable(CString& out, const CString& text, bool remove);

/// The base of every dynamic-list class: the object core, then the list
/// interface.
class CDynListObject : public CObject, public CDynList {
public:
    static constexpr const char* kUpdatedEvent = "dynamic-list-updated";

    /// Empties the item-record cache, then sends "dynamic-list-updated"; a
    /// listener's error comes back with this class's trail line. Every
    /// change of a list's content goes through here.
    CError listUpdated();
};

} // namespace brm
