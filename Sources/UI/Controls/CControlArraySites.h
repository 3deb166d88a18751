#pragma once
// Error-trail sites of CControlArray: the path and line each of its errors reports. Private to the
// files that include it (CControlArray.cpp, CControlArray.h); no other file includes this header. The
// values are frozen: users' logs and tests match them.

#include <cstdint>

namespace brm::control_array_sites {

constexpr const char* kReportedPath = "Sources/UI/CControlArray";
// Class record entries (no context).
constexpr int32_t kLineHandlerElement = 61;
constexpr int32_t kLineHandlerSelectedObject = 67;
constexpr int32_t kLineHandlerTitleListUpdate = 73;
constexpr int32_t kLineHandlerValueListUpdate = 79;
constexpr int32_t kLineHandlerSetValueByString = 85;
constexpr int32_t kLineHandlerToggleDefault = 91;
// Operations (full name).
constexpr int32_t kLineInit = 140;
constexpr int32_t kLineInitNoTag = 163;
constexpr int32_t kLineInitChilds = 172;
constexpr int32_t kLineInitChildsCount = 181;
constexpr int32_t kLineInitChildsReady = 192;
constexpr int32_t kLineBindValueList = 214;
constexpr int32_t kLineShrinkHide = 262;
constexpr int32_t kLineGrowBind = 276;
constexpr int32_t kLineGrowCreate = 305;
constexpr int32_t kLineGrowNotView = 311;
constexpr int32_t kLineGrowState = 322;
constexpr int32_t kLineTitleListCount = 346;
constexpr int32_t kLineTitleListTitle = 352;
constexpr int32_t kLineRefreshBind = 380;
constexpr int32_t kLineRefreshValue = 391;
constexpr int32_t kLineRefreshState = 411;
constexpr int32_t kLineRefreshTitle = 416;
constexpr int32_t kLineValueListUpdate = 431;
constexpr int32_t kLineSetByStringBind = 442;
constexpr int32_t kLineSetByStringValue = 456;
constexpr int32_t kLineSetByStringRefresh = 458;
constexpr int32_t kLinePopupValue = 492;
constexpr int32_t kLinePopupRefresh = 493;
constexpr int32_t kLinePopupCommands = 507;
constexpr int32_t kLineIsDisabled = 590;
constexpr int32_t kLineUpdateCount = 612;
constexpr int32_t kLineUpdateValues = 618;

} // namespace brm::control_array_sites
