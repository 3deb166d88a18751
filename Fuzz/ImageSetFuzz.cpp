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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    chooseScale(input.byte());
    const uint8_t piece = input.byte();
    if (input.restSize() > 0x7FFFFFF0u)
        return 0;

    CImageSet resident;
    CMemoryReader memory(input.rest(), int32_t(input.restSize()));
    const bool ok = !failed(resident.read(memory));
    checkImageSet(resident);

    CImageSet copied;
    CopyingReader copying(input.rest(), input.restSize());
    FUZZ_CHECK(ok == !failed(copied.read(copying)));
    checkImageSet(copied);

    CImageSet streamed;
    StreamingReader streaming(input.rest(), input.restSize(), 1 + piece % 64);
    FUZZ_CHECK(ok == !failed(streamed.read(streaming)));
    checkImageSet(streamed);
    if (ok) {
        FUZZ_CHECK(sameImageSet(resident, copied));
        FUZZ_CHECK(sameImageSet(resident, streamed));
    }
    return 0;
}
