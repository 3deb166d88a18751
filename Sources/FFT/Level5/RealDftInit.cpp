// Real-FFT plan set-up of processor level 5 (AVX): twiddle records of four
// outputs, direct orders up to 4 and split-only orders 5 to 7.
#include "FFT/RealDftTableRules.inl"

namespace brm::fft::l5 {

double* buildComplexTwiddles_avx(int32_t k, double* table, const double* sine, int32_t sineBits) {
    return writeQuadTwiddles(k, table, SineReader{sine, sineBits});
}

int32_t realDftGetSize_avx(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                           int32_t* workBytes) {
    return realDftGetSizeAt(5, order, flag, specBytes, initBytes, workBytes);
}

int32_t realDftInit_avx(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                        uint8_t* initBuffer) {
    static constexpr InitMembers kMembers{&zeroBytes_avx, &buildComplexTwiddles_avx};
    return realDftInitAt(5, kMembers, spec, order, flag, hint, specMemory, initBuffer);
}

} // namespace brm::fft::l5
