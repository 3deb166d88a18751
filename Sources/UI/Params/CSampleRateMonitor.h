#pragma once
// "ui:sample-rate-monitor": gives the editor's views the host's sample rate
// and the rate at which the audio side processes after oversampling.
//
// The host rate is the interface client's (named by "interface-client"),
// which follows the audio side's "update-sample-rate"; the client's event is
// relayed to the monitor as "sample-rate-change", which is also the link's
// change event. The processing rate comes from two child UI parameters
// (direct mode of the update handler): "quality-param" (q: 0 defers to the
// host setting, 1 to 4 are the factors 1x to 8x) and "host-quality-param"
// (h). While both are present and active, n = h when q is 0, else q - 1
// (each the nearest integer to its plain value, halves away from zero,
// clamped to the 32-bit range, NaN giving 0); n is clamped to 0..16 and the
// processing rate is host · 2^n, scaled exactly (std::ldexp). Otherwise it is
// the host rate.
//
// Every computation (a client notice, a new client, a registration, an
// activity change or a value change of either UI parameter) publishes only
// when a rate moved by more than 2^-52: both are stored and "update" (no
// arguments) is sent. Both rates read -1.0 until the first computation that
// found a client with a host rate that is a finite positive number; a rate
// that is not such a number is never published (the readers divide by it).
//
// Errors: the class record's entry adds a position line of
// "Sources/UI/CSampleRateMonitor"; the operations never fail: a missing
// client is written to the debug log by its link, and errors of the
// listeners of "update" are logged and dropped.
//
// Threads: the editor's UI thread only; no lock.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace brm {

class CSampleRateMonitor : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:sample-rate-monitor";
    /// Differences up to this are no change (2^-52).
    static constexpr double kEpsilon = 2.220446049250313e-16;
    /// The largest oversampling exponent applied.
    static constexpr int32_t kMaxExponent = 16;

    /// No links; both rates -1.0.
    CSampleRateMonitor() = default;
    /// The client link stops listening; then the update-handler base and the
    /// object core. The UI parameters are not owned.
    ~CSampleRateMonitor() override = default;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names ("release-child-bridged"), then the event
    /// "sample-rate-change".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function of the tag.
    static bool provideCreator();

    /// CObject::init; rates -1.0; links the interface client and computes
    /// once.
    CError init() override;
    /// Forgets a UI parameter that is being removed.
    void beforeRemoveChild(CObject* child) override;

    /// The handler of "sample-rate-change": computes and publishes. Never fails.
    virtual CError onSampleRateChange();

    /// "quality-param" / "host-quality-param" become the linked UI
    /// parameters (other names link nothing); then a computation.
    void onRegisterUIParam(CUIParam* param) override;
    /// Both activity notices: a computation.
    void onActivateUIParam(CUIParam* param) override;
    void onDeactivateUIParam(CUIParam* param) override;
    /// Any change: a computation; succeeds.
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    // --- What readers read ---------------------------------------------------------

    double hostRate() const { return m_hostRate; }
    double processingRate() const { return m_processingRate; }
    CUIParam* qualityUIParam() const { return m_quality; }
    CUIParam* hostQualityUIParam() const { return m_hostQuality; }

private:
    static CError entrySampleRateChange(CObject* object);
    void onUIParamActivityChanged();
    void computeLogged();

    CTargetListened<CAudioInterfaceClient*> m_client;
    CUIParam* m_quality = nullptr;
    CUIParam* m_hostQuality = nullptr;
    double m_hostRate = -1.0;
    double m_processingRate = -1.0;
};

} // namespace brm
