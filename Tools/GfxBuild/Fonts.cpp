// The bitmap fonts, baked from a TrueType face with FreeType.
#include "DataSetBytes.h"
#include "GfxBuild.h"

#include "Other/CFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace brm::gfxbuild {

namespace {

// Latin-1 signs and letters the fonts leave out (rare or invisible ones).
constexpr uint32_t kLatin1Omitted[] = {164, 166, 168, 170, 172, 173, 175, 180, 184,
                                       185, 186, 188, 190, 208, 221, 222, 240, 254};
// Signs above Latin-1: dashes, quotes, bullet, ellipsis, per mille, euro,
// trade mark, arrows and the increment sign U+2206, the last code.
constexpr uint32_t kSymbols[] = {8211, 8212, 8216, 8217, 8220, 8221, 8226, 8230,
                                 8240, 8364, 8482, 8592, 8593, 8594, 8595, 8710};

// Releases FreeType on every return path of buildFont. The face goes first, because
// FT_Done_FreeType also destroys the faces of its library.
struct FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

} // namespace

// Built on the first call and shared afterwards. The three ranges are appended in ascending order:
// 95 ASCII codes, 96 - 18 = 78 from Latin-1 and 16 symbols make 189.
const std::vector<uint32_t>& fontCharacters() {
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> c;
        for (uint32_t code = 32; code < 127; ++code)
            c.push_back(code);
        for (uint32_t code = 160; code < 256; ++code)
            if (std::find(std::begin(kLatin1Omitted), std::end(kLatin1Omitted), code) == std::end(kLatin1Omitted))
                c.push_back(code);
        c.insert(c.end(), std::begin(kSymbols), std::end(kSymbols));
        return c;
    }();
    return codes;
}

bool buildFont(const std::string& ttfPath, const BakedFont& baked, Bytes& out, std::string& error) {
    FreeType ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        error = "FreeType cannot start";
        return false;
    }
    if (FT_New_Face(ft.library, ttfPath.c_str(), 0, &ft.face) != 0) {
        error = "cannot open font " + ttfPath;
        return false;
    }

    CFont font;
    font.setMetrics(baked.ascent, baked.descent, baked.ascentInset);
    const std::vector<uint32_t>& codes = fontCharacters();
    for (uint32_t code : codes) {
        // Every character gets its image and single layer before the scale loop, because each
        // scale adds its pixels to that same layer.
        auto* image = new CImage();
        image->addLayer(new CImageLayer());
        font.setImage(code, image);
    }

    std::vector<uint8_t> pixels;
    for (double scale : kScales) {
        // FreeType takes sizes in 1/64 point, and at 72 dpi a point is one pixel. A 12-pixel font
        // at scale 1.25 gives 960, which is 15 pixels.
        const FT_F26Dot6 size = FT_F26Dot6(std::lround(baked.pixelSize * scale * 64.0));
        if (FT_Set_Char_Size(ft.face, 0, size, 72, 72) != 0) {
            error = "cannot size font " + ttfPath;
            return false;
        }
        // Rounded once from the sum, not per metric: 14 + 3 at scale 1.25 is 21.25, so 21 rows.
        const int32_t lineHeight = int32_t(std::lround((baked.ascent + baked.descent) * scale));
        for (uint32_t code : codes) {
            const FT_UInt index = FT_Get_Char_Index(ft.face, code);
            // Index 0 is the face's "missing glyph" shape; accepting it would bake a placeholder
            // instead of reporting the character.
            if (index == 0 || FT_Load_Glyph(ft.face, index, FT_LOAD_DEFAULT) != 0 ||
                FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
                error = "no glyph for U+" + std::to_string(code) + " in " + ttfPath;
                return false;
            }
            // The slot belongs to the face and is overwritten by the next glyph loaded, so its
            // pixels and metrics are used within this pass.
            const FT_GlyphSlot slot = ft.face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            const int32_t width = int32_t(bitmap.width), rows = int32_t(bitmap.rows);
            // Coverage in the fourth byte of 32-bit pixels, as the encoder
            // takes it; the colour bytes stay 0 (coverage-only layer).
            pixels.assign(size_t(width) * rows * 4, 0);
            // Rows are stepped by pitch, since FreeType may pad them beyond the width.
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < width; ++x)
                    pixels[(size_t(y) * width + x) * 4 + 3] = bitmap.buffer[y * bitmap.pitch + x];
            const double advance = double(slot->advance.x) / 64.0;
            const int32_t fullWidth = int32_t(std::lround(advance));
            // FreeType measures bitmap_top upwards from the baseline, hence the minus sign for a
            // downward offset. The two differences are what the pixel box leaves of the advance
            // and the line height: a box 7 wide with an advance of 8 leaves 1, and a glyph wider
            // than its advance gives a negative value. A blank glyph such as the space has no
            // pixels and passes null.
            font.image(code)->layer(0)->encodePixels(scale, 0, pixels.empty() ? nullptr : pixels.data(), width, rows,
                                                     32, slot->bitmap_left, -slot->bitmap_top, fullWidth - width,
                                                     lineHeight - rows, advance, 1, true);
        }
    }
    out = dataSetBytes(font);
    // Empty bytes are how dataSetBytes reports a failed write.
    return !out.empty();
}

} // namespace brm::gfxbuild
