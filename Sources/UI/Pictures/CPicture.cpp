/*
 * Shows one image of a view's image set, aligned, optionally tiled and optionally inset by a crop
 * border. init turns the attribute texts into codes, flags and a draw slot; each area update then
 * places that slot and recomputes the image position, and draw uses the stored results without
 * computing anything. The order is therefore init, area update, draw. Relayout is a separate path
 * that publishes the image's size and uses neither slot nor position.
 */
#include "UI/Pictures/CPicture.h"

#include "Core/Application/Application.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

#include <cmath>
#include <limits>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CPicture";
constexpr int32_t kLineInit = 52;
constexpr int32_t kLineAreaUpdate = 90;
constexpr int32_t kLineCompactWidth = 121;
constexpr int32_t kLineCompactHeight = 124;

// All four numbers count, since aligning an image needs the rectangle's size as well as its
// corner.
bool isFinite(const CAreaRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

} // namespace

CPicture::CPicture() = default;

CObject* CPicture::create(CObjectClassRecord* record) { return createObjectOf<CPicture>(record); }

bool CPicture::provideCreator() {
    return CFactoryTable::provide("ui:picture", &CPicture::create, &CView::registerEvents);
}

int32_t CPicture::alignmentH(const CString& text) {
    if (text == CString("center"))
        return 0;
    return text == CString("right") ? 1 : -1;
}

int32_t CPicture::alignmentV(const CString& text) {
    if (text == CString("center"))
        return 0;
    return text == CString("bottom") ? 1 : -1;
}

int32_t CPicture::roundPixel(double value) {
    // A NaN fails both range checks below and would reach the integer cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value); // halves away from zero
    // The limits are tested before the cast because casting an out-of-range double is undefined.
    // Infinities end here too: 1e12 gives 2147483647, while -2.5 gives -3.
    if (rounded <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (rounded >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(rounded);
}

CError CPicture::init() {
    if (CError error = CView::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_alignH = alignmentH(getAttr(CString("pic-alignment-h")));
    m_alignV = alignmentV(getAttr(CString("pic-alignment-v")));
    const CString crop(getAttr(CString("crop")));
    m_isCropped = !(crop == CString("0"));
    m_isTilingX = getBoolAttr(CString("is-tiling-x"));
    m_isTilingY = getBoolAttr(CString("is-tiling-y"));
    if (m_isCropped) {
        parseBorder(crop, m_cropInsets[0], m_cropInsets[1], m_cropInsets[2], m_cropInsets[3], false, true);
        m_pictureSlot = addDrawSlot();
    } else {
        m_pictureSlot = kMainSlot;
    }
    return nullptr;
}

CError CPicture::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return makeError(std::move(error), kReportedPath, kLineAreaUpdate, fullName(), CString::empty());
    if (m_isCropped) {
        // The slot rectangle is relative to the view, so total's x and y are not added. Insets 4,
        // 2, 6, 2 in a 100 by 50 view give x 4, y 2, width 90, height 46.
        const CAreaRect inner{m_cropInsets[0], m_cropInsets[1], total.width - m_cropInsets[0] - m_cropInsets[2],
                              total.height - m_cropInsets[1] - m_cropInsets[3]};
        setDrawSlotRect(m_pictureSlot, inner);
    }
    // A rectangle that is not a number has no position to align to.
    if (isFinite(total))
        getAlignedImageCoords(0, true, m_alignH, m_alignV, m_pictureSlot, m_imagePosition);
    return nullptr;
}

CError CPicture::handleViewAreaRelayout() {
    double width = 0.0;
    double height = 0.0;
    getImageSize(0, true, width, height);
    // Before start-up the scale reads 0: count it as 1 rather than divide by it.
    double scale = userInterfaceScale();
    // The test also catches a negative, infinite or NaN scale.
    if (!(std::isfinite(scale) && scale > 0.0))
        scale = 1.0;
    // An image 64 pixels wide at scale 2 is reported as 32.
    if (CError error = setAttrDouble(CString("compact-width"), width / scale, true))
        return makeError(std::move(error), kReportedPath, kLineCompactWidth, fullName(), CString::empty());
    if (CError error = setAttrDouble(CString("compact-height"), height / scale, true))
        return makeError(std::move(error), kReportedPath, kLineCompactHeight, fullName(), CString::empty());
    return nullptr;
}

void CPicture::draw() {
    drawSetImage(0, true, m_imagePosition, m_pictureSlot, 1.0, {.repeatX = m_isTilingX, .repeatY = m_isTilingY});
}

} // namespace brm
