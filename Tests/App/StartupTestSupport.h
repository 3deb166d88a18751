#pragma once
// Starts the library the way the start-up tests need it: from the test
// resources, with a presenter that counts fatal errors instead of showing
// them, and optionally a clock of the test's own for the attach.
#include "App/AppStartup.h"

#include "Core/Application/Application.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CSystem.h"
#include "Platform/Clock.h"

namespace brm::resources {
extern const CEmbeddedResource appTestResources[];
} // namespace brm::resources

namespace brm::test {

/// Fatal errors presented during the last attachWithTestResources.
inline int g_startupFatalErrors = 0;

inline void countStartupFatalError(CError* list) {
    ++g_startupFatalErrors;
    list->drop();
    *list = nullptr;
}

/// Unloads whatever an earlier test left started, installs the start-up
/// services over the test resources and attaches, counting fatal errors in
/// g_startupFatalErrors; `clock` (may be null) serves the attach only.
/// Whether the library started.
inline bool attachWithTestResources(const platform::ClockProvider* clock = nullptr) {
    g_startupFatalErrors = 0;
    unloadLibrary();
    installStartupServices(resources::appTestResources);
    setFatalErrorPresenter(&countStartupFatalError);
    if (clock)
        platform::setClockProvider(clock);
    const bool started = libraryAttach();
    if (clock)
        platform::setClockProvider(nullptr);
    setFatalErrorPresenter(nullptr);
    return started;
}

} // namespace brm::test
