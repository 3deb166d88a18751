// The brush set: round pens rendered as exact disc coverage masks.
#include "DataSetBytes.h"
#include "GfxBuild.h"

#include "Other/CBrushSet.h"

#include <algorithm>
#include <cmath>

namespace brm::gfxbuild {

namespace {

// The integral of sqrt(r² − t²) from 0 to x, for |x| ≤ r.
double halfChordIntegral(double x, double r) {
    const double t = std::clamp(x / r, -1.0, 1.0);
    return 0.5 * (x * std::sqrt(std::max(0.0, r * r - x * x)) + r * r * std::asin(t));
}

} // namespace

double discRectArea(double cx, double cy, double r, double x0, double y0, double x1, double y1) {
    if (!(r > 0.0))
        return 0.0;
    // Centre the disc at the origin; the disc spans |x| ≤ r.
    const double a = std::max(x0 - cx, -r), b = std::min(x1 - cx, r);
    const double lo = y0 - cy, hi = y1 - cy;
    if (a >= b || lo >= hi)
        return 0.0;
    // Across [a, b] the covered height is min(hi, s(x)) − max(lo, −s(x)),
    // s(x) = sqrt(r² − x²), clipped at 0. Its form changes only where s(x)
    // equals |lo| or |hi|: split there and integrate each piece exactly. A
    // bound that touches the circle (|y| = r) splits at x = 0, so that no
    // piece is judged at its point of tangency.
    double cuts[6];
    int n = 0;
    cuts[n++] = a;
    for (double y : {lo, hi}) {
        if (std::fabs(y) <= r) {
            const double x = std::sqrt(r * r - y * y);
            for (double c : {-x, x})
                if (c > a && c < b)
                    cuts[n++] = c;
        }
    }
    cuts[n++] = b;
    // At most six cuts: a plain insertion sort.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; --j)
            std::swap(cuts[j], cuts[j - 1]);

    double area = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
        const double u = cuts[i], v = cuts[i + 1];
        if (v <= u)
            continue;
        const double m = 0.5 * (u + v);
        const double s = std::sqrt(std::max(0.0, r * r - m * m));
        const bool topIsArc = s<hi, bottomIsArc = -s> lo;
        const double top = topIsArc ? s : hi, bottom = bottomIsArc ? -s : lo;
        if (top <= bottom)
            continue;
        const double arc = halfChordIntegral(v, r) - halfChordIntegral(u, r);
        area += (topIsArc ? arc : hi * (v - u)) - (bottomIsArc ? -arc : lo * (v - u));
    }
    return area;
}

Bytes buildBrushSet() {
    CBrushSet set;
    const uint32_t steps = 1u << kBrushSubPixelBits;
    for (double width : kBrushWidths) {
        auto* brush = new CBrush();
        brush->setNominalWidth(width);
        brush->setSubPixelBits(kBrushSubPixelBits);
        for (double scale : kScales) {
            const double diameter = width * scale;
            const double offset = diameter / 2.0 + 0.5;
            const uint32_t size = uint32_t(std::ceil(2.0 * offset)) + 1;
            std::vector<uint8_t> masks(size_t(steps) * steps * size * size);
            uint8_t* out = masks.data();
            for (uint32_t py = 0; py < steps; ++py) {
                for (uint32_t px = 0; px < steps; ++px) {
                    const double cx = offset + double(px) / steps, cy = offset + double(py) / steps;
                    for (uint32_t y = 0; y < size; ++y)
                        for (uint32_t x = 0; x < size; ++x) {
                            const double cover = discRectArea(cx, cy, diameter / 2.0, x, y, x + 1.0, y + 1.0);
                            *out++ = uint8_t(std::lround(std::clamp(cover, 0.0, 1.0) * 255.0));
                        }
                }
            }
            brush->setResolution(scale, size, offset, masks.data(), uint32_t(masks.size()));
        }
        set.addBrush(brush);
    }
    return dataSetBytes(set);
}

} // namespace brm::gfxbuild
