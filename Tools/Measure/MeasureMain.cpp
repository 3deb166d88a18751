// morvelance-measure [--plugin PATH] [--program NAME]
// Renders the built-in test material through every program of the plug-in
// (or the one named) and prints the figures. The plug-in defaults to
// Morvelance.so beside this tool.
#include "ProgramMeasure.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    if (!brm::measure::measureBank(plugin, figures, error, program)) {
        std::fprintf(stderr, "morvelance-measure: %s\n", error.c_str());
        return 1;
    }
    std::fputs(brm::measure::formatFigures(figures).c_str(), stdout);
    return 0;
}
