/*
 * Builds a rotary knob from its attributes, keeps it in step with one element of a UI parameter
 * and draws that element's value as one frame of an image set. init reads the fractions and
 * colours, initChilds then finds the controller, and the parameter arrives on its own through
 * onRegisterUIParam. Value notices end in onHandleUIParam, which stores the number and asks for a
 * redraw. handleViewAreaUpdate turns the fractions into pixels and caches the frame range, and
 * draw combines that range with the stored value. The drag fields reset here are driven by the
 * mouse handlers, which rely on the same pixel centre and radii.
 */
#include "UI/Controls/CKnob.h"

#include "UI/Controls/CKnobSites.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "UI/View/CColorSwatch.h"
#include "UI/View/CDragInfo.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/Controls/CUIParamController.h"

#include <cfloat>
#include <cmath>

namespace brm {

namespace {

using namespace knob_sites;

} // namespace

CKnob::CKnob() = default;

CKnob::~CKnob() = default;

CObject* CKnob::create(CObjectClassRecord* record) { return createObjectOf<CKnob>(record); }

void CKnob::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using S = CKnob;
    CView::registerEvents(record);
    addAttr(record, "element", &attr<S, &S::attrElement, kLineHandlerElement>);
}

bool CKnob::provideCreator() { return CFactoryTable::provide(kTag, &CKnob::create, &CKnob::registerEvents); }

// Takes over the error and wraps it with this knob's full name, so a caller must return the result
// and not the error it moved from.
CError CKnob::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// Filters NaN and infinity on reading, so the layout multiplies by finite fractions.
double CKnob::finiteAttr(const char* name) const {
    const double v = attributes().getDouble(CString(name));
    return std::isfinite(v) ? v : 0.0;
}

// --- Life cycle ---------------------------------------------------------------------------

CError CKnob::init() {
    if (CError error = CView::init())
        return trail(std::move(error), kLineInit);
    m_colorSwatch.init(this, CString("color-swatch"));
    m_globalSettings.initPath(this, CString(CDragInfo::kGlobalSettingsPath));
    m_isLinkDragActive = false;
    m_isLinkReversedDrag = false;
    m_isLinkInversed = getBoolAttr(CString("is-link-inversed"));
    m_isMultiChangeShown = false;
    m_centerX = finiteAttr("center-x");
    m_centerY = finiteAttr("center-y");
    m_zoneStart = finiteAttr("zone-start");
    m_zoneEnd = finiteAttr("zone-end");
    m_innerRadius = finiteAttr("inner-radius");
    m_outerRadius = finiteAttr("outer-radius");
    m_colorIndex = getIntAttr(CString("color-index"));
    // Read before initChilds runs, because updateDisabledState tests the sign of this index.
    m_element = getIntAttr(CString("element"));

    CString valueColor("/");
    // The swatch is looked up quietly: a knob without one keeps "/".
    m_colorSwatch.setReportMissing(false);
    // A swatch that answers "Red" makes the third colour name "/Red".
    if (CColorSwatch* swatch = m_colorSwatch.getOrNull())
        valueColor.append(swatch->findColorName(m_colorIndex));
    // Silence covers just the lookup above; later lookups through this target report a missing
    // swatch again.
    m_colorSwatch.setReportMissing(true);
    CViewColorSlot::setColorName(colorRecord(), kColorBody, CString());
    CViewColorSlot::setColorName(colorRecord(), kColorIndicator, CString("Indicator"));
    CViewColorSlot::setColorName(colorRecord(), kColorValue, valueColor);
    return nullptr;
}

CError CKnob::initChilds() {
    if (CError error = CView::initChilds())
        return trail(std::move(error), kLineInitChilds);
    CUIParamController* controller = nullptr;
    // The controller is required, so a failed search fails initChilds. The labels and the popup
    // below are targets resolved at use, where null is accepted.
    if (CError error = findObjectChecked(controller, CString(".ui-param-controller")))
        return trail(std::move(error), kLineInitChildsController);
    m_controller = controller;
    m_knobLabels.initPath(this, CString(".knob-labels"));
    m_multiChangeView.init(this, CString("knob-multichange"));
    if (CError error = updateDisabledState())
        return trail(std::move(error), kLineInitChildsDisabled);
    return nullptr;
}

// Both pointers are plain and not owned. They are cleared before the base class handles the
// removal, and their users test for null.
void CKnob::beforeRemoveChild(CObject* child) {
    if (child == m_uiParam)
        m_uiParam = nullptr;
    if (child == m_controller)
        m_controller = nullptr;
    CView::beforeRemoveChild(child);
}

// --- The parameter ------------------------------------------------------------------------

CError CKnob::updateDisabledState() {
    // A knob whose parameter has not registered yet is judged by its element alone.
    bool disabled = m_element < 0;
    if (m_uiParam != nullptr && !m_uiParam->refreshActivity())
        disabled = true;
    if (CError error = setDisabled(disabled))
        return trail(std::move(error), kLineDisabledState);
    // A disabled knob ignores the release: a drag running now ends here as
    // the release would end it (pointer back, change closed).
    if (disabled && (m_dragMode != 0 || m_isLinkDragActive)) {
        if (CError error = endOwnDrag())
            return trail(std::move(error), kLineDisabledState);
    }
    return nullptr;
}

CError CKnob::attrElement(CAttrValue* value) {
    // A null value selects element 0, not "no element".
    const int32_t element = value ? value->getInt() : 0;
    if (element == m_element)
        return nullptr;
    // Stored first, because both calls below read m_element.
    m_element = element;
    if (CError error = updateDisabledState())
        return trail(std::move(error), kLineAttrElementDisabled);
    // A count of 0 stands for the whole parameter, so the range test is skipped and the new
    // element is read.
    if (CError error = onHandleUIParam(m_uiParam, 0, 0))
        return trail(std::move(error), kLineAttrElementRead);
    return nullptr;
}

void CKnob::onRegisterUIParam(CUIParam* param) {
    // Only the child named "ui-param" is kept; others go to the base handler. m_value stays as it
    // is until onHandleUIParam is called.
    if (param != nullptr && param->getAttr(CString("name")) == CString("ui-param")) {
        m_uiParam = param;
        return;
    }
    CUIParamUpdateHandler::onRegisterUIParam(param);
}

void CKnob::onActivateUIParam(CUIParam* param) {
    if (param == nullptr || param != m_uiParam)
        return;
    // The notice returns nothing, so the error ends here in its owner instead of being passed up.
    CErrorPtr error(updateDisabledState());
}

// One path serves both notices, because updateDisabledState asks the parameter for its present
// activity.
void CKnob::onDeactivateUIParam(CUIParam* param) { onActivateUIParam(param); }

CError CKnob::onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) {
    // Callers pass m_uiParam without testing it, so null must be accepted here.
    if (m_element < 0 || param == nullptr || param != m_uiParam)
        return nullptr;
    // The notice covers elements from offset up to but not including offset + count: offset 4 with
    // count 2 covers 4 and 5. The sum is made in 64 bits so it cannot overflow.
    if (elementCount > 0 &&
        !(int64_t(elementOffset) <= m_element && int64_t(m_element) < int64_t(elementOffset) + elementCount))
        return nullptr;
    double record[4] = {0.0, 0.0, 0.0, 0.0};
    const double v = param->getNormValue(record, m_element, -1)[0];
    // A value that is not finite is stored too (it draws the first frame);
    // NaN never equals the stored one.
    if (!(std::fabs(v - m_value) <= DBL_EPSILON)) {
        m_value = v;
        invalidate();
    }
    return nullptr;
}

// --- Geometry and drawing ------------------------------------------------------------------

CError CKnob::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return trail(std::move(error), kLineAreaUpdate);
    const double w = std::isfinite(total.width) ? total.width : 0.0;
    const double h = std::isfinite(total.height) ? total.height : 0.0;
    // With an origin that is not finite, the earlier image position is kept.
    if (std::isfinite(total.x) && std::isfinite(total.y))
        getAlignedImageCoords(0, true, 0, 0, kKnobSlot, m_imagePos);
    // These are relative to the view, like the points press measures against them. A view 60 wide
    // with "center-x" 0.5 has its centre at 30.
    m_centerPx[0] = w * m_centerX;
    m_centerPx[1] = h * m_centerY;
    m_innerRadiusPx = w * m_innerRadius;
    m_outerRadiusPx = w * m_outerRadius;
    // Reset to the empty range first, so a missing set or range draws nothing instead of frames
    // from an earlier layout.
    m_rangeFirst = 0;
    m_rangeLast = -1;
    if (const CImageSet* set = imageSet()) {
        const CString& range = imageSetRangeInEffect().isEmpty() ? imageSetRange() : imageSetRangeInEffect();
        if (const auto* node = set->ranges().find(range)) {
            // The set stores unsigned bounds; a pair that does not fit int32_t leaves the range
            // empty.
            if (node->value.first <= uint32_t(INT32_MAX) && node->value.last <= uint32_t(INT32_MAX)) {
                m_rangeFirst = int32_t(node->value.first);
                m_rangeLast = int32_t(node->value.last);
            }
        }
    }
    return nullptr;
}

int32_t CKnob::frameFor(double value, int32_t first, int32_t last) {
    // Without this test NaN would pass through the clamp below and reach the integer cast.
    if (last < first || !std::isfinite(value))
        return first;
    // With first 10, last 20 and value 0.25 the sum is 12.5, which gives frame 13.
    const double t = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    const double span = double(int64_t(last) - int64_t(first));
    // Halves away from zero; first + span × t stays within [first, last].
    return int32_t(int64_t(std::round(double(first) + span * t)));
}

void CKnob::draw() {
    CImageSet* set = imageSet();
    if (set != nullptr) {
        // The range in effect is looked up on every draw; a missing one is
        // reported each time.
        const CString& range = imageSetRangeInEffect().isEmpty() ? imageSetRange() : imageSetRangeInEffect();
        // This lookup serves the log line only; the frame comes from the bounds cached at the last
        // layout.
        if (set->ranges().find(range) == nullptr && !range.isEmpty()) {
            CString line("Range not found <");
            line.append(range);
            line.append(CString(">"));
            debugLog(line);
        }
    }
    if (m_rangeFirst > m_rangeLast || set == nullptr)
        return;
    const int32_t frame = frameFor(m_value, m_rangeFirst, m_rangeLast);
    const CImage* image = frame >= 0 ? set->image(uint32_t(frame)) : nullptr;
    if (image == nullptr)
        return;
    for (int32_t i = 0; i < image->layerCount(); ++i) {
        const CImageLayer* layer = image->layer(i);
        if (layer == nullptr)
            continue;
        // getColor reports a colour number beyond the table and answers the
        // fallback colour; without one the layer is not drawn.
        const CColor* color = CViewColorSlot::getColor(colorRecord(), int32_t(layer->colorSlot()));
        if (color == nullptr)
            continue;
        // Every layer uses the same position and slot, so the layers of a frame line up.
        drawLayerAt(layer, m_imagePos, kKnobSlot, color, 1.0, false, false);
    }
}

} // namespace brm
