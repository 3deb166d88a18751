/*
 * Owns the pixel block of a drawing surface and routes brush strokes through a coverage record
 * kept between calls. Block and dimensions change together through setEmpty and setPixels, neither
 * of which frees or allocates, so callers must release the old block first.
 */
#include "UI/Bitmap/CLinearBitmap.h"

#include "UI/Bitmap/CStrokeCoverage.h"

namespace brm {

// Out of line, where CStrokeCoverage is complete, as the owner of the
// coverage record needs.
CLinearBitmap::CLinearBitmap() = default;

CLinearBitmap::~CLinearBitmap() {
    // A derived class with a block from another heap must free it and call setEmpty in its own
    // destructor, which runs earlier.
    CMemoryPool::free(m_pixels);
    m_pixels = nullptr;
    m_strokeCoverage.reset();
}

bool CLinearBitmap::fitsLimits(uint32_t w, uint32_t h) {
    // 8192 x 8192 takes exactly 256 MiB and passes; 16384 x 16384 needs 1 GiB and fails, although
    // each side is allowed.
    return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * 4 * h <= kMaxBytes;
}

CError CLinearBitmap::resize(uint32_t w, uint32_t h) {
    if (w == m_width && h == m_height)
        return nullptr;
    CMemoryPool::free(m_pixels);
    setEmpty();
    if (w != 0 && h != 0 && fitsLimits(w, h))
        setPixels(static_cast<uint8_t*>(CMemoryPool::alloc(uint64_t(w) * 4 * h)), w, h);
    return nullptr;
}

void CLinearBitmap::setEmpty() {
    m_pixels = nullptr;
    m_width = 0;
    m_height = 0;
    m_stride = 0;
}

void CLinearBitmap::setPixels(uint8_t* pixels, uint32_t w, uint32_t h) {
    m_pixels = pixels;
    m_width = w;
    m_stride = int32_t(w * 4);
    m_height = h;
}

void CLinearBitmap::drawStroke(const CStrokePoint* points, int32_t count, int32_t xOffset, int32_t yOffset,
                               const CBrush& brush, const CPixelRect& clip, const CColor& ramp, int32_t index,
                               double opacity) {
    // The coverage layout depends on bit lengths, so a resize that keeps both reuses it.
    const uint32_t wb = bitLength(m_width);
    const uint32_t hb = bitLength(m_height);
    if (!m_strokeCoverage)
        m_strokeCoverage = std::make_unique<CStrokeCoverage>(wb, hb);
    else if (wb != m_strokeCoverage->widthBits() || hb != m_strokeCoverage->heightBits())
        m_strokeCoverage->setLayout(wb, hb);

    // The coverage rows span this bitmap only: a clip reaching past it would
    // place stamps past the rows.
    const CPixelRect inside = clipToBitmap(clip);
    // Coverage must be complete before painting, and both steps take the same clipped rectangle.
    m_strokeCoverage->addPolyline(points, count, xOffset, yOffset, brush, inside);
    m_strokeCoverage->paint(*this, inside, ramp, index, opacity);
}

} // namespace brm
