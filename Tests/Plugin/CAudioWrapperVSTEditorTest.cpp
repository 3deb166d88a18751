// The VST adapter's editor object in-process, on the Offscreen window
// backend with a host window it makes: the editor's rectangle, open / close
// cycles with the message link joined to the plug-in's tree, the host's idle
// and wheel, the failure paths of open, and the picture request.
#include "App/AppStartup.h"
#include "Audio/Link/CAudioInterface.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CParamChangeList.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Host/CAudioWrapperVST.h"
#include "Host/CAudioWrapperVSTEditor.h"
#include "Host/EditorPictureRequest.h"
#include "Core/Application/Application.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Application/CSystem.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowRenderer.h"

#include "AdapterDataFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace brm::resources {
// Two resource directories that stand in for the product's: SetUp installs the first before a test
// runs, and the open-failure test swaps in the second for a document without a main window.
extern const CEmbeddedResource pluginTestResources[];
extern const CEmbeddedResource pluginNoWindowResources[];
} // namespace brm::resources

namespace brm::c_audio_wrapper_vst_editor_test {
namespace {

namespace vst = platform::vst;

// Casts each character to one byte, so comparisons through it are faithful for plain ASCII text; a
// wider character would be cut to its low bits.
std::string narrow(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// What the host was asked for.
struct EditorHost {
    // Counts the size requests; the two fields below keep the arguments of the latest one.
    int32_t sizeWindow = 0;
    int32_t lastWidth = 0;
    int32_t lastHeight = 0;
    // The gesture calls in order of arrival, as "begin N", "automate N" and "end N" with N the
    // parameter index, so one comparison checks both content and order.
    std::vector<std::string> edits;
    std::vector<float> automated;
};
// Global because the callback is a plain function and ignores the effect it is given. SetUp resets
// it, and a test that counts calls per step resets it again itself.
EditorHost g_editorHost;

// Plays the host's side of the VST 2 callback: it notes size and gesture requests in g_editorHost
// and returns 1 for them, answers the version query with 2400 (VST 2.4) and returns 0 for any
// other opcode.
intptr_t editorHostCallback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float opt) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterSizeWindow:
        // For this opcode the width travels in index and the height in value.
        ++g_editorHost.sizeWindow;
        g_editorHost.lastWidth = int32_t(index);
        g_editorHost.lastHeight = int32_t(value);
        return 1;
    case vst::audioMasterBeginEdit:
        g_editorHost.edits.push_back("begin " + std::to_string(index));
        return 1;
    case vst::audioMasterAutomate:
        g_editorHost.edits.push_back("automate " + std::to_string(index));
        g_editorHost.automated.push_back(opt);
        return 1;
    case vst::audioMasterEndEdit:
        g_editorHost.edits.push_back("end " + std::to_string(index));
        return 1;
    default:
        return 0;
    }
}

// The views of the test document record the wheel steps they receive.
struct EditorView : CView {};
// A static inside the function is built on first use, so the handler and the tests share one list
// without depending on the order in which globals are initialised.
std::vector<std::string>& wheelSteps() {
    static std::vector<std::string> steps;
    return steps;
}
// Appends "<view name> <delta>", for example "a -1". A missing argument list or delta is recorded
// as 0 rather than skipped, so the step still shows up in the list. The null result reports no
// error.
CError recordWheel(CObject* object, CAttrList* args) {
    CAttrValue* delta = args ? args->findValue(CString("delta")) : nullptr;
    int32_t d = 0;
    if (delta)
        delta->toInt(d);
    wheelSteps().push_back(narrow(object->getAttr(CString("name"))) + " " + std::to_string(d));
    return nullptr;
}
// Builds the class record once and hands out the same pointer from then on. The normal view events
// are registered first, so that the wheel entry edited afterwards is the one that stays in effect.
CObjectClassRecord* editorViewRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CView::registerEvents(rec);
        CEventHandlerEntry& e = rec->eventHandlerAt(CString("mouse-wheel"));
        // The entry is switched to the handler form that takes arguments; recordWheel needs them
        // to read the delta.
        e.handler = nullptr;
        e.handlerWithArgs = &recordWheel;
        e.takesArguments = 1;
        return rec;
    }();
    return r;
}

std::vector<std::string> g_presented;
// Copies the messages out before it drops the list and clears the caller's pointer, so nothing is
// left there to present or release a second time. An empty error skips the loop.
void recordPresented(CError* list) {
    for (int32_t i = 0; *list && i < (*list)->count(); ++i)
        g_presented.push_back(narrow(*(*list)->at(i)));
    list->drop();
    *list = nullptr;
}

// A resource directory whose "UserInterface.xml" is a block that is no
// compiled document.
alignas(16) const unsigned char kBrokenDocument[] = {8, 0, 0, 0, 'n', 'o', 't', ' ', 'a', ' ', 'd', 'o'};
// The pair of null pointers ends the directory, which is handed over as a bare pointer without a
// count.
const CEmbeddedResource kBrokenResources[] = {{kBrokenDocument, "UserInterface.xml"}, {nullptr, nullptr}};

// Loads the library once for the suite and gives each test a fresh host record, the test document
// and a host window. Tests make plug-ins through create(), and TearDown closes them even when an
// assertion ended the test early.
class EditorTest : public ::testing::Test {
protected:
    // The order matters: the data folders and the window system are in place before the library
    // attaches, and the view class is registered afterwards, before any test opens a document.
    static void SetUpTestSuite() {
        test::useTemporaryDataFolders("brm-editor", s_root);
        // A failed ASSERT inside the helper returns from the helper alone, so the failure has to
        // be checked again here to stop the set-up.
        ASSERT_FALSE(HasFatalFailure());
        platform::setWindowSystem(&windows());
        // Drops whatever an earlier suite in the same process left loaded, so that the attach
        // below starts afresh with these services and folders.
        unloadLibrary();
        installStartupServices(productResources());
        ASSERT_TRUE(libraryAttach());
        ASSERT_EQ(CObject::registerCreator("test:editor-view", &createObjectOf<EditorView>, editorViewRecord()),
                  nullptr);
    }
    static void TearDownTestSuite() {
        // The library is unloaded while the Offscreen backend is still installed; the backend is
        // reset after that.
        unloadLibrary();
        platform::setWindowSystem(nullptr);
        std::error_code ignored;
        // The overload with an error code does not throw for a file system error, so leftovers in
        // the temporary folder cannot fail the suite.
        std::filesystem::remove_all(s_root, ignored);
    }
    void SetUp() override {
        g_editorHost = EditorHost();
        wheelSteps().clear();
        CResourceReader::registerResources(resources::pluginTestResources);
        // Counted before the host window is added. The later comparisons run while that window
        // still exists, so they rely on windowCount leaving foreign windows out.
        m_windowsBefore = windows().windowCount();
        m_host = windows().addForeignWindow(platform::Rect{100, 100, 800, 600});
    }
    void TearDown() override {
        // Closes the newest plug-in first. The pointer leaves the list before effClose, because
        // that opcode ends the effect and the pointer must not be used afterwards.
        while (!m_effects.empty()) {
            vst::AEffect* e = m_effects.back();
            m_effects.pop_back();
            e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
        }
        EXPECT_EQ(windows().windowCount(), m_windowsBefore) << "every editor window is gone";
        // Undoes the resource directory chosen by SetUp or by the test itself, so the choice does
        // not leak into the next suite.
        CResourceReader::registerResources(productResources());
    }

    // The downcast is unchecked; it relies on the name "offscreen" yielding this backend.
    static platform::OffscreenWindowSystem& windows() {
        return static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    }

    // Makes a plug-in through the factory, with the recording callback as its host. The effect
    // stays owned by the fixture: it is listed for TearDown, so a test must not send effClose
    // itself.
    CAudioWrapperVST* create() {
        vst::AEffect* effect = CAudioWrapperVST::createEffect(&editorHostCallback);
        if (!effect)
            return nullptr;
        m_effects.push_back(effect);
        // The object field is an untyped pointer to the AudioEffect base. It has to be cast back
        // to that base before the downcast; going straight to the wrapper could give a wrong
        // address if the base is not at its start.
        return static_cast<CAudioWrapperVST*>(static_cast<vst::AudioEffect*>(effect->object));
    }
    // Calls through the effect's own function pointer, as a host does. The value and pointer come
    // first and the index last, unlike in the dispatcher, because most calls here need just the
    // former.
    static intptr_t dispatch(CAudioWrapperVST* a, int32_t opcode, intptr_t value = 0, void* ptr = nullptr,
                             float opt = 0.0f, int32_t index = 0) {
        vst::AEffect* e = a->getAeffect();
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    // The handle is an integer, while effEditOpen takes the parent window as a pointer; going
    // through uintptr_t gives it pointer width first.
    void* hostWindow() const { return reinterpret_cast<void*>(uintptr_t(m_host)); }
    static CAudioWrapperVSTEditor* editorOf(CAudioWrapperVST* a) {
        return static_cast<CAudioWrapperVSTEditor*>(a->getEditor());
    }
    // Needs an open editor, since it starts from the editor's root. An object of another class at
    // that path gives null, which callers check.
    static CAudioInterfaceClientConnectorVST* connectorOf(CAudioWrapperVSTEditor* editor) {
        return dynamic_cast<CAudioInterfaceClientConnectorVST*>(
            editor->editorRoot()->resolvePath(CString("ui.interface-client-connector")));
    }

    static std::string s_root;
    std::vector<vst::AEffect*> m_effects;
    platform::WindowHandle m_host = 0;
    int m_windowsBefore = 0;
};

std::string EditorTest::s_root;

TEST_F(EditorTest, TheRectangleFollowsTheCoresSizeClampedTo16Bits) {
    // The scale matters only while the plug-in is made. It is restored before the first assertion,
    // so a failure cannot leave 1.25 behind for other tests, and the expected sizes show that the
    // rectangle keeps the scale of creation.
    const double oldScale = userInterfaceScale();
    setUserInterfaceScale(1.25);
    CAudioWrapperVST* a = create();
    setUserInterfaceScale(oldScale);
    ASSERT_NE(a, nullptr);
    // The VST 2 flag bits add up as 0x1 for the editor, 0x10 for replacing, 0x20 for program
    // chunks and 0x1000 for double replacing.
    EXPECT_EQ(a->getAeffect()->flags, 0x1031) << "replacing, chunks, double replacing and the editor";

    vst::ERect* rect = nullptr;
    // The plug-in writes the address of its rectangle through the pointer, hence the address of a
    // pointer as argument.
    ASSERT_EQ(dispatch(a, vst::effEditGetRect, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    // 770 × 690 at scale 1.25: 962.5 and 862.5 rounded half away from zero.
    EXPECT_EQ(rect->right, 963);
    EXPECT_EQ(rect->bottom, 863);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    vst::ERect* again = nullptr;
    ASSERT_EQ(dispatch(a, vst::effEditGetRect, 0, &again), 1);
    EXPECT_EQ(again, rect) << "the address of the editor's member";
    EXPECT_FALSE(editorOf(a)->getRect(nullptr));

    struct Case {
        int32_t width, height, right, bottom;
    };
    // ERect holds 16-bit fields. Without the clamp 40000 would wrap to -25536 and 70000 to 4464;
    // instead both become 32767, while 0 and -5 are raised to 1.
    for (const Case& c : {Case{640, 480, 640, 480}, Case{40000, 70000, 32767, 32767}, Case{0, -5, 1, 1}}) {
        g_editorHost = EditorHost();
        EXPECT_TRUE(a->resizeWindow(c.width, c.height));
        // Read through the pointer fetched before the resize, which works because the rectangle is
        // updated in place. The host must be told the clamped numbers, not the requested ones.
        EXPECT_EQ(rect->right, c.right) << c.width;
        EXPECT_EQ(rect->bottom, c.bottom) << c.height;
        EXPECT_EQ(rect->top, 0);
        EXPECT_EQ(g_editorHost.sizeWindow, 1);
        EXPECT_EQ(g_editorHost.lastWidth, c.right);
        EXPECT_EQ(g_editorHost.lastHeight, c.bottom);
    }
}

TEST_F(EditorTest, OpenCloseOpenBuildsAFreshTreeJoinedToThePlugin) {
    CAudioWrapperVST* a = create();
    ASSERT_NE(a, nullptr);
    CAudioWrapperVSTEditor* editor = editorOf(a);
    vst::AEffect* e = a->getAeffect();
    e->setParameter(e, 0, 0.25f);
    const float before = e->getParameter(e, 0);

    ASSERT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 1);
    CObject* first = editor->editorRoot();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(editor->mainWindow(), nullptr);
    EXPECT_EQ(narrow(first->getAttr(CString("plugin-tech"))), "VST PlugIn Technology by Steinberg");
    platform::OffscreenWindowSystem::WindowInfo info;
    ASSERT_TRUE(windows().windowInfo(editor->mainWindow()->windowHandle, info));
    EXPECT_TRUE(info.isChild);
    EXPECT_EQ(info.parent, m_host);
    // The position is relative to the parent: the host window lies at 100, 100, yet its child
    // reports 0, 0.
    EXPECT_EQ(info.bounds, (platform::Rect{0, 0, 200, 100}));
    CAudioInterfaceClientConnectorVST* c1 = connectorOf(editor);
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->clientNumber(), 1u);
    // This connector belongs to the plug-in's tree, so the pointer can still be used after the
    // editor closes, when the count must have dropped back to 0.
    CAudioInterfaceBaseConnectorVST* base = c1->baseConnector();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->clientCount(), 1);

    // A second open while open changes nothing.
    EXPECT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 0);
    EXPECT_EQ(editor->editorRoot(), first);

    dispatch(a, vst::effEditClose);
    EXPECT_FALSE(editor->hasEditorRoot());
    EXPECT_EQ(editor->mainWindow(), nullptr);
    EXPECT_EQ(base->clientCount(), 0);
    EXPECT_EQ(windows().windowCount(), m_windowsBefore);

    ASSERT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 1);
    CAudioInterfaceClientConnectorVST* c2 = connectorOf(editor);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->clientNumber(), 2u) << "numbers are not reused";
    // The parameter value lives with the plug-in, so rebuilding the editor's tree must not reset
    // it.
    EXPECT_EQ(e->getParameter(e, 0), before);
    dispatch(a, vst::effEditClose);
    EXPECT_EQ(e->getParameter(e, 0), before);
}

// An editor object that follows one element of a parameter through the
// editor's interface client.
struct ElementFollower : CAudioInterfaceParamListener {
    uint32_t group = 0;
    int32_t element = 0;
    CAudioParamInfo info;
    std::vector<double> values;
    CError onParamInfo(CInputStream& stream) override { return info.load(stream); }
    void onParamUpdate(const CAudioParamUpdate& u) override {
        // An update covers elements from elementOffset up to, but not including, elementOffset +
        // elementCount. With offset 2 and count 3 it carries elements 2, 3 and 4; anything else is
        // ignored.
        if (u.group != group || element < u.elementOffset || element >= u.elementOffset + u.elementCount)
            return;
        // The values lie packed by element, elementSize numbers apiece. Element 4 in an update
        // with offset 2 and size 2 starts at index (4 - 2) * 2 = 4; the first number of the
        // element is kept.
        values.push_back(u.values[size_t(element - u.elementOffset) * u.format.elementSize]);
    }
};

TEST_F(EditorTest, EditsOfTheEditorReachTheHostAndTheHostsChangesReachTheEditorOnIdle) {
    CAudioWrapperVST* a = create();
    ASSERT_NE(a, nullptr);
    vst::AEffect* e = a->getAeffect();
    // The output gain of the first channel group, a continuous parameter
    // the host sees.
    CAudioExtParam* slot = nullptr;
    // Looks the slot up by name and group instead of fixing an index, so the test survives changes
    // in the order of the parameters.
    for (int32_t i = 0; i < a->extParamList()->count(); ++i) {
        CAudioExtParam* entry = a->extParamList()->entry(i);
        if (entry->param() && narrow(entry->param()->name()) == "plugin.modMain.modOutGain.gain" && entry->group() == 0)
            slot = entry;
    }
    ASSERT_NE(slot, nullptr);
    const int32_t index = int32_t(slot->hostIndex());
    const std::string at = " " + std::to_string(index);

    ASSERT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 1);
    auto* client =
        dynamic_cast<CAudioInterfaceClient*>(editorOf(a)->editorRoot()->resolvePath(CString("ui.interface-client")));
    ASSERT_NE(client, nullptr);
    ElementFollower follower;
    follower.group = uint32_t(slot->group());
    follower.element = slot->elementIndex();
    const uint32_t id = client->addParamListener(slot->param()->name(), &follower);
    dispatch(a, vst::effEditIdle);
    ASSERT_TRUE(follower.info.isSet()) << narrow(slot->param()->name());
    ASSERT_FALSE(follower.values.empty()) << "the listen is answered with the current values";

    // The host's writes reach the editor when the host gives it idle time.
    double atHost[2] = {0.0, 0.0};
    const float norms[2] = {0.75f, 0.25f};
    for (int i = 0; i < 2; ++i) {
        // Cleared before the write, so that the check after idle proves a new delivery and not an
        // old value.
        follower.values.clear();
        e->setParameter(e, index, norms[i]);
        EXPECT_TRUE(follower.values.empty()) << "queued for the editor's thread";
        dispatch(a, vst::effEditIdle);
        ASSERT_FALSE(follower.values.empty()) << i;
        atHost[i] = follower.values.back();
    }
    // The parameter now stands at 0.25 and the edit below writes the value seen for 0.75. If both
    // values were equal, the edit would prove nothing.
    ASSERT_NE(atHost[0], atHost[1]);
    EXPECT_TRUE(g_editorHost.edits.empty()) << "the host's own writes are not sent back";

    // An edit of the editor: one gesture at the host, begun with the first
    // change, automated with the new value and ended when the editor submits
    // the step.
    const uint32_t undo = client->createUndoData(CString("Edit"), false, 0);
    CAudioParamUpdate change;
    change.group = follower.group;
    change.elementOffset = follower.element;
    change.elementCount = 1;
    change.format = follower.info.format();
    // The update borrows this buffer through a raw pointer, so the vector has to outlive
    // changeParam. It holds the plain value for 0.75, repeated for the element's full size.
    std::vector<double> values(size_t(change.format.elementSize), atHost[0]);
    change.values = values.data();
    client->changeParam(id, change, undo);
    // There is no idle call between the edit and this check: the host hears of the change during
    // changeParam itself.
    EXPECT_EQ(g_editorHost.edits, (std::vector<std::string>{"begin" + at, "automate" + at}));
    client->submitUndoData(undo, CString());
    EXPECT_EQ(g_editorHost.edits, (std::vector<std::string>{"begin" + at, "automate" + at, "end" + at}));
    ASSERT_EQ(g_editorHost.automated.size(), 1u);
    // The value went from normalised to plain and back, so a small rounding difference is allowed.
    EXPECT_NEAR(g_editorHost.automated[0], 0.75f, 1e-4f);
    EXPECT_NEAR(e->getParameter(e, index), 0.75f, 1e-4f);

    // The follower is a local that the client knows by address, so it is taken off before it goes
    // out of scope.
    client->unlistenParam(id);
    dispatch(a, vst::effEditClose);
}

TEST_F(EditorTest, IdleRendersAndTheWheelReachesTheViewUnderThePointer) {
    CAudioWrapperVST* a = create();
    ASSERT_NE(a, nullptr);
    CAudioWrapperVSTEditor* editor = editorOf(a);
    // Closed: nothing happens.
    dispatch(a, vst::effEditIdle);
    EXPECT_EQ(a->vendorSpecific(CAudioWrapperVST::kWheelRequest, CAudioWrapperVST::kWheelRequestArg, nullptr, 1.0f), 0);
    EXPECT_FALSE(editor->onWheel(1.0f));

    ASSERT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 1);
    // The pointer moves over "a" (client 30, 30; the host's window is at
    // 100, 100): the window records it when idle pumps the events.
    windows().movePointer(130, 130);
    for (int i = 0; i < 3; ++i)
        dispatch(a, vst::effEditIdle);
    // Just the direction of the distance counts: 1.0 gives 1, -2.5 gives -1 without its size, and
    // 0.0 counts as a step of 1.
    for (float distance : {1.0f, -2.5f, 0.0f})
        EXPECT_EQ(
            a->vendorSpecific(CAudioWrapperVST::kWheelRequest, CAudioWrapperVST::kWheelRequestArg, nullptr, distance),
            1);
    EXPECT_EQ(wheelSteps(), (std::vector<std::string>{"a 1", "a -1", "a 1"}));

    // The picture request: the size first, then the pixels.
    EditorPictureRequest request;
    // The request has no pixel buffer yet, so this call fills in width and height and leaves
    // copied at 0; the caller uses them to size the buffer.
    ASSERT_EQ(a->vendorSpecific(kEditorPictureRequest, kEditorPictureRequestArg, &request, 0.0f), 1);
    EXPECT_EQ(request.width, 200);
    EXPECT_EQ(request.height, 100);
    EXPECT_EQ(request.copied, 0);
    // Four bytes per pixel: 200 * 100 * 4 = 80000 bytes.
    std::vector<uint8_t> pixels(size_t(request.width) * size_t(request.height) * 4);
    request.pixels = pixels.data();
    request.capacity = pixels.size();
    ASSERT_EQ(a->vendorSpecific(kEditorPictureRequest, kEditorPictureRequestArg, &request, 0.0f), 1);
    EXPECT_EQ(request.copied, 1);
    platform::OffscreenWindowSystem::Image image;
    ASSERT_TRUE(windows().image(editor->mainWindow()->windowHandle, image));
    EXPECT_EQ(pixels, image.pixels);

    dispatch(a, vst::effEditClose);
    wheelSteps().clear();
    dispatch(a, vst::effEditIdle);
    EXPECT_EQ(a->vendorSpecific(CAudioWrapperVST::kWheelRequest, CAudioWrapperVST::kWheelRequestArg, nullptr, 1.0f), 0);
    EXPECT_TRUE(wheelSteps().empty());
    // The request still carries the buffer and capacity that worked before, so the 0 comes from
    // the closed editor.
    EXPECT_EQ(a->vendorSpecific(kEditorPictureRequest, kEditorPictureRequestArg, &request, 0.0f), 0);
}

// The host's idle renews the pool's stock for structure changes (a few
// times a second): a class the audio thread drained is stocked again.
TEST_F(EditorTest, IdleRestocksADrainedPoolClass) {
    CAudioWrapperVST* a = create();
    ASSERT_NE(a, nullptr);
    // The class of a parameter change list's block table, which a list
    // growing on the audio thread takes.
    const unsigned c = CMemoryPool::sizeClassOf(sizeof(CParamChangeList::Node*) * CParamChangeList::kMaxBlocks);
    ASSERT_LT(c, CMemoryPool::kClassCount);
    // Drain the class: its free list and its uncarved blocks.
    std::vector<void*> taken;
    // The limit on the count keeps the loop finite should the class be refilled while it is
    // drained; the assertions below then report that it is not empty.
    while ((CMemoryPool::freeBlocks(c) > 0 || CMemoryPool::stockedBlocks(c) > 0) && taken.size() < 1000000)
        taken.push_back(CMemoryPool::alloc(CMemoryPool::classBlockSize(c)));
    ASSERT_EQ(CMemoryPool::freeBlocks(c), 0);
    ASSERT_EQ(CMemoryPool::stockedBlocks(c), 0);
    // Past the renewal interval of any idle before.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dispatch(a, vst::effEditIdle);
    EXPECT_GT(CMemoryPool::stockedBlocks(c), 0);
    // Each block goes back to the pool, so later tests do not run with a drained class.
    for (void* block : taken)
        CMemoryPool::free(block);
}

TEST_F(EditorTest, TheShippedDocumentsMainWindowIsMadeFromItsTemplate) {
    CAudioWrapperVST* a = create();
    ASSERT_NE(a, nullptr);
    CAudioWrapperVSTEditor* editor = editorOf(a);
    // Swapped after the plug-in was made and before the open: the document is read when the editor
    // opens.
    CResourceReader::registerResources(productResources());
    ASSERT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 1);
    CWindowRenderer* window = editor->mainWindow();
    ASSERT_NE(window, nullptr);
    // The instance beside the run-time template of the same name: "main-window"
    // names the template object, the instance carries its index.
    CObject* ui = editor->editorRoot()->resolvePath(CString("ui"));
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(window->parent(), nullptr);
    // The renderer sits inside the window instance, so the instance is its parent and "ui" its
    // grandparent.
    EXPECT_EQ(window->parent()->parent(), ui);
    EXPECT_EQ(narrow(window->parent()->fullName()), "ui.main-window#1");
    EXPECT_NE(editor->editorRoot()->resolvePath(CString("ui.main-window"))->templateBody(), nullptr);
    platform::OffscreenWindowSystem::WindowInfo info;
    ASSERT_TRUE(windows().windowInfo(window->windowHandle, info));
    EXPECT_EQ(info.parent, m_host);
    EXPECT_TRUE(info.isChild);
    EXPECT_EQ(info.bounds, (platform::Rect{0, 0, 770, 690})) << "the size of the plug-in's main-window-size";
    dispatch(a, vst::effEditClose);
    EXPECT_EQ(editor->mainWindow(), nullptr);
}

TEST_F(EditorTest, OpenFailsCleanlyWithoutAMainWindowOrWithABrokenDocument) {
    CAudioWrapperVST* a = create();
    ASSERT_NE(a, nullptr);
    CAudioWrapperVSTEditor* editor = editorOf(a);

    // A document without a main window: false, nothing shown.
    CResourceReader::registerResources(resources::pluginNoWindowResources);
    g_presented.clear();
    // Installed for both failures below, so that a message shown by mistake lands in g_presented,
    // where the checks find it.
    setFatalErrorPresenter(&recordPresented);
    EXPECT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 0);
    EXPECT_FALSE(editor->hasEditorRoot());
    EXPECT_TRUE(g_presented.empty());
    EXPECT_EQ(windows().windowCount(), m_windowsBefore);

    // A document that cannot be read: false and one log line; nothing is
    // shown (a modal window would hold the host's thread).
    CResourceReader::registerResources(kBrokenResources);
    CDebugLogCollector log;
    setDebugLogSink(&log);
    EXPECT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 0);
    // The collector is a local, so the sink is detached before the assertion further down can
    // leave the function.
    setDebugLogSink(nullptr);
    setFatalErrorPresenter(nullptr);
    EXPECT_FALSE(editor->hasEditorRoot());
    EXPECT_TRUE(g_presented.empty());
    ASSERT_EQ(log.count(), 1);
    // Searching backwards from position 0 can match at the start alone, which makes this a test
    // for the prefix; the reason that follows it is left open.
    EXPECT_EQ(log.line(0).toUtf8().rfind("Editor not opened: ", 0), 0u) << log.line(0).toUtf8();
    EXPECT_EQ(windows().windowCount(), m_windowsBefore);

    // The editor opens again once the document is whole.
    CResourceReader::registerResources(resources::pluginTestResources);
    EXPECT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 1);
    dispatch(a, vst::effEditClose);
}

TEST_F(EditorTest, OpenAndCloseWhileTheAudioSideBroadcasts) {
    CAudioWrapperVST* a = create();
    ASSERT_NE(a, nullptr);
    CAudioWrapperVSTEditor* editor = editorOf(a);
    auto* base = dynamic_cast<CAudioInterfaceBase*>(a->instanceRoot()->resolvePath(CString("plugin.interface-base")));
    ASSERT_NE(base, nullptr);
    // Notices to every client from another thread, as the audio side sends
    // them, while editors come and go: nothing reaches a released client.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Broadcasts without pause, so that its calls fall at varied points of the open, idle and
    // close steps below.
    std::thread audio([&] {
        while (!stop.load()) {
            base->updateIOChannelCounts(CAudioInterfaceBase::kAllClients);
            sent.fetch_add(1);
        }
    });
    uint32_t lastNumber = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(dispatch(a, vst::effEditOpen, 0, hostWindow()), 1) << i;
        CAudioInterfaceClientConnectorVST* c = connectorOf(editor);
        ASSERT_NE(c, nullptr);
        // Numbers are not reused, so each new client must have a higher one than the client before
        // it.
        EXPECT_GT(c->clientNumber(), lastNumber);
        lastNumber = c->clientNumber();
        dispatch(a, vst::effEditIdle);
        dispatch(a, vst::effEditClose);
    }
    stop.store(true);
    audio.join();
    // Guards against an empty pass: with no broadcast sent, the loop above would have tested
    // nothing.
    EXPECT_GT(sent.load(), 0);
    EXPECT_EQ(dynamic_cast<CAudioInterfaceBaseConnectorVST*>(
                  a->instanceRoot()->resolvePath(CString("plugin.interface-base-connector")))
                  ->clientCount(),
              0);
}

} // namespace
} // namespace brm::c_audio_wrapper_vst_editor_test
