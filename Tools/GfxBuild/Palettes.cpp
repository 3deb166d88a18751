// The palettes, built from their authored text.
//
// Text format (one statement a line; a line whose first word starts with
// '#' is a comment):
//   palettes <name> <name> ...           the palettes, in column order; first
//   color <name> <opacity> <cell> ...    one colour ramp per palette
//   gradient <name> <steps> <opacity> <cell> ...
//                                        the colours "<name>|0" ...
//                                        "<name>|<steps−1>" and the gradient
// A colour cell is "#rrggbb" (a ramp from black at shade 0 to that colour at
// shade 255), "#rrggbb-#rrggbb" (a ramp from the first colour to the
// second) or "=" (the cell of the first palette). A gradient cell is
// "#rrggbb-#rrggbb": step k of N takes the colour k / (N − 1) of the way
// from the first to the second, as a ramp from black; "=" as above. Runs
// joined by '+' ("#rrggbb-#rrggbb+#rrggbb-#rrggbb") share the steps evenly
// in order, each run from its first colour to its second over its own steps.
#include "DataSetBytes.h"
#include "GfxBuild.h"

#include "Other/CPalette.h"

#include <charconv>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace brm::gfxbuild {

namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

bool parseRgb(const std::string& text, Rgb& out) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        const char* first = text.data() + 1 + 2 * i;
        auto [end, ec] = std::from_chars(first, first + 2, v[i], 16);
        if (ec != std::errc() || end != first + 2)
            return false;
    }
    out = {v[0], v[1], v[2]};
    return true;
}

// "#rrggbb" (from black) or "#rrggbb-#rrggbb".
bool parseCell(const std::string& text, Rgb& from, Rgb& to, bool& fromBlack) {
    if (text.size() == 7) {
        fromBlack = true;
        from = {};
        return parseRgb(text, to);
    }
    fromBlack = false;
    return text.size() == 15 && text[7] == '-' && parseRgb(text.substr(0, 7), from) && parseRgb(text.substr(8), to);
}

// a + (b − a) × k / n, rounded half up, in integers.
int mix(int a, int b, int k, int n) { return n == 0 ? a : (a * (n - k) + b * k + n / 2) / n; }

CColor makeRamp(double opacity, const Rgb& from, const Rgb& to) {
    CColor color;
    color.setOpacity(opacity);
    uint8_t* ramps = color.makeOwnedRamps();
    for (int s = 0; s < 256; ++s) {
        ramps[s] = uint8_t(mix(from.r, to.r, s, 255));
        ramps[256 + s] = uint8_t(mix(from.g, to.g, s, 255));
        ramps[512 + s] = uint8_t(mix(from.b, to.b, s, 255));
    }
    return color;
}

bool parseOpacity(const std::string& text, double& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 0.0 && out <= 1.0;
}

// Stores gradient `name` of `steps` colours in the palette from a cell of
// runs "from-to+from-to...": the first run is (from, to) (to alone when it
// starts from black), the steps are shared out evenly between the runs and
// each run blends linearly from its first colour to its last. Returns what
// is wrong with the cell, or nothing.
std::string addGradient(CPalette& palette, const std::string& name, const std::string& cell, Rgb from, Rgb to,
                        bool fromBlack, int steps, double opacity) {
    if (fromBlack)
        from = to;
    std::vector<std::pair<Rgb, Rgb>> runs{{from, to}};
    for (size_t plus = cell.find('+'); plus != std::string::npos; plus = cell.find('+', plus + 1)) {
        Rgb a, b;
        bool black = false;
        const size_t next = cell.find('+', plus + 1);
        const std::string part = cell.substr(plus + 1, next == std::string::npos ? next : next - plus - 1);
        if (!parseCell(part, a, b, black) || black)
            return "bad gradient run \"" + part + "\"";
        runs.push_back({a, b});
    }
    if (runs.size() > size_t(steps))
        return "more gradient runs than steps";
    const int count = int(runs.size());
    for (int r = 0; r < count; ++r) {
        const int begin = r * steps / count;
        const int end = (r + 1) * steps / count;
        const Rgb& a = runs[size_t(r)].first;
        const Rgb& b = runs[size_t(r)].second;
        for (int k = begin; k < end; ++k) {
            const int n = end - begin - 1;
            const Rgb c{mix(a.r, b.r, k - begin, n), mix(a.g, b.g, k - begin, n), mix(a.b, b.b, k - begin, n)};
            palette.setColor(CString((name + "|" + std::to_string(k)).c_str()), makeRamp(opacity, Rgb{}, c));
        }
    }
    palette.setGradient(CString(name.c_str()), uint32_t(steps));
    return std::string();
}

} // namespace

bool buildPalettes(const std::string& text, std::vector<NamedBytes>& out, std::string& error) {
    std::vector<std::string> names;
    std::vector<std::unique_ptr<CPalette>> palettes;
    std::set<std::string> seen;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "palette text line " + std::to_string(number) + ": " + why;
        return false;
    };

    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string& kind = words[0];
        if (kind == "palettes") {
            if (!names.empty() || words.size() < 2)
                return fail("one \"palettes\" line naming at least one palette");
            for (size_t i = 1; i < words.size(); ++i) {
                names.push_back(words[i]);
                palettes.push_back(std::make_unique<CPalette>());
            }
            continue;
        }
        if (kind != "color" && kind != "gradient")
            return fail("unknown statement \"" + kind + "\"");
        if (names.empty())
            return fail("\"palettes\" must come first");
        const bool gradient = kind == "gradient";
        const size_t first = gradient ? 4 : 3;
        if (words.size() != first + names.size())
            return fail("expected " + std::to_string(names.size()) + " cells");
        const std::string& name = words[1];
        if (name.find('|') != std::string::npos)
            return fail("'|' is reserved for gradient steps");
        if (!seen.insert(name).second)
            return fail("\"" + name + "\" is named twice");
        int steps = 0;
        if (gradient) {
            auto [end, ec] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), steps);
            if (ec != std::errc() || end != words[2].data() + words[2].size() || steps < 1 || steps > 256)
                return fail("a gradient has 1 to 256 steps");
        }
        double opacity = 0.0;
        if (!parseOpacity(words[first - 1], opacity))
            return fail("opacity must lie between 0 and 1");

        for (size_t p = 0; p < names.size(); ++p) {
            const std::string& cell = words[first + p] == "=" ? words[first] : words[first + p];
            Rgb from, to;
            bool fromBlack = false;
            const std::string head = gradient ? cell.substr(0, cell.find('+')) : cell;
            if (!parseCell(head, from, to, fromBlack))
                return fail("bad colour cell \"" + cell + "\"");
            CPalette& palette = *palettes[p];
            if (!gradient) {
                palette.setColor(CString(name.c_str()), makeRamp(opacity, from, to));
                continue;
            }
            if (const std::string why = addGradient(palette, name, cell, from, to, fromBlack, steps, opacity);
                !why.empty())
                return fail(why);
        }
    }
    if (names.empty()) {
        error = "palette text names no palette";
        return false;
    }
    out.clear();
    for (size_t p = 0; p < names.size(); ++p)
        out.push_back({names[p], dataSetBytes(*palettes[p])});
    return true;
}

} // namespace brm::gfxbuild
