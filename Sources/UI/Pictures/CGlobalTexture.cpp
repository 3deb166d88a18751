#include "UI/Pictures/CGlobalTexture.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Area/CViewArea.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brm {

namespace {

int32_t saturated(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

} // namespace

CGlobalTexture::CGlobalTexture() = default;

CObject* CGlobalTexture::create(CObjectClassRecord* record) { return createObjectOf<CGlobalTexture>(record); }

bool CGlobalTexture::provideCreator() {
    return CFactoryTable::provide("ui:overlay-global-light", &CGlobalTexture::create, &CView::registerEvents);
}

CErrorList* CGlobalTexture::init() {
    if (CErrorList* error = CPicture::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
    m_posX = finiteOrZero(attributes().getDouble(CString("pos-x")));
    m_posY = finiteOrZero(attributes().getDouble(CString("pos-y")));
    return nullptr;
}

bool CGlobalTexture::shiftTowardsLight(CViewPixelPoint& position, const CAreaRect& view, double rootWidth,
                                       double rootHeight, double posX, double posY, double imageWidth,
                                       double imageHeight) {
    const double targetX = rootWidth * posX - imageWidth * 0.5 + view.x * 0.25;
    const double targetY = rootHeight * posY - imageHeight * 0.5 + view.y * 0.25;
    if (!std::isfinite(targetX) || !std::isfinite(targetY) || !std::isfinite(view.x) || !std::isfinite(view.y))
        return false;
    position.x = saturated(int64_t(position.x) - roundPixel(view.x) + roundPixel(targetX));
    position.y = saturated(int64_t(position.y) - roundPixel(view.y) + roundPixel(targetY));
    return true;
}

CErrorList* CGlobalTexture::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CErrorList* error = CPicture::handleViewAreaUpdate(total, clip))
        return makeError(error, kSource, kLineAreaUpdate, fullName(), CString::empty());
    // The root view of the tree; a root view is its own.
    const CViewBasePlacement* root = rootView() != nullptr ? rootView() : this;
    double rootWidth = 0.0;
    double rootHeight = 0.0;
    if (const CViewArea* rootArea = root->area()) {
        rootWidth = rootArea->totalRect().width;
        rootHeight = rootArea->totalRect().height;
    }
    double imageWidth = 0.0;
    double imageHeight = 0.0;
    getImageSize(0, true, imageWidth, imageHeight);
    CViewPixelPoint position = imagePosition();
    if (shiftTowardsLight(position, total, rootWidth, rootHeight, m_posX, m_posY, imageWidth, imageHeight))
        setImagePosition(position);
    return nullptr;
}

} // namespace brm
