#pragma once
// Error-trail sites of CWindowRenderer: the path and line each of its errors reports. Private to the
// files that include it (CWindowRenderer.cpp, CWindowRendererBounds.cpp, CWindowRendererClose.cpp,
// CWindowRendererFocus.cpp, CWindowRendererMouse.cpp, CWindowRendererNative.cpp,
// CWindowRendererPopup.cpp, CWindowRendererRender.cpp) and the window class-record test, which checks
// the values; no other file includes this header. The values are frozen: users' logs and tests match them.

#include <cstdint>

namespace brm::window_renderer_sites {

constexpr const char* kReportedPath = "Sources/UI/CWindowRenderer";
// The class record's entries, in registration order.
constexpr int32_t kLineHandlerXY = 476;
constexpr int32_t kLineHandlerActivateWindow = 484;
constexpr int32_t kLineHandlerAutoClickTimer = 492;
constexpr int32_t kLineHandlerChangeKeyFocus = 502;
constexpr int32_t kLineHandlerCloseApp = 512;
constexpr int32_t kLineHandlerCloseWindow = 525;
constexpr int32_t kLineHandlerConstrainWindow = 534;
constexpr int32_t kLineHandlerContentReady = 543;
constexpr int32_t kLineHandlerDeactivateTimer = 551;
constexpr int32_t kLineHandlerDeactivateWindow = 559;
constexpr int32_t kLineHandlerFocusLost = 567;
constexpr int32_t kLineHandlerKeyPress = 579;
constexpr int32_t kLineHandlerKeyRelease = 591;
constexpr int32_t kLineHandlerMouseButton = 612;
constexpr int32_t kLineHandlerMouseButtonReset = 621;
constexpr int32_t kLineHandlerMouseExit = 629;
constexpr int32_t kLineHandlerMouseMove = 644;
constexpr int32_t kLineHandlerMouseWheel = 654;
constexpr int32_t kLineHandlerMouseXButton = 668;
constexpr int32_t kLineHandlerPaint = 680;
constexpr int32_t kLineHandlerPerformCloseWindow = 690;
constexpr int32_t kLineHandlerPopupChanged = 700;
constexpr int32_t kLineHandlerPopupClose = 708;
constexpr int32_t kLineHandlerPopupPositionTimer = 718;
constexpr int32_t kLineHandlerRenderTimer = 726;
constexpr int32_t kLineHandlerResetAutoClick = 734;
constexpr int32_t kLineHandlerUpdateWindowBounds = 743;
constexpr int32_t kLineHandlerUpdateWindowOrigin = 752;
constexpr int32_t kLineHandlerWinposStoreTimer = 761;
// The operations.
constexpr int32_t kLineInit = 80;
constexpr int32_t kLineInitNoRootView = 92;
constexpr int32_t kLineInitSetWindow = 96;
constexpr int32_t kLineInitNoSectorMap = 101;
constexpr int32_t kLineInitAddWindow = 105;
constexpr int32_t kLineInitNoEventBridge = 111;
constexpr int32_t kLineInitXY = 117;
constexpr int32_t kLineCreateChildren = 140;
constexpr int32_t kLineInitChilds = 160;
constexpr int32_t kLineInitChildsAutoClick = 166;
constexpr int32_t kLineInitChildsDeactivate = 170;
constexpr int32_t kLineInitChildsRender = 173;
// --- Render step and paint (CWindowRendererRender.cpp) ----------------------
//
// One render step: "render" to the window's listeners (the animation
// tick), the render clock, the pointer's previous position, then (unless
// the sector map is re-gridding) the layout pass of the root view's tree,
// the tree's redraw list turned into dirty sectors, each dirty sector
// redrawn from its cached background and the views above it, a pending
// window bound applied and the redrawn sectors invalidated on the native
// window. Errors of the listeners and of the layout end the step before
// any sector is touched; the requests stay for the next step. A
// listener may destroy the native window: the step reads windowHandle
// again afterwards and makes no native call without one.
constexpr int32_t kLineRenderNotify = 790;
constexpr int32_t kLineRenderLayout = 802;
constexpr int32_t kLineRenderTimer = 870;
// The layout error's line of the placement layer's source.
constexpr int32_t kLinePlacementRenderLayout = 1002;
constexpr int32_t kLineCreateWindowNoParent = 812;
constexpr int32_t kLineCreateWindowError = 838;
constexpr int32_t kLineCreateWindowPosition = 846;
constexpr int32_t kLineCalcPositionAlignment = 873;
constexpr int32_t kLineCalcPositionSet = 881;
constexpr int32_t kLineClampSet = 934;
constexpr int32_t kLineActualPositionRead = 958;
constexpr int32_t kLineActualPositionSet = 964;
constexpr int32_t kLineApplyBoundsGrid = 1012;
constexpr int32_t kLineApplyBoundsAlignment = 1024;
constexpr int32_t kLineApplyBoundsSetPos = 1031;
constexpr int32_t kLineAttrXYBounds = 1052;
constexpr int32_t kLineContentReadyShow = 1066;
constexpr int32_t kLineContentReadyRender = 1069;
constexpr int32_t kLineContentReadyClamp = 1072;
constexpr int32_t kLineContentReadyMouseMove = 1077;
constexpr int32_t kLineShowWindowBounds = 1091;
constexpr int32_t kLineShowWindowFocus = 1097;
constexpr int32_t kLineShowWindowPosition = 1100;
constexpr int32_t kLineShowWindowRestore = 1103;
constexpr int32_t kLineShowWindowGrid = 1106;
constexpr int32_t kLineShowWindowCreate = 1109;
constexpr int32_t kLineRestoreNoWinPosId = 1142;
constexpr int32_t kLineRestoreSetXY = 1171;
constexpr int32_t kLineUpdateBoundsApply = 1240;
constexpr int32_t kLineUpdateBoundsRender = 1246;
constexpr int32_t kLineUpdateBoundsSetPos = 1252;
constexpr int32_t kLineUpdateBoundsClamp = 1258;
constexpr int32_t kLineUpdateWindowOrigin = 1266;
constexpr int32_t kLineConstrainWindow = 1273;
// --- Keyboard, focus and activation (CWindowRendererFocus.cpp) ---------------------
//
// Key events reach the view holding the keyboard focus, with the editing
// shortcuts mapped to command codes; "change-key-focus" moves the focus
// through the shared data and "focus-lost" gives it up once the guard
// time has passed. A pop-up whose native window is deactivated closes on
// the next tick of its deactivate timer unless activated again first
// (its "popup-deactivated" flag).
constexpr int32_t kLineKeyEvent = 71;
constexpr int32_t kLineDispatchKey = 96;
constexpr int32_t kLineChangeKeyFocus = 114;
constexpr int32_t kLineFocusLostBlur = 123;
constexpr int32_t kLineFocusLostReset = 125;
constexpr int32_t kLineActivateWindow = 140;
constexpr int32_t kLineDeactivateWindow = 147;
constexpr int32_t kLineDeactivateTimer = 153;
// --- Pop-ups (CWindowRendererPopup.cpp) ----------------------------------------------
//
// The editor's current pop-up is recorded in the shared data as two full
// names (popupOpenerName, popupWindowName): "popup-changed" records a
// pop-up the window opener has just made (never fails; names that do not
// resolve record empty names), "popup-close" runs "close-window" on the
// current pop-up window, whichever window receives it (nothing without
// one).
constexpr int32_t kLinePopupCloseWindow = 1520;
// --- Mouse dispatch (CWindowRendererMouse.cpp) -------------------------------------
//
// Presses, releases, moves, wheel turns and extra buttons go to one view
// across the editor's windows, in view-local coordinates (screen point −
// window position − the view's total rectangle). The press state lives in
// the shared data: `pressedButton` ('?' when idle), the pressed view and
// the intercepting view. While a press is in progress the window holds
// the mouse capture and other buttons are ignored. A press outside an
// open pop-up sends "close-window" to the pop-up's root view; a release
// over the opener of an open drop-down is swallowed (unless the opener
// has "is-drop-down-behavior-disabled"), and a release over an item of
// the pop-up reaches the item. Input to a blocked window ("is-blocked")
// and to views disabled in their tree is dropped. Without shared data the
// handlers succeed without dispatching. The move that follows a cursor
// warp (skipNextMouseMove) is dropped whole.
constexpr int32_t kLineMouseButtonPosition = 1310;
constexpr int32_t kLineMouseButtonCancel = 1352;
constexpr int32_t kLineMouseButtonClosePopup = 1368;
constexpr int32_t kLineMouseButtonFocus = 1402;
constexpr int32_t kLineMouseButtonSend = 1431;
constexpr int32_t kLineMouseButtonLayout = 1434;
constexpr int32_t kLineMouseButtonHover = 1441;
constexpr int32_t kLineMouseMovePosition = 1470;
constexpr int32_t kLineMouseMoveHover = 1499;
constexpr int32_t kLineMouseMoveSend = 1521;
constexpr int32_t kLineMouseExit = 1540;
constexpr int32_t kLineAutoClick = 1571;
// --- Window closing (CWindowRendererClose.cpp) ------------------------------------
//
// "close-window" opens a close queue through the shared data;
// "perform-close-window" (the queue complete) tells the opener of the
// current pop-up that it is gone, destroys the native window and asks for
// the root view's release through the event bridge; "close-app" closes a
// top-level main window (never one inside the host's window). A window
// whose close was performed answers both close events at once with
// success. Without shared data (or without the window closer) the links
// report it and the handlers succeed without doing anything.
constexpr int32_t kLineCloseWindow = 1810;
constexpr int32_t kLinePerformPopupClosed = 1829;
constexpr int32_t kLineCloseApp = 1860;

} // namespace brm::window_renderer_sites
