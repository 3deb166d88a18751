// Bit-reverse table writers of processor level 3, compiled with that level's
// flags. They write the same tables as the writers of the other levels.
#include "FFT/BitReverse/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverse/BitReverseKernels.h"

namespace brm::fft::l3 {

int32_t* buildBitReversePairs_movbe(int32_t k, int32_t* table) { return writeBitReversePairs(k, table); }

int32_t* buildBitReverseTable_movbe(int32_t m, int32_t s, int32_t* table) {
    return writeBlockedBitReverseTable(m, s, table, &buildBitReversePairs_movbe);
}

} // namespace brm::fft::l3
