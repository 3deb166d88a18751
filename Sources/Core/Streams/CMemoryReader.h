#pragma once
// A positioned input stream over a byte range that someone else keeps alive
// (an embedded resource, a received message, a CBuffer). Reads copy out of
// the range; getDataPtr gives the bytes in place. Sizes and positions are
// signed 32-bit. One thread at a time; no lock, no allocation.
#include "Core/Streams/CPosInputStream.h"

#include <cstdint>

namespace brm {

class CMemoryReader : public CPosInputStream {
public:
    CMemoryReader() = default;
    /// A reader over `size` bytes at `data`, at position 0. The range must
    /// outlive the reader. A negative size counts as 0.
    CMemoryReader(const void* data, int32_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size > 0 ? size : 0) {}

    /// The byte at the position while one is left, else null.
    const uint8_t* getDataPtr() override;
    /// Moves the position by `count` when the result stays within 0 to size;
    /// otherwise fails and leaves the position.
    CError consume(int32_t count) override;
    /// Copies exactly `count` bytes, or fails having copied nothing.
    CError read(void* buffer, int32_t count) override;
    /// Copies up to `count` bytes (what is left); never fails.
    CError readStreamed(void* buffer, int32_t& count) override;
    /// Never fail.
    CError getPosition(int64_t& position) override;
    CError getSize(int64_t& size) override;
    /// Takes a position from 0 to size (inclusive); fails otherwise.
    CError setPosition(int64_t position) override;

private:
    const uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_position = 0;
};

} // namespace brm
