/*
 * Paints a panel background, either as one flat fill or as a nine-piece frame. An area update only
 * raises a flag; the next updateLayout then has layoutPieces store the slot rectangles through
 * computePieces and alignPieces place the images, and draw uses both results. Layout and drawing
 * share the piece slots, the image positions and the ready flag, so drawing before a successful
 * layout paints nothing when there are borders. The frame colour is not stored: updateLayout and
 * draw each ask for it again.
 */
#include "UI/Pictures/CFrame.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Area/CViewArea.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CFrame";
constexpr int32_t kLineInit = 60;
constexpr int32_t kLineAreaUpdate = 85;

// Corner images in the order computePieces takes their sizes.
constexpr int32_t kCornerImages[4] = {6, 7, 4, 5}; // top-left, top-right, bottom-left, bottom-right

// Horizontal and vertical alignment of each piece's image in its slot (-1
// left or top, 1 right or bottom): the right column aligns right, the bottom
// row aligns bottom.
constexpr int32_t alignH(int32_t piece) { return piece / 3 == 2 ? 1 : -1; }
constexpr int32_t alignV(int32_t piece) { return piece % 3 == 2 ? 1 : -1; }

// The limit itself passes here, while computePieces keeps a piece only above it: a frame 0.1 wide
// is laid out, but a column 0.1 wide is dropped.
bool isUsable(double size) { return std::isfinite(size) && size >= CFrame::kMinExtent; }

} // namespace

CFrame::CFrame() = default;

CObject* CFrame::create(CObjectClassRecord* record) { return createObjectOf<CFrame>(record); }

bool CFrame::provideCreators() {
    bool ok = CFactoryTable::provide("ui:frame", &CFrame::create, &CView::registerEvents);
    // The call stands left of && so that the second tag is installed even when the first one
    // failed.
    ok = CFactoryTable::provide("ui:shadow", &CFrame::create, &CView::registerEvents) && ok;
    return ok;
}

CError CFrame::init() {
    if (CError error = CView::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_hasBorders = getBoolAttr(CString("has-borders"));
    m_isFixedFrame = getBoolAttr(CString("is-fixed-frame"));
    m_isIgnoreColorOpacity = getBoolAttr(CString("is-ignore-color-opacity"));
    // Without borders the slot numbers stay 0; updateLayout and draw return before they would use
    // them.
    if (m_hasBorders) {
        for (int32_t& slot : m_pieceSlots)
            slot = addDrawSlot();
    }
    return nullptr;
}

CError CFrame::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return makeError(std::move(error), kReportedPath, kLineAreaUpdate, fullName(), CString::empty());
    // Only the flag is set, so several area updates before the next updateLayout cost a single
    // layout.
    m_isLayoutNeeded = true;
    return nullptr;
}

bool CFrame::updateLayout() {
    CColor* color = nullptr;
    int32_t shade = 0;
    getImageColor(kColorImage, true, color, shade);
    if (!m_hasBorders)
        return color != nullptr;
    if (m_isLayoutNeeded) {
        // Cleared before the work, so a frame found too small is not tried again until another
        // area update raises the flag.
        m_isLayoutNeeded = false;
        // The order matters: alignPieces places images inside the slots, whose rectangles
        // layoutPieces has just set.
        layoutPieces();
        alignPieces();
    }
    return m_isLayoutReady;
}

bool CFrame::computePieces(double width, double height, const double cornerWidth[4], const double cornerHeight[4],
                           CAreaRect out[kPieceCount]) {
    if (!isUsable(width) || !isUsable(height))
        return false;
    // Corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    double left = std::max(cornerWidth[0], cornerWidth[2]);
    // A column is as wide as the wider of its two corners, and a row as high as the higher one, so
    // neither corner is cut.
    double right = std::max(cornerWidth[1], cornerWidth[3]);
    double top = std::max(cornerHeight[0], cornerHeight[1]);
    double bottom = std::max(cornerHeight[2], cornerHeight[3]);
    // Corners that overlap give up half of the excess each. Width 50 with corners 30 and 40 has an
    // excess of 20, giving 20 and 30 and a middle column of 0. Very unequal corners can push one
    // side below zero: width 10 with 4 and 30 gives left -8, so the left column is dropped and the
    // result is false.
    if (left + right > width) {
        const double half = (left + right - width) * 0.5;
        left -= half;
        right -= half;
    }
    if (top + bottom > height) {
        const double half = (top + bottom - height) * 0.5;
        top -= half;
        bottom -= half;
    }
    const double columnX[3] = {0.0, left, width - right};
    const double columnW[3] = {left, width - left - right, right};
    const double rowY[3] = {0.0, top, height - bottom};
    const double rowH[3] = {top, height - top - bottom, bottom};
    bool ready = false;
    for (int32_t column = 0; column < 3; ++column) {
        for (int32_t row = 0; row < 3; ++row) {
            CAreaRect& rect = out[column * 3 + row];
            if (columnW[column] > kMinExtent && rowH[row] > kMinExtent) {
                rect = CAreaRect{columnX[column], rowY[row], columnW[column], rowH[row]};
                // Only the top-left piece decides readiness; other pieces may be empty in a ready
                // frame.
                if (column == 0 && row == 0)
                    ready = true;
            } else {
                rect = CAreaRect{};
            }
        }
    }
    return ready;
}

void CFrame::layoutPieces() {
    m_isLayoutReady = false;
    const CViewArea* node = area();
    if (node == nullptr)
        return;
    const CAreaRect& frame = m_isFixedFrame ? node->clipRect() : node->totalRect();
    // Too small (or not a number): not ready, the slots keep their rectangles.
    if (!isUsable(frame.width) || !isUsable(frame.height))
        return;
    double cornerWidth[4];
    double cornerHeight[4];
    for (int32_t i = 0; i < 4; ++i)
        getImageSize(kCornerImages[i], true, cornerWidth[i], cornerHeight[i]);
    CAreaRect rects[kPieceCount];
    // The size has passed the same test as inside computePieces, so every rectangle is filled in
    // even when the result is false.
    m_isLayoutReady = computePieces(frame.width, frame.height, cornerWidth, cornerHeight, rects);
    if (m_isFixedFrame) {
        // Keep the pieces on the visible part while the content scrolls.
        const double dx = node->clipRect().x - node->totalRect().x;
        // Piece rectangles count from the corner of the total rectangle. With the total at y -300
        // and the clip at y 0, dy is 300, which puts the top row at the visible edge. Dropped
        // pieces move too but keep their zero size.
        const double dy = node->clipRect().y - node->totalRect().y;
        for (CAreaRect& rect : rects) {
            rect.x += dx;
            rect.y += dy;
        }
    }
    for (int32_t piece = 0; piece < kPieceCount; ++piece)
        setDrawSlotRect(m_pieceSlots[piece], rects[piece]);
}

void CFrame::alignPieces() {
    for (int32_t piece = 0; piece < kPieceCount; ++piece) {
        // The centre has no image (its entry is -1) and is filled with colour instead.
        if (piece == kCentrePiece)
            continue;
        getAlignedImageCoords(kPieceImage[piece], true, alignH(piece), alignV(piece), m_pieceSlots[piece],
                              m_piecePositions[piece]);
    }
}

void CFrame::draw() {
    CColor* color = nullptr;
    int32_t shade = 0;
    getImageColor(kColorImage, true, color, shade);
    if (!m_hasBorders) {
        if (color != nullptr)
            fillDrawSlot(kMainSlot, color, shade);
        return;
    }
    if (!m_isLayoutReady)
        return;
    if (color != nullptr)
        fillDrawSlot(m_pieceSlots[kCentrePiece], color, shade);
    for (int32_t piece = 0; piece < kPieceCount; ++piece) {
        if (piece == kCentrePiece)
            continue;
        // Piece 7 gives column 2 and row 1, the right edge, which repeats along y only; corners
        // match neither test and are drawn once.
        const int32_t column = piece / 3;
        const int32_t row = piece % 3;
        // Top and bottom edges tile along x, left and right edges along y.
        const bool tileX = column == 1;
        const bool tileY = row == 1;
        drawSetImage(kPieceImage[piece], true, m_piecePositions[piece], m_pieceSlots[piece], 1.0,
                     {.repeatX = tileX, .repeatY = tileY, .opaque = m_isIgnoreColorOpacity});
    }
}

} // namespace brm
