// The level meter base over real listeners: the sums against the signed-
// square formula computed here, the published texts and the export with its
// fallback to the first live channel, the number texts, the threshold table
// from UI parameters over the message link, the correlation frequencies,
// show-all-channels, freezing and the group change, and the set-up rules.
#include "../LevelMeterTestSupport.h"

#include "Core/Objects/CAttrList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace brm::c_level_meter_base_test {
namespace {

using namespace metertest;

// The sums as the base defines them, written out here: the signed squares
// of the channels' combined values averaged over the live channels, the
// signed root, then decibels unless raw.
double expectedSum(const std::vector<double>& channels, bool raw) {
    double s = 0.0;
    for (double v : channels)
        s += v * std::fabs(v) / double(channels.size());
    const double root = (s < 0.0 ? -1.0 : 1.0) * std::sqrt(std::fabs(s));
    return raw ? root : 20.0 * std::log(std::fabs(root) + 1e-20) / std::log(10.0);
}

class LevelMeterBaseTest : public LevelMeterTree {
protected:
    CValueList* outList = nullptr;

    void SetUp() override {
        LevelMeterTree::SetUp();
        outList = make<CValueList>(rootView, "test:meter-value-list", "value-list");
        ASSERT_NE(outList, nullptr);
        heard().clear();
    }

    /// A base "meter" under the root view with a listener and `more`
    /// children; its attributes are the document's with `attributes` added.
    CLevelMeterBase* base(const Attrs& attributes, std::vector<Node> more = {}, Lines* error = nullptr,
                          bool withListener = true) {
        Attrs all = {{"combo-mode", "sum"},   {"group-selector", "ui.groupsel"},
                     {"out-format", "%0.1f"}, {"out-value-list", "^value-list"},
                     {"sum-value", "-inf"},   {"sum-peak", "-inf"}};
        all.insert(all.end(), attributes.begin(), attributes.end());
        std::vector<Node> children;
        if (withListener)
            children.push_back(listenerNode());
        children.insert(children.end(), more.begin(), more.end());
        CObject* made = nullptr;
        Lines lines = build(rootView, Node{"test:meter-base", "meter", all, children}, &made);
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        return dynamic_cast<CLevelMeterBase*>(made);
    }

    std::vector<std::string> exported() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < outList->values().count(); ++i)
            out.push_back(text(*outList->values()[i]));
        return out;
    }

    static std::string attr(CObject* o, const char* name) { return text(o->getAttr(name)); }

    /// A UI parameter node of the base: bound to `param` through a bridge
    /// "ui.<bridgeName>", or in simple mode with `value` when param is
    /// empty.
    static Node uiParam(const char* name, const char* bridgeName, const char* value = "0") {
        if (*bridgeName)
            return Node{"test:ui-param", name, {{"bridge", bridgeName}, {"group-selector", "ui.groupsel"}}, {}};
        return Node{"test:ui-param",
                    name,
                    {{"is-simple-attr", "true"}, {"simple-def-value", value}, {"shared-attribute-value", value}},
                    {}};
    }
};

TEST_F(LevelMeterBaseTest, SumsExportsAndTextsMatchTheFormula) {
    struct Case {
        const char* name;
        bool raw;
        std::vector<double> values; // one per live channel 0, 1, ...
        const char* sumText;        // expected "sum-value"
    };
    const Case cases[] = {
        {"no live channel", false, {}, "-inf"},
        {"no live channel, raw", true, {}, "0.0"},
        {"cancelling signed squares, raw", true, {0.5, -0.5}, "0.0"},
        {"one channel gives its own value", true, {0.5}, "0.5"},
        {"one channel in decibels", false, {0.5}, "-6.0"},
        {"two channels in decibels", false, {0.5, 0.25}, nullptr},
        {"three channels, raw", true, {0.5, -0.25, 0.125}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLevelMeterBase* b = base({{"is-raw-data", c.raw ? "true" : "false"}});
        ASSERT_NE(b, nullptr);
        CLevelMeterListener* l = listenerOf(b);
        for (size_t i = 0; i < c.values.size(); ++i)
            send(l, meter(uint32_t(i), 0, c.values[i], 2.0 * c.values[i]));
        EXPECT_EQ(takeLines(b->handleListenerUpdate()), Lines{});
        EXPECT_EQ(b->liveChannelCount(), int32_t(c.values.size()));
        const double value = expectedSum(c.values, c.raw);
        std::vector<double> peaks;
        for (double v : c.values)
            peaks.push_back(2.0 * v);
        EXPECT_EQ(b->sumValue(), value);
        EXPECT_EQ(b->sumPeak(), expectedSum(peaks, c.raw));
        EXPECT_EQ(attr(b, "sum-value"), text(b->levelText(value)));
        if (c.sumText) {
            EXPECT_EQ(attr(b, "sum-value"), c.sumText);
        }
        if (c.values.empty()) {
            EXPECT_EQ(b->sumValue(), c.raw ? 0.0 : -400.0);
            EXPECT_EQ(exported(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(exported().size(), c.values.size());
        }
        CObject::releaseTree(b);
    }
}

TEST_F(LevelMeterBaseTest, NumberTextsAndTheExportFallback) {
    CLevelMeterBase* b = base({});
    const std::pair<double, const char*> levels[] = {
        {-300.0, "-300.0"}, {-300.01, "-inf"}, {-400.0, "-inf"}, {0.0, "0.0"}, {-6.02, "-6.0"}, {12.345, "12.3"},
    };
    for (const auto& [level, expected] : levels)
        EXPECT_EQ(text(b->levelText(level)), expected) << level;
    CObject::releaseTree(b);

    // An untrusted format falls back to "%g"; long texts are cut to 31.
    const std::pair<const char*, std::string> formats[] = {
        {"%s", "-6.5"},          {"%d", "-6.5"}, {"%0.1f%s", "-6.5"},
        {"%0.1f dB", "-6.5 dB"}, {"", "-6.5"},   {"%-99.50f", "-6.5" + std::string(27, '0')},
    };
    for (const auto& [format, expected] : formats) {
        b = base({{"out-format", format}});
        EXPECT_EQ(text(b->levelText(-6.5)), expected) << format;
        CObject::releaseTree(b);
    }

    // Channels 1 and 2 live, 0 not: 0 shows channel 1's level; with
    // "is-export-peaks" the peaks are shown.
    for (bool peaks : {false, true}) {
        b = base({{"is-export-peaks", peaks ? "true" : "false"}});
        CLevelMeterListener* l = listenerOf(b);
        send(l, meter(1, 0, 0.5, 0.25));
        send(l, meter(2, 0, 0.125, 1.0));
        EXPECT_EQ(exported(), peaks ? (std::vector<std::string>{"-12.0", "-12.0", "0.0"})
                                    : (std::vector<std::string>{"-6.0", "-6.0", "-18.1"}));
        CObject::releaseTree(b);
    }
}

TEST_F(LevelMeterBaseTest, TheThresholdTableFollowsGroupsAndParameters) {
    // Thresholds from "audio.band" (texts "10.00", "11.00", … in group 0,
    // "1.00" in group 1, "2.00" in group 2).
    bridge("band-bridge", "audio.band");
    const std::vector<Node> params = {uiParam("ui-param-threshold", "ui.band-bridge"),
                                      uiParam("ui-param-threshold-enabled", "", "0.5")};
    CLevelMeterBase* b = base({{"threshold-bridge", "x"}, {"accept-single-band", "-1"}}, params);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->thresholdParam(), nullptr);
    ASSERT_NE(b->thresholdEnabledParam(), nullptr);
    CLevelMeterListener* l = listenerOf(b);
    auto* groups = dynamic_cast<CValueList*>(l->resolvePath(".group-per-channel-values"));
    setValues(groups, {"-1", "2", "x", "0"});
    auto table = [&] {
        std::vector<std::pair<int32_t, double>> out;
        for (auto it = b->thresholds().begin(); !it.atEnd(); it.next())
            out.emplace_back(it->key, it->value);
        return out;
    };
    using Table = std::vector<std::pair<int32_t, double>>;
    EXPECT_EQ(b->acceptSingleBand, -1);
    EXPECT_EQ(table(), (Table{{0, 2.0}, {1, 10.0}}));
    // A single band reads its element.
    EXPECT_EQ(takeLines(b->setAttr("accept-single-band", "1", true)), Lines{});
    EXPECT_EQ(table(), (Table{{0, 2.0}, {1, 11.0}}));
    // Enabled below 0.5: empty; at 0.5 again: filled.
    EXPECT_EQ(takeLines(b->thresholdEnabledParam()->setAttr("shared-attribute-value", "0.4", true)), Lines{});
    EXPECT_EQ(table(), Table{});
    EXPECT_EQ(takeLines(b->thresholdEnabledParam()->setAttr("shared-attribute-value", "0.5", true)), Lines{});
    EXPECT_EQ(table(), (Table{{0, 2.0}, {1, 11.0}}));
    CObject::releaseTree(b);

    // Without "threshold-bridge" the table stays empty.
    b = base({}, {uiParam("ui-param-threshold", "ui.band-bridge")});
    setValues(dynamic_cast<CValueList*>(listenerOf(b)->resolvePath(".group-per-channel-values")), {"0"});
    EXPECT_EQ(table(), Table{});
    // "accept-single-band" missing gives 0.
    EXPECT_EQ(b->acceptSingleBand, 0);
    CObject::releaseTree(b);

    // A channel with a group and no threshold parameter: empty.
    b = base({{"threshold-bridge", "x"}});
    setValues(dynamic_cast<CValueList*>(listenerOf(b)->resolvePath(".group-per-channel-values")), {"0"});
    EXPECT_EQ(table(), Table{});
    CObject::releaseTree(b);

    // The decimal rule.
    const std::pair<const char*, double> texts[] = {
        {"-12.5", -12.5},
        {"-12,5", -12.5},
        {"12 dB", 0.0},
        {"--3", 0.0},
        {"", 0.0},
        {"7", 7.0},
        {".5", 0.5},
        {"1.2.3", 0.0},
        {"3-", 0.0},
        {"123456789012345678", 123456789012345678.0},
        {"1234567890123456789", 0.0},
        {"0.1234567890123456789", 0.0},
    };
    for (const auto& [t, expected] : texts)
        EXPECT_EQ(CLevelMeterBase::parseThreshold(CString(t)), expected) << t;
}

TEST_F(LevelMeterBaseTest, CorrelationFrequenciesAndShowAllChannels) {
    bridge("band-bridge", "audio.band"); // 3 elements in group 0
    for (bool multiband : {false, true}) {
        CLevelMeterBase* b =
            base({{"is-multiband-display", multiband ? "true" : "false"}},
                 {uiParam("ui-param-corr-freqs", "ui.band-bridge"), uiParam("ui-param-show-all-channels", "", "0")});
        ASSERT_NE(b, nullptr);
        CLevelMeterListener* l = listenerOf(b);
        EXPECT_EQ(b->isMultibandDisplay(), multiband);
        if (multiband) {
            EXPECT_EQ(l->bandCount(), 3);
            EXPECT_TRUE(l->isBandCountFixed());
            EXPECT_EQ(l->channelCount(), 0);
        } else {
            EXPECT_EQ(l->channelCount(), 3);
            EXPECT_EQ(l->bandCount(), 0);
        }
        EXPECT_FALSE(b->anyGroupAccepted);
        EXPECT_EQ(takeLines(b->showAllChannelsParam()->setAttr("shared-attribute-value", "0.6", true)), Lines{});
        EXPECT_TRUE(b->anyGroupAccepted);
        send(l, meter(0, 0, 0.5, 0.5, 2)); // another group, taken now
        EXPECT_TRUE(l->isChannelLive(0));
        EXPECT_EQ(takeLines(b->showAllChannelsParam()->setAttr("shared-attribute-value", "0.5", true)), Lines{});
        EXPECT_FALSE(b->anyGroupAccepted);
        CObject::releaseTree(b);
    }
}

TEST_F(LevelMeterBaseTest, FreezeUnfreezeAndGroupChange) {
    CObject* source = make<CObject>(rootView, "test:meter-value-list", "source");
    EXPECT_EQ(takeLines(source->setAttr("is-active", "1", true)), Lines{});
    CLevelMeterBase* b = base({});
    CLevelMeterListener* l = listenerOf(b);
    send(l, meter(0, 0, 0.5, 0.5));

    auto freeze = [&](const Attrs& args) {
        CAttrList list;
        for (const auto& [key, value] : args)
            list.setText(key, value);
        EXPECT_EQ(takeLines(b->runEvent("freeze", &list)), Lines{});
    };
    // No "state": frozen.
    freeze({{"source", "ui.root.source"}});
    EXPECT_TRUE(l->isFrozen());
    send(l, meter(1, 0, 0.5, 0.5));
    EXPECT_EQ(l->channelCount(), 1);
    // "state" true: unfrozen and reset.
    freeze({{"source", "ui.root.source"}, {"state", "true"}});
    EXPECT_FALSE(l->isFrozen());
    EXPECT_FALSE(l->isChannelLive(0));
    EXPECT_EQ(attr(source, "is-active"), "1");
    // "state" false freezes; the group change unfreezes and deactivates the
    // source.
    freeze({{"source", "ui.root.source"}, {"state", "false"}});
    EXPECT_TRUE(l->isFrozen());
    selector->select(2);
    pump();
    EXPECT_FALSE(l->isFrozen());
    EXPECT_EQ(attr(source, "is-active"), "0");
    // A source that names nothing is no error.
    freeze({{"source", "ui.root.nothing"}});
    selector->select(1);
    pump();
    EXPECT_FALSE(l->isFrozen());
    // Closing deactivates the source too.
    EXPECT_EQ(takeLines(source->setAttr("is-active", "1", true)), Lines{});
    freeze({{"source", "ui.root.source"}});
    CObject::releaseTree(b);
    EXPECT_EQ(attr(source, "is-active"), "0");
}

TEST_F(LevelMeterBaseTest, SetUpRules) {
    Lines error;
    CLevelMeterBase* b = base({}, {}, &error, false);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0], "At least one listener object is required.");
    CObject::releaseTree(b);

    b = base({{"combo-mode", "SUM"}}, {}, &error);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0], "Invalid combo mode.");
    CObject::releaseTree(b);

    // The answers of the owner interface come from the attributes.
    b = base({{"is-inverted", "true"}, {"is-zerobase", "true"}, {"is-raw-data", "true"}});
    EXPECT_TRUE(b->isInverted());
    EXPECT_TRUE(b->isZerobase());
    EXPECT_TRUE(b->isRawData());
    EXPECT_FALSE(b->isMultibandDisplay());
    EXPECT_EQ(b->groupSelectorLink().stored(), selector);
    // A listener that goes leaves an empty slot; updates skip it.
    CLevelMeterListener* l = listenerOf(b);
    CObject::releaseTree(l);
    EXPECT_EQ(b->listeners[0], nullptr);
    EXPECT_EQ(takeLines(b->handleListenerUpdate()), Lines{});
    CObject::releaseTree(b);
}

TEST_F(LevelMeterBaseTest, TheClassRecordAddsItsNamesToTheViews) {
    auto names = [](const char* tag, bool events) {
        std::vector<std::string> out;
        const CCreatorEntry* entry = creatorRegistry().find(tag);
        if (entry == nullptr)
            return out;
        if (events) {
            for (auto it = entry->record->eventHandlers().begin(); !it.atEnd(); it.next())
                out.push_back(text(it->key));
        } else {
            for (auto it = entry->record->attrHandlers().begin(); !it.atEnd(); it.next())
                out.push_back(text(it->key));
        }
        return out;
    };
    std::vector<std::string> attributes = names("test:meter-view", false);
    std::vector<std::string> events = names("test:meter-view", true);
    ASSERT_FALSE(attributes.empty());
    attributes.push_back("accept-single-band");
    events.push_back("freeze");
    events.push_back("group-change");
    std::sort(attributes.begin(), attributes.end());
    std::sort(events.begin(), events.end());
    EXPECT_EQ(names("test:meter-base", false), attributes);
    EXPECT_EQ(names("test:meter-base", true), events);

    // Neither handler fails; a text that is no integer counts as 0.
    CLevelMeterBase* b = base({});
    EXPECT_EQ(takeLines(b->runEventNoArgs("group-change")), Lines{});
    EXPECT_EQ(takeLines(b->setAttr("accept-single-band", "x", true)), Lines{});
    EXPECT_EQ(b->acceptSingleBand, 0);
    CObject::releaseTree(b);
}

} // namespace
} // namespace brm::c_level_meter_base_test
