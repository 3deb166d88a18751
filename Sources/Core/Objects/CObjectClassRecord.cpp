/*
 * Maps each factory tag to a creator function and a class record, and makes objects from that
 * pairing. build turns table rows into filled records and registry entries; create later looks a
 * tag up and passes the stored record to the stored creator. The registry and the fallback record
 * are function-local statics, so each is constructed on first use.
 */
#include "Core/Objects/CObjectClassRecord.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"

namespace brm {

CError CCreatorRegistry::registerCreator(const CString& tag, CObjectCreator creator, CObjectClassRecord* record) {
    bool added = false;
    auto* node = m_creators.getOrAdd(tag, &added);
    if (!added)
        return makeError(nullptr, "Sources/Core/CObject", 1105, CString::empty(),
                         "@brmstr_CObject_registerCreator Creator for '%1' has already been registered.", tag);
    node->value.creator = creator;
    node->value.record = record;
    return nullptr;
}

CError CCreatorRegistry::build(const CFactoryEntry* table) {
    for (const CFactoryEntry* entry = table; entry->creator != nullptr; ++entry) {
        const CString tag(entry->tag);
        CObjectClassRecord* record = new CObjectClassRecord();
        // The list takes the record before registration can fail, so a duplicate tag's record is
        // still deleted by deleteRecords.
        m_records.add(record);
        if (entry->registration)
            entry->registration(record);
        if (CError error = registerCreator(tag, entry->creator, record))
            return error;
    }
    return nullptr;
}

CObject* CCreatorRegistry::create(const CString& tag) const {
    if (const CCreatorEntry* entry = find(tag))
        return entry->creator(entry->record);
    return CObject::create(&baseClassRecord());
}

void CCreatorRegistry::clear() {
    deleteRecords();
    forgetTags();
}

void CCreatorRegistry::deleteRecords() {
    m_records.deleteAll();
    m_records.setCapacity(0);
}

void CCreatorRegistry::forgetTags() { m_creators.clear(); }

CCreatorRegistry& creatorRegistry() {
    static CCreatorRegistry registry;
    return registry;
}

CObjectClassRecord& baseClassRecord() {
    static CObjectClassRecord record;
    return record;
}

} // namespace brm
