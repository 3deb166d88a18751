/*
 * Appends heap-allocated auto-type rules to the surface's list and returns a reference for the
 * caller to fill in; the filter-type and graph-point calls change nothing.
 */
#include "UI/Controls/CControlSurfaceBase.h"

#include "Core/CErrorList.h"

namespace brm {

CErrorList* CControlSurfaceBase::openFilterTypePopup(double, double) { return nullptr; }

void CControlSurfaceBase::changeFilterType(PointRef, bool, bool) {}

CErrorList* CControlSurfaceBase::updateCurrentGraphPoint(bool) { return nullptr; }

CControlSurfaceStructs::AutoTypeRule& CControlSurfaceBase::appendAutoTypeRule() {
    auto* rule = new AutoTypeRule();
    m_addBandAutoTypes.add(rule);
    return *rule;
}

} // namespace brm
