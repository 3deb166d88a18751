#pragma once
// A straightforward decoder of run-coded layer pixels written from the
// format's description, independent of the framework's code: it expands a
// block into one record per pixel of the box (or only checks it), and refuses
// (returns false) whatever would make it read outside the block or the box.
#include <cstdint>
#include <vector>

namespace brm::test {

/// One pixel as drawn: b0..b2 (shade, or blue, green, red) and coverage.
/// Transparent pixels are all zero; with 1 byte per pixel b0..b2 are 0.
struct RefPixel {
    uint8_t b0 = 0, b1 = 0, b2 = 0, coverage = 0;
    bool operator==(const RefPixel&) const = default;
};

/// Decodes into `out` (one record per pixel of the box) or, with `out` null,
/// only checks the block: then no pixel is stored and a run without stored
/// bytes is passed over whole, so the work is bounded by the block's size
/// (each row's table entry takes 4 bytes, each run header 1 or 2, each stored
/// pixel at least 1), never by the box a header claims.
inline bool referenceDecodeInto(const std::vector<uint8_t>& block, unsigned bytesPerPixel, unsigned width,
                                unsigned height, std::vector<RefPixel>* out) {
    if (out)
        out->assign(size_t(width) * height, RefPixel{});
    auto byteAt = [&](size_t i, bool& ok) -> uint8_t {
        if (i >= block.size()) {
            ok = false;
            return 0;
        }
        return block[i];
    };
    bool ok = true;
    const unsigned rows = unsigned(byteAt(0, ok)) | unsigned(byteAt(1, ok)) << 8;
    if (!ok || rows != height)
        return false;
    for (unsigned y = 0; y < rows; ++y) {
        size_t t = 2 + 4 * size_t(y);
        size_t pos = size_t(byteAt(t, ok)) | size_t(byteAt(t + 1, ok)) << 8 | size_t(byteAt(t + 2, ok)) << 16 |
                     size_t(byteAt(t + 3, ok)) << 24;
        if (!ok)
            return false;
        if (pos == 0)
            continue; // wholly transparent
        unsigned x = 0;
        while (x < width) {
            unsigned code = byteAt(pos++, ok);
            if (code & 4)
                code += unsigned(byteAt(pos++, ok)) << 8;
            if (!ok)
                return false;
            const unsigned kind = code & 3, length = code >> 3;
            if (kind == 3 || length > width - x)
                return false;
            const unsigned stored = kind == 0 ? 0 : kind == 1 ? bytesPerPixel : bytesPerPixel - 1;
            if (!out && stored == 0) {
                x += length;
                continue;
            }
            for (unsigned i = 0; i < length; ++i, ++x) {
                RefPixel scratch;
                RefPixel& p = out ? (*out)[size_t(y) * width + x] : scratch;
                if (kind == 0)
                    continue;
                uint8_t b[4] = {0, 0, 0, 0};
                for (unsigned k = 0; k < stored; ++k)
                    b[k] = byteAt(pos++, ok);
                if (!ok)
                    return false;
                if (bytesPerPixel == 1) {
                    p.coverage = kind == 1 ? b[0] : 255;
                } else if (bytesPerPixel == 2) {
                    p.b0 = b[0];
                    p.coverage = kind == 1 ? b[1] : 255;
                } else {
                    p.b0 = b[0];
                    p.b1 = b[1];
                    p.b2 = b[2];
                    p.coverage = kind == 1 ? b[3] : 255;
                }
            }
        }
    }
    return true;
}

inline bool referenceDecode(const std::vector<uint8_t>& block, unsigned bytesPerPixel, unsigned width, unsigned height,
                            std::vector<RefPixel>& out) {
    return referenceDecodeInto(block, bytesPerPixel, width, height, &out);
}

/// Whether the block decodes within its box, at a cost bounded by its size.
inline bool referenceCheck(const std::vector<uint8_t>& block, unsigned bytesPerPixel, unsigned width, unsigned height) {
    return referenceDecodeInto(block, bytesPerPixel, width, height, nullptr);
}

/// What a source pixel must decode to: coverage below 4 is transparent,
/// above 248 opaque (255), in between kept; 1 byte per pixel keeps only the
/// coverage, 2 bytes b0 and the coverage.
inline RefPixel expectedPixel(const uint8_t* src, int sourceBits, unsigned bytesPerPixel) {
    const unsigned stride = unsigned(sourceBits) / 8;
    const uint8_t c = sourceBits == 32 ? src[3] : 255;
    RefPixel p;
    if (c < 4)
        return p;
    p.coverage = c > 248 ? 255 : c;
    if (bytesPerPixel >= 2)
        p.b0 = src[0];
    if (bytesPerPixel == 4) {
        p.b1 = stride > 1 ? src[1] : 0;
        p.b2 = stride > 2 ? src[2] : 0;
    }
    return p;
}

} // namespace brm::test
