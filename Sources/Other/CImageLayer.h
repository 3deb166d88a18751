#pragma once
// One layer of an image: a rectangle of run-coded pixels drawn through the
// colour in slot `colorSlot` of the view that draws it.
//
// Pixels (bytes per pixel, in order): 1: coverage, drawn in shade 255 of
// the colour; 2: shade, coverage; 4: blue, green, red, coverage (the colour
// ramps are not used). Coverage 0 is transparent, 255 opaque.
//
// Run-coded pixels:
//   u16 row count R (= box height);
//   R × u32 row offsets from byte 0, 0 for a row that is wholly transparent;
//   the runs of the rows. A row is runs covering exactly the box width. A
//   run header is one byte when its bit 2 is clear (code = the byte), else
//   two (code = u16 little-endian); kind = code & 3, length = code >> 3.
//   Kind 0 is transparent (no bytes), 1 partly covered (length × bytes per
//   pixel), 2 opaque (length × (bytes per pixel − 1), coverage 255 implied).
//   Kind 3 does not occur; a run of length 0 draws nothing.
//
// A layer read from a stream holds the one resolution nearest the
// user-interface scale (CDataSet::userInterfaceScale); its pixels point into
// the stream's bytes when the stream keeps them (an embedded resource) and
// are copied otherwise. Pixels are checked when read, so a layer never holds
// a row or run that reaches outside its block or box. The resolutions map
// is the authoring form, filled by encodePixels and written by write; a
// layer that was read writes none.
//
// Threads: built or read on one thread, then drawn without locks.
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Streams/COutputStream.h"

#include <cstdint>

namespace brm {

/// Reads the run header at `pos` of run-coded pixels `p` (inside `size`)
/// and moves `pos` past it; false, with nothing read, when it is cut off.
inline bool readRunHeader(const uint8_t* p, uint32_t size, uint32_t& pos, uint32_t& kind, uint32_t& length) {
    if (pos >= size)
        return false;
    uint32_t code = p[pos];
    if (code & 4) {
        if (size - pos < 2)
            return false;
        code |= uint32_t(p[pos + 1]) << 8;
        pos += 2;
    } else {
        pos += 1;
    }
    kind = code & 3;
    length = code >> 3;
    return true;
}

/// One stored resolution of a layer (the authoring form).
struct CImageResolution {
    CBuffer pixels;         ///< run-coded pixels
    uint32_t fullWidth = 0; ///< the image's nominal size at this scale
    uint32_t fullHeight = 0;
    double advance = 0.0; ///< glyph advance in whole pixels; 0 outside fonts
    int32_t left = 0;     ///< the pixel box relative to the image's corner
    int32_t top = 0;
    uint32_t boxWidth = 0; ///< the stored pixel box
    uint32_t boxHeight = 0;
};

class CImageLayer {
public:
    /// Longest run a header can carry.
    static constexpr uint32_t kMaxRunLength = 8191;
    /// Most rows a run-coded block can have (the row count is 16-bit).
    static constexpr uint32_t kMaxRows = 65535;
    /// Fill shade of a layer when it is made.
    static constexpr int32_t kDefaultFillShade = 128;

    CImageLayer() = default;
    /// Clears the layer and deletes its resolutions.
    ~CImageLayer();
    CImageLayer(const CImageLayer&) = delete;
    CImageLayer& operator=(const CImageLayer&) = delete;

    /// Layers come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Reads a layer stream: colour slot, bytes per pixel, resolution count
    /// N, N scales, N records (full width, full height, advance, left, top,
    /// box width, box height, pixel block). Keeps the record whose scale is
    /// nearest the user-interface scale (ties to the first) and skips the
    /// rest; the resolutions map is not touched. Bytes per pixel other than
    /// 1, 2 or 4 and malformed pixels are refused; after a failure the layer
    /// holds no pixels.
    CError read(CInputStream& stream);
    /// Writes the colour slot, the bytes per pixel and the resolutions map in
    /// ascending scale order; the chosen resolution of a read is not written.
    CError write(COutputStream& stream) const;

    /// Frees the pixels and zeroes the sizes, advance and box; colour slot,
    /// bytes per pixel, fill shade and resolutions stay.
    void clear();

    /// Run-codes `height` rows of `width` pixels from `pixels` (rows packed,
    /// top first, sourceBits / 8 bytes a pixel: b0, b1, b2 and, for 32 bits
    /// only, coverage; other bit counts mean coverage 255). Coverage below 4
    /// is transparent, above 248 opaque. Without `toMap` the layer's own
    /// pixels, sizes (full = extra + pixel size), advance (rounded half away
    /// from zero), left and top are replaced; with `toMap` the resolution
    /// record of exactly `scale` is (added and) filled instead. Either way the
    /// colour slot and bytes per pixel are set; the fill shade is not.
    /// Bytes per pixel other than 1 and 2 count as 4. A width or height of
    /// 0 or less, more than 65535 rows, or a size whose coding could pass
    /// 2^31 bytes encodes an empty box of 0 rows.
    void encodePixels(double scale, uint32_t colorSlot, const void* pixels, int32_t width, int32_t height,
                      int32_t sourceBits, int32_t left, int32_t top, int32_t extraWidth, int32_t extraHeight,
                      double advance, int32_t bytesPerPixel, bool toMap);

    /// Checks a run-coded block against its box: the row count equals the
    /// box height, the row table and every row offset lie inside the block,
    /// and each row's runs cover exactly the box width without reaching past
    /// the block; no run of kind 3. Returns a message describing the first
    /// fault, or null when the block is sound.
    static const char* checkPixels(const uint8_t* pixels, uint32_t size, uint32_t bytesPerPixel, uint32_t boxWidth,
                                   uint32_t boxHeight);

    // --- The chosen resolution ---------------------------------------------

    /// The run-coded pixels in use (resident, else owned), and their length.
    const uint8_t* pixels() const { return m_resident ? m_resident : m_pixels.data(); }
    uint32_t pixelBytes() const { return m_resident ? m_residentBytes : m_pixels.size(); }
    bool isResident() const { return m_resident != nullptr; }

    uint32_t colorSlot() const { return m_colorSlot; }
    uint32_t bytesPerPixel() const { return m_bytesPerPixel; }
    int32_t fillShade() const { return m_fillShade; }
    uint32_t fullWidth() const { return m_fullWidth; }
    uint32_t fullHeight() const { return m_fullHeight; }
    double advance() const { return m_advance; }
    int32_t left() const { return m_left; }
    int32_t top() const { return m_top; }
    uint32_t boxWidth() const { return m_boxWidth; }
    uint32_t boxHeight() const { return m_boxHeight; }

    using ResolutionMap = COrderedMap<double, CImageResolution>;
    const ResolutionMap& resolutions() const { return m_resolutions; }

private:
    void computeFillShade();

    uint32_t m_colorSlot = 0;
    CBuffer m_pixels;
    const uint8_t* m_resident = nullptr;
    uint32_t m_residentBytes = 0; // length of the resident block
    ResolutionMap m_resolutions;
    int32_t m_fillShade = kDefaultFillShade;
    uint32_t m_bytesPerPixel = 0;
    uint32_t m_fullWidth = 0;
    uint32_t m_fullHeight = 0;
    double m_advance = 0.0;
    int32_t m_left = 0;
    int32_t m_top = 0;
    uint32_t m_boxWidth = 0;
    uint32_t m_boxHeight = 0;
};

} // namespace brm
