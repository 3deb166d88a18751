// The text view: its class record and handler trail, the setters, the text
// sources (value list, dynamic list, own paragraphs) with the separator cut,
// the not-available mark and the no-items line, the list height from
// "max-item-count", the tab groups, the area update (fitted height, wrapper
// borders) and the layout end (compact sizes, scroll ratios, scrolling the
// selected paragraph into view).
//
// Views come from a compiled test document through the product's creators;
// most tests make their text views in the box "ui.root.box" with the
// attributes they need. The font is the text wrapper tests' synthetic font
// (ascent 10, descent 3, printable characters 6 wide, the space 4), made as
// "tfont" below the editor's root.
#include "UI/Text/CTextView.h"

#include "../BitmapTestSupport.h"
#include "../ProductLibraryFixture.h"
#include "../TextViewTestSupport.h"
#include "../ViewAreaLayoutTestSupport.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Platform/Dispatcher.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CFontObject.h"
#include "UI/View/CViewColorTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_text_view_test {
namespace {

using namespace brm;
using test::errorLines;
using test::logLines;
using test::narrow;
using test::ScopedUiScale;
using Lines = std::vector<std::string>;
using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// Reads the lines before dropping the error. A null error gives an empty list, which is how the
// tests recognise a setter that succeeded.
Lines takeLines(CError error) {
    Lines lines = errorLines(error);
    error.drop();
    return lines;
}

bool contains(const Lines& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// --- Test classes ----------------------------------------------------------------------

/// Events heard by listeners, as "sender:event".
std::vector<std::string>& heard() {
    // One list serves all listeners and outlives a single test, so start() clears it. Tests also
    // clear it between steps when they compare the whole list.
    static std::vector<std::string> h;
    return h;
}

// Its handler is static and writes to the shared heard() list, so it does not matter which
// listener object was called. Tests connect it by passing the handler name "record" to
// listenObject().
struct Listener : CObject {
    static CError record(CObject*, CAttrList* args) {
        heard().push_back(narrow(args->getText("sender")) + ":" + narrow(args->getText("event-name")));
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt("record");
        // The handler is stored in the field for handlers with arguments and takesArguments is set
        // to match. record() reads the sender and the event name from those arguments.
        e.handlerWithArgs = &Listener::record;
        e.takesArguments = 1;
    }
};

/// List 0: "Alpha;x" (opens list 5), "Beta" (not available), "Gamma;y;z"
/// (the marked item); list 5: "Sub1", "Sub2". Other lists are empty.
struct TestDynList : CDynListObject {
    bool empty = false;
    // The index is zero-based, so list 0 marks "Gamma;y;z". The value -1 means that no item is
    // marked, and a view showing list 5 therefore has no active paragraph.
    int32_t getMarkedItem(int32_t listId) override { return listId == 0 ? 2 : -1; }
    // A parent id of -1 leads to list 0 whatever the item is, so (-1, 7) gives 0. Below that, only
    // item 0 of list 0 opens another list: (0, 0) gives 5, while (0, 1) gives -1 for "no
    // sub-list".
    int32_t getSubList(int32_t listId, int32_t item) override {
        if (listId == -1)
            return 0;
        return listId == 0 && item == 0 ? 5 : -1;
    }
    void fillItems(int32_t listId, CStringPtrArray& texts) override {
        if (empty)
            return;
        if (listId == 0) {
            for (const char* t : {"Alpha;x", "Beta", "Gamma;y;z"})
                texts.add(CString(t));
            // The flag is set again on each fill of list 0, after its texts were added. It is what
            // turns "Beta" into a disabled paragraph in the views.
            recordOf(0, 1).unavailable = true;
        } else if (listId == 5) {
            texts.add(CString("Sub1"));
            texts.add(CString("Sub2"));
        }
    }
};

/// A text view whose focus flag and edited paragraph the tests can set.
struct FocusTextView : CTextView {
    void focus(bool on) { setFocused(on); }
    void edit(int32_t paragraph) { setEditedParagraph(paragraph); }
};

// Each registration function gets one record of its own, built on the first call and returned
// again by later calls. The record is not freed, so the pointer handed to registerCreator() stays
// valid until the process ends.
template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* recordOf() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        Registration(r);
        return r;
    }();
    return record;
}

// --- Fixture -----------------------------------------------------------------------------

class TextViewTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    std::optional<ScopedUiScale> scale;
    int made = 0;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(1.0)); }
    void TearDown() override { stop(); }

    // Brings up the library, the test resources, the creators and the scale before the document is
    // loaded, because loading makes objects through those creators and scaled attributes are
    // converted as they are set. The font comes last, since it is placed below the editor that the
    // load produces.
    void start(double uiScale) {
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-textview-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        // Creators from an earlier test may still be registered. The three are registered
        // together, so finding the first name stands for all of them.
        if (!creatorRegistry().find(CString("test:dynlist"))) {
            ASSERT_EQ(CObject::registerCreator("test:dynlist", &createObjectOf<TestDynList>,
                                               recordOf<&CObject::registerEvents>()),
                      nullptr);
            ASSERT_EQ(CObject::registerCreator("test:listener", &createObjectOf<Listener>,
                                               recordOf<&Listener::registerEvents>()),
                      nullptr);
            // The subclass adds no handlers and shares the text view's registration function, so
            // it takes the same attributes and events as "ui:textview".
            ASSERT_EQ(CObject::registerCreator("test:focus-textview", &createObjectOf<FocusTextView>,
                                               recordOf<&CTextView::registerEvents>()),
                      nullptr);
        }
        platform::Dispatcher::current().pump();
        scale.emplace(uiScale);
        setUiTime(0.0);
        heard().clear();
        CError e = CApplication::instance()->initRootObject(editor, CString("TextViewDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NO_FATAL_FAILURE(makeFont());
        // Drops what loading the document and making the font have logged, so that a test starts
        // with an empty log.
        log.clear();
    }
    // Releases the object tree while the library is still running and then clears the pointer. The
    // function can run twice in one test, once from restart() and once from TearDown(), and also
    // after a start() that failed before it made an editor.
    void stop() {
        if (editor)
            CObject::releaseTree(editor);
        editor = nullptr;
        scale.reset();
        setUiTime(0.0);
        library.stop();
    }
    /// Starts again at another user-interface scale.
    void restart(double uiScale) {
        // The whole tree is released here, so pointers and references taken before a restart must
        // be fetched again. The counter for view names is not reset, so names go on from where
        // they were.
        stop();
        ASSERT_NO_FATAL_FAILURE(start(uiScale));
    }

    /// The synthetic font as "tfont" below the editor's root (all five styles).
    void makeFont() { test::makeSyntheticFont(editor, "tfont", library.folder); }

    CObject* object(const std::string& path) { return editor->resolvePath(CString(path.c_str())); }
    CView& root() { return *dynamic_cast<CView*>(object("ui.root")); }
    CView& box() { return *dynamic_cast<CView*>(object("ui.root.box")); }
    CValueList& valueList() { return *dynamic_cast<CValueList*>(object("ui.vl")); }
    TestDynList& dynList() { return *dynamic_cast<TestDynList*>(object("ui.dyn")); }

    /// A text view made in the box (or under `parent`) with the attributes;
    /// ASSERTs that it was made without error unless `error` takes it.
    CTextView* make(Attrs attrs, Lines* error = nullptr, const char* tag = "ui:textview", CObject* parent = nullptr) {
        // The attributes are handed over with the creation call instead of being set afterwards.
        // Attributes that are read once while the view is being made would otherwise come too
        // late.
        CAttrList list;
        for (const auto& [name, value] : attrs)
            list.setText(CString(name), CString(value));
        CObject* child = nullptr;
        // The counter keeps names unique within a test. The first view is "tv0", a name that the
        // test for failing text sources expects in its error lines.
        const std::string name = "tv" + std::to_string(made++);
        CError e =
            (parent ? parent : &box())->createChild(child, CString(tag), CString(name.c_str()), false, nullptr, &list);
        // A caller that passes `error` gets the lines, or an empty list on success, and judges
        // them itself. A view may be returned along with an error, so a non-null result is no
        // proof of success.
        if (error != nullptr) {
            *error = takeLines(std::move(e));
        } else {
            EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
            e.drop();
        }
        // Gives null when no child was made or when the tag made something other than a text view.
        return dynamic_cast<CTextView*>(child);
    }
    void layout() {
        CError e = CViewArea::update(root().area());
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    // Returns the setter's error lines, so an empty result means that the value was accepted.
    static Lines set(CObject* object, const char* name, const char* text) {
        return takeLines(object->setAttr(CString(name), CString(text), true));
    }
    static std::vector<std::string> paragraphs(CTextView& view) {
        std::vector<std::string> out;
        CTextWrapper& w = *view.wrapper();
        // Wrapping runs first so that pending changes are worked in before the paragraphs are
        // read. The text returned is the paragraph's source: tags such as "[BR]" are still in it,
        // while a leading "[N/A]" has already become the disabled flag.
        w.wrap();
        for (int32_t i = 0; i < w.paragraphCount(); ++i)
            out.push_back(narrow(w.getParagraph(i).source));
        return out;
    }
    static double number(CObject& o, const char* name) { return o.attributes().getDouble(CString(name)); }
    static std::string text(CObject& o, const char* name) { return narrow(o.getAttr(CString(name))); }
    // Replaces the whole list and does not add to it. Views that use the list as their source
    // rebuild themselves on its "values-changed" event, so tests can check them right after this
    // call.
    void setValues(std::initializer_list<const char*> values) {
        CStringPtrArray entries;
        for (const char* v : values)
            entries.add(CString(v));
        valueList().setValues(entries).drop();
    }
};

// --- Class record and handler trail -----------------------------------------------------------

TEST_F(TextViewTest, TheRecordAddsSixteenAttributesAndEightEventsToTheViewNames) {
    const CCreatorEntry* textView = creatorRegistry().find(CString("ui:textview"));
    const CCreatorEntry* view = creatorRegistry().find(CString("ui:view"));
    ASSERT_NE(textView, nullptr);
    ASSERT_NE(view, nullptr);
    std::set<std::string> attrs, events;
    // Collects the text view's names and then erases those of the plain view, which leaves just
    // the names that the text view adds.
    for (auto it = textView->record->attrHandlers().begin(); !it.atEnd(); it.next())
        attrs.insert(narrow(it->key));
    for (auto it = view->record->attrHandlers().begin(); !it.atEnd(); it.next())
        attrs.erase(narrow(it->key));
    for (auto it = textView->record->eventHandlers().begin(); !it.atEnd(); it.next())
        events.insert(narrow(it->key));
    for (auto it = view->record->eventHandlers().begin(); !it.atEnd(); it.next())
        events.erase(narrow(it->key));
    EXPECT_EQ(attrs, (std::set<std::string>{"font-name", "is-paragraph-hoverable", "is-paragraph-selectable",
                                            "is-text-wrapped", "line-height-modifier", "max-text-height",
                                            "paragraph-hover-color", "paragraph-select-color",
                                            "paragraph-select-text-color", "paragraph-spacing", "text-alignment",
                                            "text-alignment-v", "text-color", "text-color1", "text-color2", "title"}));
    EXPECT_EQ(events,
              (std::set<std::string>{"auto-click", "copy", "cursor-timer", "editbox-text-changed", "editbox-timer",
                                     "paste", "text-source-update", "virtual-keyboard-press"}));
    // The difference of the sets would not show a base name missing from the text view's record.
    // The counts do: with one inherited handler lost, the total would be 15 above the view's and
    // not 16.
    EXPECT_EQ(textView->record->attrHandlers().count(), view->record->attrHandlers().count() + 16);
    EXPECT_EQ(textView->record->eventHandlers().count(), view->record->eventHandlers().count() + 8);

    // A failing setter: the message, the operation's line, the entry's line.
    CTextView& v = *make({{"font-name", "tfont"}});
    Lines lines = set(&v, "font-name", "");
    // resize() would fill a shorter list up with empty strings. Limiting the size to the present
    // count keeps a missing line visible in the comparison.
    lines.resize(std::min<size_t>(lines.size(), 3)); // the core's lines follow
    EXPECT_EQ(lines, (Lines{"Attribute 'font-name' is empty", "Sources/UI/CTextView( 402 ) // " + narrow(v.fullName()),
                            "Sources/UI/CTextView( 80 )"}));
}

// --- Setters ----------------------------------------------------------------------------------

TEST_F(TextViewTest, AlignmentsTakeOnlyTheirExactWords) {
    CTextView& v = *make({{"font-name", "tfont"}});
    const struct {
        const char* text;
        uint32_t code;
    } horizontal[] = {{"left", 1}, {"center", 0}, {"right", 2}, {"", 0}, {"justify", 3}, {"Left", 0}, {"x", 0}};
    // All words go to the same view, so their order matters. The empty text follows "right" and
    // "Left" follows "justify", which shows that an unknown word resets the alignment to 0 and
    // does not keep the previous one.
    for (const auto& c : horizontal) {
        EXPECT_TRUE(set(&v, "text-alignment", c.text).empty());
        EXPECT_EQ(v.wrapper()->alignment, c.code) << c.text;
    }
    const struct {
        const char* text;
        uint32_t code;
    } vertical[] = {{"top", 1}, {"bottom", 0}, {"top", 1}, {"Top", 0}, {"", 0}};
    // "top" is set again before "Top", so the expected 0 can only come from the misspelt word and
    // not from a value left over from "bottom".
    for (const auto& c : vertical) {
        EXPECT_TRUE(set(&v, "text-alignment-v", c.text).empty());
        EXPECT_EQ(v.wrapper()->verticalAlignment, c.code) << c.text;
    }
}

TEST_F(TextViewTest, TitleReplacesTheParagraphsUnlessFocusedOrUnchanged) {
    CTextView& v = *make({{"font-name", "tfont"}, {"title", "one"}});
    EXPECT_EQ(paragraphs(v), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(set(&v, "title", "two").empty());
    EXPECT_EQ(paragraphs(v), (std::vector<std::string>{"two"}));
    EXPECT_EQ(narrow(v.titleText()), "two");

    // The same title over several paragraphs reduces them to one.
    v.wrapper()->addParagraph(CString("extra"));
    EXPECT_TRUE(set(&v, "title", "two").empty());
    EXPECT_EQ(paragraphs(v), (std::vector<std::string>{"two"}));

    // Ignored while focused.
    auto& f =
        *static_cast<FocusTextView*>(make({{"font-name", "tfont"}, {"title", "edit"}}, nullptr, "test:focus-textview"));
    f.focus(true);
    EXPECT_TRUE(set(&f, "title", "other").empty());
    EXPECT_EQ(paragraphs(f), (std::vector<std::string>{"edit"}));
    f.focus(false);
    // This is the same text that was ignored during focus. It is taken now, so the refused attempt
    // must not have been remembered as the current title, or this call would pass for an unchanged
    // one.
    EXPECT_TRUE(set(&f, "title", "other").empty());
    EXPECT_EQ(paragraphs(f), (std::vector<std::string>{"other"}));
}

TEST_F(TextViewTest, FontNameMustNameAFontAndIsResolvedOnlyWhenItChanges) {
    CTextView& v = *make({{"font-name", "tfont"}, {"title", "abc"}});
    EXPECT_EQ(v.wrapper()->ascent, 10.0);
    EXPECT_EQ(v.wrapper()->descent, 3.0);

    // Empty: an error even with a font.
    EXPECT_EQ(set(&v, "font-name", "").front(), "Attribute 'font-name' is empty");
    EXPECT_EQ(narrow(v.fontName()), "tfont");

    // Not a font: reported once; the name is kept, so the same name is not
    // looked up again.
    EXPECT_EQ(set(&v, "font-name", "ui.vl").front(), "Font 'ui.vl' not found.");
    EXPECT_TRUE(set(&v, "font-name", "ui.vl").empty());
    // The failed lookup leaves the measurements of the last good font in place, so the view can go
    // on laying out its text.
    EXPECT_EQ(v.wrapper()->ascent, 10.0);

    // Back to the font: resolved again, the text measured and published.
    EXPECT_TRUE(set(&v, "font-name", "tfont").empty());
    // The height is the font's ascent and descent, 10 + 3. The width is three characters of 6
    // pixels and 2 pixels for the caret: 3 * 6 + 2 = 20.
    EXPECT_EQ(number(v, "compact-height"), 13.0);
    EXPECT_EQ(number(v, "compact-width"), 20.0); // no "is-read-only": editable, room for the caret
}

TEST_F(TextViewTest, OnceReadFlagsAndScaledSpacings) {
    CTextView& d = *make(
        {{"is-editbox-on-dblclick", "true"}, {"is-editbox-on-click", "true"}, {"is-editbox-on-singleclick", "true"}});
    // Editing on a double click takes precedence: the two other flags read false although they
    // were given as "true". The next view leaves out the double click and gets both.
    EXPECT_TRUE(d.isEditboxOnDblclick());
    EXPECT_FALSE(d.isEditboxOnClick());
    EXPECT_FALSE(d.isEditboxOnSingleclick());
    CTextView& c = *make({{"is-editbox-on-click", "true"},
                          {"is-editbox-on-singleclick", "true"},
                          {"disabled-paragraph-opacity", "0.33"},
                          {"max-paragraph-length", "28"},
                          {"is-password", "true"},
                          {"is-read-only", "false"},
                          {"allow-no-paragraphs", "true"},
                          {"active-paragraph-prefix", "> "}});
    EXPECT_TRUE(c.isEditboxOnClick());
    EXPECT_TRUE(c.isEditboxOnSingleclick());
    EXPECT_EQ(c.disabledParagraphOpacity(), 0.33);
    EXPECT_EQ(c.wrapper()->maxParagraphLength, 28);
    EXPECT_TRUE(c.wrapper()->isPassword);
    EXPECT_FALSE(c.wrapper()->isReadOnly);
    EXPECT_TRUE(c.wrapper()->allowNoParagraphs);
    EXPECT_EQ(narrow(c.wrapper()->activeParagraphPrefix), "> ");

    // The six own slots follow the base view's, the text in its last.
    EXPECT_EQ(c.textDrawSlot(), c.baseSlotIndex());
    EXPECT_EQ(c.caretSlot(), c.baseSlotIndex() + 1);
    EXPECT_EQ(c.selectionSlot(2), c.baseSlotIndex() + 6);
    EXPECT_EQ(c.drawSlots().count(), c.baseSlotIndex() + 7);

    // Spacings are scaled when they are set; a later scale leaves them.
    ASSERT_NO_FATAL_FAILURE(restart(2.0));
    CTextView& s = *make({{"paragraph-spacing", "10"}, {"line-height-modifier", "1.5"}});
    // At scale 2 the spacing 10 is stored as 20 and the modifier 1.5 as 3. Both are kept in
    // pixels, so changing the scale afterwards does not touch them.
    EXPECT_EQ(s.wrapper()->paragraphSpacing, 20.0);
    EXPECT_EQ(s.wrapper()->lineHeightModifier, 3.0);
    setUserInterfaceScale(1.0);
    EXPECT_EQ(s.wrapper()->paragraphSpacing, 20.0);
}

TEST_F(TextViewTest, ValidateSelectedParagraphClampsAndNotifiesOnlyAChange) {
    CTextView& v = *make({{"font-name", "tfont"}, {"is-paragraph-selectable", "true"}});
    // A new view can already hold a paragraph of its own. Removing it makes the indices below
    // match the three texts: 0 is "a", 1 is the disabled "b" and 2 is "c".
    v.wrapper()->removeAllParagraphs();
    for (const char* p : {"a", "[N/A]b", "c"})
        v.wrapper()->addParagraph(CString(p));
    object("ui.ear")->listenObject(v.fullName(), "selected-paragraph-changed", "record");
    const std::string changed = narrow(v.fullName()) + ":selected-paragraph-changed";

    // The tests write the field directly, so that an index out of range reaches
    // validateSelectedParagraph() uncorrected. The argument says whether a correction is
    // announced.
    v.wrapper()->selectedParagraph = 2; // valid: nothing
    EXPECT_EQ(v.validateSelectedParagraph(true), nullptr);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(v.wrapper()->selectedParagraph, 2);

    v.wrapper()->selectedParagraph = 7; // past the end: the last, announced
    EXPECT_EQ(v.validateSelectedParagraph(true), nullptr);
    EXPECT_EQ(heard(), Lines{changed});
    EXPECT_EQ(v.wrapper()->selectedParagraph, 2);

    heard().clear();
    v.wrapper()->selectedParagraph = -4; // negative: the first, silently
    EXPECT_EQ(v.validateSelectedParagraph(false), nullptr);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(v.wrapper()->selectedParagraph, 0);

    v.wrapper()->selectedParagraph = 1; // disabled: announced and selected again
    EXPECT_EQ(v.validateSelectedParagraph(true), nullptr);
    EXPECT_EQ(heard(), Lines{changed});
}

TEST_F(TextViewTest, MouseTopExitOnlyClearsTheHover) {
    CTextView& v = *make({{"font-name", "tfont"}, {"is-paragraph-hoverable", "true"}});
    // The value -1 means that no paragraph is hovered. The field is set by hand before each event,
    // so that both exits have something to clear.
    v.wrapper()->hoveredParagraph = 0;
    EXPECT_EQ(v.runEventNoArgs("mouse-top-exit"), nullptr);
    EXPECT_EQ(v.wrapper()->hoveredParagraph, -1);
    v.wrapper()->hoveredParagraph = 0;
    EXPECT_EQ(v.runEventNoArgs("mouse-exit"), nullptr);
    EXPECT_EQ(v.wrapper()->hoveredParagraph, -1);
}

// --- Sources ---------------------------------------------------------------------------------------

TEST_F(TextViewTest, AnEmptySourceShowsOneEmptyParagraphOrTheNoItemsLine) {
    // A single value of -1 shows the whole list and not one item. This view lacks
    // "allow-no-paragraphs", so an empty list gives it one empty paragraph, and its
    // "no-items-title" is not used.
    CTextView& plain =
        *make({{"text-source-single-value", "-1"}, {"text-source", "ui.vl"}, {"no-items-title", "<no items>"}});
    EXPECT_EQ(paragraphs(plain), (std::vector<std::string>{""}));
    EXPECT_EQ(text(plain, "is-disabled"), "0");
    EXPECT_FALSE(plain.isShowingNoItemsTitle());

    CTextView& list = *make({{"text-source-single-value", "-1"},
                             {"text-source", "ui.vl"},
                             {"no-items-title", "<no items>"},
                             {"allow-no-paragraphs", "true"}});
    EXPECT_EQ(paragraphs(list), (std::vector<std::string>{"<no items>"}));
    EXPECT_EQ(text(list, "is-disabled"), "1");
    EXPECT_TRUE(list.isDisabled());
    EXPECT_TRUE(list.isShowingNoItemsTitle());

    // Items arrive with "values-changed": the line goes, the view is enabled.
    setValues({"one", "two"});
    EXPECT_EQ(paragraphs(list), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(text(list, "is-disabled"), "0");
    EXPECT_FALSE(list.isDisabled());
    EXPECT_FALSE(list.isShowingNoItemsTitle());
    // The view that showed the empty paragraph follows the same event, so the new items replace
    // that paragraph too and are not added after it.
    EXPECT_EQ(paragraphs(plain), (std::vector<std::string>{"one", "two"}));

    // Without "no-items-title" the line is empty.
    setValues({});
    CTextView& bare =
        *make({{"text-source-single-value", "-1"}, {"text-source", "ui.vl"}, {"allow-no-paragraphs", "true"}});
    EXPECT_EQ(paragraphs(bare), (std::vector<std::string>{""}));
    EXPECT_TRUE(bare.isShowingNoItemsTitle());
}

TEST_F(TextViewTest, SingleValueShowsOneItemOrOneEmptyParagraph) {
    setValues({"a", "b", "c"});
    CTextView& v = *make({{"text-source", "ui.vl"}, {"text-source-single-value", "2"}});
    EXPECT_EQ(paragraphs(v), (std::vector<std::string>{"c"}));
    // Index 2 now lies past the end of a list of two. The view falls back to one empty paragraph
    // and, unlike a list without items, is not disabled.
    setValues({"a", "b"});
    EXPECT_EQ(paragraphs(v), (std::vector<std::string>{""}));
    EXPECT_EQ(text(v, "is-disabled"), "0");
    // This is the largest 32-bit signed number. It must be handled as an index past the end, which
    // a check that adds 1 to it first would miss through overflow.
    CTextView& huge = *make({{"text-source", "ui.vl"}, {"text-source-single-value", "2147483647"}});
    EXPECT_EQ(paragraphs(huge), (std::vector<std::string>{""}));
}

TEST_F(TextViewTest, TheSeparatorCutKeepsWhatPrecedesItsLastOccurrence) {
    const struct {
        const char* item;
        const char* separator;
        const char* cut;
    } cases[] = {
        {"a;b;c", ";", "a;b"}, {";tail", ";", ""}, {"whole", ";", "whole"}, {"a::b:c", "::", "a"},
        {"a:b", "::", "a:b"},  {"x", "", "x"},     {";", ";;", ";"},        {"", ";", ""},
    };
    // In "a::b:c" the single colon is no match for "::", so the cut is at the double one. An empty
    // separator, or one longer than the item, cuts nothing, and an item that starts with its only
    // separator becomes empty.
    for (const auto& c : cases)
        EXPECT_EQ(narrow(CTextView::cutAtSeparator(CString(c.item), CString(c.separator))), c.cut)
            << c.item << " / " << c.separator;

    setValues({"a;b;c", ";tail", "whole"});
    CTextView& v = *make({{"text-source-single-value", "-1"}, {"text-source", "ui.vl"}, {"separator-char", ";"}});
    // An item that is cut down to nothing still gives an empty paragraph. Paragraph indices
    // therefore keep matching the item indices of the source.
    EXPECT_EQ(paragraphs(v), (std::vector<std::string>{"a;b", "", "whole"}));
}

TEST_F(TextViewTest, OwnParagraphChildrenBecomeParagraphs) {
    auto& own = *dynamic_cast<CTextView*>(object("ui.root.own"));
    // The two paragraphs come from the test document and need no source list. The "[BR]" tag stays
    // in the paragraph's source text.
    EXPECT_EQ(paragraphs(own), (std::vector<std::string>{"first", "second[BR]"}));
    EXPECT_EQ(own.valueListSource(), nullptr);
    EXPECT_EQ(own.dynamicList(), nullptr);
}

TEST_F(TextViewTest, ADynamicListShowsTheListItsParentLeadsTo) {
    CTextView& top = *make({{"text-source", "ui.dyn"},
                            {"separator-char", ";"},
                            {"dynamic-list-parent-id", "-1"},
                            {"dynamic-list-parent-item", "7"}});
    // The test list has the list interface as a base, so its address is converted to that base
    // before the pointers are compared.
    EXPECT_EQ(top.dynamicList(), static_cast<CDynList*>(&dynList()));
    EXPECT_EQ(top.dynamicListId(), 0);
    // The wrapper keeps "[N/A]" as the disabled flag.
    EXPECT_EQ(paragraphs(top), (std::vector<std::string>{"Alpha", "Beta", "Gamma;y"}));
    EXPECT_TRUE(top.wrapper()->getParagraph(1).isDisabled);
    EXPECT_FALSE(top.wrapper()->getParagraph(0).isDisabled);
    // The index comes from getMarkedItem(), which answers 2 for list 0. The cut at the separator
    // does not shift it, because each item still gives one paragraph.
    EXPECT_EQ(top.wrapper()->activeParagraph, 2);
    // The source items keep their full text, while the paragraph shows the cut "Gamma;y". The
    // count is tested first, so a wrong number of items fails the comparison and does not read
    // past the end.
    EXPECT_EQ(narrow(top.sourceItems().count() == 3 ? *top.sourceItems()[2] : CString()), "Gamma;y;z");

    // The cut comes before the mark: a separator found in "[N/A]" does not
    // cut the mark off.
    CTextView& bracket = *make({{"text-source", "ui.dyn"}, {"separator-char", "]"}, {"dynamic-list-parent-id", "-1"}});
    // Had the mark been put in front first, cutting "[N/A]Beta" at its last "]" would leave
    // "[N/A". The paragraph would then lose both its text and its disabled flag.
    EXPECT_EQ(paragraphs(bracket), (std::vector<std::string>{"Alpha;x", "Beta", "Gamma;y;z"}));
    EXPECT_TRUE(bracket.wrapper()->getParagraph(1).isDisabled);

    CTextView& sub =
        *make({{"text-source", "ui.dyn"}, {"dynamic-list-parent-id", "0"}, {"dynamic-list-parent-item", "0"}});
    EXPECT_EQ(sub.dynamicListId(), 5);
    EXPECT_EQ(paragraphs(sub), (std::vector<std::string>{"Sub1", "Sub2"}));
    EXPECT_EQ(sub.wrapper()->activeParagraph, -1);

    // "dynamic-list-updated" rebuilds.
    dynList().empty = true;
    // The list now fills nothing in, and this view does not allow having no paragraphs, so the
    // rebuild leaves one empty paragraph.
    EXPECT_EQ(dynList().listUpdated(), nullptr);
    EXPECT_EQ(paragraphs(top), (std::vector<std::string>{""}));
}

TEST_F(TextViewTest, ATextSourceThatFindsNoListFailsInitChilds) {
    Lines error;
    // The view is still returned although the creation reports an error. The error names the path
    // that was not found.
    EXPECT_NE(make({{"text-source", "ui.nothing"}}, &error), nullptr);
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.front().find("ui.nothing"), std::string::npos) << error.front();
    EXPECT_TRUE(contains(error, "Sources/UI/CTextView( 701 ) // ui.root.box.tv0"));

    make({{"text-source", "ui.ear"}}, &error);
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.front().find("ui.ear"), std::string::npos) << error.front();

    // No source is named here. Forcing one makes its absence an error, while "false" leaves the
    // missing source allowed.
    make({{"is-text-source-forced", "true"}}, &error);
    EXPECT_FALSE(error.empty());
    make({{"is-text-source-forced", "false"}}, &error);
    EXPECT_TRUE(error.empty());
}

TEST_F(TextViewTest, MaxItemCountGivesTheHeightOfThatManyItems) {
    const struct {
        const char* count;
        const char* spacing;
        double height;
    } cases[] = {{"3", "0", 39.0}, {"3", "10", 59.0}, {"1", "10", 13.0}};
    // An item is 13 pixels high and the spacing counts only between items. Three items give 3 * 13
    // = 39 without spacing and 39 + 2 * 10 = 59 with it, while a single item has no gap and stays
    // at 13.
    for (const auto& c : cases) {
        CTextView& v = *make({{"font-name", "tfont"}, {"max-item-count", c.count}, {"paragraph-spacing", c.spacing}});
        EXPECT_EQ(number(v, "max-text-height"), c.height) << c.count << " " << c.spacing;
        EXPECT_EQ(v.maxTextHeight(), c.height);
    }
    // A count of zero or less gives no height of its own, so the "max-text-height" that was set
    // with it stays in force.
    for (const char* count : {"0", "-2"}) {
        CTextView& v = *make({{"font-name", "tfont"}, {"max-item-count", count}, {"max-text-height", "77"}});
        EXPECT_EQ(v.maxTextHeight(), 77.0) << count;
    }

    // In attribute units: at scale 1.25 the wrapper's items are 13 + 4
    // pixels, and the attribute times the scale is three of them.
    ASSERT_NO_FATAL_FAILURE(restart(1.25));
    CTextView& s = *make({{"font-name", "tfont"}, {"max-item-count", "3"}, {"paragraph-spacing", "0"}});
    EXPECT_EQ(s.wrapper()->ascent, 13.0);
    EXPECT_EQ(s.wrapper()->descent, 4.0);
    // Three items of 13 + 4 pixels are 51 pixels, stored in the attribute as 51 / 1.25 = 40.8.
    // That number has no exact binary form, so the comparison allows a small tolerance.
    EXPECT_NEAR(number(s, "max-text-height") * 1.25, 51.0, 1e-9);
}

// --- Tab groups --------------------------------------------------------------------------------------

TEST_F(TextViewTest, TabGroupsFormInJoinOrderAndDissolve) {
    CTextView* a = make({{"tab-group", "a.b"}, {"value-list-manual-tag", "ui:value-list-manual"}});
    CTextView* b = make({{"tab-group", "a.b"}, {"value-list-manual-tag", "ui:value-list-manual"}});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A dot separates the steps of an object path, so the dot in the group name is replaced by
    // "--". Otherwise "a.b" could not serve as the name of a single object.
    EXPECT_EQ(narrow(a->tabGroupPath()), ".tab-group-value-list-a--b");
    // The list is found directly below the root and not below either view. It can therefore
    // outlive the views, and the entries are still read from it after both have been released.
    auto* list = dynamic_cast<CValueList*>(root().resolvePath(CString(".tab-group-value-list-a--b")));
    ASSERT_NE(list, nullptr);
    auto entries = [list] {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list->values().count(); ++i)
            out.push_back(narrow(*list->values()[i]));
        return out;
    };
    const std::string nameA = narrow(a->fullName()), nameB = narrow(b->fullName());
    EXPECT_EQ(entries(), (std::vector<std::string>{nameA, nameB}));
    EXPECT_EQ(list->titles().count(), 2);

    // Releasing a view takes its own name out of the list and leaves the other member in place.
    CObject::releaseTree(a);
    EXPECT_EQ(entries(), (std::vector<std::string>{nameB}));

    // A view that is no longer in the list still rewrites it on leaving.
    root().resolvePath(CString("ui.ear"));
    object("ui.ear")->listenObject(list->fullName(), "values-changed", "record");
    list->setValues(CStringPtrArray()).drop();
    // Emptying the list has just raised "values-changed" itself. The list of heard events is
    // cleared afterwards, so the single event expected below comes from the release of the second
    // view.
    heard().clear();
    CObject::releaseTree(b);
    EXPECT_EQ(heard(), Lines{narrow(list->fullName()) + ":values-changed"});
    EXPECT_TRUE(entries().empty());

    // No group: no list.
    const int32_t children = root().childCount();
    make({{"tab-group", ""}});
    // The view itself is a child of the box, so an unchanged count below the root means that no
    // group list was made.
    EXPECT_EQ(root().childCount(), children);
}

TEST_F(TextViewTest, ATabGroupTemplateThatMakesNoValueListFailsInit) {
    Lines error;
    // The tag makes a plain object that is no value list. The view has to report this and must not
    // leave the wrong object behind under the list's name.
    make({{"tab-group", "g"}, {"value-list-manual-tag", "core:object"}}, &error);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.front(), "Unable to create tab group value list");
    EXPECT_EQ(root().resolvePath(CString(".tab-group-value-list-g")), nullptr);

    // A group name is only a name: no path step is taken.
    CTextView* odd = make({{"tab-group", "^.ui"}, {"value-list-manual-tag", "ui:value-list-manual"}});
    ASSERT_NE(odd, nullptr);
    // The dot becomes "--" and "^" is kept as it is, so the group name stays one step of a path
    // and leads to no other object.
    EXPECT_EQ(narrow(odd->tabGroupPath()), ".tab-group-value-list-^--ui");
}

// --- Area update ----------------------------------------------------------------------------------------

TEST_F(TextViewTest, MaxTextHeightFitsTheHeightToTheText) {
    // Two one-line paragraphs (13 pixels each) with a spacing make the text
    // height; the view's "height" follows at the next layout pass.
    const struct {
        const char* maxHeight;
        const char* spacing;
        double textHeight;
        std::optional<double> height;
    } cases[] = {{"100", "34", 60.0, 60.3},    {"100", "79", 105.0, 105.3}, {"100", "82", 108.0, 100.0},
                 {"100", "200", 226.0, 100.0}, {"0", "34", 60.0, {}},       {"1", "34", 60.0, {}}};
    // The text is two lines of 13 pixels plus the spacing, so 34 gives 60 and 79 gives 105. The
    // fitted height is the text height plus 0.3. A text of 105 still gets its full height although
    // the limit is 100, while 108 is held at 100. With a limit of 0 or 1 the height is not fitted.
    for (const auto& c : cases) {
        CTextView& v = *make({{"font-name", "tfont"},
                              {"placement", "top"},
                              {"width", "200"},
                              {"height", "10"},
                              {"paragraph-spacing", c.spacing},
                              {"max-text-height", c.maxHeight}});
        v.wrapper()->removeAllParagraphs();
        v.wrapper()->addParagraph(CString("a"));
        v.wrapper()->addParagraph(CString("b"));
        double w = 0.0, h = 0.0;
        v.wrapper()->wrapAndMeasure(w, h);
        ASSERT_EQ(h, c.textHeight);
        ASSERT_NO_FATAL_FAILURE(layout());
        if (c.height) {
            EXPECT_NEAR(number(v, "height"), *c.height, 1e-9) << c.spacing;
        } else {
            EXPECT_EQ(text(v, "height"), "10");
        }
        // The same height again leaves "height" alone.
        v.setAttr("height", "10", true).drop();
        // "height" was put back by hand and the text has not changed. The queued update makes sure
        // that the view is visited again, so the result shows that an equal text height does not
        // start a new fit.
        v.queueAreaUpdate();
        ASSERT_NO_FATAL_FAILURE(layout());
        EXPECT_EQ(text(v, "height"), "10");
    }
}

TEST_F(TextViewTest, TheWrapperFollowsTheAreaAndANewBorderLaysOutBeforeMeasuring) {
    CTextView& v = *make({{"font-name", "tfont"},
                          {"placement", "top"},
                          {"width", "100"},
                          {"height", "50"},
                          {"is-text-wrapped", "true"},
                          {"max-text-height", "500"},
                          {"title", "aaaa bbbb cccc"}}); // 6*4*3 + 2*4 = 80 wide
    ASSERT_NO_FATAL_FAILURE(layout());
    // The text needs 80 pixels and fits on one line of the 100 pixels available, which gives the
    // text height of 13.
    EXPECT_EQ(v.wrapper()->width, 100.0);
    EXPECT_EQ(v.lastTextHeight(), 13.0);

    // Borders of 15 leave 70 pixels: three lines, measured in the same update.
    EXPECT_TRUE(set(&v, "inner-border", "15").empty());
    v.queueAreaUpdate();
    ASSERT_NO_FATAL_FAILURE(layout());
    EXPECT_EQ(v.wrapper()->leftBorder, 15.0);
    EXPECT_EQ(v.wrapper()->bottomBorder, 15.0);
    EXPECT_GT(v.lastTextHeight(), 13.0);
    // The comparison uses the area and not the 50 from the attributes, because "max-text-height"
    // lets the view's height follow its text.
    EXPECT_EQ(v.wrapper()->height, v.area()->totalRect().height);
}

// --- Layout end --------------------------------------------------------------------------------------

TEST_F(TextViewTest, CompactSizesAreInAttributeUnits) {
    ASSERT_NO_FATAL_FAILURE(restart(2.0));
    CTextView& editable = *make({{"font-name", "tfont"}, {"is-read-only", "false"}, {"title", "abcde"}});
    CTextView& readOnly = *make({{"font-name", "tfont"}, {"is-read-only", "true"}, {"title", "abcde"}});
    CTextView& wrapped = *make({{"font-name", "tfont"}, {"is-text-wrapped", "true"}, {"title", "abcde"}});
    double w = 0.0, h = 0.0;
    // The three views share font and text, so one measurement serves them all. It is in pixels at
    // scale 2, while the published attributes are divided by that scale.
    readOnly.wrapper()->wrapAndMeasure(w, h);
    ASSERT_GT(w, 0.0);
    // The room for the caret is 2 pixels and is added before the division by the scale, so it
    // makes up one attribute unit here.
    EXPECT_EQ(number(editable, "compact-width"), (w + 2.0) / 2.0);
    EXPECT_EQ(number(readOnly, "compact-width"), w / 2.0);
    EXPECT_EQ(number(readOnly, "compact-height"), h / 2.0);
    // A wrapped view publishes no compact width. Its height is still published and equals that of
    // the unwrapped views, since the text is one line in each.
    EXPECT_TRUE(wrapped.getAttr("compact-width").isEmpty());
    EXPECT_EQ(number(wrapped, "compact-height"), h / 2.0);
}

TEST_F(TextViewTest, ScrollRatiosFollowTheTextAndLimitTheOffsets) {
    CTextView& v = *make({{"font-name", "tfont"},
                          {"is-scrollable", "true"},
                          {"placement", "top"},
                          {"width", "200"},
                          {"height", "100"},
                          {"title", "short"}});
    ASSERT_NO_FATAL_FAILURE(layout());
    EXPECT_TRUE(set(&v, "offset-y", "0.3").empty());
    EXPECT_EQ(v.handleViewAreaRelayout(), nullptr);
    // A ratio is the visible part divided by the text size, at most 1. At 1 there is nothing to
    // scroll, so the largest offset is 1 - 1 = 0 and the 0.3 is taken back.
    EXPECT_EQ(number(v, "ratio-x"), 1.0);
    EXPECT_EQ(number(v, "ratio-y"), 1.0);
    EXPECT_EQ(number(v, "offset-y"), 0.0);

    // 20 paragraphs of 20 pixels: 400 over a visible 100.
    v.setAttr("line-height-modifier", "7", true).drop();
    v.wrapper()->removeAllParagraphs();
    for (int i = 0; i < 20; ++i)
        v.wrapper()->addParagraph(CString("p"));
    EXPECT_TRUE(set(&v, "offset-y", "0.9").empty());
    EXPECT_EQ(v.handleViewAreaRelayout(), nullptr);
    // 100 visible pixels of 400 give 0.25, so the offset may reach 1 - 0.25 = 0.75. The 0.9 set
    // above is cut to that, while 0.5 lies within the limit and stays.
    EXPECT_EQ(number(v, "ratio-y"), 0.25);
    EXPECT_EQ(number(v, "offset-y"), 0.75);
    EXPECT_TRUE(set(&v, "offset-y", "0.5").empty());
    EXPECT_EQ(v.handleViewAreaRelayout(), nullptr);
    EXPECT_EQ(number(v, "offset-y"), 0.5);

    // Scrolling the selected paragraph into view.
    ASSERT_NO_FATAL_FAILURE(layout());
    const struct {
        int32_t selected;
        double offset;
    } cases[] = {{12, 0.5}, {2, 0.0}, {19, 0.75}, {25, 0.75}};
    // The offsets put the middle of the row in the middle of the view. Row 12 has its middle at
    // 250, and (250 - 50) / 400 = 0.5. Row 2 gives (50 - 50) / 400 = 0. Row 19 gives 0.85 and is
    // limited to 0.75. Index 25 is past the end and ends at the same limit.
    for (const auto& c : cases) {
        v.setAttr("offset-y", "0.1", true).drop();
        v.wrapper()->selectedParagraph = c.selected;
        EXPECT_EQ(v.scrollSelectedIntoView(), nullptr);
        EXPECT_DOUBLE_EQ(number(v, "offset-y"), c.offset) << c.selected;
    }
    // A top at or above 1 pixel, or no selection, leaves the offset.
    for (int32_t selected : {0, -1}) {
        v.setAttr("offset-y", "0.1", true).drop();
        v.wrapper()->selectedParagraph = selected;
        EXPECT_EQ(v.scrollSelectedIntoView(), nullptr);
        EXPECT_EQ(number(v, "offset-y"), 0.1);
    }

    // Only while the render clock is before scrollIntoViewUntil.
    v.wrapper()->selectedParagraph = 12;
    v.setAttr("offset-y", "0.1", true).drop();
    // At time 5 a limit of 4 has passed, so the layout end leaves the offset at 0.1. With a limit
    // of 6 the same call scrolls to row 12, at 0.5.
    setUiTime(5.0);
    v.setScrollIntoViewUntil(4.0);
    EXPECT_EQ(v.handleViewAreaRelayout(), nullptr);
    EXPECT_EQ(number(v, "offset-y"), 0.1);
    v.setScrollIntoViewUntil(6.0);
    EXPECT_EQ(v.handleViewAreaRelayout(), nullptr);
    EXPECT_EQ(number(v, "offset-y"), 0.5);
}

TEST_F(TextViewTest, ScrollingIntoViewNeedsAVisiblePartAndAText) {
    // A view of no height: nothing changes, nothing is divided by zero.
    CTextView& v = *make(
        {{"font-name", "tfont"}, {"is-scrollable", "true"}, {"placement", "top"}, {"width", "200"}, {"height", "0"}});
    for (int i = 0; i < 5; ++i)
        v.wrapper()->addParagraph(CString("p"));
    ASSERT_NO_FATAL_FAILURE(layout());
    v.setAttr("offset-y", "0.1", true).drop();
    v.wrapper()->selectedParagraph = 3;
    EXPECT_EQ(v.scrollSelectedIntoView(), nullptr);
    EXPECT_EQ(number(v, "offset-y"), 0.1);
    EXPECT_EQ(v.updateScrollRatios(), nullptr);
    EXPECT_EQ(number(v, "offset-y"), 0.1);
}

TEST_F(TextViewTest, DrawSlotsFollowTheHoveredSelectedAndCaretRows) {
    CTextView& v = *make({{"font-name", "tfont"},
                          {"placement", "top"},
                          {"width", "200"},
                          {"height", "60"},
                          {"paragraph-spacing", "5"},
                          {"text-alignment-v", "top"}});
    v.wrapper()->removeAllParagraphs();
    for (const char* p : {"a", "b", "c"})
        v.wrapper()->addParagraph(CString(p));
    ASSERT_NO_FATAL_FAILURE(layout());
    const CAreaRect total = v.area()->totalRect();
    // Copies a slot's rectangle into a vector, so that a test can compare all four numbers at
    // once.
    auto rect = [&v](int32_t slot) {
        const CAreaRect& r = v.drawSlots()[slot]->rect;
        return std::vector<double>{r.x, r.y, r.width, r.height};
    };
    // The expected row spans the whole width of the view and not just the text. Its top is the
    // paragraph's own y added to the top of the view.
    auto row = [&](int32_t p) {
        const CTextWrapper::CParagraph& para = v.wrapper()->getParagraph(p);
        return std::vector<double>{total.x, total.y + para.y, total.width, para.height};
    };
    v.wrapper()->selectedParagraph = 1;
    v.wrapper()->hoveredParagraph = 2;
    v.updateDrawSlots();
    EXPECT_EQ(rect(v.selectedSlot()), row(1));
    EXPECT_EQ(rect(v.hoverSlot()), row(2));
    // The spacing belongs to the row below it. Row 1 starts at 13 and is 5 + 13 = 18 high, so row
    // 2 starts at 31.
    EXPECT_EQ(v.wrapper()->getParagraph(2).y, 31.0); // 13 + 5 + 13: a row starts at the spacing above it

    // Hovering the selected row leaves the hover slot empty; an index past
    // the paragraphs is dropped.
    v.wrapper()->hoveredParagraph = 1;
    v.updateDrawSlots();
    // An empty slot keeps the view's top left corner as its position and has no width or height.
    EXPECT_EQ(rect(v.hoverSlot()), (std::vector<double>{total.x, total.y, 0.0, 0.0}));
    v.wrapper()->hoveredParagraph = 9;
    v.updateDrawSlots();
    EXPECT_EQ(v.wrapper()->hoveredParagraph, -1);

    // The caret: two pixels wide on its line, only in the visible blink phase.
    const CTextWrapper::CLine& line = *v.wrapper()->paragraphs[2]->lines[0];
    v.wrapper()->caret.y = line.y;
    v.wrapper()->caret.x = 12.0;
    v.wrapper()->isCaretVisible = false;
    v.updateDrawSlots();
    EXPECT_EQ(rect(v.caretSlot())[2], 0.0);
    EXPECT_FALSE(v.editDecorationsEnabled());
    v.wrapper()->isCaretVisible = true;
    v.updateDrawSlots();
    EXPECT_EQ(rect(v.caretSlot()), (std::vector<double>{total.x + 12.0, total.y + line.y, 2.0, line.height}));
    // The flag was still false after an update with a hidden caret. It turns true with the first
    // update that has something to show.
    EXPECT_TRUE(v.editDecorationsEnabled());
}

// --- Drawing -----------------------------------------------------------------------------------------
//
// The view is drawn into one 128 × 128 tile as the render step would: the
// draw context names the tile and a bitmap of its size filled with 0x10.
// Expected pixels are the "Default" palette's colours (ramp entry 255 of
// "#rrggbb" is that colour) or the blend formulas worked out here.

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

constexpr Rgb kText{0xe6, 0xe8, 0xeb};
constexpr Rgb kAction{0x3f, 0xa9, 0xd6};
constexpr Rgb kError{0xe0, 0x4a, 0x3a};
constexpr Rgb kAction2{0x8f, 0xd3, 0xf2};
constexpr Rgb kHilite{0x5b, 0xc2, 0xee};
constexpr Rgb kActionAlt{0xf0, 0xa0, 0x30};
constexpr Rgb kBackground{0x10, 0x10, 0x10};

class TextViewDrawTest : public TextViewTest {
protected:
    CLinearBitmap tile;
    // draw() stores here which tile it drew, and the pixel readers subtract that tile's origin.
    // They give meaningful results only after a draw().
    int column = 0, row = 0;

    /// A left- and top-aligned view 200 × 40 with the five colours named.
    CTextView* makeDrawn(Attrs extra, const char* tag = "ui:textview") {
        // These defaults pin the text to the top left corner and give each colour role a different
        // colour, so that a pixel's colour tells which role was used.
        std::vector<std::pair<const char*, const char*>> attrs = {{"font-name", "tfont"},
                                                                  {"placement", "top"},
                                                                  {"width", "200"},
                                                                  {"height", "40"},
                                                                  {"text-alignment", "left"},
                                                                  {"text-alignment-v", "top"},
                                                                  {"text-color", "/Text"},
                                                                  {"text-color1", "/Action"},
                                                                  {"text-color2", "/Error"},
                                                                  {"paragraph-select-text-color", "/Hilite"},
                                                                  {"paragraph-select-color", "/ActionAlt"}};
        // The extra attributes come after the defaults, so a repeated name replaces the earlier
        // value. The justified test relies on this to get a width of 300 and not 200.
        for (const auto& a : extra)
            attrs.push_back(a);
        CAttrList list;
        for (const auto& [name, value] : attrs)
            list.setText(CString(name), CString(value));
        CObject* child = nullptr;
        const std::string name = "dv" + std::to_string(made++);
        CError e = box().createChild(child, CString(tag), CString(name.c_str()), false, nullptr, &list);
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
        return dynamic_cast<CTextView*>(child);
    }
    /// Lays out and draws the tile holding the view's top-left corner (or
    /// the one `dx` tiles to its right).
    void draw(CTextView& v, int dx = 0) {
        // The order matters: the layout fixes the area, updateDrawSlots() places the row, caret
        // and selection rectangles in it, and the tile is chosen from the area's position. Tests
        // change the wrapper's state before they call this.
        layout();
        v.updateDrawSlots();
        const CAreaRect& r = v.area()->totalRect();
        column = int(std::floor(r.x / 128.0)) + dx;
        row = int(std::floor(r.y / 128.0));
        tile.resize(128, 128).drop();
        // The tile is filled anew for each draw, so nothing from an earlier picture remains and an
        // untouched pixel equals kBackground.
        test::fillBytes(tile, 0x10);
        v.setRenderTarget(&tile);
        v.setTile(column, row);
        // The tile's origin is given in window pixels and the clip in the tile's own pixels. For
        // column 1 the origin's x is 128, while the clip still starts at 0.
        v.tileOrigin() = CViewPixelRect{column * 128, row * 128, 128, 128};
        v.renderClip() = CViewPixelRect{0, 0, 128, 128};
        v.setDisabledInTree(false);
        v.draw();
        // The view must not keep the pointer to the bitmap after the draw, since the tile belongs
        // to the test.
        v.setRenderTarget(nullptr);
    }
    /// The pixel at window position (x, y) of the drawn tile.
    Rgb at(int x, int y) const {
        // The position must lie inside the drawn tile. In column 1, window x 130 is local x 2. The
        // bytes are stored blue, green, red, and so are read in reverse.
        const uint8_t* p = tile.pixels() + size_t(y - row * 128) * tile.stride() + size_t(x - column * 128) * 4;
        return Rgb{p[2], p[1], p[0]};
    }
    uint8_t fourth(int x, int y) const {
        return tile.pixels()[size_t(y - row * 128) * tile.stride() + size_t(x - column * 128) * 4 + 3];
    }
    /// Window position of glyph `g` of the first line of paragraph `p`
    /// (from the layout records: line origin, advances, justified spaces).
    std::pair<int, int> glyphAt(CTextView& v, int32_t p, int32_t g) {
        const CTextWrapper::CLine& line = *v.wrapper()->paragraphs[p]->lines[0];
        const CAreaRect& r = v.area()->totalRect();
        double x = r.x + line.x;
        // On a justified line each space is wider than its advance by spaceExtra. Without that
        // part, the glyphs after the first space would be expected too far left.
        for (int32_t k = 0; k < g; ++k)
            x += line.glyphs[k].advance + (line.glyphs[k].isSpace ? line.spaceExtra : 0.0);
        return {int(std::lround(x)), int(std::lround(line.raise + std::round(r.y) + line.y + line.glyphs[g].yOffset))};
    }
    /// Every pixel of the 6 × 9 box of a character glyph has `color`.
    void expectGlyph(CTextView& v, int32_t p, int32_t g, Rgb color) {
        const auto [x, y] = glyphAt(v, p, g);
        // A character of the synthetic font is a solid block 6 wide and 9 high, so each pixel in
        // it must have the full colour. A failed assertion leaves only this helper, and the
        // calling test goes on.
        for (int dy = 0; dy < 9; ++dy)
            for (int dx = 0; dx < 6; ++dx)
                ASSERT_EQ(at(x + dx, y + dy), color) << "paragraph " << p << " glyph " << g << " +" << dx << "," << dy;
    }
};

TEST_F(TextViewDrawTest, CharactersTakeTheirMarkupColoursAndTheSelectedOnesColourTwo) {
    CTextView& v = *makeDrawn({{"title", "a[C1]b[/C1][C2]c[/C2]"}});
    draw(v);
    expectGlyph(v, 0, 0, kText);
    expectGlyph(v, 0, 1, kAction);
    expectGlyph(v, 0, 2, kError);
    const auto [x, y] = glyphAt(v, 0, 2);
    // The last character ends after 6 columns and 9 rows, so these are the first pixels to its
    // right and below it.
    EXPECT_EQ(at(x + 6, y), kBackground); // nothing beyond the text
    EXPECT_EQ(at(x, y + 9), kBackground);

    // Selected (and colour 1 set): the row is filled, every character in colour 2.
    v.wrapper()->selectedParagraph = 0;
    draw(v);
    // Selection replaces the mark-up colours altogether: plain, [C1] and [C2] characters all take
    // "paragraph-select-text-color".
    expectGlyph(v, 0, 0, kHilite);
    expectGlyph(v, 0, 1, kHilite);
    expectGlyph(v, 0, 2, kHilite);
    EXPECT_EQ(at(x + 6, y), kActionAlt);
}

TEST_F(TextViewDrawTest, ImagesKeepTheirRoleColoursPerLayer) {
    // One glyph of the title becomes an inline image with the role "Action"
    // of two layers: colour number 0 (left half) and 2 (right half).
    CTextView& v = *makeDrawn({{"title", "ab"}});
    // The glyph records changed below exist only after a layout. draw() lays out once more, and
    // the changes last through that because nothing in between alters the text.
    layout();
    // A block of 3 by 9 pixels at full value, used for both layers. The second layer is shifted 3
    // pixels to the right, so together they fill the 6 pixels of a character.
    std::vector<uint8_t> pixels(3 * 9, 255);
    auto* image = new CImage;
    for (uint32_t number : {0u, 2u}) {
        auto* layer = new CImageLayer;
        layer->encodePixels(1.0, number, pixels.data(), 3, 9, 8, number == 0 ? 0 : 3, 0, 0, 0, 6.0, 1, false);
        image->addLayer(layer);
    }
    CTextWrapper::CParagraph& p = *v.wrapper()->paragraphs[0];
    p.roles.add(CString("Action"));
    CTextWrapper::CGlyph& glyph = p.lines[0]->glyphs[1];
    glyph.image = image;
    // The role is an index into the paragraph's role list, where "Action" was just added. With
    // isChar cleared, the glyph is drawn as an image and takes its colours from this role.
    glyph.role = 0;
    glyph.isChar = 0;
    v.wrapper()->selectedParagraph = 0;
    draw(v);
    delete image;
    const auto [x, y] = glyphAt(v, 0, 1);
    // Columns 0 to 2 come from the layer with colour number 0 and columns 3 to 5 from the one with
    // number 2. Both keep their role colours, although the row is selected.
    EXPECT_EQ(at(x, y), kAction);
    EXPECT_EQ(at(x + 2, y + 8), kAction);
    EXPECT_EQ(at(x + 3, y), kAction2);
    EXPECT_EQ(at(x + 5, y + 8), kAction2);
    EXPECT_EQ(at(x + 6, y), kActionAlt); // the selected row's fill beyond
    expectGlyph(v, 0, 0, kHilite);       // the character beside it still takes colour 2
}

TEST_F(TextViewDrawTest, DisabledParagraphsBlendAtTheirOpacity) {
    CTextView& v = *makeDrawn({{"disabled-paragraph-opacity", "0.33"}});
    v.wrapper()->removeAllParagraphs();
    v.wrapper()->addParagraph(CString("[N/A]x"));
    v.wrapper()->addParagraph(CString("y"));
    draw(v);
    // Opaque pixels at a partial weight: d + (c − d) × w / 2^15, w = ⌊32768 × 0.33⌋.
    const int64_t w = int64_t(std::floor(32768.0 * 0.33));
    auto blend = [w](int d, int c) { return int((int64_t(d) * 32768 + (c - d) * w) >> 15); };
    expectGlyph(v, 0, 0, Rgb{blend(0x10, kText.r), blend(0x10, kText.g), blend(0x10, kText.b)});
    expectGlyph(v, 1, 0, kText);
}

TEST_F(TextViewDrawTest, TheSelectionFillNeedsItsOwnColourAndAnEnabledTree) {
    CTextView& fallback = *makeDrawn({{"title", "a"}, {"paragraph-select-color", "/NoSuchColour"}});
    fallback.wrapper()->selectedParagraph = 0;
    // The row is selected, but its colour name is unknown. No other colour stands in for it, so
    // the pixel 20 to the right of the glyph, past the text, stays background.
    draw(fallback);
    const auto [x, y] = glyphAt(fallback, 0, 0);
    EXPECT_EQ(at(x + 20, y), kBackground);

    // Disabled in its tree: no selection fill, but the hover fill.
    CTextView& v = *makeDrawn({{"title", "a"}, {"paragraph-hover-color", "/Action"}});
    v.wrapper()->addParagraph(CString("b"));
    v.wrapper()->selectedParagraph = 0;
    v.wrapper()->hoveredParagraph = 1;
    // Disabling the view suppresses the fill of the selected row 0, while the hovered row 1 is
    // still filled. Both are read 20 pixels right of the glyph, where no text can cover the fill.
    v.setAttr("is-disabled", "1", true).drop();
    draw(v);
    const auto [x0, y0] = glyphAt(v, 0, 0);
    const auto [x1, y1] = glyphAt(v, 1, 0);
    EXPECT_EQ(at(x0 + 20, y0), kBackground);
    EXPECT_EQ(at(x1 + 20, y1), kAction);
}

TEST_F(TextViewDrawTest, TheEditedParagraphIsNotDrawn) {
    auto& v = *static_cast<FocusTextView*>(makeDrawn({{"title", "a"}}, "test:focus-textview"));
    v.wrapper()->addParagraph(CString("b"));
    v.edit(0);
    draw(v);
    // The edited paragraph still has its place in the layout, so its glyph position can be worked
    // out and the paragraph below it does not move up.
    const auto [x0, y0] = glyphAt(v, 0, 0);
    EXPECT_EQ(at(x0, y0), kBackground);
    expectGlyph(v, 1, 0, kText);
}

TEST_F(TextViewDrawTest, CaretAndSelectionAreInvertedOnlyOnceEditingShowedThem) {
    CTextView& v = *makeDrawn({{"title", "abc"}});
    draw(v);
    EXPECT_FALSE(v.editDecorationsEnabled());
    const auto [x, y] = glyphAt(v, 0, 0);
    EXPECT_EQ(at(x, y), kText);

    // The rectangle is relative to the view's top left corner. It is 6 wide and 13 high, the size
    // of one character on its line, so it covers the "a".
    v.wrapper()->selectionRects[0] = CTextWrapper::CRect{0.0, 0.0, 6.0, 13.0};
    draw(v);
    EXPECT_TRUE(v.editDecorationsEnabled());
    // Inversion flips all bits of red and green but just one bit of blue. The text colour e6, e8,
    // eb becomes 19, 17, ab, and the background 10, 10, 10 becomes ef, ef, 50.
    const Rgb inverted{kText.r ^ 0xFF, kText.g ^ 0xFF, kText.b ^ 0x40};
    const CAreaRect& r = v.area()->totalRect();
    EXPECT_EQ(at(int(r.x), int(r.y)), (Rgb{0x10 ^ 0xFF, 0x10 ^ 0xFF, 0x10 ^ 0x40}));
    EXPECT_EQ(fourth(int(r.x), int(r.y)), 0x10 ^ 0xFF);
    EXPECT_EQ(at(x + 2, y + 2), inverted);
    // The rectangle covers columns 0 to 5. Columns 6 and 7 lie outside it, and if the inversion
    // ran one pixel too far they would differ.
    EXPECT_EQ(at(int(r.x) + 6, int(r.y)), at(int(r.x) + 7, int(r.y))); // right of the rectangle: untouched

    // Cleared again: the decorations stay enabled and invert nothing.
    v.wrapper()->selectionRects[0] = CTextWrapper::CRect{};
    draw(v);
    // The flag is not taken back when the selection is emptied. An empty rectangle covers no
    // pixels, so the text shows its normal colour again.
    EXPECT_TRUE(v.editDecorationsEnabled());
    EXPECT_EQ(at(x + 2, y + 2), kText);
}

TEST_F(TextViewDrawTest, JustifiedSpacesLeftOfTheTileStillMoveTheGlyphs) {
    // A wrapped, justified view 300 wide: its first line spreads its spaces,
    // and the tile right of the first 128 pixels draws the glyphs where the
    // whole line puts them.
    CTextView& v = *makeDrawn({{"width", "300"},
                               {"is-text-wrapped", "true"},
                               {"text-alignment", "justify"},
                               {"title", "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee ffffffffff"}});
    layout();
    const CTextWrapper::CLine& line = *v.wrapper()->paragraphs[0]->lines[0];
    // Makes sure that the line really is stretched. With no extra space the glyph positions would
    // be the same whether or not the spaces were counted.
    ASSERT_GT(line.spaceExtra, 0.0);
    const CAreaRect& r = v.area()->totalRect();
    // The difference works out at 1 for any left edge: with the view at x = 10 it is floor(138 /
    // 128) - floor(10 / 128) = 1. The tile drawn is the one just right of the view's first.
    draw(v, int(std::floor((r.x + 128.0) / 128.0)) - int(std::floor(r.x / 128.0)));
    int checked = 0;
    for (int32_t g = 0; g < line.glyphs.count(); ++g) {
        const auto [x, y] = glyphAt(v, 0, g);
        // The first glyph of each word: its left neighbour is the gap.
        if (g == 0 || line.glyphs[g].isSpace || !line.glyphs[g - 1].isSpace || x - 1 < column * 128 ||
            x + 6 > column * 128 + 128)
            continue;
        // The pixel at x must be text and the one before it background. A glyph shifted by a
        // single pixel either way would fail one of the two checks.
        EXPECT_EQ(at(x, y), kText) << g;
        EXPECT_EQ(at(x - 1, y), kBackground) << g;
        ++checked;
    }
    // The loop skips words that do not lie fully inside the tile. This keeps the test from passing
    // without having compared anything.
    EXPECT_GE(checked, 1);
}

TEST_F(TextViewDrawTest, SubListItemsGetTheArrowAtTheRightEdge) {
    CTextView& v = *makeDrawn({{"text-source", "ui.dyn"},
                               {"dynamic-list-parent-id", "-1"},
                               {"paragraph-hover-color", "/Action"},
                               {"width", "100"}});
    ASSERT_NE(v.dynListArrowImage(), nullptr);
    draw(v);
    // Paragraph 0 opens list 5: its arrow sits at the right edge, centred on
    // the line; paragraph 1 opens nothing.
    const CImageLayer& arrow = *v.dynListArrowImage();
    const CAreaRect& r = v.area()->totalRect();
    const CTextWrapper::CLine& line = *v.wrapper()->paragraphs[0]->lines[0];
    // The arrow's right side meets the view's right edge, and its height is centred on the first
    // line's height. These formulas give the box in which arrow pixels are expected.
    const int left = int(std::lround(r.x - double(arrow.fullWidth()) + r.width));
    const int top = int(std::lround(line.y + line.raise + (line.height - double(arrow.fullHeight())) * 0.5 + r.y));
    int arrowPixels = 0, elsewhere = 0;
    // The scan starts 60 pixels into the view, past the longest text: "Gamma;y;z" has 9 characters
    // of 6 pixels, which is 54. Its rows cover all three paragraphs.
    for (int y = int(r.y); y < int(r.y + r.height); ++y)
        for (int x = int(r.x) + 60; x < int(r.x + r.width); ++x) {
            // Only pixels of the exact colour are counted, so blended pixels at the arrow's edges
            // do not matter.
            if (!(at(x, y) == kAction))
                continue;
            const bool inside =
                x >= left && x < left + int(arrow.fullWidth()) && y >= top && y < top + int(arrow.fullHeight());
            (inside ? arrowPixels : elsewhere)++;
        }
    EXPECT_GT(arrowPixels, 0);
    // No such pixel outside the first line's box also means that "Beta" and "Gamma;y;z", which
    // open no list, got no arrow.
    EXPECT_EQ(elsewhere, 0);
}

} // namespace
} // namespace c_text_view_test
