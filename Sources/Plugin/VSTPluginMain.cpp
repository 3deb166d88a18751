// The plug-in library's entry point and its unload.
//
// Start-up runs from the first VSTPluginMain (a shared library cannot refuse
// dlopen from a constructor), after the host has answered the version
// question. Unload runs from the library's destructor: at dlclose, and at
// process exit when the host never closed the library. It runs before the
// library's own static objects are destroyed (their exit handlers run after
// the library's finalisers). At process exit the exiting thread's
// thread-local objects are already gone, its dispatcher among them; the
// framework's window layer copes (a window of a thread whose dispatcher has
// ended is simply forgotten), which the exit test in Tests/Plugin checks.
//
// Start-up is re-armed by unload: should the library stay mapped after
// dlclose (a thread that used it still holds thread-local state of it), the
// next dlopen finds the same static state and starts the framework again.
#include "App/AppStartup.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/Application.h"
#include "Platform/FpuGuard.h"
#include "Platform/VST/VstRecords.h"

#include <mutex>

namespace {

namespace vst = brm::platform::vst;

// Constant-initialised: usable from the destructor whatever ran before.
std::mutex s_startLock;
bool s_started = false;
bool s_startSucceeded = false;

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
    std::lock_guard<std::mutex> hold(s_startLock);
    if (!s_started)
        return;
    brm::unloadLibrary();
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
