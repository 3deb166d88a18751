#pragma once
// "ui:control-array": a view that repeats one run-time template ("object-tag")
// once per entry of a list. The count comes from a title list
// ("object-title-list", a CValueList, one item per value text), from the
// child UI parameter "ui-param-count", or once from "object-count" (-1 leaves
// it alone). Item i is the child "object<i>" and receives, as it is made,
// "object-index" i, "object-index-incr" i + 1, "object-title",
// "object-value", "object-value-title" and, with a bound value list,
// "object-value-list" (the dynamic list's full name).
//
// Values: item i stands for element i of the child UI parameter
// "ui-param-values" (its plain value counted from the parameter's minimum,
// rounded half away from zero, mapped through the value list's item values),
// or, in attribute mode ("is-attr-mode"), every item shows the array's own
// "object-value". The value title is the value list's item text for the
// value, without the "[N/A]" marker and cut before the last
// "value-separator-char"; an item without a valid value shows "?" and its
// state target (the view its "object-state-path" names, else the item) is
// in the state "error".
//
// A pop-up result (handlePopupResult; the pop-up windows open it with
// "source", "index" and "combine-changes") writes the chosen value into the
// source item's element (one undo step of the audio side with
// "combine-changes", through the undo group of "interface-client"); in
// attribute mode it sets "object-value" and runs the view commands of
// "popup-result" with "object-value" and "object-value-string".
// "toggle-default-value" switches one element between its default and the
// last other value it had, remembered per value of "element".
//
// The view is disabled while "is-disabled" is true or any of its three UI
// parameters is inactive (the update handler's direct mode).
//
// Safe limits: a count is clamped to 0..kMaxItems (a larger one is cut and
// written to the debug log); parameter values are rounded with saturation
// (NaN gives 0). Titles and value titles carry channel labels: they are
// stored literally, never expanded as references. "toggle-default-value"
// and a pop-up result for an index outside the items change nothing.
// A partly failed growth keeps only the items made.
//
// Values are brought up to date only once the document has built the tree
// (stage kStageBuilt); before that the first update after it does it.
//
// Errors: operations add a position line of "Sources/UI/CControlArray" with
// the view's full name; the class record's entries add one without context.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/CArray.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUndoGroup.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CAttrValue;
class CAudioInterfaceClient;
class CDynListObject;
class CUIParam;
class CValueList;

class CControlArray : public CView, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:control-array";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/CControlArray";
    /// The most items an array holds; a larger count is cut to it.
    static constexpr int32_t kMaxItems = 1024;

    using SavedValues = COrderedMap<int32_t, COrderedMap<int32_t, double>>;

    /// No items, no links, element 0, selected object -1, all flags off.
    CControlArray() = default;
    /// The links stop listening; the items go with the object tree.
    ~CControlArray() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then "element", "selected-object" and the events
    /// "object-title-list-update", "object-value-list-update",
    /// "set-object-value-by-string" ("string") and "toggle-default-value"
    /// ("object-index").
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    // --- Life cycle ----------------------------------------------------------------------

    /// CView::init, the interface client and its undo group, the flags, the
    /// separator and the template name (NoTag when empty).
    CError init() override;
    /// CView::initChilds, the title list, the first items, then
    /// "control-array-ready".
    CError initChilds() override;
    /// Forgets a leaving item or UI parameter.
    void beforeRemoveChild(CObject* child) override;

    // --- Handlers ------------------------------------------------------------------------

    /// "is-disabled": the combined disabled state with the new value.
    CError attrIsDisabled(CAttrValue* value) override;
    /// "popup-result": writes the chosen value (see the file comment).
    CError handlePopupResult(CAttrList* args) override;
    virtual CError onElement(CAttrValue* value);
    virtual CError onSelectedObject(CAttrValue* value);
    virtual CError onObjectTitleListUpdate();
    virtual CError onObjectValueListUpdate();
    virtual CError onSetObjectValueByString(CAttrList* args);
    virtual CError onToggleDefaultValue(CAttrList* args);

    // --- UI parameters (direct mode) -------------------------------------------------------

    /// "ui-param-count", "ui-param-selected-object" and "ui-param-values"
    /// are kept by name; a later one of a name replaces the earlier.
    void onRegisterUIParam(CUIParam* param) override;
    /// Both activity notices apply the disabled state (errors logged).
    void onActivateUIParam(CUIParam* param) override;
    void onDeactivateUIParam(CUIParam* param) override;
    /// Count: the item count; selected object: stored; values: refresh.
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    // --- Operations ------------------------------------------------------------------------

    /// Makes the number of items equal `count` (clamped to 0..kMaxItems).
    CError changeObjectCount(int32_t count);
    /// Binds the value list when it is not bound yet.
    CError bindValueList();
    /// The value item `index` stands for; -1 for none.
    int32_t computeObjectValue(int32_t index);
    /// Sets every item's value, value title and "error" state anew.
    CError refreshObjectValues();

    /// The value title of an item text: the marker removed, cut before the
    /// last occurrence of `separator` (when not empty).
    static CString cleanTitle(const CString& text, const CString& separator);

    // --- What readers read ------------------------------------------------------------------

    int32_t itemCount() const { return m_items.count(); }
    CView* item(int32_t index) const { return m_items[index]; }
    int32_t element() const { return m_element; }
    int32_t selectedObject() const { return m_selectedObject; }
    bool isAttrMode() const { return m_isAttrMode; }
    CUIParam* countParam() const { return m_countParam; }
    CUIParam* selectedObjectParam() const { return m_selectedObjectParam; }
    CUIParam* valuesParam() const { return m_valuesParam; }
    const SavedValues& savedValues() const { return m_savedValues; }
    CTargetListened<CDynListObject*>& valueListLink() { return m_valueList; }
    const CUIParamUndoGroup& undoGroup() const { return m_undoGroup; }

private:
    CError trail(CError error, int32_t line) const;
    // The view the item's "object-state-path" names, else the item.
    CView* stateTargetOf(CView* item) const;
    // The combined disabled state applied with the attribute's value.
    CError applyDisabled(bool isDisabledAttr);
    // The item texts of column 0 of the bound value list (none unbound).
    void valueTexts(CStringPtrArray& out, bool fill);
    // Shrinks to `count` items (hidden now, released later).
    CError shrink(int32_t count);
    // Grows to `count` items.
    CError grow(int32_t count);
    // Queues the array's layout area, flagged as changed.
    void queueRelayout();

    // Fields in their documented order.
    int32_t m_element = 0;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isAttrMode = false;
    bool m_isDisableValuesUpdate = false;
    bool m_isIgnoreInactiveValues = false;
    bool m_isUniqueValuesOnly = false;
    CArray<CView*, 4> m_items;
    CString m_objectTag;
    CTargetListened<CValueList*> m_titleList;
    CTargetListened<CDynListObject*> m_valueList;
    CUIParamUndoGroup m_undoGroup;
    SavedValues m_savedValues;
    int32_t m_selectedObject = -1;
    CUIParam* m_countParam = nullptr;
    CUIParam* m_selectedObjectParam = nullptr;
    CUIParam* m_valuesParam = nullptr;
    CString m_valueSeparator;
};

} // namespace brm
