// The text wrapper's layout half: paragraphs, mark-up, line layout, placing
// and font metrics. The editing half is in CTextWrapperEditing.cpp.
#include "UI/Text/CTextWrapper.h"

#include "Core/Application/Application.h"
#include "Core/Text/CErrorList.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace brm {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16; // 2^-52

bool differs(double a, double b) { return std::fabs(a - b) > kEpsilon; }

bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

/// Whether the units of `text` from `pos` to `end` equal the ASCII `name`.
bool unitsEqual(const CString& text, int32_t pos, int32_t end, const char* name) {
    const int32_t n = int32_t(std::strlen(name));
    if (end - pos != n)
        return false;
    for (int32_t k = 0; k < n; ++k)
        if (text.at(pos + k) != uint32_t(uint8_t(name[k])))
            return false;
    return true;
}

/// The first position in [from, end) holding `c`, or `end`.
int32_t findUnit(const CString& text, uint32_t c, int32_t from, int32_t end) {
    for (int32_t k = from; k < end; ++k)
        if (text.at(k) == c)
            return k;
    return end;
}

/// The image of an image tag's name (after "IMG="), or null; fills the role
/// and whether the image is the rule.
CImage* findTagImage(const CString& text, int32_t nameStart, int32_t nameEnd, CString& role, bool& isRule) {
    const int32_t colon = findUnit(text, ':', nameStart, nameEnd);
    const int32_t hash = findUnit(text, '#', nameStart, colon);
    const CString path = text.mid(nameStart, hash - nameStart);
    const CString image = hash < colon ? text.mid(hash + 1, colon - hash - 1) : CString();
    if (colon < nameEnd) {
        const int32_t roleEnd = findUnit(text, ':', colon + 1, nameEnd);
        role = text.mid(colon + 1, roleEnd - colon - 1);
    } else {
        role = CString();
    }
    isRule = equalsAscii(path, "is.button") && equalsAscii(image, "HR");
    return CImageSetObject::findRange(path, image, true);
}

/// The first layer of an image when it can be laid out, else null.
CImageLayer* firstLayer(const CImage* image) { return image && image->layerCount() > 0 ? image->layer(0) : nullptr; }

} // namespace

int32_t CTextWrapper::wholeUnits(const CString& text, int32_t limit) {
    if (limit <= 0)
        return 0;
    if (limit >= text.length())
        return text.length();
    const uint32_t last = text.at(limit - 1);
    return (last >= 0xD800 && last <= 0xDBFF) ? limit - 1 : limit;
}

// --- Construction --------------------------------------------------------------

CTextWrapper::CTextWrapper(CTextWrapperOwner* ownerView) : owner(ownerView) {}

CTextWrapper::~CTextWrapper() {
    acceptedChars.setCapacity(0);
    undoStates.deleteAll();
    pendingParagraphs.setCapacity(0);
    paragraphs.deleteAll();
    // The empty paragraph, the prefix and the line index follow as members.
}

// --- Paragraphs ----------------------------------------------------------------

void CTextWrapper::storeParagraphText(int32_t index, const CString& text) {
    CParagraph& p = *paragraphs[index];
    p.isDisabled = false;
    p.source = text;
    if (unitsEqual(p.source, 0, std::min(5, p.source.length()), "[N/A]")) {
        p.isDisabled = true;
        p.source = p.source.mid(5);
    }
    if (maxParagraphLength > 0 && p.source.length() > maxParagraphLength)
        p.source = p.source.mid(0, wholeUnits(p.source, maxParagraphLength));
    pendingParagraphs.add(index);
}

int32_t CTextWrapper::addParagraph(const CString& text) {
    paragraphs.add(new CParagraph());
    const int32_t index = paragraphs.count() - 1;
    storeParagraphText(index, text);
    return index;
}

void CTextWrapper::insertParagraph(int32_t index, const CString& text) {
    const CString* one = &text;
    insertParagraphs(index, &one, 1);
}

void CTextWrapper::insertParagraphs(int32_t index, const CString* const* texts, int32_t count) {
    if (count <= 0)
        return;
    index = std::clamp(index, 0, paragraphs.count());
    // Queued indexes at or after the insertion move with their paragraphs.
    for (int32_t& queued : pendingParagraphs)
        if (queued >= index)
            queued += count;
    const int32_t oldCount = paragraphs.count();
    paragraphs.setCount(oldCount + count);
    CParagraph** data = paragraphs.data();
    std::memmove(static_cast<void*>(data + index + count), data + index,
                 size_t(oldCount - index) * sizeof(CParagraph*));
    for (int32_t k = 0; k < count; ++k)
        data[index + k] = new CParagraph();
    for (int32_t i = index + count; i < paragraphs.count(); ++i)
        for (CLine* line : paragraphs[i]->lines)
            line->paragraph = i;
    for (int32_t k = 0; k < count; ++k)
        storeParagraphText(index + k, *texts[k]);
    // The active paragraph is an index: the paragraph now at it and the one
    // that held it are laid out again, with and without the prefix.
    if (activeParagraph >= index) {
        queuePending(activeParagraph, true);
        queuePending(activeParagraph + count, true);
    }
    positionsDirty = true;
}

bool CTextWrapper::setParagraphText(int32_t index, const CString& text) {
    if (index < 0 || index >= paragraphs.count() || paragraphs[index]->source == text)
        return false;
    storeParagraphText(index, text);
    return true;
}

void CTextWrapper::removeParagraph(int32_t index) { removeParagraphs(index, 1); }

void CTextWrapper::removeParagraphs(int32_t first, int32_t count) {
    if (first < 0 || count <= 0 || first >= paragraphs.count())
        return;
    count = std::min(count, paragraphs.count() - first);
    // The lines of the paragraphs go: the line index must not keep them.
    lineIndex.clear();
    m_firstLine = nullptr;
    CParagraph** data = paragraphs.data();
    for (int32_t k = first + count - 1; k >= first; --k) {
        std::unique_ptr<CParagraph> gone(data[k]);
    }
    std::memmove(static_cast<void*>(data + first), data + first + count,
                 size_t(paragraphs.count() - first - count) * sizeof(CParagraph*));
    paragraphs.setCount(paragraphs.count() - count);
    for (int32_t i = first; i < paragraphs.count(); ++i)
        for (CLine* line : paragraphs[i]->lines)
            line->paragraph = i;
    // Queued indexes follow their paragraphs; those of removed ones are dropped.
    int32_t kept = 0;
    for (int32_t k = 0; k < pendingParagraphs.count(); ++k) {
        const int32_t queued = pendingParagraphs[k];
        if (queued < first)
            pendingParagraphs[kept++] = queued;
        else if (queued >= first + count)
            pendingParagraphs[kept++] = queued - count;
    }
    pendingParagraphs.setCount(kept);
    // As for insertions: the paragraph now at the active index and the one
    // that held it (when it stays) are laid out again.
    if (activeParagraph >= first) {
        queuePending(activeParagraph, true);
        if (activeParagraph >= first + count)
            queuePending(activeParagraph - count, true);
    }
    positionsDirty = true;
}

void CTextWrapper::removeAllParagraphs() {
    lineIndex.clear();
    m_firstLine = nullptr;
    paragraphs.deleteAll();
    pendingParagraphs.setCount(0);
    positionsDirty = true;
    layoutDirty = true;
}

const CTextWrapper::CParagraph& CTextWrapper::getParagraph(int32_t index) {
    wrap();
    if (index < 0 || index >= paragraphs.count())
        return emptyParagraph;
    return *paragraphs[index];
}

CString CTextWrapper::laidOutText(int32_t index) const {
    if (index < 0 || index >= paragraphs.count())
        return CString();
    const CString& source = paragraphs[index]->source;
    CString text;
    if (isPassword) {
        text.setLength(source.length(), false);
        for (int32_t k = 0; k < source.length(); ++k)
            text.narrowData()[k] = '*';
    } else {
        text = source;
    }
    if (index == activeParagraph && !activeParagraphPrefix.isEmpty()) {
        CString joined = activeParagraphPrefix;
        joined.append(text);
        return joined;
    }
    return text;
}

bool CTextWrapper::isSeparator(int32_t index) const {
    if (index < 0 || index >= paragraphs.count())
        return false;
    const CString text = laidOutText(index);
    return unitsEqual(text, 0, text.length(), kSeparatorText);
}

// --- Setters -------------------------------------------------------------------

void CTextWrapper::setWidth(double value) {
    if (differs(value, width)) {
        width = value;
        layoutDirty = true;
    }
}

void CTextWrapper::setHeight(double value) {
    if (differs(value, height)) {
        height = value;
        layoutDirty = true;
    }
}

void CTextWrapper::setLineHeightModifier(double value) {
    if (differs(value, lineHeightModifier)) {
        lineHeightModifier = value;
        layoutDirty = true;
    }
}

void CTextWrapper::setParagraphSpacing(double value) {
    if (differs(value, paragraphSpacing)) {
        paragraphSpacing = value;
        positionsDirty = true;
    }
}

void CTextWrapper::setTextWrapped(bool value) {
    if (value != isTextWrapped) {
        isTextWrapped = value;
        layoutDirty = true;
    }
}

void CTextWrapper::setAlignment(uint32_t code) {
    if (code != alignment) {
        alignment = code;
        layoutDirty = true;
    }
}

void CTextWrapper::setVerticalAlignment(uint32_t code) {
    if (code != verticalAlignment) {
        verticalAlignment = code;
        layoutDirty = true;
    }
}

void CTextWrapper::queuePending(int32_t index, bool unlessQueued) {
    if (unlessQueued)
        for (int32_t queued : pendingParagraphs)
            if (queued == index)
                return;
    pendingParagraphs.add(index);
}

void CTextWrapper::setActiveParagraph(int32_t index) {
    if (index == activeParagraph)
        return;
    queuePending(activeParagraph, true);
    activeParagraph = index;
    queuePending(index, true);
    if (owner)
        owner->queueAreaUpdate();
}

// --- Font metrics --------------------------------------------------------------

CError CTextWrapper::setFontObject(CFontObject* fontObject) {
    if (!fontObject) {
        return makeError(nullptr, CString("Sources/UI/CTextWrapper"), 154, CString::empty(),
                         CString("@brmstr_CTextWrapper_setFontObject_NoFontObject Font object is empty."));
    }
    ascent = descent = xHeight = 0.0;
    const int32_t styles[5] = {CFontObject::kBold, CFontObject::kBoldItalic, CFontObject::kItalic,
                               CFontObject::kRegular, CFontObject::kSuperscript};
    const double scale = userInterfaceScale();
    for (int32_t slot = 0; slot < 5; ++slot) {
        CFont* font = fontObject->font(styles[slot]);
        if (!font && styles[slot] != CFontObject::kRegular)
            font = fontObject->font(CFontObject::kRegular);
        if (font != fonts[slot]) {
            fonts[slot] = font;
            layoutDirty = true;
        }
        if (!font)
            continue;
        const double a = roundNearest(font->ascent() * scale);
        const double d = roundNearest(font->descent() * scale);
        const double m = roundNearest(font->ascentInset() * scale);
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
        xHeight = std::max(xHeight, a - m);
    }
    return nullptr;
}

CFont* CTextWrapper::styleFont(bool bold, bool italic, bool superscript) const {
    if (superscript)
        return fonts[4];
    if (bold)
        return italic ? fonts[1] : fonts[0];
    return italic ? fonts[2] : fonts[3];
}

// --- Laying out one paragraph ----------------------------------------------------

// Lays out one paragraph's text into lines: reads the mark-up, measures the
// glyphs and images in the running style, and breaks lines at spaces when
// the text is wrapped.
class CTextWrapper::ParagraphLayout {
public:
    ParagraphLayout(CTextWrapper& wrapper, CParagraph& paragraph, int32_t paragraphIndex, double availableWidth)
        : w(wrapper), p(paragraph), index(paragraphIndex), available(availableWidth),
          text(wrapper.laidOutText(paragraphIndex)), length(text.length()),
          baseHeight(wrapper.ascent + wrapper.descent) {}

    void run();

private:
    // The state of the line being built, and its copy at the last space
    // entry (a break there restores it, style flags included).
    struct State {
        double pen = 0.0;
        double lineHeight = 0.0;
        double raise = 0.0;
        double measured = 0.0;
        bool bold = false, italic = false, c1 = false, c2 = false, sup = false;
    };

    // What stands at one text index: a character, a tag, or the text's end.
    struct Item {
        uint32_t c = 0;
        bool isSpace = false;
        bool lineEnd = false;
        int32_t next = 0; // where layout goes on
        CImage* image = nullptr;
        bool isImage = false;
        bool imageIsRule = false;
        CString role;
    };

    // A style tag and the flag it sets or clears.
    struct StyleTag {
        const char* name;
        bool State::*flag;
        bool value;
    };

    double alignedX(double lineWidth) const;
    void addLine(const State& s, bool broken);
    void startLine(int32_t at);
    void readTag(int32_t i, Item& item);
    bool makeEntry(int32_t i, const Item& item, CGlyph& entry);
    bool wrapBefore(int32_t i, const CGlyph& entry, const State& atSpace, int32_t& resume);

    CTextWrapper& w;
    CParagraph& p;
    const int32_t index;
    const double available;
    const CString text;
    const int32_t length;
    const double baseHeight;

    State cur;
    State saved;
    int32_t savedIndex = -1; // text index of the last space entry of this line
    bool rule = false;
    int32_t lineStart = 0;
    CArray<CGlyph, 1> entries;
};

double CTextWrapper::ParagraphLayout::alignedX(double lineWidth) const {
    switch (w.alignment) {
    case kAlignLeft:
    case kAlignJustify:
        return w.leftBorder;
    case kAlignRight:
        return w.width - 2.0 - w.rightBorder - lineWidth;
    default:
        return (w.width - lineWidth) * 0.5;
    }
}

void CTextWrapper::ParagraphLayout::addLine(const State& s, bool broken) {
    CLine* line = new CLine();
    line->glyphs = entries;
    line->height = s.lineHeight + w.lineHeightModifier;
    line->start = lineStart;
    line->paragraph = index;
    line->raise = s.raise;
    line->width = std::max(s.measured, s.pen);
    if (!rule) {
        line->x = alignedX(line->width);
        if (w.alignment == kAlignJustify && broken) {
            int32_t spaces = 0;
            for (const CGlyph& g : entries)
                spaces += g.isSpace;
            if (spaces > 0)
                line->spaceExtra = (available - line->width) / spaces;
        }
    }
    p.lines.add(line);
    entries.setCount(0);
}

void CTextWrapper::ParagraphLayout::startLine(int32_t at) {
    lineStart = at;
    cur.pen = 0.0;
    cur.lineHeight = baseHeight;
    cur.raise = 0.0;
    cur.measured = 0.0;
    rule = false;
    savedIndex = -1;
}

// Reads the tag that the "[" at `i` opens, if it is one: a style tag sets or
// clears its flag, "[BR]" ends the line and "[IMG=…]" names an image. A
// known tag moves item.next past its "]".
void CTextWrapper::ParagraphLayout::readTag(int32_t i, Item& item) {
    static constexpr StyleTag kStyleTags[] = {
        {"B", &State::bold, true},     {"/B", &State::bold, false}, {"I", &State::italic, true},
        {"/I", &State::italic, false}, {"C1", &State::c1, true},    {"/C1", &State::c1, false},
        {"C2", &State::c2, true},      {"/C2", &State::c2, false},  {"SUP", &State::sup, true},
        {"/SUP", &State::sup, false},
    };
    const int32_t close = findUnit(text, ']', i + 1, length);
    if (close >= length)
        return;
    const int32_t n0 = i + 1;
    for (const StyleTag& style : kStyleTags) {
        if (unitsEqual(text, n0, close, style.name)) {
            cur.*style.flag = style.value;
            item.next = close + 1;
            return;
        }
    }
    bool tag = true;
    if (unitsEqual(text, n0, close, "BR")) {
        item.lineEnd = true;
    } else if (close - n0 >= 4 && unitsEqual(text, n0, n0 + 4, "IMG=")) {
        item.image = findTagImage(text, n0 + 4, close, item.role, item.imageIsRule);
        tag = item.image != nullptr;
        item.isImage = tag;
    } else {
        tag = false;
    }
    if (tag)
        item.next = close + 1;
}

// Fills the entry of an image or of an ordinary character (a "[" that opens
// no tag included); false when the item draws nothing. A line feed ends the
// line instead.
bool CTextWrapper::ParagraphLayout::makeEntry(int32_t i, const Item& item, CGlyph& entry) {
    if (item.isImage) {
        CImageLayer* layer = firstLayer(item.image);
        if (!layer)
            return false;
        const double h = double(layer->fullHeight());
        const double offset = -0.5 * (w.xHeight + h);
        if (h > cur.lineHeight) {
            cur.lineHeight = h;
            cur.raise = 0.5 * (w.xHeight + h) - w.ascent;
        }
        if (item.imageIsRule)
            rule = true;
        int32_t roleIndex = -1;
        if (!item.role.isEmpty()) {
            p.roles.add(item.role);
            roleIndex = p.roles.count() - 1;
        }
        entry.image = item.image;
        entry.advance = rule ? 0.0 : double(layer->fullWidth());
        entry.isChar = 0;
        entry.yOffset = w.ascent + offset;
        entry.role = roleIndex;
        return true;
    }
    if (item.lineEnd || item.next != i + 1)
        return false;
    const uint32_t c = item.c;
    if (c < 32 || isSurrogate(c))
        return false;
    CFont* font = w.styleFont(cur.bold, cur.italic, cur.sup);
    CImage* glyph = font && c < uint32_t(font->slotCount()) ? font->glyph(c) : nullptr;
    CImageLayer* layer = firstLayer(glyph);
    if (!layer)
        return false;
    entry.image = glyph;
    entry.advance = layer->advance();
    entry.isChar = 1;
    entry.isSpace = item.isSpace ? 1 : 0;
    entry.yOffset = w.ascent + (cur.sup ? -0.5 * w.xHeight : 0.0);
    entry.role = -1;
    return true;
}

// Breaks the line when the entry at `i` made it overflow: at this space (the
// space is dropped), or back at the line's last space entry. Returns true
// with the index layout resumes at; false when there is no space to break
// at and the line overflows.
bool CTextWrapper::ParagraphLayout::wrapBefore(int32_t i, const CGlyph& entry, const State& atSpace, int32_t& resume) {
    if (entry.isSpace) {
        addLine(atSpace, true);
        // A final space that breaks leaves one more, empty line: the end of
        // the text closes it.
        startLine(i + 1);
        resume = i + 1;
        return true;
    }
    int32_t k = -1;
    for (int32_t e = entries.count() - 1; e >= 1; --e)
        if (entries[e].isSpace) {
            k = e;
            break;
        }
    if (k < 0 || entries[k].index != savedIndex)
        return false;
    resume = entries[k].index + 1;
    entries.setCount(k);
    addLine(saved, true);
    cur = saved;
    startLine(resume);
    return true;
}

void CTextWrapper::ParagraphLayout::run() {
    if (length == 0) {
        CLine* line = new CLine();
        line->height = baseHeight + w.lineHeightModifier;
        line->paragraph = index;
        line->x = alignedX(0.0);
        p.lines.add(line);
        return;
    }
    cur.lineHeight = unitsEqual(text, 0, length, kSeparatorText) ? 0.0 : baseHeight;

    int32_t i = 0;
    while (i <= length) {
        Item item;
        item.c = i < length ? text.at(i) : 0;
        item.isSpace = i < length && item.c == ' ';
        item.lineEnd = i == length;
        item.next = i + 1;
        const State atSpace = cur; // the state before this character
        if (!item.lineEnd && item.c == '[')
            readTag(i, item);
        if (!item.isImage && !item.lineEnd && item.next == i + 1 && item.c == 10)
            item.lineEnd = true;

        CGlyph entry{};
        const bool added = makeEntry(i, item, entry);
        if (added) {
            entry.colour = cur.c2 ? 2u : (cur.c1 ? 1u : 0u);
            entry.index = i;
            cur.pen += entry.advance;
            cur.measured = cur.pen + 1.0;
        } else {
            cur.measured = cur.pen;
        }

        int32_t resume = 0;
        if (added && w.isTextWrapped && cur.pen > available && wrapBefore(i, entry, atSpace, resume)) {
            i = resume;
            continue;
        }

        if (added) {
            if (entry.isSpace) {
                saved = atSpace;
                savedIndex = i;
            }
            entries.add(entry);
        }
        if (item.lineEnd) {
            addLine(cur, false);
            if (i >= length)
                break;
            startLine(item.next);
        }
        i = item.next;
    }
    // Roles and images are only referenced, never owned by the lines.
}

void CTextWrapper::layoutParagraph(int32_t index) {
    if (index < 0 || index >= paragraphs.count())
        return;
    CParagraph& p = *paragraphs[index];
    // The line index may point at these lines until the next placing pass.
    lineIndex.clear();
    m_firstLine = nullptr;
    p.lines.deleteAll();
    p.roles.deleteAll();
    positionsDirty = true;

    const double available = width - leftBorder - rightBorder;
    if (isTextWrapped && available < 1.0)
        return;
    ParagraphLayout layout(*this, p, index, available);
    layout.run();
}

// --- Placing ---------------------------------------------------------------------

void CTextWrapper::wrap() {
    while (paragraphs.count() == 0 && !allowNoParagraphs)
        addParagraph(CString());
    if (layoutDirty) {
        layoutDirty = false;
        for (int32_t i = 0; i < paragraphs.count(); ++i)
            layoutParagraph(i);
        pendingParagraphs.setCount(0);
    } else if (pendingParagraphs.count() > 0) {
        // Laying out may not queue more, but copy the queue first anyway.
        for (int32_t k = 0; k < pendingParagraphs.count(); ++k)
            layoutParagraph(pendingParagraphs[k]);
        pendingParagraphs.setCount(0);
    }
    if (positionsDirty) {
        positionsDirty = false;
        placeLines();
    }
}

void CTextWrapper::wrapAndMeasure(double& outWidth, double& outHeight) {
    wrap();
    outWidth = textWidth;
    outHeight = textHeight;
}

void CTextWrapper::placeLines() {
    lineIndex.clear();
    m_firstLine = nullptr;
    textWidth = 0.0;
    double y = 0.0;
    CLine* previous = nullptr;
    bool anyLine = false;
    for (int32_t i = 0; i < paragraphs.count(); ++i) {
        CParagraph& p = *paragraphs[i];
        p.y = roundNearest(y);
        p.height = 0.0;
        if (i > 0)
            y += paragraphSpacing;
        for (CLine* line : p.lines) {
            line->previous = previous;
            line->next = nullptr;
            if (previous)
                previous->next = line;
            else
                m_firstLine = line;
            previous = line;
            line->y = roundNearest(y);
            y += line->height;
            p.height += line->height;
            textWidth = std::max(textWidth, line->width);
            anyLine = true;
        }
    }
    textHeight = anyLine ? y : ascent + descent;
    if (verticalAlignment != 1) {
        const double offset = (height - textHeight) * 0.5;
        for (CParagraph* p : paragraphs) {
            p->y += offset;
            for (CLine* line : p->lines)
                line->y = roundNearest(line->y + offset);
        }
    }
    for (CParagraph* p : paragraphs)
        for (CLine* line : p->lines)
            lineIndex.getOrAdd(line->y)->value = line;
}

} // namespace brm
