/*
 * Answers the surface's readout, current-point, spectrum and unhold-timer calls without touching
 * state: readouts count as idle, and the other calls return null for no error.
 */
#include "UI/Controls/CControlSurface.h"

#include "Core/CErrorList.h"

namespace brm {

CErrorList* CControlSurfaceBase::updateCursorReadouts() { return nullptr; }

bool CControlSurfaceBase::areReadoutsIdle() { return true; }

CErrorList* CControlSurfaceBase::setCurrentPoint(PointRef) { return nullptr; }

CErrorList* CControlSurfaceBase::updateSpectrumDelta() { return nullptr; }

CErrorList* CControlSurfaceBase::restartUnholdTimer() { return nullptr; }

CErrorList* CControlSurface::onUnholdTimer() { return nullptr; }

} // namespace brm
