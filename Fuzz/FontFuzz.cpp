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

bool sameFont(const CFont& a, const CFont& b) {
    return sameImageSet(a, b) && a.ascent() == b.ascent() && a.descent() == b.descent() &&
           a.ascentInset() == b.ascentInset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return readThreeWays<CFont>(data, size, checkImageSet, sameFont);
}
