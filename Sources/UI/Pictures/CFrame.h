#pragma once
// CFrame ("ui:frame" and "ui:shadow", one class and one creator): the view
// that paints a panel. Without borders ("has-borders" false) it is one flat
// fill of the frame colour over the view's main draw slot; with borders it
// is a nine-piece frame: four corner images, four edge images tiled along
// their side, and a centre filled with the frame colour. Drop shadows are
// frames placed as overlays under their owner with a shadow image set.
//
// Pieces are kept in column-major order, index = column × 3 + row (columns
// left, middle, right; rows top, middle, bottom). Images are counted from
// the start of the view's current image-set range:
//
//   piece               image  tiled         aligned to
//   0 top-left            6    no            left, top
//   1 left edge           1    vertically    left, top
//   2 bottom-left         4    no            left, bottom
//   3 top edge            3    horizontally  left, top
//   4 centre              -    (colour fill)
//   5 bottom edge         0    horizontally  left, bottom
//   6 top-right           7    no            right, top
//   7 right edge          2    vertically    right, top
//   8 bottom-right        5    no            right, bottom
//
// The frame colour is the colour and shade in which the first layer of
// image 5 is tinted (getImageColor). The three attributes are read once,
// by init; later changes of them have no effect.
//
// Layout: every successful area update marks the pieces for layout; the
// next updateLayout (once per render pass) runs layoutPieces and
// alignPieces, both virtual so that buttons and drag handles can replace
// them. A bordered frame draws only once the last layout gave the top-left
// piece a positive size.
//
// Safety: an area size that is not finite counts as too small (the frame
// stays not ready, the pieces keep their rectangles).
//
// Threads: the editor's UI thread only; nothing is locked.
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CFrame : public CView {
public:
    static constexpr int32_t kPieceCount = 9;
    static constexpr int32_t kCentrePiece = 4;
    /// The image of each piece, in piece order; -1 for the centre.
    static constexpr int32_t kPieceImage[kPieceCount] = {6, 1, 4, 3, -1, 0, 7, 2, 5};
    /// The image whose first layer gives the frame colour.
    static constexpr int32_t kColorImage = 5;
    /// The slot of the whole view (the flat fill of a frame without borders).
    static constexpr int32_t kMainSlot = 1;
    /// Sizes at or below this many pixels count as nothing.
    static constexpr double kMinExtent = 0.1;

    /// The layout-needed flag set, the layout-ready flag clear.
    CFrame();

    /// The creator of "ui:frame" and "ui:shadow".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator of both tags with CView::registerEvents.
    static bool provideCreators();

    /// CView::init, then "has-borders", "is-fixed-frame" and
    /// "is-ignore-color-opacity" (false when missing); a bordered frame
    /// appends its nine piece slots.
    CError init() override;
    /// CView's area update; on success the pieces are marked for layout.
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// Without borders: whether there is a frame colour. With borders: lays
    /// the pieces out and aligns them when marked, then whether the frame
    /// is ready.
    bool updateLayout() override;
    /// Fills (flat) or paints the nine pieces into the sector being drawn.
    void draw() override;

    /// The nine piece rectangles from the area's size (the clip rectangle's
    /// with "is-fixed-frame", else the total rectangle's) and the corner
    /// images' sizes, stored into the piece slots.
    virtual void layoutPieces();
    /// Where each border piece's image is drawn inside its slot.
    virtual void alignPieces();

    /// The geometry of layoutPieces: for a frame of `width` × `height`
    /// whose corner images (top-left, top-right, bottom-left, bottom-right)
    /// have the given sizes, the nine piece rectangles relative to the
    /// frame's corner, in piece order (zero for a piece not wider and
    /// higher than kMinExtent). Returns whether the top-left piece has a
    /// positive size. A size below kMinExtent or not finite returns false
    /// and leaves `out` untouched.
    static bool computePieces(double width, double height, const double cornerWidth[4], const double cornerHeight[4],
                              CAreaRect out[kPieceCount]);

    bool hasBorders() const noexcept { return m_hasBorders; }
    bool isFixedFrame() const noexcept { return m_isFixedFrame; }
    bool isIgnoreColorOpacity() const noexcept { return m_isIgnoreColorOpacity; }
    bool isLayoutReady() const noexcept { return m_isLayoutReady; }
    bool isLayoutNeeded() const noexcept { return m_isLayoutNeeded; }
    int32_t pieceSlot(int32_t piece) const noexcept { return m_pieceSlots[piece]; }
    CViewPixelPoint piecePosition(int32_t piece) const noexcept { return m_piecePositions[piece]; }

protected:
    bool m_hasBorders = false;
    bool m_isFixedFrame = false;
    bool m_isIgnoreColorOpacity = false;
    int32_t m_pieceSlots[kPieceCount] = {};
    CViewPixelPoint m_piecePositions[kPieceCount] = {};
    bool m_isLayoutReady = false;
    bool m_isLayoutNeeded = true;
};

} // namespace brm
