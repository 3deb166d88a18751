// brm_gfx_build: writes the generated graphics resources below an output
// folder, one kind per run:
//   brm_gfx_build brushes <out>                       Brushes/brushes.bs
//   brm_gfx_build fonts <regular.ttf> <bold.ttf> <out> Fonts/<name>.fnt, Fonts/<name>_b.fnt
//   brm_gfx_build palettes <palettes.txt> <out>        Palettes/<name>.pal
//   brm_gfx_build imagesets <out>                     Imagesets/<name>.is
// Exits with 1 and a message on standard error when anything fails.
#include "GfxBuild.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace brm::gfxbuild;

namespace {

int fail(const std::string& message) {
    // The message goes in as an argument, so a percent sign in a path prints as it is.
    std::fprintf(stderr, "brm_gfx_build: %s\n", message.c_str());
    return 1;
}

// A failed directory creation is not reported by itself: the file then fails to open, the stream
// stays in its failed state, and the final flush returns false. Flushing before the test also
// catches errors on data still in the buffer.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

int usage() {
    return fail("usage: brm_gfx_build brushes <out> | fonts <regular.ttf> <bold.ttf> <out> | "
                "palettes <palettes.txt> <out> | imagesets <out>");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string kind = argv[1];
    // The output folder comes last for every kind, so each branch below checks the exact argument
    // count.
    const std::filesystem::path out = argv[argc - 1];

    if (kind == "brushes" && argc == 3) {
        const Bytes bytes = buildBrushSet();
        // Empty bytes are tested first, so a failed build does not truncate an existing file.
        if (bytes.empty() || !writeFile(out / "Brushes" / "brushes.bs", bytes))
            return fail("cannot write the brush set");
        return 0;
    }
    if (kind == "fonts" && argc == 5) {
        for (const BakedFont& baked : kFonts) {
            for (int bold = 0; bold < 2; ++bold) {
                Bytes bytes;
                std::string error;
                // bold 0 reads argv[2], the regular face; bold 1 reads argv[3], the bold one.
                if (!buildFont(argv[2 + bold], baked, bytes, error))
                    return fail(error);
                const std::string file = std::string(baked.name) + (bold ? "_b.fnt" : ".fnt");
                if (!writeFile(out / "Fonts" / file, bytes))
                    return fail("cannot write " + file);
            }
        }
        return 0;
    }
    if (kind == "palettes" && argc == 4) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in)
            return fail(std::string("cannot read ") + argv[2]);
        std::stringstream text;
        // An empty input file sets the fail bit on text, but str() still gives an empty string to
        // the parser.
        text << in.rdbuf();
        std::vector<NamedBytes> palettes;
        std::string error;
        // All palettes are built before the first is written, so a failure here leaves the output
        // folder untouched.
        if (!buildPalettes(text.str(), palettes, error))
            return fail(error);
        for (const NamedBytes& p : palettes)
            if (!writeFile(out / "Palettes" / (p.name + ".pal"), p.bytes))
                return fail("cannot write " + p.name + ".pal");
        return 0;
    }
    if (kind == "imagesets" && argc == 3) {
        for (const std::string& name : imageSetNames()) {
            Bytes bytes;
            // Sets are built and written in turn, so those finished before a failure stay on disk.
            if (!buildImageSet(name, bytes) || !writeFile(out / "Imagesets" / (name + ".is"), bytes))
                return fail("cannot build image set " + name);
        }
        return 0;
    }
    // Reached for an unknown kind and for a known one with the wrong argument count.
    return usage();
}
