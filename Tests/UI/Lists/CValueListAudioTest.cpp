// The audio value list: set-up failures, the modes that read the interface
// client's counts, scales and enumerations, readiness, the routing labels of
// every label mode as one table, and the bounds on untrusted values. The
// parameters live on a test audio side reached through the message link; a
// converter gives each element a name from a table.
#include "UI/Lists/CValueListAudio.h"

#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "UI/Params/CParamBridge.h"

#include "../UIParamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brm::c_value_list_audio_test {
namespace {

using namespace uiparamtest;
using Attrs = std::vector<std::pair<const char*, const char*>>;

/// Texts by parameter name: element value v (rounded) shows texts[v], an
/// index outside the table shows nothing. Parameters without a table show
/// "<value>@<mode>".
class NamesConverter : public test::LinearTestConverter {
public:
    // The function-local static outlives each fixture and is shared by every converter instance,
    // so tables set by one test would still be there for the next. SetUp clears the map and
    // defineParam fills it.
    static std::map<std::string, std::vector<std::string>>& texts() {
        static std::map<std::string, std::vector<std::string>> t;
        return t;
    }
    // The mode goes into the fallback text so that a test can tell which display mode the list
    // asked for: value 100 in mode 1 gives "100@1".
    CString plainToText(const CAudioParamInfo& info, int32_t, double value, const CAudioParamData&,
                        int32_t mode) const override {
        const auto it = texts().find(text(info.paramName()));
        if (it == texts().end())
            return CString((std::to_string(std::lround(value)) + "@" + std::to_string(mode)).c_str());
        // lround rounds halves away from zero. The sign is tested before the cast to size_t, since
        // a negative index would turn into a huge one.
        const long v = std::lround(value);
        return v >= 0 && v < long(it->second.size()) ? CString(it->second[size_t(v)].c_str()) : CString();
    }
};

/// A swatch list of two entries.
class TestSwatch : public CDynListColorSwatch {
public:
    // The entry's position is the colour index the tests use: index 0 gives "[C0]" and index 1
    // gives "[C1]".
    void fillItems(int32_t, CStringPtrArray& out) override {
        out.add(CString("[C0]"));
        out.add(CString("[C1]"));
    }
};

// A null entry is read as an empty text, so a list with a missing string shows up as a failed
// comparison and not as a crash.
Lines linesOf(const CStringPtrArray& a) {
    Lines out;
    for (int32_t i = 0; i < a.count(); ++i)
        out.push_back(a.at(i) ? text(*a.at(i)) : "");
    return out;
}

// Fixture for the list tests. Parameters are defined on the audio side, bridges expose them under
// "ui", and lists are built on top, so a test normally calls defineParam, then bridge, then list.
// Debug output goes to a collector for the whole life of the tree.
class AudioListTree : public UIParamTree {
protected:
    CDebugLogCollector log;
    CDebugLogSink* previousSink = nullptr;
    TestSelector* selector = nullptr;

    void SetUp() override {
        // The collector replaces the global sink before the base set-up runs, so that lines logged
        // while the tree is built are caught too. The old sink is kept for TearDown.
        previousSink = debugLogSink();
        setDebugLogSink(&log);
        UIParamTree::SetUp();
        NamesConverter::texts().clear();
        registerWithRecord("test:value-list", &CValueListAudio::create, &CValueListAudio::registerEvents);
        registerTag("test:names-cvt", &createObjectOf<NamesConverter>);
        registerTag("test:swatch", &createObjectOf<TestSwatch>);
        // The tags must be registered before this add, which creates the converter by its tag. The
        // name "names" completes the path that defineParam puts into its parameters.
        add(shared->resolvePath("audio.paramcvt"), "names", "test:names-cvt");
        selector = make<TestSelector>(ui, "test:group-selector", "sel");
        ASSERT_NE(selector, nullptr);
        // Drops what set-up logged, so that a later takeLogged returns lines of the test itself.
        takeLogged();
    }

    // The tree goes first, while the collector is still installed, so that lines logged during
    // destruction have a live target. The sink is then put back because the collector is a member
    // and dies with the fixture.
    void TearDown() override {
        UIParamTree::TearDown();
        setDebugLogSink(previousSink);
    }

    /// A float parameter "audio.<name>" of element size 1 shown through the
    /// names converter; one group unless `grouped`.
    void defineParam(const char* name, const char* defaults, const std::vector<std::string>& names = {},
                     bool grouped = false, const char* min = "-1000000000000", const char* max = "1000000000000") {
        // Without names no table is stored, and the converter falls back to "<value>@<mode>".
        // Tests leave the names out when they want to see the number and the mode.
        if (!names.empty())
            NamesConverter::texts()[name] = names;
        CAudioParamInfo info;
        info.setElementSize(1);
        info.setDataType(kParamFloat);
        // This path reaches the converter that SetUp added. It has to be in the list before
        // parseConverterNames runs on the next line.
        info.converterNames().add("shared::audio.paramcvt.names");
        ASSERT_EQ(takeLines(info.parseConverterNames()), Lines{});
        ASSERT_EQ(takeLines(info.convertMinMaxValues(min, max)), Lines{});
        ASSERT_EQ(takeLines(info.parseDefValues(defaults)), Lines{});
        info.setParamName(name);
        info.setSet(true);
        info.setSingleGroup(!grouped);
        // The parameter is published last, once its type, range, defaults and name are complete. A
        // failed ASSERT above returns from this helper alone; the calling test carries on.
        defined(("audio." + std::string(name)).c_str(), info);
    }

    /// A notice of the audio side to every client.
    void notice(const char* name, const std::vector<uint32_t>& values) {
        // The message is the notice's name followed by its values as 32-bit unsigned integers, in
        // the order given.
        CMemoryWriteBuffer out;
        ASSERT_EQ(takeLines(out.writeString(CString(name))), Lines{});
        for (uint32_t v : values)
            ASSERT_EQ(takeLines(out.writeUInt32(v)), Lines{});
        CBuffer block;
        // The bytes are taken into the block before the chunks are freed. The block is then
        // released by hand after sending.
        out.getData(block, false);
        out.freeChunks();
        // dynamic_cast gives null both for a path that resolves to nothing and for an object of
        // another type, so the single check below covers both.
        auto* connector =
            dynamic_cast<CAudioInterfaceBaseConnector*>(pluginRoot->resolvePath("interface-base-connector"));
        ASSERT_NE(connector, nullptr);
        connector->sendBaseData(CAudioInterfaceBase::kAllClients, block);
        block.release();
        // Pumping here lets callers read the lists straight after a notice, without a step of
        // their own.
        pump();
    }

    // The tag tells the list which class to create for its role parameters. The attributes hold
    // bare char pointers, so the strings behind them must live until this call returns. Tests that
    // expect a failure pass `error` to receive its lines.
    CValueListAudio* list(const char* name, Attrs attributes, Lines* error = nullptr) {
        attributes.push_back({"ui-param-tag", "test:ui-param"});
        return make<CValueListAudio>(ui, "test:value-list", name, attributes, error);
    }

    // Reading also clears the collector, so two calls in a row return the same line at most once.
    Lines takeLogged() {
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i)
            out.push_back(text(log.line(i)));
        log.clear();
        return out;
    }

    /// Writes plain values into elements 0.. of a role parameter of `l`.
    void write(CValueListAudio* l, CValueListAudio::Role role, const std::vector<double>& values) {
        // The value is written through the role of one list but lands in the parameter behind its
        // bridge. Other lists bound to the same bridge therefore see it as well, which the routing
        // test relies on.
        CUIParam* p = l->roleParam(role);
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < values.size(); ++i) {
            // The plain value is the first of the four doubles; the others stay zero.
            const double record[4] = {values[i], 0.0, 0.0, 0.0};
            p->setPlainValue(int32_t(i), record, -1);
        }
        pump();
    }
};

TEST_F(AudioListTree, SetUpFailuresNameTheirCause) {
    struct Case {
        Attrs attributes;
        const char* message;
    };
    // The rows cover a missing mode, a near miss of "audio-groups", a wrong capital, and a valid
    // mode whose label mode is missing or misspelt. The message ends with the rejected text, which
    // is empty when the attribute was absent.
    const Case cases[] = {
        {{}, "Invalid value list mode specified: "},
        {{{"mode", "audio-group"}}, "Invalid value list mode specified: audio-group"},
        {{{"mode", "Manual"}}, "Invalid value list mode specified: Manual"},
        {{{"mode", "audio-routing-labels"}}, "Invalid routing label mode specified: "},
        {{{"mode", "audio-routing-labels"}, {"routing-label-mode", "fulll"}},
         "Invalid routing label mode specified: fulll"},
    };
    int n = 0;
    for (const Case& c : cases) {
        Lines error;
        // The counter gives each attempt its own object name, so that one attempt can't clash with
        // another under the same parent.
        list(("bad" + std::to_string(n++)).c_str(), c.attributes, &error);
        ASSERT_FALSE(error.empty());
        EXPECT_EQ(error[0], c.message);
        // rfind with position 0 can match at the start only, which makes this a prefix test. The
        // number after the bracket is left open.
        EXPECT_EQ(error[1].rfind("Sources/UI/CValueListAudio( ", 0), 0u) << error[1];
    }
}

TEST_F(AudioListTree, ClientModesFailWithoutAnInterfaceClient) {
    // A second editor whose "ui" has no interface client.
    CObject* other = new CObject();
    // This tree stands apart from the fixture's, with its own root and notify server, so a lookup
    // from its "ui" can't reach the fixture's interface client.
    other->setUpRoot();
    other->setNotifyServer(new CNotifyServer());
    CObject* otherUi = test::addLinkChild(other, "ui", "test:event-recorder");
    struct Case {
        const char* mode;
        bool fails;
    };
    // The modes marked true are those that need a count from the client. The others must not give
    // this message, though they may fail for another reason.
    const Case cases[] = {{"audio-groups", true},   {"audio-channels", true},       {"audio-ins", true},
                          {"audio-outs", true},     {"audio-routing-labels", true}, {"audio-curgroup", false},
                          {"audio-min-max", false}, {"audio-enum-value", false},    {"audio-param-values", false},
                          {"manual", false}};
    for (const Case& c : cases) {
        Lines error;
        // The mode doubles as the object name. "routing-label-mode" is passed to every mode so
        // that the label mode gets past its attribute check and reaches the client lookup.
        make<CValueListAudio>(otherUi, "test:value-list", c.mode,
                              {{"mode", c.mode}, {"routing-label-mode", "full"}, {"ui-param-tag", "test:ui-param"}},
                              &error);
        // (The modes that need no client may still miss their bridges here.)
        const bool noClient = !error.empty() && error[0] == "Unable to locate interface client.";
        EXPECT_EQ(noClient, c.fails) << c.mode << " " << ::testing::PrintToString(error);
    }
    // The fixture knows nothing of this tree, so the test releases it itself, together with the
    // lists created in it.
    CObject::releaseTree(other);
    takeLogged();
}

TEST_F(AudioListTree, CountModesFollowTheClient) {
    // The blank third name is deliberate: it shows what the list prints for a group that exists
    // but has no name.
    defineParam("gnames", "0,1,2", {"Main", "Side", ""});
    defineParam("innames", "0,1,2,3", {"L", "R", "", "SC"});
    // The lists below get no "bridge" attribute. They find their name parameters under these fixed
    // bridge names, so the names must match exactly.
    bridge("group-names-bridge", "audio.gnames");
    bridge("in-channel-names-bridge", "audio.innames");
    notice("update-internal-channel-count", {4});
    // The values are inputs, outputs, and how many of the last inputs are shown in brackets. With
    // 4, 2 and 2, inputs 0 and 1 print plainly and inputs 2 and 3 in brackets.
    notice("update-io-channel-counts", {4, 2, 2});
    notice("update-group-count", {3});

    CValueListAudio* channels = list("channels", {{"mode", "audio-channels"}});
    CValueListAudio* outs = list("outs", {{"mode", "audio-outs"}});
    CValueListAudio* ins = list("ins", {{"mode", "audio-ins"}});
    CValueListAudio* groups = list("groups", {{"mode", "audio-groups"}});
    CValueListAudio* cur = list("cur", {{"mode", "audio-curgroup"}, {"group-selector", "ui.missing"}});
    EXPECT_EQ(linesOf(channels->values()), (Lines{"A", "B", "C", "D"}));
    EXPECT_EQ(linesOf(outs->values()), (Lines{"OUT1", "OUT2"}));
    // Input 2 has an empty name and so becomes "?", and the brackets are put around that: "(?)".
    EXPECT_EQ(linesOf(ins->values()), (Lines{"L", "R", "(?)", "(SC)"}));
    EXPECT_EQ(linesOf(groups->values()), (Lines{"Main", "Side", "?"}));
    // No selector at linking: no group until a "group-change".
    EXPECT_EQ(cur->currentGroup(), -1);
    // Group -1 has no name, but the list still holds one entry, the placeholder.
    EXPECT_EQ(linesOf(cur->values()), (Lines{"?"}));
    EXPECT_NE(takeLogged(), Lines{}); // the missing selector was reported

    // New counts rebuild the lists that listen to them.
    notice("update-internal-channel-count", {2});
    // One input, three outputs and no bracketed inputs: the input list shrinks while the output
    // list grows, so both directions are covered by one notice.
    notice("update-io-channel-counts", {1, 3, 0});
    notice("update-group-count", {1});
    EXPECT_EQ(linesOf(channels->values()), (Lines{"A", "B"}));
    EXPECT_EQ(linesOf(outs->values()), (Lines{"OUT1", "OUT2", "OUT3"}));
    EXPECT_EQ(linesOf(ins->values()), (Lines{"L"}));
    EXPECT_EQ(linesOf(groups->values()), (Lines{"Main"}));

    // Counts from the audio side are capped before any loop.
    notice("update-group-count", {0xFFFFFFFFu});
    // 0xFFFFFFFF would be -1 as a signed 32-bit number, so the test also shows that the large
    // count ends at the upper cap and not at an empty list.
    EXPECT_EQ(groups->values().count(), int32_t(CValueListAudio::kMaxClientCount));

    // The current group follows the selector; an index that is no number,
    // or none, means no group.
    CValueListAudio* linked = list("linked", {{"mode", "audio-curgroup"}, {"group-selector", "ui.sel"}});
    // The selector starts at group 0, so the list has its name as soon as it is linked, without a
    // "group-change".
    EXPECT_EQ(linesOf(linked->values()), (Lines{"Main"}));
    selector->select(1);
    EXPECT_EQ(linesOf(linked->values()), (Lines{"Side"}));
    selector->select(7);
    // Group 7 lies past the three names defined above and gets the placeholder.
    EXPECT_EQ(linesOf(linked->values()), (Lines{"?"}));
    // The event is run on the list directly, without the selector, so that its parsing of raw
    // index text is tested.
    for (const char* index : {"x", "#2", "-1", "0x1"}) {
        CAttrList args;
        args.setText("index", index);
        EXPECT_EQ(takeLines(linked->runEvent("group-change", &args)), Lines{});
        // "#2" is read as 2 and "0x1" as hexadecimal 1, while "x" and "-1" both end as -1, no
        // group.
        const int32_t expected = std::string(index) == "#2" ? 2 : std::string(index) == "0x1" ? 1 : -1;
        EXPECT_EQ(linked->currentGroup(), expected) << index;
    }
}

TEST_F(AudioListTree, ScalesPrintTheFormatOrTheBridgeTexts) {
    struct Case {
        const char* format;
        const char* min;
        const char* max;
        const char* count;
        Lines expected;
    };
    // Values are spread evenly with both ends included: 10 to 30 in three steps gives 10, 20, 30.
    // A count of one takes the middle, (10 + 30) / 2 = 20, and zero or less gives an empty list.
    // Formats that don't fit a single double, such as "%s", "%n" or two conversions, and the
    // oversized width 999, leave the bare number. In printf a conversion that doesn't match its
    // argument is undefined behaviour.
    const Case cases[] = {
        {"%1.0f", "10", "30", "3", {"10", "20", "30"}},
        {"%1.0f", "10", "30", "1", {"20"}},
        {"%1.0f", "10", "30", "0", {}},
        {"%1.0f", "10", "30", "-4", {}},
        {"%.1f dB", "-1.5", "1.5", "2", {"-1.5 dB", "1.5 dB"}},
        {"%s", "0.25", "0.75", "2", {"0.25", "0.75"}},
        {"%n", "1", "2", "1", {"1.5"}},
        {"%d%f", "1", "2", "1", {"1.5"}},
        {"%999f", "1", "2", "1", {"1.5"}},
        {"", "1", "3", "3", {"1", "2", "3"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        CValueListAudio* l = list(("scale" + std::to_string(n++)).c_str(), {{"mode", "audio-min-max"},
                                                                            {"format", c.format},
                                                                            {"min-value", c.min},
                                                                            {"max-value", c.max},
                                                                            {"value-count", c.count}});
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(linesOf(l->values()), c.expected) << c.format << " " << c.count;
    }

    // A cut at 127 characters.
    const std::string longFormat = std::string(200, 'x') + "%f";
    // The 200 leading characters already pass the limit, so the number itself is cut off and its
    // value doesn't matter; no range is given for that reason.
    CValueListAudio* wide =
        list("wide", {{"mode", "audio-min-max"}, {"format", longFormat.c_str()}, {"value-count", "1"}});
    ASSERT_EQ(wide->values().count(), 1);
    EXPECT_EQ(wide->values().at(0)->length(), 127);

    // With a value parameter: its bridge's texts at 0, 0.5 and 1 in the mode
    // of "format-id", or its elements' texts.
    defineParam("scale", "0,1,2", {}, false, "0", "200");
    // The range 0 to 200 and the element values 0, 1, 2 are chosen to differ. The printed numbers
    // then show whether a list sampled the range (0, 100, 200) or read the elements (0, 1, 2).
    bridge("scale-bridge", "audio.scale");
    CValueListAudio* knob = list(
        "knob",
        {{"mode", "audio-min-max"}, {"bridge", "ui.scale-bridge"}, {"format-id", "knob-circle"}, {"value-count", "3"}});
    // Positions 0, 0.5 and 1 of the range give 0, 100 and 200. The suffix shows that "knob-circle"
    // asks the converter for mode 1; "normal" below gives mode 2.
    EXPECT_EQ(linesOf(knob->values()), (Lines{"0@1", "100@1", "200@1"}));
    CValueListAudio* normal =
        list("normal",
             {{"mode", "audio-min-max"}, {"bridge", "ui.scale-bridge"}, {"format-id", "normal"}, {"value-count", "2"}});
    EXPECT_EQ(linesOf(normal->values()), (Lines{"0@2", "200@2"}));
    CValueListAudio* elements =
        list("elements",
             {{"mode", "audio-min-max"}, {"bridge", "ui.scale-bridge"}, {"format-id", "none"}, {"value-count", "3"}});
    // A format id of -1 switches the list from sampling the range to reading the elements, in mode
    // 0.
    EXPECT_EQ(elements->formatId(), -1);
    EXPECT_EQ(linesOf(elements->values()), (Lines{"0@0", "1@0", "2@0"}));
    CValueListAudio* values = list("values", {{"mode", "audio-param-values"}, {"bridge", "ui.scale-bridge"}});
    EXPECT_EQ(linesOf(values->values()), (Lines{"0@1", "1@1", "2@1"}));

    // "value-count": the stored value does nothing, another rebuilds once.
    int changes = 0;
    // Recording starts after the list is built, so its first fill isn't counted.
    record(knob, "values-changed");
    EXPECT_EQ(takeLines(knob->setAttr("value-count", "3", true)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});
    EXPECT_EQ(takeLines(knob->setAttr("value-count", "2", true)), Lines{});
    for (const std::string& h : takeHeard())
        changes += h == "values-changed knob";
    // The other heard lines are ignored; exactly one "values-changed" means the new count didn't
    // cause a second rebuild.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(linesOf(knob->values()), (Lines{"0@1", "200@1"}));
}

TEST_F(AudioListTree, EnumerationsStopAtReserveOrTurnToNumbers) {
    // "Reserve" stands twice at the end, to show that hiding cuts the list at the first one.
    // Without "is-hide-reserve" both stay in.
    defineParam("names4", "0", {"Off", "On", "Reserve", "Reserve"}, false, "0", "3");
    // A "Reserve" at index 0 makes the list drop the names and that entry: indexes 1 and 2 appear
    // as "1" and "2", not as "x" and "y".
    defineParam("reserved", "0", {"Reserve", "x", "y"}, false, "0", "2");
    // Both limits, 0.1 and 0.4, round to 0, and the expected list is empty.
    defineParam("flat", "0", {"a"}, false, "0.1", "0.4");
    // The range spans more than eight million values. The list must stay empty here instead of
    // building an entry for each.
    defineParam("huge", "0", {"a"}, false, "0", "8388608");
    // Serves the index mode, where the entries are the texts of elements 0 to 2, so 5, 6 and 7
    // appear and not the numbers of the range 0 to 100.
    defineParam("idx", "5,6,7", {}, false, "0", "100");
    for (const char* b : {"names4", "reserved", "flat", "huge", "idx"})
        bridge((std::string(b) + "-bridge").c_str(), ("audio." + std::string(b)).c_str());
    struct Case {
        Attrs attributes;
        Lines expected;
    };
    // With a separator each entry carries its value after it, as in "1;1", but the empty entry
    // "---" stays bare. The last row has no bridge and gives an empty list, not a failed creation.
    const Case cases[] = {
        {{{"bridge", "ui.names4-bridge"}, {"is-hide-reserve", "true"}}, {"Off", "On"}},
        {{{"bridge", "ui.names4-bridge"}}, {"Off", "On", "Reserve", "Reserve"}},
        {{{"bridge", "ui.reserved-bridge"}}, {"1", "2"}},
        {{{"bridge", "ui.reserved-bridge"}, {"add-empty-value", "true"}}, {"---", "1", "2"}},
        {{{"bridge", "ui.reserved-bridge"}, {"add-empty-value", "true"}, {"separator-char", ";"}},
         {"---", "1;1", "2;2"}},
        {{{"bridge", "ui.flat-bridge"}}, {}},
        {{{"bridge", "ui.huge-bridge"}}, {}},
        {{{"bridge", "ui.idx-bridge"},
          {"is-enum-index-mode", "true"},
          {"enum-min-index", "0"},
          {"enum-max-index", "2"}},
         {"5@0", "6@0", "7@0"}},
        {{}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        Attrs attributes = c.attributes;
        attributes.push_back({"mode", "audio-enum-value"});
        CValueListAudio* l = list(("enum" + std::to_string(n)).c_str(), attributes);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(linesOf(l->values()), c.expected) << "case " << n;
        ++n;
    }
}

TEST_F(AudioListTree, AnInactiveRequiredRoleEmptiesTheList) {
    defineParam("gnames", "0,1", {"Main", "Side"});
    bridge("group-names-bridge", "audio.gnames");
    notice("update-group-count", {2});
    CValueListAudio* l = list("groups", {{"mode", "audio-groups"}, {"add-empty-value", "true"}});
    EXPECT_EQ(linesOf(l->values()), (Lines{"---", "Main", "Side"}));
    CUIParam* names = l->roleParam(CValueListAudio::kRoleGroupNames);
    ASSERT_NE(names, nullptr);
    // Element -1 makes the role parameter inactive. The list then empties completely, and even the
    // "---" entry goes; setting element 0 brings everything back without recreating the list.
    EXPECT_EQ(takeLines(names->setAttr("element", "-1", true)), Lines{});
    pump();
    EXPECT_FALSE(l->isReady());
    EXPECT_EQ(linesOf(l->values()), Lines{});
    EXPECT_EQ(takeLines(names->setAttr("element", "0", true)), Lines{});
    pump();
    EXPECT_TRUE(l->isReady());
    EXPECT_EQ(linesOf(l->values()), (Lines{"---", "Main", "Side"}));

    // A missing required role: the value list of a mode without its bridge.
    CValueListAudio* noBridge = list("nobridge", {{"mode", "audio-param-values"}});
    EXPECT_EQ(linesOf(noBridge->values()), Lines{});
}

// One table over the six label modes: each row sets the routing state, each
// column is a mode (nullopt: not checked).
TEST_F(AudioListTree, RoutingLabelsOfEveryMode) {
    defineParam("innames", "0,1,2,3", {"a", "b", "c", "d"});
    defineParam("gnames", "0,1", {"G1", "G2"});
    defineParam("grouping", "0,0,0,0");
    defineParam("routing", "0,0,0,0");
    defineParam("pairs", "0,0,0,0");
    // -1 means no side-chain source. Zero can't serve as the default, because it names channel A.
    defineParam("sc", "-1,-1,-1,-1");
    defineParam("mute", "0,0,0,0");
    bridge("in-channel-names-bridge", "audio.innames");
    bridge("group-names-bridge", "audio.gnames");
    bridge("grouping-bridge", "audio.grouping");
    bridge("in-routing-bridge", "audio.routing");
    bridge("ms-pairs-bridge", "audio.pairs");
    bridge("sidechain-bridge", "audio.sc");
    bridge("sidechain-mute-bridge", "audio.mute");
    notice("update-io-channel-counts", {4, 2, 0});

    // The order is fixed: position m here matches column expected[m] in the rows below.
    const char* modes[] = {"full",
                           "active-channels",
                           "active-channel-names",
                           "active-groups",
                           "active-groups-with-channels",
                           "active-group-per-channel"};
    std::vector<CValueListAudio*> lists;
    for (const char* m : modes)
        lists.push_back(
            list(m, {{"mode", "audio-routing-labels"}, {"routing-label-mode", m}, {"group-selector", "ui.sel"}}));
    for (CValueListAudio* l : lists)
        ASSERT_NE(l, nullptr);
    // The optional roles were made because their bridges exist.
    EXPECT_NE(lists[0]->roleParam(CValueListAudio::kRoleMsPairs), nullptr);
    EXPECT_NE(lists[0]->roleParam(CValueListAudio::kRoleChannelMute), nullptr);
    // The selector stands at group 0, which is why most rows show the channels of group 0 only,
    // unless all groups are asked for.
    EXPECT_EQ(lists[0]->currentGroup(), 0);
    EXPECT_EQ(lists[3]->currentGroup(), -1); // active-groups links no selector

    using Opt = std::optional<Lines>;
    // routing[i] is the channel that input i feeds, counted from 1, with 0 for none. The other
    // vectors are indexed by channel: grouping holds a group counted from 0, pairs a number shared
    // by two partners, sc a source channel or -1, and mute a non-zero value for muted. `inputs` is
    // the input count sent by the client.
    struct Row {
        const char* what;
        uint32_t inputs;
        std::vector<double> routing, grouping, pairs, sc, mute;
        bool showAll;
        Opt expected[6];
    };
    // In the first row inputs a and b feed A and c feeds B, hence "(a+b)" over A. Group 1 holds C
    // and D, which nothing feeds, so it appears under "active-groups" but not under
    // "active-groups-with-channels". Group entries end in the group number plus one. In the last
    // row the groups come out sorted and without repeats: -5 gives "?;-4", 0 gives "G1;1" and 1e9
    // gives "?;1000000001".
    const Row rows[] = {
        {"two inputs to A, one to B",
         4,
         {1, 1, 2, 0},
         {0, 0, 1, 1},
         {0, 0, 0, 0},
         {-1, -1, -1, -1},
         {0, 0, 0, 0},
         false,
         {Lines{"(a+b)[SUP]A[/SUP]", "c[SUP]B[/SUP]"}, Lines{"A", "B"}, Lines{"a", "b", "c"}, Lines{"G1;1", "G2;2"},
          Lines{"G1;1"}, Lines{"0", "0", "-1", "-1"}}},
        {"unfed and muted channels",
         4,
         {1, 2, 3, 0},
         {0, 0, 1, 1},
         {0, 0, 0, 0},
         {-1, -1, -1, -1},
         {0, 1, 0, 0},
         false,
         {Lines{"a[SUP]A[/SUP]"}, Lines{"A"}, Lines{"a"}, Lines{"G1;1", "G2;2"}, Lines{"G1;1", "G2;2"},
          Lines{"0", "-1", "-1", "-1"}}},
        {"a group with every channel muted",
         4,
         {1, 2, 3, 4},
         {0, 0, 1, 1},
         {0, 0, 0, 0},
         {-1, -1, -1, -1},
         {0, 0, 1, 1},
         false,
         {std::nullopt, std::nullopt, std::nullopt, Lines{"G1;1"}, Lines{"G1;1"}, Lines{"0", "0", "-1", "-1"}}},
        {"a mid/side pair",
         4,
         {1, 2, 3, 4},
         {0, 0, 0, 0},
         {0, 0, 2, 2},
         {-1, -1, -1, -1},
         {0, 0, 0, 0},
         false,
         {Lines{"a[SUP]A[/SUP]", "b[SUP]B[/SUP]", "m(c & d)[SUP]C[/SUP]", "s(c & d)[SUP]D[/SUP]"},
          Lines{"A", "B", "C", "D"}, Lines{"a", "b"}, Lines{"G1;1"}, Lines{"G1;1"}, Lines{"0", "0", "0", "0"}}},
        {"pairs of one and of three",
         4,
         {1, 2, 3, 4},
         {0, 0, 0, 0},
         {1, 2, 2, 2},
         {-1, -1, -1, -1},
         {0, 0, 0, 0},
         false,
         {Lines{"a[SUP]A[/SUP]", "b[SUP]B[/SUP]", "c[SUP]C[/SUP]", "d[SUP]D[/SUP]"}, std::nullopt,
          Lines{"a", "b", "c", "d"}, std::nullopt, std::nullopt, std::nullopt}},
        {"side-chains: unfed source, a source, itself",
         4,
         {1, 2, 3, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {3, 0, 2, -1},
         {0, 0, 0, 0},
         false,
         {Lines{"a[SUP]A[/SUP]", "b:sc(a)[SUP]B[/SUP]", "c[SUP]C[/SUP]"}, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, std::nullopt}},
        {"the current group only",
         4,
         {1, 1, 2, 3},
         {0, 1, 1, 1},
         {0, 0, 0, 0},
         {-1, -1, -1, -1},
         {0, 0, 0, 0},
         false,
         {Lines{"(a+b)[SUP]A[/SUP]"}, Lines{"A"}, Lines{"a", "b"}, Lines{"G1;1", "G2;2"}, Lines{"G1;1", "G2;2"},
          Lines{"0", "-1", "-1", "-1"}}},
        {"show all groups",
         4,
         {1, 1, 2, 3},
         {0, 1, 1, 1},
         {0, 0, 0, 0},
         {-1, -1, -1, -1},
         {0, 0, 0, 0},
         true,
         {Lines{"(a+b)[SUP]A[/SUP]", "c[SUP]B[/SUP]", "d[SUP]C[/SUP]"}, Lines{"A", "B", "C"}, Lines{"a", "b", "c", "d"},
          std::nullopt, std::nullopt, Lines{"0", "1", "1", "-1"}}},
        {"more inputs than routing elements",
         6,
         {1, 2, 3, 4},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {-1, -1, -1, -1},
         {0, 0, 0, 0},
         false,
         {std::nullopt, std::nullopt, Lines{"a", "b", "c", "d"}, std::nullopt, std::nullopt, std::nullopt}},
        {"more routing elements than inputs",
         2,
         {1, 2, 3, 4},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {-1, -1, -1, -1},
         {0, 0, 0, 0},
         false,
         {Lines{"a[SUP]A[/SUP]", "b[SUP]B[/SUP]"}, Lines{"A", "B"}, Lines{"a", "b"}, std::nullopt, std::nullopt,
          Lines{"0", "0", "-1", "-1"}}},
        {"values far out of range",
         4,
         {1e9, -5, 1, 0},
         {0, 1e9, 0, -5},
         {1e9, 0, 0, 0},
         {1e9, 0, 0, 0},
         {0, 0, 0, 0},
         false,
         {Lines{"c[SUP]A[/SUP]"}, Lines{"A"}, Lines{"c"}, Lines{"?;-4", "G1;1", "?;1000000001"}, Lines{"G1;1"},
          Lines{"0", "-1", "-1", "-1"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Parameter values stay from row to row, so each row writes the input count and all five
        // parameters and doesn't depend on the row before it.
        notice("update-io-channel-counts", {row.inputs, 2, 0});
        // Writing through the first list is enough, since the six lists share the bridges. The
        // loop below reads the result from all of them.
        write(lists[0], CValueListAudio::kRoleInRouting, row.routing);
        write(lists[0], CValueListAudio::kRoleGrouping, row.grouping);
        write(lists[0], CValueListAudio::kRoleMsPairs, row.pairs);
        write(lists[0], CValueListAudio::kRoleSidechain, row.sc);
        write(lists[0], CValueListAudio::kRoleChannelMute, row.mute);
        // This attribute belongs to each list and isn't shared like the parameters, so it has to
        // be set on all six.
        for (CValueListAudio* l : lists)
            EXPECT_EQ(takeLines(l->setAttr("routing-label-show-all-groups", row.showAll ? "true" : "false", true)),
                      Lines{});
        for (int m = 0; m < 6; ++m) {
            if (row.expected[m]) {
                EXPECT_EQ(linesOf(lists[size_t(m)]->values()), *row.expected[m]) << modes[m];
            }
        }
    }

    // Group entries: with "routing-label-disable-current" the selector is
    // linked and the selected group's entry is not available.
    write(lists[0], CValueListAudio::kRoleInRouting, {1, 2, 3, 4});
    // The last row left values far out of range. These writes restore two groups with fed, unmuted
    // channels before the menu is built.
    write(lists[0], CValueListAudio::kRoleGrouping, {0, 0, 1, 1});
    write(lists[0], CValueListAudio::kRoleMsPairs, {0, 0, 0, 0});
    write(lists[0], CValueListAudio::kRoleSidechain, {-1, -1, -1, -1});
    write(lists[0], CValueListAudio::kRoleChannelMute, {0, 0, 0, 0});
    CValueListAudio* menu = list("menu", {{"mode", "audio-routing-labels"},
                                          {"routing-label-mode", "active-groups"},
                                          {"routing-label-disable-current", "true"},
                                          {"group-selector", "ui.sel"},
                                          {"separator-char", ";"}});
    ASSERT_NE(menu, nullptr);
    // Group 0 is selected, so its entry gets the "[N/A]" mark, while its name and value stay
    // readable after it.
    EXPECT_EQ(linesOf(menu->values()), (Lines{"[N/A]G1;1", "G2;2"}));
    // The titles are the same entries without the separator and the value, and they keep the mark.
    EXPECT_EQ(linesOf(menu->titles()), (Lines{"[N/A]G1", "G2"}));
    selector->select(1);
    // The mark moves with the selection: group 0 becomes available again in the same step.
    EXPECT_EQ(linesOf(menu->values()), (Lines{"G1;1", "[N/A]G2;2"}));
    selector->select(0);
}

TEST_F(AudioListTree, GroupColoursPutASwatchBeforeTheName) {
    defineParam("innames", "0,1", {"a", "b"});
    defineParam("gnames", "0,1,2", {"G1", "G2", "G3"});
    defineParam("grouping", "0,1,2");
    defineParam("routing", "1,2");
    // This is a grouped parameter, with one value per group between the semicolons: colour 1 for
    // group 0, 99 for group 1 and 0 for group 2.
    defineParam("colors", "1;99;0", {}, true);
    bridge("in-channel-names-bridge", "audio.innames");
    bridge("group-names-bridge", "audio.gnames");
    bridge("grouping-bridge", "audio.grouping");
    bridge("in-routing-bridge", "audio.routing");
    bridge("colors-bridge", "audio.colors");
    add(ui, "swatch", "test:swatch");
    notice("update-io-channel-counts", {2, 2, 0});

    // The list is built before it has a colour parameter. The swatch alone must not change the
    // entries, which the first check confirms.
    CValueListAudio* l = list("groups", {{"mode", "audio-routing-labels"},
                                         {"routing-label-mode", "active-groups"},
                                         {"group-color-swatch", "ui.swatch"}});
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(linesOf(l->values()), (Lines{"G1;1", "G2;2", "G3;3"}));
    param(l, "ui-param-group-color", {{"bridge", "ui.colors-bridge"}});
    // The colour parameter was added after the list was filled, so the entries need this explicit
    // rebuild to pick it up.
    EXPECT_EQ(takeLines(l->runEventNoArgs("update-values")), Lines{});
    // Group 1's index 99 names no swatch.
    EXPECT_EQ(linesOf(l->values()), (Lines{"[C1] G1;1", "G2;2", "[C0] G3;3"}));

    // A swatch attribute that names nothing fails the rebuild.
    EXPECT_EQ(takeLines(l->setAttr("group-color-swatch", "ui.nothing", true)), Lines{});
    // Setting the bad path succeeds by itself. The swatch is looked up during the rebuild, so the
    // error comes from this event.
    const Lines error = takeLines(l->runEventNoArgs("update-values"));
    ASSERT_FALSE(error.empty());
    bool found = false;
    // The whole line must match, its number and the list's path included, but it may stand
    // anywhere among the error lines.
    for (const std::string& line : error)
        found = found || line == "Sources/UI/CValueListAudio( 655 ) // ui.groups";
    EXPECT_TRUE(found) << ::testing::PrintToString(error);
    takeLogged();
}

TEST(ValueListAudioNumbers, DoublesBecomeBoundedIntegers) {
    struct Case {
        double value;
        bool ok;
        int32_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Finite values beyond the
    // 32-bit range stop at its ends, whereas NaN and both infinities are refused.
    const Case cases[] = {
        {2.5, true, 3},          {-2.5, true, -3},         {1e9, true, 1000000000},
        {1e12, true, INT32_MAX}, {-1e12, true, INT32_MIN}, {std::nan(""), false, -1},
        {inf, false, -1},        {-inf, false, -1},        {0.49, true, 0},
    };
    for (const Case& c : cases) {
        // The start value occurs in no row, so the check on `out` also proves that a refused
        // number still writes -1 and doesn't leave the variable untouched.
        int32_t out = 12345;
        EXPECT_EQ(CValueListAudio::toInt32(c.value, out), c.ok) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

// The letter is the character 'A' + channel, across the one-, two- and
// three-byte forms it passes through on its way to a CString.
TEST(ValueListAudioNumbers, ChannelLettersAcrossTheEncodingLengths) {
    struct Case {
        int64_t channel;
        std::u16string expected;
    };
    // Each channel is written as the wanted code minus 65, the code of 'A'. In UTF-8 the length
    // changes after 0x7F and after 0x7FF, so the rows sit on both sides of those steps. Code
    // 0x10000 no longer fits one 16-bit unit and gives "?", as does the negative code -1 from
    // channel -66. Channel -65 gives code 0, which ends up as an empty text.
    const Case cases[] = {
        {0, u"A"},
        {25, u"Z"},
        {0x7F - 65, u"\u007F"},
        {0x80 - 65, u"\u0080"},
        {0xFF - 65, u"\u00FF"},
        {0x7FF - 65, u"\u07FF"},
        {0x800 - 65, u"\u0800"},
        {0xFFFD - 65, u"\uFFFD"},
        {0xFFFF - 65, u"\uFFFF"},
        {0x10000 - 65, u"?"},
        {-66, u"?"},
        {-65, u""},
    };
    for (const Case& c : cases) {
        const CString letter = CValueListAudio::channelLetter(c.channel);
        std::u16string units;
        // The text is compared unit by unit, so a letter that came through as several raw bytes
        // would show as a longer string and fail.
        for (int32_t i = 0; i < letter.length(); ++i)
            units += char16_t(letter.at(i));
        EXPECT_EQ(units, c.expected) << c.channel;
    }
}

} // namespace
} // namespace brm::c_value_list_audio_test
