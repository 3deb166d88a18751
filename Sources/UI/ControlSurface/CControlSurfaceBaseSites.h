#pragma once
// Error-trail sites of CControlSurfaceBase: the path and line each of its errors reports. Private to
// the files that include it (CControlSurfaceBase.cpp, CControlSurfaceBinding.cpp); no other file
// includes this header. The values are frozen: users' logs and tests match them.

#include <cstdint>

namespace brm::control_surface_base_sites {

constexpr const char* kReportedPath = "Sources/UI/Controls/CControlSurfaceBase";
constexpr int32_t kLineInit = 118;
constexpr int32_t kLineInitCurposActiveColor = 161;
constexpr int32_t kLineInitCurposAlignment = 162;
constexpr int32_t kLineInitCurposBandSel = 163;
constexpr int32_t kLineInitCurposHideLabels = 164;
constexpr int32_t kLineInitCurposHideSpectrum = 165;
constexpr int32_t kLineInitCurposHideValues = 166;
constexpr int32_t kLineInitCurposHideTdValues = 167;
constexpr int32_t kLineInitTimer = 226;
constexpr int32_t kLineInitChilds = 250;
constexpr int32_t kLineInitChildsSweep = 254;
constexpr int32_t kLineInitChildsReadouts = 257;
constexpr int32_t kLineInitChildsZoomLabel = 263;
constexpr int32_t kLineInitChildsReady = 268;

} // namespace brm::control_surface_base_sites
