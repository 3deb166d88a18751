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

CErrorList* trail(CErrorList* list, int32_t line) {
    return makeError(list, kPath, line, CString::empty(), CString::empty());
}

} // namespace

CImage::~CImage() { deleteLayers(); }

void CImage::deleteLayers() {
    for (int32_t i = 0; i < m_layers.count(); ++i) {
        std::unique_ptr<CImageLayer> layer(m_layers[i]);
        m_layers[i] = nullptr;
    }
    m_layers.setCount(0);
}

CErrorList* CImage::read(CInputStream& stream) {
    deleteLayers();
    uint32_t count = 0;
    if (CErrorList* error = stream.readUInt32(count))
        return trail(error, kLineReadCount);
    if (CErrorList* error = CDataSet::checkCount(stream, count, kMinLayerBytes, "layer", kPath, kLineReadCount))
        return error;
    for (uint32_t i = 0; i < count; ++i) {
        auto* layer = new CImageLayer;
        m_layers.add(layer);
        if (CErrorList* error = layer->read(stream))
            return trail(error, kLineReadLayer);
    }
    return nullptr;
}

CErrorList* CImage::write(COutputStream& stream) const {
    if (CErrorList* error = stream.writeUInt32(uint32_t(m_layers.count())))
        return trail(error, kLineWriteCount);
    for (int32_t i = 0; i < m_layers.count(); ++i)
        if (CErrorList* error = m_layers[i]->write(stream))
            return trail(error, kLineWriteLayer);
    return nullptr;
}

} // namespace brm
