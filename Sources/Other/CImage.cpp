/*
 * Owns an image's layers and moves them to and from a stream as a count followed by each layer in
 * array order. Reading empties the image first, with the same step the destructor uses.
 */
#include "Other/CImage.h"

#include "Other/CDataSet.h"

#include "Core/Text/CString.h"

#include <memory>

namespace brm {
namespace {

const CString kPath("Sources/Other/CImage");
constexpr int32_t kLineReadCount = 21;
constexpr int32_t kLineReadLayer = 27;
constexpr int32_t kLineWriteCount = 37;
constexpr int32_t kLineWriteLayer = 40;

// A layer stream takes at least its colour slot, bytes per pixel and
// resolution count.
constexpr uint64_t kMinLayerBytes = 12;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

} // namespace

CImage::~CImage() { deleteLayers(); }

void CImage::deleteLayers() {
    for (int32_t i = 0; i < m_layers.count(); ++i) {
        // The slot is nulled before the layer dies at the end of this pass, so the array holds no
        // pointer to a deleted layer.
        std::unique_ptr<CImageLayer> layer(m_layers[i]);
        m_layers[i] = nullptr;
    }
    m_layers.setCount(0);
}

CError CImage::read(CInputStream& stream) {
    deleteLayers();
    uint32_t count = 0;
    if (CError error = stream.readUInt32(count))
        return trail(std::move(error), kLineReadCount);
    // A count of 1000 needs at least 12000 bytes. The error already carries this path and
    // position, so trail is not applied.
    if (CError error = CDataSet::checkCount(stream, count, kMinLayerBytes, "layer", kPath, kLineReadCount))
        return error;
    for (uint32_t i = 0; i < count; ++i) {
        auto* layer = new CImageLayer;
        // Added before reading, so the image already owns the layer if its read fails.
        m_layers.add(layer);
        if (CError error = layer->read(stream))
            return trail(std::move(error), kLineReadLayer);
    }
    return nullptr;
}

CError CImage::write(COutputStream& stream) const {
    if (CError error = stream.writeUInt32(uint32_t(m_layers.count())))
        return trail(std::move(error), kLineWriteCount);
    for (int32_t i = 0; i < m_layers.count(); ++i)
        if (CError error = m_layers[i]->write(stream))
            return trail(std::move(error), kLineWriteLayer);
    return nullptr;
}

} // namespace brm
