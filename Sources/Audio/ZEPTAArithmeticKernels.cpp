/*
 * Supplies elementwise arithmetic on blocks of doubles and enters the functions in a table keyed
 * by kernel code. Each kernel receives one operation record and takes its element count and
 * operand pointers from it: operand 0 is the output, and the later operands are inputs, a single
 * constant or noise state. Kernels that scale, blend or fill with a constant may take it from the
 * record's scalar instead. A count below 1 leaves memory untouched. Only the two noise kernels
 * carry anything from one call to the next, in a 32-bit word that the record points to. The
 * registration function at the end must run before these kernels can be found through the table.
 */
#include "Audio/ZEPTAArithmeticKernels.h"

#include "Audio/CZEPTAKernelDescriptor.h"

#include <bit>
#include <cstring>

namespace brm {

namespace zepta {

namespace {

// The larger / smaller of two values; the second one when neither comparison
// holds (equal values, or a NaN on either side).
inline double maxOf(double x, double y) { return x > y ? x : y; }
inline double minOf(double x, double y) { return x < y ? x : y; }

// The state arrives as an untyped pointer, so memcpy reads it without assuming alignment or the
// type of the memory behind it. Only its first four bytes are touched.
inline uint32_t loadState(const void* state) {
    uint32_t r;
    std::memcpy(&r, state, sizeof r);
    return r;
}

inline void storeState(void* state, uint32_t r) { std::memcpy(state, &r, sizeof r); }

} // namespace

// Operands are read through the record's pointers inside the loop: an output
// may be the same memory as an input, and every element is read before it is
// written.

void copy(CZEPTAOp* op) {
    // The loop runs upwards, so sharing memory works index for index only. With the output one
    // element after the input, the first sample would spread through the whole block.
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    for (int32_t i = 0; i < n; ++i)
        o[i] = a[i];
}

void addcid(CZEPTAOp* op) {
    const int32_t n = op->count();
    // The constant is read outside the loop, so an empty block has to leave before operand 1 is
    // dereferenced.
    if (n < 1)
        return;
    double* o = op->samples(0);
    // Held in a local so that the loop cannot change it. If the constant is also the first output
    // element, {3, 5} becomes {6, 8}; reading it again for each sample would give {6, 11}.
    const double k = op->samples(1)[0];
    for (int32_t i = 0; i < n; ++i)
        o[i] = o[i] + k;
}

void add2(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    for (int32_t i = 0; i < n; ++i)
        o[i] = a[i] + b[i];
}

void add2i(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    for (int32_t i = 0; i < n; ++i)
        o[i] = o[i] + a[i];
}

// The sum runs strictly left to right, and regrouping it changes the rounding. For 1e16, -1e16 and
// 1 the result is 1, whereas adding the last two first would give 0.
void add3(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    const double* c = op->samples(3);
    for (int32_t i = 0; i < n; ++i)
        o[i] = (a[i] + b[i]) + c[i];
}

void add4(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    const double* c = op->samples(3);
    const double* d = op->samples(4);
    for (int32_t i = 0; i < n; ++i)
        o[i] = ((a[i] + b[i]) + c[i]) + d[i];
}

// Operand order matters for NaN: one in a yields b, while one in b is passed on.
void max2(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    for (int32_t i = 0; i < n; ++i)
        o[i] = maxOf(a[i], b[i]);
}

// The nesting decides which NaN survives. One in a or b is dropped at the latest by the comparison
// with c, so only a NaN in c reaches the output.
void max3(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    const double* c = op->samples(3);
    for (int32_t i = 0; i < n; ++i)
        o[i] = maxOf(maxOf(a[i], b[i]), c[i]);
}

// Compares in two pairs, not in a chain as max3 does. Only a NaN in d reaches the output, because
// d is the second argument at both levels.
void max4(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    const double* c = op->samples(3);
    const double* d = op->samples(4);
    for (int32_t i = 0; i < n; ++i)
        o[i] = maxOf(maxOf(a[i], b[i]), maxOf(c[i], d[i]));
}

void min2(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    for (int32_t i = 0; i < n; ++i)
        o[i] = minOf(a[i], b[i]);
}

void min3(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    const double* c = op->samples(3);
    for (int32_t i = 0; i < n; ++i)
        o[i] = minOf(minOf(a[i], b[i]), c[i]);
}

// Pairs its operands as max4 does, so here too only a NaN in d gets through.
void min4(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    const double* c = op->samples(3);
    const double* d = op->samples(4);
    for (int32_t i = 0; i < n; ++i)
        o[i] = minOf(minOf(a[i], b[i]), minOf(c[i], d[i]));
}

// The scalar is the weight of a: with a = 4, b = 2 and s = 0.25 the result is 2.5. For finite
// values s = 0 gives b, but s = 1 can miss a by rounding, since b is subtracted and added back.
// The weight is not clamped, so values outside 0 to 1 extrapolate.
void mix(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    const double s = op->scalar;
    for (int32_t i = 0; i < n; ++i)
        o[i] = (a[i] - b[i]) * s + b[i];
}

void add2mul(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    const double s = op->scalar;
    for (int32_t i = 0; i < n; ++i)
        o[i] = (a[i] + b[i]) * s;
}

void add3mul(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    const double* c = op->samples(3);
    const double s = op->scalar;
    for (int32_t i = 0; i < n; ++i)
        o[i] = ((a[i] + b[i]) + c[i]) * s;
}

void mulc(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double s = op->scalar;
    for (int32_t i = 0; i < n; ++i)
        o[i] = a[i] * s;
}

void mulci(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double s = op->scalar;
    for (int32_t i = 0; i < n; ++i)
        o[i] = o[i] * s;
}

void mul2(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    for (int32_t i = 0; i < n; ++i)
        o[i] = a[i] * b[i];
}

// Accumulates into the output, so operand 0 must hold valid samples on entry.
void mul2addi(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    for (int32_t i = 0; i < n; ++i)
        o[i] = o[i] + a[i] * b[i];
}

// Divisors are not checked. Under IEEE arithmetic a nonzero value over zero gives an infinity, and
// zero over zero gives NaN.
void div2(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    const double* b = op->samples(2);
    for (int32_t i = 0; i < n; ++i)
        o[i] = a[i] / b[i];
}

// Clears the sign bit instead of comparing, so -0.0 becomes +0.0 and a NaN stays a NaN.
void abs(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double* a = op->samples(1);
    for (int32_t i = 0; i < n; ++i)
        o[i] = std::bit_cast<double>(std::bit_cast<uint64_t>(a[i]) & 0x7FFFFFFFFFFFFFFFull);
}

void fill0(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    for (int32_t i = 0; i < n; ++i)
        o[i] = 0.0;
}

void fillc(CZEPTAOp* op) {
    const int32_t n = op->count();
    double* o = op->samples(0);
    const double s = op->scalar;
    for (int32_t i = 0; i < n; ++i)
        o[i] = s;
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

// Adds a two-level offset chosen by bit 23 of the noise state: an input of 0 comes out near -1e-11
// when the bit is clear and near +1e-11 when it is set. The state advances once per sample, so
// splitting a block in two continues the same sequence.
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
        o[i] = (x[i] - 1e-11) + static_cast<double>(bit) * 2.38418579101563e-18;
    }
}

// Writes the offset alone, with no input operand. It tests the same bit as denorm, here shifted
// down to 0 or 1, so the output is -1e-11 or +1e-11.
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
        o[i] = static_cast<double>((r >> 23) & 1u) * 2e-11 - 1e-11;
    }
}

} // namespace zepta

// A kernel added above also needs its line here, with the code and the function matching; nothing
// in these calls checks that they belong together.
void registerZEPTAArithmeticKernels() {
    using C = CZEPTAKernelCode;
    setZEPTAKernelFunction(C::copy, &zepta::copy);
    setZEPTAKernelFunction(C::addcid, &zepta::addcid);
    setZEPTAKernelFunction(C::add2, &zepta::add2);
    setZEPTAKernelFunction(C::add2i, &zepta::add2i);
    setZEPTAKernelFunction(C::add3, &zepta::add3);
    setZEPTAKernelFunction(C::add4, &zepta::add4);
    setZEPTAKernelFunction(C::max2, &zepta::max2);
    setZEPTAKernelFunction(C::max3, &zepta::max3);
    setZEPTAKernelFunction(C::max4, &zepta::max4);
    setZEPTAKernelFunction(C::min2, &zepta::min2);
    setZEPTAKernelFunction(C::min3, &zepta::min3);
    setZEPTAKernelFunction(C::min4, &zepta::min4);
    setZEPTAKernelFunction(C::mix, &zepta::mix);
    setZEPTAKernelFunction(C::add2mul, &zepta::add2mul);
    setZEPTAKernelFunction(C::add3mul, &zepta::add3mul);
    setZEPTAKernelFunction(C::mulc, &zepta::mulc);
    setZEPTAKernelFunction(C::mulci, &zepta::mulci);
    setZEPTAKernelFunction(C::mul2, &zepta::mul2);
    setZEPTAKernelFunction(C::mul2addi, &zepta::mul2addi);
    setZEPTAKernelFunction(C::div2, &zepta::div2);
    // The qualifier matters here, because a plain abs outside the inner namespace could name the C
    // library function.
    setZEPTAKernelFunction(C::abs, &zepta::abs);
    setZEPTAKernelFunction(C::fill0, &zepta::fill0);
    setZEPTAKernelFunction(C::fillc, &zepta::fillc);
    setZEPTAKernelFunction(C::filld, &zepta::filld);
    setZEPTAKernelFunction(C::denorm, &zepta::denorm);
    setZEPTAKernelFunction(C::denormn, &zepta::denormn);
}

} // namespace brm
