// The undo history view over the in-process message link.
//
// HistoryTest: the client is fed "update-undo-history" notices through its
// connector's queue, and the commands that reach the audio side are
// recorded ("set-undo-history-pos" with its i32); the audio side itself has
// no step, so it ignores every position and answers nothing. The expected
// button states and positions are the rules written out by hand.
//
// HistoryRegistryTest: the same view over the real undo history of the
// interface base (at most 4 steps), changed through a parameter bridge.
#include "UI/Graphs/CHistory.h"

#include "Core/Streams/CBuffer.h"
#include "Core/Text/CDebugLog.h"
#include "UI/View/CDynamicPalette.h"
#include "UI/Window/CUIEventBridge.h"
#include "UI/Params/CValueList.h"
#include "UI/Controls/CButton.h"

#include "../UIParamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace brm::uiparamtest {
namespace c_history_test {
namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

/// What the buttons' "is-disabled" handlers saw, in order ("<name> <0|1>").
Lines& disabledTrace() {
    static Lines t;
    return t;
}

class TraceButton : public CButton {
public:
    CError attrIsDisabled(CAttrValue* value) override {
        disabledTrace().push_back(text(getAttr("name")) + " " + std::to_string(getIntAttr("is-disabled")));
        return CButton::attrIsDisabled(value);
    }
};

/// A history view whose handlers fail, to show the record's trail lines.
class FailingHistory : public CHistory {
public:
    static CError failure() { return makeError(nullptr, "test", 1, CString::empty(), CString("failed")); }
    CError onHistoryChange() override { return failure(); }
    CError onRedoClicked() override { return failure(); }
    CError onUndoClicked() override { return failure(); }
};

class HistoryTest : public UIParamTree {
protected:
    CDebugLogCollector log;
    CView* rootView = nullptr;
    int made = 0;
    CStdEventBridge::BridgeMaker previousMaker = nullptr;

    void SetUp() override {
        previousMaker = CStdEventBridge::bridgeMaker();
        CUIEventBridge::install();
        UIParamTree::SetUp();
        setDebugLogSink(&log);
        registerWithRecord("test:history", &CHistory::create, &CHistory::registerEvents);
        registerWithRecord("test:failing-history", &createObjectOf<FailingHistory>, &CHistory::registerEvents);
        registerWithRecord("test:hist-button", &createObjectOf<TraceButton>, &CButton::registerEvents);
        registerWithRecord("test:hist-view", &CView::create, &CView::registerEvents);
        registerWithRecord("test:hist-value-list", &CValueList::create, &CValueList::registerEvents);
        registerTag("test:hist-palette", &createObjectOf<CDynamicPalette>);
        add(ui, "palette", "test:hist-palette");
        rootView =
            make<CView>(ui, "test:hist-view", "root", {{"is-root-view", "true"}, {"width", "100"}, {"height", "30"}});
        ASSERT_NE(rootView, nullptr);
        pump();
        RecordingBaseConnector::commands().clear();
        disabledTrace().clear();
        log.clear();
    }
    void TearDown() override {
        UIParamTree::TearDown();
        setDebugLogSink(nullptr);
        CStdEventBridge::setBridgeMaker(previousMaker);
    }

    struct Child {
        const char* tag;
        const char* name;
    };
    static std::vector<Child> standardChildren() {
        return {{"test:hist-value-list", "history-list"},
                {"test:hist-button", "button-undo"},
                {"test:hist-button", "button-select"},
                {"test:hist-button", "button-redo"}};
    }

    /// A history view under the root view, built as the document reader
    /// builds it, its children made between createChildren and initChilds.
    CHistory* history(const std::vector<Child>& children = standardChildren(), Lines* error = nullptr,
                      const char* tag = "test:history", const char* client = "ui.interface-client") {
        CObject* object = nullptr;
        const std::string name = "h" + std::to_string(made++);
        Lines lines = takeLines(rootView->addChild(object, tag, CString(name.c_str()), false));
        CAttrList list;
        list.setText("interface-client", client);
        if (lines.empty())
            lines = takeLines(object->setAttributes(list, false));
        if (lines.empty())
            lines = takeLines(object->init());
        if (lines.empty())
            lines = takeLines(object->createChildren());
        for (const Child& c : children) {
            if (!lines.empty())
                break;
            Attrs attributes;
            if (std::strcmp(c.tag, "test:hist-value-list") == 0)
                attributes = {{"separator-char", ""}, {"max-capacity", "0"}};
            make<CObject>(object, c.tag, c.name, attributes, &lines);
        }
        if (lines.empty())
            lines = takeLines(object->initChilds());
        if (lines.empty())
            object->setStage(CObject::kStageBuilt);
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        pump();
        return dynamic_cast<CHistory*>(object);
    }

    /// Hands the client one "update-undo-history" notice and delivers it.
    void notice(int32_t position, const Lines& labels) {
        test::Bytes b;
        b.str("update-undo-history").u32(uint32_t(position)).u32(uint32_t(labels.size()));
        for (const std::string& l : labels)
            b.str(l);
        CBuffer block;
        block.assign(b.b.data(), uint32_t(b.b.size()));
        connector->queueBaseData(block);
        pump();
    }

    /// The positions sent since the last call ("set-undo-history-pos"
    /// commands, their i32; other commands as their names).
    std::vector<std::string> takeSent() {
        pump();
        std::vector<std::string> out;
        for (const Command& c : RecordingBaseConnector::commands()) {
            if (c.name == "set-undo-history-pos" && c.args.size() == 4) {
                int32_t v = 0;
                std::memcpy(&v, c.args.data(), 4);
                out.push_back(std::to_string(v));
            } else {
                out.push_back(c.name);
            }
        }
        RecordingBaseConnector::commands().clear();
        return out;
    }

    std::string logText() const {
        std::string out;
        for (int32_t i = 0; i < log.count(); ++i)
            out += text(log.line(i)) + "\n";
        return out;
    }

    static Lines listOf(CHistory* h) {
        Lines out;
        for (int32_t i = 0; i < h->historyList()->values().count(); ++i)
            out.push_back(text(*h->historyList()->values()[i]));
        return out;
    }
    static int disabled(CObject* button) { return button->getIntAttr("is-disabled"); }
    static int selected(CHistory* h) { return h->selectButton()->getIntAttr("selected-item"); }

    std::vector<std::string> run(CObject* target, const char* event, CAttrList* args = nullptr) {
        CAttrList none;
        EXPECT_EQ(takeLines(target->runEvent(event, args ? args : &none)), Lines{}) << event;
        return takeSent();
    }
};

Lines labels(int count) {
    Lines out{"Undo history start"};
    for (int i = 1; i < count; ++i)
        out.push_back("Step " + std::to_string(i));
    return out;
}

TEST_F(HistoryTest, TheButtonsFollowTheHistoryAndUndoAndRedoSendOneMoveEach) {
    // An empty history (as before the first notice): an empty list, both
    // disabled.
    notice(0, {});
    CHistory* h = history();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(listOf(h), Lines{});
    EXPECT_EQ(disabled(h->undoButton()), 1);
    EXPECT_EQ(disabled(h->redoButton()), 1);

    struct Case {
        int count;
        int position;
        int undoDisabled, redoDisabled;
        const char* undoSends; // "" for nothing
        const char* redoSends;
    };
    const Case cases[] = {
        {1, 0, 1, 1, "-1", "1"}, // only the start: both disabled (a click still sends; the audio side ignores it)
        {4, 3, 0, 1, "2", "4"},  // a new step recorded: nothing to redo
        {4, 0, 1, 0, "-1", "1"}, // everything undone
        {4, 2, 0, 0, "1", "3"},  // in between
    };
    for (const Case& c : cases) {
        notice(c.position, labels(c.count));
        EXPECT_EQ(listOf(h), labels(c.count)) << c.count << "/" << c.position;
        EXPECT_EQ(selected(h), c.position);
        EXPECT_EQ(disabled(h->undoButton()), c.undoDisabled) << c.count << "/" << c.position;
        EXPECT_EQ(disabled(h->redoButton()), c.redoDisabled) << c.count << "/" << c.position;
        EXPECT_EQ(disabled(h->selectButton()), 0) << "the select button is never disabled";
        EXPECT_EQ(run(h, "undo-clicked"), std::vector<std::string>{c.undoSends});
        EXPECT_EQ(run(h, "redo-clicked"), std::vector<std::string>{c.redoSends});
        // Nothing changes locally until the next notice.
        EXPECT_EQ(selected(h), c.position);
        EXPECT_EQ(listOf(h), labels(c.count));
    }

    // An empty history after one: both disabled again.
    notice(0, {});
    EXPECT_EQ(listOf(h), Lines{});
    EXPECT_EQ(disabled(h->undoButton()), 1);
    EXPECT_EQ(disabled(h->redoButton()), 1);
}

TEST_F(HistoryTest, RedoIsSetBeforeUndoAndMinusOneDisablesBoth) {
    CHistory* h = history();
    ASSERT_NE(h, nullptr);
    notice(2, labels(4));
    // Each notice sets redo first, then undo.
    disabledTrace().clear();
    notice(3, labels(4));
    notice(0, labels(4));
    EXPECT_EQ(disabledTrace(), (Lines{"button-redo 1", "button-undo 0", "button-redo 0", "button-undo 1"}));

    notice(2, labels(4));
    disabledTrace().clear();
    EXPECT_EQ(takeLines(h->selectButton()->setAttrInt("selected-item", -1, true)), Lines{});
    EXPECT_EQ(takeLines(h->updateButtons()), Lines{});
    EXPECT_EQ(disabledTrace(), (Lines{"button-redo 1", "button-undo 1"}));
}

TEST_F(HistoryTest, PopupChoicesSendTheLineIndexAndPositionsOutsideI32AreNotSent) {
    CHistory* h = history();
    ASSERT_NE(h, nullptr);
    notice(2, labels(4));
    struct Case {
        const char* index; // null: no argument
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"3", {"3"}},     {"1", {"1"}},   {"0", {"0"}}, {"2", {"2"}}, // the current line too
        {nullptr, {"0"}}, {"abc", {"0"}},                             // no numeric index: line 0
        {"-7", {"-7"}},                                               // out of range: sent, the audio side ignores it
    };
    for (const Case& c : cases) {
        CAttrList args;
        if (c.index)
            args.setFromString("index", c.index);
        args.setText("text", "ignored");
        EXPECT_EQ(run(h, "popup-result", &args), c.sent) << (c.index ? c.index : "none");
    }
    EXPECT_EQ(selected(h), 2) << "nothing changes locally";

    // The select button hands its pop-up's result to the view ("^").
    EXPECT_EQ(takeLines(h->selectButton()->setAttr("popup-result-target", "^", true)), Lines{});
    CAttrList fromList;
    fromList.setInt("list-id", -1);
    fromList.setInt("index", 1);
    fromList.setText("text", "Step 1");
    EXPECT_EQ(run(h->selectButton(), "popup-result", &fromList), std::vector<std::string>{"1"});

    // Positions at the ends of the i32 range.
    EXPECT_EQ(takeLines(h->selectButton()->setAttrInt("selected-item", 2147483647, true)), Lines{});
    EXPECT_EQ(run(h, "redo-clicked"), std::vector<std::string>{});
    EXPECT_EQ(run(h, "undo-clicked"), std::vector<std::string>{"2147483646"});
    EXPECT_EQ(takeLines(h->selectButton()->setAttrInt("selected-item", int32_t(-2147483647 - 1), true)), Lines{});
    EXPECT_EQ(run(h, "undo-clicked"), std::vector<std::string>{});
    EXPECT_EQ(run(h, "redo-clicked"), std::vector<std::string>{"-2147483647"});
}

TEST_F(HistoryTest, InitChildsNeedsItsChildrenAndShowsAHistoryTheClientAlreadyHolds) {
    // A client that already holds a history: shown at once.
    notice(1, labels(3));
    CHistory* h = history();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(listOf(h), labels(3));
    EXPECT_EQ(selected(h), 1);
    EXPECT_EQ(disabled(h->undoButton()), 0);
    EXPECT_EQ(disabled(h->redoButton()), 0);
    EXPECT_EQ(takeSent(), std::vector<std::string>{}) << "showing sends nothing";

    // A history list of another class.
    Lines error;
    CHistory* wrong = history({{"test:hist-view", "history-list"},
                               {"test:hist-button", "button-undo"},
                               {"test:hist-button", "button-select"},
                               {"test:hist-button", "button-redo"}},
                              &error);
    ASSERT_GE(error.size(), 3u);
    EXPECT_EQ(error[0], "Incompatible type of object '.history-list' "
                        "('ui.root.h1.history-list')");
    EXPECT_EQ(error[2], "Sources/UI/Controls/CHistory( 76 ) // ui.root.h1");
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(wrong->historyList(), nullptr);
    EXPECT_EQ(wrong->clientLink().owner(), nullptr) << "the link is left unbound";

    // No redo button.
    history({{"test:hist-value-list", "history-list"},
             {"test:hist-button", "button-undo"},
             {"test:hist-button", "button-select"}},
            &error);
    ASSERT_GE(error.size(), 1u);
    EXPECT_EQ(error[0], "Unable to find object '.button-redo' "
                        "('ui.root.h2.button-redo')");
}

TEST_F(HistoryTest, AClientThatDoesNotResolveStopsTheHandlersAfterTheLogLines) {
    CHistory* h = history(standardChildren(), nullptr, "test:history", "ui.no-client");
    ASSERT_NE(h, nullptr);
    EXPECT_NE(logText().find("Target object not found by attribute: interface-client"), std::string::npos);
    log.clear();
    EXPECT_EQ(run(h, "undo-clicked"), std::vector<std::string>{});
    EXPECT_EQ(run(h, "history-change"), std::vector<std::string>{});
    CAttrList args;
    args.setInt("index", 1);
    EXPECT_EQ(run(h, "popup-result", &args), std::vector<std::string>{});
    EXPECT_NE(logText().find("NULL pointer usage detected!"), std::string::npos);
    EXPECT_EQ(disabled(h->undoButton()), 0) << "never set";
}

TEST_F(HistoryTest, TheRecordNamesTheEventsWithTheirTrailLines) {
    CHistory* h = history(standardChildren(), nullptr, "test:failing-history");
    ASSERT_NE(h, nullptr);
    const struct {
        const char* event;
        int line;
    } cases[] = {{"history-change", 48}, {"redo-clicked", 49}, {"undo-clicked", 50}};
    for (const auto& c : cases) {
        CAttrList none;
        const Lines lines = takeLines(h->runEvent(c.event, &none));
        ASSERT_GE(lines.size(), 3u) << c.event;
        EXPECT_EQ((Lines(lines.begin(), lines.begin() + 3)),
                  (Lines{"failed", "test( 1 )", "Sources/UI/Controls/CHistory( " + std::to_string(c.line) + " )"}))
            << c.event;
    }
    // A removed child is forgotten.
    CObject* redo = h->redoButton();
    CObject::releaseTree(redo);
    EXPECT_EQ(h->redoButton(), nullptr);
}

TEST_F(HistoryTest, ReleasingTheViewStopsTheRelay) {
    CHistory* h = history();
    ASSERT_NE(h, nullptr);
    notice(1, labels(2));
    CObject::releaseTree(h);
    pump();
    notice(0, labels(2)); // reaches no view: nothing happens, nothing is logged as an error
    EXPECT_EQ(logText().find("Error"), std::string::npos) << logText();
}

// --- Over the real undo history ---------------------------------------------------------

class HistoryRegistryTest : public HistoryTest {
protected:
    CParamBridgeAudio* gain = nullptr;

    void SetUp() override {
        HistoryTest::SetUp();
        // At most 4 recorded steps.
        ASSERT_EQ(takeLines(base->setAttr("undo-count-max", "4", true)), Lines{});
        ASSERT_EQ(takeLines(base->CAudioParamUndo::init()), Lines{});
        ASSERT_EQ(base->maxEntries(), 4);
        gain = bridge("gain", "audio.band");
    }

    /// One recorded step named `label` that sets the band's first value.
    void step(const char* label, double value) {
        const int32_t id = int32_t(client->createUndoData(label, false, -1));
        gain->setUndoId(id);
        const double v[4] = {value};
        gain->setPlainValue(0, 0, v);
        gain->setUndoId(-1);
        client->submitUndoData(uint32_t(id), "");
        pump();
        RecordingBaseConnector::commands().clear();
    }
};

TEST_F(HistoryRegistryTest, TheOldestStepGoesAndANewStepAfterUndosDropsTheRedoSteps) {
    CHistory* h = history();
    ASSERT_NE(h, nullptr);
    for (int i = 1; i <= 5; ++i)
        step(("S" + std::to_string(i)).c_str(), 20.0 + i);
    EXPECT_EQ(listOf(h), (Lines{"Undo history start", "S2", "S3", "S4", "S5"}));
    EXPECT_EQ(selected(h), 4);
    EXPECT_EQ(disabled(h->redoButton()), 1);

    // Two undos, each answered by the audio side.
    EXPECT_EQ(run(h, "undo-clicked"), std::vector<std::string>{"3"});
    EXPECT_EQ(selected(h), 3);
    EXPECT_EQ(run(h, "undo-clicked"), std::vector<std::string>{"2"});
    EXPECT_EQ(selected(h), 2);
    EXPECT_EQ(audioGroup("audio.band", 0)[0], 23.0);
    EXPECT_EQ(disabled(h->redoButton()), 0);

    step("New", 40.0);
    EXPECT_EQ(listOf(h), (Lines{"Undo history start", "S2", "S3", "New"}));
    EXPECT_EQ(selected(h), 3);
    EXPECT_EQ(disabled(h->redoButton()), 1);
    EXPECT_EQ(disabled(h->undoButton()), 0);

    // Choosing the start undoes everything.
    CAttrList args;
    args.setInt("index", 0);
    EXPECT_EQ(run(h, "popup-result", &args), std::vector<std::string>{"0"});
    EXPECT_EQ(selected(h), 0);
    EXPECT_EQ(disabled(h->undoButton()), 1);
    EXPECT_EQ(audioGroup("audio.band", 0)[0], 21.0) << "before S2";
}

} // namespace
} // namespace c_history_test
} // namespace brm::uiparamtest
