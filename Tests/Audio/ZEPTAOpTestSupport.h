#pragma once
// The operation block the kernel tests hand to a kernel: a length, an
// optional scalar and the operand pointers in order.
#include "Audio/Kernels/CZEPTAOp.h"

#include <cstdint>
#include <initializer_list>

namespace brm::test {

/// An operation of `length` frames with `scalar` and the operands in
/// data[0], data[1], ...; every other field zero.
inline CZEPTAOp makeOp(int32_t length, double scalar, std::initializer_list<void*> operands) {
    CZEPTAOp op{};
    op.length = static_cast<uint32_t>(length);
    op.scalar = scalar;
    int32_t i = 0;
    for (void* p : operands)
        op.data[i++] = p;
    return op;
}

/// The same with a zero scalar.
inline CZEPTAOp makeOp(int32_t length, std::initializer_list<void*> operands) { return makeOp(length, 0.0, operands); }

} // namespace brm::test
