/*
 * Changes the elements of a UI parameter by drags, wheel steps, scale events and resets. A drag
 * runs from beginDrag, which records start values and a pivot, through applyDrag or setDragValue
 * to endDrag. New values are written at once or, when an update timer exists, queued and written
 * by onUpdateTimer. Every write goes through writeElement, which carries the same offset to the
 * linked groups. Drags may follow a master controller, and a follower whose parameter shares the
 * master's bridge can rely on the master's open change. The linked objects are looked up again for
 * each operation.
 */
#include "UI/Controls/CUIParamController.h"

#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Area/UpdateTimer.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewHandlerEntries.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/Controls/CUIParamController";
constexpr int32_t kLineInit = 11;
constexpr int32_t kLineHandlerUpdateFps = 207;
constexpr int32_t kLineHandlerAdvanceScale = 217;
constexpr int32_t kLineHandlerFinishScale = 226;
constexpr int32_t kLineHandlerScale = 240;
constexpr int32_t kLineHandlerStartScale = 253;
constexpr int32_t kLineHandlerUpdateTimer = 263;
constexpr int32_t kLineUpdateFpsCreate = 350;
constexpr int32_t kLineUpdateFpsSet = 358;

// A NaN fails both comparisons and comes back unchanged; writeElement drops it.
double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Logs and frees an error of a call inside an operation.
void logAndFree(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

// An integer event argument parsed by the integer text rule; -1 when it is
// missing or does not parse.
int32_t intArgument(CAttrList* args, const char* name) {
    if (!args)
        return -1;
    // The fallback −1 has a meaning of its own: onScale and beginDrag take it, in either argument,
    // as a request for all elements in use.
    bool ok = false;
    const int32_t value = args->getText(CString(name)).toInt(-1, &ok);
    return ok ? value : -1;
}

} // namespace

CUIParamController::CUIParamController() = default;

CUIParamController::~CUIParamController() {
    // Followers end their drags first: none keeps this drag as its leader.
    while (!m_followers.isEmpty()) {
        // The follower is taken off the list and loses its master before endDrag runs. Otherwise
        // endDrag would call removeFollower on the list this loop is still emptying.
        CUIParamController* follower = m_followers[m_followers.count() - 1];
        m_followers.setCount(m_followers.count() - 1);
        follower->m_master = nullptr;
        follower->endDrag();
    }
    if (m_master)
        m_master->removeFollower(this);
    m_master = nullptr;
    // Nothing is written any more: the tree may be going. Only the drag
    // stops (pointer back and shown); the change bracket is the UI
    // parameter's to drop with it.
    if (m_isDragActive)
        m_drag.resetDrag();
    m_isDragActive = false;
}

CObject* CUIParamController::create(CObjectClassRecord* record) { return createObjectOf<CUIParamController>(record); }

void CUIParamController::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using S = CUIParamController;
    CView::registerEvents(record);
    addAttr(record, "update-fps", &attr<S, &S::attrUpdateFps, kLineHandlerUpdateFps>);
    addEvent(record, "advance-scale", &eventWithArgs<S, &S::onAdvanceScale, kLineHandlerAdvanceScale>);
    addEvent(record, "finish-scale", &event<S, &S::onFinishScale, kLineHandlerFinishScale>);
    addEvent(record, "scale", &eventWithArgs<S, &S::onScale, kLineHandlerScale>);
    addEvent(record, "start-scale", &eventWithArgs<S, &S::onStartScale, kLineHandlerStartScale>);
    addEvent(record, "update-timer", &event<S, &S::onUpdateTimer, kLineHandlerUpdateTimer>);
}

bool CUIParamController::provideCreator() {
    return CFactoryTable::provide(kTag, &CUIParamController::create, &CUIParamController::registerEvents);
}

CError CUIParamController::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle ---------------------------------------------------------------------------

CError CUIParamController::init() {
    if (CError error = CView::init())
        return trail(std::move(error), kLineInit);
    // These are copies taken at init; computePivot and resetToDefault read the copies, not the
    // attributes.
    m_isAxisZero = getBoolAttr(CString("is-axis-zero"));
    m_useFirstElementReset = getBoolAttr(CString("use-first-element-reset"));
    m_globalSettings.initPath(this, CString(CDragInfo::kGlobalSettingsPath));
    return nullptr;
}

// Creates the timer on first use or changes its rate; `failed` tells which of the two steps went
// wrong, and so picks the error position. A new timer is paused while nothing is queued, and
// queueValue resumes it.
CError CUIParamController::attrUpdateFps(CAttrValue* value) {
    UpdateTimerStep failed = UpdateTimerStep::Create;
    const bool isNew = m_updateTimer == nullptr;
    if (CError error = setUpdateTimerRate(*this, m_updateTimer, value ? value->getInt() : 0, true, failed))
        return trail(std::move(error), failed == UpdateTimerStep::Create ? kLineUpdateFpsCreate : kLineUpdateFpsSet);
    if (isNew && m_updateTimer && m_pendingValues.isEmpty())
        m_updateTimer->pause();
    return nullptr;
}

// --- Scale events -------------------------------------------------------------------------

CError CUIParamController::onStartScale(CAttrList* args) {
    // Mode 0 scales the values about the pivot, and without a master this controller leads its own
    // drag.
    beginDrag(0, intArgument(args, "element"), intArgument(args, "element-count"), nullptr);
    return nullptr;
}

CError CUIParamController::onAdvanceScale(CAttrList* args) {
    applyDrag(args && args->getBool(CString("is-shift")), false, false);
    return nullptr;
}

CError CUIParamController::onFinishScale() {
    endDrag();
    return nullptr;
}

CError CUIParamController::onScale(CAttrList* args) {
    const double s = args ? args->getDouble(CString("scale")) : 0.0;
    const int32_t element = intArgument(args, "element");
    const int32_t count = intArgument(args, "element-count");
    resolveTargets();
    if (!m_uiParam)
        return nullptr;
    // The pivot is taken before the first write and from all elements in use, not just the run
    // being scaled. Computed inside the loop, it would move with each value written.
    const double pivot = computePivot();
    int32_t first = 0;
    int32_t n = 0;
    if (element == -1 || count == -1) {
        first = 0;
        n = elementCountN();
    } else if (!cutRun(element, count, first, n)) {
        return nullptr;
    }
    collectActiveGroups();
    CUIParam* param = m_uiParam;
    // One change encloses the whole run. The local pointer makes sure endChange reaches the same
    // object that beginChange opened.
    param->beginChange(false, -1, m_activeGroups.data(), m_activeGroups.count());
    // With pivot 0.5, a value of 0.8 and scale 0.5 the result is 0.65; with scale 3 it would be
    // 1.4 and is clamped to 1.
    for (int32_t e = first; e < first + n; ++e)
        writeElement(e, clamp01((componentValue(e, -1) - pivot) * s + pivot));
    param->endChange();
    return nullptr;
}

// --- Links ---------------------------------------------------------------------------------

CUIParam* CUIParamController::findUIParam(const char* attribute, bool report) {
    CUIParam* found = nullptr;
    CError error = findObjectByAttr(found, CString(attribute), false);
    if (error) {
        CErrorPtr owned(std::move(error));
        if (!report)
            owned.drop();
        return nullptr;
    }
    return found;
}

// Called at the start of each operation so that the pointers are fresh. A lookup that fails leaves
// null, which is why the callers test m_uiParam straight afterwards.
void CUIParamController::resolveTargets() {
    CControlSurface* surface = nullptr;
    logAndFree(findObjectByAttr(surface, CString("control-surface"), false));
    m_controlSurface = surface;
    m_uiParam = findUIParam("ui-param", true);
    if (m_uiParam)
        m_isSecondComponent = m_uiParam->getElementSize() == 2;
    m_uiParamCount = findUIParam("ui-param-count", true);
}

int32_t CUIParamController::parameterElementCount() {
    const int32_t count = m_uiParam ? m_uiParam->getElementCount(-1) : 0;
    return count > 0 ? count : 0;
}

// The number of elements in use: the parameter's own count, lowered by "ui-param-count" when that
// link resolves. With 16 elements, a plain count of 7.5 gives 8 and a count of 40 gives 16.
int32_t CUIParamController::elementCountN() {
    if (!m_uiParam)
        return 0;
    const int32_t available = parameterElementCount();
    if (!m_uiParamCount)
        return available;
    double record[CUIParam::kRecordSize] = {};
    const double plain = m_uiParamCount->getPlainValue(record, 0, -1)[0];
    if (!std::isfinite(plain))
        return 0;
    const double rounded = std::round(plain); // half away from zero
    if (rounded <= 0.0)
        return 0;
    // The comparison is made in double before the cast, so a huge count cannot overflow the 32-bit
    // integer.
    return rounded >= double(available) ? available : int32_t(rounded);
}

// Cuts a requested run to the elements that exist and returns false when none is left. With 16
// elements, element −2 and count 5 give first 0 and n 3; element 14 and count 5 give first 14 and
// n 2. The 64-bit arguments keep element + count from overflowing.
bool CUIParamController::cutRun(int64_t element, int64_t count, int32_t& first, int32_t& n) {
    const int64_t available = parameterElementCount();
    const int64_t lo = std::max<int64_t>(element, 0);
    const int64_t hi = std::min<int64_t>(element + count, available);
    first = int32_t(std::min<int64_t>(lo, available));
    n = hi > lo ? int32_t(hi - lo) : 0;
    return n > 0;
}

double CUIParamController::componentValue(int32_t e, int32_t g) {
    double record[CUIParam::kRecordSize] = {};
    return m_uiParam->getNormValue(record, e, g)[component()];
}

// The centre that scaling leaves in place: fixed at 0.5 for a zero axis, otherwise halfway between
// the smallest and largest value. Values 0.2, 0.4 and 0.9 give 0.55.
double CUIParamController::computePivot() {
    if (m_isAxisZero)
        return 0.5;
    const int32_t n = elementCountN();
    if (n <= 0)
        return 0.5;
    // These starting values also settle the case where no element is finite: (1 + 0) / 2 gives
    // 0.5.
    double lo = 1.0;
    double hi = 0.0;
    for (int32_t e = 0; e < n; ++e) {
        const double v = componentValue(e, -1);
        if (!std::isfinite(v))
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return (lo + hi) * 0.5;
}

// Rebuilds the list of linked groups from the entries of "active-audio-groups". The list stays
// empty when linking is off or the attribute does not lead to a value list.
void CUIParamController::collectActiveGroups() {
    m_activeGroups.setCount(0);
    if (!m_isGroupLinkEnabled)
        return;
    auto* list = dynamic_cast<CValueList*>(resolvePath(getAttr(CString("active-audio-groups"))));
    if (!list)
        return;
    const CStringPtrArray& values = list->values();
    for (int32_t i = 0; i < values.count(); ++i) {
        CStringPtrArray pieces;
        values[i]->split(pieces, ';', true);
        // An entry needs exactly two pieces, the second a number counted from 1: "x;3" names group
        // 2.
        if (pieces.count() != 2)
            continue;
        // A number that does not parse, or names no group from 0 on, adds
        // nothing; nor does a group already listed (it would take the offset
        // twice).
        int32_t number = 0;
        if (!pieces[1]->toInt32(number))
            continue;
        const int64_t group = int64_t(number) - 1;
        if (group < 0)
            continue;
        bool listed = false;
        for (int32_t g : m_activeGroups)
            listed = listed || g == group;
        if (!listed)
            m_activeGroups.add(int32_t(group));
    }
}

// --- Writing ---------------------------------------------------------------------------------

void CUIParamController::openChange() {
    // Opens the change at the first write, so a drag that writes nothing opens none. The flag
    // keeps later writes of the same drag from opening another.
    if (m_isChangeOpen || !m_uiParam)
        return;
    collectActiveGroups();
    if (m_activeGroups.isEmpty() && m_master) {
        // The master's change covers an edit of the same parameter.
        CUIParam* masterParam = m_master->findUIParam("ui-param", false);
        // Returning here leaves m_isChangeOpen false, so the follower's endDrag does not close a
        // change it did not open.
        if (masterParam && masterParam->bridge() != nullptr && masterParam->bridge() == m_uiParam->bridge())
            return;
    }
    m_uiParam->beginChange(false, -1, m_activeGroups.data(), m_activeGroups.count());
    m_isChangeOpen = true;
}

double CUIParamController::snap(double v) {
    if (!m_uiParam->refreshActivity())
        return v;
    CParamBridge* bridge = m_uiParam->bridge();
    if (!bridge || !bridge->isDiscrete(0))
        return v;
    const int32_t c = component();
    const double snapped = bridge->toNormalised(std::round(bridge->toPlain(v, c)), c);
    return std::isfinite(snapped) ? snapped : v;
}

void CUIParamController::writeElement(int32_t e, double v) {
    if (!std::isfinite(v))
        return;
    const int32_t c = component();
    double record[CUIParam::kRecordSize] = {};
    // The whole record is read first so that the other entries are written back unchanged.
    m_uiParam->getNormValue(record, e, -1);
    const double old = record[c];
    record[c] = v;
    m_uiParam->setNormValue(e, record, -1);
    // Linked groups receive the movement, not the value, and so keep their distance. If the own
    // value goes from 0.4 to 0.6, a linked 0.7 becomes 0.9, while a linked 0.95 stops at 1.
    const double offset = v - old;
    if (!std::isfinite(offset))
        return;
    const int32_t own = m_uiParam->group();
    for (int32_t g : m_activeGroups) {
        // The own group has already been written above; taking it again would apply the offset
        // twice.
        if (g == own)
            continue;
        double linked[CUIParam::kRecordSize] = {};
        m_uiParam->getNormValue(linked, e, g);
        const double moved = linked[c] + offset;
        if (!std::isfinite(moved))
            continue;
        linked[c] = clamp01(moved);
        m_uiParam->setNormValue(e, linked, g);
    }
}

// --- Drags ---------------------------------------------------------------------------------------

void CUIParamController::addFollower(CUIParamController* follower) {
    for (CUIParamController* f : m_followers)
        if (f == follower)
            return;
    m_followers.add(follower);
}

// Closes the gaps in place and keeps the order; a controller that is not in the list changes
// nothing.
void CUIParamController::removeFollower(CUIParamController* follower) {
    int32_t kept = 0;
    for (int32_t i = 0; i < m_followers.count(); ++i)
        if (m_followers[i] != follower)
            m_followers[kept++] = m_followers[i];
    m_followers.setCount(kept);
}

// Mode 1 shifts the values, mode 2 takes them from setDragValue, and other modes scale about the
// pivot. Without a UI parameter no drag becomes active, and applyDrag and setDragValue then do
// nothing.
void CUIParamController::beginDrag(int32_t mode, int32_t element, int32_t count, CUIParamController* master) {
    // A drag still running ends first: its pending values are written, its
    // change is closed and the pointer comes back.
    if (m_isDragActive)
        endDrag();
    resolveTargets();
    if (!m_uiParam)
        return;
    CGlobalSettings* settings = m_globalSettings.get();
    // Without settings the factor is 0, so applyDrag leaves the values at their start.
    m_dragPrecision = settings ? settings->dragFactor() : 0.0;
    m_dragMode = mode;
    int32_t first = 0;
    int32_t n = 0;
    if (element == -1 || count == -1) {
        n = elementCountN();
    } else {
        cutRun(element, count, first, n);
    }
    m_elementOffset = first;
    // applyDrag works from these start values on every move, so clamping does not build up and
    // dragging back restores the old values. An empty run leaves the list empty, and the drag then
    // writes nothing.
    m_startValues.setCount(0);
    for (int32_t i = 0; i < n; ++i)
        m_startValues.add(componentValue(first + i, -1));
    m_pivot = computePivot();
    m_isCursorConfined = mode != 2;
    // A controller passed as its own master counts as having none; it must not enter its own
    // follower list.
    m_master = master != this ? master : nullptr;
    // Being on the master's list lets the master's destructor end this drag before the pointer
    // goes stale.
    if (m_master)
        m_master->addFollower(this);
    CView* root = rootCView() ? rootCView() : this;
    logAndFree(
        m_drag.beginDrag(root, m_master ? &m_master->m_drag : nullptr,
                         {.vertical = true, .hideCursor = m_isCursorConfined, .returnCursor = m_isCursorConfined}));
    m_isChangeOpen = false;
    m_isDragActive = true;
}

// Moves the values by the drag's total vertical offset, always starting from m_startValues. Mode 2
// is left to setDragValue.
void CUIParamController::applyDrag(bool isFine, bool isInverted, bool isLimited) {
    if (!m_isDragActive || m_dragMode == 2)
        return;
    resolveTargets();
    if (!m_uiParam)
        return;
    m_drag.updateDrag(isFine);
    // A follower does not wrap the pointer; that is left to the leading drag.
    if (m_isCursorConfined && !m_master)
        m_drag.wrapCursor(false);
    double d = m_drag.offsetY;
    if (isInverted)
        d = -d;
    // With precision 0.01 and d = −20 the factor is 1.2: a start of 0.6 about pivot 0.5 becomes
    // 0.62. In mode 1 the same movement adds 0.2 and gives 0.8.
    const double factor = 1.0 - m_dragPrecision * d;
    for (int32_t i = 0; i < m_startValues.count(); ++i) {
        const int32_t e = m_elementOffset + i;
        double v = 0.0;
        if (m_dragMode == 1) {
            v = m_startValues[i] - m_dragPrecision * d;
        } else {
            // When there is a control surface, scaling skips the elements outside its selection.
            // Mode 1 does not ask the surface.
            if (m_controlSurface && !m_controlSurface->isPointInSelection(m_uiParam, e))
                continue;
            v = (m_startValues[i] - m_pivot) * factor + m_pivot;
        }
        // This has to look at the value before clamp01, which would hide that the limit was
        // passed.
        if (isLimited && (v < -kLimitSlack || v > 1.0 + kLimitSlack))
            m_drag.limitAtCurrentOffset();
        if (!std::isfinite(v))
            continue;
        v = clamp01(v);
        if (m_updateTimer) {
            queueValue(e, v);
        } else {
            openChange();
            writeElement(e, snap(v));
        }
    }
}

// Gives every element of the drag's run the same value. It has an effect only during a mode 2
// drag.
void CUIParamController::setDragValue(double value) {
    resolveTargets();
    if (!m_uiParam || !m_isDragActive || m_dragMode != 2 || !std::isfinite(value))
        return;
    const double v = clamp01(value);
    for (int32_t i = 0; i < m_startValues.count(); ++i) {
        const int32_t e = m_elementOffset + i;
        if (m_updateTimer) {
            queueValue(e, v);
        } else {
            openChange();
            writeElement(e, v);
        }
    }
}

void CUIParamController::applyWheelDelta(double delta, int32_t element, int32_t count, bool isFine) {
    // While this controller's own change is open the wheel is ignored, since the code below would
    // begin a second one.
    if (m_isChangeOpen)
        return;
    resolveTargets();
    if (!m_uiParam)
        return;
    const int32_t c = component();
    double step = 0.0;
    CParamBridge* bridge = m_uiParam->refreshActivity() ? m_uiParam->bridge() : nullptr;
    if (bridge && bridge->isDiscrete(0)) {
        // One plain unit: the distance between the normalised positions of
        // the unit and of zero, so that a range that does not start at 0
        // still moves by one unit.
        const double unit = delta > 0.01 ? 1.0 : -1.0;
        step = bridge->toNormalised(unit, c) - bridge->toNormalised(0.0, c);
    } else {
        CGlobalSettings* settings = m_globalSettings.get();
        const double wheel = settings ? settings->wheelFactor() : 0.0;
        const double fine = isFine && settings ? settings->fineFactor() : 1.0;
        step = delta * wheel * fine;
    }
    if (!std::isfinite(step))
        return;
    int32_t first = 0;
    int32_t n = 0;
    // Unlike in resetToDefault, −1 does not stand for all elements here: element −1 with count −1
    // leaves an empty run and changes nothing.
    if (!cutRun(element, count, first, n))
        return;
    collectActiveGroups();
    CUIParam* param = m_uiParam;
    // A single element is named in the change; a longer run passes −1.
    param->beginChange(true, count == 1 ? element : -1, m_activeGroups.data(), m_activeGroups.count());
    for (int32_t e = first; e < first + n; ++e)
        writeElement(e, clamp01(componentValue(e, -1) + step));
    param->endChange();
    // A running drag continues from the new values.
    for (int32_t i = 0; i < m_startValues.count(); ++i) {
        // Without this, the next applyDrag would compute from the old start values and undo the
        // wheel step. Start values outside the wheel's run stay as they are.
        const int64_t e = int64_t(m_elementOffset) + i;
        if (e >= first && e < int64_t(first) + n)
            m_startValues[i] += step;
    }
}

void CUIParamController::resetToDefault(int32_t element, int32_t count) {
    resolveTargets();
    if (!m_uiParam)
        return;
    int32_t first = 0;
    int32_t n = 0;
    if (element == -1 || count == -1)
        n = elementCountN();
    else if (!cutRun(element, count, first, n))
        return;
    // The groups are those linked now, not those of an earlier gesture.
    collectActiveGroups();
    for (int32_t e = first; e < first + n; ++e) {
        // With no linked groups one reset with group −1 is enough; otherwise the listed groups are
        // reset one after another.
        if (m_activeGroups.isEmpty()) {
            m_uiParam->resetValue(e, true, m_useFirstElementReset, -1, -1);
            continue;
        }
        for (int32_t g : m_activeGroups)
            m_uiParam->resetValue(e, true, m_useFirstElementReset, g, -1);
    }
}

// Can be called without a running drag, as each step checks its own state. The queued values go
// first, because writing them may open the change that is closed next. m_master must last until
// then, since openChange looks at it.
void CUIParamController::endDrag() {
    if (m_updateTimer)
        onUpdateTimer().drop();
    if (m_isChangeOpen) {
        // The flag is cleared even when the parameter can no longer be found, so the next drag
        // starts with no change open.
        if (CUIParam* param = findUIParam("ui-param", false))
            param->endChange();
        m_isChangeOpen = false;
    }
    if (m_isDragActive)
        m_drag.resetDrag();
    if (m_master)
        m_master->removeFollower(this);
    m_startValues.setCount(0);
    m_pendingValues.clear();
    m_isDragActive = false;
    m_master = nullptr;
}

// Holds the value for the next tick. The timer has to be resumed because onUpdateTimer pauses it
// once nothing is pending.
void CUIParamController::queueValue(int32_t element, double value) {
    m_pendingValues.insert(element)->value = value;
    if (m_updateTimer)
        CErrorPtr logged{m_updateTimer->resume()}; // a failure is logged; endDrag still writes the values
}

CError CUIParamController::onUpdateTimer() {
    // Nothing pending: the timer rests until a drag queues a value.
    if (m_pendingValues.isEmpty()) {
        if (m_updateTimer)
            m_updateTimer->pause();
        return nullptr;
    }
    // The parameter is looked up at the time of writing, as it may have changed since the value
    // was queued.
    m_uiParam = findUIParam("ui-param", false);
    if (m_uiParam) {
        for (auto it = m_pendingValues.begin(); !it.atEnd(); it.next()) {
            openChange();
            writeElement(it->key, it->value);
        }
    }
    // The queue is emptied even when no parameter was found; those values are dropped, not kept
    // for a later tick. The next tick then finds nothing and pauses the timer.
    m_pendingValues.clear();
    return nullptr;
}

} // namespace brm
