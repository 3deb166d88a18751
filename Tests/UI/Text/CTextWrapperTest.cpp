// The text wrapper's layout: mark-up, line breaking and alignment, placing,
// paragraph texts and font metrics, against positions worked out by hand
// for the synthetic font of TextWrapperTestSupport.h (ascent 10, descent 3,
// x-height 6, letters 6 wide, space 4; a line is 13 high; a line that ends
// is as wide as its pen, one broken at a space one pixel more, the width
// measured right after the glyph before that space).
#include "UI/Text/CTextWrapper.h"
#include "../TextWrapperTestSupport.h"

#include "Other/DataSetTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace c_text_wrapper_test {
namespace {

using namespace brm;
using brm::test::takeLines;
using Wrapper = CTextWrapper;

std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

class CTextWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldScale = userInterfaceScale();
        setUserInterfaceScale(1.0);
        setDebugLogSink(&log);
        res = new brm::test::TextWrapperResources();
        w = new CTextWrapper(nullptr);
        ASSERT_EQ(w->setFontObject(res->fontObject), nullptr);
        w->setWidth(100.0);
        w->setAlignment(Wrapper::kAlignLeft);
    }
    void TearDown() override {
        delete w;
        delete res;
        setDebugLogSink(nullptr);
        setUserInterfaceScale(m_oldScale);
    }

    const Wrapper::CLine& line(int32_t p, int32_t l) { return *w->getParagraph(p).lines[l]; }
    const Wrapper::CGlyph& glyph(int32_t p, int32_t l, int32_t g) { return line(p, l).glyphs[g]; }
    /// The style slot whose font drew a glyph, -1 for none.
    int32_t fontOf(const Wrapper::CGlyph& g, uint32_t c) const {
        for (int32_t k = 0; k < 5; ++k)
            if (w->fonts[k] && w->fonts[k]->glyph(c) == g.image)
                return k;
        return -1;
    }
    /// The characters of a line's glyphs ('#' for an image).
    std::string chars(int32_t p, int32_t l) {
        const CString laid = w->laidOutText(p);
        std::string out;
        for (const Wrapper::CGlyph& g : line(p, l).glyphs)
            out += g.isChar ? char(laid.at(g.index)) : '#';
        return out;
    }
    bool logged(const std::string& s) const {
        for (int32_t i = 0; i < log.count(); ++i)
            if (text(log.line(i)) == s)
                return true;
        return false;
    }

    CDebugLogCollector log;
    brm::test::TextWrapperResources* res = nullptr;
    CTextWrapper* w = nullptr;
    double m_oldScale = 0.0;
};

// --- Mark-up -------------------------------------------------------------------------

TEST_F(CTextWrapperTest, StyleTagsPickFontsColoursAndOffsets) {
    w->addParagraph("[B]ab[/B] [I]cd[/I]");
    ASSERT_EQ(chars(0, 0), "ab cd");
    EXPECT_EQ(fontOf(glyph(0, 0, 0), 'a'), 0); // bold
    EXPECT_EQ(fontOf(glyph(0, 0, 2), ' '), 3); // regular
    EXPECT_EQ(fontOf(glyph(0, 0, 3), 'c'), 2); // italic
    EXPECT_EQ(glyph(0, 0, 0).index, 3);
    EXPECT_EQ(glyph(0, 0, 2).index, 9);
    EXPECT_EQ(glyph(0, 0, 3).index, 13);
    EXPECT_EQ(glyph(0, 0, 2).isSpace, 1);
    EXPECT_EQ(glyph(0, 0, 0).yOffset, 10.0);

    // Bold and italic together, superscript over both; a second [B] is no
    // counter: one [/B] ends it.
    w->addParagraph("[B][I]a[SUP]b[/SUP][B]c[/B]d");
    EXPECT_EQ(fontOf(glyph(1, 0, 0), 'a'), 1);
    EXPECT_EQ(fontOf(glyph(1, 0, 1), 'b'), 4);
    EXPECT_EQ(glyph(1, 0, 1).yOffset, 10.0 - 0.5 * 6.0);
    EXPECT_EQ(fontOf(glyph(1, 0, 2), 'c'), 1);
    EXPECT_EQ(fontOf(glyph(1, 0, 3), 'd'), 2);

    w->addParagraph("[C1]a[C2]b[/C1]c[/C2]d[/C1]");
    const uint32_t colours[] = {1, 2, 2, 0};
    for (int32_t g = 0; g < 4; ++g)
        EXPECT_EQ(glyph(2, 0, g).colour, colours[g]) << g;
}

TEST_F(CTextWrapperTest, WhatIsNotATagIsText) {
    struct Case {
        const char* source;
        const char* shown;
        int32_t boldFrom; // first shown glyph in bold, -1 for none
    } cases[] = {
        {"[b]x", "[b]x", -1},   {"[ B]x", "[ B]x", -1},
        {"[[B]x", "[x", 1},     {"a[", "a[", -1},
        {"[abc", "[abc", -1},   {"[]x", "[]x", -1},
        {"[/B]x", "x", -1},     {"[IMG=is.nothing#HR]", "[IMG=is.nothing#HR]", -1},
        {"[BR ]", "[BR ]", -1}, {"[B]]x", "]x", 0},
    };
    for (const Case& c : cases) {
        w->removeAllParagraphs();
        w->addParagraph(c.source);
        EXPECT_EQ(chars(0, 0), c.shown) << c.source;
        for (int32_t g = 0; g < line(0, 0).glyphs.count(); ++g) {
            const uint32_t ch = w->laidOutText(0).at(glyph(0, 0, g).index);
            const bool bold = c.boldFrom >= 0 && g >= c.boldFrom;
            EXPECT_EQ(fontOf(glyph(0, 0, g), ch), bold ? 0 : 3) << c.source << " glyph " << g;
        }
    }
    EXPECT_EQ(glyph(0, 0, 0).index, 3) << "the ']' after a tag is text at its own index";
}

TEST_F(CTextWrapperTest, ImageTags) {
    w->addParagraph("x[IMG=is.button#IconRMB:HIDIcon]y[IMG=is.button#IconRMB]");
    const Wrapper::CParagraph& p = w->getParagraph(0);
    ASSERT_EQ(chars(0, 0), "x#y#");
    const Wrapper::CGlyph& icon = glyph(0, 0, 1);
    EXPECT_EQ(icon.image, res->buttonImage(41));
    EXPECT_EQ(icon.isChar, 0);
    EXPECT_EQ(icon.index, 1);
    EXPECT_EQ(icon.advance, 12.0);
    EXPECT_EQ(icon.yOffset, 10.0 - 0.5 * (6.0 + 9.0));
    ASSERT_EQ(p.roles.count(), 1);
    EXPECT_EQ(text(*p.roles[0]), "HIDIcon");
    EXPECT_EQ(icon.role, 0);
    EXPECT_EQ(glyph(0, 0, 2).index, 32);
    EXPECT_EQ(glyph(0, 0, 3).role, -1);
    // x 6, icon 12, y 6, icon 12: pen 36; 9 high fits the line.
    EXPECT_EQ(line(0, 0).width, 36.0);
    EXPECT_EQ(line(0, 0).height, 13.0);
    EXPECT_EQ(line(0, 0).raise, 0.0);

    // Taller than the line: the line grows and its glyphs move down.
    w->addParagraph("a[IMG=is.button#Tall]");
    EXPECT_EQ(line(1, 0).height, 20.0);
    EXPECT_EQ(line(1, 0).raise, 0.5 * (6.0 + 20.0) - 10.0);

    // A range the set lacks: the first image, and a log line; an empty
    // name takes the first image silently.
    w->addParagraph("[IMG=is.button#Nope][IMG=is.button]");
    EXPECT_EQ(chars(2, 0), "##");
    EXPECT_EQ(glyph(2, 0, 0).image, res->buttonImage(0));
    EXPECT_EQ(glyph(2, 0, 1).image, res->buttonImage(0));
    EXPECT_TRUE(logged("Range not found <Nope>"));
    EXPECT_EQ(log.count(), 1);
}

// --- Lines -----------------------------------------------------------------------------

TEST_F(CTextWrapperTest, LineEnds) {
    w->setLineHeightModifier(2.0);
    w->addParagraph("a[BR]");
    w->addParagraph("b\ncd");
    ASSERT_EQ(w->getParagraph(0).lines.count(), 2);
    EXPECT_EQ(line(0, 0).width, 6.0);
    EXPECT_EQ(line(0, 1).glyphs.count(), 0);
    EXPECT_EQ(line(0, 1).start, 5);
    EXPECT_EQ(line(0, 1).height, 10.0 + 3.0 + 2.0);
    EXPECT_EQ(line(0, 1).y, 15.0);
    ASSERT_EQ(w->getParagraph(1).lines.count(), 2);
    EXPECT_EQ(chars(1, 1), "cd");
    EXPECT_EQ(line(1, 1).start, 2);
    // Display order runs across paragraphs.
    EXPECT_EQ(line(0, 1).next, &line(1, 0));
    EXPECT_EQ(line(1, 0).previous, &line(0, 1));
    EXPECT_EQ(w->firstLine(), &line(0, 0));
}

TEST_F(CTextWrapperTest, WrappedBreaks) {
    w->setTextWrapped(true);
    w->setWidth(30.0);
    struct Case {
        const char* source;
        std::vector<std::string> lines;
        std::vector<double> widths;
        std::vector<int32_t> starts;
    } cases[] = {
        // A long word overflows (a..h: pen 48, 49 measured); the next space breaks.
        {"abcdefgh ij", {"abcdefgh", "ij"}, {49, 12}, {0, 9}},
        // Breaking at the last space of the line: "ab" keeps its own width.
        {"ab cdef", {"ab", "cdef"}, {13, 24}, {0, 3}},
        // The overflowing character is a space: break there, drop it.
        {"ab cd ef", {"ab cd", "ef"}, {29, 12}, {0, 6}},
        // A final space that breaks leaves an empty line.
        {"abcde ", {"abcde", ""}, {31, 0}, {0, 6}},
        // A first-entry space is no break point.
        {" abcdefg", {" abcdefg"}, {46}, {0}},
    };
    for (const Case& c : cases) {
        w->removeAllParagraphs();
        w->addParagraph(c.source);
        ASSERT_EQ(w->getParagraph(0).lines.count(), int32_t(c.lines.size())) << c.source;
        for (size_t l = 0; l < c.lines.size(); ++l) {
            EXPECT_EQ(chars(0, int32_t(l)), c.lines[l]) << c.source;
            EXPECT_EQ(line(0, int32_t(l)).width, c.widths[l]) << c.source << " line " << l;
            EXPECT_EQ(line(0, int32_t(l)).start, c.starts[l]) << c.source << " line " << l;
        }
    }

    // Styles come back with the break: "bb" was bold when its line began.
    w->removeAllParagraphs();
    w->addParagraph("[B]aa bb[/B]cc");
    ASSERT_EQ(chars(0, 1), "bbcc");
    EXPECT_EQ(fontOf(glyph(0, 1, 0), 'b'), 0);
    EXPECT_EQ(fontOf(glyph(0, 1, 1), 'b'), 0);
    EXPECT_EQ(fontOf(glyph(0, 1, 2), 'c'), 3);

    // No room at all: no lines, and the text is one font line high.
    w->setWidth(0.5);
    double tw = -1, th = -1;
    w->wrapAndMeasure(tw, th);
    EXPECT_EQ(w->getParagraph(0).lines.count(), 0);
    EXPECT_EQ(th, 13.0);
    EXPECT_EQ(tw, 0.0);
}

TEST_F(CTextWrapperTest, Alignment) {
    // Justify: "ab cd" breaks before "ef" (29 wide, one space: 11 extra);
    // the last line keeps its spaces as they are.
    w->setTextWrapped(true);
    w->setWidth(40.0);
    w->setAlignment(Wrapper::kAlignJustify);
    w->leftBorder = 0.0;
    w->addParagraph("ab cd ef gh");
    ASSERT_EQ(w->getParagraph(0).lines.count(), 2);
    EXPECT_EQ(chars(0, 0), "ab cd");
    EXPECT_EQ(line(0, 0).spaceExtra, 11.0);
    EXPECT_EQ(chars(0, 1), "ef gh");
    EXPECT_EQ(line(0, 1).spaceExtra, 0.0);

    w->setTextWrapped(false);
    w->setWidth(100.0);
    w->rightBorder = 5.0;
    w->leftBorder = 3.0;
    struct Case {
        uint32_t alignment;
        const char* source;
        double x;
    } cases[] = {
        {Wrapper::kAlignRight, "", 100.0 - 2.0 - 5.0},
        {Wrapper::kAlignRight, "ab", 100.0 - 2.0 - 5.0 - 12.0},
        {Wrapper::kAlignCentre, "ab", (100.0 - 12.0) * 0.5},
        {Wrapper::kAlignCentre, "", 50.0},
        {Wrapper::kAlignLeft, "ab", 3.0},
        {Wrapper::kAlignJustify, "", 3.0},
    };
    for (const Case& c : cases) {
        w->removeAllParagraphs();
        w->setAlignment(c.alignment);
        w->invalidateLayout();
        w->addParagraph(c.source);
        EXPECT_EQ(line(0, 0).x, c.x) << c.alignment << " '" << c.source << "'";
    }
}

TEST_F(CTextWrapperTest, SeparatorParagraph) {
    w->setLineHeightModifier(2.0);
    w->setAlignment(Wrapper::kAlignCentre);
    w->addParagraph("a");
    w->addParagraph(Wrapper::kSeparatorText);
    EXPECT_TRUE(w->isSeparator(1));
    EXPECT_FALSE(w->isSeparator(0));
    EXPECT_EQ(line(1, 0).height, 5.0 + 2.0);
    EXPECT_EQ(line(1, 0).x, 0.0);
    EXPECT_EQ(line(1, 0).width, 0.0);
    EXPECT_EQ(glyph(1, 0, 0).image, res->buttonImage(42));
    EXPECT_EQ(glyph(1, 0, 0).advance, 0.0);
    EXPECT_EQ(line(1, 0).y, 15.0);
}

// --- Placing -----------------------------------------------------------------------------

TEST_F(CTextWrapperTest, PlacingSpacingAndIndex) {
    w->setParagraphSpacing(2.5);
    for (const char* t : {"a", "b", "c"})
        w->addParagraph(t);
    // Running y: 0 | 13 (+2.5) 15.5 | 28.5 (+2.5) 31 | 44.
    EXPECT_EQ(w->getParagraph(1).y, 13.0);
    EXPECT_EQ(line(1, 0).y, 16.0);
    EXPECT_EQ(w->getParagraph(2).y, 29.0);
    EXPECT_EQ(line(2, 0).y, 31.0);
    double tw = 0, th = 0;
    w->wrapAndMeasure(tw, th);
    EXPECT_EQ(th, 44.0);
    EXPECT_EQ(tw, 6.0);
    EXPECT_EQ(w->lineIndex.count(), 3);

    // Lines of no height share a y: the later one holds the index entry.
    w->setParagraphSpacing(0.0);
    w->setLineHeightModifier(-13.0);
    w->wrap();
    ASSERT_EQ(w->lineIndex.count(), 1);
    EXPECT_EQ(w->lineIndex.begin()->value, &line(2, 0));
}

TEST_F(CTextWrapperTest, VerticalCentring) {
    w->setLineHeightModifier(7.0); // two lines of 20: text 40 high
    w->setHeight(100.0);
    w->addParagraph("a");
    w->addParagraph("b");
    w->setVerticalAlignment(0);
    EXPECT_EQ(line(0, 0).y, 30.0);
    EXPECT_EQ(line(1, 0).y, 50.0);
    EXPECT_EQ(w->getParagraph(1).y, 50.0);
    EXPECT_EQ(w->lineAt(45.0, false), &line(0, 0));
    EXPECT_EQ(w->lineAt(69.5, false), &line(1, 0));
    EXPECT_EQ(w->lineAt(70.0, false), nullptr);
    EXPECT_EQ(w->lineAt(29.0, false), nullptr);
    EXPECT_EQ(w->lineAt(-1.0, false), nullptr);
}

// --- Paragraph texts ---------------------------------------------------------------------

TEST_F(CTextWrapperTest, StoringTexts) {
    w->addParagraph("[N/A]abc");
    w->addParagraph("x[N/A]");
    w->addParagraph("[n/a]x");
    EXPECT_TRUE(w->getParagraph(0).isDisabled);
    EXPECT_EQ(text(w->getParagraph(0).source), "abc");
    EXPECT_FALSE(w->getParagraph(1).isDisabled);
    EXPECT_EQ(chars(1, 0), "x[N/A]");
    EXPECT_FALSE(w->getParagraph(2).isDisabled);

    w->maxParagraphLength = 3;
    EXPECT_TRUE(w->setParagraphText(0, "abcdef"));
    EXPECT_EQ(text(w->getParagraph(0).source), "abc");
    // A cut never splits a surrogate pair.
    CString pair;
    pair.fromUtf8("ab\xF0\x9F\x98\x80");
    ASSERT_EQ(pair.length(), 4);
    w->setParagraphText(0, pair);
    EXPECT_EQ(w->getParagraph(0).source.length(), 2);
    // Characters without glyphs take no room (surrogates, controls, beyond the font).
    w->maxParagraphLength = 0;
    CString odd;
    odd.fromUtf8("a\t\xF0\x9F\x98\x80\xC3\xA9"
                 "b");
    w->setParagraphText(0, odd);
    EXPECT_EQ(chars(0, 0), "ab");
    EXPECT_EQ(line(0, 0).width, 12.0);
}

TEST_F(CTextWrapperTest, ChangingTextsLaysOutOnlyWhatChanged) {
    w->addParagraph("one");
    w->addParagraph("two");
    w->wrap();
    const Wrapper::CLine* first = &line(0, 0);
    EXPECT_FALSE(w->setParagraphText(1, "two"));
    EXPECT_EQ(w->pendingParagraphs.count(), 0);
    EXPECT_FALSE(w->setParagraphText(2, "x"));
    EXPECT_FALSE(w->setParagraphText(-1, "x"));
    EXPECT_TRUE(w->setParagraphText(1, "three"));
    ASSERT_EQ(w->pendingParagraphs.count(), 1);
    EXPECT_EQ(w->pendingParagraphs[0], 1);
    EXPECT_EQ(chars(1, 0), "three");
    EXPECT_EQ(&line(0, 0), first) << "paragraph 0 was not laid out again";

    // Paragraphs inserted and removed before a read keep their queue entries.
    w->insertParagraph(0, "zero");
    w->addParagraph("four");
    w->insertParagraph(1, "half");
    for (int32_t p = 0; p < 5; ++p)
        EXPECT_EQ(w->getParagraph(p).lines.count(), 1) << p;
    EXPECT_EQ(line(4, 0).paragraph, 4);

    w->removeParagraph(0);
    EXPECT_EQ(line(0, 0).paragraph, 0);
    EXPECT_EQ(chars(0, 0), "half");
    EXPECT_EQ(line(3, 0).paragraph, 3);
    EXPECT_EQ(line(0, 0).y, 0.0);

    const Wrapper::CParagraph& none = w->getParagraph(-1);
    EXPECT_EQ(&none, &w->emptyParagraph);
    EXPECT_EQ(none.lines.count(), 0);
    EXPECT_EQ(none.y, 0.0);
    EXPECT_EQ(none.height, 0.0);
    EXPECT_EQ(&w->getParagraph(4), &w->emptyParagraph);
}

TEST_F(CTextWrapperTest, EmptyWrapper) {
    double tw = 0, th = 0;
    w->wrapAndMeasure(tw, th);
    EXPECT_EQ(w->paragraphCount(), 1);
    EXPECT_EQ(th, 13.0);

    CTextWrapper none(nullptr);
    none.allowNoParagraphs = true;
    ASSERT_EQ(none.setFontObject(res->fontObject), nullptr);
    none.removeAllParagraphs();
    none.wrapAndMeasure(tw, th);
    EXPECT_EQ(none.paragraphCount(), 0);
    EXPECT_EQ(none.lineIndex.count(), 0);
    EXPECT_EQ(th, 13.0);
}

TEST_F(CTextWrapperTest, ActiveParagraphAndPassword) {
    w->activeParagraphPrefix = "[IMG=is.listoutline#Arrow]";
    w->addParagraph("a");
    w->addParagraph("b");
    w->wrap();
    w->setActiveParagraph(1);
    EXPECT_EQ(chars(1, 0), "#b");
    EXPECT_EQ(glyph(1, 0, 0).advance, 5.0);
    EXPECT_EQ(glyph(1, 0, 1).index, 26);
    w->setActiveParagraph(0);
    EXPECT_EQ(chars(1, 0), "b");
    EXPECT_EQ(chars(0, 0), "#a");

    // The active index stays; paragraphs moving past it are laid out again.
    w->insertParagraph(0, "n");
    EXPECT_EQ(chars(0, 0), "#n");
    EXPECT_EQ(chars(1, 0), "a");
    w->removeParagraph(0);
    EXPECT_EQ(chars(0, 0), "#a");
    EXPECT_EQ(glyph(0, 0, 1).index, 26);

    w->isPassword = true;
    w->invalidateLayout();
    w->setParagraphText(1, "[B]x");
    EXPECT_EQ(chars(1, 0), "****");
}

// --- Metrics -------------------------------------------------------------------------------

TEST_F(CTextWrapperTest, FontMetrics) {
    EXPECT_EQ(w->ascent, 10.0);
    EXPECT_EQ(w->descent, 3.0);
    EXPECT_EQ(w->xHeight, 6.0);

    EXPECT_EQ(takeLines(w->setFontObject(nullptr)),
              (std::vector<std::string>{"Font object is empty.", "Sources/UI/CTextWrapper( 154 )"}));
    EXPECT_EQ(w->ascent, 10.0) << "nothing changes";

    // The product's kind of font object: no italic styles, which fall back
    // to regular. Scale 1.25: ascent 17.5 -> 18, descent 3.75 -> 4, inset 5.
    delete w;
    w = nullptr;
    delete res;
    res = new brm::test::TextWrapperResources(14, 3, 4, false);
    setUserInterfaceScale(1.25);
    CTextWrapper scaled(nullptr);
    ASSERT_EQ(scaled.setFontObject(res->fontObject), nullptr);
    EXPECT_EQ(scaled.ascent, 18.0);
    EXPECT_EQ(scaled.descent, 4.0);
    EXPECT_EQ(scaled.xHeight, 13.0);
    EXPECT_EQ(scaled.fonts[1], scaled.fonts[3]);
    EXPECT_EQ(scaled.fonts[2], scaled.fonts[3]);
    EXPECT_NE(scaled.fonts[0], scaled.fonts[3]);
    EXPECT_NE(scaled.fonts[4], nullptr);
    EXPECT_TRUE(scaled.layoutDirty);
    w = new CTextWrapper(nullptr);
}

} // namespace
} // namespace c_text_wrapper_test
