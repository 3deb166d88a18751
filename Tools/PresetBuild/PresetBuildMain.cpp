// brm_preset_build --manifest <file> --factory <text> --routing <text> --out-dir <dir>
//
// Starts the library from the resources the manifest lists (the compiled
// shared document and the graphics it loads), builds one instance and
// writes "FactoryROM.cbf" and "AppDataGlobal_routing-presets" into the
// output folder. The application-data stores live in a private temporary
// folder for the run, so no user setting reaches the output. Exit status 1
// and a message on the first error.
#include "PresetBuild.h"

#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"
#include "Core/Application/CSystem.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace brm;

std::string g_startupError;

void keepStartupError(CError* list) {
    for (int32_t i = 0; *list && i < (*list)->count(); ++i)
        g_startupError += toUtf8String(*(*list)->at(i)) + "\n";
    list->drop();
    *list = nullptr;
}

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Written next to the target and renamed over it, so a failed run leaves no
// partial file under the resource's name.
bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

int usage() {
    std::cerr << "usage: brm_preset_build --manifest <file> --factory <text> --routing <text> --out-dir <dir>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string manifest, factory, routing, outDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--manifest")
            manifest = argv[i + 1];
        else if (key == "--factory")
            factory = argv[i + 1];
        else if (key == "--routing")
            routing = argv[i + 1];
        else if (key == "--out-dir")
            outDir = argv[i + 1];
        else
            return usage();
    }
    if (argc % 2 == 0 || manifest.empty() || factory.empty() || routing.empty() || outDir.empty())
        return usage();

    std::string error;
    std::vector<presetbuild::PresetSource> factoryPresets, routingPresets;
    std::string text;
    if (!readText(factory, text))
        error = "cannot read " + factory;
    else if (presetbuild::parsePresets(text, factory, factoryPresets, error)) {
        if (!readText(routing, text))
            error = "cannot read " + routing;
        else
            presetbuild::parsePresets(text, routing, routingPresets, error);
    }
    if (!error.empty()) {
        std::cerr << "brm_preset_build: " << error << "\n";
        return 1;
    }

    presetbuild::ResourceSet resources;
    if (!resources.load(manifest, error)) {
        std::cerr << "brm_preset_build: " << error << "\n";
        return 1;
    }

    char pattern[] = "/tmp/brm-preset-build-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::cerr << "brm_preset_build: cannot make a temporary folder\n";
        return 1;
    }
    const std::string dataDir = pattern;
    setenv("BRM_USER_DATA_DIR", dataDir.c_str(), 1);
    setenv("BRM_COMMON_DATA_DIR", dataDir.c_str(), 1);

    std::vector<uint8_t> bank, lists;
    installStartupServices(resources.directory());
    setFatalErrorPresenter(&keepStartupError);
    const bool started = libraryAttach();
    setFatalErrorPresenter(nullptr);
    if (!started || !g_startupError.empty()) {
        error = "start-up failed: " + g_startupError;
    } else {
        presetbuild::Instance instance;
        if (instance.build(error) && presetbuild::buildFactoryBank(instance, factoryPresets, bank, error))
            presetbuild::buildRoutingPresets(instance, routingPresets, lists, error);
    }
    unloadLibrary();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
    if (!error.empty()) {
        std::cerr << "brm_preset_build: " << error << "\n";
        return 1;
    }

    const std::filesystem::path out(outDir);
    std::filesystem::create_directories(out, ec);
    if (!writeFile(out / "FactoryROM.cbf", bank) || !writeFile(out / "AppDataGlobal_routing-presets", lists)) {
        std::cerr << "brm_preset_build: cannot write into " << outDir << "\n";
        return 1;
    }
    return 0;
}
