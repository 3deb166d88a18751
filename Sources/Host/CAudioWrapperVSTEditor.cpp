#include "Host/CAudioWrapperVSTEditor.h"

#include "Host/EditorPictureRequest.h"
#include "Core/Application/CApplication.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Core/Application/CSystem.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Window/CFileDialog.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowProc.h"
#include "UI/Window/CWindowRenderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace brm {

namespace vst = platform::vst;

namespace {

int16_t rectSize(int32_t value) { return int16_t(std::clamp(value, int32_t(1), CAudioWrapperVSTEditor::kMaxRectSize)); }

/// Logs and frees an error that opening goes on after.
void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

/// Reports an editor that did not open, as one line (the message and the
/// innermost position of its trail) to the debug log and to standard error,
/// and frees the error. Nothing here waits for anyone: the host's UI thread
/// goes on at once.
void reportOpenFailure(CError error) {
    if (error == nullptr)
        return;
    CString line("Editor not opened: ");
    const int32_t count = error->count();
    for (int32_t i = 0; i < count && i < 2; ++i) {
        if (i > 0)
            line.append(CString(" at "));
        if (const CString* text = error->at(i))
            line.append(*text);
    }
    error.drop();
    if (line.isWide())
        line.makeNarrow();
    debugLog(line);
    std::fprintf(stderr, "brm: %s\n", line.chars());
    std::fflush(stderr);
}

} // namespace

CAudioWrapperVSTEditor::CAudioWrapperVSTEditor(vst::AudioEffect* effect, int32_t width, int32_t height,
                                               CObject* pluginRoot)
    : AEffEditor(effect), m_pluginRoot(pluginRoot) {
    setSize(width, height);
}

CAudioWrapperVSTEditor::~CAudioWrapperVSTEditor() { releaseEditorRoot(); }

void CAudioWrapperVSTEditor::setSize(int32_t width, int32_t height) {
    m_rect.top = 0;
    m_rect.left = 0;
    m_rect.right = rectSize(width);
    m_rect.bottom = rectSize(height);
}

bool CAudioWrapperVSTEditor::getRect(vst::ERect** rect) {
    if (rect == nullptr)
        return false;
    *rect = &m_rect;
    return true;
}

void CAudioWrapperVSTEditor::defineRootVariable(const char* name, void* value) {
    // A read-only root keeps its attributes (setAttrPointer does nothing);
    // otherwise the value is stored as a pointer, the class's handler runs
    // and the attribute's bridges are told.
    logAndDrop(m_editorRoot->setAttrPointer(CString(name), value, true));
}

bool CAudioWrapperVSTEditor::open(void* parentWindow) {
    if (m_editorRoot != nullptr)
        return false;
    m_systemWindow = parentWindow;

    CObject* root = nullptr;
    CApplication* application = CApplication::instance();
    if (application == nullptr)
        return false;
    CError error = application->initRootObject(root, CString::empty());
    if (error) {
        reportOpenFailure(std::move(error));
        return false;
    }
    m_editorRoot = root;

    defineRootVariable(kPluginRootVar, &m_pluginRoot);
    defineRootVariable(kParentWindowVar, parentWindow);
    logAndDrop(m_editorRoot->setAttr(CString(kPluginTechAttr), CString(kPluginTechText), true));

    if ((error = m_editorRoot->loadFromResource(CString(kDocument), false))) {
        reportOpenFailure(std::move(error));
        releaseEditorRoot();
        return false;
    }

    CString mainWindowPath(kMainWindowPath);
    if ((error = instantiateMainWindow(mainWindowPath))) {
        reportOpenFailure(std::move(error));
        releaseEditorRoot();
        return false;
    }

    m_mainWindow = dynamic_cast<CWindowRenderer*>(m_editorRoot->resolvePath(mainWindowPath));
    if (m_mainWindow == nullptr) {
        releaseEditorRoot();
        return false;
    }
    return true;
}

CError CAudioWrapperVSTEditor::instantiateMainWindow(CString& path) {
    // Elements of a document never instantiate run-time templates, so a
    // document whose main window is the run-time template "main-window" of
    // "ui" (the shipped one, whose tests make instances of their own) gets
    // its instance here: a second child "main-window" of "ui", after the
    // template object of that name. A document that declares the main
    // window as an element of its own, or has neither, is left as it is.
    CObject* ui = m_editorRoot->resolvePath(CString(kEventBridgeName));
    if (ui == nullptr)
        return nullptr;
    CObject* declared = m_editorRoot->resolvePath(CString(kMainWindowInstancePath));
    if (declared != nullptr && declared->templateBody() == nullptr)
        return nullptr;
    if (!ui->findTemplate(CString(kMainWindowName)))
        return nullptr;
    CObject* made = nullptr;
    CError error = ui->createChild(made, CString(kMainWindowName), CString(kMainWindowName), true);
    if (error == nullptr && made != nullptr) {
        // Its full name carries the index that sets it apart from the
        // template object ("ui.main-window#1").
        path = made->fullName();
        path.append(CString(kWindowObjectSuffix));
    }
    return error;
}

void CAudioWrapperVSTEditor::releaseEditorRoot() {
    CObject* root = m_editorRoot;
    m_editorRoot = nullptr;
    m_mainWindow = nullptr;
    if (root == nullptr)
        return;
    const int32_t instance = root->getInstanceNumber();
    CObject::releaseTree(root);
    // File dialogs the editor asked for end with it: their programs are
    // ended and reaped now, not at an idle call the host no longer makes.
    CFileDialog::endInstanceRequests(instance);
}

void CAudioWrapperVSTEditor::close() {
    releaseEditorRoot();
    m_systemWindow = nullptr;
}

void CAudioWrapperVSTEditor::idle() {
    if (m_mainWindow == nullptr)
        return;
    // The host runs no event loop for the plug-in: its windows' events, the
    // posted messages and the timers are delivered here. A handler may close
    // the editor's tree meanwhile only through close(), which the host calls.
    // The render clock moves with the host's idles, not only with render
    // steps: a window at rest renders none, and the timers that read the
    // clock (meter expiry, fades, input guards) still see time pass.
    advanceUiTime();
    platform::WindowSystem& windows = platform::windowSystem();
    if (!windows.connectionLost())
        windows.pump();
    if (windows.connectionLost()) {
        // The display went away with the editor's windows: the editor closes
        // itself without touching them; the host's close then finds it
        // closed, and a later open tries a new connection.
        releaseEditorRoot();
        return;
    }
    if (m_mainWindow)
        CWindow::handleHostIdle(m_mainWindow);
    // What this idle rendered goes to the screen now, not at the next one.
    windows.paint();
}

bool CAudioWrapperVSTEditor::onWheel(float distance) {
    if (m_mainWindow == nullptr)
        return false;
    return CWindow::handleHostWheel(m_mainWindow, distance < 0.0f) != 0;
}

bool CAudioWrapperVSTEditor::fetchPicture(EditorPictureRequest& request) const {
    if (m_mainWindow == nullptr || m_mainWindow->windowHandle == 0)
        return false;
    auto* offscreen = dynamic_cast<platform::OffscreenWindowSystem*>(&platform::windowSystem());
    if (offscreen == nullptr)
        return false;
    platform::OffscreenWindowSystem::Image image;
    if (!offscreen->image(m_mainWindow->windowHandle, image))
        return false;
    request.width = image.width;
    request.height = image.height;
    request.copied = 0;
    request.pending = (m_mainWindow->sectorMap ? m_mainWindow->sectorMap->dirtyList().count() : 0) +
                      (offscreen->updateRect(m_mainWindow->windowHandle).isEmpty() ? 0 : 1);
    const size_t bytes = size_t(image.width) * size_t(image.height) * 4;
    if (request.pixels && request.capacity >= bytes && image.pixels.size() >= bytes) {
        std::memcpy(request.pixels, image.pixels.data(), bytes);
        request.copied = 1;
    }
    return true;
}

} // namespace brm
