// Bit-reverse permutations of complex vectors for processor level 3 (SSSE3 with MOVBE).
// Compiled with exactly that level's flags.
#include "FFT/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverseKernels.h"

namespace brm::fft::l3 {

void fftBitReverseInPlaceIndexed_movbe(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexDoubleMoves>(data, n, indexTable);
}

void fftBitReverseCopyIndexed_movbe(const double* source, double* destination, int64_t n,
        const int32_t* indexTable) {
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

void fftBitReverseCopyDouble_movbe(const double* source, double* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<DoubleMoves>(source, destination, n, indexTable);
}

} // namespace brm::fft::l3
