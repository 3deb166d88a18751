#pragma once
// CViewBasePlacement: the lowest layer of every view (CObject →
// CViewBasePlacement → CViewBaseState → CViewBaseCtlEvents → CViewBase →
// CView).
//
// It ties a view into the view tree of its window: it finds the parent view
// and the root view, owns the view's layout node (CViewArea), gives the view
// its z-index (the order of overlapping views in the window's sector map),
// keeps the flags that decide how the view takes part in drawing and input
// (disabled, decorative, dynamic, scrollable), the two opacity factors and
// their products over the parent chain, and is the single entry through
// which the editor asks for a view to be redrawn. A root view ("is-root-view")
// also owns its window's sector map.
//
// Redrawing is deferred: invalidate and invalidateArea only mark the view
// and queue its layout node, once, on the redraw list of the tree's layout
// graph; the window's render step takes the list, marks the sectors (the
// whole clip rectangle of a view that is whole-view dirty or has no pending
// rectangles, else each pending rectangle) and then calls
// clearPendingRedraw. A view destroyed in between leaves no node behind: its
// layout node leaves every list of the graph when it is deleted.
//
// The 32 placement attributes ("alignment-h" … "height", registerEvents)
// turn words, percentages and pixel values into the calls of the layout
// node's setters. Ways of reading a value:
//   - boolean / text: the value's conversion (false / empty when it fails);
//   - number: the value's numeric conversion; the attribute's fallback when
//     it fails or is not finite;
//   - decimal reading of the text: an optional "-" first, digits, then
//     optionally one "." or "," and digits; nothing else (no "+", exponent
//     or blanks). The empty text reads 0. A run of more than 18 digits on
//     either side of the separator makes the text invalid, so no reading
//     is ever infinite. Each attribute says what an invalid text reads as;
//   - percentage: a text ending in "%", the rest read as decimal (invalid:
//     0) and divided by 100;
//   - pixel value: the decimal reading (invalid: 0) times the
//     user-interface scale, not rounded.
// Words compare exactly, with case. A rejected value leaves the layout node
// as it was.
//
// Errors: each operation adds a position line of "Sources/UI/CViewBasePlacement"
// with the view's full name; the class record's entries add a line of
// "Sources/UI/Controls/../CViewBasePlacement" with neither message nor
// context. Debug-log lines end in " // " and the view's full name when the
// view has one.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "UI/Area/CViewAreaUpdateHandler.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>
#include <memory>

namespace brm {

class CAttrValue;
class CSectorMap;
class CViewArea;

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler {
public:
    /// Position lines: those of the class record's entries (kHandlerReportedPath,
    /// no context) and those of the operations (kReportedPath, the view's full
    /// name as context).
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/../CViewBasePlacement";

    /// The double-precision epsilon (2^-52): factors and products closer
    /// than this count as unchanged.
    static constexpr double kEpsilon = 2.220446049250313e-16;
    /// Rectangles narrower or lower than this are not redrawn.
    static constexpr double kMinRedrawExtent = 0.00001;
    /// Longest digit run of a decimal reading, on either side of the
    /// separator.
    static constexpr int32_t kMaxDecimalDigits = 18;

    /// The creator defaults: every factor and product 1.0, flags clear, no
    /// links, no layout node, no sector map, z-index 0.
    CViewBasePlacement();
    /// Releases the layout node, the hint, the pending rectangles and the
    /// sector map of a root view, in this order; then the update handler's
    /// name and the object core.
    ~CViewBasePlacement() override;

    /// CObject's names ("release-child-bridged"), then the 32 placement
    /// attributes in the order of the operations below, each bound to an
    /// entry that calls the operation and adds its position line to an
    /// error.
    static void registerEvents(CObjectClassRecord* record);

    // --- Life cycle -------------------------------------------------------------

    /// The object core's init, then: all four opacity factors and products
    /// 1.0; the trace flag from "debug" and the trace name from the full
    /// name. A root view ("is-root-view") makes a root layout node (not
    /// scrollable), is its own root view, reads "is-decorative", is not
    /// dynamic, has z-index 0 and makes an empty sector map. Any other view
    /// needs a parent object that is a view with a root view (else
    /// NoParentView / NoRootView, before any node exists); it reads
    /// "is-scrollable", makes its node under the parent's node, takes
    /// "unclip-level" (or, when that is 0, the parent node's level: p + 1
    /// for p > 0, p for p < 0, nothing for 0), "is-decorative", is dynamic
    /// when its parent is or "is-dynamic" says so unless
    /// "is-force-non-dynamic", and computes its z-index (zIndexRule). Last,
    /// both products are computed.
    CError init() override;

    // --- Layout pass on request ----------------------------------------------------

    /// Runs the layout pass of the view's area tree now (CViewArea::update);
    /// a view without an area (not initialised) does nothing. A failure gets
    /// a position line with the view's full name.
    CError updateArea();

    // --- Redraw requests ----------------------------------------------------------

    /// The whole view is to be redrawn: layout stamp 0, whole-view dirty,
    /// the node queued on the redraw list (once).
    void invalidate();
    /// Part of the view, in view coordinates: ignored when narrower or lower
    /// than kMinRedrawExtent or not finite, and when rectangles are pending
    /// already while the view is whole-view dirty; otherwise layout stamp 0,
    /// the rectangle moved by the origin of the node's total rectangle is
    /// appended and the node queued.
    void invalidateArea(const CAreaRect& rect);
    /// invalidate on every descendant view, depth first in child order (not
    /// on the view itself).
    void invalidateDescendants();
    /// What the render step does after it took the view: whole-view dirty
    /// cleared, pending rectangles dropped.
    void clearPendingRedraw();
    /// Tells the window of the view's tree that its next render step has
    /// work though nothing is queued (an animation that starts listening to
    /// "render"): a resting render timer starts again.
    void wakeWindowRender();

    // --- Visibility and opacity ---------------------------------------------------

    /// A new flag is stored, the view's "mouse-exit" runs (either way), then
    /// the view and its descendants are invalidated. An error of
    /// "mouse-exit" is returned with a position line; the flag stays and
    /// nothing is invalidated. The same flag does nothing.
    CError setDisabled(bool disabled);
    /// Whether the view or an ancestor view is disabled.
    bool isDisabledInTree() const { return isDisabledInTree(this); }
    /// The same for any view; false for none.
    static bool isDisabledInTree(const CViewBasePlacement* view);
    /// The own opacity factor from code (not clamped): a value within
    /// kEpsilon of the current one, or one that is not finite, does nothing;
    /// otherwise the product is recomputed, the descendants follow when it
    /// moved, and the view is invalidated.
    void setOpacity(double value);
    /// Recompute the product from the own factors of the view and its
    /// ancestors; when it moved by more than kEpsilon, the same on every
    /// child view (a subtree whose product did not move is not visited).
    void updateOpacity();
    void updateDrawOpacity();

    /// Reads a border text ("4", "L3 T2", "*RB-1" …) into four values: tokens
    /// at spaces, left to right; a prefix of side letters (L, T, R, B in
    /// either case; none: all four) and "*" (add instead of set), then the
    /// number (a leading "+" dropped; digits, "." and "-"; the decimal
    /// reading, invalid 0), times the user-interface scale with `scale`,
    /// rounded half away from zero with `round`. A token without a number
    /// logs "Invalid border syntax: '<text>' (1)", one with another
    /// character "(2)"; reading stops there, the earlier tokens kept.
    void parseBorder(const CString& text, double& left, double& top, double& right, double& bottom, bool round,
                     bool scale) const;

    // --- Attribute operations, in registration order ------------------------------

    /// "left", "center", "right" → -1, 0, 1; any other text is InvalidAlignmentH.
    virtual CError attrAlignmentH(CAttrValue* value);
    /// "top", "center", "bottom" → -1, 0, 1; else InvalidAlignmentV.
    virtual CError attrAlignmentV(CAttrValue* value);
    /// "auto": nothing; else the pixel value as the compact width.
    virtual CError attrCompactWidth(CAttrValue* value);
    virtual CError attrCompactHeight(CAttrValue* value);
    /// Own draw-opacity factor: decimal reading (invalid 1.0) clamped to
    /// 0..1, applied as setOpacity applies its value.
    virtual CError attrDrawOpacity(CAttrValue* value);
    /// The hint text, copied.
    virtual CError attrHint(CAttrValue* value);
    /// As the alignments, for the node's inline children (InvalidAlignment).
    virtual CError attrInlineAlignmentH(CAttrValue* value);
    virtual CError attrInlineAlignmentV(CAttrValue* value);
    /// Border text, scaled and rounded. The left and right cells are set
    /// left first when the new right is not below the current right cell
    /// (within kEpsilon), else right first; top and bottom likewise by the
    /// bottom cell.
    virtual CError attrInnerBorder(CAttrValue* value);
    /// setDisabled.
    virtual CError attrIsDisabled(CAttrValue* value);
    /// Shows or hides the node (a change only): hiding a view that is not
    /// dynamic first marks the sectors under the node's total rectangle in
    /// the root view's map; then handleVisibilityChange.
    virtual CError attrIsHidden(CAttrValue* value);
    virtual CError attrIsInlineVertical(CAttrValue* value);
    virtual CError attrIsNewInlineRow(CAttrValue* value);
    /// Sets the view's own "is-hidden" to 0 (true) or 1 (false), at once.
    virtual CError attrIsVisible(CAttrValue* value);
    /// A percentage as a ratio of the parent, else the pixel value.
    virtual CError attrMaxWidth(CAttrValue* value);
    virtual CError attrMaxHeight(CAttrValue* value);
    /// Number (0.0001 when not a number), not scaled.
    virtual CError attrMinRatioX(CAttrValue* value);
    virtual CError attrMinRatioY(CAttrValue* value);
    /// "balanced", "compact", a percentage, else the pixel value.
    virtual CError attrMinWidth(CAttrValue* value);
    virtual CError attrMinHeight(CAttrValue* value);
    /// Number (0 when not a number), not scaled.
    virtual CError attrOffsetX(CAttrValue* value);
    virtual CError attrOffsetY(CAttrValue* value);
    /// Own opacity factor: a percentage or the decimal reading (invalid 0),
    /// clamped to 0..1, applied as setOpacity applies its value.
    virtual CError attrOpacity(CAttrValue* value);
    /// Border text, scaled and rounded: right, bottom, left, top.
    virtual CError attrOuterBorder(CAttrValue* value);
    /// Ignored on a root view. "inline" 1, "full" 2, "top" 3, "bottom" 4,
    /// "left" 5, "right" 6, "overlay" 7, "window-overlay" 8, "match" 9,
    /// "scroller-h" 10, "scroller-v" 11, "scroller-p" 12; "match" first
    /// makes the node of the view named by "placement-match" (a view of the
    /// same tree) the match target, else InvalidMatch; other text is
    /// InvalidPlacement.
    virtual CError attrPlacement(CAttrValue* value);
    /// Decimal reading (invalid 1.0), not scaled.
    virtual CError attrRatioX(CAttrValue* value);
    virtual CError attrRatioY(CAttrValue* value);
    /// Number (0 when not a number) times the user-interface scale.
    virtual CError attrScrollerWidth(CAttrValue* value);
    virtual CError attrScrollerHeight(CAttrValue* value);
    /// Border text, scaled, not rounded: left, right, top, bottom.
    virtual CError attrSpread(CAttrValue* value);
    /// "full" (ratio 1), "balanced", "compact", "full-compact" (a view
    /// placed "inline" is placed "top" first, through its attribute), a
    /// percentage, else the pixel value (so an unknown word gives 0).
    virtual CError attrWidth(CAttrValue* value);
    /// As "width"; "full-compact" places an inline view "left".
    virtual CError attrHeight(CAttrValue* value);

    /// Run after "is-hidden" changed the view's visibility: the view class
    /// runs the layout of its tree and refreshes the hover state.
    virtual CError handleVisibilityChange() = 0;

    // --- Fields ---------------------------------------------------------------------

    /// The render pass in which the view's layout-dependent update last ran;
    /// every redraw request sets it to 0.
    uint32_t lastLayoutPass() const noexcept { return m_lastLayoutPass; }
    void setLastLayoutPass(uint32_t pass) noexcept { m_lastLayoutPass = pass; }
    /// The window's sector map; only on a root view (null elsewhere).
    CSectorMap* tileGrid() const noexcept { return m_tileGrid.get(); }
    /// Partial redraw requests not yet taken, in window coordinates.
    const CArray<CAreaRect, 4>& pendingRedrawRects() const noexcept { return m_pendingRedrawRects; }
    double drawOpacity() const noexcept { return m_drawOpacity; }
    double drawOpacityProduct() const noexcept { return m_drawOpacityProduct; }
    const CString& hint() const noexcept { return m_hint; }
    bool isDecorative() const noexcept { return m_isDecorative; }
    bool isDisabled() const noexcept { return m_isDisabled; }
    bool isDynamic() const noexcept { return m_isDynamic; }
    bool isFullRedrawPending() const noexcept { return m_isFullRedrawPending; }
    bool isScrollable() const noexcept { return m_isScrollable; }
    double opacity() const noexcept { return m_opacity; }
    double opacityProduct() const noexcept { return m_opacityProduct; }
    CViewBasePlacement* parentView() const noexcept { return m_parentView; }
    CViewBasePlacement* rootView() const noexcept { return m_rootView; }
    CViewArea* area() const noexcept { return m_area.get(); }
    int32_t zIndex() const noexcept { return m_zIndex; }

    /// The view that owns a layout node (the render step's way back from a
    /// node of the redraw list); null when the node's handler is not a view.
    static CViewBasePlacement* viewOfArea(const CViewArea* area);

private:
    /// The z-index of a view that is not a root view (init's last step).
    int32_t zIndexRule();
    /// The product of the own factors (draw or not) of the view and its
    /// ancestors, stored; true when it moved by more than kEpsilon.
    bool recomputeProduct(bool draw);
    /// recomputeProduct on every descendant view whose parent's product
    /// moved (an explicit stack, no recursion).
    void propagateProduct(bool draw);
    /// A new own factor (draw or not), as setOpacity does.
    void applyOwnFactor(double value, bool draw);
    /// Queues the layout node on the redraw list of its graph.
    void queueRedraw();
    /// The alignment operations' common part.
    CError applyAlignment(CAttrValue* value, bool vertical, bool inlineChildren);
    /// "width" and "height".
    CError applySize(CAttrValue* value, bool vertical);
    /// "min-width" / "min-height" and "max-width" / "max-height".
    void applyMinSize(CAttrValue* value, bool vertical);
    void applyMaxSize(CAttrValue* value, bool vertical);
    /// Writes `text` to the debug log with " // " and the full name.
    void logLine(const CString& text) const;
    CError placementTrail(CError error, int32_t line) const;
    CError placementError(int32_t line, const char* message, const CString& argument) const;

    // Fields in their documented order.
    uint32_t m_lastLayoutPass = 0;
    std::unique_ptr<CSectorMap> m_tileGrid;
    CArray<CAreaRect, 4> m_pendingRedrawRects;
    double m_drawOpacity = 1.0;
    double m_drawOpacityProduct = 1.0;
    CString m_hint;
    bool m_isDecorative = false;
    bool m_isDisabled = false;
    bool m_isDynamic = false;
    bool m_isFullRedrawPending = false;
    bool m_isScrollable = false;
    double m_opacity = 1.0;
    double m_opacityProduct = 1.0;
    CViewBasePlacement* m_parentView = nullptr;
    CViewBasePlacement* m_rootView = nullptr;
    std::unique_ptr<CViewArea> m_area;
    int32_t m_zIndex = 0;
};

} // namespace brm
