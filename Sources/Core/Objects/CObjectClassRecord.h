#pragma once
// Class records and the creator registry.
//
// Every object is made by tag: the creator registry maps a factory tag
// ("core:timer", "ui:knob" ...) to the function that makes the object and to
// the class record that describes what the object's class answers to. A
// class record holds two name-keyed tables: attribute name → attribute
// handler, and event name → event handler entry. A record is made empty,
// filled once by its tag's registration function (which first applies its
// base class's registration, so a subclass's entry for a name replaces its
// base's), and never changed afterwards.
//
// The registry, the records and the base class record are written only at
// library start-up, on the loader thread before any instance exists; from
// then on they are read from any thread without a lock.
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CObject;
class CObjectClassRecord;

/// Event handler forms: without arguments, and with the event's argument
/// list. Both return null on success.
using CEventHandler = CError (*)(CObject* object);
using CEventHandlerWithArgs = CError (*)(CObject* object, CAttrList* args);

/// One entry of a class's event table.
struct CEventHandlerEntry {
    CEventHandler handler = nullptr;                 ///< used when takesArguments is 0
    CEventHandlerWithArgs handlerWithArgs = nullptr; ///< used when takesArguments is 1
    uint8_t takesArguments = 0;

    /// Calls the handler the flag selects (a missing one succeeds).
    CError call(CObject* object, CAttrList* args) const {
        if (takesArguments)
            return handlerWithArgs ? handlerWithArgs(object, args) : nullptr;
        return handler ? handler(object) : nullptr;
    }
};

/// Makes a new object of the tag's class with the tag's record; creators only
/// allocate and construct (CObject::addChild attaches the object).
using CObjectCreator = CObject* (*)(CObjectClassRecord* record);
/// Fills a fresh record: the base class's names first, then the class's own.
using CRegistrationFunction = void (*)(CObjectClassRecord* record);

using CAttrHandlerMap = COrderedMap<CString, CAttrHandler>;
using CEventHandlerMap = COrderedMap<CString, CEventHandlerEntry>;

class CObjectClassRecord {
public:
    CObjectClassRecord() = default;
    CObjectClassRecord(const CObjectClassRecord&) = delete;
    CObjectClassRecord& operator=(const CObjectClassRecord&) = delete;

    /// Records come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Find-or-insert of a name; assigning to the result enters (or replaces)
    /// the handler.
    CAttrHandler& attrHandlerAt(const CString& name) { return m_attrHandlers.getOrAdd(name)->value; }
    CEventHandlerEntry& eventHandlerAt(const CString& name) { return m_eventHandlers.getOrAdd(name)->value; }

    /// Lookups without insertion: the handler, or null / nullptr.
    CAttrHandler findAttrHandler(const CString& name) const {
        auto* n = m_attrHandlers.find(name);
        return n ? n->value : nullptr;
    }
    const CEventHandlerEntry* findEventHandler(const CString& name) const {
        auto* n = m_eventHandlers.find(name);
        return n ? &n->value : nullptr;
    }

    const CAttrHandlerMap& attrHandlers() const { return m_attrHandlers; }
    const CEventHandlerMap& eventHandlers() const { return m_eventHandlers; }

    /// Empties the record: the event map, then the attribute map (unload of
    /// the base class record).
    void clear() {
        m_eventHandlers.clear();
        m_attrHandlers.clear();
    }

private:
    // Field order matters: destruction frees the event map, then the
    // attribute map.
    CAttrHandlerMap m_attrHandlers;
    CEventHandlerMap m_eventHandlers;
};

/// A registry entry: the creator and the tag's class record.
struct CCreatorEntry {
    CObjectCreator creator = nullptr;
    CObjectClassRecord* record = nullptr;
};

/// One row of the factory table: tag, creator, registration function. The
/// table ends with a row whose creator is null.
struct CFactoryEntry {
    const char* tag;
    CObjectCreator creator;
    CRegistrationFunction registration;
};

/// The creator registry (tag → creator and class record, ordered by tag) with
/// the list of every class record made for it, which it owns.
class CCreatorRegistry {
public:
    CCreatorRegistry() = default;
    CCreatorRegistry(const CCreatorRegistry&) = delete;
    CCreatorRegistry& operator=(const CCreatorRegistry&) = delete;

    /// Enters a tag. A tag that is already there fails with
    /// "@brmstr_CObject_registerCreator ..." (nothing changes).
    CError registerCreator(const CString& tag, CObjectCreator creator, CObjectClassRecord* record);

    /// Builds the registry from a factory table, in table order: for each
    /// row a new record (kept in the record list), filled by the row's
    /// registration function, then entered under the row's tag. The first
    /// duplicate tag stops the build and returns its error.
    CError build(const CFactoryEntry* table);

    /// The entry of a tag, or null.
    const CCreatorEntry* find(const CString& tag) const {
        auto* n = m_creators.find(tag);
        return n ? &n->value : nullptr;
    }

    /// Makes an object for the tag with its creator and record; a tag
    /// without a creator gives a plain CObject with the base class record.
    CObject* create(const CString& tag) const;

    int32_t count() const { return m_creators.count(); }
    /// Every record made by build, in table order.
    const CPtrArray<CObjectClassRecord>& records() const { return m_records; }

    /// Forgets every tag and deletes every record, the last first.
    void clear();
    /// Unload, in two steps: every record deleted, the last first, then the
    /// list's storage (the tags still name the deleted records until
    /// forgetTags); then every tag forgotten.
    void deleteRecords();
    void forgetTags();

private:
    // Destroyed in reverse: the records (last first), then the tag map.
    COrderedMap<CString, CCreatorEntry> m_creators;
    CPtrArray<CObjectClassRecord> m_records;
};

/// The process-wide creator registry.
CCreatorRegistry& creatorRegistry();

/// The process-wide record of objects that no tag describes (plain objects
/// of unknown tags, instance roots). Start-up gives it the event
/// "release-child-bridged" before the factory table is read
/// (CObject::registerBaseClassRecord).
CObjectClassRecord& baseClassRecord();

} // namespace brm
