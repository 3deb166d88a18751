#pragma once
// Error-trail sites of CPresetManager: the path and line each of its errors reports. Private to the
// files that include it (CPresetManager.cpp, CPresetManagerCommands.cpp, CPresetManagerFiles.cpp,
// CPresetManagerRefresh.cpp); no other file includes this header. The values are frozen: users' logs
// and tests match them.

#include <cstdint>

namespace brm::preset_manager_sites {

constexpr const char* kReportedPath = "Sources/UI/CPresetManager";
// The class record's entries (the handlers' declarations).
constexpr int32_t kLineHandlerBankAdd = 171;
constexpr int32_t kLineHandlerBankCanRename = 172;
constexpr int32_t kLineHandlerBankDelete = 173;
constexpr int32_t kLineHandlerBankLoad = 174;
constexpr int32_t kLineHandlerBankRename = 175;
constexpr int32_t kLineHandlerBankSave = 176;
constexpr int32_t kLineHandlerPerformBankLoad = 177;
constexpr int32_t kLineHandlerPerformBankSave = 178;
constexpr int32_t kLineHandlerPerformPresetLoad = 179;
constexpr int32_t kLineHandlerPerformPresetSave = 180;
constexpr int32_t kLineHandlerPresetActivate = 181;
constexpr int32_t kLineHandlerPresetAdd = 182;
constexpr int32_t kLineHandlerPresetCanRename = 183;
constexpr int32_t kLineHandlerPresetDelete = 184;
constexpr int32_t kLineHandlerPresetLoad = 185;
constexpr int32_t kLineHandlerPresetRename = 186;
constexpr int32_t kLineHandlerPresetReplace = 187;
constexpr int32_t kLineHandlerPresetSave = 188;
constexpr int32_t kLineHandlerPresetSetDefault = 189;
constexpr int32_t kLineHandlerPresetUpdate = 190;
constexpr int32_t kLineHandlerSharedBanksUpdate = 191;
// The operations.
constexpr int32_t kLineInit = 310;
constexpr int32_t kLineInitGroupSelector = 318;
constexpr int32_t kLineInitChilds = 340;
constexpr int32_t kLineInitChildsNoPresetList = 346;
constexpr int32_t kLineInitChildsUpdate = 372;
constexpr int32_t kLineOnRegistryUpdate = 410;
constexpr int32_t kLineOnPresetData = 440;
constexpr int32_t kLineOnBankData = 480;
constexpr int32_t kLineWriteSharedBanks = 520;
constexpr int32_t kLineReadSharedBanks = 550;
constexpr int32_t kLineReadSharedBanksUpdate = 566;
constexpr int32_t kLineWritePresetFile = 600;
constexpr int32_t kLineUpdateBankValues = 640;
constexpr int32_t kLineUpdateBankClamp = 642;
constexpr int32_t kLineUpdatePresetValues = 650;
constexpr int32_t kLinePresetClamp = 652;
constexpr int32_t kLineUpdateBankRename = 670;
constexpr int32_t kLineUpdatePresetRename = 675;
constexpr int32_t kLineSharedBanksUpdate = 700;
constexpr int32_t kLinePresetDelete = 760;
constexpr int32_t kLinePresetCanRename = 770;
constexpr int32_t kLineSetDefault = 790;
constexpr int32_t kLineErrorEvent = 820;
constexpr int32_t kLineCreateDialog = 840;
constexpr int32_t kLineBankCanRename = 870;
constexpr int32_t kLineWriteFile = 890;

} // namespace brm::preset_manager_sites
