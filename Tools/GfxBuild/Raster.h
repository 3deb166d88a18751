#pragma once
// A small anti-aliased rasteriser for the procedural image sets: shapes are
// signed distance functions in pixels (negative inside); a pixel's coverage
// is 0.5 minus the distance at its centre, clamped to 0..1, and paint is laid
// over what the canvas holds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace brm::gfxbuild {

/// A pixel box of 32-bit pixels in the encoder's source form: b0 = b1 =
/// b2 = shade, b3 = coverage.
struct Canvas {
    int32_t width = 0, height = 0;
    int32_t left = 0, top = 0;             ///< the box relative to the image's corner
    int32_t fullWidth = 0, fullHeight = 0; ///< the image's nominal size at its scale
    std::vector<uint8_t> px;

    Canvas(int32_t w, int32_t h) : width(w), height(h), fullWidth(w), fullHeight(h), px(size_t(w) * size_t(h) * 4, 0) {}

    uint8_t* at(int32_t x, int32_t y) { return px.data() + (size_t(y) * width + x) * 4; }

    /// Lays paint of `coverage` (0..1) and `shade` over the pixel.
    void blend(int32_t x, int32_t y, double coverage, double shade) {
        if (coverage <= 0.0)
            return;
        uint8_t* p = at(x, y);
        const double old = p[3] / 255.0;
        const double c = std::min(coverage, 1.0);
        const double cover = c + old * (1.0 - c);
        const double s = (shade * c + p[0] * old * (1.0 - c)) / cover;
        const uint8_t sb = uint8_t(std::lround(std::clamp(s, 0.0, 255.0)));
        p[0] = p[1] = p[2] = sb;
        p[3] = uint8_t(std::lround(cover * 255.0));
    }

    /// Paints a shape: `distance(x, y)` at pixel centres, `shade(x, y)` its
    /// shade there.
    template <class Distance, class Shade>
    void paint(Distance distance, Shade shade) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                blend(x, y, std::clamp(0.5 - distance(cx, cy), 0.0, 1.0), shade(cx, cy));
            }
    }
    template <class Distance>
    void paint(Distance distance, double shade) {
        paint(distance, [shade](double, double) { return shade; });
    }

    /// A copy of the sub-box (x, y, w, h) as a box of its own.
    Canvas crop(int32_t x, int32_t y, int32_t w, int32_t h) const {
        Canvas c(w, h);
        for (int32_t r = 0; r < h; ++r)
            std::copy_n(px.data() + (size_t(y + r) * width + x) * 4, size_t(w) * 4, c.px.data() + size_t(r) * w * 4);
        return c;
    }
};

/// A nominal length at a scale, in whole pixels, at least 1.
inline int32_t pixels(double nominal, double scale) {
    return std::max<int32_t>(1, int32_t(std::lround(nominal * scale)));
}

// --- Signed distances (pixels; negative inside) --------------------------------

inline double circleDistance(double x, double y, double cx, double cy, double r) {
    return std::hypot(x - cx, y - cy) - r;
}

/// A rectangle [x0, x1] × [y0, y1] with corners rounded by r.
inline double roundRectDistance(double x, double y, double x0, double y0, double x1, double y1, double r) {
    const double hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    r = std::min({r, hx, hy});
    const double qx = std::fabs(x - (x0 + x1) / 2) - hx + r, qy = std::fabs(y - (y0 + y1) / 2) - hy + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

/// A segment from (ax, ay) to (bx, by) thickened to half-width h, round caps.
inline double segmentDistance(double x, double y, double ax, double ay, double bx, double by, double h) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy)) - h;
}

/// A triangle (convex, any winding): the largest distance to its edge lines.
inline double triangleDistance(double x, double y, const double (&p)[6]) {
    const double area = (p[2] - p[0]) * (p[5] - p[1]) - (p[3] - p[1]) * (p[4] - p[0]);
    const double sign = area < 0 ? -1.0 : 1.0;
    double d = -1e9;
    for (int i = 0; i < 3; ++i) {
        const double ax = p[2 * i], ay = p[2 * i + 1];
        const double bx = p[(2 * i + 2) % 6], by = p[(2 * i + 3) % 6];
        const double ex = bx - ax, ey = by - ay;
        const double len = std::hypot(ex, ey);
        // Outward normal of the edge for a counter-clockwise (area > 0) triangle.
        d = std::max(d, sign * ((x - ax) * ey - (y - ay) * ex) / len);
    }
    return d;
}

} // namespace brm::gfxbuild
