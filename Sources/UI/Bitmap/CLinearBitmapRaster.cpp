// The raster operations of CLinearBitmap: copies, fills, run-coded image
// layers, XOR and blends. Every channel update is integer arithmetic with a
// weight made once per call; all intermediate values are unsigned 32-bit
// (their true values stay within 0…2^32, so the wrapping products of a
// negative difference come back exact).
#include "UI/Bitmap/CLinearBitmap.h"

#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Raster/CRasterKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brm {

namespace {

/// An opacity as the weights take it: NaN counts as 0, values are limited
/// to 0…1.
double usableOpacity(double opacity) {
    if (!(opacity > 0.0))
        return 0.0;
    return opacity < 1.0 ? opacity : 1.0;
}

/// Ramp entry `index` (limited to 0…255) as blue, green, red.
void rampEntry(const uint8_t* ramps, int32_t index, uint32_t bgr[3]) {
    const uint32_t i = uint32_t(std::clamp(index, 0, 255));
    bgr[0] = ramps[512 + i];
    bgr[1] = ramps[256 + i];
    bgr[2] = ramps[i];
}

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The colour of one layer pixel: a ramp entry for 1 and 2 bytes a pixel (the
// entry 255, or the pixel's first byte), the pixel's own bytes for 4.
template <uint32_t B>
inline void pixelColour(const uint8_t* s, const uint8_t* ramps, uint32_t c[3]) {
    if constexpr (B == 4) {
        c[0] = s[0];
        c[1] = s[1];
        c[2] = s[2];
    } else {
        const uint32_t i = B == 1 ? 255u : s[0];
        c[0] = ramps[512 + i];
        c[1] = ramps[256 + i];
        c[2] = ramps[i];
    }
}

// A run of translucent pixels (B bytes each, the alpha last). The pixel's
// bytes are read into locals before the target is written, so the stores
// (bytes may alias anything) force no reloads.
template <uint32_t B, bool Full>
void drawTranslucentRun(uint8_t* __restrict d, const uint8_t* __restrict s, int64_t count,
                        const uint8_t* __restrict ramps, uint32_t op) {
    for (int64_t i = 0; i < count; ++i, d += 4, s += B) {
        const uint32_t a = s[B - 1];
        uint32_t c[3];
        pixelColour<B>(s, ramps, c);
        const uint32_t c0 = c[0], c1 = c[1], c2 = c[2];
        const uint32_t d0 = d[0], d1 = d[1], d2 = d[2];
        if constexpr (Full) {
            d[0] = uint8_t((d0 * 256 + (c0 - d0) * a) >> 8);
            d[1] = uint8_t((d1 * 256 + (c1 - d1) * a) >> 8);
            d[2] = uint8_t((d2 * 256 + (c2 - d2) * a) >> 8);
        } else {
            const uint32_t w = a * op;
            d[0] = uint8_t(((d0 << 23) + (c0 - d0) * w) >> 23);
            d[1] = uint8_t(((d1 << 23) + (c1 - d1) * w) >> 23);
            d[2] = uint8_t(((d2 << 23) + (c2 - d2) * w) >> 23);
        }
    }
}

// A run of opaque pixels (B − 1 bytes each).
template <uint32_t B, bool Full>
void drawOpaqueRun(uint8_t* __restrict d, const uint8_t* __restrict s, int64_t count, const uint8_t* __restrict ramps,
                   uint32_t op) {
    for (int64_t i = 0; i < count; ++i, d += 4, s += B - 1) {
        uint32_t c[3];
        pixelColour<B>(s, ramps, c);
        const uint32_t c0 = c[0], c1 = c[1], c2 = c[2];
        if constexpr (Full) {
            d[0] = uint8_t(c0);
            d[1] = uint8_t(c1);
            d[2] = uint8_t(c2);
        } else {
            const uint32_t d0 = d[0], d1 = d[1], d2 = d[2];
            d[0] = uint8_t(((d0 << 15) + (c0 - d0) * op) >> 15);
            d[1] = uint8_t(((d1 << 15) + (c1 - d1) * op) >> 15);
            d[2] = uint8_t(((d2 << 15) + (c2 - d2) * op) >> 15);
        }
    }
}

/// True when `r` spans whole rows of a bitmap whose rows lie back to back.
bool wholeRows(const CPixelRect& r, uint32_t width, int32_t stride) {
    return r.x == 0 && uint32_t(r.width) == width && int64_t(stride) == int64_t(width) * 4;
}

using RunDrawer = void (*)(uint8_t*, const uint8_t*, int64_t, const uint8_t*, uint32_t);

template <uint32_t B>
void pickDrawers(bool full, RunDrawer& translucent, RunDrawer& opaque) {
    translucent = full ? drawTranslucentRun<B, true> : drawTranslucentRun<B, false>;
    opaque = full ? drawOpaqueRun<B, true> : drawOpaqueRun<B, false>;
}

/// What drawing the runs of a layer's rows takes: the run-coded block and
/// its size, the bytes of a layer pixel, the layer columns drawn (skip …
/// n − 1) and the bitmap column of layer column 0, and the run drawers
/// picked for the layer and its weight.
struct RowRuns {
    const uint8_t* data;
    uint32_t size;
    uint32_t b;
    int64_t skip;
    int64_t n;
    int64_t left;
    const raster::RasterKernels* kernels;
    const raster::RasterKernels* coverageKernels;
    RunDrawer translucent;
    RunDrawer opaque;
    const uint8_t* ramps;
    uint32_t op;
    uint32_t shade255;
};

/// Draws the runs of one row, read from byte `pos` of the block, into
/// `rowPixels`; a run cut short or of no image kind ends the row.
inline void drawRowRuns(const RowRuns& runs, uint32_t pos, uint8_t* rowPixels) {
    const uint8_t* const data = runs.data;
    const uint32_t size = runs.size;
    const uint32_t b = runs.b;
    const int64_t skip = runs.skip;
    const int64_t n = runs.n;
    const int64_t left = runs.left;
    const raster::RasterKernels* const kernels = runs.kernels;
    const raster::RasterKernels* const coverageKernels = runs.coverageKernels;
    const RunDrawer translucent = runs.translucent;
    const RunDrawer opaque = runs.opaque;
    const uint8_t* const ramps = runs.ramps;
    const uint32_t op = runs.op;
    const uint32_t shade255 = runs.shade255;
    int64_t col = 0;
    while (col < n && pos < size) {
        uint32_t kind = 0, length = 0;
        if (!readRunHeader(data, size, pos, kind, length))
            break;
        const int64_t count = length;
        if (kind == 3)
            break; // no such run in image data: the row ends
        const uint32_t pixelBytes = kind == 0 ? 0 : kind == 1 ? b : b - 1;
        const uint64_t bytes = uint64_t(count) * pixelBytes;
        if (bytes > size - pos)
            break;
        const int64_t from = std::max(col, skip);
        const int64_t to = std::min(col + count, n);
        if (kind != 0 && from < to) {
            uint8_t* d = rowPixels + size_t(left + from) * 4;
            const uint8_t* s = data + pos + size_t(from - col) * pixelBytes;
            if (kernels)
                (kind == 1 ? kernels->drawTranslucent4 : kernels->drawOpaque4)(d, s, to - from);
            else if (coverageKernels && kind == 1)
                coverageKernels->drawCoverage(d, s, to - from, shade255, op);
            else
                (kind == 1 ? translucent : opaque)(d, s, to - from, ramps, op);
        }
        pos += uint32_t(bytes);
        col += count;
    }
}

} // namespace

CPixelRect CLinearBitmap::clipToBitmap(const CPixelRect& rect) const {
    const int64_t x0 = std::clamp<int64_t>(rect.x, 0, m_width);
    const int64_t y0 = std::clamp<int64_t>(rect.y, 0, m_height);
    const int64_t x1 = std::clamp<int64_t>(int64_t(rect.x) + std::max<int64_t>(rect.width, 0), x0, m_width);
    const int64_t y1 = std::clamp<int64_t>(int64_t(rect.y) + std::max<int64_t>(rect.height, 0), y0, m_height);
    return CPixelRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source) {
    if (&source == this)
        return;
    if (source.m_width != m_width || source.m_height != m_height) {
        if (CError error = resize(source.m_width, source.m_height)) {
            error.drop();
            return;
        }
        if (source.m_width != m_width || source.m_height != m_height)
            return; // the target could not take the size
    }
    if (!m_pixels || !source.m_pixels)
        return;
    const size_t rowBytes = size_t(m_width) * 4;
    if (m_stride == source.m_stride) {
        std::memcpy(m_pixels, source.m_pixels, rowBytes * m_height);
        return;
    }
    for (uint32_t y = 0; y < m_height; ++y)
        std::memcpy(m_pixels + size_t(y) * uint32_t(m_stride), source.m_pixels + size_t(y) * uint32_t(source.m_stride),
                    rowBytes);
}

void CLinearBitmap::copyRect(const CLinearBitmap& source, const CPixelRect& rect) {
    if (&source == this)
        return;
    if (source.m_width != m_width || source.m_height != m_height) {
        if (CError error = resize(source.m_width, source.m_height)) {
            error.drop();
            return;
        }
        if (source.m_width != m_width || source.m_height != m_height)
            return;
    }
    const CPixelRect r = clipToBitmap(rect);
    if (r.isEmpty() || !m_pixels || !source.m_pixels)
        return;
    const size_t bytes = size_t(r.width) * 4;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        const size_t at = size_t(y) * uint32_t(m_stride) + size_t(r.x) * 4;
        const size_t from = size_t(y) * uint32_t(source.m_stride) + size_t(r.x) * 4;
        std::memcpy(m_pixels + at, source.m_pixels + from, bytes);
    }
}

void CLinearBitmap::fillRect(const CPixelRect& rect, const CColor& ramp, int32_t index, double opacity) {
    const CPixelRect r = clipToBitmap(rect);
    const uint8_t* ramps = ramp.ramps();
    if (r.isEmpty() || !ramps)
        return;
    const uint32_t a = uint32_t(std::round(255.0 * usableOpacity(opacity) * usableOpacity(ramp.opacity())));
    if (a == 0)
        return;
    uint32_t c[3];
    rampEntry(ramps, index, c);
    // Whole rows go through the row loops of the processor's level (the
    // fourth byte kept); every level gives the formula's bytes.
    // Rows that span the whole bitmap lie back to back: they go as one row.
    const raster::RasterKernels& kernels = raster::rasterKernels();
    const uint32_t colour = c[0] | c[1] << 8 | c[2] << 16;
    const bool whole = wholeRows(r, m_width, m_stride);
    const int64_t pixels = whole ? int64_t(r.width) * r.height : r.width;
    for (int32_t y = r.y; y < r.y + (whole ? 1 : r.height); ++y) {
        uint8_t* d = m_pixels + size_t(y) * uint32_t(m_stride) + size_t(r.x) * 4;
        if (a == 255)
            kernels.fillOpaque(d, pixels, colour);
        else
            kernels.fillTranslucent(d, pixels, colour, a);
    }
}

void CLinearBitmap::drawImage(const CImageLayer& layer, int32_t x, int32_t y, const CPixelRect& clipRect,
                              const CColor& ramp, double opacity, bool ignoreOpacity) {
    const CPixelRect clip = clipToBitmap(clipRect);
    const uint8_t* data = layer.pixels();
    const uint32_t size = layer.pixelBytes();
    const uint32_t b = layer.bytesPerPixel();
    if (clip.isEmpty() || !data || size < 2 || (b != 1 && b != 2 && b != 4))
        return;
    const uint8_t* ramps = ramp.ramps();
    if (b != 4 && !ramps)
        return;
    const int64_t W = layer.boxWidth();
    // Rows the block's row table holds (the loader makes them the box height).
    const int64_t tableRows = std::min<int64_t>(uint32_t(data[0]) | uint32_t(data[1]) << 8, (int64_t(size) - 2) / 4);
    const int64_t H = std::min<int64_t>(layer.boxHeight(), tableRows);

    // Placement and clipping: layer columns skip … n − 1 and rows first …
    // last − 1 are drawn.
    const int64_t left = int64_t(x) + layer.left();
    const int64_t top = int64_t(y) + layer.top();
    const int64_t skip = left < clip.x ? clip.x - left : 0;
    if (skip >= W)
        return;
    const int64_t over = left + W - (int64_t(clip.x) + clip.width);
    const int64_t n = over >= 1 ? W - over : W;
    if (n < 1)
        return;
    const int64_t first = top < clip.y ? clip.y - top : 0;
    if (first >= H)
        return;
    const int64_t overY = top + H - (int64_t(clip.y) + clip.height);
    const int64_t last = overY >= 1 ? H - overY : H;
    if (last < 1 || first >= last)
        return;

    const uint32_t op = uint32_t(std::floor(32768.0 * usableOpacity(ramp.opacity()) * usableOpacity(opacity)));
    const bool full = op > 32768 || ignoreOpacity || op >= 32640;
    if (!full && op == 0)
        return;
    RunDrawer translucent = nullptr;
    RunDrawer opaque = nullptr;
    if (b == 1)
        pickDrawers<1>(full, translucent, opaque);
    else if (b == 2)
        pickDrawers<2>(full, translucent, opaque);
    else
        pickDrawers<4>(full, translucent, opaque);
    // Four-byte runs at full weight (the common case of drawn graphics) go
    // straight to the row loops of the processor's level, looked up once;
    // so do the translucent runs of one-byte layers at partial weight (the
    // overlays: lights and shadows), all in shade 255 of the colour.
    const raster::RasterKernels* kernels = b == 4 && full ? &raster::rasterKernels() : nullptr;
    const raster::RasterKernels* coverageKernels = b == 1 && !full ? &raster::rasterKernels() : nullptr;
    uint32_t shade255 = 0;
    if (coverageKernels)
        shade255 = uint32_t(ramps[512 + 255]) | uint32_t(ramps[256 + 255]) << 8 | uint32_t(ramps[255]) << 16;

    const RowRuns runs{.data = data,
                       .size = size,
                       .b = b,
                       .skip = skip,
                       .n = n,
                       .left = left,
                       .kernels = kernels,
                       .coverageKernels = coverageKernels,
                       .translucent = translucent,
                       .opaque = opaque,
                       .ramps = ramps,
                       .op = op,
                       .shade255 = shade255};
    for (int64_t r = first; r < last; ++r) {
        uint32_t pos = readU32(data + 2 + 4 * r);
        if (pos == 0)
            continue;
        uint8_t* rowPixels = m_pixels + size_t(top + r) * uint32_t(m_stride);
        drawRowRuns(runs, pos, rowPixels);
    }
}

void CLinearBitmap::xorRect(const CPixelRect& rect, uint8_t m3, uint8_t m2, uint8_t m1, uint8_t m0) {
    const CPixelRect r = clipToBitmap(rect);
    if (r.isEmpty())
        return;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        uint8_t* d = m_pixels + size_t(y) * uint32_t(m_stride) + size_t(r.x) * 4;
        for (int32_t i = 0; i < r.width; ++i, d += 4) {
            d[0] ^= m0;
            d[1] ^= m1;
            d[2] ^= m2;
            d[3] ^= m3;
        }
    }
}

void CLinearBitmap::blendRect(const CLinearBitmap& source, double opacity, const CPixelRect& rect) {
    if (source.m_width != m_width || source.m_height != m_height)
        return;
    const CPixelRect r = clipToBitmap(rect);
    if (r.isEmpty() || !source.m_pixels)
        return;
    const uint32_t w = uint32_t(std::round(usableOpacity(opacity) * 65536.0));
    const raster::RasterKernels& kernels = raster::rasterKernels();
    // Rows that span both bitmaps lie back to back: they go as one row.
    const bool whole = wholeRows(r, m_width, m_stride) && source.m_stride == m_stride;
    const size_t bytes = size_t(r.width) * 4 * (whole ? size_t(r.height) : 1);
    for (int32_t y = r.y; y < r.y + (whole ? 1 : r.height); ++y) {
        uint8_t* d = m_pixels + size_t(y) * uint32_t(m_stride) + size_t(r.x) * 4;
        const uint8_t* s = source.m_pixels + size_t(y) * uint32_t(source.m_stride) + size_t(r.x) * 4;
        if (w >= 65535) {
            // Weights 65535 and 65536 give the source's byte (the difference
            // times 65535 plus the half stays within one step of it).
            std::memcpy(d, s, bytes);
            continue;
        }
        kernels.blend(d, s, int64_t(bytes), w);
    }
}

} // namespace brm
