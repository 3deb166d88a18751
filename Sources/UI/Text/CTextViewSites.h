#pragma once
// Error-trail sites of CTextView: the path and line each of its errors reports. Private to the files
// that include it (CTextView.cpp, CTextViewEdit.cpp, CTextViewInput.cpp, CTextViewLayout.cpp,
// CTextViewMouse.cpp, CTextViewSource.cpp); no other file includes this header. The values are frozen:
// users' logs and tests match them.

#include <cstdint>

namespace brm::text_view_sites {

constexpr const char* kReportedPath = "Sources/UI/CTextView";
// The class record's entries, in registration order.
constexpr int32_t kLineHandlerFontName = 80;
constexpr int32_t kLineHandlerIsParagraphHoverable = 81;
constexpr int32_t kLineHandlerIsParagraphSelectable = 82;
constexpr int32_t kLineHandlerIsTextWrapped = 83;
constexpr int32_t kLineHandlerLineHeightModifier = 84;
constexpr int32_t kLineHandlerMaxTextHeight = 85;
constexpr int32_t kLineHandlerParagraphHoverColor = 86;
constexpr int32_t kLineHandlerParagraphSelectColor = 87;
constexpr int32_t kLineHandlerParagraphSelectTextColor = 88;
constexpr int32_t kLineHandlerParagraphSpacing = 89;
constexpr int32_t kLineHandlerTextAlignment = 90;
constexpr int32_t kLineHandlerTextAlignmentV = 91;
constexpr int32_t kLineHandlerTextColor = 92;
constexpr int32_t kLineHandlerTextColor1 = 93;
constexpr int32_t kLineHandlerTextColor2 = 94;
constexpr int32_t kLineHandlerTitle = 95;
constexpr int32_t kLineHandlerAutoClick = 96;
constexpr int32_t kLineHandlerCopy = 97;
constexpr int32_t kLineHandlerCursorTimer = 98;
constexpr int32_t kLineHandlerEditboxTextChanged = 99;
constexpr int32_t kLineHandlerEditboxTimer = 100;
constexpr int32_t kLineHandlerPaste = 101;
constexpr int32_t kLineHandlerTextSourceUpdate = 102;
constexpr int32_t kLineHandlerVirtualKeyboardPress = 103;
constexpr int32_t kLineHandlerMouseExit = 104;
constexpr int32_t kLineHandlerMouseTopExit = 105;
// The operations.
constexpr int32_t kLineInit = 210;
constexpr int32_t kLineInitTabGroup = 236;
constexpr int32_t kLineInitChilds = 290;
constexpr int32_t kLineInitChildsReportedPath = 300;
constexpr int32_t kLineInitChildsMaxItemCount = 304;
constexpr int32_t kLineMouseExitState = 352;
constexpr int32_t kLineMouseExitCommands = 355;
constexpr int32_t kLineAttrFontNameEmpty = 402;
constexpr int32_t kLineAttrFontNameNoFont = 411;
constexpr int32_t kLineAttrFontNameSetFont = 414;
constexpr int32_t kLineAttrFontNameLayout = 417;
constexpr int32_t kLineAttrTitleLayout = 540;
constexpr int32_t kLineOnTextChanged = 580;
constexpr int32_t kLineValidateSelected = 610;
constexpr int32_t kLineBindValueList = 701;
constexpr int32_t kLineBindValueListUpdate = 706;
constexpr int32_t kLineBindOwnParagraphs = 715;
constexpr int32_t kLineBindDynamicListUpdate = 731;
constexpr int32_t kLineUpdateIsDisabled = 788;
constexpr int32_t kLineUpdateNoItems = 795;
constexpr int32_t kLineUpdateLayout = 801;
constexpr int32_t kLineMaxItemCount = 840;
constexpr int32_t kLineJoinCreate = 880;
constexpr int32_t kLineJoinNotValueList = 884;
constexpr int32_t kLineJoinSetValues = 891;
constexpr int32_t kLineLeaveSetValues = 915;
constexpr int32_t kLineAreaUpdateBase = 1001;
constexpr int32_t kLineAreaUpdateHeight = 1024;
constexpr int32_t kLineAreaUpdateEditBox = 1046;
constexpr int32_t kLineAreaUpdateCloseKeyboard = 1062;
constexpr int32_t kLineAreaUpdatePopup = 1070;
constexpr int32_t kLineAreaUpdateLastKeyboard = 1075;
constexpr int32_t kLineLayoutEnd = 1150;
constexpr int32_t kLineLayoutEndCompactWidth = 1158;
constexpr int32_t kLineLayoutEndCompactHeight = 1161;
constexpr int32_t kLineLayoutEndRatios = 1164;
constexpr int32_t kLineLayoutEndScroll = 1171;
constexpr int32_t kLineRatiosOffsetX = 1202;
constexpr int32_t kLineRatiosOffsetY = 1205;
constexpr int32_t kLineRatiosRatioX = 1208;
constexpr int32_t kLineRatiosRatioY = 1210;
constexpr int32_t kLineRatiosScroller = 1212;
constexpr int32_t kLineScrollOffset = 1250;
constexpr int32_t kLineScrollScroller = 1266;
// --- Keyboard and focus (CTextViewInput.cpp) ----------------------------------------
//
// Focus starts wrapper editing (everything selected with
// "is-select-all-on-focus" or a Tab focus), follows the window's caret
// timer and, with "is-virtual-keyboard-allowed" and the global
// "show-virtual-keyboard", asks for the keyboard pop-up at the next area
// update (the window keeps the focus for 0.2 s while it opens). Blur ends
// editing, commits (onTextChanged) or after Escape puts the text at focus
// back into "title" (stored literally), and notifies
// "editbox-text-changed" {"text" as a text value, "is-cancelled"}.
constexpr int32_t kLineFocusLayout = 1410;
constexpr int32_t kLineFocusCursorTimer = 1412;
constexpr int32_t kLineFocusCommands = 1425;
constexpr int32_t kLineBlurPopup = 1440;
constexpr int32_t kLineBlurCommands = 1450;
constexpr int32_t kLineBlurTitle = 1453;
constexpr int32_t kLineBlurTextChanged = 1455;
constexpr int32_t kLineBlurNotify = 1460;
constexpr int32_t kLineKeyFocus = 1470;
constexpr int32_t kLineKeyTab = 1472;
constexpr int32_t kLineKeyLayout = 1476;
constexpr int32_t kLineKeyFocusLost = 1480;
constexpr int32_t kLineMouseEnterState = 1490;
constexpr int32_t kLineMouseEnterCommands = 1492;
constexpr int32_t kLinePaste = 1500;
constexpr int32_t kLineVirtualKey = 1510;
constexpr int32_t kLineChangeKeyFocus = 1520;
constexpr int32_t kLineTabEdit = 1530;
constexpr int32_t kLineTabFocus = 1532;
// --- In-place edit box (CTextViewEdit.cpp) ----------------------------------------------
//
// A read-only view edits one paragraph through a child made from
// "editbox-popup-tag" whose "readout" text view takes the key focus; its
// "editbox-text-changed" comes back to onEditboxTextChanged. Outside
// text (the title, the owner's settings) goes into the edit box
// literally, and the edit box and the click-to-edit timer are released
// only through requestRelease.
constexpr int32_t kLineBeginEditAsk = 1610;
constexpr int32_t kLineCreateEditBox = 1640;
constexpr int32_t kLineCreateEditBoxFocus = 1652;
constexpr int32_t kLineEditboxSetText = 1680;
constexpr int32_t kLineEditboxLayout = 1682;
constexpr int32_t kLineEditboxTextChanged = 1684;
constexpr int32_t kLineEditboxScroller = 1686;
constexpr int32_t kLineEditboxNotify = 1688;
constexpr int32_t kLineEditboxTimer = 1700;
// --- Mouse, selection and pop-up lists (CTextViewMouse.cpp) --------------------------
constexpr int32_t kLineMouseMoveReset = 1810;
constexpr int32_t kLineMouseMoveCommands = 1814;
constexpr int32_t kLineMousePressEdit = 1820;
constexpr int32_t kLineMousePressNotify = 1824;
constexpr int32_t kLineMousePressCommands = 1828;
constexpr int32_t kLineReleaseNotify = 1840;
constexpr int32_t kLineReleasePopup = 1843;
constexpr int32_t kLineReleaseIndexAttr = 1846;
constexpr int32_t kLineReleaseItemArgs = 1849;
constexpr int32_t kLineReleaseResult = 1852;
constexpr int32_t kLineReleaseClose = 1856;
constexpr int32_t kLineReleaseTimer = 1860;
constexpr int32_t kLineReleaseCommands = 1864;
constexpr int32_t kLineReleaseR = 1870;
constexpr int32_t kLineReleaseRCommands = 1872;
constexpr int32_t kLineWheelForward = 1880;
constexpr int32_t kLineWheelLayout = 1882;
constexpr int32_t kLineAutoClickPopup = 1890;
constexpr int32_t kLineOpenPopupClose = 1900;
constexpr int32_t kLineOpenPopupOpen = 1904;

} // namespace brm::text_view_sites
