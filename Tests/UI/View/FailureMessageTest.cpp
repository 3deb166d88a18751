// Failures of outside programs and stores reach the person at the editor:
// the shipped editor document on the Offscreen window system, PATH pointing
// at an empty folder (no zenity, kdialog or xdg-open) and the real spawning
// backends installed, or a setting whose file cannot be replaced. Each
// failure opens the message window ("ui:win-message") saying what failed
// and what to install or check, and the debug log gets the same line.
#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/FileDialog.h"
#include "Platform/Shell.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Controls/Selectors/CSelectorScale.h"
#include "UI/View/CView.h"
#include "UI/Window/CFileDialog.h"
#include "UI/Window/CURLOpener.h"
#include "UI/Window/CWindowRenderer.h"

#include "../HostedMainWindow.h"
#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brm::failure_message_test {
namespace {

using Lines = std::vector<std::string>;
using test::narrow;

Lines takeLines(CError error) {
    Lines lines = test::errorLines(error);
    error.drop();
    return lines;
}

// Every object below `from` (itself included) in tree order.
void forEachBelow(CObject* from, const std::function<void(CObject*)>& visit) {
    if (from == nullptr)
        return;
    visit(from);
    for (int32_t i = 0; i < from->childCount(); ++i)
        forEachBelow(from->child(i), visit);
}

template <class T>
T* firstBelow(CObject* from) {
    T* found = nullptr;
    forEachBelow(from, [&](CObject* o) {
        if (!found)
            found = dynamic_cast<T*>(o);
    });
    return found;
}

class FailureMessageTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    CView* main = nullptr;
    CWindowRenderer* mainWindow = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    std::optional<std::string> savedPath;
    std::filesystem::path emptyBin;

    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-failure-message-XXXXXX"));
        // No program of the outside world can be found.
        if (const char* path = std::getenv("PATH"))
            savedPath = path;
        emptyBin = library.folder / "empty-bin";
        std::filesystem::create_directories(emptyBin);
        setenv("PATH", emptyBin.c_str(), 1);
        CError e = library.loadEditorDocument(editor);
        ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
        ASSERT_NO_FATAL_FAILURE(test::openMainWindowInHost(windows, editor, 100, 100, main, mainWindow));
        idle(100);
        log.clear();
    }
    void TearDown() override {
        platform::setShellBackend(nullptr);
        platform::setFileDialogBackend(nullptr);
        if (savedPath)
            setenv("PATH", savedPath->c_str(), 1);
        else
            unsetenv("PATH");
        if (editor)
            CObject::releaseTree(editor);
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    void idle(int ms) { test::hostIdle(windows, mainWindow, ms); }

    /// The "title" and "title-message" of every message window open in the
    /// editor.
    std::vector<std::pair<std::string, std::string>> messageWindows() const {
        std::vector<std::pair<std::string, std::string>> out;
        forEachBelow(editor, [&](CObject* o) {
            CObject* source = o->templateSource();
            if (source == nullptr || narrow(source->getAttr(CString("name"))) != "ui:win-message" ||
                dynamic_cast<CView*>(o) == nullptr)
                return;
            out.emplace_back(narrow(o->getAttr(CString("title"))), narrow(o->getAttr(CString("title-message"))));
        });
        return out;
    }

    bool logHas(const std::string& line) const {
        for (int32_t i = 0; i < log.count(); ++i)
            if (narrow(log.line(i)) == line)
                return true;
        return false;
    }

    /// Opens a window template as the document's buttons do.
    void openWindow(const char* tmpl) {
        CObject* opener = main->resolvePath(".button-row");
        ASSERT_NE(opener, nullptr);
        CAttrList args;
        args.setText(CString("popup-tag"), CString(tmpl));
        ASSERT_EQ(takeLines(opener->runEvent(CString("popup-toggle"), &args)), Lines{});
        idle(200);
    }

    std::string logText() const {
        std::string all;
        for (int32_t i = 0; i < log.count(); ++i)
            all += narrow(log.line(i)) + "\n";
        return all;
    }

    void expectMessage(const std::string& title, const std::string& text) {
        const auto shown = messageWindows();
        ASSERT_EQ(shown.size(), 1u) << "one message window; the log:\n" << logText();
        EXPECT_EQ(shown[0].first, title);
        EXPECT_EQ(shown[0].second, text);
        EXPECT_TRUE(logHas(text)) << "the debug log has the same line";
    }
};

TEST_F(FailureMessageTest, NoWebBrowserOpenerOnPathIsShown) {
    platform::SpawnShellBackend spawning; // xdg-open, looked up on PATH
    platform::setShellBackend(&spawning);
    ASSERT_NO_FATAL_FAILURE(openWindow("ui:win-settings"));
    CURLOpener* opener = firstBelow<CURLOpener>(editor);
    ASSERT_NE(opener, nullptr) << "the document has a web button's opener";
    ASSERT_EQ(takeLines(opener->runEventNoArgs(CString("open-url"))), Lines{});
    idle(200);
    expectMessage("Web page", "No web browser opener found: install xdg-utils (the program xdg-open).");
    EXPECT_TRUE(spawning.pendingPids().empty());
}

TEST_F(FailureMessageTest, NoFileDialogProgramOnPathIsShown) {
    platform::SpawnFileDialogBackend spawning; // zenity or kdialog, looked up on PATH
    platform::setFileDialogBackend(&spawning);
    auto* requester = dynamic_cast<CView*>(main->resolvePath(".button-row"));
    ASSERT_NE(requester, nullptr);
    CFileDialogRequest request;
    request.mode = 0;
    request.filters.getOrAdd(CString("cpf"))->value = CString("Compressed preset files");
    request.eventName = CString("on-preset-load");
    ASSERT_EQ(takeLines(CFileDialog::createDialog(requester, request)), Lines{});
    idle(400);
    EXPECT_EQ(CFileDialog::pendingCount(), 0);
    expectMessage("File dialog", "No file dialog program found: install zenity or kdialog.");
}

TEST_F(FailureMessageTest, ASettingThatCannotBeSavedIsShown) {
    ASSERT_NO_FATAL_FAILURE(openWindow("ui:win-settings"));
    CSelectorScale* scale = firstBelow<CSelectorScale>(editor);
    ASSERT_NE(scale, nullptr);
    ASSERT_GE(scale->buttonCount(), 2);

    // The setting's file cannot be replaced: the user folder is read-only
    // and, for a test run as root, the item's name is taken by a folder
    // that holds a file (no rename replaces it).
    const CString folder = library.local->userFolder();
    ASSERT_FALSE(folder.isEmpty());
    const std::filesystem::path userFolder(narrow(folder));
    std::filesystem::create_directories(userFolder / "ui-scale" / "inside");
    ::chmod(userFolder.c_str(), 0555);
    log.clear();
    const int32_t other = scale->activeIndex() == 0 ? 1 : 0;
    CError error = scale->setActiveButton(other, true);
    EXPECT_EQ(error, nullptr) << "the failure is shown, not returned";
    idle(200);
    ::chmod(userFolder.c_str(), 0755);
    expectMessage("Settings", "The setting \"ui-scale\" could not be saved: check that the folder " + narrow(folder) +
                                  " exists, is writable and has free space.");
}

} // namespace
} // namespace brm::failure_message_test
