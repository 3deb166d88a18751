#pragma once
// PresetBuild: turns the authored preset texts (Gfx/Presets/) into the
// factory bank "FactoryROM.cbf" and the default routing presets
// "AppDataGlobal_routing-presets", through a plug-in instance built from the
// compiled shared document and the registries' own acquisition.
//
// Preset text: '#' starts a comment line; "[Display name]" starts a preset
// (bank order is text order); "key = value" sets a parameter, the key
// relative to the registry's hierarchy ("modMorvelance.env-threshold" for
// the master registry, "in-routing" for the routing registry). A value is
// written in display units and goes through the parameter's converters:
// ',' separates elements, ' ' the components of an element, ';' groups. A
// value without ';' is given to every channel group (only group 0 for a
// single-group parameter). Every storable parameter not named keeps its
// default. The routing texts may also carry "sidechain" and
// "sidechain-mute", which no parameter of this plug-in defines: they are
// written as stored values of one group of plain numbers.
//
// Everything fails on the first error: an unknown key, a parameter that is
// not storable, text a converter refuses, a value outside the parameter's
// range, a wrong number of components, an error list of the library.
#include "Core/Streams/CEmbeddedResource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brm {
class CAudioParamCollector;
class CAudioParamRegistry;
} // namespace brm

namespace brm::presetbuild {

struct Item {
    std::string key;
    std::string value;
    int line = 0;
};

struct PresetSource {
    std::string name;
    int line = 0;
    std::vector<Item> items;
};

/// Parses a preset text; false with `error` ("file:line: what").
bool parsePresets(const std::string& text, const std::string& fileName, std::vector<PresetSource>& presets,
                  std::string& error);

/// A resource directory read from a manifest of "file<TAB>name" lines (the
/// format brm_embed_resources writes); each block 16-byte aligned.
class ResourceSet {
public:
    bool load(const std::string& manifestPath, std::string& error);
    const CEmbeddedResource* directory() const { return m_directory.data(); }

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_names;
    std::vector<CEmbeddedResource> m_directory;
};

/// One plug-in instance of the running library's shared tree, built by the
/// plug-in core (its set-up runs the graph, so that every parameter the
/// presets store exists).
class Instance {
public:
    Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();

    bool build(std::string& error);

    CAudioParamRegistry* master = nullptr;
    CAudioParamRegistry* routing = nullptr;
    CAudioParamCollector* collector = nullptr;
    /// The project's channel group count.
    int32_t groupCount = 1;

private:
    class Core;
    std::unique_ptr<Core> m_core;
};

/// The factory bank file: one "abnk" block holding the bank "Bank" whose
/// presets are named "<plug-in code>:<display name>".
bool buildFactoryBank(Instance& instance, const std::vector<PresetSource>& presets, std::vector<uint8_t>& bytes,
                      std::string& error);

/// The default routing presets: one "alst" block holding the u32 1 and a
/// bank with an empty name whose presets are named "BRIO:<display name>".
bool buildRoutingPresets(Instance& instance, const std::vector<PresetSource>& presets, std::vector<uint8_t>& bytes,
                         std::string& error);

} // namespace brm::presetbuild
