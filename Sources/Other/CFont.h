#pragma once
// A bitmap font: an image set whose image numbers are character codes (the
// glyph of code c is image c; codes without an image have no glyph) plus
// three line metrics in pixels at scale 1.0.
//
// Stream (after the version 1): an image set stream (its own version 1,
// ranges, glyph images), then ascent, descent and ascent inset as u32
// (signed). Glyphs are images of one coverage-only layer whose advance is
// the glyph's horizontal advance in whole pixels.
#include "Other/CImageSet.h"

namespace brm {

class CFont : public CImageSet {
public:
    static constexpr uint32_t kTypeTag = makeTypeTag("font");

    uint32_t getTypeTag() const override { return kTypeTag; }
    /// Reads the version (another than 1: success, nothing changes), the
    /// glyphs (emptying the set first) and the metrics; after a failure the
    /// metrics not yet read keep their old values.
    CError read(CInputStream& stream) override;
    CError write(COutputStream& stream) override;

    /// The glyph of a 16-bit character unit, or null.
    CImage* glyph(uint32_t code) const { return image(code); }

    /// Height of the line above the baseline.
    int32_t ascent() const { return m_ascent; }
    /// Depth below the baseline; a line needs ascent + descent pixels.
    int32_t descent() const { return m_descent; }
    /// The layout keeps the largest ascent − ascent inset of its styles.
    int32_t ascentInset() const { return m_ascentInset; }
    void setMetrics(int32_t ascent, int32_t descent, int32_t ascentInset) {
        m_ascent = ascent;
        m_descent = descent;
        m_ascentInset = ascentInset;
    }

private:
    int32_t m_ascent = 0;
    int32_t m_descent = 0;
    int32_t m_ascentInset = 0;
};

} // namespace brm
