/*
 * Draws a small coverage image, enlarged and tinted, as a light shared by panels across the
 * window. An area update unpacks the run-coded layer into m_grid, measures the light and moves the
 * image position; draw then interpolates rows of that grid and blends them into the render target.
 * magnifiedLayer is the common gate: measuring, unpacking and drawing all ask it, so size and
 * drawing agree on whether the image is enlarged. The grid remembers which block it came from,
 * which lets draw reuse it without unpacking again.
 */
#include "UI/Pictures/CGlobalTexture.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Raster/CRasterKernels.h"
#include "Raster/CRasterMagnify.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CGlobalTexture";
constexpr int32_t kLineInit = 30;
constexpr int32_t kLineAreaUpdate = 45;

int32_t saturated(int64_t value) {
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Keeps NaN and infinity out of the stored position fractions, where they would make each later
// shift fail.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

/// An opacity limited to 0…1, 0 for NaN.
double usableOpacity(double opacity) {
    // The negated test also catches NaN, for which each comparison is false.
    if (!(opacity > 0.0))
        return 0.0;
    return opacity < 1.0 ? opacity : 1.0;
}

// Assembles the value byte by byte, lowest first, so neither the alignment of the address nor the
// byte order of the machine matters.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/// Largest unpacked light, in pixels: a larger layer is drawn plainly.
constexpr int64_t kMaxGridPixels = int64_t(1) << 22;

/// Coverage pixels at full weight: d := floor((d × 256 + (c − d) × a) / 256),
/// the formula of a layer's translucent pixels drawn at full weight.
void drawCoverageFull(uint8_t* d, const uint8_t* a, int64_t pixels, uint32_t colour) {
    const uint32_t c[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
    for (int64_t i = 0; i < pixels; ++i, d += 4)
        for (int k = 0; k < 3; ++k) {
            // The difference may wrap when the colour is darker than the pixel, but the unsigned
            // sum wraps back into range. With v 200, colour 100 and coverage 128 it is 51200 -
            // 12800 = 38400, and the shift gives 150. Coverage 255 does not quite reach the
            // colour: 0 towards 255 ends at 254. The fourth byte of the pixel is left alone.
            const uint32_t v = d[k];
            d[k] = uint8_t((v * 256 + (c[k] - v) * a[i]) >> 8);
        }
}

} // namespace

CGlobalTexture::CGlobalTexture() = default;

CObject* CGlobalTexture::create(CObjectClassRecord* record) { return createObjectOf<CGlobalTexture>(record); }

bool CGlobalTexture::provideCreator() {
    return CFactoryTable::provide("ui:overlay-global-light", &CGlobalTexture::create, &CView::registerEvents);
}

CError CGlobalTexture::init() {
    if (CError error = CPicture::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_posX = finiteOrZero(attributes().getDouble(CString("pos-x")));
    m_posY = finiteOrZero(attributes().getDouble(CString("pos-y")));
    return nullptr;
}

bool CGlobalTexture::shiftTowardsLight(CViewPixelPoint& position, const CAreaRect& view, double rootWidth,
                                       double rootHeight, double posX, double posY, double imageWidth,
                                       double imageHeight) {
    // With a root 1000 wide, posX 0.5, an image 320 wide and the view at x 200, the target is 500
    // - 160 + 50 = 390. An aligned position of 210 lies 10 inside the view, and that offset is
    // kept: 210 - 200 + 390 = 400.
    const double targetX = rootWidth * posX - imageWidth * 0.5 + view.x * 0.25;
    const double targetY = rootHeight * posY - imageHeight * 0.5 + view.y * 0.25;
    // Both axes are checked before either is written, so a failure never leaves the position half
    // moved.
    if (!std::isfinite(targetX) || !std::isfinite(targetY) || !std::isfinite(view.x) || !std::isfinite(view.y))
        return false;
    position.x = saturated(int64_t(position.x) - roundPixel(view.x) + roundPixel(targetX));
    position.y = saturated(int64_t(position.y) - roundPixel(view.y) + roundPixel(targetY));
    return true;
}

CError CGlobalTexture::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    // The base update has to run first because it aligns the image anew; the shift below is added
    // to that position and would otherwise build up from one update to the next.
    if (CError error = CPicture::handleViewAreaUpdate(total, clip))
        return makeError(std::move(error), kReportedPath, kLineAreaUpdate, fullName(), CString::empty());
    // The root view of the tree; a root view is its own.
    const CViewBasePlacement* root = rootView() != nullptr ? rootView() : this;
    // Without a root area the size stays 0, and the light is then centred on a quarter of the
    // view's offset.
    double rootWidth = 0.0;
    double rootHeight = 0.0;
    if (const CViewArea* rootArea = root->area()) {
        rootWidth = rootArea->totalRect().width;
        rootHeight = rootArea->totalRect().height;
    }
    // The grid is unpacked here, with the layout, so that drawing finds it
    // ready and allocates nothing.
    if (const CImageLayer* layer = magnifiedLayer())
        unpack(*layer, true);
    double imageWidth = 0.0;
    double imageHeight = 0.0;
    lightSize(imageWidth, imageHeight);
    CViewPixelPoint position = imagePosition();
    if (shiftTowardsLight(position, total, rootWidth, rootHeight, m_posX, m_posY, imageWidth, imageHeight))
        setImagePosition(position);
    return nullptr;
}

const CImageLayer* CGlobalTexture::magnifiedLayer() const {
    const CImage* image = findSetImage(0, true);
    if (image == nullptr || image->layerCount() != 1)
        return nullptr;
    const CImageLayer* layer = image->layer(0);
    // The product is taken in 64 bits so that a large box cannot wrap past the limit. A box of
    // 2048 by 2048 is exactly at the limit and still accepted.
    if (layer == nullptr || layer->bytesPerPixel() != 1 ||
        int64_t(layer->boxWidth()) * int64_t(layer->boxHeight()) > kMaxGridPixels)
        return nullptr;
    return layer;
}

void CGlobalTexture::lightSize(double& width, double& height) {
    getImageSize(0, true, width, height);
    // A layer in a set size of 64 by 64 counts as 1024 by 1024 here, matching what draw covers.
    if (magnifiedLayer() != nullptr) {
        width *= kMagnification;
        height *= kMagnification;
    }
}

void CGlobalTexture::unpack(const CImageLayer& layer, bool always) {
    const uint8_t* data = layer.pixels();
    const uint32_t size = layer.pixelBytes();
    const int32_t width = int32_t(layer.boxWidth());
    const int32_t height = int32_t(layer.boxHeight());
    // Compares the address, byte count and box, not the contents. Bytes rewritten in place are
    // therefore picked up only by a call with always set, as the area update makes.
    if (!always && data == m_gridSource && size == m_gridSourceBytes && width == m_gridWidth && height == m_gridHeight)
        return;
    m_gridSource = data;
    m_gridSourceBytes = size;
    m_gridWidth = width;
    m_gridHeight = height;
    // Starts from zero coverage, so rows without runs, and the rest of a row that ends early, stay
    // transparent.
    m_grid.assign(size_t(width) * size_t(height), 0);
    if (data == nullptr || size < 2 || m_grid.empty())
        return;
    // The block opens with a 16-bit row count followed by one 32-bit offset per row. The count is
    // limited to the entries that fit: a block of 30 bytes has room for (30 - 2) / 4 = 7.
    const int64_t tableRows = std::min<int64_t>(uint32_t(data[0]) | uint32_t(data[1]) << 8, (int64_t(size) - 2) / 4);
    const int64_t rows = std::min<int64_t>(height, tableRows);
    for (int64_t r = 0; r < rows; ++r) {
        // The offset counts from the start of the block, and 0 marks a row without runs.
        uint32_t pos = readU32(data + 2 + 4 * r);
        if (pos == 0)
            continue;
        uint8_t* row = m_grid.data() + size_t(r) * size_t(width);
        int64_t col = 0;
        while (col < width && pos < size) {
            uint32_t kind = 0, length = 0;
            if (!readRunHeader(data, size, pos, kind, length))
                break;
            const int64_t count = length;
            // One coverage byte a partly covered pixel; none for an opaque one.
            const uint64_t bytes = kind == 1 ? uint64_t(count) : 0;
            // Comparing with the bytes that remain, instead of adding to pos, avoids an overflow
            // on a long run.
            if (kind == 3 || bytes > size - pos)
                break;
            // A run past the right edge is cut when written but skipped in full. With width 10,
            // col 8 and a count of 5, two pixels are stored and col becomes 13, which ends the
            // row.
            const int64_t n = std::min<int64_t>(count, width - col);
            if (kind == 1)
                std::memcpy(row + col, data + pos, size_t(n));
            else if (kind == 2)
                std::memset(row + col, 255, size_t(n));
            pos += uint32_t(bytes);
            col += count;
        }
    }
}

void CGlobalTexture::draw() {
    const CImageLayer* layer = magnifiedLayer();
    if (layer == nullptr) {
        CPicture::draw();
        return;
    }
    CLinearBitmap* target = renderTarget();
    CViewPixelRect part;
    if (target == nullptr || target->pixels() == nullptr || !drawSlotPart(m_pictureSlot, part))
        return;
    CViewColorTable* table = colorRecord();
    if (table == nullptr)
        return;
    // The colour table is brought up to the current time before a colour is read from it.
    CViewColorSlot::resolveColor(table, uiTime());
    const CColor* color =
        drawsDisabled() ? table->disabledColor : CViewColorSlot::getColor(table, int32_t(layer->colorSlot()));
    if (color == nullptr || color->ramps() == nullptr)
        return;
    // The weight as every layer takes it: the colour's opacity times the
    // view's draw opacity, in 1/32768; from 32640 on, full weight.
    const double drawOpacity = drawOpacityProduct();
    // An infinite opacity would be limited to 1 and draw at full strength, so it is refused here.
    if (!std::isfinite(drawOpacity))
        return;
    // Opacities of 0.5 and 0.5 give 8192; two opacities of 1 give 32768, which takes the
    // full-weight path.
    const uint32_t op = uint32_t(std::floor(32768.0 * usableOpacity(color->opacity()) * usableOpacity(drawOpacity)));
    if (op == 0)
        return;
    const bool full = op >= 32640;
    unpack(*layer, false);
    if (m_grid.empty())
        return;
    const uint8_t* ramps = color->ramps();
    // Takes entry 255 of each of three 256-byte tables. The one at 512 goes into the lowest byte,
    // which drawCoverageFull blends into byte 0 of a pixel.
    const uint32_t colour = uint32_t(ramps[512 + 255]) | uint32_t(ramps[256 + 255]) << 8 | uint32_t(ramps[255]) << 16;

    // The grid's magnified top-left corner in the sector's pixels.
    const int64_t m = kMagnification;
    // The layer's offset is in stored pixels and must be scaled as well: position 400, tile origin
    // 256 and left 2 give 144 + 32 = 176.
    const int64_t gridX = int64_t(imagePosition().x) - tileOrigin().x + int64_t(layer->left()) * m;
    const int64_t gridY = int64_t(imagePosition().y) - tileOrigin().y + int64_t(layer->top()) * m;
    // The part inside the bitmap and inside the light's reach (a magnified
    // pixel half a grid pixel outside the grid still takes some of it).
    const int64_t x0 = std::max<int64_t>({part.x, 0, gridX - m});
    // A grid 64 wide at gridX 176 may touch x from 160 up to, but not including, 176 + 65 × 16 =
    // 1216.
    const int64_t x1 = std::min<int64_t>(
        {int64_t(part.x) + part.width, int64_t(target->width()), gridX + (int64_t(m_gridWidth) + 1) * m});
    const int64_t y0 = std::max<int64_t>({part.y, 0, gridY - m});
    const int64_t y1 = std::min<int64_t>(
        {int64_t(part.y) + part.height, int64_t(target->height()), gridY + (int64_t(m_gridHeight) + 1) * m});
    if (x0 >= x1 || y0 >= y1)
        return;
    const raster::RasterKernels& kernels = raster::rasterKernels();
    uint8_t coverage[kRowChunk];
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* row = target->pixels() + size_t(y) * uint32_t(target->stride());
        // Work is split to fit the stack buffer; a span of 600 pixels takes steps of 256, 256 and
        // 88.
        for (int64_t x = x0; x < x1; x += kRowChunk) {
            const int32_t n = int32_t(std::min<int64_t>(kRowChunk, x1 - x));
            // The coordinates are relative to the grid and can be as low as -16 at its left and
            // top margin.
            raster::magnifyRow(m_grid.data(), m_gridWidth, m_gridHeight, kMagnifyShift, x - gridX, y - gridY, n,
                               coverage);
            if (full)
                drawCoverageFull(row + size_t(x) * 4, coverage, n, colour);
            else
                kernels.drawCoverage(row + size_t(x) * 4, coverage, n, colour, op);
        }
    }
}

} // namespace brm
