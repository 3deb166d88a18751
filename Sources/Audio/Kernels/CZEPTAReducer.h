#pragma once
// Folds any number of buffers into one, element by element, with the 2-, 3-
// and 4-input kernels of one family: the minimum, the maximum, or the mean
// (sum × a scale).
//
// Inputs are added in order. While three are pending, a fourth input queues
// the 4-input kernel over all four into a new buffer, which becomes the only
// pending one; finish() queues the 2- or 3-input kernel over what is
// pending. A fold of n inputs takes ceil((n − 1) / 3) minimum or maximum
// operations and floor((n − 1) / 3) + 1 mean operations; only the finishing
// one of the mean scales. The caller owns the reference finish() returns;
// the inputs keep their own references (a temporary of the fold is released
// once it has been read).
//
// Threads: the audio thread of the owning module. Nothing allocates but the
// kernel context's buffers and op records.
#include "Audio/Kernels/CZEPTAContext.h"

#include <cstdint>

namespace brm {

class CZEPTAReducer {
public:
    enum class Kind : uint8_t { kMinimum, kMaximum, kMean };

    /// Sets the context and the kernels of the family.
    void bind(CZEPTAContext* context, Kind kind);
    /// Starts a fold of `length` frames.
    void begin(uint32_t length);
    /// Adds one input.
    void add(CZEPTABufferRef input);
    /// Ends the fold. Minimum and maximum: a single input is the result
    /// itself (with a reference added for the caller); the mean always
    /// writes a new buffer, scaled by `scale`. kZEPTANoBuffer when nothing
    /// was added.
    CZEPTABufferRef finish(double scale = 1.0);

    CZEPTAContext* kernel = nullptr;
    uint32_t length = 0;
    CZEPTABufferRef pending[4] = {kZEPTANoBuffer, kZEPTANoBuffer, kZEPTANoBuffer, kZEPTANoBuffer};
    uint32_t pendingCount = 0;
    /// pending[0] is the fold's own temporary.
    bool holdsTemporary = false;
    Kind kind = Kind::kMaximum;
    const CZEPTAKernelDescriptor* kernel4 = nullptr;
    const CZEPTAKernelDescriptor* kernel3 = nullptr;
    const CZEPTAKernelDescriptor* kernel2 = nullptr;
};

} // namespace brm
