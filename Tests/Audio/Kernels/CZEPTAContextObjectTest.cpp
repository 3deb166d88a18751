/*
 * Checks how an object owns its context and how it is found through the factory table. The context
 * is absent after construction, appears with init() and goes with detach() or, failing that, with
 * the object.
 */
#include "Audio/Kernels/CZEPTAContextObject.h"

#include "Core/Objects/CFactoryTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace brm::czepta_context_object_test {
namespace {

TEST(CZEPTAContextObject, InitMakesTheContextAndDetachDestroysIt) {
    auto* object = new CZEPTAContextObject();
    EXPECT_EQ(object->context(), nullptr);
    ASSERT_EQ(object->init(), nullptr);
    CZEPTAContext* context = object->context();
    ASSERT_NE(context, nullptr);
    // Index 0 is the first descriptor of a fresh context, so this also shows the context is
    // usable.
    EXPECT_EQ(context->acquireBuffer(8), 0u);
    ASSERT_EQ(object->init(), nullptr); // a second init keeps the context
    EXPECT_EQ(object->context(), context);
    object->detach();
    EXPECT_EQ(object->context(), nullptr);
    delete object;

    // An object that goes without detach takes its context along.
    auto* other = new CZEPTAContextObject();
    ASSERT_EQ(other->init(), nullptr);
    EXPECT_NE(other->context(), nullptr);
    delete other;
}

TEST(CZEPTAContextObject, ProvidesItsFactoryTag) {
    ASSERT_TRUE(CZEPTAContextObject::provideFactory());
    const CFactoryEntry* entry = CFactoryTable::entries();
    for (; entry->tag[0]; ++entry) {
        if (std::strcmp(entry->tag, "audio:zepta-context") == 0)
            break;
    }
    // An empty tag here means the loop reached the table's end without a match.
    ASSERT_NE(entry->tag[0], 0);
    EXPECT_EQ(entry->creator, &createObjectOf<CZEPTAContextObject>);
    EXPECT_EQ(entry->registration, &CObject::registerEvents);
    // No parent is given, so the test must delete what it made.
    CObject* made = entry->creator(nullptr);
    EXPECT_NE(dynamic_cast<CZEPTAContextObject*>(made), nullptr);
    delete made;
}

} // namespace
} // namespace brm::czepta_context_object_test
