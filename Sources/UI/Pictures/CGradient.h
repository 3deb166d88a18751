#pragma once
// CGradient ("ui:overlay-gradient"): a picture of a soft vertical band that
// the view computes itself: a strip 32 pixels wide and as high as the view
// (at most 512 rows), white, its alpha rising from 0 in the top row to 255
// in the middle and falling again towards the bottom, tinted in the view's
// colour and repeated as the picture's tiling flags say.
//
// The view owns a one-image set (one layer, colour index 0, shade 128) made
// by init, which is also the view's image set; a document's "image-set"
// changes nothing (its handler is replaced by one that does nothing). The
// layer is rebuilt by an area update whose rounded height (at most 512)
// differs by 2 or more from the height it was last built from, so small
// height changes keep the old strip.
//
// Alphas of an n-row strip: half = ⌈n / 2⌉, step = (2^32 − 1) / half in
// unsigned 32-bit; an accumulator starts at 0; row k's alpha is acc >> 24;
// after each of the first half rows acc grows by step, after each later row
// it shrinks by step.
//
// Safety: a height that is not finite counts as 0; a height that rounds
// below 1 gives the empty strip without asking the encoder for zero rows;
// the view's pointer to the set is cleared before the set is deleted.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "UI/Pictures/CPicture.h"

#include <cstdint>
#include <memory>

namespace brm {

class CImageLayer;
class CImageSet;

class CGradient : public CPicture {
public:
    /// Width of the strip and the most rows it has.
    static constexpr int32_t kStripWidth = 32;
    static constexpr int32_t kMaxRows = 512;
    /// Shade of the strip's layer.
    static constexpr int32_t kLayerShade = 128;

    CGradient();
    /// Clears the view's pointer to the gradient's set, then deletes it.
    ~CGradient() override;

    /// The creator of "ui:overlay-gradient".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with CView::registerEvents.
    static bool provideCreator();

    /// CPicture::init, then the gradient's own image set (replacing one it
    /// held), the view's image set, and a redraw request.
    CError init() override;
    /// CPicture's area update, then the strip rebuilt when the height moved
    /// by 2 pixels or more.
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// "image-set": nothing (the gradient keeps its own set).
    CError attrImageSet(CAttrValue* value) override;

    /// The alpha of each of the `rows` rows of the strip (see the header
    /// comment); nothing for rows below 1.
    static void stripAlphas(int32_t rows, uint8_t* out);
    /// The strip's row count for a view `height` pixels high: rounded half
    /// away from zero, at most kMaxRows; 0 for a height that is not finite.
    static int32_t stripRows(double height);

    CImageSet* gradientSet() const noexcept { return m_set.get(); }
    CImageLayer* gradientLayer() const noexcept { return m_layer; }
    int32_t gradientHeight() const noexcept { return m_height; }

private:
    /// Encodes `rows` rows (1 to kMaxRows) into the layer.
    void buildStrip(int32_t rows);

    std::unique_ptr<CImageSet> m_set;
    CImageLayer* m_layer = nullptr;
    int32_t m_height = 0;
};

} // namespace brm
