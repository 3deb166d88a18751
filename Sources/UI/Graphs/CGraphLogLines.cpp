/*
 * Keeps two lists of axis positions and turns them into one-pixel rectangles in draw slots. Work
 * is delayed by two flags: "lines-update" marks the positions stale, an area update only the
 * rectangles, and updateLayout rebuilds in that order because new positions need new rectangles.
 * draw reads nothing but the active slots, so whatever changes a line has to pass through
 * updateLayout first.
 */
#include "UI/Graphs/CGraphLogLines.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CMinMax.h"
#include "UI/View/CAxisMapping.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/Graphs/CRuler.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CGraphLogLines";
constexpr int32_t kLineInit = 11;
constexpr int32_t kLineInitChilds = 27;
constexpr int32_t kLineAreaUpdate = 73;
constexpr int32_t kLineHandlerLinesUpdate = 82;

constexpr double kEps = CGraphLogLines::kEpsilon;

// Appends the finite positions of `in`.
void appendFinite(const CArray<double, 4>& in, CArray<double>& out) {
    for (int32_t i = 0; i < in.count(); ++i) {
        if (std::isfinite(in[i]))
            out.add(in[i]);
    }
}

} // namespace

CObject* CGraphLogLines::create(CObjectClassRecord* record) { return createObjectOf<CGraphLogLines>(record); }

// The cast relies on registerEvents placing this handler only on the record whose objects create
// makes.
CError CGraphLogLines::entryLinesUpdate(CObject* object) {
    if (CError error = static_cast<CGraphLogLines*>(object)->onLinesUpdate())
        return makeError(std::move(error), kReportedPath, kLineHandlerLinesUpdate, CString::empty(), CString::empty());
    return nullptr;
}

void CGraphLogLines::registerEvents(CObjectClassRecord* record) {
    CView::registerEvents(record);
    CEventHandlerEntry& lines = record->eventHandlerAt("lines-update");
    lines.handler = &CGraphLogLines::entryLinesUpdate;
    lines.handlerWithArgs = nullptr;
    lines.takesArguments = 0;
}

bool CGraphLogLines::provideCreator() {
    return CFactoryTable::provide(kTag, &CGraphLogLines::create, &CGraphLogLines::registerEvents);
}

CError CGraphLogLines::init() {
    if (CError error = CView::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    double step = 0.0;
    // A missing or unreadable "gain-step" becomes 0, which gainPositions answers with no lines, so
    // it is not an error.
    if (!parseDecimal(getAttr(CString("gain-step")), step))
        step = 0.0;
    m_gainStep = step;
    CViewColorSlot::setColorName(colorRecord(), 0, getAttr(CString("line-color")));
    return nullptr;
}

CError CGraphLogLines::initChilds() {
    if (CError error = CView::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    // All four links feed the same event, so a change on one axis recomputes both.
    const CString linesUpdate("lines-update");
    m_minMaxFreqLink.init(this, CString("min-max-freq"));
    m_minMaxFreqLink.addListenedEvent(CString("min-max-update"), linesUpdate);
    m_minMaxGainLink.init(this, CString("min-max-gain"));
    m_minMaxGainLink.addListenedEvent(CString("min-max-update"), linesUpdate);
    m_rulerFreqLink.init(this, CString("ruler-freq"));
    m_rulerFreqLink.addListenedEvent(CString("hairlines-update"), linesUpdate);
    m_rulerGainLink.init(this, CString("ruler-gain"));
    m_rulerGainLink.addListenedEvent(CString("hairlines-update"), linesUpdate);
    return nullptr;
}

CError CGraphLogLines::onLinesUpdate() {
    // m_geometryDirty is left alone here because computeLines sets it. Several events before the
    // next updateLayout cost one recomputation.
    m_linesDirty = true;
    invalidate();
    return nullptr;
}

CError CGraphLogLines::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return makeError(std::move(error), kReportedPath, kLineAreaUpdate, fullName(), CString::empty());
    m_geometryDirty = true;
    return nullptr;
}

void CGraphLogLines::frequencyPositions(bool isLog, double min, double max, double scalePower, CArray<double>& out) {
    const CAxisMapping axis{isLog, min, max, scalePower};
    // A logarithmic axis from 0 puts every line at its start (then dropped).
    const bool fromZero = isLog && std::fabs(min) <= kEps;
    // Both edges are added unconditionally and first, which is why the loop below drops positions
    // that land on them.
    out.add(0.0);
    out.add(1.0);
    // Five decades of nine lines make 45 candidates, from 1 to 90000.
    for (double m = 1.0; m <= 10000.0; m *= 10.0) {
        for (int32_t j = 1; j <= 9; ++j) {
            const double f = j * m;
            const double p = axis.shaped(fromZero ? 0.0 : axis.fraction(f));
            // On a logarithmic range from 20 to 20000 with scale power 1, f = 20 maps to 0 and is
            // dropped as a duplicate of the edge, while f = 200 maps to 1/3 and stays. Positions
            // below 0 or above 1 are kept.
            if (!std::isfinite(p) || std::fabs(p) <= kEps || std::fabs(p - 1.0) <= kEps)
                continue;
            out.add(p);
        }
    }
}

bool CGraphLogLines::gainPositions(double min, double max, double step, CArray<double>& out) {
    // Written as a negated comparison so that a step that is not a number also ends here, as does
    // 0, before the division.
    if (!(std::fabs(step) > kEps))
        return true;
    // The step count is rounded, so the lines divide the range evenly even when the step does not:
    // -12 to 12 with step 3 gives 8 steps and 9 lines; with step 7, 24 / 7 rounds to 3 steps, each
    // 8 wide.
    const double n = std::round((max - min) / step);
    if (!std::isfinite(n) || n < 0.0)
        return true;
    // Tested while n is still a double, which keeps the conversion to int32_t below within range.
    // This is the one case reported as false; the other returns without lines count as success.
    if (n > double(kMaxLines))
        return false;
    const int32_t count = int32_t(n);
    if (count == 0) {
        // One step that rounds to nothing: a single line at the top.
        out.add(0.0);
        return true;
    }
    for (int32_t i = 0; i <= count; ++i)
        out.add(double(i) / double(count));
    return true;
}

void CGraphLogLines::computeLines() {
    // Both lists are emptied first because the helpers below only append.
    m_freqPositions.setCount(0);
    m_gainPositions.setCount(0);
    CArray<double, 4> ticks;
    // A ruler that resolves wins even when it yields no ticks; the range is consulted only when
    // there is no ruler.
    if (CRuler* ruler = m_rulerFreqLink.getOrNull()) {
        ruler->getTickPositions(ticks);
        appendFinite(ticks, m_freqPositions);
    } else if (CMinMax* range = m_minMaxFreqLink.getOrNull()) {
        frequencyPositions(range->isLog(), range->minValue(), range->maxValue(), range->scalePower(), m_freqPositions);
    }
    if (CRuler* ruler = m_rulerGainLink.getOrNull()) {
        ruler->getTickPositions(ticks);
        appendFinite(ticks, m_gainPositions);
    } else if (CMinMax* range = m_minMaxGainLink.getOrNull()) {
        if (!gainPositions(range->minValue(), range->maxValue(), m_gainStep, m_gainPositions)) {
            CString line("CGraphLogLines :: too many gain lines, none drawn");
            if (!fullName().isEmpty()) {
                line.append(CString(" // "));
                line.append(fullName());
            }
            debugLog(line);
        }
    }
    // updateLayout tests this flag after calling here, so the rectangles follow in the same pass.
    m_geometryDirty = true;
}

bool CGraphLogLines::updateLayout() {
    // This block has to come before the geometry block, since computeLines raises m_geometryDirty.
    if (m_linesDirty) {
        m_linesDirty = false;
        computeLines();
    }
    if (m_geometryDirty) {
        m_geometryDirty = false;
        m_activeSlots.setCount(0);
        const int32_t f = m_freqPositions.count();
        const int32_t g = m_gainPositions.count();
        // Slots are only ever added. The first f serve frequency lines and the next g gain lines,
        // so a slot may change its role between rebuilds; surplus slots stay out of m_activeSlots
        // and draw skips them.
        while (m_drawSlots.count() < f + g)
            m_drawSlots.add(addDrawSlot());
        const CAreaRect& total = area() ? area()->totalRect() : CAreaRect{};
        const double w = total.width;
        const double h = total.height;
        for (int32_t i = 0; i < f; ++i) {
            const double p = m_freqPositions[i];
            // Scaled by w - 1 so that the one-pixel line at the right edge stays inside: at width
            // 401, position 0.5 gives x = 200 and position 1 gives x = 400.
            const double x = std::fabs(p - 1.0) <= kEps ? w - 1.0 : (w - 1.0) * p;
            setDrawSlotRect(m_drawSlots[i], CAreaRect{x, 0.0, 1.0, h});
            m_activeSlots.add(m_drawSlots[i]);
        }
        for (int32_t j = 0; j < g; ++j) {
            const double p = m_gainPositions[j];
            // Position 0 is the top edge. At height 201, position 0.25 gives y = 50 and position 1
            // gives y = 200, the last pixel row.
            const double y = std::fabs(p) <= kEps ? 0.0 : (h - 1.0) * p;
            setDrawSlotRect(m_drawSlots[f + j], CAreaRect{0.0, y, w, 1.0});
            m_activeSlots.add(m_drawSlots[f + j]);
        }
    }
    // On a pass with nothing stale this answers from the last rebuild, because m_activeSlots is
    // cleared only there.
    return !m_activeSlots.isEmpty();
}

void CGraphLogLines::draw() {
    for (int32_t i = 0; i < m_activeSlots.count(); ++i) {
        const CColor* color = CViewColorSlot::getColor(colorRecord(), 0);
        fillDrawSlot(m_activeSlots[i], color, 255);
    }
}

} // namespace brm
