// The generated graphics as the library embeds them: brush masks against a
// numerical integration of the disc, font glyphs against FreeType's own
// rendering, palettes and image sets through the readers (in place and
// copied), and the generator giving the embedded bytes again.
#include "GfxBuild.h"

#include "App/AppStartup.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CBrushSet.h"
#include "Other/CFont.h"
#include "Other/CImageSet.h"
#include "Other/CPalette.h"
#include "Other/DataSetTestSupport.h"
#include "Other/RunCodingReference.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace generated_graphics_test {
namespace {

using namespace brm;
using brm::test::CopyingReader;
using brm::test::ScopedUiScale;
using brm::test::takeLines;

// A view of one embedded resource. It owns nothing and copies nothing unless bytes() is called,
// and data stays null until a lookup fills it in.
struct Resource {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // True when all of the bytes from p on lie inside the resource. The end may coincide with the
    // resource's end, so the last block counts as inside. The tests use it to prove that a reader
    // kept pointers into the embedded data instead of making a copy.
    bool holds(const void* p, size_t bytes) const {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= data && b + bytes <= data + size;
    }
    // Copies the resource out so that it can be compared with a generated or rewritten byte
    // vector, or handed to a reader that takes a vector.
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + size); }
};

// The lookup writes straight into the view. Its own result is not looked at here; readResident
// treats a null data pointer as a missing resource. The suite's resources must be registered
// before this is called.
Resource resource(const std::string& name) {
    Resource r;
    CResourceReader::findResource(CString(name.c_str()), r.data, r.size);
    return r;
}

// Reads a set from its embedded resource in place and checks that the read
// took exactly the resource's bytes.
template <class Set>
void readResident(Set& set, const std::string& name) {
    // The set comes in by reference and the function returns void because gtest's ASSERT macros
    // need a void function. A fatal failure here ends this helper only, and the calling test goes
    // on to its next statement.
    const Resource r = resource(name);
    ASSERT_NE(r.data, nullptr) << name;
    CMemoryReader reader(r.data, int32_t(r.size));
    // Whatever read reports is turned into lines by takeLines; no lines means that the set was
    // read without complaint.
    ASSERT_TRUE(takeLines(set.read(reader)).empty()) << name;
    int64_t position = 0;
    // The status of the call is dropped on purpose. Position starts at 0, so a call that left it
    // alone would fail the comparison for a resource that has any bytes.
    reader.getPosition(position).drop();
    EXPECT_EQ(position, int64_t(r.size)) << name << ": the whole resource is read";
}

class GeneratedGraphicsTest : public ::testing::Test {
protected:
    // gtest runs this once, before the first test of the suite, so the lookups in the tests find
    // the product's resources already registered.
    static void SetUpTestSuite() { CResourceReader::registerResources(productResources()); }
};

// --- Brushes ----------------------------------------------------------------------

// The area of a disc inside the unit pixel at (x, y), by the midpoint rule
// over 512 columns: the covered height of each column from the circle's
// equation.
double numericDiscCoverage(double cx, double cy, double r, int x, int y) {
    // More columns bring the sum closer to the true area, at a cost paid for every pixel of every
    // mask: a 5 by 5 mask at 256 positions takes 6400 calls of 512 columns each.
    const int n = 512;
    double area = 0.0;
    for (int i = 0; i < n; ++i) {
        // The horizontal distance from the disc's centre to the middle of column i.
        const double u = x + (i + 0.5) / n - cx;
        // Columns beside the disc add nothing, and skipping them keeps the square root's argument
        // positive. With r = 0 every column is skipped, so a brush of no width has coverage 0.
        if (std::fabs(u) >= r)
            continue;
        // Half the height of the disc at this column; the disc covers cy - h to cy + h there.
        const double h = std::sqrt(r * r - u * u);
        // The overlap of the pixel's span with the disc's span, cut off at 0 where they do not
        // meet. With cy = 1.75, h = 1.25 and y = 0 the disc covers 0.5 to 3.0, so the column adds
        // (1 - 0.5) / 512.
        area += std::max(0.0, std::min(y + 1.0, cy + h) - std::max(double(y), cy - h)) / n;
    }
    return area;
}

TEST_F(GeneratedGraphicsTest, BrushMasksAreTheDiscCoverageAtEverySubPixelPosition) {
    // One UI scale with the expected mask edge of each brush, in the order of widths below.
    struct ScaleCase {
        double scale;
        uint32_t sizes[4];
    };
    // Each edge equals the scaled width rounded up, plus 2: width 2.5 at scale 1.25 is 3.125,
    // which gives 4 + 2 = 6, and width 0 gives 2.
    const ScaleCase cases[] = {{0.8, {2, 4, 4, 6}}, {1.0, {2, 4, 5, 7}}, {1.25, {2, 4, 6, 8}}};
    // Nominal widths, before scaling. The first brush has no width, and its masks must be entirely
    // empty.
    const double widths[4] = {0.0, 1.48, 2.5, 4.5};
    const Resource r = resource("../../../Gfx/Brushes/brushes.bs");
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.scale);
        // The scale is set before the set is read and lasts to the end of this pass, because the
        // mask sizes and centre offsets checked below differ from scale to scale.
        ScopedUiScale ui(c.scale);
        CBrushSet set;
        readResident(set, "../../../Gfx/Brushes/brushes.bs");
        ASSERT_EQ(set.brushCount(), 4);
        for (int b = 0; b < 4; ++b) {
            const CBrush& brush = *set.brush(b);
            SCOPED_TRACE(widths[b]);
            EXPECT_EQ(brush.nominalWidth(), widths[b]);
            EXPECT_EQ(brush.subPixelBits(), 4u);
            const uint32_t size = brush.maskSize();
            EXPECT_EQ(size, c.sizes[b]);
            // The scaled radius plus half a pixel, so at sub-pixel position 0 the disc's left and
            // top edges lie at 0.5. Width 2.5 at scale 1.25 gives 1.5625 + 0.5 = 2.0625.
            const double offset = widths[b] * c.scale / 2 + 0.5;
            EXPECT_DOUBLE_EQ(brush.centreOffset(), offset);
            ASSERT_TRUE(brush.isResident());
            ASSERT_TRUE(r.holds(brush.masks(), brush.maskBytes()));
            // Four sub-pixel bits give 16 positions on each axis and so 16 × 16 = 256 masks, each
            // with one byte per pixel. An edge of 5 makes 6400 bytes.
            ASSERT_EQ(brush.maskBytes(), 256 * size * size);
            // The largest error over all positions is kept and checked once, so a wrong brush
            // gives one failure and not thousands.
            double worst = 0.0;
            for (uint32_t py = 0; py < 16; ++py)
                for (uint32_t px = 0; px < 16; ++px) {
                    // The mask for a centre moved px sixteenths of a pixel right and py sixteenths
                    // down, stored row by row.
                    const uint8_t* mask = brush.mask(px, py);
                    for (uint32_t y = 0; y < size; ++y)
                        for (uint32_t x = 0; x < size; ++x) {
                            const double expected = numericDiscCoverage(offset + px / 16.0, offset + py / 16.0,
                                                                        widths[b] * c.scale / 2, int(x), int(y));
                            // A mask byte of 255 stands for a fully covered pixel, so dividing by
                            // 255 puts it on the same 0 to 1 scale as the computed area.
                            worst = std::max(worst, std::fabs(mask[y * size + x] / 255.0 - expected));
                            if (widths[b] == 0.0) {
                                // For the brush of no width the tolerance below would let a stray
                                // 1 through, so each byte must be exactly 0.
                                ASSERT_EQ(mask[y * size + x], 0);
                            }
                        }
                }
            // One grey level leaves room for the rounding to a byte and for the error of the
            // numerical sum.
            EXPECT_LE(worst, 1.0 / 255.0);
        }
    }
    // The 1.0 offsets as plain numbers.
    ScopedUiScale ui(1.0);
    CBrushSet set;
    readResident(set, "../../../Gfx/Brushes/brushes.bs");
    // Written out as literals, so they do not depend on the formula used above: 1.48 / 2 + 0.5 =
    // 1.24 and 4.5 / 2 + 0.5 = 2.75.
    const double offsets[4] = {0.5, 1.24, 1.75, 2.75};
    for (int b = 0; b < 4; ++b)
        EXPECT_NEAR(set.brush(b)->centreOffset(), offsets[b], 1e-12);
}

// The arguments are the disc's centre and radius, then the rectangle's left, top, right and
// bottom. The expected values are closed formulas, so the tolerance can be far tighter than with
// the numerical sum: the tangent strip, for example, is 0.4330 + 0.5236 = 0.9566.
TEST_F(GeneratedGraphicsTest, ExactDiscAreaAgainstWholeAndHalfDiscs) {
    using gfxbuild::discRectArea;
    const double pi = std::acos(-1.0);
    EXPECT_NEAR(discRectArea(0, 0, 1.5, -2, -2, 2, 2), pi * 2.25, 1e-12);    // whole disc
    EXPECT_NEAR(discRectArea(0, 0, 1.5, 0, -2, 2, 2), pi * 2.25 / 2, 1e-12); // half
    EXPECT_NEAR(discRectArea(0, 0, 1.5, 0, 0, 2, 2), pi * 2.25 / 4, 1e-12);  // quarter
    // The corners lie about 0.71 from the centre, well within the radius of 2, so the result is
    // the area of the square itself.
    EXPECT_NEAR(discRectArea(0, 0, 2.0, -0.5, -0.5, 0.5, 0.5), 1.0, 1e-12);  // square inside
    // The disc reaches x = 1 in a single point, which has no area. This case and the next must
    // give exactly 0, with no rounding residue.
    EXPECT_EQ(discRectArea(0, 0, 1.0, 1.0, 0, 2, 1), 0.0);                   // touching outside
    EXPECT_EQ(discRectArea(0, 0, 0.0, -1, -1, 1, 1), 0.0);                   // no disc
    // A bound tangent to the circle (y = r): the strip |x| < 0.5 of the upper
    // half disc.
    EXPECT_NEAR(discRectArea(0, 0, 1.0, -0.5, 0, 0.5, 1), 0.5 * std::sqrt(0.75) + std::asin(0.5), 1e-12);
    // A cap: the segment of a unit disc above y = 0.5.
    EXPECT_NEAR(discRectArea(0, 0, 1.0, -2, 0.5, 2, 2), std::acos(0.5) - 0.5 * std::sqrt(0.75), 1e-12);
}

// --- Fonts ------------------------------------------------------------------------

struct FontCase {
    // The file name without its extension. Bold fonts end in "_b", and the determinism test relies
    // on that suffix to find the generator's entry.
    const char* name;
    bool bold;
    // The size at UI scale 1.0; checkGlyphs multiplies it by the scale under test.
    double pixelSize;
    // Expected metrics. They are compared unchanged at 0.8, 1.0 and 1.25 for the base font, so the
    // values read back must not follow the UI scale.
    int32_t ascent, descent, inset;
};
const FontCase kFontCases[] = {
    {"base", false, 12, 14, 3, 3},   {"base_b", true, 12, 14, 3, 3},  {"micro", false, 9, 10, 3, 2},
    {"micro_b", true, 9, 10, 3, 2},  {"micro-sm", false, 8, 9, 2, 2}, {"micro-sm_b", true, 8, 9, 2, 2},
    {"small", false, 10, 12, 3, 3},  {"small_b", true, 10, 12, 3, 3}, {"title", false, 15, 16, 5, 4},
    {"title_b", true, 15, 16, 5, 4},
};

// Holds a FreeType library and one face for as long as a font is being checked. Construction does
// not report errors; a face that is still null is the sign of failure, and the test asserts on it.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeFace(const char* path) {
        // The face can only be opened with a working library, so a failed initialisation leaves
        // both pointers null and the destructor then does nothing.
        if (FT_Init_FreeType(&library) == 0)
            FT_New_Face(library, path, 0, &face);
    }
    // The face goes first, because closing the library also destroys the faces that belong to it.
    ~FreeTypeFace() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// Every glyph of one font at one scale against FreeType's grey rendering of
// the face at that size, through the encoder's coverage thresholds.
void checkGlyphs(const CFont& font, FT_Face face, double pixelSize, double scale) {
    // FreeType takes sizes in 1/64 of a point, and at 72 dpi a point is a pixel. 12 at scale 0.8
    // gives 614.4, rounded to 614. A width of 0 means the same as the height.
    ASSERT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixelSize * scale * 64)), 72, 72), 0);
    int32_t present = 0;
    // Slots are indexed by character code, with gaps where the font holds no glyph.
    for (int32_t code = 0; code < font.slotCount(); ++code) {
        const CImage* glyph = font.glyph(uint32_t(code));
        if (!glyph)
            continue;
        ++present;
        SCOPED_TRACE(code);
        ASSERT_EQ(glyph->layerCount(), 1);
        const CImageLayer& layer = *glyph->layer(0);
        EXPECT_EQ(layer.colorSlot(), 0u);
        ASSERT_EQ(layer.bytesPerPixel(), 1u);
        // Renders the character into the face's single glyph slot as 8-bit grey. The next load
        // overwrites the slot, so everything read from it must be used within this pass.
        ASSERT_EQ(FT_Load_Char(face, FT_ULong(code), FT_LOAD_DEFAULT | FT_LOAD_RENDER), 0);
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // FreeType gives the advance in 1/64 of a pixel, while the font stores whole pixels.
        EXPECT_EQ(layer.advance(), std::round(slot->advance.x / 64.0));
        // A space has an advance but no pixels. Its layer must then have a 0 by 0 box, and there
        // is nothing to decode.
        const bool empty = bitmap.width == 0 || bitmap.rows == 0;
        ASSERT_EQ(layer.boxWidth(), empty ? 0u : bitmap.width);
        ASSERT_EQ(layer.boxHeight(), empty ? 0u : bitmap.rows);
        if (empty)
            continue;
        EXPECT_EQ(layer.left(), slot->bitmap_left);
        // FreeType measures bitmap_top upwards from the baseline, whereas the layer's top counts
        // downwards, hence the sign.
        EXPECT_EQ(layer.top(), -slot->bitmap_top);
        std::vector<brm::test::RefPixel> decoded;
        ASSERT_TRUE(
            brm::test::referenceDecode(std::vector<uint8_t>(layer.pixels(), layer.pixels() + layer.pixelBytes()), 1,
                                       bitmap.width, bitmap.rows, decoded));
        for (unsigned y = 0; y < bitmap.rows; ++y)
            for (unsigned x = 0; x < bitmap.width; ++x) {
                // The grey value goes into the fourth channel and the colour channels stay 0. Rows
                // are stepped by pitch, not by width, since FreeType may pad them.
                const uint8_t source[4] = {0, 0, 0, bitmap.buffer[y * bitmap.pitch + x]};
                ASSERT_EQ(decoded[y * bitmap.width + x], brm::test::expectedPixel(source, 32, 1))
                    << "pixel " << x << ", " << y;
            }
    }
    // Missing glyphs are skipped in the loop, so only this count notices one that was lost or
    // added.
    EXPECT_EQ(present, 189);
}

TEST_F(GeneratedGraphicsTest, FontsHoldTheirGlyphsAsFreeTypeRendersThem) {
    for (const FontCase& c : kFontCases) {
        SCOPED_TRACE(c.name);
        // Opened once per font and used for all its scales; checkGlyphs sets the size anew each
        // time.
        FreeTypeFace ft(c.bold ? BRM_DEJAVU_SANS_BOLD : BRM_DEJAVU_SANS);
        ASSERT_NE(ft.face, nullptr);
        // Every scale for the base font, the nominal one for the others.
        const bool all = std::string(c.name) == "base";
        for (double scale : {0.8, 1.0, 1.25}) {
            if (!all && scale != 1.0)
                continue;
            SCOPED_TRACE(scale);
            ScopedUiScale ui(scale);
            CFont font;
            readResident(font, std::string("../../../Gfx/Fonts/") + c.name + ".fnt");
            EXPECT_EQ(font.ascent(), c.ascent);
            EXPECT_EQ(font.descent(), c.descent);
            EXPECT_EQ(font.ascentInset(), c.inset);
            EXPECT_EQ(font.ranges().count(), 0);
            // 32 and 8710 are the first and last codes held, and 31 and 8711 are their neighbours
            // just outside. Slots start at code 0, so the slot count is 8710 + 1 = 8711.
            EXPECT_NE(font.glyph(32), nullptr);
            EXPECT_NE(font.glyph(8710), nullptr);
            EXPECT_EQ(font.glyph(31), nullptr);
            EXPECT_EQ(font.glyph(8711), nullptr);
            EXPECT_EQ(font.slotCount(), 8711);
            for (uint32_t code = 32; code < 127; ++code)
                EXPECT_NE(font.glyph(code), nullptr) << code;
            checkGlyphs(font, ft.face, c.pixelSize, scale);
        }
    }
}

// --- Palettes ---------------------------------------------------------------------

const char* const kPalettes[] = {"Blue", "Default", "Green", "Military", "Red"};

// Collects the colour names into an ordered set, so palettes compare equal whatever order their
// maps run in. Each character is narrowed to char, which suits plain ASCII names.
std::set<std::string> namesOf(const CPalette& palette) {
    std::set<std::string> names;
    for (auto it = palette.colors().begin(); !it.atEnd(); it.next()) {
        std::string s;
        for (int32_t i = 0; i < it->key.length(); ++i)
            s += char(it->key.at(i));
        names.insert(s);
    }
    return names;
}

TEST_F(GeneratedGraphicsTest, PalettesShareTheirNamesAndWriteTheirOwnBytes) {
    std::set<std::string> first;
    // These point at colours inside the palettes, which are declared outside the loop so that they
    // are still alive for the comparison after it.
    const CColor* action[5] = {};
    CPalette palettes[5];
    for (int p = 0; p < 5; ++p) {
        const std::string name = std::string("../../../Gfx/Palettes/") + kPalettes[p] + ".pal";
        SCOPED_TRACE(name);
        CPalette& palette = palettes[p];
        readResident(palette, name);
        const std::set<std::string> names = namesOf(palette);
        // The first palette sets the names that the other four must match.
        if (p == 0)
            first = names;
        EXPECT_EQ(names, first) << "every palette holds the same names";
        EXPECT_EQ(names.count("Default"), 0u);
        EXPECT_GT(names.size(), 40u);

        const Resource r = resource(name);
        // Each colour must use the ramps inside the resource and have allocated none of its own.
        for (auto it = palette.colors().begin(); !it.atEnd(); it.next()) {
            const CColor& color = *it->value;
            EXPECT_EQ(color.ownedRamps(), nullptr);
            EXPECT_TRUE(r.holds(color.residentRamps(), CColor::kRampBytes));
        }
        ASSERT_NE(palette.gradients().find(CString("LevelMeter")), nullptr);
        // A gradient's entry holds its number of steps. The steps themselves are colours named
        // with '|' and an index from 0, so the last of 32 is "LevelMeter|31".
        EXPECT_EQ(palette.gradients().find(CString("LevelMeter"))->value, 32u);
        EXPECT_NE(palette.colors().find(CString("LevelMeter|31")), nullptr);
        ASSERT_NE(palette.gradients().find(CString("LevelMeterZoneGradient")), nullptr);
        EXPECT_EQ(palette.gradients().find(CString("LevelMeterZoneGradient"))->value, 64u);
        for (const char* meterColour : {"LevelMeterPeak", "LevelMeterPeakRed", "LevelMeterThreshold"})
            EXPECT_NE(palette.colors().find(CString(meterColour)), nullptr) << meterColour;
        action[p] = palette.findColor(CString("Action"));

        // Writing the palette must give back its resource exactly, so the order and layout of the
        // entries have to survive a read.
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(palette.write(buffer), nullptr);
        EXPECT_EQ(brm::test::bytesOf(buffer), r.bytes()) << "written again byte for byte";
    }
    // 768 bytes are the red, green and blue ramps of 256 shades each. Indexes 1 and 4 are Default
    // and Red in kPalettes.
    EXPECT_NE(std::vector<uint8_t>(action[1]->ramps(), action[1]->ramps() + 768),
              std::vector<uint8_t>(action[4]->ramps(), action[4]->ramps() + 768))
        << "Default and Red differ in their accent";
}

TEST_F(GeneratedGraphicsTest, PaletteTextFaultsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"color A 1.0 #000000\n", "line 1: \"palettes\" must come first"},
        {"palettes P Q\ncolor A 1.0 #000000\n", "line 2: expected 2 cells"},
        {"palettes P\n# note\ncolor A 1.0 #00000\n", "line 3: bad colour cell \"#00000\""},
        {"palettes P\ncolor A 1.0 #000000-#zz0000\n", "line 2: bad colour cell \"#000000-#zz0000\""},
        {"palettes P\ncolor A 1.5 #000000\n", "line 2: opacity must lie between 0 and 1"},
        {"palettes P\ncolor A 1 #000000\ngradient A 4 1 #000000-#ffffff\n", "line 3: \"A\" is named twice"},
        {"palettes P\ngradient G 0 1 #000000-#ffffff\n", "line 2: a gradient has 1 to 256 steps"},
        {"palettes P\ncolor A|1 1 #000000\n", "line 2: '|' is reserved for gradient steps"},
        {"palettes P\ngradient G 4 1 #000000-#ffffff+#ff0000\n", "line 2: bad gradient run \"#ff0000\""},
        {"palettes P\ngradient G 1 1 #000000-#ffffff+#ff0000-#ff0000\n", "line 2: more gradient runs than steps"},
        {"palettes P\nshade A 1 #000000\n", "line 2: unknown statement \"shade\""},
        {"# nothing\n", "palette text names no palette"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that a message left from an earlier one cannot satisfy the
        // search.
        std::vector<gfxbuild::NamedBytes> out;
        std::string error;
        EXPECT_FALSE(gfxbuild::buildPalettes(c.text, out, error)) << c.text;
        // The expected text may stand anywhere in the message.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(GeneratedGraphicsTest, PaletteCellsMakeTheirRamps) {
    std::vector<gfxbuild::NamedBytes> out;
    std::string error;
    // "=" repeats the cell to its left. The checks below read Q, the second palette, so the values
    // of Plain and G also show that Q took them over from P.
    ASSERT_TRUE(gfxbuild::buildPalettes("palettes P Q\n"
                                        "color Plain 0.5 #ff8000 =\n"
                                        "color Span 1 #000000-#ffffff #102030-#102030\n"
                                        "gradient G 3 1 #000000-#ff0000 =\n",
                                        out, error))
        << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].name, "Q");
    CPalette p;
    // The palette keeps pointers into the bytes it reads from memory. The vector out is declared
    // before p and so outlives it.
    CMemoryReader reader(out[1].bytes.data(), int32_t(out[1].bytes.size()));
    ASSERT_EQ(p.read(reader), nullptr);
    const CColor* plain = p.findColor(CString("Plain"));
    EXPECT_EQ(plain->opacity(), 0.5);
    // From black to the colour: shade s is colour × s / 255, rounded.
    EXPECT_EQ(plain->red()[0], 0);
    EXPECT_EQ(plain->red()[255], 255);
    EXPECT_EQ(plain->green()[255], 128);
    EXPECT_EQ(plain->green()[128], 64); // 128 × 128 / 255 = 64.25
    EXPECT_EQ(plain->blue()[255], 0);
    const CColor* span = p.findColor(CString("Span"));
    // Q's cell runs from #102030 to itself, so each shade has the same colour. P's cell would give
    // red 0 here and blue 200 in the next check.
    EXPECT_EQ(span->red()[0], 0x10);
    EXPECT_EQ(span->blue()[200], 0x30);
    // Gradient steps 0, 1, 2 run from black to red at full shade.
    EXPECT_EQ(p.findColor(CString("G"), 0.0)->red()[255], 0);
    // Position 0.5 falls on step 1 of 0 to 2, halfway from black to red: 255 / 2 = 127.5, rounded
    // to 128.
    EXPECT_EQ(p.findColor(CString("G"), 0.5)->red()[255], 128);
    EXPECT_EQ(p.findColor(CString("G"), 1.0)->red()[255], 255);
}

TEST_F(GeneratedGraphicsTest, GradientRunsShareTheSteps) {
    // Six steps in two runs: steps 0 to 2 run black to blue (0, 128, 255),
    // steps 3 to 5 run yellow to red (green 255, 128, 0).
    std::vector<gfxbuild::NamedBytes> out;
    std::string error;
    ASSERT_TRUE(gfxbuild::buildPalettes("palettes P\ngradient G 6 1 #000000-#0000ff+#ffff00-#ff0000\n", out, error))
        << error;
    CPalette p;
    CMemoryReader reader(out[0].bytes.data(), int32_t(out[0].bytes.size()));
    ASSERT_EQ(p.read(reader), nullptr);
    // Expected values at full shade, step by step. Each run spans its own three steps from end to
    // end, so step 3 is pure yellow and not a blend with the blue of step 2.
    const int blue[6] = {0, 128, 255, 0, 0, 0};
    const int green[6] = {0, 0, 0, 255, 128, 0};
    for (int k = 0; k < 6; ++k) {
        // A single step can be looked up as a colour of its own by its full name.
        const CColor* c = p.findColor(CString(("G|" + std::to_string(k)).c_str()));
        ASSERT_NE(c, nullptr) << k;
        EXPECT_EQ(c->blue()[255], blue[k]) << k;
        EXPECT_EQ(c->green()[255], green[k]) << k;
        EXPECT_EQ(c->red()[255], k < 3 ? 0 : 255) << k;
    }
}

// --- Image sets -------------------------------------------------------------------

TEST_F(GeneratedGraphicsTest, ImageSetsReadInPlaceAndCopiedAlike) {
    ScopedUiScale ui(1.0);
    ASSERT_EQ(gfxbuild::imageSetNames().size(), 30u);
    for (const std::string& name : gfxbuild::imageSetNames()) {
        const std::string file = "../../../Gfx/Imagesets/" + name + ".is";
        SCOPED_TRACE(file);
        const Resource r = resource(file);
        // The same bytes are read twice, once in place and once through a reader that copies, and
        // both sets must agree image by image.
        CImageSet resident, copied;
        readResident(resident, file);
        CopyingReader reader(r.bytes());
        ASSERT_TRUE(takeLines(copied.read(reader)).empty());
        ASSERT_EQ(resident.slotCount(), copied.slotCount());
        int32_t layers = 0;
        for (int32_t n = 0; n < resident.slotCount(); ++n) {
            const CImage* a = resident.image(uint32_t(n));
            const CImage* b = copied.image(uint32_t(n));
            // Gaps in the numbering must fall at the same places in both sets.
            ASSERT_EQ(a == nullptr, b == nullptr) << n;
            if (!a)
                continue;
            ASSERT_EQ(a->layerCount(), b->layerCount());
            for (int32_t i = 0; i < a->layerCount(); ++i, ++layers) {
                const CImageLayer& la = *a->layer(i);
                const CImageLayer& lb = *b->layer(i);
                // Only the set read in place must point into the resource; the other one is
                // compared by content.
                ASSERT_TRUE(la.isResident());
                ASSERT_TRUE(r.holds(la.pixels(), la.pixelBytes()));
                const std::vector<uint8_t> pa(la.pixels(), la.pixels() + la.pixelBytes());
                EXPECT_EQ(pa, std::vector<uint8_t>(lb.pixels(), lb.pixels() + lb.pixelBytes()));
                std::vector<brm::test::RefPixel> decoded;
                // The encoded pixels must decode for the box the layer states, which ties the data
                // to its width and height.
                EXPECT_TRUE(brm::test::referenceDecode(pa, la.bytesPerPixel(), la.boxWidth(), la.boxHeight(), decoded));
                EXPECT_GT(la.boxWidth() * la.boxHeight(), 0u) << "image " << n << " layer " << i;
            }
        }
        // A set without any layers would pass the loop untested, so at least one is required.
        EXPECT_GT(layers, 0);
    }
}

TEST_F(GeneratedGraphicsTest, ImageSetsHoldTheImagesAndRangesTheViewsRead) {
    // Checks a named range with both ends included, and that each number in it has an image. A
    // failed ASSERT leaves the lambda only, not the test.
    auto rangeOf = [](const CImageSet& set, const char* name, uint32_t first, uint32_t last) {
        const auto* node = set.ranges().find(CString(name));
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->value.first, first) << name;
        EXPECT_EQ(node->value.last, last) << name;
        for (uint32_t n = first; n <= last; ++n)
            EXPECT_NE(set.image(n), nullptr) << name << " " << n;
    };
    CImageSet knob;
    readResident(knob, "../../../Gfx/Imagesets/knob.is");
    rangeOf(knob, "", 0, 84);
    rangeOf(knob, "LabelBG", 100, 100);
    for (uint32_t n = 0; n <= 84; ++n) {
        // Body, indicator and value arc in the knob's colour names 0, 1, 2.
        ASSERT_EQ(knob.image(n)->layerCount(), 3);
        EXPECT_EQ(knob.image(n)->layer(0)->colorSlot(), 0u);
        EXPECT_EQ(knob.image(n)->layer(1)->colorSlot(), 1u);
        EXPECT_EQ(knob.image(n)->layer(2)->colorSlot(), 2u);
    }
    // Both sets share one numbering: the first four ranges are blocks of eight images, and the
    // single images start at 40.
    for (const char* name : {"button", "buttonreal"}) {
        CImageSet set;
        readResident(set, std::string("../../../Gfx/Imagesets/") + name + ".is");
        rangeOf(set, "", 0, 7);
        rangeOf(set, "Hover", 8, 15);
        rangeOf(set, "Active", 16, 23);
        rangeOf(set, "Pushed", 24, 31);
        rangeOf(set, "DynListArrow", 40, 40);
        rangeOf(set, "IconRMB", 41, 41);
        rangeOf(set, "HR", 42, 42);
        rangeOf(set, "DynListCircle", 43, 43);
    }
    CImageSet scroller;
    readResident(scroller, "../../../Gfx/Imagesets/scroller.is");
    rangeOf(scroller, "HBar", 10, 14);
    rangeOf(scroller, "VBar", 20, 24);
    // A nine-piece frame: corners of the border size, edges one pixel long.
    CImageSet frame;
    readResident(frame, "../../../Gfx/Imagesets/frame.is");
    // The border size is taken from one corner, image 6, so the table checks the pieces against
    // each other and not against a fixed number.
    const uint32_t b = frame.image(6)->layer(0)->boxWidth();
    // Width and height per image: 0 to 3 are the edges, 4 to 7 the corners.
    const uint32_t sizes[8][2] = {{1, b}, {b, 1}, {b, 1}, {1, b}, {b, b}, {b, b}, {b, b}, {b, b}};
    for (uint32_t n = 0; n < 8; ++n) {
        EXPECT_EQ(frame.image(n)->layer(0)->boxWidth(), sizes[n][0]) << n;
        EXPECT_EQ(frame.image(n)->layer(0)->boxHeight(), sizes[n][1]) << n;
    }
    EXPECT_EQ(frame.image(5)->layer(0)->fillShade(), 255) << "the centre fill takes the inside shade";
    // Ruler hairlines: image class × 8 + side × 2 + outward, grey lines one
    // pixel thick across the ruler's axis, 3, 5 and 7 pixels long by class.
    CImageSet ruler;
    readResident(ruler, "../../../Gfx/Imagesets/ruler.is");
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t side = 0; side < 4; ++side)
            for (uint32_t outward = 0; outward < 2; ++outward) {
                // Class 2, side 1, outward 1 gives 16 + 2 + 1 = 19, a line one pixel wide and 7
                // high.
                const uint32_t n = k * 8 + side * 2 + outward;
                ASSERT_NE(ruler.image(n), nullptr) << n;
                const CImageLayer& l = *ruler.image(n)->layer(0);
                const uint32_t length = 3 + 2 * k;
                // Sides 0 and 1 have upright lines, sides 2 and 3 have level ones.
                EXPECT_EQ(l.boxWidth(), side < 2 ? 1u : length) << n;
                EXPECT_EQ(l.boxHeight(), side < 2 ? length : 1u) << n;
                EXPECT_EQ(l.bytesPerPixel(), 2u) << n;
            }
    // The palette icon paints one layer in each of the four colour slots a
    // palette button names (".", "Outer", "Inner", "Text").
    CImageSet palicon;
    readResident(palicon, "../../../Gfx/Imagesets/palicon.is");
    ASSERT_NE(palicon.image(0), nullptr);
    ASSERT_EQ(palicon.image(0)->layerCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(palicon.image(0)->layer(i)->colorSlot(), uint32_t(i)) << i;
        EXPECT_GT(palicon.image(0)->layer(i)->boxWidth(), 0u) << i;
    }
}

// --- Determinism ------------------------------------------------------------------

// The build ran the generator in a process of its own; running it again here
// must give the same bytes.
TEST_F(GeneratedGraphicsTest, TheGeneratorGivesTheEmbeddedBytesAgain) {
    EXPECT_EQ(gfxbuild::buildBrushSet(), resource("../../../Gfx/Brushes/brushes.bs").bytes());
    for (const FontCase& c : kFontCases) {
        const gfxbuild::BakedFont* baked = nullptr;
        // Regular and bold share one generator entry, and only the face file differs. "micro_b"
        // matches the entry "micro" with the suffix added.
        for (const gfxbuild::BakedFont& s : gfxbuild::kFonts)
            if (std::string(c.name) == std::string(s.name) + (c.bold ? "_b" : ""))
                baked = &s;
        // Stops before the null pointer is used when a font in the table has no generator entry.
        ASSERT_NE(baked, nullptr) << c.name;
        gfxbuild::Bytes bytes;
        std::string error;
        ASSERT_TRUE(gfxbuild::buildFont(c.bold ? BRM_DEJAVU_SANS_BOLD : BRM_DEJAVU_SANS, *baked, bytes, error))
            << error;
        EXPECT_EQ(bytes, resource(std::string("../../../Gfx/Fonts/") + c.name + ".fnt").bytes()) << c.name;
    }
    // Binary mode hands the text to the generator without any newline translation.
    std::ifstream in(BRM_PALETTES_TEXT, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<gfxbuild::NamedBytes> palettes;
    std::string error;
    ASSERT_TRUE(gfxbuild::buildPalettes(text.str(), palettes, error)) << error;
    // Comes before the loop, which would pass without checking anything if no palettes came out.
    ASSERT_EQ(palettes.size(), 5u);
    for (const gfxbuild::NamedBytes& p : palettes)
        EXPECT_EQ(p.bytes, resource("../../../Gfx/Palettes/" + p.name + ".pal").bytes()) << p.name;
    for (const std::string& name : gfxbuild::imageSetNames()) {
        gfxbuild::Bytes bytes;
        ASSERT_TRUE(gfxbuild::buildImageSet(name, bytes));
        EXPECT_EQ(bytes, resource("../../../Gfx/Imagesets/" + name + ".is").bytes()) << name;
    }
}

} // namespace
} // namespace generated_graphics_test
