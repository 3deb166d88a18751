// The editor object's answer to the private input request of
// EditorInputRequest.h: a test host's window, input and state on the
// Offscreen window backend.
#include "Host/CAudioWrapperVSTEditor.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Host/EditorInputRequest.h"
#include "Core/Text/CStringPtrArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace brm {

namespace {

// Any number other than 1, 2 or 3 returns false and leaves out unchanged, so driveInput can refuse
// the request before it hands anything to the window system.
bool toButton(int32_t button, platform::MouseButton& out) {
    switch (button) {
    case 1:
        out = platform::MouseButton::Left;
        return true;
    case 2:
        out = platform::MouseButton::Right;
        return true;
    case 3:
        out = platform::MouseButton::Middle;
        return true;
    default:
        return false;
    }
}

} // namespace

// Null means that the editor has no root or main window, that the name has no ending zero, or that
// no window matches. viewRect, windowPicture and attributeText turn that null into a refused
// request, so they need no checks of their own on windowName.
CWindowRenderer* CAudioWrapperVSTEditor::requestedWindow(const EditorInputRequest& request) const {
    if (m_editorRoot == nullptr || m_mainWindow == nullptr)
        return nullptr;
    // The search for the ending zero stops at the field's size. A result of 64 therefore means
    // that there is no zero, and the name is refused before it is used as a C string; the longest
    // usable name has 63 bytes.
    const size_t length = ::strnlen(request.windowName, sizeof request.windowName);
    if (length == sizeof request.windowName)
        return nullptr;
    if (length == 0)
        return m_mainWindow;
    // The editor's open windows are the ones its shared window data lists.
    CWindowSharedData* shared = m_mainWindow->sharedData.getOrNull();
    if (shared == nullptr)
        return nullptr;
    // The pop-up list or menu open now (it keeps no position).
    if (std::string_view(request.windowName) == "*popup")
        return shared->getPopupWindow();
    const CString id(request.windowName);
    const CPtrArray<CString>& names = shared->windowNames();
    for (int32_t i = 0; i < names.count(); ++i) {
        if (names[i] == nullptr)
            continue;
        // The list holds names, not pointers, so each one is resolved anew. A name that leads to
        // no object, or to one that is not a window, gives null and the search goes on. The root
        // view is tested before its attribute is read, and the first window with a matching id
        // wins.
        auto* window = dynamic_cast<CWindowRenderer*>(shared->resolvePath(*names[i]));
        if (window != nullptr && window->rootView != nullptr &&
            window->rootView->getAttr(CString("window-position-id")) == id)
            return window;
    }
    return nullptr;
}

// The answer fields are written only after windowRect has succeeded, so a false result leaves the
// request as it was. windowPicture gives up on false, while viewRect ignores it and still answers
// the view's own rectangle.
bool CAudioWrapperVSTEditor::windowPlace(CWindowRenderer* window, EditorInputRequest& request) {
    platform::Rect bounds;
    if (window == nullptr || window->windowHandle == 0 ||
        !platform::windowSystem().windowRect(window->windowHandle, bounds))
        return false;
    request.viewWindow = platform::windowSystem().nativeWindowId(window->windowHandle);
    request.windowX = bounds.x;
    request.windowY = bounds.y;
    request.windowWidth = bounds.width;
    request.windowHeight = bounds.height;
    return true;
}

// Finds the view through the object tree rather than through the window system, which is why this
// works without the Offscreen backend. Every check that can refuse the request comes before the
// first answer is written.
bool CAudioWrapperVSTEditor::viewRect(EditorInputRequest& request) const {
    CWindowRenderer* window = requestedWindow(request);
    if (window == nullptr)
        return false;
    const size_t length = ::strnlen(request.path, sizeof request.path);
    if (length == 0 || length == sizeof request.path)
        return false;
    const CObject* windowRoot = window->parent();
    if (windowRoot == nullptr)
        return false;
    // The lookup starts at the editor's root, so the request's path is put behind the full name of
    // the window's parent object. With a parent called "a.b" and a path "c.d", the name resolved
    // is "a.b.c.d".
    CString path(windowRoot->fullName());
    path.append(CString("."));
    path.append(CString(request.path));
    auto* view = dynamic_cast<CView*>(m_editorRoot->resolvePath(path));
    if (view == nullptr || view->area() == nullptr)
        return false;
    // Each number is rounded down by itself, towards minus infinity: x = -0.5 becomes -1, and x =
    // 10.6 with width 5.6 becomes 10 and 5. The right edge worked out from the answer can thus lie
    // left of the real one, here 15 against 16.2.
    const CAreaRect& r = view->area()->totalRect();
    request.viewX = int32_t(std::floor(r.x));
    request.viewY = int32_t(std::floor(r.y));
    request.viewWidth = int32_t(std::floor(r.width));
    request.viewHeight = int32_t(std::floor(r.height));
    request.viewVisible = view->area()->isVisibleInTree() ? 1 : 0;
    windowPlace(window, request);
    return true;
}

bool CAudioWrapperVSTEditor::windowPicture(EditorInputRequest& request) const {
    CWindowRenderer* window = requestedWindow(request);
    // The cast gives null on any other backend, which limits this kind to Offscreen. driveInput
    // calls this method before its own cast, so the test has to be made here.
    auto* offscreen = dynamic_cast<platform::OffscreenWindowSystem*>(&platform::windowSystem());
    if (window == nullptr || offscreen == nullptr || !windowPlace(window, request))
        return false;
    platform::OffscreenWindowSystem::Image image;
    if (!offscreen->image(window->windowHandle, image))
        return false;
    // The picture's own size replaces the one windowPlace wrote, so that the size the caller sees
    // is the one the byte count below is made from.
    request.windowWidth = image.width;
    request.windowHeight = image.height;
    request.copied = 0;
    // Both factors are widened before the multiplication, so that the product is not formed in
    // 32-bit int. A picture of 1000 by 800 pixels needs 3,200,000 bytes.
    const size_t bytes = size_t(image.width) * size_t(image.height) * 4;
    // A missing or too small buffer is no failure: copied stays 0 and the size is still answered.
    // A caller can ask once for the size and again with enough room.
    if (request.pixels != nullptr && request.capacity >= bytes && image.pixels.size() >= bytes) {
        std::memcpy(request.pixels, image.pixels.data(), bytes);
        request.copied = 1;
    }
    return true;
}

bool CAudioWrapperVSTEditor::paramValues(EditorInputRequest& request) const {
    if (m_editorRoot == nullptr || m_pluginRoot == nullptr)
        return false;
    const size_t length = ::strnlen(request.path, sizeof request.path);
    if (length == 0 || length == sizeof request.path)
        return false;
    // By the name the editor's bridges use; an unknown name is not made.
    auto* collector = dynamic_cast<CAudioParamCollector*>(m_pluginRoot->resolvePath(CString("plugin.param-collector")));
    const CString name(request.path);
    if (collector == nullptr || !collector->hasParam(name))
        return false;
    CAudioParam* param = collector->acquireParam(name);
    if (param == nullptr)
        return false;
    // Held until the method returns, so the group check, the pointer to the values and the copy
    // below all happen under the parameter's lock.
    platform::CriticalSectionLock guard(param->lock());
    const CAudioParamStorage& storage = param->storage();
    if (storage.holdsItems() || request.x < 0 || request.x >= storage.groupCount())
        return false;
    const double* values = storage.groupValues(request.x);
    // A group holds elementCount elements of elementSize numbers each, and they are copied as one
    // flat run: 3 elements of 2 numbers give 6 values. The product is formed in 64 bits and capped
    // only when it is stored in valueCount.
    const int64_t count = int64_t(storage.elementCount(request.x)) * storage.elementSize();
    request.valueCount = int32_t(std::min<int64_t>(count, INT32_MAX));
    // At most 64 values are copied, while valueCount keeps the full number. For a group of 100,
    // valueCount is 100 and the first 64 are filled in, so a caller must limit its own loop to
    // kMaxValues.
    for (int64_t i = 0; values != nullptr && i < count && i < EditorInputRequest::kMaxValues; ++i)
        request.values[i] = values[i];
    return true;
}

bool CAudioWrapperVSTEditor::attributeText(EditorInputRequest& request) const {
    if (m_editorRoot == nullptr)
        return false;
    const size_t length = ::strnlen(request.path, sizeof request.path);
    const size_t nameLength = ::strnlen(request.attribute, sizeof request.attribute);
    // An empty path is refused as well as an unterminated one, so the base object itself cannot be
    // asked for, only objects below it.
    if (length == 0 || length == sizeof request.path || nameLength == 0 || nameLength == sizeof request.attribute)
        return false;
    // Below the editor's root, or below the root view of the window named.
    const CObject* base = m_editorRoot;
    // An empty name keeps the editor's root as the base here. It must not go through
    // requestedWindow, which would answer the main window and so move the path below that window's
    // parent.
    if (request.windowName[0] != 0) {
        CWindowRenderer* window = requestedWindow(request);
        base = window != nullptr ? window->parent() : nullptr;
        if (base == nullptr)
            return false;
    }
    CString path(base->fullName());
    path.append(CString("."));
    path.append(CString(request.path));
    CObject* object = m_editorRoot->resolvePath(path);
    if (object == nullptr)
        return false;
    const CString& text = object->getAttr(CString(request.attribute));
    const std::string bytes = text.toUtf8();
    // One byte is kept back for the ending zero. A text of 300 bytes is cut to its first 255, and
    // the zero goes to index 255.
    const size_t copied = std::min(bytes.size(), sizeof request.attributeText - 1);
    std::memcpy(request.attributeText, bytes.data(), copied);
    request.attributeText[copied] = 0;
    return true;
}

bool CAudioWrapperVSTEditor::undoState(EditorInputRequest& request) const {
    if (m_editorRoot == nullptr || m_pluginRoot == nullptr)
        return false;
    auto* undo = dynamic_cast<CAudioParamUndo*>(m_pluginRoot->resolvePath(CString("plugin.interface-base")));
    if (undo == nullptr)
        return false;
    CStringPtrArray labels;
    uint32_t position = 0;
    // Five labels mean four undo entries, since the starting state has a label too. An empty list
    // gives 0 rather than -1, and the position is passed on as the history reports it.
    undo->getHistory(labels, position);
    // The first label is the history's start.
    request.undoCount = labels.count() > 0 ? labels.count() - 1 : 0;
    request.undoPosition = int32_t(position);
    return true;
}

// Answers the kinds that have a method of their own first, since four of those five need no
// Offscreen backend. What is left either feeds input to the Offscreen window system or reads its
// state, and is refused when another backend runs.
bool CAudioWrapperVSTEditor::driveInput(EditorInputRequest& request) const {
    if (request.kind == EditorInputKind::ViewRect)
        return viewRect(request);
    if (request.kind == EditorInputKind::ParamValues)
        return paramValues(request);
    if (request.kind == EditorInputKind::UndoState)
        return undoState(request);
    if (request.kind == EditorInputKind::Picture)
        return windowPicture(request);
    if (request.kind == EditorInputKind::Attribute)
        return attributeText(request);
    auto* offscreen = dynamic_cast<platform::OffscreenWindowSystem*>(&platform::windowSystem());
    if (offscreen == nullptr)
        return false;
    platform::MouseButton button{};
    // The count comes from the caller and is limited to the 8 units the text field holds, so a
    // count of 20 gives a view of 8. The view points into the request and copies nothing.
    const std::u16string_view text(request.text, std::min<uint32_t>(request.count, 8));
    switch (request.kind) {
    case EditorInputKind::HostWindow:
        // An empty or negative size is refused before a window is made, and the window field then
        // keeps its value.
        if (request.width <= 0 || request.height <= 0)
            return false;
        request.window =
            offscreen->addForeignWindow(platform::Rect{request.x, request.y, request.width, request.height});
        return true;
    case EditorInputKind::Move:
        offscreen->movePointer(request.x, request.y);
        return true;
    case EditorInputKind::Press:
    case EditorInputKind::Release:
        if (!toButton(request.button, button))
            return false;
        if (request.kind == EditorInputKind::Press)
            offscreen->pressButton(button);
        else
            offscreen->releaseButton(button);
        return true;
    case EditorInputKind::Wheel:
        offscreen->turnWheel(request.distance);
        return true;
    case EditorInputKind::KeyDown:
        offscreen->pressKey(request.virtualKey, text);
        return true;
    case EditorInputKind::KeyUp:
        offscreen->releaseKey(request.virtualKey, text);
        return true;
    case EditorInputKind::State: {
        // Cleared first because a caller may use the same request again. Without this, a closed
        // editor would still show the main window of an earlier answer.
        request.mainWindow = 0;
        request.mainParent = 0;
        request.mainIsChild = 0;
        request.mainX = request.mainY = request.mainWidth = request.mainHeight = 0;
        platform::OffscreenWindowSystem::WindowInfo info;
        // The window pointer and its handle are tested before windowInfo is asked. If one of these
        // steps fails, the main window's fields stay 0 and the figures for the whole window layer
        // below are still answered.
        if (m_mainWindow && m_mainWindow->windowHandle != 0 &&
            offscreen->windowInfo(m_mainWindow->windowHandle, info)) {
            request.mainWindow = m_mainWindow->windowHandle;
            request.mainParent = info.parent;
            request.mainIsChild = info.isChild ? 1 : 0;
            request.mainX = info.bounds.x;
            request.mainY = info.bounds.y;
            request.mainWidth = info.bounds.width;
            request.mainHeight = info.bounds.height;
        }
        request.windowCount = offscreen->windowCount();
        request.capture = offscreen->captureWindow();
        request.keyTarget = offscreen->keyTarget();
        request.cursorCounter = offscreen->cursorCounter();
        request.pendingEvents = offscreen->pendingEvents();
        return true;
    }
    // These kinds have returned before the switch. They are listed in place of a default label, so
    // that a compiler can warn when a new kind is added and has no case.
    case EditorInputKind::ViewRect:
    case EditorInputKind::ParamValues:
    case EditorInputKind::UndoState:
    case EditorInputKind::Picture:
    case EditorInputKind::Attribute:
        break; // answered above
    }
    // Also reached by a number outside the enumeration, which a caller can store in kind and which
    // matches no case.
    return false;
}

} // namespace brm
