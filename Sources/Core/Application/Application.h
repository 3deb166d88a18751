#pragma once
// Library start-up and unload.
//
// AppInit runs once when the library is first used: the SSE2 check, the
// floating-point rule, the module path, the processor level of the signal
// primitives, the user-interface scale, the timer, editor and file-dialog
// window classes, and the application object with its registries and the
// shared tree. A failure is shown in the fatal-error window and refuses the
// load (libraryAttach returns false).
//
// A shared library cannot refuse dlopen from a constructor, so the plug-in
// entry runs startLibraryOnce (std::call_once) and returns no plug-in after a
// failure. Unload runs libraryDetach (the start-up holder's destructor: the
// application object is finalised) and then destroyStaticObjects, which
// releases the framework's process-wide objects from the last set up to the
// first.
//
// The services that belong to libraries above the core (processor level,
// data-set scale, editor window classes, file dialog, their creators, the
// product's embedded resources) are handed in by the library's top level
// with setStartupServices before start-up; a service left null is skipped.
//
// Threads: everything here runs on the host's loader thread with no other
// framework thread alive.
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CBuffer;
class CTimerClass;
struct CEmbeddedResource;

struct CStartupServices {
    /// Selects the processor level of the signal primitives; its status is
    /// ignored.
    int32_t (*selectProcessorLevel)() = nullptr;
    /// Hands the user-interface scale to the subsystems that keep their own.
    void (*applyUserInterfaceScale)(double scale) = nullptr;
    /// Registers the editor window classes ("<prefix>UIWindow", "<prefix>Bridge").
    CError (*registerWindowClasses)(const CString& prefix) = nullptr;
    /// Unregisters what registerWindowClasses registered (unload).
    void (*unregisterWindowClasses)() = nullptr;
    /// Registers the file dialog's window class ("<prefix>FileDialog").
    CError (*registerFileDialogClass)(const CString& prefix) = nullptr;
    /// Releases the file dialog's state and class (unload).
    void (*deinitFileDialog)() = nullptr;
    /// Installs creators with CFactoryTable::provide before the registry is
    /// built.
    void (*provideCreators)() = nullptr;
    /// Deletes the process's visualisation slot manager, if one was made
    /// (unload).
    void (*destroyVizSlotManager)() = nullptr;
    /// The product's embedded resource directory, registered by start-up.
    const CEmbeddedResource* resources = nullptr;
};

void setStartupServices(const CStartupServices& services);
const CStartupServices& startupServices();

/// Start-up; null on success. Runs at most once per load (see
/// startLibraryOnce); tests call it directly between unloads.
CError AppInit();

/// Attach: runs AppInit; on failure the error list goes to the fatal-error
/// window and the start-up holder records the failure. False after a
/// failure.
bool libraryAttach();
/// Detach: finalises the application object (under the floating-point
/// rule) and frees the start-up holder.
void libraryDetach();
/// libraryAttach once per process (the plug-in entry); the result of that
/// one run.
bool startLibraryOnce();
/// Whether the last attach failed (the holder's byte); false without one.
bool libraryStartFailed();

/// Releases the framework's process-wide objects in the reverse of their
/// set-up, each numbered by its place in the start-up order: file-dialog
/// state (31), editor window classes (24), the visualisation slot manager
/// (21) and its creation lock (20), the timer window class (19), the
/// class records (18), the instance-map lock (17) and map (16), the creator
/// registry (15), the base class record (14), the shared tree (13), the local
/// (12) and global (11) data stores, the resource registry (10), the bridge
/// owner table (9) and its locks (8), the thread name table (7) and its lock
/// (6), the module folder (5) and path (4). The memory pool and the empty
/// string go at exit, the pool last. Every object is left as start-up found
/// it, so the library may start again in the same process; locks hold
/// nothing to free and stay usable.
void destroyStaticObjects();
/// Observes destroyStaticObjects: called with the row number of each object
/// as it is released (tests).
using CTeardownObserver = void (*)(int32_t row);
void setTeardownObserver(CTeardownObserver observer);

// --- Process-wide values ------------------------------------------------------

/// The library's file ('/' separators) and its folder (up to and including
/// the last '/').
const CString& moduleFilePath();
const CString& moduleFolder();
/// Asks the platform for the library's file name and stores it.
void getModuleFilePath();
/// Stores a file name as the system gave it: every '\' becomes '/'; the
/// folder is the path up to its last '/' (empty without one; unchanged for
/// an empty path). An empty name leaves both as they were.
void setModuleFilePath(const CString& systemPath);

/// The user-interface scale read at start-up (0.0 before).
double userInterfaceScale();
/// Replaces the scale that userInterfaceScale answers (tests).
void setUserInterfaceScale(double scale);
/// Reads "ui-scale" from the local data store into `scale`.
void readUIScaleSetting(double& scale);
/// The scale an item of that setting gives: its stream string parsed, "1.0"
/// for an empty item; a value outside kMinUIScale..kMaxUIScale gives 1.0.
double uiScaleFromItem(const CBuffer& item);
/// The setting's text as a number: optional leading '-', digits, optionally
/// '.' or ',' and digits; anything else gives 1.0, an empty text 0.0.
double parseUIScaleText(const CString& text);
inline constexpr double kMinUIScale = 0.5;
inline constexpr double kMaxUIScale = 4.0;

/// The process's timer window class.
CTimerClass& timerWindowClass();

/// The prefixes the window classes are registered with.
inline constexpr const char* kTimerClassPrefix = "Brumtal Morvelance vst ";
inline constexpr const char* kWindowClassPrefix = "Brumtal Morvelance ";

} // namespace brm
