/*
 * Turns a polyline into a coverage mask and blends one colour through it into a bitmap.
 * addPolyline empties the rows, clips each segment and hands fixed-point positions to addStamps,
 * which splits them into a pixel corner and a sub-pixel phase for mergeStamp. mergeStamp keeps the
 * larger byte where stamps overlap and widens each row's span; paint later reads those spans.
 * Because blending happens once, from the merged mask, overlapping stamps of a stroke do not add
 * up. setLayout must have sized the rows for the bitmap beforehand.
 */
#include "UI/Bitmap/CStrokeCoverage.h"

#include "Other/CBrush.h"
#include "Other/CColor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace brm {

namespace {

constexpr std::array<uint32_t, 256> makeBitLengthTable() {
    std::array<uint32_t, 256> table{};
    table[0] = 1;
    for (uint32_t i = 1; i < 256; ++i) {
        uint32_t bits = 0;
        for (uint32_t v = i; v; v >>= 1)
            ++bits;
        table[i] = bits;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kBitLengths = makeBitLengthTable();

constexpr double kOne = double(int64_t(1) << CStrokeCoverage::kFractionBits);

double usableOpacity(double opacity) {
    // The negated test also catches NaN, which compares false with everything, so it becomes 0 and
    // never reaches the rounding in paint.
    if (!(opacity > 0.0))
        return 0.0;
    return opacity < 1.0 ? opacity : 1.0;
}

// Copied bytewise because a row header need not be aligned: with 0 width bits the stride is 1 + 24
// = 25 bytes.
uint32_t loadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void storeU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The box a stamp's corner may lie in (the clip less the stamp's size).
struct CornerBox {
    double left;
    double right;
    double top;
    double bottom;
};

// Where a point lies against the box: 8 left, 4 right, 2 above, 1 below.
uint32_t outcode(const CornerBox& box, double x, double y) {
    uint32_t c = 0;
    if (x < box.left)
        c |= 8;
    else if (x > box.right)
        c |= 4;
    if (y < box.top)
        c |= 2;
    else if (y > box.bottom)
        c |= 1;
    return c;
}

// Cohen–Sutherland: moves the ends of the segment onto the box; false when
// the segment lies outside it (or the arithmetic lost it).
bool clipToBox(const CornerBox& box, double& x1, double& y1, double& x2, double& y2) {
    uint32_t c1 = outcode(box, x1, y1);
    uint32_t c2 = outcode(box, x2, y2);
    for (int moves = 0; c1 | c2; ++moves) {
        // Each move puts an end on an edge; more than four per end means
        // the arithmetic lost the segment.
        if ((c1 & c2) || moves > 8)
            return false;
        const bool moveFirst = c1 != 0;
        const uint32_t c = moveFirst ? c1 : c2;
        double& x = moveFirst ? x1 : x2;
        double& y = moveFirst ? y1 : y2;
        const double dx = x2 - x1;
        const double dy = y2 - y1;
        // The other end lacks this bit, or the loop would have returned, so the ends differ in x
        // and dx is not zero. y must move first, as it uses the old x: with left = 0, (-2, 0) to
        // (2, 4) gives y = 0 + 2 * 4 / 4 = 2, then x = 0.
        if (c & 8) {
            y = y + (box.left - x) * dy / dx;
            x = box.left;
        } else if (c & 4) {
            y = y + (box.right - x) * dy / dx;
            x = box.right;
        } else if (c & 2) {
            x = x + (box.top - y) * dx / dy;
            y = box.top;
        } else {
            x = x + (box.bottom - y) * dx / dy;
            y = box.bottom;
        }
        if (moveFirst)
            c1 = outcode(box, x1, y1);
        else
            c2 = outcode(box, x2, y2);
    }
    return true;
}

} // namespace

// Spelled out by macros because a built-in array cannot be initialised from a std::array. The
// extern declaration in the header gives this const array external linkage.
const uint32_t bitLengthTable[256] = {
#define BRM_BITS4(n) kBitLengths[n], kBitLengths[n + 1], kBitLengths[n + 2], kBitLengths[n + 3]
#define BRM_BITS16(n) BRM_BITS4(n), BRM_BITS4(n + 4), BRM_BITS4(n + 8), BRM_BITS4(n + 12)
#define BRM_BITS64(n) BRM_BITS16(n), BRM_BITS16(n + 16), BRM_BITS16(n + 32), BRM_BITS16(n + 48)
    BRM_BITS64(0), BRM_BITS64(64), BRM_BITS64(128), BRM_BITS64(192)
#undef BRM_BITS64
#undef BRM_BITS16
#undef BRM_BITS4
};

// Example: 300 >> 8 is 1, whose length is 1, so the result is 1 + 8 = 9. Two to that power always
// exceeds n, which is why a row capacity made from it covers the width.
uint32_t bitLength(uint32_t n) {
    if (n >> 24)
        return bitLengthTable[n >> 24] + 24;
    if (n >> 16)
        return bitLengthTable[n >> 16] + 16;
    if (n >> 8)
        return bitLengthTable[n >> 8] + 8;
    return bitLengthTable[n];
}

CStrokeCoverage::CStrokeCoverage(uint32_t widthBits, uint32_t heightBits) { setLayout(widthBits, heightBits); }

void CStrokeCoverage::setLayout(uint32_t widthBits, uint32_t heightBits) {
    // The bitmap's sides are at most 2^14, so the bit lengths are at most 15
    // and the block stays below 2^31 bytes.
    m_widthBits = std::min<uint32_t>(widthBits, 15);
    m_heightBits = std::min<uint32_t>(heightBits, 15);
    m_rowCapacity = uint32_t(1) << m_widthBits;
    m_rowCount = uint32_t(1) << m_heightBits;
    // 8 header bytes plus a margin of 8 on both sides; 7 width bits give 128 + 24 = 152.
    m_rowStride = int32_t(m_rowCapacity + 24);
    m_coverage.allocate(uint32_t(m_rowStride) * (m_rowCount + 16));
    for (uint32_t j = 0; j < m_rowCount + 16; ++j)
        storeU32(row(j), kEmptyRow);
}

uint32_t CStrokeCoverage::spanStart(uint32_t j) const { return loadU32(row(j)); }
uint32_t CStrokeCoverage::spanEnd(uint32_t j) const { return loadU32(row(j) + 4); }
const uint8_t* CStrokeCoverage::rowBytes(uint32_t j) const { return row(j) + kRowHeader; }

void CStrokeCoverage::addPolyline(const CStrokePoint* points, int32_t count, double xOffset, double yOffset,
                                  const CBrush& brush, const CPixelRect& clip) {
    const uint32_t s = brush.maskSize();
    const uint32_t k = std::min(brush.subPixelBits(), CBrush::kMaxSubPixelBits);
    m_step = brush.nominalWidth() * 0.25;
    // Only the pointer is kept, not the bytes, so the masks must outlive every addStamps call that
    // follows.
    m_stamps = brush.masks();
    m_stampSize = s;
    m_stampArea = s * s;
    m_phaseBits = k;
    m_phaseMask = (uint32_t(1) << k) - 1;
    m_phaseShift = kFractionBits - k;

    m_clipLeft = clip.x + 0.00001;
    // Corners are in row coordinates, already shifted by the margin. With clip.x 0, width 100 and
    // a stamp of 10, the limit is just under 106, so the stamp ends by column 116, the last edge
    // of the widened clip.
    m_clipRight = double(clip.x) + clip.width - double(s) + 16 - 0.00001;
    m_clipTop = clip.y + 0.00001;
    m_clipBottom = double(clip.y) + clip.height - double(s) + 16 - 0.00001;

    // Emptied before the early returns below, so a rejected brush or polyline leaves no coverage
    // of the previous stroke for paint to find.
    for (uint32_t j = 0; j < m_rowCount + 16; ++j)
        storeU32(row(j), kEmptyRow);

    // One stamp for each pair of x and y phases: k = 2 needs 16 stamps. The sum is 64-bit so a
    // large stamp count cannot wrap past the size check.
    const uint64_t stampBytes = (uint64_t(1) << (2 * k)) * m_stampArea;
    if (!points || count < 2 || !m_stamps || s == 0 || brush.maskBytes() < stampBytes)
        return;
    if (m_clipRight < m_clipLeft || m_clipBottom < m_clipTop)
        return; // no corner is allowed: every segment would be dropped

    const double o = brush.centreOffset();
    const CornerBox box{m_clipLeft, m_clipRight, m_clipTop, m_clipBottom};

    for (int32_t i = 0; i + 1 < count; ++i) {
        double x1 = points[i].x + xOffset + 8 - o;
        double y1 = points[i].y + yOffset + 8 - o;
        double x2 = points[i + 1].x + xOffset + 8 - o;
        double y2 = points[i + 1].y + yOffset + 8 - o;
        // A non-finite end has no outcode and no fixed-point position.
        if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
            continue;

        // Cohen–Sutherland against the corner box.
        const bool dropped = !clipToBox(box, x1, y1, x2, y2);
        if (dropped || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
            continue;

        const double dx = x2 - x1;
        const double dy = y2 - y1;
        int64_t n = 0;
        // A zero, negative or non-finite step leaves n at 0, and the segment gets only its end
        // stamp.
        if (m_step > 0.0 && std::isfinite(m_step)) {
            const double stamps = std::floor(std::sqrt(dx * dx + dy * dy) / m_step);
            // Compared as doubles before the cast, since converting a value beyond int64_t is
            // undefined.
            n = stamps < double(kMaxSegmentStamps) ? int64_t(stamps) : kMaxSegmentStamps;
        }
        // Dividing by n + 1 leaves the last of the n stamps one step short of the end, which gets
        // its own stamp below. Rounding costs up to half a unit of 2^-22 per step, so 2^24 steps
        // may drift by 2 pixels; mergeStamp's bounds check covers that.
        const int64_t sx = std::llround(dx / double(n + 1) * kOne);
        const int64_t sy = std::llround(dy / double(n + 1) * kOne);
        addStamps(int64_t(std::floor(x1 * kOne)), int64_t(std::floor(y1 * kOne)), sx, sy, n);
        addStamps(int64_t(std::floor(x2 * kOne)), int64_t(std::floor(y2 * kOne)), 0, 0, 1);
    }
}

void CStrokeCoverage::addStamps(int64_t x, int64_t y, int64_t dx, int64_t dy, int64_t count) {
    if (!m_stamps || m_stampSize == 0)
        return;
    for (int64_t i = 0; i < count; ++i, x += dx, y += dy) {
        const int64_t X = x >> m_phaseShift;
        const int64_t Y = y >> m_phaseShift;
        // The low phase bits choose the stamp, x varying fastest. With k = 2, x = 5.75 gives X =
        // 23: phase 3, column 5.
        const uint32_t phase = uint32_t(X & m_phaseMask) + (uint32_t(Y & m_phaseMask) << m_phaseBits);
        mergeStamp(X >> m_phaseBits, Y >> m_phaseBits, m_stamps + size_t(phase) * m_stampArea);
    }
}

void CStrokeCoverage::mergeStamp(int64_t cx, int64_t cy, const uint8_t* stamp) {
    const uint32_t s = m_stampSize;
    // Corners inside the clip box always fit; this keeps any other stamp
    // (a position rounded past the box) off memory outside the rows.
    if (cx < 0 || cy < 0 || cx + s > int64_t(m_rowCapacity) + 16 || cy + s > int64_t(m_rowCount) + 16)
        return;
    const uint32_t a = uint32_t(cx);
    const uint32_t e = a + s;
    for (uint32_t r = 0; r < s; ++r, stamp += s) {
        uint8_t* header = row(uint32_t(cy) + r);
        uint8_t* bytes = header + kRowHeader;
        uint32_t S = loadU32(header);
        uint32_t E = loadU32(header + 4);
        // The first stamp overwrites instead of merging, because bytes outside a span are left
        // from earlier strokes.
        if (S == kEmptyRow) {
            std::memcpy(bytes + a, stamp, s);
            S = a;
            E = e;
        } else if (a >= S && e <= E) {
            for (uint32_t i = 0; i < s; ++i)
                bytes[a + i] = std::max(bytes[a + i], stamp[i]);
        } else {
            // The stamp reaches out of the span: bytes between it and the
            // span become 0, stamp bytes outside the old span are copied and
            // those inside it merged by maximum.
            if (e < S)
                std::memset(bytes + e, 0, S - e);
            if (a > E)
                std::memset(bytes + E, 0, a - E);
            // Example: span 20 to 30 and stamp 5 to 15. Bytes 15 to 19 were zeroed above, the
            // stamp is copied, and the span becomes 5 to 30. S and E must keep their old values
            // until this loop ends.
            for (uint32_t i = 0; i < s; ++i) {
                const uint32_t col = a + i;
                bytes[col] = col >= S && col < E ? std::max(bytes[col], stamp[i]) : stamp[i];
            }
            S = std::min(S, a);
            E = std::max(E, e);
        }
        storeU32(header, S);
        storeU32(header + 4, E);
    }
}

void CStrokeCoverage::paint(CLinearBitmap& bitmap, const CPixelRect& clipRect, const CColor& ramp, int32_t index,
                            double opacity) const {
    const CPixelRect clip = bitmap.clipToBitmap(clipRect);
    const uint8_t* ramps = ramp.ramps();
    if (clip.isEmpty() || !ramps || m_coverage.isEmpty())
        return;
    // The rows must span the bitmap (drawStroke keeps them so).
    if (bitmap.width() > m_rowCapacity || bitmap.height() > m_rowCount)
        return;
    const uint32_t i = uint32_t(std::clamp(index, 0, 255));
    const uint32_t c0 = ramps[512 + i], c1 = ramps[256 + i], c2 = ramps[i];
    // 32768 stands for full opacity, so 0.5 with an opaque ramp gives 16384.
    const uint32_t op = uint32_t(std::llround(32768.0 * usableOpacity(opacity) * usableOpacity(ramp.opacity())));

    for (int32_t y = clip.y; y < clip.y + clip.height; ++y) {
        const uint8_t* header = row(uint32_t(y + kMargin));
        const uint32_t S = loadU32(header);
        if (S == kEmptyRow)
            continue;
        const uint32_t E = loadU32(header + 4);
        const uint8_t* coverage = header + kRowHeader + kMargin; // coverage of bitmap column 0
        // Signed, because a span may begin in the left margin: S = 3 means bitmap column -5, which
        // the clip raises to its own left edge.
        const int64_t x0 = std::max<int64_t>(int64_t(S) - kMargin, clip.x);
        const int64_t x1 = std::min<int64_t>(int64_t(E) - kMargin, int64_t(clip.x) + clip.width);
        uint8_t* d = bitmap.pixels() + size_t(y) * uint32_t(bitmap.stride());
        for (int64_t x = x0; x < x1; ++x) {
            const uint32_t a = coverage[x];
            if (a == 0)
                continue;
            uint8_t* p = d + x * 4;
            const uint32_t d0 = p[0], d1 = p[1], d2 = p[2];
            if (op >= 32768) {
                // c0 - d0 may wrap below zero, but the sum is right modulo 2^32 and fits: d = 200,
                // c = 100, a = 128 gives 38400 >> 8 = 150. The fourth byte of the pixel is left
                // alone.
                p[0] = uint8_t((d0 * 256 + (c0 - d0) * a) >> 8);
                p[1] = uint8_t((d1 * 256 + (c1 - d1) * a) >> 8);
                p[2] = uint8_t((d2 * 256 + (c2 - d2) * a) >> 8);
            } else {
                // At most 255 * 32767, just under 2^23, so the weight stays below one and the sum
                // fits 32 bits.
                const uint32_t w = a * op;
                p[0] = uint8_t(((d0 << 23) + (c0 - d0) * w) >> 23);
                p[1] = uint8_t(((d1 << 23) + (c1 - d1) * w) >> 23);
                p[2] = uint8_t(((d2 << 23) + (c2 - d2) * w) >> 23);
            }
        }
    }
}

} // namespace brm
