// The plug-in core: instances built from a small shared document
// (Data/WrapperTestDoc.xml) with a recording subclass for the host slots;
// init's checks and parsing, host state into parameters, the editor size,
// channel labels, global settings across two instances on temporary stores,
// activation and the silent frame, the state chunk through the core, failing
// inits under ASan, and an audio path that allocates nothing.
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Kernels/CZEPTAContextObject.h"
#include "Audio/Terminals/CModOutput.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "../GraphTestProcesses.h"
#include "../ParamTestSupport.h"
#include "../ParamValueTestSupport.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brm::resources {
// SetUp registers this table before it asks for WrapperTestDoc.xml by name; the document could not
// be loaded the other way round.
extern const CEmbeddedResource audioProcessTestResources[];
}

namespace brm::c_audio_wrapper_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
using test::takeLines;

/// The linear test converter, except that an empty text is no number.
class StrictLinearConverter : public test::LinearTestConverter {
public:
    // A refusal still returns a number, the element's minimum, so the caller must look at ok,
    // which may itself be null. The store tests rely on this refusal: an empty stored text has to
    // leave a parameter's value as it is.
    double textToPlain(const CAudioParamInfo& info, int32_t c, const CString& text, bool* ok) const override {
        if (text.isEmpty()) {
            if (ok)
                *ok = false;
            return info.minValue(c);
        }
        return LinearTestConverter::textToPlain(info, c, text, ok);
    }
};

/// A pass-through module that adds "latency" frames; its init fails while
/// the definition's "fail" is "true".
class WrapperModuleDef : public CAudioProcessDefBase {
public:
    // The attributes are read on each call, so a change to the definition shows in the next
    // process built. A null context gives a process without a kernel.
    CAudioProcessBase* createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext* context) override {
        CZEPTAContext* kernel = context ? context->kernel : nullptr;
        if (equalsAscii(getAttr("fail"), "true"))
            return new FailingProcess(kernel);
        auto* p = new test::PassThroughProcess(kernel);
        // This number is what the core later sees as graph latency: the 64 frames that
        // FinishInitRunsTwoSilentFrames expects from env()->latency().
        p->addedLatency = uint32_t(attributes().getInt("latency"));
        return p;
    }

private:
    // Inherits the constructors, so building the process succeeds and the failure comes only from
    // init(), when the object already exists and has to be released.
    struct FailingProcess : test::PassThroughProcess {
        using PassThroughProcess::PassThroughProcess;
        CError init() override {
            return makeError(nullptr, "Tests/Audio/CAudioWrapperTest", 1, CString::empty(), "@test init failed");
        }
    };
};

/// A base connector that keeps the names of the notices sent.
class NoticeConnector : public CAudioInterfaceBaseConnector {
public:
    Lines names;
    // A block starts with a four-byte length in the machine's own byte order, followed by that
    // many characters without a terminator. For "stop-viz" the length is 8. The text is copied
    // into names, so it does not depend on the block afterwards.
    void sendBaseData(uint32_t, CBuffer& block) override {
        uint32_t n = 0;
        std::memcpy(&n, block.data(), 4);
        names.emplace_back(reinterpret_cast<const char*>(block.data()) + 4, n);
    }
    int count(const std::string& name) const { return int(std::count(names.begin(), names.end(), name)); }
};

/// The core with the host slots recorded.
class RecordingCore : public CAudioWrapper {
public:
    Lines calls;
    bool resizeAnswer = true;

    // teardown() has to run here and not only in the base destructor: once this body is left,
    // calls is destroyed and virtual calls no longer reach the overrides below.
    ~RecordingCore() override { teardown(); }

    // While host callbacks are off the call leaves no trace, so whatever init triggers stays out
    // of calls; finishInit turns them on. std::to_string writes six decimals, so 0.75 on index 0
    // is recorded as "automate 0 0.750000".
    void automateParam(uint32_t index, double value) override {
        if (hostCallbacksEnabled())
            calls.push_back("automate " + std::to_string(index) + " " + std::to_string(value));
    }
    void updateHostDisplay() override {
        if (hostCallbacksEnabled())
            calls.push_back("display");
    }
    void beginEdit(uint32_t index) override {
        if (hostCallbacksEnabled())
            calls.push_back("begin " + std::to_string(index));
    }
    void endEdit(uint32_t index) override {
        if (hostCallbacksEnabled())
            calls.push_back("end " + std::to_string(index));
    }
    // Recorded whether or not host callbacks are enabled, unlike the four slots above. A test that
    // compares resize lines therefore clears calls after ready().
    bool resizeWindow(int32_t width, int32_t height) override {
        calls.push_back("resize " + std::to_string(width) + " " + std::to_string(height));
        return resizeAnswer;
    }

    // The cast is unchecked, so the object at this path has to be one created through the
    // wrapper-test:connector tag.
    NoticeConnector& notices() {
        return *static_cast<NoticeConnector*>(instanceRoot()->resolvePath("plugin.interface-base-connector"));
    }
    CAudioParam* param(const char* name) { return paramCollector()->acquireParam(CString(name)); }
};

/// Counts the notifications of one bridge owner's key.
class CountingBridge : public CBridge {
public:
    int count = 0;
    void* lastSender = nullptr;
    // Lets go of the owner while notify() is still this class's own; a bridge left attached could
    // be called after it is gone.
    ~CountingBridge() override { attach(nullptr, nullptr); }
    // Counts every call whoever sent it. A null record counts too and resets lastSender.
    void notify(CBridgeRecord* record) override {
        ++count;
        lastSender = record ? record->sender : nullptr;
    }
};

// SetUp runs once for each test but the creator registry lives as long as the process, so a tag
// that is already there is left alone and no second record is made. The registration function
// fills the record before registerCreator receives it.
void registerWithRecord(const char* tag, CObjectCreator creator, CRegistrationFunction registration) {
    if (creatorRegistry().find(tag))
        return;
    auto* record = new CObjectClassRecord();
    registration(record);
    ASSERT_EQ(CObject::registerCreator(tag, creator, record), nullptr);
}

// The pointer from the storage is only read while the parameter's lock is held. An element without
// storage gives NaN, which equals nothing, so an EXPECT_EQ on it fails instead of passing by
// accident.
double value(CAudioParam* p, int32_t element = 0) {
    platform::CriticalSectionLock lock(p->lock());
    const double* v = p->storage().elementValues(0, element);
    return v ? v[0] : std::nan("");
}

/// Sets elements of group 0 of a float parameter from the host's side.
void setValues(CAudioParam* p, std::vector<double> values) {
    // The values start at element 0 and need not cover the whole group: {801.0} on the window size
    // changes the width and leaves the height.
    test::Upd u = test::floats(0, 0, std::move(values));
    {
        // The lock covers just the reading of the format; it is released at the end of this scope,
        // before update() runs and sets off the notifications that the tests count.
        platform::CriticalSectionLock lock(p->lock());
        u.format = p->info().format();
    }
    p->update(u.get(), nullptr, CAudioParamUpdateContext{});
}

// Uses the library's own string writer, so the bytes have the layout a stored string has. They are
// copied out because the buffers end with this function.
Bytes stringItem(const std::string& text) {
    CMemoryWriteBuffer out;
    CString s;
    s.fromUtf8(text.c_str());
    EXPECT_EQ(out.writeString(s), nullptr);
    CBuffer b;
    out.getData(b, false);
    return Bytes(b.data(), b.data() + b.size());
}

// An empty text is still written as a string item. That is how a test can tell "stored but empty"
// from "not stored". The item must be saved before a core's init if init is to read it.
void storeText(CApplicationData& store, const char* item, const std::string& text) {
    const Bytes bytes = stringItem(text);
    CBuffer b;
    b.assign(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(store.save(CString(item), b, nullptr, CApplicationData::kKindString));
}

/// Chunks taken by every size class of the pool.
size_t poolChunks() {
    // Adds up the chunks of size classes 0 to 254. Equal sums before and after a run show that the
    // pool as a whole took no further chunks.
    size_t n = 0;
    for (unsigned c = 0; c < 255; ++c)
        n += CMemoryPool::inspectClass(c).chunkCount;
    return n;
}

// Everything is public because the cases in FailingInitsReleaseWhatTheyMade get the fixture as a
// CAudioWrapperTest&, and a derived test class may not reach protected members through a reference
// to its base. SetUp and TearDown are also called by hand there, so the pair has to work
// repeatedly on one fixture object.
class CAudioWrapperTest : public ::testing::Test {
public:
    CObject* shared = nullptr;
    CApplication* app = nullptr;
    fs::path dataRoot;
    // The values found by SetUp, user directory first; nullopt means the variable was not set.
    // SetUp appends two entries each time it runs while TearDown reads the first two, so repeated
    // passes still restore what the first pass found.
    std::vector<std::optional<std::string>> savedEnv;
    // Held by pointer so that a core keeps its address when the vector grows; the tests keep the
    // raw pointers that ready() returns.
    std::vector<std::unique_ptr<RecordingCore>> cores;

    void SetUp() override {
        CObject::registerBaseClassRecord();
        using test::registerPlainTag;
        // The document names its objects by these tags, so all of them have to be registered
        // before loadFromResource below builds the tree.
        registerPlainTag("core:object", &CObject::create);
        registerPlainTag("wrapper-test:cvt", &createObjectOf<StrictLinearConverter>);
        registerPlainTag("wrapper-test:param", &createObjectOf<CAudioParamDef>);
        registerPlainTag("wrapper-test:process-def", &createObjectOf<CAudioProcessDef>);
        registerPlainTag("wrapper-test:process-link", &createObjectOf<CAudioProcessLinkDef>);
        registerPlainTag("wrapper-test:module", &createObjectOf<WrapperModuleDef>);
        registerPlainTag("wrapper-test:output", &createObjectOf<CModOutputDef>);
        registerPlainTag("wrapper-test:zepta-context", &createObjectOf<CZEPTAContextObject>);
        registerPlainTag("wrapper-test:audio-env", &createObjectOf<CAudioEnv>);
        registerPlainTag("wrapper-test:param-collector", &createObjectOf<CAudioParamCollector>);
        registerPlainTag("wrapper-test:viz-collector", &createObjectOf<CAudioVizCollector>);
        registerPlainTag("wrapper-test:connector", &createObjectOf<NoticeConnector>);
        // This class needs its events in a class record, which the plain registration does not
        // take, so it goes through the helper with registerEvents.
        registerWithRecord("wrapper-test:interface-base", &createObjectOf<CAudioInterfaceBase>,
                           &CAudioInterfaceBase::registerEvents);
        registerPlainTag("wrapper-test:registry", &createObjectOf<CAudioParamRegistry>);
        registerPlainTag("wrapper-test:ext-param-list", &createObjectOf<CAudioExtParamList>);
        registerPlainTag("wrapper-test:ext-param", &createObjectOf<CAudioExtParam>);
        registerPlainTag("wrapper-test:cctable", &createObjectOf<CAudioCCTable>);
        CResourceReader::registerResources(resources::audioProcessTestResources);

        for (const char* v : {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"}) {
            // Copied into a string at once, because the pointer from getenv may no longer hold the
            // old value after the setenv calls below.
            const char* value = std::getenv(v);
            savedEnv.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/brm-wrapper-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dataRoot = tmpl;
        // The directories are switched before the stores are destroyed. The next instance() then
        // starts on the temporary directory, and no test reads or writes the user's real settings.
        setenv("BRM_USER_DATA_DIR", (dataRoot / "user").c_str(), 1);
        setenv("BRM_COMMON_DATA_DIR", (dataRoot / "common").c_str(), 1);
        CLocalData::destroyInstance();
        CGlobalData::destroyInstance();
        // The scale is shared by the whole process and enters every editor size: at 1.0 the
        // default 640 × 480 stays 640 × 480 pixels.
        setUserInterfaceScale(1.0);

        // The tree is made the shared root before the document is loaded into it. Each test gets a
        // tree of its own, so attributes changed by one test do not reach the next.
        shared = new CObject();
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        // takeLines turns an error into its lines of text, so an empty list stands for success
        // here and throughout the tests.
        ASSERT_EQ(takeLines(shared->loadFromResource("WrapperTestDoc.xml", false)), Lines{});
        app = new CApplication();
        CApplication::setInstance(app);
    }

    void TearDown() override {
        // The cores go first: they were built from the shared document and listen to the stores,
        // so both must still exist while they tear down.
        cores.clear();
        CApplication::setInstance(nullptr);
        delete app;
        // The shared root is cleared before the tree is released, so it does not point at freed
        // objects in between.
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(shared);
        // Drops the stores that point into the temporary directory before that directory is
        // removed and the variables return to their old values.
        CLocalData::destroyInstance();
        CGlobalData::destroyInstance();
        setUserInterfaceScale(1.0);
        const char* vars[] = {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"};
        // The order of vars must match the loop in SetUp, since savedEnv holds values without
        // their names. A variable that was not set is removed again rather than set to an empty
        // text.
        for (size_t i = 0; i < 2; ++i) {
            if (savedEnv[i])
                setenv(vars[i], savedEnv[i]->c_str(), 1);
            else
                unsetenv(vars[i]);
        }
        std::error_code ignored;
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not fail the test.
        fs::remove_all(dataRoot, ignored);
    }

    CObject* project() { return shared->findChild("project"); }
    // Takes effect for cores initialised afterwards, so the tests call it before initCore() or
    // ready().
    void setProject(const char* name, const char* text) {
        ASSERT_EQ(takeLines(project()->setAttr(name, text, false)), Lines{});
    }

    /// A new core and the lines of its init's error (empty on success).
    Lines initCore(RecordingCore*& core) {
        // The core goes into the list before init runs, so one whose init fails is owned as well
        // and is destroyed by cores.clear() like the others.
        cores.push_back(std::make_unique<RecordingCore>());
        core = cores.back().get();
        return takeLines(core->init());
    }
    /// A core through init and finishInit.
    RecordingCore* ready() {
        RecordingCore* core = nullptr;
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(initCore(core), Lines{});
        core->finishInit();
        return core;
    }
    // Where an item of the global store ends up on disk: below the user directory, in a folder for
    // the vendor, then one for audio plug-ins.
    fs::path globalItemFile(const char* item) { return dataRoot / "user" / "Brumtal" / "Audio Plug-Ins" / item; }
};

// --- init: project attributes, code, version, stored settings -----------------------

TEST_F(CAudioWrapperTest, InitChecksTheProjectAttributes) {
    // The limits are tested on both sides: 1 and 32 internal channels pass while 0 and 33 fail,
    // and likewise 1 and 8 groups against 0 and 9. A code needs exactly four characters. A version
    // needs two or three parts, each a number that is not negative and fits its field, which
    // 99999999999 does not.
    struct Case {
        const char* attribute;
        const char* text;
        const char* message; // null: success
    } cases[] = {
        {"plugin-intchannel-count", "0", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", "1", nullptr},
        {"plugin-intchannel-count", "32", nullptr},
        {"plugin-intchannel-count", "33", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-group-count", "0", "Invalid 'plugin-group-count' attribute value."},
        {"plugin-group-count", "1", nullptr},
        {"plugin-group-count", "8", nullptr},
        {"plugin-group-count", "9", "Invalid 'plugin-group-count' attribute value."},
        {"plugin-code", "ABC", "Invalid plug-in code in string 'ABC'."},
        {"plugin-code", "ABCDE", "Invalid plug-in code in string 'ABCDE'."},
        {"app-version", "2", "Invalid version specification in string '2'."},
        {"app-version", "1.2.3.4", "Invalid version specification in string '1.2.3.4'."},
        {"app-version", "1.x", "Invalid version specification in string '1.x'."},
        {"app-version", "99999999999.1", "Invalid version specification in string '99999999999.1'."},
        {"app-version", "-1.2", "Invalid version specification in string '-1.2'."},
        {"app-name", "", "Plug-in name is empty."},
        {"app-vendor", "", "Vendor name is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + "=" + c.text);
        // A copy of the text, taken before setProject replaces it. Restoring it at the end of the
        // pass means that each case breaks one attribute and no more.
        const CString saved(project()->getAttr(c.attribute));
        setProject(c.attribute, c.text);
        RecordingCore* core = nullptr;
        const Lines lines = initCore(core);
        if (c.message) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), c.message);
            // The first line of an error carries the message and the last one the place in the
            // sources that reported it.
            EXPECT_NE(lines.back().find("Sources/Audio/CAudioWrapper"), std::string::npos);
        } else {
            EXPECT_EQ(lines, Lines{});
        }
        cores.clear();
        setProject(c.attribute, saved.toUtf8().c_str());
    }
}

TEST_F(CAudioWrapperTest, PluginCodeAndVersionAreParsed) {
    // The four characters are packed with the first one highest: 'A' is 0x41 and 'D' is 0x44,
    // which gives 0x41424344.
    setProject("plugin-code", "ABCD");
    struct Case {
        const char* text;
        int32_t major, minor, build;
    } cases[] = {{"3.1", 3, 1, 0}, {"0x10.2", 16, 2, 0}, {"1.2.3", 1, 2, 3}, {"#ff.$A.0X1f", 255, 10, 31}};
    // A part left out counts as 0, so "3.1" has build 0. Each part may be hexadecimal on its own,
    // with 0x, 0X, # or $ in front: 0x10 is 16, and "#ff.$A.0X1f" gives 255, 10 and 31.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setProject("app-version", c.text);
        RecordingCore* core = nullptr;
        ASSERT_EQ(initCore(core), Lines{});
        EXPECT_EQ(core->pluginCode(), 0x41424344u);
        EXPECT_EQ(core->versionMajor(), c.major);
        EXPECT_EQ(core->versionMinor(), c.minor);
        EXPECT_EQ(core->versionBuild(), c.build);
        EXPECT_EQ(core->appName().toUtf8(), "Morvelance");
        EXPECT_EQ(core->vendorName().toUtf8(), "Brumtal");
        cores.clear();
    }
}

TEST_F(CAudioWrapperTest, StoredSettingsAreReadAtInit) {
    // A level that is no number falls back to 1. 4294967298 is 2^32 + 2 and would become 2 if it
    // were cut to 32 bits; the expected 1 shows that it is refused instead. Negative and
    // hexadecimal levels are taken. The switch is on for exactly "true" or "1", so "TRUE" and "2"
    // leave it off.
    struct Case {
        const char* item;
        const char* text; // null: not stored
        int32_t level;
        bool force;
    } cases[] = {
        {"oversampling-level", nullptr, 1, false},
        {"oversampling-level", "2", 2, false},
        {"oversampling-level", "abc", 1, false},
        {"oversampling-level", "-1", -1, false},
        {"oversampling-level", "4294967298", 1, false},
        {"oversampling-level", "0x3", 3, false},
        {"force-2ch", "true", 1, true},
        {"force-2ch", "1", 1, true},
        {"force-2ch", "TRUE", 1, false},
        {"force-2ch", "yes", 1, false},
        {"force-2ch", "2", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + "=" + (c.text ? c.text : "(none)"));
        // Both the store in memory and its files go, so a case with no text really finds no item
        // and nothing is carried over from the case before.
        CGlobalData::destroyInstance();
        std::error_code ignored;
        fs::remove_all(dataRoot / "user", ignored);
        if (c.text)
            storeText(CGlobalData::instance(), c.item, c.text);
        RecordingCore* core = nullptr;
        ASSERT_EQ(initCore(core), Lines{});
        EXPECT_EQ(core->oversamplingLevel(), c.level);
        EXPECT_EQ(core->forceTwoChannels(), c.force);
        cores.clear();
    }
}

TEST_F(CAudioWrapperTest, InitBuildsTheInstance) {
    RecordingCore* core = nullptr;
    ASSERT_EQ(initCore(core), Lines{});
    EXPECT_EQ(core->intChannelCount, 2);
    EXPECT_EQ(core->groupCount(), 1u);
    EXPECT_EQ(core->inputChannelCount, 1);
    EXPECT_EQ(core->outputChannelCount, 1);
    EXPECT_EQ(core->sideChainChannelCount, 0);
    // Set from the start so that the first frame opens an input segment. Host callbacks stay off
    // until finishInit.
    EXPECT_TRUE(core->ioChanged);
    EXPECT_TRUE(core->latencyChangePending());
    EXPECT_FALSE(core->hostCallbacksEnabled());
    ASSERT_NE(core->outputModule(), nullptr);
    EXPECT_EQ(core->mainProcess()->name()->toUtf8(), "plugin.modMain");
    EXPECT_EQ(core->outputProcess()->name()->toUtf8(), "plugin.modOutput");
    EXPECT_EQ(core->editorWidth(), 640); // the parameter's default size
    EXPECT_EQ(core->editorHeight(), 480);
    // Host indices in list order; every entry reports to the core.
    CAudioExtParamList* list = core->extParamList();
    // Both entries belong to the gain parameter: its map entry below lists two published elements.
    // EditGesturesReachOnlyPublishedElements shows which ones: element 0 at index 0 and element 2
    // at index 1.
    ASSERT_EQ(list->count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list->entry(i)->hostIndex(), uint32_t(i));
        // The cast turns the core into the base that the entry stores, so that like pointers are
        // compared.
        EXPECT_EQ(list->entry(i)->hostBridge(), static_cast<CAudioExtParamHostBridge*>(core));
    }
    const auto* entry = core->hostIndexMap().find(core->param("plugin.modMain.gain"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value.count(), 2);
    // Real-time mode 1 - 1 = 0 is the initial mode: nothing written.
    EXPECT_EQ(core->lastHostOversamplingMode(), 0);
}

TEST_F(CAudioWrapperTest, WindowSizeFromTheProjectWithoutResizing) {
    setProject("use-window-resizing", "false");
    // Set before init, which already works out the editor size in pixels.
    setUserInterfaceScale(1.25);
    RecordingCore* core = nullptr;
    ASSERT_EQ(initCore(core), Lines{});
    // 1000 × 750 pixels at a scale of 1.25 is a size of 800 × 600, so it does not come from the
    // parameter's default of 640 × 480. With resizing off there is no size parameter, and
    // updateWindowSize() answers false.
    EXPECT_EQ(core->editorWidth(), 1000);
    EXPECT_EQ(core->editorHeight(), 750);
    EXPECT_EQ(core->mainWindowSizeParam(), nullptr);
    EXPECT_FALSE(core->updateWindowSize());
}

// --- Host state ---------------------------------------------------------------------

TEST_F(CAudioWrapperTest, OfflineChoosesTheOversamplingMode) {
    // The mode depends on the rate and on the stored level together. Level 1 gives 2 at 44.1 kHz,
    // 1 at 96 kHz and 0 at 192 kHz; level 3 at 44.1 kHz gives 3.
    struct Case {
        double rate;
        const char* level;
        double mode;
    } cases[] = {{44100, "1", 2}, {96000, "1", 1}, {192000, "1", 0}, {44100, "3", 3}, {192000, "0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " L" + c.level);
        // Saved before ready() because the level is read during init. The item stays in the store
        // between passes and each case overwrites it.
        storeText(CGlobalData::instance(), "oversampling-level", c.level);
        RecordingCore* core = ready();
        // The rate comes before the offline switch, since the switch picks the mode from the rate
        // known at that moment.
        core->setSampleRate(c.rate);
        core->setHostOffline(true);
        EXPECT_EQ(value(core->hostOfflineParam()), 1.0);
        EXPECT_EQ(value(core->hostOversamplingModeParam()), c.mode);
        cores.clear();
    }
}

TEST_F(CAudioWrapperTest, RealTimeModeZeroWritesMinusOne) {
    // The attribute is lowered by one: 0 becomes -1. That differs from the initial mode 0, so here
    // init does write the parameter.
    setProject("auto-oversampling-rtmode", "0");
    RecordingCore* core = ready();
    EXPECT_EQ(core->lastHostOversamplingMode(), -1);
    EXPECT_EQ(value(core->hostOversamplingModeParam()), -1.0);
}

TEST_F(CAudioWrapperTest, HostStateWritesOnlyChanges) {
    storeText(CGlobalData::instance(), "oversampling-level", "1");
    RecordingCore* core = ready();
    // Attached only after ready(), so the writes made by init and finishInit are not counted.
    CountingBridge offline, mode, bpm, rec;
    offline.attach(core->paramCollector(), core->hostOfflineParam());
    mode.attach(core->paramCollector(), core->hostOversamplingModeParam());
    bpm.attach(core->paramCollector(), core->hostBpmParam());
    rec.attach(core->paramCollector(), core->hostRecParam());

    // Offline on and off twice: four offline writes; the mode changes 0 → 2
    // → 0 → 2 → 0 at 44.1 kHz with level 1.
    for (int i = 0; i < 2; ++i) {
        core->setHostOffline(true);
        core->setHostOffline(true);
        core->setHostOffline(false);
    }
    EXPECT_EQ(offline.count, 4);
    EXPECT_EQ(mode.count, 4);
    EXPECT_EQ(value(core->hostOversamplingModeParam()), 0.0);

    // Tempo: 120 twice writes once; values that are no tempo write nothing.
    for (double t : {120.0, 120.0, std::nan(""), -5.0, 0.0, std::numeric_limits<double>::infinity()})
        core->setHostTempo(t);
    EXPECT_EQ(bpm.count, 1);
    EXPECT_EQ(value(core->hostBpmParam()), 120.0);
    core->setHostTempo(90.5);
    EXPECT_EQ(bpm.count, 2);
    EXPECT_EQ(value(core->hostBpmParam()), 90.5);

    // Recording starts as off, so the first false changes nothing; true writes once, the second
    // true does not, and the last false writes again. That makes two.
    for (bool r : {false, true, true, false})
        core->setHostRecording(r);
    EXPECT_EQ(rec.count, 2);
    EXPECT_EQ(value(core->hostRecParam()), 0.0);
    // The writes wait for the next hand-over.
    EXPECT_TRUE(core->paramCollector()->hasPendingBatch());
}

TEST_F(CAudioWrapperTest, DisabledHostFeaturesDoNothing) {
    // Switching a feature off leaves its parameter in the document but unbound from the core: the
    // accessor gives null, while the parameter can still be found by name. The setters have to
    // cope with that null and leave the value at its default.
    setProject("use-host-bpm", "false");
    setProject("use-host-recording", "false");
    RecordingCore* core = ready();
    EXPECT_EQ(core->hostBpmParam(), nullptr);
    EXPECT_EQ(core->hostRecParam(), nullptr);
    core->setHostTempo(133.0);
    core->setHostRecording(true);
    EXPECT_EQ(value(core->param("plugin.modMain.host-bpm")), 120.0); // its default
    EXPECT_EQ(value(core->param("plugin.modMain.host-rec")), 0.0);
}

TEST_F(CAudioWrapperTest, SampleRateChangesAreChecked) {
    RecordingCore* core = ready();
    NoticeConnector& n = core->notices();
    // Drops the notices sent by finishInit, so the lists below hold only what the rate changes
    // cause.
    n.names.clear();
    // Four values that are no usable rate and one equal to the current rate: none may mark the
    // input as changed or send a notice. ioChanged is false at this point because the frames of
    // finishInit have already used it up.
    for (double r : {std::nan(""), 0.0, -48000.0, std::numeric_limits<double>::infinity(), 44100.0})
        core->setSampleRate(r);
    EXPECT_EQ(core->sampleRate(), 44100.0);
    EXPECT_FALSE(core->ioChanged);
    EXPECT_EQ(n.names, Lines{});
    core->setSampleRate(48000.0);
    EXPECT_EQ(core->sampleRate(), 48000.0);
    EXPECT_TRUE(core->ioChanged);
    EXPECT_EQ(n.names, Lines{"update-sample-rate"});
    // The next frame opens a segment at the new rate.
    core->resume();
    ASSERT_NE(core->currentInputSegment(), nullptr);
    EXPECT_EQ(core->currentInputSegment()->rate, 48000.0);
}

TEST_F(CAudioWrapperTest, EditGesturesReachOnlyPublishedElements) {
    RecordingCore* core = ready();
    CAudioParam* gain = core->param("plugin.modMain.gain");
    // The document publishes elements 0 and 2 of the gain, as host indices 0 and 1, so a gesture
    // on element 2 is reported as index 1. Calls for anything else, a null parameter included, end
    // without a word to the host.
    core->calls.clear();
    core->beginParamEdit(gain, 0, 2);
    core->endParamEdit(gain, 0, 2);
    core->beginParamEdit(gain, 0, 0);
    core->beginParamEdit(gain, 0, 1);                                   // element not published
    core->beginParamEdit(gain, 1, 0);                                   // group not published
    core->beginParamEdit(core->param("plugin.modMain.host-bpm"), 0, 0); // parameter not published
    core->endParamEdit(nullptr, 0, 0);
    EXPECT_EQ(core->calls, (Lines{"begin 1", "end 1", "begin 0"}));
}

TEST_F(CAudioWrapperTest, HostValuesAutomateThroughTheCore) {
    RecordingCore* core = ready();
    core->calls.clear();
    // The host gets the normalised value: 50.0 in the gain's own units is 0.75 of its range. Only
    // element 0 is set, so exactly one call is expected.
    setValues(core->param("plugin.modMain.gain"), {50.0});
    ASSERT_EQ(core->calls.size(), 1u);
    EXPECT_EQ(core->calls[0], "automate 0 " + std::to_string(0.75));
}

TEST_F(CAudioWrapperTest, WindowSizeFollowsItsParameter) {
    setUserInterfaceScale(1.25);
    RecordingCore* core = ready();
    EXPECT_EQ(core->editorWidth(), 800); // 640 × 1.25
    EXPECT_EQ(core->editorHeight(), 600);
    core->calls.clear();
    CAudioParam* size = core->mainWindowSizeParam();
    // The parameter holds the size without the scale, and the host is asked for pixels: 800 × 1.25
    // = 1000 and 600 × 1.25 = 750.
    setValues(size, {800.0, 600.0});
    EXPECT_EQ(core->calls, Lines{"resize 1000 750"});
    EXPECT_EQ(core->editorWidth(), 1000);
    EXPECT_EQ(core->editorHeight(), 750);
    core->calls.clear();
    setValues(size, {800.0, 600.0});
    // True means that the size is in force, not that the host was asked; the empty list below
    // shows that it was not.
    EXPECT_TRUE(core->updateWindowSize());
    EXPECT_EQ(core->calls, Lines{});

    // Only a change asks the host.
    setValues(size, {801.0});
    // 801 × 1.25 = 1001.25, which arrives as 1001 whole pixels. The height was not in the update
    // and keeps its 750.
    EXPECT_EQ(core->calls, Lines{"resize 1001 750"});
}

TEST_F(CAudioWrapperTest, WindowSizeIsClampedToTheEditorRectangle) {
    setUserInterfaceScale(4.0);
    RecordingCore* core = ready();
    CAudioParam* size = core->mainWindowSizeParam();
    // 9999 × 4 does not fit 16 bits; the value's range is the parameter's.
    setValues(size, {9999.0, 100.0});
    // 9999 × 4 = 39996 is cut to the limit, while the height, 100 × 4 = 400, passes unchanged:
    // each side is limited by itself.
    EXPECT_EQ(core->editorWidth(), CAudioWrapper::kMaxWindowPixels);
    EXPECT_EQ(core->editorHeight(), 400);
    // A stored size that is no number takes the default element.
    setValues(size, {std::nan(""), 150.0});
    EXPECT_EQ(core->editorWidth(), 2560); // 640 × 4
    EXPECT_EQ(core->editorHeight(), 600);
}

TEST_F(CAudioWrapperTest, ChannelLabelsImportAsOneUndoStep) {
    RecordingCore* core = ready();
    CAudioInterfaceBase* base = core->interfaceBase();
    CAudioParam* names = core->param("plugin.modMain.io-params.in-channel-names");
    // Counts the labels of the undo history, so a step added by an import shows as one more entry.
    auto historyLength = [&] {
        CStringPtrArray labels;
        uint32_t position = 0;
        base->getHistory(labels, position);
        return labels.count();
    };
    const int32_t before = historyLength();

    // No labels, and labels equal to the names: nothing.
    core->importChannelLabels();
    {
        // channelLabels belongs to the core lock. The scope ends before importChannelLabels() is
        // called, so the import does not run with the lock held by this test.
        platform::CriticalSectionLock lock(core->coreLock());
        core->channelLabels.add(CString("IN1"));
        core->channelLabels.add(CString("IN2"));
    }
    core->importChannelLabels();
    EXPECT_EQ(historyLength(), before);

    {
        platform::CriticalSectionLock lock(core->coreLock());
        // Without this the new labels would follow IN1 and IN2 and be imported for later channels.
        core->channelLabels.deleteAll();
        core->channelLabels.add(CString("Left"));
        core->channelLabels.add(CString("Right"));
        core->channelLabels.add(CString("Side"));
    }
    core->importChannelLabels();
    EXPECT_EQ(names->getStringValue(0, 0).toUtf8(), "Left");
    EXPECT_EQ(names->getStringValue(0, 1).toUtf8(), "Right");
    EXPECT_EQ(names->getStringValue(0, 2).toUtf8(), "Side");
    // Three names changed but the history grew by one entry, so a single undo takes the whole
    // import back.
    ASSERT_EQ(historyLength(), before + 1);
    CStringPtrArray labels;
    uint32_t position = 0;
    base->getHistory(labels, position);
    EXPECT_EQ(labels[labels.count() - 1]->toUtf8(), "Channel label import");
    // Undo brings the old names back.
    base->setHistoryPos(int32_t(position) - 1, false);
    EXPECT_EQ(names->getStringValue(0, 0).toUtf8(), "IN1");
}

// --- Global settings across instances ------------------------------------------------

TEST_F(CAudioWrapperTest, GlobalSettingsFollowTheStoresAcrossInstances) {
    CountingBridge saves;
    const CString item("denorm-enable");
    // Attached to the store under the item's name before any core exists, so it would also see a
    // write made during init.
    saves.attach(&CGlobalData::instance(), &item);

    RecordingCore* a = ready();
    RecordingCore* b = ready();
    CAudioParam* denormA = a->param("plugin.modMain.denorm-enable");
    CAudioParam* denormB = b->param("plugin.modMain.denorm-enable");
    // No item: the default, and nothing written.
    EXPECT_EQ(value(denormA), 1.0);
    EXPECT_EQ(value(denormB), 1.0);
    EXPECT_EQ(saves.count, 0);
    EXPECT_FALSE(fs::exists(globalItemFile("denorm-enable")));

    // A change in one instance is written once and the other follows, with
    // no echo back into the store.
    setValues(denormA, {0.0});
    EXPECT_EQ(saves.count, 1);
    EXPECT_EQ(value(denormB), 0.0);
    EXPECT_TRUE(fs::exists(globalItemFile("denorm-enable")));
    CString text;
    // The store holds the converter's text with two decimals, not the number. The "x" is the
    // fallback and would come back only if there were no item.
    EXPECT_EQ(CAudioWrapper::readGlobalSetting(CGlobalData::instance(), text, item, CString("x")).toUtf8(), "0.00");

    // A stored text the converter refuses leaves the values alone; the empty
    // text is a stored text, not the default.
    storeText(CGlobalData::instance(), "denorm-enable", "");
    // The value stays 0.0. Had the empty text been treated as "no item", the default 1.0 would be
    // back.
    EXPECT_EQ(value(denormA), 0.0);
    EXPECT_EQ(value(denormB), 0.0);
    EXPECT_EQ(CAudioWrapper::readGlobalSetting(CGlobalData::instance(), text, item, CString("x")).toUtf8(), "");
    EXPECT_EQ(CAudioWrapper::readGlobalSetting(CGlobalData::instance(), text, CString("none"), CString("x")).toUtf8(),
              "x");

    // An item saved from outside reaches both; local items too.
    storeText(CGlobalData::instance(), "denorm-enable", "1");
    EXPECT_EQ(value(denormA), 1.0);
    EXPECT_EQ(value(denormB), 1.0);
    // The item's name and the parameter's name differ: "integration-time" in the local store
    // drives meter-rmstime in both instances.
    storeText(CLocalData::instance(), "integration-time", "450");
    EXPECT_EQ(value(a->param("plugin.modMain.meter-rmstime")), 450.0);
    EXPECT_EQ(value(b->param("plugin.modMain.meter-rmstime")), 450.0);

    // A closed instance no longer listens.
    const int before = saves.count;
    // Destroys the first instance, after which a and denormA must not be used. The second one
    // still saves its own change, which adds exactly one notice.
    cores.erase(cores.begin());
    setValues(denormB, {0.0});
    EXPECT_EQ(saves.count, before + 1);
}

TEST_F(CAudioWrapperTest, StoredGlobalSettingsApplyAtInit) {
    storeText(CLocalData::instance(), "peak-level-hold-time", "1500");
    // A text the converter cannot read does not fail init; the parameter keeps its default of
    // 1000.
    storeText(CLocalData::instance(), "release-time", "not a number");
    RecordingCore* core = ready();
    EXPECT_EQ(value(core->param("plugin.modMain.meter-peaktime")), 1500.0);
    EXPECT_EQ(value(core->param("plugin.modMain.meter-releasetime")), 1000.0); // default kept
    ASSERT_EQ(core->globalParamCount(), 5);
    EXPECT_EQ(core->globalParam(4)->itemName().toUtf8(), "denorm-enable");
    // The default is kept as the converter's text for the value, so 1 reads "1.00".
    EXPECT_EQ(core->globalParam(4)->defaultText().toUtf8(), "1.00");
}

TEST_F(CAudioWrapperTest, StoreNoticesFromAnotherThreadDuringTeardown) {
    // Another instance's thread keeps saving a followed item while cores
    // come and go here; ASan reports any notice that reaches a destroyed
    // core.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            // The text changes on every pass, so each save carries a new value.
            const Bytes bytes = stringItem(i % 2 ? "1" : "0");
            CBuffer b;
            b.assign(bytes.data(), uint32_t(bytes.size()));
            CGlobalData::instance().save(CString("denorm-enable"), b, nullptr, CApplicationData::kKindString);
        }
    });
    for (int i = 0; i < 6; ++i) {
        RecordingCore* core = ready();
        const double v = value(core->param("plugin.modMain.denorm-enable"));
        // Either value is right, since the test cannot know how far the writer has come. NaN,
        // which value() gives for an element without storage, would fail here.
        EXPECT_TRUE(v == 0.0 || v == 1.0) << v;
        cores.clear();
    }
    // The writer has to end before TearDown destroys the store it saves to, and a std::thread that
    // was not joined would end the program when it is destroyed.
    stop = true;
    writer.join();
}

// --- Activation and the silent frame -----------------------------------------------------

TEST_F(CAudioWrapperTest, FinishInitRunsTwoSilentFrames) {
    RecordingCore* core = nullptr;
    ASSERT_EQ(initCore(core), Lines{});
    core->finishInit();
    EXPECT_TRUE(core->hostCallbacksEnabled());
    EXPECT_FALSE(core->isProcessing());
    // finishInit resumes and suspends the core once, and each of the two runs one frame. At 44.1
    // kHz that makes 2/44100 of a second.
    EXPECT_DOUBLE_EQ(core->env()->streamTime(), 2.0 / 44100.0);
    NoticeConnector& n = core->notices();
    EXPECT_EQ(n.count("update-io-channel-counts"), 1);
    EXPECT_EQ(n.count("start-viz"), 1);
    EXPECT_EQ(n.count("clear-client"), 1);
    EXPECT_EQ(n.count("stop-viz"), 1);
    ASSERT_NE(core->currentInputSegment(), nullptr);
    EXPECT_EQ(core->currentInputSegment()->ringCount, 1u);
    EXPECT_EQ(core->interfaceBase()->wrapper(), static_cast<CAudioInterfaceWrapper*>(core));

    // The graph's latency (the module's 64 frames) is pending for the host
    // until the adapter's resume clears it.
    EXPECT_EQ(core->env()->latency(), 64u);
    EXPECT_TRUE(core->latencyChangePending());
    EXPECT_EQ(value(core->hostLatencyChangeParam()), 1.0);
    core->clearLatencyChange();
    EXPECT_FALSE(core->latencyChangePending());
    EXPECT_TRUE(core->latencyChangeCleared());
    EXPECT_EQ(value(core->hostLatencyChangeParam()), 0.0);
    // The change is already cleared, so this call has nothing to do; signalLatencyChange() then
    // makes it pending again and sets the parameter back to 1.
    core->clearLatencyChange(); // once only
    core->signalLatencyChange();
    EXPECT_TRUE(core->latencyChangePending());
    EXPECT_EQ(value(core->hostLatencyChangeParam()), 1.0);

    // Repeated resumes and suspends do nothing.
    n.names.clear();
    // The core is already suspended after finishInit, so this sends no notice. The list further
    // down therefore starts with the notice from the resume.
    core->suspend();
    core->resume();
    const double t = core->env()->streamTime();
    core->resume();
    EXPECT_EQ(core->env()->streamTime(), t);
    core->suspend();
    core->suspend();
    EXPECT_EQ(n.names, (Lines{"start-viz", "clear-client", "stop-viz"}));
    // t was read after the first resume had run its frame. The repeated calls add nothing, so the
    // one frame since then is that of the suspend.
    EXPECT_EQ(core->env()->streamTime(), t + 1.0 / 44100.0);
}

TEST_F(CAudioWrapperTest, VizAlwaysActiveSendsNoStopViz) {
    setProject("is-viz-always-active", "true");
    // ready() ends with a suspend, which would normally send stop-viz; with the attribute set only
    // the start is seen.
    RecordingCore* core = ready();
    EXPECT_EQ(core->notices().count("stop-viz"), 0);
    EXPECT_EQ(core->notices().count("start-viz"), 1);
}

TEST_F(CAudioWrapperTest, ChannelChangesOpenANewSegment) {
    RecordingCore* core = ready();
    NoticeConnector& n = core->notices();
    n.names.clear();
    {
        // The channel counts and ioChanged are shared with the audio path, so they are changed
        // together under the environment's lock. Without the flag, the next frame would stay with
        // the segment it has.
        platform::CriticalSectionLock lock(core->env()->lock());
        core->inputChannelCount = 0;
        core->ioChanged = true;
    }
    const double t = core->env()->streamTime();
    core->resume();
    EXPECT_EQ(n.count("update-io-channel-counts"), 1);
    ASSERT_NE(core->currentInputSegment(), nullptr);
    EXPECT_EQ(core->currentInputSegment()->ringCount, 0u); // nothing queued
    EXPECT_EQ(core->env()->streamTime(), t + 1.0 / 44100.0);
    core->suspend();

    {
        platform::CriticalSectionLock lock(core->env()->lock());
        core->inputChannelCount = 2;
        core->ioChanged = true;
    }
    core->resume();
    EXPECT_EQ(core->currentInputSegment()->ringCount, 2u);
    // Without a change the segment stays.
    CAudioProcessBlockRecord* segment = core->currentInputSegment();
    core->suspend();
    core->resume();
    // The same address means that the segment is still in use. The count of 2 below says the same:
    // the third resume sent no notice of new channel counts.
    EXPECT_EQ(core->currentInputSegment(), segment);
    EXPECT_EQ(n.count("update-io-channel-counts"), 2);
    EXPECT_FALSE(core->silentFrameBufferError());
}

TEST_F(CAudioWrapperTest, ProgramChangesAskTheHostToRefresh) {
    RecordingCore* core = ready();
    CAudioParamRegistry* registry = core->paramRegistry();
    core->calls.clear();
    // The third argument is the sender. With the registry as sender the core tells the host to
    // refresh; in the second call the core itself is the sender and does not report its own
    // change.
    registry->setProgramName(CString("Pads:Warm"), {.recordUndo = true, .renameCurrent = true, .updateNameParam = true},
                             registry, nullptr, 0);
    EXPECT_EQ(core->calls, Lines{"display"});
    core->calls.clear();
    registry->setProgramName(CString("Pads:Cold"), {.recordUndo = true, .renameCurrent = true, .updateNameParam = true},
                             static_cast<CAudioWrapper*>(core), nullptr, 0);
    EXPECT_EQ(core->calls, Lines{});
}

// --- State chunk -----------------------------------------------------------------------------

uint32_t u32At(const Bytes& b, size_t at) {
    // Reads four bytes with the lowest first, whatever the machine's own order: 01 02 00 00 gives
    // 513. Each byte is widened before it is shifted, so a top byte of 0x80 or more does not run
    // into the sign bit of an int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(CAudioWrapperTest, ChunksRoundTripThroughTheCore) {
    RecordingCore* core = ready();
    CAudioParam* gain = core->param("plugin.modMain.gain");
    auto getChunk = [&](bool isProgram) {
        CBuffer out;
        EXPECT_EQ(takeLines(core->getChunk(out, isProgram, true)), Lines{});
        return Bytes(out.data(), out.data() + out.size());
    };
    auto setChunk = [&](const Bytes& c, bool isProgram) {
        return takeLines(core->setChunk(c.data(), int32_t(c.size()), isProgram, true));
    };
    setValues(gain, {33.0});
    // Both chunks are taken while the gain is 33.0, which is the value that a successful load has
    // to bring back.
    const Bytes program = getChunk(true);
    const Bytes bank = getChunk(false);
    // The layout checked here is 16 zero bytes, a four-letter tag at 16, the unpacked size at 20,
    // a checksum at 24 and the zlib stream from 28 on. The checksum covers only the four size
    // bytes, so damage to the stream has to be noticed when it is unpacked.
    for (const Bytes* c : {&program, &bank}) {
        ASSERT_GT(c->size(), 28u);
        EXPECT_EQ(Bytes(c->begin(), c->begin() + 16), Bytes(16, 0));
        EXPECT_EQ(std::string(c->begin() + 16, c->begin() + 20), c == &program ? "aprs" : "abnk");
        EXPECT_EQ(u32At(*c, 24), uint32_t(adler32(1, c->data() + 20, 4)));
        // One byte more than the stated size, so that a stream holding more than it says does not
        // pass as a match.
        Bytes raw(u32At(*c, 20) + 1);
        uLongf rawSize = uLongf(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &rawSize, c->data() + 28, uLong(c->size() - 28)), Z_OK);
        EXPECT_EQ(rawSize, u32At(*c, 20));
    }

    // Moves the gain away from the saved value, since otherwise a load that did nothing would
    // pass.
    setValues(gain, {-7.0});
    EXPECT_EQ(setChunk(program, true), Lines{});
    EXPECT_EQ(value(gain), 33.0);

    setValues(gain, {5.0});
    // A program chunk offered as a bank is refused with an error that gives the tag expected and
    // the one read, and the gain stays as it was.
    const Lines asBank = setChunk(program, false);
    ASSERT_FALSE(asBank.empty());
    EXPECT_NE(asBank.front().find("expected"), std::string::npos);
    EXPECT_NE(asBank.front().find("read"), std::string::npos);
    EXPECT_NE(asBank.back().find("Sources/Audio/CAudioWrapper"), std::string::npos);
    EXPECT_EQ(value(gain), 5.0);

    // Sixteen bytes and no more are accepted as a chunk without state: no error and no change.
    EXPECT_EQ(setChunk(Bytes(16, 0xA5), true), Lines{});
    EXPECT_EQ(value(gain), 5.0);
    EXPECT_FALSE(takeLines(core->setChunk(nullptr, 100, true, true)).empty());
    EXPECT_FALSE(takeLines(core->setChunk(program.data(), -1, true, true)).empty());
    // Cuts inside the tag (17), one byte short of the 28-byte header (27), in the middle of the
    // stream and just before its end.
    for (size_t n : {size_t(17), size_t(27), program.size() / 2, program.size() - 1})
        EXPECT_FALSE(setChunk(Bytes(program.begin(), program.begin() + n), true).empty()) << n;
    // One flipped bit each in the tag, the size, the checksum, the stream and the stream's closing
    // bytes, where zlib keeps its own checksum. The check after the loop shows that none of the
    // refused chunks changed the gain.
    for (size_t i : {size_t(16), size_t(21), size_t(25), size_t(30), program.size() - 2}) {
        Bytes flipped = program;
        flipped[i] ^= 0x10;
        EXPECT_FALSE(setChunk(flipped, true).empty()) << i;
    }
    EXPECT_EQ(value(gain), 5.0);
}

// --- Failing inits -----------------------------------------------------------------------------

TEST_F(CAudioWrapperTest, FailingInitsReleaseWhatTheyMade) {
    // Each case breaks one step of init on a fresh shared tree; ASan's leak
    // check at exit proves that destroying the core released what the
    // steps before had made.
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything and get the fixture and
        // the audio node as arguments.
        void (*arrange)(CAudioWrapperTest& t, CObject* audio);
        const char* message; // null: the lookup's or the process's own
    };
    const Case cases[] = {
        {"no application", [](CAudioWrapperTest&, CObject*) { CApplication::setInstance(nullptr); },
         "No application object created."},
        {"no template",
         [](CAudioWrapperTest&, CObject* audio) {
             ASSERT_EQ(takeLines(audio->setAttr("plugin-tag", "wrapper-test:none", false)), Lines{});
         },
         "Run-time template 'wrapper-test:none' does not exist."},
        {"empty vendor", [](CAudioWrapperTest& t, CObject*) { t.setProject("app-vendor", ""); },
         "Vendor name is empty."},
        {"bad version", [](CAudioWrapperTest& t, CObject*) { t.setProject("app-version", "1"); },
         "Invalid version specification in string '1'."},
        {"missing services",
         [](CAudioWrapperTest&, CObject* audio) {
             ASSERT_EQ(takeLines(audio->setAttr("plugin-tag", "wrapper-test:plugin-partial", false)), Lines{});
         },
         nullptr},
        {"output type",
         [](CAudioWrapperTest&, CObject* audio) {
             // The proper node goes first so that the new one can take its name. The replacement
             // is a valid module with an init that succeeds, which leaves its type as the only
             // thing wrong.
             CObject::releaseTree(audio->findChild("modOutput"));
             CObject* bad = nullptr;
             ASSERT_EQ(takeLines(audio->addChild(bad, CString("wrapper-test:module"), CString("modOutput"), false)),
                       Lines{});
             ASSERT_EQ(takeLines(bad->init()), Lines{});
         },
         "Output process object 'shared::audio.modOutput' is not of required 'CModOutput' type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the current set-up, the one made by the test framework included, and builds a new
        // one. The last set-up is left for the framework's own TearDown.
        TearDown();
        SetUp();
        c.arrange(*this, shared->findChild("audio"));
        RecordingCore* core = nullptr;
        const Lines lines = initCore(core);
        ASSERT_FALSE(lines.empty());
        if (c.message) {
            EXPECT_EQ(lines.front(), c.message);
        }
        EXPECT_NE(lines.back().find("Sources/Audio/CAudioWrapper"), std::string::npos) << lines.back();
        cores.clear();
        // The first case takes the application away; this puts it back before the next pass or the
        // final TearDown begins.
        CApplication::setInstance(app);
    }
}

// --- The audio path allocates nothing ---------------------------------------------------------

TEST_F(CAudioWrapperTest, TempoChangesEveryBlockAllocateNothing) {
    RecordingCore* core = ready();
    core->clearLatencyChange();
    core->resume();
    // One host block as the adapter runs it: host state, then the graph.
    double tempo = 100.0;
    auto block = [&] {
        // The tempo differs from the previous block each time, so every block really writes the
        // parameter. A constant tempo would be skipped and the test would prove nothing.
        tempo = tempo == 100.0 ? 101.0 : 100.0;
        core->setHostTempo(tempo);
        core->setHostOffline(false);
        core->setHostRecording(false);
        core->runSilentFrame();
    };
    // A warm-up that lets lists and pools reach their working size, so that only what the steady
    // state takes is measured.
    for (int i = 0; i < 64; ++i)
        block();
    // Taken after the warm-up and just before the counter starts. The counter watches for
    // allocations, and the chunk total shows whether the pool has grown.
    const size_t chunks = poolChunks();
    test::AllocCounter counter;
    for (int i = 0; i < 256; ++i)
        block();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(poolChunks(), chunks);
    // The last tempo has arrived, so the blocks did their work. After 64 + 256 = 320 changes the
    // tempo is back at 100.0.
    EXPECT_EQ(value(core->hostBpmParam()), tempo);
}

// A change list that grows past 255 nodes takes node blocks beyond the size
// classes (the list of a process built after a resume, hearing a whole
// chunk's batch on the audio thread). The stock for changes keeps those of
// lists up to 2,047 nodes ready: the growth takes nothing from the C heap,
// and the blocks go back to the stock when the list goes.
TEST(CAudioWrapperStockTest, AChangeListGrowingTo2047NodesTakesNothingFromTheHeapAfterTheStockForChanges) {
    // Empties what earlier tests left in the pool, so that the result depends on the stock alone.
    CMemoryPool::releaseKept();
    CAudioWrapper::stockPoolForChanges();
    const uint64_t kept = CMemoryPool::keptBytes();
    {
        CParamChangeList list;
        test::AllocCounter counter;
        // Asks for the largest list the stock is meant to cover, in one step. The counter is
        // created after the list, so only this growth is measured.
        list.reserveFree(2047);
        EXPECT_EQ(counter.count(), 0u);
    }
    // Read after the scope has destroyed the list; the same number of kept bytes as before means
    // that all its blocks came back.
    EXPECT_EQ(CMemoryPool::keptBytes(), kept);
    CMemoryPool::releaseKept();
}

// Processes built or renewed on the audio thread take a chunk of timed-flag
// nodes for their first flag. The stock for changes keeps blocks of that
// class ready, so a block that queues flags in a few dozen fresh processes
// takes nothing from the C heap.
TEST(CAudioWrapperStockTest, TimedFlagChunksOfFreshProcessesComeFromTheStockForChanges) {
    CMemoryPool::releaseKept();
    CAudioWrapper::stockPoolForChanges();
    // The size of one whole chunk of flags, worked out from the class's own constants so that it
    // follows them when they change.
    constexpr uint64_t kChunkBytes = sizeof(CAudioProcessBase::TimedFlag) * CAudioProcessBase::kTimedFlagChunk;
    // The vector takes its own memory here, before the counter starts, so it is not counted.
    std::vector<void*> taken(32, nullptr);
    {
        test::AllocCounter counter;
        // All 32 blocks are held at the same time, so none can be served by one just given back
        // and the stock has to supply 32 separate ones.
        for (void*& chunk : taken)
            chunk = CMemoryPool::alloc(kChunkBytes);
        EXPECT_EQ(counter.count(), 0u);
    }
    // Returned after the counter is gone, since only the taking is measured. releaseKept() then
    // empties the stock for the tests that follow.
    for (void* chunk : taken)
        CMemoryPool::free(chunk);
    CMemoryPool::releaseKept();
}

} // namespace
} // namespace brm::c_audio_wrapper_test
