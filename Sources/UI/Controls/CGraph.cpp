/*
 * Strokes filter response curves and keeps the work of computing them out of drawing. Attributes
 * and events arrive through static entry functions in the class record; the handlers store the new
 * state, raise m_needsLayout or m_curvesDirty where needed and invalidate. updateLayout turns
 * those flags into a new frequency span for the responses and new curve records, which draw only
 * reads. The cross-fade runs beside this: the timer moves m_fade, which draw picks up through
 * curveOpacity, so a fade tick needs no rebuild. init must precede initChilds, which adds
 * listeners to response links that init sets up.
 */
#include "UI/Controls/CGraph.h"

#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CErrorList.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Meters/CFilterResponse.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CMinMax.h"
#include "UI/View/CAxisMapping.h"
#include "UI/View/CViewColorSlot.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

// The path and the kLine values below go into makeError together; the values are distinct, so an
// error trail tells which handler or set-up step failed.
constexpr const char* kReportedPath = "Sources/UI/Controls/CGraph";
constexpr int32_t kLineHandlerCurrentAltFilter = 21;
constexpr int32_t kLineHandlerCurrentAltGroup = 22;
constexpr int32_t kLineHandlerCurrentGraph = 23;
constexpr int32_t kLineHandlerIsShowAllGraphs = 24;
constexpr int32_t kLineHandlerSummaryAltGroup = 25;
constexpr int32_t kLineHandlerBandModeChanged = 26;
constexpr int32_t kLineHandlerFadeTimer = 27;
constexpr int32_t kLineHandlerFilterResponseChange = 28;
constexpr int32_t kLineHandlerGroupChange = 29;
constexpr int32_t kLineHandlerMinMaxFreqUpdate = 30;
constexpr int32_t kLineHandlerMinMaxGainUpdate = 31;
constexpr int32_t kLineInit = 120;
constexpr int32_t kLineInitGroupSelector = 151;
constexpr int32_t kLineInitTimer = 170;
constexpr int32_t kLineInitChilds = 190;
constexpr int32_t kLineAreaUpdate = 215;

constexpr double kEps = CGraph::kEpsilon;

// init uses the array index as the colour slot, so the order must stay that of CGraph::ColorSlot.
// A missing name would leave a null pointer in the array.
constexpr const char* kColorAttributes[CGraph::kColorSlotCount] = {
    "current-color", "current-alt-color", "summary-color", "summary-alt-color", "weighted-color", "line-color",
};

// NaN needs its own branch because std::clamp would hand it back unchanged. Infinities end at plus
// or minus kMaxCoordinate.
double clampCoordinate(double v) {
    if (std::isnan(v))
        return 0.0;
    return std::clamp(v, -CGraph::kMaxCoordinate, CGraph::kMaxCoordinate);
}

} // namespace

// --- Class record ------------------------------------------------------------------------

CObject* CGraph::create(CObjectClassRecord* record) { return createObjectOf<CGraph>(record); }

// Takes over the error and returns it with the position and this view's full name added, so
// callers must not use their error again.
CError CGraph::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// The class record holds plain function pointers without an object, so a static entry casts the
// object and calls the virtual handler, which a subclass can override. The cast holds only for
// CGraph objects, hence these entries belong only in the record of CGraph or a class derived from
// it.
#define BRM_GRAPH_ATTR_ENTRY(Name, Line)                                                                               \
    CError CGraph::entry##Name(CObject* object, CAttrValue* value) {                                                   \
        if (CError error = static_cast<CGraph*>(object)->attr##Name(value))                                            \
            return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());               \
        return nullptr;                                                                                                \
    }
// The same bridge for events without arguments; the pasted name must match both the entry##Name
// and the on##Name member.
#define BRM_GRAPH_EVENT_ENTRY(Name, Line)                                                                              \
    CError CGraph::entry##Name(CObject* object) {                                                                      \
        if (CError error = static_cast<CGraph*>(object)->on##Name())                                                   \
            return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());               \
        return nullptr;                                                                                                \
    }

BRM_GRAPH_ATTR_ENTRY(CurrentAltFilter, kLineHandlerCurrentAltFilter)
BRM_GRAPH_ATTR_ENTRY(CurrentAltGroup, kLineHandlerCurrentAltGroup)
BRM_GRAPH_ATTR_ENTRY(CurrentGraph, kLineHandlerCurrentGraph)
BRM_GRAPH_ATTR_ENTRY(IsShowAllGraphs, kLineHandlerIsShowAllGraphs)
BRM_GRAPH_ATTR_ENTRY(SummaryAltGroup, kLineHandlerSummaryAltGroup)
BRM_GRAPH_EVENT_ENTRY(FadeTimer, kLineHandlerFadeTimer)
BRM_GRAPH_EVENT_ENTRY(FilterResponseChange, kLineHandlerFilterResponseChange)
BRM_GRAPH_EVENT_ENTRY(GroupChange, kLineHandlerGroupChange)
BRM_GRAPH_EVENT_ENTRY(MinMaxFreqUpdate, kLineHandlerMinMaxFreqUpdate)
BRM_GRAPH_EVENT_ENTRY(MinMaxGainUpdate, kLineHandlerMinMaxGainUpdate)

#undef BRM_GRAPH_ATTR_ENTRY
#undef BRM_GRAPH_EVENT_ENTRY

CError CGraph::entryBandModeChanged(CObject* object, CAttrList* args) {
    if (CError error = static_cast<CGraph*>(object)->onBandModeChanged(args))
        return makeError(std::move(error), kReportedPath, kLineHandlerBandModeChanged, CString::empty(),
                         CString::empty());
    return nullptr;
}

// CView registers first, so an entry set below replaces a CView handler of the same name.
void CGraph::registerEvents(CObjectClassRecord* record) {
    CView::registerEvents(record);
    record->attrHandlerAt("current-alt-filter") = &CGraph::entryCurrentAltFilter;
    record->attrHandlerAt("current-alt-group") = &CGraph::entryCurrentAltGroup;
    record->attrHandlerAt("current-graph") = &CGraph::entryCurrentGraph;
    record->attrHandlerAt("is-show-all-graphs") = &CGraph::entryIsShowAllGraphs;
    record->attrHandlerAt("summary-alt-group") = &CGraph::entrySummaryAltGroup;
    // This event carries arguments (the band index), so the handler with arguments is set, the
    // plain one is null and the flag is 1. The three fields must agree.
    CEventHandlerEntry& bandMode = record->eventHandlerAt("band-mode-changed");
    bandMode.handler = nullptr;
    bandMode.handlerWithArgs = &CGraph::entryBandModeChanged;
    bandMode.takesArguments = 1;
    const struct {
        const char* name;
        CError (*handler)(CObject*);
    } events[] = {
        {"fade-timer", &CGraph::entryFadeTimer},
        {"filter-response-change", &CGraph::entryFilterResponseChange},
        {"group-change", &CGraph::entryGroupChange},
        {"min-max-freq-update", &CGraph::entryMinMaxFreqUpdate},
        {"min-max-gain-update", &CGraph::entryMinMaxGainUpdate},
    };
    // All three fields are written, so nothing is left over from a handler CView may have
    // registered under the same name.
    for (const auto& event : events) {
        CEventHandlerEntry& entry = record->eventHandlerAt(event.name);
        entry.handler = event.handler;
        entry.handlerWithArgs = nullptr;
        entry.takesArguments = 0;
    }
}

bool CGraph::provideCreator() { return CFactoryTable::provide(kTag, &CGraph::create, &CGraph::registerEvents); }

CGraph::~CGraph() = default;

// --- Life cycle ------------------------------------------------------------------------------

CError CGraph::init() {
    // The base is set up first; attributes, links and children are used only after it has
    // succeeded.
    if (CError error = CView::init())
        return trail(std::move(error), kLineInit);
    // One reading serves both the fade start and the last group change. A band change within 0.1 s
    // of init therefore counts as following a group change and appears without a fade.
    const double now = uiTime();
    m_controlSurface.init(this, CString("control-surface"));
    // The surface's event is passed on under the same name as an event of this view, which reaches
    // onBandModeChanged through the class record.
    m_controlSurface.addListenedEvent(CString("band-mode-changed"), CString("band-mode-changed"));
    m_currentAltFilter = -1;
    m_currentAltGroup = -1;
    m_currentGraph = -1;
    m_fade = 0.0;
    m_fadeStart = now;
    const double fadeTime = attributes().getDouble(CString("fade-time"));
    // An infinite or NaN time becomes 0, which applyCurrentGraph and onFadeTimer treat as no fade.
    m_fadeTime = std::isfinite(fadeTime) ? fadeTime : 0.0;
    m_lastGroupChange = now;
    m_fading = false;
    m_showAll = false;
    m_useWeights = getBoolAttr(CString("is-use-weights"));
    // Both flags start raised, so the first updateLayout sets the frequency span and builds the
    // records.
    m_needsLayout = true;
    m_curvesDirty = true;
    m_previousGraph = -1;
    m_summaryAltGroup = -1;

    // The selector is dereferenced right below, so a failed search has to end init here.
    if (CError error = findObjectByAttr(m_groupSelector, CString("group-selector"), true))
        return trail(std::move(error), kLineInitGroupSelector);
    listenObject(m_groupSelector->fullName(), CString("group-change"), CString("group-change"));

    m_filterResponse.init(this, CString("filter-response"));
    m_filterResponse.setReportMissing(true);
    m_filterResponseAltCurrent.init(this, CString("filter-response-alt-current"));
    m_filterResponseAltSummary.init(this, CString("filter-response-alt-summary"));
    m_isEmptyResponseShown = getBoolAttr(CString("is-empty-filter-response-shown"));

    CAttrList timerAttributes;
    timerAttributes.setInt(CString("fps"), getIntAttr(CString("fade-fps")));
    CTimer* timer = nullptr;
    if (CError error =
            createChild(timer, getAttr(CString("timer-tag")), CString("fade-timer"), false, nullptr, &timerAttributes))
        return trail(std::move(error), kLineInitTimer);
    // Stored only once creation has succeeded; until then the pointer is null, which startFade and
    // onFadeTimer check for.
    m_fadeTimer = timer;
    listenObject(timer->fullName(), CString("tick"), CString("fade-timer"));
    // The timer runs only while a fade does (startFade resumes it).
    timer->pause();

    // The slot number is also the value addCurve stores in colorSlot, and draw looks the colour up
    // by it.
    for (int32_t slot = 0; slot < kColorSlotCount; ++slot)
        CViewColorSlot::setColorName(colorRecord(), slot, getAttr(CString(kColorAttributes[slot])));
    return nullptr;
}

CError CGraph::initChilds() {
    if (CError error = CView::initChilds())
        return trail(std::move(error), kLineInitChilds);
    m_minMaxFreq.init(this, CString("min-max-freq"));
    m_minMaxFreq.setReportMissing(true);
    m_minMaxFreq.addListenedEvent(CString("min-max-update"), CString("min-max-freq-update"));
    m_minMaxGain.init(this, CString("min-max-gain"));
    m_minMaxGain.setReportMissing(true);
    m_minMaxGain.addListenedEvent(CString("min-max-update"), CString("min-max-gain-update"));
    // The three responses share one event, so an update of one of them rebuilds the curves of all
    // three.
    for (CTargetListened<CFilterResponse*>* link :
         {&m_filterResponse, &m_filterResponseAltCurrent, &m_filterResponseAltSummary})
        link->addListenedEvent(CString("update"), CString("filter-response-change"));
    return nullptr;
}

// Only marks the layout stale. The origin and the frequency span are taken from the area later, in
// updateLayout.
CError CGraph::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return trail(std::move(error), kLineAreaUpdate);
    m_needsLayout = true;
    return nullptr;
}

// --- Handlers -----------------------------------------------------------------------------

void CGraph::setIntField(int32_t& field, int32_t value) {
    // An unchanged value causes neither a rebuild nor a redraw.
    if (field == value)
        return;
    field = value;
    m_curvesDirty = true;
    invalidate();
}

// A missing value counts as 0, which selects the first filter, and not as -1, which selects none.
CError CGraph::attrCurrentAltFilter(CAttrValue* value) {
    setIntField(m_currentAltFilter, value ? value->getInt() : 0);
    return nullptr;
}

CError CGraph::attrCurrentAltGroup(CAttrValue* value) {
    setIntField(m_currentAltGroup, value ? value->getInt() : 0);
    return nullptr;
}

CError CGraph::attrSummaryAltGroup(CAttrValue* value) {
    setIntField(m_summaryAltGroup, value ? value->getInt() : 0);
    return nullptr;
}

CError CGraph::attrIsShowAllGraphs(CAttrValue* value) {
    const bool showAll = value ? value->getBool() : false;
    if (showAll == m_showAll)
        return nullptr;
    m_showAll = showAll;
    m_curvesDirty = true;
    invalidate();
    // Band changes made in show-all mode leave m_fade alone, so the timer has to bring it up to
    // date now. m_fadeStart is not moved: the first tick measures from the last change made
    // outside that mode.
    if (!showAll)
        startFade();
    return nullptr;
}

// Switches the current band and chooses between a fade and an immediate change. With fade-time
// 0.4, a change 0.05 s after a group change sets m_fade to 1 at once, while one 2 s after it
// starts at 0 and fades.
void CGraph::applyCurrentGraph(int32_t value) {
    if (value == m_currentGraph)
        return;
    // The old index must be saved before it is overwritten: addCurve still builds a record for it,
    // which is the curve that fades out.
    m_previousGraph = m_currentGraph;
    m_currentGraph = value;
    m_curvesDirty = true;
    invalidate();
    // In show-all mode opacity does not depend on m_fade, so the fade state stays as it is.
    if (m_showAll)
        return;
    const double now = uiTime();
    m_fadeStart = now;
    // No fade right after a group change, nor without a fade time.
    if (now - m_lastGroupChange < kNoFadeAfterGroupChange || !(m_fadeTime > 0.0)) {
        // 1 shows the new band fully and the previous one not at all. A timer still running from
        // an earlier fade pauses itself at its next tick, because m_fading is now false.
        m_fade = 1.0;
        m_fading = false;
    } else {
        m_fade = 0.0;
        startFade();
    }
}

// Sets neither m_fade nor m_fadeStart; a caller that wants a fade from the beginning sets both
// itself, as applyCurrentGraph does.
void CGraph::startFade() {
    m_fading = true;
    if (m_fadeTimer)
        CErrorPtr logged{m_fadeTimer->resume()}; // a failure is logged; the graph then shows the end state
}

CError CGraph::attrCurrentGraph(CAttrValue* value) {
    applyCurrentGraph(value ? value->getInt() : 0);
    return nullptr;
}

// Advances the fade from elapsed time, not from a tick count, so late ticks do not lengthen it.
// With a start at 10.0 s and a fade time of 0.4 s, a tick at 10.1 s gives 0.25 and one at 10.5 s
// gives 1 and pauses the timer.
CError CGraph::onFadeTimer() {
    // While all graphs show nothing fades; leaving that mode starts a fade.
    if (m_showAll) {
        if (m_fadeTimer)
            m_fadeTimer->pause();
        return nullptr;
    }
    const double now = uiTime();
    const bool canFade = m_fadeTime > 0.0;
    // The opacity is updated before m_fading is cleared below, so the last tick still sets m_fade
    // to 1 instead of leaving it just short.
    if (m_fading) {
        m_fade = canFade ? std::clamp((now - m_fadeStart) / m_fadeTime, 0.0, 1.0) : 1.0;
        invalidate();
    }
    if (!canFade || now - m_fadeStart > m_fadeTime)
        m_fading = false;
    if (!m_fading && m_fadeTimer)
        m_fadeTimer->pause();
    return nullptr;
}

// Marks only the curves stale; the frequency span depends on the axis and the area, not on the
// response values.
CError CGraph::onFilterResponseChange() {
    m_curvesDirty = true;
    invalidate();
    return nullptr;
}

// The gain range affects only the y coordinates, so rebuilding the curves is enough.
CError CGraph::onMinMaxGainUpdate() { return onFilterResponseChange(); }

// m_curvesDirty need not be set here, since updateFrequencyRange raises it when the area is large
// enough.
CError CGraph::onMinMaxFreqUpdate() {
    m_needsLayout = true;
    invalidate();
    return nullptr;
}

CError CGraph::onGroupChange() {
    if (CFilterResponse* response = m_filterResponse.getOrNull()) {
        // onBandModeChanged adds the same 1.1 timeouts back. With a timeout of 2, this sets -2.2
        // and one such event brings the band to 0.
        const double hold = -1.1 * response->inactiveTimeout();
        for (int32_t i = 0; i < response->curveCount(); ++i)
            response->curve(i)->holdUntil = hold;
    }
    // With both indices at -1, the new group's band passes as a change even when its index is the
    // same as before, and no band of the old group is kept as the previous one.
    m_currentGraph = -1;
    m_previousGraph = -1;
    // Must be set before applyCurrentGraph, which compares it with the current time to suppress
    // the fade.
    m_lastGroupChange = uiTime();
    applyCurrentGraph(getIntAttr(CString("current-graph")));
    return nullptr;
}

// Missing arguments mean band 0. An unresolved response or an index outside its curves is ignored
// without an error.
CError CGraph::onBandModeChanged(CAttrList* args) {
    const int32_t index = args ? args->getInt(CString("index")) : 0;
    CFilterResponse* response = m_filterResponse.getOrNull();
    if (!response || index < 0 || index >= response->curveCount())
        return nullptr;
    CFilterResponseCurve* curve = response->curve(index);
    curve->holdUntil += 1.1 * response->inactiveTimeout();
    curve->weight = 1.0;
    return nullptr;
}

// --- Layout ---------------------------------------------------------------------------------

bool CGraph::visibleRange(const CAreaRect& total, const CAreaRect& clip, bool isLog, double min, double max,
                          double scalePower, double& f0, double& f1, uint32_t& pointCount) {
    // The negated comparisons also reject NaN extents, and the divisions below never see a zero
    // width.
    if (!(total.width >= kMinExtent) || !(total.height >= kMinExtent))
        return false;
    // A total from x = 0 with width 200 and a clip from x = 50 with width 100 give u0 = 0.25 and
    // u1 = 0.75, the middle half of the axis.
    const double u0 = std::clamp((clip.x - total.x) / total.width, 0.0, 1.0);
    const double u1 = std::clamp(u0 + clip.width / total.width, 0.0, 1.0);
    const CAxisMapping axis{isLog, min, max, scalePower};
    const double low = axis.valueAtPosition(u0);
    const double high = axis.valueAtPosition(u1);
    // Checked before the outputs are written, so a false result leaves the caller's values
    // untouched.
    if (!std::isfinite(low) || !std::isfinite(high) || !(low > 0.0) || !(high > 0.0))
        return false;
    const double rounded = std::round(clip.width);
    f0 = low;
    f1 = high;
    // Limited before the cast, because converting a double outside the range of uint32_t is
    // undefined. A width of 300.4 asks for 300 points, subject to the cap; a zero, negative or
    // non-finite width asks for 0.
    pointCount =
        std::isfinite(rounded) && rounded > 0.0 ? uint32_t(std::min(rounded, double(CFilterResponse::kMaxPoints))) : 0;
    return true;
}

void CGraph::updateFrequencyRange() {
    // A view without an area gets empty rectangles and leaves at the extent check.
    const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
    const CAreaRect clip = area() ? area()->clipRect() : CAreaRect{};
    if (!(total.width >= kMinExtent) || !(total.height >= kMinExtent))
        return;
    // The origin is taken and the curves marked stale before the range is looked up, so a moved
    // view gets its curves placed anew even if the range link does not resolve.
    m_originX = clip.x;
    m_originY = clip.y;
    m_curvesDirty = true;
    CMinMax* range = m_minMaxFreq.getOrNull();
    if (!range)
        return;
    double f0 = 0.0;
    double f1 = 0.0;
    uint32_t n = 0;
    // Frequencies that are no positive numbers leave the ranges as they are.
    if (!visibleRange(total, clip, range->isLog(), range->minValue(), range->maxValue(), range->scalePower(), f0, f1,
                      n))
        return;
    // The responses get the same span and count, so point i lies at the same x in the curves of
    // all three.
    if (CFilterResponse* main = m_filterResponse.getOrNull())
        main->setFrequencyRange(f0, f1, n);
    if (CFilterResponse* alt = m_filterResponseAltCurrent.getOrNull())
        alt->setFrequencyRange(f0, f1, n);
    if (CFilterResponse* alt = m_filterResponseAltSummary.getOrNull())
        alt->setFrequencyRange(f0, f1, n);
}

bool CGraph::updateLayout() {
    // The layout step must come first: it sets the origin and raises m_curvesDirty, so the rebuild
    // below happens in the same pass.
    if (m_needsLayout) {
        m_needsLayout = false;
        updateFrequencyRange();
    }
    if (m_curvesDirty) {
        m_curvesDirty = false;
        rebuildCurves();
    }
    // A record can exist without points, so the number of records alone does not tell whether
    // there is something to draw.
    for (int32_t i = 0; i < m_curves.count(); ++i) {
        if (!m_curves[i]->points.isEmpty())
            return true;
    }
    return false;
}

void CGraph::rebuildCurves() {
    m_controlSurface.getOrNull();
    // Frees the old records, so a pointer or reference taken from curves() is invalid after a
    // rebuild.
    m_curves.deleteAll();
    // The order of adding is the order of stroking: the alternative curves go first and the main
    // response lies over them.
    if (CFilterResponse* alt = m_filterResponseAltCurrent.getOrNull()) {
        // The group index only decides whether the curve appears; the filter index picks it. The +
        // 1 skips graph 0, the summary: filter 2 becomes graph 3, which addCurve turns back into
        // curve 2.
        if (m_currentAltGroup >= 0 && m_currentAltFilter >= 0)
            addCurve(alt, m_currentAltFilter + 1, false);
    }
    if (CFilterResponse* alt = m_filterResponseAltSummary.getOrNull()) {
        if (m_summaryAltGroup >= 0)
            addCurve(alt, 0, false);
    }
    CFilterResponse* main = m_filterResponse.getOrNull();
    if (!main)
        return;
    // The loop includes curveCount() because graph 0 is the summary. Three bands with weights make
    // 1 + 3 * 2 = 7 calls; addCurve drops the ones not wanted outside show-all mode.
    for (int32_t g = 0; g <= main->curveCount(); ++g) {
        addCurve(main, g, false);
        if (m_useWeights && g >= 1)
            addCurve(main, g, true);
    }
}

// Picks the values for one graph, adds a record for them and converts them to window points.
// Without a gain range, or for a band that is not to be shown, no record is added.
void CGraph::addCurve(CFilterResponse* response, int32_t graph, bool weighted) {
    CMinMax* gain = m_minMaxGain.getOrNull();
    if (!gain)
        return;
    const double gainMin = gain->minValue();
    const double gainMax = gain->maxValue();
    // The gain span is a divisor below; this also rejects a NaN span.
    if (!(std::fabs(gainMax - gainMin) > kEps))
        return;
    const bool isMain = response == m_filterResponse.stored();
    const int32_t k = graph - 1;
    const CArray<double>* values = nullptr;
    if (graph == 0) {
        values = response->getSummaryCurve();
    } else if (m_showAll || !isMain) {
        values = weighted ? response->getWeightedCurve(k) : response->getCurve(k);
    } else {
        // k is at least 0 here, so an index of -1 in either member matches no band.
        if (k != m_currentGraph && k != m_previousGraph)
            return;
        if (!weighted)
            values = response->getCurve(k);
        else if (k == m_currentGraph || m_fading)
            values = response->getWeightedCurve(k);
        else
            return;
    }

    auto* curve = new CGraphCurve();
    // The array holds the record from here on, and the next rebuild's deleteAll frees it; it is
    // filled in below through the same pointer.
    m_curves.add(curve);
    if (graph == 0)
        curve->colorSlot = isMain ? kSummaryColor : kSummaryAltColor;
    else if (weighted)
        curve->colorSlot = kWeightedColor;
    else
        curve->colorSlot = isMain ? kCurrentColor : kCurrentAltColor;
    curve->isMainBand = graph >= 1 && isMain;
    // Has meaning only together with isMainBand: for the summary k is -1, which equals
    // m_currentGraph when no band is chosen.
    curve->isCurrent = k == m_currentGraph;

    const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
    const CAreaRect clip = area() ? area()->clipRect() : CAreaRect{};
    // The share of the total height hidden above the clip. The origin added below is the clip's
    // top, so the two cancel out and scrolling does not shift a curve against the total area.
    const double clipOffset = total.height > 0.0 ? (clip.y - total.y) / total.height : 0.0;
    if (values && values->count() > 1) {
        // Starts true, and a single value further than kEps from 0 clears it.
        curve->isFlat = true;
        const int32_t n = values->count();
        curve->points.setCount(n);
        for (int32_t i = 0; i < n; ++i) {
            const double v = (*values)[i];
            if (std::fabs(v) > kEps)
                curve->isFlat = false;
            // Turns gain into a share of the height from the top. On a range of -12 to 12, a value
            // of 6 gives 1 - 18 / 24 = 0.25, so with a height of 400 and both tops at 0 the point
            // lies at y = 100.
            const double level = 1.0 - (v - gainMin) / (gainMax - gainMin);
            curve->points[i] = CStrokePoint{clampCoordinate(m_originX + i),
                                            clampCoordinate((level - clipOffset) * total.height + m_originY)};
        }
    } else if (m_isEmptyResponseShown) {
        // With fewer than two values, a level line at half the height stands in, whatever the gain
        // range. It spans the total width, not just the clip. isFlat is cleared so that draw does
        // not skip it in show-all mode.
        const double y = clampCoordinate((0.5 - clipOffset) * total.height + m_originY);
        curve->points.add(CStrokePoint{clampCoordinate(m_originX), y});
        curve->points.add(CStrokePoint{clampCoordinate(m_originX + total.width), y});
        curve->clipToView = false;
        curve->isFlat = false;
    } else {
        curve->isFlat = true;
    }
}

// --- Drawing --------------------------------------------------------------------------------

double CGraph::curveOpacity(const CGraphCurve& curve) const {
    // Summaries and alternative curves take no part in the fade.
    if (!curve.isMainBand)
        return 1.0;
    // The two bands' opacities add up to 1: at m_fade = 0.3 the current band has 0.3 and the
    // previous one 0.7.
    if (!m_showAll)
        return curve.isCurrent ? m_fade : 1.0 - m_fade;
    if (curve.isCurrent)
        return 1.0;
    return curve.isFlat ? 0.0 : 0.5;
}

void CGraph::draw() {
    for (int32_t i = 0; i < m_curves.count(); ++i) {
        const CGraphCurve& curve = *m_curves[i];
        // The same case in which curveOpacity gives 0, so the stroke can be left out.
        if (m_showAll && curve.isMainBand && !curve.isCurrent && curve.isFlat)
            continue;
        const CColor* color = CViewColorSlot::getColor(colorRecord(), int32_t(curve.colorSlot));
        drawPolyline(curve.points.data(), curve.points.count(), curveOpacity(curve), color, 255, curve.clipToView);
    }
}

} // namespace brm
