// Brush sets (CBrushSet::read, with CBrush).
//
// Input: one byte choosing the user-interface scale, one for the streaming
// piece size, then a brush set stream. Properties: every brush a read leaves
// holds either no masks or exactly (2^bits)² masks of size² bytes, so that
// every sub-pixel position's mask lies inside the block; the three kinds of
// stream read the same brushes.
#include "DataSetChecks.h"

#include "Other/CBrush.h"
#include "Other/CBrushSet.h"

using namespace brm;
using namespace brm::fuzz;

namespace {

void checkBrushes(const CBrushSet& set) {
    for (int32_t i = 0; i < set.brushCount(); ++i) {
        const CBrush& brush = *set.brush(i);
        if (brush.maskBytes() == 0) {
            FUZZ_CHECK(brush.mask(0, 0) == nullptr);
            continue;
        }
        FUZZ_CHECK(brush.subPixelBits() <= CBrush::kMaxSubPixelBits);
        const uint64_t steps = uint64_t(1) << brush.subPixelBits();
        const uint64_t size = brush.maskSize();
        FUZZ_CHECK(steps * steps * size * size == brush.maskBytes(), "bits %u, size %u, %u bytes", brush.subPixelBits(),
                   brush.maskSize(), brush.maskBytes());
        const uint8_t* last = brush.mask(uint32_t(steps - 1), uint32_t(steps - 1));
        FUZZ_CHECK(last != nullptr && last + size * size == brush.masks() + brush.maskBytes());
        FUZZ_CHECK(brush.mask(uint32_t(steps), 0) == nullptr);
    }
}

bool sameBrushes(const CBrushSet& a, const CBrushSet& b) {
    if (a.brushCount() != b.brushCount())
        return false;
    for (int32_t i = 0; i < a.brushCount(); ++i) {
        const CBrush& x = *a.brush(i);
        const CBrush& y = *b.brush(i);
        if (x.maskBytes() != y.maskBytes() || x.maskSize() != y.maskSize() || x.subPixelBits() != y.subPixelBits() ||
            !sameBits(x.centreOffset(), y.centreOffset()) || !sameBits(x.nominalWidth(), y.nominalWidth()))
            return false;
        if (x.maskBytes() && std::memcmp(x.masks(), y.masks(), x.maskBytes()) != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return readThreeWays<CBrushSet>(data, size, checkBrushes, sameBrushes);
}
