/*
 * Serves bytes from a fixed memory range by moving one position that stays between 0 and the size.
 * Calls that move it check or trim the request first, so a failed call leaves the position where
 * it was. Because the position never passes the size, the count of bytes left is never negative
 * and can be computed in 32 bits.
 */
#include "Core/Streams/CMemoryReader.h"

#include <cstring>

namespace brm {
namespace {

const CString kPath("Sources/Core/CMemoryReader");
constexpr int32_t kLineConsume = 77;
constexpr int32_t kLineRead = 96;
constexpr int32_t kLineSetPosition = 146;

} // namespace

const uint8_t* CMemoryReader::getDataPtr() { return m_position < m_size ? m_data + m_position : nullptr; }

CError CMemoryReader::consume(int32_t count) {
    // The sum is formed in 64 bits so that a large count cannot wrap. A negative count steps back:
    // at position 10 of 16, counts from -10 to 6 pass and 7 fails.
    const int64_t target = int64_t(m_position) + count;
    if (target < 0 || target > m_size)
        return makeError(nullptr, kPath, kLineConsume, CString::empty(),
                         "@brmstr_CMemoryReader_consume_EOF Premature end of memory resource while consuming (pos "
                         "%1, count %2, size %3).",
                         decimalText(m_position), decimalText(count), decimalText(m_size));
    m_position = int32_t(target);
    return nullptr;
}

CError CMemoryReader::read(void* buffer, int32_t count) {
    if (count < 0 || count > m_size - m_position)
        return makeError(nullptr, kPath, kLineRead, CString::empty(),
                         "@brmstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, "
                         "count %2, size %3).",
                         decimalText(m_position), decimalText(count), decimalText(m_size));
    if (count > 0)
        std::memcpy(buffer, m_data + m_position, size_t(count));
    m_position += count;
    return nullptr;
}

// With 5 bytes left, a request for 8 copies 5 and sets count to 5. At the end count becomes 0
// without an error, so a caller has to look at count to notice the end.
CError CMemoryReader::readStreamed(void* buffer, int32_t& count) {
    const int32_t left = m_size - m_position;
    if (count > left)
        count = left;
    if (count < 0)
        count = 0;
    if (count > 0)
        std::memcpy(buffer, m_data + m_position, size_t(count));
    m_position += count;
    return nullptr;
}

CError CMemoryReader::getPosition(int64_t& position) {
    position = m_position;
    return nullptr;
}

CError CMemoryReader::getSize(int64_t& size) {
    size = m_size;
    return nullptr;
}

CError CMemoryReader::setPosition(int64_t position) {
    if (position < 0 || position > m_size)
        return makeError(nullptr, kPath, kLineSetPosition, CString::empty(),
                         "@brmstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, "
                         "size %2).",
                         decimalText(position), decimalText(m_size));
    m_position = int32_t(position);
    return nullptr;
}

} // namespace brm
