#pragma once
// CKnob ("ui:knob"): the editor's rotary control. It shows one element of
// its UI parameter (the child "ui-param", which registers itself with the
// knob) as one frame of a film-strip image set and edits it through the
// UI-parameter controller found at ".ui-param-controller".
//
// Model: `value` is component 0 of the element's normalised value in the
// parameter's current group, re-read on each notice that covers the element
// (or the whole parameter) and stored, with a redraw, only when it moved by
// more than DBL_EPSILON. The knob looks disabled while its parameter is
// inactive or its element is negative.
//
// Geometry (each layout): centre (W × "center-x", H × "center-y"), inner
// and outer radius W × "inner-radius" / "outer-radius" (both from the
// width), the image position centred in the view's own draw slot, and the
// first and last image of the image-set range in effect (0 and -1: none).
//
// Drawing: frame = first + (last - first) × clamp(value), rounded half away
// from zero; a value that is not finite draws the first frame. Each layer of
// the frame is drawn in the colour its colour number selects: name 0 is the
// view's own colour, 1 "Indicator", 2 "/" and the colour-swatch entry of
// "color-index" (a missing swatch or entry leaves "/").
//
// Geometry: attributes that are not finite read as 0 and the frame is
// computed in 64 bits, so no drawing position overflows; a layer without a
// colour is not drawn. The parameter and controller links are cleared when
// those children leave, so neither outlives its object.
//
// Errors: trail lines of "Sources/UI/Controls/CKnob" (init 11, initChilds
// 45/47/53, "element" 183 with attrElement's 135/136, the disabled state
// 510, the area update 478). Errors of the activity notices are logged.
//
// Threads: the editor's UI thread only.
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/View/CView.h"
#include "UI/Controls/CKnobLabels.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CAttrValue;
class CStringPtrArray;
class CColorSwatch;
class CGlobalSettings;
class CUIParam;
class CUIParamController;

class CKnob : public CView, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:knob";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CKnob";
    /// The view's own draw slot, which the film strip is drawn into.
    static constexpr int32_t kKnobSlot = 1;
    /// Colour names of the film-strip layers.
    static constexpr int32_t kColorBody = 0;
    static constexpr int32_t kColorIndicator = 1;
    static constexpr int32_t kColorValue = 2;

    CKnob();
    /// Linked-knob targets go from the last to the first.
    ~CKnob() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then the attribute "element".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    CError init() override;
    CError initChilds() override;
    /// "element": a new element updates the disabled look and re-reads the
    /// value at once.
    virtual CError attrElement(CAttrValue* value);
    /// Disabled while the parameter is inactive or the element is negative.
    CError updateDisabledState();

    void onRegisterUIParam(CUIParam* param) override;
    void onActivateUIParam(CUIParam* param) override;
    void onDeactivateUIParam(CUIParam* param) override;
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    void draw() override;

    // --- Input (CKnobInput.cpp) ------------------------------------------------------------
    //
    // Press in the inner disc (or forwarded by a level meter): a linear drag
    // or, double-clicked, a reset; in the ring: the same, or with
    // "radial-knob-mode" a radial drag that jumps to the pointed angle;
    // outside: nothing but the popup. Ctrl (any right-button drag) makes the
    // linked knobs follow; Alt shows the multi-change popup and links the
    // active groups. Every handler does nothing on a knob disabled in its
    // tree. A knob that becomes disabled, or gets a cancel, during its drag
    // ends the drag as a release does.

    CError onMouseEnter() override;
    CError onMouseExit() override;
    CError onMouseMove(CAttrList* args) override;
    CError onMousePress(CAttrList* args) override;
    CError onMousePressR(CAttrList* args) override;
    CError onMouseRelease(CAttrList* args) override;
    CError onMouseReleaseR(CAttrList* args) override;
    CError onMouseWheel(CAttrList* args) override;
    CError onMouseCancel() override;
    CError onMouseCancelR() override;

    /// The normalised value the angle of (x, y) selects in the zone; NaN
    /// (no value) for a zone of width 0 or a point that is not finite.
    double radialValueAt(double x, double y) const;
    /// Starts (active) or stops the drags of the linked knobs.
    void setLinkDragActive(bool active, double x, double y, bool isDoubleClick);
    /// Ends the drag of a knob that followed another one.
    void endLinkedDrag();
    /// Fills linkedKnobs from "linked-knob" once.
    void collectLinkedKnobs();
    /// Shows or hides the multi-change popup with the group link.
    CError setMultiChangeShown(bool show);
    /// The popup's items (group names, value texts) from "active-audio-groups".
    CError collectMultiChangeItems(CStringPtrArray& names, CStringPtrArray& values);
    /// Refreshes the popup's items and position while it is shown.
    CError updateMultiChange();
    /// The linked knobs' popups follow this one's while they follow.
    CError showLinkedPopups(bool show);

    /// The frame `value` shows in [first, last] (first when last < first or
    /// the value is not finite).
    static int32_t frameFor(double value, int32_t first, int32_t last);

    // --- State read by the input code and by tests ---------------------------------------

    double centerX() const noexcept { return m_centerX; }
    double centerY() const noexcept { return m_centerY; }
    int32_t dragMode() const noexcept { return m_dragMode; }
    int32_t colorIndex() const noexcept { return m_colorIndex; }
    double value() const noexcept { return m_value; }
    CViewPixelPoint imagePos() const noexcept { return m_imagePos; }
    double centerPxX() const noexcept { return m_centerPx[0]; }
    double centerPxY() const noexcept { return m_centerPx[1]; }
    double innerRadiusPx() const noexcept { return m_innerRadiusPx; }
    double outerRadiusPx() const noexcept { return m_outerRadiusPx; }
    int32_t rangeFirst() const noexcept { return m_rangeFirst; }
    int32_t rangeLast() const noexcept { return m_rangeLast; }
    int32_t element() const noexcept { return m_element; }
    double innerRadius() const noexcept { return m_innerRadius; }
    double outerRadius() const noexcept { return m_outerRadius; }
    bool isLinkInversed() const noexcept { return m_isLinkInversed; }
    bool isMultiChangeShown() const noexcept { return m_isMultiChangeShown; }
    bool isLinkReversedDrag() const noexcept { return m_isLinkReversedDrag; }
    bool isLinkDragActive() const noexcept { return m_isLinkDragActive; }
    CTarget<CColorSwatch*>& colorSwatch() noexcept { return m_colorSwatch; }
    CTarget<CGlobalSettings*>& globalSettings() noexcept { return m_globalSettings; }
    CTarget<CKnobLabels*>& knobLabels() noexcept { return m_knobLabels; }
    CTarget<CView*>& multiChangeView() noexcept { return m_multiChangeView; }
    const CArray<CTarget<CKnob*>*, 4>& linkedKnobs() const noexcept { return m_linkedKnobs; }
    CUIParam* uiParam() const noexcept { return m_uiParam; }
    CUIParamController* controller() const noexcept { return m_controller; }
    double zoneStart() const noexcept { return m_zoneStart; }
    double zoneEnd() const noexcept { return m_zoneEnd; }

protected:
    void beforeRemoveChild(CObject* child) override;
    /// Ends the linked drags this knob leads before the tree goes.
    void release() override;
    /// The release's steps 2 to 5 (drag ended, value re-read, linked drags
    /// ended, popups hidden).
    CError endOwnDrag();
    /// The press steps shared by both buttons.
    CError press(CAttrList* args, bool rightButton);
    /// The knob a linked-knob link resolves to, or null.
    CKnob* linkedAt(int32_t i);

    CError trail(CError error, int32_t line) const;
    /// A number attribute; 0 when missing, unconvertible or not finite.
    double finiteAttr(const char* name) const;

    // Fields in their documented order.
    double m_centerX = 0.0;
    double m_centerY = 0.0;
    int32_t m_dragMode = 0;
    CTarget<CColorSwatch*> m_colorSwatch;
    int32_t m_colorIndex = 0;
    double m_value = 0.0;
    CViewPixelPoint m_imagePos;
    double m_centerPx[2] = {0.0, 0.0};
    double m_innerRadiusPx = 0.0;
    double m_outerRadiusPx = 0.0;
    int32_t m_rangeFirst = 0;
    int32_t m_rangeLast = -1;
    int32_t m_element = 0;
    CTarget<CGlobalSettings*> m_globalSettings;
    double m_innerRadius = 0.0;
    bool m_isLinkInversed = false;
    bool m_isMultiChangeShown = false;
    bool m_isLinkReversedDrag = false;
    bool m_isLinkDragActive = false;
    CTarget<CKnobLabels*> m_knobLabels;
    CTarget<CView*> m_multiChangeView;
    CPtrArray<CTarget<CKnob*>> m_linkedKnobs;
    double m_outerRadius = 0.0;
    CUIParam* m_uiParam = nullptr;
    CUIParamController* m_controller = nullptr;
    double m_zoneStart = 0.0;
    double m_zoneEnd = 0.0;
};

} // namespace brm
