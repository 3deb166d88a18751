// The plug-in library's entry point and its unload.
//
// Start-up runs from the first VSTPluginMain (a shared library cannot refuse
// dlopen from a constructor), after the host has answered the version
// question. Unload runs from the library's destructor at dlclose, before the
// library's static objects are destroyed.
//
// At process exit the host may never have closed the library. Then the C++
// run-time destroys the library's static objects (the memory pool's
// records among them) and the exiting thread's thread-local objects (its
// dispatcher) before the library's destructor runs: unloading the framework
// then would free into a pool that is gone. A static sentinel tells the two
// cases apart: when its destructor has run, the process is exiting and the
// destructor leaves the framework to the end of the process.
//
// Start-up is re-armed by unload: should the library stay mapped after
// dlclose (a thread that used it still holds thread-local state of it), the
// next dlopen finds the same static state and starts the framework again.

#include "App/AppStartup.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Host/CAudioWrapperVST.h"
#include "Core/Application/Application.h"
#include "Platform/Window/Clipboard.h"
#include "Platform/Dispatcher.h"
#include "Platform/FpuGuard.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/VST/VstRecords.h"

#include <mutex>

namespace {

namespace vst = brm::platform::vst;

// Constant-initialised: usable from the destructor whatever ran before.
std::mutex s_startLock;
bool s_started = false;
bool s_startSucceeded = false;

// Set when the library's static objects are being destroyed: at dlclose that
// happens after the library's destructor, at process exit before it.
bool s_staticsGone = false;

struct ExitSentinel {
    ~ExitSentinel() { s_staticsGone = true; }
};
ExitSentinel s_exitSentinel;

bool startFramework() {
    std::lock_guard<std::mutex> hold(s_startLock);
    if (!s_started) {
        s_started = true;
        brm::installStartupServices(brm::productResources());
        s_startSucceeded = brm::libraryAttach();
    }
    return s_startSucceeded;
}

__attribute__((destructor)) void unloadAtClose() {
    if (s_staticsGone)
        return;
    std::lock_guard<std::mutex> hold(s_startLock);
    if (!s_started)
        return;
    // The worker's jobs read the shared tree: it ends before the tree goes.
    brm::CBackgroundWorker::stop();
    brm::unloadLibrary();
    // What the platform layer made on the heap for the editor: the window
    // backends (their windows went with the editors), then the in-memory
    // clipboard they hand their text to, then this thread's dispatcher.
    brm::platform::releaseWindowSystemsForUnload();
    brm::platform::releaseMemoryClipboardForUnload();
    brm::platform::Dispatcher::releaseForUnload();
    s_started = false;
    s_startSucceeded = false;
}

} // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback audioMaster) {
    // A host that answers 0 (or gives no callback) gets nothing, and nothing
    // is started.
    if (!audioMaster || audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    brm::platform::FpuGuard fpu;
    if (!startFramework())
        return nullptr;
    return brm::CAudioWrapperVST::createEffect(audioMaster);
}
