// The control surface's read-outs: note names and cents, the frequency text
// of a layer with only a range, the reference point (sweep, hover, dragged
// current point), the idle state and the cursor lines, the gain read-out
// and Ctrl, the alignment hysteresis, the current-point flags and the order
// of the writes; the current point; the level difference of two spectra;
// the unhold timer; the read-out panel and the sweep of the product's main
// envelope editor.
//
// Every attribute the surface writes is recorded in order by an object
// bound to it. The surface is the document's "surface" (400 × 200 at
// window (10, 20)), so its plot is 0, 0, 400, 200 in view pixels and the
// read-out divisors are 399 and 199.
#include "UI/ControlSurface/CControlSurface.h"

#include "Core/Objects/CStdEventBridge.h"
#include "UI/Params/CMinMax.h"
#include "UI/Window/CUIEventBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/ControlSurface/CControlSurfaceAnalysis.h"

#include "ControlSurfaceTestSupport.h"
#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_readouts_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

// Deriving from the surface gives the right to name its protected members. The pointers formed
// this way belong to the class that declares the member, so they work on a surface that is no
// Access, and no Access object is ever made.
struct Access : CControlSurface {
    static constexpr auto exportX = &Access::m_isExportX;
    static constexpr auto exportY = &Access::m_isExportY;
    static constexpr auto exportBw = &Access::m_isExportBw;
    static constexpr auto gainShown = &Access::m_isGainShown;
    static constexpr auto mouseOutside = &Access::m_isMouseOutside;
    static constexpr auto rightDown = &Access::m_isRightButtonDown;
    static constexpr auto hoverPoint = &Access::m_hoverPoint;
    static constexpr auto currentPoint = &Access::m_currentPoint;
    static constexpr auto activeLayer = &Access::m_activeLayer;
    static constexpr auto hoverSegment = &Access::m_hoverSegment;
    static constexpr auto selection = &Access::m_selection;
};

/// Records every attribute forwarded to it as "name=text", in order.
struct AttrRecorder : CObject {
    // The list grows until someone clears it; update() and delta() do so first, so that it holds
    // the writes of a single call.
    Lines seen;
    CError setAttribute(CObject* source, const CString& name, const CAttrValue& value) override {
        // The text is taken from a copy because the incoming value is const; a value that yields
        // no text is recorded as "?".
        CAttrValue copy(value);
        const CString* t = copy.toText();
        seen.push_back(text(name) + "=" + (t ? text(*t) : std::string("?")));
        // Passing the call on keeps the attribute itself working, so recording does not change
        // what the object ends up holding.
        return CObject::setAttribute(source, name, value);
    }
};

/// A spectrum container: the test fills its spectra.
struct TestSpectra : CObject, CSpectrumContainer {};

/// A spectrum of `count` points on a scale of rows 0 (0 dB) to 100
/// (-60 dB), every point at the row of `level`.
struct Spectrum {
    // The record below points into this vector. A Spectrum must therefore outlive its use by the
    // container, and a copy would still point at the points of the original.
    std::vector<CSpectrumPoint> points;
    CSpectrum record;
    // A count of 0 gives an empty record with a null pointer, which the tests use as the inactive
    // spectrum.
    Spectrum(int32_t count, double level) {
        record.topRow = 0.0;
        record.bottomRow = 100.0;
        record.levelBottom = -60.0;
        record.levelTop = 0.0;
        // The vector gets its final size before its address is stored; growing it later could move
        // the points and leave the record pointing at freed memory.
        points.resize(size_t(count));
        // The points stand one per pixel column, so the count also says how many columns the
        // spectrum covers. A level of -30 dB lies at row 100 − 30/60 · 100 = 50.
        for (int32_t i = 0; i < count; ++i)
            points[size_t(i)] = CSpectrumPoint{double(i), rowOf(level)};
        record.pointCount = count;
        record.points = points.empty() ? nullptr : points.data();
    }
    /// The row of a level on the scale (linear: 100 rows for 60 dB).
    static double rowOf(double level) { return 100.0 - (level + 60.0) / 60.0 * 100.0; }
};

// SetUp creates and binds exactly these names. A write to an attribute that is absent from this
// list is not recorded, and the order checks would miss it.
const char* const kReadouts[] = {"curpos-x",
                                 "curpos-note",
                                 "curpos-detone",
                                 "curpos-y",
                                 "curpos-y-opacity",
                                 "curpos-y-alt",
                                 "curpos-bw",
                                 "curpos-bw-opacity",
                                 "curpos-alignment",
                                 "curpos-hide-labels",
                                 "curpos-hide-spectrum",
                                 "curpos-hide-values",
                                 "curpos-hide-td-values",
                                 "curpos-active-color",
                                 "curpos-band-sel",
                                 "curpos-db-delta",
                                 "curpos-db-delta-opacity"};

// Builds a surface with one layer of two points and a recorder bound to its read-outs. A test sets
// flags, mouse and points, calls update(), then looks at the attributes, the recorded writes and
// the rectangles of the cursor lines.
class ControlSurfaceReadoutsTest : public ControlSurfaceTree {
protected:
    TestSurface* s = nullptr;
    AttrRecorder* rec = nullptr;
    CMinMax* freq = nullptr;
    CMinMax* gain = nullptr;

    // The order matters: the read-outs must exist before the recorder is bound to them, and the
    // recorder is cleared after the binding so that first values do not count as writes.
    void SetUp() override {
        ControlSurfaceTree::SetUp();
        s = surface();
        ASSERT_NE(s, nullptr);
        // The expected pixels and frequencies were worked out for this size, so a different layout
        // should stop here and not in dozens of wrong numbers.
        ASSERT_EQ(s->plotWidth(), 400.0);
        ASSERT_EQ(s->plotHeight(), 200.0);
        // The mouse is read through an open window (at the screen's origin).
        renderer()->isWindowOpen = 1;
        registerTag("test:cs-attr-recorder", &createObjectOf<AttrRecorder>);
        registerTag("test:cs-spectra", &createObjectOf<TestSpectra>);
        test::registerWithRecord("test:cs-min-max", &CMinMax::create, &CMinMax::registerEvents);
        // The logarithmic range makes a position p read 20 · 1000^p Hz, so p = 1/3 is 200 Hz. The
        // gain below is linear, 60 · p − 30 dB.
        freq = UIParamTree::make<CMinMax>(ui, "test:cs-min-max", "freq",
                                          {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}, {"scale-power", "1"}});
        gain = UIParamTree::make<CMinMax>(ui, "test:cs-min-max", "gain",
                                          {{"min", "-30"}, {"max", "30"}, {"scale-power", "1"}});
        ASSERT_NE(freq, nullptr);
        ASSERT_NE(gain, nullptr);
        // Every read-out exists before it is bound (a binding needs its source).
        for (const char* name : kReadouts) {
            // An attribute that already has a value keeps it; the placeholder fills the empty ones
            // alone.
            if (s->getAttr(CString(name)).isEmpty()) {
                ASSERT_EQ(takeLines(s->setAttrLiteral(CString(name), CString("-"), true)), Lines{});
            }
        }
        rec = static_cast<AttrRecorder*>(add(ui, "rec", "test:cs-attr-recorder"));
        // The reference is the surface's full name behind a slash, then a space and the attribute.
        // Both sides use the same name, so the recorded lines read like the surface's own
        // attributes.
        for (const char* name : kReadouts)
            rec->bindReference(CString(name), CString((std::string("/") + text(s->fullName()) + " " + name).c_str()));
        rec->seen.clear();

        // The new layer must get index 0, because the point references in the tests are written
        // with that number. It has no count parameter yet; tests that need one add it themselves.
        ASSERT_EQ(s->addLayer(CString("a")), 0);
        LayerRecord& layer = *s->layerAt(0);
        layer.minMaxX = freq;
        layer.minMaxY = gain;
        layer.pointCount = 2;
        layer.getPoint(0)->x = 0.25;
        layer.getPoint(0)->y = 0.5;
        layer.getPoint(1)->x = 0.75;
        layer.getPoint(1)->y = 0.8;
    }
    // This runs even when an assertion stopped SetUp, hence the null checks. The drag flag, the
    // Ctrl key and the open window are put back before the base takes the tree down.
    void TearDown() override {
        if (s)
            s->dragInfo().active = false;
        windows.setKeyDown(platform::kKeyControl, false);
        if (CWindowRenderer* w = renderer())
            w->isWindowOpen = 0;
        ControlSurfaceTree::TearDown();
    }
    using LayerRecord = CControlSurfaceStructs::LayerRecord;

    /// Export flags and an inside mouse at view pixel (x, y).
    void exportAll(bool x, bool y, bool bw) {
        // The three flags decide which groups of read-outs update() writes; with all of them off
        // it writes nothing.
        s->*Access::exportX = x;
        s->*Access::exportY = y;
        s->*Access::exportBw = bw;
    }
    // Takes view pixels and stores window pixels by adding the surface's origin (10, 20). It also
    // marks the mouse as inside, so a case that needs it outside must set that flag after this
    // call.
    void mouseAt(double x, double y) {
        s->*Access::mouseOutside = false;
        hid().x = 10.0 + x;
        hid().y = 20.0 + y;
    }
    // Returns the lines of the error, empty on success, while the writes of this call are left in
    // the recorder.
    Lines update() {
        rec->seen.clear();
        return takeLines(s->updateCursorReadouts());
    }
    std::string attr(const char* name) { return text(s->getAttr(CString(name))); }
    /// The slot's rectangle in window pixels.
    std::vector<double> slot(int32_t index) {
        // The rectangle is copied out, so the result stays as it was when a later update moves the
        // line.
        const CAreaRect& r = s->drawSlots()[index]->rect;
        return {r.x, r.y, r.width, r.height};
    }
    /// A UI parameter on the per-point bridge whose element 0 holds `count`.
    CUIParam* countParam(double count) {
        // The owner gets a fixed name in the tree, by which the tests look the parameter up again,
        // so one call per test is enough.
        CObject* owner = add(ui, "count-owner", "test:direct-owner");
        CUIParam* p = param(owner, "count", {{"bridge", "ui.bands-bridge"}, {"element", "0"}});
        const double record[4] = {count, 0.0, 0.0, 0.0};
        p->setPlainValue(0, record, -1);
        // Delivers the new value before anyone reads the count.
        pump();
        return p;
    }
};

// --- Notes --------------------------------------------------------------------------------

TEST(ControlSurfaceNotes, FrequenciesGiveTheNearestNoteAndTheCentsToIt) {
    // Equal temperament from A4 = 440 Hz, worked out by hand.
    struct Case {
        double hz;
        const char* note;
        const char* cents;
    };
    // Worked example: 200 Hz is 12 · log2(200/440) = −13.65 semitones from A4. The nearest note is
    // −14, G3, and the tone lies 35 cents above it. At 8 Hz it is −69.38, so C-1 and −38 cents.
    // Zero, negative and non-finite frequencies have no note.
    const Case cases[] = {
        {440.0, "A4", "0"},  {466.16, "A#4", "0"},   {261.63, "C4", "0"},
        {27.5, "A0", "0"},   {20.0, "D#0", "49"},    {8.0, "C-1", "-38"},
        {200.0, "G3", "35"}, {20000.0, "D#10", "8"}, {880.0, "A5", "0"},
        {493.88, "B4", "0"}, {523.25, "C5", "0"},    {0.0, "", ""},
        {-5.0, "", ""},      {std::nan(""), "", ""}, {std::numeric_limits<double>::infinity(), "", ""},
    };
    for (const Case& c : cases) {
        // Both strings start non-empty, so an empty result shows that the function cleared them
        // and did not just leave them alone.
        CString note("x");
        CString cents("x");
        CControlSurfaceBase::noteFromFrequency(c.hz, note, cents);
        EXPECT_EQ(text(note), c.note) << c.hz;
        EXPECT_EQ(text(cents), c.cents) << c.hz;
    }
}

TEST(ControlSurfaceNotes, HalfASemitoneRoundsAwayFromA) {
    CString note;
    CString cents;
    // 0.5 lies midway between A4 and A#4. Rounding away from zero picks A#4, and the tone is then
    // 50 cents below it; for −0.5 the picture is mirrored with G#4.
    CControlSurfaceBase::noteFromSemitones(0.5, note, cents);
    EXPECT_EQ(text(note), "A#4");
    EXPECT_EQ(text(cents), "-50");
    CControlSurfaceBase::noteFromSemitones(-0.5, note, cents);
    EXPECT_EQ(text(note), "G#4");
    EXPECT_EQ(text(cents), "50");
    // Octaves start at C, below 0 as above it.
    CControlSurfaceBase::noteFromSemitones(-10.0, note, cents);
    EXPECT_EQ(text(note), "B3");
    CControlSurfaceBase::noteFromSemitones(-9.0, note, cents);
    EXPECT_EQ(text(note), "C4");
    // C4 is −9, so C0 is 48 semitones lower at −57. One step further must give B-1: an octave
    // number truncated towards zero would come out as B0.
    CControlSurfaceBase::noteFromSemitones(-57.0, note, cents);
    EXPECT_EQ(text(note), "C0");
    CControlSurfaceBase::noteFromSemitones(-58.0, note, cents);
    EXPECT_EQ(text(note), "B-1");
    // The strings still hold the previous note here, so the empty results show that they are
    // cleared for a value that is no number.
    CControlSurfaceBase::noteFromSemitones(std::nan(""), note, cents);
    EXPECT_EQ(text(note), "");
    EXPECT_EQ(text(cents), "");
}

// --- Horizontal read-outs and the reference point ----------------------------------------------

TEST_F(ControlSurfaceReadoutsTest, ALayerWithOnlyARangeShowsItsFrequencyText) {
    exportAll(true, false, false);
    struct Case {
        double x;
        const char* text;
        const char* note;
        const char* cents;
    };
    // x / 399 is the position on 20 Hz … 20 kHz (logarithmic).
    for (const Case& c :
         {Case{399.0, "20.0k", "D#10", "8"}, Case{133.0, "200", "G3", "35"}, Case{0.0, "20.0", "D#0", "49"}}) {
        mouseAt(c.x, 50.0);
        ASSERT_EQ(update(), Lines{});
        // Worked example: 133/399 is 1/3, and 20 · 1000^(1/3) is 200 Hz, 35 cents above G3. The
        // divisor is 399 and not 400, so the last column reaches the full 20 kHz.
        EXPECT_EQ(attr("curpos-x"), c.text) << c.x;
        EXPECT_EQ(attr("curpos-note"), c.note) << c.x;
        EXPECT_EQ(attr("curpos-detone"), c.cents) << c.x;
        // The vertical line follows the mouse column (window pixels).
        EXPECT_EQ(slot(s->crosshairSlotV()), (std::vector<double>{10.0 + c.x, 20.0, 1.0, 200.0}));
    }
}

TEST_F(ControlSurfaceReadoutsTest, TheReferencePointIsTheSweepsThenTheHoveredThenTheDraggedCurrentOne) {
    exportAll(true, false, false);
    // The count of 2 makes points 0 and 1 valid references and point 7 an invalid one.
    ASSERT_NE(countParam(2.0), nullptr);
    s->layerAt(0)->uiParamCount = dynamic_cast<CUIParam*>(ui->resolvePath(CString(".count-owner.count")));
    mouseAt(133.0, 50.0); // 200 Hz
    // 20 Hz × 1000^0.75 and × 1000^0.25.
    const std::string at075 = "3.56k";
    const std::string at025 = "112";

    // The steps go from the weakest source to the strongest and leave the earlier ones set, so a
    // changed text shows that the new source wins. A current point without a drag is ignored in
    // favour of the mouse.
    s->*Access::currentPoint = PointRef{0, 0};
    ASSERT_EQ(update(), Lines{});
    EXPECT_EQ(attr("curpos-x"), "200"); // no drag: the mouse

    s->dragInfo().active = true;
    ASSERT_EQ(update(), Lines{});
    EXPECT_EQ(attr("curpos-x"), at025);

    s->*Access::hoverPoint = PointRef{0, 1};
    ASSERT_EQ(update(), Lines{});
    EXPECT_EQ(attr("curpos-x"), at075);

    s->*Access::hoverPoint = PointRef{0, 7}; // not a point: the next in line
    ASSERT_EQ(update(), Lines{});
    EXPECT_EQ(attr("curpos-x"), at025);

    // The sweep is imitated by its element entry together with the temporary point. The hover is
    // moved to the other point at the same time, so that the two sources would give different
    // texts.
    s->sweep().tempPointElements.getOrAdd(0)->value = PointRef{0, 1};
    s->sweep().tempPoint = PointRef{0, 1};
    s->*Access::hoverPoint = PointRef{0, 0};
    ASSERT_EQ(update(), Lines{});
    EXPECT_EQ(attr("curpos-x"), at075);
    // The line stands on the point: 399 × 0.75 + 0, plus the window's 10.
    EXPECT_EQ(slot(s->crosshairSlotV())[0], 10.0 + 399.0 * 0.75);
    s->sweep().tempPointElements.clear();
    s->sweep().tempPoint = PointRef::none();
}

TEST_F(ControlSurfaceReadoutsTest, AHoveredSegmentProjectsTheMouseOntoItAndKeepsItOutsideItsSpan) {
    exportAll(true, false, false);
    // A horizontal segment from view x 100 to 300 at y 100 (window pixels).
    CControlSurfaceStructs::SegmentRecord& segment = s->addSegment();
    // View x 100 to 300 at y 100, shifted by the surface's origin (10, 20) into window pixels.
    const double ends[4] = {110.0, 120.0, 310.0, 120.0};
    std::copy(ends, ends + 4, segment.ends);
    s->*Access::hoverSegment = 0;
    // The mouse is 60 rows above the line. Projecting it onto a horizontal segment keeps x at 133,
    // which is again 200 Hz.
    mouseAt(133.0, 40.0);
    ASSERT_EQ(update(), Lines{});
    EXPECT_EQ(attr("curpos-x"), "200");
    // Outside the span the mouse stays (the line follows it).
    mouseAt(50.0, 40.0);
    ASSERT_EQ(update(), Lines{});
    // x 50 lies left of the segment's start at 100, so the line stands at 10 + 50 = 60 and is not
    // pulled to the end of the segment.
    EXPECT_EQ(slot(s->crosshairSlotV())[0], 60.0);
}

TEST_F(ControlSurfaceReadoutsTest, WithoutExportNothingIsWrittenAndTheLinesGo) {
    exportAll(true, true, true);
    mouseAt(133.0, 50.0);
    ASSERT_EQ(update(), Lines{});
    // The line must have a real size first, or the empty rectangle at the end would prove nothing.
    ASSERT_NE(slot(s->crosshairSlotH()), (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
    const std::string x = attr("curpos-x");

    exportAll(false, false, false);
    // The mouse moves as well, to a place that would read 20.0 Hz, so a text that still says 200
    // shows that nothing was written.
    mouseAt(0.0, 0.0);
    ASSERT_EQ(update(), Lines{});
    EXPECT_EQ(rec->seen, Lines{});
    EXPECT_EQ(attr("curpos-x"), x);
    EXPECT_EQ(slot(s->crosshairSlotH()), (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(slot(s->crosshairSlotV()), (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
}

TEST_F(ControlSurfaceReadoutsTest, IdleReadOutsHideAndKeepTheirTextsWithTheLinesOutside) {
    exportAll(true, true, false);
    // Row 49.75 is a quarter of 199, so the height comes out as exactly 0.75.
    mouseAt(133.0, 49.75);
    ASSERT_EQ(update(), Lines{});
    EXPECT_EQ(attr("curpos-x"), "200");
    EXPECT_EQ(attr("curpos-hide-labels"), "0");
    EXPECT_EQ(slot(s->crosshairSlotH()), (std::vector<double>{10.0, 20.0 + 49.75, 400.0, 1.0}));

    struct Case {
        const char* why;
        bool outside;
        bool right;
        double x;
    };
    // Three separate reasons make the read-outs idle, and each case sets a single one. In the
    // last, 401 is just past the 400 columns of the view while both flags stay false.
    for (const Case& c : {Case{"mouse outside", true, false, 133.0}, Case{"right button", false, true, 133.0},
                          Case{"beyond the clip", false, false, 401.0}}) {
        mouseAt(c.x, 49.75);
        // The flags are set after mouseAt(), which would otherwise mark the mouse as inside again.
        s->*Access::mouseOutside = c.outside;
        s->*Access::rightDown = c.right;
        EXPECT_TRUE(s->areReadoutsIdle()) << c.why;
        ASSERT_EQ(update(), Lines{});
        // The four hide flags are all that is written when idle. The texts are left as they were,
        // so hidden labels keep their last values.
        EXPECT_EQ(rec->seen, (Lines{"curpos-hide-labels=1", "curpos-hide-spectrum=1", "curpos-hide-values=1",
                                    "curpos-hide-td-values=1"}))
            << c.why;
        EXPECT_EQ(attr("curpos-x"), "200") << c.why;
        // The lines keep their size and are parked one pixel outside the plot, at y 20 − 1 and x
        // 10 − 1. Without any export they get an empty rectangle instead.
        EXPECT_EQ(slot(s->crosshairSlotH()), (std::vector<double>{10.0, 19.0, 400.0, 1.0})) << c.why;
        EXPECT_EQ(slot(s->crosshairSlotV()), (std::vector<double>{9.0, 20.0, 1.0, 200.0})) << c.why;
    }
    s->*Access::rightDown = false;
}

// --- Vertical read-outs ----------------------------------------------------------------------

TEST_F(ControlSurfaceReadoutsTest, TheGainShowsWhenEnabledOrWhileCtrlIsHeld) {
    exportAll(false, true, false);
    s->*Access::gainShown = true;
    mouseAt(100.0, 49.75); // 1 - 49.75 / 199 = 0.75 of -30 … 30 dB
    ASSERT_EQ(update(), Lines{});
    // 0.75 of the range is 60 · 0.75 − 30 = 15 dB.
    EXPECT_EQ(attr("curpos-y"), "15.0");
    EXPECT_EQ(s->attributes().getDouble(CString("curpos-y-opacity")), 1.0);

    s->*Access::gainShown = false;
    ASSERT_EQ(update(), Lines{});
    // Switched off, the gain loses its text as well as its opacity, so no old value can shine
    // through.
    EXPECT_EQ(attr("curpos-y"), "");
    EXPECT_EQ(s->attributes().getDouble(CString("curpos-y-opacity")), 0.0);

    // Ctrl as the window procedure reads it before each mouse event.
    windows.setKeyDown(platform::kKeyControl, true);
    // The surface sees the key as of the last snapshot. Without this call Ctrl would still count
    // as released.
    hid().snapshot(false, false);
    ASSERT_EQ(update(), Lines{});
    EXPECT_EQ(attr("curpos-y"), "15.0");
    EXPECT_EQ(s->attributes().getDouble(CString("curpos-y-opacity")), 1.0);
}

TEST_F(ControlSurfaceReadoutsTest, TheAlignmentMovesAwayFromTheEdgeTheCursorComesNear) {
    exportAll(false, true, false);
    mouseAt(100.0, 100.0);
    // The test needs a known start, because between the two thresholds the outcome depends on the
    // alignment before it.
    ASSERT_EQ(takeLines(s->setAttrLiteral(CString("curpos-alignment"), CString("bottom"), true)), Lines{});
    // With a hovered point the row is taken from the point; the mouse stays at row 100 throughout.
    s->*Access::hoverPoint = PointRef{0, 0};
    // The point's row in the view (its y is 1 - row / 200); the clip is the
    // view's 200 rows.
    struct Step {
        double row;
        const char* alignment;
    };
    // The order of the steps is part of the test. The labels go to the top past row 170 and back
    // to the bottom above row 30, both 30 rows from an edge. Between them the last choice stays,
    // so 100 reads "top" here and 150 reads "bottom", and a cursor near one threshold causes no
    // flicker.
    for (const Step& step : {Step{169.5, "bottom"}, Step{170.5, "top"}, Step{100.0, "top"}, Step{30.5, "top"},
                             Step{29.5, "bottom"}, Step{150.0, "bottom"}, Step{199.0, "top"}}) {
        s->layerAt(0)->getPoint(0)->y = 1.0 - step.row / 200.0;
        ASSERT_EQ(update(), Lines{});
        EXPECT_EQ(attr("curpos-alignment"), step.alignment) << step.row;
    }
}

TEST_F(ControlSurfaceReadoutsTest, AnAnchorPointPutsTheLineAboveThePlotBottom) {
    exportAll(false, true, false);
    mouseAt(100.0, 100.0);
    s->*Access::hoverPoint = PointRef{0, 0};
    // The filter mode is what makes this an anchor point. Its height of 0.5 then plays no part in
    // where the line goes.
    s->layerAt(0)->getPoint(0)->filterMode = 3;
    ASSERT_EQ(update(), Lines{});
    // plotTop - 15 + 199, in window pixels.
    EXPECT_EQ(slot(s->crosshairSlotH())[1], 20.0 - 15.0 + 199.0);
}

// --- Current point -----------------------------------------------------------------------------

TEST_F(ControlSurfaceReadoutsTest, TheCurrentPointDecidesWhichValuesShowAndWritesInOrder) {
    exportAll(true, true, true);
    s->*Access::gainShown = true;
    ASSERT_NE(countParam(2.0), nullptr);
    CUIParam* count = dynamic_cast<CUIParam*>(ui->resolvePath(CString(".count-owner.count")));
    ASSERT_EQ(s->addLayer(CString("b")), 1);
    // Both layers share one count of 2, so {1, 1} is a point and {0, 2} is not.
    for (int32_t l : {0, 1}) {
        s->layerAt(l)->uiParamCount = count;
        s->layerAt(l)->pointCount = 2;
    }
    // The label belongs to point 1 of layer 1 and supplies the colour that the last update must
    // publish.
    CControlSurfaceStructs::PointLabel& label = s->addPointLabel();
    label.layer = 1;
    label.point = 1;
    label.colorName = CString("CSPoint2");
    mouseAt(133.0, 49.75);

    struct Case {
        PointRef current;
        int32_t active;
        const char* values;
        const char* td;
    };
    // A flag of 0 means shown. A current point on the active layer shows the values, one on
    // another layer shows the td values. With no current point, or with an index past the count,
    // both stay hidden.
    for (const Case& c : {Case{{0, 1}, 0, "0", "1"}, Case{{1, 1}, 0, "1", "0"}, Case{{1, 1}, 1, "0", "1"},
                          Case{PointRef::none(), 0, "1", "1"}, Case{{0, 2}, 0, "1", "1"}}) {
        s->*Access::currentPoint = c.current;
        s->*Access::activeLayer = c.active;
        ASSERT_EQ(update(), Lines{});
        EXPECT_EQ(attr("curpos-hide-values"), c.values) << c.current.layer << "," << c.current.point;
        EXPECT_EQ(attr("curpos-hide-td-values"), c.td) << c.current.layer << "," << c.current.point;
    }

    // The order of one update: x, y, bandwidth, alignment (here unchanged),
    // idle flags, value flags, colour of the current point's label.
    s->*Access::currentPoint = PointRef{1, 1};
    s->*Access::activeLayer = 0;
    ASSERT_EQ(update(), Lines{});
    // Values that did not change are written again, as the text 200 shows; the alignment is left
    // out when it stays the same. The bandwidth is exported but there is none to show, so its text
    // is empty and its opacity 0.
    EXPECT_EQ(rec->seen, (Lines{"curpos-x=200", "curpos-note=G3", "curpos-detone=35", "curpos-y=15.0",
                                "curpos-y-opacity=1.0000", "curpos-y-alt=", "curpos-bw=", "curpos-bw-opacity=0.0000",
                                "curpos-hide-labels=0", "curpos-hide-spectrum=0", "curpos-hide-values=1",
                                "curpos-hide-td-values=0", "curpos-active-color=CSPoint2"}));
}

TEST_F(ControlSurfaceReadoutsTest, AFailingPointCountEndsTheUpdateBeforeTheLinesMove) {
    // Ordinary mode without a count parameter: the count cannot be read.
    exportAll(true, false, false);
    // A current point forces the update to check its index, and that check needs the count.
    s->*Access::currentPoint = PointRef{0, 0};
    mouseAt(133.0, 49.75);
    const Lines error = update();
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.front().find("UIParamCount not defined"), std::string::npos);
    // The lines are moved after the checks, so a failed update leaves them where they were, here
    // still without a size.
    EXPECT_EQ(slot(s->crosshairSlotV()), (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
}

TEST_F(ControlSurfaceReadoutsTest, SetCurrentPointPublishesAValidPointAndSelectsIt) {
    ASSERT_EQ(takeLines(s->setCurrentPoint(PointRef{0, 1})), Lines{});
    EXPECT_EQ(s->currentPoint(), (PointRef{0, 1}));
    // The published number is the index of the point within its layer.
    EXPECT_EQ(attr("curpos-band-sel"), "1");
    ASSERT_EQ(s->selection().count(), 1);
    EXPECT_EQ(s->selection()[0], (PointRef{0, 1}));

    // A point past the count, a layer that does not exist, a negative point and a negative layer.
    for (const PointRef bad : {PointRef{0, 2}, PointRef{1, 0}, PointRef{0, -1}, PointRef{-1, 0}}) {
        // A valid point is set before each bad one, so the −1 below must come from the bad
        // reference and is not left over from the round before.
        ASSERT_EQ(takeLines(s->setCurrentPoint(PointRef{0, 0})), Lines{});
        ASSERT_EQ(takeLines(s->setCurrentPoint(bad)), Lines{});
        EXPECT_TRUE(s->currentPoint().isNone()) << bad.layer << "," << bad.point;
        EXPECT_EQ(attr("curpos-band-sel"), "-1") << bad.layer << "," << bad.point;
    }
}

// --- Spectrum delta ------------------------------------------------------------------------------

class ControlSurfaceLevelDeltaTest : public ControlSurfaceReadoutsTest {
protected:
    TestSpectra* spectra = nullptr;

    // The container is linked by its path in the tree, so it has to be added before the attribute
    // that names it. The mouse is put at column 100, which the checks below rely on.
    void SetUp() override {
        ControlSurfaceReadoutsTest::SetUp();
        spectra = static_cast<TestSpectra*>(add(ui, "spectra", "test:cs-spectra"));
        ASSERT_EQ(takeLines(s->setAttrLiteral(CString("spectrum-container"), CString("ui.spectra"), true)), Lines{});
        mouseAt(100.0, 50.0);
    }
    // The counterpart of update() for the level difference, which has its own update call on the
    // surface.
    Lines delta() {
        rec->seen.clear();
        return takeLines(s->updateSpectrumDelta());
    }
};

TEST_F(ControlSurfaceLevelDeltaTest, TheDeltaOfTwoSpectraAtTheMouseColumn) {
    // Both spectra have 200 points and so cover column 100. The difference is 42.37 − 30 = 12.37
    // dB, shown with one decimal as 12.4.
    Spectrum a(200, -30.0);
    Spectrum b(200, -42.37);
    spectra->spectra[0][0] = &a.record;
    spectra->spectra[0][1] = &b.record;
    ASSERT_EQ(delta(), Lines{});
    EXPECT_EQ(rec->seen, (Lines{"curpos-db-delta=12.4", "curpos-db-delta-opacity=1.0000"}));

    // Idle: opacity 0, the text stays.
    for (int k = 0; k < 2; ++k) {
        // The first round has the mouse outside, the second has the right button down, never both
        // at once.
        s->*Access::mouseOutside = k == 0;
        s->*Access::rightDown = k == 1;
        ASSERT_EQ(delta(), Lines{});
        EXPECT_EQ(rec->seen, (Lines{"curpos-db-delta-opacity=0.0000"})) << k;
        EXPECT_EQ(attr("curpos-db-delta"), "12.4");
    }
    s->*Access::rightDown = false;
    // mouseAt() clears the outside flag again, so here the position alone makes the read-out idle.
    mouseAt(450.0, 50.0); // outside the view
    ASSERT_EQ(delta(), Lines{});
    EXPECT_EQ(rec->seen, (Lines{"curpos-db-delta-opacity=0.0000"}));
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(ControlSurfaceLevelDeltaTest, TheThirdSpectrumReplacesTheSecondOnlyWhenActive) {
    Spectrum a(50, -30.0);
    Spectrum b(200, -42.37);
    Spectrum third(0, 0.0);
    // Slots [0][0] and [0][1] hold the first and second spectrum and [1][0] the third. The third
    // has no points yet, so the second stays in the comparison.
    spectra->spectra[0][0] = &a.record;
    spectra->spectra[0][1] = &b.record;
    spectra->spectra[1][0] = &third.record;
    ASSERT_EQ(delta(), Lines{});
    // Column 100 lies past the first's 50 points: -400 dB against -42.37.
    EXPECT_EQ(attr("curpos-db-delta"), "357.6");

    Spectrum active(200, -10.0);
    spectra->spectra[1][0] = &active.record;
    ASSERT_EQ(delta(), Lines{});
    // The third now covers the column with -10 dB and takes the place of the second: 400 − 10 =
    // 390.
    EXPECT_EQ(attr("curpos-db-delta"), "390.0");

    // An inactive first spectrum: nothing is compared.
    Spectrum none(0, 0.0);
    // Without a first spectrum, be it empty or null, there is nothing to compare with; the
    // read-out is faded out and its text is not touched.
    spectra->spectra[0][0] = &none.record;
    ASSERT_EQ(delta(), Lines{});
    EXPECT_EQ(rec->seen, (Lines{"curpos-db-delta-opacity=0.0000"}));
    spectra->spectra[0][0] = nullptr;
    ASSERT_EQ(delta(), Lines{});
    EXPECT_EQ(rec->seen, (Lines{"curpos-db-delta-opacity=0.0000"}));
}

TEST_F(ControlSurfaceLevelDeltaTest, AScaleWithoutHeightCountsAsNotCoveringTheColumn) {
    Spectrum a(200, -30.0);
    Spectrum flat(200, -12.0);
    // Equal top and bottom rows leave no height to divide by when a row is turned into a level.
    // The spectrum then counts as -400 dB, and against -30 this gives 370.
    flat.record.topRow = flat.record.bottomRow;
    spectra->spectra[0][0] = &a.record;
    spectra->spectra[0][1] = &flat.record;
    ASSERT_EQ(delta(), Lines{});
    EXPECT_EQ(rec->seen, (Lines{"curpos-db-delta=370.0", "curpos-db-delta-opacity=1.0000"}));
    // A row that is no number: the same.
    flat.record.topRow = 0.0;
    // The bad row sits at index 100, the column of the mouse; the scale has its height back, so
    // the row alone is the cause.
    flat.points[100].y = std::nan("");
    ASSERT_EQ(delta(), Lines{});
    EXPECT_EQ(attr("curpos-db-delta"), "370.0");
}

TEST_F(ControlSurfaceLevelDeltaTest, WithoutAContainerNothingIsWrittenOrLogged) {
    Spectrum a(200, -30.0);
    spectra->spectra[0][0] = &a.record;
    spectra->spectra[0][1] = &a.record;
    // One path is empty and the other leads to the recorder, an object that exists but holds no
    // spectra.
    for (const char* path : {"", "ui.rec"}) {
        ASSERT_EQ(takeLines(s->setAttrLiteral(CString("spectrum-container"), CString(path), true)), Lines{});
        ASSERT_EQ(delta(), Lines{});
        EXPECT_EQ(rec->seen, Lines{}) << path;
    }
    // An empty path is no link at all; a path to another kind of object is
    // reported as the link reports it.
    ASSERT_EQ(takeLines(s->setAttrLiteral(CString("spectrum-container"), CString(""), true)), Lines{});
    // Drops what the wrong path caused to be logged, so that the check below covers the empty path
    // alone.
    takeLog();
    ASSERT_EQ(delta(), Lines{});
    EXPECT_EQ(takeLog(), Lines{});
}

// --- Unhold timer ---------------------------------------------------------------------------

/// With the editor's event bridge, so that released children really go.
class ControlSurfaceUnholdTest : public ControlSurfaceReadoutsTest {
protected:
    // The bridge maker is shared by the whole program, so the one found here is kept and put back,
    // or later tests would run with the editor's bridge.
    CStdEventBridge::BridgeMaker previousMaker = nullptr;
    void SetUp() override {
        previousMaker = CStdEventBridge::bridgeMaker();
        // Installed before the base builds its tree, so the objects made there already work with
        // this bridge.
        CUIEventBridge::install();
        ControlSurfaceReadoutsTest::SetUp();
    }
    void TearDown() override {
        // The tree goes first, while the bridge it was built with is still in place.
        ControlSurfaceReadoutsTest::TearDown();
        CStdEventBridge::setBridgeMaker(previousMaker);
    }
};

TEST_F(ControlSurfaceUnholdTest, TheUnholdTimerDeliversHeldChangesOnceAfterTheLastRestart) {
    CObject* owner = add(ui, "held-owner", "test:direct-owner");
    CUIParam* x = param(owner, "x", {{"bridge", "ui.bands-bridge"}, {"element", "0"}});
    s->layerAt(0)->uiParamX = x;
    s->layerAt(0)->isEditable = true;
    // Pumps after each change, so a change that is not held back would already have been heard by
    // the next check.
    const auto change = [&](int32_t element, double value) {
        const double record[4] = {value, 0.0, 0.0, 0.0};
        x->setPlainValue(element, record, -1);
        pump();
    };
    // Discards what the setup itself caused to be heard.
    takeHeard();

    s->holdLayerParams();
    change(1, 5.0);
    EXPECT_EQ(takeHeard(), Lines{});
    // No timer yet: nothing is delivered, a timer starts.
    ASSERT_EQ(takeLines(s->restartUnholdTimer()), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});
    CTimer* first = s->unholdTimer();
    ASSERT_NE(first, nullptr);
    // 0.2 seconds, which sets the steps below: 100 ms is before the tick, and 150 + 60 = 210 ms
    // after the restart is past it.
    EXPECT_EQ(first->interval(), 0.2);

    advance(100);
    EXPECT_EQ(takeHeard(), Lines{});
    // A press holds again (already held: nothing changes) and the next
    // release restarts: the first timer goes and everything held so far is
    // delivered at once.
    s->holdLayerParams();
    change(2, 7.0);
    ASSERT_EQ(takeLines(s->restartUnholdTimer()), Lines{});
    // The text names the first element and the number of elements: the changes to 1 and 2 arrive
    // as one range of two.
    EXPECT_EQ(takeHeard(), (Lines{"handle x 1+2"}));
    ASSERT_NE(s->unholdTimer(), nullptr);
    EXPECT_NE(s->unholdTimer(), first);
    s->holdLayerParams();
    change(4, 9.0);

    // 250 ms after the first timer began but just 150 ms into the second. A first timer that was
    // still alive would have delivered by now.
    advance(150); // past the first timer's time: nothing
    EXPECT_EQ(takeHeard(), Lines{});
    advance(60); // the second timer's tick
    EXPECT_EQ(takeHeard(), (Lines{"handle x 4+1"}));
    EXPECT_EQ(s->unholdTimer(), nullptr);
    // The tick ends the hold as well as the timer, so later changes go through directly.
    EXPECT_FALSE(x->isHoldingUpdates());
    // The timer left through its release: no unhold timer is left.
    pump();
    // The children are searched by name, since a cleared pointer alone would not show that the
    // timer object has left the tree.
    for (int32_t i = 0; i < s->childCount(); ++i)
        EXPECT_EQ(text(s->children()[i]->fullName()).find("unhold-timer"), std::string::npos)
            << text(s->children()[i]->fullName());
    // A further half second without a delivery shows that the timer fired once and does not
    // repeat.
    advance(500);
    EXPECT_EQ(takeHeard(), Lines{});
}

TEST_F(ControlSurfaceUnholdTest, AnUnholdTimerTheTagCannotMakeIsAnError) {
    // The tag names no registered type, so creating the timer has to fail.
    ASSERT_EQ(takeLines(s->setAttrLiteral(CString("timer-tag"), CString("test:no-such-tag"), true)), Lines{});
    const Lines error = takeLines(s->restartUnholdTimer());
    ASSERT_FALSE(error.empty());
    // The failure must leave no half-made timer behind for a later restart to find.
    EXPECT_EQ(s->unholdTimer(), nullptr);
    EXPECT_NE(error.back().find("CControlSurfaceBase"), std::string::npos);
}

// --- The product's read-out panel ----------------------------------------------------------

class ControlSurfacePanelDocumentTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Held as an optional so that the scale can begin after the library has started and end before
    // it stops.
    std::optional<test::ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // Stays null until the document is loaded, which is why TearDown asks before it releases the
    // tree.
    CObject* product = nullptr;

    void SetUp() override {
        platform::setWindowSystem(&windows);
        // A fatal assertion inside a helper just returns from that helper. This wrapper makes
        // SetUp stop as well, so nothing goes on with a library that did not start.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-cs-panel-XXXXXX"));
        setDebugLogPath(nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
    }
    // The reverse of SetUp: the tree goes first, then the scale; the queue is emptied while the
    // library is still there, and the window system is unset last.
    void TearDown() override {
        if (product)
            CObject::releaseTree(product);
        scale.reset();
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }
    // Paths start at the product, so this may be called once the document has been loaded and not
    // before.
    CObject* at(const std::string& path) { return product->resolvePath(CString(path.c_str())); }
};

TEST_F(ControlSurfacePanelDocumentTest, TheMainEditorsReadOutsReachThePanelAndItsSweepIsSetUp) {
    const Lines loaded = takeLines(library.loadEditorDocument(product));
    ASSERT_NE(product, nullptr) << (loaded.empty() ? "" : loaded[0]);
    CObject* made = nullptr;
    // The window is created under the name "main", which is why the paths below begin with
    // "ui.main".
    ASSERT_EQ(takeLines(at("ui")->createChild(made, CString("main-window"), CString("main"), false)), Lines{});
    const std::string base = "ui.main.graph-area.eq-parametric.main-container.control-surface-container.";
    auto* s = dynamic_cast<CControlSurface*>(at(base + "control-surface"));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isExportX() && s->isExportY() && s->isExportBw());

    // The sweep: mode 1 over the active groups, on the sweep layer.
    EXPECT_EQ(s->sweep().tempPointFilterMode, 1);
    EXPECT_EQ(s->sweep().tempPointAudioGroups, at(base + "control-surface.temp-point-audio-groups"));
    // Two null pointers would pass the comparison above, so the group container is also checked to
    // exist.
    EXPECT_NE(s->sweep().tempPointAudioGroups, nullptr);
    EXPECT_EQ(s->sweep().tempPointLayer, s->findLayerByName(CString("group-sweep")));
    // Rules out a failed lookup that both sides might share, and layer 0 as well.
    EXPECT_GT(s->sweep().tempPointLayer, 0);

    const std::string readout = base + "readouts.layer-labels.holder.readout.";
    CView* unitsX = nullptr;
    CView* unitsY = nullptr;
    // The surface's attributes name the unit views. The search must end at the same objects as the
    // direct paths, or the units would be set on other views.
    ASSERT_EQ(takeLines(s->findObjectByAttr(unitsX, CString("label-units-x"), true)), Lines{});
    ASSERT_EQ(takeLines(s->findObjectByAttr(unitsY, CString("label-units-y"), true)), Lines{});
    EXPECT_EQ(unitsX, at(readout + "labels.units-x"));
    EXPECT_EQ(unitsY, at(readout + "labels.units-y"));
    EXPECT_EQ(text(unitsX->getAttr(CString("title"))), "Hz");
    EXPECT_EQ(text(unitsY->getAttr(CString("title"))), "dB");

    // The first values: labels hidden, held at the bottom, no delta.
    CObject* labels = at(readout + "labels");
    CObject* holder = at(base + "readouts.layer-labels.holder");
    CObject* delta = at(readout + "delta");
    ASSERT_NE(labels, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(delta, nullptr);
    EXPECT_TRUE(labels->getBoolAttr(CString("is-hidden")));
    EXPECT_EQ(text(holder->getAttr(CString("placement"))), "bottom");
    EXPECT_EQ(delta->attributes().getDouble(CString("opacity")), 0.0);

    // Every mirrored read-out reaches its view.
    struct Text {
        const char* attr;
        const char* view;
        const char* value;
    };
    // The values are samples written straight to the surface's attributes, not computed by an
    // update, so the test covers the bindings between surface and panel and nothing else.
    for (const Text& t : {Text{"curpos-x", "labels.x", "1.00k"}, Text{"curpos-note", "labels.note", "B5"},
                          Text{"curpos-detone", "labels.detone", "-14"}, Text{"curpos-y", "labels.y", "-3.5"},
                          Text{"curpos-y-alt", "labels.y-alt", "-60.0"}, Text{"curpos-bw", "labels.bw", "1.50"},
                          Text{"curpos-db-delta", "delta.value", "12.4"}}) {
        ASSERT_EQ(takeLines(s->setAttrLiteral(CString(t.attr), CString(t.value), true)), Lines{}) << t.attr;
        EXPECT_EQ(text(at(readout + t.view)->getAttr(CString("title"))), t.value) << t.attr;
    }
    ASSERT_EQ(takeLines(s->setAttrDouble(CString("curpos-y-opacity"), 1.0, true)), Lines{});
    EXPECT_EQ(at(readout + "labels.y")->attributes().getDouble(CString("opacity")), 1.0);
    // One attribute fades two views, the gain text and its unit, so that the unit never stands
    // alone.
    EXPECT_EQ(unitsY->attributes().getDouble(CString("opacity")), 1.0);
    ASSERT_EQ(takeLines(s->setAttrDouble(CString("curpos-bw-opacity"), 1.0, true)), Lines{});
    EXPECT_EQ(at(readout + "labels.bw")->attributes().getDouble(CString("opacity")), 1.0);
    ASSERT_EQ(takeLines(s->setAttrDouble(CString("curpos-db-delta-opacity"), 1.0, true)), Lines{});
    EXPECT_EQ(delta->attributes().getDouble(CString("opacity")), 1.0);
    ASSERT_EQ(takeLines(s->setAttrInt(CString("curpos-hide-labels"), 0, true)), Lines{});
    // The labels started hidden, so the change shows that the flag reaches the panel in both
    // states.
    EXPECT_FALSE(labels->getBoolAttr(CString("is-hidden")));
    ASSERT_EQ(takeLines(s->setAttrLiteral(CString("curpos-alignment"), CString("top"), true)), Lines{});
    EXPECT_EQ(text(holder->getAttr(CString("placement"))), "top");
}

} // namespace
} // namespace c_control_surface_readouts_test
} // namespace brm::cstest
