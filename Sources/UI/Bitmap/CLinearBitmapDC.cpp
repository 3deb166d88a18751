/*
 * Backs the drawing surface with a C heap block, so that running out of memory becomes an error
 * value. Resizing releases the old block before asking for the new one, and blit hands the
 * finished pixels to a paint surface.
 */
#include "UI/Bitmap/CLinearBitmapDC.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace brm {

namespace {

const char* const kPath = "Sources/UI/CLinearBitmapDC";
constexpr int32_t kLineCreateSection = 70;

bool g_failNextAllocation = false;

CString decimal(int64_t value) { return CString(std::to_string(value).c_str()); }

} // namespace

void CLinearBitmapDC::failNextAllocation() { g_failNextAllocation = true; }

CLinearBitmapDC::~CLinearBitmapDC() {
    // Emptying the fields afterwards keeps the base destructor from giving this heap block to the
    // pool.
    std::free(pixels());
    setEmpty();
}

CError CLinearBitmapDC::resize(uint32_t w, uint32_t h) {
    if (w == width() && h == height())
        return nullptr;
    std::free(pixels());
    setEmpty();
    if (w == 0 || h == 0)
        return nullptr;

    void* block = nullptr;
    // This default stands for sizes beyond the limits, a forced failure and a malloc that leaves
    // errno at 0.
    int error = ENOMEM;
    if (g_failNextAllocation) {
        // Cleared on use, so one request fails one resize.
        g_failNextAllocation = false;
    } else if (fitsLimits(w, h)) {
        errno = 0;
        block = std::malloc(size_t(w) * 4 * h);
        if (!block && errno != 0)
            error = errno;
    }
    if (!block)
        return makeError(nullptr, CString(kPath), kLineCreateSection, CString::empty(),
                         "@brmstr_CLinearBitmapDC_resize_CreateDIBSection CreateDIBSection() error %1 (width=%2, "
                         "height=%3).",
                         decimal(error), decimal(w), decimal(h));
    setPixels(static_cast<uint8_t*>(block), w, h);
    return nullptr;
}

void CLinearBitmapDC::blit(platform::PaintSurface& target, int32_t x, int32_t y) const {
    if (isEmpty())
        return;
    target.blit(pixels(), stride(), int32_t(width()), int32_t(height()), x, y);
}

} // namespace brm
