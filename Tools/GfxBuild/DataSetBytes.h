#pragma once
// Serialises a data set through its own writer into bytes.
#include "GfxBuild.h"

#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Other/CDataSet.h"

namespace brm::gfxbuild {

/// The bytes `set.write` produces; empty when the writer fails (it cannot
/// into a memory buffer).
inline Bytes dataSetBytes(CDataSet& set) {
    CMemoryWriteBuffer buffer;
    if (CError error = set.write(buffer)) {
        error.drop();
        return {};
    }
    CBuffer block;
    buffer.getData(block, false);
    return Bytes(block.data(), block.data() + block.size());
}

} // namespace brm::gfxbuild
