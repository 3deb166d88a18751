#pragma once
// The window form of the drawing surface: a CLinearBitmap whose pixels can
// be copied to a window in one blit. Every sector of a window is one.
//
// Its pixel block is its own, taken from the C heap outside the pool so that
// a failed allocation is reported (the pool aborts instead): resize then
// returns the error below and leaves the bitmap empty. A size beyond the
// bitmap's limits fails the same way, with ENOMEM.
//
// Error (source path "Sources/UI/CLinearBitmapDC", line 70):
//   "CreateDIBSection() error %1 (width=%2, height=%3)." with errno and the
//   requested width and height in decimal.
//
// Threads: the editor's UI thread only.
#include "UI/Bitmap/CLinearBitmap.h"

namespace brm {

class CLinearBitmapDC : public CLinearBitmap {
public:
    CLinearBitmapDC() = default;
    /// Frees its pixel block; the plain part then deletes the coverage.
    ~CLinearBitmapDC() override;

    /// Makes the bitmap w × h: the same size keeps the pixels; otherwise the
    /// old block is freed first (a failure leaves the bitmap empty), a zero
    /// side leaves it empty with success.
    CError resize(uint32_t w, uint32_t h) override;

    /// Copies the whole bitmap to the paint surface with its top-left corner
    /// at (x, y); nothing for an empty bitmap.
    void blit(platform::PaintSurface& target, int32_t x, int32_t y) const;

    /// Tests: the next resize that takes a block fails as if the heap had
    /// refused it.
    static void failNextAllocation();
};

} // namespace brm
