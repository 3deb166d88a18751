/*
 * Ties the control surface's tag to its factory, maps attribute and event names to member
 * functions, and carries out a handful of those attributes and commands. The factory table
 * receives both the maker and registerEvents, whose entries lead each name to its handler.
 * Attribute handlers store a value, then ask for a redraw or a layout pass, or set the timer's
 * rate. Commands walk the layer records and act on their parameters, or pass the work on to the
 * selection and freeform code. Missing input counts as false, 0 or an empty list, and an error
 * from a called step leaves through eventsTrail.
 */
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/ControlSurface/CControlSurfaceSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Application/CTimer.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/Area/UpdateTimer.h"

#include <string>

namespace brm {
namespace {

using namespace control_surface_sites;
constexpr const char* kEventsReportedPath = "Sources/UI/Controls/CControlSurfaceEvents";

// Position numbers for eventsTrail, one for each call whose error is passed on. Keep each paired
// with its call, or a report points at the wrong step.
constexpr int32_t kLineUpdateFpsTimer = 103;
constexpr int32_t kLineUpdateTimerFlush = 114;
constexpr int32_t kLineMinMaxUpdateApply = 172;
constexpr int32_t kLineSelNext = 221;
constexpr int32_t kLineSelPrev = 229;
constexpr int32_t kLineToggleFreeformDrawing = 238;

/// The name the "reset" step's title gives a group: the client's channel
/// label, or the group number counted from 1 without a client (or for a
/// group below 0).
CString groupLabel(CAudioInterfaceClient* client, int32_t group) {
    if (client && group >= 0) {
        CString label;
        client->getChannelLabel(label, uint32_t(group));
        return label;
    }
    // The sum is taken in 64 bits, so the highest int32 group cannot overflow. Group 0 gives "1"
    // and group -1 gives "0".
    return CString(std::to_string(int64_t(group) + 1).c_str());
}

} // namespace

CControlSurface::CControlSurface() = default;

CControlSurface::~CControlSurface() = default;

CObject* CControlSurface::create(CObjectClassRecord* record) { return createObjectOf<CControlSurface>(record); }

// Binds names to handlers at compile time: member and position constant are both template
// arguments. Handlers that take an argument list need eventWithArgs, the others event. The names
// are what callers use, so renaming one cuts them off.
void CControlSurface::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using S = CControlSurface;
    CView::registerEvents(record);
    addAttr(record, "is-crosshair-shown", &attr<S, &S::attrIsCrosshairShown, kLineHandlerIsCrosshairShown>);
    addAttr(record, "is-slider-mode", &attr<S, &S::attrIsSliderMode, kLineHandlerIsSliderMode>);
    addAttr(record, "ui-style-shadow-hidden", &attr<S, &S::attrUiStyleShadowHidden, kLineHandlerUiStyleShadowHidden>);
    addAttr(record, "update-fps", &attr<S, &S::attrUpdateFps, kLineHandlerUpdateFps>);
    addEvent(record, "auto-scroll-timer", &event<S, &S::onAutoScrollTimer, kLineHandlerAutoScrollTimer>);
    addEvent(record, "copy-group", &eventWithArgs<S, &S::onCopyGroup, kLineHandlerCopyGroup>);
    addEvent(record, "min-max-update", &eventWithArgs<S, &S::onMinMaxUpdate, kLineHandlerMinMaxUpdate>);
    addEvent(record, "reset", &eventWithArgs<S, &S::onReset, kLineHandlerReset>);
    addEvent(record, "sel-next", &event<S, &S::onSelNext, kLineHandlerSelNext>);
    addEvent(record, "sel-prev", &event<S, &S::onSelPrev, kLineHandlerSelPrev>);
    addEvent(record, "toggle-freeform-drawing",
             &eventWithArgs<S, &S::onToggleFreeformDrawing, kLineHandlerToggleFreeformDrawing>);
    addEvent(record, "unhold-timer", &event<S, &S::onUnholdTimer, kLineHandlerUnholdTimer>);
    addEvent(record, "update-timer", &event<S, &S::onUpdateTimer, kLineHandlerUpdateTimer>);
}

// Adds this surface's full name and a position to an error from a called step, so a report shows
// which control and which call failed. The error is moved in, so callers return the result and
// leave their own variable alone.
CError CControlSurface::eventsTrail(CError error, int32_t line) const {
    return makeError(std::move(error), kEventsReportedPath, line, fullName(), CString::empty());
}

bool CControlSurface::provideCreator() {
    return CFactoryTable::provide(kTag, &CControlSurface::create, &CControlSurface::registerEvents);
}

// --- Attributes ---------------------------------------------------------------------------

CError CControlSurface::attrIsCrosshairShown(CAttrValue* value) {
    const bool shown = value && value->getBool();
    if (shown != m_isCrosshairShown) {
        m_isCrosshairShown = shown;
        invalidate();
    }
    return nullptr;
}

CError CControlSurface::attrIsSliderMode(CAttrValue* value) {
    // The comparison below keeps a repeated write of the same value from queueing another layout
    // pass.
    const bool on = value && value->getBool();
    if (on != m_isSliderMode) {
        m_isSliderMode = on;
        // The layout pass lays the layers out anew and redraws.
        queueLayoutUpdate();
    }
    return nullptr;
}

CError CControlSurface::attrUiStyleShadowHidden(CAttrValue* value) {
    m_uiStyleShadowHidden = value && value->getBool();
    invalidate();
    return nullptr;
}

CError CControlSurface::attrUpdateFps(CAttrValue* value) {
    int32_t fps = 0;
    if (!value || !value->toInt(fps))
        fps = 0;
    // The press handlers listen to the timer's ticks; until then it ticks unheard.
    UpdateTimerStep failed = UpdateTimerStep::Create;
    // Read before the call below, which may create the timer. Only a new timer is paused
    // afterwards; a rate change on an existing one must not stop it while a press is listening to
    // its ticks.
    const bool isNew = m_updateTimer == nullptr;
    if (CError error = setUpdateTimerRate(*this, m_updateTimer, fps, false, failed))
        return eventsTrail(std::move(error), kLineUpdateFpsTimer);
    // Unheard until a press listens: it rests meanwhile.
    if (isNew && m_updateTimer)
        m_updateTimer->pause();
    return nullptr;
}

// --- Commands and timers ----------------------------------------------------------------------

CError CControlSurface::onUpdateTimer() {
    if (CError error = flushPointChanges())
        return eventsTrail(std::move(error), kLineUpdateTimerFlush);
    return nullptr;
}

// Copies into the group given by "text", counted from 1, on each layer that is editable and not
// inactive. Without a client, or with a number outside its groups, nothing is written and no error
// is raised.
CError CControlSurface::onCopyGroup(CAttrList* args) {
    CAttrList empty;
    CAttrList& list = args ? *args : empty;
    int32_t number = 0;
    if (!list.getOrAddLiteral("text").toInt(number))
        number = 0;
    // Only a group the client has: below 0 or past its count the copy would
    // write into a group that does not exist.
    CAudioInterfaceClient* client = m_interfaceClient.getOrNull();
    // Worked in 64 bits so that the lowest int32 minus 1 cannot overflow. "3" gives index 2;
    // unreadable text was read as 0, gives -1 and ends the command here.
    const int64_t target = int64_t(number) - 1;
    if (!client || target < 0 || target >= int64_t(client->groupCount()))
        return nullptr;
    for (int32_t l = 0; l < m_layers.count(); ++l) {
        const LayerRecord* layer = m_layers[l];
        if (!layer->isEditable || layer->isInactive)
            continue;
        // Only the first parameter present in this order gets the call, because of the break: a
        // layer with both a point count and an x-y parameter copies through the count alone. The
        // order therefore decides the result.
        for (CUIParam* p : {layer->uiParamCount, layer->uiParamXy, layer->uiParamX, layer->uiParamY, layer->uiParamBw,
                            layer->uiParamDyn, layer->uiParamFilterMode, layer->uiParamPrevFilterMode}) {
            if (p) {
                p->copyGroupValues(int32_t(target));
                break;
            }
        }
    }
    return nullptr;
}

// Answers a change of a min/max object by applying again the layer parameters placed on that axis.
// The sender is given as a path; one that leads nowhere is logged and is not an error, so the
// caller carries on.
CError CControlSurface::onMinMaxUpdate(CAttrList* args) {
    CAttrList empty;
    CAttrList& list = args ? *args : empty;
    list.getOrAddLiteral("sender");
    const CString sender(list.getText(CString("sender")));
    // The cast also yields null when the path leads to an object of another class, so that case
    // takes the same logging branch.
    CMinMax* axis = sender.isEmpty() ? nullptr : dynamic_cast<CMinMax*>(resolvePath(sender));
    if (!axis) {
        // The sender's text is data: it is appended, never used as a format.
        CString line("Unable to find min/max object: ");
        line.append(sender);
        if (!fullName().isEmpty()) {
            line.append(CString(" // "));
            line.append(fullName());
        }
        debugLog(line);
        return nullptr;
    }
    for (int32_t l = 0; l < m_layers.count(); ++l) {
        const LayerRecord* layer = m_layers[l];
        CError error = nullptr;
        // The x-y parameter depends on both axes but is applied once, even when one object serves
        // as both. Separate x and y parameters follow their own axis. The first error skips the
        // rest of this layer and ends the loop, leaving later layers as they were.
        if (layer->uiParamXy && (axis == layer->minMaxX || axis == layer->minMaxY))
            error = applyLayerUIParam(l, layer->uiParamXy, 0, 0);
        if (!error && axis == layer->minMaxX && layer->uiParamX)
            error = applyLayerUIParam(l, layer->uiParamX, 0, 0);
        if (!error && axis == layer->minMaxY && layer->uiParamY)
            error = applyLayerUIParam(l, layer->uiParamY, 0, 0);
        if (error)
            return eventsTrail(std::move(error), kLineMinMaxUpdateApply);
    }
    return nullptr;
}

// Resets the parameters of each layer that is not inactive, editable or not, under one undo step
// where the client opens one. With title "EQ", group 0 and no client the step's name is "EQ (1)
// reset".
CError CControlSurface::onReset(CAttrList* args) {
    CAttrList empty;
    CAttrList& list = args ? *args : empty;
    list.getOrAddLiteral("title");
    const CString title(list.getText(CString("title")));
    int32_t group = 0;
    if (!list.getOrAddLiteral("group").toInt(group))
        group = 0;

    CAudioInterfaceClient* client = m_interfaceClient.getOrNull();
    CString name;
    if (title.isEmpty()) {
        name = CString("Control surface reset");
    } else {
        name = title;
        name.append(CString(" ("));
        name.append(groupLabel(client, group));
        name.append(CString(") reset"));
    }
    // Without a client no step can be opened: each reset records its own
    // entry.
    const int32_t undoId = client ? int32_t(client->createUndoData(name, false, -1)) : -1;
    // Covers both a missing client and a client that answered -1. The flag goes to each resetValue
    // call below, so all of them agree on whether they record alone or join the shared step.
    const bool ownEntries = undoId == -1;
    for (int32_t l = 0; l < m_layers.count(); ++l) {
        const LayerRecord* layer = m_layers[l];
        if (layer->isInactive)
            continue;
        // The drawing mode is reset ahead of the layer's point values, and with first argument 0
        // where the others pass -1.
        if (layer->uiParamFreeformDrawing)
            layer->uiParamFreeformDrawing->resetValue(0, ownEntries, false, -1, undoId);
        for (CUIParam* p : {layer->uiParamXy, layer->uiParamX, layer->uiParamY, layer->uiParamBw, layer->uiParamDyn,
                            layer->uiParamFilterMode, layer->uiParamPrevFilterMode, layer->uiParamCount}) {
            if (p)
                p->resetValue(-1, ownEntries, false, -1, undoId);
        }
    }
    // Closes the step opened above, after the last reset has joined it. With own entries there is
    // no step to submit.
    if (client && !ownEntries)
        client->submitUndoData(uint32_t(undoId), CString::empty());
    return nullptr;
}

// Moves the selection one point forward; onSelPrev is the same with -1. In simple x-y mode both do
// nothing and report success.
CError CControlSurface::onSelNext() {
    if (m_isSimpleXyParamMode)
        return nullptr;
    if (CError error = selectNextPoint(1))
        return eventsTrail(std::move(error), kLineSelNext);
    return nullptr;
}

CError CControlSurface::onSelPrev() {
    if (m_isSimpleXyParamMode)
        return nullptr;
    if (CError error = selectNextPoint(-1))
        return eventsTrail(std::move(error), kLineSelPrev);
    return nullptr;
}

CError CControlSurface::onToggleFreeformDrawing(CAttrList*) {
    const LayerRecord* layer = layerAt(m_activeLayer);
    if (!layer)
        return nullptr;
    // Asks for the opposite of the layer's present mode. setFreeformDrawing updates the flag
    // itself, so it must not be changed here first: the call would then see no difference and
    // return early. It also returns without a change when the layer lacks an x-y or a drawing-mode
    // parameter.
    if (CError error = setFreeformDrawing(m_activeLayer, !layer->isFreeformDrawing))
        return eventsTrail(std::move(error), kLineToggleFreeformDrawing);
    return nullptr;
}

} // namespace brm
