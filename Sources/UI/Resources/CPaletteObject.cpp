/*
 * Makes the "palette" tag known to the object factory and sends its "file" attribute through
 * onFile to setFile, which leaves loading and swapping to setDataSetFile.
 */
#include "UI/Resources/CPaletteObject.h"

#include "Core/Objects/CFactoryTable.h"
#include "UI/Resources/DataSetFile.h"

namespace brm {

CPaletteObject::~CPaletteObject() = default;

CObject* CPaletteObject::create(CObjectClassRecord* record) { return createObjectOf<CPaletteObject>(record); }

void CPaletteObject::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("file") = &CPaletteObject::onFile;
}

bool CPaletteObject::provideCreator() {
    return CFactoryTable::provide(kTag, &CPaletteObject::create, &CPaletteObject::registerEvents);
}

// A failed load carries two positions, 22 from here and 36 from onFile.
CError CPaletteObject::setFile(CAttrValue* value) {
    return setDataSetFile(*this, m_set, value, "Sources/UI/Resources/CPaletteObject", 22);
}

} // namespace brm
