#pragma once
// "ui:value-list-manual": an ordered list of entries for other objects to
// show or pick from (drop-down menus, selector rows, knob scales, the tab
// groups of text views).
//
// Every entry is held twice: in values() as built, and in titles() as shown,
// each value cut before the last occurrence of the separator ("separator-char",
// any length; empty: no cut). setValues stores the same text in both. Readers
// read the two arrays directly, by index and count, and learn of changes
// through the event "values-changed"; "value-list-ready" is sent once, at the
// end of initChilds, after the first rebuild.
//
// Entries written in the document are child elements of the list, in child
// order:
//   - "content" with an attribute "value": a piece of text (the compiled
//     document's text of an element is such a child);
//   - "ui:textview-br": a line break, written into the text as "[BR]";
//   - "ui:textview-p" with an attribute "content": a piece of text that ends
//     an entry; its own children are read the same way and give the entries
//     that follow it.
// Text is kept as written, mark-up included ("[B]Remove filter[/B]"); the
// views that show entries interpret it. The document writes one entry as a
// paragraph with an empty "content" and one text child.
//
// Rebuild (updateValues, on "update-values", on a new "max-capacity", and
// from subclasses): "---" when "add-empty-value" is on, the document's
// entries when "is-add-manual-items" is on (these are the lead entries, their
// count is leadCount()), then the list's own entries (addOwnValues: the
// document's entries for this class, the audio side's for the audio value
// list); a positive capacity keeps at most leadCount() + capacity entries,
// the lead entries never counting against it; the titles are cut; a result
// equal to the stored lists (same count, same characters) stores and sends
// nothing. A failing addOwnValues leaves both lists as they were.
//
// "add-empty-value", "is-add-manual-items" and "separator-char" are read once
// by init; later changes have no effect. "max-capacity" is read as an integer
// (the framework's integer rule; 0, a negative value or text that is no
// integer means no limit); before initChilds a new capacity is only stored,
// since the first rebuild follows in initChilds anyway.
//
// Errors: each operation adds a position line of "Sources/UI/CValueList" with
// the list's full name; the class record's entries add a line of
// "Sources/UI/Controls/../CValueList" with neither message nor context.
//
// Threads: built, changed and read on the editor's UI thread only; no lock.
#include "Core/Objects/CObject.h"
#include "Core/Text/CStringPtrArray.h"

#include <cstdint>

namespace brm {

class CValueList : public CObject {
public:
    static constexpr const char* kTag = "ui:value-list-manual";

    /// Empty lists, no lead entries, both flags off, capacity 0, no
    /// separator.
    CValueList() = default;
    /// Releases the titles (last to first, then their storage), then the
    /// values the same way, then the separator, then the object core.
    ~CValueList() override;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names ("release-child-bridged"), then "max-capacity"
    /// → attrMaxCapacity and "update-values" → onUpdateValues.
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function of the tag.
    static bool provideCreator();

    // --- Life cycle ------------------------------------------------------------

    /// CObject::init, then reads "add-empty-value", "is-add-manual-items" and
    /// "separator-char".
    CError init() override;
    /// CObject::initChilds, the first rebuild, then "value-list-ready"; the
    /// first failure stops the sequence.
    CError initChilds() override;

    // --- Handlers and the subclass hook (slots 11 to 13) ---------------------

    /// "max-capacity": the value as an integer; a value equal to the stored
    /// one does nothing; otherwise it is stored and, once the list is
    /// initialised, the list is rebuilt.
    virtual CError attrMaxCapacity(CAttrValue* value);
    /// "update-values": rebuilds the list (the arguments are not read).
    virtual CError onUpdateValues(CAttrList* args);
    /// Appends the list's own entries to `values`: the document's entries
    /// unless "is-add-manual-items" already put them in front. Never fails
    /// here; the audio value list overrides it.
    virtual CError addOwnValues(CStringPtrArray& values);

    // --- Operations ------------------------------------------------------------

    /// Appends the entries written under `object` (see the file comment).
    /// The walk follows the objects' own children only, keeps its own stack
    /// (any nesting depth is safe) and never follows references.
    static void setContent(CObject* object, CStringPtrArray& values);
    /// The rebuild; sends "values-changed" when the lists changed.
    CError updateValues();
    /// Makes both lists copies of `values` (no separator cut, no comparison;
    /// a null element is stored as the empty text), then sends
    /// "values-changed"; on a failure of that event the lists stay stored.
    /// `values` may be one of this list's own arrays.
    CError setValues(const CStringPtrArray& values);

    /// The position of the last occurrence of the whole `separator` in
    /// `text`, characters compared by value (8- and 16-bit alike), or -1;
    /// an empty separator, or one longer than the text, is never found.
    static int32_t findLastSeparator(const CString& text, const CString& separator);

    // --- What readers read -----------------------------------------------------

    const CStringPtrArray& titles() const { return m_titles; }
    const CStringPtrArray& values() const { return m_values; }
    const CString& separatorChar() const { return m_separatorChar; }
    int32_t leadCount() const { return m_leadCount; }
    bool addEmptyValue() const { return m_addEmptyValue; }
    bool addManualItems() const { return m_addManualItems; }
    int32_t maxCapacity() const { return m_maxCapacity; }

private:
    static CError entryMaxCapacity(CObject* object, CAttrValue* value);
    static CError entryUpdateValues(CObject* object, CAttrList* args);

    CError trailLine(CError error, int32_t line) const;

    // Fields in their documented order.
    int32_t m_leadCount = 0;
    bool m_addEmptyValue = false;
    bool m_addManualItems = false;
    int32_t m_maxCapacity = 0;
    CString m_separatorChar;
    CStringPtrArray m_titles;
    CStringPtrArray m_values;
};

} // namespace brm
