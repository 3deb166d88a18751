// Bit-reverse permutations of complex vectors for processor levels 0 and 1 (SSE2 instructions only).
// Compiled with exactly that level's flags.
#include "FFT/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverseKernels.h"

namespace brm::fft::l0 {

void fftBitReverseInPlace(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexDoubleMoves>(data, n, indexTable);
}

void fftBitReverseCopy(const double* source, double* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexDoubleMoves>(source, destination, n, indexTable);
}

void fftBitReverseSwapPairs(double* data, int64_t n, const int32_t* pairTable) {
    bitReverseSwapPairs(data, n, pairTable);
}

void fftBitReverseInPlaceComplexFloat(float* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexFloatMoves>(data, n, indexTable);
}

void fftBitReverseCopyComplexFloat(const float* source, float* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexFloatMoves>(source, destination, n, indexTable);
}

void fftBitReverseInPlaceDouble(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<DoubleMoves>(data, n, indexTable);
}

void fftBitReverseCopyDouble(const double* source, double* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<DoubleMoves>(source, destination, n, indexTable);
}

} // namespace brm::fft::l0
