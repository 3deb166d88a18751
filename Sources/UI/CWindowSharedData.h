#pragma once
// CWindowSharedData ("ui:window-shared-data", the editor's object at
// "ui.window-shared-data"): what all windows of one editor share. This holds
// the part views need when they initialise: three scratch bitmaps, created
// empty and shared by every view of the editor. A view takes the first as
// the layer in which it blends itself at its opacity and the second and
// third as the two looks of a cross-fade (CView::init).
//
// Threads: the editor's UI thread only.
#include "Core/CObject.h"
#include "UI/CLinearBitmap.h"

#include <cstdint>

namespace brm {

class CWindowSharedData : public CObject {
public:
    /// Number of scratch bitmaps.
    static constexpr int32_t kWorkBitmapCount = 3;

    /// Scratch bitmap i (0 … kWorkBitmapCount − 1); null outside that range.
    CLinearBitmap* workBitmap(int32_t i) noexcept {
        return i >= 0 && i < kWorkBitmapCount ? &m_workBitmaps[i] : nullptr;
    }

private:
    CLinearBitmap m_workBitmaps[kWorkBitmapCount];
};

} // namespace brm
