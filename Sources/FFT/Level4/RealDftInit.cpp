// Real-FFT plan set-up of processor level 4 (SSE4.1). The level's radix
// engine runs the pass plan of level 2, so it takes level 2's twiddle builder.
#include "FFT/RealDftTableRules.inl"

namespace brm::fft::l4 {

int32_t realDftGetSize_sse41(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                             int32_t* workBytes) {
    return realDftGetSizeAt(4, order, flag, specBytes, initBytes, workBytes);
}

int32_t realDftInit_sse41(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                          uint8_t* initBuffer) {
    static constexpr InitMembers kMembers{&zeroBytes_sse41, &l2::buildComplexTwiddles_ssse3};
    return realDftInitAt(4, kMembers, spec, order, flag, hint, specMemory, initBuffer);
}

} // namespace brm::fft::l4
