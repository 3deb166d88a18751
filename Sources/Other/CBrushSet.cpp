/*
 * Keeps a list of brushes and stores it as a version, a count and the brushes one after the other.
 * The set owns its brushes: reading deletes the old ones before it adds new ones, and the
 * destructor uses the same clean-up. Each brush reads and writes its own part, so the next one
 * starts where the last one stopped.
 */
#include "Other/CBrushSet.h"

#include <memory>

namespace brm {
namespace {

const CString kPath("Sources/Other/CBrushSet");
constexpr int32_t kLineReadVersion = 18;
constexpr int32_t kLineReadCount = 22;
constexpr int32_t kLineReadBrush = 28;
constexpr int32_t kLineWriteHead = 40;
constexpr int32_t kLineWriteBrush = 44;

// A brush takes at least its nominal width, sub-pixel bits and resolution
// count.
constexpr uint64_t kMinBrushBytes = 16;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

} // namespace

CBrushSet::~CBrushSet() { deleteBrushes(); }

void CBrushSet::deleteBrushes() {
    for (int32_t i = 0; i < m_brushes.count(); ++i) {
        // The temporary owner deletes the brush at the end of each round, after its slot has been
        // cleared.
        std::unique_ptr<CBrush> brush(m_brushes[i]);
        m_brushes[i] = nullptr;
    }
    m_brushes.setCount(0);
}

CError CBrushSet::read(CInputStream& stream) {
    deleteBrushes();
    uint32_t version = 0;
    if (CError error = stream.readUInt32(version))
        return trail(std::move(error), kLineReadVersion);
    // Another version is not an error: the set stays empty and the rest of the stream is left
    // unread.
    if (version != kVersion)
        return nullptr;
    uint32_t count = 0;
    if (CError error = stream.readUInt32(count))
        return trail(std::move(error), kLineReadCount);
    if (CError error = checkCount(stream, count, kMinBrushBytes, "brush", kPath, kLineReadCount))
        return error;
    for (uint32_t i = 0; i < count; ++i) {
        auto brush = std::make_unique<CBrush>();
        if (CError error = brush->read(stream)) {
            brush.reset();
            return trail(std::move(error), kLineReadBrush);
        }
        // Ownership passes to the list here. If a later brush fails, those already added stay in
        // the set.
        m_brushes.add(brush.release());
    }
    return nullptr;
}

CError CBrushSet::write(COutputStream& stream) {
    CError error = stream.writeUInt32(kVersion);
    if (!error)
        error = stream.writeUInt32(uint32_t(m_brushes.count()));
    if (error)
        return trail(std::move(error), kLineWriteHead);
    for (int32_t i = 0; i < m_brushes.count(); ++i)
        if ((error = m_brushes[i]->write(stream)))
            return trail(std::move(error), kLineWriteBrush);
    return nullptr;
}

} // namespace brm
