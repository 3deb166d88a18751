/*
 * Turns a mouse drag into resize requests for the window. The press hands the root view's current
 * size to the drag state as its start point, a move lets followPointer turn that start point into
 * the wanted size and passes it to the resizer, and a release or cancel ends the drag. The three
 * handlers share only the drag state and the resizer link, which init must have set up before a
 * move can reach the resizer.
 */
#include "UI/Controls/CWinResizeHandle.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Area/CViewArea.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CWinResizeHandle";
constexpr int32_t kLineInit = 40;
constexpr int32_t kLinePressBegin = 60;
constexpr int32_t kLineSetWindowSize = 80;

} // namespace

CWinResizeHandle::CWinResizeHandle() = default;

// The drag state's destructor stops a drag that is still running.
CWinResizeHandle::~CWinResizeHandle() = default;

CObject* CWinResizeHandle::create(CObjectClassRecord* record) { return createObjectOf<CWinResizeHandle>(record); }

bool CWinResizeHandle::provideCreator() {
    return CFactoryTable::provide("ui:win-resize-handle", &CWinResizeHandle::create, &CView::registerEvents);
}

CError CWinResizeHandle::init() {
    if (CError error = CPicture::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_resizer.init(this, CString("window-resizer"));
    m_resizer.setReportMissing(true);
    return nullptr;
}

CError CWinResizeHandle::onMousePress(CAttrList*) {
    double width = 0.0;
    double height = 0.0;
    // Without a root view or area the drag still begins, from a start size of 0 by 0.
    if (CViewBasePlacement* root = rootView(); root != nullptr && root->area() != nullptr) {
        width = root->area()->totalRect().width;
        height = root->area()->totalRect().height;
    }
    if (CError error = beginDrag(width, height))
        return makeError(std::move(error), kReportedPath, kLinePressBegin, fullName(), CString::empty());
    return nullptr;
}

CError CWinResizeHandle::onMouseMove(CAttrList*) {
    if (!isDragging())
        return nullptr;
    double width = 0.0;
    double height = 0.0;
    // A press at 1280 by 720 followed by 30 right and 10 down gives 1310 by 730.
    followPointer(width, height);
    CWindowResizer* resizer = m_resizer.getOrNull();
    if (resizer == nullptr)
        return nullptr;
    if (CError error = resizer->setWindowSize(width, height, false))
        return makeError(std::move(error), kReportedPath, kLineSetWindowSize, fullName(), CString::empty());
    return nullptr;
}

CError CWinResizeHandle::onMouseRelease(CAttrList*) {
    stopDrag();
    return nullptr;
}

CError CWinResizeHandle::onMouseCancel() {
    // The cancel's own commands run as on any view.
    stopDrag();
    return CPicture::onMouseCancel();
}

} // namespace brm
