#pragma once
// CPicture ("ui:picture"): the view that shows image 0 of its image set,
// counted from the start of the view's current image-set range (so a view
// state that switches "image-set-range" switches the picture), tinted in the
// view's colours like every image of the editor.
//
// Attributes, read once by init (no handlers):
//   "pic-alignment-h"  "center" → 0, "right" → +1, anything else → −1 (left)
//   "pic-alignment-v"  "center" → 0, "bottom" → +1, anything else → −1 (top)
//                      (exact, case-sensitive comparison)
//   "crop"             any text but "0" (a missing attribute included) gives
//                      the picture a draw slot of its own, inset from the
//                      view's rectangle by the border text (the view's
//                      border syntax, scaled by the UI scale, not rounded);
//                      "0" draws into the view's main slot
//   "is-tiling-x/-y"   repeat the image along that axis across the slot
//
// Layout: each area update sets the crop slot's rectangle and aligns the
// image in the picture's slot (getAlignedImageCoords); each relayout request
// reports the image's size, divided by the UI scale, as "compact-width" and
// "compact-height" (whose handlers multiply by the scale again), so a
// picture sized "compact" takes exactly its image's pixel size.
//
// Safety: an area rectangle that is not finite leaves the image position
// unchanged; roundPixel saturates to the 32-bit range.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CPicture : public CView {
public:
    /// The slot of the whole view (the picture's slot without cropping).
    static constexpr int32_t kMainSlot = 1;

    /// Image position 0, 0; left and top alignment; no crop, no tiling.
    CPicture();

    /// The creator of "ui:picture".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with CView::registerEvents.
    static bool provideCreator();

    /// CView::init, then the alignments, "crop" (insets and a slot of its
    /// own unless "0") and tiling.
    CError init() override;
    /// CView's area update, then the crop slot's rectangle and the image
    /// position.
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// "compact-width" and "compact-height" from image 0's size divided by
    /// the UI scale.
    CError handleViewAreaRelayout() override;
    /// Draws image 0 at the image position into the picture slot, tiled as
    /// the tiling flags say.
    void draw() override;

    /// The alignment code of a "pic-alignment-h" / "pic-alignment-v" text.
    static int32_t alignmentH(const CString& text);
    static int32_t alignmentV(const CString& text);
    /// A window coordinate rounded to a whole pixel, halves away from zero,
    /// saturated to the 32-bit range (0 for a value that is not a number).
    static int32_t roundPixel(double value);

    int32_t pictureAlignmentH() const noexcept { return m_alignH; }
    int32_t pictureAlignmentV() const noexcept { return m_alignV; }
    bool isCropped() const noexcept { return m_isCropped; }
    const double* cropInsets() const noexcept { return m_cropInsets; }
    bool isTilingX() const noexcept { return m_isTilingX; }
    bool isTilingY() const noexcept { return m_isTilingY; }
    int32_t pictureSlot() const noexcept { return m_pictureSlot; }
    CViewPixelPoint imagePosition() const noexcept { return m_imagePosition; }

protected:
    void setImagePosition(CViewPixelPoint position) noexcept { m_imagePosition = position; }

    int32_t m_alignH = -1;
    int32_t m_alignV = -1;
    bool m_isCropped = false;
    /// Left, top, right, bottom, in pixels.
    double m_cropInsets[4] = {0.0, 0.0, 0.0, 0.0};
    bool m_isTilingX = false;
    bool m_isTilingY = false;
    int32_t m_pictureSlot = kMainSlot;
    CViewPixelPoint m_imagePosition;
};

} // namespace brm
