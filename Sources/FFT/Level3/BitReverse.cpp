// Bit-reverse permutations of complex vectors for processor level 3 (SSSE3 with MOVBE).
// Compiled with exactly that level's flags.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/RealDftMovbe.h"

#include <cstring>

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverse/BitReverseKernels.h"

namespace brm::fft::l3 {
namespace {

/// Point `to` of d takes point `from` of s, as two 64-bit words.
inline void movePoint(double* d, int64_t to, const double* s, int64_t from) {
    uint64_t w[2];
    std::memcpy(w, s + 2 * from, 16);
    std::memcpy(d + 2 * to, w, 16);
}

/// Exchanges points a and b, as two 64-bit words each.
inline void swapPoints(double* x, int64_t a, int64_t b) {
    uint64_t u[2], v[2];
    std::memcpy(u, x + 2 * a, 16);
    std::memcpy(v, x + 2 * b, 16);
    std::memcpy(x + 2 * a, v, 16);
    std::memcpy(x + 2 * b, u, 16);
}

} // namespace

// A point index h H + 2i + l (H = n/2, i the middle bits) reverses to
// l H + 2 rev'(i) + h: each table pair (p, q) = (2i, 2 rev'(i)) moves eight
// points, each fixed point p (0 first, then the listed ones) four.
void fftBitReverseCopy_movbe(const double* source, double* destination, int64_t n, const int32_t* pairTable) {
    if (n < 8) {
        movePoint(destination, 0, source, 0);
        movePoint(destination, n - 1, source, n - 1);
        if (n > 2) {
            movePoint(destination, 2, source, 1);
            movePoint(destination, 1, source, 2);
        }
        return;
    }
    const int64_t h = n / 2;
    const int32_t* e = pairTable;
    for (; e[0] != 0; e += 2) {
        const int64_t p = e[0] / 2, q = e[1] / 2;
        movePoint(destination, q, source, p);
        movePoint(destination, q + 1, source, h + p);
        movePoint(destination, p, source, q);
        movePoint(destination, p + 1, source, h + q);
        movePoint(destination, h + q, source, p + 1);
        movePoint(destination, h + q + 1, source, h + p + 1);
        movePoint(destination, h + p, source, q + 1);
        movePoint(destination, h + p + 1, source, h + q + 1);
    }
    for (int64_t p = 0;; p = e[0] / 2) {
        movePoint(destination, p, source, p);
        movePoint(destination, p + 1, source, h + p);
        movePoint(destination, h + p, source, p + 1);
        movePoint(destination, h + p + 1, source, h + p + 1);
        ++e;
        if (e[0] == 0)
            break;
    }
}

void fftBitReverseInPlace_movbe(double* data, int64_t n, const int32_t* pairTable) {
    if (n < 4)
        return;
    const int64_t h = n / 2;
    const int32_t* e = pairTable;
    for (; e[0] != 0; e += 2) {
        const int64_t p = e[0] / 2, q = e[1] / 2;
        swapPoints(data, p, q);
        swapPoints(data, p + 1, h + q);
        swapPoints(data, h + p, q + 1);
        swapPoints(data, h + p + 1, h + q + 1);
    }
    for (int64_t p = 0;; p = e[0] / 2) {
        swapPoints(data, p + 1, h + p);
        ++e;
        if (e[0] == 0)
            break;
    }
}

void fftBitReverseInPlaceIndexed_movbe(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexDoubleMoves>(data, n, indexTable);
}

void fftBitReverseCopyIndexed_movbe(const double* source, double* destination, int64_t n, const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexDoubleMoves>(source, destination, n, indexTable);
}

void fftBitReverseSwapPairs_movbe(double* data, int64_t n, const int32_t* pairTable) {
    bitReverseSwapPairs(data, n, pairTable);
}

void fftBitReverseInPlaceComplexFloat_movbe(float* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexFloatMoves>(data, n, indexTable);
}

void fftBitReverseCopyComplexFloat_movbe(const float* source, float* destination, int64_t n,
                                         const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexFloatMoves>(source, destination, n, indexTable);
}

void fftBitReverseInPlaceDouble_movbe(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<DoubleMoves>(data, n, indexTable);
}

void fftBitReverseCopyDouble_movbe(const double* source, double* destination, int64_t n, const int32_t* indexTable) {
    bitReverseCopyIndexed<DoubleMoves>(source, destination, n, indexTable);
}

} // namespace brm::fft::l3
