#pragma once
// The 32-bit drawing surface of the editor: a plain memory rectangle of
// pixels that the raster operations and brush strokes write byte by byte.
//
// Pixel format: rows run from top to bottom, `width` pixels of four bytes
// each, in the order blue, green, red, fourth byte; rows are never padded, so
// the stride is always width × 4 and pixel (x, y) starts at byte
// y × stride + x × 4. The fourth byte is no alpha channel: only xorRect and
// blendRect change it.
//
// The plain form keeps its pixels in one CMemoryPool block; CLinearBitmapDC
// (the window form) overrides resize. New pixels are never cleared. A bitmap
// is limited to kMaxSide pixels a side and kMaxBytes bytes: a larger request
// leaves the plain form empty.
//
// Every operation clips its rectangles to the bitmap (and to the source),
// so a rectangle partly or wholly outside, or with a negative size, touches
// no memory outside the pixels; a rectangle inside behaves exactly as the
// formulas below say. Opacities that are NaN count as 0 and are limited to
// 0…1 (the colour ramp's opacity too); entry indices are limited to 0…255.
// A colour ramp without tables draws nothing (4-byte layers excepted, which
// carry their own colours).
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"
#include "Platform/Window/NativeWindow.h"

#include <cstdint>
#include <memory>

namespace brm {

class CBrush;
class CColor;
class CImageLayer;
class CStrokeCoverage;

/// A rectangle of bitmap pixels: x, y, width, height.
using CPixelRect = platform::Rect;

/// A point of a polyline, in bitmap pixels.
struct CStrokePoint {
    double x = 0.0;
    double y = 0.0;
};

class CLinearBitmap : public CCheckedObject {
public:
    /// Most pixels a side (the window layer's limit).
    static constexpr uint32_t kMaxSide = 16384;
    /// Most bytes of pixels (256 MiB).
    static constexpr uint64_t kMaxBytes = uint64_t(256) << 20;

    CLinearBitmap();
    /// Frees the pixels and the stroke coverage.
    virtual ~CLinearBitmap();
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;

    /// Bitmaps come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Makes the bitmap w × h. The same size changes nothing (the pixels keep
    /// their content); otherwise the old pixels are freed and new, uncleared
    /// ones taken; a zero side, or a size beyond the limits, leaves it empty.
    /// The plain form never fails (null).
    virtual CError resize(uint32_t w, uint32_t h);

    /// Whether two sizes fit the limits (both sides 1…kMaxSide and at most
    /// kMaxBytes of pixels).
    static bool fitsLimits(uint32_t w, uint32_t h);

    uint8_t* pixels() { return m_pixels; }
    const uint8_t* pixels() const { return m_pixels; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    int32_t stride() const { return m_stride; }
    bool isEmpty() const { return m_pixels == nullptr; }
    /// The coverage rows of strokes; null before the first stroke.
    const CStrokeCoverage* strokeCoverage() const { return m_strokeCoverage.get(); }
    /// The part of `rect` inside the bitmap: x and y within 0…width and
    /// 0…height, width and height 0 or more (0 when nothing overlaps).
    CPixelRect clipToBitmap(const CPixelRect& rect) const;

    // --- Raster operations (CLinearBitmapRaster.cpp) ---------------------------

    /// Makes this a copy of the source: the virtual resize first when the
    /// sizes differ (a failed resize is dropped and nothing is copied).
    void copyFrom(const CLinearBitmap& source);
    /// Copies the rectangle of the source to the same place of this, after
    /// the resize copyFrom makes.
    void copyRect(const CLinearBitmap& source, const CPixelRect& rect);
    /// Paints the rectangle in ramp entry `index`: weight
    /// a = round(255 × opacity × ramp opacity); a = 255 stores the colour,
    /// 0 draws nothing, else d := (d × 256 + c × a − d × a) >> 8.
    void fillRect(const CPixelRect& rect, const CColor& ramp, int32_t index, double opacity);
    /// Draws the run-coded layer with its frame origin at (x, y), inside
    /// `clip`, straight from its runs (transparent runs are passed over). The
    /// weight op = floor(32768 × ramp opacity × opacity) counts as full from
    /// 32640 on, or when `ignoreOpacity` is set; translucent pixels use an
    /// 8-bit weight at full and a 23-bit one at partial weight, opaque ones
    /// store the colour at full and use a 15-bit weight at partial weight.
    void drawImage(const CImageLayer& layer, int32_t x, int32_t y, const CPixelRect& clip, const CColor& ramp,
                   double opacity, bool ignoreOpacity);
    /// XORs every pixel of the rectangle with the masks of the fourth byte,
    /// red, green and blue.
    void xorRect(const CPixelRect& rect, uint8_t m3, uint8_t m2, uint8_t m1, uint8_t m0);
    /// Blends the rectangle of a source of the same size into this, all four
    /// bytes: d := (d × 65536 + (s − d) × w + 32768) >> 16 with
    /// w = round(opacity × 65536). Sources of another size change nothing.
    void blendRect(const CLinearBitmap& source, double opacity, const CPixelRect& rect);

    // --- Strokes (CStrokeCoverage.cpp) -----------------------------------------

    /// Stamps the brush along the polyline (each point offset by xOffset,
    /// yOffset) into the coverage rows, merging stamps by their maximum, and
    /// paints the covered pixels inside `clip` in ramp entry `index`. The
    /// coverage record is made by the first stroke and re-sized when the
    /// bitmap's bit lengths change; every stroke empties it first.
    void drawStroke(const CStrokePoint* points, int32_t count, int32_t xOffset, int32_t yOffset, const CBrush& brush,
                    const CPixelRect& clip, const CColor& ramp, int32_t index, double opacity);

protected:
    /// Leaves the fields of an empty bitmap (the caller freed the pixels).
    void setEmpty();
    /// Takes over a pixel block of w × h pixels.
    void setPixels(uint8_t* pixels, uint32_t w, uint32_t h);

private:
    uint8_t* m_pixels = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_stride = 0;
    std::unique_ptr<CStrokeCoverage> m_strokeCoverage;
};

} // namespace brm
