#pragma once
// Error-trail sites of CLevelMeter: the path and line each of its errors reports. Private to the files
// that include it (CLevelMeter.cpp, CLevelMeterLamps.cpp); no other file includes this header. The
// values are frozen: users' logs and tests match them.

#include <cstdint>

namespace brm::level_meter_sites {

constexpr const char* kReportedPath = "Sources/UI/Controls/CLevelMeter";
constexpr int32_t kLineInit = 11;
constexpr int32_t kLineInitChilds = 59;
constexpr int32_t kLineHandlerIsDensityMode = 62;
constexpr int32_t kLineHandlerIsFlat = 63;
constexpr int32_t kLineHandlerMinMaxUpdate = 71;
constexpr int32_t kLineUIParamChanged = 100;
constexpr int32_t kLineUIParamZoneRed = 111;
constexpr int32_t kLineUIParamZoneYellow = 118;
constexpr int32_t kLineListenerUpdate = 187;
constexpr int32_t kLineMouseEnter = 200;
constexpr int32_t kLineMouseExit = 212;
constexpr int32_t kLineMouseMove = 224;
constexpr int32_t kLineMousePress = 238;
constexpr int32_t kLineMousePressR = 252;
constexpr int32_t kLineMouseRelease = 264;
constexpr int32_t kLineMouseReleaseR = 276;
constexpr int32_t kLineMouseWheel = 288;
constexpr int32_t kLineMouseXbuttonRelease = 300;
constexpr int32_t kLineIsFlat = 335;
constexpr int32_t kLineMinMaxUpdate = 348;
constexpr int32_t kLineAreaUpdate = 392;
constexpr int32_t kLineAreaUpdateRebuild = 396;
constexpr int32_t kLineBuildLampImageWide = 654;
constexpr int32_t kLineBuildLampImageStrips = 655;
constexpr int32_t kLineRenderLampStripsWide = 1327;
constexpr int32_t kLineUpdateLamps = 1586;
constexpr int32_t kLineUpdateLampsImage = 1596;
constexpr int32_t kLineUpdateRulersHidden = 1806;
constexpr int32_t kLineUpdateRulersLabelSize = 1837;
constexpr int32_t kLineUpdateRulersTitles = 1838;
constexpr int32_t kLineUpdateRulersFreqLabelSize = 1848;
constexpr int32_t kLineRebuildLamps = 1860;
constexpr int32_t kLineRebuildRulers = 1861;
constexpr int32_t kLineRebuildColors = 1862;
constexpr int32_t kLineRebuildLampColors = 2016;
constexpr int32_t kLineVisibilityChange = 2030;

} // namespace brm::level_meter_sites
