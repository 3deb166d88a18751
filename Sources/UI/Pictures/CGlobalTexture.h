#pragma once
// CGlobalTexture ("ui:overlay-global-light"): a picture that draws one large
// light image so that every panel seems lit by the same light source. The
// image is centred on a fixed point of the window, the fractions "pos-x" and
// "pos-y" of the root view's size, and moves by a quarter of the panel's
// own offset in the window (a slight parallax between panels).
//
// After the picture's area update (which aligns the image in its slot) the
// image position (px, py) becomes
//   px − round(X) + round(W × pos-x − w / 2 + X / 4)
//   py − round(Y) + round(H × pos-y − h / 2 + Y / 4)
// with X, Y the view's window position, W, H the root view's size and w, h
// the image's size (0 without an image); rounding is half away from zero.
// With left and top alignment and no crop the light's centre lands at
// W × pos-x + X / 4, H × pos-y + Y / 4.
//
// The light is broad, larger than the window, but its image is stored
// small: an image 0 of one layer of one coverage byte a pixel is drawn
// magnified kMagnification times by bilinear interpolation
// (Raster/CRasterMagnify.h), so w and h above are the magnified size
// (kMagnification × the layer's size). The layer's bytes are unpacked into
// a plain grid at every area update (the grid's storage is kept, so only
// the first one allocates) and again at drawing when the layer's block
// changed since; each drawn row is interpolated into a buffer on the stack
// and laid over the sector by the raster row loop of coverage pixels. Any
// other image is drawn as a plain picture, unmagnified.
//
// Safety: a result that is not finite leaves the image position unchanged;
// the sums saturate to the 32-bit range. The layer's rows and runs are
// checked against its box while unpacking; a run that does not fit ends the
// row.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "UI/Pictures/CPicture.h"

#include <vector>

namespace brm {

class CGlobalTexture : public CPicture {
public:
    /// The light's image is drawn 2^kMagnifyShift times its stored size.
    static constexpr int32_t kMagnifyShift = 4;
    static constexpr int32_t kMagnification = 1 << kMagnifyShift;
    /// Pixels a step of the row loop (a buffer on the stack).
    static constexpr int32_t kRowChunk = 256;

    CGlobalTexture();

    /// The creator of "ui:overlay-global-light".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with CView::registerEvents.
    static bool provideCreator();

    /// CPicture::init, then "pos-x" and "pos-y" (0 when missing or not a
    /// number).
    CError init() override;
    /// CPicture's area update, then the shift towards the light's point.
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// Draws image 0 magnified at the image position into the picture slot
    /// (see the header comment); a light of another pixel kind as a plain
    /// picture.
    void draw() override;

    /// The drawn size of image 0: its first layer's size, magnified when it
    /// is a coverage layer; 0 and 0 without one.
    void lightSize(double& width, double& height);

    /// The shift of the image position (see the header comment): `view` is
    /// the view's total rectangle, `rootWidth` × `rootHeight` the root
    /// view's size, `imageWidth` × `imageHeight` the image's. False, and
    /// `position` unchanged, when a value is not finite.
    static bool shiftTowardsLight(CViewPixelPoint& position, const CAreaRect& view, double rootWidth, double rootHeight,
                                  double posX, double posY, double imageWidth, double imageHeight);

    double lightX() const noexcept { return m_posX; }
    double lightY() const noexcept { return m_posY; }

private:
    /// The first layer of image 0 when it is drawn magnified, else null.
    const CImageLayer* magnifiedLayer() const;
    /// Unpacks `layer`'s coverage into m_grid; unless `always`, only when
    /// m_grid was unpacked from another block.
    void unpack(const CImageLayer& layer, bool always);

    double m_posX = 0.0;
    double m_posY = 0.0;
    /// The unpacked coverage of the layer's box, rows packed, and what it
    /// was unpacked from.
    std::vector<uint8_t> m_grid;
    const uint8_t* m_gridSource = nullptr;
    uint32_t m_gridSourceBytes = 0;
    int32_t m_gridWidth = 0;
    int32_t m_gridHeight = 0;
};

} // namespace brm
