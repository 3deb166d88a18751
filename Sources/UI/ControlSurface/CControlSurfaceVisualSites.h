#pragma once
// Error-trail sites of CControlSurfaceVisual: the path and line each of its errors reports. Private to
// the files that include it (CControlSurfaceDraw.cpp, CControlSurfaceNumbers.cpp); no other file
// includes this header. The values are frozen: users' logs and tests match them.

#include <cstdint>

namespace brm::control_surface_visual_sites {

constexpr const char* kVisualReportedPath = "Sources/UI/Controls/CControlSurfaceVisual";

} // namespace brm::control_surface_visual_sites
