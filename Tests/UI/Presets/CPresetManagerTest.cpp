// The preset manager window, made from the shipped document's two templates
// ("ui:win-preset-manager", "ui:win-preset-manager-routing") below the
// editor's "ui", on the Offscreen window layer.
//
// The interface client sends through a connector that records every
// command byte for byte; the audio side's answers ("update-registry",
// "registry-data") are notices written by hand from their layouts and run
// on the client. Stores live in a temporary folder; the test pumps the
// dispatcher to deliver the stores' announcements ("shared-banks-update").
// Expected commands, store items and files are written from their layouts;
// compressed blocks are read back with zlib's own uncompress.
#include "UI/Presets/CPresetManager.h"

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CDebugLog.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CViewArea.h"
#include "UI/Controls/CButton.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Window/CFileDialog.h"
#include "UI/Window/CUIEventBridge.h"
#include "UI/Window/CWindowSharedData.h"

#include "../AudioLinkTestSupport.h"
#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_preset_manager_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Bytes = test::Bytes;
using Commands = std::vector<std::vector<uint8_t>>;
using Items = std::map<std::string, std::vector<uint8_t>>;
using test::registerWithRecord;
using test::takeLines;

std::string str(const CString& s) { return s.toUtf8(); }

/// An editor-side connector that keeps every command it is given; commands
/// named in `refuse` are reported as failed by the audio side.
class RecordingConnector : public CAudioInterfaceClientConnector {
public:
    Commands sent;
    std::string refuse;
    bool sendClientData(CBuffer& block) override {
        sent.emplace_back(block.data(), block.data() + block.size());
        if (refuse.empty())
            return true;
        CMemoryReader reader(block.data(), int32_t(block.size()));
        CString name;
        reader.readString(name).drop();
        return str(name) != refuse;
    }
};

/// A preset record from its layout: the full name, a u32 item count, then
/// per item (ascending names) its name, a u32 length and the bytes.
std::vector<uint8_t> presetRecord(const std::string& name, const Items& items = {}) {
    Bytes b;
    b.str(name).u32(uint32_t(items.size()));
    for (const auto& [key, bytes] : items)
        b.str(key).u32(uint32_t(bytes.size())).raw(bytes);
    return b.b;
}

struct PresetEntry {
    std::string name;
    Items items;
};

/// A bank record: name, u32 preset count, the preset records.
std::vector<uint8_t> bankRecord(const std::string& name, const std::vector<PresetEntry>& presets) {
    Bytes b;
    b.str(name).u32(uint32_t(presets.size()));
    for (const PresetEntry& p : presets)
        b.raw(presetRecord(p.name, p.items));
    return b.b;
}

/// A shared-banks item: u32 bank count, then the bank records.
std::vector<uint8_t> banksItem(const std::vector<std::vector<uint8_t>>& banks) {
    Bytes b;
    b.u32(uint32_t(banks.size()));
    for (const auto& bank : banks)
        b.raw(bank);
    return b.b;
}

std::vector<uint8_t> bytesOf(const CBuffer& block) { return {block.data(), block.data() + block.size()}; }

/// One compressed block read back with zlib alone: the identifier, the raw
/// length, the Adler-32 of the four length bytes, then a zlib stream.
bool readBlock(const std::vector<uint8_t>& file, std::string& id, std::vector<uint8_t>& raw) {
    if (file.size() < 12)
        return false;
    id.assign(file.begin(), file.begin() + 4);
    const uint32_t length =
        uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
    const uint32_t check =
        uint32_t(file[8]) | uint32_t(file[9]) << 8 | uint32_t(file[10]) << 16 | uint32_t(file[11]) << 24;
    if (adler32(adler32(0, nullptr, 0), file.data() + 4, 4) != check)
        return false;
    raw.assign(length, 0);
    uLongf size = length;
    if (uncompress(raw.data(), &size, file.data() + 12, uLong(file.size() - 12)) != Z_OK || size != length)
        return false;
    return true;
}

std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A file written as one compressed block by zlib's compress (the
/// independent writer of blocks).
void writeBlockFile(const fs::path& path, const char* id, const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    ASSERT_EQ(compress(packed.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
    Bytes header;
    header.b.assign(id, id + 4);
    Bytes length;
    length.u32(uint32_t(raw.size()));
    header.raw(length.b).u32(uint32_t(adler32(adler32(0, nullptr, 0), length.b.data(), 4)));
    header.b.insert(header.b.end(), packed.begin(), packed.begin() + long(size));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header.b.data()), long(header.b.size()));
}

void pump() { platform::Dispatcher::current().pump(); }

// --- Fixture -------------------------------------------------------------------------------------

class PresetManagerTest : public ::testing::Test {
protected:
    struct Editor {
        CObject* root = nullptr;
        CObject* ui = nullptr;
        RecordingConnector* connector = nullptr;
        CAudioInterfaceClient* client = nullptr;
        uint32_t number = 0;
        uint32_t listenerId() const { return (number << 16) + 1; }
    };

    CDebugLogCollector log;
    test::ProductLibrary library;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    std::deque<Editor> editors;

    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-preset-manager-XXXXXX"));
        CGlobalData::destroyInstance();
        CLocalData::destroyInstance();
        registerWithRecord("test:recording-connector", &createObjectOf<RecordingConnector>,
                           &CAudioInterfaceClientConnector::registerEvents);
        registerWithRecord("test:interface-client", &createObjectOf<CAudioInterfaceClient>,
                           &CAudioInterfaceClient::registerEvents);
        pump();
    }
    void TearDown() override {
        for (Editor& e : editors)
            CObject::releaseTree(e.root);
        editors.clear();
        pump();
        CGlobalData::destroyInstance();
        CLocalData::destroyInstance();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    /// The shipped editor document (joined to the library's plug-in tree)
    /// with a recording connector and an interface client (client number
    /// `number`) added to its "ui" beside the document's own; the windows
    /// made here talk to the recording one.
    Editor& openEditor(uint32_t number = 1) {
        Editor e;
        e.number = number;
        EXPECT_EQ(takeLines(library.loadEditorDocument(e.root)), Lines{});
        e.ui = e.root->resolvePath(CString("ui"));
        CObject* made = nullptr;
        EXPECT_EQ(takeLines(e.ui->addChild(made, CString("test:recording-connector"), CString("test-client-connector"),
                                           false)),
                  Lines{});
        e.connector = static_cast<RecordingConnector*>(made);
        e.connector->setClientNumber(number);
        EXPECT_EQ(
            takeLines(e.ui->addChild(made, CString("test:interface-client"), CString("test-interface-client"), false)),
            Lines{});
        e.client = static_cast<CAudioInterfaceClient*>(made);
        EXPECT_EQ(takeLines(e.client->setAttr("client-connector", "^test-client-connector", true)), Lines{});
        EXPECT_EQ(takeLines(e.client->init()), Lines{});
        e.connector->sent.clear();
        editors.push_back(e);
        return editors.back();
    }

    /// A window from a template, with extra attributes.
    static CPresetManager* makeWindow(Editor& e, const char* tmpl = "ui:win-preset-manager",
                                      std::initializer_list<std::pair<const char*, const char*>> attrs = {},
                                      Lines* errors = nullptr) {
        CAttrList list;
        list.setText(CString("interface-client"), CString("ui.test-interface-client"));
        // Made outside any window: no height, so that no native window (which
        // would need the window it was opened from) is made.
        list.setText(CString("height"), CString("0"));
        for (const auto& [name, value] : attrs)
            list.setText(CString(name), CString(value));
        CObject* made = nullptr;
        static int serial = 0;
        const std::string name = "pm" + std::to_string(++serial);
        Lines lines = takeLines(e.ui->createChild(made, CString(tmpl), CString(name.c_str()), true, &list));
        if (errors) {
            *errors = lines;
            if (made && !lines.empty())
                CObject::releaseTree(made);
            return nullptr;
        }
        EXPECT_EQ(lines, Lines{});
        return dynamic_cast<CPresetManager*>(made);
    }

    /// The commands sent since the last take, without the client's own
    /// periodic "request-viz-data".
    static Commands take(Editor& e) {
        Commands out;
        const std::vector<uint8_t> viz = Bytes().str("request-viz-data").b;
        for (auto& c : e.connector->sent)
            if (c.size() < viz.size() || !std::equal(viz.begin(), viz.end(), c.begin()))
                out.push_back(c);
        e.connector->sent.clear();
        return out;
    }

    static void deliver(Editor& e, const std::vector<uint8_t>& notice) {
        EXPECT_EQ(takeLines(e.client->runMessage(notice.data(), uint32_t(notice.size()))), Lines{});
    }
    /// "update-registry" for the editor's listener.
    static void registryUpdate(Editor& e, bool factory, const std::string& id, const Lines& names,
                               int32_t current = -1) {
        Bytes b;
        b.str("update-registry").u32(e.listenerId()).u32(factory ? 1 : 0).str(id).u32(uint32_t(current));
        b.u32(uint32_t(names.size()));
        for (const std::string& n : names)
            b.str(n);
        deliver(e, b.b);
    }
    /// "registry-data" with a preset for a request id.
    static void presetAnswer(Editor& e, int32_t requestId, const std::vector<uint8_t>& record) {
        deliver(e, Bytes().str("registry-data").u32(e.listenerId()).u32(uint32_t(requestId)).u32(1).raw(record).b);
    }
    /// "registry-data" with a bank for a request id.
    static void bankAnswer(Editor& e, int32_t requestId, const std::vector<uint8_t>& record) {
        deliver(e, Bytes().str("registry-data").u32(e.listenerId()).u32(uint32_t(requestId)).u32(0).raw(record).b);
    }
    /// The usual audio side: registry "MORV", programs A, B, C (B current),
    /// factory presets F1, F2.
    static void standardRegistry(Editor& e) {
        registryUpdate(e, false, "MORV", {"MORV:A", "MORV:B", "MORV:C"}, 1);
        registryUpdate(e, true, "MORV", {"MORV:F1", "MORV:F2"});
    }

    static Lines run(CObject* o, const char* event,
                     std::initializer_list<std::pair<const char*, const char*>> args = {}) {
        CAttrList list;
        for (const auto& [name, value] : args)
            list.setText(CString(name), CString(value));
        return takeLines(o->runEvent(CString(event), &list));
    }
    static Lines lines(CTextView* list) {
        Lines out;
        CTextWrapper& w = *list->wrapper();
        w.wrap();
        for (int32_t i = 0; i < w.paragraphCount(); ++i)
            out.push_back(str(w.getParagraph(i).source));
        return out;
    }
    static Lines valueLines(CTextView* list) {
        Lines out;
        CValueList* values = list->valueListSource();
        for (int32_t i = 0; values && i < values->values().count(); ++i)
            out.push_back(str(*values->values()[i]));
        return out;
    }
    /// Selects a line as a click does, then the refresh the list's notice runs.
    static void select(CPresetManager* pm, CTextView* list, int32_t line) {
        list->wrapper()->setSelectedParagraph(line);
        EXPECT_EQ(run(pm, "preset-update"), Lines{});
    }
    static int32_t selected(CTextView* list) { return list->wrapper()->selectedParagraph; }

    /// Puts an item into a store, as another instance would.
    static bool putItem(bool global, const char* name, const std::vector<uint8_t>& bytes,
                        uint32_t kind = CApplicationData::kKindPresetList) {
        CBuffer block;
        block.assign(bytes.data(), uint32_t(bytes.size()));
        CApplicationData& store = global ? static_cast<CApplicationData&>(CGlobalData::instance())
                                         : static_cast<CApplicationData&>(CLocalData::instance());
        return store.save(CString(name), block, nullptr, kind);
    }
    static std::vector<uint8_t> itemOf(bool global, const char* name,
                                       uint32_t kind = CApplicationData::kKindPresetList) {
        CBuffer block;
        CApplicationData& store = global ? static_cast<CApplicationData&>(CGlobalData::instance())
                                         : static_cast<CApplicationData&>(CLocalData::instance());
        store.load(CString(name), block, kind, true);
        return bytesOf(block);
    }
    /// Replaces a store's item file by a folder that holds a file, so that
    /// no save of the item can succeed (the tests may run as root).
    void blockItemFile(const char* fileName) {
        fs::path found;
        for (const auto& entry : fs::recursive_directory_iterator(library.folder))
            if (entry.path().filename() == fileName)
                found = entry.path();
        ASSERT_FALSE(found.empty()) << fileName;
        fs::remove(found);
        fs::create_directory(found);
        std::ofstream(found / "keep") << "x";
    }
    /// Two shared banks: "One" (P1, P2, P3) and "Two" (Q1).
    static std::vector<uint8_t> twoBanks() {
        return banksItem(
            {bankRecord("One", {{"MORV:P1", {{"a", {1}}}}, {"MORV:P2", {{"a", {2}}}}, {"MORV:P3", {{"a", {3}}}}}),
             bankRecord("Two", {{"MORV:Q1", {}}})});
    }
};

// --- Wiring ---------------------------------------------------------------------------------------

TEST_F(PresetManagerTest, TheMainTemplateWiresListsButtonsRegistryAndStore) {
    Editor& e = openEditor(3);
    CPresetManager* pm = makeWindow(e);
    ASSERT_NE(pm, nullptr);
    ASSERT_NE(pm->bankList(), nullptr);
    ASSERT_NE(pm->presetList(), nullptr);
    for (int32_t i = 0; i < 11; ++i)
        EXPECT_NE(pm->button(i), nullptr) << i;
    EXPECT_EQ(take(e), (Commands{Bytes().str("listen-registry").str("plugin.param-registry").u32(e.listenerId()).b}));
    EXPECT_EQ(pm->registryListenerId(), int32_t(e.listenerId()));
    EXPECT_NE(pm->listBridge().owner(), nullptr);
    EXPECT_EQ(lines(pm->bankList()), (Lines{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(selected(pm->bankList()), 0);

    // Release ends the listening and the store link.
    pm->release();
    EXPECT_EQ(take(e), (Commands{Bytes().str("unlisten-registry").u32(e.listenerId()).b}));
    EXPECT_EQ(pm->listBridge().owner(), nullptr);
}

TEST_F(PresetManagerTest, TheRoutingTemplateHasNoBankColumnAndShowsTheEmbeddedRoutingPresets) {
    Editor& e = openEditor();
    CPresetManager* pm = makeWindow(e, "ui:win-preset-manager-routing");
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->bankList(), nullptr);
    for (int32_t i : {0, 1, 2, 3, 7, 8, 10})
        EXPECT_EQ(pm->button(i), nullptr) << i;
    for (int32_t i : {4, 5, 6, 9})
        EXPECT_NE(pm->button(i), nullptr) << i;
    EXPECT_EQ(take(e),
              (Commands{Bytes().str("listen-registry").str("plugin.param-registry-io").u32(e.listenerId()).b}));
    // An empty common store answers with the nine embedded presets; with
    // mid/side available and no side-chain, the two side-chain presets are
    // marked and cannot be selected.
    EXPECT_EQ(lines(pm->presetList()),
              (Lines{"Default Stereo", "2.1 Stereo", "5.1 Surround", "Dual Mono", "Mid-Side Stereo", "Mono To Stereo",
                     "(n/a) Stereo Side-Chain", "(n/a) Mono Side-Chain", "Force Mono"}));
    CTextWrapper& w = *pm->presetList()->wrapper();
    EXPECT_TRUE(w.getParagraph(6).isDisabled);
    EXPECT_FALSE(w.getParagraph(4).isDisabled);
    w.setSelectedParagraph(6);
    EXPECT_EQ(selected(pm->presetList()), 0);
}

TEST_F(PresetManagerTest, WiringEdges) {
    Editor& e = openEditor();
    // No registry named: id −1 and nothing sent.
    CPresetManager* pm = makeWindow(e, "ui:win-preset-manager", {{"param-registry", ""}});
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->registryListenerId(), -1);
    EXPECT_EQ(take(e), Commands{});
    EXPECT_EQ(run(pm, "preset-activate"), Lines{});
    EXPECT_EQ(take(e), Commands{});

    // No preset list: NoPresetList.
    Lines errors;
    makeWindow(e, "ui:win-preset-manager", {{"preset-list-path", "c.nothing"}}, &errors);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("No preset list view found."), std::string::npos) << errors.front();

    // A group selector that names a text view: CastError.
    makeWindow(e, "ui:win-preset-manager", {{"group-selector", "ui.window-shared-data"}}, &errors);
    ASSERT_FALSE(errors.empty());
    bool cast = false;
    for (const std::string& line : errors)
        cast = cast || line.find("of incompatible type") != std::string::npos;
    EXPECT_TRUE(cast) << errors.front();
}

TEST_F(PresetManagerTest, TheTemplatesButtonsRunTheWindowsCommandsAndAskFirst) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 0);
    select(pm, pm->presetList(), 2);
    take(e);
    CAttrList none;
    // "activate" runs "preset-activate" on the window.
    ASSERT_EQ(takeLines(pm->button(9)->runCommand(CString("mouse-release"), &none)), Lines{});
    EXPECT_EQ(take(e), (Commands{Bytes().str("set-current-program").u32(e.listenerId()).u32(2).b}));
    // A right release on the preset "add" inserts.
    select(pm, pm->bankList(), 2);
    select(pm, pm->presetList(), 1);
    ASSERT_EQ(takeLines(pm->button(4)->runCommand(CString("mouse-release-r"), &none)), Lines{});
    ASSERT_EQ(pm->pendingRequests().count(), 1);
    EXPECT_TRUE(pm->pendingRequests().begin()->value.isInsert);

    // "delete" asks first: its pop-up parameters name the confirmation
    // template, the window and the texts.
    CObject* params = pm->button(5)->resolvePath(CString(".delete-params"));
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(str(params->getAttr(CString("popup-tag"))), "ui:win-confirmation");
    std::map<std::string, std::string> args;
    for (int32_t i = 0; i < params->childCount(); ++i)
        args[str(params->child(i)->getAttr(CString("attr")))] = str(params->child(i)->getAttr(CString("value")));
    const std::map<std::string, std::string> expected = {
        {"confirm-event", "preset-delete"}, {"owner-window", str(pm->fullName())},
        {"title", "Delete preset?"},        {"title-message", "Are you sure you want to delete selected preset?"},
        {"title-confirm", "[B]Delete[/B]"}, {"title-close", "Cancel"}};
    EXPECT_EQ(args, expected);
    // The confirmation window made with them below the button, as the
    // window opener makes pop-ups: its confirm button raises the event on
    // the window.
    CAttrList popupArgs;
    for (const auto& [name, value] : args)
        popupArgs.setText(CString(name.c_str()), CString(value.c_str()));
    popupArgs.setText(CString("opener"), pm->button(5)->fullName());
    CObject* made = nullptr;
    ASSERT_EQ(takeLines(pm->button(5)->createChild(made, CString("ui:win-confirmation"), CString("confirm"), true,
                                                   &popupArgs)),
              Lines{});
    auto* confirm = dynamic_cast<CView*>(made->resolvePath(CString(".content.confirm")));
    ASSERT_NE(confirm, nullptr);
    ASSERT_EQ(takeLines(confirm->runCommand(CString("mouse-release"), &none)), Lines{});
    EXPECT_EQ(lines(pm->presetList()), (Lines{"P1", "P3"}));
}

/// The first object named `name` below `top`, wherever its row puts it.
CObject* findNamed(CObject* top, const char* name) {
    std::vector<CObject*> stack{top};
    while (!stack.empty()) {
        CObject* o = stack.back();
        stack.pop_back();
        if (o == nullptr)
            continue;
        if (str(o->getAttr(CString("name"))) == name)
            return o;
        for (int32_t i = 0; i < o->childCount(); ++i)
            stack.push_back(o->child(i));
    }
    return nullptr;
}

TEST_F(PresetManagerTest, TheMainWindowsButtonTogglesThePresetManagerBelowIt) {
    Editor& e = openEditor();
    CObject* main = nullptr;
    ASSERT_EQ(takeLines(e.ui->createChild(main, CString("main-window"), CString("main"), false)), Lines{});
    pump();
    auto* button = dynamic_cast<CButton*>(findNamed(main, "preset-manager"));
    auto* shared = dynamic_cast<CWindowSharedData*>(e.root->resolvePath(CString("ui.window-shared-data")));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(str(button->parent()->getAttr(CString("name"))), "button-row");
    EXPECT_EQ(str(button->getAttr(CString("title"))), "Presets");
    EXPECT_EQ(str(button->getAttr(CString("hint"))), "Open the preset manager.");
    const std::string full = str(button->fullName());

    // A release asks the window opener for the window, which it makes below
    // the button with the button's parameters.
    const int32_t before = shared->popupCounter();
    CAttrList none;
    ASSERT_EQ(takeLines(button->runEvent(CString("mouse-release"), &none)), Lines{});
    pump();
    EXPECT_EQ(shared->popupCounter(), before + 1) << "\"popup-toggle\" with \"popup-tag\" reached the window opener";
    CPresetManager* pm = nullptr;
    for (int32_t i = 0; i < button->childCount(); ++i)
        if (auto* made = dynamic_cast<CPresetManager*>(button->child(i)))
            pm = made;
    ASSERT_NE(pm, nullptr) << "\"ui:win-preset-manager\" made a preset manager";
    EXPECT_EQ(str(pm->getAttr(CString("source"))), full);
    EXPECT_EQ(str(pm->getAttr(CString("window-alignment"))), "bottom-center");
    EXPECT_EQ(str(pm->getAttr(CString("opener"))), full);
    EXPECT_NE(pm->presetList(), nullptr);
    EXPECT_NE(pm->bankList(), nullptr);

    // A second release closes it.
    ASSERT_EQ(takeLines(button->runEvent(CString("mouse-release"), &none)), Lines{});
    pump();
    bool open = false;
    for (int32_t i = 0; i < button->childCount(); ++i)
        open = open || dynamic_cast<CPresetManager*>(button->child(i)) != nullptr;
    EXPECT_FALSE(open);
    EXPECT_EQ(shared->popupCounter(), before + 1);
}

TEST_F(PresetManagerTest, AClickOnTheSelectedLineOpensTheDocumentsEditBox) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    // A window of a set width, so that the lists lay out their lines.
    CPresetManager* pm = makeWindow(e, "ui:win-preset-manager", {{"width", "400"}});
    standardRegistry(e);
    select(pm, pm->bankList(), 2);
    select(pm, pm->presetList(), 1);
    struct Case {
        const char* what;
        CTextView* list;
        std::string text;
    };
    for (const Case& c : {Case{"preset list", pm->presetList(), "P2"}, Case{"bank list", pm->bankList(), "One"}}) {
        SCOPED_TRACE(c.what);
        CTextView* list = c.list;
        ASSERT_EQ(takeLines(CViewArea::update(pm->area())), Lines{});
        const int32_t line = selected(list);
        const CTextWrapper::CParagraph& p = list->wrapper()->getParagraph(line);
        CAttrList at;
        at.getOrAdd(CString("x")).setDouble(10.0);
        at.getOrAdd(CString("y")).setDouble(p.y + p.height * 0.5);
        // A release on the selected line starts the click-to-edit delay;
        // its tick asks the window, which allows the rename of a shared
        // preset or bank, and the next area update makes the edit box.
        ASSERT_EQ(takeLines(list->runEvent(CString("mouse-move"), &at)), Lines{});
        ASSERT_EQ(takeLines(list->runEvent(CString("mouse-release"), &at)), Lines{});
        CObject* timer = list->editBoxTimer();
        ASSERT_NE(timer, nullptr);
        ASSERT_EQ(takeLines(timer->notify(CString("tick"))), Lines{});
        EXPECT_TRUE(list->isEditBoxPending());
        ASSERT_EQ(takeLines(CViewArea::update(pm->area())), Lines{});
        ASSERT_FALSE(list->editBoxPath().isEmpty());
        auto* readout =
            dynamic_cast<CTextView*>(e.root->resolvePath(CString(str(list->editBoxPath()).append(".readout").c_str())));
        ASSERT_NE(readout, nullptr);
        EXPECT_EQ(str(readout->getAttr(CString("title"))), c.text);
        EXPECT_EQ(list->editedParagraph(), line);
        list->closeEditBox();
        pump();
    }
}

// --- Registry data ----------------------------------------------------------------------------------

TEST_F(PresetManagerTest, RegistryUpdatesFillTheSessionAndFactoryLines) {
    Editor& e = openEditor();
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    EXPECT_EQ(pm->registryId(), CString("MORV"));
    EXPECT_EQ(pm->currentProgramIndex(), 1); // the factory list keeps it
    // Session: the current program marked.
    EXPECT_EQ(lines(pm->presetList()), (Lines{"A", "B", "C"}));
    EXPECT_EQ(pm->presetList()->wrapper()->activeParagraph, 1);
    // Factory: nothing marked.
    select(pm, pm->bankList(), 1);
    EXPECT_EQ(lines(pm->presetList()), (Lines{"F1", "F2"}));
    EXPECT_EQ(pm->presetList()->wrapper()->activeParagraph, -1);
    // A non-master registry's empty lists still set the id.
    registryUpdate(e, false, "IO", {}, -1);
    EXPECT_EQ(pm->registryId(), CString("IO"));
    EXPECT_EQ(pm->currentProgramIndex(), -1);

    // Without a listener the two audio-side banks show nothing.
    CPresetManager* quiet = makeWindow(e, "ui:win-preset-manager", {{"param-registry", ""}});
    EXPECT_EQ(lines(quiet->presetList()), Lines{"<no items>"});
    EXPECT_TRUE(quiet->presetList()->isShowingNoItemsTitle());
}

// --- Store --------------------------------------------------------------------------------------------

TEST_F(PresetManagerTest, TheStoreItemIsTakenWholeOrNotAtAll) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    EXPECT_EQ(lines(pm->bankList()), (Lines{"Session Bank", "Factory ROM", "One", "Two"}));
    select(pm, pm->bankList(), 2);
    EXPECT_EQ(lines(pm->presetList()), (Lines{"P1", "P2", "P3"}));
    EXPECT_EQ(selected(pm->presetList()), 0); // the first preset selected

    const std::vector<uint8_t> good = twoBanks();
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    struct Case {
        const char* label;
        std::vector<uint8_t> item;
        Lines banks;
        bool logged;
    };
    const Case cases[] = {
        {"a truncated item", truncated, {"Session Bank", "Factory ROM", "One", "Two"}, true},
        {"a count of 0x7FFFFFFF",
         Bytes().u32(0x7FFFFFFF).raw(bankRecord("X", {})).b,
         {"Session Bank", "Factory ROM", "One", "Two"},
         true},
        {"a count of 0", Bytes().u32(0).b, {"Session Bank", "Factory ROM"}, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(putItem(false, "shared-banks", good)) << c.label;
        pump();
        log.clear();
        ASSERT_TRUE(putItem(false, "shared-banks", c.item)) << c.label;
        pump();
        EXPECT_EQ(lines(pm->bankList()), c.banks) << c.label;
        EXPECT_EQ(log.count() > 0, c.logged) << c.label;
    }
    // A vanished item (the store answers nothing) changes nothing either.
    ASSERT_TRUE(putItem(false, "shared-banks", good));
    pump();
    ASSERT_TRUE(putItem(false, "shared-banks", good, CApplicationData::kKindData));
    EXPECT_EQ(run(pm, "shared-banks-update"), Lines{});
    EXPECT_EQ(lines(pm->bankList()), (Lines{"Session Bank", "Factory ROM", "One", "Two"}));
}

TEST_F(PresetManagerTest, AWriteStoresTheCountAndEachBanksRecord) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    ASSERT_EQ(takeLines(pm->writeSharedBanks()), Lines{});
    EXPECT_EQ(itemOf(false, "shared-banks"), twoBanks());
}

TEST_F(PresetManagerTest, RefreshIsStableAndTheButtonsFollowTheSelection) {
    Editor& e = openEditor();
    ASSERT_TRUE(
        putItem(false, "shared-banks", banksItem({bankRecord("Empty", {}), bankRecord("Two", {{"MORV:Q1", {}}})})));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    // Columns: bank add, delete, load, save; preset add, delete, replace,
    // load, save, activate, set default. 1 = disabled.
    struct Case {
        const char* label;
        int32_t bankLine;
        int32_t presetLine;
        std::string disabled;
    };
    const Case cases[] = {
        {"Session with a program", 0, 1,
         "0100"
         "1110000"},
        {"Factory", 1, 0,
         "0100"
         "1111000"},
        {"an empty shared bank", 2, -1,
         "0000"
         "0110111"},
        {"a shared preset", 3, 0,
         "0000"
         "0000000"},
    };
    for (const Case& c : cases) {
        select(pm, pm->bankList(), c.bankLine);
        if (c.presetLine >= 0)
            select(pm, pm->presetList(), c.presetLine);
        std::string got;
        for (int32_t i = 0; i < 11; ++i)
            got += pm->button(i)->isDisabled() ? '1' : '0';
        EXPECT_EQ(got, c.disabled) << c.label;
        const Lines before = lines(pm->presetList());
        const int32_t sel = selected(pm->presetList());
        EXPECT_EQ(run(pm, "preset-update"), Lines{});
        EXPECT_EQ(lines(pm->presetList()), before) << c.label;
        EXPECT_EQ(selected(pm->presetList()), sel) << c.label;
    }
    // Selecting a shared bank drops the arrow of the current program.
    select(pm, pm->bankList(), 0);
    EXPECT_EQ(pm->presetList()->wrapper()->activeParagraph, 1);
    select(pm, pm->bankList(), 3);
    EXPECT_EQ(pm->presetList()->wrapper()->activeParagraph, -1);
}

// --- Commands on the three kinds of bank ---------------------------------------------------------

TEST_F(PresetManagerTest, CommandsOnTheSessionBank) {
    Editor& e = openEditor();
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    take(e);
    const uint32_t id = e.listenerId();
    // Activate with nothing selected sends −1 all the same.
    pm->presetList()->wrapper()->setSelectedParagraph(-1);
    EXPECT_EQ(run(pm, "preset-activate"), Lines{});
    select(pm, pm->presetList(), 2);
    EXPECT_EQ(run(pm, "preset-activate"), Lines{});
    EXPECT_EQ(take(e), (Commands{Bytes().str("set-current-program").u32(id).u32(0xFFFFFFFF).b,
                                 Bytes().str("set-current-program").u32(id).u32(2).b}));
    // Add, replace and delete do nothing; rename goes to the audio side.
    EXPECT_EQ(run(pm, "preset-add"), Lines{});
    EXPECT_EQ(run(pm, "preset-replace"), Lines{});
    EXPECT_EQ(run(pm, "preset-delete"), Lines{});
    EXPECT_EQ(take(e), Commands{});
    EXPECT_TRUE(pm->pendingRequests().isEmpty());
    pm->presetList()->wrapper()->setParagraphText(2, CString("Renamed"));
    EXPECT_EQ(run(pm, "preset-rename"), Lines{});
    EXPECT_EQ(take(e), (Commands{Bytes().str("rename-preset").u32(id).u32(2).str("Renamed").b}));
    // The editor opens on can-rename.
    EXPECT_EQ(run(pm, "preset-can-rename"), Lines{});
    EXPECT_TRUE(pm->presetList()->isEditBoxPending());
}

TEST_F(PresetManagerTest, CommandsOnTheFactoryBank) {
    Editor& e = openEditor();
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 1);
    select(pm, pm->presetList(), 1);
    take(e);
    for (const char* event : {"preset-add", "preset-replace", "preset-delete", "preset-rename", "preset-can-rename"})
        EXPECT_EQ(run(pm, event), Lines{}) << event;
    EXPECT_EQ(take(e), Commands{});
    EXPECT_FALSE(pm->presetList()->isEditBoxPending());
    EXPECT_EQ(run(pm, "preset-activate"), Lines{});
    EXPECT_EQ(take(e), (Commands{Bytes().str("activate-factory-preset").u32(e.listenerId()).u32(1).b}));
}

TEST_F(PresetManagerTest, ActivatingASharedPresetSendsItsRecordAndGroup) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 2);
    select(pm, pm->presetList(), 1);
    take(e);
    EXPECT_EQ(run(pm, "preset-activate"), Lines{});
    EXPECT_EQ(take(e), (Commands{Bytes()
                                     .str("activate-preset")
                                     .u32(e.listenerId())
                                     .u32(0xFFFFFFFF)
                                     .raw(presetRecord("MORV:P2", {{"a", {2}}}))
                                     .b}));
}

TEST_F(PresetManagerTest, AddInsertAndReplaceCompleteWhenThePresetArrives) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    // Before the first registry update nothing happens.
    select(pm, pm->bankList(), 2);
    EXPECT_EQ(run(pm, "preset-add"), Lines{});
    EXPECT_TRUE(pm->pendingRequests().isEmpty());
    standardRegistry(e);
    select(pm, pm->bankList(), 2);
    take(e);
    const uint32_t id = e.listenerId();
    auto request = [&](uint32_t tag) {
        return Bytes().str("request-preset").u32(id).u32(tag).u32(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF).b;
    };

    // Two adds: consecutive ids, answered out of order.
    EXPECT_EQ(run(pm, "preset-add"), Lines{});
    select(pm, pm->presetList(), 1);
    EXPECT_EQ(run(pm, "preset-add", {{"is-insert", "true"}}), Lines{});
    EXPECT_EQ(take(e), (Commands{request(0), request(1)}));
    EXPECT_EQ(pm->pendingRequests().count(), 2);
    presetAnswer(e, 7, presetRecord("MORV:Stray")); // unknown id: ignored
    presetAnswer(e, 1, presetRecord("MORV:State", {{"a", {9}}}));
    ASSERT_EQ(pm->sharedBanks()[0]->count(), 4);
    EXPECT_EQ(str(pm->sharedBanks()[0]->preset(1)->name()), "MORV:Preset"); // inserted at line 1
    EXPECT_EQ(selected(pm->presetList()), 1);
    EXPECT_TRUE(pm->isPresetRenamePending());
    pump(); // the store's notice: refresh, then the rename editor
    EXPECT_EQ(lines(pm->presetList()), (Lines{"P1", "Preset", "P2", "P3"}));
    EXPECT_FALSE(pm->isPresetRenamePending());
    EXPECT_TRUE(pm->presetList()->isEditBoxPending());
    presetAnswer(e, 0, presetRecord("MORV:State2"));
    pump();
    EXPECT_EQ(lines(pm->presetList()), (Lines{"P1", "Preset", "P2", "P3", "Preset"}));
    EXPECT_EQ(selected(pm->presetList()), 4);
    EXPECT_TRUE(pm->pendingRequests().isEmpty());

    // Replace keeps the name, takes the items.
    select(pm, pm->presetList(), 2);
    EXPECT_EQ(run(pm, "preset-replace"), Lines{});
    EXPECT_EQ(take(e), (Commands{request(2)}));
    presetAnswer(e, 2, presetRecord("MORV:Other", {{"z", {5}}}));
    const CAudioPreset* replaced = pm->sharedBanks()[0]->preset(2);
    EXPECT_EQ(str(replaced->name()), "MORV:P2");
    ASSERT_NE(replaced->findItem(CString("z")), nullptr);
    EXPECT_EQ(replaced->findItem(CString("a")), nullptr);
    pump();

    // The bank deleted while a request waits: nothing written.
    EXPECT_EQ(run(pm, "preset-add"), Lines{});
    select(pm, pm->bankList(), 3);
    ASSERT_TRUE(putItem(false, "shared-banks", banksItem({})));
    pump();
    const std::vector<uint8_t> before = itemOf(false, "shared-banks");
    presetAnswer(e, 3, presetRecord("MORV:Late"));
    EXPECT_EQ(itemOf(false, "shared-banks"), before);
    EXPECT_TRUE(pm->pendingRequests().isEmpty());
}

TEST_F(PresetManagerTest, InsertAtLineTwoOfFive) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks",
                        banksItem({bankRecord(
                            "B", {{"MORV:0", {}}, {"MORV:1", {}}, {"MORV:2", {}}, {"MORV:3", {}}, {"MORV:4", {}}})})));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 2);
    select(pm, pm->presetList(), 2);
    EXPECT_EQ(run(pm, "preset-add", {{"is-insert", "true"}}), Lines{});
    presetAnswer(e, 0, presetRecord("MORV:X"));
    pump();
    EXPECT_EQ(lines(pm->presetList()), (Lines{"0", "1", "Preset", "2", "3", "4"}));
}

TEST_F(PresetManagerTest, TheRoutingWindowMakesItsFirstBankThenAsks) {
    Editor& e = openEditor();
    // A common store holding no banks at all.
    ASSERT_TRUE(putItem(true, "routing-presets", Bytes().u32(0).b));
    CPresetManager* pm = makeWindow(e, "ui:win-preset-manager-routing");
    registryUpdate(e, false, "IO", {}, -1);
    take(e);
    ASSERT_EQ(pm->sharedBanks().count(), 0);
    EXPECT_EQ(run(pm, "preset-add"), Lines{});
    ASSERT_EQ(pm->sharedBanks().count(), 1);
    EXPECT_EQ(take(e).size(), 1u);
    presetAnswer(e, 0, presetRecord("IO:State"));
    pump();
    EXPECT_EQ(lines(pm->presetList()), Lines{"Preset"});
    EXPECT_EQ(str(pm->sharedBanks()[0]->preset(0)->name()), "IO:Preset");
}

TEST_F(PresetManagerTest, RenameKeepsTheCategoryAndDeleteDropsTheLineAtOnce) {
    Editor& e = openEditor();
    ASSERT_TRUE(
        putItem(false, "shared-banks",
                banksItem({bankRecord("B", {{"X:Old", {}}, {"Old", {}}}), bankRecord("C", {{"MORV:Only", {}}})})));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 2);
    for (int32_t line : {0, 1}) {
        select(pm, pm->presetList(), line);
        pm->presetList()->wrapper()->setParagraphText(line, CString("New"));
        EXPECT_EQ(run(pm, "preset-rename"), Lines{});
    }
    EXPECT_EQ(str(pm->sharedBanks()[0]->preset(0)->name()), "X:New");
    EXPECT_EQ(str(pm->sharedBanks()[0]->preset(1)->name()), ":New");

    select(pm, pm->bankList(), 3);
    EXPECT_EQ(run(pm, "preset-delete"), Lines{});
    EXPECT_EQ(lines(pm->presetList()), Lines{"<no items>"}); // before any pump
    ASSERT_EQ(pm->sharedBanks().count(), 2);
    EXPECT_EQ(pm->sharedBanks()[1]->count(), 0);
    pump();
    EXPECT_EQ(lines(pm->bankList()), (Lines{"Session Bank", "Factory ROM", "B", "C"}));
}

TEST_F(PresetManagerTest, SetAsDefault) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    take(e);
    // Shared: written at once.
    select(pm, pm->bankList(), 2);
    select(pm, pm->presetList(), 1);
    EXPECT_EQ(run(pm, "preset-set-default"), Lines{});
    EXPECT_EQ(itemOf(false, "default-preset", CApplicationData::kKindPreset), presetRecord("MORV:P2", {{"a", {2}}}));
    // Factory: asked for, written when it arrives; a request never answered
    // writes nothing and stays.
    select(pm, pm->bankList(), 1);
    select(pm, pm->presetList(), 1);
    EXPECT_EQ(run(pm, "preset-set-default"), Lines{});
    EXPECT_EQ(take(e),
              (Commands{Bytes().str("request-preset").u32(e.listenerId()).u32(0).u32(1).u32(1).u32(0xFFFFFFFF).b}));
    EXPECT_EQ(itemOf(false, "default-preset", CApplicationData::kKindPreset), presetRecord("MORV:P2", {{"a", {2}}}));
    EXPECT_EQ(pm->pendingRequests().count(), 1);
    presetAnswer(e, 0, presetRecord("MORV:F2", {{"b", {4}}}));
    EXPECT_EQ(itemOf(false, "default-preset", CApplicationData::kKindPreset), presetRecord("MORV:F2", {{"b", {4}}}));

    // The routing window stores in the common store.
    CPresetManager* routing = makeWindow(e, "ui:win-preset-manager-routing");
    select(routing, routing->presetList(), 0);
    EXPECT_EQ(run(routing, "preset-set-default"), Lines{});
    const std::vector<uint8_t> common = itemOf(true, "default-preset", CApplicationData::kKindPreset);
    ASSERT_GE(common.size(), 4u);
    CAudioPreset back;
    CMemoryReader reader(common.data(), int32_t(common.size()));
    ASSERT_EQ(takeLines(back.readData(reader)), Lines{});
    EXPECT_NE(str(back.name()).find(":Default Stereo"), std::string::npos);
}

TEST_F(PresetManagerTest, AStoreThatCannotBeWrittenStillKeepsTheListsTrue) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 2);
    // A folder in the place of the item's file: every save fails.
    ASSERT_NO_FATAL_FAILURE(blockItemFile("shared-banks"));
    EXPECT_EQ(run(pm, "preset-delete"), Lines{});
    EXPECT_EQ(lines(pm->presetList()), (Lines{"P2", "P3"}));
    take(e);
    EXPECT_EQ(run(pm, "preset-add"), Lines{});
    presetAnswer(e, 0, presetRecord("MORV:S"));
    pump();
    EXPECT_EQ(lines(pm->presetList()), (Lines{"P2", "P3", "Preset"}));
}

TEST_F(PresetManagerTest, TwoEditorsSeeEachOthersWrites) {
    Editor& e1 = openEditor(1);
    Editor& e2 = openEditor(2);
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* a = makeWindow(e1);
    CPresetManager* b = makeWindow(e2);
    select(a, a->bankList(), 3);
    EXPECT_EQ(run(a, "preset-delete"), Lines{});
    pump();
    EXPECT_EQ(lines(b->bankList()), (Lines{"Session Bank", "Factory ROM", "One", "Two"}));
    select(b, b->bankList(), 3);
    EXPECT_EQ(lines(b->presetList()), Lines{"<no items>"});
}

TEST_F(PresetManagerTest, AReleaseRacingASaveOnAnotherThread) {
    Editor& e = openEditor();
    CPresetManager* pm = makeWindow(e);
    std::atomic<bool> stop{false};
    std::thread saver([&] {
        for (int i = 0; i < 200 && !stop; ++i)
            putItem(false, "shared-banks", twoBanks());
    });
    pm->release();
    CObject::releaseTree(pm);
    stop = true;
    saver.join();
    pump();
}

// --- Preset and bank files ---------------------------------------------------------------------

class PresetFilesTest : public PresetManagerTest {
protected:
    fs::path files;
    void SetUp() override {
        PresetManagerTest::SetUp();
        files = library.folder / "files";
        fs::create_directories(files);
    }
    /// The request the last dialog command queued.
    static CFileDialogRequest lastRequest() { return CFileDialog::getEntry(CFileDialog::nextNumber() - 1).request; }
    static std::string filters(const CFileDialogRequest& r) {
        std::string out;
        for (auto it = r.filters.begin(); it != r.filters.end(); it.next())
            out += str(it->key) + "=" + str(it->value) + ";";
        return out;
    }
    /// A dialog answer for a file in the test folder.
    Lines answer(CPresetManager* pm, const char* event, const std::string& fileName) {
        return run(pm, event, {{"filename", fileName.c_str()}, {"path", (files.string() + "/").c_str()}});
    }
    /// Records the window's error events: each sets the window's
    /// "seen-error" to its name (view commands beside the template's).
    static void watchErrors(CPresetManager* pm) {
        for (const char* ev :
             {"error-bank-load", "error-bank-save", "error-preset-load", "error-preset-save", "error-preset-type"}) {
            CAttrList a;
            a.setText(CString("on-event"), CString(ev));
            a.setText(CString("set-attr"), CString("seen-error"));
            a.setText(CString("set-attr-target"), CString("."));
            a.setText(CString("set-attr-value"), CString(ev));
            CObject* made = nullptr;
            EXPECT_EQ(takeLines(pm->createChild(made, CString("ui:view-command"), CString("watch"), true, &a)),
                      Lines{});
        }
    }
    /// The last error event seen since the last call ("" for none).
    static std::string seenError(CPresetManager* pm) {
        const std::string seen = str(pm->getAttr(CString("seen-error")));
        pm->setAttr("seen-error", "", true).drop();
        return seen;
    }
};

TEST_F(PresetFilesTest, DialogRequests) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", banksItem({bankRecord("B", {{"MORV:Warm", {}}})})));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 2);
    struct Case {
        const char* event;
        int32_t mode;
        const char* fileName;
        const char* filter;
        const char* answerEvent;
        const char* folderItem;
    };
    const Case cases[] = {
        {"preset-save", 1, "Morvelance_Warm", "cpf=Compressed preset files;", "on-preset-save", "defpath-preset"},
        {"preset-load", 0, "", "cpf=Compressed preset files;", "on-preset-load", "defpath-preset"},
        {"bank-load", 0, "", "cbf=Compressed bank files;", "on-bank-load", "defpath-bank"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(pm, c.event), Lines{}) << c.event;
        const CFileDialogRequest r = lastRequest();
        EXPECT_EQ(r.mode, c.mode) << c.event;
        EXPECT_EQ(str(r.initialFolder), ".") << c.event;
        EXPECT_EQ(str(r.fileName), c.fileName) << c.event;
        EXPECT_EQ(filters(r), c.filter) << c.event;
        EXPECT_FALSE(r.multiSelect) << c.event;
        EXPECT_EQ(str(r.eventName), c.answerEvent) << c.event;
        EXPECT_EQ(str(r.folderItemName), c.folderItem) << c.event;
    }
    select(pm, pm->bankList(), 1);
    ASSERT_EQ(run(pm, "bank-save"), Lines{});
    EXPECT_EQ(str(lastRequest().fileName), "Morvelance_Factory ROM");
    EXPECT_EQ(filters(lastRequest()), "cbf=Compressed bank files;");
    EXPECT_EQ(str(lastRequest().eventName), "on-bank-save");
    EXPECT_EQ(str(lastRequest().folderItemName), "defpath-bank");
    // Nothing selected: the prefix alone, and the answer does nothing.
    select(pm, pm->bankList(), 2);
    pm->presetList()->wrapper()->setSelectedParagraph(-1);
    ASSERT_EQ(run(pm, "preset-save"), Lines{});
    EXPECT_EQ(str(lastRequest().fileName), "Morvelance_");
    EXPECT_EQ(answer(pm, "perform-preset-save", "x.cpf"), Lines{});
    EXPECT_FALSE(fs::exists(files / "x.cpf"));
}

TEST_F(PresetFilesTest, ASharedPresetSavedAndLoadedBackIsEqual) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 2);
    select(pm, pm->presetList(), 1);
    // The file dialog's answer event reaches the handler.
    CAttrList dialogAnswer;
    dialogAnswer.setText(CString("filename"), CString("p2.cpf"));
    dialogAnswer.setText(CString("path"), CString((files.string() + "/").c_str()));
    ASSERT_EQ(takeLines(pm->notifyWithArgs(CString("on-preset-save"), &dialogAnswer)), Lines{});
    std::string id;
    std::vector<uint8_t> raw;
    ASSERT_TRUE(readBlock(fileBytes(files / "p2.cpf"), id, raw));
    EXPECT_EQ(id, "aprs");
    EXPECT_EQ(raw, presetRecord("MORV:P2", {{"a", {2}}}));

    // Loaded below line 2 of bank "Two" (one preset): inserted at 1.
    select(pm, pm->bankList(), 3);
    EXPECT_EQ(answer(pm, "perform-preset-load", "p2.cpf"), Lines{});
    ASSERT_EQ(pm->sharedBanks()[1]->count(), 2);
    const CAudioPreset* back = pm->sharedBanks()[1]->preset(1);
    EXPECT_EQ(str(back->name()), "MORV:P2");
    ASSERT_NE(back->findItem(CString("a")), nullptr);
    EXPECT_EQ(bytesOf(*back->findItem(CString("a"))), (std::vector<uint8_t>{2}));
    EXPECT_EQ(selected(pm->presetList()), 1);
    EXPECT_GT(pm->presetList()->scrollIntoViewUntil(), 0.5);
    pump();
    EXPECT_EQ(lines(pm->presetList()), (Lines{"Q1", "P2"}));
    EXPECT_EQ(selected(pm->presetList()), 1);
}

TEST_F(PresetFilesTest, LoadingChecksTheFileAndTheTarget) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(
        false, "shared-banks",
        banksItem({bankRecord("B", {{"MORV:0", {}}, {"MORV:1", {}}, {"MORV:2", {}}, {"MORV:3", {}}, {"MORV:4", {}}}),
                   bankRecord("E", {})})));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    writeBlockFile(files / "good.cpf", "aprs", presetRecord("MORV:Good", {{"k", {7}}}));
    writeBlockFile(files / "other.cpf", "aprs", presetRecord("IO:Routing"));
    writeBlockFile(files / "bank.cpf", "abnk", bankRecord("B", {}));
    const std::vector<uint8_t> whole = fileBytes(files / "good.cpf");
    ASSERT_GT(whole.size(), 16u);
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 4);
    std::ofstream(files / "cut.cpf", std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), long(cut.size()));

    // Bad files: "error-preset-load" (its pop-up), nothing inserted.
    select(pm, pm->bankList(), 2);
    watchErrors(pm);
    for (const char* name : {"other.cpf", "bank.cpf", "cut.cpf", "missing.cpf"}) {
        EXPECT_EQ(answer(pm, "perform-preset-load", name), Lines{}) << name;
        EXPECT_EQ(seenError(pm), "error-preset-load") << name;
        EXPECT_EQ(pm->sharedBanks()[0]->count(), 5) << name;
    }
    // Line 3 selected: inserted at 4 and line 4 selected.
    select(pm, pm->presetList(), 3);
    EXPECT_EQ(answer(pm, "perform-preset-load", "good.cpf"), Lines{});
    EXPECT_EQ(str(pm->sharedBanks()[0]->preset(4)->name()), "MORV:Good");
    EXPECT_EQ(selected(pm->presetList()), 4);
    // An empty bank: at the top, line 0 selected.
    select(pm, pm->bankList(), 3);
    EXPECT_EQ(answer(pm, "perform-preset-load", "good.cpf"), Lines{});
    ASSERT_EQ(pm->sharedBanks()[1]->count(), 1);
    EXPECT_EQ(selected(pm->presetList()), 0);
    // Factory: read and checked, nothing changed.
    pump();
    select(pm, pm->bankList(), 1);
    take(e);
    EXPECT_EQ(answer(pm, "perform-preset-load", "good.cpf"), Lines{});
    EXPECT_EQ(take(e), Commands{});
    // Session: activated for all groups; a refusal opens "error-preset-type".
    select(pm, pm->bankList(), 0);
    EXPECT_EQ(answer(pm, "perform-preset-load", "good.cpf"), Lines{});
    EXPECT_EQ(take(e), (Commands{Bytes()
                                     .str("activate-preset")
                                     .u32(e.listenerId())
                                     .u32(0xFFFFFFFF)
                                     .raw(presetRecord("MORV:Good", {{"k", {7}}}))
                                     .b}));
    EXPECT_EQ(seenError(pm), "");
    e.connector->refuse = "activate-preset";
    EXPECT_EQ(answer(pm, "perform-preset-load", "good.cpf"), Lines{});
    EXPECT_EQ(seenError(pm), "error-preset-type");
    // An empty "filename": nothing.
    EXPECT_EQ(run(pm, "perform-preset-load", {{"filename", ""}, {"path", "/"}}), Lines{});
}

TEST_F(PresetFilesTest, TheRoutingWindowWithoutBanksLoadsNothing) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(true, "routing-presets", Bytes().u32(0).b));
    CPresetManager* pm = makeWindow(e, "ui:win-preset-manager-routing");
    registryUpdate(e, false, "IO", {}, -1);
    writeBlockFile(files / "r.cpf", "aprs", presetRecord("IO:R"));
    EXPECT_EQ(answer(pm, "perform-preset-load", "r.cpf"), Lines{});
    EXPECT_EQ(pm->sharedBanks().count(), 0);
}

TEST_F(PresetFilesTest, SessionAndFactorySavesWriteWhenTheAnswerArrives) {
    Editor& e = openEditor();
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 1);
    select(pm, pm->presetList(), 1);
    take(e);
    EXPECT_EQ(answer(pm, "perform-preset-save", "f.cpf"), Lines{});
    EXPECT_EQ(take(e),
              (Commands{Bytes().str("request-preset").u32(e.listenerId()).u32(0).u32(1).u32(1).u32(0xFFFFFFFF).b}));
    EXPECT_FALSE(fs::exists(files / "f.cpf"));
    presetAnswer(e, 0, presetRecord("MORV:F2", {{"b", {1, 2}}}));
    std::string id;
    std::vector<uint8_t> raw;
    ASSERT_TRUE(readBlock(fileBytes(files / "f.cpf"), id, raw));
    EXPECT_EQ(id, "aprs");
    EXPECT_EQ(raw, presetRecord("MORV:F2", {{"b", {1, 2}}}));

    // A bank of the audio side: one 'abnk' block holding the bank record.
    select(pm, pm->bankList(), 0);
    EXPECT_EQ(answer(pm, "perform-bank-save", "s.cbf"), Lines{});
    EXPECT_EQ(take(e), (Commands{Bytes().str("request-bank").u32(e.listenerId()).u32(1).u32(0).b}));
    const std::vector<uint8_t> bank = bankRecord("Session", {{"MORV:A", {}}, {"MORV:B", {{"x", {3}}}}});
    bankAnswer(e, 1, bank);
    ASSERT_TRUE(readBlock(fileBytes(files / "s.cbf"), id, raw));
    EXPECT_EQ(id, "abnk");
    EXPECT_EQ(raw, bank);

    // Without a listener nothing is asked and nothing written.
    CPresetManager* quiet = makeWindow(e, "ui:win-preset-manager", {{"param-registry", ""}});
    select(quiet, quiet->bankList(), 1);
    take(e);
    EXPECT_EQ(answer(quiet, "perform-bank-save", "q.cbf"), Lines{});
    EXPECT_EQ(take(e), Commands{});
    EXPECT_TRUE(quiet->pendingRequests().isEmpty());
}

TEST_F(PresetFilesTest, AFailedSaveReportsAndLeavesTheOldFile) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    select(pm, pm->bankList(), 2);
    // A target that is a folder, and a folder that does not exist.
    fs::create_directories(files / "dir.cpf" / "inside");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    watchErrors(pm);
    for (const char* event : {"perform-preset-save", "perform-bank-save"}) {
        for (const std::string name : {"dir.cpf", "missing/p.cpf"}) {
            EXPECT_EQ(answer(pm, event, name), Lines{}) << event << " " << name;
            EXPECT_EQ(seenError(pm),
                      std::string(event) == "perform-bank-save" ? "error-bank-save" : "error-preset-save")
                << event << " " << name;
        }
    }
    EXPECT_TRUE(fs::is_directory(files / "dir.cpf" / "inside"));
    // An existing file stays byte for byte when the save fails: here the
    // temporary file beside it cannot be made (a folder holds its name;
    // the tests may run as root, so permissions would not stop a write).
    for (const char* event : {"perform-preset-save", "perform-bank-save"}) {
        std::ofstream(files / "keep.cpf", std::ios::binary).write("old", 3);
        const fs::path temp = files / (".keep.cpf." + std::to_string(getpid()) + ".tmp");
        fs::create_directories(temp / "inside");
        EXPECT_EQ(answer(pm, event, "keep.cpf"), Lines{}) << event;
        EXPECT_NE(seenError(pm), "") << event;
        EXPECT_EQ(fileBytes(files / "keep.cpf"), old) << event;
        fs::remove_all(temp);
    }
    // And a good save over an existing file replaces it whole.
    EXPECT_EQ(answer(pm, "perform-preset-save", "keep.cpf"), Lines{});
    std::string id;
    std::vector<uint8_t> raw;
    ASSERT_TRUE(readBlock(fileBytes(files / "keep.cpf"), id, raw));
    EXPECT_EQ(raw, presetRecord("MORV:P1", {{"a", {1}}}));
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(files))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(PresetFilesTest, TheBankColumn) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    // Lines 0 and 1: delete, rename and can-rename do nothing.
    for (int32_t line : {0, 1}) {
        select(pm, pm->bankList(), line);
        for (const char* event : {"bank-delete", "bank-rename", "bank-can-rename"})
            EXPECT_EQ(run(pm, event), Lines{}) << event;
        EXPECT_FALSE(pm->bankList()->isEditBoxPending());
        EXPECT_EQ(pm->sharedBanks().count(), 2);
    }
    // Right "add" on Factory ROM: a bank "Bank" first (line 2), its rename
    // editor open after the refresh.
    select(pm, pm->bankList(), 1);
    EXPECT_EQ(run(pm, "bank-add", {{"is-insert", "true"}}), Lines{});
    EXPECT_EQ(selected(pm->bankList()), 2);
    pump();
    EXPECT_EQ(lines(pm->bankList()), (Lines{"Session Bank", "Factory ROM", "Bank", "One", "Two"}));
    EXPECT_EQ(selected(pm->bankList()), 2);
    EXPECT_TRUE(pm->bankList()->isEditBoxPending());
    // Left "add": last.
    EXPECT_EQ(run(pm, "bank-add"), Lines{});
    pump();
    EXPECT_EQ(lines(pm->bankList()), (Lines{"Session Bank", "Factory ROM", "Bank", "One", "Two", "Bank"}));
    EXPECT_EQ(selected(pm->bankList()), 5);
    // Rename and delete of a shared bank.
    pm->bankList()->wrapper()->setParagraphText(5, CString("Mine"));
    EXPECT_EQ(run(pm, "bank-rename"), Lines{});
    EXPECT_EQ(str(pm->sharedBanks()[3]->name()), "Mine");
    select(pm, pm->bankList(), 2);
    EXPECT_EQ(run(pm, "bank-delete"), Lines{});
    pump();
    EXPECT_EQ(lines(pm->bankList()), (Lines{"Session Bank", "Factory ROM", "One", "Two", "Mine"}));
    // Deleting the selected last bank clamps the selection.
    select(pm, pm->bankList(), 4);
    EXPECT_EQ(run(pm, "bank-delete"), Lines{});
    pump();
    EXPECT_EQ(selected(pm->bankList()), 3);
    EXPECT_EQ(lines(pm->presetList()), Lines{"Q1"});
}

TEST_F(PresetFilesTest, BankFilesLoadWholeOrNotAtAll) {
    Editor& e = openEditor();
    ASSERT_TRUE(putItem(false, "shared-banks", twoBanks()));
    CPresetManager* pm = makeWindow(e);
    standardRegistry(e);
    writeBlockFile(files / "good.cbf", "abnk", bankRecord("Loaded", {{"MORV:L1", {{"v", {1}}}}, {"MORV:L2", {}}}));
    writeBlockFile(files / "foreign.cbf", "abnk", bankRecord("F", {{"MORV:L1", {}}, {"IO:X", {}}}));
    writeBlockFile(files / "empty.cbf", "abnk", bankRecord("Empty", {}));
    writeBlockFile(files / "preset.cbf", "aprs", presetRecord("MORV:P"));

    // Session selected: first, line 2 revealed, no rename.
    select(pm, pm->bankList(), 0);
    EXPECT_EQ(answer(pm, "perform-bank-load", "good.cbf"), Lines{});
    EXPECT_EQ(selected(pm->bankList()), 2);
    pump();
    EXPECT_EQ(lines(pm->bankList()), (Lines{"Session Bank", "Factory ROM", "Loaded", "One", "Two"}));
    EXPECT_EQ(lines(pm->presetList()), (Lines{"L1", "L2"}));
    EXPECT_FALSE(pm->bankList()->isEditBoxPending());
    // The last bank selected: appended.
    select(pm, pm->bankList(), 4);
    EXPECT_EQ(answer(pm, "perform-bank-load", "empty.cbf"), Lines{});
    pump();
    EXPECT_EQ(lines(pm->bankList()), (Lines{"Session Bank", "Factory ROM", "Loaded", "One", "Two", "Empty"}));
    // Refused whole: "error-bank-load", nothing changed.
    watchErrors(pm);
    for (const char* name : {"foreign.cbf", "preset.cbf", "missing.cbf"}) {
        EXPECT_EQ(answer(pm, "perform-bank-load", name), Lines{}) << name;
        EXPECT_EQ(seenError(pm), "error-bank-load") << name;
        EXPECT_EQ(pm->sharedBanks().count(), 4) << name;
    }
    // A shared bank saved is one 'abnk' block of the bank's record.
    select(pm, pm->bankList(), 2);
    EXPECT_EQ(answer(pm, "perform-bank-save", "back.cbf"), Lines{});
    std::string id;
    std::vector<uint8_t> raw;
    ASSERT_TRUE(readBlock(fileBytes(files / "back.cbf"), id, raw));
    EXPECT_EQ(id, "abnk");
    EXPECT_EQ(raw, bankRecord("Loaded", {{"MORV:L1", {{"v", {1}}}}, {"MORV:L2", {}}}));
    // Empty answers do nothing in the four perform handlers.
    for (const char* event : {"perform-bank-load", "perform-bank-save", "perform-preset-load", "perform-preset-save"})
        EXPECT_EQ(run(pm, event, {{"filename", ""}, {"path", (files.string() + "/").c_str()}}), Lines{}) << event;
    EXPECT_EQ(pm->sharedBanks().count(), 4);
}

} // namespace
} // namespace brm::c_preset_manager_test
