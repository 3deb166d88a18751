#pragma once
// CSelectorEQCurve ("ui:selector-eq-curve"): the row of curve buttons over
// the control surface. Each button is one per-frequency envelope ("curve"),
// reached through a parameter bridge ("curve-bridges", space-separated
// paths) with its unit pair ("curve-units", "X;Y" items, as many as
// bridges). A click chooses the curve the control surface edits; the
// underlay (the curve drawn beneath it, possibly of another group) is
// chosen per curve. Both choices live in audio parameters reached through
// the child UI parameters ".ui-param-selected-curve" (element 0: the curve
// number from 1, 0 for none) and ".ui-param-underlay-curve" (element i: the
// curve code of curve i's underlay), so automation, presets and undo move
// the row as a click does. Every change of either parameter re-applies the
// whole choice.
//
// Applying a choice keeps its companions in step: the special controls are
// enabled while a curve is chosen; the units labels show the curve's units
// ("Hz"/"dB" without one); the surface's edited-curve UI parameter follows
// the curve's bridge, the underlay selector's "element" the curve, the gain
// range the parameter's bounds, the gain ruler its line count; the
// underlay UI parameter, its group selector and the attributes
// "current-underlay-group"/"current-underlay-filter" follow the curve's
// underlay code; "current-curve-index" and every "export-index-to" target
// get the chosen index.
//
// Curve codes name a (group, curve) pair: (group - 1) * 32 + curve + 1,
// group counted from 1, curve from 0. A code is valid when it is at least 1,
// its low five bits are not 0 and name one of the curves.
//
// Button titles are the bridged parameters' titles; the underlay drop-down
// list (".dropdown-menu-list" of the underlay selector) gets "---", then
// per active group "label: title;code" entries, groups separated by an
// image entry. The chosen curve's entry in the current group's block is
// marked "[N/A]": the group whose number - 1 is the group selector's
// current index.
//
// "copy-curve" copies the edited curve into the group that the chosen
// "copy-to-list" title names ("label;n", n >= 1); "reset-curve" runs the
// control surface's "reset" with the curve's title and the current group.
//
// Companions are named by attributes and bound by "ready-signal" (run at
// initChilds and again whenever a companion that was missing announces
// itself). A bound companion is kept by its full name and resolved,
// class-tested, at every use: one released first (a re-created subtree,
// teardown) is simply skipped, never used through a stale pointer.
//
// Numbers: parameter values are rounded half away from zero and saturate
// to the 32-bit range (not a number: 0); codes are formed in 64 bits, and a
// code outside the 32-bit range counts as 0 (never chosen).
//
// Errors carry a position line of "Sources/UI/Controls/CSelectorEQCurve"
// with the selector's full name; the class record's entries add one of the
// same path without context.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Controls/Selectors/CSelector.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CParamGroupSelector;
class CUIParam;
class CValueList;

class CSelectorEQCurve : public CSelector, public CUIParamUpdateHandler {
public:
    static constexpr const char* kTag = "ui:selector-eq-curve";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CSelectorEQCurve";
    /// Curve slots per group in a curve code.
    static constexpr int32_t kCurveSlots = 32;

    /// One curve of one active group.
    struct CurveRecord {
        int32_t group = -1;
        int32_t curve = -1;
        CString bridgeName;
        CString unitX;
        CString unitY;
    };
    /// An "export-index-to" pair: the object's path and the attribute.
    struct ExportTarget {
        CString path;
        CString attribute;
    };

    CSelectorEQCurve();
    /// Drops the group-selector link's subscriptions, the export targets,
    /// the curve records, the bridge names and the registrations.
    ~CSelectorEQCurve() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, the selector's, then "copy-curve", "ready-signal",
    /// "reset-curve" and "update-dropdown-list"; every entry adds this
    /// class's position line.
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// CView::init, then the two registrations and the export targets.
    CError init() override;
    /// The row, the bridge list, the lists and links, the first title pass,
    /// the copy-to list and the companions.
    CError initChilds() override;

    /// setActiveButton(selected-curve value - 1, false); nothing while the
    /// registered parameters are not all active.
    CError updateActiveButton() override;
    /// The base selection, a second click deselecting, then the whole
    /// choice applied to the companions (and, by a user, written to the
    /// selected-curve parameter).
    CError setActiveButton(int32_t index, bool byUser) override;

    /// "copy-curve" ("index": the position in the copy-to list's titles).
    virtual CError onCopyCurve(CAttrList* args);
    /// "ready-signal": binds the companions still unbound.
    virtual CError onReadySignal();
    /// "reset-curve": the control surface's "reset" with "title" and "group".
    virtual CError onResetCurve();
    /// "update-dropdown-list": updateButtonTitleList.
    virtual CError onUpdateDropdownList();

    /// Any change of a registered parameter re-applies the choice.
    CError onHandleRegisteredUIParam(const CUIParamUpdateNotice& notice) override;

    /// Rebuilds the records, the button titles (while pending) and the
    /// drop-down entries from the active groups and the bridges.
    CError updateButtonTitleList();
    /// Appends a record (-1, -1, empty texts) and returns it.
    CurveRecord* addCurveRecord();
    /// The curve code of record `index`: 0 outside the records, for a bridge
    /// name not among the curve bridges, or outside the 32-bit range.
    int32_t getCurveCode(int32_t index) const;
    /// The UI parameter registered under `id` while the handler is in
    /// registration mode and active; else null.
    CUIParam* getUIParam(int32_t id) const { return activeRegisteredUIParam(id); }

    /// (group - 1) * 32 + curve + 1 in 64 bits; 0 when outside the 32-bit
    /// range.
    static int32_t curveCodeOf(int32_t group, int32_t curve);
    /// Splits a code into group (from 1) and curve (from 0); false for an
    /// invalid code (below 1, curve part 0, or a curve part above
    /// `curveCount`).
    static bool decodeCurveCode(int32_t code, int32_t curveCount, int32_t& group, int32_t& curve);
    /// Nearest whole number, halves away from zero, saturated to the 32-bit
    /// range; not a number gives 0.
    static int32_t roundValue(double value);

    // --- Fields ---------------------------------------------------------------------

    const CStringPtrArray& curveBridges() const noexcept { return m_curveBridges; }
    const CArray<CurveRecord*, 4>& curveRecords() const noexcept { return m_curveRecords; }
    const CArray<ExportTarget*, 4>& exportTargets() const noexcept { return m_exportTargets; }
    bool titlesPending() const noexcept { return m_titlesPending; }
    int32_t selectedCurveReg() const noexcept { return m_selectedCurveReg; }
    int32_t underlayCurveReg() const noexcept { return m_underlayCurveReg; }
    /// The companion bound under an attribute ("special-controls" …
    /// "underlay-selector"), resolved now; null when unbound or gone.
    CObject* companion(const char* attribute) const;
    /// The full name a companion was bound with (empty: unbound).
    const CString& companionName(const char* attribute) const;
    /// The lists, resolved now (null when unbound or gone).
    CValueList* activeGroupList() const { return listNamed(m_activeGroupList); }
    CValueList* buttonTitleList() const { return listNamed(m_buttonTitleList); }
    CValueList* copyToList() const { return listNamed(m_copyToList); }
    CValueList* dropdownMenuList() const { return listNamed(m_dropdownMenuList); }

private:
    // Steps of updateButtonTitleList and setActiveButton.
    CError writeTitleLists(const CStringPtrArray& menu, const CStringPtrArray& titles);
    CError applyEditedCurve(CUIParam* curve, const CurveRecord* record, int32_t now);
    CError applyUnderlay(int32_t now);
    CError exportCurveIndex(int32_t now);

    enum Companion : int32_t {
        kSpecialControls,
        kControlSurface,
        kUnderlayGroupSelector,
        kMinMaxGain,
        kUnitsLabelX,
        kUnitsLabelY,
        kRulerGain,
        kCurveUIParam,
        kUnderlayUIParam,
        kUnderlaySelector,
        kCompanionCount
    };
    static int32_t companionIndex(const char* attribute);
    /// Binds companion `which` when still unbound: a T at the attribute's
    /// path is kept by full name; otherwise the selector listens to the
    /// path's ready event with "ready-signal". Never fails.
    template <class T>
    void bindReadyTarget(Companion which);
    /// The companion resolved and class-tested now; null when unbound, gone
    /// or of another class.
    template <class T>
    T* linked(Companion which) const;
    CError trail(CError error, int32_t line) const;
    void clearRecords();

    /// A list kept by full name, resolved and class-tested now.
    CValueList* listNamed(const CString& fullName) const;

    // Fields in their documented order; every linked object (the four lists
    // and the ten companions) is kept by its full name.
    CString m_activeGroupList;
    CString m_buttonTitleList;
    CString m_copyToList;
    CStringPtrArray m_curveBridges;
    CPtrArray<CurveRecord> m_curveRecords;
    CString m_dropdownMenuList;
    CPtrArray<ExportTarget> m_exportTargets;
    bool m_titlesPending = false;
    CTargetListened<CParamGroupSelector*> m_groupSelectorLink;
    CString m_companions[kCompanionCount];
    int32_t m_selectedCurveReg = -1;
    int32_t m_underlayCurveReg = -1;
};

} // namespace brm
