// Fonts (CFont::read: an image set of glyphs, then three metrics).
//
// Input: one byte choosing the user-interface scale, one for the streaming
// piece size, then a font stream. Properties as for image sets: every glyph
// layer left by a read decodes within its block and box, and the three
// kinds of stream read the same font (metrics included).
#include "DataSetChecks.h"

#include "Other/CFont.h"

using namespace brm;
using namespace brm::fuzz;

namespace {

bool sameFont(const CFont& a, const CFont& b)
{
    return sameImageSet(a, b) && a.ascent() == b.ascent() && a.descent() == b.descent() &&
           a.ascentInset() == b.ascentInset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    chooseScale(input.byte());
    const uint8_t piece = input.byte();
    if (input.restSize() > 0x7FFFFFF0u)
        return 0;

    CFont resident;
    CMemoryReader memory(input.rest(), int32_t(input.restSize()));
    const bool ok = !failed(resident.read(memory));
    checkImageSet(resident);

    CFont copied;
    CopyingReader copying(input.rest(), input.restSize());
    FUZZ_CHECK(ok == !failed(copied.read(copying)));
    checkImageSet(copied);

    CFont streamed;
    StreamingReader streaming(input.rest(), input.restSize(), 1 + piece % 64);
    FUZZ_CHECK(ok == !failed(streamed.read(streaming)));
    checkImageSet(streamed);
    if (ok) {
        FUZZ_CHECK(sameFont(resident, copied));
        FUZZ_CHECK(sameFont(resident, streamed));
    }
    return 0;
}
