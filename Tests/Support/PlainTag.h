#pragma once
// Registers a test tag whose objects need no events beyond CObject's.
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <gtest/gtest.h>

namespace brm::test {

/// Registers `tag` with `creator` and a class record holding CObject's
/// events only; nothing when the tag is already registered.
inline void registerPlainTag(const char* tag, CObjectCreator creator) {
    if (creatorRegistry().find(tag))
        return;
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CObject::registerEvents(r);
        return r;
    }();
    ASSERT_EQ(CObject::registerCreator(tag, creator, record), nullptr);
}

} // namespace brm::test
