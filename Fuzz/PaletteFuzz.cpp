// Palettes (CPalette::read, findColor, write).
//
// Input: one byte for the streaming piece size, then a palette stream.
// Properties: after any read, failed or not, every lookup gives a colour;
// each colour entry is found under its own name, and gradient lookups end
// (at any position, out-of-range and not-a-number ones included); the three
// kinds of stream read the same palette; and a palette read, written and
// read again writes the same bytes as it did the first time (the names,
// once through a stream, travel unchanged).
#include "DataSetChecks.h"

#include "Other/CPalette.h"

#include <cmath>
#include <limits>

using namespace brm;
using namespace brm::fuzz;

namespace {

std::vector<uint8_t> written(CPalette& palette) {
    CMemoryWriteBuffer out;
    FUZZ_CHECK(!failed(palette.write(out)));
    return bytesOf(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t piece = input.byte();
    if (input.restSize() > 0x7FFFFFF0u)
        return 0;

    CPalette palette;
    CMemoryReader memory(input.rest(), int32_t(input.restSize()));
    const bool ok = !failed(palette.read(memory));
    FUZZ_CHECK(palette.findColor(CString("no such colour")) == palette.defaultColor());
    FUZZ_CHECK(palette.defaultColor() != nullptr);

    CPalette copied;
    CopyingReader copying(input.rest(), input.restSize());
    FUZZ_CHECK(ok == !failed(copied.read(copying)));
    CPalette streamed;
    StreamingReader streaming(input.rest(), input.restSize(), 1 + piece % 64);
    FUZZ_CHECK(ok == !failed(streamed.read(streaming)));
    if (!ok)
        return 0;

    for (auto it = palette.colors().begin(); !it.atEnd(); it.next())
        FUZZ_CHECK(palette.findColor(it->key) == it->value.get());
    static const double kPositions[] = {0.0,
                                        0.5,
                                        1.0,
                                        -1.0,
                                        2.5,
                                        1e300,
                                        -1e300,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity()};
    int looked = 0;
    for (auto it = palette.gradients().begin(); !it.atEnd() && looked < 64; it.next(), ++looked)
        for (double t : kPositions)
            FUZZ_CHECK(palette.findColor(it->key, t) != nullptr);

    const std::vector<uint8_t> first = written(palette);
    FUZZ_CHECK(written(copied) == first);
    FUZZ_CHECK(written(streamed) == first);

    CPalette second;
    CMemoryReader back(first.data(), int32_t(first.size()));
    FUZZ_CHECK(!failed(second.read(back)));
    const std::vector<uint8_t> twice = written(second);
    CPalette third;
    CMemoryReader again(twice.data(), int32_t(twice.size()));
    FUZZ_CHECK(!failed(third.read(again)));
    FUZZ_CHECK(written(third) == twice);
    return 0;
}
