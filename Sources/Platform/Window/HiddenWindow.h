#pragma once
// Window classes and hidden windows: what a registered window class and an
// invisible message-only window are to the system, built on the per-thread
// Dispatcher.
//
// A window class is a name with a window procedure in a process-wide
// registry. Registering a name that is already there fails with
// kErrorClassAlreadyExists (the caller decides whether that is fine);
// unregistering a name that is not there fails with kErrorClassDoesNotExist.
//
// A hidden window is a Dispatcher target of the calling thread made from a
// registered class (or given its procedure directly): every message posted to
// its handle and every tick of its timers reaches the procedure on that
// thread, with the window's handle. Each window has one pointer of user data,
// null until set.
//
// Threads: the class registry and the user data may be used from any thread
// (each under its own lock). A window is created on its thread and lives on
// that thread's dispatcher until that thread removes it: destroying it, or
// starting and stopping its timers, from another thread is posted to the
// window's own thread (a window destroyed elsewhere is silenced at once and
// receives nothing more).
#include "Platform/Dispatcher.h"

#include <cstdint>
#include <string>

namespace brm::platform {

/// A window procedure: (window, message, wParam, lParam) → result.
using WindowProcedure = int64_t (*)(DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam);

/// Error codes, numbered as the system numbers them.
inline constexpr int kErrorCannotFindWindowClass = 1407;
inline constexpr int kErrorClassAlreadyExists = 1410;
inline constexpr int kErrorClassDoesNotExist = 1411;

/// Enters a class; 0, kErrorClassAlreadyExists, or EINVAL for an empty name
/// or a null procedure.
int registerWindowClass(const std::string& name, WindowProcedure procedure);
/// Removes a class; 0 or kErrorClassDoesNotExist. Windows made from it keep
/// their procedure.
int unregisterWindowClass(const std::string& name);
/// Tests: the next registerWindowClass fails with `code` and registers
/// nothing (0 disarms).
void failNextWindowClassRegistration(int code);
/// Tests: called after each class that registerWindowClass enters
/// (registered true) and unregisterWindowClass removes (false); null stops.
using WindowClassObserver = void (*)(bool registered, const std::string& name);
void setWindowClassObserver(WindowClassObserver observer);
/// Whether a class of that name is registered.
bool isWindowClassRegistered(const std::string& name);
/// The procedure of a registered class; null when there is no such class.
WindowProcedure windowClassProcedure(const std::string& name);

/// Makes a hidden window of the class on the calling thread's dispatcher;
/// 0 with `window` set, or kErrorCannotFindWindowClass.
int createHiddenWindow(const std::string& className, DispatchHandle& window);
/// Makes a hidden window on the calling thread whose messages go to
/// `procedure` (no class involved); 0 with `window` set, or EINVAL for a
/// null procedure.
int createHiddenWindow(WindowProcedure procedure, DispatchHandle& window);
/// Destroys a window (its timers and queued messages go with it); unknown
/// handles are ignored. On the window's own thread it goes at once. From
/// another thread the window is silenced at once (no message or tick reaches
/// its procedure from then on) and its own thread removes it at its next
/// pump; when that thread's dispatcher is gone it is removed at once.
void destroyHiddenWindow(DispatchHandle window);

/// Private messages through which another thread acts on a window's timers;
/// they never reach a window procedure.
inline constexpr uint32_t kSetTimerMessage = 0x10000113u;
inline constexpr uint32_t kKillTimerMessage = 0x10000114u;

/// Starts or restarts timer `timerId` of the window with a period of
/// `periodMs` (at least 1 ms). On the window's own thread it acts at once;
/// from another thread the request is posted to the window's dispatcher and
/// takes effect at that thread's next pump. 0, or
/// Dispatcher::kErrorInvalidHandle for a window that does not exist (or was
/// destroyed). With `dueNow` the first tick is due at once (at the next
/// collection of due ticks) rather than one period later.
int setWindowTimer(DispatchHandle window, uint32_t timerId, uint32_t periodMs, bool dueNow = false);
/// Stops timer `timerId` of the window, the same way. 0 (also when no such
/// timer runs), or Dispatcher::kErrorInvalidHandle.
int killWindowTimer(DispatchHandle window, uint32_t timerId);

/// Has the window's procedure receive Dispatcher::kPollMessage on every pump
/// of its thread (or no longer). On the window's own thread only: 0, or
/// Dispatcher::kErrorInvalidHandle (also from another thread).
int setWindowPolled(DispatchHandle window, bool polled);

/// The window's user data (null when unset or for an unknown handle).
void* windowUserData(DispatchHandle window);
/// Sets it; false for an unknown handle.
bool setWindowUserData(DispatchHandle window, void* data);

/// The default procedure: handles nothing, returns 0.
inline int64_t defaultWindowProcedure(DispatchHandle, uint32_t, uint64_t, uint64_t) { return 0; }

/// Number of live hidden windows (all threads); for tests.
int hiddenWindowCount();

} // namespace brm::platform
