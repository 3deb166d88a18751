#pragma once
// Error-trail sites of CWindowSharedData: the path and line each of its errors reports. Private to the
// files that include it (CWindowRendererClose.cpp, CWindowRendererPopup.cpp, CWindowSharedData.cpp);
// the window class-record test, which checks the values, and no other file. The values are frozen: users'
// logs and tests match them.

#include <cstdint>

namespace brm::window_shared_data_sites {

constexpr const char* kReportedPath = "Sources/UI/CWindowSharedData";
constexpr int32_t kLineAttrIsShowHints = 445;
constexpr int32_t kLineInitChilds = 120;
constexpr int32_t kLineRemoveWindow = 160;
constexpr int32_t kLineModalFind = 190;
constexpr int32_t kLineModalSet = 215;
constexpr int32_t kLineModalClear = 230;
constexpr int32_t kLineHoverEvent = 300;
constexpr int32_t kLineHintRefresh = 360;
constexpr int32_t kLineHintNoWinStatus = 385;
constexpr int32_t kLineHintSetTitle = 400;
constexpr int32_t kLineFocusEvent = 450;
constexpr int32_t kLineOpenPopup = 520;
constexpr int32_t kLineCloseWindowFind = 560;
constexpr int32_t kLineCloseWindowStart = 581;

} // namespace brm::window_shared_data_sites
