#pragma once
// A brush set: the list of pens the editor draws lines with, used by index.
// Stream (after the version 1): u32 brush count, then that many brush
// streams (CBrush).
#include "Other/CBrush.h"
#include "Other/CDataSet.h"

#include "Core/Base/CPtrArray.h"

namespace brm {

class CBrushSet : public CDataSet {
public:
    static constexpr uint32_t kTypeTag = makeTypeTag("brsh");

    CBrushSet() = default;
    /// Deletes the brushes from the first to the last.
    ~CBrushSet() override;

    uint32_t getTypeTag() const override { return kTypeTag; }
    /// Empties the set and reads the stream; a version other than 1 leaves
    /// it empty and succeeds. After a failure the brushes read before it
    /// stay and the failed one is dropped.
    CError read(CInputStream& stream) override;
    CError write(COutputStream& stream) override;

    /// Deletes every brush (first to last).
    void deleteBrushes();
    /// Appends a brush the set then owns.
    void addBrush(CBrush* brush) { m_brushes.add(brush); }

    int32_t brushCount() const { return m_brushes.count(); }
    CBrush* brush(int32_t i) const { return m_brushes[i]; }

private:
    CPtrArray<CBrush> m_brushes;
};

} // namespace brm
