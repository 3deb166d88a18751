#pragma once
// CView: the top layer of every visual object of the editor (CObject →
// CViewBasePlacement → CViewBaseState → CViewBaseCtlEvents → CViewBase →
// CView, with CViewAreaUpdateHandler as second base). It is the first layer
// that can be made ("ui:view", "ui:knob-multichange-item"); every view class
// derives from it and runs CView::registerEvents before its own names.
//
// What this layer holds:
//   - the look: a brush set and the brush of it nearest `brushSize`, an image
//     set and a named image range, and the colour table (CViewColorTable),
//     the view's own or one shared with another view ("shared-color"). A
//     root view binds the palette ("palette", resolved as "pal.<name>" in
//     the shared tree); every other table copies it from the root view's at
//     resolution. "is-gradient-animated" makes the table's gradient phase
//     follow 0.5 · sin(20 t / π − π/2) + 0.5 over the render clock, sampled
//     on every "render" of the view's window;
//   - the draw slots (slot 0 the clip rectangle, slot 1 the whole view) and
//     the draw context the render step fills;
//   - the links of the view: shared window data, "redirect-get-view-at", the
//     scroller bars, the parent view seen by the sector map;
//   - the view's side of the window's sector map (CSectorMapView).
//
// Life cycle: init binds the links, the colour table and the palette of a
// root view; document attributes run after it (the core queues them), so
// "color" replaces the default "Panel". detach drops the view's reference
// to its colour table and takes the view out of its root view's sector map
// (every sector, by its clip rectangle first) before the parent removes it,
// so no sector keeps a view that is gone.
//
// Errors: the class-record entries add a position line of "Sources/UI/CView"
// (no context); the operations add one with the view's full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Objects/CTarget.h"
#include "Platform/Window/NativeWindow.h"
#include "UI/Area/CSectorMapView.h"
#include "UI/View/CViewBase.h"
#include "UI/View/CViewDrawSlot.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CAttrValue;
class CBrush;
class CBrushSet;
class CColor;
class CEditorContext;
class CHIDInfo;
class CImage;
class CImageLayer;
class CImageSet;
class CLinearBitmap;
class CViewColorTable;
class CViewHost;
class CViewLifeGuard;
struct CStrokePoint;

/// A rectangle in whole pixels: left, top, width, height.
struct CViewPixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

/// How CView::drawSetImage lays an image down: repeatX / repeatY tile it over
/// the tile along that axis; opaque draws each layer at full weight.
struct CImageDrawOptions {
    bool repeatX = false;
    bool repeatY = false;
    bool opaque = false;
};

/// A point in pixels (screen, window or view-local, as each use says).
struct CViewPoint {
    double x = 0.0;
    double y = 0.0;
};

/// The process-wide "skip the next mouse move" flag: a cursor warp sets it so
/// that the move the warp itself causes is dropped by the window's move
/// handling, which clears it. Shared by every editor of the process; touched
/// on the UI thread only.
bool skipNextMouseMove();
void setSkipNextMouseMove(bool skip);

class CView : public CViewBase, public CSectorMapView {
public:
    static constexpr const char* kHandlerReportedPath = "Sources/UI/CView";
    enum LookupLine : int32_t {
        kLineFindError = 684,
        kLineCastError = 693,
    };

    /// The brush choice's starting distance: brushes this far from
    /// `brushSize` or farther are never chosen.
    static constexpr double kBrushDistanceLimit = 99999.0;

    /// The creator values of every layer (see the fields below).
    CView();
    /// Releases the fields from the last declared to the first, then the
    /// lower layers. A colour table still held (a view that never detached)
    /// is released too.
    ~CView() override;

    /// The creator of "ui:view" and "ui:knob-multichange-item".
    static CObject* create(CObjectClassRecord* record);
    /// CViewBaseCtlEvents's names, then "brush-set", "color", "image-set",
    /// "image-set-range", "is-gradient-animated", "palette" and the events
    /// "close-window", "dynamic-palette-updated", "gradient-timer",
    /// "pre-close-window", "popup-closed", "popup-created", "popup-toggle",
    /// "popup-result", "request-view-area-updates".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creators of "ui:view" and "ui:knob-multichange-item".
    static bool provideCreators();

    // --- Life cycle ----------------------------------------------------------------

    /// The lower layers' init, then: the links to "redirect-get-view-at" and
    /// to the shared window data ("ui.window-shared-data"), whose three
    /// scratch bitmaps the view keeps (none found: the link reports it and
    /// the pointers stay null); "is-auto-ratio" and "debug-area"; the image
    /// range in effect from the initial look; the colour table: the table
    /// of the view named by "shared-color" (a view that is not the root;
    /// NoSharedColor when it names no view with a table), else a new one;
    /// the root view as a CView (NoRootView); on a root view the palette
    /// ("palette", updatePalette; an empty name asks "ui.palette" for a
    /// CDynamicPalette, which always fails) and "is-window-draggable",
    /// elsewhere the parent view as the sector map's view parent
    /// (NoSectorMap when the parent is not a CView); two draw slots
    /// (appendDrawSlot), slot 1 clipped by slot 0, slot 1 the last reserved;
    /// the tile origin's size 128 × 128. Unless the table is shared: its
    /// root table, the name "Panel", the initial colour state (added to the
    /// table's states when new) as the current state, and the slot names of
    /// "color-slots" ("|" between names, empty pieces dropped, "." for the
    /// empty name).
    CError init() override;
    /// The core's createChildren (queued attribute handlers, then the
    /// children), then handleViewAreaRelayout.
    CError createChildren() override;
    /// The state layer's initChilds (the core's, then the first application
    /// of the states); the scroller links (".scroller-h.bar",
    /// ".scroller-v.bar") of a scrollable view; on a root view the layout
    /// pass of its tree and "content-ready" on the object its "window"
    /// attribute names (an empty name or none found: nothing); then
    /// "view-ready" to the view's listeners.
    CError initChilds() override;
    /// Drops the view's reference to its colour table, takes the view out of
    /// its root view's sector map (by its clip rectangle, then from any
    /// sector still listing it), then the core's detach.
    void detach() override;

    /// After "is-hidden": the layout pass of the view's layout tree, then, when
    /// the view is the one under the pointer, the hover refresh
    /// (CViewLayoutHook.cpp).
    CError handleVisibilityChange() override;

    // --- Look ----------------------------------------------------------------------

    /// "brush-set": the brush set of the CBrushSetObject the text names (none
    /// for the empty text), then the brush choice; the view is redrawn. A
    /// lookup error keeps the brush set and the brush.
    virtual CError attrBrushSet(CAttrValue* value);
    /// "color": the table's name; ignored on a shared table; the same name
    /// only redraws, another also marks the table for resolution.
    virtual CError attrColor(CAttrValue* value);
    /// "image-set": the image set of the CImageSetObject the text names.
    virtual CError attrImageSet(CAttrValue* value);
    /// "image-set-range": stored, then handleViewAreaRelayout; redrawn when
    /// that succeeds.
    virtual CError attrImageSetRange(CAttrValue* value);
    /// "is-gradient-animated": a new value switches the animation of the view
    /// and of every child view (their own attribute, set at once); switching
    /// on takes the start time and listens to "render" of the root view's
    /// window; switching off resets at the next "render".
    virtual CError attrIsGradientAnimated(CAttrValue* value);
    /// "palette": updatePalette on a root view; ignored elsewhere.
    virtual CError attrPalette(CAttrValue* value);
    /// Binds the palette named by the view's "palette" attribute, resolved
    /// as "pal.<name>" from the shared root, to the view's table (a root view
    /// only; an empty name binds nothing). A name that names no loaded
    /// palette is an error when the document gives it; when the attribute is
    /// bound to another object's attribute (the user's stored choice), the
    /// error is logged and the default palette is bound instead.
    CError updatePalette();
    /// Whether the "palette" attribute is bound to another object's attribute.
    bool isPaletteBound();

    /// "dynamic-palette-updated": the table is resolved again; redrawn.
    virtual CError onDynamicPaletteUpdated();
    /// "gradient-timer" (the window's "render" while animated): the phase
    /// advances; when switched off it returns to 0 and the view stops
    /// listening to "render".
    virtual CError onGradientTimer();

    // --- Windows and pop-ups -------------------------------------------------------

    /// "close-window": runs "close-window" on the object named by the root
    /// view's "window" (resolved from this view; none found: success,
    /// nothing). The object's class is not checked.
    virtual CError onCloseWindow();
    /// "pre-close-window": answerCloseWindow with a confirmation.
    virtual CError onPreCloseWindow(CAttrList* args);
    /// Answers the closer named by "window-closer" (resolved from this view;
    /// FindError when nothing is found) with "confirm-close-window" or
    /// "deny-close-window", carrying "queue-id" (0 when absent) and this
    /// view's full name as "window". The closer may perform the close before
    /// this returns.
    CError answerCloseWindow(CAttrList* args, bool confirm);
    /// "popup-closed": succeeds without effect; derived views override it.
    virtual CError onPopupClosed();
    /// "popup-created": the window opened for this view.
    virtual CError onPopupCreated(CAttrList* args);
    /// "popup-toggle": opens or closes the view's pop-up.
    virtual CError openPopup(CAttrList* args);
    /// "popup-result": a pop-up's result.
    virtual CError handlePopupResult(CAttrList* args);
    /// "request-view-area-updates": from now on the layout hook raises
    /// "view-area-update".
    virtual CError requestViewAreaUpdates();

    // Pop-ups (CViewPopup.cpp). "popup-toggle" closes the window opened for
    // the view (the one "popup-created" named last) and, when none was open
    // or "is-popup-toggle-always-create" is set, asks the shared data for a
    // new window from "popup-tag", named "popup-<n>" and placed beside the
    // view: "window-x", "window-y" (screen pixels; below the view, or the
    // corner of the view's window with "is-manual-coords", plus "shift-x"
    // and "shift-y" × scale; a shift that is no finite number counts as 0),
    // "constrain-y" for a view in the lower half of its root view, and
    // "popup-width" (unscaled pixels with "is-same-width", else "compact");
    // every other argument except "tag" passes to the new root view, with
    // "opener" the view's full name. "popup-result" runs the view's own
    // commands, forwards a copy to "popup-result-target" (with "source" and
    // the chain of forwarding views in "popup-result-chain") and closes the
    // editor's current pop-up. A result whose "source" is the view itself,
    // whose chain holds the view, or whose chain is longer than
    // kMaxPopupResultChain writes "Infinite loop caused by
    // popup-result-target" and does nothing else.
    static constexpr int32_t kMaxPopupResultChain = 16;
    /// The argument that carries the full names of the views that forwarded
    /// a result, separated by line feeds.
    static constexpr const char* kPopupResultChain = "popup-result-chain";

    // --- Window, pointer and cursor (CViewCursor.cpp) -----------------------------------
    //
    // A view's window is the object its root view's "window" text names,
    // resolved from the view; it serves the view as its CViewHost. The
    // pointer is the editor context's (the shared data's) input record
    // (screen pixels). Without shared data there is no record: getHIDInfo
    // answers null and the cursor operations do nothing.

    /// The window (its view host) named by the root view's "window", or
    /// null.
    CViewHost* findWindow() const;
    /// Whether the view is a text view (CTextView says so): its window sends
    /// it the auto-clicks, and a right press on it leaves the key focus
    /// where it is.
    virtual bool isTextView() const { return false; }
    /// The native owner handle of the view's window; 0 without one.
    platform::WindowHandle getWindowOwnerHandle() const;
    /// The pointer in the view's coordinates, measured from the clip
    /// rectangle (`fromClip`) or the total rectangle; true when it lies
    /// inside the rectangle (0.01 pixel tolerance on every side). Without an
    /// open window (or without a layout node or input record): (−1, −1) and
    /// false.
    bool getMousePosition(CViewPoint& point, bool fromClip);
    /// Moves the cursor to `point` (view coordinates, from the total
    /// rectangle's corner) as setCursorPosition does; nothing without a
    /// window or when the screen point is negative or not finite.
    void moveCursorTo(const CViewPoint& point, bool skipNextMove);
    /// The editor's input record, or null without shared data.
    CHIDInfo* getHIDInfo();
    /// Puts the pointer at `point` (screen pixels): the record's position and
    /// tracked position, every update handler told once in list order, the
    /// skip flag set to `skipNextMove`, and the cursor moved to the nearest
    /// whole pixel. Nothing for a negative or non-finite coordinate.
    void setCursorPosition(const CViewPoint& point, bool skipNextMove);
    /// Hides or shows the cursor, only when that changes the record's
    /// `cursorShown`: hides and shows alternate, at most one hide is
    /// outstanding per editor. The hide is made through the view's window and
    /// the show undoes that same hide.
    void showCursor(bool show);

    // --- Lookup ----------------------------------------------------------------------

    /// Resolves a path from the view and checks that the object is a T
    /// (derived classes included). Not found: FindError, `out` untouched;
    /// another class: CastError, `out` null. The new error carries
    /// kLookupReportedPath and the view's full name; %2 is the full name the path
    /// denotes (CObject::describePath).
    template <class T>
    CError findObjectChecked(T*& out, const CString& path) const {
        CObject* target = resolvePath(path);
        if (target == nullptr)
            return viewLookupError(kLineFindError, path);
        out = dynamic_cast<T*>(target);
        return out != nullptr ? nullptr : viewLookupError(kLineCastError, path);
    }

    // --- Drawing and layout ----------------------------------------------------------

    /// Appends a draw slot with every field zero; from the second slot on,
    /// its parent is slot 0. Returns the new slot (owned by the view).
    CViewDrawSlot* appendDrawSlot();
    /// appendDrawSlot, returning the new slot's index.
    int32_t addDrawSlot();

    /// Strokes the polyline through `count` points (window pixels) with the
    /// view's brush into the sector being rendered (renderTarget, tileColumn,
    /// tileRow, tileOrigin, renderClip), clipped to the main draw slot's part
    /// of that sector and to the render clip; in ramp entry `level` (limited
    /// to 255) of `color`, at opacity × the view's draw opacity. Nothing
    /// without a brush, a target, a colour or points, or when the slot misses
    /// the sector. `pixelSpaced` (one point per pixel column, x rising) lets
    /// it pass only the points that can reach the sector: from the slot
    /// part's left edge − (⌈brush width / 2⌉ + 1) to its right edge +
    /// ⌈brush width / 2⌉ + 2, both in window pixels, counted from the floor
    /// of the first x (not finite: nothing). Called during drawing.
    void drawPolyline(const CStrokePoint* points, int32_t count, double opacity, const CColor* color, uint32_t level,
                      bool pixelSpaced);

    // --- Errors shown to the user ------------------------------------------------------

    /// Shows an error list in the error-message window: runs "popup-toggle"
    /// on the view with "do-showerror" 0, "is-popup-toggle-always-create" 1,
    /// "popup-tag" (the view's "win-error-message-tag"), "title" (trimmed;
    /// only when not empty), "is-copy-to-clipboard-hidden" (0 when
    /// `showCopy`, else 1), "title-message" (the list's text, every line
    /// when a debug-log path is set, else the first, trimmed) and
    /// "owner-window" (the root view's full name). The list is consumed. A
    /// failing "popup-toggle" is logged and dropped. False only for a null
    /// list (nothing sent).
    bool showErrorWindow(CError list, const CString& title, bool showCopy);

    // --- Drawing and layout (render step) ------------------------------------------------

    /// Draws the view into the sector being rendered; nothing in CView.
    virtual void draw();
    /// The layout-dependent update, at most once per render pass; true in
    /// CView.
    virtual bool updateLayout();
    /// Recomputes the sector coverage of one draw slot.
    static void updateDrawSlotSectors(CViewDrawSlot* slot) { slot->update(); }

    // --- Rendering into a sector (CViewRender.cpp) ---------------------------------

    /// The look a render draws in: the state layer's values, or a test's.
    struct RenderLook {
        bool isMorphing = false;
        /// Position of the cross-fade, 0 to 1.
        double morphFactor = 0.0;
        const CString& colorState;
        const CString& imageSetRange;
        const CString& targetColorState;
        const CString& targetImageSetRange;
    };
    /// Visible parts narrower or lower than this (pixels) are not drawn.
    static constexpr double kMinRenderExtent = 0.1;
    /// Opacity products below this draw nothing; from kOpaqueOpacity on the
    /// view draws straight into the sector.
    static constexpr double kMinRenderOpacity = 0.001;
    static constexpr double kOpaqueOpacity = 0.999;
    /// A cross-fade half whose weight is this or less is not drawn.
    static constexpr double kMinMorphWeight = 0.01;

    /// Draws the view into sector `tileIndex` of its root view's sector map,
    /// inside `clip` (sector pixels), in the look of the state layer: sets
    /// the draw context, runs draw once (or once per look of a running
    /// cross-fade, each blended by its weight through the shared scratch
    /// bitmaps), blends a translucent view by its opacity product and marks
    /// a "debug-area" view's base slot. Weights are limited to 0…1; a
    /// product or factor that is not finite draws the view opaque, in its
    /// current look and unblended.
    void render(CLinearBitmap* tile, int32_t tileIndex, const CViewPixelRect& clip);
    /// render in a given look.
    void renderInLook(CLinearBitmap* tile, int32_t tileIndex, const CViewPixelRect& clip, const RenderLook& look);
    /// updateLayout once per render pass: a pass after the last one the view
    /// was laid out in (signed) runs it and keeps its answer; otherwise the
    /// kept answer. Every redraw request sets the last pass to 0.
    bool updateLayoutOnce(int32_t pass);

    // --- Draw slots and layout hooks (CViewSlots.cpp, CViewLayoutHook.cpp) -------------
    //
    // Slot indices are those addDrawSlot returned, or 0 and 1; an index outside
    // the slot array does nothing. The painting operations (fill, invert and
    // the two image draws) read the draw context the render step sets
    // (renderTarget, tileColumn, tileRow, tileOrigin, renderClip and the
    // disabled flag) and so run only inside draw. Points are window pixels.

    /// The inversion masks of invertDrawSlot (fourth byte, red, green, blue).
    static constexpr uint8_t kInvertMaskA = 0xFF;
    static constexpr uint8_t kInvertMaskR = 0xFF;
    static constexpr uint8_t kInvertMaskG = 0xFF;
    static constexpr uint8_t kInvertMaskB = 0x40;
    /// Ratios above this count as the whole content (1.0).
    static constexpr double kFullRatio = 0.99;

    /// Sets a control slot's rectangle, given relative to the view's top-left
    /// corner (the total rectangle of its area), and recomputes the slot.
    /// Slots up to baseSlotIndex are left alone. No repaint is asked for.
    void setDrawSlotRect(int32_t slot, const CAreaRect& rect);
    /// Zeroes a control slot's rectangle and recomputes it (nothing for slots
    /// up to baseSlotIndex).
    void clearDrawSlotRect(int32_t slot);
    /// The slot's part of the tile being rendered, in tile pixels: the cell of
    /// (tileColumn, tileRow) with each edge clamped into renderClip. False
    /// (out untouched) when renderClip or the cell is empty, the slot covers
    /// no tile or misses this one, or the part is empty.
    bool drawSlotPart(int32_t slot, CViewPixelRect& out) const;
    /// Fills the slot's part of the tile with entry `shade` (limited to
    /// 0…255) of `color` ("Disabled" in a disabled tree) at the view's draw
    /// opacity.
    void fillDrawSlot(int32_t slot, const CColor* color, int32_t shade);
    /// XORs the slot's part of the tile with kInvertMask*.
    void invertDrawSlot(int32_t slot);
    /// Draws one layer at `point` into the slot's part of the tile, in
    /// `color` ("DisabledText" for text and "Disabled" otherwise in a disabled
    /// tree), at opacity × draw opacity; `opaque` draws it at full weight.
    void drawLayerAt(const CImageLayer* layer, CViewPixelPoint point, int32_t slot, const CColor* color, double opacity,
                     bool isText, bool opaque);
    /// Draws image `index` of the view's image set (counted from the start
    /// of the range in effect with `useRange`) layer by layer at `point`,
    /// each layer in its slot colour. options.repeatX / repeatY tile the
    /// image over the tile by its first layer's size (at least 1 × 1).
    void drawSetImage(int32_t index, bool useRange, CViewPixelPoint point, int32_t slot, double opacity,
                      CImageDrawOptions options = {});
    /// Where image `index` sits in the slot's rectangle: alignment 0 centres,
    /// 1 puts it at the right or bottom edge, any other value at the left or
    /// top edge. `out` is written only when the image and its first layer
    /// exist. Slot 0 writes a trace line first.
    void getAlignedImageCoords(int32_t index, bool useRange, int32_t alignH, int32_t alignV, int32_t slot,
                               CViewPixelPoint& out);
    /// The colour (colour table entry of the first layer's colour index) and
    /// representative shade of image `index`; null and 0 without one.
    void getImageColor(int32_t index, bool useRange, CColor*& color, int32_t& shade);
    /// The first layer's width and height of image `index`; 0 and 0 without
    /// one.
    void getImageSize(int32_t index, bool useRange, double& width, double& height);
    /// Image `index` of the view's image set counted from the start of the
    /// range in effect (with `useRange`; a missing range logs "Range not
    /// found <name>" and counts from 0); null when there is none.
    CImage* findSetImage(int32_t index, bool useRange) const;

    /// The draw context's disabled flag (the view or an ancestor is
    /// disabled); the render step sets it before draw.
    bool drawsDisabled() const noexcept { return m_isDisabledInTree; }
    void setDisabledInTree(bool disabled) noexcept { m_isDisabledInTree = disabled; }

    /// The layout hook: the inherited trace; slot 0 := clip, slot
    /// baseSlotIndex := total, every slot recomputed; the sector map entry
    /// moved from lastClipRect to clip; the last rectangles stored; on a root
    /// view "update-window-bounds" on its window; "view-area-update" when the
    /// rectangles changed and updates were requested; on a scrollable view
    /// the auto ratios and offsets and "update-scroller".
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// Raises "update-scroller" from the view (to its scroller bars).
    CError updateScroller();

    // --- Wheel -----------------------------------------------------------------------

    /// Runs "mouse-wheel" with the unchanged list on the view linked as the
    /// vertical scroller bar; no bar: success.
    CError forwardMouseWheel(CAttrList* args);

    // --- The sector map's view ---------------------------------------------------------

    const CViewArea* sectorArea() const override { return area(); }
    int32_t zOrderKey() const override { return zIndex(); }
    bool isDynamic() const override { return CViewBasePlacement::isDynamic(); }
    bool isDecorative() const override { return CViewBasePlacement::isDecorative(); }
    const CString& hintText() const override { return hint(); }
    CSectorMapView* redirectTarget() override;
    CSectorMapView* viewParent() const override { return m_sectorMapView; }
    bool hasPlacementParent() const override { return parentView() != nullptr; }
    int32_t childCount() const override { return CObject::childCount(); }
    CSectorMapView* childView(int32_t i) const override;

    // --- Fields ------------------------------------------------------------------------

    bool isDebugArea() const noexcept { return m_isDebugArea != 0; }
    int32_t baseSlotIndex() const noexcept { return m_baseSlotIndex; }
    CBrushSet* brushSet() const noexcept { return m_brushSet; }
    CLinearBitmap* renderTarget() const noexcept { return m_renderTarget; }
    void setRenderTarget(CLinearBitmap* target) noexcept { m_renderTarget = target; }
    const CPtrArray<CViewDrawSlot>& drawSlots() const noexcept { return m_drawSlots; }
    CViewColorTable* colorRecord() const noexcept { return m_colorRecord; }
    int32_t tileColumn() const noexcept { return m_tileColumn; }
    int32_t tileRow() const noexcept { return m_tileRow; }
    CViewPixelRect& tileOrigin() noexcept { return m_tileOrigin; }
    CViewPixelRect& renderClip() noexcept { return m_renderClip; }
    void setTile(int32_t column, int32_t row) noexcept {
        m_tileColumn = column;
        m_tileRow = row;
    }
    CBrush* brush() const noexcept { return m_brush; }
    double brushSize() const noexcept { return m_brushSize; }
    double gradientStartTime() const noexcept { return m_gradientStartTime; }
    CImageSet* imageSet() const noexcept { return m_imageSet; }
    const CString& imageSetRangeInEffect() const noexcept { return m_imageSetRangeInEffect; }
    void setImageSetRangeInEffect(const CString& range) { m_imageSetRangeInEffect = range; }
    const CString& imageSetRange() const noexcept { return m_imageSetRange; }
    bool isAutoRatio() const noexcept { return m_isAutoRatio; }
    bool isColorShared() const noexcept { return m_isColorShared; }
    bool isGradientAnimated() const noexcept { return m_isGradientAnimated; }
    bool isOpenedWindowPopup() const noexcept { return m_isOpenedWindowPopup; }
    bool isLayoutDrawable() const noexcept { return m_isLayoutDrawable; }
    bool areaUpdatesRequested() const noexcept { return m_areaUpdatesRequested; }
    bool isWindowDraggable() const noexcept { return m_isWindowDraggable; }
    const CAreaRect& lastClipRect() const noexcept { return m_lastClipRect; }
    const CAreaRect& lastTotalRect() const noexcept { return m_lastTotalRect; }
    CView* sectorMapView() const noexcept { return m_sectorMapView; }
    const CString& openedWindowName() const noexcept { return m_openedWindowName; }
    CView* rootCView() const noexcept { return m_rootCView; }
    CTarget<CView*>& scrollerH() noexcept { return m_scrollerH; }
    CTarget<CView*>& scrollerV() noexcept { return m_scrollerV; }
    CTarget<CView*>& getViewAtRedirect() noexcept { return m_getViewAtRedirect; }
    /// The shared window data's scratch bitmaps (null without shared data).
    CLinearBitmap* ownBitmap() const noexcept { return m_ownBitmap; }
    CLinearBitmap* morphFromBitmap() const noexcept { return m_morphFromBitmap; }
    CLinearBitmap* morphToBitmap() const noexcept { return m_morphToBitmap; }

protected:
    /// The width the brush choice aims at (derived views set theirs before
    /// "brush-set" runs).
    void setBrushSize(double size) noexcept { m_brushSize = size; }
    /// Strokes with `brush` (one of the view's brush set, or null) until the
    /// next brush choice; for views that stroke in several widths.
    void setBrush(CBrush* brush) noexcept { m_brush = brush; }
    /// Replaces the view's image set from code (a view that owns its set,
    /// such as the gradient overlay); not owned by the view.
    void setImageSet(CImageSet* set) noexcept { m_imageSet = set; }

private:
    /// The brush of `m_brushSet` whose width is nearest `m_brushSize`
    /// (strictly nearer wins, so the earlier of two equal ones), none within
    /// kBrushDistanceLimit: null.
    void chooseBrush();
    /// Drops the view's reference to its colour table.
    void releaseColorRecord();
    // The steps of init, in its order: the links and the shared scratch
    // bitmaps; the colour table, shared or the view's own; the root view
    // and, below it, the parent that holds the sector map, or on the root
    // the palette; the two draw slots; the own table's root colours, base
    // colour, colour set and slot names.
    void bindLinks();
    CError takeColorTable();
    CError placeInTree();
    void resetDrawSlots();
    void nameOwnColors();
    /// openPopup's first step: closes the window opened last for the view
    /// (its full name into `closingName`); `done` when the toggle ends there.
    CError closeOpenedWindow(const CAttrList& in, CViewLifeGuard& guard, CString& closingName, bool& done);
    /// The new pop-up root view's attributes: the request's, less the
    /// toggle's own, with the opener, the position below `view` (or at the
    /// window corner `ax`, `ay`) and the width.
    static CAttrList popupWindowArgs(const CView& view, const CAttrList& in, double ax, double ay);
    /// renderInLook's drawing: once in the look, or each half of a running
    /// cross-fade through the scratch bitmaps, blended by its weight.
    void drawInLook(const RenderLook& look, const platform::Rect& clipRect);
    /// The resource object of class T the text names, with the attribute
    /// name in the messages of a failed find or cast.
    template <class T>
    CError findByText(T*& out, const CString& text, const char* attribute) const;
    CError viewTrail(CError error, int32_t line) const;
    /// The FindError (kLineFindError) or CastError of findObjectChecked.
    CError viewLookupError(int32_t line, const CString& path) const;
    CError viewError(int32_t line, const char* message, const CString& argument = CString::empty()) const;

    // Fields in their documented order; members are destroyed in reverse.
    int32_t m_isDebugArea = 0;
    int32_t m_baseSlotIndex = 0;
    CTarget<CEditorContext*> m_sharedData;
    CBrushSet* m_brushSet = nullptr;
    CLinearBitmap* m_renderTarget = nullptr;
    CPtrArray<CViewDrawSlot> m_drawSlots;
    CViewColorTable* m_colorRecord = nullptr;
    int32_t m_tileColumn = 0;
    int32_t m_tileRow = 0;
    CViewPixelRect m_tileOrigin;
    CViewPixelRect m_renderClip;
    CBrush* m_brush = nullptr;
    double m_brushSize = 1.0;
    double m_gradientStartTime = 0.0;
    CImageSet* m_imageSet = nullptr;
    CString m_imageSetRangeInEffect;
    CString m_imageSetRange;
    bool m_isAutoRatio = false;
    bool m_isColorShared = false;
    bool m_isDisabledInTree = false;
    bool m_isGradientAnimated = false;
    bool m_isOpenedWindowPopup = false;
    bool m_isLayoutDrawable = false;
    bool m_areaUpdatesRequested = false;
    bool m_isWindowDraggable = false;
    CAreaRect m_lastClipRect;
    CAreaRect m_lastTotalRect;
    CView* m_sectorMapView = nullptr;
    CString m_openedWindowName;
    CTarget<CView*> m_getViewAtRedirect;
    CView* m_rootCView = nullptr;
    CTarget<CView*> m_scrollerH;
    CTarget<CView*> m_scrollerV;
    CLinearBitmap* m_ownBitmap = nullptr;
    CLinearBitmap* m_morphFromBitmap = nullptr;
    CLinearBitmap* m_morphToBitmap = nullptr;
};

} // namespace brm
