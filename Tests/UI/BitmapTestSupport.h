#pragma once
// Helpers of the bitmap and stroke tests: colour ramps, bitmaps filled with
// known bytes, bytes of a pixel, and the formulas' exact integer divisions.
#include "Other/CColor.h"
#include "UI/Bitmap/CLinearBitmap.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace brm::test {

/// A ramp whose entry i is red i, green 255 − i, blue (i × 7) & 255 (so
/// every entry differs from its neighbours in each channel), at `alpha`.
inline CColor makeRamp(double alpha) {
    CColor ramp;
    uint8_t* t = ramp.makeOwnedRamps();
    for (int i = 0; i < 256; ++i) {
        t[i] = uint8_t(i);
        t[256 + i] = uint8_t(255 - i);
        t[512 + i] = uint8_t((i * 7) & 255);
    }
    ramp.setOpacity(alpha);
    return ramp;
}

/// Ramp entry i as blue, green, red.
inline void entryBgr(const CColor& ramp, int i, int bgr[3]) {
    bgr[0] = ramp.blue()[i];
    bgr[1] = ramp.green()[i];
    bgr[2] = ramp.red()[i];
}

/// Fills a bitmap with random bytes.
inline void fillRandom(CLinearBitmap& bitmap, std::mt19937& rng) {
    for (size_t i = 0; i < size_t(bitmap.stride()) * bitmap.height(); ++i)
        bitmap.pixels()[i] = uint8_t(rng());
}

/// Fills a bitmap with one value in every byte.
inline void fillBytes(CLinearBitmap& bitmap, uint8_t value) {
    std::memset(bitmap.pixels(), value, size_t(bitmap.stride()) * bitmap.height());
}

/// The bitmap's bytes.
inline std::vector<uint8_t> bytesOf(const CLinearBitmap& bitmap) {
    return std::vector<uint8_t>(bitmap.pixels(), bitmap.pixels() + size_t(bitmap.stride()) * bitmap.height());
}

/// floor(q / 2^n) of a signed 64-bit value.
inline int64_t floorShift(int64_t q, int n) {
    const int64_t d = int64_t(1) << n;
    return q >= 0 ? q / d : -((-q + d - 1) / d);
}

} // namespace brm::test
