/*
 * Loads, saves and looks up the coverage masks of a brush. Reading first takes in the list of
 * scales and picks one resolution, then walks through the records, keeping the chosen one and
 * skipping the others. The kept masks lie either in the brush's own buffer or in place in the
 * stream's bytes, and the lookup works on whichever is in use. Writing draws on the resolutions
 * map that setResolution fills, so a brush that was only read writes no resolutions.
 */
#include "Other/CBrush.h"

#include "Other/CDataSet.h"

#include "Core/Text/CString.h"

namespace brm {
namespace {

const CString kPath("Sources/Other/CBrush");
// These numbers go into the errors together with kPath and tell which step failed. They are fixed
// labels that do not follow the code when it moves.
constexpr int32_t kLineReadHead = 30;
constexpr int32_t kLineBadSubPixelBits = 33;
constexpr int32_t kLineReadScale = 38;
constexpr int32_t kLineReadRecord = 44;
constexpr int32_t kLineReadMasks = 50;
constexpr int32_t kLineBadMasks = 53;
constexpr int32_t kLineSkipRecord = 58;
constexpr int32_t kLineSkipMasks = 59;
constexpr int32_t kLineWriteHead = 80;
constexpr int32_t kLineWriteScale = 83;
constexpr int32_t kLineWriteRecord = 88;
constexpr int32_t kLineWriteMasks = 90;

// A resolution takes at least its scale, mask size, centre offset and the
// block's length.
constexpr uint64_t kMinResolutionBytes = 8 + 4 + 8 + 4;

// Adds this place to an error that came from below and gives no text of its own; the list passed
// in is used up.
CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

// The exact byte count of the masks, or UINT64_MAX when no block could
// hold them (a size whose square passes 2^31).
uint64_t maskBlockBytes(uint32_t bits, uint32_t size) {
    // 46340 squared is 2,147,395,600, just under 2^31, and 46341 squared is above it. With at most
    // 15 bits the product stays below 2^61, so it cannot overflow; the caller must check the bits
    // first. For 2 bits and size 16 the result is 16 × 256 = 4096.
    if (size > 46340)
        return UINT64_MAX;
    return (uint64_t(1) << (2 * bits)) * uint64_t(size) * size;
}

} // namespace

CBrush::~CBrush() {
    m_resolutions.clear();
    m_masks.release();
}

const uint8_t* CBrush::mask(uint32_t px, uint32_t py) const {
    // setSubPixelBits takes any number, so the bits are tested here again before they are used as
    // a shift.
    if (maskBytes() == 0 || m_subPixelBits > kMaxSubPixelBits)
        return nullptr;
    const uint32_t steps = 1u << m_subPixelBits;
    if (px >= steps || py >= steps)
        return nullptr;
    // With 2 bits there are 4 steps, so position (1, 2) is mask 2 × 4 + 1 = 9, and at size 16 it
    // starts at byte 2304. The cast makes the whole product 64 bits wide.
    return masks() + (uint64_t(py) * steps + px) * m_maskSize * m_maskSize;
}

void CBrush::setResolution(double scale, uint32_t maskSize, double centreOffset, const uint8_t* masks, uint32_t bytes) {
    CBrushResolution& r = m_resolutions.getOrAdd(scale)->value;
    r.masks.assign(masks, bytes);
    r.maskSize = maskSize;
    r.centreOffset = centreOffset;
}

CError CBrush::read(CInputStream& stream) {
    // Reset before the first read, so that a failure at a later step cannot leave masks of an
    // earlier stream in use. The resolutions map is not touched.
    m_masks.release();
    m_resident = nullptr;
    m_residentBytes = 0;
    m_maskSize = 0;
    m_centreOffset = 0.0;
    m_nominalWidth = 0.0;
    m_subPixelBits = 0;

    uint32_t count = 0;
    CError error = stream.readDouble(m_nominalWidth);
    if (!error)
        error = stream.readUInt32(m_subPixelBits);
    if (!error)
        error = stream.readUInt32(count);
    if (error)
        return trail(std::move(error), kLineReadHead);
    if (m_subPixelBits > kMaxSubPixelBits) {
        const uint32_t bits = m_subPixelBits;
        // The refused number is kept for the message only, so that subPixelBits never reports it
        // after the failure.
        m_subPixelBits = 0;
        return makeError(nullptr, kPath, kLineBadSubPixelBits, CString::empty(),
                         "@brmstr_CBrush_read_BadSubPixelBits A brush with %1 sub-pixel bits is not supported.",
                         decimalText(bits));
    }
    if ((error = CDataSet::checkCount(stream, count, kMinResolutionBytes, "resolution", kPath, kLineReadHead)))
        return error;

    CDataSet::CScaleChoice choice(CDataSet::userInterfaceScale());
    for (uint32_t i = 0; i < count; ++i) {
        double scale = 0.0;
        if ((error = stream.readDouble(scale)))
            return trail(std::move(error), kLineReadScale);
        choice.offer(scale, i);
    }

    // The loop goes on after the chosen record, because the stream must end up behind the whole
    // brush for CBrushSet to read the next one. With a count of 0 the brush has no masks and the
    // read still succeeds.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        double offset = 0.0;
        error = stream.readUInt32(size);
        if (!error)
            error = stream.readDouble(offset);
        if (int64_t(i) != choice.index()) {
            if (error)
                return trail(std::move(error), kLineSkipRecord);
            if ((error = stream.skipData()))
                return trail(std::move(error), kLineSkipMasks);
            continue;
        }
        if (error)
            return trail(std::move(error), kLineReadRecord);
        const uint8_t* inPlace = nullptr;
        uint32_t inPlaceBytes = 0;
        // A true result means that the block was handled in place, possibly with an error; only a
        // false one leads to the copy into m_masks.
        if (CDataSet::readResidentData(stream, inPlace, inPlaceBytes, error)) {
            if (error)
                return trail(std::move(error), kLineReadMasks);
        } else if ((error = stream.readData(m_masks))) {
            return trail(std::move(error), kLineReadMasks);
        }
        const uint32_t bytes = inPlace ? inPlaceBytes : m_masks.size();
        const uint64_t needed = maskBlockBytes(m_subPixelBits, size);
        // For a size that is too large, needed is UINT64_MAX, which no 32-bit length can equal, so
        // such a block is refused here too.
        if (bytes != needed) {
            m_masks.release();
            return makeError(nullptr, kPath, kLineBadMasks, CString::empty(),
                             "@brmstr_CBrush_read_BadMasks The masks of a brush take %1 bytes, but %2 sub-pixel bits "
                             "and mask size %3 call for %4.",
                             decimalText(bytes), decimalText(m_subPixelBits), decimalText(size),
                             needed == UINT64_MAX ? CString("more than 2^31") : decimalText(int64_t(needed)));
        }
        // Set only after the length has been checked. Until then m_resident is null, so the
        // failure above only has to release the buffer.
        m_resident = inPlace;
        m_residentBytes = inPlace ? inPlaceBytes : 0;
        m_maskSize = size;
        m_centreOffset = offset;
    }
    return nullptr;
}

CError CBrush::write(COutputStream& stream) const {
    CError error = stream.writeDouble(m_nominalWidth);
    if (!error)
        error = stream.writeUInt32(m_subPixelBits);
    if (!error)
        error = stream.writeUInt32(uint32_t(m_resolutions.count()));
    if (error)
        return trail(std::move(error), kLineWriteHead);
    // Both loops walk the map in the same order, which ties the first scale to the first record
    // and so on; read matches them by index alone.
    for (auto it = m_resolutions.begin(); !it.atEnd(); it.next())
        if ((error = stream.writeDouble(it->key)))
            return trail(std::move(error), kLineWriteScale);
    for (auto it = m_resolutions.begin(); !it.atEnd(); it.next()) {
        error = stream.writeUInt32(it->value.maskSize);
        if (!error)
            error = stream.writeDouble(it->value.centreOffset);
        if (error)
            return trail(std::move(error), kLineWriteRecord);
        if ((error = stream.writeData(it->value.masks)))
            return trail(std::move(error), kLineWriteMasks);
    }
    return nullptr;
}

} // namespace brm
