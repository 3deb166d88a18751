#pragma once
// CControlSurfaceVisual: the layer of the control surface's class chain
// that holds drawing and layout. The operations are declared on
// CControlSurface and defined in CControlSurfaceVisual.cpp; their errors add
// a position line of "Sources/UI/Controls/CControlSurfaceVisual".
//
// Threads: the editor's UI thread only.
#include "UI/Controls/CControlSurfaceEvents.h"

namespace brm {

class CControlSurfaceVisual : public CControlSurfaceEvents {
public:
    static constexpr const char* kVisualSource = "Sources/UI/Controls/CControlSurfaceVisual";

    CControlSurfaceVisual() = default;
    ~CControlSurfaceVisual() override = default;
};

} // namespace brm
