#pragma once
// An output stream that knows its position and size (files, the memory
// write buffer). Positions and sizes are signed 64-bit values.
#include "Core/Streams/COutputStream.h"

namespace brm {

class CPosOutputStream : public COutputStream {
public:
    /// The offset where the next write starts.
    virtual CErrorList* getPosition(int64_t& position) = 0;
    /// Moves the write position to an absolute offset.
    virtual CErrorList* setPosition(int64_t position) = 0;
    /// The number of bytes of the stream.
    virtual CErrorList* getSize(int64_t& size) = 0;
};

} // namespace brm
