#include "Raster/CRasterMagnify.h"

#include <algorithm>
#include <cstring>

namespace brm::raster {

namespace {

/// N pixels of one segment: (base + k × step) >> S for k = 0 … N − 1.
template <int32_t N, int32_t S>
inline void segment(uint8_t* out, int32_t base, int32_t step) {
    for (int32_t k = 0; k < N; ++k)
        out[k] = uint8_t((base + k * step) >> S);
}

} // namespace

void magnifyRow(const uint8_t* grid, int32_t width, int32_t height, int32_t shift, int64_t x, int64_t y, int32_t count,
                uint8_t* out) {
    if (count <= 0)
        return;
    if (grid == nullptr || width < 1 || height < 1 || shift < 0 || shift > kMaxMagnifyShift ||
        x < -kMaxMagnifyCoordinate || x > kMaxMagnifyCoordinate || y < -kMaxMagnifyCoordinate ||
        y > kMaxMagnifyCoordinate) {
        std::memset(out, 0, size_t(count));
        return;
    }
    const int64_t m = int64_t(1) << shift;
    const int32_t dShift = shift + 1; // D = 2M = 2^dShift
    const int64_t d = int64_t(1) << dShift;
    // The rows above and below the sample, null outside the image.
    const int64_t q = 2 * y + 1 - m;
    const int64_t j = q >> dShift; // floor: an arithmetic shift
    const int64_t s = q - (j << dShift);
    const uint8_t* above = j >= 0 && j < height ? grid + size_t(j) * size_t(width) : nullptr;
    const uint8_t* below = j + 1 >= 0 && j + 1 < height ? grid + size_t(j + 1) * size_t(width) : nullptr;
    if (above == nullptr && below == nullptr) {
        std::memset(out, 0, size_t(count));
        return;
    }
    // Column k interpolated down the rows, in units of 1/D.
    auto column = [&](int64_t k) -> int32_t {
        if (k < 0 || k >= width)
            return 0;
        const int32_t a = above != nullptr ? above[k] : 0;
        const int32_t b = below != nullptr ? below[k] : 0;
        return int32_t((d - s) * a + s * b);
    };
    const int32_t rounding = int32_t(1) << (2 * dShift - 1); // D² / 2
    const int32_t sumShift = 2 * dShift;
    const int64_t p = 2 * x + 1 - m;
    int64_t i = p >> dShift;
    int32_t t = int32_t(p - (i << dShift));
    int32_t done = 0;
    while (done < count) {
        // The pixels between columns i and i + 1: t, t + 2, … below D.
        const int32_t n = int32_t(std::min<int64_t>((d - t + 1) / 2, count - done));
        const int32_t a = column(i), b = column(i + 1);
        if (a == 0 && b == 0) {
            std::memset(out + done, 0, size_t(n));
        } else {
            const int32_t base = int32_t(a << dShift) + rounding + t * (b - a);
            const int32_t step = 2 * (b - a);
            uint8_t* o = out + done;
            // A whole segment of the usual 16 times: a loop of known length,
            // which the compiler turns into vector steps.
            if (n == 16 && shift == 4)
                segment<16, 10>(o, base, step);
            else
                for (int32_t k = 0; k < n; ++k)
                    o[k] = uint8_t((base + k * step) >> sumShift);
        }
        done += n;
        t += 2 * n - int32_t(d);
        ++i;
    }
}

} // namespace brm::raster
