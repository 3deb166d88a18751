#pragma once
// "ui:ruler": a thin view along one side (top, bottom, left or right) of
// another view, its ruled view, that shows a scale for the range of a
// min-max object: short hairline images at the scale's line positions, drawn
// on the ruled view's edge that faces the ruler, and labels, child views made
// from a run-time template ("label-tag") and placed beside the hairlines.
//
// The ruler never changes a value. It follows the ruled view's layout
// ("ruled-view", listening to "view-area-update"), the min-max object's
// range ("min-max", listening to "min-max-update"), its titles list
// ("titles", "values-changed" unless "is-ignore-titles-update") and its own
// attributes; each change only queues the ruler's layout node once, and the
// next layout pass runs handleViewAreaUpdate, which copies range and
// geometry into the scale (CRulerScale), builds the ticks, turns the lines
// into hairline points and the ticks into placed label views, and raises
// "hairlines-update". Label views are made as the tick count grows, reused
// and hidden (opacity 0) when surplus, never destroyed by the ruler; a label
// view that goes away on its own leaves an empty slot, made again at the next
// update. A label is kept inside the ruler's own area along it: one whose
// box would reach past an end is moved inside and its text aligned to that
// end; others take "label-text-align" (top and bottom rulers) or the centre
// (side rulers). A ruler at the top or bottom is at least as thick as the
// label shift plus the tallest line its labels measured (the font's ascent
// and descent at the scale). "ruler-ready" is raised at the end of
// initChilds.
//
// With "is-export-channels-to-hint", the ruler's "hint" (as it stood at
// initChilds) becomes a template whose "%s" are replaced by the values of the
// list "audio-routing-labels" joined by ", " ("N/A" when empty), on every
// "values-changed" of that list. Hint and label titles are stored literally
// (they carry host channel names).
//
// Owners that lay out the ruler's extent themselves (level meters, the
// control surface) write the scale's `start` and `end` and call
// setFixedExtent; level meters place their bars through valueToPos.
// getTickPositions reports the hairlines as fractions of that extent.
//
// Placements other than the four sides build no hairlines and hide every
// label. Pixel roundings clamp to ±32767.
//
// Errors: the class record's entries add a position line of
// "Sources/UI/Controls/CRuler.h" (no context); the operations add one of
// "Sources/UI/Controls/CRuler" with the ruler's full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CStringPtrArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/View/CView.h"
#include "UI/Graphs/CRulerScale.h"

#include <cstdint>

namespace brm {

class CAttrValue;
class CMinMax;
class CUIParam;
class CValueList;

/// A hairline point in window pixels.
struct CRulerHairline {
    int32_t x = 0;
    int32_t y = 0;
};

class CRuler : public CView {
public:
    static constexpr const char* kTag = "ui:ruler";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CRuler.h";
    static constexpr const char* kMessageBadRulerStepping =
        "@brmstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format.";
    static constexpr const char* kMessageFailLabel = "@brmstr_CRuler_update_FailLabel Unable to create a label.";

    using HairlineMap = COrderedMap<int32_t, CArray<CRulerHairline, 4>>;

    CRuler();
    /// Stops the links' listening, then releases the owned ticks, titles,
    /// stepping pairs and hairlines; the label views go with the tree.
    ~CRuler() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then the attributes "label-format", "label-shift",
    /// "label-size", "min-max", "ruler-stepping", "step-major",
    /// "step-minor" and the events "titles-update", "update-hint",
    /// "update-ruler".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    // --- Life cycle ------------------------------------------------------------------

    /// CView::init, then the min-max and ruled-view links (resolved once,
    /// no report) and the attributes read once.
    CError init() override;
    /// CView::initChilds, then the titles link, the hint export and
    /// "ruler-ready".
    CError initChilds() override;
    /// A label view that leaves the ruler leaves an empty slot.
    void beforeRemoveChild(CObject* child) override;

    // --- Handlers -------------------------------------------------------------------

    virtual CError attrLabelFormat(CAttrValue* value);
    virtual CError attrLabelShift(CAttrValue* value);
    virtual CError attrLabelSize(CAttrValue* value);
    virtual CError attrMinMax(CAttrValue* value);
    /// "ruler-stepping": items split at spaces, each "minor/major"; an item
    /// that is not exactly two parts fails (BadRulerStepping) and keeps the
    /// pairs read before it. A part that is no plain decimal number (or has
    /// more than 18 digits) reads 0.0.
    virtual CError initStepping(CAttrValue* value);
    virtual CError attrStepMajor(CAttrValue* value);
    virtual CError attrStepMinor(CAttrValue* value);
    virtual CError onTitlesUpdate();
    /// Rebuilds the hint from its template and the routing list.
    virtual CError onUpdateHint();
    virtual CError onUpdateRuler();

    // --- Layout and drawing ------------------------------------------------------------

    /// The ruler's update after a layout of its node: range and geometry
    /// into the scale, ticks, hairline points, labels, "hairlines-update".
    /// Without a ruled view nothing after the base view's step.
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// Draws image class × 8 + side × 2 + (0 inward, 1 outward) of the
    /// image set (from the range in effect) at every hairline point, into
    /// draw slot 1 (sides top, bottom, left, right; other placements count
    /// as top).
    void draw() override;
    /// True when hairlines are shown and there are some.
    bool updateLayout() override;

    // --- What other views use -------------------------------------------------------------

    /// The offset of a value from the scale's lower end (CRulerScale).
    double valueToPos(double value, bool inverted) const { return m_scale.valueToPos(value, inverted); }
    /// Empties `out`, then, unless the extent is shorter than one pixel,
    /// appends every hairline as a fraction of the extent (0 at `start`'s
    /// end … 1), the ruled view's origin along the axis taken off.
    void getTickPositions(CArray<double, 4>& out);
    /// The owner has written the scale's `start` and `end`: updates keep
    /// them from now on; an update is queued.
    void setFixedExtent();
    /// The UI parameter whose texts label line-count ticks (kept by its
    /// full name and resolved at each update); an update is queued.
    void setLineCountUIParam(CUIParam* param);
    /// Queues the ruler's layout node once for the next layout pass.
    void queueRulerUpdate();

    CRulerScale& scale() noexcept { return m_scale; }
    const CRulerScale& scale() const noexcept { return m_scale; }
    const HairlineMap& hairlines() const noexcept { return m_hairlines; }
    const CString& hintTemplate() const noexcept { return m_hintTemplate; }
    bool isExtentFixed() const noexcept { return m_isExtentFixed; }
    bool isExportChannelsToHint() const noexcept { return m_isExportChannelsToHint; }
    bool isHairlineInward() const noexcept { return m_isHairlineInward; }
    bool isShowHairlines() const noexcept { return m_isShowHairlines; }
    bool isShowLabels() const noexcept { return m_isShowLabels; }
    bool isVertical() const noexcept { return m_isVertical; }
    double labelFontHeight() const noexcept { return m_labelFontHeight; }
    double labelShift() const noexcept { return m_labelShift; }
    const CString& labelTag() const noexcept { return m_labelTag; }
    double rulerSize() const noexcept { return m_rulerSize; }
    const CArray<CView*, 4>& labelViews() const noexcept { return m_labelViews; }
    const CStringPtrArray& labelTitles() const noexcept { return m_labelTitles; }
    const CString& lineCountUIParamName() const noexcept { return m_lineCountParamName; }
    CTargetListened<CMinMax*>& minMaxLink() noexcept { return m_minMaxLink; }
    CTargetListened<CView*>& ruledView() noexcept { return m_ruledView; }
    CTargetListened<CValueList*>& audioRoutingLabels() noexcept { return m_audioRoutingLabels; }

    /// The line position nearest `position` (class by class from the lowest,
    /// each in its order; a line replaces the best only when strictly
    /// nearer, so the first of equally near lines wins); `position` itself
    /// when no line lies within 9999 pixels.
    static double snapToLine(const CRulerScale& scale, double position);
    /// Pixel rounding: to tenths, then to whole pixels, halves away from
    /// zero; clamped to ±32767 (not finite: 0).
    static int32_t pixelRound(double v);

private:
    CError trailLine(CError error, int32_t line) const;
    /// The hairline points of the scale's lines for a side (placement code).
    void rebuildHairlines(int32_t side, const CAreaRect& clip, const CAreaRect& total);
    /// Makes, titles, places, shows and hides the label views.
    CError updateLabels(int32_t side, const CAreaRect& clip, const CAreaRect& total);
    CError createLabel(int32_t index);
    // Steps of updateLabels.
    CError prepareLabelViews(int32_t side);
    double measureLabelLine(int32_t side, int32_t n);
    void labelBox(int32_t side, int32_t a, double scale, double size, double thickness, const CAreaRect& c,
                  double& width, double& height, double& leftEdge, double& topEdge) const;
    CError alignLabelInside(CView* view, bool alongX, const CAreaRect& own, double width, double height,
                            double& leftEdge, double& topEdge);
    /// The line-count UI parameter: by its kept full name, else by the
    /// attribute "line-count-ui-param".
    CUIParam* resolveLineCountUIParam();
    /// Stores a number attribute when it moved by more than the epsilon
    /// and queues an update.
    void storeNumber(double& field, double value);

    // Fields in their documented order.
    CTargetListened<CValueList*> m_audioRoutingLabels;
    HairlineMap m_hairlines;
    CString m_hintTemplate;
    bool m_isExtentFixed = false;
    bool m_isExportChannelsToHint = false;
    bool m_isHairlineInward = false;
    bool m_isShowHairlines = false;
    bool m_isShowLabels = false;
    bool m_isVertical = false;
    double m_labelFontHeight = 0.0;
    CArray<CView*, 4> m_labelViews;
    double m_labelShift = 0.0;
    CString m_labelTag;
    CStringPtrArray m_labelTitles;
    CTargetListened<CMinMax*> m_minMaxLink;
    CTargetListened<CView*> m_ruledView;
    CRulerScale m_scale;
    double m_rulerSize = 0.0;
    // Full name of the line-count UI parameter once found.
    CString m_lineCountParamName;
    // The routing list's link was set up (the export is on).
    bool m_isRoutingLinkSetUp = false;
    // The tallest text line the labels measured (pixels; 0 before any).
    double m_labelLineHeight = 0.0;
    // "label-text-align": the labels' alignment along a ruler at the top
    // or bottom (a side ruler's labels are centred along it).
    CString m_labelAlign;
};

} // namespace brm
