// A view's rendering into one sector of its window, and its layout update
// once per render pass.
//
// Opaque views outside a cross-fade draw straight into the sector. A
// translucent view draws into the shared scratch bitmap `ownBitmap` (seeded
// with the sector's pixels inside the clip) and is blended back by its
// opacity product; a view in the middle of a cross-fade draws each look into
// a scratch bitmap of its own and blends it by that look's weight. Only the
// clip rectangle is copied and blended.
#include "UI/View/CView.h"

#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorTable.h"

#include <cmath>

namespace brm {

namespace {

CPixelRect pixelRect(const CViewPixelRect& r) { return CPixelRect{r.x, r.y, r.width, r.height}; }

double clampWeight(double w) {
    if (!(w > 0.0))
        return 0.0;
    return w < 1.0 ? w : 1.0;
}

} // namespace

void CView::render(CLinearBitmap* tile, int32_t tileIndex, const CViewPixelRect& clip) {
    const RenderLook look{isMorphing(),         morphFactor(),           stateColorState(),
                          stateImageSetRange(), morphTargetColorState(), morphTargetImageSetRange()};
    renderInLook(tile, tileIndex, clip, look);
}

void CView::renderInLook(CLinearBitmap* tile, int32_t tileIndex, const CViewPixelRect& clip, const RenderLook& look) {
    const CViewArea* viewArea = area();
    if (tile == nullptr || viewArea == nullptr)
        return;
    const CAreaRect& visible = viewArea->clipRect();
    if (!(visible.width > kMinRenderExtent) || !(visible.height > kMinRenderExtent))
        return;
    double opacity = opacityProduct();
    if (!std::isfinite(opacity))
        opacity = 1.0;
    if (opacity < kMinRenderOpacity)
        return;
    opacity = clampWeight(opacity);

    const CSectorMap* map = m_rootCView != nullptr ? m_rootCView->tileGrid() : nullptr;
    const int32_t columns = map != nullptr ? map->columns() : 0;
    if (columns <= 0 || tileIndex < 0)
        return;

    // The draw context.
    m_renderTarget = tile;
    m_tileColumn = tileIndex % columns;
    m_tileRow = tileIndex / columns;
    m_tileOrigin = CViewPixelRect{m_tileColumn * CSectorMap::kSectorSize, m_tileRow * CSectorMap::kSectorSize,
                                  CSectorMap::kSectorSize, CSectorMap::kSectorSize};
    m_renderClip = clip;
    const CPixelRect clipRect = pixelRect(clip);

    const bool isTranslucent = opacity < kOpaqueOpacity && m_ownBitmap != nullptr;
    if (isTranslucent) {
        m_ownBitmap->copyRect(*tile, clipRect);
        m_renderTarget = m_ownBitmap;
    }
    m_isDisabledInTree = isDisabledInTree();
    drawInLook(look, clipRect);

    // The debug mark: the base slot's part of the sector, inverted.
    if (m_isDebugArea)
        invertDrawSlot(m_baseSlotIndex);

    if (isTranslucent) {
        tile->blendRect(*m_ownBitmap, opacity, clipRect);
        m_renderTarget = tile;
    }
}

void CView::drawInLook(const RenderLook& look, const CPixelRect& clipRect) {
    auto selectColorSet = [this](const CString& state) {
        if (!m_isColorShared && m_colorRecord != nullptr)
            m_colorRecord->colorSetIndex = m_colorRecord->findOrAddColorState(state);
    };

    const double m = look.morphFactor;
    const bool isMorphDrawn =
        look.isMorphing && std::isfinite(m) && m_morphFromBitmap != nullptr && m_morphToBitmap != nullptr;
    if (!isMorphDrawn) {
        setImageSetRangeInEffect(look.imageSetRange);
        selectColorSet(look.colorState);
        draw();
    } else {
        CLinearBitmap* target = m_renderTarget;
        const double toWeight = clampWeight(m);
        const double fromWeight = 1.0 - toWeight;

        m_morphFromBitmap->copyRect(*target, clipRect);
        m_renderTarget = m_morphFromBitmap;
        setImageSetRangeInEffect(look.imageSetRange);
        if (fromWeight > kMinMorphWeight) {
            selectColorSet(look.colorState);
            draw();
            target->blendRect(*m_morphFromBitmap, fromWeight, clipRect);
        }

        m_morphToBitmap->copyRect(*target, clipRect);
        m_renderTarget = m_morphToBitmap;
        setImageSetRangeInEffect(look.targetImageSetRange);
        if (toWeight > kMinMorphWeight) {
            selectColorSet(look.targetColorState);
            draw();
            target->blendRect(*m_morphToBitmap, toWeight, clipRect);
        }
        m_renderTarget = target;
    }
}

bool CView::updateLayoutOnce(int32_t pass) {
    if (pass > int32_t(lastLayoutPass())) {
        setLastLayoutPass(uint32_t(pass));
        m_isLayoutDrawable = updateLayout();
    }
    return m_isLayoutDrawable;
}

} // namespace brm
