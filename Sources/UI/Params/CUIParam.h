#pragma once
// "ui:ui-param": the editor-side handle on one audio parameter, or on one
// shared setting, as seen by the object that owns it (its parent, which
// derives from CUIParamUpdateHandler). Knobs, buttons, read-outs, lists and
// switches read and write parameter values through UI parameters.
//
// Modes, fixed by init from the attributes:
//   - bridged ("bridge" names a parameter bridge, "element" the first
//     element): reads come from the bridge's local copy, writes go through
//     the bridge to the audio side; the bridge's "param-change" becomes an
//     update notice for the owner;
//   - shared attribute ("shared-attribute" names a core:shared-attribute):
//     the value is text, written with CSharedAttribute::save and read back
//     through the document's binding of "shared-attribute-value";
//   - simple ("is-simple-attr"): the value is text held here, with minimum,
//     maximum and default from "simple-min-value", "simple-max-value" and
//     "simple-def-value";
//   - unbound: inactive, reads as zero.
//
// Indices are relative to the first element; a negative group means the UI
// parameter's own group, which a group selector ("group-selector") may
// change at run time ("group-change").
//
// Value records are four doubles, component 0 first; components beyond the
// parameter's element size read as 0.
//
// Activity: active with a shared attribute, in simple mode, or with a
// connected bridge and element >= 0. Every value operation first makes the
// decision (isActive is stored before the owner hears of a change, so a
// decision the owner runs inside the notice ends at once); while inactive,
// reads give zeros or empty text and writes do nothing.
//
// Change protocol: beginChange stores an undo request (only at depth 0) and
// counts the depth; the next setter opens the bridge change with it; the
// endChange that takes the depth back to 0 ends the bridge change this UI
// parameter opened. An endChange without an open bracket does nothing.
//
// Holding: between holdUpdates and flushUpdates, "param-change",
// "group-change" and "shared-attribute-value" only record the changed
// elements (-1: the whole parameter); the flush delivers consecutive runs.
//
// Links: bridge, group selector and shared attribute are links by full name,
// resolved on each use, so an object released before the UI parameter is
// never touched; a released UI parameter unbinds itself from its owner.
//
// Text numbers: the decimal rule (optional leading "-", digits, one "." or
// ",", digits); anything else, and a result that is no finite number, reads
// as 0.0.
//
// Errors: life-cycle steps, handlers, flushUpdates and sendValueChanged add a
// position line of "Sources/UI/CUIParam" with the full name; the class
// record's entries add "Sources/UI/Controls/../CUIParam" with neither message
// nor context. Value operations have no error result: failures inside them
// go to the debug log.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>

namespace brm {

class CParamBridge;
class CParamGroupSelector;
class CSharedAttribute;
class CUIParamUpdateHandler;

class CUIParam : public CObject {
public:
    static constexpr const char* kTag = "ui:ui-param";
    /// The group number of an update that concerns all groups.
    static constexpr int32_t kAllGroups = 9999;
    /// Doubles of one value record.
    static constexpr int32_t kRecordSize = 4;

    /// Element offsets recorded while updates are held (-1: whole
    /// parameter), ascending.
    using PendingElements = COrderedMap<int32_t, uint8_t>;

    /// The creator's defaults: element 0, group 0, nothing pending,
    /// inactive, no edit, undo id -1, no handler, empty text, nesting 0.
    CUIParam() = default;
    /// Releases the text value, the edit's group list and its storage, then
    /// the pending elements, then the object core.
    ~CUIParam() override;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names ("release-child-bridged"), then the attributes
    /// "bridge", "element", "shared-attribute-value" and the events
    /// "group-change" and "param-change".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function of the tag.
    static bool provideCreator();

    // --- Life cycle ------------------------------------------------------------

    /// Reads the flags, takes the parent as owner, binds the shared
    /// attribute or the bridge and element, then the group selector,
    /// registers with the owner and reports the activity.
    CError init() override;
    /// Listens to the bridge's "param-change", delivers a whole-parameter
    /// update and raises "ui-param-ready".
    CError initChilds() override;
    /// Unbinds itself from the owner's entries and drops its links, then the
    /// base release.
    void release() override;

    // --- Handlers (slots 11 to 15) -----------------------------------------------

    virtual CError attrBridge(CAttrValue* value);
    virtual CError attrElement(CAttrValue* value);
    virtual CError attrSharedAttributeValue(CAttrValue* value);
    virtual CError onGroupChange(CAttrList* args);
    virtual CError onParamChange(CAttrList* args);

    // --- Reading -------------------------------------------------------------------

    /// The element's normalised record (bridged), or the text value parsed
    /// into component 0.
    double* getNormValue(double* out, int32_t index, int32_t group);
    /// The same with plain values.
    double* getPlainValue(double* out, int32_t index, int32_t group);
    /// The normalised records of `count` elements from `index` on into `out`
    /// (kRecordSize values each), as `count` getNormValue calls would read
    /// them, with the links resolved once for the whole run.
    double* getNormValues(double* out, int32_t index, int32_t count, int32_t group);
    /// The bridge's normalised value of a component of element + index from
    /// its ungrouped values (no activity refresh); 0.0 without a bridge.
    double getNormValueAt(int32_t index, int32_t component);
    double getPlainValueAt(int32_t index, int32_t component);
    /// The bridge's element count of the group; 1 in shared-attribute or
    /// simple mode; 0 otherwise.
    int32_t getElementCount(int32_t group);
    int32_t getElementSize();
    /// The plain range of a component; "simple-max-value" /
    /// "simple-min-value" in simple mode.
    double getMaxValue(int32_t component);
    double getMinValue(int32_t component);
    /// The element's component 0 as text (a negative mode: the bridge's
    /// default), or a copy of the text value.
    CString& getValueText(int32_t index, CString& out, int32_t textMode, int32_t group);
    /// The number the parameter's display text of a normalised value shows
    /// ("2.5k" gives 2500); 0.0 for text that is no number.
    double normToDisplayNumber(double normValue, int32_t component);

    // --- Writing -------------------------------------------------------------------

    void setNormValue(int32_t index, const double* record, int32_t group);
    void setNormValues(int32_t index, int32_t count, const double* records, bool isReplacing, int32_t group);
    void setPlainValue(int32_t index, const double* record, int32_t group);
    void setTextValue(int32_t index, const CString& text);

    /// Resets the element to its default: through the bridge when bound and
    /// active, else the default text (the shared attribute's "def-value" or
    /// "simple-def-value") is stored.
    void resetValue(int32_t index, bool doCreateUndo, bool useFirstElement, int32_t group, int32_t undoId);
    /// Copies every element of the own group into `target` as one replacing
    /// change; nothing onto the own group, without a bridge or while
    /// inactive.
    void copyGroupValues(int32_t target);
    /// Brackets a series of writes into one undo step (see the file
    /// comment). `groups` (may be null) lists the groups the undo title
    /// names.
    void beginChange(bool doCreateUndo, int32_t undoId, const int32_t* groups, int32_t groupCount);
    void endChange();
    /// Stores a value in shared-attribute or simple mode.
    CError sendValueChanged(const CString& text, bool runHandlerNow);
    /// Makes the activity decision and returns the result.
    bool refreshActivity();
    /// Starts holding updates with an empty pending set (nothing when
    /// already holding).
    void holdUpdates();
    /// Delivers what was recorded, as whole-parameter update or runs of
    /// consecutive elements, and ends holding.
    CError flushUpdates();

    /// The decimal rule over a text; 0.0 for text that breaks it and for a
    /// result that is no finite number.
    static double parseDecimalText(const CString& text);

    // --- State ---------------------------------------------------------------------

    /// The bound bridge, resolved now (null when none is bound or it is
    /// gone).
    CParamBridge* bridge();
    CParamGroupSelector* groupSelector();
    CSharedAttribute* sharedAttribute();
    int32_t element() const { return m_element; }
    int32_t group() const { return m_group; }
    bool isActive() const { return m_isActive; }
    bool isBridgeChangeOpen() const { return m_isBridgeChangeOpen; }
    bool isHoldingUpdates() const { return m_isHoldingUpdates; }
    bool isSimpleAttr() const { return m_isSimpleAttr; }
    bool isUpdateOnAnyGroup() const { return m_isUpdateOnAnyGroup; }
    bool isChangePending() const { return m_isChangePending; }
    bool doCreateUndo() const { return m_doCreateUndo; }
    int32_t undoId() const { return m_undoId; }
    const CArray<int32_t, 8>& undoGroups() const { return m_undoGroups; }
    const PendingElements& pendingElements() const { return m_pendingElements; }
    CUIParamUpdateHandler* updateHandler() const { return m_updateHandler; }
    const CString& textValue() const { return m_textValue; }
    int32_t changeNesting() const { return m_changeNesting; }

private:
    static CError entryBridge(CObject* object, CAttrValue* value);
    static CError entryElement(CObject* object, CAttrValue* value);
    static CError entrySharedAttributeValue(CObject* object, CAttrValue* value);
    static CError entryGroupChange(CObject* object, CAttrList* args);
    static CError entryParamChange(CObject* object, CAttrList* args);

    CError trailLine(CError error, int32_t line) const;
    // Binds the bridge link to an object (null: unbinds).
    void bindBridge(CParamBridge* bridge);
    // A negative group becomes the own group.
    int32_t effectiveGroup(int32_t group) const { return group < 0 ? m_group : group; }
    // The pending undo request turned into a bridge change (every setter).
    void openPendingChange();
    // sendValueChanged inside a value operation: failures logged.
    void storeText(const CString& text, bool runHandlerNow);
    // Delivers a whole-parameter update, or records it while holding.
    CError deliverWhole(int32_t line);

    // Fields in their documented order.
    CTarget<CParamBridge*> m_bridge;
    int32_t m_element = 0;
    int32_t m_group = 0;
    CTarget<CParamGroupSelector*> m_groupSelector;
    PendingElements m_pendingElements;
    bool m_isActive = false;
    bool m_isBridgeChangeOpen = false;
    bool m_isHoldingUpdates = false;
    bool m_isSimpleAttr = false;
    bool m_isUpdateOnAnyGroup = false;
    bool m_isChangePending = false;
    bool m_doCreateUndo = false;
    int32_t m_undoId = -1;
    CArray<int32_t, 8> m_undoGroups;
    CUIParamUpdateHandler* m_updateHandler = nullptr;
    CTarget<CSharedAttribute*> m_sharedAttribute;
    CString m_textValue;
    int32_t m_changeNesting = 0;
    // The full name of the bridge whose "param-change" this UI parameter
    // listens to (empty: none).
    CString m_listenedBridge;
};

} // namespace brm
