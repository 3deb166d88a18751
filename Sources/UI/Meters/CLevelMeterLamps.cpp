// CLevelMeter: lamp layout, lamp cells, zone colours, lamp strips and the
// extents written into the linked rulers.
#include "UI/Meters/CLevelMeter.h"

#include "UI/Meters/CLevelMeterSites.h"

#include "Core/Application/Application.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CPalette.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Graphs/CRuler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace brm {

namespace {

using namespace level_meter_sites;

// 2^-52 is the gap between 1.0 and the next double, so for positions between 0 and 1 near()
// accepts rounding noise and little else.
constexpr double kEpsilon = 0x1p-52;

bool near(double a, double b) { return std::fabs(a - b) <= kEpsilon; }

/// Nearest integer, halves away from zero, clamped to the 32-bit range
/// (not finite: 0).
int64_t roundWide(double v) {
    if (!std::isfinite(v))
        return 0;
    v = std::round(v);
    // The limits are tested on the double, before the cast, because converting a double outside
    // the range of int64_t is undefined.
    if (v > 2147483647.0)
        return 2147483647;
    if (v < -2147483648.0)
        return -2147483648LL;
    return int64_t(v);
}

int32_t clampPixel(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32767, 32767)); }

// The result is finite and above zero whatever the setting holds, so updateRulers can divide by
// it.
double uiScaleFactor() {
    const double u = userInterfaceScale();
    return std::isfinite(u) && u > 0.0 ? u : 1.0;
}

void dropError(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

} // namespace

// --- Lamp layout -----------------------------------------------------------------------------

CError CLevelMeter::updateLamps() {
    takeScale(m_minMax.getOrNull());
    if (!m_isMinimal && sourceCount() == 0)
        return nullptr;

    // s is the size of one lamp along the meter, in pixels. A flat meter keeps 1, so each pixel
    // line counts as a lamp.
    int64_t s = 1;
    if (!m_isFlat) {
        const double size = attributes().getDouble(CString("lamp-size")) * uiScaleFactor();
        // Written as a negated comparison so that NaN is rejected too. 0.5 is the smallest size
        // that still rounds to one pixel.
        if (!(size >= 0.5))
            return makeError(nullptr, kReportedPath, kLineUpdateLamps, fullName(), CString(kMessageBadLampHeight));
        // An oversized lamp becomes kMaxSide + 1, which the side check below turns into "keep the
        // previous layout" instead of an error.
        s = size >= double(kMaxSide) + 1.0 ? kMaxSide + 1 : roundWide(size);
        if (s < 1)
            return makeError(nullptr, kReportedPath, kLineUpdateLamps, fullName(), CString(kMessageBadLampHeight));
    }
    const double length = lengthAlong();
    const double breadth = breadthAcross();
    // A layout whose sides pass the raster's limit builds nothing and keeps
    // the previous one.
    if (s > kMaxSide || length > double(kMaxSide) || breadth > double(kMaxSide) || length < 0.0 || breadth < 0.0)
        return nullptr;

    const int32_t w = computeColumns(breadth);
    if (CError error = buildLampImage(w, int32_t(s), 0))
        return trail(std::move(error), kLineUpdateLampsImage);

    // Reset for each layout, since setRulerExtent writes it only when the last lamp is cut off
    // noticeably.
    m_trailingLampPart = 0;
    // c and k get values only on a zero-based meter: c is the leading pixel of the centre lamp, k
    // the number of lamps on each side of it. setRulerExtent needs both, so countLamps runs first.
    int64_t c = 0;
    int64_t k = 0;
    countLamps(length, s, c, k);
    if (!m_isUpdateRulerScale)
        return nullptr;

    CRuler* ruler = m_rulerScale.getOrNull();
    if (ruler == nullptr)
        return nullptr;
    setRulerExtent(*ruler, length, s, c, k);
    return nullptr;
}

void CLevelMeter::countLamps(double length, int64_t s, int64_t& c, int64_t& k) {
    const int64_t lengthRounded = roundWide(length);
    if (!isZerobase()) {
        // A lamp that only partly fits still counts: length 100 with lamps of 8 gives 12.5, hence
        // 13 lamps.
        m_lampCount = int32_t(std::max<int64_t>(1, int64_t(std::ceil(length / double(s)))));
    } else {
        // Half the length, less half a lamp. For length 100 and s = 8 this is 50 - 4 = 46, and r,
        // the room after the centre lamp, is also 46.
        c = roundWide(double(roundWide(5.0 * length)) * 0.1) - s / 2;
        const int64_t r = lengthRounded - s - c;
        k = std::min(c, r) / s;
        // One more lamp per side is added when at least about two thirds of it would show at both
        // ends. In the example k is 5 with 6 pixels left on each side, and 6 >= 8 - 2, so k
        // becomes 6 and the meter has 13 lamps.
        if (r - k * s >= s - s / 3 && c - k * s >= s - s / 3)
            ++k;
        if (k < 0)
            k = 0;
        // The count is odd, so one lamp sits in the centre with k on either side.
        m_lampCount = int32_t(2 * k + 1);
    }
}

void CLevelMeter::setRulerExtent(CRuler& ruler, double length, int64_t s, int64_t c, int64_t k) {
    const double lastPixel = length - 1.0;
    double start = 0.0;
    double end = 0.0;
    if (!isZerobase()) {
        // The number of pixels by which the last lamp runs past the end: 13 lamps of 8 on a length
        // of 100 give 4.
        const int64_t excess = s * int64_t(m_lampCount) - int64_t(std::floor(length));
        double l = length - 1.0;
        // When more than a third of the last lamp is cut off, the ruler stops at the last whole
        // lamp. With an excess of 4, l is 12 * 8 - 1 = 95 and the 4 visible pixels go to
        // m_trailingLampPart. At length 102 the excess is 2, so the ruler keeps the full length.
        if (excess > s / 3) {
            l = double((int64_t(m_lampCount) - 1) * s - 1);
            m_trailingLampPart = int32_t(s - excess);
        }
        if (!m_isFromTopLeft) {
            start = lastPixel - l;
            end = lastPixel;
        } else if (m_isVertical) {
            start = 0.0;
            end = l;
        } else {
            // Start and end are swapped here, so the ruler's scale runs backwards along the
            // pixels.
            start = l;
            end = 0.0;
        }
    } else {
        // f and l are the first and last pixel covered by the 2k + 1 lamps, cut to the meter. For
        // length 100 and s = 10, c is 45 and k is 4, so the lamps cover pixels 5 to 94.
        const double f = double(std::max<int64_t>(0, c - k * s));
        const double l = std::min(lastPixel, double(c - 1 + s * (k + 1)));
        if (!m_isFromTopLeft || m_isVertical) {
            start = lastPixel - l;
            end = lastPixel - f;
        } else {
            start = lastPixel - f;
            end = lastPixel - l;
        }
    }
    ruler.scale().start = start;
    ruler.scale().end = end;
    ruler.setFixedExtent();
}

int32_t CLevelMeter::computeColumns(double breadth) {
    const int32_t m = m_isMinimal ? 1 : sourceCount();
    // Two or more columns round down, so that together they never exceed the breadth; a single
    // column takes the nearest whole width.
    auto baseWidth = [m](double b) { return m >= 2 ? int32_t(std::floor(b / m)) : int32_t(roundWide(b)); };
    int32_t w = baseWidth(breadth);
    // The margin makes room for one more column width, half of it on each side; lampPosition moves
    // the columns back by half a cell. Breadth 100 with 4 columns goes from 25 to 125 / 4, so w is
    // 31.
    if (m_isHalfLampMargin) {
        breadth += w;
        w = baseWidth(breadth);
    }
    m_columnCount = m;
    m_extraPixelFlags.setCount(m);
    if (m < 2) {
        if (m == 1)
            m_extraPixelFlags[0] = 0;
        return w;
    }
    // Rounding down leaves pixels over, and these flags spread them among the columns. For breadth
    // 103 and 4 columns w is 25 and the step 25.75; the rounded edges 0, 26, 52, 77, 103 give
    // flags 1, 1, 0, 1, and the widths add up to 103 again.
    const double step = std::floor(breadth) / double(m);
    double a = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        m_extraPixelFlags[i] = roundWide(a + step) - roundWide(a) != w ? 1 : 0;
        a += step;
    }
    return w;
}

// --- Lamp cells ------------------------------------------------------------------------------

CError CLevelMeter::buildLampImage(int32_t columnWidth, int32_t lampSize, int32_t variant) {
    const int32_t w = m_isVertical ? columnWidth : lampSize;
    const int32_t h = m_isVertical ? lampSize : columnWidth;
    // Only variant 0 is compared with the stored size, because variant 1 is built solely by the
    // recursive call below. An unchanged size leaves the cells and strips as they are.
    if (variant == 0 && w == m_cellWidth && h == m_cellHeight)
        return nullptr;
    CImageLayer* cell = m_lampCellImages[variant & 1].get();
    if (cell == nullptr)
        return nullptr;

    if (w >= 1 && h >= 1) {
        // The whole cell starts as opaque mid grey. The loop below leaves the two outer lines
        // across the column and one line along the meter untouched, and these form the lamp's
        // border and the gap to its neighbour.
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = pixels[i + 1] = pixels[i + 2] = 160;
            pixels[i + 3] = 255;
        }
        const int32_t along = m_isVertical ? h : w;
        const int32_t across = m_isVertical ? w : h;
        const int32_t lines = std::max(1, along - 1);
        // Moves the untouched line from the last to the first position, so the gap changes sides
        // with the direction of the meter.
        int32_t firstLine = 0;
        if (along > 2 && !isZerobase() && (m_isVertical ? isInverted() : !isInverted()))
            firstLine = 1;
        // acc is a 32-bit fraction whose top six bits darken the grey from 255 down to 192. For 12
        // lines n is 10: k = 0 gives 255, k = 5 gives 224 and k = 10 gives 192. Since n * d cannot
        // pass 0xFFFFFFFF, the sum does not wrap. On long lamps the lines after step n brighten
        // again.
        const uint32_t n = along <= 2 ? 2u : uint32_t(std::ceil(0.99 * double(along - 2)));
        const uint32_t d = 0xFFFFFFFFu / n;
        uint32_t acc = 0;
        for (int32_t k = 0; k < lines && firstLine + k < along; ++k) {
            const uint8_t grey = uint8_t(255 - (acc >> 26));
            const int32_t line = firstLine + k;
            for (int32_t j = 1; j <= across - 2; ++j) {
                const size_t x = size_t(m_isVertical ? j : line);
                const size_t y = size_t(m_isVertical ? line : j);
                uint8_t* p = &pixels[(y * size_t(w) + x) * 4];
                p[0] = p[1] = p[2] = grey;
                p[3] = 255;
            }
            if (uint32_t(k) < n)
                acc += d;
            else
                acc -= d;
        }
        cell->encodePixels(1.0, 0, pixels.data(), w, h, 32, 0, 0, 0, 0, double(w), 2, false);
    } else {
        cell->clear();
    }
    // The counter is part of the strip inputs, so a redrawn or cleared cell makes renderLampStrips
    // draw the strips again even when places and colours are unchanged.
    ++m_cellBuild;

    // Ends the recursion: the wide cell neither records its size nor draws strips.
    if (variant != 0)
        return nullptr;
    // The size has to be stored before renderLampStrips, because that method and lampPosition read
    // it.
    m_cellWidth = w;
    m_cellHeight = h;
    // The second cell is one pixel wider across, matching the columns flagged in computeColumns.
    // Both cells must exist before the strips are drawn from them.
    if (CError error = buildLampImage(columnWidth + 1, lampSize, 1))
        return trail(std::move(error), kLineBuildLampImageWide);
    if (CError error = renderLampStrips())
        return trail(std::move(error), kLineBuildLampImageStrips);
    invalidate();
    return nullptr;
}

// --- Lamp positions ----------------------------------------------------------------------------

CViewPixelPoint CLevelMeter::lampPosition(int32_t column, int32_t lamp, bool inWindow) {
    const int64_t pitchAcross = m_isVertical ? m_cellWidth : m_cellHeight;
    const int64_t p = m_isVertical ? m_cellHeight : m_cellWidth;
    // A column starts after the base widths and extra pixels of those before it. With w = 25 and
    // flags 1, 1, 0, 1, column 3 starts at 75 + 2 = 77.
    int64_t across = int64_t(column) * pitchAcross;
    for (int32_t i = 0; i < column && i < m_extraPixelFlags.count(); ++i)
        across += m_extraPixelFlags[i];
    const int64_t lengthRounded = roundWide(lengthAlong());
    // Without m_isFromTopLeft, lamps are counted from the far end. For length 100 and lamps of 8,
    // lamp 0 starts at 92 and lamp 12 at -4, so the partial lamp hangs over the near end.
    auto alongOf = [&](int64_t i) { return m_isFromTopLeft ? i * p : lengthRounded - (i + 1) * p; };
    int64_t along = 0;
    // The lamp number -999 means no lamp: the position along the meter stays at its start, which
    // gives the origin of the column.
    if (lamp != -999) {
        along = alongOf(lamp);
        const double z = m_zeroPosition;
        // Shifts all lamps so that lamp j, the one holding the zero position, is centred on the
        // zero pixel. With 13 lamps of 8, length 100 and z = 0.5, j is 6 and the zero pixel 50, so
        // lamp 6 starts at 46, as countLamps assumed. At either end of the scale no shift is made.
        if (isZerobase() && m_isScaleValid && z > kEpsilon && z < 1.0 - kEpsilon) {
            const int64_t j = int64_t(std::floor(double(m_lampCount) * z));
            const int64_t zeroPixel = roundWide(double(roundWide(10.0 * (1.0 - z) * lengthAlong())) * 0.1);
            along = along - alongOf(j) - p / 2 + zeroPixel;
        }
    }
    if (inWindow) {
        across += roundWide(m_isVertical ? viewX() : viewY());
        along += roundWide(m_isVertical ? viewY() : viewX());
        if (m_isHalfLampMargin)
            across -= pitchAcross / 2;
    }
    const int32_t a = clampPixel(across);
    const int32_t b = clampPixel(along);
    return m_isVertical ? CViewPixelPoint{a, b} : CViewPixelPoint{b, a};
}

// --- Zone colours -------------------------------------------------------------------------------

CError CLevelMeter::rebuildLampColors() {
    m_lampColours.setCount(0);
    CViewColorTable* table = colorRecord();
    CPalette* palette = nullptr;
    CString gradient;
    if (table != nullptr) {
        CViewColorSlot::resolveColor(table, uiTime());
        palette = table->palette;
        // The gradient's name is the fourth colour name. With fewer names it stays empty and
        // colourAt falls back to the palette's default colour.
        if (table->colorNames.count() > 3) {
            gradient = table->composedName(*table->colorNames[3], CString::empty());
        } else {
            debugLog(CString("WRONG COLOR INDEX 3"));
        }
    }
    // May return null. Null entries are still added to m_lampColours so that its indices keep
    // matching the lamps; collectStripInputs skips them.
    auto colourAt = [&](double g) -> const CColor* {
        if (palette == nullptr)
            return nullptr;
        if (gradient.isEmpty())
            return palette->defaultColor();
        return palette->findColor(gradient, g);
    };

    const int32_t n = m_lampCount;
    // A single lamp takes the start of the gradient, which also avoids dividing by n - 1 = 0
    // below.
    if (n == 1) {
        m_lampColours.add(colourAt(0.0));
        return nullptr;
    }
    const double r = m_redPosition = scalePosition(m_zoneRed);
    const double y = m_yellowPosition = scalePosition(m_zoneYellow);
    m_lampColours.reserve(n);
    for (int32_t i = 0; i < n; ++i) {
        const double u = double(i) / double(n - 1);
        double d = 0.0;
        bool upper = false;
        // Red above yellow: the lower half of the gradient runs up to yellow, the upper half from
        // yellow to red, and its end fills the rest. With yellow 0.6 and red 0.8, u = 0.3 gives d
        // = 0.5 and g = 0.125, while u = 0.7 gives d = 0.5 and g = 0.625.
        if (r > y) {
            if (u < y || near(y, r)) {
                d = near(y, 0.0) ? 0.0 : u / y;
            } else if (u < r) {
                d = (u - y) / (r - y);
                upper = true;
            } else {
                d = 1.0;
                upper = true;
            }
        } else if (!isZerobase()) {
            // Red at or below yellow: the gradient runs backwards, from its end below red to its
            // start at the top. With red 0.2 and yellow 0.4, u = 0.3 gives g = 0.625 and u = 0.7
            // gives 0.125. Equal positions take this first case for every lamp, so y - r is not a
            // divisor then.
            if (u < r || near(y, r)) {
                d = 1.0;
                upper = true;
            } else if (u < y) {
                d = 1.0 - (u - r) / (y - r);
                upper = true;
            } else {
                d = near(y, 1.0) ? 1.0 : 1.0 - (u - y) / (1.0 - y);
            }
        } else {
            // On a zero-based meter the gradient falls from its end to its middle at red, then to
            // its start at yellow, and stays there.
            if (u < r || near(y, r)) {
                d = near(r, 0.0) ? 1.0 : 1.0 - u / r;
                upper = true;
            } else if (u < y) {
                // The roots counter the squaring of d below, so the colour fades more slowly.
                // Halfway values show it: a remaining share of 0.25 gives q = 0.5, d = 0.604 and g
                // = 0.182, where the plain share would give 0.031.
                const double q = std::sqrt(std::max(0.0, 1.0 - (u - r) / (y - r)));
                d = (q + std::sqrt(q)) / 2.0;
            } else {
                d = 0.0;
            }
        }
        // d picks the place within one half of the gradient and upper picks the half. Squaring
        // keeps colours close to the start of each half for longer.
        double g = d * d / 2.0 + (upper ? 0.5 : 0.0);
        if (!std::isfinite(g))
            g = 0.0;
        m_lampColours.add(colourAt(std::clamp(g, 0.0, 1.0)));
    }
    if (CError error = renderLampStrips())
        return trail(std::move(error), kLineRebuildLampColors);
    return nullptr;
}

// --- Lamp strips ------------------------------------------------------------------------------------

void CLevelMeter::collectStripInputs(LampStripInputs& inputs, int64_t w, int64_t h) {
    // Stays false until both strips have been drawn from these inputs, so an interrupted drawing
    // is repeated at the next call.
    inputs.isValid = false;
    inputs.width = w;
    inputs.height = h;
    inputs.cellBuild = m_cellBuild;
    inputs.places.clear();
    inputs.colours.clear();
    inputs.drawn.clear();
    const int32_t n = m_lampCount;
    const int32_t count = m_lampColours.count();
    if (count < 1)
        return;
    // The index of the lamp at zero: 6 for 13 lamps with zero at 0.5.
    const int64_t mirror = roundWide(double(roundWide(10.0 * m_zeroPosition * double(n - 1))) * 0.1);
    for (int32_t i = 0; i < n; ++i) {
        int64_t j = i;
        // Lamps at equal distance from zero share a colour. With mirror = 6, lamps 5 and 7 both
        // take colour 6, and lamps 0 and 12 both take colour 11.
        if (m_isMirroredZones)
            j = i > mirror ? i - 1 : 2 * mirror - i - 1;
        // The bound is the size of the colour list, which can differ from the lamp count when the
        // layout has changed since the colours were built.
        j = std::clamp<int64_t>(j, 0, count - 1);
        const CColor* colour = m_lampColours[int32_t(j)];
        if (colour == nullptr)
            continue;
        CViewPixelPoint place = lampPosition(0, i, false);
        if (isZerobase() && m_isFromTopLeft && m_isVertical)
            place.y -= 1;
        // Each distinct colour is stored once and the lamps refer to it by number, so its ramps
        // are not copied for every lamp.
        size_t number = size_t(std::find(inputs.drawn.begin(), inputs.drawn.end(), colour) - inputs.drawn.begin());
        if (number == inputs.drawn.size()) {
            // The colour's value: opacity, whether it has ramps, the ramps.
            inputs.drawn.push_back(colour);
            const double opacity = colour->opacity();
            const uint8_t* o = reinterpret_cast<const uint8_t*>(&opacity);
            inputs.colours.insert(inputs.colours.end(), o, o + sizeof opacity);
            const uint8_t* ramps = colour->ramps();
            inputs.colours.push_back(ramps != nullptr ? 1 : 0);
            if (ramps != nullptr)
                inputs.colours.insert(inputs.colours.end(), ramps, ramps + CColor::kRampBytes);
        }
        // Each lamp adds three numbers, x, y and the colour's number; drawLampStrip reads them
        // back in steps of three.
        inputs.places.push_back(place.x);
        inputs.places.push_back(place.y);
        inputs.places.push_back(int32_t(number));
    }
}

bool CLevelMeter::drawLampStrip(int32_t variant, const LampStripInputs& inputs, CLinearBitmap& bitmap) {
    CImageLayer* strip = m_lampStrips[variant & 1].get();
    const CImageLayer* cell = m_lampCellImages[variant & 1].get();
    if (strip == nullptr || cell == nullptr)
        return false;
    const int64_t length = roundWide(lengthAlong());
    // Variant 1 is one pixel wider across, so it can pass kMaxSide although variant 0 fits; the
    // sizes are therefore checked again here.
    const int64_t w = m_isVertical ? int64_t(m_cellWidth) + variant : length;
    const int64_t h = m_isVertical ? length : int64_t(m_cellHeight) + variant;
    if (m_lampColours.isEmpty() || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
        strip->clear();
        return false;
    }
    if (bitmap.pixels() == nullptr || w > int64_t(bitmap.width()) || h > int64_t(bitmap.height())) {
        // No room for the strip: it shows nothing until the next layout.
        strip->clear();
        return false;
    }
    // The strip is drawn in the top left w × h pixels of the shared bitmap,
    // then its rows are packed for the encoder.
    uint8_t* p = bitmap.pixels();
    const size_t stride = size_t(bitmap.stride());
    const size_t row = size_t(w) * 4;
    // The bitmap serves both strips in turn, so the pixels left by the first must be cleared
    // before the second is drawn.
    for (int64_t y = 0; y < h; ++y)
        std::memset(p + size_t(y) * stride, 0, row);
    // Cuts off lamps that hang over the ends, such as one starting at -4.
    const CPixelRect clip{0, 0, int32_t(w), int32_t(h)};
    for (size_t k = 0; k + 2 < inputs.places.size(); k += 3)
        bitmap.drawImage(*cell, inputs.places[k], inputs.places[k + 1], clip,
                         *inputs.drawn[size_t(inputs.places[k + 2])], 1.0, false);
    // Rows move towards the start from the top down, so no row is overwritten before it has been
    // moved. With a stride of 416 and rows of 400 bytes, source and target overlap, which is why
    // memmove is needed. Row 0 is already in place.
    if (stride != row)
        for (int64_t y = 1; y < h; ++y)
            std::memmove(p + size_t(y) * row, p + size_t(y) * stride, row);
    // Opacity is derived from the colour alone: a pixel with any colour becomes opaque, a fully
    // black one transparent. The loop relies on the rows being packed.
    for (size_t i = 0, e = row * size_t(h); i < e; i += 4)
        p[i + 3] = (p[i] | p[i + 1] | p[i + 2]) != 0 ? 255 : 0;
    strip->encodePixels(1.0, 0, p, int32_t(w), int32_t(h), 32, 0, 0, 0, 0, double(w), 4, false);
    return true;
}

CError CLevelMeter::renderLampStrips() {
    CImageLayer* strip = m_lampStrips[0].get();
    if (strip == nullptr || m_lampCellImages[0] == nullptr) {
        m_stripInputs.isValid = false;
        return nullptr;
    }
    const int64_t length = roundWide(lengthAlong());
    const int64_t w = m_isVertical ? int64_t(m_cellWidth) : length;
    const int64_t h = m_isVertical ? length : int64_t(m_cellHeight);
    if (m_lampColours.isEmpty() || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
        strip->clear();
        m_stripInputs.isValid = false;
        return nullptr;
    }
    // The strips hold every lamp at its place in its colour: drawn from the
    // same places, colours and cells they come out the same, so they are
    // kept.
    LampStripInputs inputs;
    collectStripInputs(inputs, w, h);
    if (m_stripInputs.isValid && inputs == m_stripInputs) {
        invalidate();
        return nullptr;
    }
    // Stored before drawing with isValid still false; only the last step below can set it.
    m_stripInputs = std::move(inputs);

    // One bitmap, of the wider strip's size, serves both strips.
    const int64_t wideW = m_isVertical ? w + 1 : w;
    const int64_t wideH = m_isVertical ? h : h + 1;
    CLinearBitmap bitmap;
    CError error = nullptr;
    // If only the wider size passes the limit, the bitmap is made for the narrow strip. The second
    // strip then finds no room and is cleared, and isValid stays false.
    if (wideW <= kMaxSide && wideH <= kMaxSide)
        error = bitmap.resize(uint32_t(wideW), uint32_t(wideH));
    if (error == nullptr && bitmap.pixels() == nullptr)
        error = bitmap.resize(uint32_t(w), uint32_t(h));
    // A failed bitmap leaves the strips empty until the next layout.
    dropError(std::move(error));
    if (!drawLampStrip(0, m_stripInputs, bitmap))
        return nullptr;
    // Valid only when both strips were drawn; otherwise the next call draws them again.
    m_stripInputs.isValid = drawLampStrip(1, m_stripInputs, bitmap);
    invalidate();
    return nullptr;
}

// --- Rulers ----------------------------------------------------------------------------------------

CError CLevelMeter::updateRulers() {
    CRuler* channels = m_rulerChannels.getOrNull();
    CRuler* freqs = m_rulerCorrFreqs.getOrNull();
    if (channels == nullptr && freqs == nullptr)
        return nullptr;
    if (channels != nullptr) {
        if (CError error = channels->setAttrInt(CString("is-hidden"), m_isMinimal ? 1 : 0, true))
            return trail(std::move(error), kLineUpdateRulersHidden);
    }
    const int32_t m = m_isMinimal ? 1 : sourceCount();
    const double breadth = breadthAcross();
    // Without sources the column width is 0, which avoids a division by zero.
    const double cw = m < 1 ? 0.0 : breadth / double(m);
    // The scale runs from the centre of the first column to that of the last: breadth 100 with 4
    // columns gives 12.5 to 87.5.
    double spanStart = cw * 0.5;
    double spanEnd = (double(m) - 0.5) * cw;
    // With the half-lamp margin the outer columns are centred on the edges, so the span covers the
    // full breadth. It applies to both rulers, but only if the frequency ruler is linked.
    if (m_isHalfLampMargin && freqs != nullptr) {
        spanStart = 0.0;
        spanEnd = breadth - 1.0;
    }
    // The ruler scales its label size by the user-interface scale itself.
    const double labelSize = cw / uiScaleFactor();
    CLevelMeterListener* first = firstListener();
    if (!m_isMinimal && first != nullptr && first->channelsList() != nullptr && channels != nullptr) {
        channels->scale().start = spanStart;
        channels->scale().end = spanEnd;
        if (CError error = channels->setAttrDouble(CString("label-size"), labelSize, true))
            return trail(std::move(error), kLineUpdateRulersLabelSize);
        // The ruler receives the full name of the list, not the titles themselves.
        if (CError error = channels->setAttrLiteral(CString("titles"), first->channelsList()->fullName(), true))
            return trail(std::move(error), kLineUpdateRulersTitles);
        channels->setFixedExtent();
    }
    if (freqs != nullptr) {
        freqs->scale().start = spanStart;
        freqs->scale().end = spanEnd;
        if (CError error = freqs->setAttrDouble(CString("label-size"), labelSize, true))
            return trail(std::move(error), kLineUpdateRulersFreqLabelSize);
        freqs->setFixedExtent();
    }
    return nullptr;
}

} // namespace brm
