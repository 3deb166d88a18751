/*
 * Derives a host rate and a processing rate from the interface client and two child UI parameters,
 * and sends "update" when either rate moves. The client's event, a registration, an activity
 * notice and a value change all end in onSampleRateChange, which reads its inputs afresh, so no
 * notice has to carry a value. The stored rates serve both the readers and the comparison that
 * decides whether to publish. They are therefore written before "update" goes out.
 */
#include "UI/Params/CSampleRateMonitor.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CUIParam.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CSampleRateMonitor";
constexpr int32_t kLineHandlerSampleRateChange = 29;
constexpr int32_t kLineInit = 51;
constexpr int32_t kLineInitCompute = 71;

// Used where there is no caller to hand an error to, so a failing listener of "update" does not
// fail the computation.
void dropError(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// The negated comparison makes a NaN difference count as a move. At usual rates neighbouring
// doubles lie farther apart than kEpsilon, so there every difference counts.
bool moved(double a, double b) { return !(std::fabs(a - b) <= CSampleRateMonitor::kEpsilon); }

// The nearest integer to the plain value of element 0 in the own group.
int32_t wholePlainValue(CUIParam* param) {
    double record[CUIParam::kRecordSize] = {};
    return doubleToInt(param->getPlainValue(record, 0, -1)[0]);
}

} // namespace

CObject* CSampleRateMonitor::create(CObjectClassRecord* record) { return createObjectOf<CSampleRateMonitor>(record); }

CError CSampleRateMonitor::entrySampleRateChange(CObject* object) {
    if (CError error = static_cast<CSampleRateMonitor*>(object)->onSampleRateChange())
        return makeError(std::move(error), kReportedPath, kLineHandlerSampleRateChange, CString::empty(),
                         CString::empty());
    return nullptr;
}

void CSampleRateMonitor::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    CEventHandlerEntry& change = record->eventHandlerAt("sample-rate-change");
    change.handler = &CSampleRateMonitor::entrySampleRateChange;
    // The form with arguments is cleared and the flag is 0 to match a handler that takes only the
    // object.
    change.handlerWithArgs = nullptr;
    change.takesArguments = 0;
}

bool CSampleRateMonitor::provideCreator() {
    return CFactoryTable::provide(kTag, &CSampleRateMonitor::create, &CSampleRateMonitor::registerEvents);
}

CError CSampleRateMonitor::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // The reset comes before the link is set up: finding the client already computes, and a later
    // reset would wipe the rates just published.
    m_quality = nullptr;
    m_hostQuality = nullptr;
    m_hostRate = -1.0;
    m_processingRate = -1.0;
    m_client.init(this, "interface-client", "sample-rate-change");
    m_client.setReportMissing(true);
    // Adding the relayed event resolves the link at once; finding the
    // client runs "sample-rate-change" already.
    m_client.addListenedEvent("update-sample-rate", "sample-rate-change");
    // If the link already computed, this finds nothing moved and sends no second "update".
    if (CError error = onSampleRateChange())
        return makeError(std::move(error), kReportedPath, kLineInitCompute, fullName(), CString::empty());
    return nullptr;
}

void CSampleRateMonitor::beforeRemoveChild(CObject* child) {
    // The links are not owned: a UI parameter removed on its own must not
    // be read afterwards.
    if (child == static_cast<CObject*>(m_quality))
        m_quality = nullptr;
    if (child == static_cast<CObject*>(m_hostQuality))
        m_hostQuality = nullptr;
    CObject::beforeRemoveChild(child);
}

CError CSampleRateMonitor::onSampleRateChange() {
    CAudioInterfaceClient* client = m_client.get();
    // Without a client the last published rates stay in place.
    if (!client)
        return nullptr;
    const double host = client->sampleRate();
    // A rate that is no finite positive number is not published: readers
    // divide by it.
    if (!std::isfinite(host) || !(host > 0.0))
        return nullptr;
    double processing = host;
    // Refreshing may report an activity change, which computes (and
    // publishes) inside this computation; both read the same state.
    if (m_quality && m_hostQuality && m_quality->refreshActivity() && m_hostQuality->refreshActivity()) {
        const int64_t h = wholePlainValue(m_hostQuality);
        // With h = 2, q = 0 gives n = 2 and turns 48000 into 192000; q = 4 gives n = 3 and 384000.
        // The 64-bit type keeps q - 1 from overflowing at the lowest 32-bit value.
        const int64_t q = wholePlainValue(m_quality);
        const int64_t n = q == 0 ? h : q - 1;
        processing = std::ldexp(host, int(std::clamp<int64_t>(n, 0, kMaxExponent)));
    }
    if (moved(host, m_hostRate) || moved(processing, m_processingRate)) {
        // Stored before the notice, so listeners read the new pair and a computation they trigger
        // finds nothing moved and ends.
        m_hostRate = host;
        m_processingRate = processing;
        dropError(notify("update"));
    }
    return nullptr;
}

void CSampleRateMonitor::computeLogged() { dropError(onSampleRateChange()); }

void CSampleRateMonitor::onRegisterUIParam(CUIParam* param) {
    if (param) {
        const CString& name = param->getAttr("name");
        if (name == CString("quality-param"))
            m_quality = param;
        else if (name == CString("host-quality-param"))
            m_hostQuality = param;
    }
    computeLogged();
}

void CSampleRateMonitor::onUIParamActivityChanged() { computeLogged(); }
void CSampleRateMonitor::onActivateUIParam(CUIParam*) { onUIParamActivityChanged(); }
void CSampleRateMonitor::onDeactivateUIParam(CUIParam*) { onUIParamActivityChanged(); }

// The arguments are not needed, since the computation reads both UI parameters again.
CError CSampleRateMonitor::onHandleUIParam(CUIParam*, int32_t, int32_t) {
    computeLogged();
    return nullptr;
}

} // namespace brm
