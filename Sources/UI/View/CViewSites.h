#pragma once
// Error-trail sites of CView: the path and line each of its errors reports. Private to the files that
// include it (CView.cpp, CViewClose.cpp, CViewLayoutHook.cpp, CViewLook.cpp, CViewPopup.cpp,
// CWindowSharedData.cpp); no other file includes this header. The values are frozen: users' logs and
// tests match them.

#include <cstdint>

namespace brm::view_sites {

constexpr const char* kReportedPath = "Sources/UI/CView";
// The class record's entries, in registration order.
constexpr int32_t kLineHandlerBrushSet = 60;
constexpr int32_t kLineHandlerColor = 61;
constexpr int32_t kLineHandlerImageSet = 62;
constexpr int32_t kLineHandlerImageSetRange = 63;
constexpr int32_t kLineHandlerIsGradientAnimated = 64;
constexpr int32_t kLineHandlerPalette = 65;
constexpr int32_t kLineHandlerCloseWindow = 66;
constexpr int32_t kLineHandlerDynamicPaletteUpdated = 67;
constexpr int32_t kLineHandlerGradientTimer = 68;
constexpr int32_t kLineHandlerPreCloseWindow = 69;
constexpr int32_t kLineHandlerPopupClosed = 70;
constexpr int32_t kLineHandlerPopupCreated = 71;
constexpr int32_t kLineHandlerPopupToggle = 72;
constexpr int32_t kLineHandlerPopupResult = 73;
constexpr int32_t kLineHandlerRequestViewAreaUpdates = 74;
// The operations.
constexpr int32_t kLineInit = 212;
constexpr int32_t kLineInitNoSharedColor = 230;
constexpr int32_t kLineInitNoRootView = 241;
constexpr int32_t kLineInitPalette = 250;
constexpr int32_t kLineInitDynamicPalette = 253;
constexpr int32_t kLineInitNoSectorMap = 258;
constexpr int32_t kLineCreateChildren = 300;
constexpr int32_t kLineCreateChildrenRelayout = 304;
constexpr int32_t kLineInitChilds = 320;
constexpr int32_t kLineInitChildsLayout = 331;
constexpr int32_t kLineInitChildsContentReady = 335;
constexpr int32_t kLineInitChildsViewReady = 341;
constexpr int32_t kLineVisibilityLayout = 360;
constexpr int32_t kLineForwardMouseWheel = 402;
constexpr int32_t kLineAttrBrushSet = 1101;
constexpr int32_t kLineAttrImageSet = 1145;
constexpr int32_t kLineAttrImageSetRange = 1170;
constexpr int32_t kLineAttrIsGradientAnimated = 1215;
constexpr int32_t kLineAttrPalette = 1240;
constexpr int32_t kLineUpdatePaletteNoPaletteObj = 1262;
constexpr int32_t kLineUpdatePaletteNoPalette = 1268;
// The layout pass of a root view's initChilds also adds a line of the
// placement layer's source (CViewBasePlacement::kReportedPath).
constexpr int32_t kLinePlacementInitChildsLayout = 455;
// The typed lookup of views (findObjectChecked) reports under the
// object core's template source as the editor compiles it.
constexpr const char* kLookupReportedPath = "Sources/UI/../Core/CObject";
// Window closing (CViewClose.cpp). A view that is released while the
// close road runs inside one of these calls ends the call quietly.
constexpr int32_t kLineCloseWindow = 1512;
constexpr int32_t kLinePreCloseWindow = 1524;
constexpr int32_t kLineAnswerNoCloser = 1541;
constexpr int32_t kLineAnswerRun = 1550;
constexpr int32_t kLinePopupToggleClose = 1610;
constexpr int32_t kLinePopupToggleOpen = 1668;
constexpr int32_t kLinePopupResultCommands = 1702;
constexpr int32_t kLinePopupResultForward = 1716;
constexpr int32_t kLinePopupResultClose = 1724;
// Position lines of the layout hooks and updateScroller (source kReportedPath).
constexpr int32_t kLineAreaUpdateBase = 1300;
constexpr int32_t kLineAreaUpdateRatioX = 1331;
constexpr int32_t kLineAreaUpdateRatioY = 1332;
constexpr int32_t kLineAreaUpdateOffsetX = 1335;
constexpr int32_t kLineAreaUpdateOffsetY = 1336;
constexpr int32_t kLineAreaUpdateWindowBounds = 1318;
constexpr int32_t kLineAreaUpdateNotify = 1322;
constexpr int32_t kLineAreaUpdateScroller = 1340;
constexpr int32_t kLineVisibilityHover = 368;
constexpr int32_t kLineUpdateScroller = 1480;

} // namespace brm::view_sites
