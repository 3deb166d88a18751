#pragma once
// Error-trail sites of CValueListAudio: the path and line each of its errors reports. Private to the
// files that include it (CValueListAudio.cpp, CValueListAudioRouting.cpp); no other file includes this
// header. The values are frozen: users' logs and tests match them.

#include <cstdint>

namespace brm::value_list_audio_sites {

constexpr const char* kReportedPath = "Sources/UI/CValueListAudio";
constexpr const char* kHandlerReportedPath = "Sources/UI/CValueListAudio";
// Class record entries (header path, no context).
constexpr int32_t kLineHandlerShowAllGroups = 61;
constexpr int32_t kLineHandlerValueCount = 67;
constexpr int32_t kLineHandlerGroupChange = 73;
// Operations (source path, full name).
constexpr int32_t kLineInit = 120;
constexpr int32_t kLineInitInvalidMode = 131;
constexpr int32_t kLineInitNoInterfaceClient = 168;
constexpr int32_t kLineInitInvalidRoutingLabelMode = 197;
constexpr int32_t kLineInitCreateChild = 236;
constexpr int32_t kLineAttrShowAllGroups = 262;
constexpr int32_t kLineAttrValueCount = 275;
constexpr int32_t kLineOnGroupChange = 291;
constexpr int32_t kLineOnHandleUIParam = 352;
constexpr int32_t kLineAddOwnValues = 410;
constexpr int32_t kLineBuildEntriesSwatch = 655;

} // namespace brm::value_list_audio_sites
