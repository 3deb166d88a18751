// The image sets, drawn procedurally at each scale and run-coded with the
// framework's encoder.
//
// Layers carry a shade and coverage (2 bytes a pixel) unless noted, so that
// each view tints them with its palette colour; coverage-only layers
// (1 byte) are drawn in the colour's full shade. What each set holds:
//   frames (frame, popup, popup2, statusbar, editbox, groupcaption,
//   instancename, multichange, listoutline, levelmeter, shadow, shadowhard):
//       images 0 to 7 are the eight border pieces of a nine-piece frame in
//       the order the frame view reads them: bottom edge, left edge, right
//       edge, top edge, bottom-left, bottom-right, top-left and top-right
//       corner; edges are one pixel long and tiled;
//   button, buttonreal: a frame per state, ranges "" (0), "Hover" (8),
//       "Active" (16), "Pushed" (24), "Error" (32), and the inline images
//       "DynListArrow" (40), "IconRMB" (41), "HR" (42), the list bullet
//       "DynListCircle" (43) and the direction arrow "ArrowRight" (44);
//   listoutline: also "Arrow" (8); levelmeter: also "Peak" (8);
//   knob: 85 frames (range "", 0 to 84) over the zone 0.89 → 0.60 of a turn
//       clockwise: layer 0 the body (colour slot 0), layer 1 the indicator
//       (slot 1), layer 2 the value arc (slot 2); and "LabelBG" (100);
//   scroller: "HBase" (0), "VBase" (1), the bars "HBar" (10 to 14) and
//       "VBar" (20 to 24): body, end cap, start cap, end handle, start handle,
//       each a fill in colour slot 0 and an outline in slot 1 ("Edge"), and
//       the arrow buttons' pictures "HPrev", "HNext", "VPrev", "VNext"
//       (30 to 33);
//   ruler: three classes of hairline, eight images each (image
//       class × 8 + side × 2 + outward; sides top, bottom, left, right):
//       a one-pixel grey line across the ruler's axis from the ruled view's
//       edge into the ruled view (inward) or into the ruler (outward),
//       3, 5 and 7 pixels long for classes 0, 1 and 2;
//   csurface (every layer in colour slot 6): the point marker 0-3 and its
//       selected (10-13) and current (20-23) overlays, the anchor marker
//       30-33 and its overlays 40-43 and 70-73 (10 × kind, plus 1 for a
//       half-pixel shift right, plus 2 for one down), centred on their
//       anchor; the selection edges 50 (horizontal) and 60 (vertical); the
//       sliders 100-105 (vertical) and 200-205 (horizontal): knob, selected
//       knob, near cap, track body, far cap, knob shadow;
//   autoscroll: "Left" (0) and "Right" (1) arrows; history: undo (0), change
//       log (1), redo (2); buttonab: A (0, range "", also
//       "Active" and "Pushed") and "B" (1); palicon: one icon of
//       three layers (colour slots 0, 1, 2); checkbox, close, csurfacebg,
//       globallight, shadowknob, texture, winresize and the logo brumtal: one
//       picture each (image 0).
// The look is a stand-in to be refined by the views that draw it; the image
// numbers and ranges are the ones those views read.
#include "DataSetBytes.h"
#include "GfxBuild.h"
#include "Raster.h"

#include "Other/CImageSet.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace brm::gfxbuild {

namespace {

constexpr double kPi = 3.14159265358979323846;

/// The global light's stored size (nominal pixels) and its coverage at the
/// centre (0..1).
constexpr double kGlobalLightSize = 100;
constexpr double kGlobalLightPeak = 0.25;

// Collects images, layers and ranges; each layer gets one resolution per
// scale.
class SetBuilder {
public:
    /// Appends a layer to image n (made when missing) and fills its
    /// resolutions with what `draw(scale)` gives.
    void layer(uint32_t n, uint32_t slot, int32_t bytesPerPixel, const std::function<Canvas(double)>& draw) {
        CImageLayer* l = newLayer(n);
        for (double scale : kScales)
            encode(l, scale, slot, bytesPerPixel, draw(scale));
    }
    /// Appends an empty layer to image n for encode().
    CImageLayer* newLayer(uint32_t n) {
        CImage* image = m_set.image(n);
        if (!image) {
            image = new CImage();
            m_set.setImage(n, image);
        }
        auto* l = new CImageLayer();
        image->addLayer(l);
        return l;
    }
    static void encode(CImageLayer* l, double scale, uint32_t slot, int32_t bytesPerPixel, const Canvas& c) {
        l->encodePixels(scale, slot, c.px.data(), c.width, c.height, 32, c.left, c.top, c.fullWidth - c.width,
                        c.fullHeight - c.height, 0.0, bytesPerPixel, true);
    }
    void range(const char* name, uint32_t first, uint32_t last) { m_set.setRange(CString(name), first, last); }
    Bytes bytes() { return dataSetBytes(m_set); }

private:
    CImageSet m_set;
};

// --- Nine-piece frames ------------------------------------------------------------

struct FrameStyle {
    double border = 4;      // corner size, nominal pixels
    double radius = 3;      // corner radius
    double line = 1;        // outline width
    double fillShade = 255; // inside
    double lineShade = 170; // outline
    double topLight = 0;    // added to the fill shade at the top, fading to 0 at the bottom
    double softness = 0;    // > 0: a shadow fading over this many nominal pixels, no outline
};

// The frame's full picture, (2b + 1) pixels square, cut into its eight border
// pieces as images first .. first + 7.
void addFrame(SetBuilder& set, uint32_t first, const FrameStyle& style, uint32_t slot = 0) {
    CImageLayer* layers[8];
    for (uint32_t i = 0; i < 8; ++i)
        layers[i] = set.newLayer(first + i);
    for (double scale : kScales) {
        const int32_t b = pixels(style.border, scale), n = 2 * b + 1;
        Canvas full(n, n);
        const double r = style.radius * scale;
        if (style.softness > 0) {
            const double soft = std::max(1.0, style.softness * scale);
            for (int32_t y = 0; y < n; ++y)
                for (int32_t x = 0; x < n; ++x) {
                    const double d = roundRectDistance(x + 0.5, y + 0.5, 0, 0, n, n, r + soft);
                    const double t = std::clamp(-d / soft, 0.0, 1.0);
                    full.blend(x, y, t * t * (3 - 2 * t), 255);
                }
        } else {
            const double line = style.line * scale;
            full.paint([&](double x, double y) { return roundRectDistance(x, y, 0, 0, n, n, r); },
                       [&](double x, double y) {
                           const double d = roundRectDistance(x, y, 0, 0, n, n, r);
                           if (-d < line)
                               return style.lineShade;
                           return std::min(255.0, style.fillShade + style.topLight * (1.0 - y / n));
                       });
        }
        // Piece boxes (x, y, w, h) in image order.
        const int32_t boxes[8][4] = {{b, b + 1, 1, b}, {0, b, b, 1},         {b + 1, b, b, 1}, {b, 0, 1, b},
                                     {0, b + 1, b, b}, {b + 1, b + 1, b, b}, {0, 0, b, b},     {b + 1, 0, b, b}};
        for (int i = 0; i < 8; ++i)
            SetBuilder::encode(layers[i], scale, slot, 2,
                               full.crop(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]));
    }
}

// --- Small pictures ----------------------------------------------------------------

// A picture of nominal size w × h drawn by `draw(canvas, scale)`.
std::function<Canvas(double)> picture(double w, double h, std::function<void(Canvas&, double)> draw) {
    return [=](double scale) {
        Canvas c(pixels(w, scale), pixels(h, scale));
        draw(c, scale);
        return c;
    };
}

// An arrow head pointing left (dir −1) or right (+1), filling the box.
void arrowHead(Canvas& c, int dir, double inset) {
    const double w = c.width, h = c.height;
    const double tip = dir > 0 ? w - inset : inset, base = dir > 0 ? inset : w - inset;
    const double p[6] = {base, inset, tip, h / 2, base, h - inset};
    c.paint([&](double x, double y) { return triangleDistance(x, y, p); }, 255.0);
}

void addButtonSet(SetBuilder& set, bool real) {
    struct State {
        const char* range;
        double fill, line;
    };
    const State states[] = {
        {"", 225, 150}, {"Hover", 245, 170}, {"Active", 255, 200}, {"Pushed", 200, 140}, {"Error", 255, 120}};
    uint32_t first = 0;
    for (const State& s : states) {
        FrameStyle style;
        style.border = 4;
        style.radius = real ? 3 : 2;
        style.fillShade = real ? s.fill - 40 : s.fill;
        style.lineShade = s.line;
        style.topLight = real ? 40 : 0;
        addFrame(set, first, style);
        set.range(s.range, first, first + 7);
        first += 8;
    }
    set.layer(40, 0, 2, picture(6, 9, [](Canvas& c, double) { arrowHead(c, 1, 0.5); }));
    set.range("DynListArrow", 40, 40);
    set.layer(
        41, 0, 2, picture(10, 14, [](Canvas& c, double s) {
            const double w = c.width, h = c.height;
            c.paint([&](double x,
                        double y) { return std::fabs(roundRectDistance(x, y, 1, 1, w - 1, h - 1, w / 2)) - 0.5 * s; },
                    255.0);
            c.paint(
                [&](double x, double y) { return roundRectDistance(x, y, w / 2, 1.5 * s, w - 1.5 * s, h * 0.45, s); },
                255.0);
        }));
    set.range("IconRMB", 41, 41);
    set.layer(42, 0, 2, picture(16, 1, [](Canvas& c, double) { c.paint([](double, double) { return -1.0; }, 200.0); }));
    set.range("HR", 42, 42);
    set.layer(43, 0, 2, picture(7, 7, [](Canvas& c, double s) {
                  const double m = c.width / 2.0;
                  c.paint([&](double x, double y) { return circleDistance(x, y, m, m, 2.5 * s); }, 255.0);
              }));
    set.range("DynListCircle", 43, 43);
    set.layer(44, 0, 2, picture(9, 9, [](Canvas& c, double s) {
                  const double h = c.height;
                  c.paint(
                      [&](double x, double y) {
                          return segmentDistance(x, y, 1 * s, h / 2, c.width - 2.5 * s, h / 2, 0.6 * s);
                      },
                      255.0);
                  c.paint(
                      [&](double x, double y) {
                          return std::min(
                              segmentDistance(x, y, c.width - 1.5 * s, h / 2, c.width - 4.5 * s, 1.5 * s, 0.6 * s),
                              segmentDistance(x, y, c.width - 1.5 * s, h / 2, c.width - 4.5 * s, h - 1.5 * s, 0.6 * s));
                      },
                      255.0);
              }));
    set.range("ArrowRight", 44, 44);
}

// The knob: 85 frames over its zone, which runs clockwise on screen from
// 0.89 to 0.60 of a turn (a turn counted from the left, 0.25 up, 0.5 right,
// as the knob measures its angles). Each frame: the body (colour 0), the
// indicator pointing at the frame's angle (1) and the value arc from the
// zone's start to that angle (2). The picture is 60 × 66 with the centre at
// (30, 29.5), so that centred in the document's 70 × 74 knob view it sits on
// the view's hit centre (0.5, 0.45).
void addKnob(SetBuilder& set) {
    const int frames = 85;
    const double zoneStart = 0.89, zoneEnd = 0.60;
    const double zoneWidth = (1.0 - zoneStart) + zoneEnd;
    // The turn of a direction from the centre, 0 ≤ turn < 1.
    auto turnOf = [](double dx, double dy) { return 0.5 + std::atan2(dy, dx) / (2.0 * kPi); };
    // How far a turn lies clockwise past the zone's start, 0 ≤ . < 1.
    auto sweep = [=](double turn) { return std::fmod(turn - zoneStart + 2.0, 1.0); };
    for (int k = 0; k < frames; ++k) {
        const double along = zoneWidth * k / (frames - 1);
        const double turn = std::fmod(zoneStart + along, 1.0);
        const double angle = (turn - 0.5) * 2.0 * kPi;
        set.layer(uint32_t(k), 0, 2, picture(60, 66, [](Canvas& c, double s) {
                      const double cx = 30.0 * s, cy = 29.5 * s;
                      c.paint([&](double x, double y) { return circleDistance(x, y, cx, cy, 17 * s); },
                              [&](double, double y) { return 255.0 - 60.0 * (y - (cy - 17 * s)) / (34 * s); });
                  }));
        set.layer(uint32_t(k), 1, 2, picture(60, 66, [angle](Canvas& c, double s) {
                      const double cx = 30.0 * s, cy = 29.5 * s, dx = std::cos(angle), dy = std::sin(angle);
                      c.paint(
                          [&](double x, double y) {
                              return segmentDistance(x, y, cx + 7 * s * dx, cy + 7 * s * dy, cx + 15 * s * dx,
                                                     cy + 15 * s * dy, 1.25 * s);
                          },
                          255.0);
                  }));
        set.layer(uint32_t(k), 2, 2, picture(60, 66, [=](Canvas& c, double s) {
                      const double cx = 30.0 * s, cy = 29.5 * s, r = 23.0 * s, half = 1.5 * s;
                      const double startAngle = (zoneStart - 0.5) * 2.0 * kPi;
                      c.paint(
                          [&](double x, double y) {
                              const double dx = x - cx, dy = y - cy;
                              if (sweep(turnOf(dx, dy)) <= along)
                                  return std::fabs(std::hypot(dx, dy) - r) - half;
                              // Outside the swept angle: the distance to the arc's ends.
                              const double sx = cx + r * std::cos(startAngle), sy = cy + r * std::sin(startAngle);
                              const double ex = cx + r * std::cos(angle), ey = cy + r * std::sin(angle);
                              return std::min(std::hypot(x - sx, y - sy), std::hypot(x - ex, y - ey)) - half;
                          },
                          255.0);
                  }));
    }
    set.range("", 0, frames - 1);
    set.layer(100, 0, 2, picture(40, 40, [](Canvas& c, double s) {
                  const double m = c.width / 2.0;
                  c.paint([&](double x, double y) { return std::fabs(circleDistance(x, y, m, m, 19 * s)) - 0.5 * s; },
                          255.0);
              }));
    set.range("LabelBG", 100, 100);
}

void addScroller(SetBuilder& set) {
    // Tracks: a band across the bar's thickness, tiled along it.
    set.layer(0, 0, 2, picture(1, 10, [](Canvas& c, double) {
                  c.paint([](double, double) { return -1.0; },
                          [&](double, double y) { return 200.0 + 40.0 * y / c.height; });
              }));
    set.layer(1, 0, 2, picture(10, 1, [](Canvas& c, double) {
                  c.paint([](double, double) { return -1.0; },
                          [&](double x, double) { return 200.0 + 40.0 * x / c.width; });
              }));
    set.range("HBase", 0, 0);
    set.range("VBase", 1, 1);
    for (int vertical = 0; vertical < 2; ++vertical) {
        const uint32_t first = vertical ? 20 : 10;
        // Along × across, nominal: body 1, caps 4, handles 6; thickness 8.
        // Layer 0 (colour slot 0) fills the piece, layer 1 (slot 1, "Edge")
        // outlines it.
        const double lengths[5] = {1, 4, 4, 6, 6};
        for (int i = 0; i < 5; ++i) {
            const double len = lengths[i];
            // Signed distance to the piece's outline, in along/across terms.
            const auto shape = [=](double a, double b, double along, double across, double s) {
                const double r = across / 2;
                switch (i) {
                case 1:
                    return roundRectDistance(a, b, -r, 0, along, across, r); // end cap: round at its end
                case 2:
                    return roundRectDistance(a, b, 0, 0, along + r, across, r); // start cap
                case 3:
                case 4:
                    return roundRectDistance(a, b, 0.5 * s, 0.5 * s, along - 0.5 * s, across - 0.5 * s, s);
                default:
                    return std::max(-b, b - across); // the body: a band across
                }
            };
            for (int edge = 0; edge < 2; ++edge) {
                set.layer(first + uint32_t(i), uint32_t(edge), 2,
                          picture(vertical ? 8 : len, vertical ? len : 8, [=](Canvas& c, double s) {
                              const double along = vertical ? c.height : c.width;
                              const double across = vertical ? c.width : c.height;
                              c.paint(
                                  [&](double x, double y) {
                                      const double a = vertical ? y : x, b = vertical ? x : y;
                                      const double d = shape(a, b, along, across, s);
                                      // The handles are rings; the edge is a one-pixel line inside the outline.
                                      const double ring = i >= 3 ? std::fabs(d) - 0.5 * s : d;
                                      return edge ? std::max(ring, -(ring + s)) : ring;
                                  },
                                  255.0);
                          }));
            }
        }
        set.range(vertical ? "VBar" : "HBar", first, first + 4);
    }
    // The arrow buttons' pictures: previous and next, across each axis.
    const char* names[4] = {"HPrev", "HNext", "VPrev", "VNext"};
    for (int k = 0; k < 4; ++k) {
        const bool vertical = k >= 2, next = k % 2 == 1;
        set.layer(30 + uint32_t(k), 0, 2, picture(8, 8, [=](Canvas& c, double s) {
                      const double w = c.width, h = c.height, m = 1.5 * s;
                      double p[6];
                      if (!vertical) {
                          const double tip = next ? w - m : m, base = next ? m : w - m;
                          p[0] = base, p[1] = m, p[2] = tip, p[3] = h / 2, p[4] = base, p[5] = h - m;
                      } else {
                          const double tip = next ? h - m : m, base = next ? m : h - m;
                          p[0] = m, p[1] = base, p[2] = w / 2, p[3] = tip, p[4] = w - m, p[5] = base;
                      }
                      c.paint([&](double x, double y) { return triangleDistance(x, y, p); }, 255.0);
                  }));
        set.range(names[k], 30 + uint32_t(k), 30 + uint32_t(k));
    }
}

void addRuler(SetBuilder& set) {
    // Minor, major, then end and zero lines: the higher the class, the longer.
    const double lengths[3] = {3, 5, 7};
    for (int k = 0; k < 3; ++k)
        for (int side = 0; side < 4; ++side)
            for (int outward = 0; outward < 2; ++outward) {
                const bool vertical = side < 2; // ticks of the top and bottom rulers stand upright
                const bool negative = (side == 0 || side == 2) ? outward : !outward;
                const double len = lengths[k];
                set.layer(uint32_t(k * 8 + side * 2 + outward), 0, 2, [=](double scale) {
                    Canvas c(vertical ? 1 : pixels(len, scale), vertical ? pixels(len, scale) : 1);
                    c.paint([](double, double) { return -1.0; }, 255.0);
                    if (negative)
                        (vertical ? c.top : c.left) = -(vertical ? c.height : c.width);
                    return c;
                });
            }
}

// The control surface draws every layer of its images in its colour slot 6,
// whose name is empty: the layer takes the colour set the surface chose
// for that image ("CSPoint", "CSSelectLine", "CSSliderBarPit" ...).
constexpr uint32_t kSurfaceSlot = 6;

// Moves a picture's box so that the image's anchor is its centre.
std::function<Canvas(double)> centred(std::function<Canvas(double)> draw) {
    return [draw](double scale) {
        Canvas c = draw(scale);
        c.left = -(c.width / 2);
        c.top = -(c.height / 2);
        return c;
    };
}

// Moves a picture's box by (dx, dy) times its own size (track caps sit on
// one side of their anchor).
std::function<Canvas(double)> shifted(std::function<Canvas(double)> draw, double fx, double fy) {
    return [=](double scale) {
        Canvas c = draw(scale);
        c.left = int32_t(std::lround(fx * c.width));
        c.top = int32_t(std::lround(fy * c.height));
        return c;
    };
}

// The control surface's point and anchor marks.
void addSurfaceMarks(SetBuilder& set) {
    using Shape = double (*)(double, double, double, double);
    // Images 10·m + v: a point (m 0), its selected (1) and current (2)
    // overlays, an anchor (3), its selected (4) and current (7) overlays;
    // v adds half a pixel right (1), down (2) or both (3).
    struct Mark {
        int mode;
        Shape shape;
        double outer, inner; // radii, nominal pixels; inner 0: a ring only
    };
    const Shape circle = [](double x, double y, double m, double r) { return circleDistance(x, y, m, m, r); };
    const Shape diamond = [](double x, double y, double m, double r) {
        return (std::fabs(x - m) + std::fabs(y - m) - 1.3 * r) / std::sqrt(2.0);
    };
    const Mark marks[6] = {{0, circle, 6.5, 4.5},  {1, circle, 7.5, 0},  {2, circle, 7.5, 3.0},
                           {3, diamond, 6.5, 4.5}, {4, diamond, 7.5, 0}, {7, diamond, 7.5, 3.0}};
    for (const Mark& mark : marks)
        for (int variant = 0; variant < 4; ++variant) {
            const double sx = (variant & 1) ? 0.5 : 0.0, sy = (variant & 2) ? 0.5 : 0.0;
            const Shape shape = mark.shape;
            const double outer = mark.outer, inner = mark.inner;
            const uint32_t n = uint32_t(mark.mode * 10 + variant);
            set.layer(n, kSurfaceSlot, 2, centred(picture(17, 17, [=](Canvas& c, double s) {
                          const double m = c.width / 2.0;
                          if (inner > 0) {
                              c.paint([&](double x, double y) { return shape(x - sx, y - sy, m, outer * s); }, 120.0);
                              c.paint([&](double x, double y) { return shape(x - sx, y - sy, m, inner * s); }, 255.0);
                          } else {
                              // A ring one and a half pixels wide.
                              c.paint(
                                  [&](double x, double y) {
                                      return std::fabs(shape(x - sx, y - sy, m, outer * s - 0.75 * s)) - 0.75 * s;
                                  },
                                  255.0);
                          }
                      })));
        }
}

// The control surface's sliders.
void addSurfaceSliders(SetBuilder& set) {
    // Sliders, b = 100 vertical and 200 horizontal: knob, selected knob,
    // near cap, track body, far cap, knob shadow.
    for (const bool vertical : {true, false}) {
        const uint32_t b = vertical ? 100 : 200;
        const double kw = vertical ? 12 : 6, kh = vertical ? 6 : 12;
        const auto knob = [=](double shade) {
            return centred(picture(kw, kh, [=](Canvas& c, double s) {
                c.paint([&](double x, double y) { return roundRectDistance(x, y, 0, 0, c.width, c.height, 2 * s); },
                        shade);
            }));
        };
        set.layer(b, kSurfaceSlot, 2, knob(200.0));
        set.layer(b + 1, kSurfaceSlot, 2, knob(255.0));
        const double tw = vertical ? 4 : 3, th = vertical ? 3 : 4;
        const auto cap = picture(tw, th, [](Canvas& c, double s) {
            c.paint([&](double x, double y) { return roundRectDistance(x, y, 0, 0, c.width, c.height, 1.5 * s); },
                    255.0);
        });
        // Near cap before the anchor's track start, far cap ending at its anchor.
        set.layer(b + 2, kSurfaceSlot, 2, vertical ? shifted(cap, -0.5, 0.0) : shifted(cap, 0.0, -0.5));
        set.layer(b + 3, kSurfaceSlot, 2,
                  shifted(picture(vertical ? 4 : 1024, vertical ? 1024 : 4,
                                  [](Canvas& c, double) {
                                      for (int32_t y = 0; y < c.height; ++y)
                                          for (int32_t x = 0; x < c.width; ++x)
                                              c.blend(x, y, 1.0, 255);
                                  }),
                          vertical ? -0.5 : 0.0, vertical ? 0.0 : -0.5));
        set.layer(b + 4, kSurfaceSlot, 2, vertical ? shifted(cap, -0.5, -1.0) : shifted(cap, -1.0, -0.5));
        set.layer(b + 5, kSurfaceSlot, 1, centred(picture(kw + 4, kh + 4, [](Canvas& c, double s) {
                      for (int32_t y = 0; y < c.height; ++y)
                          for (int32_t x = 0; x < c.width; ++x) {
                              const double d = roundRectDistance(x + 0.5, y + 0.5, 0, 0, c.width, c.height, 3 * s);
                              const double t = std::clamp(-d / (2.0 * s), 0.0, 1.0);
                              c.blend(x, y, t, 255);
                          }
                  })));
    }
}

void addControlSurface(SetBuilder& set) {
    addSurfaceMarks(set);
    // Dashed selection edges: two pixels, one drawn.
    set.layer(50, kSurfaceSlot, 1, [](double) {
        Canvas c(2, 1);
        c.blend(0, 0, 1.0, 255);
        return c;
    });
    set.layer(60, kSurfaceSlot, 1, [](double) {
        Canvas c(1, 2);
        c.blend(0, 0, 1.0, 255);
        return c;
    });
    addSurfaceSliders(set);
}

// A deterministic hash of two integers, 0..255.
uint32_t noise(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & 0xFF;
}

using Drawer = void (*)(SetBuilder&);

const std::map<std::string, Drawer>& drawers() {
    static const std::map<std::string, Drawer> table = {
        {"autoscroll",
         [](SetBuilder& set) {
             set.layer(0, 0, 2, picture(8, 12, [](Canvas& c, double s) { arrowHead(c, -1, s); }));
             set.layer(1, 0, 2, picture(8, 12, [](Canvas& c, double s) { arrowHead(c, 1, s); }));
             set.range("Left", 0, 0);
             set.range("Right", 1, 1);
         }},
        {"brumtal",
         [](SetBuilder& set) {
             set.layer(0, 0, 2, picture(72, 24, [](Canvas& c, double s) {
                           c.paint(
                               [&](double x, double y) {
                                   return std::fabs(roundRectDistance(x, y, s, s, c.width - s, c.height - s, 8 * s)) -
                                          0.75 * s;
                               },
                               255.0);
                       }));
             set.layer(0, 1, 2, picture(72, 24, [](Canvas& c, double s) {
                           for (int i = 0; i < 3; ++i) {
                               const double x0 = (20 + 12 * i) * s, h = (6 + 3 * i) * s;
                               c.paint(
                                   [&](double x, double y) {
                                       return roundRectDistance(x, y, x0, c.height / 2.0 - h / 2, x0 + 6 * s,
                                                                c.height / 2.0 + h / 2, s);
                                   },
                                   255.0);
                           }
                       }));
         }},
        {"button", [](SetBuilder& set) { addButtonSet(set, false); }},
        {"buttonab",
         [](SetBuilder& set) {
             for (int b = 0; b < 2; ++b)
                 set.layer(uint32_t(b), 0, 2, picture(36, 16, [b](Canvas& c, double s) {
                               const double w = c.width, h = c.height;
                               c.paint(
                                   [&](double x, double y) {
                                       return std::fabs(roundRectDistance(x, y, 0.5 * s, 0.5 * s, w - 0.5 * s,
                                                                          h - 0.5 * s, h / 2)) -
                                              0.5 * s;
                                   },
                                   200.0);
                               const double x0 = b ? w / 2 : 2 * s, x1 = b ? w - 2 * s : w / 2;
                               c.paint(
                                   [&](double x, double y) {
                                       return roundRectDistance(x, y, x0, 2 * s, x1, h - 2 * s, h / 2);
                                   },
                                   255.0);
                           }));
             // "" shows A; the base button's states find their ranges too.
             set.range("", 0, 0);
             set.range("B", 1, 1);
             set.range("Active", 0, 0);
             set.range("Pushed", 0, 0);
         }},
        {"buttonreal", [](SetBuilder& set) { addButtonSet(set, true); }},
        {"checkbox",
         [](SetBuilder& set) {
             set.layer(0, 0, 2, picture(12, 12, [](Canvas& c, double s) {
                           c.paint(
                               [&](double x, double y) {
                                   return std::min(segmentDistance(x, y, 2 * s, 6 * s, 5 * s, 9 * s, 1.2 * s),
                                                   segmentDistance(x, y, 5 * s, 9 * s, 10 * s, 3 * s, 1.2 * s));
                               },
                               255.0);
                       }));
         }},
        {"close",
         [](SetBuilder& set) {
             set.layer(0, 0, 2, picture(10, 10, [](Canvas& c, double s) {
                           const double a = 2 * s, b = c.width - 2 * s;
                           c.paint(
                               [&](double x, double y) {
                                   return std::min(segmentDistance(x, y, a, a, b, b, s),
                                                   segmentDistance(x, y, a, b, b, a, s));
                               },
                               255.0);
                       }));
         }},
        {"csurface", &addControlSurface},
        {"csurfacebg",
         [](SetBuilder& set) {
             set.layer(0, 0, 1, picture(16, 16, [](Canvas& c, double) {
                           for (int32_t i = 0; i < c.width; ++i) {
                               c.blend(i, 0, 0.15, 255);
                               if (i > 0)
                                   c.blend(0, i, 0.15, 255);
                           }
                       }));
         }},
        {"editbox",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{3, 2, 1, 255, 160, 0, 0});
         }},
        {"frame",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{5, 4, 1, 255, 190, 0, 0});
         }},
        {"globallight",
         [](SetBuilder& set) {
             // The editor's light (ui:overlay-global-light): a broad, even
             // glow drawn 16 times this size, so it reaches across the whole
             // window from its point at 100 % (radius 800 pixels). Stored
             // small, one coverage byte a pixel: a raised cosine from
             // kGlobalLightPeak at the centre to nothing at the rim, smooth
             // enough that the bilinear magnification shows no steps. The
             // view lays it on at opacity 0.15, so the panels lighten by at
             // most a few levels and the texts keep their contrast.
             set.layer(0, 0, 1, picture(kGlobalLightSize, kGlobalLightSize, [](Canvas& c, double) {
                           const double m = c.width / 2.0;
                           for (int32_t y = 0; y < c.height; ++y)
                               for (int32_t x = 0; x < c.width; ++x) {
                                   const double r = std::min(1.0, std::hypot(x + 0.5 - m, y + 0.5 - m) / m);
                                   c.blend(x, y, kGlobalLightPeak * (0.5 + 0.5 * std::cos(kPi * r)), 255);
                               }
                       }));
         }},
        {"groupcaption",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{4, 3, 1, 235, 180, 20, 0});
         }},
        {"history",
         [](SetBuilder& set) {
             for (int i = 0; i < 3; ++i)
                 set.layer(uint32_t(i), 0, 2, picture(16, 16, [i](Canvas& c, double s) {
                               if (i == 1) {
                                   for (int row = 0; row < 3; ++row)
                                       c.paint(
                                           [&](double x, double y) {
                                               return segmentDistance(x, y, 3 * s, (4 + 4 * row) * s, 13 * s,
                                                                      (4 + 4 * row) * s, s);
                                           },
                                           255.0);
                                   return;
                               }
                               const double dir = i == 0 ? -1 : 1, m = c.width / 2.0;
                               c.paint(
                                   [&](double x, double y) {
                                       return segmentDistance(x, y, m - 4 * s * dir, 9 * s, m + 3 * s * dir, 9 * s,
                                                              1.2 * s);
                                   },
                                   255.0);
                               const double p[6] = {m + 7 * s * dir, 9 * s,           m + 2 * s * dir,
                                                    4.5 * s,         m + 2 * s * dir, 13.5 * s};
                               c.paint([&](double x, double y) { return triangleDistance(x, y, p); }, 255.0);
                           }));
         }},
        {"instancename",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{4, 3, 1, 245, 170, 0, 0});
         }},
        {"knob", &addKnob},
        {"levelmeter",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{2, 1, 1, 80, 40, 0, 0});
             set.layer(8, 0, 2,
                       picture(6, 2, [](Canvas& c, double) { c.paint([](double, double) { return -1.0; }, 255.0); }));
             set.range("", 0, 7);
             set.range("Peak", 8, 8);
         }},
        {"listoutline",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{3, 2, 1, 250, 170, 0, 0});
             set.layer(8, 0, 2, picture(6, 9, [](Canvas& c, double) { arrowHead(c, 1, 0.5); }));
             set.range("", 0, 7);
             set.range("Arrow", 8, 8);
         }},
        {"multichange",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{6, 5, 1, 250, 160, 0, 0});
         }},
        {"palicon",
         [](SetBuilder& set) {
             // Four layers in the colour slots of a palette icon: the tile,
             // its outer and inner discs, and a ring in the text colour.
             const double radii[4] = {7.5, 5, 2, 3.5};
             for (uint32_t slot = 0; slot < 4; ++slot)
                 set.layer(0, slot, 2, picture(16, 16, [r = radii[slot], slot](Canvas& c, double s) {
                               const double m = c.width / 2.0;
                               c.paint(
                                   [&](double x, double y) {
                                       if (slot == 0)
                                           return roundRectDistance(x, y, m - r * s, m - r * s, m + r * s, m + r * s,
                                                                    3 * s);
                                       if (slot == 3)
                                           return std::fabs(circleDistance(x, y, m, m, r * s)) - 0.5 * s;
                                       return circleDistance(x, y, m, m, r * s);
                                   },
                                   255.0);
                           }));
         }},
        {"popup",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{6, 4, 1, 250, 150, 0, 0});
         }},
        {"popup2",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{7, 6, 1, 240, 140, 15, 0});
         }},
        {"ruler", &addRuler},
        {"scroller", &addScroller},
        {"shadow",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{8, 4, 0, 255, 255, 0, 7});
         }},
        {"shadowhard",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{3, 3, 0, 255, 255, 0, 2});
         }},
        {"shadowknob",
         [](SetBuilder& set) {
             set.layer(0, 0, 1, picture(48, 48, [](Canvas& c, double s) {
                           const double m = c.width / 2.0, soft = 6 * s;
                           for (int32_t y = 0; y < c.height; ++y)
                               for (int32_t x = 0; x < c.width; ++x) {
                                   const double t =
                                       std::clamp(-circleDistance(x + 0.5, y + 0.5, m, m, 22 * s) / soft, 0.0, 1.0);
                                   c.blend(x, y, t * t * (3 - 2 * t), 255);
                               }
                       }));
         }},
        {"statusbar",
         [](SetBuilder& set) {
             addFrame(set, 0, FrameStyle{2, 0, 1, 235, 170, 0, 0});
         }},
        {"texture",
         [](SetBuilder& set) {
             set.layer(0, 0, 1, picture(64, 64, [](Canvas& c, double) {
                           for (int32_t y = 0; y < c.height; ++y)
                               for (int32_t x = 0; x < c.width; ++x)
                                   c.blend(x, y, (8 + noise(uint32_t(x), uint32_t(y)) / 8) / 255.0, 255);
                       }));
         }},
        {"winresize",
         [](SetBuilder& set) {
             set.layer(0, 0, 2, picture(12, 12, [](Canvas& c, double s) {
                           for (int i = 0; i < 3; ++i)
                               for (int j = 0; j <= i; ++j) {
                                   const double cx = (10 - 3.5 * j) * s, cy = (10 - 3.5 * (i - j)) * s;
                                   c.paint([&](double x, double y) { return circleDistance(x, y, cx, cy, 1.1 * s); },
                                           255.0);
                               }
                       }));
         }},
    };
    return table;
}

} // namespace

const std::vector<std::string>& imageSetNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& entry : drawers())
            n.push_back(entry.first);
        return n;
    }();
    return names;
}

bool buildImageSet(const std::string& name, Bytes& out) {
    auto it = drawers().find(name);
    if (it == drawers().end())
        return false;
    SetBuilder set;
    it->second(set);
    out = set.bytes();
    return !out.empty();
}

} // namespace brm::gfxbuild
