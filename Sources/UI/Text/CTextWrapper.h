#pragma once
// The text engine of a text view: paragraphs written in a square-bracket
// mark-up, laid out into lines of glyphs and inline images for a bitmap font,
// placed one below the other and indexed by their top position; and the
// editing state over them (caret, selection, hover, undo, clipboard).
//
// Mark-up: "[B]" "[/B]" bold, "[I]" "[/I]" italic, "[C1]" "[/C1]" and "[C2]"
// "[/C2]" colours (C2 wins), "[SUP]" "[/SUP]" superscript, "[BR]" (or a line
// feed) a line end, "[IMG=set#image:role]" an inline image of an image set
// of the shared tree. Names are exact; anything else, and an image tag that
// finds no image, is text from its "[" on. A paragraph whose stored text
// begins with "[N/A]" is disabled; "[IMG=is.button#HR:Action]" alone is the
// separator paragraph (a horizontal rule) that hit tests skip.
//
// Laziness: setters and text changes only mark what must be redone (every
// paragraph, some paragraphs, or the placing of lines); getParagraph, wrap,
// wrapAndMeasure and the editing operations bring the layout up to date.
// Setting one paragraph's text lays out only that paragraph again, followed
// by one placing pass over all lines.
//
// All positions are pixels of the owner's area (already scaled), doubles, y
// growing downward. Text indexes of lines and glyphs refer to the laid-out
// text of a paragraph: its source, every character as "*" in a password
// field, with the active-paragraph prefix in front of the active paragraph.
//
// The wrapper draws nothing. It tells its owner (the text view) what to
// repaint through CTextWrapperOwner; an owner may be null (nothing is asked).
//
// Threads: UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CFont;
class CFontObject;
class CImage;

/// How CTextWrapper::setPosition places a position: invalidate repaints the
/// caret at the old and the new place, setPreferredX makes the new x the one
/// that up and down keep, and leftward settles an index that has no glyph of
/// its own on the nearest glyph before it rather than the one after it.
struct CTextPlaceOptions {
    bool invalidate = false;
    bool setPreferredX = false;
    bool leftward = false;
};

/// What the wrapper asks of its owner view.
class CTextWrapperOwner {
public:
    virtual ~CTextWrapperOwner() = default;
    /// Refreshes the owner's draw slots from the wrapper's fields; asked
    /// before every repaint request.
    virtual void updateDrawSlots() = 0;
    /// Queues a rectangle of the owner (its own pixels) for repainting.
    virtual void invalidateArea(double x, double y, double width, double height) = 0;
    /// Queues the whole owner for repainting.
    virtual void invalidate() = 0;
    /// Queues the owner's layout area for an update, so that the owner
    /// measures its text again.
    virtual void queueAreaUpdate() = 0;
};

class CTextWrapper {
public:
    /// Key codes of "key-press": below kNamedKeys a character, from it on a
    /// named key. Characters U+7F00 to U+7FFF therefore cannot be typed.
    enum Key : int32_t {
        kNamedKeys = 0x7F00,
        kKeyEscape = 0x7F01,
        kKeyDelete = 0x7F03,
        kKeyBackspace = 0x7F04,
        kKeyTab = 0x7F05,
        kKeyEnter = 0x7F06,
        kKeyHome = 0x7F07,
        kKeyEnd = 0x7F08,
        kKeyPageUp = 0x7F09,
        kKeyPageDown = 0x7F0A,
        kKeyLeft = 0x7F0B,
        kKeyRight = 0x7F0C,
        kKeyUp = 0x7F0D,
        kKeyDown = 0x7F0E,
        kKeySelectAll = 0x7F14,
        kKeyCut = 0x7F15,
        kKeyCopy = 0x7F16,
        kKeyPaste = 0x7F17,
        kKeyUndo = 0x7F18,
        kKeyRedo = 0x7F19,
    };

    /// Alignment codes ("text-alignment"; "text-alignment-v": 1 top, 0 centred).
    enum Alignment : uint32_t { kAlignCentre = 0, kAlignLeft = 1, kAlignRight = 2, kAlignJustify = 3 };

    /// The whole laid-out text of a separator paragraph.
    static constexpr const char* kSeparatorText = "[IMG=is.button#HR:Action]";

    /// One entry of a line: a character's glyph or an inline image.
    struct CGlyph {
        uint32_t colour; ///< 0 normal, 1 inside [C1], 2 inside [C2]
        CImage* image;   ///< the glyph image or inline image; not owned
        int32_t role;    ///< index into the paragraph's roles, or -1
        double advance;  ///< horizontal advance
        uint8_t isChar;  ///< 1 for a character, 0 for an inline image
        uint8_t isSpace; ///< 1 for the space character
        int32_t index;   ///< laid-out text index (an image: its "[")
        double yOffset;  ///< from the top of the line, before the line's raise
    };

    struct CLine {
        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

        CArray<CGlyph, 1> glyphs;
        double height = 0.0;
        CLine* next = nullptr;     ///< following line in display order, across paragraphs
        int32_t start = 0;         ///< laid-out text index of the line's first character
        int32_t paragraph = 0;     ///< index of the line's paragraph
        CLine* previous = nullptr; ///< preceding line in display order
        double x = 0.0;            ///< left edge
        double y = 0.0;            ///< top, whole pixels
        double raise = 0.0;        ///< downward shift of the glyphs for a tall inline image
        double width = 0.0;
        double spaceExtra = 0.0; ///< added after each space glyph of a justified line
    };

    struct CParagraph {
        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

        CStringPtrArray roles;   ///< role names of the inline images
        double height = 0.0;     ///< sum of the line heights
        bool isDisabled = false; ///< the stored text began with "[N/A]"
        CPtrArray<CLine> lines;  ///< owned, in order
        double y = 0.0;          ///< top (every paragraph but the first: top of the spacing above it)
        CString source;          ///< stored text, mark-up included
    };

    /// A text position: a line found again by its top y, and an index into
    /// the text of that line's paragraph.
    struct CTextPos {
        double y = -1.0; ///< top of the position's line; -1 means no position
        int32_t index = 0;
        double x = 0.0;
        double preferredX = 0.0; ///< kept while moving up and down
    };

    /// One undo snapshot.
    struct CUndoState {
        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

        CTextPos caret;
        int32_t lineOrdinal = 0; ///< rank of the caret's line in display order, -1 without
        CStringPtrArray texts;   ///< every paragraph's source, in order
    };

    struct CRect {
        double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    };

    explicit CTextWrapper(CTextWrapperOwner* owner);
    /// Frees the accepted-character table and the undo states, then the
    /// pending queue, the paragraphs (last to first), the empty paragraph,
    /// the active prefix and the line index.
    ~CTextWrapper();
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    // --- Paragraphs ------------------------------------------------------------

    /// Appends a paragraph with the text; returns its index.
    int32_t addParagraph(const CString& text);
    /// Inserts a paragraph before `index` (clamped to 0..count).
    void insertParagraph(int32_t index, const CString& text);
    /// False when the index is out of range or the text equals the stored
    /// source; otherwise stores the text (queued for layout) and returns true.
    bool setParagraphText(int32_t index, const CString& text);
    /// Inserts `count` paragraphs with the texts before `index` at once.
    void insertParagraphs(int32_t index, const CString* const* texts, int32_t count);
    /// Deletes a paragraph; nothing for an index out of range.
    void removeParagraph(int32_t index);
    /// Deletes `count` paragraphs from `first` at once.
    void removeParagraphs(int32_t first, int32_t count);
    void removeAllParagraphs();
    /// Brings the layout up to date and returns the paragraph, or the empty
    /// paragraph for an index out of range.
    const CParagraph& getParagraph(int32_t index);
    int32_t paragraphCount() const { return paragraphs.count(); }

    /// Stores a text into a paragraph: "[N/A]" prefix, length limit, queued.
    void storeParagraphText(int32_t index, const CString& text);

    // --- Layout ------------------------------------------------------------------

    /// Brings layout and placing up to date.
    void wrap();
    void wrapAndMeasure(double& outWidth, double& outHeight);
    /// Lays out one paragraph; ignored for an index out of range.
    void layoutParagraph(int32_t index);
    /// Marks a paragraph as the active one (laid out with the prefix).
    void setActiveParagraph(int32_t index);
    /// Takes the five style fonts and derives ascent, descent and x-height.
    CError setFontObject(CFontObject* fontObject);

    void setWidth(double value);
    void setHeight(double value);
    void setLineHeightModifier(double value);
    void setParagraphSpacing(double value);
    void setTextWrapped(bool value);
    void setAlignment(uint32_t code);
    void setVerticalAlignment(uint32_t code);
    void invalidateLayout() { layoutDirty = true; }

    /// The laid-out text of a paragraph (password stars, active prefix).
    CString laidOutText(int32_t index) const;
    /// Whether a paragraph is the separator paragraph.
    bool isSeparator(int32_t index) const;
    /// The first line in display order after the last placing pass, or null.
    CLine* firstLine() const { return m_firstLine; }

    // --- Editing -----------------------------------------------------------------

    void beginEditing(bool selectAll, bool selectAllOnClickArg);
    void endEditing();
    void blinkCaret();
    void onKeyPress(int32_t key, bool ctrl, bool shift, bool& endsEditing);
    void onMouseMove(double x, double y, bool dragging);
    void onMousePress(double x, double y, bool doubleClick);
    void onMouseRelease(double x, double y);
    bool isInactiveAt(double x, double y);
    CLine* lineAt(double y, bool includeSeparators);
    bool setSelectedParagraph(int32_t index);
    void selectAll(bool placeCaret);
    void collapseSelection(bool invalidateOld);
    void refreshCaret();
    void setPosition(int32_t paragraph, int32_t index, CTextPos& pos, CTextPlaceOptions options);
    void setPositionFromX(double x, const CLine* line, CTextPos& pos, bool invalidate, bool setPreferredX);
    void updateSelectionRects();
    void insertChar(uint32_t character, bool moveCaret);
    void insertText(const CString& text, bool moveCaret);
    void deleteRange(int32_t paragraph1, int32_t index1, int32_t paragraph2, int32_t index2, int32_t& outParagraph,
                     int32_t& outIndex);
    void deleteSelection(bool pushUndo);
    void splitParagraph();
    void pushUndoState();
    /// Restores the snapshot at undoIndex.
    void restoreUndoState();
    void copyToClipboard();
    void pasteFromClipboard();
    void setAcceptChars(const CString& text);

    /// The line a position lies on (found by its y), or null.
    CLine* lineOf(const CTextPos& pos) const;
    /// Whether the selection is empty (equal ends).
    bool isSelectionEmpty() const;

    // --- Layout fields -------------------------------------------------------------

    double leftBorder = 0.0, rightBorder = 0.0, topBorder = 0.0, bottomBorder = 0.0;
    COrderedMap<double, CLine*> lineIndex;
    int32_t maxParagraphLength = 0;
    CTextWrapperOwner* owner;
    int32_t activeParagraph = -1;
    CString activeParagraphPrefix;
    double height = 0.0;
    CParagraph emptyParagraph;
    CFont* fonts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    bool positionsDirty = false;
    bool allowNoParagraphs = false;
    bool isPassword = false;
    bool isTextWrapped = false;
    double lineHeightModifier = 0.0;
    double ascent = 0.0, descent = 0.0, xHeight = 0.0;
    bool layoutDirty = false;
    double paragraphSpacing = 0.0;
    CPtrArray<CParagraph> paragraphs;
    uint32_t alignment = kAlignCentre;
    uint32_t verticalAlignment = 1;
    double textHeight = 0.0;
    double textWidth = 0.0;
    CArray<int32_t, 8> pendingParagraphs;
    double width = 0.0;

    // --- Editing fields ------------------------------------------------------------

    CTextPos caret;
    bool isCaretVisible = false;
    bool skipNextBlink = false;
    CPtrArray<CUndoState> undoStates;
    int32_t undoIndex = -1;
    int32_t hoveredParagraph = -1;
    bool isCancelled = false;
    CArray<uint8_t, 32> acceptedChars;
    bool selectAllOnClick = false;
    bool isParagraphHoverable = false;
    bool isParagraphSelectable = false;
    bool isReadOnly = false;
    CRect selectionRects[3];
    int32_t selectedParagraph = -1;
    CTextPos selectionAnchor, selectionEnd;

private:
    class ParagraphLayout;

    void placeLines();
    void queuePending(int32_t index, bool unlessQueued);
    CFont* styleFont(bool bold, bool italic, bool superscript) const;

    void repaint(double x, double y, double w, double h);
    void repaintCaretAt(const CTextPos& pos);
    void repaintRow(int32_t paragraph);
    void repaintSelection();
    /// Normalises (paragraph, index) across paragraph ends; false without paragraphs.
    bool normalise(int32_t& paragraph, int32_t& index) const;
    int32_t sourceLength(int32_t paragraph) const;
    int32_t caretParagraph();
    void moveLines(int32_t count, bool shift);
    void onNamedKey(int32_t key, bool shift, CLine* line, bool& endsEditing);
    void deleteAtCaret(int32_t direction);
    void finishMove(bool shift);
    void dropRedoStates();
    void undo();
    void redo();
    void restoreSnapshot(const CUndoState& state);
    bool acceptsChar(uint32_t code) const;
    /// Deletes the last state; the count is lowered first.
    static void deleteLast(CPtrArray<CUndoState>& states);
    /// The first `limit` units of a text (at most its length), one fewer
    /// when they would end inside a surrogate pair.
    static int32_t wholeUnits(const CString& text, int32_t limit);

    CLine* m_firstLine = nullptr;
    /// Set by the first undo of a run, which snapshots the state it leaves
    /// (the last entry of undoStates); cleared by every edit.
    bool m_redoTopKept = false;
};

} // namespace brm
