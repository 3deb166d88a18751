#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CErrorList.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace c_object_class_record_test {
using namespace brm;

namespace {

std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

std::vector<std::string> lines(const CError& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    return out;
}

// A small class hierarchy with handlers of its own.
struct Base : CObject {
    static CError onColour(CObject*, CAttrValue*) { return nullptr; }
    static CError onShared(CObject*, CAttrValue*) { return nullptr; }
    static CError onPing(CObject*) { return nullptr; }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->attrHandlerAt("colour") = &onColour;
        record->attrHandlerAt("shared") = &onShared;
        record->eventHandlerAt("ping") = {&onPing, nullptr, 0};
    }
};

struct Derived : Base {
    static CError onSharedDerived(CObject*, CAttrValue*) { return nullptr; }
    static void registerEvents(CObjectClassRecord* record) {
        Base::registerEvents(record);
        record->attrHandlerAt("shared") = &onSharedDerived;
        record->attrHandlerAt("size") = &onColour;
    }
};

const CFactoryEntry kTestTable[] = {
    {"test:base", &createObjectOf<Base>, &Base::registerEvents},
    {"test:derived", &createObjectOf<Derived>, &Derived::registerEvents},
    {"test:derived-too", &createObjectOf<Derived>, &Derived::registerEvents},
    {"test:plain", &CObject::create, &CObject::registerEvents},
    {"", nullptr, nullptr},
};

int g_noArgs = 0;
int g_withArgs = 0;
CError countNoArgs(CObject*) {
    ++g_noArgs;
    return nullptr;
}
CError countWithArgs(CObject*, CAttrList*) {
    ++g_withArgs;
    return nullptr;
}

} // namespace

TEST(CCreatorRegistry, TagsMakeTheirClassesWithRecordsOfTheirOwn) {
    CCreatorRegistry registry;
    ASSERT_EQ(registry.build(kTestTable), nullptr);
    EXPECT_EQ(registry.count(), 4);
    ASSERT_EQ(registry.records().count(), 4);

    CObject* base = registry.create("test:base");
    CObject* derived = registry.create("test:derived");
    CObject* derivedToo = registry.create("test:derived-too");
    EXPECT_NE(dynamic_cast<Base*>(base), nullptr);
    EXPECT_EQ(dynamic_cast<Derived*>(base), nullptr);
    EXPECT_NE(dynamic_cast<Derived*>(derived), nullptr);
    EXPECT_EQ(base->classRecord(), registry.find("test:base")->record);
    EXPECT_EQ(base->eventHandlers(), &base->classRecord()->eventHandlers());
    // Two tags of one class: one record each.
    EXPECT_NE(derived->classRecord(), derivedToo->classRecord());
    EXPECT_EQ(registry.records()[1], derived->classRecord());

    // A subclass's entry replaces its base's in its own record only.
    EXPECT_EQ(derived->classRecord()->findAttrHandler("shared"), &Derived::onSharedDerived);
    EXPECT_EQ(base->classRecord()->findAttrHandler("shared"), &Base::onShared);
    EXPECT_EQ(derived->classRecord()->findAttrHandler("colour"), &Base::onColour);
    EXPECT_EQ(derived->classRecord()->findAttrHandler("size"), &Base::onColour);
    EXPECT_EQ(base->classRecord()->findAttrHandler("size"), nullptr);
    EXPECT_EQ(derived->classRecord()->attrHandlers().count(), 3);

    // A tag without a creator: a plain object with the base class record.
    CObject* unknown = registry.create("test:nothing");
    EXPECT_EQ(typeid(*unknown), typeid(CObject));
    EXPECT_EQ(unknown->classRecord(), &baseClassRecord());

    for (CObject* o : {base, derived, derivedToo, unknown})
        delete o;
    registry.clear();
    EXPECT_EQ(registry.count(), 0);
    EXPECT_EQ(registry.records().count(), 0);
}

TEST(CCreatorRegistry, DuplicateTagFailsAndStopsTheBuild) {
    const CFactoryEntry table[] = {
        {"test:a", &CObject::create, &CObject::registerEvents},
        {"test:b", &CObject::create, &CObject::registerEvents},
        {"test:a", &createObjectOf<Base>, &Base::registerEvents},
        {"test:c", &CObject::create, &CObject::registerEvents},
        {"", nullptr, nullptr},
    };
    CCreatorRegistry registry;
    CError error = registry.build(table);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(lines(error), (std::vector<std::string>{"Creator for 'test:a' has already been registered.",
                                                      "Sources/Core/CObject( 1105 )"}));
    error.drop();
    // The first registration stands, the later rows were not read, and the
    // duplicate's record stays in the record list.
    EXPECT_EQ(registry.count(), 2);
    EXPECT_EQ(registry.find("test:c"), nullptr);
    EXPECT_EQ(registry.records().count(), 3);
    EXPECT_EQ(registry.find("test:a")->creator, &CObject::create);
}

TEST(CObjectClassRecord, EventEntryFlagChoosesTheHandler) {
    CObjectClassRecord record;
    record.eventHandlerAt("a") = {&countNoArgs, &countWithArgs, 0};
    record.eventHandlerAt("b") = {&countNoArgs, &countWithArgs, 1};
    CAttrList args;
    g_noArgs = g_withArgs = 0;
    EXPECT_EQ(record.findEventHandler("a")->call(nullptr, &args), nullptr);
    EXPECT_EQ(g_noArgs, 1);
    EXPECT_EQ(g_withArgs, 0);
    EXPECT_EQ(record.findEventHandler("b")->call(nullptr, &args), nullptr);
    EXPECT_EQ(g_withArgs, 1);
    EXPECT_EQ(record.findEventHandler("c"), nullptr);
}

TEST(CFactoryTable, HoldsEveryTagOnceInOrderAndBuildsTheRegistry) {
    const CFactoryEntry* entries = CFactoryTable::entries();
    std::set<std::string> tags;
    int32_t n = 0;
    for (; entries[n].creator != nullptr; ++n) {
        EXPECT_NE(entries[n].registration, nullptr);
        EXPECT_TRUE(tags.insert(entries[n].tag).second) << entries[n].tag;
    }
    EXPECT_EQ(n, CFactoryTable::kEntryCount);
    EXPECT_STREQ(entries[n].tag, "");
    EXPECT_STREQ(entries[0].tag, "audio:audio-env");
    EXPECT_STREQ(entries[64].tag, "core:object");
    EXPECT_STREQ(entries[n - 1].tag, "ui:window-shared-data");
    // Tags of every family, the bare resource kinds included.
    for (const char* tag : {"audio:modMorvComp", "brushset", "font", "imageset", "palette", "core:timer", "ui:frame",
                            "ui:shadow", "ui:view", "ui:knob-multichange-item", "ui:ui-event-bridge"})
        EXPECT_TRUE(tags.count(tag)) << tag;

    CObject::registerBaseClassRecord();
    CCreatorRegistry& registry = creatorRegistry();
    registry.clear();
    ASSERT_EQ(CFactoryTable::buildRegistry(), nullptr);
    EXPECT_EQ(registry.count(), CFactoryTable::kEntryCount);
    // Every record answers "release-child-bridged" with arguments, flag 1.
    for (int32_t i = 0; i < registry.records().count(); ++i) {
        const CEventHandlerEntry* e = registry.records()[i]->findEventHandler("release-child-bridged");
        ASSERT_NE(e, nullptr) << entries[i].tag;
        EXPECT_EQ(e->takesArguments, 1);
        EXPECT_EQ(e->handlerWithArgs, &CObject::onReleaseChildBridged);
        EXPECT_EQ(e->handler, nullptr);
    }
    const CEventHandlerEntry* baseEntry = baseClassRecord().findEventHandler("release-child-bridged");
    ASSERT_NE(baseEntry, nullptr);
    EXPECT_EQ(baseEntry->takesArguments, 1);
    EXPECT_EQ(baseClassRecord().eventHandlers().count(), 1);
    EXPECT_EQ(baseClassRecord().attrHandlers().count(), 0);
    // "ui:frame" and "ui:shadow" share a class, not a record.
    EXPECT_NE(registry.find("ui:frame")->record, registry.find("ui:shadow")->record);

    // Building twice finds the first tag already there.
    CError again = CFactoryTable::buildRegistry();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(lines(again)[0], "Creator for 'audio:audio-env' has already been registered.");
    again.drop();
    registry.clear();
}

TEST(CFactoryTable, ProvideInstallsAClassForAKnownTagOnly) {
    EXPECT_FALSE(CFactoryTable::provide("ui:no-such-tag", &createObjectOf<Base>, &Base::registerEvents));
    EXPECT_FALSE(CFactoryTable::provide("ui:knob", nullptr, &Base::registerEvents));
    ASSERT_TRUE(CFactoryTable::provide("ui:knob", &createObjectOf<Base>, &Base::registerEvents));

    CCreatorRegistry registry;
    ASSERT_EQ(registry.build(CFactoryTable::entries()), nullptr);
    CObject* knob = registry.create("ui:knob");
    EXPECT_NE(dynamic_cast<Base*>(knob), nullptr);
    EXPECT_EQ(knob->classRecord()->findAttrHandler("colour"), &Base::onColour);
    delete knob;

    ASSERT_TRUE(CFactoryTable::provide("ui:knob", &CObject::create, &CObject::registerEvents));
}
} // namespace c_object_class_record_test
