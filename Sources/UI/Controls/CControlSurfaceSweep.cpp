/*
 * Stores the surface pointer handed to init and reports no error; starting, ending and collecting
 * groups leave that pointer unchanged.
 */
#include "UI/Controls/CControlSurfaceSweep.h"

#include "Core/CErrorList.h"

namespace brm {

CErrorList* CControlSurfaceSweep::init(CControlSurfaceBase* owner) {
    surface = owner;
    return nullptr;
}

CErrorList* CControlSurfaceSweep::start(double x, double y) {
    (void)x;
    (void)y;
    return nullptr;
}

CErrorList* CControlSurfaceSweep::end() { return nullptr; }

void CControlSurfaceSweep::collectGroups() {}

} // namespace brm
