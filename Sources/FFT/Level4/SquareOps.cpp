// Square loops of processor level 4 (SSE4.1): the same code as the level-0/1
// loops, a second copy.
#include "FFT/Vector/SquareOps.h"

#include "FFT/FftStatus.h"

#include <smmintrin.h>

namespace brm::fft::l4 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/SquareLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// Instantiates the shared square loops for each element type, with the type's arithmetic supplied
// as a policy class. Floating-point cores need no scale, while the integer cores carry a scaleExp
// through to their loops. The cores return nothing, and only the in-place complex entry reports a
// status.
void sqrComplexCore_sse41(const double* src, double* dst, int32_t n) {
    squareFloatingElements<ComplexDoubleSquares>(src, dst, n);
}

// The core is a template argument, so the entry calls this level's loop without a run-time
// function pointer.
int32_t sqrComplexInPlace_sse41(double* data, int32_t n) { return squareInPlaceEntry<&sqrComplexCore_sse41>(data, n); }

void sqrComplexFloatCore_sse41(const float* src, float* dst, int32_t n) {
    squareFloatingElements<ComplexFloatSquares>(src, dst, n);
}

void sqrFloatCore_sse41(const float* src, float* dst, int32_t n) { squareFloatingElements<FloatSquares>(src, dst, n); }

void sqrDoubleCore_sse41(const double* src, double* dst, int32_t n) {
    squareFloatingElements<DoubleSquares>(src, dst, n);
}

void sqrUint8ScaledCore_sse41(const uint8_t* src, uint8_t* dst, int32_t n, int32_t scaleExp) {
    squareScaled<Uint8Squares, false>(src, dst, n, scaleExp);
}

// The second template argument is true for this signed type and false for the two unsigned ones.
void sqrInt16ScaledCore_sse41(const int16_t* src, int16_t* dst, int32_t n, int32_t scaleExp) {
    squareScaled<Int16Squares, true>(src, dst, n, scaleExp);
}

void sqrUint16ScaledCore_sse41(const uint16_t* src, uint16_t* dst, int32_t n, int32_t scaleExp) {
    squareScaled<Uint16Squares, false>(src, dst, n, scaleExp);
}

// A complex square mixes both parts, (3 + 2i)^2 = 5 + 12i, so it has its own loop instead of the
// per-element squareScaled.
void sqrComplexInt16ScaledCore_sse41(const int16_t* src, int16_t* dst, int32_t n, int32_t scaleExp) {
    squareComplexInt16(src, dst, n, scaleExp);
}

} // namespace brm::fft::l4
