// Brush strokes. The reference is a test rasteriser written from the stroke
// formulas: it clips each segment with its own Cohen–Sutherland, places the
// same stamps into a dense coverage array (no spans), merges them by maximum
// and paints with the paint formula. The record's spans must give the same
// bytes.
#include "../BitmapTestSupport.h"

#include "App/AppStartup.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CBrush.h"
#include "Other/CBrushSet.h"
#include "Other/CImageLayer.h"
#include "Other/DataSetTestSupport.h"
#include "Support/AllocCounter.h"
#include "UI/Bitmap/CStrokeCoverage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace c_stroke_coverage_test {
namespace {

using namespace brm;
using brm::test::bytesOf;
using brm::test::CopyingReader;
using brm::test::entryBgr;
using brm::test::fillBytes;
using brm::test::fillRandom;
using brm::test::floorShift;
using brm::test::makeRamp;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kOne = 4194304.0; // 2^22

// A brush made through its stream, as the editor gets one.
std::unique_ptr<CBrush> makeBrush(double penWidth, uint32_t bits, uint32_t size, double offset,
                                  const std::vector<uint8_t>& stamps) {
    CBrush authored;
    authored.setNominalWidth(penWidth);
    authored.setSubPixelBits(bits);
    authored.setResolution(1.0, size, offset, stamps.data(), uint32_t(stamps.size()));
    CMemoryWriteBuffer out;
    EXPECT_EQ(authored.write(out), nullptr);
    CopyingReader reader(brm::test::bytesOf(out));
    auto brush = std::make_unique<CBrush>();
    EXPECT_EQ(brush->read(reader), nullptr);
    return brush;
}

std::unique_ptr<CBrush> randomBrush(std::mt19937& rng, uint32_t bits) {
    const uint32_t size = 1 + rng() % 6;
    std::vector<uint8_t> stamps((size_t(1) << (2 * bits)) * size * size);
    for (uint8_t& b : stamps)
        b = rng() % 4 == 0 ? 0 : uint8_t(rng());
    const double width = 0.3 + (rng() % 600) / 100.0;
    return makeBrush(width, bits, size, (rng() % 400) / 100.0, stamps);
}

// --- The test rasteriser ------------------------------------------------------------

struct Dense {
    int64_t w = 0, h = 0;
    std::vector<int> cov; // coverage coordinates: bitmap + 8
    int& at(int64_t x, int64_t y) { return cov[size_t(y * w + x)]; }
};

Dense referenceCoverage(uint32_t bw, uint32_t bh, const std::vector<CStrokePoint>& pts, int xo, int yo,
                        const CBrush& brush, const CPixelRect& clipIn) {
    const int64_t s = brush.maskSize();
    const int k = int(brush.subPixelBits());
    Dense d;
    d.w = bw + 32 + 2 * s;
    d.h = bh + 32 + 2 * s;
    d.cov.assign(size_t(d.w * d.h), 0);

    // The clip, cut to the bitmap.
    const int64_t cx0 = std::clamp<int64_t>(clipIn.x, 0, bw), cy0 = std::clamp<int64_t>(clipIn.y, 0, bh);
    const int64_t cx1 = std::clamp<int64_t>(int64_t(clipIn.x) + std::max(clipIn.width, 0), cx0, bw);
    const int64_t cy1 = std::clamp<int64_t>(int64_t(clipIn.y) + std::max(clipIn.height, 0), cy0, bh);
    const double L = cx0 + 0.00001, R = double(cx1) - s + 16 - 0.00001;
    const double T = cy0 + 0.00001, B = double(cy1) - s + 16 - 0.00001;
    auto code = [&](double x, double y) { return (x < L ? 8 : x > R ? 4 : 0) | (y < T ? 2 : y > B ? 1 : 0); };
    const double step = brush.nominalWidth() * 0.25;
    auto stamp = [&](int64_t fx22, int64_t fy22) {
        const int64_t X = fx22 >> (22 - k), Y = fy22 >> (22 - k);
        const int64_t cx = X >> k, cy = Y >> k;
        const int64_t phase = (X & ((1 << k) - 1)) + ((Y & ((1 << k) - 1)) << k);
        const uint8_t* m = brush.masks() + phase * s * s;
        for (int64_t r = 0; r < s; ++r)
            for (int64_t q = 0; q < s; ++q)
                if (cx + q >= 0 && cy + r >= 0 && cx + q < d.w && cy + r < d.h)
                    d.at(cx + q, cy + r) = std::max(d.at(cx + q, cy + r), int(m[r * s + q]));
    };
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        double x1 = pts[i].x + xo + 8 - brush.centreOffset(), y1 = pts[i].y + yo + 8 - brush.centreOffset();
        double x2 = pts[i + 1].x + xo + 8 - brush.centreOffset(), y2 = pts[i + 1].y + yo + 8 - brush.centreOffset();
        if (!(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2)))
            continue;
        int c1 = code(x1, y1), c2 = code(x2, y2);
        bool keep = true;
        for (int guard = 0; c1 | c2; ++guard) {
            if ((c1 & c2) || guard > 8) {
                keep = false;
                break;
            }
            const bool first = c1 != 0;
            const int c = first ? c1 : c2;
            const double dx = x2 - x1, dy = y2 - y1;
            double& x = first ? x1 : x2;
            double& y = first ? y1 : y2;
            if (c & 8) {
                y += (L - x) * dy / dx;
                x = L;
            } else if (c & 4) {
                y += (R - x) * dy / dx;
                x = R;
            } else if (c & 2) {
                x += (T - y) * dx / dy;
                y = T;
            } else {
                x += (B - y) * dx / dy;
                y = B;
            }
            (first ? c1 : c2) = code(x, y);
        }
        // Moving an end that lies very far out can leave a value that is no
        // number: such a segment is dropped too.
        if (!keep || !(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2)))
            continue;
        const double dx = x2 - x1, dy = y2 - y1;
        const int64_t n = step > 0 ? int64_t(std::floor(std::sqrt(dx * dx + dy * dy) / step)) : 0;
        const int64_t sx = std::llround(dx / double(n + 1) * kOne), sy = std::llround(dy / double(n + 1) * kOne);
        const int64_t x0 = int64_t(std::floor(x1 * kOne)), y0 = int64_t(std::floor(y1 * kOne));
        for (int64_t j = 0; j < n; ++j)
            stamp(x0 + j * sx, y0 + j * sy);
        stamp(int64_t(std::floor(x2 * kOne)), int64_t(std::floor(y2 * kOne)));
    }
    return d;
}

void referencePaint(CLinearBitmap& b, Dense& d, const CPixelRect& clipIn, const CColor& ramp, int index,
                    double opacity) {
    const int64_t cx0 = std::clamp<int64_t>(clipIn.x, 0, b.width()), cy0 = std::clamp<int64_t>(clipIn.y, 0, b.height());
    const int64_t cx1 = std::clamp<int64_t>(int64_t(clipIn.x) + std::max(clipIn.width, 0), cx0, b.width());
    const int64_t cy1 = std::clamp<int64_t>(int64_t(clipIn.y) + std::max(clipIn.height, 0), cy0, b.height());
    int c[3];
    entryBgr(ramp, std::clamp(index, 0, 255), c);
    const double o = opacity > 0 ? std::min(opacity, 1.0) : 0.0;
    const double al = ramp.opacity() > 0 ? std::min(ramp.opacity(), 1.0) : 0.0;
    const int64_t op = std::llround(32768.0 * o * al);
    for (int64_t y = cy0; y < cy1; ++y)
        for (int64_t x = cx0; x < cx1; ++x) {
            const int64_t a = d.at(x + 8, y + 8);
            if (a == 0)
                continue;
            uint8_t* p = b.pixels() + y * b.stride() + x * 4;
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = uint8_t(op >= 32768 ? floorShift(p[ch] * 256 + (c[ch] - p[ch]) * a, 8)
                                            : floorShift(p[ch] * 8388608LL + (c[ch] - p[ch]) * a * op, 23));
        }
}

// Strokes `b` and a copy by the reference; both must agree byte for byte.
void expectSameAsReference(CLinearBitmap& b, const std::vector<CStrokePoint>& pts, int count, int xo, int yo,
                           const CBrush& brush, const CPixelRect& clip, const CColor& ramp, int index, double opacity) {
    CLinearBitmap want;
    want.copyFrom(b);
    b.drawStroke(pts.data(), count, xo, yo, brush, clip, ramp, index, opacity);
    if (count >= 2) {
        std::vector<CStrokePoint> used(pts.begin(), pts.begin() + count);
        Dense d = referenceCoverage(want.width(), want.height(), used, xo, yo, brush, clip);
        referencePaint(want, d, clip, ramp, index, opacity);
    }
    const std::vector<uint8_t> got = bytesOf(b), expected = bytesOf(want);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "pixel " << (i / 4) % b.width() << "," << (i / 4) / b.width() << " byte "
                                       << i % 4;
}

// The coverage bytes of row j inside its span (and zeros elsewhere), over
// `columns` columns.
std::vector<int> coverageRow(const CStrokeCoverage& c, uint32_t j, uint32_t columns) {
    std::vector<int> out(columns, 0);
    const uint32_t S = c.spanStart(j);
    if (S == CStrokeCoverage::kEmptyRow)
        return out;
    for (uint32_t i = S; i < c.spanEnd(j) && i < columns; ++i)
        out[i] = c.rowBytes(j)[i];
    return out;
}

// --- Layout -------------------------------------------------------------------------

TEST(CStrokeCoverage, BitLengthsAndTheRowLayout) {
    const uint32_t values[] = {0, 1, 2, 3, 255, 256, 65535, 65536, 0x00FFFFFF, 0x01000000, 0xFFFFFFFF};
    for (uint32_t v : values) {
        uint32_t bits = 1;
        while (bits < 32 && (v >> bits) != 0)
            ++bits;
        EXPECT_EQ(bitLength(v), bits) << v;
    }

    const auto brush = makeBrush(2.0, 0, 1, 0.0, {255});
    const CColor ramp = makeRamp(1.0);
    struct Case {
        uint32_t w, h, stride, rows;
    };
    const Case cases[] = {{256, 10, 512 + 24, 16}, {255, 10, 256 + 24, 16}, {0, 0, 2 + 24, 2}, {1, 1, 2 + 24, 2}};
    for (const Case& c : cases) {
        CLinearBitmap b;
        ASSERT_EQ(b.resize(c.w, c.h), nullptr);
        const CStrokePoint pts[2] = {{1, 1}, {3, 2}};
        b.drawStroke(pts, 2, 0, 0, *brush, CPixelRect{0, 0, int32_t(c.w), int32_t(c.h)}, ramp, 0, 1.0);
        const CStrokeCoverage* cov = b.strokeCoverage();
        ASSERT_NE(cov, nullptr) << c.w;
        EXPECT_EQ(cov->rowStride(), int32_t(c.stride)) << c.w;
        EXPECT_EQ(cov->rowCount(), c.rows) << c.w;
        EXPECT_EQ(cov->rowCapacity(), c.stride - 24) << c.w;
        EXPECT_EQ(cov->coverageBytes(), c.stride * (c.rows + 16)) << c.w;
    }
}

TEST(CStrokeCoverage, AResizedBitmapGetsNewRowsAndNothingOfTheLastStroke) {
    std::mt19937 rng(31);
    const auto brush = randomBrush(rng, 2);
    const CColor ramp = makeRamp(1.0);
    CLinearBitmap b;
    ASSERT_EQ(b.resize(40, 30), nullptr);
    fillBytes(b, 10);
    const std::vector<CStrokePoint> first = {{2, 2}, {38, 28}, {5, 25}};
    b.drawStroke(first.data(), 3, 0, 0, *brush, CPixelRect{0, 0, 40, 30}, ramp, 200, 1.0);
    EXPECT_EQ(b.strokeCoverage()->rowCapacity(), 64u);

    ASSERT_EQ(b.resize(130, 20), nullptr);
    fillRandom(b, rng);
    const std::vector<CStrokePoint> second = {{100, 3}, {120, 15}};
    expectSameAsReference(b, second, 2, 0, 0, *brush, CPixelRect{0, 0, 130, 20}, ramp, 9, 1.0);
    EXPECT_EQ(b.strokeCoverage()->rowCapacity(), 256u);
    EXPECT_EQ(b.strokeCoverage()->rowCount(), 32u);
    // Rows the new stroke does not reach are empty.
    for (uint32_t j = 0; j < 32 + 16; ++j) {
        if (j < 8 || j > 8 + 20 + 8) {
            EXPECT_EQ(b.strokeCoverage()->spanStart(j), CStrokeCoverage::kEmptyRow) << j;
        }
    }
}

// --- Stamps -------------------------------------------------------------------------

TEST(CStrokeCoverage, ASegmentGetsFloorLengthOverStepStampsAndOneAtItsEnd) {
    // One-pixel stamps that mark their horizontal phase (1 + fx, sixteenths
    // of a pixel); pen width 4 makes the step 1.0. A segment of length 10
    // from x = 20: stamps at 10·j/11 for j = 0…9 and at 10.
    std::vector<uint8_t> stamps(256);
    for (uint32_t fy = 0; fy < 16; ++fy)
        for (uint32_t fx = 0; fx < 16; ++fx)
            stamps[fx + (fy << 4)] = uint8_t(1 + fx);
    const auto brush = makeBrush(4.0, 4, 1, 0.0, stamps);
    CLinearBitmap b;
    ASSERT_EQ(b.resize(64, 16), nullptr);
    fillBytes(b, 0);
    const CStrokePoint pts[2] = {{20, 5}, {30, 5}};
    b.drawStroke(pts, 2, 0, 0, *brush, CPixelRect{0, 0, 64, 16}, makeRamp(1.0), 255, 1.0);
    const CStrokeCoverage& c = *b.strokeCoverage();
    EXPECT_EQ(c.step(), 1.0);
    // Stamp j lands in pixel floor(10·j/11) with phase floor(16·frac); pixel
    // 0 keeps the larger of stamps 0 and 1, pixel 9 is a gap, pixel 10 the
    // end stamp.
    std::vector<int> want(64, 0);
    const int expected[11] = {15, 14, 12, 11, 9, 8, 6, 5, 3, 0, 1};
    for (int i = 0; i < 11; ++i)
        want[28 + i] = expected[i];
    EXPECT_EQ(coverageRow(c, 13, 64), want);
    EXPECT_EQ(c.spanStart(13), 28u);
    EXPECT_EQ(c.spanEnd(13), 39u);
    EXPECT_EQ(c.spanStart(12), CStrokeCoverage::kEmptyRow);
    EXPECT_EQ(c.spanStart(14), CStrokeCoverage::kEmptyRow);
}

TEST(CStrokeCoverage, OverlapsKeepTheLargerCoverage) {
    // Stamps 2 × 2 of 200 at phase 0 and of 100 at phase 8 (half a pixel).
    std::vector<uint8_t> stamps(256 * 4, 0);
    for (int i = 0; i < 4; ++i) {
        stamps[0 * 4 + i] = 200;
        stamps[8 * 4 + i] = 100;
    }
    const auto brush = makeBrush(4.0, 4, 2, 0.0, stamps);
    CLinearBitmap b;
    ASSERT_EQ(b.resize(16, 16), nullptr);
    fillBytes(b, 0);
    // A, B, A with segments shorter than the step: only the end stamps, at
    // B (100) and at A (200), over the same two pixels.
    const CStrokePoint pts[3] = {{4, 4}, {4.5, 4}, {4, 4}};
    CColor ramp = makeRamp(1.0);
    b.drawStroke(pts, 3, 0, 0, *brush, CPixelRect{0, 0, 16, 16}, ramp, 255, 1.0);
    const CStrokeCoverage& c = *b.strokeCoverage();
    std::vector<int> want(32, 0);
    want[12] = want[13] = 200;
    EXPECT_EQ(coverageRow(c, 12, 32), want);
    EXPECT_EQ(coverageRow(c, 13, 32), want);

    // Coverage 255 at opacity 1 and ramp opacity 1 gives c − 1 where c > d.
    const auto solid = makeBrush(4.0, 0, 1, 0.0, {255});
    CLinearBitmap one;
    ASSERT_EQ(one.resize(4, 4), nullptr);
    fillBytes(one, 0);
    const CStrokePoint dot[2] = {{1, 1}, {1, 1}};
    one.drawStroke(dot, 2, 0, 0, *solid, CPixelRect{0, 0, 4, 4}, ramp, 200, 1.0);
    int col[3];
    entryBgr(ramp, 200, col);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(one.pixels()[1 * one.stride() + 4 + ch], col[ch] > 0 ? col[ch] - 1 : 0) << ch;

    // A partial opacity uses the 23-bit weight: op = round(32768 × 0.3).
    fillBytes(one, 50);
    one.drawStroke(dot, 2, 0, 0, *solid, CPixelRect{0, 0, 4, 4}, ramp, 200, 0.3);
    const int64_t op = 9830;
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(one.pixels()[1 * one.stride() + 4 + ch], floorShift(50 * 8388608LL + (col[ch] - 50) * 255 * op, 23));
    EXPECT_EQ(one.pixels()[1 * one.stride() + 4 + 3], 50);
}

TEST(CStrokeCoverage, InnerPointsAreStampedTwiceWithoutTrace) {
    std::mt19937 rng(77);
    const auto brush = randomBrush(rng, 3);
    CLinearBitmap b;
    ASSERT_EQ(b.resize(50, 40), nullptr);
    const CPixelRect clip{0, 0, 50, 40};
    const CColor ramp = makeRamp(1.0);
    const CStrokePoint abc[3] = {{5, 5}, {30, 20}, {10, 35}};
    auto rows = [&](const CStrokePoint* p, int n) {
        b.drawStroke(p, n, 0, 0, *brush, clip, ramp, 0, 1.0);
        std::vector<int> all;
        for (uint32_t j = 0; j < b.strokeCoverage()->rowCount() + 16; ++j) {
            const std::vector<int> r = coverageRow(*b.strokeCoverage(), j, b.strokeCoverage()->rowCapacity() + 16);
            all.insert(all.end(), r.begin(), r.end());
        }
        return all;
    };
    const std::vector<int> whole = rows(abc, 3);
    const std::vector<int> ab = rows(abc, 2);
    const std::vector<int> bc = rows(abc + 1, 2);
    std::vector<int> merged(whole.size());
    for (size_t i = 0; i < merged.size(); ++i)
        merged[i] = std::max(ab[i], bc[i]);
    EXPECT_EQ(whole, merged);
}

TEST(CStrokeCoverage, AStrokeOutsideTheWidenedClipChangesNothing) {
    std::mt19937 rng(5);
    const auto brush = makeBrush(2.0, 2, 3, 1.5, std::vector<uint8_t>(16 * 9, 255));
    CLinearBitmap b;
    ASSERT_EQ(b.resize(100, 100), nullptr);
    fillRandom(b, rng);
    const std::vector<uint8_t> before = bytesOf(b);
    // The clip 40,40 20x20 widened by 8 is 32…68; these stay outside it.
    const std::vector<std::vector<CStrokePoint>> strokes = {
        {{10, 10}, {30, 10}}, {{70, 10}, {70, 90}}, {{10, 95}, {95, 95}}, {{20, 20}, {30.4, 10}}};
    for (const auto& s : strokes) {
        b.drawStroke(s.data(), int32_t(s.size()), 0, 0, *brush, CPixelRect{40, 40, 20, 20}, makeRamp(1.0), 3, 1.0);
        EXPECT_EQ(bytesOf(b), before);
        for (uint32_t j = 0; j < b.strokeCoverage()->rowCount() + 16; ++j)
            ASSERT_EQ(b.strokeCoverage()->spanStart(j), CStrokeCoverage::kEmptyRow);
    }
}

// --- Against the test rasteriser ----------------------------------------------------

TEST(CStrokeCoverage, RandomPolylinesMatchTheTestRasteriser) {
    std::mt19937 rng(4242);
    const double opacities[] = {1.0, 0.6, 0.05, 0.0, 1.2, kNaN};
    for (int round = 0; round < 300; ++round) {
        const auto brush = randomBrush(rng, rng() % 5);
        const uint32_t w = 1 + rng() % 90, h = 1 + rng() % 70;
        CLinearBitmap b;
        ASSERT_EQ(b.resize(w, h), nullptr);
        fillRandom(b, rng);
        std::vector<CStrokePoint> pts(2 + rng() % 11);
        for (CStrokePoint& p : pts) {
            p.x = (int(rng() % ((w + 40) * 100)) - 2000) / 100.0;
            p.y = (int(rng() % ((h + 40) * 100)) - 2000) / 100.0;
        }
        const CPixelRect clip{int(rng() % (w + 10)) - 5, int(rng() % (h + 10)) - 5, int(rng() % (w + 10)),
                              int(rng() % (h + 10))};
        const int xo = int(rng() % 11) - 5, yo = int(rng() % 11) - 5;
        const CColor ramp = makeRamp(rng() % 2 ? 1.0 : (rng() % 100) / 100.0);
        SCOPED_TRACE(testing::Message() << "round " << round);
        expectSameAsReference(b, pts, int(pts.size()), xo, yo, *brush, clip, ramp, int(rng() % 300),
                              opacities[rng() % 6]);
    }
}

TEST(CStrokeCoverage, UnusualInputsStayInsideTheRows) {
    std::mt19937 rng(99);
    const CColor ramp = makeRamp(1.0);
    const auto brush = randomBrush(rng, 4);

    // The width-0 brush (step 0): only the end stamps; NaN and infinite
    // points drop their segments; a clip larger than the bitmap is cut.
    const auto zero = makeBrush(0.0, 1, 2, 0.5, std::vector<uint8_t>(16, 180));
    CLinearBitmap b;
    ASSERT_EQ(b.resize(30, 20), nullptr);
    fillRandom(b, rng);
    const std::vector<CStrokePoint> pts = {{2, 2},          {25, 15},        {kNaN, 3}, {4, 4}, {INFINITY, 1e300},
                                           {1e300, -1e300}, {-1e300, 1e300}, {10, 10}};
    SCOPED_TRACE("width 0");
    expectSameAsReference(b, pts, int(pts.size()), 0, 0, *zero, CPixelRect{0, 0, 30, 20}, ramp, 10, 1.0);
    SCOPED_TRACE("large clip");
    expectSameAsReference(b, pts, int(pts.size()), 0, 0, *brush, CPixelRect{-50, -50, 500, 500}, ramp, 10, 1.0);
    expectSameAsReference(b, pts, int(pts.size()), 3, -2, *brush, CPixelRect{INT32_MIN, 5, INT32_MAX, 5}, ramp, 10,
                          1.0);

    // A negative count, a single point and a null list draw nothing.
    const std::vector<uint8_t> before = bytesOf(b);
    b.drawStroke(pts.data(), -3, 0, 0, *brush, CPixelRect{0, 0, 30, 20}, ramp, 0, 1.0);
    b.drawStroke(pts.data(), 1, 0, 0, *brush, CPixelRect{0, 0, 30, 20}, ramp, 0, 1.0);
    b.drawStroke(nullptr, 5, 0, 0, *brush, CPixelRect{0, 0, 30, 20}, ramp, 0, 1.0);
    EXPECT_EQ(bytesOf(b), before);

    // An empty bitmap keeps its layout and draws nothing.
    CLinearBitmap empty;
    empty.drawStroke(pts.data(), 2, 0, 0, *brush, CPixelRect{0, 0, 30, 20}, ramp, 0, 1.0);
    ASSERT_NE(empty.strokeCoverage(), nullptr);

    // A 2,000-pixel-wide bitmap, long lines across it.
    CLinearBitmap wide;
    ASSERT_EQ(wide.resize(2000, 40), nullptr);
    fillRandom(wide, rng);
    const std::vector<CStrokePoint> across = {{-30, 5}, {2030, 35}, {1000, -20}, {1990, 39.5}};
    expectSameAsReference(wide, across, 4, 0, 0, *brush, CPixelRect{0, 0, 2000, 40}, ramp, 77, 0.8);
}

// --- The generated brushes ----------------------------------------------------------

// The area of a disc inside the unit pixel at (x, y), by the midpoint rule
// over 128 columns.
double discArea(double cx, double cy, double r, int x, int y) {
    const int n = 128;
    double area = 0.0;
    for (int i = 0; i < n; ++i) {
        const double u = x + (i + 0.5) / n - cx;
        if (std::fabs(u) >= r)
            continue;
        const double h = std::sqrt(r * r - u * u);
        area += std::max(0.0, std::min(y + 1.0, cy + h) - std::max(double(y), cy - h)) / n;
    }
    return area;
}

// The coverage a pen of width `width` leaves along a line when every pixel
// keeps the largest share of it the disc ever covers (positions every 1/32
// pixel): what stamping with a maximum merge approaches.
double idealMaxMergeSum(double x0, double y0, double x1, double y1, double width) {
    const double r = width / 2, len = std::hypot(x1 - x0, y1 - y0);
    std::map<std::pair<int, int>, double> best;
    for (int i = 0; i <= int(len * 32); ++i) {
        const double t = i / (len * 32);
        const double cx = x0 + t * (x1 - x0), cy = y0 + t * (y1 - y0);
        for (int y = int(std::floor(cy - r)); y <= int(std::floor(cy + r)); ++y)
            for (int x = int(std::floor(cx - r)); x <= int(std::floor(cx + r)); ++x) {
                double& v = best[{x, y}];
                v = std::max(v, discArea(cx, cy, r, x, y));
            }
    }
    double sum = 0;
    for (const auto& [pixel, v] : best)
        sum += v;
    return sum;
}

TEST(CStrokeCoverage, GeneratedBrushesCoverTheirPenWidth) {
    CResourceReader::registerResources(productResources());
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(CResourceReader::findResource(CString("../../../Gfx/Brushes/brushes.bs"), data, size));
    brm::test::ScopedUiScale scale(1.0);
    CBrushSet set;
    CMemoryReader reader(data, int32_t(size));
    ASSERT_EQ(set.read(reader), nullptr);
    ASSERT_EQ(set.brushCount(), 4);

    // A 300-pixel line at 30°: the covered area per unit of length is what
    // the exact disc leaves under a maximum merge, and near the pen width
    // (the round caps add a little).
    const double length = 300.0;
    const double angle = M_PI / 6;
    const std::vector<CStrokePoint> line = {{30.3, 40.7},
                                            {30.3 + length * std::cos(angle), 40.7 + length * std::sin(angle)}};
    for (int i = 1; i < 4; ++i) {
        const CBrush& brush = *set.brush(i);
        CLinearBitmap b;
        ASSERT_EQ(b.resize(340, 220), nullptr);
        b.drawStroke(line.data(), 2, 0, 0, brush, CPixelRect{0, 0, 340, 220}, makeRamp(1.0), 0, 1.0);
        const CStrokeCoverage& c = *b.strokeCoverage();
        double sum = 0;
        for (uint32_t j = 0; j < c.rowCount() + 16; ++j)
            for (int v : coverageRow(c, j, c.rowCapacity() + 16))
                sum += v / 255.0;
        const double ideal = idealMaxMergeSum(line[0].x, line[0].y, line[1].x, line[1].y, brush.nominalWidth());
        EXPECT_NEAR(sum, ideal, 0.05 * ideal) << brush.nominalWidth();
        // Merging by maximum loses what two positions of the pen cover in
        // parts of one pixel: thin pens fall short of their width (1.48
        // leaves about 1.37 even ideally); the wider ones come within 5 %.
        if (brush.nominalWidth() > 2) {
            EXPECT_NEAR(sum / length, brush.nominalWidth(), 0.05 * brush.nominalWidth()) << brush.nominalWidth();
        } else {
            EXPECT_GT(sum / length, 0.85 * brush.nominalWidth());
        }

        // And the painted pixels equal the test rasteriser's.
        fillBytes(b, 255);
        expectSameAsReference(b, line, 2, 0, 0, brush, CPixelRect{0, 0, 340, 220}, makeRamp(1.0), 0, 1.0);
    }
}

// A translucent 64 × 64 layer of 4 bytes a pixel.
struct SourceLayerForAllocation {
    CImageLayer layer;
    SourceLayerForAllocation() {
        std::vector<uint8_t> pixels(64 * 64 * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 37 + (i >> 8));
        layer.encodePixels(1.0, 0, pixels.data(), 64, 64, 32, 0, 0, 0, 0, 0.0, 4, false);
    }
};

// --- Allocation ---------------------------------------------------------------------

TEST(CStrokeCoverage, WarmBitmapsDrawWithoutAllocating) {
    std::mt19937 rng(8);
    const auto brush = randomBrush(rng, 4);
    const CColor ramp = makeRamp(0.8);
    SourceLayerForAllocation layer;
    CLinearBitmap b, other;
    ASSERT_EQ(b.resize(128, 128), nullptr);
    ASSERT_EQ(other.resize(128, 128), nullptr);
    fillRandom(other, rng);
    std::vector<CStrokePoint> curve(770);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = CStrokePoint{i / 6.0, 64 + 50 * std::sin(i / 40.0)};
    const CPixelRect all{0, 0, 128, 128};
    b.drawStroke(curve.data(), int32_t(curve.size()), 0, 0, *brush, all, ramp, 30, 1.0); // makes the rows

    brm::test::AllocCounter counter;
    for (int i = 0; i < 3; ++i) {
        b.resize(128, 128).drop();
        b.copyFrom(other);
        b.copyRect(other, CPixelRect{10, 10, 50, 50});
        b.fillRect(all, ramp, 40, 0.5);
        b.drawImage(layer.layer, 3, 4, all, ramp, 0.7, false);
        b.xorRect(all, 255, 255, 255, 64);
        b.blendRect(other, 0.3, all);
        b.drawStroke(curve.data(), int32_t(curve.size()), 0, 0, *brush, all, ramp, 30, 0.6);
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace c_stroke_coverage_test
