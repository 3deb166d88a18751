// Real-FFT plan set-up of processor level 2 (SSSE3).
#include "FFT/RealDftTableRules.inl"

namespace brm::fft::l2 {

// The sine table and its sineBits travel together as one SineReader; the result is whatever
// pointer the paired writer returns.
double* buildComplexTwiddles_ssse3(int32_t k, double* table, const double* sine, int32_t sineBits) {
    return writePairedTwiddles(PassPlan::Levels24, k, table, SineReader{sine, sineBits});
}

// The hint is not forwarded, so the three sizes cannot depend on it.
int32_t realDftGetSize_ssse3(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                             int32_t* workBytes) {
    return realDftGetSizeAt(2, order, flag, specBytes, initBytes, workBytes);
}

int32_t realDftInit_ssse3(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                          uint8_t* initBuffer) {
    // Static storage keeps this pair of function pointers valid beyond the call.
    static constexpr InitMembers kMembers{&zeroBytes_ssse3, &buildComplexTwiddles_ssse3};
    return realDftInitAt(2, kMembers, spec, order, flag, hint, specMemory, initBuffer);
}

} // namespace brm::fft::l2
