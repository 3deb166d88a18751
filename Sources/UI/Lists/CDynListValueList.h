#pragma once
// "ui:dynlist-value-list": a dynamic list made of the entries of a value
// list ("value-list", the path of a CValueList). Each entry becomes one item
// whose value is written after the last occurrence of the value list's
// separator ("Left;0x10" with ";" → "Left", value 16); an entry without the
// separator, with an empty value part or with a value part that is no integer
// keeps its index as value. Every list identifier yields the same items; the
// records go under the identifier asked for.
//
// The list follows its value list: each "values-changed" of the value list,
// and each change of the link, empties the cache and sends
// "dynamic-list-updated".
//
// bindList is how control arrays and buttons attach to a list named by one
// of their attributes: a dynamic list is linked directly; a value list gets a
// child "dynlist-value-list" of the owner's "dynlist-value-list-tag" template
// standing in for it. Binding again releases the child the previous binding
// made.
#include "Core/Objects/CTarget.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CValueList.h"

namespace brm {

class CDynListValueList : public CDynListObject {
public:
    static constexpr const char* kTag = "ui:dynlist-value-list";
    /// The name of the child bindList makes for a value list.
    static constexpr const char* kChildName = "dynlist-value-list";

    CDynListValueList() = default;
    /// Stops the link's listening, then the cache and the object core go.
    ~CDynListValueList() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// "release-child-bridged", then "values-changed" → onValuesChanged.
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// The object core's init, then the value-list link (attribute
    /// "value-list", change event and relayed event "values-changed",
    /// reporting on), resolved at once.
    CError init() override;
    /// "values-changed": listUpdated.
    virtual CError onValuesChanged(CAttrList* args);

    void fillItems(int32_t listId, CStringPtrArray& texts) override;

    /// Links `link` (owned by `owner`) to the list that the owner's
    /// attribute `attribute` names; with a non-empty `event`, the owner runs
    /// that event when the link changes and whenever the list sends
    /// "dynamic-list-updated". A value list is wrapped in a new child (see
    /// the file comment); a failure to make it is returned and leaves the
    /// link as it was. A path that names nothing leaves the link empty.
    static CError bindList(CObject* owner, CTargetListened<CDynListObject*>& link, const CString& attribute,
                           const CString& event);

    CTargetListened<CValueList*>& valueListLink() { return m_valueList; }

private:
    static CError entryValuesChanged(CObject* object, CAttrList* args);

    CTargetListened<CValueList*> m_valueList;
};

} // namespace brm
