/*
 * Accepts a freeform drawing request, changes nothing and reports no error.
 */
#include "UI/Controls/CControlSurfaceBase.h"

#include "Core/CErrorList.h"

namespace brm {

CErrorList* CControlSurfaceBase::setFreeformDrawing(int32_t, bool) { return nullptr; }

} // namespace brm
