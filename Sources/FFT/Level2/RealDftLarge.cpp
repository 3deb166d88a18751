// The large-order engines of processor level 2 (SSSE3): 32 x 32 tiles from
// k = 18 (tile by tile from the source out of place below k = 22), leaf rows
// of 2^11 to 2^16 points by the level's block core, copies in pieces of
// 64 MiB.
#include "FFT/RealDftLarge.h"

#include "FFT/BitReverse/BitReverse.h"
#include "FFT/RadixPasses.h"
#include "FFT/RealDftRadixSse.h"
#include "FFT/RealDftSpec.h"
#include "FFT/Vector/VectorMemory.h"

namespace brm::fft::l2 {
namespace {
struct LevelConstants {
    static constexpr int32_t kLevel = 2;
    static constexpr int32_t kCopyThenPermuteFromK = 18; // never: the blocked form starts at k = 18
    static constexpr int32_t kTiledCopyBelowK = 22;
    static constexpr int64_t kCopyPieceBytes = int64_t(64) << 20;
};
} // namespace

#define BRM_FFT_LEVEL_NAME(name) name##_ssse3
#include "FFT/RealDftLargeLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l2
