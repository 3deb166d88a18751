#pragma once
// "brushset": the object of the shared tree that loads and owns a brush set
// (the pens curves are drawn with) from the resource or file named by its
// attribute "file". Views reach it by path ("shared::bs.brushes").
//
// Threads: loaded on the loader thread while the shared tree is built, then
// only read; nothing locks it.
#include "Core/Objects/CObject.h"
#include "Other/CBrushSet.h"

#include <memory>

namespace brm {

class CBrushSetObject : public CObject {
public:
    static constexpr const char* kTag = "brushset";

    CBrushSetObject() = default;
    /// Deletes the brush set, then the object part.
    ~CBrushSetObject() override;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names, then the handler of "file".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function of the tag.
    static bool provideCreator();

    /// The handler of "file": loads a new set from the named
    /// resource or file and swaps it in only when the load succeeds. A
    /// read-only object or an empty name changes nothing.
    virtual CError setFile(CAttrValue* value);

    /// The loaded set, or null.
    CBrushSet* brushSet() const { return m_set.get(); }

private:
    static CError onFile(CObject* object, CAttrValue* value) {
        if (CError error = static_cast<CBrushSetObject*>(object)->setFile(value))
            return makeError(std::move(error), "Sources/UI/Resources/CBrushSetObject", 42, object->fullName(),
                             CString::empty());
        return nullptr;
    }

    std::unique_ptr<CBrushSet> m_set;
};

} // namespace brm
