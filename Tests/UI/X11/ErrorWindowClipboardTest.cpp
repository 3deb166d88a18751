// The error message window's "copy-to-clipboard" on a real display: while an
// editor window exists the X CLIPBOARD selection is the clipboard, and a
// second connection (another program) reads the copied message as
// UTF8_STRING, characters above 255 included.
#include "UI/Controls/CWinErrorMessage.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Application/CSystem.h"
#include "Platform/Window/Clipboard.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/X11WindowSystem.h"

#include "../ProductLibraryFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace error_window_clipboard_test {
namespace {

using namespace brm;

constexpr const char* kClass = "brm-error-window-clipboard-test";

int64_t quietProcedure(platform::WindowHandle, uint32_t, uint64_t, uint64_t) { return 0; }

// Asks for CLIPBOARD as UTF-8 on `reader` while the backend pumps; the text,
// or a marker when nobody answers.
std::string readClipboard(Display* reader, platform::X11WindowSystem& system) {
    const ::Window receiver = XCreateSimpleWindow(reader, DefaultRootWindow(reader), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(reader, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(reader, "UTF8_STRING", False);
    const Atom property = XInternAtom(reader, "BRM_TEST_CLIP", False);
    XConvertSelection(reader, clipboard, utf8, property, receiver, CurrentTime);
    XSync(reader, False);
    std::string out = "<no answer>";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        system.pump();
        XEvent e;
        if (XCheckTypedWindowEvent(reader, receiver, SelectionNotify, &e)) {
            out = "<refused>";
            if (e.xselection.property != 0) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(reader, receiver, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data);
                if (data) {
                    out = type == utf8 ? std::string(reinterpret_cast<char*>(data), count) : "<not UTF8_STRING>";
                    XFree(data);
                }
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XDestroyWindow(reader, receiver);
    return out;
}

TEST(ErrorWindowClipboardTest, AnotherProgramReadsTheCopiedMessageAsUtf8) {
    Display* reader = XOpenDisplay(nullptr);
    ASSERT_NE(reader, nullptr) << "x11 tests need a display (run them under xvfb-run)";
    CDebugLogCollector log;
    test::ProductLibrary library;
    ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-error-clipboard-XXXXXX"));

    platform::X11WindowSystem system;
    platform::setWindowSystem(&system);
    const int registered = platform::registerWindowClass(kClass, quietProcedure);
    ASSERT_TRUE(registered == 0 || registered == platform::kErrorClassAlreadyExists);
    // An editor window: while it exists the selection is the clipboard.
    platform::WindowParams params;
    params.className = kClass;
    params.width = 120;
    params.height = 90;
    platform::WindowHandle window = 0;
    ASSERT_EQ(system.createWindow(params, window), 0);
    system.pump();
    ASSERT_NE(&platform::clipboard(), &platform::memoryClipboard());

    // The error window's root view, made by its tag as the window opener does.
    const CCreatorEntry* entry = creatorRegistry().find(CString("ui:win-error-message"));
    ASSERT_NE(entry, nullptr);
    CObject* err = entry->creator(entry->record);
    ASSERT_NE(dynamic_cast<CWinErrorMessage*>(err), nullptr);
    CString message;
    message.fromUtf8("Unable to load preset \"Gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x9C\x93 \xF0\x9D\x84\x9E\".");
    ASSERT_EQ(err->setAttrLiteral(CString("title-message"), message, false), nullptr);
    CError e = err->runEventNoArgs(CString("copy-to-clipboard"));
    EXPECT_EQ(e, nullptr);
    e.drop();
    EXPECT_EQ(readClipboard(reader, system), "Unable to load preset \"Gr\xC3\xBC\xC3\x9F"
                                             "e \xE2\x9C\x93 \xF0\x9D\x84\x9E\".");

    CObject::releaseTree(err);
    system.destroy(window);
    system.pump();
    platform::setWindowSystem(nullptr);
    library.stop();
    XCloseDisplay(reader);
}

} // namespace
} // namespace error_window_clipboard_test
