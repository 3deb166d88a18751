#pragma once
// "ui:level-meter": the drawn level meter. One column per channel (per band
// on a multiband display, a single one with "is-minimal"), each a stack of
// lamps along the meter's axis lit up to the level the first listener
// delivers, in zone colours; optional peak marks and threshold marks; in
// density mode a decaying histogram of where each column's level has been.
//
// Layout (CLevelMeterLamps.cpp): after each layout of the view's area, and in
// a render pass while the owner's countsChanged flag is set, the lamp size
// and count, the column widths and the extents written into the linked
// rulers are recomputed, one lamp cell is rendered in grey (two widths: a
// column may be one pixel wider), and one strip per width holds every lamp
// in its zone colour. Nothing is drawn lamp by lamp afterwards.
//
// Drawing (CLevelMeterDraw.cpp): every render pass rebuilds a short list of
// draw items (lamp ranges cut from a strip at one opacity, peak marks = one
// lamp cell, threshold marks = a 2-pixel line) and draw paints them in order.
// Items live in a reused array: a steady pass does not allocate.
//
// Density (CLevelMeterDensity.cpp): every channel (or band) reading decays
// its column's histogram by 0.1^(dt / peakTime) and adds 10·dt, spread over
// the lamps between the previous and the current level.
//
// Mouse events go to the knob named by "target-knob" (+ ".knob-base"), only
// while the threshold table has entries; presses are tagged
// "is-from-level-meter" = 1.
//
// Numbers from outside (levels, times, sizes) are bounded before any integer
// conversion: non-finite levels count as -400 dB, lamp numbers are clamped to
// [-2, n + 1], pixel values to ±32767, sides above kMaxSide build nothing.
//
// Errors: operations add a position line of "Sources/UI/Controls/CLevelMeter"
// with the view's full name; errors inside a render pass are logged.
//
// Threads: the editor's UI thread only; no lock.
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/View/CViewDrawSlot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace brm {

class CColor;
class CImageLayer;
class CLinearBitmap;
class CMinMax;
class CRuler;

/// One thing the meter paints in a render pass.
struct CLevelMeterDrawItem {
    double opacity = 0.0;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    const CColor* color = nullptr;
    int32_t imageX = 0;
    int32_t imageY = 0;
    const CImageLayer* image = nullptr;
    bool ownSlot = false;
};

class CLevelMeter : public CLevelMeterBase {
public:
    static constexpr const char* kTag = "ui:level-meter";
    static constexpr const char* kMessageBadLampHeight =
        "@brmstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.";
    /// Largest side (pixels) of a cell or strip; a larger layout builds
    /// nothing and keeps the previous one.
    static constexpr int64_t kMaxSide = 16384;
    /// How often one render pass rebuilds the lamps for a raised
    /// countsChanged flag.
    static constexpr int32_t kMaxCountRebuilds = 4;

    CLevelMeter();
    ~CLevelMeter() override;

    static CObject* create(CObjectClassRecord* record);
    /// The base's names, then "is-density-mode", "is-flat" (attributes) and
    /// "min-max-update" (event without arguments).
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    // --- Life cycle ------------------------------------------------------------------------

    CError init() override;
    CError initChilds() override;
    /// Forgets a leaving zone or peak-time parameter, then the base's.
    void beforeRemoveChild(CObject* child) override;

    // --- Mouse forwarding ------------------------------------------------------------------

    CError onMouseEnter() override;
    CError onMouseExit() override;
    CError onMouseMove(CAttrList* args) override;
    CError onMousePress(CAttrList* args) override;
    CError onMousePressR(CAttrList* args) override;
    CError onMouseRelease(CAttrList* args) override;
    CError onMouseReleaseR(CAttrList* args) override;
    CError onMouseWheel(CAttrList* args) override;
    CError onMouseXbuttonRelease(CAttrList* args) override;
    /// The knob to forward to, or null (empty threshold table, no
    /// "target-knob", not a knob).
    CView* findTargetKnob();

    // --- Drawing (CLevelMeterDraw.cpp) ------------------------------------------------------

    void draw() override;
    /// Colour and lamp rebuilds when due, then the draw items; true when
    /// items were built.
    bool updateLayout() override;
    void buildDrawItems();
    void addLampRange(int32_t column, int32_t first, int32_t last, double lit);
    void addPeakMark(int32_t column, double peak);
    void addThresholdMark(int32_t column);
    /// After a new reading: rebuilds the draw items and asks for a redraw
    /// of only the parts where they differ from the items drawn before (the
    /// whole view when the layout cannot be built or the items' number or
    /// kind changed; nothing when they are the same).
    void invalidateChangedItems();
    /// Every listener listens exactly while the meter is not hidden.
    void followVisibility();

    // --- Handlers --------------------------------------------------------------------------

    virtual CError attrIsDensityMode(CAttrValue* value);
    virtual CError attrIsFlat(CAttrValue* value);
    virtual CError onMinMaxUpdate();

    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// Hidden by its own "is-hidden" (a display switch choosing another
    /// meter), the meter's listeners leave the exchange, so the audio side
    /// stops the meters nobody sees; shown again, they register anew and
    /// show the stream from its next record.
    CError handleVisibilityChange() override;
    CError handleListenerUpdate() override;
    void handleBandUpdate(int32_t listenerIndex, int32_t band, double time) override;
    void handleChannelUpdate(int32_t listenerIndex, int32_t channel, double time) override;
    /// The density histograms take every record as a sample in time.
    bool isEveryRecordWanted() override { return m_isDensityMode; }
    void onRegisterUIParam(CUIParam* param) override;
    CError onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) override;

    // --- Lamps (CLevelMeterLamps.cpp) --------------------------------------------------------

    CError rebuildLamps();
    CError updateLamps();
    CError updateRulers();
    CError rebuildLampColors();
    /// Renders both lamp strips, unless they were last rendered from the same
    /// inputs.
    CError renderLampStrips();
    int32_t computeColumns(double breadth);
    CError buildLampImage(int32_t columnWidth, int32_t lampSize, int32_t variant);
    CViewPixelPoint lampPosition(int32_t column, int32_t lamp, bool inWindow);
    /// The scale from the min-max object (no object: unchanged).
    void takeScale(CMinMax* range);
    /// t(v): the value's place on the scale, 0..1 from the bar's base end.
    double scalePosition(double value);

    // --- Density (CLevelMeterDensity.cpp) -----------------------------------------------------

    void resetDensity();
    void updateColumnTiming(int32_t column, double time);
    void accumulateDensity(int32_t column, double level, bool active);

    /// The view's rectangle in the window (its layout node's total
    /// rectangle); every lamp and item position derives from it.
    virtual CAreaRect meterRect() const;

    // --- What tests and readers read -----------------------------------------------------------

    const CArray<CLevelMeterDrawItem, 4>& drawItems() const { return m_drawItems; }
    int32_t drawItemCount() const { return m_itemCount; }
    const CLevelMeterDrawItem& drawItem(int32_t i) const { return m_drawItems[i]; }
    const CArray<double>* densityHistogram(int32_t column) const {
        return column >= 0 && column < m_densityHistograms.count() ? m_densityHistograms[column] : nullptr;
    }
    int32_t densityHistogramCount() const { return m_densityHistograms.count(); }
    bool isDensityMode() const { return m_isDensityMode; }
    bool isFlat() const { return m_isFlat; }
    bool isFromTopLeft() const { return m_isFromTopLeft; }
    bool isVertical() const { return m_isVertical; }
    bool isScaleValid() const { return m_isScaleValid; }
    double scaleMin() const { return m_scaleMin; }
    double scaleRange() const { return m_scaleRange; }
    double zeroPosition() const { return m_zeroPosition; }
    double redPosition() const { return m_redPosition; }
    double yellowPosition() const { return m_yellowPosition; }
    int32_t lampCount() const { return m_lampCount; }
    double peakTime() const { return m_peakTime; }
    int32_t trailingLampPart() const { return m_trailingLampPart; }
    int32_t columnCount() const { return m_columnCount; }
    int32_t cellWidth() const { return m_cellWidth; }
    int32_t cellHeight() const { return m_cellHeight; }
    const CArray<int32_t, 8>& extraPixelFlags() const { return m_extraPixelFlags; }
    const CImageLayer* lampCellImage(int32_t v) const { return m_lampCellImages[v & 1].get(); }
    const CImageLayer* lampStrip(int32_t v) const { return m_lampStrips[v & 1].get(); }
    const CArray<const CColor*, 4>& lampColours() const { return m_lampColours; }
    double lastColourTime() const { return m_lastColourTime; }
    int32_t ownDrawSlot() const { return m_drawSlot; }
    CTarget<CRuler*>& rulerScaleLink() { return m_rulerScale; }
    CTarget<CRuler*>& rulerChannelsLink() { return m_rulerChannels; }
    CTarget<CRuler*>& rulerCorrFreqsLink() { return m_rulerCorrFreqs; }
    CTargetListened<CMinMax*>& minMaxLink() { return m_minMax; }
    double zoneRed() const { return m_zoneRed; }
    double zoneYellow() const { return m_zoneYellow; }
    CUIParam* uiParamPeakTime() const { return m_uiParamPeakTime; }

private:
    static CError entryIsDensityMode(CObject* object, CAttrValue* value);
    static CError entryIsFlat(CObject* object, CAttrValue* value);
    static CError entryMinMaxUpdate(CObject* object);

    CError trail(CError error, int32_t line) const;
    CError forward(CError (CView::*handler)(CAttrList*), CAttrList* args, bool tag, int32_t line);
    void resetListeners();
    /// The along and across sizes of the view (its layout node).
    double lengthAlong() const;
    double breadthAcross() const;
    double viewX() const;
    double viewY() const;
    /// The data count of the first listener (bands or channels).
    int32_t sourceCount();
    /// The bar's lamp position a of level v (step "a = P(v) / p - 0.4" and
    /// its zero-based form); ruler: the scale ruler.
    double barPosition(const CRuler* ruler, double v);
    /// Appends one item (grows the reused array).
    CLevelMeterDrawItem& appendItem();
    void addBar(int32_t column, double v);
    void addDensityRuns(int32_t column, int32_t histogram);
    // Steps of buildDrawItems.
    void buildMinimalDrawItems(int32_t n);
    double columnLevel(CLevelMeterListener& first, bool multiband, int32_t x, bool& hasData);
    double columnPeak(CLevelMeterListener& first, bool multiband, int32_t x);
    const CColor* tableColor(int32_t index);

    CArray<double> m_columnTimeDelta;
    CArray<double> m_columnLastTime;
    CArray<double> m_columnLastLevel;
    CPtrArray<CArray<double>> m_densityHistograms;
    CArray<CLevelMeterDrawItem, 4> m_drawItems;
    int32_t m_itemCount = 0;
    int32_t m_drawSlot = 0;
    bool m_isFromTopLeft = false;
    bool m_isDensityMode = false;
    bool m_isFlat = false;
    bool m_isHalfLampMargin = false;
    bool m_isMinimal = false;
    bool m_isScaleValid = false;
    bool m_isMirroredZones = false;
    bool m_isPeakShown = false;
    bool m_isUpdateRulerScale = false;
    bool m_isVertical = false;
    std::unique_ptr<CImageLayer> m_lampCellImages[2];
    int32_t m_columnCount = 0;
    CArray<int32_t, 8> m_extraPixelFlags;
    std::unique_ptr<CImageLayer> m_lampStrips[2];
    int32_t m_cellWidth = 0;
    int32_t m_cellHeight = 0;
    double m_lastColourTime = 0.0;
    CTargetListened<CMinMax*> m_minMax;
    double m_scaleMin = 0.0;
    double m_scaleRange = -1.0;
    double m_zeroPosition = 0.0;
    double m_redPosition = 0.0;
    double m_yellowPosition = 0.0;
    int32_t m_lampCount = 1;
    double m_peakTime = 1.0;
    int32_t m_trailingLampPart = 0;
    CTarget<CRuler*> m_rulerChannels;
    CTarget<CRuler*> m_rulerCorrFreqs;
    CTarget<CRuler*> m_rulerScale;
    CUIParam* m_uiParamPeakTime = nullptr;
    CUIParam* m_uiParamZoneRed = nullptr;
    CUIParam* m_uiParamZoneYellow = nullptr;
    CArray<const CColor*, 4> m_lampColours;
    /// What the lamp strips were last rendered from: the first strip's size,
    /// the cells' build count, and each lamp's place with its colour's
    /// opacity and ramps. A rebuild with the same inputs keeps the strips
    /// (a layout pass after the area's first layout often finds them so).
    struct LampStripInputs {
        bool isValid = false;
        int64_t width = 0;
        int64_t height = 0;
        uint64_t cellBuild = 0;
        std::vector<int32_t> places;      ///< per lamp drawn: x, y, colour number
        std::vector<uint8_t> colours;     ///< per colour number: opacity, ramps flag, ramps
        std::vector<const CColor*> drawn; ///< per colour number: the colour drawn
        bool operator==(const LampStripInputs& o) const {
            return width == o.width && height == o.height && cellBuild == o.cellBuild && places == o.places &&
                   colours == o.colours;
        }
    };
    /// The draw list of the strips, for the first strip's size w × h.
    void collectStripInputs(LampStripInputs& inputs, int64_t w, int64_t h);
    /// Renders strip `variant` (0 or 1) from the draw list, in the top left
    /// of `bitmap` (at least the strip's size); false when the strip was
    /// cleared instead.
    bool drawLampStrip(int32_t variant, const LampStripInputs& inputs, CLinearBitmap& bitmap);
    /// The number of lamps along `length` for lamps of side `s`; for a
    /// zero-based bar also the first pixel `c` of the centre lamp and the
    /// number `k` of lamps on each side of it.
    void countLamps(double length, int64_t s, int64_t& c, int64_t& k);
    /// Writes the pixel extent the lamps cover into the linked ruler (and the
    /// part of a trailing lamp that is cut off).
    void setRulerExtent(CRuler& ruler, double length, int64_t s, int64_t c, int64_t k);
    LampStripInputs m_stripInputs;
    uint64_t m_cellBuild = 0; ///< counts the lamp cell renders
    double m_zoneRed = 0.0;
    double m_zoneYellow = 0.0;
};

} // namespace brm
