#pragma once
// CUIParamUpdateHandler: the further base class of every object that owns UI
// parameters (CUIParam children). A UI parameter tells its parent, through
// this interface, that it has set itself up, that it became active or
// inactive, and which runs of its elements changed.
//
// Two modes, fixed by how the deriving class uses the handler:
//   - Direct mode (the class never calls registerUIParam): every notice goes
//     straight to one of the virtual operations onRegisterUIParam,
//     onActivateUIParam, onDeactivateUIParam and onHandleUIParam.
//   - Registration mode (the class calls registerUIParam in its init, before
//     its child UI parameters initialise): each UI parameter whose full name
//     matches a registered path is bound to that entry (the lowest id wins);
//     the handler keeps one activity decision over the entries, disables its
//     carrier while that decision says so (applyParamDisabled), and passes
//     changes of bound parameters on as onHandleRegisteredUIParam notices,
//     tagged with the entry's id, only while it is active.
//
// The handler is not a CObject: the class that uses it derives from a
// CObject class first. The carrier is found by a cross-cast of this object;
// when the carrier is a view, the decision sets its disabled state.
//
// A released UI parameter clears the entries bound to it (forgetUIParam), so
// parameter and handler may be closed in either order.
//
// Errors: failures passed back get a position line of
// "Sources/UI/CUIParamUpdateHandler" (no context).
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Objects/CCheckedObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CObject;
class CUIParam;

/// One entry of registration mode.
struct CUIParamRegistration {
    /// The entry takes part in the activity decision and in disabling the
    /// carrier.
    bool affectsActivity = false;
    /// The object path as the class gave it, relative to the carrier.
    CString name;
    /// The bound UI parameter (not owned); null until one whose full name
    /// matches sets itself up.
    CUIParam* uiParam = nullptr;
};

/// What registration mode passes on; lives for the duration of the call.
struct CUIParamUpdateNotice {
    int32_t elementOffset = 0;
    int32_t elementCount = 0;
    CUIParam* uiParam = nullptr;
    int32_t id = -1;
};

class CUIParamUpdateHandler : public CCheckedObject {
public:
    using Registrations = COrderedMap<int32_t, CUIParamRegistration>;

    CUIParamUpdateHandler() = default;
    /// Frees the entries and their names; the bound parameters are
    /// not touched.
    virtual ~CUIParamUpdateHandler();
    CUIParamUpdateHandler(const CUIParamUpdateHandler&) = delete;
    CUIParamUpdateHandler& operator=(const CUIParamUpdateHandler&) = delete;

    // --- Virtual operations (slots 1 to 6) --------------------------------------

    /// A UI parameter has set itself up (direct mode). Default: nothing.
    virtual void onRegisterUIParam(CUIParam* param);
    /// The parameter became active (direct mode). Default: nothing.
    virtual void onActivateUIParam(CUIParam* param);
    /// The parameter became inactive (direct mode). Default: nothing.
    virtual void onDeactivateUIParam(CUIParam* param);
    /// Values changed (direct mode): a run of elements, or 0 and 0 for the
    /// whole parameter. Default: success.
    virtual CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount);
    /// Values of a bound parameter changed (registration mode). Default:
    /// success.
    virtual CError onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice);
    /// How the activity decision applies its result to the carrier.
    /// Default: a carrier that is a view gets setDisabled(disabled); any
    /// other carrier is left alone. Classes with disabling rules of their
    /// own override it.
    virtual CError applyParamDisabled(bool disabled);

    // --- Operations ---------------------------------------------------------------

    /// Switches to registration mode for good and stores a new entry under
    /// the next id (0, 1, 2 ... in call order), which it returns.
    int32_t registerUIParam(const CString& name, bool affectsActivity);
    /// Called once by each UI parameter from its init. Direct mode:
    /// onRegisterUIParam. Registration mode: binds the parameter to the
    /// first entry whose path resolves to its full name (ordinal,
    /// case-sensitive), then runs the activity decision; no match is no
    /// error. "@brmstr_CUIParamUpdateHandler_registerUIParam_NotObject" when
    /// the carrier is no CObject.
    CError performRegisterUIParam(CUIParam* param);
    /// The activity decision of registration mode and its application to the
    /// carrier (nothing in direct mode).
    CError checkUIParamActivity();
    /// Activity notices: direct mode calls onActivateUIParam /
    /// onDeactivateUIParam; registration mode runs checkUIParamActivity.
    CError notifyActivated(CUIParam* param);
    CError notifyDeactivated(CUIParam* param);
    /// A change of values. Direct mode: onHandleUIParam. Registration mode:
    /// the activity decision, then, while active, the notice of the first
    /// entry bound to the parameter.
    CError handleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount);
    /// Unbinds every entry bound to the parameter (a UI parameter calls it
    /// when it is released).
    void forgetUIParam(CUIParam* param);

    /// The parameter of entry `id` while the handler is in registration mode
    /// and active, else null.
    CUIParam* activeRegisteredUIParam(int32_t id) const;

    bool isActive() const { return m_active; }
    bool isRegistrationMode() const { return m_registrationMode; }
    const Registrations& registrations() const { return m_registrations; }
    bool disableWhenUnbound() const { return m_disableWhenUnbound; }
    bool disableWhenInactive() const { return m_disableWhenInactive; }
    bool ignoreUnbound() const { return m_ignoreUnbound; }

protected:
    /// The CObject that carries this handler, or null.
    CObject* carrierObject();

    // Switches that deriving classes set in their init, before registering.
    bool m_active = false;
    bool m_disableWhenUnbound = true;
    bool m_disableWhenInactive = true;
    bool m_ignoreUnbound = false;
    bool m_registrationMode = false;
    int32_t m_nextId = 0;
    Registrations m_registrations;
};

} // namespace brm
