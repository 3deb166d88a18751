#pragma once
// Error-trail sites of CViewBasePlacement: the path and line each of its errors reports. Private to
// the files that include it (CKnobInput.cpp, CView.cpp, CViewBasePlacement.cpp, CViewLayoutHook.cpp,
// CWindowRendererRender.cpp, CWindowResizer.cpp); no other file includes this header. The values are
// frozen: users' logs and tests match them.

#include <cstdint>

namespace brm::view_base_placement_sites {

constexpr const char* kReportedPath = "Sources/UI/CViewBasePlacement";
// The class record's entries, in registration order.
constexpr int32_t kLineHandlerAlignmentH = 41;
constexpr int32_t kLineHandlerAlignmentV = 42;
constexpr int32_t kLineHandlerCompactWidth = 43;
constexpr int32_t kLineHandlerCompactHeight = 44;
constexpr int32_t kLineHandlerDrawOpacity = 45;
constexpr int32_t kLineHandlerHint = 46;
constexpr int32_t kLineHandlerInlineAlignmentH = 47;
constexpr int32_t kLineHandlerInlineAlignmentV = 48;
constexpr int32_t kLineHandlerInnerBorder = 49;
constexpr int32_t kLineHandlerIsDisabled = 50;
constexpr int32_t kLineHandlerIsHidden = 51;
constexpr int32_t kLineHandlerIsInlineVertical = 52;
constexpr int32_t kLineHandlerIsNewInlineRow = 53;
constexpr int32_t kLineHandlerIsVisible = 54;
constexpr int32_t kLineHandlerMaxWidth = 55;
constexpr int32_t kLineHandlerMaxHeight = 56;
constexpr int32_t kLineHandlerMinRatioX = 57;
constexpr int32_t kLineHandlerMinRatioY = 58;
constexpr int32_t kLineHandlerMinWidth = 59;
constexpr int32_t kLineHandlerMinHeight = 60;
constexpr int32_t kLineHandlerOffsetX = 61;
constexpr int32_t kLineHandlerOffsetY = 62;
constexpr int32_t kLineHandlerOpacity = 63;
constexpr int32_t kLineHandlerOuterBorder = 64;
constexpr int32_t kLineHandlerPlacement = 65;
constexpr int32_t kLineHandlerRatioX = 66;
constexpr int32_t kLineHandlerRatioY = 67;
constexpr int32_t kLineHandlerScrollerWidth = 68;
constexpr int32_t kLineHandlerScrollerHeight = 69;
constexpr int32_t kLineHandlerSpread = 70;
constexpr int32_t kLineHandlerWidth = 71;
constexpr int32_t kLineHandlerHeight = 72;
// The operations.
constexpr int32_t kLineInit = 112;
constexpr int32_t kLineInitNoParentView = 141;
constexpr int32_t kLineInitNoRootView = 147;
constexpr int32_t kLineSetDisabled = 352;
constexpr int32_t kLineAttrAlignmentH = 448;
constexpr int32_t kLineAttrAlignmentV = 462;
constexpr int32_t kLineAttrInlineAlignmentH = 521;
constexpr int32_t kLineAttrInlineAlignmentV = 535;
constexpr int32_t kLineAttrIsDisabled = 579;
constexpr int32_t kLineAttrIsHidden = 601;
constexpr int32_t kLineAttrIsVisible = 632;
constexpr int32_t kLineAttrPlacementMatch = 781;
constexpr int32_t kLineAttrPlacementInvalid = 790;
constexpr int32_t kLineAttrWidth = 874;
constexpr int32_t kLineAttrHeight = 903;
// Position of updateArea's error line.
constexpr int32_t kLineUpdateArea = 1010;

} // namespace brm::view_base_placement_sites
