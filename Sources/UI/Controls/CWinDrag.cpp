/*
 * Moves the editor window by a mouse drag on a frame. Initialisation links the window object and
 * reads once whether the tree may drag; a press records the window's position as the start, moves
 * write the followed position back, and release or cancel stops the tracker and lets the window
 * constrain itself. The handlers share the drag state of the base class and the flag set in init,
 * so init has to run before them.
 */
#include "UI/Controls/CWinDrag.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CWinDrag";
// Positions handed to makeError, one for each step that can fail, so a logged error tells the
// steps of one handler apart.
constexpr int32_t kLineInit = 60;
constexpr int32_t kLinePressCommands = 80;
constexpr int32_t kLinePressBegin = 95;
constexpr int32_t kLineMoveCommands = 105;
constexpr int32_t kLineMoveX = 115;
constexpr int32_t kLineMoveY = 117;
constexpr int32_t kLineReleaseCommands = 125;
constexpr int32_t kLineCancelCommands = 130;
constexpr int32_t kLineConstrain = 145;

// A NaN or infinite start coordinate would carry through every later sum into the window's
// position, so 0 replaces it.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

} // namespace

CWinDrag::CWinDrag() = default;

// The drag state's destructor stops a drag that is still running.
CWinDrag::~CWinDrag() = default;

CObject* CWinDrag::create(CObjectClassRecord* record) { return createObjectOf<CWinDrag>(record); }

bool CWinDrag::provideCreator() {
    return CFactoryTable::provide("ui:window-drag", &CWinDrag::create, &CView::registerEvents);
}

CError CWinDrag::init() {
    if (CError error = CFrame::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // The window is named by the root view's "window", read at every use.
    m_window.init(rootCView(), CString("window"));
    m_window.setReportMissing(true);
    // A handle in a tree whose root view is not draggable never moves the
    // window, whatever its own flag says.
    m_isWindowDraggableTree = rootCView() != nullptr && rootCView()->isWindowDraggable();
    return nullptr;
}

CError CWinDrag::onMousePress(CAttrList* args) {
    // The bound commands run before the draggable check, so they work in a fixed window too; if
    // they fail, no drag begins.
    if (CError error = runCommand(CString("mouse-press"), args))
        return makeError(std::move(error), kReportedPath, kLinePressCommands, fullName(), CString::empty());
    if (!m_isWindowDraggableTree)
        return nullptr;
    CObject* window = m_window.getOrNull();
    if (window == nullptr)
        return nullptr;
    // The start is read from "actual-x" and "actual-y", while moves write "x" and "y". With a
    // start of 100 and the pointer 30 further right, x becomes 130.
    const double x = finiteOrZero(window->attributes().getDouble(CString("actual-x")));
    const double y = finiteOrZero(window->attributes().getDouble(CString("actual-y")));
    if (CError error = beginDrag(x, y))
        return makeError(std::move(error), kReportedPath, kLinePressBegin, fullName(), CString::empty());
    return nullptr;
}

CError CWinDrag::onMouseMove(CAttrList* args) {
    if (!m_isDragging || !m_isWindowDraggableTree)
        return nullptr;
    if (CError error = runCommand(CString("mouse-move"), args))
        return makeError(std::move(error), kReportedPath, kLineMoveCommands, fullName(), CString::empty());
    double x = 0.0;
    double y = 0.0;
    followPointer(x, y);
    CObject* window = m_window.get();
    if (window == nullptr)
        return nullptr;
    // The two axes are written separately: an error on x returns with y still at its former value.
    if (CError error = window->setAttrDouble(CString("x"), x, true))
        return makeError(std::move(error), kReportedPath, kLineMoveX, fullName(), CString::empty());
    if (CError error = window->setAttrDouble(CString("y"), y, true))
        return makeError(std::move(error), kReportedPath, kLineMoveY, fullName(), CString::empty());
    return nullptr;
}

CError CWinDrag::onMouseRelease(CAttrList* args) {
    if (CError error = runCommand(CString("mouse-release"), args))
        return makeError(std::move(error), kReportedPath, kLineReleaseCommands, fullName(), CString::empty());
    return endDrag();
}

CError CWinDrag::onMouseCancel() {
    if (CError error = runCommand(CString("mouse-cancel"), nullptr))
        return makeError(std::move(error), kReportedPath, kLineCancelCommands, fullName(), CString::empty());
    // Without a running drag only the tracker is reset, and "constrain-window" is not run.
    if (!m_isDragging) {
        m_drag.resetDrag();
        return nullptr;
    }
    return endDrag();
}

CError CWinDrag::endDrag() {
    // The tracker stops with the press, whatever else happens.
    m_drag.resetDrag();
    if (!m_isWindowDraggableTree)
        return nullptr;
    // Cleared before the window lookup, so onMouseMove ignores later moves even when the window is
    // gone or its event fails.
    m_isDragging = false;
    CObject* window = m_window.getOrNull();
    if (window == nullptr)
        return nullptr;
    if (CError error = window->runEventNoArgs(CString("constrain-window")))
        return makeError(std::move(error), kReportedPath, kLineConstrain, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
