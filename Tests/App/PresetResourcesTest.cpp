// The embedded factory bank and default routing presets: their structure as
// stored, what they set when applied to an instance, the routing test's
// verdicts, and that the build tool makes exactly these bytes from the
// authored texts every time (and refuses texts it cannot honour).
#include "ProductInstance.h"
#include "PresetBuild.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace preset_resources_test {
namespace {

using namespace brm;
using test::ProductInstance;
using test::text;

// Reads the embedded preset resources back through the library's own loaders, applies the presets
// to built instances, and compares values, names and sound with the tables here. Stored bytes
// travel through resourceBytes, inflate and a memory reader into a bank; applied values come back
// through the instance's collector. Two further tests run the build tool, one for equal bytes and
// one for its refusals. Each test begins with startProduct and ends with unloadLibrary, and the
// instances live in inner scopes so that they are gone before the unload.
constexpr uint32_t fourCc(const char* s) {
    // The first character goes into the lowest byte, so "abnk" becomes 0x6B6E6261. The uint8_t
    // casts keep a character above 127 from spreading its sign bit over the higher bytes.
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Gives back a copy of the resource, or an empty vector when the name is not found. Callers
// therefore check the size before they touch the first bytes.
std::vector<uint8_t> resourceBytes(const char* name) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!CResourceReader::findResource(CString(name), data, size))
        return {};
    return std::vector<uint8_t>(data, data + size);
}

// The raw record of a compressed block with the given identifier.
bool inflate(const std::vector<uint8_t>& bytes, const char* id, CBuffer& raw) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CError e = reader.readCompressedData(raw, fourCc(id));
    // The verdict is taken before the error is dropped, and callers see only this flag; the
    // error's text is not passed on.
    const bool ok = e == nullptr;
    e.drop();
    return ok;
}

// The order is the bank order, since the tests use the same index for the name and the preset.
// Indexes 4 and 5 are also picked out by number below, so a reordered bank needs those checks
// changed too.
const char* const kFactoryNames[13] = {"Default",
                                       "Tape Compression",
                                       "Deeper",
                                       "Spectral Expander",
                                       "Overcompression",
                                       "Mastering Compression",
                                       "Open Highs",
                                       "Depth",
                                       "Smooth Peak Control",
                                       "Lightness",
                                       "More Space",
                                       "Clubbing",
                                       "Flatter Bass"};

// Shares its index with the rows of expectedRouting and with the stored list. The entries from
// index 6 on are the ones that carry the two extra side-chain items.
const char* const kRoutingNames[9] = {"Default Stereo",    "2.1 Stereo",      "5.1 Surround",
                                      "Dual Mono",         "Mid-Side Stereo", "Mono To Stereo",
                                      "Stereo Side-Chain", "Mono Side-Chain", "Force Mono"};

TEST(PresetResourcesTest, TheFactoryBankHoldsThirteenPresetsOfEveryStoredParameter) {
    ASSERT_TRUE(test::startProduct());
    {
        const std::vector<uint8_t> bytes = resourceBytes("FactoryROM.cbf");
        // Guards the next line, which forms an iterator four bytes into the vector and would be
        // undefined on a shorter one.
        ASSERT_GT(bytes.size(), 12u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "abnk");
        CBuffer raw;
        ASSERT_TRUE(inflate(bytes, "abnk", raw));
        CAudioPresetBank bank;
        CMemoryReader reader(raw.data(), int32_t(raw.size()));
        ASSERT_EQ(bank.load(reader), nullptr);
        EXPECT_EQ(text(bank.name()), "Bank");
        ASSERT_EQ(bank.count(), 13);

        ProductInstance instance;
        ASSERT_TRUE(instance.build()) << instance.error;
        // The registry's four-character id is the prefix of each preset name, as in the id, a
        // colon and "Deeper".
        const std::string code = text(instance.registry->id());
        EXPECT_EQ(code.size(), 4u);
        // The registry stores these items; every preset holds exactly them.
        CAudioPreset live;
        // The expected keys come from the instance's live state instead of a written list. A newly
        // stored parameter thus shows up as a changed count of 27 and as a mismatch with the
        // embedded presets.
        ASSERT_TRUE(instance.storeLive(live));
        std::vector<std::string> keys;
        for (auto it = live.items().begin(); !it.atEnd(); it.next())
            keys.push_back(text(it->key));
        EXPECT_EQ(keys.size(), 27u);
        for (int32_t i = 0; i < 13; ++i) {
            SCOPED_TRACE(i);
            const CAudioPreset& preset = *bank.preset(i);
            EXPECT_EQ(text(preset.name()), code + ":" + kFactoryNames[i]);
            std::vector<std::string> items;
            for (auto it = preset.items().begin(); !it.atEnd(); it.next())
                items.push_back(text(it->key));
            // Comparing vectors checks the order of the keys as well as their presence, so both
            // presets must iterate in the same order.
            EXPECT_EQ(items, keys);
        }
        // The master registry loaded it as its factory bank, and the session
        // starts with copies of it.
        ASSERT_EQ(instance.registry->factoryBank()->count(), 13);
        EXPECT_EQ(instance.registry->sessionBank()->count(), 13);
        // One name from the middle of the session bank shows that the copies keep the factory
        // order; index 4 is Overcompression.
        EXPECT_EQ(text(instance.registry->sessionBank()->preset(4)->name()), code + ":Overcompression");
    }
    unloadLibrary();
}

// Reads one number of a parameter's storage. The index counts single components, not elements:
// with two components per element, index 1 is the second component of the first element.
double value(CAudioParamCollector* collector, const char* name, int32_t group, int32_t index) {
    CAudioParam* p = collector->acquireParam(CString(name));
    const CAudioParamStorage& s = p->storage();
    // A missing group or component gives NaN, which fails both EXPECT_EQ and EXPECT_NEAR, so a
    // preset that stored too little cannot pass by accident and nothing is read past the values.
    if (group >= s.groupCount() || index >= s.elementCount(group) * s.elementSize())
        return NAN;
    return s.groupValues(group)[index];
}

TEST(PresetResourcesTest, EveryFactoryPresetAppliesAndSetsWhatItsNameSays) {
    ASSERT_TRUE(test::startProduct());
    {
        ProductInstance instance;
        ASSERT_TRUE(instance.build()) << instance.error;
        CAudioParamRegistry* registry = instance.registry;
        const CAudioPresetBank& bank = *registry->factoryBank();
        ASSERT_EQ(bank.count(), 13);
        // The presets are applied one after another to the same instance, so each has to replace
        // what the one before it left behind.
        for (int32_t i = 0; i < 13; ++i) {
            CMemoryWriteBuffer buffer;
            // activatePreset takes a reader, so the preset is saved to a buffer first and applied
            // from that record.
            ASSERT_EQ(bank.preset(i)->save(buffer), nullptr);
            CBuffer raw;
            buffer.getData(raw, false);
            CMemoryReader reader(raw.data(), int32_t(raw.size()));
            CError e = registry->activatePreset(reader, 0, 0xFFFFFFFFu);
            // Comparing the joined text with an empty string, not the error with null, puts the
            // messages into the failure output. The error is dropped only after that.
            EXPECT_EQ(test::joined(e), "") << kFactoryNames[i];
            e.drop();
            if (i == 4) {
                // Overcompression: 12:1 (slope 1/12) with the full 30 dB
                // range in every group, as its name says.
                for (int32_t g = 0; g < 4; ++g) {
                    EXPECT_NEAR(value(instance.collector, "plugin.modMain.modMorvelance.env-ratio", g, 1), 1.0 / 12.0,
                                1e-12);
                    // The range is held as an amplitude factor, so 30 dB is 10^(30/20), about
                    // 31.62. The tolerance is wider than for the slope because the number is
                    // larger.
                    EXPECT_NEAR(value(instance.collector, "plugin.modMain.modMorvelance.env-range", g, 1),
                                std::pow(10.0, 30.0 / 20.0), 1e-9);
                }
            }
            if (i == 5) { // Mastering Compression runs at 2x.
                EXPECT_EQ(value(instance.collector, "plugin.modMain.oversampling", 0, 0), 2.0);
            }
        }
    }
    unloadLibrary();
}

// Routing presets as the routing registry finds them applied: in-routing,
// grouping, out-routing, ms-pairs, show-all-channels, group names, input
// channel names (elements from 0).
struct Routing {
    // The rows of expectedRouting fill this by position, so the member order must match them. The
    // numbers are doubles because parameter storage hands out doubles, which lets them be compared
    // without conversion.
    std::vector<double> in, grouping, out, ms;
    double showAll;
    std::vector<std::string> groups, channels;
};

// Appends IN names for both ends of the range: {"L", "R"} with 3 and 16 gives L, R, IN3 up to
// IN16, sixteen names in all. The list is taken by value, so the caller's copy stays as it was.
std::vector<std::string> inNames(std::vector<std::string> first, int from, int to) {
    for (int k = from; k <= to; ++k)
        first.push_back("IN" + std::to_string(k));
    return first;
}

// The group names of the set-ups that do not name their groups.
const std::vector<std::string> kNumbered = {"1", "2", "3", "4", "5", "6", "7", "8"};

// One row per set-up, in the order of kRoutingNames. Grouping entries fit as indexes from 0 into
// the group names: in the 5.1 row, slots 0 and 1 hold 0 (Front), slot 2 holds 1 (Cntr), slot 3
// holds 2 (LFE), and slots 4 and 5 hold 3 (Side).
std::vector<Routing> expectedRouting() {
    // Parentheses make eight zeros; braces would make a vector of the two numbers 8 and 0.
    const std::vector<double> zeros(8, 0.0);
    const std::vector<double> pairs = {0, 0, 1, 1, 2, 2, 3, 3};
    return {
        {{1, 2, 0, 0, 0, 0, 0, 0}, pairs, {1, 2, 0, 0, 0, 0, 0, 0}, zeros, 0, kNumbered, inNames({"L", "R"}, 3, 16)},
        {{1, 2, 3, 0, 0, 0, 0, 0},
         {0, 0, 1, 1, 1, 1, 1, 1},
         {1, 2, 0, 0, 0, 0, 0, 0},
         zeros,
         0,
         {"Front", "LFE", "3", "4", "5", "6", "7", "8"},
         inNames({"L", "R", "C"}, 4, 16)},
        {{1, 2, 3, 4, 5, 6, 0, 0},
         {0, 0, 1, 2, 3, 3, 3, 3},
         {1, 2, 3, 4, 5, 6, 0, 0},
         zeros,
         0,
         {"Front", "Cntr", "LFE", "Side", "5", "6", "7", "8"},
         {"L", "R", "C", "Lfe", "Ls", "Rs"}},
        {{1, 2, 0, 0, 0, 0, 0, 0},
         {0, 1, 1, 1, 1, 1, 1, 1},
         {1, 2, 0, 0, 0, 0, 0, 0},
         zeros,
         1,
         {"Left", "Right", "3", "4", "5", "6", "7", "8"},
         inNames({"L", "R"}, 3, 16)},
        {{1, 2, 0, 0, 0, 0, 0, 0},
         {0, 1, 1, 1, 1, 1, 1, 1},
         {1, 2, 0, 0, 0, 0, 0, 0},
         {1, 1, 0, 0, 0, 0, 0, 0},
         1,
         {"Mid", "Side", "3", "4", "5", "6", "7", "8"},
         inNames({"L", "R"}, 3, 16)},
        {{1, 0, 0, 0, 0, 0, 0, 0}, pairs, {1, 1, 0, 0, 0, 0, 0, 0}, zeros, 0, kNumbered, inNames({"L", "R"}, 3, 16)},
        {{1, 2, 3, 4, 0, 0, 0, 0},
         pairs,
         {1, 2, 0, 0, 0, 0, 0, 0},
         zeros,
         0,
         kNumbered,
         inNames({"L", "R", "scL", "scR"}, 5, 8)},
        {{1, 2, 0, 0, 0, 0, 0, 0}, pairs, {1, 0, 0, 0, 0, 0, 0, 0}, zeros, 0, kNumbered, inNames({"L", "scL"}, 3, 8)},
        {{1, 0, 0, 0, 0, 0, 0, 0}, pairs, {1, 0, 0, 0, 0, 0, 0, 0}, zeros, 0, kNumbered, inNames({"L", "R"}, 3, 16)},
    };
}

// Reads the first group of an io-params parameter as one number per element. The count is not
// multiplied by the element size, so this fits parameters with a single component. With no group
// the result is empty, which fails against the eight-entry rows.
std::vector<double> values(CAudioParamCollector* collector, const std::string& name) {
    CAudioParam* p = collector->acquireParam(CString(("plugin.modMain.io-params." + name).c_str()));
    const CAudioParamStorage& s = p->storage();
    if (s.groupCount() < 1)
        return {};
    return std::vector<double>(s.groupValues(0), s.groupValues(0) + s.elementCount(0));
}

std::vector<std::string> texts(CAudioParamCollector* collector, const std::string& name) {
    CAudioParam* p = collector->acquireParam(CString(("plugin.modMain.io-params." + name).c_str()));
    std::vector<std::string> out;
    // The length comes from the parameter, so the comparison also checks how many names a preset
    // leaves. The 5.1 row expects six channel names where the set-up before it left sixteen, so
    // applying must shorten the list, and Dual Mono after it must lengthen it again.
    const int32_t n = p->storage().elementCount(0);
    for (int32_t e = 0; e < n; ++e)
        out.push_back(text(p->getStringValue(0, e)));
    return out;
}

// The stored values of a "sidechain" item (name, then one stored group).
std::vector<double> storedValues(const CBuffer& item) {
    CMemoryReader reader(item.data(), int32_t(item.size()));
    CString name;
    // The name comes first in the item, so it must be read to bring the reader to the stored
    // group. EXPECT is used because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(reader.readString(name), nullptr);
    CAudioParamStorage storage;
    // The storage gets its format before load fills it from the reader.
    storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
    EXPECT_EQ(storage.load(reader), nullptr);
    if (storage.groupCount() < 1)
        return {};
    return std::vector<double>(storage.groupValues(0), storage.groupValues(0) + storage.elementCount(0));
}

TEST(PresetResourcesTest, TheRoutingPresetsHoldTheNineSetUps) {
    ASSERT_TRUE(test::startProduct());
    {
        const std::vector<uint8_t> bytes = resourceBytes("AppDataGlobal_routing-presets");
        ASSERT_GT(bytes.size(), 12u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "alst");
        CBuffer raw;
        ASSERT_TRUE(inflate(bytes, "alst", raw));
        // A list: the u32 1, then a bank with an empty name.
        ASSERT_GE(raw.size(), 8u);
        EXPECT_EQ(raw.data()[0] | raw.data()[1] << 8 | raw.data()[2] << 16 | raw.data()[3] << 24, 1);
        CAudioPresetBank* list = nullptr;
        CError e = CAudioParamRegistry::readPresetList(raw, list);
        ASSERT_EQ(e, nullptr) << test::joined(e);
        ASSERT_NE(list, nullptr);
        // The list arrives as a raw pointer; holding it here frees the bank at the end of the
        // block, before the unload, even when a later ASSERT leaves the test early.
        std::unique_ptr<CAudioPresetBank> bank(list);
        EXPECT_EQ(text(bank->name()), "");
        ASSERT_EQ(bank->count(), 9);

        ProductInstance instance;
        ASSERT_TRUE(instance.build()) << instance.error;
        CAudioParamRegistry* routing = nullptr;
        // The routing presets go to their own registry, found by path from the root, and not to
        // the master registry that holds the factory bank.
        ASSERT_EQ(instance.root->findObjectChecked(routing, CString("plugin.param-registry-io")), nullptr);
        const std::vector<Routing> expected = expectedRouting();
        for (int32_t i = 0; i < 9; ++i) {
            SCOPED_TRACE(kRoutingNames[i]);
            const CAudioPreset& preset = *bank->preset(i);
            EXPECT_EQ(text(preset.name()), std::string("BRIO:") + kRoutingNames[i]);
            // Seven items match the seven fields of Routing. The last three set-ups add
            // "sidechain" and "sidechain-mute", which are checked further down.
            EXPECT_EQ(preset.items().count(), i >= 6 ? 9 : 7);

            CMemoryWriteBuffer buffer;
            ASSERT_EQ(preset.save(buffer), nullptr);
            CBuffer record;
            buffer.getData(record, false);
            CMemoryReader reader(record.data(), int32_t(record.size()));
            // All nine set-ups go through the same instance in turn, so the checks below also
            // catch a value left over from the previous one.
            CError applied = routing->activatePreset(reader, 0, 0xFFFFFFFFu);
            ASSERT_EQ(applied, nullptr) << test::joined(applied);
            const Routing& r = expected[size_t(i)];
            EXPECT_EQ(values(instance.collector, "in-routing"), r.in);
            EXPECT_EQ(values(instance.collector, "grouping"), r.grouping);
            EXPECT_EQ(values(instance.collector, "out-routing"), r.out);
            EXPECT_EQ(values(instance.collector, "ms-pairs"), r.ms);
            EXPECT_EQ(values(instance.collector, "show-all-channels"), std::vector<double>{r.showAll});
            EXPECT_EQ(texts(instance.collector, "group-names"), r.groups);
            EXPECT_EQ(texts(instance.collector, "in-channel-names"), r.channels);
        }
        // Rows for presets 6 to 8, hence the i - 6 below. Counted from 0, the leading 2 and 3 of
        // the first row are the places of scL and scR in that preset's channel names, and the
        // leading 1s of the second row are the place of scL. The Force Mono row maps each slot to
        // itself.
        const std::vector<std::vector<double>> sidechain = {
            {2, 3, 2, 3, 4, 5, 6, 7}, {1, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};
        // The ones sit at the places of the side-chain channels: 2 and 3 for the stereo set-up, 1
        // for the mono one, none for Force Mono.
        const std::vector<std::vector<double>> mute = {
            {0, 0, 1, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
        for (int32_t i = 6; i < 9; ++i) {
            // These two items are read from the stored preset itself, not from the instance after
            // applying it.
            const CBuffer* sc = bank->preset(i)->findItem(CString("sidechain"));
            const CBuffer* m = bank->preset(i)->findItem(CString("sidechain-mute"));
            ASSERT_NE(sc, nullptr);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(storedValues(*sc), sidechain[size_t(i - 6)]) << kRoutingNames[i];
            EXPECT_EQ(storedValues(*m), mute[size_t(i - 6)]) << kRoutingNames[i];
        }

        // Without the mid/side and side-chain permissions the routing test
        // refuses exactly the three set-ups that need them.
        std::vector<std::string> refused;
        for (int32_t i = 0; i < 9; ++i) {
            if (!CAudioParamRegistry::isRoutingPresetAllowed(*bank->preset(i), false, false))
                refused.push_back(kRoutingNames[i]);
            // With both permissions every set-up passes, which ties the refusals to the two flags.
            // Force Mono also carries side-chain items yet is not among the refused, so having the
            // items is not enough for a refusal.
            EXPECT_TRUE(CAudioParamRegistry::isRoutingPresetAllowed(*bank->preset(i), true, true));
        }
        EXPECT_EQ(refused, (std::vector<std::string>{"Mid-Side Stereo", "Stereo Side-Chain", "Mono Side-Chain"}));
    }
    unloadLibrary();
}

// Binary mode hands the text over without newline translation. A file that cannot be opened gives
// an empty string, which cannot yield the 13 and 9 presets the caller asserts.
std::string readText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PresetResourcesTest, TheToolMakesTheEmbeddedBytesEveryTime) {
    ASSERT_TRUE(test::startProduct());
    {
        std::vector<presetbuild::PresetSource> factory, routing;
        std::string error;
        ASSERT_TRUE(presetbuild::parsePresets(readText(BRM_FACTORY_PRESETS), "factory", factory, error)) << error;
        ASSERT_TRUE(presetbuild::parsePresets(readText(BRM_ROUTING_PRESETS), "routing", routing, error)) << error;
        ASSERT_EQ(factory.size(), 13u);
        ASSERT_EQ(routing.size(), 9u);
        // Each run builds a new instance from the same parsed texts. Since both runs must equal
        // the embedded bytes, they must equal each other as well; the run number in the message
        // tells whether the first or only the repeat went wrong.
        for (int run = 0; run < 2; ++run) {
            presetbuild::Instance instance;
            ASSERT_TRUE(instance.build(error)) << error;
            std::vector<uint8_t> bank, lists;
            ASSERT_TRUE(presetbuild::buildFactoryBank(instance, factory, bank, error)) << error;
            ASSERT_TRUE(presetbuild::buildRoutingPresets(instance, routing, lists, error)) << error;
            EXPECT_EQ(bank, resourceBytes("FactoryROM.cbf")) << run;
            EXPECT_EQ(lists, resourceBytes("AppDataGlobal_routing-presets")) << run;
        }
    }
    unloadLibrary();
}

TEST(PresetResourcesTest, TheToolRefusesWhatItCannotHonour) {
    // The error is a fragment searched for in the message, so the wording around it may change
    // without breaking a case.
    struct Case {
        const char* text;
        const char* error;
    };
    // Texts of the master registry; each fails with the part of its message.
    const Case cases[] = {
        {"key = 1\n", "a value before the first preset"},
        {"[A]\n[A]\n", "given twice"},
        {"[A:B]\n", "holds no ':'"},
        {"[A]\nnonsense\n", "expected [Name] or key = value"},
        {"[A]\noversampling = 1\noversampling = 2\n", "set twice"},
        {"[A]\nno-such-param = 1\n", "no such parameter"},
        {"[A]\nhost-offline = 1\n", "not storable"},
        {"[A]\noversampling = x\n", "does not convert"},
        {"[A]\noversampling = 7\n", "outside the parameter's range"},
        {"[A]\nmodMorvelance.env-threshold = 20 -60, 20000 -20\n", "outside the parameter's range"},
        {"[A]\nmodMorvelance.env-threshold = 20, 20000 -20\n", "components"},
        {"[A]\nio-params.in-routing = 1;2\n", "single-group"},
    };
    ASSERT_TRUE(test::startProduct());
    {
        // One instance serves all the cases, so a refused text must not keep the next one from
        // getting its own message.
        presetbuild::Instance instance;
        std::string error;
        ASSERT_TRUE(instance.build(error)) << error;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            std::vector<presetbuild::PresetSource> presets;
            // Cleared so that the message of the previous case cannot satisfy the search below.
            error.clear();
            std::vector<uint8_t> bytes;
            // A text may be refused by the parser or, once parsed, by the bank builder. Both
            // report through the same string, so a case does not say which stage has to catch it.
            if (presetbuild::parsePresets(c.text, "t", presets, error)) {
                EXPECT_FALSE(presetbuild::buildFactoryBank(instance, presets, bytes, error));
            }
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // A refusal must leave no partly built bank behind.
            EXPECT_TRUE(bytes.empty());
        }
    }
    unloadLibrary();
}

} // namespace

namespace {

// Noise with a falling spectrum (a one-pole low-pass over white noise) plus a
// low tone: energy in every band, more at the bottom, as in music.
std::vector<double> programme(size_t n, uint32_t seed) {
    std::vector<double> white = test::noise(n, seed);
    std::vector<double> x(n);
    double lp = 0.0;
    for (size_t k = 0; k < n; ++k) {
        // Each step moves a fifth of the way to the input: from 0, a constant input of 1 gives
        // 0.2, 0.36, 0.488. Fast changes are smoothed away while slow ones pass.
        lp += (white[k] - lp) * 0.2;
        // The white part keeps some energy in the high bands, and the 80 Hz tone, one cycle per
        // 551.25 samples at 44100 Hz, adds to the low end. The tone does not depend on the seed,
        // so it is the same in both channels.
        x[k] = 0.35 * white[k] * 0.5 + 0.6 * lp + 0.3 * std::sin(2.0 * 3.141592653589793 * 80.0 * double(k) / 44100.0);
    }
    return x;
}

} // namespace

TEST(PresetResourcesTest, EveryFactoryPresetSoundsDifferent) {
    ASSERT_TRUE(test::startProduct());
    // A quarter of a second at 44100 Hz. All presets get the same two channels, so differences in
    // the output come from the presets.
    const size_t n = 11025;
    const std::vector<double> left = programme(n, 7), right = programme(n, 8);
    std::vector<std::vector<double>> outputs;
    for (int32_t i = 0; i < 13; ++i) {
        // A new instance for each preset keeps processing state from one preset out of the next
        // one's output.
        ProductInstance instance;
        ASSERT_TRUE(instance.build()) << instance.error;
        instance.registry->setCurrentProgram(i, nullptr);
        for (size_t at = 0; at < n; at += 512) {
            // The last block is shorter: 21 blocks of 512 cover 10752 samples and the remaining
            // 273 make the 22nd.
            const size_t end = std::min(n, at + 512);
            instance.runBlock(std::vector<double>(left.begin() + long(at), left.begin() + long(end)),
                              std::vector<double>(right.begin() + long(at), right.begin() + long(end)));
        }
        ASSERT_EQ(instance.recorded.size(), 2u) << kFactoryNames[i];
        std::vector<double> out = instance.recorded[0];
        // The right channel is appended to the left, so one vector per preset is enough for the
        // comparison and a difference in either channel counts.
        out.insert(out.end(), instance.recorded[1].begin(), instance.recorded[1].end());
        // A NaN or infinity is caught here with the name of its preset, before it would spoil
        // every pair that preset belongs to.
        for (double s : out)
            ASSERT_TRUE(std::isfinite(s)) << kFactoryNames[i];
        outputs.push_back(std::move(out));
    }
    // Pairwise: the difference of two presets' outputs over the second half
    // is at least -30 dB relative to the louder of the two (the closest
    // pair differs by about -21 dB).
    auto energy = [](const std::vector<double>& v, size_t from) {
        double e = 0.0;
        for (size_t k = from; k < v.size(); ++k)
            e += v[k] * v[k];
        return e;
    };
    for (size_t a = 0; a < outputs.size(); ++a) {
        // Stopping below a takes each pair once and never compares a preset with itself: 78 pairs
        // for 13 presets.
        for (size_t b = 0; b < a; ++b) {
            if (outputs[a].size() != outputs[b].size()) // a different latency is different enough
                continue;
            std::vector<double> diff(outputs[a].size());
            for (size_t k = 0; k < diff.size(); ++k)
                diff[k] = outputs[a][k] - outputs[b][k];
            const size_t from = diff.size() / 4;
            // Dividing by the larger energy makes the result independent of the order of the pair.
            const double ratio = energy(diff, from) / std::max(energy(outputs[a], from), energy(outputs[b], from));
            // These are energies, so the factor is 10 and not 20: -30 dB means the difference
            // holds a thousandth of the louder output's energy.
            EXPECT_GT(10.0 * std::log10(ratio), -30.0) << kFactoryNames[a] << " / " << kFactoryNames[b];
        }
    }
    unloadLibrary();
}
} // namespace preset_resources_test
