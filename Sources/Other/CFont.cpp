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

CErrorList* trail(CErrorList* list, int32_t line) {
    return makeError(list, kPath, line, CString::empty(), CString::empty());
}

} // namespace

CErrorList* CFont::read(CInputStream& stream) {
    uint32_t version = 0;
    if (CErrorList* error = stream.readUInt32(version))
        return trail(error, kLineReadVersion);
    if (version != kVersion)
        return nullptr;
    if (CErrorList* error = CImageSet::read(stream))
        return trail(error, kLineReadGlyphs);
    if (CErrorList* error = stream.readInt32(m_ascent))
        return trail(error, kLineReadAscent);
    if (CErrorList* error = stream.readInt32(m_descent))
        return trail(error, kLineReadDescent);
    if (CErrorList* error = stream.readInt32(m_ascentInset))
        return trail(error, kLineReadAscentInset);
    return nullptr;
}

CErrorList* CFont::write(COutputStream& stream) {
    if (CErrorList* error = stream.writeUInt32(kVersion))
        return trail(error, kLineWriteVersion);
    if (CErrorList* error = CImageSet::write(stream))
        return trail(error, kLineWriteGlyphs);
    CErrorList* error = stream.writeInt32(m_ascent);
    if (!error)
        error = stream.writeInt32(m_descent);
    if (!error)
        error = stream.writeInt32(m_ascentInset);
    return error ? trail(error, kLineWriteMetrics) : nullptr;
}

} // namespace brm
