// The parameter registry: attributes and banks at start-up, preset
// application, activation, programs, acquisition, the comparison state and
// the routing preset test. Preset items and list items are written byte by
// byte from their documented layouts (ParamTestSupport's Bytes).
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CResourceReader.h"
#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

namespace brm::c_audio_param_registry_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Attributes = std::map<std::string, std::string>;
using test::Bytes;
using test::text;

/// The registry with its hand-over to the collector counted.
class SpyRegistry : public CAudioParamRegistry {
public:
    // Tests note this count before a step and compare it afterwards, since binding and earlier
    // steps may have raised it.
    int submits = 0;
    // The reference is passed on unchanged, so the base class works on the caller's own pointer
    // and the count is the one difference from the real registry.
    void submitChangeList(CParamChangeList*& list) override {
        ++submits;
        CAudioParamRegistry::submitChangeList(list);
    }
};

/// An undo history owner that counts its history-change hook.
class TestUndo : public CAudioParamUndo {
public:
    // Compared with an earlier reading, because other steps of a test may run the hook too.
    int historyChanges = 0;
    void onHistoryChange() override { ++historyChanges; }
};

/// A bridge on a registry: records the source of every notice.
class RegistryBridgeSpy : public CBridge {
public:
    // Holds one sender pointer per notice in order of arrival. The pointers are compared and not
    // followed, so a test can use the address of a local int as a source.
    std::vector<void*> sources;
    // Detaches while notify and `sources` still exist, so no notice can reach a half-destroyed
    // spy.
    ~RegistryBridgeSpy() override { attach(nullptr, nullptr); }
    void notify(CBridgeRecord* record) override { sources.push_back(record->sender); }
};

/// A float preset item: definition name, then a storage of element size 1.
CBuffer floatItem(const std::vector<std::vector<double>>& groups, const std::string& name = "audio.x") {
    // The name inside the item need not be that of the parameter. An item with the name "audio.x"
    // and the key "gain" is applied to the gain parameter, because the key selects it.
    Bytes b;
    b.str(name).u32(1).u32(1).u32(0).u32(uint32_t(groups.size()));
    for (const auto& g : groups) {
        b.u32(uint32_t(g.size()));
        for (double v : g)
            b.f64(v);
    }
    CBuffer out;
    out.assign(b.b.data(), uint32_t(b.b.size()));
    return out;
}

CBuffer bytesBuffer(const std::vector<uint8_t>& bytes) {
    CBuffer out;
    out.assign(bytes.data(), uint32_t(bytes.size()));
    return out;
}

// The bank keeps the preset, so callers do not delete it and must not use the pointer after the
// bank is gone. The map hands the items over sorted by key, so "gain" is set before
// "io-params.route".
CAudioPreset* makePreset(CAudioPresetBank& bank, const std::string& name,
                         const std::map<std::string, std::vector<std::vector<double>>>& items) {
    CAudioPreset* p = bank.addNewPreset();
    p->setName(name.c_str());
    for (const auto& [key, groups] : items)
        p->setItem(key.c_str(), floatItem(groups));
    return p;
}

std::vector<uint8_t> recordOf(const CAudioPreset& p) { return test::savedBytes(p); }

// An empty result means that the record was read. The tests use it to decode what an acquisition
// wrote.
Lines readRecord(CAudioPreset& preset, const std::vector<uint8_t>& bytes) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return test::takeLines(preset.readData(reader));
}

// A missing item gives an empty vector, which would equal another missing item. Tests that need
// the item to be there check the pointer separately.
std::vector<uint8_t> bytesOf(const CBuffer* b) {
    return b ? std::vector<uint8_t>(b->data(), b->data() + b->size()) : std::vector<uint8_t>{};
}
std::vector<uint8_t> recordOf(const CAudioPresetBank& b) { return test::savedBytes(b); }

// A float change of `p` in its own format.
void change(CAudioParam* p, uint32_t group, int32_t offset, std::vector<double> values, bool replacing,
            CAudioParamUndoData* changeSet = nullptr) {
    // Builds a float update and gives it the parameter's current format. The context holds undo
    // data at most and no change list, so what the tests set here does not pass through the
    // registry's submit count.
    test::Upd u = test::floats(group, offset, std::move(values), replacing);
    u.format = p->info().format();
    CAudioParamUpdateContext context;
    context.undo = changeSet;
    p->update(u.get(), nullptr, context);
}

// If group 0 has no element 0 the result is NaN. NaN equals nothing, so a comparison with it fails
// cleanly instead of reading through a null pointer.
double first(CAudioParam* p) {
    const double* v = p->storage().elementValues(0, 0);
    return v ? v[0] : std::nan("");
}

class CAudioParamRegistryTest : public test::CollectorTree {
protected:
    // Holds the definitions below the "audio" node. The parameters are named "plugin.modMain.…"
    // and reach them through the remapping plugin=audio.
    CObject* modMain = nullptr;
    // The tree owns this object, so the pointer is valid until TearDown.
    TestUndo* undo = nullptr;
    fs::path dataRoot;
    // One entry per variable in the order SetUp visits them; nullopt means that the variable was
    // not set.
    std::vector<std::optional<std::string>> savedEnv;

    // The steps build on each other: tags before the nodes made from them, data directories before
    // any registry, definitions before any binding.
    void SetUp() override {
        CollectorTree::SetUp();
        registerTag("test:param-def", &createObjectOf<CAudioParamDef>);
        registerTag("test:registry", &createObjectOf<SpyRegistry>);
        registerTag("test:undo", &createObjectOf<TestUndo>);
        // The old values are copied into strings, because the pointer from getenv need not survive
        // the setenv calls below.
        for (const char* v : {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"}) {
            const char* value = std::getenv(v);
            savedEnv.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/brm-registry-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dataRoot = tmpl;
        setenv("BRM_USER_DATA_DIR", (dataRoot / "user").c_str(), 1);
        setenv("BRM_COMMON_DATA_DIR", (dataRoot / "common").c_str(), 1);
        // An instance left from earlier code may have been set up with other directories. Dropping
        // both makes the next use start under the new variables.
        CLocalData::destroyInstance();
        CGlobalData::destroyInstance();

        modMain = add(shared->findChild("audio"), "modMain", "test:param-plain");
        // The next three definitions are the kinds the registry tells apart: storable, persistent
        // and neither. Presets write the first, write the second on request, and leave the third
        // alone.
        define(modMain, "gain", {{"is-storable", "true"}});
        define(modMain, "pers", {{"is-persistent", "true"}});
        define(modMain, "plain", {});
        // define() starts from numeric limits, which do not suit text, so the string definitions
        // clear both.
        define(modMain, "preset-name",
               {{"data-type", "string"}, {"min-values", ""}, {"max-values", ""}, {"def-values", "Init"}});
        CObject* io = add(modMain, "io-params", "test:param-plain");
        // Group 0 is "Main" and group 1 is "Side"; the undo label of a routing preset shows these
        // names.
        define(io, "group-names",
               {{"data-type", "string"}, {"min-values", ""}, {"max-values", ""}, {"def-values", "Main,Side"}});
        define(io, "route", {{"is-storable", "true"}});
        CObject* ui = add(modMain, "ui", "test:param-plain");
        define(ui, "color", {{"is-storable", "true"}});
        // The value of this parameter selects a preset of the registry "param-registry-ui". The
        // default -1 selects none.
        define(modMain, "uistyle", {{"param-registry", "^param-registry-ui"}, {"def-values", "-1"}});

        undo = static_cast<TestUndo*>(add(root, "interface-base", "test:undo"));
        // The undo owner changes parameters through the collector, so it gets it before any
        // history is recorded.
        undo->setCollector(collector);
    }

    // Resources and tree go first, then the data instances, and the directory is removed last,
    // when nothing that could use it is left.
    void TearDown() override {
        CResourceReader::unregisterAll();
        CollectorTree::TearDown();
        CLocalData::destroyInstance();
        CGlobalData::destroyInstance();
        const char* vars[] = {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR"};
        // The index joins savedEnv to this list, so both variables must appear here in the same
        // order as in SetUp.
        for (size_t i = 0; i < 2; ++i) {
            if (savedEnv[i])
                setenv(vars[i], savedEnv[i]->c_str(), 1);
            else
                unsetenv(vars[i]);
        }
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not break the teardown.
        std::error_code ignored;
        fs::remove_all(dataRoot, ignored);
    }

    // A float definition (gain converter, -100 .. 100, default 0) with changes.
    void define(CObject* parent, const char* name, const Attributes& changes) {
        // These are the defaults. An entry in `changes` with the same key overwrites its value
        // here before anything is set on the node.
        Attributes a = {{"element-size", "1"},  {"data-type", ""},     {"converter", "shared::audio.paramcvt.gain"},
                        {"min-values", "-100"}, {"max-values", "100"}, {"def-values", "0"}};
        for (const auto& [k, v] : changes)
            a[k] = v;
        CObject* def = add(parent, name, "test:param-def");
        // A failed ASSERT leaves this helper but not the calling test, which goes on with the
        // definition missing.
        for (const auto& [k, v] : a)
            ASSERT_EQ(test::takeLines(def->setAttr(k.c_str(), v.c_str(), false)), Lines{});
        ASSERT_EQ(test::takeLines(def->init()), Lines{});
    }

    // A registry under the instance root, its attributes set, init run;
    // init's error lines in `lines` (the registry is returned either way).
    SpyRegistry* makeRegistry(const char* name, const Attributes& attributes, Lines* lines = nullptr) {
        // The attributes are set before init because init reads them, for example to build the
        // prefix and the remap pairs.
        auto* r = static_cast<SpyRegistry*>(add(root, name, "test:registry"));
        for (const auto& [k, v] : attributes)
            EXPECT_EQ(test::takeLines(r->setAttr(k.c_str(), v.c_str(), false)), Lines{});
        // Given `lines`, the caller judges the errors itself; without it, an error fails the test.
        // EXPECT is used because an ASSERT cannot leave a function that returns a value.
        Lines out = test::takeLines(r->init());
        if (lines) {
            *lines = out;
        } else {
            EXPECT_EQ(out, Lines{});
        }
        // initChilds runs only after an init without errors, so a test of a failing init gets the
        // registry in the state where init stopped.
        if (out.empty()) {
            EXPECT_EQ(test::takeLines(r->initChilds()), Lines{});
        }
        return r;
    }

    // These fit the nodes SetUp made: "^interface-base" is the undo owner and "^param-collector"
    // the collector. With plugin=audio, "plugin.modMain.gain" looks for the definition
    // "audio.modMain.gain". `changes` can override an entry, even with an empty value.
    static Attributes masterAttributes(const Attributes& changes = {}) {
        Attributes a = {{"hierarchy", "plugin.modMain"},
                        {"id", "MORV"},
                        {"is-master", "true"},
                        {"preset-naming", "Master preset"},
                        {"def-name-remap", "plugin=audio"},
                        {"param-collector", "^param-collector"},
                        {"param-undo", "^interface-base"},
                        {"preset-name-param", "plugin.modMain.preset-name"},
                        {"group-names-param", "plugin.modMain.io-params.group-names"}};
        for (const auto& [k, v] : changes)
            a[k] = v;
        return a;
    }

    // The usual parameters, then the collector binds them.
    void bindParams() {
        // "plugin.modMain.ui.color" is left out. Several tests need a parameter that the registry
        // has not yet taken into its map when they start.
        for (const char* n :
             {"plugin.modMain.gain", "plugin.modMain.pers", "plugin.modMain.plain", "plugin.modMain.io-params.route"})
            collector->acquireParam(n);
        // Binding comes after the parameters exist. It also applies program 0, so a value set
        // earlier may be replaced here.
        collector->bindAll();
    }

    // Gives the same object for the same name on each call, so tests can look a parameter up again
    // instead of keeping a pointer.
    CAudioParam* param(const char* name) { return collector->acquireParam(name); }

    // The update replaces group 0 with this one value, so further elements of the group are gone
    // afterwards.
    void set(const char* name, double value, CAudioParamUndoData* changeSet = nullptr) {
        change(param(name), 0, 0, {value}, true, changeSet);
    }

    // A change of `name` recorded as one undo entry labelled `label`.
    void setWithUndo(const char* name, double value, const char* label) {
        // The change is first recorded into the set and the set is then pushed as a new entry. The
        // undo owner keeps it from there on, so it is not deleted here.
        auto* changeSet = new CAudioParamUndoData(label);
        set(name, value, changeSet);
        undo->pushState(changeSet, false);
    }

    // Lists the labels from the oldest on and ends with "@" and the current position. After one
    // edit this is the start entry, the edit and "@1".
    Lines undoLabels() {
        CStringPtrArray labels;
        uint32_t position = 0;
        undo->getHistory(labels, position);
        Lines out;
        for (int32_t i = 0; i < labels.count(); ++i)
            out.push_back(text(*labels[i]));
        out.push_back("@" + std::to_string(position));
        return out;
    }

    // Registers a factory bank of `count` presets "MORV:F<i>" with gain = i
    // as the resource "TestFactory.cbf".
    void registerFactory(int count) {
        // The bank is saved to bytes and put behind a length word, which is the form the resource
        // reader expects. Program i gets gain = i, so a gain value tells a test which program was
        // applied.
        CAudioPresetBank bank;
        bank.setName("Factory");
        for (int i = 0; i < count; ++i)
            makePreset(bank, "MORV:F" + std::to_string(i), {{"gain", {{double(i)}}}});
        test::CollectingOutput out;
        ASSERT_EQ(test::takeLines(bank.saveBlock(out)), Lines{});
        // The directory keeps a pointer to this array after the function returns, so it must be
        // static. A second call overwrites the bytes of the first, and a test can therefore
        // register a new bank under the same name.
        alignas(16) static unsigned char resource[65536];
        ASSERT_LE(out.bytes.size() + 4, sizeof resource);
        const uint32_t size = uint32_t(out.bytes.size());
        // The first four bytes hold the length of the data behind them, without the length word
        // itself. The check above adds 4 for that reason.
        std::memcpy(resource, &size, 4);
        std::memcpy(resource + 4, out.bytes.data(), out.bytes.size());
        // The pair of null pointers marks the end of the directory.
        static const CEmbeddedResource directory[] = {{resource, "TestFactory.cbf"}, {nullptr, nullptr}};
        CResourceReader::registerResources(directory);
    }

    // The registry must exist before the parameters are bound, since binding is when it claims
    // them and applies its program 0.
    SpyRegistry* makeMaster(const Attributes& changes = {}) {
        SpyRegistry* r = makeRegistry("param-registry", masterAttributes(changes));
        bindParams();
        return r;
    }
};

// Builds the second error line, which names a place in the registry's source. The numbers passed
// in follow that source, so moving code there changes them here. The ending holds the object's
// name and thus fits only a registry called "param-registry".
std::string at(int line) {
    return "Sources/Audio/CAudioParamRegistry( " + std::to_string(line) + " ) // param-registry";
}

// --- Init ---------------------------------------------------------------------------------

TEST_F(CAudioParamRegistryTest, InitReadsPrefixAndRemapPairs) {
    struct Case {
        Attributes attributes;
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string prefix;
        std::string defNamePrefix;
        Lines error;
    };
    // Each case needs the collector; the lambda lays the attributes of the case over this base.
    const Attributes base = {{"param-collector", "^param-collector"}};
    auto with = [&](const Attributes& a) {
        Attributes out = base;
        for (const auto& [k, v] : a)
            out[k] = v;
        return out;
    };
    // Several blanks between pairs are accepted. A definition prefix "x" becomes a first pair with
    // an empty old name and is also kept as "x.". The last two cases fail because "c" has no "="
    // and "a=b=c" has two. Without a hierarchy the prefix is a single dot.
    const std::vector<Case> cases = {
        {with({}), {}, ".", "", {}},
        {with({{"hierarchy", "plugin.modMain"}, {"def-name-remap", "plugin=audio"}}),
         {{"plugin", "audio"}},
         "plugin.modMain.",
         "",
         {}},
        {with({{"def-name-remap", "a=b  c=d"}}), {{"a", "b"}, {"c", "d"}}, ".", "", {}},
        {with({{"def-name-prefix", "x"}, {"def-name-remap", "a=b"}}), {{"", "x"}, {"a", "b"}}, ".", "x.", {}},
        {with({{"def-name-remap", "a=b c"}}), {}, ".", "", {"Invalid remapping string 'a=b c' defined.", at(247)}},
        {with({{"def-name-remap", "a=b=c"}}), {}, ".", "", {"Invalid remapping string 'a=b=c' defined.", at(247)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes.count("def-name-remap") ? c.attributes.at("def-name-remap") : "(none)");
        Lines lines;
        SpyRegistry* r = makeRegistry("param-registry", c.attributes, &lines);
        EXPECT_EQ(lines, c.error);
        EXPECT_EQ(text(r->hierarchyPrefix()), c.prefix);
        EXPECT_EQ(text(r->defNamePrefix()), c.defNamePrefix);
        EXPECT_EQ(r->defNamePrefix().length(), int32_t(c.defNamePrefix.size()));
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int32_t i = 0; i < r->remapEntries().count(); ++i)
            pairs.emplace_back(text(r->remapEntries()[i]->oldName), text(r->remapEntries()[i]->newName));
        // After an error the pairs are not compared, so whether some were stored before the bad
        // one is left open.
        if (c.error.empty()) {
            EXPECT_EQ(pairs, c.pairs);
        }
        // Releasing the registry frees its name, as the cases all create "param-registry".
        CObject::releaseTree(r);
    }

    // With the prefix ".", a parameter ".x" has the key "x".
    SpyRegistry* r = makeRegistry("dot", base);
    EXPECT_TRUE(r->claimParam(param(".x")->name(), param(".x")));
    EXPECT_EQ(r->findParam(CString("x")), param(".x"));
}

TEST_F(CAudioParamRegistryTest, AMasterWithoutFactoryBankHasOneDefaultProgram) {
    // No resource has this name. The registry still gets a factory bank, only an empty one, and
    // fills its session with a single default program so that there is a current program to work
    // with.
    SpyRegistry* r = makeMaster({{"file", "Missing.cbf"}});
    EXPECT_EQ(text(r->factoryBank()->name()), "Factory ROM");
    EXPECT_EQ(r->factoryBank()->count(), 0);
    EXPECT_EQ(text(r->sessionBank()->name()), "Session Bank");
    ASSERT_EQ(r->sessionBank()->count(), 1);
    EXPECT_EQ(text(r->sessionBank()->preset(0)->name()), "MORV:Default");
    EXPECT_EQ(r->programHistoryCount(), 1);
    EXPECT_EQ(r->getProgramCount(), 1);
    EXPECT_EQ(text(r->getProgramName()), "MORV:Default");
}

// Every master reads the factory bank of the resource's current bytes, in
// turn: a resource registered anew under the same name with other bytes
// gives its own presets, the earlier bytes their earlier presets, and bytes
// that do not decode give no factory presets each time.
TEST_F(CAudioParamRegistryTest, EachMasterReadsTheFactoryBankOfTheResourcesCurrentBytes) {
    // 5 comes back after 13, so a bank kept under the resource name alone would show up as the
    // wrong count.
    const int counts[] = {5, 13, 5, 2};
    for (int count : counts) {
        registerFactory(count);
        SpyRegistry* r = makeMaster({{"file", "TestFactory.cbf"}});
        SCOPED_TRACE(count);
        EXPECT_EQ(text(r->factoryBank()->name()), "Factory ROM");
        ASSERT_EQ(r->factoryBank()->count(), count);
        ASSERT_EQ(r->sessionBank()->count(), count);
        // The presets registerFactory wrote: "MORV:F<i>" with gain = i.
        CAudioPresetBank expected;
        for (int i = 0; i < count; ++i) {
            // The same values are written into a local bank, and the saved bytes of both are
            // compared. That covers names and items at once.
            const CAudioPreset* want = makePreset(expected, "MORV:F" + std::to_string(i), {{"gain", {{double(i)}}}});
            EXPECT_EQ(text(r->factoryBank()->preset(i)->name()), "MORV:F" + std::to_string(i));
            EXPECT_EQ(recordOf(*r->factoryBank()->preset(i)), recordOf(*want));
            EXPECT_EQ(recordOf(*r->sessionBank()->preset(i)), recordOf(*want));
        }
        // The next round makes a new master of the same name, which must read the bytes registered
        // by then.
        CObject::releaseTree(r);
    }
    // The length word says 8 and eight bytes follow, but they are not a bank. The resource itself
    // is thus found and whole, and decoding is what fails.
    alignas(16) static const unsigned char broken[] = {8, 0, 0, 0, 'n', 'o', 't', ' ', 'a', 'b', 'n', 'k'};
    static const CEmbeddedResource directory[] = {{broken, "Broken.cbf"}, {nullptr, nullptr}};
    CResourceReader::registerResources(directory);
    // The second round shows that a remembered failure also ends in an empty factory bank and one
    // default program.
    for (int round = 0; round < 2; ++round) {
        SpyRegistry* r = makeMaster({{"file", "Broken.cbf"}});
        EXPECT_EQ(r->factoryBank()->count(), 0);
        ASSERT_EQ(r->sessionBank()->count(), 1);
        EXPECT_EQ(text(r->sessionBank()->preset(0)->name()), "MORV:Default");
        CObject::releaseTree(r);
    }
}

// Masters of one embedded resource read one decoded factory bank, which
// outlives them; a master's edits of its session programs (values stored
// into a program on a switch, a rename) reach neither the factory bank nor
// the next master's session bank.
TEST_F(CAudioParamRegistryTest, MastersShareOneFactoryBankThatTheirSessionEditsLeaveAlone) {
    registerFactory(5);
    SpyRegistry* r = makeMaster({{"file", "TestFactory.cbf"}});
    // Kept beyond the release of the first master, to check below that the second one gets the
    // very same bank.
    const CAudioPresetBank* factory = r->factoryBank();
    CAudioPresetBank expected;
    for (int i = 0; i < 5; ++i)
        makePreset(expected, "MORV:F" + std::to_string(i), {{"gain", {{double(i)}}}});
    // The master gives its factory bank this name, so the expected bank needs it too before the
    // bytes can match.
    expected.setName("Factory ROM");
    ASSERT_EQ(recordOf(*factory), recordOf(expected));

    int host = 0;
    change(param("plugin.modMain.gain"), 0, 0, {42.0}, true);
    // Leaving program 0 stores the changed gain 42 into session program 0, and program 3 becomes
    // the current one. The rename below therefore hits program 3.
    r->setCurrentProgram(3, &host);
    r->setProgramName(CString("MORV:Renamed"), {.recordUndo = true, .renameCurrent = true, .updateNameParam = true},
                      nullptr, nullptr, 0);
    ASSERT_EQ(text(r->sessionBank()->preset(3)->name()), "MORV:Renamed");
    // First shows that the edit did reach the session bank. Without this, an unchanged factory
    // bank would prove nothing.
    const CBuffer* stored = r->sessionBank()->preset(0)->findItem(CString("gain"));
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(bytesOf(stored), bytesOf(expected.preset(0)->findItem(CString("gain"))));
    EXPECT_EQ(recordOf(*factory), recordOf(expected));
    CObject::releaseTree(r);

    SpyRegistry* next = makeMaster({{"file", "TestFactory.cbf"}});
    // The same address means that the bank was shared and not decoded again.
    EXPECT_EQ(next->factoryBank(), factory);
    EXPECT_EQ(recordOf(*next->factoryBank()), recordOf(expected));
    ASSERT_EQ(next->sessionBank()->count(), 5);
    // The new session starts from the factory values: neither the gain 42 of program 0 nor the
    // name "MORV:Renamed" of program 3 has survived.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(recordOf(*next->sessionBank()->preset(i)), recordOf(*expected.preset(i))) << i;
    CObject::releaseTree(next);
}

// Editors name registries by their path below the instance root, as the
// documents give it; the object's own name still finds it.
TEST_F(CAudioParamRegistryTest, TheCollectorFindsARegistryByItsPathBelowTheInstanceRoot) {
    // The registries sit one level deeper than in the other tests, so their reference to the
    // collector goes up two levels with "^^".
    CObject* plugin = add(root, "plugin", "test:param-plain");
    std::vector<SpyRegistry*> made;
    for (const char* name : {"param-registry", "param-registry-io"}) {
        auto* r = static_cast<SpyRegistry*>(add(plugin, name, "test:registry"));
        for (const auto& [k, v] : Attributes{{"hierarchy", "plugin.modMain"}, {"param-collector", "^^param-collector"}})
            EXPECT_EQ(test::takeLines(r->setAttr(k.c_str(), v.c_str(), false)), Lines{});
        ASSERT_EQ(test::takeLines(r->init()), Lines{});
        ASSERT_EQ(test::takeLines(r->initChilds()), Lines{});
        made.push_back(r);
    }
    EXPECT_EQ(text(made[0]->fullName()), "plugin.param-registry");
    // The name must match exactly, including upper and lower case. "plugin" is a node but not a
    // registry, and a leading dot or an extra part at the end finds nothing.
    const struct {
        const char* name;
        CAudioParamRegistryHooks* expected;
    } cases[] = {
        {"plugin.param-registry", made[0]},
        {"plugin.param-registry-io", made[1]},
        {"param-registry", made[0]},
        {"param-registry-io", made[1]},
        {"plugin", nullptr},
        {"", nullptr},
        {".plugin.param-registry", nullptr},
        {"plugin.param-registry.x", nullptr},
        {"PLUGIN.param-registry", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collector->findRegistry(c.name), c.expected) << c.name;
    // After removal the path finds nothing, although the object is still in the tree.
    collector->removeRegistry(made[0]);
    EXPECT_EQ(collector->findRegistry("plugin.param-registry"), nullptr);
}

TEST_F(CAudioParamRegistryTest, TheFactoryBankFillsTheSessionAndAStoredDefaultReplacesProgramZero) {
    registerFactory(13);
    {
        // The factory bank is copied program by program into the session. There is one history
        // slot per program, and a slot stays null until a switch parks a history in it.
        SpyRegistry* r = makeMaster({{"file", "TestFactory.cbf"}});
        ASSERT_EQ(r->sessionBank()->count(), 13);
        EXPECT_EQ(recordOf(*r->sessionBank()->preset(12)), recordOf(*r->factoryBank()->preset(12)));
        EXPECT_EQ(r->programHistoryCount(), 13);
        for (int32_t i = 0; i < 13; ++i)
            EXPECT_EQ(r->programHistory(i), nullptr);
        EXPECT_EQ(r->getProgramCount(), 13);
        // Binding applied program 0.
        EXPECT_EQ(first(param("plugin.modMain.gain")), 0.0);
        CObject::releaseTree(r);
    }
    CAudioPresetBank store;
    CAudioPreset* def = makePreset(store, "MORV:Mine", {{"pers", {{5}}}});
    // Saved before the next registry is made, because init reads the stored preset. The check
    // below passes without any binding.
    ASSERT_TRUE(CLocalData::instance().save("default-preset", bytesBuffer(recordOf(*def)), nullptr,
                                            CApplicationData::kKindPreset));
    SpyRegistry* r = makeRegistry("param-registry", masterAttributes({{"file", "TestFactory.cbf"}}));
    // Only program 0 is replaced. Program 1 still equals the factory preset, and the factory bank
    // keeps "MORV:F0".
    EXPECT_EQ(recordOf(*r->sessionBank()->preset(0)), recordOf(*def));
    EXPECT_EQ(recordOf(*r->sessionBank()->preset(1)), recordOf(*r->factoryBank()->preset(1)));
    EXPECT_EQ(text(r->factoryBank()->preset(0)->name()), "MORV:F0");
}

TEST_F(CAudioParamRegistryTest, BindingAppliesProgramZeroWithPersistentValues) {
    CAudioPresetBank store;
    // Has one item of each kind. The values 6, 5 and 4 differ from the default 0, so it shows
    // which of them were applied.
    const CAudioPreset* def = makePreset(store, "MORV:Start", {{"gain", {{6}}}, {"pers", {{5}}}, {"plain", {{4}}}});
    ASSERT_TRUE(CLocalData::instance().save("default-preset", bytesBuffer(recordOf(*def)), nullptr,
                                            CApplicationData::kKindPreset));
    set("plugin.modMain.io-params.route", 9); // undefined yet: ignored
    SpyRegistry* r = makeMaster();
    EXPECT_EQ(first(param("plugin.modMain.gain")), 6.0);
    EXPECT_EQ(first(param("plugin.modMain.pers")), 5.0);
    // The route was set before it had a definition, which had no effect, and the stored preset has
    // no item for it. It therefore ends at its default.
    EXPECT_EQ(first(param("plugin.modMain.io-params.route")), 0.0);
    // Neither storable nor persistent: defined, its item not applied.
    EXPECT_EQ(first(param("plugin.modMain.plain")), 0.0);
    EXPECT_EQ(text(r->getProgramName()), "MORV:Start");
    // Program 0 with its persistent values, then its listed items again:
    // the second application writes nothing new and hands nothing over.
    EXPECT_EQ(r->submits, 1);
}

TEST_F(CAudioParamRegistryTest, AListItemGivesTheListBankOnlyFromVersionOne) {
    // The saved list item is a version word followed by this bank's record.
    CAudioPresetBank list;
    list.setName("List");
    makePreset(list, "BRUS:a", {{"color", {{1}}}});
    const std::vector<uint8_t> bank = recordOf(list);
    struct Case {
        const char* store;
        bool global;
        std::vector<uint8_t> bytes; // empty: nothing saved
        int32_t listCount;          // -1: no list bank
        bool fails;
    };
    // Version 0 is skipped without an error and version 1 is read. A leading slash in the store
    // name selects the global data instead of the local. A 7 in place of the bank, or bytes too
    // short for the version word, make init fail.
    const std::vector<Case> cases = {
        {"ui-list", false, {}, -1, false},
        {"ui-list", false, Bytes().u32(0).raw(bank).b, -1, false},
        {"ui-list", false, Bytes().u32(1).raw(bank).b, 1, false},
        {"/ui-list", true, Bytes().u32(1).raw(bank).b, 1, false},
        {"ui-list", false, Bytes().u32(1).u32(7).b, -1, true},
        {"ui-list", false, {1, 0}, -1, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // New instances make each case read the store afresh. The loop removes nothing it saved,
        // so the case without a saved list has to come first.
        CLocalData::destroyInstance();
        CGlobalData::destroyInstance();
        if (!c.bytes.empty()) {
            CApplicationData& store = c.global ? static_cast<CApplicationData&>(CGlobalData::instance())
                                               : static_cast<CApplicationData&>(CLocalData::instance());
            ASSERT_TRUE(store.save("ui-list", bytesBuffer(c.bytes), nullptr, CApplicationData::kKindPresetList));
        }
        Lines lines;
        // The registries stay in the tree until TearDown, so each needs its own name.
        SpyRegistry* r = makeRegistry(
            ("list" + std::to_string(n++)).c_str(),
            {{"param-collector", "^param-collector"}, {"is-enumerated", "true"}, {"store-name", c.store}}, &lines);
        EXPECT_EQ(!lines.empty(), c.fails) << (lines.empty() ? "" : lines.front());
        EXPECT_EQ(r->listBank() ? r->listBank()->count() : -1, c.listCount);
    }
}

// --- Preset application -----------------------------------------------------------------------

TEST_F(CAudioParamRegistryTest, ApplicationFollowsOnlyListedAndWithPersistent) {
    SpyRegistry* r = makeMaster();
    CAudioPresetBank bank;
    const CAudioPreset& preset = *makePreset(bank, "MORV:p", {{"gain", {{7}}}, {"pers", {{8}}}, {"plain", {{9}}}});
    CAudioPresetBank emptyBank;
    const CAudioPreset& empty = *makePreset(emptyBank, "MORV:e", {});
    // Without onlyListed, storable parameters that the preset lacks go back to their default, as
    // route does from 4 to 0. With it they keep their value. withPersistent adds the persistent
    // ones to the same rule: the empty preset then also takes pers from 2 to 0. The plain
    // parameter keeps 3 in each case.
    struct Case {
        const CAudioPreset* preset;
        bool onlyListed;
        bool withPersistent;
        double gain, pers, plain, route;
    };
    // Before each case: gain 1, pers 2, plain 3, route 4.
    const std::vector<Case> cases = {
        {&preset, false, false, 7, 2, 3, 0}, {&preset, false, true, 7, 8, 3, 0}, {&preset, true, false, 7, 2, 3, 4},
        {&preset, true, true, 7, 8, 3, 4},   {&empty, false, false, 0, 2, 3, 0}, {&empty, false, true, 0, 0, 3, 0},
        {&empty, true, true, 1, 2, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.onlyListed) + std::to_string(c.withPersistent) + text(c.preset->name()));
        set("plugin.modMain.gain", 1);
        set("plugin.modMain.pers", 2);
        set("plugin.modMain.plain", 3);
        set("plugin.modMain.io-params.route", 4);
        // Read after the four set() calls, so the difference counts what applyPreset alone
        // submits.
        const int submits = r->submits;
        EXPECT_EQ(test::takeLines(r->applyPreset(*c.preset, c.onlyListed, c.withPersistent, {}, -1, -1, false)),
                  Lines{});
        // A change list goes to the audio side only when a value changed.
        const bool changes = c.gain != 1 || c.pers != 2 || c.plain != 3 || c.route != 4;
        EXPECT_EQ(r->submits, submits + (changes ? 1 : 0));
        EXPECT_EQ(first(param("plugin.modMain.gain")), c.gain);
        EXPECT_EQ(first(param("plugin.modMain.pers")), c.pers);
        EXPECT_EQ(first(param("plugin.modMain.plain")), c.plain);
        EXPECT_EQ(first(param("plugin.modMain.io-params.route")), c.route);
    }
    // The changes wait in the collector's batch for the audio thread.
    EXPECT_TRUE(collector->hasPendingBatch());
}

TEST_F(CAudioParamRegistryTest, AnItemCreatesItsParameterWithTheRemappedDefinition) {
    SpyRegistry* r = makeMaster();
    // bindParams did not acquire this parameter, so applying the item is what creates it.
    EXPECT_EQ(r->findParam(CString("ui.color")), nullptr);
    CAudioPresetBank bank;
    const CAudioPreset& preset = *makePreset(bank, "MORV:p", {{"ui.color", {{12}}}, {"nodef", {{1}}}});
    // The key "ui.color" behind the prefix gives "plugin.modMain.ui.color", and plugin=audio leads
    // from there to the definition "audio.modMain.ui.color".
    EXPECT_EQ(test::takeLines(r->applyPreset(preset, true, false, {}, -1, -1, false)), Lines{});
    CAudioParam* color = r->findParam(CString("ui.color"));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color, param("plugin.modMain.ui.color"));
    EXPECT_TRUE(color->info().isSet());
    EXPECT_EQ(first(color), 12.0);
    // No definition "audio.modMain.nodef": created, left undefined.
    CAudioParam* nodef = r->findParam(CString("nodef"));
    ASSERT_NE(nodef, nullptr);
    EXPECT_FALSE(nodef->info().isSet());
    // definesParam takes the full parameter name, while findParam above takes the key without the
    // prefix.
    EXPECT_TRUE(r->definesParam(CString("plugin.modMain.gain")));
    EXPECT_FALSE(r->definesParam(CString("plugin.modMain.nodef")));
    EXPECT_TRUE(collector->hasParam(CString("plugin.modMain.io-params.route")));
}

TEST_F(CAudioParamRegistryTest, AFailingItemChangesNothing) {
    SpyRegistry* r = makeMaster();
    set("plugin.modMain.gain", 1);
    set("plugin.modMain.io-params.route", 2);
    CAudioPresetBank bank;
    // Valid on its own and first in item order, so it would already be written if the items were
    // applied one by one without checking them beforehand.
    CAudioPreset* preset = makePreset(bank, "MORV:p", {{"gain", {{7}}}});
    // A storage of element size 2 where the parameter has 1: a format error,
    // after "gain" in item order.
    preset->setItem("io-params.route", bytesBuffer(Bytes().str("x").u32(1).u32(2).u32(0).u32(0).b));
    const int submits = r->submits;
    // onlyListed is false here, so a partial application could also show as a reset of the
    // parameters.
    const Lines lines = test::takeLines(r->applyPreset(*preset, false, false, {}, -1, -1, false));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), at(512));
    EXPECT_EQ(first(param("plugin.modMain.gain")), 1.0);
    EXPECT_EQ(first(param("plugin.modMain.io-params.route")), 2.0);
    EXPECT_EQ(r->submits, submits);

    // Activation reports it and neither renames nor records.
    const Lines before = undoLabels();
    // The new name passes the prefix check, so activation gets as far as applying the items. If
    // the failure came too late, the program name or the undo labels would show it.
    preset->setName("MORV:Broken");
    const std::vector<uint8_t> record = recordOf(*preset);
    CMemoryReader reader(record.data(), int32_t(record.size()));
    // The group 0xFFFFFFFF is -1 as an unsigned number and stands for all groups.
    EXPECT_FALSE(test::takeLines(r->activatePreset(reader, 0, 0xFFFFFFFFu)).empty());
    EXPECT_EQ(text(r->getProgramName()), "MORV:Default");
    EXPECT_EQ(undoLabels(), before);
}

// An enumerated registry "param-registry-ui" over "plugin.modMain.ui" with
// list presets color = 10, 20, 30, selected by "plugin.modMain.uistyle".
class EnumeratedRegistryTest : public CAudioParamRegistryTest {
protected:
    // The registry whose list is selected from; the master exists beside it and covers the same
    // part of the tree.
    SpyRegistry* ui = nullptr;
    // The list is saved before the registry reads it. `elementEnum` decides whether one value
    // selects a preset for the whole parameter or each element selects one for its own position.
    void makeUi(bool elementEnum) {
        CAudioPresetBank list;
        for (int i = 0; i < 3; ++i)
            makePreset(list, "BRUS:" + std::to_string(i), {{"color", {{10.0 * (i + 1)}}}});
        ASSERT_TRUE(CLocalData::instance().save("ui-list", bytesBuffer(Bytes().u32(1).raw(recordOf(list)).b), nullptr,
                                                CApplicationData::kKindPresetList));
        // Made before the master. Both hierarchies cover "plugin.modMain.ui.color", and the tests
        // need this registry to be the one that holds the parameter.
        ui = makeRegistry("param-registry-ui", {{"hierarchy", "plugin.modMain.ui"},
                                                {"is-enumerated", "true"},
                                                {"is-element-enum", elementEnum ? "true" : "false"},
                                                {"def-name-remap", "plugin=audio"},
                                                {"param-collector", "^param-collector"},
                                                {"store-name", "ui-list"}});
        makeMaster();
        collector->acquireParam("plugin.modMain.ui.color");
        // The enumerated registry keeps it; its reset defines it.
        ui->resetParams({}, -1, -1, false);
        param("plugin.modMain.uistyle")
            ->setInfo(static_cast<CAudioParamDef*>(modMain->findChild("uistyle"))->info(), nullptr, {});
        // The tests built on this check what a new value selects, which needs the binding, so a
        // missing binding stops here with a clear place.
        ASSERT_EQ(param("plugin.modMain.uistyle")->boundRegistry(), ui);
    }
    void setStyle(uint32_t group, int32_t offset, std::vector<double> values, bool replacing) {
        change(param("plugin.modMain.uistyle"), group, offset, std::move(values), replacing);
    }
};

TEST_F(EnumeratedRegistryTest, AValueSelectsTheListPresetRoundedHalfAwayFromZero) {
    makeUi(false);
    CAudioParam* color = param("plugin.modMain.ui.color");
    EXPECT_EQ(ui->findParam(CString("color")), color);
    EXPECT_EQ(color->info().isSet(), true);
    // 1.5 rounds to 2, the third preset with color 30. -0.4 rounds to 0 and gives 10. -0.6 rounds
    // to -1 and 2.5 to 3, which are outside the three presets, so the color returns to its default
    // 0.
    const std::vector<std::pair<double, double>> cases = {{1.5, 30}, {-0.4, 10}, {0.0, 10},
                                                          {1.0, 20}, {-0.6, 0},  {2.5, 0}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        set("plugin.modMain.ui.color", 55);
        setStyle(0, 0, {value}, true);
        EXPECT_EQ(first(color), expected);
    }
    // An update that starts past element 0 selects nothing.
    set("plugin.modMain.ui.color", 55);
    // The color was set to 55 just before, a value no preset has, so it shows that nothing was
    // applied.
    setStyle(0, 1, {1.0}, false);
    EXPECT_EQ(first(color), 55.0);
}

TEST_F(EnumeratedRegistryTest, ElementEnumerationAppliesOneListPresetPerElement) {
    makeUi(true);
    CAudioParam* color = param("plugin.modMain.ui.color");
    // Seven selectors of 0 write the first preset's 10 into seven elements, so the color group
    // grows to the length of the selecting group.
    setStyle(0, 0, {0, 0, 0, 0, 0, 0, 0}, true);
    EXPECT_EQ(test::groupsOf(color->storage()), (test::Groups{{10, 10, 10, 10, 10, 10, 10}}));
    change(color, 0, 0, {1, 2, 3, 4, 5, 6, 7}, true);
    // The update starts at element 2 and replaces. Elements 0 and 1 keep 1 and 2, the selectors 0,
    // 2 and 1 give 10, 30 and 20, and the two elements behind them are cut off.
    setStyle(0, 2, {0, 2, 1}, true);
    EXPECT_EQ(test::groupsOf(color->storage()), (test::Groups{{1, 2, 10, 30, 20}}));
    // Without the replace flag the group keeps its length; -1 resets.
    change(color, 0, 0, {1, 2, 3, 4, 5, 6, 7}, true);
    // Element 1 gets the default 0 for the selector -1 and element 2 gets 20 for the selector 1.
    // The other five keep their values.
    setStyle(0, 1, {-1, 1}, false);
    EXPECT_EQ(test::groupsOf(color->storage()), (test::Groups{{1, 0, 20, 4, 5, 6, 7}}));
}

TEST_F(CAudioParamRegistryTest, AParameterIsNotBoundToARegistryThatHoldsIt) {
    // The hierarchy covers "plugin.modMain.uistyle" itself. If it were bound, applying a preset of
    // this registry could change the very parameter that selected it.
    makeRegistry("param-registry-ui",
                 {{"hierarchy", "plugin.modMain"}, {"is-enumerated", "true"}, {"param-collector", "^param-collector"}});
    CAudioParam* style = param("plugin.modMain.uistyle");
    style->setInfo(static_cast<CAudioParamDef*>(modMain->findChild("uistyle"))->info(), nullptr, {});
    EXPECT_EQ(style->boundRegistry(), nullptr);
}

// --- Activation ----------------------------------------------------------------------------

TEST_F(CAudioParamRegistryTest, ActivatePresetChecksThePrefixAndLabelsTheUndoEntry) {
    // Routing registries with and without group names, bound with the master.
    SpyRegistry* io =
        makeRegistry("param-registry-io", {{"hierarchy", "plugin.modMain.io-params"},
                                           {"id", "BRIO"},
                                           {"preset-naming", "Routing preset"},
                                           {"def-name-remap", "plugin=audio"},
                                           {"param-collector", "^param-collector"},
                                           {"param-undo", "^interface-base"},
                                           {"group-names-param", "plugin.modMain.io-params.group-names"}});
    // Has the same attributes except for the group names, so the two labels checked below differ
    // only by that.
    SpyRegistry* bare = makeRegistry("param-registry-io2", {{"hierarchy", "plugin.modMain.io-params"},
                                                            {"id", "BRIO"},
                                                            {"preset-naming", "Routing preset"},
                                                            {"def-name-remap", "plugin=audio"},
                                                            {"param-collector", "^param-collector"},
                                                            {"param-undo", "^interface-base"}});
    SpyRegistry* r = makeMaster();
    // The preset's value is derived from the group: 0xFFFFFFFF & 7 is 7 and gives 8, and group 1
    // gives 2. The key depends on the target, since "route" is counted from the prefix of the
    // routing registries.
    auto activate = [&](const std::string& name, uint32_t group, CAudioParamRegistry* target) {
        CAudioPresetBank b;
        const char* key = target == r ? "gain" : "route";
        const std::vector<uint8_t> record = recordOf(*makePreset(b, name, {{key, {{double(group & 7) + 1}}}}));
        CMemoryReader reader(record.data(), int32_t(record.size()));
        return test::takeLines(target->activatePreset(reader, 0, group));
    };
    // The text before the colon must equal the registry's id. The check comes before anything is
    // applied, so no undo entry appears for this name or for one without a colon.
    EXPECT_EQ(activate("OTHER:x", 0xFFFFFFFFu, r), (Lines{"Incompatible preset.", at(811)}));
    EXPECT_EQ(activate("no colon", 0xFFFFFFFFu, r).front(), "Incompatible preset.");
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "@0"}));

    EXPECT_EQ(activate("MORV:Warm", 0xFFFFFFFFu, r), Lines{});
    EXPECT_EQ(first(param("plugin.modMain.gain")), 8.0);
    EXPECT_EQ(text(r->getProgramName()), "MORV:Warm");
    // The parameter shows the name without the "MORV:" prefix, while the program keeps it.
    EXPECT_EQ(text(param("plugin.modMain.preset-name")->getStringValue(0, 0)), "Warm");
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "Master preset activate", "@1"}));

    // Routing presets: the group's name, or its number without names.
    EXPECT_EQ(activate("BRIO:Dual Mono", 1, io), Lines{});
    EXPECT_EQ(activate("BRIO:Dual Mono", 1, bare), Lines{});
    // Group 1 is the second name of "Main,Side". Without names the label counts from one, so the
    // same group appears as 2.
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "Master preset activate", "Routing preset activate (Side)",
                                   "Routing preset activate (2)", "@3"}));
    // Group 1 of the routing parameter took the preset's group 0.
    EXPECT_EQ(test::groupsOf(param("plugin.modMain.io-params.route")->storage()).at(1), (std::vector<double>{2}));
}

TEST_F(CAudioParamRegistryTest, WithoutAnUndoOwnerActivationChangesValuesOnly) {
    // An empty reference leaves the registry without an undo owner. The owner in the tree still
    // exists, so the last check can show that it received nothing.
    SpyRegistry* r = makeMaster({{"param-undo", ""}});
    EXPECT_EQ(r->undo(), nullptr);
    CAudioPresetBank b;
    const std::vector<uint8_t> record = recordOf(*makePreset(b, "MORV:Warm", {{"gain", {{4}}}}));
    CMemoryReader reader(record.data(), int32_t(record.size()));
    EXPECT_EQ(test::takeLines(r->activatePreset(reader, 0, 0xFFFFFFFFu)), Lines{});
    EXPECT_EQ(first(param("plugin.modMain.gain")), 4.0);
    EXPECT_EQ(text(r->getProgramName()), "MORV:Warm");
    EXPECT_EQ(undo->history(), nullptr);
}

TEST_F(CAudioParamRegistryTest, ABankReplacesAtMostTheSessionsPrograms) {
    registerFactory(13);
    SpyRegistry* r = makeMaster({{"file", "TestFactory.cbf"}});
    RegistryBridgeSpy spy;
    spy.attach(r, r);
    // Presets from number 13 on get the other prefix. The gain is 100 - i, so preset 0 gives 100,
    // which no factory program has.
    auto bankOf = [](int count, const char* prefix) {
        CAudioPresetBank bank;
        for (int i = 0; i < count; ++i)
            makePreset(bank, std::string(i < 13 ? "MORV" : prefix) + ":B" + std::to_string(i),
                       {{"gain", {{100.0 - i}}}});
        return recordOf(bank);
    };
    auto activate = [&](const std::vector<uint8_t>& record) {
        CMemoryReader reader(record.data(), int32_t(record.size()));
        return test::takeLines(r->activateBank(reader, 0));
    };
    // 20 presets, the last 7 foreign: their names are not compared.
    setWithUndo("plugin.modMain.gain", 50, "edit");
    EXPECT_EQ(activate(bankOf(20, "XX")), Lines{});
    // The session keeps its 13 programs; of the 20 presets the last 7 are dropped, and their
    // foreign names do no harm.
    EXPECT_EQ(r->sessionBank()->count(), 13);
    EXPECT_EQ(text(r->sessionBank()->preset(12)->name()), "MORV:B12");
    // Program 0 is current and was replaced, so its values are applied at once. The history of the
    // edit above belonged to the old program and is gone.
    EXPECT_EQ(first(param("plugin.modMain.gain")), 100.0);
    EXPECT_EQ(text(r->getProgramName()), "MORV:B0");
    EXPECT_EQ(undo->history(), nullptr);

    // A foreign name among the first n changes nothing.
    {
        CAudioPresetBank bank;
        makePreset(bank, "MORV:ok", {});
        // The first preset would be acceptable. The check covers all names that would be used
        // before any program is replaced, so program 0 still has its old name.
        makePreset(bank, "XX:bad", {});
        EXPECT_EQ(activate(recordOf(bank)), (Lines{"Incompatible bank.", at(884)}));
        EXPECT_EQ(text(r->sessionBank()->preset(0)->name()), "MORV:B0");
    }

    // 5 presets with program 8 current: replaced 0-4, nothing applied.
    r->setCurrentProgram(8, nullptr);
    // Program 8 lies beyond the five presets that follow, so neither its values nor the parameters
    // may change.
    const double gain = first(param("plugin.modMain.gain"));
    // The steps above have sent notices too. After clearing, the list shows those of the last
    // activation alone, which is one notice with the registry as its source.
    spy.sources.clear();
    CAudioPresetBank five;
    for (int i = 0; i < 5; ++i)
        makePreset(five, "MORV:N" + std::to_string(i), {{"gain", {{-double(i)}}}});
    EXPECT_EQ(activate(recordOf(five)), Lines{});
    EXPECT_EQ(text(r->sessionBank()->preset(4)->name()), "MORV:N4");
    EXPECT_EQ(text(r->sessionBank()->preset(5)->name()), "MORV:B5");
    EXPECT_EQ(first(param("plugin.modMain.gain")), gain);
    EXPECT_EQ(spy.sources, (std::vector<void*>{r}));
}

TEST_F(CAudioParamRegistryTest, MasterResetKeepsPersistentValuesInOneUndoEntry) {
    SpyRegistry* r = makeMaster();
    set("plugin.modMain.gain", 5);
    set("plugin.modMain.pers", 6);
    set("plugin.modMain.io-params.route", 7);
    // Registered and defined, not yet moved into the map: reset too.
    param("plugin.modMain.ui.color")
        ->setInfo(static_cast<CAudioParamDef*>(modMain->findChild("ui")->findChild("color"))->info(), nullptr, {});
    set("plugin.modMain.ui.color", 9);
    // The program name parameter takes part in the reset as well and returns to its default
    // "Init".
    param("plugin.modMain.preset-name")->setStringValue(0, 0, "Mine", nullptr, nullptr, nullptr);
    const int submits = r->submits;
    r->masterReset();
    // The four parameters that were reset travel in one change list, and one undo entry takes them
    // back together.
    EXPECT_EQ(r->submits, submits + 1);
    EXPECT_EQ(first(param("plugin.modMain.gain")), 0.0);
    EXPECT_EQ(first(param("plugin.modMain.io-params.route")), 0.0);
    EXPECT_EQ(first(param("plugin.modMain.ui.color")), 0.0);
    // Persistent values outlive a master reset, so pers keeps 6 although its default is 0.
    EXPECT_EQ(first(param("plugin.modMain.pers")), 6.0);
    EXPECT_EQ(text(param("plugin.modMain.preset-name")->getStringValue(0, 0)), "Init");
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "Master reset", "@1"}));
}

// "set-default-preset": the preset's values become the defaults a master
// reset returns to; the current state does not move.
TEST_F(CAudioParamRegistryTest, PresetDataBecomesTheDefaultsAMasterResetReturnsTo) {
    SpyRegistry* r = makeMaster();
    RegistryBridgeSpy spy;
    spy.attach(r, r);
    CAudioParam* gain = param("plugin.modMain.gain");
    CAudioParam* route = param("plugin.modMain.io-params.route");
    CAudioParam* pers = param("plugin.modMain.pers");
    CAudioParam* plain = param("plugin.modMain.plain");
    set("plugin.modMain.gain", 5);
    set("plugin.modMain.io-params.route", 7);
    set("plugin.modMain.pers", 6);
    param("plugin.modMain.preset-name")->setStringValue(0, 0, "Mine", nullptr, nullptr, nullptr);
    // Labels, submit count and program name are noted here and the notices cleared, because
    // loading defaults must leave no trace in any of them.
    const Lines labels = undoLabels();
    const int submits = r->submits;
    const std::string program = text(r->getProgramName());
    spy.sources.clear();
    // activatePresetData returns nothing, so a failure shows only by the defaults staying as they
    // were.
    auto send = [&](const std::vector<uint8_t>& record) {
        CMemoryReader reader(record.data(), int32_t(record.size()));
        r->activatePresetData(reader);
    };

    // Two groups for gain, the second beyond the range; persistent and
    // plain parameters are not written; an unknown name is skipped. The
    // name's prefix is not compared.
    CAudioPresetBank b;
    send(recordOf(
        *makePreset(b, "ANY:x", {{"gain", {{3}, {250}}}, {"pers", {{40}}}, {"plain", {{50}}}, {"nothing", {{1}}}})));
    // The 250 is clamped to the maximum 100. The default storage takes both groups of the item,
    // although the current value has one.
    EXPECT_EQ(test::groupsOf(gain->defaultStorage()), (test::Groups{{3}, {100}}));
    EXPECT_EQ(test::groupsOf(route->defaultStorage()), (test::Groups{{0}}));
    EXPECT_EQ(test::groupsOf(pers->defaultStorage()), (test::Groups{{0}}));
    EXPECT_EQ(test::groupsOf(plain->defaultStorage()), (test::Groups{{0}}));
    // The current value is still 5; the new defaults take effect with the next reset.
    EXPECT_EQ(test::groupsOf(gain->storage()), (test::Groups{{5}}));
    EXPECT_EQ(first(route), 7.0);
    EXPECT_EQ(first(pers), 6.0);
    EXPECT_EQ(r->submits, submits);
    EXPECT_EQ(undoLabels(), labels);
    EXPECT_EQ(text(r->getProgramName()), program);
    EXPECT_EQ(text(param("plugin.modMain.preset-name")->getStringValue(0, 0)), "Mine");
    EXPECT_TRUE(spy.sources.empty());

    r->masterReset();
    // The reset takes the number of groups from the defaults as well, so gain now has two groups.
    EXPECT_EQ(test::groupsOf(gain->storage()), (test::Groups{{3}, {100}}));
    EXPECT_EQ(first(route), 0.0);
    EXPECT_EQ(first(pers), 6.0);

    // A later preset naming route alone: gain keeps the defaults it got.
    send(recordOf(*makePreset(b, "MORV:y", {{"io-params.route", {{-7}}}})));
    set("plugin.modMain.gain", 1);
    r->masterReset();
    // The preset before this reset had no item for gain. A parameter that is not listed keeps the
    // defaults of the earlier preset and does not fall back to the definition.
    EXPECT_EQ(test::groupsOf(gain->storage()), (test::Groups{{3}, {100}}));
    EXPECT_EQ(first(route), -7.0);

    // A record that does not read, and a preset with one item of another
    // storage format, change no default at all.
    const std::vector<uint8_t> good = recordOf(*makePreset(b, "MORV:z", {{"gain", {{9}}}}));
    // Without its last byte the record cannot be read to the end, so the valid gain item in it
    // must not be used either.
    send(std::vector<uint8_t>(good.begin(), good.end() - 1));
    CAudioPreset* mixed = makePreset(b, "MORV:w", {{"gain", {{9}}}});
    // The data type 1 does not fit the float parameter. "gain" was set on the preset first and is
    // valid, so an application item by item would have changed its default to 9.
    mixed->setItem("io-params.route", bytesBuffer(Bytes().str("audio.x").u32(1).u32(1).u32(1).u32(0).b));
    send(recordOf(*mixed));
    EXPECT_EQ(test::groupsOf(gain->defaultStorage()), (test::Groups{{3}, {100}}));
    EXPECT_EQ(test::groupsOf(route->defaultStorage()), (test::Groups{{-7}}));

    // A registry that is not a master registry ignores it.
    SpyRegistry* other = makeRegistry("plainreg", {{"hierarchy", "plugin.modMain"},
                                                   {"id", "MORV"},
                                                   {"def-name-remap", "plugin=audio"},
                                                   {"param-collector", "^param-collector"}});
    const std::vector<uint8_t> record = recordOf(*makePreset(b, "MORV:v", {{"gain", {{-9}}}}));
    CMemoryReader reader(record.data(), int32_t(record.size()));
    other->activatePresetData(reader);
    EXPECT_EQ(test::groupsOf(gain->defaultStorage()), (test::Groups{{3}, {100}}));
    EXPECT_EQ(test::groupsOf(gain->storage()), (test::Groups{{3}, {100}}));
}

// --- Programs ------------------------------------------------------------------------------

TEST_F(CAudioParamRegistryTest, ANonMasterRegistryHasNoPrograms) {
    SpyRegistry* r = makeRegistry(
        "plainreg", {{"hierarchy", "plugin.modMain"}, {"id", "X"}, {"param-collector", "^param-collector"}});
    // Without programs the count is 0, names are empty and a switch does nothing, so callers need
    // not ask first what kind of registry they have.
    EXPECT_EQ(r->getProgramCount(), 0);
    EXPECT_EQ(text(r->getProgramName()), "");
    EXPECT_EQ(text(r->getProgramNameIndexed(0)), "");
    r->setCurrentProgram(1, nullptr);
    EXPECT_EQ(r->getCurrentProgram(), 0);
    test::CollectingOutput out;
    // Acquiring a bank is different from the calls above: it reports an error instead of quietly
    // giving an empty result.
    EXPECT_EQ(test::takeLines(r->acquireBank(false, out)).front(),
              "Acquiring bank in a non-master registry is an error.");
}

TEST_F(CAudioParamRegistryTest, SwitchingProgramsParksValuesAndHistories) {
    registerFactory(13);
    SpyRegistry* r = makeMaster({{"file", "TestFactory.cbf"}});
    RegistryBridgeSpy spy;
    spy.attach(r, r);
    int host = 0;
    // 0 is already current, -1 and 13 lie outside 0 to 12. None of them switches, and none sends a
    // notice.
    for (int32_t index : {0, -1, 13})
        r->setCurrentProgram(index, &host);
    EXPECT_EQ(r->getCurrentProgram(), 0);
    EXPECT_TRUE(spy.sources.empty());

    setWithUndo("plugin.modMain.gain", 42, "edit 0");
    // Pushing the edit may have run the hook already, so the switch is measured from here.
    const int hooks = undo->historyChanges;
    r->setCurrentProgram(3, &host);
    // The notice names the caller's pointer as its source, so a host can recognise a switch that
    // it asked for itself.
    EXPECT_EQ(spy.sources, (std::vector<void*>{&host}));
    EXPECT_EQ(undo->historyChanges, hooks + 1);
    EXPECT_EQ(first(param("plugin.modMain.gain")), 3.0);
    EXPECT_EQ(text(param("plugin.modMain.preset-name")->getStringValue(0, 0)), "F3");
    // Program 3 has no history yet. That of program 0 moved into its slot, and the undo owner is
    // left with none.
    EXPECT_EQ(undo->history(), nullptr);
    ASSERT_NE(r->programHistory(0), nullptr);
    setWithUndo("plugin.modMain.gain", 33, "edit 3");

    r->setCurrentProgram(0, &host);
    // The gain is the edited 42 and not the factory 0, because leaving program 0 stored its values
    // in the session bank.
    EXPECT_EQ(first(param("plugin.modMain.gain")), 42.0);
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "edit 0", "@1"}));
    // The history moved back to the undo owner, so the slot of the current program is empty again.
    // A history is thus in one place at a time.
    EXPECT_EQ(r->programHistory(0), nullptr);
    ASSERT_NE(r->programHistory(3), nullptr);
    r->setCurrentProgram(3, &host);
    EXPECT_EQ(first(param("plugin.modMain.gain")), 33.0);
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "edit 3", "@1"}));
}

TEST_F(CAudioParamRegistryTest, ProgramNamesFromTheHostTheEditorAndTheRom) {
    registerFactory(13);
    SpyRegistry* r = makeMaster({{"file", "TestFactory.cbf"}});
    // Holds the name without the "MORV:" prefix. The test changes the name from either side and
    // checks that both stay in step.
    CAudioParam* name = param("plugin.modMain.preset-name");
    // The host: one undo entry.
    r->setProgramName(CString("MORV:Bright"), {.recordUndo = true, .renameCurrent = true, .updateNameParam = true},
                      nullptr, nullptr, 0);
    EXPECT_EQ(text(r->getProgramName()), "MORV:Bright");
    EXPECT_EQ(text(name->getStringValue(0, 0)), "Bright");
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "Program name change", "@1"}));

    // The editor types into the parameter (group 0): renamed, no second
    // entry of the registry's own; group 1 renames nothing.
    int editor = 0;
    auto* typed = new CAudioParamUndoData("Typed");
    // The change goes into the caller's own undo set. The registry follows with the program name
    // but adds no entry, so the later push is the only one.
    name->setStringValue(0, 0, "Dark", &editor, typed, nullptr);
    undo->pushState(typed, false);
    // The registry puts its id and a colon in front of the typed text.
    EXPECT_EQ(text(r->getProgramName()), "MORV:Dark");
    name->setStringValue(1, 0, "Other", &editor, nullptr, nullptr);
    EXPECT_EQ(text(r->getProgramName()), "MORV:Dark");
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "Program name change", "Typed", "@2"}));

    // Renaming another program or the current one.
    r->renamePreset(2, CString("Two"), nullptr);
    EXPECT_EQ(text(r->getProgramNameIndexed(2)), "MORV:Two");
    EXPECT_EQ(text(r->getProgramNameIndexed(13)), "");
    EXPECT_EQ(text(r->getProgramNameIndexed(-1)), "");

    // A ROM preset: one entry, its name; index 13 does nothing.
    r->activateRomPreset(13);
    // Factory preset 5 is applied to the current program 0, which takes over its name as well. The
    // index 13 in the line above is out of range and leaves no entry.
    r->activateRomPreset(5);
    EXPECT_EQ(first(param("plugin.modMain.gain")), 5.0);
    EXPECT_EQ(text(r->getProgramName()), "MORV:F5");
    EXPECT_EQ(text(name->getStringValue(0, 0)), "F5");
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "Program name change", "Typed", "ROM preset activate", "@3"}));

    CStringPtrArray names;
    int32_t current = 0;
    // With true the list shows the factory presets, which have no current one, so the index is -1.
    // With false it shows the session programs and the current index.
    r->acquireRegistryInfo(true, names, current);
    EXPECT_EQ(current, -1);
    ASSERT_EQ(names.count(), 13);
    EXPECT_EQ(text(*names[5]), "MORV:F5");
    r->acquireRegistryInfo(false, names, current);
    EXPECT_EQ(current, 0);
    // The array was passed in again and now holds the session names. Program 0 carries "MORV:F5"
    // since the ROM preset was activated on it.
    EXPECT_EQ(text(*names[0]), "MORV:F5");
}

TEST_F(CAudioParamRegistryTest, ClaimsFollowThePrefixAndLinkThePresetName) {
    SpyRegistry* r = makeRegistry("plainreg", {{"hierarchy", "plugin.modMain.io-params"},
                                               {"id", "BRIO"},
                                               {"param-collector", "^param-collector"},
                                               {"preset-name-param", "plugin.modMain.preset-name"}});
    CAudioParam* p = param("plugin.modMain.io-params.route");
    CAudioParam* name = param("plugin.modMain.preset-name");
    // The first name is the bare prefix and leaves no key, the second lacks the final dot, and the
    // third lies outside the hierarchy. Each is refused.
    EXPECT_FALSE(r->claimParam(CString("plugin.modMain.io-params."), p));
    EXPECT_FALSE(r->claimParam(CString("plugin.modMain.io-param"), p));
    EXPECT_FALSE(r->claimParam(CString("plugin.modMain.x"), p));
    EXPECT_TRUE(r->claimParam(p->name(), p));
    // Claiming the same parameter again succeeds and adds no second link, as the count below
    // shows.
    EXPECT_TRUE(r->claimParam(p->name(), p));
    ASSERT_EQ(p->linkedCount(), 1);
    // The link leads from the claimed parameter to the one that holds the preset name.
    EXPECT_EQ(p->linked(0), name);
    // The first registration of a key stays.
    CAudioParam* other = param("plugin.other");
    // The claim counts as accepted because the name fits, but the key "route" still leads to the
    // first parameter.
    EXPECT_TRUE(r->claimParam(p->name(), other));
    EXPECT_EQ(r->findParam(CString("route")), p);
    // Release unlinks; the parameters stay with the collector.
    CObject::releaseTree(r);
    // The parameters belong to the collector and outlive the registry, so the registry has to take
    // back the links it made.
    EXPECT_EQ(p->linkedCount(), 0);
    EXPECT_EQ(param("plugin.modMain.io-params.route"), p);
}

// --- Acquisition and the comparison state -----------------------------------------------------

TEST_F(CAudioParamRegistryTest, AcquisitionRefreshesTheCurrentProgram) {
    registerFactory(13);
    SpyRegistry* r = makeMaster({{"file", "TestFactory.cbf"}});
    set("plugin.modMain.gain", 21);
    set("plugin.modMain.pers", 22);
    test::CollectingOutput out;
    // Index -1 with false means the current program. Its values are taken from the parameters
    // before it is written, so the gain 21 is in the record although no switch has happened.
    ASSERT_EQ(test::takeLines(r->acquirePreset(false, -1, -1, out)), Lines{});
    CAudioPreset back;
    ASSERT_EQ(readRecord(back, out.bytes), Lines{});
    EXPECT_EQ(text(back.name()), "MORV:F0");
    // The session keeps the refreshed program.
    EXPECT_EQ(recordOf(*r->sessionBank()->preset(0)), out.bytes);
    // The key in the preset is "gain", while the item itself starts with the full parameter name.
    EXPECT_EQ(bytesOf(back.findItem("gain")),
              Bytes().str("plugin.modMain.gain").u32(1).u32(1).u32(0).u32(1).u32(1).f64(21).b);
    // Another index is the program as last stored.
    test::CollectingOutput other;
    ASSERT_EQ(test::takeLines(r->acquirePreset(false, 4, -1, other)), Lines{});
    // Program 4 is not current, so it is written as stored and still equals the factory preset.
    EXPECT_EQ(other.bytes, recordOf(*r->factoryBank()->preset(4)));
    EXPECT_NE(back.findItem("pers"), nullptr);
    // The plain parameter is neither storable nor persistent, so it has no item, while the
    // persistent one has.
    EXPECT_EQ(back.findItem("plain"), nullptr);

    // With true the index refers to the factory presets. There is no current one among them, so -1
    // is as invalid as 13, and nothing is written.
    for (int32_t index : {13, -1}) {
        test::CollectingOutput none;
        EXPECT_EQ(test::takeLines(r->acquirePreset(true, index, -1, none)),
                  (Lines{"Invalid preset index " + std::to_string(index) + " specified.", at(690)}));
        EXPECT_TRUE(none.bytes.empty());
    }

    // The bank carries the persistent value in every program.
    test::CollectingOutput bankOut;
    // The persistent value 22 is copied into each of the 13 programs, while gain stays per
    // program. The session bank itself is updated, as the comparison with the written bytes shows.
    ASSERT_EQ(test::takeLines(r->acquireBank(false, bankOut)), Lines{});
    for (int32_t i = 0; i < 13; ++i) {
        const CBuffer* pers = r->sessionBank()->preset(i)->findItem("pers");
        ASSERT_NE(pers, nullptr) << i;
        EXPECT_EQ(bytesOf(pers), bytesOf(back.findItem("pers")));
    }
    EXPECT_EQ(recordOf(*r->sessionBank()), bankOut.bytes);
    // Storable values stay per program.
    EXPECT_EQ(bytesOf(r->sessionBank()->preset(1)->findItem("gain")),
              bytesOf(r->factoryBank()->preset(1)->findItem("gain")));
}

TEST_F(CAudioParamRegistryTest, AGroupPresetOfANonMasterHoldsTheGroupsParametersOnly) {
    makeMaster();
    // Made after the parameters were bound, so the test has to claim the route for it by hand.
    SpyRegistry* io = makeRegistry("param-registry-io", {{"hierarchy", "plugin.modMain.io-params"},
                                                         {"id", "BRIO"},
                                                         {"def-name-remap", "plugin=audio"},
                                                         {"param-collector", "^param-collector"}});
    io->claimParam(param("plugin.modMain.io-params.route")->name(), param("plugin.modMain.io-params.route"));
    // The route now has data up to group 2, so group 2 can be acquired and group 3 does not exist.
    change(param("plugin.modMain.io-params.route"), 2, 0, {5}, false);
    test::CollectingOutput all;
    test::CollectingOutput group2;
    test::CollectingOutput group3;
    ASSERT_EQ(test::takeLines(io->acquirePreset(false, 0, -1, all)), Lines{});
    ASSERT_EQ(test::takeLines(io->acquirePreset(false, 0, 2, group2)), Lines{});
    ASSERT_EQ(test::takeLines(io->acquirePreset(false, 0, 3, group3)), Lines{});
    CAudioPreset a, b, c;
    ASSERT_EQ(readRecord(a, all.bytes), Lines{});
    ASSERT_EQ(readRecord(b, group2.bytes), Lines{});
    ASSERT_EQ(readRecord(c, group3.bytes), Lines{});
    EXPECT_EQ(text(a.name()), "");
    EXPECT_EQ(a.items().count(), 1);
    EXPECT_EQ(b.items().count(), 1);
    // A group the parameter does not have leaves its item out instead of storing an empty one. The
    // preset is still a readable record.
    EXPECT_EQ(c.items().count(), 0);
}

TEST_F(CAudioParamRegistryTest, TheComparisonStateSwapsValuesAndHistories) {
    SpyRegistry* r = makeMaster();
    setWithUndo("plugin.modMain.gain", 1, "one");
    // A first exchange keeps values and an equal history.
    r->exchangeShadowPreset();
    EXPECT_EQ(first(param("plugin.modMain.gain")), 1.0);
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "one", "@1"}));
    // The exchange has left a history on the other side too, so both sides start out equal.
    ASSERT_NE(r->shadowHistory(), nullptr);

    // Copies the current state to the comparison side. The changes that follow concern the live
    // side alone.
    r->updateShadowPreset();
    set("plugin.modMain.pers", 7);
    setWithUndo("plugin.modMain.gain", 2, "two");
    r->exchangeShadowPreset();
    EXPECT_EQ(first(param("plugin.modMain.gain")), 1.0);
    // Persistent values take no part in the exchange: pers keeps 7 here and 8 after the next one,
    // while gain changes between 1 and 2.
    EXPECT_EQ(first(param("plugin.modMain.pers")), 7.0);
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "one", "@1"}));
    set("plugin.modMain.pers", 8);
    r->exchangeShadowPreset();
    EXPECT_EQ(first(param("plugin.modMain.gain")), 2.0);
    EXPECT_EQ(first(param("plugin.modMain.pers")), 8.0);
    EXPECT_EQ(undoLabels(), (Lines{"Undo history start", "one", "two", "@2"}));
    // The histories are copies: undo in the live one leaves the other alone.
    undo->setHistoryPos(0, false);
    // Position 0 lies before the edit "one", so gain goes back to 0. The other history still
    // stands at 1, which it could not if both shared their entries.
    EXPECT_EQ(first(param("plugin.modMain.gain")), 0.0);
    EXPECT_EQ(r->shadowHistory()->position, 1);
}

TEST_F(CAudioParamRegistryTest, AHistoryCopyIsDeep) {
    CAudioParamUndoHistory history;
    // Merge flag and merge id are set to values other than false and 0, so a copy that forgets
    // them is noticed.
    auto* set = new CAudioParamUndoData("edit", true, 4);
    CAudioParamStorage s;
    s.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
    s.applyUpdate(test::floats(0, 0, {1, 2}, true).get());
    // The storage is recorded with two values, then replaced by one value and recorded again. This
    // gives the line "p 0 2->1" checked below.
    set->recordBefore("p", 0, s, false);
    s.applyUpdate(test::floats(0, 0, {3}, true).get());
    set->recordAfter("p", 0, s, false);
    // Adds an edited element, a part of the entry that undoLines does not show, so the copy is
    // checked for it separately.
    set->entries().find("p")->value->editedElements.getOrAdd(7);
    history.entries.add(set);
    history.position = 1;
    std::unique_ptr<CAudioParamUndoHistory> copy = copyUndoHistory(&history);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->position, 1);
    ASSERT_EQ(copy->entries.count(), 1);
    const CAudioParamUndoData& c = *copy->entries[0];
    // A different address shows that the entry itself was copied and not just the pointer to it.
    EXPECT_NE(&c, set);
    EXPECT_EQ(text(c.label()), "edit");
    EXPECT_TRUE(c.mergeFlag());
    EXPECT_EQ(c.mergeId(), 4);
    EXPECT_EQ(test::undoLines(c), (Lines{"p 0 2->1"}));
    const CAudioParamUndoRecord& r = *c.findEntry("p")->records[0];
    EXPECT_EQ(std::vector<double>(r.beforeValues.begin(), r.beforeValues.end()), (std::vector<double>{1, 2}));
    EXPECT_NE(c.findEntry("p")->editedElements.find(7), nullptr);
    // Drops the copy while the original still exists. Entries shared by both would be freed a
    // second time when the original goes.
    copy.reset();
    // A null history gives a null copy, so a slot without a history can be copied without a check.
    EXPECT_EQ(copyUndoHistory(nullptr), nullptr);
}

// --- Routing preset test ---------------------------------------------------------------------

TEST(CAudioParamRegistryRouting, PresetsNeedThePermissionsTheirItemsAsk) {
    // Puts the values into a single group; the cases with no group, or with an empty one, call
    // floatItem directly.
    auto item = [](std::vector<double> v) { return floatItem({v}); };
    struct Case {
        std::map<std::string, CBuffer> items;
        bool needsMidSide;
        bool needsSidechain;
    };
    // A sidechain item asks for the permission as soon as a rounded value differs from its
    // position: 1.4 at position 1 rounds to 1, but 1.5 rounds to 2. For "ms-pairs" a value that
    // does not round to 0 is enough, so -0.5 counts and -0.4 does not. Items that are empty,
    // unreadable, of element size 2 or under a key in other case ask for nothing.
    const std::vector<Case> cases = {
        {{}, false, false},
        {{{"sidechain", item({0, 1, 2, 3})}}, false, false},
        {{{"sidechain", item({0, 1, 3, 2})}}, false, true},
        {{{"sidechain", item({0, 1.4, 2, 3})}}, false, false},
        {{{"sidechain", item({0, 1.5, 2, 3})}}, false, true},
        {{{"ms-pairs", item({0, 0, -0.4})}}, false, false},
        {{{"ms-pairs", item({0, 1})}}, true, false},
        {{{"ms-pairs", item({-0.5})}}, true, false},
        {{{"sidechain", item({0, 1})}, {"sidechain-mute", item({0, 1})}}, false, true},
        {{{"ms-pairs", floatItem({{}})}}, false, false},
        {{{"ms-pairs", floatItem({})}}, false, false},
        {{{"ms-pairs", bytesBuffer(Bytes().str("only the name").b)}}, false, false},
        {{{"ms-pairs", bytesBuffer(Bytes().str("x").u32(1).u32(2).u32(0).u32(1).u32(1).f64(1).f64(1).b)}},
         false,
         false},
        {{{"MS-PAIRS", item({1})}}, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        CAudioPreset preset;
        for (const auto& [k, v] : c.items)
            preset.setItem(k.c_str(), v);
        // Bit 0 grants mid-side and bit 1 sidechain, so 0 to 3 cover the four combinations.
        for (int allow = 0; allow < 4; ++allow) {
            const bool ms = allow & 1;
            const bool sc = allow & 2;
            // A preset is allowed if each permission it needs is granted. One that needs neither
            // passes even with both withheld.
            EXPECT_EQ(CAudioParamRegistry::isRoutingPresetAllowed(preset, ms, sc),
                      (!c.needsMidSide || ms) && (!c.needsSidechain || sc));
        }
    }
    // With 3 as the second argument the answer is false, even for an item with a value other than
    // 0.
    EXPECT_FALSE(CAudioParamRegistry::testRoutingItem(item({1}), 3));
}

// --- Threads and the factory -------------------------------------------------------------------

TEST_F(CAudioParamRegistryTest, RenamesAndProgramSwitchesOnTwoThreadsDoNotDeadlock) {
    registerFactory(13);
    SpyRegistry* r = makeMaster({{"file", "TestFactory.cbf"}});
    CAudioParam* name = param("plugin.modMain.preset-name");
    // Set once both threads have been joined. If they block each other, the test does not fail
    // here but hangs in a join.
    std::atomic<bool> done{false};
    // Renames start at the parameter here and reach the registry from there. The address of the
    // local int marks the editor as the source.
    std::thread editor([&] {
        int self = 0;
        for (int i = 0; i < 300; ++i)
            name->setStringValue(0, 0, CString(("N" + std::to_string(i)).c_str()), &self, nullptr, nullptr);
    });
    // Comes from the other end: a switch and a rename start at the registry and write the name
    // parameter. Both directions together would deadlock if they took the locks in opposite order.
    std::thread host([&] {
        for (int i = 0; i < 300; ++i) {
            r->setCurrentProgram(i % 13, nullptr);
            r->setProgramName(CString("MORV:H"), {.recordUndo = true, .renameCurrent = true, .updateNameParam = true},
                              nullptr, nullptr, 0);
        }
    });
    editor.join();
    host.join();
    done = true;
    EXPECT_TRUE(done);
    // The current program's name and the parameter agree afterwards.
    EXPECT_EQ("MORV:" + text(name->getStringValue(0, 0)), text(r->getProgramName()));
}

TEST_F(CAudioParamRegistryTest, ProvidesItsFactoryTag) {
    ASSERT_TRUE(CAudioParamRegistry::provideFactory());
    const CFactoryEntry* entry = CFactoryTable::entries();
    // The table ends with an entry whose tag is empty, so the loop stops there when the tag is
    // missing, and the next check fails instead of reading on.
    while (entry->tag[0] && std::strcmp(entry->tag, "audio:param-registry") != 0)
        ++entry;
    ASSERT_NE(entry->tag[0], 0);
    // Created without a parent, so no tree owns the object and the test deletes it itself.
    CObject* made = entry->creator(nullptr);
    EXPECT_NE(dynamic_cast<CAudioParamRegistry*>(made), nullptr);
    delete made;
}

} // namespace
} // namespace brm::c_audio_param_registry_test
