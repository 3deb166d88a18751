#include "Other/CImageLayer.h"

#include "Other/CDataSet.h"

#include "Core/Text/CString.h"

#include <algorithm>
#include <cstring>

namespace brm {
namespace {

const CString kPath("Sources/Other/CImageLayer");
constexpr int32_t kLineReadColorSlot = 31;
constexpr int32_t kLineReadBytesPerPixel = 32;
constexpr int32_t kLineBadBytesPerPixel = 34;
constexpr int32_t kLineReadResolutionCount = 36;
constexpr int32_t kLineReadScale = 40;
constexpr int32_t kLineReadRecord = 49;
constexpr int32_t kLineReadPixels = 57;
constexpr int32_t kLineBadPixels = 60;
constexpr int32_t kLineSkipRecord = 66;
constexpr int32_t kLineSkipPixels = 67;
constexpr int32_t kLineWriteHead = 120;
constexpr int32_t kLineWriteScale = 124;
constexpr int32_t kLineWriteRecord = 128;
constexpr int32_t kLineWritePixels = 136;

// Bytes of a resolution in the stream without its pixels: the scale and the
// seven fields, then the block's length.
constexpr uint64_t kMinResolutionBytes = 8 + 4 + 4 + 8 + 4 + 4 + 4 + 4 + 4;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The seven fields of a resolution record, before its pixels.
struct RecordHead {
    uint32_t fullWidth = 0, fullHeight = 0;
    double advance = 0.0;
    int32_t left = 0, top = 0;
    uint32_t boxWidth = 0, boxHeight = 0;
};

CError readHead(CInputStream& stream, RecordHead& h) {
    CError error = stream.readUInt32(h.fullWidth);
    if (!error)
        error = stream.readUInt32(h.fullHeight);
    if (!error)
        error = stream.readDouble(h.advance);
    if (!error)
        error = stream.readInt32(h.left);
    if (!error)
        error = stream.readInt32(h.top);
    if (!error)
        error = stream.readUInt32(h.boxWidth);
    if (!error)
        error = stream.readUInt32(h.boxHeight);
    return error;
}

// The encoder's two outputs: a counter that only adds up the bytes a coding
// takes, and a writer into a block of exactly that size. The encoder runs
// once with each, so the coded pixels are written once, with no growing
// block to copy and no trimming copy at the end.
class RunCounter {
public:
    void head(uint32_t, size_t bytes) { m_size += bytes; }
    void putU32(size_t, uint32_t) {}
    void put(uint8_t) { ++m_size; }
    void put(const uint8_t*, size_t bytes) { m_size += bytes; }
    size_t size() const { return m_size; }

private:
    size_t m_size = 0;
};

class RunWriter {
public:
    explicit RunWriter(size_t bytes) : m_block(static_cast<uint8_t*>(CMemoryPool::alloc(bytes))) {}
    ~RunWriter() { CMemoryPool::free(m_block); }

    /// The row count and room for the row table (filled by putU32).
    void head(uint32_t rows, size_t bytes) {
        m_block[0] = uint8_t(rows);
        m_block[1] = uint8_t(rows >> 8);
        m_size = bytes;
    }
    void putU32(size_t at, uint32_t v) {
        m_block[at] = uint8_t(v);
        m_block[at + 1] = uint8_t(v >> 8);
        m_block[at + 2] = uint8_t(v >> 16);
        m_block[at + 3] = uint8_t(v >> 24);
    }
    void put(uint8_t v) { m_block[m_size++] = v; }
    void put(const uint8_t* bytes, size_t count) {
        std::memcpy(m_block + m_size, bytes, count);
        m_size += count;
    }
    size_t size() const { return m_size; }

    /// Hands the block, holding the bytes written, to `target`.
    void handTo(CBuffer& target) {
        target.adopt(m_block, uint32_t(m_size));
        m_block = nullptr;
    }

private:
    uint8_t* m_block;
    size_t m_size = 0;
};

/// What the run coder reads: w × h source pixels of `sourceBytes` bytes
/// each (coverage in the fourth byte when `sourceCoverage`), coded at `bpp`
/// bytes a pixel; `scratch` holds the pixel bytes of the current run.
struct RunSource {
    const uint8_t* src;
    uint32_t w;
    uint32_t h;
    uint32_t sourceBytes;
    bool sourceCoverage;
    uint32_t bpp;
    uint8_t* scratch;
};

/// Stores a pixel's bytes in a run of kind `k` at `s`: colour and coverage
/// in a partly covered run (1), the colour alone in an opaque one (2),
/// nothing in a transparent one (0). Returns the bytes stored.
inline uint32_t packRunPixel(uint8_t* s, uint32_t k, uint32_t bpp, uint8_t b0, uint8_t b1, uint8_t b2,
                             uint8_t coverage) {
    if (k == 1) {
        if (bpp == 1) {
            s[0] = coverage;
        } else if (bpp == 2) {
            s[0] = b0;
            s[1] = coverage;
        } else {
            s[0] = b0;
            s[1] = b1;
            s[2] = b2;
            s[3] = coverage;
        }
        return bpp;
    }
    if (k == 2) {
        if (bpp == 2) {
            s[0] = b0;
        } else if (bpp == 4) {
            s[0] = b0;
            s[1] = b1;
            s[2] = b2;
        }
        return bpp - 1;
    }
    return 0;
}

/// Codes the rows into `out` (a RunCounter or a RunWriter): the row count,
/// the row table, then each row's runs. A run's kind and length carry from
/// row to row.
template <class Out>
void encodeRuns(Out& out, const RunSource& in) {
    const uint8_t* const src = in.src;
    const uint32_t w = in.w;
    const uint32_t h = in.h;
    const uint32_t sourceBytes = in.sourceBytes;
    const bool sourceCoverage = in.sourceCoverage;
    const uint32_t bpp = in.bpp;
    uint8_t* const scratch = in.scratch;
    out.head(h, 2 + 4 * size_t(h));
    uint32_t scratchBytes = 0;
    uint32_t kind = 0;   // the current run's kind, carried from row to row
    uint32_t length = 0; // and its length

    auto flush = [&] {
        if (length == 0 && kind == 0)
            return; // an empty transparent run leaves no trace
        const uint32_t code = length * 8 + kind;
        if (length < 32) {
            out.put(uint8_t(code));
        } else {
            out.put(uint8_t(code + 4));
            out.put(uint8_t((code + 4) >> 8));
        }
        if (scratchBytes)
            out.put(scratch, scratchBytes);
        length = 0;
        scratchBytes = 0;
    };

    for (uint32_t y = 0; y < h; ++y) {
        const size_t tableAt = 2 + 4 * size_t(y);
        out.putU32(tableAt, uint32_t(out.size()));
        const uint8_t* px = src + size_t(y) * w * sourceBytes;
        for (uint32_t x = 0; x < w; ++x, px += sourceBytes) {
            const uint8_t b0 = px[0];
            const uint8_t b1 = sourceBytes > 1 ? px[1] : 0;
            const uint8_t b2 = sourceBytes > 2 ? px[2] : 0;
            const uint8_t coverage = sourceCoverage ? px[3] : 255;
            const uint32_t k = coverage < 4 ? 0 : coverage > 248 ? 2 : 1;
            if (k != kind || length >= CImageLayer::kMaxRunLength) {
                flush();
                kind = k;
            }
            ++length;
            scratchBytes += packRunPixel(scratch + scratchBytes, k, bpp, b0, b1, b2, coverage);
        }
        // A transparent run over the whole row: the row is skipped (its
        // header stays in the block, unread).
        if (kind == 0 && length == w)
            out.putU32(tableAt, 0);
        flush();
    }
}

} // namespace

CImageLayer::~CImageLayer() {
    clear();
    m_resolutions.clear();
}

void CImageLayer::clear() {
    m_pixels.release();
    m_resident = nullptr;
    m_residentBytes = 0;
    m_fullWidth = m_fullHeight = 0;
    m_advance = 0.0;
    m_left = m_top = 0;
    m_boxWidth = m_boxHeight = 0;
}

const char* CImageLayer::checkPixels(const uint8_t* p, uint32_t size, uint32_t bpp, uint32_t boxWidth,
                                     uint32_t boxHeight) {
    if (bpp != 1 && bpp != 2 && bpp != 4)
        return "unsupported bytes per pixel";
    if (size < 2)
        return "no row count";
    const uint32_t rows = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    if (rows != boxHeight)
        return "row count differs from the box height";
    const uint64_t tableEnd = 2 + 4 * uint64_t(rows);
    if (tableEnd > size)
        return "row table beyond the block";
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t pos = readU32(p + 2 + 4 * size_t(r));
        if (pos == 0)
            continue;
        if (pos >= size)
            return "row offset beyond the block";
        uint64_t covered = 0;
        while (covered < boxWidth) {
            uint32_t kind = 0, length = 0;
            if (!readRunHeader(p, size, pos, kind, length))
                return "run header beyond the block";
            if (kind == 3)
                return "run of kind 3";
            covered += length;
            if (covered > boxWidth)
                return "runs wider than the box";
            const uint64_t bytes = kind == 1 ? uint64_t(length) * bpp : kind == 2 ? uint64_t(length) * (bpp - 1) : 0;
            if (bytes > size - pos)
                return "run pixels beyond the block";
            pos += uint32_t(bytes);
        }
    }
    return nullptr;
}

void CImageLayer::computeFillShade() {
    const uint8_t* p = pixels();
    const uint32_t size = pixelBytes();
    if (!p || size < 2) {
        // No resolution was chosen: nothing is drawn; keep the made value.
        m_fillShade = kDefaultFillShade;
        return;
    }
    const uint32_t rows = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    if (rows == 0) {
        m_fillShade = 255;
        return;
    }
    m_fillShade = kDefaultFillShade;
    if (size < 6)
        return;
    uint32_t pos = readU32(p + 2);
    if (pos == 0)
        return;
    // The first visible pixel among the first ten runs; the walk may run on
    // into the next row's runs, which follow the first row's in the block.
    for (int run = 0; run < 10; ++run) {
        uint32_t kind = 0, length = 0;
        if (!readRunHeader(p, size, pos, kind, length))
            return;
        if ((kind == 1 || kind == 2) && length != 0) {
            if (kind == 2 && m_bytesPerPixel == 1) {
                m_fillShade = 255; // opaque coverage-only pixels are drawn in shade 255
                return;
            }
            if (pos < size)
                m_fillShade = p[pos];
            return;
        }
        // Kind 0 and empty runs carry no bytes: the next header follows.
    }
}

CError CImageLayer::read(CInputStream& stream) {
    clear();

    uint32_t colorSlot = 0, bpp = 0, count = 0;
    if (CError error = stream.readUInt32(colorSlot))
        return trail(std::move(error), kLineReadColorSlot);
    if (CError error = stream.readUInt32(bpp))
        return trail(std::move(error), kLineReadBytesPerPixel);
    if (bpp != 1 && bpp != 2 && bpp != 4)
        return makeError(nullptr, kPath, kLineBadBytesPerPixel, CString::empty(),
                         "@brmstr_CImageLayer_read_BadBytesPerPixel Unsupported %1 bytes per pixel in an image layer.",
                         decimalText(bpp));
    m_colorSlot = colorSlot;
    m_bytesPerPixel = bpp;
    if (CError error = stream.readUInt32(count))
        return trail(std::move(error), kLineReadResolutionCount);
    if (CError error =
            CDataSet::checkCount(stream, count, kMinResolutionBytes, "resolution", kPath, kLineReadResolutionCount))
        return error;

    CDataSet::CScaleChoice choice(CDataSet::userInterfaceScale());
    for (uint32_t i = 0; i < count; ++i) {
        double scale = 0.0;
        if (CError error = stream.readDouble(scale))
            return trail(std::move(error), kLineReadScale);
        choice.offer(scale, i);
    }

    for (uint32_t i = 0; i < count; ++i) {
        RecordHead head;
        if (int64_t(i) != choice.index()) {
            if (CError error = readHead(stream, head))
                return trail(std::move(error), kLineSkipRecord);
            if (CError error = stream.skipData())
                return trail(std::move(error), kLineSkipPixels);
            continue;
        }
        if (CError error = readHead(stream, head))
            return trail(std::move(error), kLineReadRecord);
        const uint8_t* inPlace = nullptr;
        uint32_t inPlaceBytes = 0;
        CError error = nullptr;
        if (CDataSet::readResidentData(stream, inPlace, inPlaceBytes, error)) {
            if (error)
                return trail(std::move(error), kLineReadPixels);
        } else if ((error = stream.readData(m_pixels)) != nullptr) {
            return trail(std::move(error), kLineReadPixels);
        }
        const uint8_t* bytes = inPlace ? inPlace : m_pixels.data();
        const uint32_t size = inPlace ? inPlaceBytes : m_pixels.size();
        if (const char* fault = checkPixels(bytes, size, bpp, head.boxWidth, head.boxHeight)) {
            clear();
            return makeError(nullptr, kPath, kLineBadPixels, CString::empty(),
                             "@brmstr_CImageLayer_read_BadPixels Malformed run-coded pixels in an image layer: %1.",
                             CString(fault));
        }
        m_resident = inPlace;
        m_residentBytes = inPlace ? inPlaceBytes : 0;
        m_fullWidth = head.fullWidth;
        m_fullHeight = head.fullHeight;
        m_advance = head.advance;
        m_left = head.left;
        m_top = head.top;
        m_boxWidth = head.boxWidth;
        m_boxHeight = head.boxHeight;
    }
    computeFillShade();
    return nullptr;
}

CError CImageLayer::write(COutputStream& stream) const {
    CError error = stream.writeUInt32(m_colorSlot);
    if (!error)
        error = stream.writeUInt32(m_bytesPerPixel);
    if (!error)
        error = stream.writeUInt32(uint32_t(m_resolutions.count()));
    if (error)
        return trail(std::move(error), kLineWriteHead);
    for (auto it = m_resolutions.begin(); !it.atEnd(); it.next())
        if ((error = stream.writeDouble(it->key)) != nullptr)
            return trail(std::move(error), kLineWriteScale);
    for (auto it = m_resolutions.begin(); !it.atEnd(); it.next()) {
        const CImageResolution& r = it->value;
        error = stream.writeUInt32(r.fullWidth);
        if (!error)
            error = stream.writeUInt32(r.fullHeight);
        if (!error)
            error = stream.writeDouble(r.advance);
        if (!error)
            error = stream.writeInt32(r.left);
        if (!error)
            error = stream.writeInt32(r.top);
        if (!error)
            error = stream.writeUInt32(r.boxWidth);
        if (!error)
            error = stream.writeUInt32(r.boxHeight);
        if (error)
            return trail(std::move(error), kLineWriteRecord);
        if ((error = stream.writeData(r.pixels)) != nullptr)
            return trail(std::move(error), kLineWritePixels);
    }
    return nullptr;
}

void CImageLayer::encodePixels(double scale, uint32_t colorSlot, const void* pixels, int32_t width, int32_t height,
                               int32_t sourceBits, int32_t left, int32_t top, int32_t extraWidth, int32_t extraHeight,
                               double advance, int32_t bytesPerPixel, bool toMap) {
    const uint32_t bpp = bytesPerPixel == 1 || bytesPerPixel == 2 ? uint32_t(bytesPerPixel) : 4;
    uint32_t w = width > 0 ? uint32_t(width) : 0;
    uint32_t h = height > 0 ? uint32_t(height) : 0;
    // The most a row can take: every pixel's bytes plus a two-byte header per
    // run of the longest length, and the carried empty run.
    const uint64_t rowWorst = uint64_t(w) * bpp + 2 * (uint64_t(w) / kMaxRunLength + 2);
    if (!pixels || w == 0 || h == 0 || h > kMaxRows || 2 + uint64_t(h) * (4 + rowWorst) > 0x7FFFFFFFu)
        w = h = 0;

    const uint32_t sourceBytes = sourceBits >= 8 ? uint32_t(sourceBits) / 8 : 1;
    const bool sourceCoverage = sourceBits == 32;
    const auto* src = static_cast<const uint8_t*>(pixels);

    // The pixel bytes of the current run, copied out once when it is flushed.
    uint8_t* scratch = static_cast<uint8_t*>(CMemoryPool::alloc(uint64_t(bpp) * kMaxRunLength));

    const RunSource source{src, w, h, sourceBytes, sourceCoverage, bpp, scratch};
    RunCounter counter;
    encodeRuns(counter, source);
    RunWriter out(counter.size());
    encodeRuns(out, source);
    CMemoryPool::free(scratch);

    const uint32_t fullWidth = uint32_t(extraWidth) + uint32_t(width > 0 ? width : 0);
    const uint32_t fullHeight = uint32_t(extraHeight) + uint32_t(height > 0 ? height : 0);
    if (toMap) {
        CImageResolution& r = m_resolutions.getOrAdd(scale)->value;
        out.handTo(r.pixels);
        r.fullWidth = fullWidth;
        r.fullHeight = fullHeight;
        r.advance = roundNearest(advance);
        r.left = left;
        r.top = top;
        r.boxWidth = w;
        r.boxHeight = h;
    } else {
        out.handTo(m_pixels);
        m_resident = nullptr;
        m_residentBytes = 0;
        m_fullWidth = fullWidth;
        m_fullHeight = fullHeight;
        m_advance = roundNearest(advance);
        m_left = left;
        m_top = top;
        m_boxWidth = w;
        m_boxHeight = h;
    }
    m_colorSlot = colorSlot;
    m_bytesPerPixel = bpp;
}

} // namespace brm
