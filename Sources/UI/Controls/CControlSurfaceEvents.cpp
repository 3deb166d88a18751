/*
 * Connects the curve editor's named attributes and events to virtual handlers and implements the
 * three boolean display switches. provideCreator hands the factory table the tag with create and
 * registerEvents; the record that registerEvents fills then leads a name to its handler. The
 * switches keep their state in inherited flags, and two of them ask for a redraw through
 * invalidate. The other handlers here leave the state alone and return null, which stands for
 * success.
 */
#include "UI/Controls/CControlSurface.h"

#include "Core/CAttrList.h"
#include "Core/CAttrValue.h"
#include "Core/CErrorList.h"
#include "Core/CFactoryTable.h"
#include "UI/CViewHandlerEntries.h"

namespace brm {

// The members start from their in-class initializers, so m_isPressed and m_pressShift begin as
// false.
CControlSurface::CControlSurface() = default;

CControlSurface::~CControlSurface() = default;

CObject* CControlSurface::create(CObjectClassRecord* record) { return createObjectOf<CControlSurface>(record); }

void CControlSurface::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using S = CControlSurface;
    // The call names CView directly: a registerEvents added to a class between CView and this one
    // would not run until this line changes.
    CView::registerEvents(record);
    addAttr(record, "is-crosshair-shown", &attr<S, &S::attrIsCrosshairShown, kLineHandlerIsCrosshairShown>);
    addAttr(record, "is-slider-mode", &attr<S, &S::attrIsSliderMode, kLineHandlerIsSliderMode>);
    addAttr(record, "ui-style-shadow-hidden", &attr<S, &S::attrUiStyleShadowHidden, kLineHandlerUiStyleShadowHidden>);
    addAttr(record, "update-fps", &attr<S, &S::attrUpdateFps, kLineHandlerUpdateFps>);
    addEvent(record, "auto-scroll-timer", &event<S, &S::onAutoScrollTimer, kLineHandlerAutoScrollTimer>);
    // The wrapper has to fit the handler's signature: eventWithArgs for one taking a CAttrList,
    // event for one without parameters.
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

bool CControlSurface::provideCreator() {
    return CFactoryTable::provide(kTag, &CControlSurface::create, &CControlSurface::registerEvents);
}

// --- Mouse ----------------------------------------------------------------------------------

CErrorList* CControlSurface::onMouseEnter() { return nullptr; }
CErrorList* CControlSurface::onMouseExit() { return nullptr; }
CErrorList* CControlSurface::onMouseWheel(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::onMouseXbuttonPress(CAttrList*) { return nullptr; }

// --- Attributes and events ------------------------------------------------------------------

CErrorList* CControlSurface::attrIsCrosshairShown(CAttrValue* value) {
    // A null value counts as false and so switches the crosshair off.
    const bool shown = value && value->getBool();
    // Setting the current state again, such as true over true, costs no redraw.
    if (shown != m_isCrosshairShown) {
        m_isCrosshairShown = shown;
        invalidate();
    }
    return nullptr;
}

CErrorList* CControlSurface::attrIsSliderMode(CAttrValue* value) {
    // Null gives false here too; no redraw is requested for this flag.
    m_isSliderMode = value && value->getBool();
    return nullptr;
}

CErrorList* CControlSurface::attrUiStyleShadowHidden(CAttrValue* value) {
    m_uiStyleShadowHidden = value && value->getBool();
    // Runs even if the flag kept its value, unlike the crosshair switch.
    invalidate();
    return nullptr;
}

CErrorList* CControlSurface::attrUpdateFps(CAttrValue*) { return nullptr; }
CErrorList* CControlSurface::onAutoScrollTimer() { return nullptr; }
CErrorList* CControlSurface::onCopyGroup(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::onMinMaxUpdate(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::onReset(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::onSelNext() { return nullptr; }
CErrorList* CControlSurface::onSelPrev() { return nullptr; }
CErrorList* CControlSurface::onToggleFreeformDrawing(CAttrList*) { return nullptr; }
CErrorList* CControlSurface::onUpdateTimer() { return nullptr; }

// --- Scrolling ------------------------------------------------------------------------------------

void CControlSurface::requestScrollToSelection() {}
CErrorList* CControlSurface::applyScrollOffsets() { return nullptr; }
CErrorList* CControlSurface::updateSelectionArea(double, double) { return nullptr; }

} // namespace brm
