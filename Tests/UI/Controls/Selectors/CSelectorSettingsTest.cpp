// The selectors that keep settings in shared attributes: the palette, scale
// and shared-attribute selectors, over private stores whose files are read
// back by fresh stores; palettes of the shipped shared tree and of small
// trees made here.
#include "SelectorTestSupport.h"

#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/CPalette.h"
#include "UI/Controls/Selectors/CSelectorPalette.h"
#include "UI/Controls/Selectors/CSelectorScale.h"
#include "UI/Controls/Selectors/CSelectorSharedAttr.h"
#include "UI/Resources/CPaletteObject.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace c_selector_settings_test {
namespace {

using namespace brm;
using namespace brm::test;
namespace fs = std::filesystem;

// Selector tests that check both what a row shows and what reached disk. stored() reads an item
// back, forget() deletes its files so that a later "(none)" proves nothing was written, and
// usePalettes() swaps the shared root that palette selectors read, which TearDown puts back.
class SelectorSettingsTest : public SelectorFixture {
protected:
    /// The text a fresh store reads from the item's file; "(none)" when
    /// there is no item.
    static std::string stored(const char* item, bool global) {
        // A new store is built per call, so the text comes from what was saved and not from a
        // value held by the store the editor uses. global picks between the two store classes, and
        // a test must ask for the one its item lives in.
        std::unique_ptr<CApplicationData> store;
        if (global)
            store = std::make_unique<CGlobalData>();
        else
            store = std::make_unique<CLocalData>();
        CBuffer block;
        store->load(CString(item), block, CApplicationData::kKindString, true);
        // An empty block is taken as a missing item and returned before the reader runs, so a
        // "(none)" result does not trip the error check below.
        if (block.size() == 0)
            return "(none)";
        CMemoryReader reader(block.data(), int32_t(block.size()));
        CString value;
        CError e = reader.readString(value);
        EXPECT_EQ(e, nullptr);
        e.drop();
        return narrow(value);
    }
    /// Removes every file of the item below the data folders.
    void forget(const char* item) {
        // The paths are collected first and removed afterwards, because deleting files while the
        // recursive iterator is still walking the folders makes what it visits next unreliable.
        // The match is on a part of the file name, so an item whose name contains this one would
        // be removed too.
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(library.folder))
            if (entry.is_regular_file() && entry.path().filename().string().find(item) != std::string::npos)
                files.push_back(entry.path());
        for (const fs::path& f : files)
            fs::remove(f);
    }
    /// A palette tree of these names installed as the shared root for the
    /// test's remaining selectors (the shipped one back at the end).
    void usePalettes(const std::vector<std::string>& names, bool withPal = true) {
        // On a repeated call the shipped root goes back before the earlier temporary tree is
        // released, so the shared root does not point at a freed tree. m_shipped is taken on the
        // first call alone; later the current root would be the temporary one.
        if (m_temp) {
            CObject::setSharedRoot(m_shipped);
            CObject::releaseTree(m_temp);
        } else {
            m_shipped = CObject::sharedRoot();
        }
        m_temp = new CObject();
        m_temp->setUpRoot();
        // withPal false leaves a root with no "pal" at all, which is a different case from a "pal"
        // without children, made by an empty name list.
        if (withPal) {
            CObject* pal = nullptr;
            ok(m_temp->addChild(pal, CString("core:object"), CString("pal"), false));
            for (size_t i = 0; i < names.size(); ++i) {
                CObject* p = nullptr;
                // The objects are called p0, p1 and so on, while the palette name goes into the
                // "name" attribute. That lets a test give two palettes the same name without two
                // children sharing an object name.
                ok(pal->addChild(p, CString("core:object"), CString(("p" + std::to_string(i)).c_str()), false));
                p->attributes().setText(CString("name"), CString(names[i].c_str()));
            }
        }
        CObject::setSharedRoot(m_temp);
    }
    void TearDown() override {
        // A set m_temp means the root was swapped. The shipped root is restored before the tree is
        // released and before the base fixture shuts down, so later tests find the shipped
        // palettes again.
        if (m_temp) {
            CObject::setSharedRoot(m_shipped);
            CObject::releaseTree(m_temp);
        }
        SelectorFixture::TearDown();
    }
    // Holds a usable pointer only once usePalettes() has run; it is borrowed and not released
    // here.
    CObject* m_shipped = nullptr;
    // Owned by the fixture: released on the next usePalettes() call or in TearDown.
    CObject* m_temp = nullptr;
};

// --- Class records ---------------------------------------------------------------------------------

TEST_F(SelectorSettingsTest, ClassRecordsHoldTheViewTheSelectorAndTheOwnNames) {
    // Handler counts are compared with those of the plain view, so new view handlers do not break
    // the test. The 2 extra attributes are "active-button" and the selector's own one, and the 8
    // extra events are those listed below.
    const CCreatorEntry* view = creatorRegistry().find(CString("ui:view"));
    ASSERT_NE(view, nullptr);
    const char* selectorEvents[] = {"button-released",  "button-enter",      "button-exit",    "button-cancelled-r",
                                    "button-pressed-r", "button-released-r", "button-xbutton", "rebuild-buttons"};
    struct Row {
        const char* tag;
        const char* ownAttribute;
    };
    for (const Row& row : {Row{"ui:selector-palette", "palette-name"}, Row{"ui:selector-scale", "scale"},
                           Row{"ui:selector-shared-attr", "value"}}) {
        const CCreatorEntry* entry = creatorRegistry().find(CString(row.tag));
        ASSERT_NE(entry, nullptr) << row.tag;
        const CObjectClassRecord* r = entry->record;
        EXPECT_EQ(r->attrHandlers().count(), view->record->attrHandlers().count() + 2) << row.tag;
        EXPECT_EQ(r->eventHandlers().count(), view->record->eventHandlers().count() + 8) << row.tag;
        EXPECT_NE(r->findAttrHandler(CString("active-button")), nullptr) << row.tag;
        EXPECT_NE(r->findAttrHandler(CString(row.ownAttribute)), nullptr) << row.tag;
        for (const char* e : selectorEvents)
            EXPECT_NE(r->findEventHandler(CString(e)), nullptr) << row.tag << " " << e;
    }
}

// --- Palette selector -------------------------------------------------------------------------------

TEST_F(SelectorSettingsTest, PaletteRowShowsTheShippedPalettesAndTheStoredName) {
    auto* s = make<CSelectorPalette>("t:palette", {});
    ASSERT_NE(s, nullptr);
    std::vector<std::string> names;
    for (int32_t i = 0; i < s->paletteNames().count(); ++i)
        names.push_back(narrow(*s->paletteNames().at(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"Military", "Default", "Red", "Blue", "Green"}));
    EXPECT_EQ(s->getIntAttr(CString("button-count")), 5);
    ASSERT_EQ(s->buttonCount(), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(attr(s->buttonAt(i), "color"), "PalIcon" + names[size_t(i)]);
    EXPECT_EQ(s->activeIndex(), 0); // the default "Military"
    // Every shipped palette holds the 80 icon colours of the five palettes.
    for (const std::string& current : names) {
        auto* object =
            dynamic_cast<CPaletteObject*>(CObject::sharedRoot()->resolvePath(CString(("pal." + current).c_str())));
        ASSERT_NE(object, nullptr);
        int found = 0;
        // 5 icons x 4 slots x 4 states gives the 80 names looked up, for example
        // "PalIconRedOuter_Hover".
        for (const std::string& icon : names)
            for (const char* slot : {"", "Outer", "Inner", "Text"})
                for (const char* state : {"", "_Active", "_Hover", "_ActiveHover"})
                    found +=
                        object->palette()->findColor(CString(("PalIcon" + icon + slot + state).c_str())) != nullptr;
        EXPECT_EQ(found, 80) << current;
    }

    ok(s->setAttr(CString("palette-name"), CString("Red"), true));
    EXPECT_EQ(s->activeIndex(), 2);
    // Names match by exact case: "red" finds no palette and clears the row, although "Red" had
    // just selected button 2. Neither change from outside writes the item.
    ok(s->setAttr(CString("palette-name"), CString("red"), true));
    EXPECT_EQ(s->activeIndex(), -1);
    EXPECT_EQ(stored("ui-color-scheme", false), "(none)");
}

TEST_F(SelectorSettingsTest, PaletteClicksStoreTheNameOnce) {
    auto* s = make<CSelectorPalette>("t:palette", {});
    ASSERT_NE(s, nullptr);
    ok(s->setAttr(CString("active-button"), CString("3"), true));
    EXPECT_EQ(stored("ui-color-scheme", false), "(none)"); // from outside: nothing stored
    // Clears the row so that the click on button 0 counts as a change. The row began on
    // "Military", and choosing the button already active would store nothing.
    ok(s->setAttr(CString("active-button"), CString("-1"), true));

    click(s->buttonAt(0));
    EXPECT_EQ(stored("ui-color-scheme", false), "Military");
    EXPECT_EQ(s->activeIndex(), 0);
    // The shared attribute followed; the selector's "palette-name" came back
    // through the binding and kept the same button.
    EXPECT_EQ(attr(editor->resolvePath(CString("ui.local-data.ui-color-scheme")), "palette-name"), "Military");
    EXPECT_EQ(attr(s, "palette-name"), "Military");

    // The active button again stores nothing.
    forget("ui-color-scheme");
    // The file was deleted just before, so a repeated write of the same name would show up here as
    // "Military".
    click(s->buttonAt(0));
    EXPECT_EQ(stored("ui-color-scheme", false), "(none)");
    // Another button stores its name, which every bound selector follows.
    auto* other = make<CSelectorPalette>("t:palette", {});
    click(s->buttonAt(4));
    EXPECT_EQ(stored("ui-color-scheme", false), "Green");
    EXPECT_EQ(other->activeIndex(), 4);

    // An index with no palette name changes the row and stores nothing.
    forget("ui-color-scheme");
    CAttrList args;
    // Index 9 lies past the five palettes, so there is no name to store and the row ends with no
    // active button.
    args.setInt(CString("index"), 9);
    ok(s->runEvent(CString("button-released"), &args));
    EXPECT_EQ(s->activeIndex(), -1);
    EXPECT_EQ(stored("ui-color-scheme", false), "(none)");

    // Without a shared attribute the choice shows and is not stored.
    auto* loose = make<CSelectorPalette>("t:palette", {{"shared-attribute", "ui.nowhere"}});
    click(loose->buttonAt(1));
    EXPECT_EQ(loose->activeIndex(), 1);
    EXPECT_EQ(stored("ui-color-scheme", false), "(none)");
}

TEST_F(SelectorSettingsTest, PaletteTreesOfOtherShapes) {
    usePalettes({"A", "Same", "Same"});
    auto* s = make<CSelectorPalette>("t:palette", {{"palette-name", "Same"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->activeIndex(), 1); // the first of equal names
    EXPECT_EQ(s->findPalette(CString("Same")), 1);

    // A "pal" with no children is a valid, empty row and not an error. The name "A" then matches
    // nothing, so the active button is -1.
    usePalettes({});
    s = make<CSelectorPalette>("t:palette", {{"palette-name", "A"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getIntAttr(CString("button-count")), 0);
    EXPECT_EQ(s->buttonCount(), 0);
    EXPECT_EQ(s->getIntAttr(CString("active-button")), -1);
}

TEST_F(SelectorSettingsTest, PaletteWithoutPalettesFails) {
    usePalettes({}, false);
    CError error = nullptr;
    auto* s = make<CSelectorPalette>("t:palette", {}, &error);
    std::vector<std::string> lines = errorLines(error);
    error.drop();
    // At least two lines must exist before they are indexed. Both are compared as exact text,
    // including the place and the object path, so changing either in the selector means changing
    // it here.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to locate palette object 'shared::pal'.");
    EXPECT_EQ(lines[1], "Sources/UI/Controls/CSelectorPalette( 70 ) // ui.root.s0");
    // The test accepts a failed creation that returns no object as well as one that returns a
    // selector; in the second case the row must be empty.
    if (s) {
        EXPECT_EQ(s->buttonCount(), 0);
        EXPECT_EQ(s->paletteNames().count(), 0);
    }
}

// --- Scale selector --------------------------------------------------------------------------------

TEST_F(SelectorSettingsTest, TitleValues) {
    struct Case {
        const char* title;
        double expected;
    };
    // The percent sign scales by 1/100 and may stand anywhere: "1%0%0" reads as 100 and gives 1.0.
    // A comma works as the decimal point, so "12,5%" gives 0.125. A space, a plus sign, an
    // exponent, a second point or a misplaced minus makes the whole title read 0.
    const Case cases[] = {
        {"125%", 1.25}, {"80%", 0.8},   {"Min-Phase", 0.0}, {"12,5%", 0.125}, {"125 %", 0.0}, {"-50%", -0.5},
        {"1.2.5", 0.0}, {"", 0.0},      {"%", 0.0},         {"+5%", 0.0},     {"5e2%", 0.0},  {"--5", 0.0},
        {"5-", 0.0},    {".5%", 0.005}, {"100.%", 1.0},     {"1%0%0", 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CSelectorScale::titleValue(CString(c.title)), c.expected) << c.title;
    // Hundreds of digits would be infinite: they read 0.
    EXPECT_EQ(CSelectorScale::titleValue(CString(std::string(400, '9').c_str())), 0.0);
    // The length counts here and not the size: this number is below 1, yet with 400 decimals it
    // reads 0 too.
    EXPECT_EQ(CSelectorScale::titleValue(CString(("0." + std::string(400, '9')).c_str())), 0.0);
}

TEST_F(SelectorSettingsTest, ScaleRowFollowsTheNearestTitleAndStoresFourDecimals) {
    setTitles("scale-titles", {"80%", "100%", "125%"});
    auto* s = make<CSelectorScale>("t:scale", {});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->activeIndex(), 1); // "1.0"

    struct Case {
        const char* scale;
        int32_t expected;
    };
    // The titles are worth 0.8, 1.0 and 1.25. 1.1 is 0.1 from 1.0 and 0.15 from 1.25, so button 1
    // wins; 1.125 lies midway and keeps the earlier button. "abc" reads 0, which is nearest to
    // 0.8. 1000 still picks the last button, while 1001 is too far off and picks none.
    for (const Case& c :
         {Case{"1.1", 1}, Case{"1000", 2}, Case{"1001", -1}, Case{"abc", 0}, Case{"0.9", 0}, Case{"1.125", 1}}) {
        ok(s->setAttr(CString("scale"), CString(c.scale), true));
        EXPECT_EQ(s->activeIndex(), c.expected) << c.scale;
    }
    // Neither NaN nor infinity has a usable distance to a title, so no button may win and the row
    // is cleared.
    ok(s->selectNearestButton(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(s->activeIndex(), -1);
    ok(s->selectNearestButton(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(s->activeIndex(), -1);
    EXPECT_EQ(stored("ui-scale", false), "(none)");

    // "125%" is worth 1.25 and is stored with four decimals. The stored text returns through the
    // binding as "scale" and must lead to the same button again.
    click(s->buttonAt(2));
    EXPECT_EQ(stored("ui-scale", false), "1.2500");
    EXPECT_EQ(attr(s, "scale"), "1.2500");
    EXPECT_EQ(s->activeIndex(), 2);
    click(s->buttonAt(0));
    EXPECT_EQ(stored("ui-scale", false), "0.8000");
    forget("ui-scale");
    click(s->buttonAt(0));
    EXPECT_EQ(stored("ui-scale", false), "(none)");

    // Equal distances keep the first.
    setTitles("scale-titles", {"100%", "200%"});
    ok(s->setAttr(CString("scale"), CString("1.5"), true));
    EXPECT_EQ(s->activeIndex(), 0);
    // An index with no button stores nothing.
    forget("ui-scale");
    CAttrList args;
    // Text that is no number leaves the row without an active button, so there is no title to take
    // a scale from.
    args.setText(CString("index"), CString("abc"));
    ok(s->runEvent(CString("button-released"), &args));
    EXPECT_EQ(s->activeIndex(), -1);
    EXPECT_EQ(stored("ui-scale", false), "(none)");
}

// --- Shared-attribute selector ------------------------------------------------------------------

TEST_F(SelectorSettingsTest, SharedAttributeRowStoresIndexPlusIncrement) {
    // The stored value is the button index plus the increment, and the row shows the value minus
    // the increment. With -1, a stored "1" gives 1 - (-1) = 2.
    setTitles("os-titles", {"1X", "2X", "4X", "8X"});
    auto* s = make<CSelectorSharedAttr>("t:shared", {});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->increment(), -1);
    EXPECT_EQ(s->activeIndex(), 2); // stored "1" → "4X"
    EXPECT_EQ(titles(*s)[size_t(s->activeIndex())], "4X");

    // Button 0 stores 0 + (-1) = -1, so a negative value is a normal setting here. The item is in
    // the global store, unlike the palette and the scale.
    click(s->buttonAt(0));
    EXPECT_EQ(stored("oversampling-level", true), "-1");
    EXPECT_EQ(s->activeIndex(), 0);
    ok(s->setAttr(CString("value"), CString("2"), true));
    EXPECT_EQ(s->activeIndex(), 3);
    ok(s->setAttr(CString("value"), CString("x"), true)); // 0 − (−1)
    EXPECT_EQ(s->activeIndex(), 1);
    // 2147483647 - (-1) does not fit in 32 bits; the row must show no button and not wrap round to
    // some index.
    ok(s->setAttr(CString("value"), CString("2147483647"), true));
    EXPECT_EQ(s->activeIndex(), -1);
    // The increment is read once.
    ok(s->setAttr(CString("value-incr"), CString("5"), true));
    EXPECT_EQ(s->increment(), -1);

    // A user choice with no button still stores index + increment.
    ok(s->setActiveButton(1, false));
    CAttrList args;
    args.setText(CString("index"), CString("nope"));
    ok(s->runEvent(CString("button-released"), &args));
    EXPECT_EQ(stored("oversampling-level", true), "-2");

    // A rebuild that moves the active entry stores the first button's value.
    ok(s->setActiveButton(2, false));
    // Entry 2 changes from "4X" to "8X", so the old choice no longer stands at its position. The
    // row falls back to button 0 and stores 0 + (-1), replacing the "-2" from before.
    setTitles("os-titles", {"1X", "2X", "8X", "16X"});
    EXPECT_EQ(s->activeIndex(), 0);
    EXPECT_EQ(stored("oversampling-level", true), "-1");
}

TEST_F(SelectorSettingsTest, LinearPhaseSwitchStoresItsPosition) {
    setTitles("os-titles", {"Min-Phase", "Lin-Phase"});
    // The binding in "value" has to name the same item as "shared-attribute", since one is read
    // and the other written. With an increment of 0 the button position itself is stored, here in
    // the local store.
    auto* s = make<CSelectorSharedAttr>("t:shared", {{"shared-attribute", "ui.local-data.lp-oversampling-enable"},
                                                     {"value", "{*/ui.local-data.lp-oversampling-enable "
                                                               "lp-oversampling-enable}"},
                                                     {"value-incr", "0"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->activeIndex(), 1); // default "1"
    click(s->buttonAt(0));
    EXPECT_EQ(stored("lp-oversampling-enable", false), "0");
    click(s->buttonAt(1));
    EXPECT_EQ(stored("lp-oversampling-enable", false), "1");
}

} // namespace
} // namespace c_selector_settings_test
