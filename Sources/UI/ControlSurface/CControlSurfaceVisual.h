#pragma once
// CControlSurfaceVisual: the layer of the control surface's class chain
// that holds drawing and layout. The operations are declared on
// CControlSurface and defined in CControlSurfaceVisual.cpp; their errors add
// a position line of "Sources/UI/Controls/CControlSurfaceVisual".
//
// Threads: the editor's UI thread only.
#include "UI/ControlSurface/CControlSurfaceEvents.h"

namespace brm {

class CBrush;
class CBrushSet;
class CColor;

class CControlSurfaceVisual : public CControlSurfaceEvents {
public:
    CControlSurfaceVisual() = default;
    ~CControlSurfaceVisual() override = default;

    /// The brush of `set` whose nominal width is nearest `width` (a brush
    /// replaces the best only when strictly nearer, from a distance of
    /// 99999); null without a set or brushes.
    static CBrush* nearestBrush(const CBrushSet* set, double width);

protected:
    /// Resolved colour of colour slot `index` in the current colour state;
    /// null when the table has no such slot.
    CColor* slotColor(int32_t index);
};

} // namespace brm
