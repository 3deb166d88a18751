#pragma once
// "core:attr-doubler": a relay object of the object documents. Whenever its
// attribute "value" is set, it sets the attribute named by "attr" of every
// object listed in "target" (paths separated by spaces, resolved from the
// doubler at initialisation) to the same text; text that arrived literally
// (setAttrLiteral, or a literal source forwarded through a binding) is set
// literally on the targets, never expanded there. Together with a bound
// reference in "value" it forwards a value to attributes whose names or
// places differ from the source's.
//
// The targets are fixed by init; the doubler holds no reference on them and
// keeps plain pointers to objects of its own tree. It runs on the thread
// that sets its "value".
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace brm {

class CAttrDoubler : public CObject {
public:
    static constexpr const char* kTag = "core:attr-doubler";

    CAttrDoubler() = default;
    ~CAttrDoubler() override;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names, then the handler of "value".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function for the tag.
    static bool provideCreator();

    /// Resolves the targets and reads "attr".
    CError init() override;
    /// Sets the attribute of every target to the text of "value" (literally
    /// when "value" holds literal text); stops at the first target that
    /// fails.
    virtual CError applyValue();

    const CArray<CObject*, 4>& targets() const { return m_targets; }
    const CString& attributeName() const { return m_attributeName; }

private:
    static CError onValue(CObject* object, CAttrValue* value);

    CArray<CObject*, 4> m_targets;
    CString m_attributeName;
};

} // namespace brm
