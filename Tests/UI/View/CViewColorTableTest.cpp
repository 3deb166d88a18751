// Colour tables: composed names, the two name setters, lazy resolution
// against the root table's palette, and shared ownership.
//
// The test palettes give every colour a distinct opacity, so a handle is
// identified by the opacity the test gave its name, not by the palette's own
// lookup.
#include "UI/View/CViewColorTable.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CDebugLog.h"
#include "Other/CColor.h"
#include "Other/CPalette.h"
#include "UI/View/CViewColorSlot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace brm::c_view_color_table_test {
namespace {

// A palette read from an empty stream (so it has its default colour, opacity
// 1.0) holding the given names with the given opacities.
void fillPalette(CPalette& palette, std::initializer_list<std::pair<const char*, double>> entries) {
    const uint32_t empty[3] = {1, 0, 0}; // version, colours, gradients (little-endian host)
    CMemoryReader reader(empty, int32_t(sizeof empty));
    // ASSERT_EQ needs a void function, and on failure it leaves only this helper, not the test
    // that called it. A null result means the read succeeded.
    ASSERT_EQ(palette.read(reader), nullptr);
    for (const auto& [name, opacity] : entries) {
        CColor color;
        color.setOpacity(opacity);
        // All kRampBytes bytes are written, so the ramp content is defined whatever buffer
        // makeOwnedRamps hands back.
        std::memset(color.makeOwnedRamps(), 0, CColor::kRampBytes);
        palette.setColor(CString(name), color);
    }
}

// A null handle gives -1.0, which no test palette uses, so an unresolved colour fails the
// comparison instead of crashing the test.
double opacityOf(const CColor* color) { return color != nullptr ? color->opacity() : -1.0; }

std::string text(const CString& s) { return s.toUtf8(); }

class ColorTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        setDebugLogSink(&log);
        fillPalette(palette, {{"Panel", 0.10},
                              {"PanelText", 0.11},
                              {"PanelText_Hover", 0.12},
                              {"Panel_Hover", 0.13},
                              {"Disabled", 0.14},
                              {"DisabledText", 0.15},
                              {"Disabled_Hover", 0.16},
                              {"PanelOuter", 0.17},
                              {"PanelOuter_Hover", 0.18}});
        root = new CViewColorTable;
        // The root table is its own root. This adds no reference:
        // SharedTableOutlivesItsOwnerAndRoot counts 2 on the root with one other table attached,
        // which is the creator's reference plus that table's.
        root->setRootColors(root);
        root->setColorName(CString("Panel"));
        root->setPalette(&palette);
    }
    void TearDown() override {
        // A test that releases the root itself sets the pointer to null, so that it is not
        // released twice here. The palette is a member and is still alive at this point.
        if (root != nullptr)
            root->release();
        // The sink must be detached before the fixture, and the log it points to, is destroyed.
        setDebugLogSink(nullptr);
    }

    // Compares whole lines, not parts of them, and looks at all lines collected since the fixture
    // was set up or the log was last cleared.
    bool logged(const std::string& line) const {
        for (int32_t i = 0; i < log.count(); ++i)
            if (text(log.line(i)) == line)
                return true;
        return false;
    }

    CDebugLogCollector log;
    CPalette palette;
    CViewColorTable* root = nullptr;
};

TEST(ColorTableNames, ComposedNames) {
    // Composing names needs neither a root nor a palette, so the table stays unattached and is
    // reused, with its prefix replaced for each case.
    CViewColorTable* table = new CViewColorTable;
    struct Case {
        const char* prefix;
        const char* name;
        const char* state;
        const char* composed;
    };
    // The result is prefix, then name, then an underscore and the state if the state is not empty.
    // A leading slash drops the prefix and itself, so "Button" with "/Disabled" in "Hover" gives
    // "Disabled_Hover" and a lone "/" gives an empty string. A slash further in is kept as an
    // ordinary character.
    const Case cases[] = {
        {"Panel", "", "", "Panel"},
        {"Panel", "Text", "", "PanelText"},
        {"Panel", "Text", "Hover", "PanelText_Hover"},
        {"Panel", "", "Hover", "Panel_Hover"},
        {"Panel", "/Disabled", "", "Disabled"},
        {"Button", "/Disabled", "", "Disabled"},
        {"Button", "/Disabled", "Hover", "Disabled_Hover"},
        {"Button", "Text", "ActiveHover", "ButtonText_ActiveHover"},
        {"", "Text", "", "Text"},
        {"Panel", "/", "", ""},
        {"Panel", "a/b", "", "Panela/b"},
    };
    for (const Case& c : cases) {
        table->setColorName(CString(c.prefix));
        EXPECT_EQ(text(table->composedName(CString(c.name), CString(c.state))), c.composed)
            << c.prefix << " + " << c.name << " in " << c.state;
    }
    table->release();
}

TEST_F(ColorTableTest, FreshTableResolvesThePrefix) {
    // A new table starts with one entry in each of the three lists. With an empty name and an
    // empty state the composed name is the prefix itself, here "Panel".
    ASSERT_EQ(root->colorNames.count(), 1);
    ASSERT_EQ(root->slotColorNames.count(), 1);
    ASSERT_EQ(root->colorStateNames.count(), 1);
    EXPECT_TRUE(root->isResolvePending);

    CViewColorSlot::resolveColor(root, 2.5);
    EXPECT_FALSE(root->isResolvePending);
    EXPECT_EQ(root->lastResolveTime, 2.5);
    ASSERT_EQ(root->colors.count(), 1);
    ASSERT_EQ(root->slotColors.count(), 1);
    EXPECT_EQ(opacityOf(root->colors[0]), 0.10);
    EXPECT_EQ(opacityOf(root->slotColors[0]), 0.10);
    EXPECT_EQ(opacityOf(root->disabledColor), 0.14);
    EXPECT_EQ(opacityOf(root->disabledTextColor), 0.15);
}

TEST_F(ColorTableTest, ResolvesEveryStateAndName) {
    CViewColorSlot::setColorName(root, 1, CString("Text"));
    CViewColorSlot::setColorName(root, 2, CString("/Disabled"));
    CViewColorSlot::setSlotName(root, 1, CString("Outer"));
    // Index 0 is the state every table starts with, so the first added state gets 1. Asking again
    // must return the same index and not add a duplicate, or the counts below would grow.
    EXPECT_EQ(root->findOrAddColorState(CString("Hover")), 1);
    EXPECT_EQ(root->findOrAddColorState(CString("Hover")), 1);
    root->gradientPhase = 0.25;

    CViewColorSlot::resolveColor(root, 0.0);
    // Handles are stored state by state, at state * name count + name. With 2 states and 3 names,
    // index 4 is state 1, name 1, "PanelText_Hover" (0.12), and index 5 is "Disabled_Hover"
    // (0.16).
    ASSERT_EQ(root->colors.count(), 6);
    const double colors[6] = {0.10, 0.11, 0.14, 0.13, 0.12, 0.16};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(opacityOf(root->colors[i]), colors[i]) << i;
    // The slot list has the same layout with its own name count of 2, so index 3 is state 1, slot
    // 1: "PanelOuter_Hover" (0.18).
    ASSERT_EQ(root->slotColors.count(), 4);
    const double slots[4] = {0.10, 0.17, 0.13, 0.18};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(opacityOf(root->slotColors[i]), slots[i]) << i;
}

TEST_F(ColorTableTest, MissingNameGivesTheDefaultColour) {
    CViewColorSlot::setColorName(root, 1, CString("Nope"));
    CViewColorSlot::resolveColor(root, 0.0);
    ASSERT_EQ(root->colors.count(), 2);
    // The handle is the palette's own default colour object, not a copy and not null.
    EXPECT_EQ(root->colors[1], palette.defaultColor());
    EXPECT_EQ(opacityOf(root->colors[1]), 1.0);
    EXPECT_TRUE(logged("Color not found: 'PanelNope'"));
}

TEST_F(ColorTableTest, SettersGrowMarkAndRebuild) {
    CViewColorSlot::resolveColor(root, 0.0);
    ASSERT_FALSE(root->isResolvePending);

    CViewColorSlot::setSlotName(root, 3, CString("Outer"));
    // Setting index 3 in a list of one entry grows it to 4 and fills the gap with empty names,
    // which resolve to the bare prefix.
    ASSERT_EQ(root->slotColorNames.count(), 4);
    EXPECT_EQ(text(*root->slotColorNames[1]), "");
    EXPECT_EQ(text(*root->slotColorNames[2]), "");
    EXPECT_EQ(text(*root->slotColorNames[3]), "Outer");
    EXPECT_TRUE(root->isResolvePending);

    CViewColorSlot::resolveColor(root, 0.0);
    // The same name again: nothing to do.
    CViewColorSlot::setSlotName(root, 3, CString("Outer"));
    CViewColorSlot::setColorName(root, 0, CString(""));
    EXPECT_FALSE(root->isResolvePending);

    // Spoil every handle: a different name must rebuild all of them.
    for (CColor*& handle : root->colors)
        handle = nullptr;
    for (CColor*& handle : root->slotColors)
        handle = nullptr;
    root->disabledColor = root->disabledTextColor = nullptr;
    CViewColorSlot::setColorName(root, 0, CString("Text"));
    EXPECT_TRUE(root->isResolvePending);
    CViewColorSlot::resolveColor(root, 0.0);
    EXPECT_EQ(opacityOf(root->colors[0]), 0.11);
    // Slots 0 to 2 have empty names and give "Panel" (0.10); only slot 3 is "PanelOuter" (0.17).
    const double slots[4] = {0.10, 0.10, 0.10, 0.17};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(opacityOf(root->slotColors[i]), slots[i]) << i;
    EXPECT_EQ(opacityOf(root->disabledColor), 0.14);
    EXPECT_EQ(opacityOf(root->disabledTextColor), 0.15);
}

TEST_F(ColorTableTest, CountsFollowTheListsAlsoDownwards) {
    CViewColorSlot::setColorName(root, 2, CString("Text"));
    root->findOrAddColorState(CString("Hover"));
    CViewColorSlot::resolveColor(root, 0.0);
    // Setting index 2 gives 3 names, the middle one empty, times 2 states.
    EXPECT_EQ(root->colors.count(), 2 * 3);
    EXPECT_EQ(root->slotColors.count(), 2 * 1);

    // Fewer names (as a view class that rebuilds its list would leave them).
    delete root->colorNames[2];
    delete root->colorNames[1];
    root->colorNames.setCount(1);
    // Editing the list directly bypasses the setters, so the table has to be marked by hand.
    root->isResolvePending = true;
    CViewColorSlot::resolveColor(root, 0.0);
    EXPECT_EQ(root->colors.count(), 2 * 1);
    // With one name left, index 1 is now state 1, name 0: "Panel_Hover" (0.13). Under the old
    // layout it was state 0, name 1.
    EXPECT_EQ(opacityOf(root->colors[1]), 0.13);
}

TEST_F(ColorTableTest, OutOfRangeIndicesChangeNothing) {
    CViewColorSlot::resolveColor(root, 0.0);
    for (int32_t index : {-1, 256, 100000, INT32_MIN}) {
        CViewColorSlot::setSlotName(root, index, CString("Outer"));
        CViewColorSlot::setColorName(root, index, CString("Text"));
    }
    EXPECT_EQ(root->slotColorNames.count(), 1);
    EXPECT_EQ(root->colorNames.count(), 1);
    EXPECT_FALSE(root->isResolvePending);
    EXPECT_TRUE(logged("Slot color index out of range (0 to 255), ignored: -1"));
    EXPECT_TRUE(logged("Color index out of range (0 to 255), ignored: 100000"));

    // The largest index is taken.
    CViewColorSlot::setSlotName(root, 255, CString("Outer"));
    EXPECT_EQ(root->slotColorNames.count(), 256);
    // A null table is ignored.
    CViewColorSlot::setSlotName(nullptr, 0, CString("x"));
    CViewColorSlot::resolveColor(nullptr, 0.0);
}

TEST_F(ColorTableTest, NonRootTableFollowsTheRootPalette) {
    CPalette other;
    fillPalette(other, {{"Button", 0.5}, {"Panel", 0.6}});
    CViewColorTable* child = new CViewColorTable;
    child->setRootColors(root);
    child->setColorName(CString("Button"));
    CViewColorSlot::resolveColor(root, 1.0);
    CViewColorSlot::resolveColor(child, 1.0);
    EXPECT_EQ(child->palette, &palette);
    EXPECT_EQ(opacityOf(child->colors[0]), 1.0); // "Button" is not in the first palette

    root->setPalette(&other);
    // Changing the root's palette does not mark the child. The child's next resolve still picks up
    // the new palette and rebuilds its handles.
    EXPECT_FALSE(child->isResolvePending);
    CViewColorSlot::resolveColor(child, 7.0);
    EXPECT_EQ(child->palette, &other);
    EXPECT_EQ(opacityOf(child->colors[0]), 0.5);
    // Only a marked table takes the clock.
    EXPECT_EQ(child->lastResolveTime, 1.0);
    child->release();
}

TEST_F(ColorTableTest, MissingRootOrPalette) {
    CViewColorTable* table = new CViewColorTable;
    table->setColorName(CString("Panel"));
    CViewColorSlot::resolveColor(table, 3.0);
    EXPECT_TRUE(logged("RootColors IS NULL"));
    // Without a root the table stays marked and its clock is untouched, so it can still resolve
    // once a root is set.
    EXPECT_TRUE(table->isResolvePending);
    EXPECT_EQ(table->colors.count(), 0);
    EXPECT_EQ(table->lastResolveTime, 0.0);

    CViewColorSlot::resolveColor(root, 0.0);
    ASSERT_EQ(root->colors.count(), 1);
    CColor* before = root->colors[0];
    root->setPalette(nullptr);
    CViewColorSlot::resolveColor(root, 4.0);
    EXPECT_TRUE(logged("PALETTE IS NULL"));
    // A missing palette, unlike a missing root, clears the mark and takes the clock, while the old
    // handles stay in place.
    EXPECT_FALSE(root->isResolvePending);
    EXPECT_EQ(root->lastResolveTime, 4.0);
    EXPECT_EQ(root->colors[0], before);

    table->setRootColors(root);
    // Cleared so that the message checked next can only come from the child's resolve.
    log.clear();
    CViewColorSlot::resolveColor(table, 5.0);
    EXPECT_TRUE(logged("PALETTE IS NULL"));
    EXPECT_FALSE(table->isResolvePending);
    table->release();
}

TEST_F(ColorTableTest, SharedTableOutlivesItsOwnerAndRoot) {
    // The owner view's table and a sharer's reference to it.
    CViewColorTable* owned = new CViewColorTable;
    owned->setRootColors(root);
    owned->setColorName(CString("Panel"));
    CViewColorTable* shared = owned;
    // The sharer needs its own reference, since the owner's release below gives up only the first
    // one.
    shared->addRef();
    EXPECT_EQ(owned->refCount(), 2);
    EXPECT_EQ(root->refCount(), 2);

    // A slot under the sharer writes into the one table.
    CViewColorSlot::setSlotName(shared, 1, CString("Outer"));
    CViewColorSlot::resolveColor(owned, 0.0);
    ASSERT_EQ(owned->slotColors.count(), 2);
    EXPECT_EQ(opacityOf(owned->slotColors[1]), 0.17);

    // The owner goes first, then the root view.
    owned->release();
    root->release();
    // Keeps TearDown from releasing the root again; the shared table's reference still keeps it
    // alive.
    root = nullptr;
    EXPECT_EQ(shared->refCount(), 1);
    CViewColorSlot::setColorName(shared, 1, CString("Text"));
    CViewColorSlot::resolveColor(shared, 0.0);
    // The palette is still reached through the root, although the root's creator has let go of it.
    EXPECT_EQ(opacityOf(shared->colors[1]), 0.11);
    EXPECT_EQ(shared->rootColors()->refCount(), 1);
    shared->release();
}

} // namespace
} // namespace brm::c_view_color_table_test
