/*
 * Connects a level meter view to its surroundings: attributes, UI parameters, a linked min-max
 * range, the listeners that deliver readings and the knob that receives its mouse events. init
 * reads the attributes and links the rulers, initChilds links the range, and an area update then
 * runs rebuildLamps, which sizes the lamps, updates the rulers and rebuilds the colours in that
 * order. A reading reaches handleListenerUpdate, which rebuilds the draw items and queues only the
 * rectangles that differ from the previous list. Band and channel readings feed the density
 * histograms on a separate path.
 */
#include "UI/Meters/CLevelMeter.h"

#include "UI/Meters/CLevelMeterSites.h"

#include "UI/Controls/CKnob.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Other/CImageLayer.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/Graphs/CRuler.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

using namespace level_meter_sites;

} // namespace

// --- Class record ------------------------------------------------------------------------

CObject* CLevelMeter::create(CObjectClassRecord* record) { return createObjectOf<CLevelMeter>(record); }

// Static bridge: the record stores plain function pointers, so the cast back to CLevelMeter
// happens here, and the call stays virtual for subclasses. The cast is unchecked, so the object
// must be a CLevelMeter. A null CError means success throughout.
CError CLevelMeter::entryIsDensityMode(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CLevelMeter*>(object)->attrIsDensityMode(value))
        return makeError(std::move(error), kReportedPath, kLineHandlerIsDensityMode, CString::empty(),
                         CString::empty());
    return nullptr;
}

CError CLevelMeter::entryIsFlat(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CLevelMeter*>(object)->attrIsFlat(value))
        return makeError(std::move(error), kReportedPath, kLineHandlerIsFlat, CString::empty(), CString::empty());
    return nullptr;
}

CError CLevelMeter::entryMinMaxUpdate(CObject* object) {
    if (CError error = static_cast<CLevelMeter*>(object)->onMinMaxUpdate())
        return makeError(std::move(error), kReportedPath, kLineHandlerMinMaxUpdate, CString::empty(), CString::empty());
    return nullptr;
}

void CLevelMeter::registerEvents(CObjectClassRecord* record) {
    // The base registers first, so a name that both use ends up with the handler set below.
    CLevelMeterBase::registerEvents(record);
    record->attrHandlerAt("is-density-mode") = &CLevelMeter::entryIsDensityMode;
    record->attrHandlerAt("is-flat") = &CLevelMeter::entryIsFlat;
    CEventHandlerEntry& minMax = record->eventHandlerAt("min-max-update");
    minMax.handler = &CLevelMeter::entryMinMaxUpdate;
    minMax.handlerWithArgs = nullptr;
    minMax.takesArguments = 0;
}

bool CLevelMeter::provideCreator() {
    return CFactoryTable::provide(kTag, &CLevelMeter::create, &CLevelMeter::registerEvents);
}

// Consumes the error and returns it wrapped with one more position line, so a failure that passes
// through several methods collects one line from each. The line is a constant chosen per call
// site.
CError CLevelMeter::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// Out of line, where CImageLayer is complete. The members free the lamp
// strips, then the cell images, then the histograms (last to first).
CLevelMeter::CLevelMeter() = default;

CLevelMeter::~CLevelMeter() = default;

// --- Life cycle ------------------------------------------------------------------------------

void CLevelMeter::resetListeners() {
    for (CLevelMeterListener* listener : listeners)
        if (listener != nullptr)
            listener->resetValues();
}

CError CLevelMeter::init() {
    if (CError error = CLevelMeterBase::init())
        return trail(std::move(error), kLineInit);

    m_rulerChannels.init(this, CString("ruler-channels"));
    m_rulerCorrFreqs.init(this, CString("ruler-corr-freqs"));
    m_rulerScale.init(this, CString("ruler-scale"));
    // Of the three ruler links only this one has the reporting of a missing target switched on.
    m_rulerScale.setReportMissing(true);

    m_lastColourTime = 0.0;
    m_isHalfLampMargin = getBoolAttr("is-half-lamp-margin");
    m_isMinimal = getBoolAttr("is-minimal");
    m_isMirroredZones = getBoolAttr("is-mirrored-zones");
    m_isPeakShown = getBoolAttr("is-peak-shown");
    m_isUpdateRulerScale = getBoolAttr("is-update-ruler-scale");
    m_isVertical = getBoolAttr("is-vertical");

    m_lampCount = 1;
    m_peakTime = 1.0;
    const double red = attributes().getDouble(CString("zone-red"));
    const double yellow = attributes().getDouble(CString("zone-yellow"));
    m_zoneRed = std::isfinite(red) ? red : 0.0;
    m_zoneYellow = std::isfinite(yellow) ? yellow : 0.0;

    // Needs m_isVertical from above. A plain vertical meter gives false and grows from the bottom,
    // a plain horizontal one gives true and grows from the left; inversion swaps both.
    m_isFromTopLeft = m_isVertical ? isInverted() : !isInverted();
    // The scale stays invalid until takeScale sees a usable range; a range of -1.0 marks that
    // state.
    m_isScaleValid = false;
    m_scaleMin = 0.0;
    m_scaleRange = -1.0;
    m_zeroPosition = 0.0;
    m_redPosition = 0.0;
    m_yellowPosition = 0.0;
    m_isDensityMode = getBoolAttr("is-density-mode");

    resetListeners();
    // A negative channel asks for a histogram reset, which the call makes only in density mode, so
    // m_isDensityMode has to be read before this point.
    handleChannelUpdate(0, -1, 0.0);

    for (std::unique_ptr<CImageLayer>& layer : m_lampCellImages) {
        // Frees the old image before the new one is allocated; the assignment alone would keep
        // both alive for a moment.
        layer.reset();
        layer = std::make_unique<CImageLayer>();
    }
    for (std::unique_ptr<CImageLayer>& layer : m_lampStrips) {
        layer.reset();
        layer = std::make_unique<CImageLayer>();
    }
    // The strips were just replaced, so the record of what they were rendered from no longer
    // describes them. Left valid, it could make a rebuild with equal inputs keep the empty images.
    m_stripInputs.isValid = false;

    m_drawSlot = addDrawSlot();

    CViewColorTable* table = colorRecord();
    CViewColorSlot::setColorName(table, 0, CString("Peak"));
    CViewColorSlot::setColorName(table, 1, CString("PeakRed"));
    CViewColorSlot::setColorName(table, 2, CString("Threshold"));
    CViewColorSlot::setColorName(table, 3, CString("ZoneGradient"));
    return nullptr;
}

CError CLevelMeter::initChilds() {
    if (CError error = CLevelMeterBase::initChilds())
        return trail(std::move(error), kLineInitChilds);
    // init drops a target the link still holds (it stops listening to it).
    m_minMax.init(this, CString("min-max"));
    m_minMax.setReportMissing(true);
    // registerEvents enters the handler under this same name, which leads a change of the range to
    // onMinMaxUpdate. The two spellings have to stay equal.
    m_minMax.addListenedEvent(CString("min-max-update"), CString("min-max-update"));
    // Reads the scale once now instead of waiting for the first event. Without a range the invalid
    // scale from init stays.
    takeScale(m_minMax.getOrNull());
    followVisibility();
    return nullptr;
}

CError CLevelMeter::handleVisibilityChange() {
    // Runs before the base call, so the listeners follow the visibility even when the base returns
    // an error.
    followVisibility();
    if (CError error = CLevelMeterBase::handleVisibilityChange())
        return trail(std::move(error), kLineVisibilityChange);
    return nullptr;
}

void CLevelMeter::followVisibility() {
    // A view without an area counts as shown, so its listeners keep listening.
    const bool shown = area() == nullptr || area()->isVisible();
    for (int32_t i = 0; i < listeners.count(); ++i)
        if (CLevelMeterListener* listener = listeners[i])
            listener->setListening(shown);
}

void CLevelMeter::beforeRemoveChild(CObject* child) {
    // These pointers do not own their parameters. One left behind could later match a different
    // parameter created at the same address, and onHandleUIParam would then take its value for a
    // zone or the peak time.
    for (CUIParam** param : {&m_uiParamPeakTime, &m_uiParamZoneRed, &m_uiParamZoneYellow})
        if (child == static_cast<CObject*>(*param))
            *param = nullptr;
    CLevelMeterBase::beforeRemoveChild(child);
}

// --- Scale -------------------------------------------------------------------------------------

void CLevelMeter::takeScale(CMinMax* range) {
    if (range == nullptr)
        return;
    const double min = range->minValue();
    const double d = range->maxValue() - min;
    m_scaleMin = std::isfinite(min) ? min : 0.0;
    // 2^-52 is the gap between 1.0 and the next double; dividing by a span no wider would give
    // useless places. The sign is not tested: min 0 and max -60 give d = -60, and -30 still lands
    // at 0.5.
    if (!std::isfinite(d) || std::fabs(d) <= 0x1p-52) {
        m_scaleRange = -1.0;
        m_isScaleValid = false;
        // Just below the 0..1 scale, and the same value scalePosition returns while the scale is
        // invalid.
        m_zeroPosition = -0.0001;
        return;
    }
    m_scaleRange = d;
    m_isScaleValid = true;
    // Place of the value 0 on the scale. With -60..12 it is 60 / 72 = 0.833, or 0.167 when
    // inverted.
    const double z = (0.0 - m_scaleMin) / d;
    m_zeroPosition = isInverted() ? 1.0 - z : z;
}

double CLevelMeter::scalePosition(double value) {
    if (!m_isScaleValid)
        return -0.0001;
    // Not clamped: on a scale of -60..12 the value 24 gives 84 / 72 = 1.167. Callers that need a
    // lamp number have to bound it themselves.
    const double t = (value - m_scaleMin) / m_scaleRange;
    return isInverted() ? 1.0 - t : t;
}

// --- UI parameters -----------------------------------------------------------------------------

void CLevelMeter::onRegisterUIParam(CUIParam* param) {
    // Only the pointer is remembered here; the value is read when onHandleUIParam reports the
    // parameter. Names not claimed below go on to the base.
    const CString& name = param != nullptr ? param->getAttr("name") : CString::empty();
    if (name == CString("ui-param-zone-red"))
        m_uiParamZoneRed = param;
    else if (name == CString("ui-param-zone-yellow"))
        m_uiParamZoneYellow = param;
    else if (name == CString("ui-param-peaktime"))
        m_uiParamPeakTime = param;
    else
        CLevelMeterBase::onRegisterUIParam(param);
}

CError CLevelMeter::onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) {
    if (CError error = CLevelMeterBase::onHandleUIParam(param, elementOffset, elementCount))
        return trail(std::move(error), kLineUIParamChanged);
    if (param == nullptr)
        return nullptr;
    // Reads the first plain value through a local buffer and returns it by value. A number that is
    // not finite becomes 0.0, the same rule init applies to the zone attributes.
    auto plain = [param] {
        double record[CUIParam::kRecordSize] = {};
        const double v = param->getPlainValue(record, 0, -1)[0];
        return std::isfinite(v) ? v : 0.0;
    };
    // A new peak time is only stored. A new zone limit changes lamp colours, so those branches
    // store it first, rebuild the colours and then redraw the whole view.
    if (param == m_uiParamPeakTime) {
        m_peakTime = plain();
    } else if (param == m_uiParamZoneRed) {
        m_zoneRed = plain();
        if (CError error = rebuildLampColors())
            return trail(std::move(error), kLineUIParamZoneRed);
        invalidate();
    } else if (param == m_uiParamZoneYellow) {
        m_zoneYellow = plain();
        if (CError error = rebuildLampColors())
            return trail(std::move(error), kLineUIParamZoneYellow);
        invalidate();
    }
    return nullptr;
}

// --- Owner interface -----------------------------------------------------------------------------

CError CLevelMeter::handleListenerUpdate() {
    if (CError error = CLevelMeterBase::handleListenerUpdate())
        return trail(std::move(error), kLineListenerUpdate);
    invalidateChangedItems();
    return nullptr;
}

namespace {

// Compares exactly, so a NaN in a compared field makes an item differ even from its own copy.
// Colours and images are compared by address: a change made inside the same object goes unnoticed
// here and needs its own redraw request.
bool sameItem(const CLevelMeterDrawItem& a, const CLevelMeterDrawItem& b) {
    return a.opacity == b.opacity && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.color == b.color && a.imageX == b.imageX && a.imageY == b.imageY && a.image == b.image &&
           a.ownSlot == b.ownSlot;
}

/// Adds to `rects` (view coordinates, whole pixels and one more on every
/// side) what the item may touch; false when that is not a bounded
/// rectangle (a fill of the whole view, a value that is not finite).
bool addItemExtent(CArray<CAreaRect, 16>& rects, const CLevelMeterDrawItem& item, double viewX, double viewY) {
    CAreaRect r;
    if (item.ownSlot) {
        // Drawing is clipped to the item's own slot.
        r = CAreaRect{item.x, item.y, item.width, item.height};
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
            return false;
        // An empty slot paints nothing, so it adds no rectangle yet still counts as handled.
        if (!(r.width > 0.0) || !(r.height > 0.0))
            return true;
    } else {
        if (item.image == nullptr || !std::isfinite(viewX) || !std::isfinite(viewY))
            return false;
        // A layer drawn at a window point: its nominal size and its stored
        // pixel box, whichever reaches further.
        const CImageLayer& layer = *item.image;
        // The stored box may start before the layer's origin or end past its nominal size. With
        // nominal width 10, left -2 and box width 14, the extent runs from -2 to max(10, 12) = 12.
        const double left = std::min(0.0, double(layer.left()));
        const double top = std::min(0.0, double(layer.top()));
        const double right = std::max(double(layer.fullWidth()), double(layer.left()) + double(layer.boxWidth()));
        const double bottom = std::max(double(layer.fullHeight()), double(layer.top()) + double(layer.boxHeight()));
        // Image positions are in window coordinates; subtracting the view's origin turns them into
        // view coordinates. An imageX of 105 in a view at 100 gives 5.
        r = CAreaRect{double(item.imageX) - viewX + left, double(item.imageY) - viewY + top, right - left,
                      bottom - top};
    }
    // Rounds outwards: x = 10.2 with width 5 gives 9 to 17, a rectangle 8 pixels wide.
    const double x0 = std::floor(r.x) - 1.0;
    const double y0 = std::floor(r.y) - 1.0;
    const double x1 = std::ceil(r.x + r.width) + 1.0;
    const double y1 = std::ceil(r.y + r.height) + 1.0;
    rects.add(CAreaRect{x0, y0, x1 - x0, y1 - y0});
    return true;
}

/// Two slots of the same look over the same cross extent whose span along
/// the meter moved (a lamp range whose ends follow the level): only the
/// spans between their old and new ends change. Adds those; false when the
/// items are not such a pair.
bool addMovedEnds(CArray<CAreaRect, 16>& rects, const CLevelMeterDrawItem& a, const CLevelMeterDrawItem& b,
                  bool vertical) {
    // The image origin has to match too; otherwise the part shared by both spans would show
    // different pixels although neither end moved there.
    if (!a.ownSlot || !b.ownSlot || a.opacity != b.opacity || a.color != b.color || a.image != b.image ||
        a.imageX != b.imageX || a.imageY != b.imageY)
        return false;
    const double a0 = vertical ? a.y : a.x, a1 = a0 + (vertical ? a.height : a.width);
    const double b0 = vertical ? b.y : b.x, b1 = b0 + (vertical ? b.height : b.width);
    const double c0 = vertical ? a.x : a.y, cw = vertical ? a.width : a.height;
    if ((vertical ? b.x : b.y) != c0 || (vertical ? b.width : b.height) != cw)
        return false;
    // Every refusal comes before the first add, so a false result leaves rects untouched and the
    // caller can fall back to addItemExtent. An empty span is refused here as well.
    if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(b0) || !std::isfinite(b1) || !std::isfinite(c0) ||
        !std::isfinite(cw) || !(cw > 0.0) || !(a1 > a0) || !(b1 > b0))
        return false;
    auto add = [&](double from, double to) {
        // An end that did not move adds nothing.
        if (!(to > from))
            return;
        const double s0 = std::floor(from) - 1.0, s1 = std::ceil(to) + 1.0;
        const double k0 = std::floor(c0) - 1.0, k1 = std::ceil(c0 + cw) + 1.0;
        rects.add(vertical ? CAreaRect{k0, s0, k1 - k0, s1 - s0} : CAreaRect{s0, k0, s1 - s0, k1 - k0});
    };
    // A bar going from 0..50 to 0..60 queues only 50..60, widened to 49..61. Spans that do not
    // overlap are covered too: 0..10 moving to 20..30 queues 0..20 and 10..30 before widening.
    add(std::min(a0, b0), std::max(a0, b0));
    add(std::min(a1, b1), std::max(a1, b1));
    return true;
}

} // namespace

void CLevelMeter::invalidateChangedItems() {
    // A whole redraw already waits: the items are built in its pass.
    if (isFullRedrawPending())
        return;
    // What the last pass drew: the items built then (or by the previous
    // reading, whose changed parts are already queued).
    const int32_t shownCount = m_itemCount;
    // updateLayout rebuilds m_drawItems in place, so the old items must be copied first. Only the
    // first m_itemCount entries count, as the reused array may be longer.
    CArray<CLevelMeterDrawItem, 16> shown;
    shown.setCount(shownCount);
    for (int32_t i = 0; i < shownCount; ++i)
        shown[i] = m_drawItems[i];
    // A colour or lamp rebuild in the layout asks for the whole view itself.
    if (!updateLayout()) {
        // No layout (a meter of no width): the render step draws nothing of
        // the view, so one that had no items shows nothing before and after.
        if (shownCount != 0 || m_itemCount != 0)
            invalidate();
        return;
    }
    // updateLayout may itself have asked for a full redraw. With a different count, equal indices
    // no longer stand for the same item, so comparing pairs would be meaningless.
    if (isFullRedrawPending() || m_itemCount != shownCount) {
        invalidate();
        return;
    }
    const double x = viewX();
    const double y = viewY();
    CArray<CAreaRect, 16> rects;
    for (int32_t i = 0; i < shownCount; ++i) {
        const CLevelMeterDrawItem& now = m_drawItems[i];
        // addMovedEnds is reached only for items that differ, and a true result means it has
        // already added its rectangles.
        if (sameItem(shown[i], now) || addMovedEnds(rects, shown[i], now, m_isVertical))
            continue;
        // Both extents are needed: the old one to erase what was drawn, the new one to paint it.
        if (!addItemExtent(rects, shown[i], x, y) || !addItemExtent(rects, now, x, y)) {
            invalidate();
            return;
        }
    }
    // Queued only after every pair has passed, so a fallback to a whole redraw leaves no partial
    // requests behind.
    for (const CAreaRect& r : rects)
        invalidateArea(r);
}

namespace {
// The added 1e-20 keeps the logarithm finite: 0 gives -400 dB, while 1 gives 0 dB and 0.5 about
// -6.02 dB. The sign of x is ignored.
double toDecibels(double x) { return 20.0 * std::log(std::fabs(x) + 1e-20) / std::log(10.0); }
} // namespace

void CLevelMeter::handleBandUpdate(int32_t listenerIndex, int32_t band, double time) {
    if (!m_isDensityMode || !isMultibandDisplay())
        return;
    if (band < 0) {
        resetDensity();
        return;
    }
    CLevelMeterListener* listener =
        listenerIndex >= 0 && listenerIndex < listeners.count() ? listeners[listenerIndex] : nullptr;
    // Level for a missing listener or a band past its count: -400 dB.
    double level = toDecibels(0.0);
    bool active = false;
    if (listener != nullptr && band < listener->bandCount()) {
        const double v = listener->bandValues()[band];
        // Raw data is taken as delivered; other values are treated as amplitudes and converted.
        level = isRawData() ? v : toDecibels(v);
        active = allChannelFlagsSet(listener->bandMap(), band, &listener->channelMap());
    }
    // Also runs without data, then with -400 dB and active false, so the column still receives
    // this record's time.
    accumulateDensity(band, level, active);
    updateColumnTiming(band, time);
}

void CLevelMeter::handleChannelUpdate(int32_t listenerIndex, int32_t channel, double time) {
    if (!m_isDensityMode || isMultibandDisplay())
        return;
    if (channel < 0) {
        resetDensity();
        return;
    }
    CLevelMeterListener* listener =
        listenerIndex >= 0 && listenerIndex < listeners.count() ? listeners[listenerIndex] : nullptr;
    LevelEntry entry;
    // Preset because entry.level is passed on even when there is no listener to fill it. -400
    // matches toDecibels(0).
    entry.isNonNegative = true;
    entry.level = -400.0;
    const bool active = listener != nullptr && listener->getChannelLevel(channel, false, entry);
    accumulateDensity(channel, entry.level, active);
    updateColumnTiming(channel, time);
}

// --- Handlers -----------------------------------------------------------------------------------------

CError CLevelMeter::attrIsDensityMode(CAttrValue* value) {
    // Set before the calls below because handleChannelUpdate tests it. A null value counts as off.
    m_isDensityMode = value != nullptr && value->getBool();
    resetListeners();
    handleChannelUpdate(0, -1, 0.0);
    return nullptr;
}

CError CLevelMeter::attrIsFlat(CAttrValue* value) {
    const bool flat = value != nullptr && value->getBool();
    // An unchanged value must not clear the listeners' values or trigger a rebuild.
    if (flat == m_isFlat)
        return nullptr;
    m_isFlat = flat;
    resetListeners();
    handleChannelUpdate(0, -1, 0.0);
    // Before this stage only the flag is stored; the lamps are then built by a later
    // handleViewAreaUpdate, which runs rebuildLamps in any case.
    if (stage() >= kStageInitChildsDone) {
        if (CError error = rebuildLamps())
            return trail(std::move(error), kLineIsFlat);
    }
    return nullptr;
}

CError CLevelMeter::onMinMaxUpdate() {
    // Comes first, because handleListenerUpdate rebuilds the draw items and would otherwise place
    // them on the old scale.
    takeScale(m_minMax.getOrNull());
    if (CError error = handleListenerUpdate())
        return trail(std::move(error), kLineMinMaxUpdate);
    if (CViewArea* node = area())
        CViewArea::queueUpdate(node->graph(), node);
    return nullptr;
}

CError CLevelMeter::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    // Names CView directly, so an override in CLevelMeterBase would not run.
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return trail(std::move(error), kLineAreaUpdate);
    // Cleared before the rebuild, which covers the pending change. A flag raised during the
    // rebuild survives and is picked up by a render pass.
    countsChanged = false;
    if (CError error = rebuildLamps())
        return trail(std::move(error), kLineAreaUpdateRebuild);
    return nullptr;
}

CError CLevelMeter::rebuildLamps() {
    // The lamp sizes and counts come first, since the rulers and colours are derived from them. An
    // error ends the chain, so the later steps never work from an unfinished layout.
    if (CError error = updateLamps())
        return trail(std::move(error), kLineRebuildLamps);
    if (CError error = updateRulers())
        return trail(std::move(error), kLineRebuildRulers);
    if (CError error = rebuildLampColors())
        return trail(std::move(error), kLineRebuildColors);
    return nullptr;
}

// --- Mouse forwarding -------------------------------------------------------------------------------

CView* CLevelMeter::findTargetKnob() {
    if (thresholds().count() == 0)
        return nullptr;
    const CString& path = getAttr("target-knob");
    if (path.isEmpty())
        return nullptr;
    // Appends to a copy, as the attribute itself must stay unchanged: "a.b" becomes
    // "a.b.knob-base".
    CString full(path);
    full.append(CString(".knob-base"));
    // Gives null both for a path that resolves to nothing and for an object that is not a CKnob.
    return dynamic_cast<CKnob*>(resolvePath(full));
}

// Calls the handler through a member pointer, which still dispatches virtually, so the knob's own
// override runs. Without a knob the event is dropped and counts as success.
CError CLevelMeter::forward(CError (CView::*handler)(CAttrList*), CAttrList* args, bool tag, int32_t line) {
    CView* knob = findTargetKnob();
    if (knob == nullptr)
        return nullptr;
    // The tag is written into the caller's own list, so it remains there after the call.
    if (tag && args != nullptr)
        args->setInt(CString("is-from-level-meter"), 1);
    if (CError error = (knob->*handler)(args))
        return trail(std::move(error), line);
    return nullptr;
}

// Enter and exit take no argument list, so they do not fit the handler type of forward and repeat
// its steps.
CError CLevelMeter::onMouseEnter() {
    CView* knob = findTargetKnob();
    if (knob == nullptr)
        return nullptr;
    if (CError error = knob->onMouseEnter())
        return trail(std::move(error), kLineMouseEnter);
    return nullptr;
}

CError CLevelMeter::onMouseExit() {
    CView* knob = findTargetKnob();
    if (knob == nullptr)
        return nullptr;
    if (CError error = knob->onMouseExit())
        return trail(std::move(error), kLineMouseExit);
    return nullptr;
}

CError CLevelMeter::onMouseMove(CAttrList* args) { return forward(&CView::onMouseMove, args, false, kLineMouseMove); }
CError CLevelMeter::onMousePress(CAttrList* args) { return forward(&CView::onMousePress, args, true, kLineMousePress); }
CError CLevelMeter::onMousePressR(CAttrList* args) {
    return forward(&CView::onMousePressR, args, true, kLineMousePressR);
}
CError CLevelMeter::onMouseRelease(CAttrList* args) {
    return forward(&CView::onMouseRelease, args, false, kLineMouseRelease);
}
CError CLevelMeter::onMouseReleaseR(CAttrList* args) {
    return forward(&CView::onMouseReleaseR, args, false, kLineMouseReleaseR);
}
CError CLevelMeter::onMouseWheel(CAttrList* args) {
    return forward(&CView::onMouseWheel, args, false, kLineMouseWheel);
}
CError CLevelMeter::onMouseXbuttonRelease(CAttrList* args) {
    return forward(&CView::onMouseXbuttonRelease, args, false, kLineMouseXbuttonRelease);
}

// --- Geometry helpers --------------------------------------------------------------------------------

CAreaRect CLevelMeter::meterRect() const {
    const CViewArea* node = area();
    // Without a layout node the rectangle is empty, and the sizes and positions derived from it
    // are all 0.
    return node != nullptr ? node->totalRect() : CAreaRect{};
}

namespace {
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }
} // namespace

// A vertical meter 20 wide and 200 high has length 200 and breadth 20; a horizontal one of the
// same size has them swapped.
double CLevelMeter::lengthAlong() const {
    const CAreaRect r = meterRect();
    return finiteOrZero(m_isVertical ? r.height : r.width);
}

double CLevelMeter::breadthAcross() const {
    const CAreaRect r = meterRect();
    return finiteOrZero(m_isVertical ? r.width : r.height);
}

double CLevelMeter::viewX() const { return finiteOrZero(meterRect().x); }

double CLevelMeter::viewY() const { return finiteOrZero(meterRect().y); }

int32_t CLevelMeter::sourceCount() {
    // Only the first listener decides the count; without one there are no sources.
    CLevelMeterListener* first = firstListener();
    if (first == nullptr)
        return 0;
    return isMultibandDisplay() ? first->bandCount() : first->channelCount();
}

} // namespace brm
