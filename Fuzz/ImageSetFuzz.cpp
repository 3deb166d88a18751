// Image sets (CImageSet::read, with CImage and CImageLayer).
//
// Input: one byte choosing the user-interface scale, one for the streaming
// piece size, then an image set stream. Properties: whatever a read leaves (after success or failure)
// holds only layers whose pixels the reference run-coding decoder takes
// within their block and box; a stream that reads from resident memory also
// reads, with the same images, from a copying stream and from a stream of
// unknown size.
#include "DataSetChecks.h"

using namespace brm;
using namespace brm::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return readThreeWays<CImageSet>(data, size, checkImageSet, sameImageSet);
}
