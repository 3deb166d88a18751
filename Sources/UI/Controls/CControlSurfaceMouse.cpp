/*
 * Gives the control surface's pointer gestures, pop-up result, panning and zooming a definition
 * that neither reads its arguments nor changes state. The calls with a result return null, the
 * value for no error, and the two step functions return nothing. No call here depends on another
 * having run first.
 */
#include "UI/Controls/CControlSurface.h"

#include "Core/CAttrList.h"
#include "Core/CErrorList.h"

namespace brm {

// Left and right button gestures, the pop-up result, pan and zoom.

CErrorList* CControlSurface::onMouseMove(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::onMousePress(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::onMousePressR(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::onMouseRelease(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::onMouseReleaseR(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::handlePopupResult(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::beginGroupShift() { return nullptr; }
void CControlSurface::dragPointsStep(bool, bool, bool) {}
void CControlSurface::freehandStrokeStep(double, double, bool) {}
CErrorList* CControlSurface::panZoomedView(double, double) { return nullptr; }
CErrorList* CControlSurface::zoomToRect(const double[2]) { return nullptr; }
CErrorList* CControlSurface::resetZoom() { return nullptr; }

} // namespace brm
