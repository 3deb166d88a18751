/*
 * Keeps an owner's single child timer in step with a requested frame rate. The caller's pointer is
 * the only state: null leads to creation, non-null to a retune, and a rate below 1 clears it.
 */
#include "UI/Area/UpdateTimer.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CObject.h"
#include "Core/Application/CTimer.h"

namespace brm {

CError setUpdateTimerRate(CObject& owner, CTimer*& timer, int32_t fps, bool listenTicks, UpdateTimerStep& failed) {
    if (fps < 1) {
        if (timer) {
            owner.unlistenObject(timer->fullName(), CString("tick"));
            timer->requestRelease();
            timer = nullptr;
        }
        return nullptr;
    }
    if (timer) {
        // Written before the outcome is known, so `failed` means something only when an error is
        // returned. `listenTicks` plays no part on this path.
        failed = UpdateTimerStep::Retune;
        return timer->setAttrInt(CString("fps"), fps, true);
    }
    CAttrList timerAttributes;
    timerAttributes.setInt(CString("fps"), fps);
    CTimer* made = nullptr;
    if (CError error = owner.createChild(made, owner.getAttr(CString("timer-tag")), CString("update-timer"), false,
                                         nullptr, &timerAttributes)) {
        if (made)
            CObject::releaseTree(made);
        failed = UpdateTimerStep::Create;
        return error;
    }
    // Assigned only after success, so an error leaves the caller's pointer null.
    timer = made;
    if (listenTicks)
        owner.listenObject(made->fullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

} // namespace brm
