#pragma once
// "imageset": the object of the shared tree that loads and owns an image set
// (buttons, frames, knob frames, shadows ...) from the resource or file named
// by its attribute "file". Views reach it by path ("shared::is.button"); text
// views find a named range's first image with findRange.
//
// Threads: loaded on the loader thread while the shared tree is built, then
// only read; nothing locks it. findRange logs misses (file I/O): UI thread.
#include "Core/Objects/CObject.h"
#include "Other/CImageSet.h"

#include <memory>

namespace brm {

class CImageSetObject : public CObject {
public:
    static constexpr const char* kTag = "imageset";

    CImageSetObject() = default;
    /// Deletes the image set, then the object part.
    ~CImageSetObject() override;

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
    CImageSet* imageSet() const { return m_set.get(); }

    /// The first image of the range `rangeName` of the image set at `path`
    /// (resolved from the shared root), or null when the path names no
    /// image-set object with a loaded set. A name the set lacks is logged
    /// ("Range not found <name>", except for the empty name) and counts as
    /// image 0. A negative first image, one beyond the set or an empty slot
    /// gives image 0 when `fallBack` is set (null when that slot is empty),
    /// else null.
    static CImage* findRange(const CString& path, const CString& rangeName, bool fallBack);

private:
    static CError onFile(CObject* object, CAttrValue* value) {
        if (CError error = static_cast<CImageSetObject*>(object)->setFile(value))
            return makeError(std::move(error), "Sources/UI/Resources/CImageSetObject", 54, object->fullName(),
                             CString::empty());
        return nullptr;
    }

    std::unique_ptr<CImageSet> m_set;
};

} // namespace brm
