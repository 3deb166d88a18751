// Real-FFT plan set-up of processor level 3 (SSSE3 with MOVBE): swap-pair
// bit reversal, the radix-4 twiddle table, split tables of single pairs, and
// no work buffer for the middle orders.
#include "FFT/RealDftTableRules.inl"

namespace brm::fft::l3 {

double* buildComplexTwiddles_movbe(int32_t k, double* table, const double* sine, int32_t sineBits) {
    return writeRadix4Twiddles(k, table, SineReader{sine, sineBits});
}

int32_t realDftGetSize_movbe(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                             int32_t* workBytes) {
    return realDftGetSizeAt(3, order, flag, specBytes, initBytes, workBytes);
}

int32_t realDftInit_movbe(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                          uint8_t* initBuffer) {
    static constexpr InitMembers kMembers{&zeroBytes_movbe, &buildComplexTwiddles_movbe};
    return realDftInitAt(3, kMembers, spec, order, flag, hint, specMemory, initBuffer);
}

} // namespace brm::fft::l3
