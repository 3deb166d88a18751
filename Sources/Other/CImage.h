#pragma once
// An image: a stack of layers drawn in order, layer 0 at the bottom.
// Stream: u32 layer count, then that many layer streams (CImageLayer).
#include "Other/CImageLayer.h"

#include "Core/Objects/CCheckedObject.h"
#include "Core/Base/CPtrArray.h"

namespace brm {

class CImage : public CCheckedObject {
public:
    CImage() = default;
    /// Deletes the layers from the first to the last.
    virtual ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    /// Images come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Replaces the layers with those of the stream. After a failure the
    /// image holds the layers appended so far, the failed one included.
    CError read(CInputStream& stream);
    CError write(COutputStream& stream) const;

    /// Deletes every layer (first to last).
    void deleteLayers();
    /// Appends a layer the image then owns.
    void addLayer(CImageLayer* layer) { m_layers.add(layer); }

    int32_t layerCount() const { return m_layers.count(); }
    CImageLayer* layer(int32_t i) const { return m_layers[i]; }

private:
    CPtrArray<CImageLayer> m_layers;
};

} // namespace brm
