/*
 * Builds a small editor tree for level meter tests and feeds meter records to its listeners by
 * hand. SetUp registers the test tags, completes the audio side's collector, then makes the
 * exchange, the selector and the root view that listener nodes refer to by path. A test describes
 * its own part as nested Node values, which build() turns into objects, and pushes Rec values
 * through send(). What the listeners report back lands as text lines in the log behind heard(),
 * which the recording owner shares with the rest of the tree, so it is cleared once set-up and
 * building are done.
 */
#pragma once
// A test editor for the level meters: the UI-parameter tree (interface base
// and client, bridges, group selector) with a visual-data exchange
// "ui.viz-exchange", a group selector "ui.groupsel", a root view "ui.root"
// and a recording owner of listeners. Trees are built node by node in the
// order a document is read: attributes stored, init, queued attribute
// handlers and children, then initChilds.
#include "UIParamTestSupport.h"

#include "Audio/Params/CAudioParamDef.h"
#include "Core/Application/CTimer.h"
#include "Platform/Clock.h"
#include "UI/View/CDynamicPalette.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Params/CVizExchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace brm::metertest {

using namespace uiparamtest;
using Attrs = std::vector<std::pair<const char*, const char*>>;

// Seventeen significant digits are enough to tell any two doubles apart, so comparing log lines
// compares times exactly. 1.0 prints as "1", while 0.1 prints as "0.10000000000000001".
inline std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

/// An owner that logs every call of the interface: "update", "band i b t",
/// "channel i c t", "count i", "groups"; its answers are set by the test.
class RecordingOwner : public CObject, public CLevelMeterListenerOwner {
public:
    bool raw = false;
    bool multiband = false;
    bool everyRecord = true;
    // The base class finishes the children first, and only then does the listener-owner half start
    // on this object. build() has made the child listeners by that time. A child's error is
    // returned before the owner half is touched.
    CError initChilds() override {
        if (CError error = CObject::initChilds())
            return error;
        return CLevelMeterListenerOwner::init(this);
    }
    CError handleListenerUpdate() override {
        heard().push_back("update");
        return nullptr;
    }
    void handleBandUpdate(int32_t i, int32_t b, double t) override {
        heard().push_back("band " + std::to_string(i) + " " + std::to_string(b) + " " + num(t));
    }
    void handleChannelUpdate(int32_t i, int32_t c, double t) override {
        heard().push_back("channel " + std::to_string(i) + " " + std::to_string(c) + " " + num(t));
    }
    bool isRawData() override { return raw; }
    bool isMultibandDisplay() override { return multiband; }
    void handleChannelCountChange(int32_t i) override { heard().push_back("count " + std::to_string(i)); }
    void updateChannelGroups() override { heard().push_back("groups"); }
    bool isEveryRecordWanted() override { return everyRecord; }
};

/// One node of a tree to build.
struct Node {
    // The node keeps bare pointers and copies no text, so names, tags and attribute strings must
    // outlive the build; string literals do.
    const char* tag;
    const char* name;
    Attrs attributes;
    std::vector<Node> children;
};

/// The fields of a meter record.
struct Rec {
    uint32_t channel;
    uint32_t band;
    double value;
    double peak;
    uint32_t group = 0;
    double time = 1.0;
};
inline Rec meter(uint32_t channel, uint32_t band, double value, double peak, uint32_t group = 0, double time = 1.0) {
    return Rec{channel, band, value, peak, group, time};
}
/// Fills a record.
inline void fill(CAudioVizDataMeter& m, const Rec& r) {
    // The names differ between the two sides: band becomes element, value becomes value1 and peak
    // becomes value2. Members of the record not listed here keep what they held.
    m.channel = r.channel;
    m.element = r.band;
    m.value1 = r.value;
    m.value2 = r.peak;
    m.group = r.group;
    m.time = r.time;
}

class LevelMeterTree : public UIParamTree {
protected:
    // The clock is a member of the fixture while the platform holds only its address, so TearDown
    // has to unset the provider before the fixture is destroyed.
    platform::ManualClock clock{1000};
    CTimerClass timerClass;
    CVizExchange* exchange = nullptr;
    TestSelector* selector = nullptr;
    CView* rootView = nullptr;

    // The record is allocated here and not freed here; it goes along with the creator being
    // registered.
    static CObjectClassRecord* recordOf(void (*registration)(CObjectClassRecord*)) {
        auto* record = new CObjectClassRecord();
        registration(record);
        return record;
    }

    void SetUp() override {
        platform::setClockProvider(&clock);
        UIParamTree::SetUp();
        setUiTime(0.0);
        ASSERT_EQ(takeLines(timerClass.init("Brumtal Morvelance vst ")), Lines{});
        // The creator registry can outlive one test, so the tag is registered only if it is not
        // known yet.
        if (!creatorRegistry().find("test:meter-timer")) {
            ASSERT_EQ(CObject::registerCreator("test:meter-timer", &CTimer::create, recordOf(&CTimer::registerEvents)),
                      nullptr);
        }
        registerWithRecord("test:meter-viz-exchange", &CVizExchange::create, &CVizExchange::registerEvents);
        registerTag("test:meter-viz-param-def", &createObjectOf<CAudioParamDef>);
        registerWithRecord("test:meter-listener", &CLevelMeterListener::create, &CLevelMeterListener::registerEvents);
        registerWithRecord("test:meter-base", &CLevelMeterBase::create, &CLevelMeterBase::registerEvents);
        registerWithRecord("test:meter-value-list", &CValueList::create, &CValueList::registerEvents);
        registerWithRecord("test:meter-view", &CView::create, &CView::registerEvents);
        registerTag("test:meter-owner", &createObjectOf<RecordingOwner>);
        registerTag("test:meter-palette", &createObjectOf<CDynamicPalette>);

        // The visual-data collector of the audio side, as the exchange
        // expects it.
        CObject* audio = shared->resolvePath("audio");
        auto* def = static_cast<CAudioParamDef*>(add(audio, "param-enable-viz", "test:meter-viz-param-def"));
        // Attributes are stored before init() is called on the definition, and the definition is
        // complete before the collector below is initialised, since the collector is pointed at
        // the parameter collector.
        const Attrs attributes = {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.gain"},
                                  {"min-values", "0"},   {"max-values", "1"},
                                  {"def-values", "0"},   {"is-global", "1"}};
        for (const auto& [name, value] : attributes)
            EXPECT_EQ(takeLines(def->setAttr(name, value, false)), Lines{});
        ASSERT_EQ(takeLines(def->init()), Lines{});
        auto* viz = static_cast<CAudioVizCollector*>(root->resolvePath("viz-collector"));
        EXPECT_EQ(takeLines(viz->setAttr("env", "^audio-env", false)), Lines{});
        EXPECT_EQ(takeLines(viz->setAttr("param-collector", "^param-collector", false)), Lines{});
        ASSERT_EQ(takeLines(viz->init()), Lines{});

        add(ui, "palette", "test:meter-palette");
        exchange = make<CVizExchange>(
            ui, "test:meter-viz-exchange", "viz-exchange",
            {{"timer-tag", "test:meter-timer"}, {"viz-fps", "30.0"}, {"interface-client", "^interface-client"}});
        // The names "groupsel" and "root" are part of the contract with the tests: listenerAttrs()
        // refers to the selector as "ui.groupsel".
        selector = make<TestSelector>(ui, "test:group-selector", "groupsel");
        rootView =
            make<CView>(ui, "test:meter-view", "root", {{"is-root-view", "true"}, {"width", "100"}, {"height", "100"}});
        ASSERT_NE(exchange, nullptr);
        ASSERT_NE(selector, nullptr);
        ASSERT_NE(rootView, nullptr);
        // Delivers whatever set-up has queued and then empties both logs, so a test sees only the
        // commands and calls it causes itself.
        pump();
        RecordingBaseConnector::commands().clear();
        heard().clear();
    }
    void TearDown() override {
        // The tree is torn down while the manual clock is still in place; only then is the
        // provider taken away.
        UIParamTree::TearDown();
        setUiTime(0.0);
        platform::setClockProvider(nullptr);
    }

    /// Builds `node` under `parent`; the error lines of the first failing
    /// step (none: empty).
    Lines build(CObject* parent, const Node& node, CObject** made = nullptr) {
        CObject* object = nullptr;
        Lines error = takeLines(parent->addChild(object, node.tag, node.name, false));
        // Handed out before the error check, so the caller can look at the object even when a
        // later step fails. Nothing that was built is undone on failure.
        if (made)
            *made = object;
        if (!error.empty())
            return error;
        CAttrList list;
        for (const auto& [key, value] : node.attributes)
            list.setText(key, value);
        if (!(error = takeLines(object->setAttributes(list, false))).empty())
            return error;
        if (!(error = takeLines(object->init())).empty())
            return error;
        if (!(error = takeLines(object->createChildren())).empty())
            return error;
        // Each child runs through its whole life cycle, its own initChilds included, before the
        // parent's initChilds. For an owner with a listener that holds a value list, the order is
        // value list, listener, owner.
        for (const Node& child : node.children)
            if (!(error = build(object, child)).empty())
                return error;
        return takeLines(object->initChilds());
    }

    /// The document's listener attributes, with `more` added or replacing.
    static Attrs listenerAttrs(const Attrs& more = {}) {
        Attrs out = {{"viz-name", "m"},
                     {"group-selector", "ui.groupsel"},
                     {"timer-tag", "test:meter-timer"},
                     {"inactive-timeout", "0.250"},
                     {"init-band-count", "0"}};
        // A key that is already there is replaced in place, a new one goes to the end. With
        // {"init-band-count", "2"} the list keeps five entries and the last one changes; with a
        // key not in the defaults it grows to six.
        for (const auto& [key, value] : more) {
            bool replaced = false;
            for (auto& entry : out)
                if (std::string(entry.first) == key) {
                    entry.second = value;
                    replaced = true;
                }
            if (!replaced)
                out.emplace_back(key, value);
        }
        return out;
    }
    /// A listener node with its group-per-channel list.
    static Node listenerNode(const char* name = "listener", const Attrs& more = {}) {
        return Node{"test:meter-listener",
                    name,
                    listenerAttrs(more),
                    {Node{"test:meter-value-list", "group-per-channel-values", {}, {}}}};
    }

    /// A recording owner "owner" under `ui` with the listener nodes given.
    RecordingOwner* owner(const Attrs& attributes, const std::vector<Node>& listeners, Lines* error = nullptr) {
        CObject* made = nullptr;
        Lines lines = build(ui, Node{"test:meter-owner", "owner", attributes, listeners}, &made);
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        // Calls made while the tree was built are dropped. When the caller passes `error`, a
        // failing build is not reported as a test failure, and the result may be null or an object
        // that was only partly built.
        heard().clear();
        return dynamic_cast<RecordingOwner*>(made);
    }

    static CLevelMeterListener* listenerOf(CLevelMeterListenerOwner* o, int32_t i = 0) {
        // An index past the end gives null, so a test can assert on it; the index must not be
        // negative.
        return i < o->listeners.count() ? o->listeners[i] : nullptr;
    }

    /// Sets a list's values.
    static void setValues(CValueList* list, const std::vector<const char*>& values) {
        CStringPtrArray texts;
        for (const char* v : values)
            texts.add(CString(v));
        EXPECT_EQ(takeLines(list->setValues(texts)), Lines{});
    }

    static void send(CLevelMeterListener* l, const CAudioVizData& record, const char* name = "m") {
        // The record goes straight into the listener, past the exchange and its timer, so its
        // effects are there as soon as the call returns. The default name "m" equals the
        // "viz-name" in listenerAttrs().
        l->onVizRecord(CString(name), record);
    }
    static void send(CLevelMeterListener* l, const Rec& r, const char* name = "m") {
        CAudioVizDataMeter m;
        fill(m, r);
        send(l, m, name);
    }
};

} // namespace brm::metertest
