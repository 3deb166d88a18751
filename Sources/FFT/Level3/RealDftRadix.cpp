// The radix-4 complex engine of processor level 3 (SSSE3 with MOVBE): scalar
// doubles, in place on bit-reversed input. Compiled with exactly that level's
// flags.
#include "FFT/RealDftMovbe.h"
#include "FFT/Level3/Radix4Butterfly.h"

namespace brm::fft::l3 {
namespace {

/// Step 1: every run of four points becomes its 4-point transform.
template <bool Inverse>
void firstPass(double* x, int64_t n) {
    for (int64_t g = 0; g < n; g += 4)
        butterfly<Inverse>(x, g, 1, load(x, g), load(x, g + 1), load(x, g + 2), load(x, g + 3));
}

/// Step 2 (odd log2 n): pairs of 4-point transforms into 8-point ones. W8^1
/// and W8^3 come from the first two doubles of record n/8 (cos(pi/4) and its
/// negation).
template <bool Inverse>
void radix2Pass(double* x, int64_t n, const double* twiddles) {
    using D = Dir<Inverse>;
    const double c = twiddles[6 * (n / 8)];
    const double mc = twiddles[6 * (n / 8) + 1];
    for (int64_t g = 0; g < n; g += 8) {
        for (int64_t k = 0; k < 4; ++k) {
            const Cx a = load(x, g + k), b = load(x, g + 4 + k);
            Cx t;
            switch (k) {
            case 0:
                t = b;
                break;
            case 1:
                t = Inverse ? Cx{c * (b.re - b.im), c * (b.re + b.im)} : Cx{c * (b.re + b.im), c * (b.im - b.re)};
                break;
            case 2:
                t = D::rot(b);
                break;
            default:
                t = Inverse ? Cx{mc * (b.re + b.im), mc * (b.im - b.re)} : Cx{mc * (b.re - b.im), mc * (b.re + b.im)};
                break;
            }
            store(x, g + k, add(a, t));
            store(x, g + 4 + k, sub(a, t));
        }
    }
}

/// The radix-4 pass of span 4 (even log2 n): every twiddle from record n/16.
template <bool Inverse>
void span4Pass(double* x, int64_t n, const double* twiddles) {
    using D = Dir<Inverse>;
    const double* d = twiddles + 6 * (n / 16);
    for (int64_t g = 0; g < n; g += 16) {
        butterfly<Inverse>(x, g, 4, load(x, g), load(x, g + 4), load(x, g + 8), load(x, g + 12));
        // k = 1: W^2, W^1, W^3.
        butterfly<Inverse>(x, g + 1, 4, load(x, g + 1), D::mulEighth(load(x, g + 5), d[2]),
                           D::mul(load(x, g + 9), d[0], d[1]), D::mul(load(x, g + 13), d[4], d[5]));
        // k = 2: W^4 = -i, W^2, W^6.
        butterfly<Inverse>(x, g + 2, 4, load(x, g + 2), D::rot(load(x, g + 6)), D::mulEighth(load(x, g + 10), d[2]),
                           D::mulThreeEighths(load(x, g + 14), d[3]));
        // k = 3: W^6, W^3, W^9 = -W^1 = (d5, d4).
        butterfly<Inverse>(x, g + 3, 4, load(x, g + 3), D::mulThreeEighths(load(x, g + 7), d[3]),
                           D::mul(load(x, g + 11), d[4], d[5]), D::mul(load(x, g + 15), d[5], d[4]));
    }
}

/// A radix-4 pass of span s >= 8: position k of each group takes the three
/// twiddles of record k n/(4s); k = 0 needs no product.
template <bool Inverse>
void radix4Pass(double* x, int64_t n, int64_t s, const double* twiddles) {
    using D = Dir<Inverse>;
    const int64_t step = 6 * (n / (4 * s));
    for (int64_t g = 0; g < n; g += 4 * s) {
        butterfly<Inverse>(x, g, s, load(x, g), load(x, g + s), load(x, g + 2 * s), load(x, g + 3 * s));
        const double* w = twiddles + step;
        for (int64_t k = 1; k < s; ++k, w += step) {
            const int64_t a = g + k;
            butterfly<Inverse>(x, a, s, load(x, a), D::mul(load(x, a + s), w[2], w[3]),
                               D::mul(load(x, a + 2 * s), w[0], w[1]), D::mul(load(x, a + 3 * s), w[4], w[5]));
        }
    }
}

template <bool Inverse>
void engine(double* x, int32_t n, const double* twiddles) {
    if (n < 4)
        return;
    firstPass<Inverse>(x, n);
    int32_t bits = 0;
    while ((int32_t(1) << bits) < n)
        ++bits;
    int64_t s = 4;
    if (bits % 2 == 1) {
        if (n >= 8)
            radix2Pass<Inverse>(x, n, twiddles);
        s = 8;
    } else if (n >= 16) {
        span4Pass<Inverse>(x, n, twiddles);
        s = 16;
    }
    for (; s <= n / 4; s *= 4)
        radix4Pass<Inverse>(x, n, s, twiddles);
}

} // namespace

void fftComplexForward_movbe(double* data, int32_t n, const double* twiddles) { engine<false>(data, n, twiddles); }

void fftComplexInverse_movbe(double* data, int32_t n, const double* twiddles) { engine<true>(data, n, twiddles); }

} // namespace brm::fft::l3
