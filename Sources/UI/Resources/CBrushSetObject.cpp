/*
 * Makes the "brushset" tag known to the object factory and sends its "file" attribute through
 * onFile to setFile, which leaves loading and swapping to setDataSetFile.
 */
#include "UI/Resources/CBrushSetObject.h"

#include "Core/Objects/CFactoryTable.h"
#include "UI/Resources/DataSetFile.h"

namespace brm {

CBrushSetObject::~CBrushSetObject() = default;

CObject* CBrushSetObject::create(CObjectClassRecord* record) { return createObjectOf<CBrushSetObject>(record); }

void CBrushSetObject::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("file") = &CBrushSetObject::onFile;
}

bool CBrushSetObject::provideCreator() {
    return CFactoryTable::provide(kTag, &CBrushSetObject::create, &CBrushSetObject::registerEvents);
}

// A failed load carries two positions, 22 from here and 42 from onFile.
CError CBrushSetObject::setFile(CAttrValue* value) {
    return setDataSetFile(*this, m_set, value, "Sources/UI/Resources/CBrushSetObject", 22);
}

} // namespace brm
