// Square loops of processor levels 0 and 1 (SSE2 only).
#include "FFT/Vector/SquareOps.h"

#include "FFT/FftStatus.h"

#include <emmintrin.h>

namespace brm::fft::l0 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/SquareLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// Instantiates the shared squaring loops for each element type, which a traits type selects.
// Floating-point cores take only a length, while the integer cores also pass on scaleExp. The one
// entry with a status here, for complex doubles in place, wraps its core through a template
// argument, so the call target is fixed at compile time.
void sqrComplexCore(const double* src, double* dst, int32_t n) {
    squareFloatingElements<ComplexDoubleSquares>(src, dst, n);
}

int32_t sqrComplexInPlace_sse2(double* data, int32_t n) { return squareInPlaceEntry<&sqrComplexCore>(data, n); }

void sqrComplexFloatCore(const float* src, float* dst, int32_t n) {
    squareFloatingElements<ComplexFloatSquares>(src, dst, n);
}

void sqrFloatCore(const float* src, float* dst, int32_t n) { squareFloatingElements<FloatSquares>(src, dst, n); }

void sqrDoubleCore(const double* src, double* dst, int32_t n) { squareFloatingElements<DoubleSquares>(src, dst, n); }

void sqrUint8ScaledCore(const uint8_t* src, uint8_t* dst, int32_t n, int32_t scaleExp) {
    squareScaled<Uint8Squares, false>(src, dst, n, scaleExp);
}

// The flag is true for this signed type and false for both unsigned ones.
void sqrInt16ScaledCore(const int16_t* src, int16_t* dst, int32_t n, int32_t scaleExp) {
    squareScaled<Int16Squares, true>(src, dst, n, scaleExp);
}

void sqrUint16ScaledCore(const uint16_t* src, uint16_t* dst, int32_t n, int32_t scaleExp) {
    squareScaled<Uint16Squares, false>(src, dst, n, scaleExp);
}

// Complex 16-bit data has its own routine rather than a squareScaled instantiation.
void sqrComplexInt16ScaledCore(const int16_t* src, int16_t* dst, int32_t n, int32_t scaleExp) {
    squareComplexInt16(src, dst, n, scaleExp);
}

} // namespace brm::fft::l0
