#pragma once
// The library's start-up wiring: hands the core's start-up (Core/Base/Application.h)
// the services of the libraries above it, and runs start-up once from the
// plug-in entry.
//
// The editor's window classes are CWindowClass's (UI/Window/CWindowClass.h); the
// file dialog's class is CFileDialog's (UI/Window/CFileDialog.h).
#include "Core/Text/CString.h"

namespace brm {

class CErrorList;
struct CEmbeddedResource;

/// The product's embedded resource directory (Gfx/): the generated graphics
/// and the compiled object documents, what the plug-in entry starts with.
const CEmbeddedResource* productResources();

/// Installs the start-up services: the processor level of the FFT and
/// vector primitives, the data sets' user-interface scale, the window classes
/// and the file dialog, and the product's resource directory (may be null).
void installStartupServices(const CEmbeddedResource* resources);

/// The plug-in entry's start-up: installs the services and runs start-up
/// once per process; false when it failed (the fatal-error window has shown
/// why).
///
/// Unload is left to the plug-in's exit path (unloadLibrary), not to an
/// exit-time destructor: by then the loader thread's dispatcher, which the
/// shared tree's timer windows belong to, is already gone.
bool startLibrary(const CEmbeddedResource* resources);

/// Unload: finalises the application object and releases the framework's
/// process-wide objects.
void unloadLibrary();

} // namespace brm
