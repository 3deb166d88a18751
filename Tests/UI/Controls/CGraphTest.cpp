// The filter response, the response graph, its grid lines and its rate
// marks in a test editor document (GraphDoc.xml): curves of the document's
// band-pass designs against long-double cookbook responses, the graph's
// curve records, cross-fades and holds on a hand-driven render clock, and
// the grid drawn by the render step on the Offscreen window layer.
#include "Core/Application/CTimer.h"
#include "UI/Meters/CFilterResponse.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Other/CBrush.h"
#include "Other/CBrushSet.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewDrawSlot.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Controls/CGraph.h"
#include "UI/Graphs/CRuler.h"
#include "UI/Graphs/CGraphLogLines.h"
#include "UI/Graphs/CGraphSampleRate.h"

#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CSectorMap.h"

#include "FramesTestSupport.h"

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <set>

namespace c_graph_test {
namespace {

using namespace brm;
using namespace brm::test;

const char* const kClass = "Graph Test UIWindow";
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

class GraphTest : public ::testing::Test {
public:
    struct FramesFixture : brm::test::FramesFixture {
        using brm::test::FramesFixture::paletteColor;
    };

protected:
    CDebugLogCollector log;
    ProductLibrary library;
    CObject* editor = nullptr;
    std::optional<ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    platform::WindowHandle handle = 0;
    platform::WindowHandle documentWindow = 0;
    CWindowRenderer* windowRenderer = nullptr;

    void SetUp() override {
        platform::setWindowSystem(&windows);
        setUiTime(0.0);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-graph-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        CError e = CApplication::instance()->initRootObject(editor, CString("GraphDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        if (handle != 0)
            windows.destroy(handle);
        // The document's own window (opened with the editor) goes with the
        // tree, so the next test starts with no window.
        if (windowRenderer)
            windowRenderer->windowHandle = documentWindow;
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        library.stop();
        platform::setWindowSystem(nullptr);
        setUiTime(0.0);
    }

    template <class T = CView>
    T* find(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(("ui." + path).c_str())));
    }
    static void layout(CView* view) {
        CViewBasePlacement* root = view->rootView() ? view->rootView() : view;
        view->area()->setForcedReport(true);
        CViewArea::queueUpdate(view->area()->graph(), view->area());
        CError e = CViewArea::update(root->area());
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    static void set_(CObject* object, const char* name, const char* value) { set(object, name, value); }
    static void set(CObject* object, const char* name, const char* value) {
        CError e = object->setAttr(CString(name), CString(value), true);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    /// Renders the root view `win` (w × h) once through its window.
    void render(const char* win, int w, int h) {
        windowRenderer = find<CWindowRenderer>(std::string(win) + ".window-renderer");
        ASSERT_NE(windowRenderer, nullptr);
        ASSERT_EQ(windowRenderer->sectorMap->resize(find(win), double(w), double(h)), nullptr);
        const int r = platform::registerWindowClass(kClass, &platform::defaultWindowProcedure);
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        platform::WindowParams params;
        params.className = kClass;
        params.width = w;
        params.height = h;
        ASSERT_EQ(windows.createWindow(params, handle), 0);
        documentWindow = windowRenderer->windowHandle;
        windowRenderer->windowHandle = handle;
        CError e = windowRenderer->render();
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
};

// |H|² of the cookbook band-pass of 0 dB peak at f0 with quality q.
long double bandPassPower(long double f0, long double q, long double fs, long double w) {
    const long double w0 = 2.0L * kPiL * f0 / fs;
    const long double alpha = std::sin(w0) / (2.0L * q);
    using C = std::complex<long double>;
    const C z1 = std::polar(1.0L, -w);
    const C num = alpha - alpha * z1 * z1;
    const C den = (1.0L + alpha) - 2.0L * std::cos(w0) * z1 + (1.0L - alpha) * z1 * z1;
    return std::norm(num / den);
}

// The display value of point i: seven sub-points, mean across unity, else
// the farthest from it.
long double displayPower(long double f0, long double q, long double fs, long double fmin, long double fmax, int points,
                         int i) {
    const long double wMin = 2.0L * kPiL * fmin / fs;
    const long double lnR = std::log(fmax / fmin) / (points - 1);
    long double p[7];
    int above = 0;
    for (int k = 0; k < 7; ++k) {
        p[k] = bandPassPower(f0, q, fs, wMin * std::exp(lnR * (i + (k - 3) / 7.0L)));
        above += p[k] > 1.0L;
    }
    if (above > 0 && above < 7) {
        long double sum = 0.0L;
        for (long double v : p)
            sum += v;
        return sum / 7.0L;
    }
    long double best = 1.0L, dist = 1.0L;
    for (long double v : p) {
        if (std::max(v, 1.0L / v) > dist) {
            dist = std::max(v, 1.0L / v);
            best = v;
        }
    }
    return std::max(best, 1e-200L);
}

TEST_F(GraphTest, TheDocumentsBandsMatchTheCookbookBandPass) {
    auto* fr = find<CFilterResponse>("fr");
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->curveCount(), 3);
    EXPECT_EQ(fr->inactiveTimeout(), 0.25);
    fr->setFrequencyRange(20.0, 20000.0, 100);
    // No rate known: 44100 Hz, every point below half of it.
    const CArray<double>* curve = fr->getCurve(1);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->count(), 100);
    for (int i = 0; i < 100; ++i) {
        const long double ref = displayPower(1000.0L, 2.0L, 44100.0L, 20.0L, 20000.0L, 100, i);
        EXPECT_NEAR((*curve)[i], double(10.0L * std::log10(ref)), 1e-8) << i;
    }
    // The summary adds the three equal bands.
    const CArray<double>* summary = fr->getSummaryCurve();
    ASSERT_NE(summary, nullptr);
    ASSERT_EQ(summary->count(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR((*summary)[i], 3.0 * (*curve)[i], 1e-9);
    // The same range again changes nothing.
    fr->setFrequencyRange(20.0, 20000.0, 100);
    EXPECT_FALSE(fr->curve(0)->dirty);
    fr->setFrequencyRange(20.0, 20000.0, 101);
    EXPECT_TRUE(fr->curve(0)->dirty);
}

TEST_F(GraphTest, FilterTypesOutsideTheArrayGiveEmptyCurves) {
    auto* fr = find<CFilterResponse>("fr");
    auto* type = find<CUIParam>("fr.filter-type-param");
    ASSERT_NE(fr, nullptr);
    ASSERT_NE(type, nullptr);
    fr->setFrequencyRange(20.0, 20000.0, 50);
    for (const char* value : {"5", "-1", "1000000000000", "-3000000000"}) {
        ASSERT_EQ(type->sendValueChanged(CString(value), true), nullptr);
        EXPECT_TRUE(fr->curve(0)->dirty) << value;
        EXPECT_EQ(fr->getCurve(0), nullptr) << value;
        // The summary of empty curves is empty, not missing.
        const CArray<double>* summary = fr->getSummaryCurve();
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->count(), 0) << value;
    }
    ASSERT_EQ(type->sendValueChanged(CString("0.49"), true), nullptr); // rounds to item 0
    ASSERT_NE(fr->getCurve(0), nullptr);
    EXPECT_EQ(fr->getCurve(0)->count(), 50);
}

TEST_F(GraphTest, WeightsAndHeldBands) {
    auto* fr = find<CFilterResponse>("fr");
    ASSERT_NE(fr, nullptr);
    fr->setFrequencyRange(20.0, 20000.0, 40);
    const CArray<double>* plain = fr->getCurve(0);
    ASSERT_NE(plain, nullptr);
    struct Case {
        double weight;
        bool isPlain;
    } cases[] = {{0.995, true}, {0.0, false}, {0.5, false}, {std::nan(""), true}};
    for (const Case& c : cases) {
        fr->curve(0)->weight = c.weight;
        fr->curve(0)->recomputed = true;
        const CArray<double>* weighted = fr->getWeightedCurve(0);
        ASSERT_NE(weighted, nullptr);
        ASSERT_EQ(weighted->count(), 40);
        for (int i = 0; i < 40; ++i) {
            const double w = c.weight;
            const double expected =
                c.isPlain ? (*plain)[i] : 20.0 * std::log10(w * std::pow(10.0, (*plain)[i] / 20.0) + (1.0 - w));
            EXPECT_NEAR((*weighted)[i], expected, 1e-9) << c.weight << " " << i;
        }
    }
    // A held band ignores older updates and sends nothing.
    fr->curve(1)->holdUntil = 5.0;
    fr->curve(1)->weight = 0.3;
    fr->handleBandUpdate(0, 1, 4.0);
    EXPECT_EQ(fr->curve(1)->holdUntil, 5.0);
    EXPECT_EQ(fr->curve(1)->weight, 0.3);
    fr->handleBandUpdate(0, 1, 6.0);
    EXPECT_EQ(fr->curve(1)->holdUntil, 6.0);
    // Without a listener every band is back at full weight.
    EXPECT_EQ(fr->curve(1)->weight, 1.0);
}

TEST_F(GraphTest, TheVisibleRangeOfTheAxis) {
    double f0 = -1.0, f1 = -1.0;
    uint32_t n = 7;
    ASSERT_TRUE(CGraph::visibleRange({0, 0, 1000, 100}, {250, 0, 500, 100}, true, 20.0, 20000.0, 1.0, f0, f1, n));
    EXPECT_NEAR(f0, 112.468, 5e-4);
    EXPECT_NEAR(f1, 3556.56, 5e-3);
    EXPECT_EQ(n, 500u);
    ASSERT_TRUE(CGraph::visibleRange({0, 0, 1000, 100}, {0, 0, 399.5, 100}, true, 20.0, 20000.0, 1.0, f0, f1, n));
    EXPECT_EQ(n, 400u);
    // Too small, or frequencies that are no positive numbers: untouched.
    f0 = f1 = -1.0;
    n = 7;
    EXPECT_FALSE(CGraph::visibleRange({0, 0, 1e-6, 100}, {0, 0, 1e-6, 100}, true, 20.0, 20000.0, 1.0, f0, f1, n));
    EXPECT_FALSE(CGraph::visibleRange({0, 0, 100, 100}, {0, 0, 100, 100}, true, 0.0, 20000.0, 1.0, f0, f1, n));
    EXPECT_FALSE(CGraph::visibleRange({0, 0, 100, 100}, {0, 0, 100, 100}, true, 20.0, std::nan(""), 1.0, f0, f1, n));
    EXPECT_EQ(f0, -1.0);
    EXPECT_EQ(n, 7u);
}

TEST_F(GraphTest, RecordsFadesAndGroupChanges) {
    auto* graph = find<CGraph>("graphwin.graph");
    auto* fr = find<CFilterResponse>("fr");
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(fr, nullptr);
    // The render clock as the document's creation left it (a render step
    // of an earlier test may have moved it on).
    const double t0 = uiTime();
    // A group change at t0 (the attribute is -1: no band) starts the clock.
    ASSERT_EQ(graph->onGroupChange(), nullptr);
    EXPECT_EQ(graph->currentGraph(), -1);
    ASSERT_NO_FATAL_FAILURE(layout(graph));
    // No current band: only the summary, one point per column.
    ASSERT_TRUE(graph->updateLayout());
    EXPECT_EQ(fr->pointCount(), 1000u);
    ASSERT_EQ(graph->curves().count(), 1);
    EXPECT_EQ(graph->curves()[0]->colorSlot, uint32_t(CGraph::kSummaryColor));
    EXPECT_EQ(graph->curves()[0]->points.count(), 1000);
    EXPECT_EQ(graph->curves()[0]->points[0].x, 0.0);

    // Within 0.1 s of init: band 1 at full opacity at once.
    setUiTime(t0 + 0.05);
    ASSERT_NO_FATAL_FAILURE(set(graph, "current-graph", "1"));
    EXPECT_EQ(graph->fade(), 1.0);
    EXPECT_FALSE(graph->isFading());
    // The fade timer runs only while a fade does.
    auto* fadeTimer = dynamic_cast<CTimer*>(graph->resolvePath(CString(".fade-timer")));
    ASSERT_NE(fadeTimer, nullptr);
    EXPECT_TRUE(fadeTimer->isPaused());
    // Later, 1 → 2 fades over 0.1 s.
    setUiTime(t0 + 1.0);
    ASSERT_NO_FATAL_FAILURE(set(graph, "current-graph", "2"));
    EXPECT_EQ(graph->previousGraph(), 1);
    EXPECT_TRUE(graph->isFading());
    EXPECT_FALSE(fadeTimer->isPaused());
    EXPECT_EQ(graph->fade(), 0.0);
    graph->updateLayout();
    ASSERT_EQ(graph->curves().count(), 3);
    const CGraphCurve& band1 = *graph->curves()[1];
    const CGraphCurve& band2 = *graph->curves()[2];
    EXPECT_TRUE(band1.isMainBand && !band1.isCurrent);
    EXPECT_TRUE(band2.isMainBand && band2.isCurrent);
    EXPECT_EQ(band2.colorSlot, uint32_t(CGraph::kCurrentColor));
    setUiTime(t0 + 1.025);
    ASSERT_EQ(graph->onFadeTimer(), nullptr);
    EXPECT_NEAR(graph->fade(), 0.25, 1e-9);
    EXPECT_NEAR(graph->curveOpacity(*graph->curves()[2]), 0.25, 1e-9);
    EXPECT_NEAR(graph->curveOpacity(*graph->curves()[1]), 0.75, 1e-9);
    EXPECT_EQ(graph->curveOpacity(*graph->curves()[0]), 1.0);
    setUiTime(t0 + 1.2);
    ASSERT_EQ(graph->onFadeTimer(), nullptr);
    EXPECT_EQ(graph->fade(), 1.0);
    EXPECT_FALSE(graph->isFading());
    EXPECT_TRUE(fadeTimer->isPaused()) << "the fade ended";

    // A group change reopens every band to level-meter updates and shows
    // the re-read band without a fade.
    setUiTime(t0 + 3.0);
    ASSERT_EQ(graph->onGroupChange(), nullptr);
    EXPECT_EQ(graph->currentGraph(), 2);
    EXPECT_EQ(graph->previousGraph(), -1);
    EXPECT_EQ(graph->fade(), 1.0);
    for (int i = 0; i < fr->curveCount(); ++i)
        EXPECT_DOUBLE_EQ(fr->curve(i)->holdUntil, -1.1 * 0.25);

    // "band-mode-changed" holds a band off and resets its weight; an index
    // out of range changes nothing.
    fr->curve(1)->weight = 0.2;
    CAttrList args;
    args.setInt(CString("index"), 1);
    ASSERT_EQ(graph->onBandModeChanged(&args), nullptr);
    EXPECT_DOUBLE_EQ(fr->curve(1)->holdUntil, 0.0);
    EXPECT_EQ(fr->curve(1)->weight, 1.0);
    fr->curve(2)->weight = 0.2;
    args.setInt(CString("index"), 3);
    ASSERT_EQ(graph->onBandModeChanged(&args), nullptr);
    EXPECT_EQ(fr->curve(2)->weight, 0.2);
}

TEST_F(GraphTest, ShowAllWeightsAndAFlatGainRange) {
    auto* graph = find<CGraph>("graphwin.graph");
    auto* fr = find<CFilterResponse>("fr");
    ASSERT_NE(graph, nullptr);
    ASSERT_NO_FATAL_FAILURE(layout(graph));
    ASSERT_NO_FATAL_FAILURE(set(graph, "is-show-all-graphs", "true"));
    ASSERT_TRUE(graph->updateLayout());
    // The summary and the three bands, none current: half opacity.
    ASSERT_EQ(graph->curves().count(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(graph->curveOpacity(*graph->curves()[i]), 0.5);
    // A 0 dB band (the generator appends nothing above half the sample
    // rate) is flat and not drawn in show-all mode.
    auto* freq = find<CUIParam>("fr.freq-param");
    ASSERT_EQ(freq->sendValueChanged(CString("30000"), true), nullptr);
    graph->updateLayout();
    ASSERT_EQ(graph->curves().count(), 4);
    EXPECT_TRUE(graph->curves()[1]->isFlat);
    EXPECT_EQ(graph->curveOpacity(*graph->curves()[1]), 0.0);
    // The flat line lies at the vertical middle of the 129 rows.
    EXPECT_EQ(graph->curves()[1]->points[0].y, 64.5);
    (void)fr;
    // Equal gain bounds: no records, nothing to draw.
    ASSERT_NO_FATAL_FAILURE(set(find<CObject>("mmg"), "max", "-12"));
    EXPECT_FALSE(graph->updateLayout());
    EXPECT_EQ(graph->curves().count(), 0);
}

TEST_F(GraphTest, TheGridIsDrawnOnItsRowsAndColumns) {
    auto* grid = find<CGraphLogLines>("gridwin.grid");
    ASSERT_NE(grid, nullptr);
    // The range sends nothing until it changes: ask for the lines.
    ASSERT_EQ(grid->onLinesUpdate(), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout(grid));
    ASSERT_NO_FATAL_FAILURE(render("gridwin", 101, 81));
    EXPECT_EQ(grid->gainPositionList().count(), 9);
    EXPECT_EQ(grid->freqPositions().count(), 45);
    const CColor* panel = FramesFixture::paletteColor("Panel");
    ASSERT_NE(panel, nullptr);
    const Bgr line = rampEntry(*panel, 255);
    std::set<int> rows, columns;
    for (int i = 0; i <= 8; ++i)
        rows.insert(10 * i);
    for (int i = 0; i < grid->freqPositions().count(); ++i) {
        const double x = 100.0 * grid->freqPositions()[i];
        if (x > -0.5 && x < 100.5)
            columns.insert(int(std::lround(std::round(10.0 * x) * 0.1)));
    }
    EXPECT_TRUE(columns.count(0) && columns.count(100));
    // The render step drew every line in its colour.
    const CLinearBitmap& sector = windowRenderer->sectorMap->sector(0)->bitmap;
    for (int y = 0; y < 81; ++y) {
        for (int x = 0; x < 101; ++x) {
            if (rows.count(y) || columns.count(x)) {
                EXPECT_EQ(pixelAt(sector, x, y), line) << "at " << x << ", " << y;
            }
        }
    }
    // Drawn again over a known pattern, every other pixel stays untouched.
    CLinearBitmap tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    fillBytes(tile, 0x11);
    drawSector(grid, tile, 0, 0);
    const Bgr untouched{0x11, 0x11, 0x11};
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const bool onLine = x < 101 && y < 81 && (rows.count(y) || columns.count(x));
            EXPECT_EQ(pixelAt(tile, x, y), onLine ? line : untouched) << "at " << x << ", " << y;
        }
    }
}

TEST_F(GraphTest, ALinkedRulerGivesTheGainLinesAndSlotsAreKept) {
    auto* grid = find<CGraphLogLines>("rulerwin.plot.grid");
    auto* ruler = find<CRuler>("rulerwin.gain-ruler");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(ruler, nullptr);
    // The ruler's layout raises "hairlines-update": the next pass takes its
    // tick positions for the gain lines, the range still gives the others.
    ASSERT_NO_FATAL_FAILURE(layout(find("rulerwin")));
    ASSERT_NO_FATAL_FAILURE(layout(grid));
    platform::Dispatcher::current().pump();
    ASSERT_TRUE(grid->updateLayout());
    CArray<double, 4> ticks;
    ruler->getTickPositions(ticks);
    ASSERT_GT(ticks.count(), 0);
    ASSERT_EQ(grid->gainPositionList().count(), ticks.count());
    for (int32_t i = 0; i < ticks.count(); ++i)
        EXPECT_EQ(grid->gainPositionList()[i], ticks[i]);
    EXPECT_EQ(grid->freqPositions().count(), 45);
    const int32_t allocated = grid->allocatedSlots().count();
    EXPECT_EQ(allocated, 45 + ticks.count());
    EXPECT_EQ(grid->activeSlots().count(), allocated);
    // A frequency line at 1 lies in the last column of the plot (window x
    // 10 + 99).
    const CAreaRect& right = grid->drawSlots()[grid->activeSlots()[1]]->rect;
    EXPECT_EQ(right.x, 109.0);
    EXPECT_EQ(right.width, 1.0);

    // Fewer lines (the frequency range gone): the surplus slots stay
    // allocated and inactive.
    ASSERT_NO_FATAL_FAILURE(set(grid, "min-max-freq", ""));
    ASSERT_EQ(grid->onLinesUpdate(), nullptr);
    ASSERT_TRUE(grid->updateLayout());
    EXPECT_EQ(grid->freqPositions().count(), 0);
    EXPECT_EQ(grid->allocatedSlots().count(), allocated);
    EXPECT_EQ(grid->activeSlots().count(), ticks.count());
    // A gain line at 0 lies in the first row.
    bool top = false;
    for (int32_t slot : grid->activeSlots())
        top = top || grid->drawSlots()[slot]->rect.y == 0.0;
    EXPECT_TRUE(top);
}

// A flat 0 dB band stroked with a 4.5-pixel test brush (a solid 5 × 5
// mask) lies on the vertical middle of the 129 rows: row 64 in the curve
// colour across the view, rows four away untouched.
TEST_F(GraphTest, AFlatBandIsStrokedOnTheMiddleRow) {
    CBrushSet set;
    auto* brush = new CBrush;
    brush->setNominalWidth(4.5);
    brush->setSubPixelBits(0);
    const std::vector<uint8_t> mask(25, 255);
    brush->setResolution(1.0, 5, 2.5, mask.data(), uint32_t(mask.size()));
    set.addBrush(brush);
    CMemoryWriteBuffer out;
    ASSERT_EQ(set.write(out), nullptr);
    CBuffer block;
    out.getData(block, false);
    const std::filesystem::path file = library.folder / "graph.bs";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    CObject* brushes = nullptr;
    ASSERT_EQ(
        find<CObject>("graphwin")->parent()->addChild(brushes, CString("brushset"), CString("test-brushes"), false),
        nullptr);
    ASSERT_NO_FATAL_FAILURE(set_(brushes, "file", file.string().c_str()));

    auto* graph = find<CGraph>("graphwin.graph");
    ASSERT_NE(graph, nullptr);
    ASSERT_NO_FATAL_FAILURE(set_(graph, "brush-set", "ui.test-brushes"));
    ASSERT_NE(graph->brush(), nullptr);
    // Every band flat (above half the sample rate), band 0 current right
    // after a group change (no fade).
    ASSERT_EQ(find<CUIParam>("fr.freq-param")->sendValueChanged(CString("30000"), true), nullptr);
    ASSERT_EQ(graph->onGroupChange(), nullptr);
    ASSERT_NO_FATAL_FAILURE(set_(graph, "current-graph", "0"));
    ASSERT_NO_FATAL_FAILURE(layout(graph));
    ASSERT_TRUE(graph->updateLayout());
    EXPECT_EQ(graph->fade(), 1.0);

    CLinearBitmap tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    fillBytes(tile, 0x11);
    drawSector(graph, tile, 0, 0);
    const CColor* panel = FramesFixture::paletteColor("Panel");
    ASSERT_NE(panel, nullptr);
    const Bgr line = rampEntry(*panel, 255);
    const Bgr untouched{0x11, 0x11, 0x11};
    // Full coverage blends in 8 bits ((c · 255 + background) / 256), one
    // step short of the colour at most.
    auto near = [](const Bgr& a, const Bgr& b) {
        return std::abs(a.b - b.b) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.r - b.r) <= 1;
    };
    for (int x = 0; x < 128; ++x) {
        EXPECT_TRUE(near(pixelAt(tile, x, 64), line)) << x << " " << pixelAt(tile, x, 64);
        EXPECT_EQ(pixelAt(tile, x, 60), untouched) << x;
        EXPECT_EQ(pixelAt(tile, x, 68), untouched) << x;
    }
}

// Required links that find nothing are reported; the views stay and draw
// nothing.
TEST_F(GraphTest, MissingRequiredLinksAreReportedAndDrawNothing) {
    auto* graph = find<CGraph>("lonelywin.graph");
    auto* marks = find<CGraphSampleRate>("lonelywin.marks");
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(marks, nullptr);
    std::set<std::string> lines;
    for (int i = 0; i < log.count(); ++i)
        lines.insert(log.line(i).chars());
    for (const char* attribute : {"filter-response", "min-max-freq", "min-max-gain", "sample-rate-monitor"})
        EXPECT_TRUE(lines.count(std::string("Target object not found by attribute: ") + attribute)) << attribute;
    ASSERT_NO_FATAL_FAILURE(layout(graph));
    EXPECT_FALSE(graph->updateLayout());
    EXPECT_EQ(graph->curves().count(), 0);
    // A fade time of 0: a band change shows the new band at once.
    setUiTime(uiTime() + 5.0);
    ASSERT_NO_FATAL_FAILURE(set(graph, "current-graph", "1"));
    EXPECT_EQ(graph->fade(), 1.0);
    EXPECT_FALSE(graph->isFading());
    ASSERT_EQ(graph->onFadeTimer(), nullptr);
    EXPECT_EQ(graph->fade(), 1.0);
    EXPECT_TRUE(marks->updateLayout());
    for (uint32_t slot : marks->markSlots())
        EXPECT_EQ(marks->drawSlots()[int32_t(slot)]->rect.width, 0.0);
}

// The class records hold the base names and exactly the own ones.
TEST(GraphClassRecords, EachRecordAddsItsOwnNames) {
    auto names = [](const auto& map) {
        std::set<std::string> out;
        for (auto it = map.begin(); !it.atEnd(); ++it)
            out.insert(it->key.chars());
        return out;
    };
    CObjectClassRecord object, view;
    CObject::registerEvents(&object);
    CView::registerEvents(&view);
    struct Case {
        const char* tag;
        void (*registerEvents)(CObjectClassRecord*);
        bool isView;
        std::set<std::string> attributes, events;
    } cases[] = {
        {"ui:filter-response", &CFilterResponse::registerEvents, false, {}, {"sample-rate-change"}},
        {"ui:graph",
         &CGraph::registerEvents,
         true,
         {"current-alt-filter", "current-alt-group", "current-graph", "is-show-all-graphs", "summary-alt-group"},
         {"band-mode-changed", "fade-timer", "filter-response-change", "group-change", "min-max-freq-update",
          "min-max-gain-update"}},
        {"ui:graph-log-lines", &CGraphLogLines::registerEvents, true, {}, {"lines-update"}},
        {"ui:graph-sample-rate",
         &CGraphSampleRate::registerEvents,
         true,
         {},
         {"min-max-freq-update", "sample-rate-update"}},
    };
    for (const Case& c : cases) {
        CObjectClassRecord record;
        c.registerEvents(&record);
        const CObjectClassRecord& base = c.isView ? view : object;
        std::set<std::string> attributes = names(base.attrHandlers());
        attributes.insert(c.attributes.begin(), c.attributes.end());
        std::set<std::string> events = names(base.eventHandlers());
        events.insert(c.events.begin(), c.events.end());
        EXPECT_EQ(names(record.attrHandlers()), attributes) << c.tag;
        EXPECT_EQ(names(record.eventHandlers()), events) << c.tag;
        EXPECT_EQ(record.eventHandlers().find(CString("band-mode-changed")) != nullptr &&
                      record.eventHandlers().find(CString("band-mode-changed"))->value.takesArguments == 1,
                  std::string(c.tag) == "ui:graph")
            << c.tag;
    }
}

TEST_F(GraphTest, RateMarksStayHiddenWhileNoRateIsKnown) {
    auto* marks = find<CGraphSampleRate>("ratewin.marks");
    ASSERT_NE(marks, nullptr);
    ASSERT_NO_FATAL_FAILURE(layout(marks));
    EXPECT_TRUE(marks->updateLayout());
    ASSERT_EQ(marks->markSlots().count(), 2);
    for (uint32_t slot : marks->markSlots()) {
        const CAreaRect& r = marks->drawSlots()[int32_t(slot)]->rect;
        EXPECT_EQ(r.width, 0.0);
        EXPECT_EQ(r.height, 0.0);
    }
}

} // namespace
} // namespace c_graph_test
