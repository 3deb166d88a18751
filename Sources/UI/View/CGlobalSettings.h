#pragma once
// "ui:global-settings": the editor's one holder of the user-wide mouse, knob
// and display settings, in the form the views use.
//
// The editor document makes one object "global-settings" directly below the
// "ui" object and binds eight of its attributes to the global shared
// attributes of the same names in "ui.global-data" (for example
// "{*/ui.global-data.drag-precision drag-precision}"); "oversampling-level"
// is registered but left unbound. Each time a shared value arrives (when the
// document is set up, and after every save of the setting in any editor of
// the process) the framework sets the bound attribute again and its handler
// stores the decoded value in a field. The object never writes the shared
// values back.
//
// Views read the fields through a CTarget<CGlobalSettings*> at
// "ui.global-settings":
//  - dragFactor: the drag of knobs and read-outs, taken when a drag starts;
//  - fineFactor: the drag tracking while the fine-adjust modifier is held,
//    and the wheel of UI-parameter controllers and of the control surface;
//  - wheelFactor: the wheel of UI-parameter controllers and of the control
//    surface;
//  - tabletMode: the drag tracking and the control surface's mouse handling;
//  - radialKnobMode, showKnobLabels: knobs;
//  - showVirtualKeyboard: the edit box of text views;
//  - builtinRefresh, oversamplingLevel: stored, read by no view.
//
// The three precisions are knob values from 0 to 1; the factors fall as the
// precision rises (v is the value read as a double):
//   dragFactor  = exp(ln(0.02) * v + ln(0.05))          0.05 at 0, 0.001 at 1
//   wheelFactor = exp(ln(c) * v + ln(0.2))              0.2 at 0, 0.005 at 1
//                 (c: the double one step below the double nearest 0.025)
//   fineFactor  = 1 / exp(ln(20/3) * v + ln(1.5))       2/3 at 0, 0.1 at 1
// evaluated in that order in extended precision and rounded once to a
// double. The values are not clamped: v outside 0 to 1 extends the curves.
// The settings come from files in the user's folder, so a value that is no
// number, or is not finite, counts as v = 0, and a factor that would come
// out infinite or NaN (v far below 0) is the v = 0 factor instead: no view
// ever multiplies a step by inf or NaN. A factor that underflows to 0 is
// kept.
//
// Booleans read through the value's own conversion ("true"/"1" true,
// "false"/"0" false, an integer non-zero); anything else stores false. The
// oversampling level reads as a 32-bit integer, 0 when it is none.
//
// Threads: handlers run on the editor's UI thread, where the bound shared
// attributes deliver their changes, and the views read the fields on the
// same thread. No lock.
#include "Core/Objects/CObject.h"

#include <cstdint>

namespace brm {

class CGlobalSettings : public CObject {
public:
    static constexpr const char* kTag = "ui:global-settings";

    /// The factors 0.0, the flags false except showKnobLabels and
    /// showVirtualKeyboard, the oversampling level 0.
    CGlobalSettings() = default;

    static CObject* create(CObjectClassRecord* record);
    /// The base class's names ("release-child-bridged"), then the nine
    /// attribute handlers.
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and registration function of the tag.
    static bool provideCreator();

    // --- Attribute handlers (slots 11 to 19, in the names' order) ----------
    // Each stores the decoded value and returns null; the class record's
    // entry for the attribute calls it through the virtual slot and adds a
    // position line of this class (its fixed line per handler) to an error
    // an override returns.

    /// "builtin-refresh" → builtinRefresh.
    virtual CError setBuiltinRefresh(CAttrValue* value);
    /// "drag-precision" → dragFactor.
    virtual CError setDragPrecision(CAttrValue* value);
    /// "mouse-wheel-precision" → wheelFactor.
    virtual CError setMouseWheelPrecision(CAttrValue* value);
    /// "oversampling-level" → oversamplingLevel.
    virtual CError setOversamplingLevel(CAttrValue* value);
    /// "radial-knob-mode" → radialKnobMode.
    virtual CError setRadialKnobMode(CAttrValue* value);
    /// "shift-key-precision" → fineFactor.
    virtual CError setShiftKeyPrecision(CAttrValue* value);
    /// "show-knob-labels" → showKnobLabels.
    virtual CError setShowKnobLabels(CAttrValue* value);
    /// "show-virtual-keyboard" → showVirtualKeyboard.
    virtual CError setShowVirtualKeyboard(CAttrValue* value);
    /// "tablet-mode" → tabletMode.
    virtual CError setTabletMode(CAttrValue* value);

    // --- What the views read -------------------------------------------------

    double dragFactor() const { return m_dragFactor; }
    bool builtinRefresh() const { return m_builtinRefresh; }
    bool radialKnobMode() const { return m_radialKnobMode; }
    bool showKnobLabels() const { return m_showKnobLabels; }
    bool showVirtualKeyboard() const { return m_showVirtualKeyboard; }
    bool tabletMode() const { return m_tabletMode; }
    double wheelFactor() const { return m_wheelFactor; }
    int32_t oversamplingLevel() const { return m_oversamplingLevel; }
    double fineFactor() const { return m_fineFactor; }

private:
    // The class record's entry of one attribute: calls the handler through
    // its virtual slot and adds the position line of this class to an error.
    template <CError (CGlobalSettings::*Handler)(CAttrValue*), int32_t Line>
    static CError entry(CObject* object, CAttrValue* value);

    double m_dragFactor = 0.0;
    bool m_builtinRefresh = false;
    bool m_radialKnobMode = false;
    bool m_showKnobLabels = true;
    bool m_showVirtualKeyboard = true;
    bool m_tabletMode = false;
    double m_wheelFactor = 0.0;
    int32_t m_oversamplingLevel = 0;
    double m_fineFactor = 0.0;
};

} // namespace brm
