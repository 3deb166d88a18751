#pragma once
// "palette": the object of the shared tree that loads and owns a palette
// (the colour scheme of the editor) from the resource or file named by its
// attribute "file". Views reach it by path ("shared::pal.Default").
//
// Threads: loaded on the loader thread while the shared tree is built, then
// only read; nothing locks it.
#include "Core/Objects/CObject.h"
#include "Other/CPalette.h"

#include <memory>

namespace brm {

class CPaletteObject : public CObject {
public:
    static constexpr const char* kTag = "palette";

    CPaletteObject() = default;
    /// Deletes the palette, then the object part.
    ~CPaletteObject() override;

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
    CPalette* palette() const { return m_set.get(); }

private:
    static CError onFile(CObject* object, CAttrValue* value) {
        if (CError error = static_cast<CPaletteObject*>(object)->setFile(value))
            return makeError(std::move(error), "Sources/UI/Resources/CPaletteObject", 36, object->fullName(),
                             CString::empty());
        return nullptr;
    }

    std::unique_ptr<CPalette> m_set;
};

} // namespace brm
