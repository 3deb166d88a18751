#pragma once
// The editor object of the VST adapter: the host asks it for the editor's
// size, opens it inside a window of its own, gives it idle time, turns the
// wheel and closes it again.
//
// open builds the whole editor as a second object tree of the instance under
// an instance root of its own, from the embedded "UserInterface.xml", and
// makes the main window "ui.main-window" from the document's run-time
// template "main-window" when the document declares it that way. Two
// root variables (raw pointers) tie that tree to the rest of the system:
// "PluginRootPtrVar" holds the address of this object's plug-in root member
// (the client connector of the message link dereferences it to reach the
// plug-in's tree), "ParentWindow" the host's window (the main window is made
// as its child; 0 makes it a top-level window). close releases the tree and
// leaves the audio side untouched.
//
// On Linux the host runs no event loop for the plug-in: idle first pumps the
// window layer (native events, the UI thread's posted messages and timers),
// then runs the render step of the main window and paints what it rendered
// before it returns. When the window layer has lost its display connection,
// idle closes the editor instead (its windows are gone with the display).
//
// Sizes stored in the 16-bit rectangle are clamped to 1…32767, the range it
// holds; getRect with a null out pointer answers false.
//
// Threads: the host's UI thread only.
#include "Platform/VST/AudioEffect.h"
#include "Platform/VST/VstRecords.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CString;
class CObject;
class CWindowRenderer;
struct EditorInputRequest;
struct EditorPictureRequest;

class CAudioWrapperVSTEditor : public platform::vst::AEffEditor {
public:
    static constexpr const char* kPluginRootVar = "PluginRootPtrVar";
    static constexpr const char* kParentWindowVar = "ParentWindow";
    static constexpr const char* kPluginTechAttr = "plugin-tech";
    static constexpr const char* kPluginTechText = "VST PlugIn Technology by Steinberg";
    static constexpr const char* kDocument = "UserInterface.xml";
    static constexpr const char* kMainWindowPath = "ui.main-window.window-renderer";
    /// The window object's name below the main window's root view.
    static constexpr const char* kWindowObjectSuffix = ".window-renderer";
    /// The document's event bridge and the main window's template and name
    /// below it.
    static constexpr const char* kEventBridgeName = "ui";
    static constexpr const char* kMainWindowName = "main-window";
    static constexpr const char* kMainWindowInstancePath = "ui.main-window";
    /// The largest size the host's 16-bit rectangle holds.
    static constexpr int32_t kMaxRectSize = 32767;

    /// A closed editor of width × height pixels (clamped) over the plug-in's
    /// instance root.
    CAudioWrapperVSTEditor(platform::vst::AudioEffect* effect, int32_t width, int32_t height, CObject* pluginRoot);
    /// Releases an open editor's tree.
    ~CAudioWrapperVSTEditor() override;

    /// Stores the address of the rectangle member; false for a null pointer.
    bool getRect(platform::vst::ERect** rect) override;
    /// Builds the editor in `parentWindow`; false when it is already open or
    /// the tree could not be built (the tree is then released and the error
    /// reported as one line to the debug log and standard error; nothing
    /// waits for a person on the host's thread).
    bool open(void* parentWindow) override;
    /// Releases the editor tree (nothing when closed).
    void close() override;
    /// Pumps the window layer, then one render step of the main window,
    /// painted at once; closes the editor when the display was lost.
    void idle() override;
    /// One wheel step at the pointer: downwards for a negative distance,
    /// upwards otherwise; false when closed.
    bool onWheel(float distance) override;

    /// A new size from the core (clamped to 1…32767).
    void setSize(int32_t width, int32_t height);
    /// The picture request of EditorPictureRequest.h; false when not
    /// answered.
    bool fetchPicture(EditorPictureRequest& request) const;
    /// The input request of EditorInputRequest.h (CAudioWrapperVSTEditorInput.cpp);
    /// false when not answered.
    bool driveInput(EditorInputRequest& request) const;

    bool hasEditorRoot() const { return m_editorRoot != nullptr; }
    CObject* editorRoot() const { return m_editorRoot; }
    CWindowRenderer* mainWindow() const { return m_mainWindow; }

private:
    /// Defines a pointer-valued root variable; errors are logged.
    void defineRootVariable(const char* name, void* value);
    void releaseEditorRoot();
    /// Makes the main window from the document's run-time template
    /// "main-window" of "ui" when the document declares no main window of
    /// its own, and sets `path` to the new window object's path; null when
    /// made or nothing to do (`path` unchanged).
    CError instantiateMainWindow(CString& path);
    /// The ViewRect kind of the input request.
    bool viewRect(EditorInputRequest& request) const;
    /// The window a ViewRect or Picture request names (null: none open).
    CWindowRenderer* requestedWindow(const EditorInputRequest& request) const;
    /// Fills the request's window id and screen place; false when unknown.
    static bool windowPlace(CWindowRenderer* window, EditorInputRequest& request);
    bool windowPicture(EditorInputRequest& request) const;
    /// The Attribute kind of the input request.
    bool attributeText(EditorInputRequest& request) const;
    /// The ParamValues and UndoState kinds of the input request.
    bool paramValues(EditorInputRequest& request) const;
    bool undoState(EditorInputRequest& request) const;

    platform::vst::ERect m_rect{};
    CObject* m_pluginRoot;
    CObject* m_editorRoot = nullptr;
    CWindowRenderer* m_mainWindow = nullptr;
};

} // namespace brm
