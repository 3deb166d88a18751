/*
 * Fills a quarter sine wave, by striding through the constant table at low resolutions and calling
 * sin and cos above them.
 */
#include "FFT/RealDftTables.h"

#include <cmath>
#include <cstdint>

namespace brm::fft {

double* buildSineTable(int32_t bits, double* table) {
    const int64_t quarter = int64_t(1) << (bits - 2);
    if (bits <= kRealDftConstSineBits) {
        // With bits = 8 the stride is 4, so i = 64 reads entry 256.
        const int64_t stride = int64_t(1) << (kRealDftConstSineBits - bits);
        for (int64_t i = 0; i <= quarter; ++i)
            table[i] = sineTable1024[i * stride];
    } else {
        // 2*pi rounded to double, divided exactly by the power of two.
        const double step = 6.283185307179586 / static_cast<double>(int64_t(1) << bits);
        const int64_t eighth = quarter >> 1;
        for (int64_t i = 0; i <= eighth; ++i)
            table[i] = std::sin(static_cast<double>(i) * step);
        // The complement keeps arguments below pi/4 and makes the last entry cos(0), exactly 1.
        for (int64_t i = eighth + 1; i <= quarter; ++i)
            table[i] = std::cos(static_cast<double>(quarter - i) * step);
    }
    const uintptr_t end = reinterpret_cast<uintptr_t>(table + quarter + 1);
    // An end already on a boundary is returned unchanged.
    return reinterpret_cast<double*>((end + 31) & ~uintptr_t(31));
}

} // namespace brm::fft
