/*
 * Implements the element-wise kernels, most of them as small lambdas run by eachSample, which
 * reads the operands named in its template list and writes operand 0. Kernels that take a single
 * value or a noise state from operand 1 test the count before reading it; the others rely on the
 * loop not running for a count below 1. The noise kernels carry their state from one op to the
 * next through operand 1.
 */
#include "Audio/Kernels/ZEPTAArithmeticKernels.h"

#include <array>
#include <bit>
#include <utility>
#include <cstring>

namespace brm {

namespace zepta {

namespace {

// The larger / smaller of two values; the second one when neither comparison
// holds (equal values, or a NaN on either side).
inline double maxOf(double x, double y) { return x > y ? x : y; }
// Argument order matters with a NaN: minOf(NaN, 3) is 3, but minOf(3, NaN) is NaN.
inline double minOf(double x, double y) { return x < y ? x : y; }

// The state is four bytes inside an operand that has no declared type here; memcpy reads them
// without assuming alignment or breaking aliasing rules.
inline uint32_t loadState(const void* state) {
    uint32_t r;
    std::memcpy(&r, state, sizeof r);
    return r;
}

inline void storeState(void* state, uint32_t r) { std::memcpy(state, &r, sizeof r); }

// Runs o[i] = f(x0[i], x1[i], ...) over the op's count, where o is operand 0
// and x0, x1, ... are the operands named by Inputs (operand 0 too, for the
// in-place forms). Every input element of a step is read before its output is
// written, so an output may be the same memory as an input.
template <int... Inputs, class F>
inline void eachSample(CZEPTAOp* op, F f) {
    // The count is signed, so a length word of 0xFFFFFFFF reads as -1 and the loop does not run.
    const int32_t n = op->count();
    double* o = op->samples(0);
    const std::array<const double*, sizeof...(Inputs)> in{op->samples(Inputs)...};
    for (int32_t i = 0; i < n; ++i)
        o[i] = [&]<size_t... J>(std::index_sequence<J...>) { return f(in[J][i]...); }
    (std::make_index_sequence<sizeof...(Inputs)>{});
}

} // namespace

void copy(CZEPTAOp* op) {
    eachSample<1>(op, [](double a) { return a; });
}

void addcid(CZEPTAOp* op) {
    if (op->count() < 1)
        return;
    // Copied out before the loop, so the constant stays fixed even if operand 1 lies inside the
    // output being overwritten.
    const double k = op->samples(1)[0];
    eachSample<0>(op, [k](double o) { return o + k; });
}

void add2(CZEPTAOp* op) {
    eachSample<1, 2>(op, [](double a, double b) { return a + b; });
}
void add2i(CZEPTAOp* op) {
    eachSample<0, 1>(op, [](double o, double a) { return o + a; });
}
void add3(CZEPTAOp* op) {
    // The grouping is part of the result: 1e16, -1e16 and 1 give 1 this way, while adding the last
    // two first would give 0.
    eachSample<1, 2, 3>(op, [](double a, double b, double c) { return (a + b) + c; });
}
void add4(CZEPTAOp* op) {
    eachSample<1, 2, 3, 4>(op, [](double a, double b, double c, double d) { return ((a + b) + c) + d; });
}

void max2(CZEPTAOp* op) {
    eachSample<1, 2>(op, [](double a, double b) { return maxOf(a, b); });
}
void max3(CZEPTAOp* op) {
    eachSample<1, 2, 3>(op, [](double a, double b, double c) { return maxOf(maxOf(a, b), c); });
}
void max4(CZEPTAOp* op) {
    // Compares two pairs and then their winners, unlike the chain in max3. The grouping shows once
    // a NaN is present: 5, NaN, 1, 2 gives the pairs NaN and 2, and then 2.
    eachSample<1, 2, 3, 4>(op, [](double a, double b, double c, double d) { return maxOf(maxOf(a, b), maxOf(c, d)); });
}

void min2(CZEPTAOp* op) {
    eachSample<1, 2>(op, [](double a, double b) { return minOf(a, b); });
}
void min3(CZEPTAOp* op) {
    eachSample<1, 2, 3>(op, [](double a, double b, double c) { return minOf(minOf(a, b), c); });
}
void min4(CZEPTAOp* op) {
    eachSample<1, 2, 3, 4>(op, [](double a, double b, double c, double d) { return minOf(minOf(a, b), minOf(c, d)); });
}

void mix(CZEPTAOp* op) {
    const double s = op->scalar;
    // s is the share of a: 0 gives b, 1 gives a up to rounding, and a = 4, b = 2, s = 0.25 gives
    // 2.5.
    eachSample<1, 2>(op, [s](double a, double b) { return (a - b) * s + b; });
}

void add2mul(CZEPTAOp* op) {
    const double s = op->scalar;
    eachSample<1, 2>(op, [s](double a, double b) { return (a + b) * s; });
}

void add3mul(CZEPTAOp* op) {
    const double s = op->scalar;
    eachSample<1, 2, 3>(op, [s](double a, double b, double c) { return ((a + b) + c) * s; });
}

void mulc(CZEPTAOp* op) {
    const double s = op->scalar;
    eachSample<1>(op, [s](double a) { return a * s; });
}

void mulci(CZEPTAOp* op) {
    const double s = op->scalar;
    eachSample<0>(op, [s](double o) { return o * s; });
}

void mul2(CZEPTAOp* op) {
    eachSample<1, 2>(op, [](double a, double b) { return a * b; });
}
void mul2addi(CZEPTAOp* op) {
    // Accumulates onto operand 0, which must therefore hold valid samples beforehand.
    eachSample<0, 1, 2>(op, [](double o, double a, double b) { return o + a * b; });
}
void div2(CZEPTAOp* op) {
    eachSample<1, 2>(op, [](double a, double b) { return a / b; });
}

void abs(CZEPTAOp* op) {
    // Clearing the top bit removes the sign without a comparison, so -0.0 becomes 0.0 and a NaN
    // stays a NaN.
    eachSample<1>(op,
                  [](double a) { return std::bit_cast<double>(std::bit_cast<uint64_t>(a) & 0x7FFFFFFFFFFFFFFFull); });
}

void fill0(CZEPTAOp* op) {
    // With no inputs listed, the lambda is called without arguments and operand 0 is only written.
    eachSample<>(op, [] { return 0.0; });
}

void fillc(CZEPTAOp* op) {
    const double s = op->scalar;
    eachSample<>(op, [s] { return s; });
}

void filld(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* o = op->samples(0);
    const double k = op->samples(1)[0];
    for (int32_t i = 0; i < n; ++i)
        o[i] = k;
}

void denorm(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* o = op->samples(0);
    void* state = op->data[1];
    const double* x = op->samples(2);
    uint32_t r = loadState(state);
    for (int32_t i = 0; i < n; ++i) {
        r = nextNoiseState(r);
        storeState(state, r);
        // The masked bit as a signed integer: 0 or 8388608, i.e. an added
        // 0 or about 2e-11.
        const int32_t bit = static_cast<int32_t>(r & 0x800000u);
        // The two terms combine to an offset of about -1e-11 or +1e-11, so a silent input still
        // yields nonzero samples.
        o[i] = (x[i] - 1e-11) + static_cast<double>(bit) * 2.38418579101563e-18;
    }
}

void denormn(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* o = op->samples(0);
    void* state = op->data[1];
    uint32_t r = loadState(state);
    for (int32_t i = 0; i < n; ++i) {
        r = nextNoiseState(r);
        storeState(state, r);
        // From state 0 the next states are 30011 and 900750154; their bit 23 is 0 and then 1,
        // giving -1e-11 and then about +1e-11.
        o[i] = static_cast<double>((r >> 23) & 1u) * 2e-11 - 1e-11;
    }
}

} // namespace zepta

} // namespace brm
