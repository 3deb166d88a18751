// Bit-reverse table writers of levels 0/1, 2, 4 and 5 (integer code, baseline
// instructions).
#include "FFT/BitReverse/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverse/BitReverseKernels.h"

namespace brm::fft {

int32_t* buildBitReverseIndex(int32_t m, int32_t* table) { return writeBitReverseIndex(m, table); }

int32_t* buildBitReversePairs(int32_t k, int32_t* table) { return writeBitReversePairs(k, table); }

int32_t* buildBitReverseTable(int32_t m, int32_t s, int32_t* table) {
    return writeBlockedBitReverseTable(m, s, table, &buildBitReversePairs);
}

} // namespace brm::fft
