// morvelance-measure [--plugin PATH] [--program NAME]
// Renders the built-in test material through every program of the plug-in
// (or the one named) and prints the figures. The plug-in defaults to
// Morvelance.so beside this tool. A program's name is taken by the rule of
// morvelance-render (Render/NameMatch.h): any letters' case; an unknown name
// exits 2 with the nearest names.
#include "ProgramMeasure.h"
#include "Render/NameMatch.h"
#include "VstHost/VstHost.h"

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
    std::string plugin, program;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--plugin" || a == "--program") && i + 1 < argc) {
            (a == "--plugin" ? plugin : program) = argv[++i];
        } else {
            std::fprintf(stderr, "usage: morvelance-measure [--plugin PATH] [--program NAME]\n");
            return 2;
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
    if (!program.empty() && !resolveProgram(plugin, program, error, status)) {
        std::fprintf(stderr, "morvelance-measure: %s\n", error.c_str());
        return status;
    }
    if (!brm::measure::measureBank(plugin, figures, error, program)) {
        std::fprintf(stderr, "morvelance-measure: %s\n", error.c_str());
        return 1;
    }
    std::fputs(brm::measure::formatFigures(figures).c_str(), stdout);
    return 0;
}
