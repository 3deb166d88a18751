// The text wrapper's mark-up and layout (CTextWrapper), and editing keys over
// what it laid out. Texts come from documents, presets and users.
//
// Input: a flags byte (bit 0 wrapped, bits 1-2 alignment, bit 3 password,
// bit 4 16-bit units, bit 5 vertical centring, bit 6 an active paragraph
// with an image prefix, bit 7 a length limit of 16), a width byte, then
// text units (bytes, or 16-bit little-endian pairs): unit 0x1E separates
// paragraphs and the first 0x1F ends the texts; the units after it are keys
// (8-bit input: bytes from 0xE0 on are the named keys 0x7F00 + (b - 0xE0)).
//
// Properties:
//  - the glyphs of a paragraph are exactly the entries of a reference scan
//    written from the grammar (tags by exact name, an unclosed "[" as text,
//    image tags that find an image, characters the font has), in order,
//    except spaces dropped at line breaks (only with wrapping);
//  - line starts advance, glyph indexes stay inside the laid-out text and
//    increase, roles index the paragraph's roles, a character's image is a
//    glyph of that character;
//  - the lines are linked in display order, every line's y finds a line in
//    the index, and (without wrapping) a paragraph has one line more than
//    it has line ends;
//  - after every key the caret is on a line or has none, no source passes
//    the length limit, and there is always a paragraph (keys stop once the
//    texts hold 20,000 units: copy and paste double them each round).
#include "FuzzSupport.h"
#include "UI/TextWrapperTestSupport.h"

#include "Core/Application/CSystem.h"
#include "UI/Text/CTextWrapper.h"

#include <string>
#include <vector>

using namespace brm;
using namespace brm::fuzz;

namespace {

brm::test::TextWrapperResources* g_resources = nullptr;
CDebugLogCollector* g_log = nullptr;

void setUp() {
    if (g_resources)
        return;
    setUserInterfaceScale(1.0);
    g_log = new CDebugLogCollector();
    setDebugLogSink(g_log);
    g_resources = new brm::test::TextWrapperResources();
}

CString unitsString(const std::vector<uint32_t>& units, size_t from, size_t to) {
    CString s;
    s.makeWide();
    s.setLength(int32_t(to - from), false);
    for (size_t k = from; k < to; ++k)
        s.wideData()[k - from] = char16_t(units[k]);
    return s;
}

bool equalsName(const CString& text, int32_t from, int32_t to, const char* name) {
    const int32_t n = int32_t(std::strlen(name));
    if (to - from != n)
        return false;
    for (int32_t k = 0; k < n; ++k)
        if (text.at(from + k) != uint32_t(uint8_t(name[k])))
            return false;
    return true;
}

/// The indexes of the entries a paragraph's laid-out text makes, and its
/// count of line ends (the end of the text not counted).
struct Reference {
    std::vector<int32_t> entries;
    std::vector<bool> isSpace;
    int32_t lineEnds = 0;
};

Reference scan(const CString& text) {
    static const char* const styles[] = {"B", "/B", "I", "/I", "C1", "/C1", "C2", "/C2", "SUP", "/SUP"};
    Reference ref;
    const int32_t n = text.length();
    for (int32_t i = 0; i < n;) {
        const uint32_t c = text.at(i);
        if (c == '[') {
            int32_t close = i + 1;
            while (close < n && text.at(close) != ']')
                ++close;
            if (close < n) {
                bool style = false;
                for (const char* s : styles)
                    style = style || equalsName(text, i + 1, close, s);
                if (style) {
                    i = close + 1;
                    continue;
                }
                if (equalsName(text, i + 1, close, "BR")) {
                    ++ref.lineEnds;
                    i = close + 1;
                    continue;
                }
                if (close - i - 1 >= 4 && equalsName(text, i + 1, i + 5, "IMG=")) {
                    // The image lookup is the resource layer's; the scan
                    // asks it the same question.
                    int32_t colon = i + 5;
                    while (colon < close && text.at(colon) != ':')
                        ++colon;
                    int32_t hash = i + 5;
                    while (hash < colon && text.at(hash) != '#')
                        ++hash;
                    const CString path = text.mid(i + 5, hash - i - 5);
                    const CString name = hash < colon ? text.mid(hash + 1, colon - hash - 1) : CString();
                    if (CImage* image = CImageSetObject::findRange(path, name, true)) {
                        if (image->layerCount() > 0) {
                            ref.entries.push_back(i);
                            ref.isSpace.push_back(false);
                        }
                        i = close + 1;
                        continue;
                    }
                }
            }
        }
        if (c == 10)
            ++ref.lineEnds;
        else if (c >= 32 && c < 127) // the synthetic font's characters
        {
            ref.entries.push_back(i);
            ref.isSpace.push_back(c == 32);
        }
        ++i;
    }
    return ref;
}

void checkLayout(CTextWrapper& w) {
    w.wrap();
    int32_t lines = 0;
    for (int32_t p = 0; p < w.paragraphCount(); ++p) {
        const CTextWrapper::CParagraph& para = w.getParagraph(p);
        const CString text = w.laidOutText(p);
        const Reference ref = scan(text);
        int32_t lastStart = -1;
        int32_t lastIndex = -1;
        size_t r = 0;
        for (const CTextWrapper::CLine* line : para.lines) {
            ++lines;
            FUZZ_CHECK(line->paragraph == p);
            FUZZ_CHECK(line->start > lastStart, "line start %d after %d", line->start, lastStart);
            FUZZ_CHECK(line->start <= text.length());
            lastStart = line->start;
            FUZZ_CHECK(w.lineIndex.find(line->y) != nullptr);
            for (const CTextWrapper::CGlyph& g : line->glyphs) {
                FUZZ_CHECK(g.index >= line->start && g.index < text.length() && g.index > lastIndex);
                lastIndex = g.index;
                FUZZ_CHECK(g.role >= -1 && g.role < para.roles.count());
                if (g.isChar) {
                    bool ofFont = false;
                    for (CFont* font : w.fonts)
                        ofFont = ofFont || (font && font->glyph(text.at(g.index)) == g.image);
                    FUZZ_CHECK(ofFont);
                }
                // Reference entries skipped here must be spaces dropped at breaks.
                while (r < ref.entries.size() && ref.entries[r] != g.index) {
                    FUZZ_CHECK(w.isTextWrapped && ref.isSpace[r], "entry %d missing", ref.entries[r]);
                    ++r;
                }
                FUZZ_CHECK(r < ref.entries.size(), "glyph at %d not in the reference", g.index);
                ++r;
            }
        }
        if (!para.lines.isEmpty()) {
            for (; r < ref.entries.size(); ++r)
                FUZZ_CHECK(w.isTextWrapped && ref.isSpace[r], "entry %d missing at the end", ref.entries[r]);
            if (!w.isTextWrapped)
                FUZZ_CHECK(para.lines.count() == (text.isEmpty() ? 1 : ref.lineEnds + 1));
        }
    }
    int32_t linked = 0;
    const CTextWrapper::CLine* previous = nullptr;
    for (const CTextWrapper::CLine* l = w.firstLine(); l; l = l->next) {
        FUZZ_CHECK(l->previous == previous);
        previous = l;
        ++linked;
        FUZZ_CHECK(linked <= lines);
    }
    FUZZ_CHECK(linked == lines);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUp();
    g_log->clear();
    // The clipboard (the in-memory one) starts empty for every input.
    setClipboardText(CString());
    Input input(data, size);
    const uint8_t flags = input.byte();
    const double width = double(input.byte());
    const bool wide = flags & 16;

    std::vector<uint32_t> units;
    const uint8_t* rest = input.rest();
    const size_t restSize = input.restSize();
    for (size_t k = 0; k + (wide ? 1 : 0) < restSize && units.size() < 4096; k += wide ? 2 : 1)
        units.push_back(wide ? uint32_t(rest[k] | rest[k + 1] << 8) : uint32_t(rest[k]));

    CTextWrapper w(nullptr);
    FUZZ_CHECK(!failed(w.setFontObject(g_resources->fontObject)));
    w.setWidth(width);
    w.setHeight(60.0);
    w.setTextWrapped(flags & 1);
    w.setAlignment((flags >> 1) & 3);
    w.isPassword = flags & 8;
    w.setVerticalAlignment(flags & 32 ? 0 : 1);
    if (flags & 128)
        w.maxParagraphLength = 16;
    if (flags & 64) {
        w.activeParagraphPrefix = "[IMG=is.listoutline#Arrow]";
        w.setActiveParagraph(0);
    }

    size_t k = 0, from = 0;
    for (; k <= units.size(); ++k) {
        if (k == units.size() || units[k] == 0x1E || units[k] == 0x1F) {
            w.addParagraph(unitsString(units, from, k));
            from = k + 1;
            if (k == units.size() || units[k] == 0x1F)
                break;
        }
    }
    checkLayout(w);

    // Keys over the layout.
    w.beginEditing(false, false);
    w.setPosition(0, 0, w.caret, {.invalidate = true, .setPreferredX = true});
    int32_t keys = 0;
    for (++k; k < units.size() && keys < 256; ++k, ++keys) {
        int32_t code = int32_t(units[k]);
        if (!wide && code >= 0xE0)
            code = CTextWrapper::kNamedKeys + (code - 0xE0);
        bool ends = false;
        w.onKeyPress(code, false, (code & 1) != 0, ends);
        w.wrap();
        FUZZ_CHECK(w.paragraphCount() >= 1);
        FUZZ_CHECK(w.caret.y < 0.0 || w.lineOf(w.caret) != nullptr);
        if (w.maxParagraphLength > 0)
            for (int32_t p = 0; p < w.paragraphCount(); ++p)
                FUZZ_CHECK(w.getParagraph(p).source.length() <= w.maxParagraphLength);
        if (w.caret.y < 0.0)
            w.setPosition(0, 0, w.caret, {.setPreferredX = true});
        // Copy and paste double the text each round: stop before an input
        // runs long only because it grew the text.
        int64_t total = w.paragraphCount();
        for (int32_t p = 0; p < w.paragraphCount(); ++p)
            total += w.getParagraph(p).source.length();
        if (total > 20000)
            break;
    }
    checkLayout(w);
    return 0;
}
