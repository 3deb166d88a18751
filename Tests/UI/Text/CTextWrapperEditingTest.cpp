// The text wrapper's editing: keys, undo and redo, the clipboard (in-memory
// backend), the mouse, selection rectangles, caret positions and the
// repaint requests an owner receives. Positions are worked out by hand for
// the synthetic font (letters 6 wide, space 4, lines 13 high, width 100).
#include "../TextWrapperTestSupport.h"
#include "UI/Text/CTextWrapper.h"

#include "Core/Application/CSystem.h"
#include "Platform/Window/Clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace c_text_wrapper_editing_test {
namespace {

using namespace brm;
using Wrapper = CTextWrapper;

// Gives one output character for each stored unit, with '?' for anything outside ASCII, so lengths
// and indexes in the expectations agree with those of the wrapper's own string.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += s.at(i) < 128 ? char(s.at(i)) : '?';
    return out;
}

// Records what the wrapper asks of its owner.
class RecordingOwner : public CTextWrapperOwner {
public:
    // Counted apart from the calls list, so a test can compare that list exactly without slot
    // refreshes mixed in.
    void updateDrawSlots() override { ++slotRefreshes; }
    void invalidateArea(double x, double y, double w, double h) override {
        calls.push_back("area " + num(x) + " " + num(y) + " " + num(w) + " " + num(h));
    }
    void invalidate() override { calls.push_back("all"); }
    void queueAreaUpdate() override { calls.push_back("queue"); }

    // Looks for an exact string wherever it stands in the record. Tests use it when other requests
    // may have been recorded too; where nothing else is allowed they compare the calls list
    // itself.
    bool has(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }

    std::vector<std::string> calls;
    int slotRefreshes = 0;

private:
    // %g drops trailing zeros, so 6.0 is recorded as "6" and whole coordinates read as in "area 6
    // 0 2 13".
    static std::string num(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
};

// Gives each test a fresh wrapper, 100 wide and left aligned, with its owner, font and clipboard.
// The helpers build on each other: setTexts lays out the text, caretAt starts an edit in it, key
// sends the input, and texts and where read back the result.
class CTextWrapperEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scale is shared state outside the fixture, so it is saved here and put back in
        // TearDown. The hand-computed positions hold for a scale of 1.
        m_oldScale = userInterfaceScale();
        setUserInterfaceScale(1.0);
        setDebugLogSink(&log);
        res = new brm::test::TextWrapperResources();
        w = new CTextWrapper(&owner);
        // A null result means the font was accepted. A failure here is fatal, so the test body is
        // skipped, but TearDown still runs.
        ASSERT_EQ(w->setFontObject(res->fontObject), nullptr);
        w->setWidth(100.0);
        w->setAlignment(Wrapper::kAlignLeft);
        // The backend is chosen before the text is stored, so "keep" lands in the in-memory
        // clipboard and not in the one that was active before.
        platform::setClipboardBackend(nullptr);
        setClipboardText(CString("keep"));
    }
    void TearDown() override {
        // The wrapper goes before the resources because it was given their font object. The owner
        // is a fixture member and so outlives it as well.
        delete w;
        delete res;
        setDebugLogSink(nullptr);
        setUserInterfaceScale(m_oldScale);
    }

    // Replaces the paragraphs and lays them out, so that positions can be set straight away. Other
    // settings, such as the length limit, the accepted characters and the read-only flag, carry
    // over from earlier steps, so a test that changes them has to reset them itself.
    void setTexts(std::vector<const char*> texts) {
        w->removeAllParagraphs();
        for (const char* t : texts)
            w->addParagraph(t);
        w->wrap();
    }
    /// Starts editing with the caret at (p, i) and no selection.
    void caretAt(int32_t p, int32_t i) {
        w->beginEditing(false, false);
        // An index past the paragraph's end is cut back to the end; the paste cases pass 99 to
        // mean just that. Storing the preferred x gives later Up and Down keys a column to aim
        // for.
        w->setPosition(p, i, w->caret, {.setPreferredX = true});
        w->collapseSelection(false);
    }
    // Sends one key, either a kKey code or a plain character, and returns whether the wrapper
    // reported that this key ends the edit. The flag starts as false for each key, so an earlier
    // Escape does not show up in a later result.
    bool key(int32_t code, bool shift = false) {
        bool ends = false;
        w->onKeyPress(code, false, shift, ends);
        return ends;
    }
    void type(const char* s) {
        // The cast keeps a byte above 127 from turning into a negative key code. Each byte is sent
        // as a key of its own, so the helper suits ASCII text.
        for (; *s; ++s)
            key(uint8_t(*s));
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (int32_t p = 0; p < w->paragraphCount(); ++p)
            out.push_back(text(w->getParagraph(p).source));
        return out;
    }
    /// (paragraph, index) of a position.
    std::pair<int32_t, int32_t> where(const Wrapper::CTextPos& pos) {
        // An edit can leave the layout out of date, and the paragraph is read from the line that
        // lineOf finds, so the text is wrapped first. When no line matches, the paragraph is
        // reported as -1.
        w->wrap();
        const Wrapper::CLine* line = w->lineOf(pos);
        return {line ? line->paragraph : -1, pos.index};
    }
    std::string clipboard() {
        CString s;
        getClipboardText(s);
        return text(s);
    }
    // Takes UTF-8, so a test can also put characters outside ASCII on the clipboard, such as one
    // that needs a surrogate pair.
    void setClipboard(const char* utf8) {
        CString s;
        s.fromUtf8(utf8);
        setClipboardText(s);
    }

    CDebugLogCollector log;
    RecordingOwner owner;
    brm::test::TextWrapperResources* res = nullptr;
    CTextWrapper* w = nullptr;
    double m_oldScale = 0.0;
};

using Pos = std::pair<int32_t, int32_t>;

// --- Keys ----------------------------------------------------------------------------

TEST_F(CTextWrapperEditingTest, KeyTable) {
    // Each case starts from its own text and caret, presses the keys in order and compares text
    // and caret. In "Down keeps the preferred x" the caret starts at x 18, index 3; the line "a"
    // ends at 6, so the first Down stops at index 1, and the second returns to index 3 because 18
    // was remembered. Tab puts in four spaces, which moves the caret from 1 to 5.
    struct Case {
        const char* what;
        std::vector<const char*> before;
        Pos caret;
        std::vector<int32_t> keys;
        std::vector<std::string> after;
        Pos caretAfter;
    } cases[] = {
        {"Delete at a paragraph end merges", {"ab", "cd"}, {0, 2}, {Wrapper::kKeyDelete}, {"abcd"}, {0, 2}},
        {"Backspace at a paragraph start merges", {"ab", "cd"}, {1, 0}, {Wrapper::kKeyBackspace}, {"abcd"}, {0, 2}},
        {"Backspace inside", {"abc"}, {0, 2}, {Wrapper::kKeyBackspace}, {"ac"}, {0, 1}},
        {"Backspace at the start", {"ab"}, {0, 0}, {Wrapper::kKeyBackspace}, {"ab"}, {0, 0}},
        {"Tab", {"ab"}, {0, 1}, {Wrapper::kKeyTab}, {"a    b"}, {0, 5}},
        {"Enter splits", {"abcd"}, {0, 2}, {Wrapper::kKeyEnter}, {"ab", "cd"}, {1, 0}},
        {"Home", {"abcd"}, {0, 2}, {Wrapper::kKeyHome}, {"abcd"}, {0, 0}},
        {"End", {"abcd"}, {0, 2}, {Wrapper::kKeyEnd}, {"abcd"}, {0, 4}},
        {"Down keeps the preferred x",
         {"abcd", "a", "abcd"},
         {0, 3},
         {Wrapper::kKeyDown, Wrapper::kKeyDown},
         {"abcd", "a", "abcd"},
         {2, 3}},
        {"Down stops at a short line",
         {"abcd", "a", "abcd"},
         {0, 3},
         {Wrapper::kKeyDown},
         {"abcd", "a", "abcd"},
         {1, 1}},
        {"Up from the first line goes to x 0", {"abcd", "ab"}, {0, 3}, {Wrapper::kKeyUp}, {"abcd", "ab"}, {0, 0}},
        {"Down from the last line goes to the end",
         {"ab", "abcd"},
         {1, 1},
         {Wrapper::kKeyDown},
         {"ab", "abcd"},
         {1, 4}},
        {"Page Down moves ten lines",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"},
         {0, 1},
         {Wrapper::kKeyPageDown},
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"},
         {10, 1}},
        {"Page Up stops at the first line", {"a", "b", "c"}, {2, 1}, {Wrapper::kKeyPageUp}, {"a", "b", "c"}, {0, 1}},
        {"Right crosses a paragraph end", {"ab", "cd"}, {0, 2}, {Wrapper::kKeyRight}, {"ab", "cd"}, {1, 0}},
        {"Left to the end of the previous paragraph", {"ab", "cd"}, {1, 0}, {Wrapper::kKeyLeft}, {"ab", "cd"}, {0, 2}},
        {"Left inside", {"abc"}, {0, 2}, {Wrapper::kKeyLeft}, {"abc"}, {0, 1}},
        {"Left at the text's start", {"abc"}, {0, 0}, {Wrapper::kKeyLeft}, {"abc"}, {0, 0}},
        {"Typing", {"ad"}, {0, 1}, {'b', 'c'}, {"abcd"}, {0, 3}},
        {"Escape changes nothing", {"ab"}, {0, 1}, {Wrapper::kKeyEscape}, {"ab"}, {0, 1}},
    };
    for (const Case& c : cases) {
        setTexts(c.before);
        caretAt(c.caret.first, c.caret.second);
        for (int32_t k : c.keys)
            key(k);
        EXPECT_EQ(texts(), c.after) << c.what;
        EXPECT_EQ(where(w->caret), c.caretAfter) << c.what;
        EXPECT_TRUE(w->isSelectionEmpty()) << c.what;
        // Closes this edit so that caretAt opens a new one for the next case.
        w->endEditing();
    }
}

TEST_F(CTextWrapperEditingTest, KeyDetails) {
    // Up and Down keep preferredX; Home sets it.
    setTexts({"abcd", "a", "abcd"});
    caretAt(0, 3);
    // Three letters of 6 each put the caret at 18. After Down it is drawn at 6, the end of "a",
    // while the remembered 18 stays as it was.
    EXPECT_EQ(w->caret.x, 18.0);
    key(Wrapper::kKeyDown);
    EXPECT_EQ(w->caret.x, 6.0);
    EXPECT_EQ(w->caret.preferredX, 18.0);
    key(Wrapper::kKeyHome);
    EXPECT_EQ(w->caret.preferredX, 0.0);

    // Backspace at the start takes a snapshot all the same.
    setTexts({"ab"});
    caretAt(0, 0);
    key(Wrapper::kKeyBackspace);
    EXPECT_EQ(w->undoStates.count(), 1);

    // Shift extends from the anchor; a plain move collapses.
    setTexts({"abcd"});
    caretAt(0, 1);
    key(Wrapper::kKeyRight, true);
    key(Wrapper::kKeyRight, true);
    EXPECT_EQ(where(w->selectionAnchor), Pos(0, 1));
    EXPECT_EQ(where(w->selectionEnd), Pos(0, 3));
    EXPECT_FALSE(w->isSelectionEmpty());
    key(Wrapper::kKeyEnd, true);
    EXPECT_EQ(where(w->selectionEnd), Pos(0, 4));
    // The caret is at 4 and the selection runs from 1 to 4. Left drops the selection and moves one
    // step from the caret, to 3; it does not jump to the start of the selection.
    key(Wrapper::kKeyLeft);
    EXPECT_TRUE(w->isSelectionEmpty());
    EXPECT_EQ(where(w->caret), Pos(0, 3));

    // A selection is replaced by what is typed.
    key(Wrapper::kKeyHome, true);
    key('x');
    EXPECT_EQ(texts(), std::vector<std::string>{"xd"});

    // Escape cancels and ends the edit; the next edit clears the flag.
    EXPECT_TRUE(key(Wrapper::kKeyEscape));
    EXPECT_TRUE(w->isCancelled);
    EXPECT_FALSE(key(Wrapper::kKeyLeft));
    w->beginEditing(false, false);
    EXPECT_FALSE(w->isCancelled);

    // Select all in a vertically centred text keeps the caret on a line.
    w->setHeight(100.0);
    w->setVerticalAlignment(0);
    setTexts({"ab", "cd"});
    caretAt(1, 1);
    key(Wrapper::kKeySelectAll);
    EXPECT_EQ(where(w->caret), Pos(0, 2));
    // Two lines of 13 take 26 of the 100 pixels, and half of the remaining 74 is 37, the top of
    // the first line. The caret's y therefore has to include the vertical offset for its line to
    // be found.
    EXPECT_EQ(w->caret.y, 37.0);
    key('x');
    EXPECT_EQ(texts(), std::vector<std::string>{"x"});
    w->setVerticalAlignment(1);

    // Read-only: nothing; not accepted: nothing; without a caret: nothing.
    setTexts({"ab"});
    caretAt(0, 1);
    w->isReadOnly = true;
    key('x');
    key(Wrapper::kKeyBackspace);
    EXPECT_EQ(texts(), std::vector<std::string>{"ab"});
    w->isReadOnly = false;
    // With digits as the accepted set, 'x' is dropped and '5' goes in at index 1. An empty set, as
    // restored below, accepts everything again.
    w->setAcceptChars("0123456789");
    key('x');
    key('5');
    EXPECT_EQ(texts(), std::vector<std::string>{"a5b"});
    // Cleared before the last key, so that it is the missing caret and not the filter that keeps
    // 'y' out.
    w->setAcceptChars("");
    w->endEditing();
    key('y');
    EXPECT_EQ(texts(), std::vector<std::string>{"a5b"});
}

TEST_F(CTextWrapperEditingTest, LeftAtASoftBreakLandsAtTheLineEnd) {
    // "ab cdef" in 30 pixels: "ab" | "cdef" (the space at 2 is dropped).
    w->setTextWrapped(true);
    w->setWidth(30.0);
    setTexts({"ab cdef"});
    // Index 3 is the 'c' that opens the second line, hence y 13.
    caretAt(0, 3);
    EXPECT_EQ(w->caret.y, 13.0);
    key(Wrapper::kKeyLeft);
    EXPECT_EQ(w->caret.y, 0.0);
    // One step back from 3 is 2, which is the end of "ab" at x 12. The y has to change along with
    // the index, or the caret would stay on the second line.
    EXPECT_EQ(w->caret.index, 2);
    EXPECT_EQ(w->caret.x, 12.0);
    key(Wrapper::kKeyLeft);
    EXPECT_EQ(w->caret.index, 1);
    EXPECT_EQ(w->caret.x, 6.0);
}

// --- Undo and redo -----------------------------------------------------------------------

TEST_F(CTextWrapperEditingTest, UndoAndRedo) {
    // One empty paragraph, not none, so that the caret has a line to stand on.
    setTexts({""});
    caretAt(0, 0);
    type("ab cd");
    EXPECT_EQ(texts(), std::vector<std::string>{"ab cd"});
    // The letters take no snapshot of their own. The space takes one before it goes in, so the
    // stored state is "ab" with the caret at 2, and one undo removes the space and "cd" together.
    ASSERT_EQ(w->undoStates.count(), 1) << "one snapshot, at the space";

    key(Wrapper::kKeyUndo);
    EXPECT_EQ(texts(), std::vector<std::string>{"ab"});
    EXPECT_EQ(where(w->caret), Pos(0, 2));
    EXPECT_EQ(w->caret.x, 12.0);
    EXPECT_TRUE(owner.has("all"));
    key(Wrapper::kKeyUndo); // nothing older
    EXPECT_EQ(texts(), std::vector<std::string>{"ab"});

    // Typing never stored "ab cd", so undo itself has to keep the state it leaves; otherwise redo
    // would have nothing to return to.
    key(Wrapper::kKeyRedo);
    EXPECT_EQ(texts(), std::vector<std::string>{"ab cd"});
    EXPECT_EQ(where(w->caret), Pos(0, 5));
    key(Wrapper::kKeyRedo); // nothing newer
    EXPECT_EQ(texts(), std::vector<std::string>{"ab cd"});

    // Undo, redo, undo again; then an edit drops what could be redone.
    key(Wrapper::kKeyUndo);
    EXPECT_EQ(texts(), std::vector<std::string>{"ab"});
    // Typing after an undo starts a new branch: "ab" becomes "abx", and the "ab cd" that could
    // have been redone is gone, so the redo below changes nothing.
    key('x');
    EXPECT_EQ(texts(), std::vector<std::string>{"abx"});
    key(Wrapper::kKeyRedo);
    EXPECT_EQ(texts(), std::vector<std::string>{"abx"});

    // Across paragraphs: the caret comes back on its line.
    setTexts({"one", "two"});
    caretAt(1, 3);
    // Each Enter takes its own snapshot, so two undos lead back through three paragraphs to two,
    // and one redo returns to three with the caret in the new empty one.
    key(Wrapper::kKeyEnter);
    key(Wrapper::kKeyEnter);
    EXPECT_EQ(texts().size(), 4u);
    key(Wrapper::kKeyUndo);
    key(Wrapper::kKeyUndo);
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(where(w->caret), Pos(1, 3));
    key(Wrapper::kKeyRedo);
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two", ""}));
    EXPECT_EQ(where(w->caret), Pos(2, 0));
}

// --- Clipboard ---------------------------------------------------------------------------

TEST_F(CTextWrapperEditingTest, Paste) {
    // A limit of 0 means no limit, and an empty accept string lets every character in. With limit
    // 5 and "abcd" there is room for one character, so "xyz" gives "abcdx". In "a\n\nb\n" the
    // empty piece between the feeds makes no paragraph, but the final feed still opens one, which
    // is where the caret ends.
    struct Case {
        const char* what;
        const char* before;
        int32_t limit;
        const char* accept;
        const char* clip;
        std::vector<std::string> after;
        Pos caretAfter;
    } cases[] = {
        {"limit 5 with four characters", "abcd", 5, "", "xyz", {"abcdx"}, {0, 5}},
        {"two lines split once, the CR kept", "", 0, "", "ab\r\ncd", {"ab\r", "cd"}, {1, 2}},
        {"[BR] becomes a line feed", "", 0, "", "a[BR]b", {"a\nb"}, {0, 3}},
        {"empty pieces between feeds are dropped", "", 0, "", "a\n\nb\n", {"a", "b", ""}, {2, 0}},
        {"digits only", "", 0, "0123456789", "a1b2c", {"12"}, {0, 2}},
        {"no room", "abcd", 4, "", "xyz", {"abcd"}, {0, 4}},
    };
    for (const Case& c : cases) {
        setTexts({c.before});
        w->maxParagraphLength = c.limit;
        w->setAcceptChars(c.accept);
        caretAt(0, 99);
        setClipboard(c.clip);
        // Cleared so that the full repaint checked below comes from the paste. It is expected even
        // when there is no room and the text stays the same.
        owner.calls.clear();
        key(Wrapper::kKeyPaste);
        std::vector<std::string> expected;
        for (const std::string& s : c.after) {
            std::string t = s;
            expected.push_back(t);
        }
        EXPECT_EQ(texts(), expected) << c.what;
        EXPECT_EQ(where(w->caret), c.caretAfter) << c.what;
        EXPECT_TRUE(owner.has("all")) << c.what;
        w->endEditing();
    }
    w->maxParagraphLength = 0;
    w->setAcceptChars("");

    // The pasted line feed breaks the line.
    setTexts({"a\nb"});
    EXPECT_EQ(w->getParagraph(0).lines.count(), 2);

    // A limit never takes half of a surrogate pair.
    setTexts({"abc"});
    w->maxParagraphLength = 4;
    caretAt(0, 3);
    // This character takes two UTF-16 units, and "abc" with a limit of 4 leaves room for one, so
    // nothing is inserted.
    setClipboard("\xF0\x9F\x98\x80");
    key(Wrapper::kKeyPaste);
    EXPECT_EQ(texts(), std::vector<std::string>{"abc"});
}

// A paste of several lines is done in one step; it must leave what inserting
// each piece with a split after all but the last leaves (the rule pastes
// follow), limits included.
TEST_F(CTextWrapperEditingTest, PasteOfManyLinesMatchesPieceByPiece) {
    // In the third case "abcdef" already fills its limit of 6, so "zz" is dropped, but the split
    // still happens and "yy" fits in the new paragraph. The last case starts with a paragraph
    // longer than its limit and pastes a lone line feed, so that nothing but the split is left to
    // do.
    struct Case {
        std::vector<const char*> before;
        Pos caret;
        int32_t limit;
        std::vector<const char*> pieces;
    } cases[] = {
        {{"left|right"}, {0, 4}, 0, {"one", "two", "three"}},
        {{"ab", "cdef"}, {1, 2}, 6, {"12345", "x", "q", "1234567"}},
        {{"abcdef"}, {0, 6}, 6, {"zz", "yy"}},
        {{"[N/A]xy"}, {0, 0}, 4, {"", ""}},
    };
    for (const Case& c : cases) {
        // The reference: the same wrapper state, piece by piece.
        CTextWrapper reference(nullptr);
        ASSERT_EQ(reference.setFontObject(res->fontObject), nullptr);
        reference.setWidth(100.0);
        reference.maxParagraphLength = c.limit;
        for (const char* t : c.before)
            reference.addParagraph(t);
        reference.setPosition(c.caret.first, c.caret.second, reference.caret, {.setPreferredX = true});
        std::string clip;
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            reference.insertText(CString(c.pieces[k]), true);
            // No split follows the last piece, so n pieces give n - 1 splits. The clipboard text
            // is built in the same loop with a line feed between pieces, which keeps both routes
            // in step.
            if (k + 1 < c.pieces.size())
                reference.splitParagraph();
            clip += std::string(k ? "\n" : "") + c.pieces[k];
        }

        setTexts(c.before);
        w->maxParagraphLength = c.limit;
        caretAt(c.caret.first, c.caret.second);
        setClipboard(clip.c_str());
        key(Wrapper::kKeyPaste);
        std::vector<std::string> expected;
        for (int32_t p = 0; p < reference.paragraphCount(); ++p)
            expected.push_back(text(reference.getParagraph(p).source));
        EXPECT_EQ(texts(), expected) << clip;
        // where() reads the fixture's wrapper, so the reference's caret is turned into a paragraph
        // and index here.
        const Wrapper::CLine* line = reference.lineOf(reference.caret);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(where(w->caret), Pos(line->paragraph, reference.caret.index)) << clip;
        w->endEditing();
    }

    // A long paste stays one step: 3000 lines into a 3000-line text.
    w->maxParagraphLength = 0;
    std::string lines;
    std::vector<const char*> many(3000, "line");
    for (int k = 0; k < 3000; ++k)
        lines += "row\n";
    setTexts(many);
    caretAt(1500, 2);
    setClipboard(lines.c_str());
    // The clipboard holds 3000 line feeds, so 3000 paragraphs are added. The caret splits "line"
    // after "li": the first "row" joins the front half in paragraph 1500, and "ne" moves down to
    // 1500 + 3000 = 4500 with the caret before it.
    key(Wrapper::kKeyPaste);
    EXPECT_EQ(w->paragraphCount(), 6000);
    EXPECT_EQ(where(w->caret), Pos(4500, 0));
    EXPECT_EQ(text(w->getParagraph(1500).source), "lirow");
    EXPECT_EQ(text(w->getParagraph(4500).source), "ne");
    key(Wrapper::kKeySelectAll);
    key(Wrapper::kKeyDelete);
    // Deleting everything leaves one paragraph, so that editing can go on.
    EXPECT_EQ(w->paragraphCount(), 1);
}

TEST_F(CTextWrapperEditingTest, CopyAndCut) {
    setTexts({"a\nbc", "de"});
    caretAt(1, 2);
    // Anchor and end are set directly, to choose a range that crosses paragraphs without any key
    // presses.
    w->setPosition(0, 0, w->selectionAnchor, {});
    w->setPosition(1, 1, w->selectionEnd, {});
    w->updateSelectionRects();
    key(Wrapper::kKeyCopy);
    // A line feed inside a paragraph is written as [BR], while the paragraph boundary becomes CR
    // LF. From the second paragraph just the "d" before index 1 is taken.
    EXPECT_EQ(clipboard(), "a[BR]bc\r\nd");

    // Reversed ends inside one paragraph.
    w->setPosition(1, 2, w->selectionAnchor, {});
    w->setPosition(1, 1, w->selectionEnd, {});
    key(Wrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "e");

    // An empty selection copies nothing.
    setClipboardText(CString("keep"));
    caretAt(0, 1);
    key(Wrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "keep");

    // Cut removes the selection, after copying it.
    key(Wrapper::kKeySelectAll);
    key(Wrapper::kKeyCut);
    EXPECT_EQ(clipboard(), "a[BR]bc\r\nde");
    EXPECT_EQ(texts(), std::vector<std::string>{""});
    key(Wrapper::kKeyUndo);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a\nbc", "de"}));

    // A password field gives nothing away; cut still deletes, paste works.
    w->isPassword = true;
    // isPassword is a plain field and setting it does not touch the layout, so the old layout is
    // thrown away by hand.
    w->invalidateLayout();
    setTexts({"secret"});
    setClipboardText(CString("keep"));
    caretAt(0, 0);
    key(Wrapper::kKeySelectAll);
    key(Wrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "keep");
    // Cut still empties the field but skips the copy, so the paste that follows brings in the
    // earlier "keep".
    key(Wrapper::kKeyCut);
    EXPECT_EQ(clipboard(), "keep");
    EXPECT_EQ(texts(), std::vector<std::string>{""});
    key(Wrapper::kKeyPaste);
    EXPECT_EQ(texts(), std::vector<std::string>{"keep"});
}

// --- Mouse ------------------------------------------------------------------------------

TEST_F(CTextWrapperEditingTest, Mouse) {
    setTexts({"ab", "cd"});
    w->beginEditing(false, false);
    w->onMousePress(7.0, 2.0, false); // past the middle of "a": before "b"
    EXPECT_EQ(where(w->caret), Pos(0, 1));
    // The caret snaps to index 1 at x 6, but the preferred x is that of the mouse, 7, so a later
    // Up or Down aims at the point clicked.
    EXPECT_EQ(w->caret.preferredX, 7.0);
    // y 15 falls in the second line, 13 to 26, and x 40 lies past its text, so the selection ends
    // after "cd". The last argument says that the button is held.
    w->onMouseMove(40.0, 15.0, true);
    EXPECT_EQ(where(w->selectionEnd), Pos(1, 2));
    EXPECT_EQ(where(w->selectionAnchor), Pos(0, 1));
    w->onMouseRelease(40.0, 15.0);

    // A double click selects everything.
    w->onMousePress(1.0, 15.0, true);
    EXPECT_EQ(where(w->selectionAnchor), Pos(0, 0));
    EXPECT_EQ(where(w->selectionEnd), Pos(1, 2));
    EXPECT_EQ(where(w->caret), Pos(0, 2)) << "the caret at the end of the first line";

    // A focus that selects all: dragging selects nothing until the release.
    w->endEditing();
    w->beginEditing(true, true);
    // While this flag is set a press and a drag leave the full selection alone. The release clears
    // it, and the same move then sets the selection end to index 1.
    EXPECT_TRUE(w->selectAllOnClick);
    w->onMousePress(1.0, 2.0, false);
    w->onMouseMove(7.0, 2.0, true);
    EXPECT_EQ(where(w->selectionEnd), Pos(1, 2));
    EXPECT_EQ(where(w->selectionAnchor), Pos(0, 0));
    w->onMouseRelease(7.0, 2.0);
    EXPECT_FALSE(w->selectAllOnClick);
    w->onMouseMove(7.0, 2.0, true);
    EXPECT_EQ(where(w->selectionEnd), Pos(0, 1));

    // Read-only: a click places no caret.
    w->endEditing();
    w->isReadOnly = true;
    w->onMousePress(7.0, 2.0, false);
    // A y of -1 stands for having no caret.
    EXPECT_EQ(w->caret.y, -1.0);
}

TEST_F(CTextWrapperEditingTest, HoverAndSelectedParagraph) {
    setTexts({"a", Wrapper::kSeparatorText, "[N/A]b", "c"});
    // Lines: "a" 0..13, the rule 13..18, "b" 18..31, "c" 31..44.
    w->isParagraphHoverable = true;
    w->isParagraphSelectable = true;
    w->onMouseMove(3.0, 2.0, false);
    EXPECT_EQ(w->hoveredParagraph, 0);
    // The line is 100 wide and 13 high. The requested area reaches 4 pixels further on both sides,
    // giving 108, and one further down, giving 14.
    EXPECT_TRUE(owner.has("area -4 0 108 14"));
    w->onMouseMove(3.0, 15.0, false);
    EXPECT_EQ(w->hoveredParagraph, -1) << "the separator";
    w->onMouseMove(3.0, 20.0, false);
    EXPECT_EQ(w->hoveredParagraph, -1) << "a disabled paragraph";
    // y 35 lies in "c", which could be hovered, so it is x 101, beyond the width of 100, that
    // rules this point out.
    w->onMouseMove(101.0, 35.0, false);
    EXPECT_EQ(w->hoveredParagraph, -1) << "beside the text";
    w->onMouseMove(3.0, 35.0, false);
    EXPECT_EQ(w->hoveredParagraph, 3);

    // In turn: the separator, the disabled paragraph, above the text and below it. The point at y
    // 40 lies in "c" and is active.
    EXPECT_TRUE(w->isInactiveAt(0.0, 15.0));
    EXPECT_TRUE(w->isInactiveAt(0.0, 20.0));
    EXPECT_TRUE(w->isInactiveAt(0.0, -1.0));
    EXPECT_TRUE(w->isInactiveAt(0.0, 50.0));
    EXPECT_FALSE(w->isInactiveAt(0.0, 40.0));
    // The second argument decides whether a separator's line may be returned.
    EXPECT_EQ(w->lineAt(15.0, false), nullptr);
    EXPECT_NE(w->lineAt(15.0, true), nullptr);

    w->onMouseRelease(0.0, 35.0);
    EXPECT_EQ(w->selectedParagraph, 3);
    w->onMouseRelease(0.0, 20.0); // disabled
    EXPECT_EQ(w->selectedParagraph, 3);
    // Returns whether the selection changed: false for the disabled paragraph 2 and for 3, which
    // is already selected. An index past the last paragraph is not refused, so code that reads
    // selectedParagraph cannot assume that the paragraph exists.
    EXPECT_FALSE(w->setSelectedParagraph(2));
    EXPECT_EQ(w->selectedParagraph, 3);
    EXPECT_FALSE(w->setSelectedParagraph(3));
    EXPECT_TRUE(w->setSelectedParagraph(0));
    EXPECT_TRUE(w->setSelectedParagraph(7)) << "stored as given";
    EXPECT_EQ(w->selectedParagraph, 7);
    w->isParagraphSelectable = false;
    EXPECT_FALSE(w->setSelectedParagraph(0));
}

// --- Selection rectangles and caret positions ------------------------------------------------

TEST_F(CTextWrapperEditingTest, SelectionRectangles) {
    setTexts({"abcd", "efgh", "ijkl"}); // lines at y 0, 13, 26
    struct Case {
        Pos anchor, end;
        // The first line, the block of full lines between, and the last line. From index 1 to 3 is
        // x 6 to 18, and one extra pixel makes the width 13. A first line that continues runs to
        // the right edge, 100 - 6 = 94. When the two lines are neighbours the middle rectangle
        // keeps its place and width but has height 0.
        Wrapper::CRect r[3];
    } cases[] = {
        {{0, 1}, {0, 3}, {{6, 0, 13, 13}, {}, {}}},
        {{0, 3}, {0, 1}, {{6, 0, 13, 13}, {}, {}}},
        {{0, 1}, {1, 2}, {{6, 0, 94, 13}, {0, 13, 100, 0}, {0, 13, 13, 13}}},
        {{2, 2}, {0, 1}, {{6, 0, 94, 13}, {0, 13, 100, 13}, {0, 26, 13, 13}}},
        {{1, 2}, {1, 2}, {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        w->setPosition(c.anchor.first, c.anchor.second, w->selectionAnchor, {});
        w->setPosition(c.end.first, c.end.second, w->selectionEnd, {});
        w->updateSelectionRects();
        for (int k = 0; k < 3; ++k) {
            const Wrapper::CRect& got = w->selectionRects[k];
            EXPECT_EQ(got.x, c.r[k].x) << c.anchor.first << "," << c.anchor.second << " rect " << k;
            EXPECT_EQ(got.y, c.r[k].y) << c.anchor.first << "," << c.anchor.second << " rect " << k;
            EXPECT_EQ(got.width, c.r[k].width) << c.anchor.first << "," << c.anchor.second << " rect " << k;
            EXPECT_EQ(got.height, c.r[k].height) << c.anchor.first << "," << c.anchor.second << " rect " << k;
        }
    }
}

TEST_F(CTextWrapperEditingTest, CaretPositionsWithSpaceExtra) {
    // "ab cd ef gh" justified in 40: "ab cd" (one space, 11 extra) | "ef gh".
    w->setTextWrapped(true);
    w->setWidth(40.0);
    w->setAlignment(Wrapper::kAlignJustify);
    setTexts({"ab cd ef gh"});
    // "ab cd" is 4 * 6 + 4 = 28 wide, and the extra 11 brings it to 39, one less than the width.
    // Index 3 therefore lies at 12 + 4 + 11 = 27. The last line is not stretched, so its end is at
    // 28.
    ASSERT_EQ(w->getParagraph(0).lines[0]->spaceExtra, 11.0);
    // Kept for the x cases further down, so nothing in between changes the text or the layout
    // settings.
    const Wrapper::CLine* first = w->getParagraph(0).lines[0];
    struct Case {
        int32_t index;
        double x;
        double y;
        int32_t stored;
    } byIndex[] = {
        {0, 0, 0, 0}, {2, 12, 0, 2}, {3, 27, 0, 3}, {4, 33, 0, 4}, {6, 0, 13, 6}, {99, 28, 13, 11},
    };
    for (const Case& c : byIndex) {
        Wrapper::CTextPos pos;
        w->setPosition(0, c.index, pos, {.setPreferredX = true});
        EXPECT_EQ(pos.x, c.x) << c.index;
        EXPECT_EQ(pos.y, c.y) << c.index;
        EXPECT_EQ(pos.index, c.stored) << c.index;
        EXPECT_EQ(pos.preferredX, pos.x);
    }
    // A letter's middle decides: 2.9 stays before "a" and 3 goes past it. Inside the stretched
    // space, from 12 to 27, both 15 and 25 give index 3, but the stored x is 16 for the first, the
    // space without its extra, and 27 for the second. Points outside the line go to its nearer
    // end.
    struct XCase {
        double x;
        int32_t index;
        double stored;
    } byX[] = {
        {-5, 0, 0}, {2.9, 0, 0}, {3, 1, 6}, {15, 3, 16}, {25, 3, 27}, {31, 4, 33}, {99, 5, 39},
    };
    for (const XCase& c : byX) {
        Wrapper::CTextPos pos;
        // With both flags false the preferred x is not written and keeps its initial 0.
        w->setPositionFromX(c.x, first, pos, false, false);
        EXPECT_EQ(pos.index, c.index) << c.x;
        EXPECT_EQ(pos.x, c.stored) << c.x;
        EXPECT_EQ(pos.preferredX, 0.0);
    }
}

TEST_F(CTextWrapperEditingTest, RepaintRequests) {
    setTexts({"ab", "cd"});
    caretAt(0, 1);
    owner.calls.clear();
    owner.slotRefreshes = 0;
    // Cleared so that this blink is not skipped, whatever starting the edit left in the flag.
    w->skipNextBlink = false;
    w->blinkCaret();
    // The whole list is compared, so the blink may ask for the caret's own area, 2 wide and 13
    // high at x 6, and nothing more.
    EXPECT_EQ(owner.calls, std::vector<std::string>{"area 6 0 2 13"});
    EXPECT_EQ(owner.slotRefreshes, 1) << "draw slots refreshed before the request";
    w->skipNextBlink = true;
    const bool visible = w->isCaretVisible;
    // A skipped blink leaves the visibility as it was and uses up the flag, so the next one counts
    // again.
    w->blinkCaret();
    EXPECT_EQ(w->isCaretVisible, visible);
    EXPECT_FALSE(w->skipNextBlink);

    owner.calls.clear();
    w->setActiveParagraph(1);
    EXPECT_EQ(owner.calls, std::vector<std::string>{"queue"});

    // The caret follows a new layout.
    w->setParagraphText(0, "[B]ab");
    w->refreshCaret();
    // The tag takes up indexes 0 to 2 and has no width, so the caret moves on to 3, before "a",
    // and its x is still 0.
    EXPECT_EQ(w->caret.index, 3) << "index 1 lies inside the tag: the next glyph";
    EXPECT_EQ(w->caret.x, 0.0);

    // A caret whose paragraphs were replaced from outside is not used.
    w->removeAllParagraphs();
    w->addParagraph("x");
    // The new text is one line, from 0 to 13, so no line is found at y 40 and the key has nowhere
    // to insert. endEditing must still reset such a caret.
    w->caret.y = 40.0;
    key('q');
    EXPECT_EQ(texts(), std::vector<std::string>{"x"});
    w->endEditing();
    EXPECT_EQ(w->caret.y, -1.0);
    EXPECT_FALSE(w->isCaretVisible);
}

} // namespace
} // namespace c_text_wrapper_editing_test
