// CTextView: drawing into the tile the render step is redrawing: the
// selection and hover fills, the glyphs and inline images of the lines that
// reach the tile (mark-up colours, the selected paragraph's text colour,
// image role colours per layer, disabled paragraphs at their opacity), the
// sub-list arrows of dynamic-list items, and the inverted caret and text
// selection of in-place editing.
#include "UI/Text/CTextView.h"

#include "Core/Text/CDebugLog.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CPalette.h"
#include "UI/Lists/CDynList.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Area/CViewRenderClock.h"

#include <cmath>

namespace brm {

namespace {

using LineIndex = COrderedMap<double, CTextWrapper::CLine*>;

/// Whole pixels, halves away from zero, limited to the i32 range.
int32_t pixel(double value) {
    const double r = roundNearest(value);
    if (!(r > -2147483648.0))
        return INT32_MIN;
    return r >= 2147483647.0 ? INT32_MAX : int32_t(r);
}

/// The entry with the largest key at or below `top`; null when every key
/// lies above it (or the index is empty).
LineIndex::Node* lineAtOrAbove(const LineIndex& index, double top) {
    LineIndex::Node* best = nullptr;
    const COrderedMapNode* n = index.root();
    while (n != nullptr && n != index.header()) {
        auto* node = static_cast<LineIndex::Node*>(const_cast<COrderedMapNode*>(n));
        if (node->key <= top) {
            best = node;
            n = node->right;
        } else {
            n = node->left;
        }
    }
    return best;
}

} // namespace

CString CTextView::colorNameSuffix(const CImageLayer& layer) {
    if (layer.colorSlot() == 0)
        return CString();
    CString out("[");
    CString number;
    out.append(number.setInt(int32_t(layer.colorSlot())));
    out.append(CString("]"));
    return out;
}

// The colour of one layer of a glyph or inline image: the selection's text
// colour for the selected paragraph's characters, the palette colour named by
// the image's role (and the layer's colour slot), else the mark-up colour.
const CColor* CTextView::glyphLayerColor(const CTextWrapper::CGlyph& glyph, const CImageLayer& layer,
                                         const CTextWrapper::CParagraph& paragraph, bool isSelected,
                                         CColor* const* colors, CPalette* palette, CViewColorTable* table) {
    const bool hasRole = glyph.role != -1;
    if (isSelected && glyph.isChar)
        return colors[kColorSelectText];
    if (hasRole && palette != nullptr) {
        // A role past the roles looks up the empty name (logged; the
        // palette's default colour).
        CString name;
        if (glyph.role >= 0 && glyph.role < paragraph.roles.count() && paragraph.roles[glyph.role] != nullptr)
            name = *paragraph.roles[glyph.role];
        name.append(colorNameSuffix(layer));
        return palette->findColor(name, 0.0);
    }
    if (hasRole)
        return colors[kColorText]; // no palette to name a role colour in
    const uint32_t number = glyph.colour + kColorText;
    return number < 6 ? colors[number] : CViewColorSlot::getColor(table, int32_t(number));
}

// The arrow of an item that opens a sub-list, at the right edge of its line.
void CTextView::drawSubListArrow(const CTextWrapper::CLine& line, const CAreaRect& total, const CColor* color) {
    if (m_dynamicList == nullptr || m_dynListArrowImage == nullptr ||
        m_dynamicList->getSubList(m_dynamicListId, line.paragraph) == -1)
        return;
    const double arrowWidth = m_dynListArrowImage->fullWidth();
    const double arrowHeight = m_dynListArrowImage->fullHeight();
    const CViewPixelPoint at{pixel(total.x - arrowWidth + total.width),
                             pixel(line.y + line.raise + (line.height - arrowHeight) * 0.5 + total.y)};
    drawLayerAt(m_dynListArrowImage, at, m_textDrawSlot, color, 1.0, false, false);
}

void CTextView::draw() {
    CViewArea* own = area();
    CViewColorTable* table = colorRecord();
    if (m_wrapper == nullptr || own == nullptr || table == nullptr)
        return;
    m_wrapper->wrap(); // never walk lines a text change left behind

    // The six colour numbers once per draw; "set" means resolved to a colour
    // of its own, not the palette's fallback.
    CViewColorSlot::resolveColor(table, uiTime());
    CPalette* palette = table->palette;
    const CColor* fallback = palette != nullptr ? palette->defaultColor() : nullptr;
    CColor* colors[6] = {};
    bool isSet[6] = {};
    for (int32_t n = 0; n < 6; ++n) {
        colors[n] = CViewColorSlot::getColor(table, n);
        isSet[n] = palette != nullptr && n < table->colorNames.count() && colors[n] != nullptr && colors[n] != fallback;
    }

    // 1, 2: the selected and hovered rows.
    if (m_wrapper->selectedParagraph != -1 && isSet[kColorSelect] && !isDisabledInTree())
        fillDrawSlot(m_selectedSlot, colors[kColorSelect], 255);
    if (isSet[kColorHover])
        fillDrawSlot(m_hoverSlot, colors[kColorHover], 255);

    // 3: the lines that reach the tile.
    const CAreaRect& total = own->totalRect();
    const CViewPixelRect& tile = tileOrigin();
    const double top = double(tile.y) - total.y;
    const double bottom = top + double(tile.height);
    const double tileRight = double(tile.x) + double(tile.width);
    const double baseY = roundNearest(total.y);
    const LineIndex& index = m_wrapper->lineIndex;
    LineIndex::Iterator it = index.begin();
    if (LineIndex::Node* first = lineAtOrAbove(index, top))
        it = LineIndex::Iterator(first, index.header());
    for (; !it.atEnd(); it.next()) {
        const CTextWrapper::CLine* line = it->value;
        if (line == nullptr)
            continue;
        if (!(line->y < bottom))
            break;
        if (line->paragraph == m_editedParagraph)
            continue;
        const CTextWrapper::CParagraph& paragraph = m_wrapper->getParagraph(line->paragraph);
        const double opacity = paragraph.isDisabled ? m_disabledParagraphOpacity : 1.0;
        const bool isSelected = line->paragraph == m_wrapper->selectedParagraph;
        double x = m_textOffsetX + line->x + total.x;
        const double yb = baseY + line->y;

        for (int32_t g = 0; g < line->glyphs.count(); ++g) {
            const CTextWrapper::CGlyph& glyph = line->glyphs[g];
            if (x + glyph.advance >= double(tile.x) && glyph.image != nullptr && glyph.image->layerCount() > 0) {
                const CViewPixelPoint at{pixel(x), pixel(line->raise + yb + glyph.yOffset)};
                for (int32_t l = 0; l < glyph.image->layerCount(); ++l) {
                    const CImageLayer* layer = glyph.image->layer(l);
                    if (layer == nullptr)
                        continue;
                    const CColor* color = glyphLayerColor(glyph, *layer, paragraph, isSelected, colors, palette, table);
                    drawLayerAt(layer, at, m_textDrawSlot, color, opacity, glyph.isChar != 0, false);
                }
            }
            x += glyph.advance;
            if (glyph.isSpace)
                x += line->spaceExtra;
            if (x > tileRight)
                break;
        }

        drawSubListArrow(*line, total, colors[kColorHover]);
    }

    // 4: the editing decorations, once any was shown.
    if (m_editDecorationsEnabled) {
        for (int32_t slot : m_selectionSlots)
            invertDrawSlot(slot);
        invertDrawSlot(m_caretSlot);
    }
}

} // namespace brm
