/*
 * Places two vertical marks, one for each of the monitor's sample rates, on the axis of a linked
 * range. Range, rate and area changes all raise one flag, m_needsLayout; updateLayout then reads
 * both links afresh and rewrites both slot rectangles, and draw fills the slots without further
 * tests. A mark is hidden by giving its slot an empty rectangle, so slots are neither added nor
 * removed after init.
 */
#include "UI/Graphs/CGraphSampleRate.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CMinMax.h"
#include "UI/View/CAxisMapping.h"
#include "UI/Params/CSampleRateMonitor.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CGraphSampleRate";
constexpr int32_t kLineInit = 14;
constexpr int32_t kLineInitChilds = 36;
constexpr int32_t kLineAreaUpdate = 52;
constexpr int32_t kLineHandlerMinMaxFreqUpdate = 70;
constexpr int32_t kLineHandlerSampleRateUpdate = 71;

} // namespace

CObject* CGraphSampleRate::create(CObjectClassRecord* record) { return createObjectOf<CGraphSampleRate>(record); }

CError CGraphSampleRate::entryMinMaxFreqUpdate(CObject* object) {
    if (CError error = static_cast<CGraphSampleRate*>(object)->onMinMaxFreqUpdate())
        return makeError(std::move(error), kReportedPath, kLineHandlerMinMaxFreqUpdate, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CGraphSampleRate::entrySampleRateUpdate(CObject* object) {
    if (CError error = static_cast<CGraphSampleRate*>(object)->onSampleRateUpdate())
        return makeError(std::move(error), kReportedPath, kLineHandlerSampleRateUpdate, CString::empty(),
                         CString::empty());
    return nullptr;
}

void CGraphSampleRate::registerEvents(CObjectClassRecord* record) {
    CView::registerEvents(record);
    CEventHandlerEntry& range = record->eventHandlerAt("min-max-freq-update");
    range.handler = &CGraphSampleRate::entryMinMaxFreqUpdate;
    range.handlerWithArgs = nullptr;
    range.takesArguments = 0;
    CEventHandlerEntry& rate = record->eventHandlerAt("sample-rate-update");
    rate.handler = &CGraphSampleRate::entrySampleRateUpdate;
    rate.handlerWithArgs = nullptr;
    rate.takesArguments = 0;
}

bool CGraphSampleRate::provideCreator() {
    return CFactoryTable::provide(kTag, &CGraphSampleRate::create, &CGraphSampleRate::registerEvents);
}

CError CGraphSampleRate::init() {
    if (CError error = CView::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // Set from the start so that the first updateLayout places the marks even if no event has
    // arrived.
    m_needsLayout = true;
    m_sampleRateMonitor.init(this, CString("sample-rate-monitor"));
    m_sampleRateMonitor.setReportMissing(true);
    m_sampleRateMonitor.addListenedEvent(CString("update"), CString("sample-rate-update"));
    CViewColorSlot::setColorName(colorRecord(), 0, getAttr(CString("sample-rate-color")));
    // The order of these two slots matters: updateLayout gives index 0 the processing rate and
    // index 1 the host's.
    m_markSlots.add(uint32_t(addDrawSlot()));
    m_markSlots.add(uint32_t(addDrawSlot()));
    return nullptr;
}

CError CGraphSampleRate::initChilds() {
    if (CError error = CView::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    m_minMaxFreq.init(this, CString("min-max-freq"));
    m_minMaxFreq.setReportMissing(true);
    m_minMaxFreq.addListenedEvent(CString("min-max-update"), CString("min-max-freq-update"));
    return nullptr;
}

CError CGraphSampleRate::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return makeError(std::move(error), kReportedPath, kLineAreaUpdate, fullName(), CString::empty());
    // Raised only after the base update succeeded; the marks depend on the total width and height.
    m_needsLayout = true;
    return nullptr;
}

CError CGraphSampleRate::onMinMaxFreqUpdate() {
    m_needsLayout = true;
    invalidate();
    return nullptr;
}

// A new rate makes the same rectangles stale as a new range, so the two events share one reaction.
CError CGraphSampleRate::onSampleRateUpdate() { return onMinMaxFreqUpdate(); }

bool CGraphSampleRate::markPosition(double rate, bool isLog, double min, double max, double scalePower, double& u) {
    // Half the rate is the frequency to mark: 48000 gives 24000. A negative rate becomes -1, which
    // the next test rejects together with 0 and values that are not finite.
    const double f = rate < 0.0 ? -1.0 : rate / 2.0;
    // The negated comparisons also reject bounds that are not numbers, and equal bounds are
    // stopped before the mapping divides by their distance.
    if (!std::isfinite(f) || !(f > 0.0) || !(std::fabs(max - min) > kEpsilon))
        return false;
    const CAxisMapping axis{isLog, min, max, scalePower};
    // A logarithmic axis from 0 puts the mark at its start.
    u = axis.shaped(isLog && std::fabs(min) <= kEpsilon ? 0.0 : axis.fraction(f));
    // True does not mean that the mark is visible, as u may lie outside 0 to 1. On false, u may be
    // untouched or not finite, so callers must not use it.
    return std::isfinite(u);
}

bool CGraphSampleRate::updateLayout() {
    if (!m_needsLayout)
        return true;
    // Cleared before the links are read; when one is unresolved the marks stay hidden until the
    // next event or area update raises the flag again.
    m_needsLayout = false;
    CSampleRateMonitor* monitor = m_sampleRateMonitor.getOrNull();
    CMinMax* range = m_minMaxFreq.getOrNull();
    const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
    for (int32_t mark = 0; mark < m_markSlots.count() && mark < 2; ++mark) {
        // Starts empty and is written to the slot in every case, so a mark that can no longer be
        // placed loses its old rectangle.
        CAreaRect rect{};
        double u = 0.0;
        if (monitor && range) {
            const double rate = mark == 0 ? monitor->processingRate() : monitor->hostRate();
            // A logarithmic axis from 0 or below has no sound position.
            const bool usable = !range->isLog() || range->minValue() > 0.0;
            // The usable test comes first because markPosition would put the mark at the axis
            // start for a logarithmic range from 0. For a rate of 44100 on a logarithmic range
            // from 20 to 20000 with scale power 1, u is about 1.014, so at width 500 the mark sits
            // near x = 507, outside the view. The clamp bounds x for far larger results.
            if (usable &&
                markPosition(rate, range->isLog(), range->minValue(), range->maxValue(), range->scalePower(), u))
                rect = CAreaRect{std::clamp(u * total.width, -32767.0, 32767.0), 0.0, 1.0, total.height};
        }
        setDrawSlotRect(int32_t(m_markSlots[mark]), rect);
    }
    return true;
}

void CGraphSampleRate::draw() {
    // Hidden marks are filled too; their rectangles have no extent.
    for (int32_t i = 0; i < m_markSlots.count(); ++i) {
        const CColor* color = CViewColorSlot::getColor(colorRecord(), 0);
        fillDrawSlot(int32_t(m_markSlots[i]), color, 255);
    }
}

} // namespace brm
