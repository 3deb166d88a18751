#pragma once
// An output stream that knows its position and size (files, the memory
// write buffer). Positions and sizes are signed 64-bit values.
#include "Core/Streams/COutputStream.h"

namespace brm {

class CPosOutputStream : public COutputStream {
public:
    /// The offset where the next write starts.
    virtual CError getPosition(int64_t& position) = 0;
    /// Moves the write position to an absolute offset.
    virtual CError setPosition(int64_t position) = 0;
    /// The number of bytes of the stream.
    virtual CError getSize(int64_t& size) = 0;
};

} // namespace brm
