// The knob: the frame a value shows, the geometry of a layout, the colours
// its film-strip layers are drawn in, the parameter notices it follows and
// its disabled look. Frames, geometry and pixel positions are worked out by
// hand from the document's attributes; colours come from the shipped
// palette's entries.
#include "UI/Controls/CKnob.h"

#include "Core/Text/CStringPtrArray.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Text/CTextView.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"

#include "Core/StreamTestHelpers.h"
#include "Support/AllocCounter.h"

#include "FramesTestSupport.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <algorithm>

namespace brm::test {
namespace c_knob_test {
namespace {

/// One layer of a film-strip image: a solid w × h box at shade 255 drawn in
/// colour number `slot`.
struct LayerBox {
    int32_t width;
    int32_t height;
    uint32_t slot;
};

// Builds the buffer at four bytes per pixel with every byte 255. Width is widened to size_t first,
// so the product is not computed in 32 bits. The caller receives a raw pointer.
CImageLayer* solidLayer(const LayerBox& box) {
    std::vector<uint8_t> px(size_t(box.width) * box.height * 4, 255);
    auto* layer = new CImageLayer();
    layer->encodePixels(1.0, box.slot, px.data(), box.width, box.height, 32, 0, 0, 0, 0, 0.0, 2, true);
    return layer;
}

using Lines = std::vector<std::string>;
// Must equal the byte makeTile fills with: a pixel that still reads as this colour was not
// painted.
const Bgr kBackground{0x33, 0x33, 0x33};

// Loads KnobDoc.xml afresh for a test and gives it a knob with its UI parameter. Helpers that
// assert return void, and a fatal assertion leaves just the helper, so callers wrap them in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
class KnobTest : public FramesFixture {
protected:
    // Both pointers refer into the editor's tree, so they are valid only until that tree is
    // released; reloadAs looks them up again.
    CKnob* knob = nullptr;
    CUIParam* param = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FramesFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(reloadAs("KnobDoc.xml"));
    }
    // Swaps the whole document. The old tree goes first, so pointers taken from it before the call
    // dangle afterwards, and a derived fixture has to find its own objects again.
    void reloadAs(const char* document) {
        if (editor)
            CObject::releaseTree(editor);
        // Cleared at once, so a failing load below cannot leave the member pointing at the
        // released tree.
        editor = nullptr;
        CError e = CApplication::instance()->initRootObject(editor, CString(document));
        // The message is evaluated only when the assertion fails, so element 0 is not read when
        // there is no error.
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        knob = find<CKnob>("r.k");
        ASSERT_NE(knob, nullptr);
        param = find<CUIParam>("r.k.ui-param");
        ASSERT_NE(param, nullptr);
        // Delivers what loading has queued, so a test does not start with notices still pending.
        platform::Dispatcher::current().pump();
    }

    /// A film strip of `frames` images, image i: a 20 × 20 body (colour 0)
    /// and a value bar 2 (i + 1) × 4 (colour `valueSlot`) at its top left;
    /// the unnamed range covers all of them.
    void useStrip(int32_t frames, uint32_t valueSlot = CKnob::kColorValue, CKnob* on = nullptr) {
        // Without an explicit target the strip goes to the fixture's main knob, which exists only
        // after reloadAs, hence a null default instead of the knob itself.
        if (on == nullptr)
            on = knob;
        // The images are written to a file and loaded back through the "file" attribute, so the
        // tests draw from a loaded set and not from this local one.
        CImageSet set;
        for (int32_t i = 0; i < frames; ++i) {
            auto* image = new CImage();
            // Layer order matters: the body covers the full 20 × 20 and the bar comes second, so
            // the bar's pixels end up on top. Reversed, the body would hide the bar.
            image->addLayer(solidLayer({20, 20, CKnob::kColorBody}));
            image->addLayer(solidLayer({2 * (i + 1), 4, valueSlot}));
            set.setImage(uint32_t(i), image);
        }
        // The last index is inclusive: five frames give 0 to 4. At least one frame is needed,
        // since zero would wrap to the largest unsigned number.
        set.setRange(CString(), 0, uint32_t(frames - 1));
        // The counter gives each strip its own file name, so a second call in one test does not
        // overwrite the file the first one loaded.
        const std::filesystem::path file = library.folder / ("strip" + std::to_string(files++) + ".is");
        ASSERT_NO_FATAL_FAILURE(writeSet(set, file));
        CObject* object = find<CObject>("is-k");
        CError e = object->setAttr(CString("file"), CString(file.c_str()), true);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        // Binding comes before layout, because the image position and the frame range are read by
        // the tests right after this call and depend on the bound set.
        ASSERT_NO_FATAL_FAILURE(bindImages(on, "is-k"));
        ASSERT_NO_FATAL_FAILURE(layout(on));
    }
    // 128 × 128 is larger than the 70 × 74 knob, so pixels beside the image can be sampled without
    // leaving the tile.
    static void makeTile(CLinearBitmap& tile) {
        ASSERT_EQ(tile.resize(128, 128), nullptr);
        fillBytes(tile, 0x33);
    }
    /// Stores v in the simple UI parameter (kept to four decimals) and
    /// delivers the notice of the whole parameter to the knob.
    void setValue(double v) {
        // Storing alone does not update the knob's copy of the value; the direct call that follows
        // does. Tests that need the two to differ call storeValue by itself.
        storeValue(v);
        EXPECT_EQ(knob->onHandleUIParam(param, 0, 0), nullptr);
    }
    void storeValue(double v) {
        // Only the first of the four slots carries the value; the rest are filled with zero.
        const double record[4] = {v, 0.0, 0.0, 0.0};
        param->setNormValue(0, record, -1);
        platform::Dispatcher::current().pump();
    }
    // Copies the lines out before clearing, so the next call returns just what was logged in
    // between.
    Lines takeLog() {
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i)
            out.push_back(text(log.line(i)));
        log.clear();
        return out;
    }
};

// Checks the mapping first + value × (last - first), rounded to the nearest frame, without needing
// a document or a knob.
TEST(KnobFrames, AValueSelectsTheNearestFrameOfTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int32_t first, last, frame;
    };
    // Halves round away from zero, and it is the finished sum that is rounded. 0.125 × 4 = 0.5
    // gives 1, and -5 + 0.5 × 7 = -1.5 gives -2; rounding the 3.5 before adding would give -1.
    // Values outside 0…1 are held at the ends, so 1.5 gives 84, and a NaN selects the first frame.
    const Case cases[] = {
        {0.125, 0, 4, 1},
        {0.1, 0, 4, 0},
        {0.0, 11, 18, 11},
        {1.0, 11, 18, 18},
        {0.5, 0, 84, 42},
        {1.0, 0, 84, 84},
        {1.5, 0, 84, 84},
        {-1.0, 0, 84, 0},
        {nan, 0, 84, 0},
        {0.5, 3, 3, 3},
        // 2^31 - 1 frames: no overflow in the span.
        {1.0, 0, INT32_MAX, INT32_MAX},
        {0.5, -5, 2, -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKnob::frameFor(c.value, c.first, c.last), c.frame) << c.value << " " << c.first << "…" << c.last;
}

TEST_F(KnobTest, TheDocumentGeometryOfA70By74Knob) {
    // Supplies the image the position depends on: (70 - 20) / 2 = 25 and (74 - 20) / 2 = 27. Its
    // five frames also produce the range 0 to 4 checked below.
    ASSERT_NO_FATAL_FAILURE(useStrip(5));
    EXPECT_NEAR(knob->centerPxX(), 35.0, 1e-12);
    EXPECT_NEAR(knob->centerPxY(), 33.3, 1e-12);
    EXPECT_NEAR(knob->innerRadiusPx(), 18.9, 1e-12);
    EXPECT_NEAR(knob->outerRadiusPx(), 30.8, 1e-12);
    EXPECT_DOUBLE_EQ(knob->zoneStart(), 0.89);
    EXPECT_DOUBLE_EQ(knob->zoneEnd(), 0.60);
    // The 20 × 20 body centred in 70 × 74.
    EXPECT_EQ(knob->imagePos().x, 25);
    EXPECT_EQ(knob->imagePos().y, 27);
    EXPECT_EQ(knob->rangeFirst(), 0);
    EXPECT_EQ(knob->rangeLast(), 4);
    // Linked to its companions.
    EXPECT_EQ(knob->uiParam(), param);
    EXPECT_EQ(knob->controller(), find<CUIParamController>("r.k.ui-param-controller"));
}

// Each geometry value is judged by itself: the centre and the outer radius fall back to 0 while
// the inner radius of the same knob keeps its 18.9. The comparison with 0.0 would also fail on a
// NaN that got through.
TEST_F(KnobTest, NonFiniteGeometryReadsAsZero) {
    auto* other = find<CKnob>("r2.k");
    ASSERT_NE(other, nullptr);
    ASSERT_NO_FATAL_FAILURE(useStrip(5, CKnob::kColorValue, other));
    EXPECT_EQ(other->centerPxX(), 0.0);
    EXPECT_EQ(other->outerRadiusPx(), 0.0);
    EXPECT_NEAR(other->innerRadiusPx(), 18.9, 1e-12);
}

TEST_F(KnobTest, TheFrameIsDrawnLayerByLayerInItsColours) {
    ASSERT_NO_FATAL_FAILURE(useStrip(5));
    CColor* body = paletteColor("Knob");
    CColor* value = paletteColor("Custom2");
    CColor* disabled = paletteColor("Disabled");
    // The palette lookups are checked before use because the expectations below dereference them.
    ASSERT_NE(body, nullptr);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(disabled, nullptr);
    struct Case {
        double value;
        int32_t barWidth; // frame f: 2 (f + 1)
    };
    // With five frames 0.5 × 4 selects frame 2, whose bar is 2 × 3 = 6 wide; 1.0 selects frame 4
    // (10 wide) and 0.0 frame 0 (2 wide).
    for (const Case c : {Case{0.5, 6}, Case{1.0, 10}, Case{0.0, 2}}) {
        SCOPED_TRACE(c.value);
        setValue(c.value);
        // A new tile per value, so a wide bar from the previous pass cannot be mistaken for the
        // current one.
        CLinearBitmap tile;
        ASSERT_NO_FATAL_FAILURE(makeTile(tile));
        drawSector(knob, tile, 0, 0);
        // Image at (25, 27): the bar's last column, the body beside it and
        // below, nothing outside the image.
        EXPECT_EQ(pixelAt(tile, 25 + c.barWidth - 1, 28), rampEntry(*value, 255));
        // Row 28 lies within the bar's rows 27 to 30. For 0.5 the bar fills columns 25 to 30, so
        // column 31 is the first one to show the body again.
        EXPECT_EQ(pixelAt(tile, 25 + c.barWidth, 28), rampEntry(*body, 255));
        EXPECT_EQ(pixelAt(tile, 30, 40), rampEntry(*body, 255));
        // The image spans columns 25 to 44, so 24 and 45 are its immediate neighbours and would
        // catch an offset of a single pixel.
        EXPECT_EQ(pixelAt(tile, 24, 40), kBackground);
        EXPECT_EQ(pixelAt(tile, 45, 40), kBackground);
    }
    // Disabled (element -1): every layer in "Disabled".
    ASSERT_EQ(knob->setAttr(CString("element"), CString("-1"), true), nullptr);
    EXPECT_TRUE(knob->isDisabled());
    CLinearBitmap tile;
    ASSERT_NO_FATAL_FAILURE(makeTile(tile));
    // The flag is raised by hand around this one draw and lowered again after it. The value is
    // still 0.0 from the last case, so the two pixels sampled come from the two-pixel bar and from
    // the body.
    knob->setDisabledInTree(true);
    drawSector(knob, tile, 0, 0);
    knob->setDisabledInTree(false);
    EXPECT_EQ(pixelAt(tile, 25, 28), rampEntry(*disabled, 255));
    EXPECT_EQ(pixelAt(tile, 30, 40), rampEntry(*disabled, 255));
}

// Keeps painting free of heap use once the knob has been drawn for the first time.
TEST_F(KnobTest, DrawingAFrameAllocatesNothing) {
    ASSERT_NO_FATAL_FAILURE(useStrip(5));
    setValue(0.5);
    CLinearBitmap tile;
    ASSERT_NO_FATAL_FAILURE(makeTile(tile));
    drawSector(knob, tile, 0, 0); // colours resolved once
    // Constructed after the first draw, so the tile's memory and the one-time colour lookup are
    // not counted.
    test::AllocCounter counter;
    for (int i = 0; i < 10; ++i)
        drawSector(knob, tile, 0, 0);
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(KnobTest, AColourNumberBeyondTheTableDrawsInTheFallbackAfterALine) {
    // Slot 7 goes to the bar alone; the body keeps its regular colour number, which lets the test
    // show that a bad layer does not spoil the other one.
    ASSERT_NO_FATAL_FAILURE(useStrip(5, 7));
    setValue(0.0);
    // Drops lines from loading and layout, so the message found below must come from the draw.
    log.clear();
    CLinearBitmap tile;
    ASSERT_NO_FATAL_FAILURE(makeTile(tile));
    drawSector(knob, tile, 0, 0);
    const Lines lines = takeLog();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WRONG COLOR INDEX 7"), lines.end())
        << ::testing::PrintToString(lines);
    // The bar is drawn (in whatever the fallback is), the body beside it in
    // "Knob".
    EXPECT_NE(pixelAt(tile, 25, 28), kBackground);
    // Value 0 shows frame 0, whose bar covers columns 25 and 26, so column 27 is the first body
    // pixel.
    EXPECT_EQ(pixelAt(tile, 27, 28), rampEntry(*paletteColor("Knob"), 255));
}

TEST_F(KnobTest, AMissingRangeDrawsNothingAndIsReportedOnEveryDraw) {
    ASSERT_NO_FATAL_FAILURE(useStrip(5));
    ASSERT_EQ(knob->setAttr(CString("image-set-range"), CString("Gone"), true), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout(knob));
    // First greater than last is how an unresolved range reads: it contains no frame to draw.
    EXPECT_GT(knob->rangeFirst(), knob->rangeLast());
    // Two passes with the log cleared in between tell a report on each draw from one made just the
    // first time; a count of exactly 1 also rules out repeats within a draw.
    for (int pass = 0; pass < 2; ++pass) {
        log.clear();
        CLinearBitmap tile;
        ASSERT_NO_FATAL_FAILURE(makeTile(tile));
        drawSector(knob, tile, 0, 0);
        const Lines lines = takeLog();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Range not found <Gone>"), 1) << pass;
        EXPECT_EQ(pixelAt(tile, 30, 40), kBackground);
    }
}

// The two numbers of a notice are the first element and a count, with 0 meaning the whole
// parameter.
TEST_F(KnobTest, NoticesReReadTheElementOnlyWhenTheyCoverIt) {
    setValue(0.7);
    EXPECT_DOUBLE_EQ(knob->value(), 0.7);
    // Leaves the parameter at 0.2 and the knob at 0.7, so a notice that is wrongly acted on shows
    // up as a changed value.
    storeValue(0.2);
    // Elements 1…2 do not cover element 0; another UI parameter is ignored.
    EXPECT_EQ(knob->onHandleUIParam(param, 1, 2), nullptr);
    EXPECT_DOUBLE_EQ(knob->value(), 0.7);
    EXPECT_EQ(knob->onHandleUIParam(find<CUIParam>("r.k.other"), 0, 0), nullptr);
    EXPECT_DOUBLE_EQ(knob->value(), 0.7);
    // A null parameter is tolerated: no error comes back and the value stays.
    EXPECT_EQ(knob->onHandleUIParam(nullptr, 0, 0), nullptr);
    EXPECT_DOUBLE_EQ(knob->value(), 0.7);
    // Element 0 alone, then count 0 (the whole parameter).
    EXPECT_EQ(knob->onHandleUIParam(param, 0, 1), nullptr);
    EXPECT_DOUBLE_EQ(knob->value(), 0.2);
    storeValue(0.6);
    EXPECT_EQ(knob->onHandleUIParam(param, 0, 0), nullptr);
    EXPECT_DOUBLE_EQ(knob->value(), 0.6);
}

TEST_F(KnobTest, ANegativeElementDisablesAnActiveKnobAndElementZeroReReads) {
    setValue(0.4);
    EXPECT_FALSE(knob->isDisabled());
    ASSERT_EQ(knob->setAttr(CString("element"), CString("-1"), true), nullptr);
    EXPECT_EQ(knob->element(), -1);
    EXPECT_TRUE(knob->isDisabled());
    // The parameter is still active, so the disabled state above can come only from the element
    // number.
    EXPECT_TRUE(param->isActive());
    // Notices are ignored while the element is negative.
    storeValue(0.9);
    EXPECT_EQ(knob->onHandleUIParam(param, 0, 0), nullptr);
    EXPECT_DOUBLE_EQ(knob->value(), 0.4);
    // Returning to element 0 reads the parameter at once: 0.9 was stored while notices were
    // ignored, and no further notice is sent before the check.
    ASSERT_EQ(knob->setAttr(CString("element"), CString("0"), true), nullptr);
    EXPECT_FALSE(knob->isDisabled());
    EXPECT_DOUBLE_EQ(knob->value(), 0.9);
}

TEST_F(KnobTest, TheColourNamesComeFromTheSwatchOrStayASlash) {
    // The product's names: the view's own, "Indicator", "/" + swatch entry.
    // Colour number 2 on this knob resolves to "Custom2" (index 1).
    ASSERT_NO_FATAL_FAILURE(useStrip(5));
    setValue(0.0);
    CLinearBitmap tile;
    // Here and before the second draw the tile is refilled; otherwise the first knob's "Custom2"
    // pixel could remain and decide the second check.
    ASSERT_NO_FATAL_FAILURE(makeTile(tile));
    drawSector(knob, tile, 0, 0);
    EXPECT_EQ(pixelAt(tile, 25, 28), rampEntry(*paletteColor("Custom2"), 255));
    // An index the swatch lacks leaves "/" (no "Custom" colour).
    auto* other = find<CKnob>("r2.k");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->colorIndex(), 5);
    ASSERT_NO_FATAL_FAILURE(useStrip(5, CKnob::kColorValue, other));
    ASSERT_NO_FATAL_FAILURE(makeTile(tile));
    drawSector(other, tile, 0, 0);
    // Column 25 is inside the bar in all five frames, the narrowest being two pixels wide, so this
    // knob's value need not be set.
    EXPECT_NE(pixelAt(tile, 25, 28), rampEntry(*paletteColor("Custom2"), 255));
}

TEST_F(KnobTest, WithoutAControllerInitChildsFailsWithItsLine) {
    CView* holder = find<CView>("bare.holder");
    ASSERT_NE(holder, nullptr);
    // Creation can fail and still hand an object back, so the test releases it at the end if it is
    // set.
    CObject* made = nullptr;
    const Lines error = takeLines(holder->createChild(made, CString("ui:knob"), CString("k"), false));
    ASSERT_GE(error.size(), 2u);
    // rfind with position 0 matches only at the start of the string, which makes this a prefix
    // test; the rest of the line is left open.
    EXPECT_EQ(error[0].rfind("Unable to find object", 0), 0u) << error[0];
    // This line is compared whole, so the number in it and the object path are both part of what
    // is expected.
    EXPECT_NE(std::find(error.begin(), error.end(), "Sources/UI/Controls/CKnob( 47 ) // ui.bare.holder.k"), error.end())
        << ::testing::PrintToString(error);
    if (made)
        CObject::releaseTree(made);
}

// --- Knob labels -----------------------------------------------------------------------------

class KnobLabelsTest : public KnobTest {
protected:
    // Points into the document's tree; a test that reloads the document has to look it up again.
    CKnobLabels* labels = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(KnobTest::SetUp());
        labels = find<CKnobLabels>("lab.kl");
        ASSERT_NE(labels, nullptr);
    }
    /// Replaces the scale list's values (the labels rebuild on its
    /// announcement), then lays the view out.
    void setScale(CKnobLabels* on, const std::vector<const char*>& texts) {
        // The cast also catches a child of another type under this name, which then fails the
        // assertion below.
        auto* list = dynamic_cast<CValueList*>(on->findChild("scale"));
        ASSERT_NE(list, nullptr);
        CStringPtrArray values;
        for (const char* t : texts)
            values.add(CString(t));
        CError e = list->setValues(values);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        // Runs before the layout so that labels built by a queued rebuild exist when the borders
        // are computed.
        platform::Dispatcher::current().pump();
        ASSERT_NO_FATAL_FAILURE(layout(on));
    }
    /// Where label i of n should be, from the ring's formula in long double.
    static void expected(long double width, long double height, long double scale, int32_t i, int32_t n, double& left,
                         double& top) {
        // The ring runs from 0.15 to 0.85 of a turn, less a quarter turn: -36° for the first
        // label, 90° for the middle, 216° for the last. Because the offsets are subtracted, 0°
        // points left and 90° up. In a 120 × 100 view the middle label lies at (120 - 28) / 2 = 46
        // and (100 - 12) / 2 - 38 = 6.
        const long double pi = 3.141592653589793238462643383279502884L;
        // A lone label takes the middle of the ring; the general formula would divide by n - 1 =
        // 0.
        const long double t = n == 1 ? 0.5L : (long double)i / (long double)(n - 1);
        const long double a = (0.7L * t + 0.15L) * 2.0L * pi - pi / 2.0L;
        const long double r = 38.0L * scale, w = 28.0L * scale, h = 12.0L * scale;
        left = double((width - w) / 2.0L - r * std::cos(a));
        top = double((height - h) / 2.0L - r * std::sin(a));
    }
    static double left(CTextView* label) { return label->area()->value(CViewArea::kOuterBorderLeft); }
    static double top(CTextView* label) { return label->area()->value(CViewArea::kOuterBorderTop); }
};

TEST_F(KnobLabelsTest, SevenValuesRingTheCentreFromBelowLeftToBelowRight) {
    // Before the list has values there are no labels, so the seven below result from setScale
    // alone.
    EXPECT_EQ(labels->labels().count(), 0);
    ASSERT_NO_FATAL_FAILURE(setScale(labels, {"-60", "-40", "-20", "0", "20", "40", "60"}));
    ASSERT_EQ(labels->labels().count(), 7);
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        CTextView* label = labels->labels()[i];
        ASSERT_NE(label, nullptr);
        double x = 0, y = 0;
        expected(120, 100, 1, i, 7, x, y);
        EXPECT_NEAR(left(label), x, 1e-4);
        EXPECT_NEAR(top(label), y, 1e-4);
        EXPECT_EQ(label->parent(), labels);
    }
    // 46 - 38 cos(-36°), 44 - 38 sin(-36°); the fourth straight above.
    EXPECT_NEAR(left(labels->labels()[0]), 15.2574, 1e-3);
    EXPECT_NEAR(top(labels->labels()[0]), 66.3359, 1e-3);
    EXPECT_NEAR(left(labels->labels()[3]), 46.0, 1e-4);
    EXPECT_NEAR(top(labels->labels()[3]), 6.0, 1e-4);
    // Order follows the list: the last label carries the last text.
    EXPECT_EQ(text(labels->labels()[6]->getAttr("title")), "60");
    EXPECT_EQ(labels->labels()[0]->getIntAttr("width"), 28);
    EXPECT_EQ(labels->labels()[0]->getIntAttr("height"), 12);
}

TEST_F(KnobLabelsTest, OneValueSitsOnTopTwoAreMirroredAndFewerAreReSpaced) {
    // One value takes t = 0.5, the same place the fourth of seven has.
    ASSERT_NO_FATAL_FAILURE(setScale(labels, {"only"}));
    ASSERT_EQ(labels->labels().count(), 1);
    EXPECT_NEAR(left(labels->labels()[0]), 46.0, 1e-4);
    EXPECT_NEAR(top(labels->labels()[0]), 6.0, 1e-4);

    // Two values take t = 0 and t = 1, the angles -36° and 216°. Their cosines are opposite and
    // their sines equal, hence mirrored left borders and one common top.
    ASSERT_NO_FATAL_FAILURE(setScale(labels, {"a", "b"}));
    ASSERT_EQ(labels->labels().count(), 2);
    // Mirror images about the vertical through the centre (x = 46 for the
    // labels' left borders).
    EXPECT_NEAR(left(labels->labels()[0]) - 46.0, 46.0 - left(labels->labels()[1]), 1e-4);
    EXPECT_NEAR(top(labels->labels()[0]), top(labels->labels()[1]), 1e-4);

    ASSERT_NO_FATAL_FAILURE(setScale(labels, {"1", "2", "3", "4", "5", "6", "7"}));
    // Kept for its address only: after the next setScale this label may be gone, so it must not be
    // dereferenced.
    CTextView* old = labels->labels()[0];
    ASSERT_NO_FATAL_FAILURE(setScale(labels, {"1", "2", "3", "4", "5"}));
    ASSERT_EQ(labels->labels().count(), 5);
    EXPECT_NE(labels->labels()[0], old);
    for (int32_t i = 0; i < 5; ++i) {
        double x = 0, y = 0;
        expected(120, 100, 1, i, 5, x, y);
        EXPECT_NEAR(left(labels->labels()[i]), x, 1e-4) << i;
        EXPECT_NEAR(top(labels->labels()[i]), y, 1e-4) << i;
    }
    // The seven old labels are gone from the tree.
    int32_t children = 0;
    // Counts text views alone, since the view has other children too, such as the "scale" list. A
    // rebuild that merely forgot its old labels would leave twelve here.
    for (CObject* child : labels->children())
        children += dynamic_cast<CTextView*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(children, 5);

    // An empty list is a valid scale: the labels are removed and no error arises.
    ASSERT_NO_FATAL_FAILURE(setScale(labels, {}));
    EXPECT_EQ(labels->labels().count(), 0);
    children = 0;
    for (CObject* child : labels->children())
        children += dynamic_cast<CTextView*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(children, 0);
}

TEST_F(KnobLabelsTest, AtScaleOneAndAHalfTheRingAndLabelsGrowButTheirAttributesDoNot) {
    // The scale has to be set before the document is loaded again, and the reload invalidates the
    // labels pointer, which is why it is fetched anew below.
    ASSERT_NO_FATAL_FAILURE(load(1.5));
    ASSERT_NO_FATAL_FAILURE(reloadAs("KnobDoc.xml"));
    labels = find<CKnobLabels>("lab.kl");
    ASSERT_NE(labels, nullptr);
    // The attributes times 1.5: 38 gives 57, 28 gives 42 and 12 gives 18.
    EXPECT_DOUBLE_EQ(labels->labelRadius(), 57.0);
    EXPECT_DOUBLE_EQ(labels->labelWidth(), 42.0);
    EXPECT_DOUBLE_EQ(labels->labelHeight(), 18.0);
    ASSERT_NO_FATAL_FAILURE(setScale(labels, {"a", "b", "c"}));
    ASSERT_EQ(labels->labels().count(), 3);
    // The attributes keep the unscaled numbers. Were the scaled sizes written back into them, a
    // later scaling would multiply them again.
    EXPECT_EQ(labels->labels()[0]->getIntAttr("width"), 28);
    EXPECT_EQ(labels->labels()[0]->getIntAttr("height"), 12);
    const CViewArea* area = labels->area();
    for (int32_t i = 0; i < 3; ++i) {
        double x = 0, y = 0;
        // Takes the view's laid-out size in place of a fixed 120 × 100, so the check concerns the
        // ring alone.
        expected(area->value(CViewArea::kWidth), area->value(CViewArea::kHeight), 1.5, i, 3, x, y);
        EXPECT_NEAR(left(labels->labels()[i]), x, 1e-4) << i;
        EXPECT_NEAR(top(labels->labels()[i]), y, 1e-4) << i;
    }
}

TEST_F(KnobLabelsTest, ALabelThatIsNoTextViewStopsTheBuildAndNoScaleMeansNoLabels) {
    auto* bad = find<CKnobLabels>("lab-bad.kl");
    ASSERT_NE(bad, nullptr);
    auto* list = dynamic_cast<CValueList*>(bad->findChild("scale"));
    ASSERT_NE(list, nullptr);
    CStringPtrArray values;
    values.add(CString("a"));
    values.add(CString("b"));
    // The announcement's rebuild fails (logged); a direct build returns it.
    list->setValues(values).drop();
    platform::Dispatcher::current().pump();
    // Calls the handler directly because the error of the announced rebuild does not reach the
    // caller of setValues.
    const Lines error = takeLines(bad->onScaleValuesChange(nullptr));
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0], "Unable to create scale labels.");
    // A failed build leaves no label in the list, and the pump and layout that follow must not
    // bring one back.
    EXPECT_EQ(bad->labels().count(), 0);
    platform::Dispatcher::current().pump();
    ASSERT_NO_FATAL_FAILURE(layout(bad));
    EXPECT_EQ(bad->labels().count(), 0);

    auto* none = find<CKnobLabels>("lab-bad.none");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->labels().count(), 0);
    // A view without a scale is no error: the handler returns nothing and the list stays empty.
    EXPECT_EQ(takeLines(none->onScaleValuesChange(nullptr)), Lines{});
    ASSERT_NO_FATAL_FAILURE(layout(none));
}

// --- Input -------------------------------------------------------------------------------------

class KnobInputTest : public KnobTest {
protected:
    // The two knobs of the linked pair: a leads and b follows.
    CKnob* a = nullptr;
    CKnob* b = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(KnobTest::SetUp());
        a = find<CKnob>("pair.a.knob-base");
        b = find<CKnob>("pair.b.knob-base");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Tablet mode: the drags move no cursor (no window here).
        setSetting("tablet-mode", "true");
        setSetting("drag-precision", "0");        // 0.05 per pixel
        setSetting("mouse-wheel-precision", "0"); // 0.2 per wheel unit
        setSetting("shift-key-precision", "0");   // 2/3
        // Presses are tested against centre and radii in pixels, so the knobs need a layout before
        // any event.
        ASSERT_NO_FATAL_FAILURE(layout(a));
        ASSERT_NO_FATAL_FAILURE(layout(find<CKnob>("wide.k")));
        log.clear();
    }
    // Goes through the settings object in the document, so tests can switch a mode between two
    // events of the same knob.
    void setSetting(const char* name, const char* value) {
        auto* settings = find<CGlobalSettings>("global-settings");
        ASSERT_NE(settings, nullptr);
        CError e = settings->setAttr(CString(name), CString(value), true);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    CHIDInfo& hid() { return find<CWindowSharedData>("window-shared-data")->hidInfo(); }
    // The shared pointer position, set alongside the event's own "y". Linear drags move both by
    // the same distance: 100 to 96 here goes with 33.3 to 29.3 there.
    void pointerY(double y) { hid().y = hid().trackedY = y; }
    // Sends a named event with text arguments and returns the lines of its error, empty on
    // success. The pump afterwards lets parameter notices arrive, so values can be checked
    // straight away.
    Lines event(CKnob* k, const char* name, std::vector<std::pair<const char*, const char*>> args = {}) {
        CAttrList list;
        for (const auto& [key, v] : args)
            list.setText(key, v);
        Lines out = takeLines(k->runEvent(CString(name), &list));
        platform::Dispatcher::current().pump();
        return out;
    }
    // Reads element 0 from the parameter and not the knob's own copy, so it shows what a drag has
    // really stored.
    static double valueOf(CKnob* k) {
        double record[4] = {};
        return k->uiParam()->getNormValue(record, 0, -1)[0];
    }
    // Stores without pumping, unlike storeValue; the knob's copy may lag until the next event
    // call.
    static void store(CKnob* k, double v) {
        const double record[4] = {v, 0, 0, 0};
        k->uiParam()->setNormValue(0, record, -1);
    }
    /// The point at turn fraction `turn` (0.5 right of the centre, 0.25
    /// above) and distance r from knob a's centre (35, 33.3).
    static std::pair<std::string, std::string> at(double turn, double r) {
        const double angle = (turn - 0.5) * 2.0 * 3.14159265358979323846;
        return {std::to_string(35.0 + r * std::cos(angle)), std::to_string(33.3 + r * std::sin(angle))};
    }
};

// The zone wraps past 1: its width is 1 - 0.89 + 0.60 = 0.71. Straight up, at turn 0.25, the
// distance from the start is 0.11 + 0.25 = 0.36, so the value is 0.36 / 0.71 = 0.507. The gap from
// 0.60 to 0.89 has its middle at 0.745; up to there a point snaps to 1, beyond it to 0.
TEST_F(KnobInputTest, TheRadialValueFollowsTheZoneClockwise) {
    struct Case {
        double turn;
        double value;
    };
    // Zone 0.89 → 0.60 (width 0.71): up 0.36/0.71, right 0.61/0.71, left
    // 0.11/0.71; below (0.75) and the gap's end half → 0 / 1.
    const Case cases[] = {{0.25, 0.36 / 0.71}, {0.5, 0.61 / 0.71}, {0.0, 0.11 / 0.71}, {0.75, 0.0},
                          {0.70, 1.0},         {0.745, 1.0},       {0.89, 0.0},        {0.60, 1.0}};
    for (const Case& c : cases) {
        // Turn 0.5 becomes angle 0, to the right. As y grows downwards, turn 0.25 gives -90° and a
        // point above the centre.
        const double angle = (c.turn - 0.5) * 2.0 * 3.14159265358979323846;
        EXPECT_NEAR(a->radialValueAt(35.0 + 20.0 * std::cos(angle), 33.3 + 20.0 * std::sin(angle)), c.value, 1e-9)
            << c.turn;
    }
    EXPECT_NEAR(a->radialValueAt(35.0, 13.3), 0.5070, 1e-4);
    EXPECT_NEAR(a->radialValueAt(55.0, 33.3), 0.8592, 1e-4);
    EXPECT_NEAR(a->radialValueAt(15.0, 33.3), 0.1549, 1e-4);
    // A coordinate that is not finite yields NaN and not an end of the range, so it cannot pass
    // for a real position.
    EXPECT_TRUE(std::isnan(a->radialValueAt(std::nan(""), 1.0)));
    EXPECT_TRUE(std::isnan(a->radialValueAt(1.0, HUGE_VAL)));
}

TEST_F(KnobInputTest, APressStartsALinearDragInTheDiscAndRingAndNothingOutside) {
    // A 64 × 64 knob: centre (32, 32), inner radius 16, outer 32, all
    // exact; both edges are strict.
    CKnob* h = find<CKnob>("hit.k");
    ASSERT_NE(h, nullptr);
    ASSERT_NO_FATAL_FAILURE(layout(h));
    // Exact comparison on purpose: the edge cases below work only if a point can lie precisely on
    // a radius.
    ASSERT_EQ(h->innerRadiusPx(), 16.0);
    ASSERT_EQ(h->outerRadiusPx(), 32.0);
    struct Case {
        const char* x;
        const char* y;
        bool radialMode;
        int32_t mode;
    };
    const Case cases[] = {
        {"32", "32", false, 1}, {"48", "32", false, 1}, {"48", "32", true, 2}, {"32", "47.5", true, 1},
        {"64", "32", true, 0},  {"64", "32", false, 0}, {"32", "1", true, 2},  {"32", "0", false, 0},
    };
    // Mode 0 is no drag, 1 linear, 2 radial. (48, 32) is exactly 16 from the centre, so it no
    // longer counts as the disc and turns radial when that mode is on, while (32, 47.5) at 15.5
    // stays linear. (64, 32) is exactly 32 away and already misses.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + "," + c.y + (c.radialMode ? " radial" : ""));
        setSetting("radial-knob-mode", c.radialMode ? "true" : "false");
        EXPECT_EQ(event(h, "mouse-press", {{"x", c.x}, {"y", c.y}}), Lines{});
        EXPECT_EQ(h->dragMode(), c.mode);
        EXPECT_EQ(h->controller()->isDragActive(), c.mode != 0);
        // Sent after misses too: a release without a drag must be harmless and return no error.
        EXPECT_EQ(event(h, "mouse-release"), Lines{});
        EXPECT_EQ(h->dragMode(), 0);
        EXPECT_FALSE(h->controller()->isDragActive());
    }
}

TEST_F(KnobInputTest, DragsMoveByThePixelRadialPressesJumpAndDoubleClicksReset) {
    // Linear: 4 px up raises by 0.2 (from 0.25, the default).
    store(a, 0.25);
    pointerY(100.0);
    event(a, "mouse-press", {{"x", "35"}, {"y", "33.3"}});
    pointerY(96.0);
    event(a, "mouse-move", {{"x", "35"}, {"y", "29.3"}, {"button", "76"}, {"is-button-l", "true"}});
    // 4 px × 0.05 = 0.2 on top of 0.25. The tolerance of 1e-4 matches the four decimals the
    // parameter keeps.
    EXPECT_NEAR(valueOf(a), 0.45, 1e-4);
    // Fine with the other button held: 3 px more at 2/3.
    pointerY(93.0);
    event(a, "mouse-move", {{"x", "35"}, {"y", "26.3"}, {"button", "76"}, {"is-button-r", "true"}});
    // 3 px × 0.05 × 2/3 = 0.1 on top of 0.45: the finer step applies from this move on and does
    // not rescale the distance already covered.
    EXPECT_NEAR(valueOf(a), 0.55, 1e-4);
    event(a, "mouse-release");
    EXPECT_NEAR(a->value(), 0.55, 1e-4);

    // Radial: a ring press right of the centre jumps to 0.61/0.71.
    setSetting("radial-knob-mode", "true");
    event(a, "mouse-press", {{"x", "60"}, {"y", "33.3"}});
    // The press is 25 px from the centre, between the radii 18.9 and 30.8. No pointer position is
    // set for the radial part; the value follows from the event's x and y.
    EXPECT_NEAR(valueOf(a), 0.8592, 1e-4);
    // A move up follows the angle.
    event(a, "mouse-move", {{"x", "35"}, {"y", "8.3"}, {"button", "76"}});
    EXPECT_NEAR(valueOf(a), 0.5070, 1e-4);
    event(a, "mouse-release");

    // A double-click in the ring resets to the default, radial mode or not.
    event(a, "mouse-press", {{"x", "60"}, {"y", "33.3"}, {"is-double-click", "true"}});
    // The double-click resets without starting a drag, so the release after it has nothing to end.
    EXPECT_EQ(a->dragMode(), 0);
    EXPECT_NEAR(valueOf(a), 0.25, 1e-4);
    event(a, "mouse-release");

    // A press forwarded by a level meter drags linearly wherever it is.
    event(a, "mouse-press", {{"x", "300"}, {"y", "300"}, {"is-from-level-meter", "1"}});
    // Radial mode is still on and the point lies far outside the knob, yet the drag starts and is
    // linear.
    EXPECT_EQ(a->dragMode(), 1);
    event(a, "mouse-release");
}

TEST_F(KnobInputTest, CtrlOrTheRightButtonMakesTheLinkedKnobFollow) {
    // "linked-knob" names b, a itself (skipped) and a missing container.
    a->collectLinkedKnobs();
    ASSERT_EQ(a->linkedKnobs().count(), 2);
    store(a, 0.5);
    store(b, 0.5);
    pointerY(100.0);
    event(a, "mouse-press", {{"x", "35"}, {"y", "33.3"}});
    // A plain left press leaves the follower alone; linking depends on the modifier and is looked
    // at again on each move.
    EXPECT_FALSE(a->isLinkDragActive());
    EXPECT_EQ(b->dragMode(), 0);
    // 2 px alone, then Ctrl: b starts at this move and takes its step.
    pointerY(98.0);
    event(a, "mouse-move", {{"x", "35"}, {"y", "31.3"}, {"button", "76"}});
    // 2 px × 0.05 = 0.1. The follower has no part in this step.
    EXPECT_NEAR(valueOf(a), 0.6, 1e-4);
    pointerY(96.0);
    event(a, "mouse-move", {{"x", "35"}, {"y", "29.3"}, {"button", "76"}, {"is-ctrl", "true"}});
    EXPECT_TRUE(a->isLinkDragActive());
    EXPECT_EQ(b->dragMode(), 1);
    // The follower starts from its own 0.5 and adds just this move's 0.1. It neither copies the
    // leader's value nor catches up on the step before.
    EXPECT_NEAR(valueOf(a), 0.7, 1e-4);
    EXPECT_NEAR(valueOf(b), 0.6, 1e-4);
    // Ctrl up: b's drag ends, a's goes on.
    pointerY(94.0);
    event(a, "mouse-move", {{"x", "35"}, {"y", "27.3"}, {"button", "76"}});
    EXPECT_FALSE(a->isLinkDragActive());
    EXPECT_EQ(b->dragMode(), 0);
    EXPECT_FALSE(b->controller()->isDragActive());
    EXPECT_NEAR(valueOf(a), 0.8, 1e-4);
    // The follower keeps what it reached: ending the link neither restores 0.5 nor lets it take
    // the leader's last step.
    EXPECT_NEAR(valueOf(b), 0.6, 1e-4);
    event(a, "mouse-release");

    // The right button always links; Ctrl reverses.
    store(a, 0.5);
    store(b, 0.5);
    pointerY(100.0);
    event(a, "mouse-press-r", {{"x", "35"}, {"y", "33.3"}});
    // With the right button the link is in place from the press, before any move.
    EXPECT_TRUE(a->isLinkDragActive());
    EXPECT_EQ(b->dragMode(), 1);
    pointerY(98.0);
    event(a, "mouse-move", {{"x", "35"}, {"y", "31.3"}, {"button", "82"}, {"is-ctrl", "true"}});
    // Reversed: b restarts at this move and goes down by its step.
    EXPECT_TRUE(a->isLinkReversedDrag());
    // The same 0.1 step is applied with opposite signs, so the leader rises to 0.6 while the
    // follower falls from 0.5 to 0.4.
    EXPECT_NEAR(valueOf(a), 0.6, 1e-4);
    EXPECT_NEAR(valueOf(b), 0.4, 1e-4);
    pointerY(96.0);
    event(a, "mouse-move", {{"x", "35"}, {"y", "29.3"}, {"button", "82"}, {"is-ctrl", "true"}});
    EXPECT_NEAR(valueOf(a), 0.7, 1e-4);
    EXPECT_NEAR(valueOf(b), 0.3, 1e-4);
    event(a, "mouse-release-r");
    EXPECT_EQ(b->dragMode(), 0);
    EXPECT_FALSE(a->isLinkDragActive());
}

// The linked knobs get the same step as the leader, not its value, so a difference of 0.2 between
// the two survives the second wheel event.
TEST_F(KnobInputTest, TheWheelStepsTheElementAndCtrlTheLinkedKnobs) {
    store(a, 0.5);
    store(b, 0.5);
    event(a, "mouse-wheel", {{"delta", "1"}});
    EXPECT_NEAR(valueOf(a), 0.7, 1e-4);
    EXPECT_NEAR(valueOf(b), 0.5, 1e-4);
    event(a, "mouse-wheel", {{"delta", "-1"}, {"is-shift", "true"}, {"is-ctrl", "true"}});
    // One unit down is 0.2, reduced by Shift to 0.2 × 2/3 = 0.1333: 0.7 becomes 0.5667 and the
    // follower's 0.5 becomes 0.3667.
    EXPECT_NEAR(valueOf(a), 0.7 - 0.2 * 2.0 / 3.0, 1e-4);
    EXPECT_NEAR(valueOf(b), 0.5 - 0.2 * 2.0 / 3.0, 1e-4);
    // Element -1: nothing, with Ctrl too.
    ASSERT_EQ(a->setAttr(CString("element"), CString("-1"), true), nullptr);
    event(a, "mouse-wheel", {{"delta", "1"}, {"is-ctrl", "true"}});
    // A disabled leader passes nothing on, so the follower still has the value from before.
    EXPECT_NEAR(valueOf(b), 0.5 - 0.2 * 2.0 / 3.0, 1e-4);
}

TEST_F(KnobInputTest, HoverShowsTheLabelsOnlyWithTheSettingAndExitAlwaysHidesThem) {
    CKnobLabels* labels = find<CKnobLabels>("pair.a.knob-base.knob-labels");
    ASSERT_NE(labels, nullptr);
    setSetting("show-knob-labels", "false");
    EXPECT_EQ(takeLines(a->onMouseEnter()), Lines{});
    EXPECT_FALSE(labels->isStateActive(CString("show")));
    setSetting("show-knob-labels", "true");
    EXPECT_EQ(takeLines(a->onMouseEnter()), Lines{});
    EXPECT_TRUE(labels->isStateActive(CString("show")));
    // Switched off while the labels are showing: if leaving depended on the setting as entering
    // does, they would stay on screen.
    setSetting("show-knob-labels", "false");
    EXPECT_EQ(takeLines(a->onMouseExit()), Lines{});
    EXPECT_FALSE(labels->isStateActive(CString("show")));
}

TEST_F(KnobInputTest, AltShowsThePopupWithOneItemPerNumberedGroup) {
    auto* list = dynamic_cast<CValueList*>(a->findChild("active-audio-groups"));
    ASSERT_NE(list, nullptr);
    // Replaces the whole group list and drops the returned error; the popup is refreshed
    // separately through updateMultiChange.
    auto setGroups = [&](std::vector<const char*> texts) {
        CStringPtrArray values;
        for (const char* t : texts)
            values.add(CString(t));
        list->setValues(values).drop();
    };
    setGroups({"Main;1", "Side;2", "Odd;x", "Only"});
    CStringPtrArray names, values;
    ASSERT_EQ(a->collectMultiChangeItems(names, values), nullptr);
    // The name is the text before the semicolon. "Only" has none and is left out, whereas "Odd;x"
    // counts although its second part is no number.
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(text(*names[0]), "Main");
    EXPECT_EQ(text(*names[1]), "Side");
    EXPECT_EQ(text(*names[2]), "Odd");

    // Alt outside the radius: the popup and the group link, no drag.
    EXPECT_EQ(event(a, "mouse-press", {{"x", "69"}, {"y", "1"}, {"is-alt", "true"}}), Lines{});
    // The point (69, 1) is about 47 px from the centre, beyond the outer radius of 30.8, so Alt
    // works where a plain press would do nothing.
    EXPECT_EQ(a->dragMode(), 0);
    EXPECT_TRUE(a->isMultiChangeShown());
    EXPECT_TRUE(a->controller()->isGroupLinkEnabled());
    CView* popup = find<CView>("pair.a.knob-base.knob-multichange");
    EXPECT_TRUE(popup->isStateActive(CString("show")));
    CObject* items = popup->findChild("items");
    ASSERT_EQ(items->childCount(), 3);
    EXPECT_EQ(text(items->child(1)->getAttr("group-name")), "Side");
    // Remembered to show that an update keeps the items that still apply and adds or removes at
    // the end, without building the popup anew.
    CObject* first = items->child(0);
    setGroups({"Main;1", "Side;2"});
    ASSERT_EQ(a->updateMultiChange(), nullptr);
    EXPECT_EQ(items->childCount(), 2);
    EXPECT_EQ(items->child(0), first);
    setGroups({"Main;1", "Side;2", "Third;3"});
    ASSERT_EQ(a->updateMultiChange(), nullptr);
    EXPECT_EQ(items->childCount(), 3);
    EXPECT_EQ(text(items->child(2)->getAttr("group-name")), "Third");
    // The release hides it and ends the link.
    event(a, "mouse-release");
    EXPECT_FALSE(a->isMultiChangeShown());
    EXPECT_FALSE(a->controller()->isGroupLinkEnabled());
    EXPECT_FALSE(popup->isStateActive(CString("show")));
}

// Positions are relative to the knob, so the window's left edge is at minus the knob's x. Centring
// gives (70 - 200) / 2 = -65, which is then limited so that the popup stays inside the window.
TEST_F(KnobInputTest, ThePopupIsCentredOverTheKnobInsideTheWindow) {
    CKnob* k = find<CKnob>("wide.k");
    auto* list = dynamic_cast<CValueList*>(k->findChild("active-audio-groups"));
    CStringPtrArray values;
    values.add(CString("Main;1"));
    list->setValues(values).drop();
    setSetting("show-knob-labels", "false");
    ASSERT_EQ(k->setMultiChangeShown(true), nullptr);
    ASSERT_EQ(k->updateMultiChange(), nullptr);
    // Taken once and read again after each update, so the later checks see the same area with new
    // values.
    const CViewArea* popup = find<CView>("wide.k.knob-multichange")->area();
    // x = 10, w = 70, pw = 200: centred -65, held at the left edge: -10.
    EXPECT_FLOAT_EQ(popup->value(CViewArea::kOuterBorderLeft), -10.0f);
    EXPECT_FLOAT_EQ(popup->value(CViewArea::kOuterBorderTop), -50.0f);
    setSetting("show-knob-labels", "true");
    ASSERT_EQ(k->updateMultiChange(), nullptr);
    // With the labels setting on, the popup sits 12 higher than before: -50 becomes -62.
    EXPECT_FLOAT_EQ(popup->value(CViewArea::kOuterBorderTop), -62.0f);
    // At x = 460: min(500 - 460 - 200, -65) = -160.
    ASSERT_EQ(k->setAttr(CString("outer-border"), CString("L460 T100"), true), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout(k));
    // The layout must come first, since the popup is placed from the knob's laid-out position. The
    // right edge decides now: 500 - 460 - 200 = -160.
    ASSERT_EQ(k->updateMultiChange(), nullptr);
    EXPECT_FLOAT_EQ(popup->value(CViewArea::kOuterBorderLeft), -160.0f);
}

// Whatever ends the leader's drag must end the follower's as well, or its controller would remain
// in an active drag with nobody left to finish it.
TEST_F(KnobInputTest, ADisabledOrCancelledOrDestroyedLeaderEndsTheDrags) {
    // The element going negative mid-drag ends the drag at once.
    event(a, "mouse-press-r", {{"x", "35"}, {"y", "33.3"}});
    EXPECT_EQ(b->dragMode(), 1);
    ASSERT_EQ(a->setAttr(CString("element"), CString("-1"), true), nullptr);
    EXPECT_EQ(a->dragMode(), 0);
    EXPECT_FALSE(a->controller()->isDragActive());
    EXPECT_EQ(b->dragMode(), 0);
    EXPECT_FALSE(b->controller()->isDragActive());
    // Enabled again before the next press, because a knob with a negative element is disabled.
    ASSERT_EQ(a->setAttr(CString("element"), CString("0"), true), nullptr);

    // A cancel ends it.
    event(a, "mouse-press", {{"x", "35"}, {"y", "33.3"}});
    EXPECT_EQ(a->dragMode(), 1);
    // The cancel ends the drag by itself, without a release following it.
    EXPECT_EQ(takeLines(a->runEventNoArgs(CString("mouse-cancel"))), Lines{});
    EXPECT_EQ(a->dragMode(), 0);
    EXPECT_FALSE(a->controller()->isDragActive());

    // The leader goes mid-drag: the follower's drag ends with it.
    event(a, "mouse-press-r", {{"x", "35"}, {"y", "33.3"}});
    EXPECT_TRUE(b->controller()->isDragActive());
    // Destroys the leader with everything below it, so a dangles from here on and the checks use b
    // alone.
    CObject::releaseTree(find<CObject>("pair.a"));
    EXPECT_EQ(b->dragMode(), 0);
    EXPECT_FALSE(b->controller()->isDragActive());
    // The follower's controller refers to its leader; the reference must be cleared when the
    // leader goes, or it would point at a destroyed object.
    EXPECT_EQ(b->controller()->master(), nullptr);
}

} // namespace
} // namespace c_knob_test
} // namespace brm::test
