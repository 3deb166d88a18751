#pragma once
// Status codes of the real-FFT and vector primitives: signed 32-bit, 0 done,
// negative for a refused call (nothing read or written), positive for notices.
#include <cstdint>

namespace brm::fft {

constexpr int32_t kFftOk = 0;
/// A count or length below 1.
constexpr int32_t kFftBadLength = -6;
/// A null pointer (tested before any count).
constexpr int32_t kFftNullPointer = -8;
/// The allocation of a work buffer failed.
constexpr int32_t kFftAllocFailed = -9;
/// An FFT order out of range.
constexpr int32_t kFftBadOrder = -15;
/// A scaling flag other than 1, 2, 4 or 8.
constexpr int32_t kFftBadFlag = -16;
/// A plan that is not a real-FFT plan.
constexpr int32_t kFftNotRealPlan = -17;
/// Notice: the processor vendor is not "GenuineIntel".
constexpr int32_t kFftNoticeNotIntel = 20;
/// Notice: the processor lacks SSE3 (level 0); also "processor not supported"
/// from the cache-size query.
constexpr int32_t kFftNoticeNoSse3 = 36;
/// Notice from the cache-size query: no cache size could be determined.
constexpr int32_t kFftNoticeCacheUnknown = 37;

} // namespace brm::fft
