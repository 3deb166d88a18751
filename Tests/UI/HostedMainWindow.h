#pragma once
// The shipped editor's main window inside a host's window on the Offscreen
// backend, as the VST editor opens it: the editor root's "ParentWindow" is
// a foreign window the test adds, and "ui.main" is made from the
// "main-window" template at the editor's first size (770 × 690, handed in
// as the template's pending attributes, as the window resizer brings it).
// The host's idle pumps the posted messages, the window events and the main
// window's render step.
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowProc.h"
#include "UI/Window/CWindowRenderer.h"

#include "ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace brm::test {

/// Makes the host window at (hostX, hostY), 800 × 700, gives it to `editor`
/// and makes the main window in it; `main` and `mainWindow` are set and the
/// native window is open.
inline void openMainWindowInHost(platform::OffscreenWindowSystem& windows, CObject* editor, int32_t hostX,
                                 int32_t hostY, CView*& main, CWindowRenderer*& mainWindow) {
    const platform::WindowHandle host = windows.addForeignWindow(platform::Rect{hostX, hostY, 800, 700});
    CError e = editor->setAttrPointer(CString("ParentWindow"), reinterpret_cast<void*>(uintptr_t(host)), false);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    platform::Dispatcher::current().pump();
    CAttrList size;
    size.setText(CString("width"), CString("770"));
    size.setText(CString("height"), CString("690"));
    CObject* made = nullptr;
    e = editor->resolvePath(CString("ui"))->createChild(made, CString("main-window"), CString("main"), false, &size);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    main = dynamic_cast<CView*>(made);
    ASSERT_NE(main, nullptr);
    mainWindow = dynamic_cast<CWindowRenderer*>(main->resolvePath(CString(".window-renderer")));
    ASSERT_NE(mainWindow, nullptr);
    ASSERT_NE(mainWindow->windowHandle, platform::WindowHandle(0)) << "the main window opened";
}

/// The host's idle for about `ms` milliseconds.
inline void hostIdle(platform::OffscreenWindowSystem& windows, CWindowRenderer* mainWindow, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        platform::Dispatcher::current().pump();
        windows.pump();
        CWindow::handleHostIdle(mainWindow);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    } while (std::chrono::steady_clock::now() < end);
}

} // namespace brm::test
