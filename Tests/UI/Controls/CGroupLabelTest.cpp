// The group label: its title follows the routing-label list it names
// (entries joined with ", ", "No active channels" for an empty join), the
// text is kept literally, and only the list's "values-changed" changes it.
#include "UI/Pictures/CGroupLabel.h"

#include "GroupControlsTestSupport.h"

#include <string>
#include <vector>

namespace brm::test {
namespace c_group_label_test {
namespace {

class GroupLabelTest : public GroupControlsFixture {
protected:
    CGroupLabel* makeLabel() { return makeFrom<CGroupLabel>("t:group-label", "label"); }
};

TEST_F(GroupLabelTest, JoinsTheEntriesOrSaysNoActiveChannels) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "No active channels"},
        {{"In 1"}, "In 1"},
        {{"In 1", "In 2", "Side L"}, "In 1, In 2, Side L"},
        {{""}, "No active channels"},
        {{"", ""}, ", "},
        // A label users typed stays as it is, references and all.
        {{"{title}", "%s"}, "{title}, %s"},
    };
    CGroupLabel* label = makeLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(title(label), "No active channels");
    for (const auto& [entries, expected] : cases) {
        ASSERT_NO_FATAL_FAILURE(setLabels(entries));
        EXPECT_EQ(title(label), expected);
    }
}

TEST_F(GroupLabelTest, StartsFromTheListAndIgnoresItsOtherEvents) {
    ASSERT_NO_FATAL_FAILURE(setLabels({"A", "B"}));
    CGroupLabel* label = makeLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(title(label), "A, B");
    ASSERT_NE(label->leftArrow(), nullptr);
    ASSERT_NE(label->rightArrow(), nullptr);
    label->setAttrLiteral(CString("title"), CString("kept"), true).drop();
    labels().notify(CString("value-list-ready")).drop();
    platform::Dispatcher::current().pump();
    EXPECT_EQ(title(label), "kept");
    labels().notify(CString("values-changed")).drop();
    platform::Dispatcher::current().pump();
    EXPECT_EQ(title(label), "A, B");
}

TEST_F(GroupLabelTest, AMissingListLeavesTheTitle) {
    CGroupLabel* label = makeLabel();
    ASSERT_NE(label, nullptr);
    label->setAttr(CString("audio-routing-labels"), CString("ui.nothing"), true).drop();
    label->setAttrLiteral(CString("title"), CString("before"), true).drop();
    EXPECT_EQ(label->onAudioRoutingChange(), nullptr);
    EXPECT_EQ(title(label), "before");
}

} // namespace
} // namespace c_group_label_test
} // namespace brm::test
