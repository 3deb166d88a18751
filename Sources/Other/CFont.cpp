/*
 * Stores a font as a version number, the image set stream holding its glyphs, then three signed
 * metrics. Read and write both pass the glyph part to CImageSet and must keep the same field
 * order, since no marker written here tells one field from the next.
 */
#include "Other/CFont.h"

namespace brm {
namespace {

const CString kPath("Sources/Other/CFont");
constexpr int32_t kLineReadVersion = 12;
constexpr int32_t kLineReadGlyphs = 17;
constexpr int32_t kLineReadAscent = 21;
constexpr int32_t kLineReadDescent = 23;
constexpr int32_t kLineReadAscentInset = 25;
constexpr int32_t kLineWriteVersion = 33;
constexpr int32_t kLineWriteGlyphs = 35;
constexpr int32_t kLineWriteMetrics = 37;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

} // namespace

CError CFont::read(CInputStream& stream) {
    uint32_t version = 0;
    if (CError error = stream.readUInt32(version))
        return trail(std::move(error), kLineReadVersion);
    if (version != kVersion)
        return nullptr;
    if (CError error = CImageSet::read(stream))
        return trail(std::move(error), kLineReadGlyphs);
    // Metrics go straight into the members, so a failure at the descent leaves the new ascent
    // beside the old descent and inset.
    if (CError error = stream.readInt32(m_ascent))
        return trail(std::move(error), kLineReadAscent);
    if (CError error = stream.readInt32(m_descent))
        return trail(std::move(error), kLineReadDescent);
    if (CError error = stream.readInt32(m_ascentInset))
        return trail(std::move(error), kLineReadAscentInset);
    return nullptr;
}

CError CFont::write(COutputStream& stream) {
    if (CError error = stream.writeUInt32(kVersion))
        return trail(std::move(error), kLineWriteVersion);
    if (CError error = CImageSet::write(stream))
        return trail(std::move(error), kLineWriteGlyphs);
    // The three metrics share one error position, and the first failure skips the remaining
    // writes.
    CError error = stream.writeInt32(m_ascent);
    if (!error)
        error = stream.writeInt32(m_descent);
    if (!error)
        error = stream.writeInt32(m_ascentInset);
    return error ? trail(std::move(error), kLineWriteMetrics) : nullptr;
}

} // namespace brm
