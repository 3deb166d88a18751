// The global settings object: the precision factors against an extended-
// precision power reference, unreadable and extreme values, the flags and the
// oversampling level, the class record, and the settings bound to the global
// shared attributes of an editor document (a save in one editor reaching the
// settings of every editor of the process).
#include "UI/View/CGlobalSettings.h"

#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Objects/CTarget.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_global_settings_test {
namespace {

using namespace brm;
namespace fs = std::filesystem;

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

// --- Reference ------------------------------------------------------------------

// scale * base^v in extended precision, with the curves' double constants:
// drag 0.05 * 0.02^v, wheel 0.2 * c^v (c one step below the double nearest
// 0.025), fine 1 / (1.5 * (20/3)^v).
struct Factors {
    long double drag;
    long double wheel;
    long double fine;
};

Factors reference(long double v) {
    const long double wheelBase = std::nextafter(0.025, 0.0);
    return {(long double)0.05 * powl((long double)0.02, v), (long double)0.2 * powl(wheelBase, v),
            1.0L / ((long double)1.5 * powl((long double)(20.0 / 3.0), v))};
}

// Distance of `got` from the exact `ref` in units in the last place of the
// double nearest `ref` (the smaller spacing beside a power of two).
long double ulps(double got, long double ref) {
    const double r = double(ref);
    const double ulp = std::min(std::nextafter(r, INFINITY) - r, r - std::nextafter(r, -INFINITY));
    return fabsl((long double)got - ref) / ulp;
}

void expectFactors(const CGlobalSettings& s, long double v, const std::string& what) {
    const Factors ref = reference(v);
    EXPECT_LE(ulps(s.dragFactor(), ref.drag), 2.0L) << what << ": drag " << s.dragFactor();
    EXPECT_LE(ulps(s.wheelFactor(), ref.wheel), 2.0L) << what << ": wheel " << s.wheelFactor();
    EXPECT_LE(ulps(s.fineFactor(), ref.fine), 2.0L) << what << ": fine " << s.fineFactor();
}

CObjectClassRecord* settingsRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CGlobalSettings::registerEvents(rec);
        return rec;
    }();
    return r;
}

// A settings object on its own, as its creator makes it.
struct Made {
    CGlobalSettings* object = static_cast<CGlobalSettings*>(CGlobalSettings::create(settingsRecord()));
    ~Made() { CObject::releaseTree(object); }
    CGlobalSettings* operator->() const { return object; }

    void set(const char* name, const std::string& value) {
        CError e = object->setAttr(CString(name), CString(value.c_str()), true);
        EXPECT_EQ(e, nullptr) << name << " = " << value << ": " << (e ? lines(e)[0] : "");
        e.drop();
    }
    void setAll(const std::string& value) {
        for (const char* name : {"drag-precision", "mouse-wheel-precision", "shift-key-precision"})
            set(name, value);
    }
};

// --- Handlers ---------------------------------------------------------------------

TEST(CGlobalSettingsTest, BeforeAnyAttributeTheFactorsAreZeroAndOnlyTheLabelAndKeyboardFlagsAreSet) {
    Made s;
    EXPECT_EQ(s->dragFactor(), 0.0);
    EXPECT_EQ(s->wheelFactor(), 0.0);
    EXPECT_EQ(s->fineFactor(), 0.0);
    EXPECT_FALSE(s->builtinRefresh());
    EXPECT_FALSE(s->radialKnobMode());
    EXPECT_TRUE(s->showKnobLabels());
    EXPECT_TRUE(s->showVirtualKeyboard());
    EXPECT_FALSE(s->tabletMode());
    EXPECT_EQ(s->oversamplingLevel(), 0);
}

TEST(CGlobalSettingsTest, FactorsFollowTheirCurvesWithinTwoUlpsAndUnreadableValuesCountAsZero) {
    const std::string huge = "1" + std::string(400, '0') + ".5"; // past the double range
    struct Row {
        std::string value;
        long double v; // the v whose factors are expected
    };
    const Row rows[] = {
        {"0", 0.0L},
        {"1", 1.0L},
        {"0.8", (long double)0.8}, // the drag default
        {"0.5", (long double)0.5}, // the wheel and fine default
        {"0,25", (long double)0.25},
        {"1.5", (long double)1.5},   // not clamped
        {"-0.5", (long double)-0.5}, // not clamped
        {"1000", 1000.0L},           // every factor underflows to 0 and is kept
        // No number to the attribute's conversion: v = 0.
        {"abc", 0.0L},
        {"", 0.0L},
        {"nan", 0.0L},
        {"1e3", 0.0L},
        {"0.5 ", 0.0L},
        // Not finite: v = 0.
        {huge, 0.0L},
        {"-" + huge, 0.0L},
        // Finite, but every factor would be infinite: the v = 0 factors.
        {"-1000000", 0.0L},
    };
    Made s;
    for (const Row& row : rows) {
        s.setAll("0.3"); // a v no row expects, so a value that changes nothing shows
        s.setAll(row.value);
        expectFactors(*s.object, row.v, "\"" + row.value + "\"");
    }
    // The reference against the curves' ends as the views know them.
    const Factors zero = reference(0.0L), one = reference(1.0L);
    const std::pair<long double, double> ends[] = {{zero.drag, 0.05}, {zero.wheel, 0.2},  {zero.fine, 2.0 / 3.0},
                                                   {one.drag, 0.001}, {one.wheel, 0.005}, {one.fine, 0.1}};
    for (const auto& [ref, nominal] : ends)
        EXPECT_NEAR(double(ref), nominal, nominal * 1e-15);

    // Typed values take the same road.
    struct Typed {
        double value;
        long double v;
    };
    for (const Typed& t : {Typed{0.8, (long double)0.8}, Typed{std::numeric_limits<double>::quiet_NaN(), 0.0L},
                           Typed{INFINITY, 0.0L}, Typed{-INFINITY, 0.0L}, Typed{-1e300, 0.0L}}) {
        s.setAll("0.3");
        for (const char* name : {"drag-precision", "mouse-wheel-precision", "shift-key-precision"})
            s->setAttrDouble(CString(name), t.value, true).drop();
        expectFactors(*s.object, t.v, "double " + ::testing::PrintToString(t.value));
    }
    s.setAll("0.3");
    s.setAll("true"); // a boolean is no number
    expectFactors(*s.object, 0.0L, "boolean");
}

TEST(CGlobalSettingsTest, FlagsSwitchBothWaysAndAnythingButABooleanIsFalse) {
    struct Flag {
        const char* name;
        bool (CGlobalSettings::*read)() const;
    };
    const Flag flags[] = {
        {"builtin-refresh", &CGlobalSettings::builtinRefresh},
        {"radial-knob-mode", &CGlobalSettings::radialKnobMode},
        {"show-knob-labels", &CGlobalSettings::showKnobLabels},
        {"show-virtual-keyboard", &CGlobalSettings::showVirtualKeyboard},
        {"tablet-mode", &CGlobalSettings::tabletMode},
    };
    const std::pair<const char*, bool> steps[] = {{"true", true}, {"false", false}, {"1", true},    {"0", false},
                                                  {"true", true}, {"maybe", false}, {"true", true}, {"", false},
                                                  {"true", true}, {"0.5", false},   {"2", true}};
    for (const Flag& flag : flags) {
        Made s;
        for (const auto& [value, expected] : steps) {
            s.set(flag.name, value);
            EXPECT_EQ((s.object->*flag.read)(), expected) << flag.name << " = \"" << value << "\"";
        }
        // One attribute moves one field only.
        for (const Flag& other : flags)
            if (std::string(other.name) != flag.name) {
                const bool initial = std::string(other.name).rfind("show-", 0) == 0;
                EXPECT_EQ((s.object->*other.read)(), initial) << flag.name << " changed " << other.name;
            }
        EXPECT_EQ(s->dragFactor(), 0.0);
    }
}

TEST(CGlobalSettingsTest, OversamplingLevelIsReadAsAnInteger) {
    Made s;
    const std::pair<const char*, int32_t> steps[] = {{"2", 2}, {"x", 0}, {"-1", -1},  {"0x3", 3},
                                                     {"", 0},  {"3", 3}, {"true", 1}, {"1.5", 0}};
    for (const auto& [value, expected] : steps) {
        s.set("oversampling-level", value);
        EXPECT_EQ(s->oversamplingLevel(), expected) << "\"" << value << "\"";
    }
    EXPECT_EQ(s->dragFactor(), 0.0);
}

// --- Class record -----------------------------------------------------------------

// Every handler overridden to fail with its own name, so an attribute's error
// shows which virtual handler its entry reached.
struct FailingSettings : CGlobalSettings {
    static CError fail(const char* handler) {
        return makeError(nullptr, "Tests/UI/FailingSettings", 1, CString::empty(),
                         (std::string("@id ") + handler).c_str());
    }
    CError setBuiltinRefresh(CAttrValue*) override { return fail("setBuiltinRefresh"); }
    CError setDragPrecision(CAttrValue*) override { return fail("setDragPrecision"); }
    CError setMouseWheelPrecision(CAttrValue*) override { return fail("setMouseWheelPrecision"); }
    CError setOversamplingLevel(CAttrValue*) override { return fail("setOversamplingLevel"); }
    CError setRadialKnobMode(CAttrValue*) override { return fail("setRadialKnobMode"); }
    CError setShiftKeyPrecision(CAttrValue*) override { return fail("setShiftKeyPrecision"); }
    CError setShowKnobLabels(CAttrValue*) override { return fail("setShowKnobLabels"); }
    CError setShowVirtualKeyboard(CAttrValue*) override { return fail("setShowVirtualKeyboard"); }
    CError setTabletMode(CAttrValue*) override { return fail("setTabletMode"); }
};

struct RecordRow {
    const char* attribute;
    const char* handler;
    int32_t line;
};
const RecordRow kRecordRows[] = {
    {"builtin-refresh", "setBuiltinRefresh", 76},
    {"drag-precision", "setDragPrecision", 78},
    {"mouse-wheel-precision", "setMouseWheelPrecision", 80},
    {"oversampling-level", "setOversamplingLevel", 82},
    {"radial-knob-mode", "setRadialKnobMode", 84},
    {"shift-key-precision", "setShiftKeyPrecision", 86},
    {"show-knob-labels", "setShowKnobLabels", 88},
    {"show-virtual-keyboard", "setShowVirtualKeyboard", 90},
    {"tablet-mode", "setTabletMode", 92},
};

void expectSettingsRecord(const CObjectClassRecord& record) {
    std::vector<std::string> events;
    for (auto it = record.eventHandlers().begin(); !it.atEnd(); it.next())
        events.push_back(text(it->key));
    EXPECT_EQ(events, std::vector<std::string>{"release-child-bridged"});
    const CEventHandlerEntry* release = record.findEventHandler("release-child-bridged");
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->handlerWithArgs, &CObject::onReleaseChildBridged);
    EXPECT_EQ(release->takesArguments, 1);

    std::vector<std::string> names, expected;
    for (auto it = record.attrHandlers().begin(); !it.atEnd(); it.next()) {
        names.push_back(text(it->key));
        EXPECT_NE(it->value, nullptr) << text(it->key);
    }
    for (const RecordRow& row : kRecordRows)
        expected.push_back(row.attribute);
    EXPECT_EQ(names, expected);
}

TEST(CGlobalSettingsTest, TheRecordHoldsTheInheritedEventAndOneEntryPerAttributeCallingItsVirtualHandler) {
    expectSettingsRecord(*settingsRecord());

    auto* probe = static_cast<CGlobalSettings*>(createObjectOf<FailingSettings>(settingsRecord()));
    for (const RecordRow& row : kRecordRows) {
        CError e = probe->setAttr(CString(row.attribute), CString("1"), true);
        const std::vector<std::string> got = lines(e);
        e.drop();
        ASSERT_GE(got.size(), 3u) << row.attribute;
        EXPECT_EQ(got[0], row.handler) << row.attribute;
        EXPECT_EQ(got[1], "Tests/UI/FailingSettings( 1 )");
        EXPECT_EQ(got[2], "Sources/UI/CGlobalSettings( " + std::to_string(row.line) + " )") << row.attribute;
    }
    CObject::releaseTree(probe);
}

// --- Documents --------------------------------------------------------------------

CBuffer stringItem(const char* value) {
    CMemoryWriteBuffer buffer;
    buffer.writeString(CString(value)).drop();
    CBuffer block;
    buffer.getData(block, false);
    return block;
}

// The product's start-up (so the document tags make their real classes and a
// shared root exists), the test document registered, and private global and
// local stores in a temporary folder named by BRM_USER_DATA_DIR and
// BRM_COMMON_DATA_DIR.
class GlobalSettingsDocumentTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    std::vector<CObject*> editors;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-global-settings-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        for (CObject* editor : editors)
            CObject::releaseTree(editor);
        library.stop();
    }

    // A new editor root built from the document, as an editor opens.
    CObject* openEditor(const char* document) {
        CObject* root = nullptr;
        // The product's document joins a plug-in tree, as in an open editor.
        CError e = std::strcmp(document, "UserInterface.xml") == 0
                       ? library.loadEditorDocument(root)
                       : CApplication::instance()->initRootObject(root, CString(document));
        EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
        e.drop();
        if (root)
            editors.push_back(root);
        return root;
    }
    static CGlobalSettings* settingsOf(CObject* editor) {
        return editor ? dynamic_cast<CGlobalSettings*>(editor->resolvePath("ui.global-settings")) : nullptr;
    }
    static CSharedAttribute* shared(CObject* editor, const std::string& name) {
        return dynamic_cast<CSharedAttribute*>(editor->resolvePath(CString(("ui.global-data." + name).c_str())));
    }
    // Every line the debug log got that names a source position.
    std::vector<std::string> loggedErrors() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < log.count(); ++i)
            if (text(log.line(i)).find("Sources/") != std::string::npos)
                out.push_back(text(log.line(i)));
        return out;
    }
};

TEST_F(GlobalSettingsDocumentTest, StartUpInstallsTheCreatorAndTheRecord) {
    const CCreatorEntry* entry = creatorRegistry().find("ui:global-settings");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->record, nullptr);
    expectSettingsRecord(*entry->record);
    CObject* made = entry->creator(entry->record);
    EXPECT_NE(dynamic_cast<CGlobalSettings*>(made), nullptr);
    CObject::releaseTree(made);
}

TEST_F(GlobalSettingsDocumentTest, ASavedSettingReachesTheSettingsOfEveryEditor) {
    // A setting stored by an earlier session is read from its file.
    {
        CGlobalData earlier;
        ASSERT_TRUE(earlier.save("tablet-mode", stringItem("true"), nullptr, CApplicationData::kKindString));
    }
    CObject* first = openEditor("GlobalSettingsDoc.xml");
    CObject* second = openEditor("GlobalSettingsDoc.xml");
    ASSERT_NE(settingsOf(first), nullptr);
    ASSERT_NE(settingsOf(second), nullptr);
    EXPECT_EQ(loggedErrors(), std::vector<std::string>{});

    for (CObject* editor : {first, second}) {
        const CGlobalSettings& s = *settingsOf(editor);
        const Factors defaults{reference((long double)0.8).drag, reference((long double)0.5).wheel,
                               reference((long double)0.5).fine};
        EXPECT_LE(ulps(s.dragFactor(), defaults.drag), 2.0L) << s.dragFactor();
        EXPECT_LE(ulps(s.wheelFactor(), defaults.wheel), 2.0L) << s.wheelFactor();
        EXPECT_LE(ulps(s.fineFactor(), defaults.fine), 2.0L) << s.fineFactor();
        EXPECT_TRUE(s.tabletMode());
        EXPECT_EQ(s.oversamplingLevel(), 0);
    }

    // A reader links the settings by the path its attribute names.
    CObject* knob = second->resolvePath("ui.knob");
    ASSERT_NE(knob, nullptr);
    CTarget<CGlobalSettings*> link;
    link.init(knob, "global-settings");
    ASSERT_EQ(link.get(), settingsOf(second));

    // The save only queues; the settings change when the UI thread's
    // dispatcher delivers the announcements.
    CSharedAttribute* drag = shared(first, "drag-precision");
    ASSERT_NE(drag, nullptr);
    ASSERT_EQ(drag->store(), library.global.get());
    const double before = settingsOf(second)->dragFactor();
    EXPECT_EQ(drag->save("1"), nullptr);
    EXPECT_EQ(settingsOf(first)->dragFactor(), before);
    EXPECT_EQ(settingsOf(second)->dragFactor(), before);
    platform::Dispatcher::current().pump();
    for (CObject* editor : {first, second}) {
        EXPECT_LE(ulps(settingsOf(editor)->dragFactor(), reference(1.0L).drag), 2.0L);
        EXPECT_NEAR(settingsOf(editor)->dragFactor(), 0.001, 1e-15);
        EXPECT_LE(ulps(settingsOf(editor)->wheelFactor(), reference((long double)0.5).wheel), 2.0L);
        EXPECT_EQ(settingsOf(editor)->oversamplingLevel(), 0);
    }
    EXPECT_EQ(link.get()->dragFactor(), settingsOf(first)->dragFactor());

    // An editor opened later starts from the saved value.
    CObject* third = openEditor("GlobalSettingsDoc.xml");
    ASSERT_NE(settingsOf(third), nullptr);
    EXPECT_EQ(settingsOf(third)->dragFactor(), settingsOf(first)->dragFactor());
}

TEST_F(GlobalSettingsDocumentTest, TheProductDocumentBindsEightSettingsToTheGlobalStore) {
    CObject* editor = openEditor("UserInterface.xml");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(loggedErrors(), std::vector<std::string>{});
    EXPECT_NE(dynamic_cast<CStdEventBridge*>(editor->resolvePath("ui")), nullptr);
    EXPECT_NE(editor->resolvePath("ui.local-data"), nullptr);
    CGlobalSettings* s = settingsOf(editor);
    ASSERT_NE(s, nullptr);

    struct Setting {
        const char* name;
        const char* defaultValue;
        const char* saved;
    };
    const Setting settings[] = {
        {"builtin-refresh", "false", "true"},       {"drag-precision", "0.8", "0"},
        {"mouse-wheel-precision", "0.5", "1"},      {"radial-knob-mode", "false", "true"},
        {"shift-key-precision", "0.5", "1"},        {"show-knob-labels", "true", "false"},
        {"show-virtual-keyboard", "true", "false"}, {"tablet-mode", "false", "true"},
    };
    for (const Setting& setting : settings) {
        CSharedAttribute* holder = shared(editor, setting.name);
        ASSERT_NE(holder, nullptr) << setting.name;
        EXPECT_EQ(holder->store(), library.global.get()) << setting.name;
        EXPECT_EQ(text(holder->attributeName()), setting.name);
        // The document reader drops a "false" attribute, so the false
        // defaults arrive as the empty text, which reads as false too.
        const std::string value = text(holder->getAttr(setting.name));
        if (std::string(setting.defaultValue) == "false")
            EXPECT_TRUE(value.empty() || value == "false") << setting.name << " = " << value;
        else
            EXPECT_EQ(value, setting.defaultValue) << setting.name;
        EXPECT_EQ(holder->getBoolAttr(setting.name), std::string(setting.defaultValue) == "true") << setting.name;
    }
    // The oversampling level is kept for the settings window's selector; the
    // settings holder stays unbound from it (checked below).
    ASSERT_NE(shared(editor, "oversampling-level"), nullptr);
    EXPECT_EQ(text(shared(editor, "oversampling-level")->getAttr("oversampling-level")), "1");

    // The defaults, decoded.
    EXPECT_LE(ulps(s->dragFactor(), reference((long double)0.8).drag), 2.0L);
    EXPECT_LE(ulps(s->wheelFactor(), reference((long double)0.5).wheel), 2.0L);
    EXPECT_LE(ulps(s->fineFactor(), reference((long double)0.5).fine), 2.0L);
    EXPECT_FALSE(s->builtinRefresh());
    EXPECT_FALSE(s->radialKnobMode());
    EXPECT_TRUE(s->showKnobLabels());
    EXPECT_TRUE(s->showVirtualKeyboard());
    EXPECT_FALSE(s->tabletMode());
    EXPECT_EQ(s->oversamplingLevel(), 0);
    EXPECT_TRUE(s->getAttr("oversampling-level").isEmpty()) << "left unbound";

    // Every bound setting follows its store item.
    for (const Setting& setting : settings)
        EXPECT_EQ(shared(editor, setting.name)->save(setting.saved), nullptr);
    platform::Dispatcher::current().pump();
    EXPECT_LE(ulps(s->dragFactor(), reference(0.0L).drag), 2.0L);
    EXPECT_LE(ulps(s->wheelFactor(), reference(1.0L).wheel), 2.0L);
    EXPECT_LE(ulps(s->fineFactor(), reference(1.0L).fine), 2.0L);
    EXPECT_TRUE(s->builtinRefresh());
    EXPECT_TRUE(s->radialKnobMode());
    EXPECT_FALSE(s->showKnobLabels());
    EXPECT_FALSE(s->showVirtualKeyboard());
    EXPECT_TRUE(s->tabletMode());
    EXPECT_EQ(s->oversamplingLevel(), 0);
}

} // namespace
} // namespace c_global_settings_test
