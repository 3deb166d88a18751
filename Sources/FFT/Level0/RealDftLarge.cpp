// The large-order engines of processor levels 0 and 1 (SSE2 only): 64 x 64
// tiles from k = 19, leaf rows of 2^11 to 2^14 points by the level's block
// transform, copies in pieces of 8 MiB.
#include "FFT/RealDftLarge.h"

#include "FFT/BitReverse/BitReverse.h"
#include "FFT/RadixPasses.h"
#include "FFT/RealDftRadix.h"
#include "FFT/RealDftSplit.h"
#include "FFT/RealDftSpec.h"
#include "FFT/Vector/VectorMemory.h"

namespace brm::fft::l0 {
namespace {
struct LevelConstants {
    static constexpr int32_t kLevel = 0;
    static constexpr int32_t kCopyThenPermuteFromK = 17;
    static constexpr int32_t kTiledCopyBelowK = 0; // out of place: always copy, then permute in place
    static constexpr int64_t kCopyPieceBytes = int64_t(8) << 20;
};
} // namespace

#define BRM_FFT_LEVEL_NAME(name) name
#include "FFT/RealDftLargeLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l0
