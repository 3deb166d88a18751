// CLevelMeter: the render pass. updateLayout keeps the lamp layout and
// colours current and rebuilds the draw items from the first listener's
// levels; draw paints them in order.
#include "UI/Meters/CLevelMeter.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Other/CImageLayer.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Graphs/CRuler.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

// The spacing of doubles just above 1.0, used as the tolerance when positions are compared.
constexpr double kEpsilon = 0x1p-52;

void dropError(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// The 1e-20 keeps the logarithm finite, so 0 gives -400, the value this code also uses for a
// missing level.
double toDecibels(double x) { return 20.0 * std::log(std::fabs(x) + 1e-20) / std::log(10.0); }

// NaN and both infinities become -400, so a broken reading is placed like silence instead of
// spoiling the position arithmetic.
double finiteLevel(double v) { return std::isfinite(v) ? v : -400.0; }

// Clamped before the cast, because converting an out-of-range double to an integer is undefined.
int32_t roundPixel(double v) {
    if (!std::isfinite(v))
        return 0;
    return int32_t(std::clamp(std::round(v), -32767.0, 32767.0));
}

int32_t tenthRound(double v) { return roundPixel(double(roundPixel(10.0 * std::clamp(v, -3276.0, 3276.0))) * 0.1); }

} // namespace

// --- Layout pass ------------------------------------------------------------------------------------

bool CLevelMeter::updateLayout() {
    // Returns true only when the draw items were rebuilt. Colours are refreshed first, then the
    // lamp layout, because the items point to images and use cell sizes that must be current.
    CViewColorTable* table = colorRecord();
    CViewColorTable* root = table != nullptr ? table->rootColors() : nullptr;
    // Comparing times makes the lamp colours rebuild once for each new resolve, not on every pass.
    if (root != nullptr && root->lastResolveTime > m_lastColourTime) {
        m_lastColourTime = root->lastResolveTime;
        dropError(rebuildLampColors());
    }

    for (int32_t round = 0; countsChanged; ++round) {
        if (round == kMaxCountRebuilds) {
            // A rebuild that raises the flag again must not hang the pass.
            CString line("CLevelMeter: lamp layout still changing, left for the next pass: ");
            line.append(fullName());
            debugLog(line);
            break;
        }
        // Cleared before the rebuild, so that a change raised during it is seen by the next round
        // instead of being lost.
        countsChanged = false;
        dropError(rebuildLamps());
    }

    if (m_minMax.getOrNull() == nullptr)
        return false;
    // Bars, peaks and thresholds are placed through the scale ruler.
    if (m_rulerScale.getOrNull() == nullptr)
        return false;
    // The cell sizes are divisors in barPosition, so a zero must stop the pass here.
    if (!m_isScaleValid || m_columnCount == 0 || m_cellWidth == 0 || m_cellHeight == 0)
        return false;
    buildDrawItems();
    return true;
}

// --- Draw items ---------------------------------------------------------------------------------------

CLevelMeterDrawItem& CLevelMeter::appendItem() {
    // The array grows but is not shrunk, and m_itemCount tells how many entries are in use.
    // Growing may move the items, so a returned reference must not be used after the next call.
    if (m_itemCount >= m_drawItems.count())
        m_drawItems.setCount(m_itemCount + 1);
    CLevelMeterDrawItem& item = m_drawItems[m_itemCount++];
    // Entries are reused between passes, so fields that the caller doesn't set must not keep old
    // values.
    item = CLevelMeterDrawItem{};
    return item;
}

const CColor* CLevelMeter::tableColor(int32_t index) { return CViewColorSlot::getColor(colorRecord(), index); }

// Gives a position in lamps: the whole part is the lamp index and the fraction is how far it
// reaches into the next lamp.
double CLevelMeter::barPosition(const CRuler* ruler, double v) {
    const double p = m_isVertical ? m_cellHeight : m_cellWidth;
    const double n = m_lampCount;
    double a = 0.0;
    if (!isZerobase()) {
        const bool flip = !m_isFromTopLeft;
        a = ruler->valueToPos(v, flip) / p - 0.4;
    } else {
        // With a zero base, distances are measured from the zero lamp. For 20 lamps and a zero
        // position of 0.5 that is lamp 10; a value 25 pixels before zero at a pitch of 10 gives
        // 12.5, or 7.5 when counting from the top left.
        const double p0 = ruler->valueToPos(0.0, false);
        double frac = (p0 - ruler->valueToPos(v, false)) / p;
        if (m_isFromTopLeft)
            frac = -frac;
        a = std::floor(n * m_zeroPosition) + frac;
    }
    // Raw levels (1e300, NaN) reach here: bounded before integer use.
    if (std::isnan(a))
        return -2.0;
    // The margin beyond both ends lets a value outside the scale end outside the lamps, while
    // callers can still convert it to an integer. NaN needs its own test above because clamp lets
    // it through.
    return std::clamp(a, -2.0, n + 1.0);
}

/// The one column of a minimal meter: off lamps without live channels,
/// else the sum's density or bar, with its peak and threshold marks.
void CLevelMeter::buildMinimalDrawItems(int32_t n) {
    // The count comes from the last run of updateSums, as do the sum and peak shown here.
    if (liveChannelCount() <= 0) {
        addLampRange(0, -1, n, 0.0);
    } else if (m_isDensityMode) {
        if (m_densityHistograms.isEmpty())
            m_densityHistograms.add(new CArray<double>());
        addDensityRuns(0, 0);
    } else {
        addBar(0, sumValue());
    }
    // Appended after the bar or density, so the mark is painted over it.
    if (liveChannelCount() > 0 && m_isPeakShown)
        addPeakMark(0, finiteLevel(sumPeak()));
    if (thresholdBridgeSet())
        addThresholdMark(0);
}

/// The level column `x` of the first listener shows (a band's value, or a
/// channel's level; -400 without one); `hasData` drops for a missing band.
double CLevelMeter::columnLevel(CLevelMeterListener& first, bool multiband, int32_t x, bool& hasData) {
    // Kept when the column has no source (x is -1) or its index lies outside the stored values.
    double v = -400.0;
    if (multiband) {
        if (x >= 0 && x < first.bandCount()) {
            const double raw = first.bandValues()[x];
            v = isRawData() ? raw : toDecibels(raw);
        } else {
            v = toDecibels(0.0);
            hasData = false;
        }
    } else if (x >= 0) {
        const int32_t values = first.channelValues().count();
        const int32_t channels = first.channelCount();
        // There can be several values per channel, and the first of each channel's block is taken:
        // with 8 values for 2 channels the step is 4, so channel 1 reads index 4. A count of zero
        // channels would divide by zero, and 64 bits keep the product from overflowing.
        const int64_t index = channels == 0 ? x : int64_t(x) * (values / channels);
        if (index >= 0 && index < values)
            v = first.channelValues()[int32_t(index)].level;
    }
    return v;
}

/// The peak of column `x` of the first listener (-400 without one).
double CLevelMeter::columnPeak(CLevelMeterListener& first, bool multiband, int32_t x) {
    // The column must not be negative, since just the upper bound is checked below; buildDrawItems
    // calls this only after it has found a source column.
    double peak = -400.0;
    if (multiband) {
        const double raw = x < first.bandPeaks().count() ? first.bandPeaks()[x] : 1.0;
        peak = isRawData() ? raw : toDecibels(raw);
    } else if (x < first.channelPeaks().count()) {
        peak = first.channelPeaks()[x].level;
    }
    return peak;
}

void CLevelMeter::buildDrawItems() {
    // Reset before the early returns, so that a meter without listener, ruler or columns paints
    // nothing instead of its previous items.
    m_itemCount = 0;
    CLevelMeterListener* first = firstListener();
    CRuler* ruler = m_rulerScale.getOrNull();
    if (first == nullptr || ruler == nullptr)
        return;
    const bool multiband = isMultibandDisplay();
    const int32_t count = multiband ? first->bandCount() : first->channelCount();
    if (count == 0)
        return;
    const int32_t n = m_lampCount;

    if (m_isMinimal) {
        buildMinimalDrawItems(n);
        return;
    }

    FreshnessMap& channelMap = first->channelMap();
    FreshnessMap& bandMap = first->bandMap();
    auto passes = [&](int32_t x) {
        return multiband ? allChannelFlagsSet(bandMap, x, &channelMap) : allChannelFlagsSet(channelMap, x, &bandMap);
    };
    const CArray<int32_t>& groups = first->groupPerChannel();
    auto groupOf = [&](int32_t x) { return x >= 0 && x < groups.count() ? groups[x] : -1; };

    for (int32_t c = 0; c < count; ++c) {
        // x is the column whose data is shown in column c. A column that doesn't pass borrows from
        // the lowest earlier one that does, and in channel display both must be in the same group.
        // With groups 0, 0, 1 and just channel 0 passing, column 1 shows channel 0 and column 2
        // stays without data.
        int32_t x = -1;
        if (passes(c)) {
            x = c;
        } else {
            for (int32_t s = 0; s < c && x < 0; ++s)
                if (passes(s) && (multiband || groupOf(s) == groupOf(c)))
                    x = s;
        }
        // columnLevel can still clear this when the chosen band doesn't exist.
        bool hasData = x != -1;
        const double v = finiteLevel(columnLevel(*first, multiband, x, hasData));

        if (!hasData) {
            addLampRange(c, -1, n, 0.0);
        } else if (m_isDensityMode) {
            // Makes sure that a histogram exists for the source column. A new one has no bins, and
            // addDensityRuns reads these as 0.
            while (m_densityHistograms.count() <= x)
                m_densityHistograms.add(new CArray<double>());
            addDensityRuns(c, x);
        } else {
            addBar(c, v);
        }

        // The peak comes from the source column x but is drawn in column c, like the bar beneath
        // it.
        if (x != -1 && m_isPeakShown) {
            const double peak = columnPeak(*first, multiband, x);
            addPeakMark(c, finiteLevel(peak));
        }
        // Looked up by the drawn column and independent of its data, so the mark also appears over
        // unlit lamps.
        if (thresholdBridgeSet())
            addThresholdMark(c);
    }
}

// Joins neighbouring lamps of nearly equal density into one item to keep the item count low. With
// 4 lamps and bins 0, 0.5, 0.5, 0 it adds lamps -1 to 0 unlit, 1 to 2 at 0.5 and 3 to 4 unlit.
void CLevelMeter::addDensityRuns(int32_t column, int32_t histogram) {
    const CArray<double>* bins =
        histogram >= 0 && histogram < m_densityHistograms.count() ? m_densityHistograms[histogram] : nullptr;
    const int32_t n = m_lampCount;
    int32_t runStart = -1;
    double runDensity = 0.0;
    for (int32_t lamp = 0; lamp <= n; ++lamp) {
        // Lamps without a bin count as 0, and so do broken values, which would otherwise defeat
        // the comparison below.
        double d = bins != nullptr && lamp < bins->count() ? (*bins)[lamp] : 0.0;
        d = std::isfinite(d) ? std::clamp(d, 0.0, 1.0) : 0.0;
        // Compared with the density at the start of the run, not with the previous lamp, so a slow
        // ramp is still split into steps.
        if (std::fabs(d - runDensity) > 0.001) {
            addLampRange(column, runStart, lamp - 1, runDensity);
            runStart = lamp;
            runDensity = d;
        }
    }
    addLampRange(column, runStart, n, runDensity);
}

void CLevelMeter::addBar(int32_t column, double v) {
    CRuler* ruler = m_rulerScale.getOrNull();
    if (ruler == nullptr)
        return;
    v = finiteLevel(v);
    // Starting at the value itself gives a bar of no length, which is kept when the value doesn't
    // rise above the start of the scale.
    double base = v;
    if (isZerobase())
        base = 0.0;
    else if (m_isScaleValid && scalePosition(v) > 0.0)
        base = isInverted() ? m_scaleMin + m_scaleRange : m_scaleMin;
    double a = barPosition(ruler, v);
    double b = barPosition(ruler, base);
    // A value below zero on a zero-based meter, or an inverted scale, can put the base after the
    // value; the ranges below need a to be the lower end.
    if (a > b && a - b > kEpsilon)
        std::swap(a, b);
    const int32_t n = m_lampCount;
    const double fa = std::floor(a);
    const double fb = std::floor(b);
    const int32_t ia = int32_t(fa);
    const int32_t ib = int32_t(fb);
    // The column is split into unlit, partly lit and fully lit ranges. For a = 2.25, b = 5.5 and
    // 10 lamps, lamps 0 to 1 get 0, lamp 2 gets 0.75, lamps 3 to 5 get 1, lamp 6 gets 0.5 and
    // lamps 7 to 9 get 0. Ranges that come out empty are dropped by addLampRange.
    addLampRange(column, 0, ia - 1, 0.0);
    addLampRange(column, ia, ia, 1.0 - (a - fa));
    addLampRange(column, ia + 1, ib, 1.0);
    addLampRange(column, ib + 1, ib + 1, b - fb);
    addLampRange(column, ib + 2, n - 1, 0.0);
}

void CLevelMeter::addLampRange(int32_t column, int32_t first, int32_t last, double lit) {
    if (first > last)
        return;
    // The rectangle starts at its top-left corner, which belongs to the first lamp when counting
    // from the top left and to the last lamp otherwise.
    const CViewPixelPoint corner = lampPosition(column, m_isFromTopLeft ? first : last, true);
    const CAreaRect rect = meterRect();
    const double viewWidth = std::isfinite(rect.width) ? rect.width : 0.0;
    const double viewHeight = std::isfinite(rect.height) ? rect.height : 0.0;
    const double lamps = double(last) - double(first) + 1.0;
    // The item's rectangle is relative to the view, so the view's own position is taken off.
    double x = corner.x - viewX();
    double y = corner.y - viewY();
    double w = m_isVertical ? viewWidth : m_cellWidth * lamps;
    double h = m_isVertical ? m_cellHeight * lamps : viewHeight;

    // In density mode the leftover part at the far end of the meter is kept free. In a vertical
    // meter 100 high that counts from the bottom, with a part of 3, the allowed range is 3 to 100,
    // so a run at y 0 with height 8 becomes y 3 with height 5.
    const int32_t e = m_trailingLampPart;
    if (m_isDensityMode && e > 0) {
        double ax = 0.0;
        double ay = 0.0;
        double aw = viewWidth;
        double ah = viewHeight;
        if (m_isVertical) {
            ah = viewHeight - e;
            if (!m_isFromTopLeft)
                ay = e;
        } else {
            aw = viewWidth - e;
            if (!m_isFromTopLeft)
                ax = e;
        }
        if (w >= 1e-5 && h >= 1e-5) {
            // The leftover part fills the whole view, so nothing of the run remains.
            if (aw < 1e-5 || ah < 1e-5) {
                x = y = w = h = 0.0;
            } else {
                const double x0 = std::max(x, ax);
                const double y0 = std::max(y, ay);
                const double x1 = std::min(x + w, ax + aw);
                const double y1 = std::min(y + h, ay + ah);
                x = x0;
                y = y0;
                // A run entirely inside the leftover part gives a negative difference, which must
                // become an empty size.
                w = std::max(0.0, x1 - x0);
                h = std::max(0.0, y1 - y0);
            }
        }
    }

    // Unlit lamps stay faintly visible at 0.1, half-lit ones get 0.55 and fully lit ones 1.0. A
    // disabled view shows a quarter of that.
    double opacity = std::clamp(0.1 + 0.9 * lit, 0.0, 1.0) * drawOpacityProduct() * (isDisabledInTree() ? 0.25 : 1.0);
    opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;

    CViewColorTable* table = colorRecord();
    // Must come before the item reads its colour from the table below.
    if (table != nullptr)
        CViewColorSlot::resolveColor(table, uiTime());
    const int32_t flag = column >= 0 && column < m_extraPixelFlags.count() ? m_extraPixelFlags[column] : 0;
    // The strip image is anchored to the column and not to the run, so the item's rectangle shows
    // the matching piece of it.
    const CViewPixelPoint origin = lampPosition(column, -999, true);

    CLevelMeterDrawItem& item = appendItem();
    item.opacity = opacity;
    item.x = x;
    item.y = y;
    item.width = w;
    item.height = h;
    item.color = table != nullptr ? table->disabledColor : nullptr;
    item.imageX = origin.x;
    item.imageY = origin.y;
    // A borrowed pointer: the items must be rebuilt when the strips are replaced, before draw runs
    // again.
    item.image = m_lampStrips[flag & 1].get();
    item.ownSlot = true;
}

void CLevelMeter::addPeakMark(int32_t column, double peak) {
    CRuler* ruler = m_rulerScale.getOrNull();
    if (ruler == nullptr)
        return;
    peak = finiteLevel(peak);
    const double a = barPosition(ruler, peak);
    const double k = std::floor(a);
    const double f = a - k;
    const CViewPixelPoint p1 = lampPosition(column, int32_t(k), true);
    const CViewPixelPoint p2 = lampPosition(column, int32_t(k) + 1, true);
    const double a1 = m_isVertical ? p1.y : p1.x;
    const double a2 = m_isVertical ? p2.y : p2.x;
    // Interpolates between two neighbouring lamps so the mark moves smoothly. At position 5.3,
    // with lamp 5 at pixel 100 and lamp 6 at 90, it lands on 0.7 · 100 + 0.3 · 90 = 97.
    int32_t along = tenthRound((1.0 - f) * a1 + f * a2);
    const CAreaRect rect = meterRect();
    const double viewWidth = std::isfinite(rect.width) ? rect.width : 0.0;
    const double viewHeight = std::isfinite(rect.height) ? rect.height : 0.0;
    // Keeps the mark inside the meter: from the top left it stops one cell before the far end,
    // otherwise it stops at the view's near edge.
    if (m_isFromTopLeft) {
        const int32_t limit = m_isVertical ? tenthRound(viewY() - m_cellHeight + viewHeight)
                                           : tenthRound(viewX() - m_cellWidth + viewWidth);
        along = std::min(along, limit);
    } else {
        const int32_t limit = m_isVertical ? tenthRound(viewY()) : tenthRound(viewX());
        along = std::max(along, limit);
    }
    const double t = scalePosition(peak);
    // A peak exactly on the red position already counts as red, with a tolerance for rounding.
    const bool red = t > m_redPosition || std::fabs(t - m_redPosition) <= kEpsilon;
    const CColor* colour = tableColor(red ? 1 : 0);
    const int32_t flag = column >= 0 && column < m_extraPixelFlags.count() ? m_extraPixelFlags[column] : 0;

    CLevelMeterDrawItem& item = appendItem();
    item.opacity = 1.0;
    item.color = colour;
    item.imageX = m_isVertical ? p1.x : along;
    item.imageY = m_isVertical ? along : p1.y;
    item.image = m_lampCellImages[flag & 1].get();
    // Painted in the base slot, so the item's rectangle stays at its defaults and the image
    // position alone places the mark.
    item.ownSlot = false;
}

void CLevelMeter::addThresholdMark(int32_t column) {
    // A column without a table entry gets no mark.
    const auto* entry = thresholds().find(column);
    if (entry == nullptr)
        return;
    CRuler* ruler = m_rulerScale.getOrNull();
    if (ruler == nullptr)
        return;
    double q = ruler->valueToPos(entry->value, false);
    // Bounded because a parsed threshold can be far outside the scale.
    q = std::isfinite(q) ? std::clamp(q, -32767.0, 32767.0) : 0.0;
    const CViewPixelPoint p = lampPosition(column, 0, true);
    const int32_t flag = column >= 0 && column < m_extraPixelFlags.count() ? m_extraPixelFlags[column] : 0;
    const CImageLayer* cell = m_lampCellImages[flag & 1].get();
    // The mark is as long as the cell image is wide or high, so without an image its length is 0.
    const double cellW = cell != nullptr ? double(cell->fullWidth()) : 0.0;
    const double cellH = cell != nullptr ? double(cell->fullHeight()) : 0.0;

    CLevelMeterDrawItem& item = appendItem();
    item.opacity = 1.0;
    if (m_isVertical) {
        item.x = p.x - viewX();
        item.y = q;
        item.width = cellW;
        item.height = 2.0;
    } else {
        item.x = q;
        item.y = p.y - viewY();
        item.width = 2.0;
        item.height = cellH;
    }
    item.color = tableColor(2);
    item.ownSlot = true;
}

// --- Painting ----------------------------------------------------------------------------------------------

void CLevelMeter::draw() {
    // Entries past m_itemCount are left from earlier passes and must not be painted. Later items
    // cover earlier ones, so the order in which they were built matters.
    for (int32_t i = 0; i < m_itemCount; ++i) {
        const CLevelMeterDrawItem& item = m_drawItems[i];
        int32_t slot = baseSlotIndex();
        if (item.ownSlot) {
            // One slot serves all such items, so its rectangle has to be set right before each is
            // painted.
            setDrawSlotRect(m_drawSlot, CAreaRect{item.x, item.y, item.width, item.height});
            slot = m_drawSlot;
        }
        // Solid fills use a fixed 255 and ignore the item's opacity, which only the image branch
        // applies.
        if (item.image == nullptr)
            fillDrawSlot(slot, item.color, 255);
        else
            drawLayerAt(item.image, CViewPixelPoint{item.imageX, item.imageY}, slot, item.color, item.opacity, false,
                        false);
    }
}

} // namespace brm
