#pragma once
// The op record: one kernel operation as the kernel context builds it and a
// kernel reads it.
//
// A kernel reaches its operands only through `data`; each pointer may point
// into the middle of a buffer and carries no length: the kernel trusts that
// every operand holds as many values as its definition needs. Only the first
// `kernel->operandCount` operand slots are meaningful; a recycled record keeps
// whatever its last user wrote into the others.
#include <cstdint>

namespace brm {

struct CZEPTAKernelDescriptor;

struct CZEPTAOp {
    /// Most operands a kernel takes.
    static constexpr int32_t kMaxOperands = 5;

    /// The kernel to run (its function and operand count).
    const CZEPTAKernelDescriptor* kernel;
    /// The length word: for most kernels an i32 sample count per operand.
    uint32_t length;
    /// The kernel's scalar parameter (gain, fill value, mix position, ...).
    double scalar;
    /// Descriptor index of each operand (the context releases these).
    uint32_t buffer[kMaxOperands];
    /// Address of each operand, resolved from its buffer reference.
    void* data[kMaxOperands];
    /// Link on the context's list of free records.
    CZEPTAOp* next;

    /// The length word read as a signed sample count.
    int32_t count() const { return static_cast<int32_t>(length); }
    /// Operand i as an array of samples.
    double* samples(int32_t i) const { return static_cast<double*>(data[i]); }
};

} // namespace brm
