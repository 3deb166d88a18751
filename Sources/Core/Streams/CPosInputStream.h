#pragma once
// An input stream that knows its position and size (files, memory,
// resources). Positions and sizes are signed 64-bit values.
#include "Core/Streams/CInputStream.h"

namespace brm {

class CPosInputStream : public CInputStream {
public:
    /// The offset of the next byte to read.
    virtual CError getPosition(int64_t& position) = 0;
    /// Moves the read position to an absolute offset.
    virtual CError setPosition(int64_t position) = 0;
    /// The total number of bytes of the stream.
    virtual CError getSize(int64_t& size) = 0;
};

} // namespace brm
