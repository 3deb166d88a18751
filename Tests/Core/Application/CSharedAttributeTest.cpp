// Shared attributes: the default value of an empty item, a save reaching
// every holder of the item in every instance (the saver included) through
// the holders' event bridges, bound attributes following, independent
// stores, unreadable items and the initialisation error.
#include "Core/Application/CSharedAttribute.h"

#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CBuffer.h"

#include "../EventTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace c_shared_attribute_test {
using namespace eventtest;

namespace {

CObjectClassRecord* sharedRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CSharedAttribute::registerEvents(rec);
        return rec;
    }();
    return r;
}

// Two instance roots, each with a standard event bridge "ui" on a test
// queue; private global and local stores in a temporary folder.
class CSharedAttributeTest : public EventTree {
protected:
    CObject* root2 = nullptr;
    CStdEventBridge* ui2 = nullptr;
    std::unique_ptr<CGlobalData> global;
    std::unique_ptr<CLocalData> local;
    fs::path folder;

    void SetUp() override {
        EventTree::SetUp();
        // A test tag, so that a registry built elsewhere in the binary does
        // not decide which class the tag makes.
        if (!creatorRegistry().find("test:shared-attribute")) {
            ASSERT_EQ(CObject::registerCreator("test:shared-attribute", &CSharedAttribute::create, sharedRecord()),
                      nullptr);
        }
        for (const char* v : {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"}) {
            const char* value = std::getenv(v);
            savedEnv.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        savedModule = CApplicationData::moduleFolder();
        char tmpl[] = "/tmp/brm-shared-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
        setenv("BRM_USER_DATA_DIR", (folder / "user").c_str(), 1);
        setenv("BRM_COMMON_DATA_DIR", (folder / "common").c_str(), 1);
        CApplicationData::setModuleFolder(((folder / "module").string() + "/").c_str());
        global = std::make_unique<CGlobalData>();
        local = std::make_unique<CLocalData>();
        CSharedAttribute::setStores(global.get(), local.get());

        root2 = new CObject();
        root2->setUpRoot();
        root2->setNotifyServer(new CNotifyServer());
        ui2 = static_cast<CStdEventBridge*>(add(root2, "ui", "test:std-event-bridge"));
    }
    void TearDown() override {
        if (root2)
            CObject::releaseTree(root2);
        EventTree::TearDown();
        root = nullptr;
        CSharedAttribute::setStores(nullptr, nullptr);
        local.reset();
        global.reset();
        const char* vars[] = {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"};
        for (size_t i = 0; i < 2; ++i) {
            if (savedEnv[i])
                setenv(vars[i], savedEnv[i]->c_str(), 1);
            else
                unsetenv(vars[i]);
        }
        CApplicationData::setModuleFolder(savedModule);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Makes and initialises a shared attribute the way a document does:
    // attributes stored first, then init. Returns init's error.
    CError make(CSharedAttribute*& out, CObject* parent, const char* name,
                std::initializer_list<std::pair<const char*, const char*>> attributes) {
        out = static_cast<CSharedAttribute*>(add(parent, name, "test:shared-attribute"));
        for (const auto& [key, value] : attributes)
            out->setAttrLiteral(key, value, false).drop();
        return out->init();
    }
    CSharedAttribute* made(CObject* parent, const char* name,
                           std::initializer_list<std::pair<const char*, const char*>> attributes) {
        CSharedAttribute* s = nullptr;
        CError e = make(s, parent, name, attributes);
        EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
        e.drop();
        return s;
    }
    static TestQueue& queueOf(CStdEventBridge* bridge) { return *static_cast<TestQueue*>(bridge->queue()); }
    static void pump(CStdEventBridge* bridge) {
        CError e = queueOf(bridge).drain();
        EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
        e.drop();
    }

private:
    std::vector<std::optional<std::string>> savedEnv;
    CString savedModule;
};

TEST_F(CSharedAttributeTest, ASaveReachesEveryHolderInEveryInstanceTheSaverIncluded) {
    CSharedAttribute* first =
        made(ui, "shared", {{"attribute", "colour"}, {"data-name", "theme"}, {"def-value", "dark"}});
    CSharedAttribute* second =
        made(ui2, "shared", {{"attribute", "colour"}, {"data-name", "theme"}, {"def-value", "grey"}});
    EXPECT_EQ(first->getAttr("colour"), CString("dark")) << "no item anywhere: the default";
    EXPECT_EQ(second->getAttr("colour"), CString("grey"));
    EXPECT_EQ(first->store(), local.get());
    EXPECT_EQ(local->bridgeCount(local->itemId("theme")), 2);

    // A view bound to the attribute follows it.
    CObject* view = add(ui2, "view", "core:object");
    EXPECT_EQ(view->setAttr("tint", "{*/ui.shared colour}", true), nullptr);
    EXPECT_EQ(view->getAttr("tint"), CString("grey"));

    EXPECT_EQ(first->save("light"), nullptr);
    EXPECT_EQ(first->getAttr("colour"), CString("dark")) << "save sets nothing itself";
    EXPECT_EQ(queue().size(), 1u);
    EXPECT_EQ(queueOf(ui2).size(), 1u);
    pump(ui);
    pump(ui2);
    EXPECT_EQ(first->getAttr("colour"), CString("light"));
    EXPECT_EQ(second->getAttr("colour"), CString("light"));
    EXPECT_EQ(view->getAttr("tint"), CString("light"));

    // A holder made later reads the saved value, not its default.
    CSharedAttribute* late = made(ui2, "late", {{"attribute", "colour"}, {"data-name", "theme"}, {"def-value", "x"}});
    EXPECT_EQ(late->getAttr("colour"), CString("light"));

    // Released holders are detached from the store.
    CObject::releaseTree(late);
    CObject::releaseTree(second);
    EXPECT_EQ(local->bridgeCount(local->itemId("theme")), 1);
    EXPECT_EQ(first->save("again"), nullptr);
    EXPECT_EQ(queueOf(ui2).size(), 0u);
    pump(ui);
    EXPECT_EQ(first->getAttr("colour"), CString("again"));
}

TEST_F(CSharedAttributeTest, GlobalAndLocalItemsOfOneNameAreIndependent) {
    CSharedAttribute* g = made(ui, "g", {{"attribute", "v"}, {"data-name", "scale"}, {"is-global", "true"}});
    CSharedAttribute* l = made(ui2, "l", {{"attribute", "v"}, {"data-name", "scale"}, {"def-value", "1"}});
    EXPECT_EQ(g->store(), global.get());
    EXPECT_EQ(l->store(), local.get());
    EXPECT_EQ(g->save("2"), nullptr);
    EXPECT_EQ(queueOf(ui2).size(), 0u);
    pump(ui);
    EXPECT_EQ(g->getAttr("v"), CString("2"));
    EXPECT_EQ(l->getAttr("v"), CString("1"));
}

// Text read back from a store is a user's text: "{x}" in it is never taken
// for a reference, neither by a holder that hears the save nor by one that
// reads the item at init, nor by a view bound to the attribute.
TEST_F(CSharedAttributeTest, AStoredTextWithBracesReadsBackLiterally) {
    ui->setAttrLiteral("x", "expanded", false).drop();
    ui2->setAttrLiteral("x", "expanded", false).drop();
    CSharedAttribute* g = made(ui, "g", {{"attribute", "v"}, {"data-name", "label"}, {"is-global", "true"}});
    CObject* view = add(ui, "view", "core:object");
    EXPECT_EQ(view->setAttr("shown", "{*/ui.g v}", true), nullptr);
    EXPECT_EQ(g->save("{x}"), nullptr);
    pump(ui);
    EXPECT_EQ(g->getAttr("v"), CString("{x}"));
    EXPECT_EQ(view->getAttr("shown"), CString("{x}"));

    CSharedAttribute* late = made(ui2, "late", {{"attribute", "v"}, {"data-name", "label"}, {"is-global", "true"}});
    EXPECT_EQ(late->getAttr("v"), CString("{x}"));
}

TEST_F(CSharedAttributeTest, WithoutADataNameTheItemIsNamedByTheNameAttribute) {
    CSharedAttribute* s = made(ui, "s", {{"attribute", "v"}, {"name", "zoom"}});
    EXPECT_EQ(s->dataName(), CString("zoom"));
    CSharedAttribute* other = made(ui2, "o", {{"attribute", "w"}, {"data-name", "zoom"}});
    EXPECT_EQ(other->save("150"), nullptr);
    pump(ui);
    EXPECT_EQ(s->getAttr("v"), CString("150"));
}

TEST_F(CSharedAttributeTest, AHolderWithoutAnEventBridgeHearsNothing) {
    CSharedAttribute* inside = made(ui, "in", {{"attribute", "v"}, {"data-name", "item"}});
    CSharedAttribute* out = made(outside, "out", {{"attribute", "v"}, {"data-name", "item"}, {"def-value", "d"}});
    EXPECT_EQ(out->save("new"), nullptr);
    pump(ui);
    EXPECT_EQ(inside->getAttr("v"), CString("new"));
    EXPECT_EQ(out->getAttr("v"), CString("d"));
    EXPECT_EQ(out->update(), nullptr) << "an explicit update reads the cached item";
    EXPECT_EQ(out->getAttr("v"), CString("new"));
}

TEST_F(CSharedAttributeTest, AnItemWithoutAValidStringGivesAnEmptyValueAndALogLine) {
    CSharedAttribute* s = made(ui, "s", {{"attribute", "v"}, {"data-name", "broken"}, {"def-value", "d"}});
    CBuffer junk;
    junk.assign("\x7f\xff\xff\xff", 4); // a length far beyond the block
    ASSERT_TRUE(local->save("broken", junk, nullptr, CApplicationData::kKindString));
    log.clear();
    pump(ui);
    EXPECT_TRUE(s->getAttr("v").isEmpty());
    EXPECT_GE(log.count(), 1);
}

TEST_F(CSharedAttributeTest, WithoutAnAttributeNameInitFailsAndNothingIsAttached) {
    CSharedAttribute* s = nullptr;
    CError e = make(s, ui, "bad", {{"data-name", "theme"}, {"def-value", "x"}});
    EXPECT_EQ(lines(e), (std::vector<std::string>{"No attached attribute name specified.",
                                                  "Sources/Core/CSharedAttribute( 29 ) // ui.bad"}));
    e.drop();
    EXPECT_EQ(s->bridge().owner(), nullptr);
    EXPECT_EQ(local->bridgeCount(local->itemId("theme")), 0);
}

} // namespace
} // namespace c_shared_attribute_test
