// Library start-up and unload: the whole road from the processor check to the
// shared tree and instance roots and back, its failures, the user-interface
// scale setting and the module path.
#include "App/AppStartup.h"
#include "Audio/Viz/CAudioVizSlotManager.h"

#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CBridge.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Application/CSystem.h"
#include "Core/Application/CThread.h"
#include "Core/Application/CTimer.h"
#include "Other/CDataSet.h"
#include "Platform/Cpu.h"
#include "Platform/Window/HiddenWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource appTestResources[];
extern const CEmbeddedResource appBrokenResources[];
} // namespace brm::resources

namespace app_startup_test {
namespace {

using namespace brm;

std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

std::vector<std::string> lines(const CError& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    return out;
}

// The application-data stores read "ui-scale" at start-up: keep them in a
// temporary folder of their own, set before any store resolves its folders.
class DataFolders : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/brm-app-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root / "user");
        std::filesystem::create_directories(m_root / "common");
        setenv("BRM_USER_DATA_DIR", (m_root / "user").c_str(), 1);
        setenv("BRM_COMMON_DATA_DIR", (m_root / "common").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

private:
    std::filesystem::path m_root;
};
const auto* const g_folders = ::testing::AddGlobalTestEnvironment(new DataFolders());

std::vector<std::vector<std::string>> g_presented;
void collectPresented(CError* list) {
    g_presented.push_back(lines(*list));
    list->drop();
    *list = nullptr;
}

std::vector<int32_t> g_teardownRows;
void recordRow(int32_t row) { g_teardownRows.push_back(row); }

// The framework's static objects in the order start-up makes them, as the
// start-up design numbers them. `here`: the object exists in this build and
// unload releases it; the others belong to subsystems not built yet, or (the
// pool and the empty string) go at exit.
struct StaticRow {
    int32_t row;
    const char* object;
    bool here;
};
const StaticRow kStaticRows[] = {
    {1, "memory pool", false},
    {2, "empty string", false},
    {3, "empty array of doubles of the parameter bridge", false},
    {4, "module file path", true},
    {5, "module folder", true},
    {6, "lock of the thread name table", true},
    {7, "thread name table", true},
    {8, "bucket locks of the bridge owner table", true},
    {9, "buckets of the bridge owner table", true},
    {10, "resource registry", true},
    {11, "global data store", true},
    {12, "local data store", true},
    {13, "shared root", true},
    {14, "base class record", true},
    {15, "creator registry", true},
    {16, "instance map", true},
    {17, "instance-map lock", true},
    {18, "class-record list", true},
    {19, "timer window class", true},
    {20, "lock of the visualisation collector's record", true},
    {21, "the visualisation collector's record", true},
    {22, "empty array of the parameter data items", false},
    {23, "keyboard-hook state of the editor windows", false},
    {24, "editor window classes", true},
    {25, "list of the window shared-data objects", false},
    {26, "lock of that list", false},
    {27, "lock of the window map", false},
    {28, "window map", false},
    {29, "not-available mark text", false},
    {30, "image mark text", false},
    {31, "file dialog state", true},
};

// Unload releases them from the last made to the first.
std::vector<int32_t> expectedTeardownRows() {
    std::vector<int32_t> rows;
    for (size_t i = std::size(kStaticRows); i-- > 0;)
        if (kStaticRows[i].here)
            rows.push_back(kStaticRows[i].row);
    return rows;
}

// A processor that answers like the real one except that leaf 1 lacks SSE2.
struct NoSse2Cpu : platform::CpuProvider {
    platform::CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) const override {
        platform::CpuidRegs r = platform::nativeCpu().cpuid(leaf, subleaf);
        if (leaf == 1)
            r.edx &= ~(1u << 26);
        return r;
    }
    uint64_t xgetbv(uint32_t index) const override { return platform::nativeCpu().xgetbv(index); }
};

bool logHas(const CDebugLogCollector& log, const std::string& line) {
    for (int32_t i = 0; i < log.count(); ++i)
        if (text(log.line(i)) == line)
            return true;
    return false;
}

class AppStartupTest : public ::testing::Test {
protected:
    CDebugLogCollector log;

    void SetUp() override {
        unloadLibrary(); // whatever an earlier test left started
        setDebugLogSink(&log);
        setFatalErrorPresenter(&collectPresented);
        g_presented.clear();
        installStartupServices(resources::appTestResources);
    }
    void TearDown() override {
        unloadLibrary();
        // A test that swapped the registry's "SharedData.xml" puts it back.
        CResourceReader::registerResources(resources::appTestResources);
        setTeardownObserver(nullptr);
        setFatalErrorPresenter(nullptr);
        setDebugLogSink(nullptr);
        platform::setCpuProvider(nullptr);
    }
};

TEST_F(AppStartupTest, LoadsBuildsTheSharedTreeServesInstancesAndUnloadsCleanly) {
    ASSERT_TRUE(libraryAttach());
    EXPECT_TRUE(g_presented.empty());
    EXPECT_FALSE(libraryStartFailed());
    ASSERT_NE(CApplication::instance(), nullptr);
    EXPECT_TRUE(logHas(log, "Initializing application..."));

    // Window classes, with the names the prefixes give.
    for (const char* name : {"Brumtal Morvelance vst Timer", "Brumtal Morvelance UIWindow", "Brumtal Morvelance Bridge",
                             "Brumtal Morvelance vst FileDialog"})
        EXPECT_TRUE(platform::isWindowClassRegistered(name)) << name;
    EXPECT_EQ(CDataSet::userInterfaceScale(), userInterfaceScale());
    EXPECT_FALSE(moduleFolder().isEmpty());

    // The shared tree from "SharedData.xml", with creators from the factory
    // table: "core:timer" makes a running timer.
    CObject* shared = CObject::sharedRoot();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->notifyServer(), nullptr);
    EXPECT_EQ(shared->stage(), uint32_t(CObject::kStageBuilt))
        << "the shared root itself goes through init, createChildren and initChilds";
    CObject* colours = shared->resolvePath("settings.colours");
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(text(colours->getAttr("accent")), "dark-blue");
    auto* clock = dynamic_cast<CTimer*>(shared->resolvePath("clock"));
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->isRunning());
    EXPECT_TRUE(shared->findTemplate("row"));
    EXPECT_GT(creatorRegistry().count(), 100);

    // Instance roots: their own servers and consecutive numbers.
    CObject* first = nullptr;
    CObject* second = nullptr;
    ASSERT_EQ(CApplication::instance()->initRootObject(first, "Instance.xml"), nullptr);
    ASSERT_EQ(CApplication::instance()->initRootObject(second, CString()), nullptr);
    ASSERT_NE(first->notifyServer(), nullptr);
    ASSERT_NE(second->notifyServer(), nullptr);
    const uint32_t n1 = first->notifyServer()->instanceNumber();
    EXPECT_GE(n1, 1u);
    EXPECT_EQ(second->notifyServer()->instanceNumber(), n1 + 1);
    EXPECT_EQ(CNotifyServer::findInstance(n1), first->notifyServer());
    EXPECT_NE(first->resolvePath("editor.meter"), nullptr);
    EXPECT_EQ(text(first->resolvePath("engine")->getAttr("bands")), "4");
    EXPECT_GE(second->stage(), uint32_t(CObject::kStageInitChildsDone));
    // Shared templates are visible from instance trees.
    EXPECT_TRUE(first->findTemplate("row"));
    CObject::releaseTree(first);
    CObject::releaseTree(second);
    EXPECT_EQ(CNotifyServer::findInstance(n1), nullptr);

    // A later root takes a new number: numbers are never reused.
    CObject* third = nullptr;
    ASSERT_EQ(CApplication::instance()->initRootObject(third, CString()), nullptr);
    EXPECT_EQ(third->notifyServer()->instanceNumber(), n1 + 2);
    CObject::releaseTree(third);

    // Unload: the application object first, then the static objects from the
    // last to the first.
    setTeardownObserver(&recordRow);
    g_teardownRows.clear();
    const int windows = platform::hiddenWindowCount();
    unloadLibrary();
    EXPECT_TRUE(logHas(log, "Finalizing application..."));
    EXPECT_EQ(CApplication::instance(), nullptr);
    EXPECT_EQ(g_teardownRows, expectedTeardownRows());
    EXPECT_EQ(CObject::sharedRoot(), nullptr);
    EXPECT_EQ(platform::hiddenWindowCount(), windows - 1); // the shared clock's window
    EXPECT_EQ(creatorRegistry().count(), 0);
    EXPECT_TRUE(moduleFilePath().isEmpty());
    for (const char* name : {"Brumtal Morvelance vst Timer", "Brumtal Morvelance UIWindow", "Brumtal Morvelance Bridge",
                             "Brumtal Morvelance vst FileDialog"})
        EXPECT_FALSE(platform::isWindowClassRegistered(name)) << name;

    // A second load in the same process works as the first.
    ASSERT_TRUE(libraryAttach());
    EXPECT_NE(CObject::sharedRoot(), nullptr);
}

// What unload leaves: every process-wide object back to its start-up state,
// whatever the host failed to close, and a library that starts again.
TEST_F(AppStartupTest, UnloadReleasesEveryStaticObjectAndTheLibraryStartsAgain) {
    struct Watcher : CBridge {
        void notify(CBridgeRecord*) override {}
    };
    ASSERT_TRUE(libraryAttach());
    // An instance the host never closed, and a bridge on the local store.
    CObject* forgotten = nullptr;
    ASSERT_EQ(CApplication::instance()->initRootObject(forgotten, CString()), nullptr);
    const uint32_t number = forgotten->notifyServer()->instanceNumber();
    Watcher watcher;
    const CString item("ui-scale");
    CLocalData* store = &CLocalData::instance();
    watcher.attach(store, &item);
    ASSERT_EQ(watcher.owner(), store);
    EXPECT_GT(CResourceReader::resourceCount(), 0);
    EXPECT_GT(baseClassRecord().eventHandlers().count(), 0);
    // The visualisation slot manager an exporting instance made.
    int32_t instanceId = 0;
    uint32_t generation = 0;
    CAudioVizSlotManager* manager = CAudioVizSlotManager::acquireShared(instanceId, generation);

    unloadLibrary();
    EXPECT_EQ(CAudioVizSlotManager::shared(), nullptr);
    EXPECT_FALSE(CAudioVizSlotManager::isShared(manager, generation));
    EXPECT_EQ(creatorRegistry().count(), 0);
    EXPECT_EQ(creatorRegistry().records().count(), 0);
    EXPECT_EQ(baseClassRecord().eventHandlers().count(), 0);
    EXPECT_EQ(CNotifyServer::findInstance(number), nullptr);
    EXPECT_EQ(CResourceReader::resourceCount(), 0);
    EXPECT_EQ(watcher.owner(), nullptr) << "the store was destroyed, cutting its bridges loose";
    EXPECT_FALSE(CBridgeBase::isAlive(store));
    EXPECT_EQ(CThread::registeredCount(), 0);
    CObject::releaseTree(forgotten); // its server finds no entry left

    ASSERT_TRUE(libraryAttach());
    EXPECT_GT(creatorRegistry().count(), 100);
    EXPECT_NE(CObject::sharedRoot(), nullptr);
    watcher.attach(&CLocalData::instance(), &item); // a new store, in the owner table
    EXPECT_NE(watcher.owner(), nullptr);
    EXPECT_TRUE(CBridgeBase::isAlive(watcher.owner()));
    watcher.attach(nullptr, nullptr);
}

TEST_F(AppStartupTest, ASharedDocumentThatCannotBeBuiltIsLoggedAndLoadingGoesOn) {
    CStartupServices services = startupServices();
    services.resources = resources::appBrokenResources;
    setStartupServices(services);
    ASSERT_TRUE(libraryAttach());
    EXPECT_TRUE(g_presented.empty());
    EXPECT_TRUE(logHas(log, "Sources/Core/CApplication( 88 )"));
    // The shared root stays, as far as it was built, and instances are made.
    ASSERT_NE(CObject::sharedRoot(), nullptr);
    EXPECT_EQ(CObject::sharedRoot()->childCount(), 0);
    CObject* root = nullptr;
    ASSERT_EQ(CApplication::instance()->initRootObject(root, CString()), nullptr);
    CObject::releaseTree(root);
}

TEST_F(AppStartupTest, AProcessorWithoutSse2RefusesTheLoadBeforeAnythingIsSetUp) {
    NoSse2Cpu cpu;
    platform::setCpuProvider(&cpu);
    EXPECT_FALSE(libraryAttach());
    EXPECT_TRUE(libraryStartFailed());
    ASSERT_EQ(g_presented.size(), 1u);
    EXPECT_EQ(g_presented[0],
              (std::vector<std::string>{"SSE2 instruction set is required, but is not available on this computer.",
                                        "Sources/Core/Application( 86 )"}));
    EXPECT_EQ(CApplication::instance(), nullptr);
    EXPECT_EQ(CObject::sharedRoot(), nullptr);
    EXPECT_FALSE(platform::isWindowClassRegistered("Brumtal Morvelance vst Timer"));
    EXPECT_EQ(creatorRegistry().count(), 0);
    // Unloading finds no application object.
    libraryDetach();
    EXPECT_FALSE(logHas(log, "Finalizing application..."));
}

CError refuseWindowClasses(const CString& prefix) {
    return makeError(nullptr, "Sources/UI/CWindowClass", 66, CString::empty(),
                     "@brmstr_CWindowClass_init_RegClassError Unable to register window class '%1' (error %2).", prefix,
                     "5");
}

TEST_F(AppStartupTest, AWindowClassFailureEndsStartUpWithItsPosition) {
    CStartupServices services = startupServices();
    services.registerWindowClasses = &refuseWindowClasses;
    setStartupServices(services);
    EXPECT_FALSE(libraryAttach());
    ASSERT_EQ(g_presented.size(), 1u);
    EXPECT_EQ(g_presented[0],
              (std::vector<std::string>{"Unable to register window class 'Brumtal Morvelance ' (error 5).",
                                        "Sources/UI/CWindowClass( 66 )", "Sources/Core/Application( 95 )"}));
    EXPECT_EQ(CApplication::instance(), nullptr);
    EXPECT_FALSE(platform::isWindowClassRegistered("Brumtal Morvelance vst FileDialog"));
    // The timer class registered before the failure stays until unload.
    EXPECT_TRUE(platform::isWindowClassRegistered("Brumtal Morvelance vst Timer"));
}

TEST_F(AppStartupTest, TheEditorClassRegistrationFailingRefusesTheLoad) {
    // The registration after the timer class (the UI window class) fails.
    platform::setWindowClassObserver([](bool registered, const std::string& name) {
        if (registered && name == "Brumtal Morvelance vst Timer")
            platform::failNextWindowClassRegistration(5);
    });
    const bool attached = libraryAttach();
    platform::setWindowClassObserver(nullptr);
    EXPECT_FALSE(attached);
    ASSERT_EQ(g_presented.size(), 1u);
    EXPECT_EQ(g_presented[0],
              (std::vector<std::string>{"Unable to register window class 'Brumtal Morvelance UIWindow' (error 5).",
                                        "Sources/UI/CWindowClass( 66 )", "Sources/Core/Application( 95 )"}));
    EXPECT_EQ(CApplication::instance(), nullptr);
    EXPECT_FALSE(platform::isWindowClassRegistered("Brumtal Morvelance UIWindow"));
    EXPECT_FALSE(platform::isWindowClassRegistered("Brumtal Morvelance Bridge"));
}

TEST_F(AppStartupTest, ADuplicateFactoryTagEndsStartUpAndFreesTheApplication) {
    ASSERT_EQ(AppInit(), nullptr);
    CApplication* first = CApplication::instance();
    // The registry is already built: a second start-up meets its first tag
    // again.
    CError e = AppInit();
    std::vector<std::string> got = lines(e);
    e.drop();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0],
              "Creator for '" + std::string(CFactoryTable::entries()[0].tag) + "' has already been registered.");
    EXPECT_EQ(got[1], "Sources/Core/CObject( 1105 )");
    EXPECT_EQ(got[2], "Sources/Core/CApplication( 37 )");
    EXPECT_EQ(CApplication::instance(), nullptr);
    CApplication::finalize(std::unique_ptr<CApplication>(first));
}

TEST_F(AppStartupTest, InstanceRootsAndTheSharedRootReportTheirFailures) {
    CApplication application;
    CObject* root = nullptr;
    CError e = application.initRootObject(root, CString());
    EXPECT_EQ(lines(e), (std::vector<std::string>{"No shared object created.", "Sources/Core/CApplication( 147 )"}));
    e.drop();

    ASSERT_EQ(application.initSharedObject(CString()), nullptr);
    e = application.initSharedObject("SharedData.xml");
    EXPECT_EQ(lines(e), (std::vector<std::string>{"Shared object already exists.", "Sources/Core/CApplication( 78 )"}));
    e.drop();

    // A document that is not there: the root is released (its number gone)
    // and not handed out.
    CObject* probe = nullptr;
    ASSERT_EQ(application.initRootObject(probe, CString()), nullptr);
    const uint32_t next = probe->notifyServer()->instanceNumber() + 1;
    CObject::releaseTree(probe);
    e = application.initRootObject(root, "Missing.xml");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(lines(e).back(), "Sources/Core/CApplication( 157 )");
    e.drop();
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(CNotifyServer::findInstance(next), nullptr);
}

// --- The user-interface scale ------------------------------------------------------

CBuffer stringItem(const std::string& s) {
    CBuffer item;
    uint8_t* p = item.allocate(static_cast<uint32_t>(4 + s.size()));
    const uint32_t n = static_cast<uint32_t>(s.size());
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(n >> (8 * i));
    for (size_t i = 0; i < s.size(); ++i)
        p[4 + i] = uint8_t(s[i]);
    return item;
}

// The standard event bridge is a core class: start-up provides its creator
// once, with the core's own classes; the user-interface layer only installs
// the queue it builds.
TEST_F(AppStartupTest, TheStandardEventBridgeIsProvidedByTheCoreAlone) {
    auto row = [] {
        for (const CFactoryEntry* e = CFactoryTable::entries(); e->creator; ++e)
            if (std::string(e->tag) == "ui:ui-event-bridge")
                return e;
        return static_cast<const CFactoryEntry*>(nullptr);
    };
    ASSERT_NE(row(), nullptr);
    // As before any start-up: a plain row and no queue maker.
    CFactoryTable::provide("ui:ui-event-bridge", &CObject::create, &CObject::registerEvents);
    CStdEventBridge::setBridgeMaker(nullptr);

    ASSERT_NE(startupServices().provideCreators, nullptr);
    startupServices().provideCreators(); // the layers above the core
    EXPECT_EQ(row()->creator, &CObject::create) << "the layers above the core leave the core's tag alone";
    EXPECT_NE(CStdEventBridge::bridgeMaker(), nullptr);

    ASSERT_TRUE(libraryAttach());
    EXPECT_EQ(row()->creator, &CStdEventBridge::create);
    CObject* made = creatorRegistry().create("ui:ui-event-bridge");
    auto* bridge = dynamic_cast<CStdEventBridge*>(made);
    ASSERT_NE(bridge, nullptr);
    EXPECT_NE(bridge->queue(), nullptr) << "built with the user interface's queue";
    delete made;
}

TEST(UIScaleTest, TheSettingTextParsesAsWritten) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.25", 1.25}, {"1,5", 1.5}, {"-2", -2.0},   {"2.", 2.0}, {".5", 0.5}, {"0.80", 0.8},
        {"1.2x", 1.0},  {"x1", 1.0},  {"1.2.3", 1.0}, {"+1", 1.0}, {" 1", 1.0}, {"", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(parseUIScaleText(c.text), c.value) << '"' << c.text << '"';
    // A fraction of hundreds of digits is still its number (its parts once
    // overflowed to infinity and gave NaN, so the scale fell back to 1.0).
    const std::string longFraction = "1.5" + std::string(400, '0');
    EXPECT_DOUBLE_EQ(parseUIScaleText(longFraction.c_str()), 1.5);
    EXPECT_DOUBLE_EQ(uiScaleFromItem(stringItem(longFraction.c_str())), 1.5);
    const std::string manyDigits = "2." + std::string(400, '9');
    EXPECT_DOUBLE_EQ(parseUIScaleText(manyDigits.c_str()), 3.0);
}

TEST(UIScaleTest, AStoredItemGivesItsScaleWithinTheAcceptedRange) {
    const struct {
        const char* text;
        double scale;
    } cases[] = {
        {"1.25", 1.25},
        {"1,5", 1.5},
        {"0.5", 0.5},
        {"4", 4.0},
        // Outside 0.5..4 (zero would be a divisor, negatives and huge values
        // impossible bitmaps): 1.0.
        {"-2", 1.0},
        {"", 1.0},
        {"0.49", 1.0},
        {"4.01", 1.0},
        {"1000000", 1.0},
        {"big", 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(uiScaleFromItem(stringItem(c.text)), c.scale) << '"' << c.text << '"';
    EXPECT_DOUBLE_EQ(uiScaleFromItem(CBuffer()), 1.0); // no item
}

TEST(UIScaleTest, AnItemThatCannotBeReadIsLoggedAndGivesTheDefault) {
    CDebugLogCollector log;
    setDebugLogSink(&log);
    CBuffer item = stringItem("1.5");
    item.data()[0] = 200; // the length claims more bytes than there are
    EXPECT_DOUBLE_EQ(uiScaleFromItem(item), 1.0);
    setDebugLogSink(nullptr);
    EXPECT_GT(log.count(), 0);
}

TEST(UIScaleTest, StartUpReadsTheLocalStoreAndHandsTheScaleOn) {
    ASSERT_TRUE(CLocalData::instance().save("ui-scale", stringItem("1,25"), nullptr, CApplicationData::kKindString));
    double scale = 0.0;
    readUIScaleSetting(scale);
    EXPECT_DOUBLE_EQ(scale, 1.25);

    setFatalErrorPresenter(&collectPresented);
    installStartupServices(resources::appTestResources);
    ASSERT_TRUE(libraryAttach());
    EXPECT_DOUBLE_EQ(userInterfaceScale(), 1.25);
    EXPECT_DOUBLE_EQ(CDataSet::userInterfaceScale(), 1.25);
    unloadLibrary();
    setFatalErrorPresenter(nullptr);
    ASSERT_TRUE(CLocalData::instance().save("ui-scale", stringItem("1.0"), nullptr, CApplicationData::kKindString));
}

// --- Module path ----------------------------------------------------------------------

TEST(ModulePathTest, BackslashesBecomeSlashesAndTheFolderEndsWithTheLastOne) {
    setModuleFilePath("C:\\Plug-Ins\\Brumtal\\Morvelance.dll");
    EXPECT_EQ(text(moduleFilePath()), "C:/Plug-Ins/Brumtal/Morvelance.dll");
    EXPECT_EQ(text(moduleFolder()), "C:/Plug-Ins/Brumtal/");
    EXPECT_EQ(text(CApplicationData::moduleFolder()), "C:/Plug-Ins/Brumtal/");
    setModuleFilePath(CString()); // nothing from the system: both stay
    EXPECT_EQ(text(moduleFolder()), "C:/Plug-Ins/Brumtal/");
    setModuleFilePath("Morvelance.so");
    EXPECT_EQ(text(moduleFilePath()), "Morvelance.so");
    EXPECT_TRUE(moduleFolder().isEmpty());

    getModuleFilePath(); // this test program
    const std::string path = text(moduleFilePath());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("brm_app_tests"), std::string::npos);
    EXPECT_EQ(text(moduleFolder()), path.substr(0, path.rfind('/') + 1));
    destroyStaticObjects();
}

} // namespace

namespace {

// The plug-in entry's start-up: once per process. Last in this file: later
// calls of the entry find it done.
TEST(PluginEntryStartTest, StartsOnceAndStaysStarted) {
    brm::setFatalErrorPresenter(&collectPresented);
    ASSERT_TRUE(brm::startLibrary(brm::resources::appTestResources));
    brm::CApplication* application = brm::CApplication::instance();
    ASSERT_NE(application, nullptr);
    EXPECT_TRUE(brm::startLibrary(brm::resources::appTestResources));
    EXPECT_EQ(brm::CApplication::instance(), application);
    brm::unloadLibrary();
    brm::setFatalErrorPresenter(nullptr);
}

} // namespace
} // namespace app_startup_test
