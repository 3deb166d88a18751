#pragma once
// CControlSurfaceEvents: the layer of the control surface's class chain
// that holds its mouse and event handlers. The handlers themselves are
// declared on CControlSurface (the class the tag makes) and defined in
// CControlSurfaceEvents.cpp; the class record's entries add a position line
// of this header ("Sources/UI/Controls/CControlSurfaceEvents", no context)
// to a failing handler's error.
//
// Threads: the editor's UI thread only.
#include "UI/ControlSurface/CControlSurfaceBase.h"

namespace brm {

class CControlSurfaceEvents : public CControlSurfaceBase {
public:
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CControlSurfaceEvents";

    CControlSurfaceEvents() = default;
    ~CControlSurfaceEvents() override = default;
};

} // namespace brm
