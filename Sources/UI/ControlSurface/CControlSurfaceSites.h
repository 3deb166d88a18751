#pragma once
// Error-trail sites of CControlSurface: the path and line each of its errors reports. Private to the
// files that include it (CControlSurfaceDraw.cpp, CControlSurfaceEvents.cpp,
// CControlSurfaceNumbers.cpp); no other file includes this header. The values are frozen: users' logs
// and tests match them.

#include <cstdint>

namespace brm::control_surface_sites {

// Class record entries, in registration order.
constexpr int32_t kLineHandlerIsCrosshairShown = 84;
constexpr int32_t kLineHandlerIsSliderMode = 85;
constexpr int32_t kLineHandlerUiStyleShadowHidden = 86;
constexpr int32_t kLineHandlerUpdateFps = 87;
constexpr int32_t kLineHandlerAutoScrollTimer = 88;
constexpr int32_t kLineHandlerCopyGroup = 89;
constexpr int32_t kLineHandlerMinMaxUpdate = 90;
constexpr int32_t kLineHandlerReset = 91;
constexpr int32_t kLineHandlerSelNext = 92;
constexpr int32_t kLineHandlerSelPrev = 93;
constexpr int32_t kLineHandlerToggleFreeformDrawing = 94;
constexpr int32_t kLineHandlerUnholdTimer = 95;
constexpr int32_t kLineHandlerUpdateTimer = 96;
constexpr int32_t kLineViewAreaUpdate = 40;
constexpr int32_t kLineViewAreaUpdateRebuild = 48;
constexpr int32_t kLineViewAreaUpdateHairlines = 49;
constexpr int32_t kLineRebuildNoSwatch = 118;
constexpr int32_t kLineRebuildPointNumView = 131;
constexpr int32_t kLineRebuildPointNumAttr = 133;
constexpr int32_t kLineRebuildSliderCount = 160;
constexpr int32_t kLineRebuildReadouts = 163;
constexpr int32_t kLineHairlinesCreate = 240;

} // namespace brm::control_surface_sites
