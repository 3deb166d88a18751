#pragma once
// A brush: a round pen of one nominal width, rendered in advance as a
// square coverage mask for every sub-pixel position, so that the line
// renderer only copies masks (stamped a quarter of the width apart).
//
// Masks: with b sub-pixel bits, (2^b)² masks of size × size bytes, one after
// the other; the mask for the sub-pixel position (px, py) is number
// py × 2^b + px, each size rows of size coverage bytes, top row first.
//
// Brush stream: nominal width (double), sub-pixel bits, resolution count N,
// N scales (doubles), N records (mask size, centre offset (double), masks as
// a data block). A read keeps the resolution nearest the user-interface
// scale (ties to the first), its masks in place when the stream keeps its
// bytes and copied otherwise, and checks that the block holds exactly the
// masks the bits and size call for. The resolutions map is the authoring
// form: write writes it, read never fills it.
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Streams/COutputStream.h"

#include <cstdint>

namespace brm {

/// One stored resolution of a brush (the authoring form).
struct CBrushResolution {
    CBuffer masks;
    uint32_t maskSize = 0;
    double centreOffset = 0.0;
};

class CBrush {
public:
    /// Most sub-pixel bits a brush may have (2^15 steps a direction).
    static constexpr uint32_t kMaxSubPixelBits = 15;

    CBrush() = default;
    ~CBrush();
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    /// Brushes come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Reads the brush stream. Sub-pixel bits above 15, and masks of the
    /// chosen resolution whose length is not (2^b)² × size² bytes, are
    /// refused; after a failure the brush holds no masks.
    CError read(CInputStream& stream);
    CError write(COutputStream& stream) const;

    /// The masks in use (resident, else owned) and their length.
    const uint8_t* masks() const { return m_resident ? m_resident : m_masks.data(); }
    uint32_t maskBytes() const { return m_resident ? m_residentBytes : m_masks.size(); }
    bool isResident() const { return m_resident != nullptr; }
    /// The mask of sub-pixel position (px, py), each below 2^b; null when
    /// the brush holds no masks.
    const uint8_t* mask(uint32_t px, uint32_t py) const;

    uint32_t maskSize() const { return m_maskSize; }
    /// Distance from a mask's top-left corner to the pen's centre.
    double centreOffset() const { return m_centreOffset; }
    double nominalWidth() const { return m_nominalWidth; }
    uint32_t subPixelBits() const { return m_subPixelBits; }

    // --- Authoring ---------------------------------------------------------

    void setNominalWidth(double width) { m_nominalWidth = width; }
    void setSubPixelBits(uint32_t bits) { m_subPixelBits = bits; }
    /// Adds or replaces the resolution of exactly `scale`.
    void setResolution(double scale, uint32_t maskSize, double centreOffset, const uint8_t* masks, uint32_t bytes);

    using ResolutionMap = COrderedMap<double, CBrushResolution>;
    const ResolutionMap& resolutions() const { return m_resolutions; }

private:
    CBuffer m_masks;
    const uint8_t* m_resident = nullptr;
    uint32_t m_residentBytes = 0; // length of the resident block
    uint32_t m_maskSize = 0;
    double m_centreOffset = 0.0;
    double m_nominalWidth = 0.0;
    uint32_t m_subPixelBits = 0;
    ResolutionMap m_resolutions;
};

} // namespace brm
