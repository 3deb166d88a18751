#pragma once
// Checks shared by the data-set fuzz targets: the user-interface scale a
// byte chooses, and what every image layer read from outside bytes must
// satisfy (its run-coded pixels decode within its block and box by the
// independent reference decoder of the tests, which checks it in
// work bounded by the block's size), whether two reads of the
// same bytes hold the same images, and the one body every data-set target runs.
#include "FuzzSupport.h"
#include "RunCodingReference.h"

#include "Other/CDataSet.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"

namespace brm::fuzz {

/// Sets the user-interface scale from a byte: the stored scales of the
/// embedded sets (0.8, 1.0, 1.25) and one between.
inline void chooseScale(uint8_t selector) {
    static const double kScales[] = {1.0, 0.8, 1.25, 1.1};
    CDataSet::setUserInterfaceScale(kScales[selector % 4]);
}

inline void checkLayer(const CImageLayer& layer) {
    if (layer.pixelBytes() == 0)
        return;
    const uint32_t bpp = layer.bytesPerPixel();
    FUZZ_CHECK(bpp == 1 || bpp == 2 || bpp == 4, "bytes per pixel %u", bpp);
    const std::vector<uint8_t> block(layer.pixels(), layer.pixels() + layer.pixelBytes());
    // Checked, not expanded: a small block may claim a box of millions of
    // pixels (all its rows transparent), and the reference's work stays
    // bounded by the block's size.
    FUZZ_CHECK(test::referenceCheck(block, bpp, layer.boxWidth(), layer.boxHeight()),
               "a layer of %u x %u holds pixels the reference decoder refuses", layer.boxWidth(), layer.boxHeight());
}

inline void checkImageSet(const CImageSet& set) {
    for (int32_t n = 0; n < set.slotCount(); ++n) {
        if (const CImage* image = set.image(uint32_t(n)))
            for (int32_t l = 0; l < image->layerCount(); ++l)
                checkLayer(*image->layer(l));
    }
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool sameLayer(const CImageLayer& a, const CImageLayer& b) {
    return a.pixelBytes() == b.pixelBytes() &&
           (a.pixelBytes() == 0 || std::memcmp(a.pixels(), b.pixels(), a.pixelBytes()) == 0) &&
           a.colorSlot() == b.colorSlot() && a.bytesPerPixel() == b.bytesPerPixel() && a.boxWidth() == b.boxWidth() &&
           a.boxHeight() == b.boxHeight() && a.left() == b.left() && a.top() == b.top() &&
           a.fullWidth() == b.fullWidth() && a.fullHeight() == b.fullHeight() && sameBits(a.advance(), b.advance());
}

inline bool sameImageSet(const CImageSet& a, const CImageSet& b) {
    if (a.slotCount() != b.slotCount() || a.ranges().count() != b.ranges().count())
        return false;
    for (int32_t n = 0; n < a.slotCount(); ++n) {
        const CImage* x = a.image(uint32_t(n));
        const CImage* y = b.image(uint32_t(n));
        if (!x || !y) {
            if (x != y)
                return false;
            continue;
        }
        if (x->layerCount() != y->layerCount())
            return false;
        for (int32_t l = 0; l < x->layerCount(); ++l)
            if (!sameLayer(*x->layer(l), *y->layer(l)))
                return false;
    }
    return true;
}

/// The body of every data-set target. Input: one byte choosing the
/// user-interface scale, one for the streaming piece size, then the set's
/// stream. Reads that stream into a Set three ways (resident memory, a
/// copying stream, a stream of unknown size in pieces), checks what each read
/// leaves with check, and requires that all three succeed or fail together
/// and, on success, hold what same calls the same.
template <class Set, class Check, class Same>
int readThreeWays(const uint8_t* data, size_t size, Check check, Same same) {
    Input input(data, size);
    chooseScale(input.byte());
    const uint8_t piece = input.byte();
    if (input.restSize() > 0x7FFFFFF0u)
        return 0;

    Set resident;
    CMemoryReader memory(input.rest(), int32_t(input.restSize()));
    const bool ok = !failed(resident.read(memory));
    check(resident);

    Set copied;
    CopyingReader copying(input.rest(), input.restSize());
    FUZZ_CHECK(ok == !failed(copied.read(copying)));
    check(copied);

    Set streamed;
    StreamingReader streaming(input.rest(), input.restSize(), 1 + piece % 64);
    FUZZ_CHECK(ok == !failed(streamed.read(streaming)));
    check(streamed);
    if (ok) {
        FUZZ_CHECK(same(resident, copied));
        FUZZ_CHECK(same(resident, streamed));
    }
    return 0;
}

} // namespace brm::fuzz
