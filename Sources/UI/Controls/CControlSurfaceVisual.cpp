/*
 * Passes area updates and layout on to CView, adding this layer's source position and the full
 * name to an area error; markers, hairlines, ruler ranges and drawing have empty bodies here.
 */
#include "UI/Controls/CControlSurface.h"

#include "Core/CErrorList.h"

namespace brm {

CErrorList* CControlSurface::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CErrorList* error = CView::handleViewAreaUpdate(total, clip))
        return makeError(error, kVisualSource, kLineViewAreaUpdate, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CControlSurface::rebuildMarkers() { return nullptr; }

bool CControlSurface::updateLayout() { return CView::updateLayout(); }

void CControlSurface::draw() {}

CErrorList* CControlSurface::updateHairlines() { return nullptr; }

void CControlSurface::updateRulerRanges() {}

} // namespace brm
