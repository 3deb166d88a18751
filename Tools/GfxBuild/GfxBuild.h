#pragma once
// The generator of the embedded graphics: the brush set, the fonts (baked
// from DejaVu Sans with FreeType), the palettes (from their authored text)
// and the image sets (drawn procedurally), each written in the data-set
// format the framework reads (Sources/Other), through the framework's own
// writers and run-coding encoder.
//
// Every function is deterministic: the same inputs give the same bytes, run
// after run. Each resolution is stored at the scales 0.8, 1.0 and 1.25.
#include <cstdint>
#include <string>
#include <vector>

namespace brm::gfxbuild {

using Bytes = std::vector<uint8_t>;

/// The user-interface scales every generated resolution is stored at.
inline constexpr double kScales[3] = {0.8, 1.0, 1.25};

// --- Brushes -----------------------------------------------------------------

/// Nominal widths of the brushes, in order.
inline constexpr double kBrushWidths[4] = {0.0, 1.48, 2.5, 4.5};
/// Sub-pixel bits of every brush (16 steps each way).
inline constexpr uint32_t kBrushSubPixelBits = 4;

/// The area of the disc of radius r centred at (cx, cy) that lies inside
/// the rectangle [x0, x1] × [y0, y1], computed exactly.
double discRectArea(double cx, double cy, double r, double x0, double y0, double x1, double y1);

/// The brush set "brushes.bs": one brush per nominal width; at each scale
/// the centre offset is width × scale / 2 + 0.5, the mask size the smallest
/// whole number not below twice the offset, plus 1, and the mask of
/// sub-pixel position (px, py) the coverage of the disc of diameter
/// width × scale centred at (offset + px / 16, offset + py / 16).
Bytes buildBrushSet();

// --- Fonts -------------------------------------------------------------------

/// One font face: its file stem ("base" gives base.fnt and base_b.fnt), its
/// pixel size at scale 1.0 and its line metrics at scale 1.0.
struct BakedFont {
    const char* name;
    double pixelSize;
    int32_t ascent;
    int32_t descent;
    int32_t ascentInset;
};
inline constexpr BakedFont kFonts[5] = {
    {"base", 12.0, 14, 3, 3},  {"micro", 9.0, 10, 3, 2},  {"micro-sm", 8.0, 9, 2, 2},
    {"small", 10.0, 12, 3, 3}, {"title", 15.0, 16, 5, 4},
};

/// The 189 character codes every font holds, ascending: printable ASCII,
/// the Latin-1 letters and signs the interface uses, and a few
/// punctuation, currency, arrow and mathematical signs up to U+2206.
const std::vector<uint32_t>& fontCharacters();

/// Bakes one font from a TrueType file: one glyph image per character, one
/// coverage layer (1 byte per pixel, colour slot 0) per glyph, the pixel box
/// placed relative to the pen on the baseline, the advance in whole
/// pixels. False with a message when FreeType fails or lacks a glyph.
bool buildFont(const std::string& ttfPath, const BakedFont& baked, Bytes& out, std::string& error);

// --- Palettes ----------------------------------------------------------------

struct NamedBytes {
    std::string name; ///< "Default", "Military" ...
    Bytes bytes;
};

/// Builds every palette of the authored text (format in Gfx/Palettes/
/// Palettes.txt). False with a message naming the line on a fault.
bool buildPalettes(const std::string& text, std::vector<NamedBytes>& out, std::string& error);

// --- Image sets --------------------------------------------------------------

/// The names of the 30 image sets ("autoscroll" ... "winresize").
const std::vector<std::string>& imageSetNames();

/// Draws the image set of that name; false for an unknown name.
bool buildImageSet(const std::string& name, Bytes& out);

} // namespace brm::gfxbuild
