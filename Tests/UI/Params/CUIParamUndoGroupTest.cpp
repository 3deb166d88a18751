// The UI-parameter undo group over the real message link: the requests as
// the audio side receives them (bytes written by hand from the request
// layouts), the titles of its commits, discards, and a group without client.
#include "UI/Params/CUIParamUndoGroup.h"

#include "../UIParamTestSupport.h"

#include <string>
#include <vector>

namespace brm::uiparamtest {
namespace cui_param_undo_group_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The expected request is the id, an empty string, the flag widened to a full 32-bit word and a
// last word with all bits set. Whole byte vectors are compared, so a field that is added, dropped
// or moved makes the tests fail.
Bytes createBytes(int32_t id, bool flag) {
    return test::Bytes().u32(uint32_t(id)).str("").u32(flag ? 1 : 0).u32(0xFFFFFFFFu).b;
}
Bytes idBytes(int32_t id) { return test::Bytes().u32(uint32_t(id)).b; }
// The title follows the id directly, so comparing the bytes checks its labels and spacing as well.
Bytes submitBytes(int32_t id, const std::string& title) { return test::Bytes().u32(uint32_t(id)).str(title).b; }

// Adds three bridges to the tree, and helpers that create UI parameters on them. Each test has to
// call newOwner before member, because setup leaves the owner null.
class UIParamUndoGroupTest : public UIParamTree {
protected:
    DirectOwner* owner = nullptr;
    int owners = 0;

    // The base setup must come first, since the bridges are created in the tree it builds. The
    // record is cleared last so that requests sent during setup do not count in the tests.
    void SetUp() override {
        UIParamTree::SetUp();
        bridge("band", "audio.band");
        bridge("q", "audio.q");
        bridge("mode", "audio.mode");
        RecordingBaseConnector::commands().clear();
    }

    // Returns the requests with their argument bytes and empties the record, so each call covers
    // what was sent since the one before.
    std::vector<Command> takeFull() {
        std::vector<Command> out = RecordingBaseConnector::commands();
        RecordingBaseConnector::commands().clear();
        return out;
    }

    /// A UI parameter on a bridge, in a group, under a new owner per call
    /// of newOwner.
    CUIParam* member(const char* bridgeName, int32_t group) {
        // The child count makes the name unique under the current owner, so one case can hold
        // several UI parameters on the same bridge.
        const std::string name = "p" + std::to_string(owner->childCount());
        const std::string path = std::string("ui.") + bridgeName;
        CUIParam* p = param(owner, name.c_str(), {{"bridge", path.c_str()}});
        CAttrList args;
        args.setInt("index", group);
        // The group is set by running the event directly, which needs no selector object.
        EXPECT_EQ(takeLines(p->runEvent("group-change", &args)), Lines{});
        return p;
    }
    void newOwner() {
        // The counter keeps names distinct, as earlier owners stay in the tree.
        const std::string name = "owner" + std::to_string(owners++);
        owner = make<DirectOwner>(ui, "test:direct-owner", name.c_str());
    }
};

TEST_F(UIParamUndoGroupTest, InitCommitsAndDiscardsSendTheirRequests) {
    CUIParamUndoGroup group;
    EXPECT_EQ(group.undoId(), -1);
    // Init opens an entry at once, before there is anything to record; the later commits and
    // discards close the current entry and open the next.
    group.init(client);
    const int32_t first = group.undoId();
    ASSERT_NE(first, -1);
    std::vector<Command> got = takeFull();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "create-undo-data");
    EXPECT_EQ(got[0].args, createBytes(first, false));

    // A commit right after init: the empty entry is removed, the next one
    // created.
    group.commit("Control point position change");
    // The id has to be read again after the commit, because the group is now on its next entry.
    const int32_t second = group.undoId();
    got = takeFull();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "remove-undo-data");
    EXPECT_EQ(got[0].args, idBytes(first));
    EXPECT_EQ(got[1].name, "create-undo-data");
    EXPECT_EQ(got[1].args, createBytes(second, false));
    EXPECT_NE(second, first);

    // commitPlain opens its next entry with the create-undo flag set.
    group.commitPlain();
    got = takeFull();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].name, "create-undo-data");
    EXPECT_EQ(got[1].args, createBytes(group.undoId(), true));

    // After a discard nothing is submitted, even though a bridge wrote.
    newOwner();
    CUIParam* p = member("band", 0);
    // Adding the same UI parameter twice must leave one member, or it would be counted twice when
    // the title is built.
    group.addParam(p);
    group.addParam(p);
    EXPECT_EQ(group.paramCount(), 1);
    const double v[4] = {5};
    p->setPlainValue(0, v, -1);
    const int32_t pending = group.undoId();
    // Drops the traffic of the write itself, so the two requests checked below come from the
    // discard alone.
    takeFull();
    const Lines before = history();
    group.discard();
    got = takeFull();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "remove-undo-data");
    EXPECT_EQ(got[0].args, idBytes(pending));
    EXPECT_EQ(got[1].args, createBytes(group.undoId(), false));
    EXPECT_EQ(group.paramCount(), 0);
    // The history is the audio side's view: although a value was written, no step has appeared in
    // it.
    EXPECT_EQ(history(), before);

    // A UI parameter without a bridge takes no part.
    CUIParam* simple = param(owner, "simple", {{"is-simple-attr", "true"}});
    group.addParam(simple);
    EXPECT_EQ(group.paramCount(), 0);
}

TEST_F(UIParamUndoGroupTest, CommitsTitleTheEntryAfterWhatChanged) {
    struct Member {
        const char* bridge;
        int32_t group; // labels: group + 1 ("10" orders before "2")
        bool write;
    };
    struct Case {
        const char* what;
        std::vector<Member> members;
        const char* suffix;
        bool plain;
        const char* title; // null: the entry is removed
    };
    const char* s = "Control point position change";
    // Writing is tracked per bridge: an unwritten "band" member still counts if "band" was written
    // through another one. Two names within one group call for the suffix, followed by the labels
    // of the groups, "(1) (2)". Without such a pair, or in plain mode, the first name and its
    // label are used. A group-dependent member that was not written still makes the label appear,
    // as in "Mode change (1)".
    const Case cases[] = {
        {"one in group 1", {{"band", 0, true}}, s, false, "Gain change (1)"},
        {"two in group 1", {{"band", 0, true}, {"q", 0, true}}, s, false, "Control point position change (1)"},
        {"two in group 1, plain", {{"band", 0, true}, {"q", 0, true}}, s, true, "Gain change (1)"},
        {"two in 1, one in 2",
         {{"band", 0, true}, {"q", 0, true}, {"band", 1, false}},
         s,
         false,
         "Control point position change (1) (2)"},
        {"one in 1, one in 2", {{"band", 0, true}, {"q", 1, true}}, s, false, "Gain change (1)"},
        {"labels order as text",
         {{"band", 1, true}, {"band", 9, false}, {"q", 9, true}},
         s,
         false,
         "Control point position change (10) (2)"},
        {"group-independent only", {{"mode", 0, true}}, s, false, "Mode change"},
        {"a group-dependent member names groups", {{"mode", 0, true}, {"band", 0, false}}, s, false, "Mode change (1)"},
        {"added but not written is left out", {{"band", 0, true}, {"q", 0, false}}, s, false, "Gain change (1)"},
        {"one name per group", {{"band", 0, true}, {"band", 0, true}}, s, false, "Gain change (1)"},
        {"nothing written", {{"band", 0, false}, {"q", 1, false}}, s, false, nullptr},
        {"empty suffix, two names", {{"band", 2, true}, {"q", 2, true}}, "", false, "Gain change (3)"},
    };
    for (const Case& c : cases) {
        newOwner();
        CUIParamUndoGroup group;
        group.init(client);
        std::vector<CUIParam*> members;
        for (const Member& m : c.members)
            members.push_back(member(m.bridge, m.group));
        // Members join before anything is written, because a bridge has to be on the group's entry
        // when the write happens for the change to be counted.
        for (CUIParam* p : members)
            group.addParam(p);
        for (size_t i = 0; i < members.size(); ++i) {
            if (!c.members[i].write)
                continue;
            // The values 1, 2, 3 depend on the position, so members sharing a bridge do not write
            // the same number.
            const double v[4] = {double(i + 1)};
            members[i]->setPlainValue(0, v, -1);
        }
        // The id must be saved now: the commit replaces it with that of the next entry, and the
        // request to check still carries the old one.
        const int32_t id = group.undoId();
        takeFull();
        if (c.plain)
            group.commitPlain();
        else
            group.commit(c.suffix);
        const std::vector<Command> got = takeFull();
        ASSERT_EQ(got.size(), 2u) << c.what;
        if (c.title) {
            EXPECT_EQ(got[0].name, "submit-undo-data") << c.what;
            EXPECT_EQ(got[0].args, submitBytes(id, c.title)) << c.what << ": " << text(group.buildTitle(c.suffix));
        } else {
            EXPECT_EQ(got[0].name, "remove-undo-data") << c.what;
            EXPECT_EQ(got[0].args, idBytes(id)) << c.what;
        }
        // The entry opened next carries the create-undo flag after a plain commit and not after a
        // commit with a suffix.
        EXPECT_EQ(got[1].args, createBytes(group.undoId(), c.plain)) << c.what;
        // Every bridge is back on its own entries.
        EXPECT_EQ(group.paramCount(), 0);
        // With no members left, the group counts as independent again, so one commit cannot
        // influence the title of the next.
        EXPECT_TRUE(group.allGroupIndependent());
        for (const char* b : {"band", "q", "mode"})
            EXPECT_EQ(
                static_cast<CParamBridgeAudio*>(ui->resolvePath(CString((std::string(".") + b).c_str())))->undoId(), -1)
                << c.what;
    }
    // The audio side keeps the submitted steps under their titles.
    const Lines h = history();
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.back(), "Gain change (3)");
}

TEST_F(UIParamUndoGroupTest, WithoutAClientNothingIsSentAndBridgesKeepTheirEntries) {
    newOwner();
    CUIParam* p = member("band", 0);
    CUIParamUndoGroup group;
    // Without a client there is no entry to open, so the id stays -1. Adding a UI parameter then
    // has no effect, and neither commits nor discards send a request.
    group.init(nullptr);
    EXPECT_EQ(group.undoId(), -1);
    group.addParam(p);
    EXPECT_EQ(group.paramCount(), 0);
    group.commit("x");
    group.commitPlain();
    group.discard();
    EXPECT_EQ(group.undoId(), -1);
    EXPECT_EQ(takeCommands(), Lines{});
    // The UI parameter's own bracket still makes the bridge's own entry.
    p->beginChange(false, -1, nullptr, 0);
    const double v[4] = {4};
    p->setPlainValue(0, v, -1);
    p->endChange();
    EXPECT_EQ(takeCommands(), (Lines{"create-undo-data", "change-param", "submit-undo-data"}));
    EXPECT_EQ(history().back(), "Gain change (1)");
}

} // namespace
} // namespace cui_param_undo_group_test
} // namespace brm::uiparamtest
