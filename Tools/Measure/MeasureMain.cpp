// morvelance-measure [--plugin PATH] [--program NAME] [--rate HZ] [--threads N] [--peaks-only] [--summary]
// Renders the built-in test material through every program of the plug-in
// (or the one named) at the rate given (48000 unless told) and prints the
// figures, or with --summary only the bank's summary. --peaks-only renders
// just the material that peaks at -1 dBFS and reads its true peak. The
// plug-in defaults to Morvelance.so beside this tool; --threads (4 unless
// told) instances measure programs at once.
// A program's name is taken by the rule of morvelance-render
// (Render/NameMatch.h): any letters' case; an unknown name exits 2 with the
// nearest names.
#include "ProgramMeasure.h"
#include "Render/NameMatch.h"
#include "VstHost/VstHost.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

/// The program name the plug-in spells for `typed`; false with the message
/// in `error` when there is none, or when the plug-in cannot be loaded.
bool resolveProgram(const std::string& plugin, std::string& typed, std::string& error, int& status) {
    brm::vsthost::VstLibrary library;
    status = 1;
    if (!library.open(plugin)) {
        error = "cannot load " + plugin + ": " + library.error();
        return false;
    }
    auto instance = brm::vsthost::VstInstance::create(library);
    if (!instance) {
        error = plugin + " made no instance";
        return false;
    }
    std::vector<std::string> names;
    for (int32_t i = 0; i < instance->effect()->numPrograms; ++i) {
        char text[256] = {};
        instance->dispatch(brm::platform::vst::effGetProgramNameIndexed, i, -1, text);
        text[sizeof text - 1] = 0;
        names.push_back(text);
    }
    const brm::render::NameMatch match = brm::render::matchName("program", typed, names);
    if (match.index < 0) {
        error = match.refusal;
        status = 2;
        return false;
    }
    typed = names[size_t(match.index)];
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string plugin;
    brm::measure::MeasureOptions options;
    bool summaryOnly = false;
    options.threads = 4;
    auto usage = [] {
        std::fprintf(stderr, "usage: morvelance-measure [--plugin PATH] [--program NAME] [--rate HZ] "
                             "[--threads N] [--peaks-only] [--summary]\n");
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--plugin" || a == "--program") && i + 1 < argc) {
            (a == "--plugin" ? plugin : options.only) = argv[++i];
        } else if (a == "--rate" && i + 1 < argc) {
            const std::string v = argv[++i];
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), options.rate);
            if (ec != std::errc() || end != v.data() + v.size() || options.rate < 8000 || options.rate > 384000) {
                std::fprintf(stderr, "morvelance-measure: the rate must be 8000 to 384000 Hz, not \"%s\"\n", v.c_str());
                return 2;
            }
        } else if (a == "--threads" && i + 1 < argc) {
            const std::string v = argv[++i];
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), options.threads);
            if (ec != std::errc() || end != v.data() + v.size() || options.threads < 1 || options.threads > 64) {
                std::fprintf(stderr, "morvelance-measure: the threads must be 1 to 64, not \"%s\"\n", v.c_str());
                return 2;
            }
        } else if (a == "--peaks-only") {
            options.peaksOnly = true;
        } else if (a == "--summary") {
            summaryOnly = true;
        } else {
            return usage();
        }
    }
    if (plugin.empty()) {
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        plugin = ec ? "Morvelance.so" : (self.parent_path() / "Morvelance.so").string();
    }
    // A start-up failure of the plug-in reaches standard error instead of a
    // window that waits for a click.
    ::unsetenv("DISPLAY");
    std::vector<brm::measure::ProgramFigures> figures;
    std::string error;
    int status = 1;
    if (!options.only.empty() && !resolveProgram(plugin, options.only, error, status)) {
        std::fprintf(stderr, "morvelance-measure: %s\n", error.c_str());
        return status;
    }
    if (!brm::measure::measureBank(plugin, figures, error, options)) {
        std::fprintf(stderr, "morvelance-measure: %s\n", error.c_str());
        return 1;
    }
    if (!summaryOnly)
        std::fputs(brm::measure::formatFigures(figures, options.rate).c_str(), stdout);
    std::fputs(brm::measure::formatSummary(figures, options.rate).c_str(), stdout);
    return 0;
}
