#pragma once
// Error-trail sites of CButton: the path and line each of its errors reports. Private to the files
// that include it (CButton.cpp, CButtonMouse.cpp); no other file includes this header. The values are
// frozen: users' logs and tests match them.

#include <cstdint>

namespace brm::button_sites {

constexpr const char* kReportedPath = "Sources/UI/Controls/CButton";
// Class-record entries.
constexpr int32_t kLineHandlerImageSetIndex = 60;
constexpr int32_t kLineHandlerIsActive = 61;
constexpr int32_t kLineHandlerIsItemListEmpty = 62;
constexpr int32_t kLineHandlerIsTempPushed = 63;
constexpr int32_t kLineHandlerSelectedItem = 64;
constexpr int32_t kLineHandlerTitle = 65;
constexpr int32_t kLineHandlerUIStyleShadowHidden = 66;
constexpr int32_t kLineHandlerItemListUpdated = 67;
constexpr int32_t kLineHandlerPopupToggleCheckPress = 68;
constexpr int32_t kLineHandlerPopupToggleCheckRelease = 69;
constexpr int32_t kLineHandlerSharedAttrToggle = 70;
// Operations.
constexpr int32_t kLineInitFrame = 120;
constexpr int32_t kLineInitList = 150;
constexpr int32_t kLineInitValueState = 155;
constexpr int32_t kLineSetActive = 200;
constexpr int32_t kLineSetActiveParam = 215;
constexpr int32_t kLineUpdateDisabled = 240;
constexpr int32_t kLineUpdateShadow = 260;
constexpr int32_t kLineValueState = 280;
constexpr int32_t kLineParamUpdate = 310;
constexpr int32_t kLineTempPushed = 330;
constexpr int32_t kLineCheckPress = 350;
constexpr int32_t kLineSharedToggle = 370;
constexpr int32_t kLineAreaUpdate = 390;
constexpr int32_t kLineCompactSize = 400;
// Mouse, wheel and pop-up (CButtonMouse.cpp).
constexpr int32_t kLineMousePress = 500;
constexpr int32_t kLineMouseRelease = 520;
constexpr int32_t kLineMouseCancel = 540;
constexpr int32_t kLineMouseEnter = 560;
constexpr int32_t kLineMouseExit = 580;
constexpr int32_t kLineXButton = 600;
constexpr int32_t kLineStep = 620;
constexpr int32_t kLineCheckRelease = 640;
constexpr int32_t kLinePopupToggle = 660;
constexpr int32_t kLinePopupClosed = 680;
constexpr int32_t kLineIsDisabled = 700;

} // namespace brm::button_sites
