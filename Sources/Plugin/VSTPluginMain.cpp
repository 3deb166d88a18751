// The plug-in library's entry point and its unload.
//
// Start-up runs from the first VSTPluginMain (a shared library cannot refuse
// dlopen from a constructor), after the host has answered the version
// question. Unload runs from the library's destructor at dlclose. At process
// exit it is skipped: by then the C++ run-time has already destroyed the
// loader thread's dispatcher and the library's function-local objects, so
// tearing the framework down would touch dead objects; the process's memory
// goes with it anyway.
//
// Start-up is re-armed by unload: when the library stays mapped after
// dlclose (a thread that used it still has thread-local state), the next
// dlopen finds the same static state and starts the framework again.
#include "App/AppStartup.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/Application.h"
#include "Platform/FpuGuard.h"
#include "Platform/VST/VstRecords.h"

#include <cstdlib>
#include <mutex>

namespace {

namespace vst = brm::platform::vst;

// Constant-initialised: usable from the destructor whatever ran before.
std::mutex s_startLock;
bool s_started = false;
bool s_startSucceeded = false;
bool s_processExiting = false;

// An exit handler of this library: at process exit it runs before the
// library's destructor; at dlclose after it (the library's own exit handlers
// run last), where it changes nothing that start-up does not reset.
void markProcessExiting() {
    std::lock_guard<std::mutex> hold(s_startLock);
    s_processExiting = true;
}

bool startFramework() {
    std::lock_guard<std::mutex> hold(s_startLock);
    if (!s_started) {
        s_started = true;
        s_processExiting = false;
        brm::installStartupServices(brm::productResources());
        s_startSucceeded = brm::libraryAttach();
        std::atexit(&markProcessExiting);
    }
    return s_startSucceeded;
}

__attribute__((destructor)) void unloadAtClose() {
    std::lock_guard<std::mutex> hold(s_startLock);
    if (!s_started || s_processExiting)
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
