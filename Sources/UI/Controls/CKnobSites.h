#pragma once
// Error-trail sites of CKnob: the path and line each of its errors reports. Private to the files that
// include it (CKnob.cpp, CKnobInput.cpp); no other file includes this header. The values are frozen:
// users' logs and tests match them.

#include <cstdint>

namespace brm::knob_sites {

constexpr const char* kReportedPath = "Sources/UI/Controls/CKnob";
constexpr int32_t kLineInit = 11;
constexpr int32_t kLineInitChilds = 45;
constexpr int32_t kLineInitChildsController = 47;
constexpr int32_t kLineInitChildsDisabled = 53;
constexpr int32_t kLineAttrElementDisabled = 135;
constexpr int32_t kLineAttrElementRead = 136;
constexpr int32_t kLineHandlerElement = 183;
constexpr int32_t kLineAreaUpdate = 478;
constexpr int32_t kLineDisabledState = 510;
constexpr int32_t kLineMouseEnter = 155;
constexpr int32_t kLineMouseExit = 174;
constexpr int32_t kLinePressPopup = 290;
constexpr int32_t kLinePressMultiChange = 292;
constexpr int32_t kLineMoveState = 390;
constexpr int32_t kLineMoveMultiChange = 420;
constexpr int32_t kLineReleasePopup = 455;
constexpr int32_t kLineReleaseLinkedPopup = 460;
constexpr int32_t kLineReleaseR = 470;
constexpr int32_t kLineCancel = 475;
constexpr int32_t kLinePopupState = 530;
constexpr int32_t kLineCollectItems = 567;
constexpr int32_t kLineUpdateItems = 754;
constexpr int32_t kLineUpdateItemsView = 760;
constexpr int32_t kLineUpdateCreate = 773;
constexpr int32_t kLineUpdateGroupName = 795;
constexpr int32_t kLineUpdateValue = 796;
constexpr int32_t kLineUpdateLayout = 799;

} // namespace brm::knob_sites
