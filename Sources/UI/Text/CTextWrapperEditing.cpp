// The text wrapper's editing half: positions, caret, selection, keys, mouse,
// undo and redo snapshots, and the clipboard.
#include "UI/Text/CTextWrapper.h"

#include "Core/Application/CSystem.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace brm {

namespace {

// For coordinates of 2 and up, neighbouring doubles lie further apart than this, so there samePos
// asks for exact equality; the tolerance only matters close to zero.
constexpr double kEpsilon = 2.220446049250313e-16; // 2^-52
// Used as the room in a paragraph when maxParagraphLength is 0 or less; wholeUnits then cuts it
// down to the length of the text.
constexpr int32_t kNoLimit = 999999999;
constexpr int32_t kPageLines = 10;

// preferredX is left out on purpose of the comparison: two positions that differ only in the kept
// column are the same place, and a selection between them is empty.
bool samePos(const CTextWrapper::CTextPos& a, const CTextWrapper::CTextPos& b) {
    return std::fabs(a.y - b.y) <= kEpsilon && std::fabs(a.x - b.x) <= kEpsilon && a.index == b.index;
}

/// A string of one unit.
CString unitString(uint32_t unit) {
    CString s;
    // A unit above 255 does not fit a narrow string, so the string is made wide before its one
    // unit is written.
    if (unit > 255)
        s.makeWide();
    s.setLength(1, false);
    if (unit > 255)
        s.wideData()[0] = char16_t(unit);
    else
        s.narrowData()[0] = static_cast<unsigned char>(unit);
    return s;
}

/// Appends the units of `text` from `start` (`count` units, -1 to the end).
void appendMid(CString& out, const CString& text, int32_t start, int32_t count = -1) {
    // A start at the end of the text is normal, for instance when the caret stands at the
    // paragraph's end and nothing follows it.
    if (start >= text.length())
        return;
    out.append(text.mid(start, count));
}

} // namespace

// --- Lines and positions -----------------------------------------------------------

CTextWrapper::CLine* CTextWrapper::lineOf(const CTextPos& pos) const {
    // A position holds no pointer to its line, only the line's top. It therefore survives a new
    // layout without dangling, but finds a line only while one is indexed at exactly that y; after
    // lines have moved it can find none, or another line.
    if (pos.y < 0.0)
        return nullptr;
    const auto* node = lineIndex.find(pos.y);
    return node ? node->value : nullptr;
}

bool CTextWrapper::isSelectionEmpty() const { return samePos(selectionAnchor, selectionEnd); }

// Finds the line by its top in lineIndex, then checks that y really falls inside it. Returns null
// above the first line, below the last, and in the spacing between paragraphs.
CTextWrapper::CLine* CTextWrapper::lineAt(double y, bool includeSeparators) {
    if (y < 0.0)
        return nullptr;
    // The index is only current after a placing pass, so this must come before the tree is read.
    wrap();
    // The last key not above y, else the first line.
    auto* node = lineIndex.rootNode();
    CLine* found = nullptr;
    const COrderedMapNode* header = lineIndex.header();
    while (node && node != header) {
        // A key not above y is a candidate, and a better one can only lie to its right. With tops
        // 0, 20 and 40 and y = 25 the walk ends with the line at 20.
        if (node->key <= y) {
            found = node->value;
            node = node->right == header ? nullptr : node->rightNode();
        } else {
            node = node->left == header ? nullptr : node->leftNode();
        }
    }
    if (!found)
        found = lineIndex.isEmpty() ? nullptr : lineIndex.begin()->value;
    // The bottom edge is exclusive, so a y on the border of two touching lines belongs to the
    // lower one. This test also turns down the first line taken above when y lies over it.
    if (!found || !(found->y <= y && y < found->y + found->height))
        return nullptr;
    if (!includeSeparators && isSeparator(found->paragraph))
        return nullptr;
    return found;
}

// True also where there is no line at all, so a caller that gets false may use lineAt(y, true)
// without a null check, as the mouse handlers do.
bool CTextWrapper::isInactiveAt(double /*x*/, double y) {
    if (y < 0.0)
        return true;
    CLine* line = lineAt(y, true);
    if (!line || isSeparator(line->paragraph))
        return true;
    return paragraphs[line->paragraph]->isDisabled;
}

// Gives 0 for an index out of range, which lets selectAll ask for the last paragraph of an empty
// text.
int32_t CTextWrapper::sourceLength(int32_t paragraph) const {
    return paragraph >= 0 && paragraph < paragraphs.count() ? paragraphs[paragraph]->source.length() : 0;
}

// Treats the text as one run in which every paragraph end counts as one unit. With lengths 3 and
// 5, (0, 4) becomes (1, 0) and (1, -1) becomes (0, 3). Left, Right, Delete and Backspace rely on
// this to cross from one paragraph into the next.
bool CTextWrapper::normalise(int32_t& p, int32_t& i) const {
    const int32_t count = paragraphs.count();
    if (count == 0) {
        p = 0;
        i = 0;
        return false;
    }
    if (p < 0) {
        p = 0;
        i = 0;
    } else if (p >= count) {
        // A paragraph past the last means the end of the text, whatever index came with it; one
        // before the first means its start.
        p = count - 1;
        i = sourceLength(p);
    }
    while (i > sourceLength(p)) {
        if (p == count - 1) {
            i = sourceLength(p);
            break;
        }
        i -= sourceLength(p) + 1;
        ++p;
    }
    while (i < 0) {
        if (p == 0) {
            i = 0;
            break;
        }
        --p;
        i += sourceLength(p) + 1;
    }
    return true;
}

// Returns -1 when the caret has no line. The layout is updated first, so the answer refers to the
// lines as they are now.
int32_t CTextWrapper::caretParagraph() {
    wrap();
    CLine* line = lineOf(caret);
    return line ? line->paragraph : -1;
}

// Turns a paragraph and an index into a line top, an index that a glyph or a line end really has,
// and an x. The pair is normalised first, so callers may pass an index one before the start or one
// past the end of a paragraph.
void CTextWrapper::setPosition(int32_t paragraph, int32_t index, CTextPos& pos, CTextPlaceOptions options) {
    const bool invalidate = options.invalidate;
    const bool setPreferredX = options.setPreferredX;
    const bool leftward = options.leftward;
    // The old place has to be queued before pos is overwritten, or the caret drawn there would
    // stay on the screen.
    if (invalidate)
        repaintCaretAt(pos);
    wrap();
    int32_t p = paragraph, target = index;
    if (!normalise(p, target)) {
        pos.y = -1.0;
        pos.index = 0;
        pos.x = 0.0;
    } else {
        const CParagraph& para = *paragraphs[p];
        const CLine* reached = nullptr;
        int32_t resultIndex = target;
        double resultX = 0.0;
        for (const CLine* line : para.lines) {
            // Lines are in text order and a later line that also starts at or before the target
            // replaces the earlier one. An index on a soft wrap thus lands at the start of the
            // lower line, not at the end of the upper one.
            if (line->start > target)
                break;
            reached = line;
            resultIndex = target;
            double pen = line->x;
            bool stopped = false;
            const int32_t n = line->glyphs.count();
            for (int32_t g = 0; g < n; ++g) {
                const CGlyph& glyph = line->glyphs[g];
                bool stop;
                // Mark-up has no glyphs, so indexes can jump. With glyphs at 0, 1 and 5 and a
                // target of 3, the rightward search stops at 5 and the leftward one at 1. Without
                // the leftward case the Left key would be sent back to 5 and never get past the
                // tag.
                if (!leftward)
                    stop = glyph.index >= target;
                else
                    stop = g == n - 1 || line->glyphs[g + 1].index > target;
                if (stop) {
                    if (leftward && g == n - 1 && glyph.index < target) {
                        // The target lies after the line's last glyph (a
                        // paragraph end, a dropped space): land after it.
                        resultIndex = glyph.index + 1;
                        resultX = pen + glyph.advance;
                    } else {
                        resultIndex = glyph.index;
                        resultX = pen;
                    }
                    stopped = true;
                    break;
                }
                pen += glyph.advance;
                // The extra width of a justified space must be added here as well, or the caret
                // would drift left of the glyphs further along the line.
                if (glyph.isSpace)
                    pen += line->spaceExtra;
            }
            // No glyph at or after the target, or an empty line: the index stays the target and x
            // is the pen after the last glyph, or the line's left edge.
            if (!stopped)
                resultX = pen;
        }
        if (!reached) {
            pos.y = -1.0;
            pos.index = target;
            pos.x = 0.0;
        } else {
            pos.y = reached->y;
            pos.index = resultIndex;
            pos.x = resultX;
        }
    }
    if (setPreferredX)
        pos.preferredX = pos.x;
    if (invalidate)
        repaintCaretAt(pos);
}

// Places pos at the glyph boundary nearest to x on the given line. A null line clears only y,
// which is enough to make it no position.
void CTextWrapper::setPositionFromX(double x, const CLine* line, CTextPos& pos, bool invalidate, bool setPreferredX) {
    if (invalidate)
        repaintCaretAt(pos);
    if (!line) {
        pos.y = -1.0;
    } else {
        pos.y = line->y;
        double pen = line->x;
        const int32_t n = line->glyphs.count();
        int32_t k = 0;
        while (k < n) {
            const CGlyph& glyph = line->glyphs[k];
            // The middle of a glyph decides the side. For a glyph 10 wide starting at 0, x = 4
            // gives the place before it and x = 6 the place after it.
            if (pen + 0.5 * glyph.advance > x)
                break;
            pen += glyph.advance;
            ++k;
            if (pen > x)
                break;
            if (glyph.isSpace)
                pen += line->spaceExtra;
        }
        // An empty line has no glyph to take an index from, so its start is used; past the last
        // glyph the index is one more than that glyph's.
        if (n == 0)
            pos.index = line->start;
        else if (k == n)
            pos.index = line->glyphs[n - 1].index + 1;
        else
            pos.index = line->glyphs[k].index;
        pos.x = std::max(pen, 0.0);
    }
    if (setPreferredX)
        pos.preferredX = pos.x;
    if (invalidate)
        repaintCaretAt(pos);
}

// --- Repainting ---------------------------------------------------------------------

void CTextWrapper::repaint(double x, double y, double w, double h) {
    if (!owner)
        return;
    owner->updateDrawSlots();
    owner->invalidateArea(x, y, w, h);
}

// A position without a line paints nothing, so callers need not test whether the caret is placed.
void CTextWrapper::repaintCaretAt(const CTextPos& pos) {
    if (const CLine* line = lineOf(pos))
        repaint(pos.x, line->y, 2.0, line->height);
}

// Safe to call with -1, as for no hovered or no selected paragraph: getParagraph then hands back
// the empty paragraph. The rectangle reaches 4 pixels past both sides and one below the row.
void CTextWrapper::repaintRow(int32_t paragraph) {
    const CParagraph& p = getParagraph(paragraph);
    repaint(-4.0, p.y, width + 8.0, p.height + 1.0);
}

// Works from the rectangles as last computed. Callers therefore run it once before
// updateSelectionRects, for the area that loses its highlight, and once after it, for the new
// area.
void CTextWrapper::repaintSelection() {
    for (const CRect& r : selectionRects)
        if (r.width > 0.0 && r.height > 0.0)
            repaint(r.x, r.y, r.width, r.height);
}

// --- Selection ------------------------------------------------------------------------

void CTextWrapper::updateSelectionRects() {
    // All three are cleared first, so every early return below leaves no stale rectangle behind.
    for (CRect& r : selectionRects)
        r = CRect();
    const CLine* anchorLine = lineOf(selectionAnchor);
    const CLine* endLine = lineOf(selectionEnd);
    if (!anchorLine || !endLine || isSelectionEmpty())
        return;
    // The user can drag either way, so the ends are put in text order: by paragraph, then by
    // index. With both equal the anchor counts as first.
    bool anchorFirst = true;
    if (endLine->paragraph != anchorLine->paragraph)
        anchorFirst = anchorLine->paragraph < endLine->paragraph;
    else if (selectionEnd.index != selectionAnchor.index)
        anchorFirst = selectionAnchor.index < selectionEnd.index;
    const CTextPos& first = anchorFirst ? selectionAnchor : selectionEnd;
    const CTextPos& last = anchorFirst ? selectionEnd : selectionAnchor;
    const CLine* firstL = anchorFirst ? anchorLine : endLine;
    const CLine* lastL = anchorFirst ? endLine : anchorLine;
    if (firstL == lastL) {
        selectionRects[0] = {first.x, firstL->y, last.x - first.x + 1.0, firstL->height};
        return;
    }
    // Over several lines, rectangle 0 runs from the first end to the right edge, 2 from the left
    // edge to the last end, and 1 fills what lies between at full width, paragraph spacing
    // included. With a first line at 0 of height 20 and a last line at 60, the middle starts at 20
    // and is 40 high.
    selectionRects[0] = {first.x, firstL->y, width - first.x, firstL->height};
    selectionRects[2] = {0.0, lastL->y, last.x + 1.0, lastL->height};
    const double middleTop = firstL->y + firstL->height;
    const double middleHeight = lastL->y - middleTop;
    if (middleHeight >= 0.0)
        selectionRects[1] = {0.0, middleTop, width, middleHeight};
}

// Makes both ends equal to the caret. Pass false when the old highlight is already queued, as in
// deleteSelection, or when the whole owner is repainted, as in restoreSnapshot; otherwise it must
// be queued here, before the rectangles are recomputed.
void CTextWrapper::collapseSelection(bool invalidateOld) {
    if (invalidateOld)
        repaintSelection();
    selectionAnchor = caret;
    selectionEnd = caret;
    updateSelectionRects();
    repaintSelection();
}

void CTextWrapper::selectAll(bool placeCaret) {
    wrap();
    if (placeCaret) {
        // The end of the first line (the line at y 0, or below it when the
        // text is centred vertically: the caret keeps a line).
        CTextPos pos = caret;
        // The large x runs past the glyphs of an ordinary line and so gives its end. A copy is
        // moved, so that the caret is repainted only if it really changes place.
        setPositionFromX(9999.0, m_firstLine, pos, false, true);
        if (!samePos(pos, caret)) {
            repaintCaretAt(caret);
            caret = pos;
            repaintCaretAt(caret);
            selectionAnchor = caret;
            selectionEnd = caret;
        }
    }
    repaintSelection();
    const int32_t last = paragraphs.count() - 1;
    // Without paragraphs, last is -1 and both calls leave a y of -1; updateSelectionRects then
    // produces nothing.
    setPosition(0, 0, selectionAnchor, {});
    setPosition(last, sourceLength(last), selectionEnd, {});
    updateSelectionRects();
    repaintSelection();
}

// A request for a disabled paragraph keeps the current selection, unless that one is disabled too,
// in which case the selection is cleared. Returns true only when the selected paragraph changed.
bool CTextWrapper::setSelectedParagraph(int32_t index) {
    if (index >= 0 && index < paragraphs.count() && paragraphs[index]->isDisabled) {
        const int32_t current = selectedParagraph;
        const bool currentDisabled = current >= 0 && current < paragraphs.count() && paragraphs[current]->isDisabled;
        index = currentDisabled ? -1 : current;
    }
    if (!isParagraphSelectable || index == selectedParagraph)
        return false;
    repaintRow(selectedParagraph);
    selectedParagraph = index;
    repaintRow(selectedParagraph);
    return true;
}

// --- Caret and focus ------------------------------------------------------------------

void CTextWrapper::beginEditing(bool selectAllNow, bool selectAllOnClickArg) {
    isCaretVisible = true;
    // Makes blinkCaret let one tick pass, so the caret is not hidden right after it appears.
    skipNextBlink = true;
    isCancelled = false;
    repaintCaretAt(caret);
    if (selectAllNow && !isReadOnly) {
        // While this flag is set, dragging does not change the selection and a press selects
        // everything; onMouseRelease clears it.
        selectAllOnClick = selectAllOnClickArg;
        selectAll(true);
    }
}

void CTextWrapper::endEditing() {
    isCaretVisible = false;
    skipNextBlink = false;
    // The caret must be repainted before it is reset, because afterwards its line can no longer be
    // found.
    repaintCaretAt(caret);
    caret = CTextPos();
    repaintSelection();
    selectionAnchor = caret;
    selectionEnd = caret;
    updateSelectionRects();
    repaintSelection();
}

void CTextWrapper::blinkCaret() {
    if (skipNextBlink) {
        skipNextBlink = false;
        return;
    }
    isCaretVisible = !isCaretVisible;
    repaintCaretAt(caret);
}

// Sets the caret anew after the layout has changed: the paragraph is that of the line now at the
// caret's y, the index is kept, and x and the kept column are computed again.
void CTextWrapper::refreshCaret() {
    if (caret.y < 0.0)
        return;
    const int32_t p = caretParagraph();
    if (p >= 0)
        setPosition(p, caret.index, caret, {.invalidate = true, .setPreferredX = true});
}

// --- Keys -------------------------------------------------------------------------------

bool CTextWrapper::acceptsChar(uint32_t code) const {
    // An empty table means that no filter is set. A table is only as long as its highest accepted
    // code needs, so larger codes are refused by the length test.
    if (acceptedChars.isEmpty())
        return true;
    return code < uint32_t(acceptedChars.count()) && acceptedChars[int32_t(code)] != 0;
}

// With shift the anchor stays and only the end follows the caret, which grows or shrinks the
// selection; without it the selection is dropped.
void CTextWrapper::finishMove(bool shift) {
    if (shift) {
        repaintSelection();
        selectionEnd = caret;
        updateSelectionRects();
        repaintSelection();
    } else {
        collapseSelection(true);
    }
}

void CTextWrapper::moveLines(int32_t count, bool shift) {
    wrap();
    CLine* line = lineOf(caret);
    if (!line)
        return;
    CLine* reached = line;
    const bool up = count < 0;
    // The links run across paragraphs. The walk stops at the first or last line, so a page key
    // near the end moves by as many lines as there are.
    for (int32_t n = std::abs(count); n > 0; --n) {
        CLine* step = up ? reached->previous : reached->next;
        if (!step)
            break;
        reached = step;
    }
    if (reached == line) {
        // Nothing above or below: to the line's start or end.
        setPositionFromX(up ? 0.0 : width, line, caret, true, true);
    } else {
        // The target is the kept column, not the present x. Coming from column 120 through a line
        // that ends at 40, the caret returns to 120 on the next long line.
        const double preferred = caret.preferredX;
        setPositionFromX(preferred, reached, caret, true, false);
        caret.preferredX = preferred;
    }
    finishMove(shift);
}

// The keys past the characters: editing, caret moves and the clipboard.
void CTextWrapper::onNamedKey(int32_t key, bool shift, CLine* line, bool& endsEditing) {
    // `line` is the caret's line from before the key. Only Home, End, Left and Right use it; a
    // case that edits the text must not, because the edit may replace the lines.
    switch (key) {
    case kKeyEscape:
        isCancelled = true;
        endsEditing = true;
        collapseSelection(true);
        break;
    case kKeyDelete:
    case kKeyBackspace:
        deleteAtCaret(key == kKeyDelete ? 1 : -1);
        break;
    case kKeyTab:
        // The undo state is pushed even when nothing is selected. insertText and splitParagraph
        // push none themselves, so this call is what makes Tab, Enter and Paste undoable steps.
        deleteSelection(true);
        insertText(CString("    "), true);
        collapseSelection(true);
        break;
    case kKeyEnter:
        deleteSelection(true);
        splitParagraph();
        collapseSelection(true);
        break;
    case kKeyHome:
    case kKeyEnd:
        setPositionFromX(key == kKeyHome ? 0.0 : width, line, caret, true, true);
        finishMove(shift);
        break;
    case kKeyPageUp:
        moveLines(-kPageLines, shift);
        break;
    case kKeyPageDown:
        moveLines(kPageLines, shift);
        break;
    case kKeyUp:
        moveLines(-1, shift);
        break;
    case kKeyDown:
        moveLines(1, shift);
        break;
    case kKeyLeft:
    case kKeyRight: {
        const int32_t n = key == kKeyLeft ? -1 : 1;
        // The index may leave the paragraph by one; setPosition carries it over to the
        // neighbouring paragraph, or stops it at the ends of the text.
        setPosition(line->paragraph, caret.index + n, caret,
                    {.invalidate = true, .setPreferredX = true, .leftward = n < 0});
        finishMove(shift);
        break;
    }
    case kKeySelectAll:
        selectAll(true);
        break;
    case kKeyCut:
        // The copy has to come first, since deleting collapses the selection it reads.
        copyToClipboard();
        deleteSelection(true);
        break;
    case kKeyCopy:
        copyToClipboard();
        break;
    case kKeyPaste:
        deleteSelection(true);
        pasteFromClipboard();
        if (owner)
            owner->invalidate();
        break;
    default:
        break;
    }
}

// Delete (direction 1) or backspace (-1): the selection, else the character
// after or before the caret; one undo step.
void CTextWrapper::deleteAtCaret(int32_t direction) {
    // Taken before the text changes, and only once: deleteSelection is told not to push a second
    // state.
    pushUndoState();
    if (!isSelectionEmpty()) {
        deleteSelection(false);
        return;
    }
    const int32_t p = caretParagraph();
    int32_t outP = p, outI = caret.index;
    // A Backspace at index 0 gives a range that begins at the end of the preceding paragraph, so
    // deleting it joins the two. At the very start of the text both ends fall on (0, 0) and
    // nothing is removed.
    deleteRange(p, caret.index, p, caret.index + direction, outP, outI);
    setPosition(outP, outI, caret, {.invalidate = true, .setPreferredX = true});
    collapseSelection(true);
}

void CTextWrapper::onKeyPress(int32_t key, bool /*ctrl*/, bool shift, bool& endsEditing) {
    isCaretVisible = true;
    skipNextBlink = true;
    endsEditing = false;
    if (isReadOnly)
        return;
    // The filter applies to characters only; named keys pass it.
    if (key >= 0 && key < kNamedKeys && !acceptsChar(uint32_t(key)))
        return;
    if (key < 0)
        return;
    wrap();
    // A caret whose line is gone (paragraphs replaced from outside) takes
    // no keys until it is placed again.
    CLine* line = lineOf(caret);
    if (!line)
        return;
    if (key == kKeyUndo) {
        undo();
        return;
    }
    if (key == kKeyRedo) {
        redo();
        return;
    }
    // An empty selection is moved to the caret first, so that a following move with shift extends
    // from the caret and not from an older place.
    if (isSelectionEmpty()) {
        repaintSelection();
        selectionAnchor = caret;
        selectionEnd = caret;
        updateSelectionRects();
        repaintSelection();
    }
    if (key >= kNamedKeys) {
        onNamedKey(key, shift, line, endsEditing);
        return;
    }
    // Typing is undone in pieces that begin at a space: after "ab cd" the state pushed before the
    // space brings back "ab".
    if (key == ' ')
        pushUndoState();
    deleteSelection(false);
    insertChar(uint32_t(key), true);
    collapseSelection(true);
}

// --- Mouse -------------------------------------------------------------------------------

void CTextWrapper::onMouseMove(double x, double y, bool dragging) {
    CLine* line = (x >= 0.0 && x <= width) ? lineAt(y, false) : nullptr;
    if (isParagraphHoverable) {
        int32_t hovered = -1;
        if (line && !paragraphs[line->paragraph]->isDisabled)
            hovered = line->paragraph;
        if (hovered != hoveredParagraph) {
            repaintRow(hoveredParagraph);
            hoveredParagraph = hovered;
            repaintRow(hoveredParagraph);
        }
    }
    if (dragging && !selectAllOnClick) {
        // Unlike the hover test above, this ignores x, so a drag past the left or right edge still
        // selects along the line. The caret itself stays where the press put it.
        if (CLine* at = lineAt(y, false)) {
            repaintSelection();
            setPositionFromX(x, at, selectionEnd, false, false);
            selectionEnd.preferredX = 0.0;
            updateSelectionRects();
            repaintSelection();
        }
    }
}

void CTextWrapper::onMousePress(double x, double y, bool doubleClick) {
    if (isInactiveAt(x, y))
        return;
    CLine* line = lineAt(y, true);
    if (!isReadOnly) {
        if (!doubleClick) {
            setPositionFromX(x, line, caret, true, false);
            // The column kept for up and down is the clicked x, not the glyph boundary the caret
            // snapped to.
            caret.preferredX = x;
            collapseSelection(true);
        } else {
            selectAll(true);
        }
    }
    if (selectAllOnClick)
        selectAll(true);
}

void CTextWrapper::onMouseRelease(double x, double y) {
    if (!isInactiveAt(x, y)) {
        CLine* line = lineAt(y, true);
        setSelectedParagraph(line->paragraph);
    }
    if (selectAllOnClick) {
        selectAllOnClick = false;
        selectAll(true);
    }
}

// --- Editing ------------------------------------------------------------------------------

void CTextWrapper::insertChar(uint32_t character, bool moveCaret) { insertText(unitString(character), moveCaret); }

// Inserts at the caret and cuts the text to the room left: with a limit of 10 and 8 units stored,
// 2 units of a longer text go in, or 1 if the second would split a surrogate pair. Pushes no undo
// state; that is up to the caller.
void CTextWrapper::insertText(const CString& text, bool moveCaret) {
    const int32_t p = caretParagraph();
    if (p < 0 || text.isEmpty())
        return;
    const CString& source = paragraphs[p]->source;
    const int32_t room = maxParagraphLength > 0 ? maxParagraphLength - source.length() : kNoLimit;
    if (room <= 0)
        return;
    const int32_t count = wholeUnits(text, room);
    if (count <= 0)
        return;
    const int32_t k = std::clamp(caret.index, 0, source.length());
    CString updated = source.mid(0, k);
    appendMid(updated, text, 0, count);
    appendMid(updated, source, k);
    dropRedoStates();
    // The row is queued before and after the change, because the new text may give it another
    // height.
    repaintRow(p);
    setParagraphText(p, updated);
    repaintRow(p);
    setPosition(p, k + (moveCaret ? count : 0), caret, {.invalidate = true, .setPreferredX = true});
}

void CTextWrapper::deleteRange(int32_t paragraph1, int32_t index1, int32_t paragraph2, int32_t index2,
                               int32_t& outParagraph, int32_t& outIndex) {
    wrap();
    if (!normalise(paragraph1, index1) || !normalise(paragraph2, index2)) {
        outParagraph = 0;
        outIndex = 0;
        return;
    }
    // Backspace and backward selections pass the later end first; the code below needs text order.
    if (paragraph2 < paragraph1 || (paragraph2 == paragraph1 && index2 < index1)) {
        std::swap(paragraph1, paragraph2);
        std::swap(index1, index2);
    }
    // What remains is the head of the first paragraph and the tail of the last. Deleting from (0,
    // 1) to (1, 2) in "abc" and "def" leaves "af".
    CString merged = paragraphs[paragraph1]->source.mid(0, index1);
    appendMid(merged, paragraphs[paragraph2]->source, index2);
    dropRedoStates();
    repaintCaretAt(caret);
    repaintRow(paragraph1);
    if (paragraph2 > paragraph1) {
        // The rows of the paragraphs that go, as one rectangle, and one
        // removal: a long selection costs one placing pass, not one each.
        const double top = getParagraph(paragraph1 + 1).y;
        const CParagraph& last = getParagraph(paragraph2);
        repaint(-4.0, top, width + 8.0, last.y + last.height - top + 1.0);
        // `last` refers to a paragraph that is removed here, so it must not be read after this
        // call.
        removeParagraphs(paragraph1 + 1, paragraph2 - paragraph1);
    }
    setParagraphText(paragraph1, merged);
    repaintRow(paragraph1);
    outParagraph = paragraph1;
    outIndex = index1;
}

void CTextWrapper::deleteSelection(bool pushUndo) {
    if (pushUndo)
        pushUndoState();
    // The highlight is queued while its rectangles still match the text, which is why the collapse
    // at the end does not queue it again.
    repaintSelection();
    const CLine* anchorLine = lineOf(selectionAnchor);
    const CLine* endLine = lineOf(selectionEnd);
    if (anchorLine && endLine && !isSelectionEmpty()) {
        int32_t p = 0, i = 0;
        deleteRange(anchorLine->paragraph, selectionAnchor.index, endLine->paragraph, selectionEnd.index, p, i);
        setPosition(p, i, caret, {.invalidate = true, .setPreferredX = true});
    }
    collapseSelection(false);
}

void CTextWrapper::splitParagraph() {
    const int32_t p = caretParagraph();
    if (p < 0)
        return;
    // A copy, not a reference: the stored text is replaced by the two halves below while both are
    // still being cut from it.
    const CString source = paragraphs[p]->source;
    const int32_t k = std::clamp(caret.index, 0, source.length());
    dropRedoStates();
    repaintRow(p);
    // The empty paragraph goes in front, so the old one moves to p + 1. Splitting "abcd" at 1 then
    // stores "a" in p and "bcd" in p + 1.
    insertParagraph(p, CString());
    setParagraphText(p, source.mid(0, k));
    setParagraphText(p + 1, source.mid(k));
    repaintRow(p);
    repaintRow(p + 1);
    setPosition(p + 1, 0, caret, {.invalidate = true, .setPreferredX = true});
}

// --- Undo and redo ------------------------------------------------------------------------

void CTextWrapper::pushUndoState() {
    wrap();
    auto* state = new CUndoState();
    state->caret = caret;
    // The caret's line is kept as a rank, because restoring builds new lines and a pointer to the
    // old one would be dead.
    state->lineOrdinal = -1;
    if (const CLine* caretLine = lineOf(caret)) {
        int32_t rank = 0;
        for (const CLine* l = m_firstLine; l && l != caretLine; l = l->next)
            ++rank;
        state->lineOrdinal = rank;
    }
    for (const CParagraph* p : paragraphs)
        state->texts.add(p->source);
    ++undoIndex;
    // The new state must end up last, at undoIndex. With five states and undoIndex 1, the index
    // becomes 2, states 2 to 4 are deleted and the new one takes place 2.
    while (undoStates.count() > undoIndex)
        deleteLast(undoStates);
    undoStates.add(state);
    m_redoTopKept = false;
}

void CTextWrapper::deleteLast(CPtrArray<CUndoState>& states) {
    std::unique_ptr<CUndoState> last(states[states.count() - 1]);
    states.setCount(states.count() - 1);
}

void CTextWrapper::dropRedoStates() {
    // An edit after an undo: the states ahead of it cannot be redone.
    if (!m_redoTopKept)
        return;
    // The state on show, at undoIndex + 1, goes as well. An edit that pushed its own state finds
    // the flag already cleared and never gets here.
    while (undoStates.count() > undoIndex + 1)
        deleteLast(undoStates);
    m_redoTopKept = false;
}

void CTextWrapper::undo() {
    if (undoIndex < 0 || undoIndex >= undoStates.count())
        return;
    if (!m_redoTopKept) {
        // The first undo of a run keeps the state it leaves, for redo.
        while (undoStates.count() > undoIndex + 1)
            deleteLast(undoStates);
        // pushUndoState moves undoIndex to the state it adds, so the index is put back. With
        // states A and B and text C on show, the list becomes A, B, C; B is restored and undoIndex
        // drops to 0. A second undo restores A and leaves -1.
        const int32_t index = undoIndex;
        pushUndoState();
        undoIndex = index;
        m_redoTopKept = true;
    }
    restoreUndoState();
    --undoIndex;
}

void CTextWrapper::redo() {
    // Redo works only within a run of undos. In the example of A, B, C with undoIndex -1, A is on
    // show; index 1 restores B and leaves 0, the next redo restores C and leaves 1, and a third
    // finds nothing.
    if (!m_redoTopKept || undoIndex + 2 >= undoStates.count())
        return;
    // The state shown is undoStates[undoIndex + 1]; the next one is redone.
    undoIndex += 2;
    restoreUndoState();
    --undoIndex;
}

void CTextWrapper::restoreUndoState() {
    if (undoIndex < 0 || undoIndex >= undoStates.count())
        return;
    restoreSnapshot(*undoStates[undoIndex]);
}

void CTextWrapper::restoreSnapshot(const CUndoState& state) {
    removeAllParagraphs();
    for (const CString* text : state.texts)
        addParagraph(*text);
    // The ranks are counted along the line links, which exist only after this placing pass.
    wrap();
    caret = state.caret;
    // The saved y belongs to the earlier layout. It stays -1, meaning no position, when the caret
    // had no line or the rank is not reached.
    caret.y = -1.0;
    if (state.lineOrdinal >= 0) {
        const CLine* line = m_firstLine;
        for (int32_t n = 0; line && n < state.lineOrdinal; ++n)
            line = line->next;
        if (line)
            caret.y = line->y;
    }
    collapseSelection(false);
    repaintSelection();
    if (owner)
        owner->invalidate();
}

// --- Clipboard --------------------------------------------------------------------------------

void CTextWrapper::copyToClipboard() {
    wrap();
    const CLine* anchorLine = lineOf(selectionAnchor);
    const CLine* endLine = lineOf(selectionEnd);
    if (isSelectionEmpty() || !anchorLine || !endLine)
        return;
    // A password field's text is its secret: nothing leaves it.
    if (isPassword)
        return;
    int32_t p1 = anchorLine->paragraph, i1 = selectionAnchor.index;
    int32_t p2 = endLine->paragraph, i2 = selectionEnd.index;
    normalise(p1, i1);
    normalise(p2, i2);
    if (p2 < p1 || (p2 == p1 && i2 < i1)) {
        std::swap(p1, p2);
        std::swap(i1, i2);
    }
    // Line feeds inside a paragraph are written as "[BR]"; paragraphs are
    // joined by a carriage return and a line feed.
    CString written;
    for (int32_t p = p1; p <= p2; ++p) {
        if (p > p1)
            written.append(CString("\r\n"));
        const CString& source = paragraphs[p]->source;
        const int32_t start = p == p1 ? std::min(i1, source.length()) : 0;
        const int32_t end = p == p2 ? std::min(i2, source.length()) : source.length();
        int32_t from = start;
        for (int32_t k = start; k < end; ++k) {
            // The text "a", line feed, "b" is written as "a[BR]b"; pasteFromClipboard turns the
            // tag back into a line feed, so the paragraph is not split there.
            if (source.at(k) == 10) {
                appendMid(written, source, from, k - from);
                written.append(CString("[BR]"));
                from = k + 1;
            }
        }
        if (end > from)
            appendMid(written, source, from, end - from);
    }
    setClipboardText(written);
}

void CTextWrapper::pasteFromClipboard() {
    CString text;
    getClipboardText(text);
    // The filter runs before the text is split, so a line feed that is not an accepted character
    // is dropped too and the paste becomes a single piece.
    if (!acceptedChars.isEmpty()) {
        CString filtered;
        for (int32_t k = 0; k < text.length(); ++k)
            if (acceptsChar(text.at(k)))
                filtered.append(unitString(text.at(k)));
        text = filtered;
    }
    // The pieces between line feeds; an empty piece between two line feeds
    // is dropped, the last piece is kept even when empty.
    CStringPtrArray pieces;
    int32_t from = 0;
    // The loop goes one step past the last character, so that the end of the text closes the last
    // piece; there is thus always at least one.
    for (int32_t k = 0; k <= text.length(); ++k) {
        if (k < text.length() && text.at(k) != 10)
            continue;
        // "a", two line feeds and "b" give two pieces, "a" and "b". A feed at the very start gives
        // an empty first piece and one at the very end an empty last piece, so each still starts a
        // new paragraph.
        const bool betweenFeeds = from > 0 && k < text.length();
        if (k > from || !betweenFeeds)
            pieces.add(text.mid(from, k - from));
        from = k + 1;
    }
    for (CString* raw : pieces) {
        CString piece;
        int32_t start = 0;
        for (int32_t k = 0; k + 4 <= raw->length(); ++k) {
            if (raw->at(k) == '[' && raw->at(k + 1) == 'B' && raw->at(k + 2) == 'R' && raw->at(k + 3) == ']') {
                appendMid(piece, *raw, start, k - start);
                piece.append(unitString(10));
                start = k + 4;
                // Together with the loop's own step this moves past the four characters of the
                // tag.
                k += 3;
            }
        }
        appendMid(piece, *raw, start);
        *raw = piece;
    }
    const int32_t p = caretParagraph();
    if (p >= 0 && pieces.count() == 1) {
        insertText(*pieces[0], true);
    } else if (p >= 0 && pieces.count() > 1) {
        // Every piece inserted at the caret with a split after all but the
        // last, done at once: the first piece joins the text before the
        // caret, the last the text after it, each within the length limit
        // of the paragraph it is inserted into.
        const CString source = paragraphs[p]->source;
        const int32_t k = std::clamp(caret.index, 0, source.length());
        const CString right = source.mid(k);
        // `used` is the length of the text already in the paragraph when the piece goes in. With a
        // limit of 10, a source of "abcdef" and the caret at 4, the first piece may take 4 units
        // and each later one 8, as only "ef" is then beside it.
        auto fit = [&](const CString& piece, int32_t used) {
            const int32_t room = maxParagraphLength > 0 ? maxParagraphLength - used : kNoLimit;
            return room > 0 ? piece.mid(0, wholeUnits(piece, room)) : CString();
        };
        const int32_t n = pieces.count();
        CString first = source.mid(0, k);
        first.append(fit(*pieces[0], source.length()));
        for (int32_t i = 1; i < n; ++i)
            *pieces[i] = fit(*pieces[i], right.length());
        // Measured before the right part is appended, so the caret ends up between the pasted text
        // and the text that followed it.
        const int32_t caretIndex = pieces[n - 1]->length();
        pieces[n - 1]->append(right);
        dropRedoStates();
        repaintRow(p);
        setParagraphText(p, first);
        insertParagraphs(p + 1, pieces.data() + 1, n - 1);
        const CParagraph& top = getParagraph(p);
        const CParagraph& bottom = getParagraph(p + n - 1);
        repaint(-4.0, top.y, width + 8.0, bottom.y + bottom.height - top.y + 1.0);
        setPosition(p + n - 1, caretIndex, caret, {.invalidate = true, .setPreferredX = true});
    }
    collapseSelection(true);
}

void CTextWrapper::setAcceptChars(const CString& text) {
    acceptedChars.setCount(0);
    if (text.isEmpty())
        return;
    uint32_t highest = 0;
    for (int32_t k = 0; k < text.length(); ++k)
        highest = std::max(highest, text.at(k));
    // The table is indexed by character code, so it needs one entry more than the highest code:
    // for the digits, whose highest code is 57, it has 58 entries.
    acceptedChars.setCount(int32_t(highest) + 1);
    for (int32_t k = 0; k < int32_t(highest) + 1; ++k)
        acceptedChars[k] = 0;
    for (int32_t k = 0; k < text.length(); ++k)
        acceptedChars[int32_t(text.at(k))] = 1;
}

} // namespace brm
