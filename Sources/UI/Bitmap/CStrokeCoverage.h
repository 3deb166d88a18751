#pragma once
// The coverage rows of brush strokes, owned by one CLinearBitmap and reused
// by every stroke drawn into it.
//
// A brush is a set of pre-rendered coverage stamps of its pen, one per
// sub-pixel phase (CBrush). A stroke stamps the brush along each segment of
// its polyline into these rows, merging overlapping stamps by their maximum,
// then paints the covered pixels once.
//
// Layout: rowCount + 16 rows of rowStride = rowCapacity + 24 bytes, where
// rowCapacity = 2^bitLength(width) and rowCount = 2^bitLength(height) of the
// bitmap. A row holds a u32 span start, a u32 span end (exclusive) and
// rowCapacity + 16 coverage bytes; a start of 0xFFFFFFFF marks an empty row.
// Coverage byte i of row j belongs to bitmap pixel (i − 8, j − 8): the margin
// of 8 on every side lets stamps reach past the bitmap. Inside a span the
// bytes are valid (gaps hold 0); outside it they are stale.
//
// Positions along a stroke are fixed-point numbers with 22 fraction bits,
// held in 64 bits.
//
// Threads: the owning bitmap's (the UI thread).
#include "Core/Streams/CBuffer.h"
#include "Core/Base/CMemoryPool.h"
#include "UI/Bitmap/CLinearBitmap.h"

#include <cstdint>

namespace brm {

/// bitLength(i) for i = 0…255: the number of significant bits, 1 for 0.
extern const uint32_t bitLengthTable[256];
/// bitLength(n): the number of significant bits of n, 1 for 0, through
/// bitLengthTable (the highest non-zero byte, plus 8 per byte below it).
uint32_t bitLength(uint32_t n);

class CStrokeCoverage {
public:
    /// Fraction bits of stroke positions.
    static constexpr uint32_t kFractionBits = 22;
    /// Coverage margin on every side of the bitmap, in pixels.
    static constexpr int32_t kMargin = 8;
    /// Bytes of a row before its coverage bytes (span start and end).
    static constexpr int32_t kRowHeader = 8;
    /// The span start of an empty row.
    static constexpr uint32_t kEmptyRow = 0xFFFFFFFFu;
    /// Most stamps along one segment; a finer step is cut to this count.
    static constexpr int64_t kMaxSegmentStamps = int64_t(1) << 24;

    /// A layout for the bit lengths of a bitmap's width and height.
    CStrokeCoverage(uint32_t widthBits, uint32_t heightBits);
    /// Releases the coverage block, then the record (the pool operator).
    ~CStrokeCoverage() = default;
    CStrokeCoverage(const CStrokeCoverage&) = delete;
    CStrokeCoverage& operator=(const CStrokeCoverage&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Sets new bit lengths and replaces the block by one of the new size
    /// (the old content is dropped).
    void setLayout(uint32_t widthBits, uint32_t heightBits);

    /// Empties every row, then stamps the brush along the polyline's
    /// segments: each point becomes the stamp corner
    /// (x + xOffset + 8 − o, y + yOffset + 8 − o), segments are clipped to the
    /// corners whose stamps stay within `clip` widened by 8 pixels, and each
    /// gets floor(length / (pen width / 4)) stamps from its start plus one at
    /// its end. `clip` must lie inside the bitmap the layout was made for.
    void addPolyline(const CStrokePoint* points, int32_t count, double xOffset, double yOffset, const CBrush& brush,
                     const CPixelRect& clip);
    /// Merges `count` stamps starting at (x, y), each the next (dx, dy) on
    /// (fixed point); a stamp whose rows or columns would leave the layout
    /// is passed over.
    void addStamps(int64_t x, int64_t y, int64_t dx, int64_t dy, int64_t count);
    /// Paints the coverage inside `clip` into the bitmap in ramp entry
    /// `index`: op = round(32768 × opacity × ramp opacity); a pixel of
    /// coverage a takes d := (d × 256 + (c − d) × a) >> 8 when op ≥ 32768,
    /// else (d × 2^23 + (c − d) × a × op) >> 23.
    void paint(CLinearBitmap& bitmap, const CPixelRect& clip, const CColor& ramp, int32_t index, double opacity) const;

    // --- The record's fields ---------------------------------------------------

    double clipLeft() const { return m_clipLeft; }
    double clipTop() const { return m_clipTop; }
    double clipRight() const { return m_clipRight; }
    double clipBottom() const { return m_clipBottom; }
    double step() const { return m_step; }
    uint32_t stampSize() const { return m_stampSize; }
    uint32_t stampArea() const { return m_stampArea; }
    uint32_t phaseBits() const { return m_phaseBits; }
    uint32_t phaseMask() const { return m_phaseMask; }
    uint32_t phaseShift() const { return m_phaseShift; }
    uint32_t widthBits() const { return m_widthBits; }
    uint32_t rowCapacity() const { return m_rowCapacity; }
    uint32_t heightBits() const { return m_heightBits; }
    uint32_t rowCount() const { return m_rowCount; }
    int32_t rowStride() const { return m_rowStride; }
    uint32_t coverageBytes() const { return m_coverage.size(); }
    /// Row j (0 … rowCount + 15): its span start and end, and its bytes.
    uint32_t spanStart(uint32_t row) const;
    uint32_t spanEnd(uint32_t row) const;
    const uint8_t* rowBytes(uint32_t row) const;

private:
    uint8_t* row(uint32_t j) { return m_coverage.data() + size_t(j) * uint32_t(m_rowStride); }
    const uint8_t* row(uint32_t j) const { return m_coverage.data() + size_t(j) * uint32_t(m_rowStride); }
    void mergeStamp(int64_t cx, int64_t cy, const uint8_t* stamp);

    double m_clipLeft = 0.0;
    double m_clipTop = 0.0;
    double m_clipRight = 0.0;
    double m_clipBottom = 0.0;
    const uint8_t* m_stamps = nullptr;
    double m_step = 0.0;
    uint32_t m_stampSize = 0;
    uint32_t m_stampArea = 0;
    uint32_t m_phaseBits = 0;
    uint32_t m_phaseMask = 0;
    uint32_t m_phaseShift = kFractionBits;
    uint32_t m_widthBits = 0;
    uint32_t m_rowCapacity = 0;
    uint32_t m_heightBits = 0;
    uint32_t m_rowCount = 0;
    CBuffer m_coverage;
    int32_t m_rowStride = 0;
};

} // namespace brm
