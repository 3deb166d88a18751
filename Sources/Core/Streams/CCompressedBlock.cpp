// CInputStream::readCompressedData and COutputStream::writeCompressedData:
// the compressed data block of CCompressedBlock.h over the zip streams.
#include "Core/Streams/CCompressedBlock.h"

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CInputZipStream.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/COutputZipStream.h"

#include <zlib.h>

#include <cstring>

namespace brm {
namespace {

// The block operations report the positions of the stream files they belong to.
const CString kInputPath("Sources/Core/CInputStream");
// Each step that can fail has its own number, so the error tells them apart: 68 means the id could
// not be read, 72 that it was read but differs.
constexpr int32_t kLineReadId = 68;
constexpr int32_t kLineReadInvalidId = 72;
constexpr int32_t kLineReadLength = 78;
constexpr int32_t kLineReadHeadCheck = 81;
constexpr int32_t kLineReadHeadCrc = 87;
constexpr int32_t kLineReadInvalidLength = 89;
constexpr int32_t kLineReadOpen = 102;
constexpr int32_t kLineReadData = 103;
constexpr int32_t kLineReadClose = 104;
constexpr int32_t kLineReadEnd = 105;

const CString kOutputPath("Sources/Core/COutputStream");
constexpr int32_t kLineWriteTooLarge = 167;
constexpr int32_t kLineWriteId = 169;
constexpr int32_t kLineWriteLength = 175;
constexpr int32_t kLineWriteHeadCheck = 176;
constexpr int32_t kLineWriteOpen = 180;
constexpr int32_t kLineWriteData = 181;
constexpr int32_t kLineWriteClose = 182;

// Raw lengths up to this size are inflated into one block of the whole
// length; larger ones into a block that grows with the bytes inflated.
constexpr uint32_t kWholeBlockBytes = 1u << 20;

// Hands the inner call's error list on to makeError with the path and line of the step that
// failed; no message text is added, as the cause is already in the list.
CError trail(const CString& path, CError list, int32_t line) {
    return makeError(std::move(list), path, line, CString::empty(), CString::empty());
}

// Inflates `count` bytes (above kWholeBlockBytes) into a pool block that
// starts at kWholeBlockBytes and doubles, so a raw length larger than what
// the zlib stream holds fails having allocated little more than what was
// present. Returns the block of exactly `count` bytes, or null with `error`.
void* inflateGrowing(CInputZipStream& zip, uint32_t count, CError& error) {
    // Relies on count being above this size. With a smaller count, have would step past it, the
    // equality test below would miss, and count - have would wrap around.
    uint32_t capacity = kWholeBlockBytes;
    uint32_t have = 0;
    uint8_t* block = nullptr;
    for (;;) {
        auto* grown = static_cast<uint8_t*>(CMemoryPool::alloc(capacity));
        if (block) {
            std::memcpy(grown, block, have);
            CMemoryPool::free(block);
        }
        block = grown;
        // Asks only for the bytes still lacking, placed behind those already inflated. Setting
        // have to capacity afterwards depends on read either filling the whole request or
        // returning an error.
        if (CError e = zip.read(block + have, int32_t(capacity - have))) {
            CMemoryPool::free(block);
            error = std::move(e);
            return nullptr;
        }
        have = capacity;
        if (have == count)
            return block;
        // Doubles while that stays within count, then takes count itself, so the last block has
        // the exact size. For 5 MiB the capacities are 1, 2, 4 and 5 MiB: at 4 only 1 is left,
        // which is less than 4.
        capacity = count - have < have ? count : have * 2;
    }
}

} // namespace

// Reads id, length and head check in the order they are stored, and inflates only after all three
// have passed. A failure up to the length limit leaves the caller's block as it was; from the
// release on, a failure leaves it empty.
CError CInputStream::readCompressedData(CBuffer& block, uint32_t id) {
    uint32_t storedId = 0;
    if (CError error = readUInt32(storedId))
        return trail(kInputPath, std::move(error), kLineReadId);
    if (storedId != id)
        return makeError(nullptr, kInputPath, kLineReadInvalidId, CString::empty(),
                         "@brmstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading "
                         "compressed data (expected %1, read %2).",
                         decimalText(id), decimalText(storedId));

    // Kept as raw bytes because the head check is computed over them in stored order, before they
    // are trusted as a number.
    uint8_t lengthBytes[4];
    if (CError error = read(lengthBytes, 4))
        return trail(kInputPath, std::move(error), kLineReadLength);
    uint32_t headCheck = 0;
    if (CError error = readUInt32(headCheck))
        return trail(kInputPath, std::move(error), kLineReadHeadCheck);
    // The inner call yields Adler-32's start value 1. For a raw length of 5 the bytes are 05 00 00
    // 00, the two sums end at 6 and 24, and the check is 24 * 65536 + 6 = 1572870.
    const uint32_t computed = uint32_t(adler32(adler32(0, Z_NULL, 0), lengthBytes, 4));
    if (computed != headCheck)
        return makeError(nullptr, kInputPath, kLineReadHeadCrc, CString::empty(),
                         "@brmstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading "
                         "compressed data (expected %1, read %2).",
                         decimalText(headCheck), decimalText(computed));

    // Built byte by byte, so the result does not depend on the machine's byte order. Bytes 00 00
    // 10 00 give 1048576, which equals kWholeBlockBytes and still takes the single-block path
    // below.
    const uint32_t rawLength = uint32_t(lengthBytes[0]) | uint32_t(lengthBytes[1]) << 8 |
                               uint32_t(lengthBytes[2]) << 16 | uint32_t(lengthBytes[3]) << 24;
    if (rawLength > kMaxCompressedRawBytes)
        return makeError(nullptr, kInputPath, kLineReadInvalidLength, CString::empty(),
                         "@brmstr_CInputStream_readCompressedData_InvalidLength Invalid length %1 encountered when "
                         "reading compressed data (at most %2 bytes).",
                         decimalText(rawLength), decimalText(kMaxCompressedRawBytes));

    block.release();
    CInputZipStream zip;
    if (CError error = zip.open(*this))
        return trail(kInputPath, std::move(error), kLineReadOpen);
    // A failure leaves the block empty: never hand out bytes nobody inflated.
    if (rawLength <= kWholeBlockBytes) {
        uint8_t* data = block.allocate(rawLength);
        // The cast cannot overflow, as this branch has at most 1 MiB.
        if (CError error = zip.read(data, int32_t(rawLength))) {
            block.release();
            return trail(kInputPath, std::move(error), kLineReadData);
        }
    } else {
        CError error = nullptr;
        void* data = inflateGrowing(zip, rawLength, error);
        if (!data)
            return trail(kInputPath, std::move(error), kLineReadData);
        // The length is far above the inline limit, so the buffer takes over the pool block
        // without copying and frees it later.
        block.adopt(data, rawLength);
    }
    // Having read rawLength bytes does not show that the stream ends there. This step finds out,
    // and on an error the bytes already inflated are thrown away.
    if (CError error = zip.readEnd()) {
        block.release();
        return trail(kInputPath, std::move(error), kLineReadEnd);
    }
    if (CError error = zip.close()) {
        block.release();
        return trail(kInputPath, std::move(error), kLineReadClose);
    }
    return nullptr;
}

// Writes the fields in the order readCompressedData expects them. The size test comes before the
// first write, so a refused block puts nothing into the stream.
CError COutputStream::writeCompressedData(const CBuffer& block, uint32_t id) {
    // Never write a block that readCompressedData refuses.
    if (block.size() > kMaxCompressedRawBytes)
        return makeError(nullptr, kOutputPath, kLineWriteTooLarge, CString::empty(),
                         "@brmstr_COutputStream_writeCompressedData_TooLarge Data of %1 bytes too large for "
                         "compressed data (at most %2 bytes).",
                         decimalText(block.size()), decimalText(kMaxCompressedRawBytes));
    if (CError error = writeUInt32(id))
        return trail(kOutputPath, std::move(error), kLineWriteId);

    // The length goes through a memory buffer first so that its check can be taken from the very
    // bytes that are stored.
    CMemoryWriteBuffer length;
    CError error = length.writeUInt32(block.size());
    // Copied out only if the buffer took the value; both failures report the same position.
    if (!error)
        error = length.copyTo(*this);
    if (error)
        return trail(kOutputPath, std::move(error), kLineWriteLength);
    if ((error = writeUInt32(length.adler32())))
        return trail(kOutputPath, std::move(error), kLineWriteHeadCheck);

    COutputZipStream zip;
    // -1 is zlib's default compression level.
    if ((error = zip.open(*this, -1)))
        return trail(kOutputPath, std::move(error), kLineWriteOpen);
    // The size limit tested at the top also keeps this cast within int32_t.
    if ((error = zip.write(block.data(), int32_t(block.size()))))
        return trail(kOutputPath, std::move(error), kLineWriteData);
    // zlib may hold back output until the stream is finished, so an error from close fails the
    // whole block.
    if ((error = zip.close()))
        return trail(kOutputPath, std::move(error), kLineWriteClose);
    return nullptr;
}

} // namespace brm
