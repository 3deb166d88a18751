// Bit-reverse permutations of complex vectors for processor level 5 (AVX; 128-bit vectors).
// Compiled with exactly that level's flags.
#include "FFT/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverseKernels.h"

namespace brm::fft::l5 {

void fftBitReverseInPlace_avx(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexDoubleMoves>(data, n, indexTable);
}

void fftBitReverseCopy_avx(const double* source, double* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexDoubleMoves>(source, destination, n, indexTable);
}

void fftBitReverseSwapPairs_avx(double* data, int64_t n, const int32_t* pairTable) {
    bitReverseSwapPairs(data, n, pairTable);
}

void fftBitReverseInPlaceComplexFloat_avx(float* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexFloatMoves>(data, n, indexTable);
}

void fftBitReverseCopyComplexFloat_avx(const float* source, float* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexFloatMoves>(source, destination, n, indexTable);
}

void fftBitReverseInPlaceDouble_avx(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<DoubleMoves>(data, n, indexTable);
}

void fftBitReverseCopyDouble_avx(const double* source, double* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<DoubleMoves>(source, destination, n, indexTable);
}

} // namespace brm::fft::l5
