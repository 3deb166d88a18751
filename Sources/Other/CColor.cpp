/*
 * Copies, reads and writes a colour's opacity and ramps, which are either borrowed from a stream's
 * memory or held in a malloc block the destructor frees. Reading picks the form: a stream that
 * exposes its bytes is pointed into, any other is copied into the owned block. Writing emits one
 * layout for both.
 */
#include "Other/CColor.h"

#include <cstdlib>
#include <cstring>

namespace brm {
namespace {

const CString kPath("Sources/Other/CColor");
constexpr int32_t kLineReadOpacity = 90;
constexpr int32_t kLineReadResident = 104;
constexpr int32_t kLineReadOwned = 115;
constexpr int32_t kLineWriteOpacity = 125;
constexpr int32_t kLineWriteRamps = 126;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

uint8_t* newRampBlock() {
    void* block = std::malloc(CColor::kRampBytes);
    if (!block) {
        // The same policy as the pool: a heap that refuses 768 bytes is fatal.
        std::abort();
    }
    return static_cast<uint8_t*>(block);
}

} // namespace

CColor::~CColor() { std::free(m_owned); }

CColor::CColor(const CColor& other) : m_opacity(other.m_opacity), m_resident(other.m_resident) {
    if (!m_resident && other.m_owned) {
        m_owned = newRampBlock();
        std::memcpy(m_owned, other.m_owned, kRampBytes);
    }
}

CColor& CColor::operator=(const CColor& other) {
    // memcpy of a block onto itself is undefined, so self-assignment must leave here.
    if (&other == this)
        return *this;
    m_opacity = other.m_opacity;
    m_resident = other.m_resident;
    if (!m_resident && other.m_owned) {
        // Every owned block has kRampBytes bytes, so an existing one is overwritten without
        // reallocating.
        if (!m_owned)
            m_owned = newRampBlock();
        std::memcpy(m_owned, other.m_owned, kRampBytes);
    } else {
        std::free(m_owned);
        m_owned = nullptr;
    }
    return *this;
}

uint8_t* CColor::makeOwnedRamps() {
    if (!m_owned)
        m_owned = newRampBlock();
    // Borrowed shades are not copied across; a caller that wants them must take the resident
    // pointer before this call.
    m_resident = nullptr;
    return m_owned;
}

CError CColor::read(CInputStream& stream) {
    uint64_t bits = 0;
    if (CError error = stream.readUInt64(bits)) // adds its own position first
        return trail(std::move(error), kLineReadOpacity);
    // Copies the bit pattern instead of converting the number: 0x3FF0000000000000 becomes 1.0.
    std::memcpy(&m_opacity, &bits, sizeof m_opacity);

    if (const uint8_t* inPlace = stream.getDataPtr()) {
        // Skip first, so the colour never points at bytes the stream lacks.
        if (CError error = stream.consume(int32_t(kRampBytes)))
            return trail(std::move(error), kLineReadResident);
        std::free(m_owned);
        m_owned = nullptr;
        m_resident = inPlace;
        return nullptr;
    }
    if (!m_owned)
        m_owned = newRampBlock();
    m_resident = nullptr;
    if (CError error = stream.read(m_owned, int32_t(kRampBytes)))
        return trail(std::move(error), kLineReadOwned);
    return nullptr;
}

CError CColor::write(COutputStream& stream) const {
    uint64_t bits;
    std::memcpy(&bits, &m_opacity, sizeof bits);
    if (CError error = stream.writeUInt64(bits))
        return trail(std::move(error), kLineWriteOpacity);
    static const uint8_t kNoRamps[kRampBytes] = {};
    // A colour without ramps still writes 768 zero bytes, because read expects 776 bytes and has
    // no flag for missing ramps.
    const uint8_t* bytes = ramps() ? ramps() : kNoRamps;
    if (CError error = stream.write(bytes, int32_t(kRampBytes)))
        return trail(std::move(error), kLineWriteRamps);
    return nullptr;
}

} // namespace brm
