#pragma once
// A palette: the editor's colour scheme, a set of colour ramps by name and
// of named gradients. A gradient "Alarm" of N steps is the N colours
// "Alarm|0" … "Alarm|N−1", which a view samples by a position from 0 to 1.
// Names the palette does not hold resolve to its default colour (logged).
//
// Stream (after the version 1): u32 colour count, each colour a stream
// string name and a 776-byte colour record; u32 gradient count, each a name
// and a u32 step count. Both lists are written in ascending ordinal order of
// their names; the reader takes any order, a repeated name replacing the
// earlier entry.
//
// Threads: read once on the loader thread, then looked up from the UI
// thread; findColor logs misses (file I/O), so it is no audio-thread call.
#include "Other/CColor.h"
#include "Other/CDataSet.h"

#include "Core/Base/COrderedMap.h"

#include <memory>

namespace brm {

class CPalette : public CDataSet {
public:
    static constexpr uint32_t kTypeTag = makeTypeTag("plte");

    CPalette() = default;
    ~CPalette() override;

    uint32_t getTypeTag() const override { return kTypeTag; }
    /// Empties the palette and reads the stream. The first read makes the
    /// default colour before anything else, so findColor never returns null
    /// after a read, even a failed one. A version other than 1 is an error
    /// that leaves the palette empty (the default colour unchanged). After a
    /// failure what was read before it stays; a colour whose read failed is
    /// not stored.
    CError read(CInputStream& stream) override;
    CError write(COutputStream& stream) override;

    /// The colour named `name`; else, when `name` is a gradient of N steps,
    /// its step round(t × (N − 1)) (halves away from zero); else the default
    /// colour, with the line "Color not found: '<name>'" in the debug log.
    /// A step name that is itself a gradient leads on, through at most as
    /// many gradients as the palette holds and never to the same gradient
    /// twice in a row. Never null once the palette has been read. The
    /// palette keeps the colour.
    CColor* findColor(const CString& name, double t = 0.0) const;

    /// The colour for unknown names: null before the first read; a copy of
    /// the entry "Default" when the palette has one, else a neutral grey
    /// ramp (black to mid grey) at full opacity.
    CColor* defaultColor() const { return m_default.get(); }

    using ColorMap = COrderedMap<CString, std::unique_ptr<CColor>>;
    using GradientMap = COrderedMap<CString, uint32_t>;
    const ColorMap& colors() const { return m_colors; }
    const GradientMap& gradients() const { return m_gradients; }

    /// Authoring: stores a copy of `color` under `name` (replacing an entry
    /// of that name), or sets a gradient's step count.
    void setColor(const CString& name, const CColor& color);
    void setGradient(const CString& name, uint32_t steps);

private:
    void makeDefaultColor();

    std::unique_ptr<CColor> m_default;
    ColorMap m_colors;
    GradientMap m_gradients;
};

} // namespace brm
