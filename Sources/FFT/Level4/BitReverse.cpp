// Bit-reverse permutations of complex vectors for processor level 4 (SSE4.1).
// Compiled with exactly that level's flags.
#include "FFT/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverseKernels.h"

namespace brm::fft::l4 {

void fftBitReverseInPlace_sse41(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexDoubleMoves>(data, n, indexTable);
}

void fftBitReverseCopy_sse41(const double* source, double* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexDoubleMoves>(source, destination, n, indexTable);
}

void fftBitReverseSwapPairs_sse41(double* data, int64_t n, const int32_t* pairTable) {
    bitReverseSwapPairs(data, n, pairTable);
}

void fftBitReverseInPlaceComplexFloat_sse41(float* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<ComplexFloatMoves>(data, n, indexTable);
}

void fftBitReverseCopyComplexFloat_sse41(const float* source, float* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<ComplexFloatMoves>(source, destination, n, indexTable);
}

void fftBitReverseInPlaceDouble_sse41(double* data, int64_t n, const int32_t* indexTable) {
    bitReverseInPlaceIndexed<DoubleMoves>(data, n, indexTable);
}

void fftBitReverseCopyDouble_sse41(const double* source, double* destination, int64_t n,
        const int32_t* indexTable) {
    bitReverseCopyIndexed<DoubleMoves>(source, destination, n, indexTable);
}

} // namespace brm::fft::l4
