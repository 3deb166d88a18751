#pragma once
// A colour ramp: an opacity and 256 shades of red, green and blue. Palettes
// hold ramps by name; image layers that carry shade indices are drawn
// through the ramp of the colour a view assigns to them, shade s taking
// entry s of each table (shade 255 is the full colour).
//
// The 768 ramp bytes (red, green, blue tables in that order) are either
// resident (inside an embedded resource, borrowed, never freed) or owned
// (a block of the C heap). The owned ramps win when both are set; after a
// read exactly one is set.
//
// Stream form: 776 bytes, no length prefix: the opacity as a little-endian
// double, then the three tables.
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/COutputStream.h"

#include <cstdint>

namespace brm {

class CColor {
public:
    /// Bytes of the three ramps.
    static constexpr uint32_t kRampBytes = 768;
    /// Bytes of a colour in a stream.
    static constexpr uint32_t kStreamBytes = 8 + kRampBytes;

    /// Opacity 0, no ramps.
    CColor() = default;
    /// Frees the owned ramps.
    ~CColor();
    /// Copies the opacity and the resident pointer; a source without a
    /// resident pointer has its owned ramps copied into a new block.
    CColor(const CColor& other);
    CColor& operator=(const CColor& other);

    /// Colours held on their own come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Reads the stream form. From a stream with resident bytes the colour
    /// points into them (freeing owned ramps); otherwise it reads into its
    /// owned block (made when missing). A failure part-way keeps what was
    /// read; a failed in-place read changes nothing.
    CError read(CInputStream& stream);
    /// Writes the opacity and the ramps in use (zeros when there are none).
    CError write(COutputStream& stream) const;

    /// The ramps in use: owned, else resident; null when neither.
    const uint8_t* ramps() const { return m_owned ? m_owned : m_resident; }
    const uint8_t* red() const { return ramps(); }
    const uint8_t* green() const { return ramps() ? ramps() + 256 : nullptr; }
    const uint8_t* blue() const { return ramps() ? ramps() + 512 : nullptr; }

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }
    const uint8_t* residentRamps() const { return m_resident; }
    const uint8_t* ownedRamps() const { return m_owned; }

    /// The owned block, made (uninitialised) when missing; the resident
    /// pointer is dropped so the owned ramps are the ones in use.
    uint8_t* makeOwnedRamps();

private:
    double m_opacity = 0.0;
    const uint8_t* m_resident = nullptr;
    uint8_t* m_owned = nullptr;
};

} // namespace brm
