// The parameter group controller over the real message link: the requests
// the audio side receives for a copy and a reset (order, undo names written
// in the create request), the group it follows, the texts that name a
// target group, and the cases that must send nothing.
#include "UI/Params/CParamGroupController.h"

#include "UI/Params/GroupIndexText.h"

#include "../UIParamTestSupport.h"

#include <string>
#include <vector>

namespace brm::uiparamtest {
namespace c_param_group_controller_test {
namespace {

/// The undo name of a "create-undo-data" request (after the 4-byte id).
std::string createdName(const Command& c) {
    if (c.args.size() < 8)
        return "<short>";
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= uint32_t(c.args[4 + i]) << (8 * i);
    std::string s;
    const size_t available = c.args.size() - 8;
    if (length <= available)
        s.assign(c.args.begin() + 8, c.args.begin() + 8 + length);
    return s;
}

class ParamGroupControllerTest : public UIParamTree {
protected:
    TestSelector* selector = nullptr;

    void SetUp() override {
        UIParamTree::SetUp();
        registerWithRecord("test:param-group-controller", &CParamGroupController::create,
                           &CParamGroupController::registerEvents);
        registerTag("test:item", &createObjectOf<CObject>);
        bridge("band-bridge", "audio.band");
        bridge("q-bridge", "audio.q");
        selector = make<TestSelector>(ui, "test:group-selector", "groupsel");
        RecordingBaseConnector::commands().clear();
    }

    /// A controller "name" with one item per bridge path, gathered by a
    /// second initChilds once the items exist.
    CParamGroupController* controller(const char* name, const char* title,
                                      const std::vector<std::pair<const char*, const char*>>& items) {
        auto* c = make<CParamGroupController>(
            ui, "test:param-group-controller", name,
            {{"group-selector", "ui.groupsel"}, {"interface-client", "ui.interface-client"}, {"title", title}});
        int n = 0;
        for (const auto& [key, value] : items)
            make<CObject>(c, "test:item", ("item" + std::to_string(n++)).c_str(), {{key, value}});
        EXPECT_EQ(takeLines(c->initChilds()), Lines{});
        return c;
    }

    Lines copy(CParamGroupController* c, const char* text) {
        CAttrList args;
        args.setText("text", text);
        EXPECT_EQ(takeLines(c->runEvent("copy-group", &args)), Lines{});
        pump();
        return requests();
    }
    Lines reset(CParamGroupController* c) {
        EXPECT_EQ(takeLines(c->runEventNoArgs(CString("reset-group"))), Lines{});
        pump();
        return requests();
    }
    /// Command names, the create request with its undo name.
    Lines requests() {
        Lines out;
        for (const Command& c : RecordingBaseConnector::commands())
            out.push_back(c.name == "create-undo-data" ? c.name + " " + createdName(c) : c.name);
        RecordingBaseConnector::commands().clear();
        return out;
    }
};

TEST(GroupIndexText, NumberAfterTheLastSemicolonCountedFromOne) {
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"L;3", 2},
        {"7", 6},
        {"L;", -1},
        {"a;b;5", 4},
        {";0x1F", 30},
        {"abc", -1},
        {";#3", 2},
        {";$3", 2},
        {";0X3", 2},
        {";0", -1},
        {";-3", -4},
        {";3a", -1},
        {"", -1},
        {";-2147483648", INT32_MIN},
        {";99999999999", -1},
    };
    for (const auto& [text, group] : cases)
        EXPECT_EQ(groupIndexOfText(CString(text)), group) << text;
}

TEST_F(ParamGroupControllerTest, CopyAndResetAreOneUndoEntryEach) {
    CParamGroupController* c = controller("pgc", "", {{"bridge", "ui.band-bridge"}, {"bridge", "ui.q-bridge"}});
    ASSERT_EQ(c->bridges().count(), 2);
    EXPECT_EQ(copy(c, "Group 3;3"),
              (Lines{"create-undo-data Group 1 to 3 copy", "change-param", "change-param", "submit-undo-data"}));
    // The copy reached the audio side: group 2 holds group 0's values.
    EXPECT_EQ(audioGroup("audio.band", 2), audioGroup("audio.band", 0));
    selector->select(1);
    EXPECT_EQ(c->currentGroup(), 1);
    EXPECT_EQ(reset(c), (Lines{"create-undo-data Group 2 reset", "reset-param", "reset-param", "submit-undo-data"}));
}

TEST_F(ParamGroupControllerTest, TitlesNameTheUndoEntries) {
    CParamGroupController* eq = controller("eq", "Equalizer", {{"bridge", "ui.band-bridge"}});
    EXPECT_EQ(copy(eq, ";3"),
              (Lines{"create-undo-data Group 1 to 3 copy (Equalizer)", "change-param", "submit-undo-data"}));
    CParamGroupController* style = controller("style", "UI style", {});
    EXPECT_EQ(reset(style), (Lines{"create-undo-data UI style (1) reset", "submit-undo-data"}));
    EXPECT_EQ(copy(style, ";2"), (Lines{"create-undo-data Group 1 to 2 copy (UI style)", "submit-undo-data"}));
    selector->select(1);
    EXPECT_EQ(reset(style), (Lines{"create-undo-data UI style (2) reset", "submit-undo-data"}));
}

TEST_F(ParamGroupControllerTest, TextsThatNameNoOtherGroupSendNothing) {
    CParamGroupController* c = controller("pgc", "", {{"bridge", "ui.band-bridge"}});
    for (const char* text : {";0", ";-3", ";3a", ";", "", "abc", ";1", "1"})
        EXPECT_EQ(copy(c, text), Lines{}) << text;
    for (const char* text : {";0x3", ";#3", ";$3", "3"})
        EXPECT_EQ(copy(c, text).size(), 3u) << text;
    // Copying to the current group does nothing, title or not.
    selector->select(4);
    EXPECT_EQ(copy(c, ";5"), Lines{});
    EXPECT_EQ(copy(c, ";1"), (Lines{"create-undo-data Group 5 to 1 copy", "change-param", "submit-undo-data"}));
}

TEST_F(ParamGroupControllerTest, NegativeGroupAndMissingClientSendNothing) {
    CParamGroupController* c = controller("pgc", "", {{"bridge", "ui.band-bridge"}});
    selector->select(-1);
    EXPECT_EQ(copy(c, ";2"), Lines{});
    EXPECT_EQ(reset(c), Lines{});
    selector->select(0);
    EXPECT_EQ(takeLines(c->setAttr("interface-client", "ui.nothing", true)), Lines{});
    EXPECT_EQ(copy(c, ";2"), Lines{});
    EXPECT_EQ(reset(c), Lines{});
}

TEST_F(ParamGroupControllerTest, ItemsGatherBridgesOrObjects) {
    CParamGroupController* first = controller("first", "", {{"bridge", "ui.band-bridge"}, {"bridge", "ui.q-bridge"}});
    // "bridge" wins over "object" even when it names nothing; a bad path is
    // skipped; "object" takes the other controller's bridges in order.
    auto* c =
        make<CParamGroupController>(ui, "test:param-group-controller", "second",
                                    {{"group-selector", "ui.groupsel"}, {"interface-client", "ui.interface-client"}});
    make<CObject>(c, "test:item", "a", {{"bridge", "ui.nothing"}, {"object", "ui.first"}});
    make<CObject>(c, "test:item", "b", {{"object", "^first"}});
    make<CObject>(c, "test:item", "c", {{"bridge", "ui.groupsel"}});
    make<CObject>(c, "test:item", "d", {{"bridge", "ui.q-bridge"}});
    EXPECT_EQ(takeLines(c->initChilds()), Lines{});
    ASSERT_EQ(c->bridges().count(), 3);
    EXPECT_EQ(c->bridges()[0], first->bridges()[0]);
    EXPECT_EQ(c->bridges()[1], first->bridges()[1]);
    EXPECT_EQ(c->bridges()[2], first->bridges()[1]);
}

} // namespace
} // namespace c_param_group_controller_test
} // namespace brm::uiparamtest
