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
// Safety: a result that is not finite leaves the image position unchanged;
// the sums saturate to the 32-bit range.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "UI/Pictures/CPicture.h"

namespace brm {

class CGlobalTexture : public CPicture {
public:
    static constexpr const char* kSource = "Sources/UI/Controls/CGlobalTexture";
    enum TrailLine : int32_t {
        kLineInit = 30,
        kLineAreaUpdate = 45,
    };

    CGlobalTexture();

    /// The creator of "ui:overlay-global-light".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with CView::registerEvents.
    static bool provideCreator();

    /// CPicture::init, then "pos-x" and "pos-y" (0 when missing or not a
    /// number).
    CErrorList* init() override;
    /// CPicture's area update, then the shift towards the light's point.
    CErrorList* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;

    /// The shift of the image position (see the header comment): `view` is
    /// the view's total rectangle, `rootWidth` × `rootHeight` the root
    /// view's size, `imageWidth` × `imageHeight` the image's. False, and
    /// `position` unchanged, when a value is not finite.
    static bool shiftTowardsLight(CViewPixelPoint& position, const CAreaRect& view, double rootWidth,
                                  double rootHeight, double posX, double posY, double imageWidth,
                                  double imageHeight);

    double lightX() const noexcept { return m_posX; }
    double lightY() const noexcept { return m_posY; }

private:
    double m_posX = 0.0;
    double m_posY = 0.0;
};

} // namespace brm
