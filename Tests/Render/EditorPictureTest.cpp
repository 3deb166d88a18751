// morvelance-render --editor-png on the shipped editor: the PNG it writes
// is the editor's size at the user-interface scale 1 (770 × 690), the label
// of a knob (its rectangle from the document's layout) is drawn over the
// panel, whose colour is read from the default palette's source ("Military"
// in Gfx/Palettes/Palettes.txt), and the top-left corner is that panel
// colour with the default look's overlays blended over it, computed here.
#include "EditorPictureFixture.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace brm::vsthost {
namespace editor_picture_test {
namespace {

namespace fs = std::filesystem;

/// A PNG read back as 0xRRGGBB pixels.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

bool readPng(const fs::path& path, Picture& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_expand(png);
    png_read_update_info(png, info);
    out.width = int32_t(png_get_image_width(png, info));
    out.height = int32_t(png_get_image_height(png, info));
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> row(rowBytes);
    out.pixels.clear();
    for (int32_t y = 0; y < out.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int32_t x = 0; x < out.width; ++x)
            out.pixels.push_back(uint32_t(row[size_t(x) * 3]) << 16 | uint32_t(row[size_t(x) * 3 + 1]) << 8 |
                                 uint32_t(row[size_t(x) * 3 + 2]));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

/// The colour `name` of the palette `palette` in the palette source: the
/// cell "#rrggbb" (a ramp from black whose full shade is that colour) or the
/// end of "#rrggbb-#rrggbb"; "=" repeats the first palette's cell.
bool paletteColour(const std::string& palette, const std::string& name, uint32_t& rgb) {
    std::ifstream in(std::string(BRM_SOURCE_DIR) + "/Gfx/Palettes/Palettes.txt");
    std::vector<std::string> palettes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "palettes") {
            std::string p;
            while (words >> p)
                palettes.push_back(p);
        } else if (first == "color") {
            std::string colour, opacity;
            words >> colour >> opacity;
            if (colour != name)
                continue;
            std::vector<std::string> cells;
            std::string c;
            while (words >> c)
                cells.push_back(c);
            for (size_t i = 0; i < palettes.size() && i < cells.size(); ++i) {
                if (palettes[i] != palette)
                    continue;
                std::string cell = cells[i] == "=" ? cells[0] : cells[i];
                const size_t dash = cell.find('-');
                if (dash != std::string::npos)
                    cell = cell.substr(dash + 1);
                if (cell.size() != 7 || cell[0] != '#')
                    return false;
                rgb = uint32_t(std::stoul(cell.substr(1), nullptr, 16));
                return true;
            }
        }
    }
    return false;
}

/// The opacity and the first step's colour of the gradient `name` of the
/// palette `palette` ("gradient <name> <steps> <opacity> <cell> ...", a cell
/// "#rrggbb-#rrggbb" running from its first colour to its second). A view
/// coloured by a gradient's name draws in the step of its gradient phase,
/// the first step while the gradient is not animated.
bool paletteGradient(const std::string& palette, const std::string& name, double& opacity, uint32_t& firstStep) {
    std::ifstream in(std::string(BRM_SOURCE_DIR) + "/Gfx/Palettes/Palettes.txt");
    std::vector<std::string> palettes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "palettes") {
            std::string p;
            while (words >> p)
                palettes.push_back(p);
        } else if (first == "gradient") {
            std::string gradient, steps;
            words >> gradient >> steps >> opacity;
            if (gradient != name)
                continue;
            std::vector<std::string> cells;
            std::string c;
            while (words >> c)
                cells.push_back(c);
            for (size_t i = 0; i < palettes.size() && i < cells.size(); ++i) {
                if (palettes[i] != palette)
                    continue;
                std::string cell = cells[i] == "=" ? cells[0] : cells[i];
                if (cell.size() < 7 || cell[0] != '#')
                    return false;
                firstStep = uint32_t(std::stoul(cell.substr(1, 6), nullptr, 16));
                return true;
            }
        }
    }
    return false;
}

/// The alpha of row `row` of the panel gradient's strip of `rows` rows: an
/// unsigned 32-bit accumulator that grows by (2^32 - 1) / ceil(rows / 2)
/// after each of the first half rows and shrinks by it after the others; a
/// row's alpha is its top 8 bits.
uint32_t gradientAlpha(uint32_t rows, uint32_t row) {
    const uint32_t half = (rows + 1) / 2;
    const uint32_t step = 0xFFFFFFFFu / half;
    uint32_t accumulator = 0;
    for (uint32_t r = 0; r < row; ++r)
        accumulator = r < half ? accumulator + step : accumulator - step;
    return accumulator >> 24;
}

/// A colour under a translucent image pixel of alpha `a` in colour `c`,
/// drawn at partial weight op (of 32768): per channel
/// floor((d * 2^23 + (c - d) * a * op) / 2^23).
uint32_t blendTranslucent(uint32_t under, uint32_t colour, uint32_t a, uint32_t op) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int64_t d = (under >> shift) & 0xff;
        const int64_t c = (colour >> shift) & 0xff;
        const int64_t v = (d * (int64_t(1) << 23) + (c - d) * int64_t(a) * int64_t(op)) >> 23;
        out |= uint32_t(v) << shift;
    }
    return out;
}

using EditorPictureTest = EditorPictureFixture;

TEST_F(EditorPictureTest, ThePngIsTheEditorsPictureAtItsSize) {
    const fs::path png = root / "editor.png";
    const std::string command = std::string(BRM_RENDER_TOOL) + " --editor-png " + png.string() + " --plugin " +
                                BRM_PLUGIN_PATH + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    Picture written;
    ASSERT_TRUE(readPng(png, written));
    EXPECT_EQ(written.width, 770);
    EXPECT_EQ(written.height, 690);

    // The label's rectangle from the document's layout, through the dlopen
    // host (the editor's private view request).
    VstLibrary library;
    ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
    auto instance = VstInstance::create(library);
    ASSERT_NE(instance, nullptr);
    instance->dispatch(vst::effOpen);
    EditorDriver editor(*instance);
    ASSERT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, nullptr), 1);
    editor.idle();
    const EditorDriver::Box label = editor.view("graph-area.knob-panel.outgain.label");
    instance->dispatch(vst::effEditClose);
    instance->close();
    const int32_t width = written.width, height = written.height;

    // The knob's label is drawn: its rectangle holds pixels other than the
    // panel's colour.
    uint32_t panel = 0;
    ASSERT_TRUE(paletteColour("Military", "Panel", panel));
    EXPECT_EQ(panel, 0x464a3au) << "the palette source as read";
    ASSERT_GT(label.width, 0) << "the output gain knob's label is laid out";
    ASSERT_LE(label.x + label.width, width);
    ASSERT_LE(label.y + label.height, height);
    int32_t drawn = 0;
    for (int32_t y = label.y; y < label.y + label.height; ++y)
        for (int32_t x = label.x; x < label.x + label.width; ++x)
            drawn += written.at(x, y) != panel ? 1 : 0;
    EXPECT_GT(drawn, 0);

    // The top-left corner: the root view's panel fill, with the overlay that
    // covers it, the panel gradient (tiled over the window from its top, a
    // strip as high as the window up to 512 rows, drawn at the default
    // look's 0.66 in the look's "PanelGradient", white pixels in the ramp's
    // full shade), blended over it. The global light, a broad glow centred
    // at 30 % and 20 % of the window, reaches the corner too: it may only
    // lighten each colour byte, by at most 8 levels (what the readability
    // test allows it anywhere).
    double gradientOpacity = 0.0;
    uint32_t gradientColour = 0;
    ASSERT_TRUE(paletteGradient("Military", "PanelGradient", gradientOpacity, gradientColour));
    const uint32_t op = uint32_t(std::floor(32768.0 * gradientOpacity * 0.66));
    ASSERT_LT(op, 32640u) << "drawn at partial weight";
    const uint32_t stripRows = uint32_t(std::min(height, 512));
    const uint32_t corner = blendTranslucent(panel, gradientColour, gradientAlpha(stripRows, 0), op);
    // The light's addition to each colour byte of `drawn` over `base`; -1
    // where a byte is darker.
    auto lightOver = [](uint32_t drawn, uint32_t base) {
        std::vector<int> added;
        for (int shift : {0, 8, 16})
            added.push_back(int((drawn >> shift) & 0xff) - int((base >> shift) & 0xff));
        return added;
    };
    const std::vector<int> atCorner = lightOver(written.at(0, 0), corner);
    for (int added : atCorner) {
        EXPECT_GE(added, 0) << std::hex << "corner " << written.at(0, 0) << " over " << corner;
        EXPECT_LE(added, 8) << std::hex << "corner " << written.at(0, 0) << " over " << corner;
    }
    // Below a sector's top edge the panel continues: no band marks the 128
    // pixel grid (row 128 of the gradient strip at column 0).
    const uint32_t row128 = blendTranslucent(panel, gradientColour, gradientAlpha(stripRows, 128), op);
    const std::vector<int> atRow128 = lightOver(written.at(0, 128), row128);
    for (int added : atRow128) {
        EXPECT_GE(added, 0) << std::hex << written.at(0, 128) << " over " << row128;
        EXPECT_LE(added, 8) << std::hex << written.at(0, 128) << " over " << row128;
    }
}

// The editor opened, drawn and closed twice in one process gives the same
// picture: no sector shows memory left from the first window.
TEST_F(EditorPictureTest, TheSamePictureIsDrawnTwiceInOneRun) {
    VstLibrary library;
    ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
    auto instance = VstInstance::create(library);
    ASSERT_NE(instance, nullptr);
    instance->dispatch(vst::effOpen);
    EditorDriver editor(*instance);
    std::vector<uint8_t> pictures[2];
    int32_t width = 0, height = 0;
    for (auto& picture : pictures) {
        ASSERT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, nullptr), 1);
        ASSERT_TRUE(editor.idleUntilDrawn());
        picture = editor.picture(width, height);
        instance->dispatch(vst::effEditClose);
        ASSERT_EQ(width, 770);
        ASSERT_EQ(height, 690);
    }
    instance->close();
    size_t differing = 0;
    for (size_t i = 0; i + 3 < pictures[0].size(); i += 4)
        differing += std::memcmp(&pictures[0][i], &pictures[1][i], 3) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

} // namespace
} // namespace editor_picture_test
} // namespace brm::vsthost
