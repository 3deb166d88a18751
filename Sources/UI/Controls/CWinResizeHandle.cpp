#include "UI/Controls/CWinResizeHandle.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Area/CViewArea.h"

namespace brm {

CWinResizeHandle::CWinResizeHandle() = default;

// The drag state's destructor stops a drag that is still running.
CWinResizeHandle::~CWinResizeHandle() = default;

CObject* CWinResizeHandle::create(CObjectClassRecord* record) { return createObjectOf<CWinResizeHandle>(record); }

bool CWinResizeHandle::provideCreator() {
    return CFactoryTable::provide("ui:win-resize-handle", &CWinResizeHandle::create, &CView::registerEvents);
}

CErrorList* CWinResizeHandle::init() {
    if (CErrorList* error = CPicture::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
    m_resizer.init(this, CString("window-resizer"));
    m_resizer.setReportMissing(true);
    return nullptr;
}

void CWinResizeHandle::detach() {
    stop();
    CPicture::detach();
}

void CWinResizeHandle::stop() {
    m_isResizing = false;
    m_drag.resetDrag();
}

CErrorList* CWinResizeHandle::onMousePress(CAttrList*) {
    m_isResizing = true;
    m_startWidth = 0.0;
    m_startHeight = 0.0;
    if (CViewBasePlacement* root = rootView(); root != nullptr && root->area() != nullptr) {
        m_startWidth = root->area()->totalRect().width;
        m_startHeight = root->area()->totalRect().height;
    }
    if (CErrorList* error = m_drag.beginDrag(this, nullptr, false, false, false))
        return makeError(error, kSource, kLinePressBegin, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CWinResizeHandle::onMouseMove(CAttrList*) {
    if (!m_isResizing)
        return nullptr;
    m_drag.updateDrag(false);
    CWindowResizer* resizer = m_resizer.getOrNull();
    if (resizer == nullptr)
        return nullptr;
    if (CErrorList* error =
            resizer->setWindowSize(m_startWidth + m_drag.offsetX, m_startHeight + m_drag.offsetY, false))
        return makeError(error, kSource, kLineSetWindowSize, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CWinResizeHandle::onMouseRelease(CAttrList*) {
    stop();
    return nullptr;
}

CErrorList* CWinResizeHandle::onMouseCancel() {
    // The cancel's own commands run as on any view.
    stop();
    return CPicture::onMouseCancel();
}

} // namespace brm
