// Real-FFT plan set-up of processor levels 0 and 1 (SSE2).
#include "FFT/RealDftTableRules.inl"

namespace brm::fft::l0 {

// Supplies the level-specific parts of plan sizing and set-up to shared routines: level index 0,
// the zeroing function and this twiddle builder, which reads its sines through a SineReader.
double* buildComplexTwiddles(int32_t k, double* table, const double* sine, int32_t sineBits) {
    return writePairedTwiddles(PassPlan::Levels01, k, table, SineReader{sine, sineBits});
}

// The hint is not forwarded, so the reported sizes do not depend on it.
int32_t realDftGetSize_sse2(int32_t order, int32_t flag, uint32_t hint, int32_t* specBytes, int32_t* initBytes,
                            int32_t* workBytes) {
    return realDftGetSizeAt(0, order, flag, specBytes, initBytes, workBytes);
}

int32_t realDftInit_sse2(RealDftSpec** spec, int32_t order, int32_t flag, uint32_t hint, uint8_t* specMemory,
                         uint8_t* initBuffer) {
    static constexpr InitMembers kMembers{&zeroBytes, &buildComplexTwiddles};
    return realDftInitAt(0, kMembers, spec, order, flag, hint, specMemory, initBuffer);
}

} // namespace brm::fft::l0
