/*
 * Makes the "imageset" tag known to the object factory, loads the set named by "file" through
 * setDataSetFile, and lets other views look up an image by path and range name with findRange.
 */
#include "UI/Resources/CImageSetObject.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Resources/DataSetFile.h"

namespace brm {

CImageSetObject::~CImageSetObject() = default;

CObject* CImageSetObject::create(CObjectClassRecord* record) { return createObjectOf<CImageSetObject>(record); }

void CImageSetObject::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("file") = &CImageSetObject::onFile;
}

bool CImageSetObject::provideCreator() {
    return CFactoryTable::provide(kTag, &CImageSetObject::create, &CImageSetObject::registerEvents);
}

// A failed load carries two positions, 53 from here and 54 from onFile.
CError CImageSetObject::setFile(CAttrValue* value) {
    return setDataSetFile(*this, m_set, value, "Sources/UI/Resources/CImageSetObject", 53);
}

CImage* CImageSetObject::findRange(const CString& path, const CString& rangeName, bool fallBack) {
    CObject* shared = CObject::sharedRoot();
    auto* object = shared ? dynamic_cast<CImageSetObject*>(shared->resolvePath(path)) : nullptr;
    CImageSet* set = object ? object->m_set.get() : nullptr;
    if (!set)
        return nullptr;

    // Starting at 0 makes an unknown or empty name mean image 0 even without fallBack.
    int32_t number = 0;
    if (const auto* range = set->ranges().find(rangeName)) {
        number = int32_t(range->value.first);
    } else if (!rangeName.isEmpty()) {
        CString line("Range not found <");
        line.append(rangeName);
        line.append(CString(">"));
        debugLog(line);
    }
    // The sign is tested before the cast, since a negative number would turn into a huge unsigned
    // index.
    if (number >= 0 && number < set->slotCount()) {
        if (CImage* image = set->image(uint32_t(number)))
            return image;
    }
    // In a set of 8 slots, a range starting at 12 ends here and gives image 0 or null, depending
    // on fallBack.
    return fallBack && set->slotCount() > 0 ? set->image(0) : nullptr;
}

} // namespace brm
