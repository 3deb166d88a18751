#pragma once
// The factory table: every tag the documents may name, in a fixed order, with
// the creator and registration function of the class the tag makes.
//
// Start-up builds the creator registry from it (CFactoryTable::buildRegistry,
// after the base class record got its event); every tag gets a class record
// of its own, also when several tags share a class. A subsystem that brings a
// tag's class installs that class's creator and registration function with
// CFactoryTable::provide during start-up, before the registry is built; a tag
// whose class is not provided makes a plain CObject registered by
// CObject::registerEvents.
//
// Threads: provide and buildRegistry run on the loader thread before any
// instance exists; afterwards the table is only read.
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CFactoryTable {
public:
    CFactoryTable() = delete;

    /// Number of factory tags.
    static constexpr int32_t kEntryCount = 140;

    /// The table in force: kEntryCount rows in table order, then a row with
    /// an empty tag and a null creator.
    static const CFactoryEntry* entries();

    /// Installs the creator and registration function of the class a tag
    /// makes. False (nothing changed) when the tag is not in the table, or
    /// when the creator or the registration function is null.
    static bool provide(const char* tag, CObjectCreator creator, CRegistrationFunction registration);

    /// Builds the process-wide creator registry from the table; the error of
    /// a duplicate tag stops it.
    static CError buildRegistry();
};

} // namespace brm
