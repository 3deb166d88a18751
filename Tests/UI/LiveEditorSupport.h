#pragma once
// The shipped editor document joined to a running plug-in core, as the VST
// editor joins it: the core's parameters are live, so the editor's bridges
// connect, and the host side only records what it is sent.
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/OffscreenWindowSystem.h"

#include "ProductLibraryFixture.h"
#include "ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brm::test {

/// A plug-in core whose host side records the automation it is sent.
class RecordingCore : public CAudioWrapper {
public:
    ~RecordingCore() override { teardown(); }
    void automateParam(uint32_t index, double value) override { automated.emplace_back(index, value); }
    void updateHostDisplay() override {}
    void beginEdit(uint32_t) override {}
    void endEdit(uint32_t) override {}
    std::vector<std::pair<uint32_t, double>> automated;
};

/// Starts `core` and loads "UserInterface.xml" onto a new instance root
/// `editor` whose "PluginRootPtrVar" leads to the core's instance root
/// `pluginRoot` (a variable that must outlive the editor).
inline void joinEditorToCore(CAudioWrapper& core, CObject*& pluginRoot, CObject*& editor) {
    CError e = core.init();
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    core.finishInit();
    pluginRoot = core.instanceRoot();
    ASSERT_NE(pluginRoot, nullptr);
    ASSERT_EQ(CApplication::instance()->initRootObject(editor, CString::empty()), nullptr);
    e = editor->setAttrPointer(CString("PluginRootPtrVar"), &pluginRoot, true);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    e = editor->loadFromResource(CString("UserInterface.xml"), false);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
}

/// Makes the main window "ui.main" from its template at `width` × `height`
/// (`checkExists`: the template must exist).
inline void makeMainWindow(CObject* editor, int32_t width, int32_t height, bool checkExists, CObject*& made) {
    CAttrList size;
    size.setText(CString("width"), CString(std::to_string(width).c_str()));
    size.setText(CString("height"), CString(std::to_string(height).c_str()));
    made = nullptr;
    CError e = editor->resolvePath(CString("ui"))
                   ->createChild(made, CString("main-window"), CString("main"), checkExists, nullptr, &size);
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
}

/// A fixture: the started library on the Offscreen backend (one 1920 × 1080
/// monitor), a running plug-in core with its default routing, the editor
/// document joined to it and its main window made at 800 × 600.
class LiveMainWindowTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    ProductLibrary library;
    std::unique_ptr<RecordingCore> core;
    CObject* pluginRoot = nullptr;
    CObject* editor = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        windows.setDesktop(platform::Rect{0, 0, 1920, 1080});
        windows.clearMonitors();
        windows.addMonitor(platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 0, 1920, 1040});
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-live-editor-XXXXXX"));
        core = std::make_unique<RecordingCore>();
        ASSERT_NO_FATAL_FAILURE(joinEditorToCore(*core, pluginRoot, editor));
        CObject* made = nullptr;
        ASSERT_NO_FATAL_FAILURE(makeMainWindow(editor, 800, 600, true, made));
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        platform::Dispatcher::current().pump();
        core.reset();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    template <class T>
    T* object(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
};

} // namespace brm::test
