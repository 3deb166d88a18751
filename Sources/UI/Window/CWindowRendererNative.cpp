// The window object's native window and its place on the screen:
// createWindow, calcWindowPosition, clampToMonitor, updateActualPosition and
// findParentWindow.
//
// Every double that becomes a native coordinate is rounded to the nearest
// whole pixel, halves away from zero; the window layer also clamps sizes and
// positions and refuses non-finite values (Platform/NativeWindow.h).
#include "UI/Window/CWindowRenderer.h"

#include "UI/Window/CWindowRendererSites.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Application/CSystem.h"
#include "UI/View/CHIDInfo.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowClass.h"
#include "UI/Window/CWindowSharedData.h"

#include <cmath>
#include <string>

namespace brm {

namespace {

using namespace window_renderer_sites;

// Each element is cast to one 16-bit unit without any encoding conversion, so the result has
// exactly as many units as the text.
std::u16string toU16(const CString& text) {
    std::u16string out;
    out.reserve(size_t(text.length()));
    for (int32_t i = 0; i < text.length(); ++i)
        out.push_back(char16_t(text.at(i)));
    return out;
}

// The host's window given to the editor: the instance root's pointer-sized
// variable "ParentWindow" (0 when it is not set).
platform::WindowHandle parentWindowVariable(const CObject* object) {
    // An object without a root is taken as its own root, so the lookup also works before the
    // object is attached to a tree.
    const CObject* root = object->root() ? object->root() : object;
    CAttrValue* variable = const_cast<CObject*>(root)->attributes().findValue(CString("ParentWindow"));
    if (variable == nullptr)
        return 0;
    void* pointer = nullptr;
    // The pointer form is tried first. The integer form is a fallback that accepts positive
    // numbers only, so 0, a negative number or an unreadable value all end as 0, which
    // createWindow reads as no host window.
    if (variable->toPointer(pointer))
        return platform::WindowHandle(reinterpret_cast<uintptr_t>(pointer));
    int32_t number = 0;
    return variable->toInt(number) && number > 0 ? platform::WindowHandle(number) : 0;
}

// Where calcWindowPosition puts a window relative to its opener. Invalid stands for text outside
// the table in alignmentOf and makes the calculation fail.
enum class Alignment { Bottom, BottomCenter, BottomLocalCenter, Center, CenterOverlay, Left, Right, Cursor, Invalid };

Alignment alignmentOf(const CString& text) {
    struct Name {
        const char* text;
        Alignment alignment;
    };
    static const Name names[] = {{"bottom", Alignment::Bottom},
                                 {"bottom-center", Alignment::BottomCenter},
                                 {"bottom-local-center", Alignment::BottomLocalCenter},
                                 {"center", Alignment::Center},
                                 {"center-overlay", Alignment::CenterOverlay},
                                 {"left", Alignment::Left},
                                 {"right", Alignment::Right},
                                 {"cursor", Alignment::Cursor}};
    // Text that matches no row, empty text included, becomes Invalid, so a root view must name an
    // alignment. A new alignment needs a row here and a branch in calcWindowPosition.
    for (const Name& n : names)
        if (equalsAscii(text, n.text))
            return n.alignment;
    return Alignment::Invalid;
}

} // namespace

// Reports 0 by 0 when there is no root view or no area. calcWindowPosition relies on this: its
// size test then also proves that both pointers are set.
void CWindowRenderer::rootLayoutSize(double& width, double& height) const {
    width = height = 0.0;
    if (rootView == nullptr || rootView->area() == nullptr)
        return;
    width = rootView->area()->totalRect().width;
    height = rootView->area()->totalRect().height;
}

// Creates the native window at the stored x and y, reads back where it really landed, then sets
// the title and shows it. Parentage is settled first, because the child flag decides the style,
// the position and the activation.
CError CWindowRenderer::createWindow(double width, double height) {
    const CString title(getAttr(CString("title")));
    const bool isTaskbar = getBoolAttr(CString("is-taskbar"));
    isChildWindow = 0;

    platform::WindowParams params;
    params.className = toUtf8String(windowClass().uiClassName());
    if (isMainWindow) {
        // A main window with a host handle becomes a child of the host, and ownerHandle keeps that
        // handle. Without one, ownerHandle stays 0 here and is filled with the window's own handle
        // further down.
        ownerHandle = parentWindowVariable(this);
        if (ownerHandle != 0) {
            isChildWindow = 1;
            params.parent = ownerHandle;
        }
    } else {
        // Cleared so that a handle left from an earlier creation cannot survive: the later test
        // for 0 then stores the new window's handle.
        ownerHandle = 0;
        CWindowRenderer* parentWindow = findParentWindow();
        if (parentWindow == nullptr)
            return windowError(kLineCreateWindowNoParent,
                               "@brmstr_CWindow_createWindow_NoParentWindow Unable to locate parent window.");
        // This is the parent's ownerHandle, not its windowHandle. For a main window embedded in a
        // host it is the host's window; for a top-level window it is the window itself.
        params.parent = parentWindow->ownerHandle;
    }
    params.isChild = isChildWindow != 0;
    // A child window always carries the tool-window style; a top-level one
    // unless it asks for a taskbar entry.
    params.isToolWindow = isChildWindow || !isTaskbar;
    params.isPopup = isPopupWindow != 0;
    // The stored x and y are not used for a child window, which starts at the origin of its
    // parent.
    params.x = isChildWindow ? 0.0 : x;
    params.y = isChildWindow ? 0.0 : y;
    params.width = width;
    params.height = height;

    platform::WindowSystem& system = platform::windowSystem();
    platform::WindowHandle made = 0;
    // A non-finite size or position is refused by the layer before any
    // native call (error 87).
    const int code = system.createWindow(params, made);
    // A zero handle counts as failure even when the code is 0. The message then carries
    // kErrorInvalidParameter, so it does not report error 0.
    windowHandle = code == 0 ? made : 0;
    if (windowHandle == 0)
        return makeError(nullptr, kReportedPath, kLineCreateWindowError, fullName(),
                         CString("@brmstr_CWindow_createWindow_CreateError Unable to create window (error %1)."),
                         decimalText(code == 0 ? platform::kErrorInvalidParameter : code));

    if (CError error = updateActualPosition())
        return trail(std::move(error), kLineCreateWindowPosition);
    // Reached with 0 for any window not embedded in a host. From here on clampToMonitor can
    // measure the window through ownerHandle.
    if (ownerHandle == 0)
        ownerHandle = windowHandle;
    system.setTitle(windowHandle, toU16(title));
    // The object is attached before the window is shown, so the link is already in place when show
    // runs.
    system.setUserData(windowHandle, this);
    // A main window embedded in a host is shown without activation, unless it is flagged as a
    // pop-up.
    const bool activate = (isMainWindow && !isChildWindow) || isPopupWindow;
    system.show(windowHandle, activate);
    return nullptr;
}

// Climbs from this window's parent view to the root of its tree, from there to the view that holds
// that root (the opener), then to the opener's own root, whose "window" attribute names the window
// object. A missing link or an object of another type gives null, which createWindow reports as an
// error.
CWindowRenderer* CWindowRenderer::findParentWindow() {
    auto* root = dynamic_cast<CView*>(parent());
    if (root == nullptr)
        return nullptr;
    auto* treeRoot = dynamic_cast<CView*>(root->rootView());
    if (treeRoot == nullptr)
        return nullptr;
    auto* opener = dynamic_cast<CView*>(treeRoot->parent());
    if (opener == nullptr)
        return nullptr;
    auto* openerRoot = dynamic_cast<CView*>(opener->rootView());
    if (openerRoot == nullptr)
        return nullptr;
    const CString name(openerRoot->getAttr(CString("window")));
    if (name.isEmpty())
        return nullptr;
    return dynamic_cast<CWindowRenderer*>(resolvePath(name));
}

// Works out x and y from the root view's alignment, its opener and the initial position. Later
// steps override earlier ones: the opener alignment, then the pop-up limit, then the centring of a
// top-level main window.
CError CWindowRenderer::calcWindowPosition() {
    double width = 0.0;
    double height = 0.0;
    rootLayoutSize(width, height);
    // Written as negated comparisons so that a NaN size also leaves here. The position is then
    // untouched and no error is raised.
    if (!(width >= 1.0) || !(height >= 1.0))
        return nullptr;
    CView* root = rootView;
    const CString alignmentText(root->getAttr(CString("window-alignment")));
    const Alignment alignment = alignmentOf(alignmentText);
    if (alignment == Alignment::Invalid)
        return makeError(nullptr, kReportedPath, kLineCalcPositionAlignment, fullName(),
                         CString("@brmstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'"),
                         alignmentText);

    const auto setX = [this](double value) { return storePositionX(value); };
    const auto setY = [this](double value) { return storePositionY(value); };
    // Leaves before the initial position, the pop-up limit and the desktop centring, so none of
    // them affects a window placed at the cursor.
    if (alignment == Alignment::Cursor)
        return placeAtCursor();

    // The starting point for the remaining alignments. An axis that no branch moves keeps it, such
    // as y for bottom-center.
    x = initialX;
    y = initialY;
    const double x0 = initialX;
    const double y0 = initialY;
    const CAreaRect rootClip = root->area()->clipRect();
    // Bottom keeps the initial position as it is. The other alignments do the same when the opener
    // is not named, is not found as a view or has no area.
    if (alignment != Alignment::Bottom) {
        const CString openerPath(root->getAttr(CString("opener")));
        auto* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(resolvePath(openerPath));
        if (opener != nullptr && opener->area() != nullptr) {
            const CAreaRect o = opener->area()->clipRect();
            // These stay 0 when the opener's root view has no area, and the formulas below then
            // run with a zero-sized parent.
            double pw = 0.0;
            double ph = 0.0;
            if (auto* openerRoot = dynamic_cast<CView*>(opener->rootView()); openerRoot && openerRoot->area()) {
                pw = openerRoot->area()->clipRect().width;
                ph = openerRoot->area()->clipRect().height;
            }
            // With x0 500, o.x 100, a parent 800 wide and a window 300 wide, x becomes 500 - 100 +
            // 250 = 650.
            if (alignment == Alignment::BottomCenter || alignment == Alignment::Center)
                if (CError error = setX(x0 - o.x + (pw - rootClip.width) / 2.0))
                    return error;
            // Centres on the opener itself instead of its root: x0 500, an opener 80 wide and a
            // window 200 wide give 440.
            if (alignment == Alignment::BottomLocalCenter)
                if (CError error = setX(x0 + (o.width - rootClip.width) / 2.0))
                    return error;
            // With y0 400, o.y 60, an opener 40 high, a parent 600 high and a window 200 high, y
            // becomes 400 - 60 - 40 + 200 = 500.
            if (alignment == Alignment::Center)
                if (CError error = setY(y0 - o.y - o.height + (ph - rootClip.height) / 2.0))
                    return error;
            if (alignment == Alignment::CenterOverlay) {
                x = x0 + (o.width - rootClip.width) / 2.0;
                y = y0 + (o.height - rootClip.height) / 2.0;
                if (CError error = setX(x))
                    return error;
                if (CError error = setY(y))
                    return error;
            }
            // Left subtracts the window's own width and Right adds the parent's. With x0 500, o.x
            // 100, a window 300 wide and a parent 800 wide, they give 100 and 1200.
            if (alignment == Alignment::Left)
                if (CError error = setX(x0 - rootClip.width - o.x))
                    return error;
            if (alignment == Alignment::Right)
                if (CError error = setX(x0 - o.x + pw))
                    return error;
            if (alignment == Alignment::Left || alignment == Alignment::Right)
                if (CError error = setY(y0 - o.y - o.height))
                    return error;
        }
    }

    // A negative constrainY means no limit. Otherwise y is replaced, not merely capped, so that
    // the bottom edge lands on the limit: 700 with a height of 250 gives 450.
    if (isPopupWindow && constrainY >= 0.0 &&
        (alignment == Alignment::Bottom || alignment == Alignment::BottomLocalCenter))
        if (CError error = setY(constrainY - height))
            return error;

    if (isMainWindow && !isChildWindow)
        return centreOnDesktop(width, height);
    return nullptr;
}

// The field is set before the attribute, so it keeps the new value even when storing the attribute
// fails.
CError CWindowRenderer::storePositionX(double value) {
    x = value;
    if (CError error = setAttrDouble(CString("x"), x, false))
        return trail(std::move(error), kLineCalcPositionSet);
    return nullptr;
}

CError CWindowRenderer::storePositionY(double value) {
    y = value;
    if (CError error = setAttrDouble(CString("y"), y, false))
        return trail(std::move(error), kLineCalcPositionSet);
    return nullptr;
}

// Offsets the window 5 right and 3 down from the last pointer position, so a pointer at 200, 100
// gives 205, 103. Without shared data the pointer counts as 0, 0.
CError CWindowRenderer::placeAtCursor() {
    double px = 0.0;
    double py = 0.0;
    if (CWindowSharedData* shared = sharedData.get()) {
        px = shared->hidInfo().x;
        py = shared->hidInfo().y;
    }
    x = px + 5.0;
    y = py + 3.0;
    if (CError error = storePositionX(x))
        return error;
    return storePositionY(y);
}

CError CWindowRenderer::centreOnDesktop(double width, double height) {
    const platform::Rect desktop = platform::windowSystem().desktopRect();
    // Widened to 64 bits before adding, so the desktop's far edge cannot overflow.
    const int64_t right = int64_t(desktop.x) + desktop.width;
    const int64_t bottom = int64_t(desktop.y) + desktop.height;
    int32_t w = 0;
    int32_t h = 0;
    // The layer's size rule keeps the rounded size a 32-bit number.
    platform::toNativeSize(width, w);
    platform::toNativeSize(height, h);
    // Whole-number division drops the half pixel: on a 1920 by 1080 desktop at 0, 0 a window of
    // 801 by 600 gets x 559 and y 240. A window larger than such a desktop gets a negative
    // position.
    x = double((right - w) / 2);
    y = double((bottom - h) / 2);
    if (CError error = storePositionX(x))
        return error;
    if (CError error = storePositionY(y))
        return error;
    return nullptr;
}

// Moves a top-level window back into its monitor's work area by changing the "x" and "y"
// attributes. When a rectangle cannot be read it does nothing and reports no error.
CError CWindowRenderer::clampToMonitor() {
    if (isChildWindow)
        return nullptr;
    platform::WindowSystem& system = platform::windowSystem();
    platform::Rect rect;
    platform::Rect area;
    if (ownerHandle == 0 || !system.windowRect(ownerHandle, rect) || !system.workArea(rect, area))
        return nullptr;
    const double left = rect.x;
    const double top = rect.y;
    const double areaRight = double(area.x) + area.width;
    const double areaBottom = double(area.y) + area.height;
    // The lower bound is applied last, so a window wider than the area keeps its left edge
    // visible. In an area from 0 to 1920, a window 400 wide at 1700 moves to 1520, and one 2000
    // wide goes to 0.
    const double newX = std::max(double(area.x), std::min(left, areaRight - rect.width));
    const double newY = std::max(double(area.y), std::min(top, areaBottom - rect.height));
    // An axis that already fits is not written.
    if (std::fabs(left - newX) > 0x1p-52)
        if (CError error = setAttrDouble(CString("x"), newX, true))
            return trail(std::move(error), kLineClampSet);
    if (std::fabs(top - newY) > 0x1p-52)
        if (CError error = setAttrDouble(CString("y"), newY, true))
            return trail(std::move(error), kLineClampSet);
    return nullptr;
}

// Copies the real window rectangle into both the actual and the requested position, so x and y
// follow whatever placement the system chose. Without a window it succeeds and changes nothing.
CError CWindowRenderer::updateActualPosition() {
    if (windowHandle == 0)
        return nullptr;
    platform::Rect rect;
    // A rectangle that cannot be read is never used: the last position stays.
    if (!platform::windowSystem().windowRect(windowHandle, rect))
        return windowError(kLineActualPositionRead,
                           "@brmstr_CWindow_updateActualPosition_NoRect Unable to read the window position.");
    x = actualX = double(rect.x);
    y = actualY = double(rect.y);
    // Names and values are paired by index, so both arrays must keep the same order. The first
    // failure ends the loop with the later attributes unwritten.
    const char* names[] = {"actual-x", "actual-y", "x", "y"};
    const double values[] = {actualX, actualY, x, y};
    for (int i = 0; i < 4; ++i)
        if (CError error = setAttrDouble(CString(names[i]), values[i], false))
            return trail(std::move(error), kLineActualPositionSet);
    return nullptr;
}

} // namespace brm
