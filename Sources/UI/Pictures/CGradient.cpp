/*
 * Generates a white strip whose alpha rises and falls vertically, and lets the picture base class
 * show it. init builds an image set holding one layer and makes it the view's set; area updates
 * then re-encode that layer when the height has changed enough. The set is owned here while the
 * view only points at it, so the view is detached before the set is replaced or deleted.
 */
#include "UI/Pictures/CGradient.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CGradient";
constexpr int32_t kLineInit = 40;
constexpr int32_t kLineAreaUpdate = 70;

} // namespace

CGradient::CGradient() = default;

CGradient::~CGradient() {
    // The view must not read the set while the rest of it is torn down.
    if (imageSet() == m_set.get())
        setImageSet(nullptr);
    m_layer = nullptr;
    m_set.reset();
}

CObject* CGradient::create(CObjectClassRecord* record) { return createObjectOf<CGradient>(record); }

bool CGradient::provideCreator() {
    return CFactoryTable::provide("ui:overlay-gradient", &CGradient::create, &CView::registerEvents);
}

CError CGradient::attrImageSet(CAttrValue*) { return nullptr; }

CError CGradient::init() {
    if (CError error = CPicture::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // Height 0 matches the new, still empty layer, so the first area update of 2 rows or more
    // builds the strip.
    m_height = 0;
    auto* layer = new CImageLayer();
    auto* image = new CImage();
    image->addLayer(layer);
    auto* set = new CImageSet();
    set->setImage(0, image);
    // Must come before the reset below, which deletes the old set.
    if (imageSet() == m_set.get())
        setImageSet(nullptr);
    m_set.reset(set);
    m_layer = layer;
    setImageSet(m_set.get());
    invalidate();
    return nullptr;
}

int32_t CGradient::stripRows(double height) {
    if (!std::isfinite(height))
        return 0;
    // Negative heights are kept (they give the empty strip) but bounded, so
    // the conversion is always defined.
    return int32_t(std::clamp(std::round(height), -double(kMaxRows), double(kMaxRows)));
}

void CGradient::stripAlphas(int32_t rows, uint8_t* out) {
    if (rows < 1)
        return;
    // Four rows give half 2 and step 0x7FFFFFFF, hence alphas 0, 127, 255, 127. The sum cannot
    // wrap, since half × step fits 32 bits and the falling part has no more rows than the rising
    // one.
    const uint32_t half = uint32_t(rows + 1) / 2;
    const uint32_t step = half == 0 ? 0 : 0xFFFFFFFFu / half;
    uint32_t accumulator = 0;
    for (int32_t row = 0; row < rows; ++row) {
        out[row] = uint8_t(accumulator >> 24);
        if (uint32_t(row) < half)
            accumulator += step;
        else
            accumulator -= step;
    }
}

void CGradient::buildStrip(int32_t rows) {
    uint8_t alphas[kMaxRows];
    stripAlphas(rows, alphas);
    // Every byte starts at 255, which makes the strip white; only the fourth byte of each pixel is
    // then replaced.
    std::vector<uint8_t> pixels(size_t(rows) * kStripWidth * 4, 255);
    for (int32_t row = 0; row < rows; ++row) {
        uint8_t* line = pixels.data() + size_t(row) * kStripWidth * 4;
        for (int32_t x = 0; x < kStripWidth; ++x)
            line[x * 4 + 3] = alphas[row];
    }
    m_layer->encodePixels(1.0, 0, pixels.data(), kStripWidth, rows, 32, 0, 0, 0, 0, 0.0, 2, false);
}

CError CGradient::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CPicture::handleViewAreaUpdate(total, clip))
        return makeError(std::move(error), kReportedPath, kLineAreaUpdate, fullName(), CString::empty());
    if (m_layer == nullptr)
        return nullptr;
    const int32_t rows = stripRows(total.height);
    // Compares with the last built height, not the last seen one, so slow changes add up: after
    // 100, a height of 101 is skipped but 102 rebuilds.
    if (std::abs(rows - m_height) < 2)
        return nullptr;
    if (rows >= 1)
        buildStrip(rows);
    else
        m_layer->clear(); // the empty strip
    m_height = rows;
    return nullptr;
}

} // namespace brm
