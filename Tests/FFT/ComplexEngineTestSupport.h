#pragma once
// Shared scaffolding of the complex radix engine tests of levels 2, 4 and 5:
// the tables a plan holds for 2^k points, and the complex arithmetic and bit
// reversal of the one-value-at-a-time models.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/RealDftTables.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace brm::fft::test {

/// Writes a level's twiddle table for 2^k points (buildComplexTwiddles_*).
using ComplexTwiddleBuilder = double* (*)(int32_t k, double* table, const double* sine, int32_t sineBits);

/// The tables a plan holds for 2^k points: the bit-reverse index table and
/// the level's twiddle table, read from the constant sine table up to its
/// resolution and from a sine table of order k above it.
struct EngineTables {
    std::vector<int32_t> bitRev;
    std::unique_ptr<double, decltype(&std::free)> twiddles{nullptr, &std::free};

    EngineTables(int k, ComplexTwiddleBuilder buildTwiddles) {
        const int64_t n = int64_t(1) << k;
        bitRev.assign(size_t(n / 4 + 1), -1);
        buildBitReverseIndex(k, bitRev.data());
        twiddles.reset(static_cast<double*>(std::aligned_alloc(32, size_t(16 * n))));
        std::vector<double> sineSpace;
        const double* sine = sineTable1024;
        int bits = kRealDftConstSineBits;
        if (k > bits) {
            sineSpace.resize(size_t(n / 4 + 8));
            double* table =
                reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(sineSpace.data()) + 31) & ~uintptr_t(31));
            buildSineTable(k, table);
            sine = table;
            bits = k;
        }
        buildTwiddles(k, twiddles.get(), sine, bits);
    }
};

struct Cpx {
    double re, im;
};

inline Cpx add(Cpx a, Cpx b) { return {a.re + b.re, a.im + b.im}; }
inline Cpx sub(Cpx a, Cpx b) { return {a.re - b.re, a.im - b.im}; }

/// cos(pi/4) to double precision.
constexpr double kC = 0.7071067811865475;

/// i with its `bits` low bits in reverse order.
inline int64_t rev(int64_t i, int bits) {
    int64_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

} // namespace brm::fft::test
