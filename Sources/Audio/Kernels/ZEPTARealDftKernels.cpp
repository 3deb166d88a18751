/*
 * Serves block-wise convolution on packed spectra: convacquire builds a frame from new and earlier
 * input, rdftf and rdfti transform it in place, and convmult and convmultadd multiply spectra
 * through one shared template. Those two and convacquire unpack a count and a power of two from
 * the length word.
 */
#include "Audio/Kernels/ZEPTARealDftKernels.h"

#include "FFT/Vector/ComplexProducts.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/RealDftSpec.h"

#include <cmath>
#include <cstdint>

namespace brm {

namespace zepta {

namespace {

uint32_t packedCount(const CZEPTAOp* op) { return op->length & 0xFFFFFFu; }
uint32_t packedOrder(const CZEPTAOp* op) { return op->length >> 24; }

// The first bin of a spectral product: the scalar rounded half up.
int64_t firstBin(double scalar) {
    const double k = std::floor(scalar + 0.5);
    // The negated test also catches NaN, which then gives bin 0, and the cap at 2^24 keeps the
    // cast in range. A scalar of 2.5 gives bin 3.
    if (!(k >= 0.0))
        return 0;
    return k > 16777216.0 ? 16777216 : static_cast<int64_t>(k);
}

template <bool accumulate>
void spectrumProduct(CZEPTAOp* op) {
    int64_t count = packedCount(op);
    if (count == 0)
        return;
    const int64_t nyquist = int64_t(1) << (packedOrder(op) & 31u);
    int64_t k0 = firstBin(op->scalar);
    double* out = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    if (k0 == 0) {
        if (accumulate)
            out[0] += a[0] * b[0];
        else
            out[0] = a[0] * b[0];
        k0 = 1;
        --count;
    }
    // Nyquist shares the first pair of doubles with DC, so it cannot go through the complex
    // product. With order 3 and count 9 from bin 0, DC leaves k0 = 1 and count = 8; 8 + 1 equals
    // 9, so Nyquist is done here and the other 7 bins fill doubles 2 to 15.
    if (count != 0 && count + k0 == nyquist + 1) {
        if (accumulate)
            out[1] += a[1] * b[1];
        else
            out[1] = a[1] * b[1];
        --count;
    }
    if (count > 0) {
        const int32_t n = static_cast<int32_t>(count);
        if (accumulate)
            fft::addProductComplex(a + 2 * k0, b + 2 * k0, out + 2 * k0, n);
        else
            fft::mulComplex(a + 2 * k0, b + 2 * k0, out + 2 * k0, n);
    }
}

} // namespace

void convacquire(CZEPTAOp* op) {
    const uint32_t count = packedCount(op);
    const uint32_t half = uint32_t(1) << (packedOrder(op) & 31u);
    double* frame = op->samples(0);
    double* history = op->samples(1);
    const double* input = op->samples(2);
    const double scalar = op->scalar;
    for (uint32_t i = 0; i < count; ++i) {
        const double v = input[i] * scalar;
        // Must come before the next line, which overwrites this history entry.
        frame[half + i] = history[i];
        history[i] = v;
        frame[i] = v;
    }
}

void convmult(CZEPTAOp* op) { spectrumProduct<false>(op); }

void convmultadd(CZEPTAOp* op) { spectrumProduct<true>(op); }

void rdftf(CZEPTAOp* op) {
    fft::realDftForward(op->samples(0), static_cast<const fft::RealDftSpec*>(op->data[1]),
                        static_cast<uint8_t*>(op->data[2]));
}

void rdfti(CZEPTAOp* op) {
    fft::realDftInverse(op->samples(0), static_cast<const fft::RealDftSpec*>(op->data[1]),
                        static_cast<uint8_t*>(op->data[2]));
}

} // namespace zepta

} // namespace brm
