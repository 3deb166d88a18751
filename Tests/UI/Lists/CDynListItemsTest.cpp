// Reading dynamic lists: the item texts of one list (getItems), the item and
// value look-ups through the item-record cache, the not-available marker,
// and the colour swatch that numbers palette colours for item views.
//
// The lists here are small hand-written CDynList classes that record the
// values they are given and count their fills; the swatches come from a
// compiled test document read through the product's start-up.
#include "UI/Lists/CDynList.h"
#include "UI/View/CColorSwatch.h"

#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_dyn_list_items_test {
namespace {

using namespace brm;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Values = std::map<int32_t, int32_t>; // item index -> recorded value

CString utf8(const char* s) {
    CString out;
    out.fromUtf8(s);
    return out;
}

Lines texts(const CStringPtrArray& array) {
    Lines out;
    for (int32_t i = 0; i < array.count(); ++i)
        out.push_back(array.at(i) ? array.at(i)->toUtf8() : "<null>");
    return out;
}

/// A list whose list `id` has the items "<id>:<k>"; `values[id]` gives the
/// values the fill records (none for a list without an entry, and a list in
/// `silent` gets no cache entry at all). Counts fills and keeps the fill
/// flag each fill saw.
class TestList : public CDynList {
public:
    std::map<int32_t, std::vector<int32_t>> values;
    std::map<int32_t, int32_t> itemCounts;
    std::vector<int32_t> silent;
    int fills = 0;
    std::vector<bool> flagsSeen;

    void fillItems(int32_t listId, CStringPtrArray& texts) override {
        ++fills;
        flagsSeen.push_back(fillFlag());
        const auto counted = itemCounts.find(listId);
        const auto recorded = values.find(listId);
        const int32_t n = counted != itemCounts.end() ? counted->second
                          : recorded != values.end()  ? int32_t(recorded->second.size())
                                                      : 0;
        for (int32_t k = 0; k < n; ++k)
            texts.add(CString((std::to_string(listId) + ":" + std::to_string(k)).c_str()));
        if (recorded == values.end())
            return;
        for (int32_t k = 0; k < int32_t(recorded->second.size()); ++k)
            recordOf(listId, k).value = recorded->second[k];
    }

    /// The recorded values of a list, or nullopt when it has no entry.
    std::optional<Values> cached(int32_t listId) const {
        const auto* entry = itemCache().find(listId);
        if (!entry)
            return std::nullopt;
        Values out;
        for (auto it = entry->value.begin(); !it.atEnd(); ++it)
            out[it->key] = it->value.value;
        return out;
    }
};

// --- getItems ----------------------------------------------------------------

TEST(DynListItems, GetItemsReplacesTheArrayAndRenewsOnlyItsList) {
    TestList list;
    list.values[0] = {4, 7, 7};
    list.values[1] = {11};
    // Stale records: one the fill will not renew in list 0, and list 1's.
    list.itemCache().getOrAdd(0)->value.getOrAdd(9)->value.value = 99;
    list.itemCache().getOrAdd(1)->value.getOrAdd(0)->value.value = 55;

    CStringPtrArray out;
    out.add(CString("old a"));
    out.add(CString("old b"));
    out.add(CString("old c"));
    out.add(CString("old d"));
    list.getItems(0, out, true);

    EXPECT_EQ(texts(out), (Lines{"0:0", "0:1", "0:2"}));
    EXPECT_EQ(list.cached(0), (Values{{0, 4}, {1, 7}, {2, 7}}));
    EXPECT_EQ(list.cached(1), (Values{{0, 55}}));
    EXPECT_EQ(list.fills, 1);
}

TEST(DynListItems, GetItemsStoresTheFillFlagBeforeTheFill) {
    TestList list;
    list.values[2] = {1};
    CStringPtrArray out;
    list.getItems(2, out, true);
    list.getItems(2, out, false);
    list.getItems(2, out, true);
    EXPECT_EQ(list.flagsSeen, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(list.fillFlag());
    // A lookup's preparation does not touch the flag.
    list.values[3] = {5};
    list.getItems(2, out, false);
    EXPECT_EQ(list.findItemByValue(3, 5), 0);
    EXPECT_EQ(list.flagsSeen.back(), false);
}

TEST(DynListItems, GetItemsMakesAnEntryEvenWhenTheFillRecordsNothing) {
    TestList list;
    list.itemCounts[4] = 2; // two texts, no values
    CStringPtrArray out;
    list.getItems(4, out, false);
    EXPECT_EQ(texts(out), (Lines{"4:0", "4:1"}));
    EXPECT_EQ(list.cached(4), Values{});
}

// --- findItemByValue / getItemValue -------------------------------------------

TEST(DynListItems, FindItemByValueOnRecordedValues) {
    TestList list;
    list.values[0] = {4, 7, 7};
    CStringPtrArray out;
    list.getItems(0, out, true);

    const std::pair<int32_t, int32_t> cases[] = {
        {7, 1}, // the first of two items with the value
        {4, 0},
        {5, -1},
        {-1, -1}, // "no value" never names an item
    };
    for (const auto& [value, index] : cases)
        EXPECT_EQ(list.findItemByValue(0, value), index) << "value " << value;
    EXPECT_EQ(list.fills, 1);
    EXPECT_EQ(list.cached(0), (Values{{0, 4}, {1, 7}, {2, 7}}));
}

TEST(DynListItems, MinusOneNeverMatchesADefaultRecord) {
    TestList list;
    list.values[0] = {3, 8};
    CStringPtrArray out;
    list.getItems(0, out, false);
    // A reader left a default record (available, value -1) behind.
    EXPECT_FALSE(list.isItemNotAvailable(0, 5));
    ASSERT_EQ(list.cached(0), (Values{{0, 3}, {1, 8}, {5, -1}}));
    EXPECT_EQ(list.findItemByValue(0, -1), -1);
    EXPECT_EQ(list.getItemValue(0, 5), -1);
}

TEST(DynListItems, ANeverFilledListIsPreparedOnceThenAnswers) {
    TestList list;
    list.values[6] = {4, 7, 7};
    EXPECT_EQ(list.findItemByValue(6, 7), 1);
    EXPECT_EQ(list.fills, 1);
    EXPECT_EQ(list.getItemValue(6, 2), 7);
    EXPECT_EQ(list.findItemByValue(6, 4), 0);
    EXPECT_EQ(list.fills, 1);

    TestList other;
    other.values[6] = {4, 7, 7};
    EXPECT_EQ(other.getItemValue(6, 0), 4);
    EXPECT_EQ(other.findItemByValue(6, 7), 1);
    EXPECT_EQ(other.fills, 1);
}

TEST(DynListItems, AListFilledWithoutValuesIsNotRefilledByLookups) {
    TestList list;
    list.itemCounts[0] = 3;
    CStringPtrArray out;
    list.getItems(0, out, true);
    // Values appear in the list's source, but the cache is only renewed by
    // the next getItems.
    list.values[0] = {4, 7, 7};
    EXPECT_EQ(list.findItemByValue(0, 7), -1);
    EXPECT_EQ(list.findItemByValue(0, 4), -1);
    EXPECT_EQ(list.getItemValue(0, 0), -1);
    EXPECT_EQ(list.getItemValue(0, 2), -1);
    EXPECT_EQ(list.fills, 1);
    EXPECT_EQ(list.cached(0), Values{});

    list.getItems(0, out, true);
    EXPECT_EQ(list.findItemByValue(0, 7), 1);
}

TEST(DynListItems, AListThatNeverGetsAnEntryAnswersMinusOne) {
    TestList list;
    list.itemCounts[8] = 2; // texts, and the fill makes no entry
    EXPECT_EQ(list.findItemByValue(8, 0), -1);
    EXPECT_EQ(list.getItemValue(8, 0), -1);
    EXPECT_FALSE(list.cached(8).has_value());
}

TEST(DynListItems, GetItemValueReadsRecordsAndAddsNothing) {
    TestList list;
    list.values[0] = {4, 7, 7};
    CStringPtrArray out;
    list.getItems(0, out, true);

    const std::pair<int32_t, int32_t> cases[] = {{0, 4}, {1, 7}, {2, 7}, {3, -1}, {100, -1}, {-1, -1}};
    for (const auto& [index, value] : cases)
        EXPECT_EQ(list.getItemValue(0, index), value) << "item " << index;
    EXPECT_EQ(list.cached(0), (Values{{0, 4}, {1, 7}, {2, 7}}));
    EXPECT_FALSE(list.cached(1).has_value());
    EXPECT_EQ(list.fills, 1);
}

// --- the not-available marker -------------------------------------------------

TEST(NotAvailableMarker, IsFiveNarrowCharacters) {
    const CString& marker = notAvailableMarker();
    EXPECT_EQ(marker.toUtf8(), "[N/A]");
    EXPECT_EQ(marker.length(), 5);
    EXPECT_FALSE(marker.isWide());
    EXPECT_EQ(&marker, &notAvailableMarker());
}

TEST(NotAvailableMarker, AddsAndRemovesTheMarker) {
    struct Case {
        const char* text;
        bool remove;
        const char* expected;
    };
    const Case cases[] = {
        {"Out 3", false, "[N/A]Out 3"},
        {"[N/A]Out 3", false, "[N/A]Out 3"},
        {"[N/A]", false, "[N/A]"},
        {"", false, "[N/A]"},
        {"[N/", false, "[N/A][N/"}, // shorter than the marker: never marked
        {"[N/A", false, "[N/A][N/A"},
        {"[n/a]x", false, "[N/A][n/a]x"}, // ordinal: no case folding
        {" [N/A]x", false, "[N/A] [N/A]x"},
        {"[N/A]Out 3", true, "Out 3"},
        {"[N/A]", true, ""},
        {"[N/A][N/A]x", true, "[N/A]x"}, // one marker comes off
        {"Out 3", true, "Out 3"},
        {"[N/", true, "[N/"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        const CString text(c.text);
        CString out("previous content");
        CString& result = markNotAvailable(out, text, c.remove);
        EXPECT_EQ(&result, &out);
        EXPECT_EQ(out.toUtf8(), c.expected) << '"' << c.text << "\" remove " << c.remove;
        EXPECT_EQ(text.toUtf8(), c.text);

        // The same with out and text one string.
        CString same(c.text);
        markNotAvailable(same, same, c.remove);
        EXPECT_EQ(same.toUtf8(), c.expected) << "in place: \"" << c.text << "\" remove " << c.remove;
    }
}

TEST(NotAvailableMarker, WorksAcrossWidths) {
    const CString wide = utf8("\xCE\xA9"
                              "1"); // "Ω1"
    ASSERT_TRUE(wide.isWide());
    CString marked;
    markNotAvailable(marked, wide, false);
    EXPECT_TRUE(marked.isWide());
    EXPECT_EQ(marked.toUtf8(), "[N/A]\xCE\xA9"
                               "1");

    CString back;
    markNotAvailable(back, marked, true);
    EXPECT_TRUE(back.isWide());
    EXPECT_EQ(back.toUtf8(), "\xCE\xA9"
                             "1");

    // A 16-bit text that begins with the marker counts as marked.
    CString again;
    markNotAvailable(again, marked, false);
    EXPECT_EQ(again.toUtf8(), "[N/A]\xCE\xA9"
                              "1");

    // A 16-bit text holding only a start of the marker does not.
    CString shortWide("[N/");
    shortWide.makeWide();
    markNotAvailable(again, shortWide, false);
    EXPECT_EQ(again.toUtf8(), "[N/A][N/");
    markNotAvailable(again, shortWide, true);
    EXPECT_EQ(again.toUtf8(), "[N/");

    // A character whose low byte is '[' is not '['.
    const CString lookalike = utf8("\xE1\xB5\x9B"
                                   "N/A]x"); // U+1D5B, low byte 0x5B
    ASSERT_TRUE(lookalike.isWide());
    markNotAvailable(again, lookalike, true);
    EXPECT_EQ(again.toUtf8(), lookalike.toUtf8());
}

// --- the colour swatch ---------------------------------------------------------

Lines errorLines(const CError& list) {
    Lines out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(list->at(i)->toUtf8());
    return out;
}

/// The product's start-up, with the swatch test document read into one
/// editor tree.
class ColorSwatchTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-color-swatch-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        platform::Dispatcher::current().pump();

        CError e = CApplication::instance()->initRootObject(editor, CString("ColorSwatchDoc.xml"));
        EXPECT_EQ(errorLines(e), Lines{});
        e.drop();
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        library.stop();
    }

    CColorSwatch* swatch(const char* name) {
        return dynamic_cast<CColorSwatch*>(editor->resolvePath(CString((std::string("ui.") + name).c_str())));
    }
    /// The whole map of a swatch, in index order.
    static std::map<int32_t, std::string> colorsOf(const CColorSwatch& s) {
        std::map<int32_t, std::string> out;
        for (auto it = s.colors().begin(); !it.atEnd(); ++it)
            out[it->key] = it->value.toUtf8();
        return out;
    }
};

TEST_F(ColorSwatchTest, ChildrenFillTheMapByTheirRules) {
    CColorSwatch* s = swatch("edges");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(colorsOf(*s), (std::map<int32_t, std::string>{
                                {-2, "Negative"},
                                {0, "NoIndex"},
                                {3, "Later"},
                                {9, ""},
                            }));

    const std::pair<int32_t, const char*> lookups[] = {
        {3, "Later"}, {0, "NoIndex"}, {9, ""}, {5, ""}, {6, ""}, {4, ""}, {-2, "Negative"}, {1000, ""},
    };
    for (const auto& [index, name] : lookups)
        EXPECT_EQ(s->findColorName(index).toUtf8(), name) << "index " << index;
}

TEST_F(ColorSwatchTest, UnreadableIndexIsZeroAndUnreadableFlagIsFalse) {
    CColorSwatch* s = swatch("edges-nan");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(colorsOf(*s), (std::map<int32_t, std::string>{{0, "NotANumber"}}));
}

TEST_F(ColorSwatchTest, TheEditorSwatchesReadBack) {
    auto numbered = [](const char* stem, int count) {
        std::map<int32_t, std::string> out;
        for (int k = 0; k < count; ++k)
            out[k] = stem + std::to_string(k + 1);
        return out;
    };
    const std::pair<const char*, std::map<int32_t, std::string>> cases[] = {
        {"color-swatch", numbered("Custom", 8)},
        {"color-swatch-spectrum", numbered("CustomSpec", 16)},
        {"color-swatch-csurface", {{0, "CSPointOff"}, {1, "CSPoint"}, {2, "Custom2"}, {3, "CSPointUnderlay"}}},
        {"cs-color-swatch", {{0, "CSSliderBar"}}},
    };
    for (const auto& [name, expected] : cases) {
        CColorSwatch* s = swatch(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(colorsOf(*s), expected) << name;
    }
}

} // namespace
} // namespace c_dyn_list_items_test
