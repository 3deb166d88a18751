/*
 * Turns preset texts into two compressed records, a factory bank and a routing preset list, by
 * running them through the plug-in's own parameter registries. parsePresets yields the
 * PresetSource lists, and Instance::build must have succeeded before either builder runs. Per
 * preset, acquire resets the registry, sets the named parameters and moves the result into the
 * bank; checkApplies then loads the finished presets back before compress packs them. The
 * registries are shared state that every preset changes. ResourceSet::load separately lays out
 * files in memory as a directory of named blocks. Failures return false with the reason in error.
 */
#include "PresetBuild.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Core/Application/CSystem.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace brm::presetbuild {

namespace {

// Instance::build compares these prefixes with what the registries report. The trailing dot
// matters: acquire joins prefix and key without a separator, so "sidechain" becomes
// "plugin.modMain.io-params.sidechain".
constexpr const char* kMasterHierarchy = "plugin.modMain.";
constexpr const char* kRoutingHierarchy = "plugin.modMain.io-params.";
constexpr const char* kRoutingId = "BRIO";
// The items the routing test reads that no parameter of this plug-in
// defines.
const char* const kStoredOnlyItems[] = {"sidechain", "sidechain-mute"};

std::string utf8(const CString& s) { return toUtf8String(s); }

CString fromUtf8(const std::string& text) {
    CString s;
    s.fromUtf8(text.c_str());
    return s;
}

std::string trim(const std::string& s) {
    // The carriage return is among the blanks, so preset texts with CRLF line ends parse like
    // those with plain newlines.
    const char* blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// Empty pieces are kept: "a,,b" gives three pieces with an empty one in the middle, and an empty
// text gives one empty piece. parseGroup and storedItem rely on this to reject a stray comma
// instead of skipping it.
std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(separator, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return out;
        start = at + 1;
    }
}

// The error list's lines, then the list is freed.
std::string take(CError list) {
    std::string out;
    // A CError that holds no list skips the loop and gives an empty text.
    for (int32_t i = 0; list && i < list->count(); ++i) {
        if (i)
            out += " | ";
        out += utf8(*list->at(i));
    }
    list.drop();
    return out;
}

// Returns false in every case, so a caller can set the reason and leave in one statement.
bool fail(std::string& error, const std::string& what) {
    error = what;
    return false;
}

std::string where(const PresetSource& preset, const Item& item) {
    return "preset '" + preset.name + "', line " + std::to_string(item.line) + " ('" + item.key + "')";
}

// The values of one group of a parameter: doubles for float data, texts for
// string data (their ids are made when the update is built).
struct GroupValues {
    std::vector<double> values;
    std::vector<std::string> texts;
    // Counted apart from the values, because one float element takes elementSize() of them: with
    // size 2, "1 2, 3 4" gives 2 elements and 4 values. A string element is one text.
    int32_t elements = 0;
};

// Commas separate elements and spaces separate the components within one. Results are appended to
// out, so the caller passes a fresh GroupValues; after a failure it may be partly filled.
bool parseGroup(const CAudioParamInfo& info, const std::string& text, GroupValues& out, std::string& error) {
    const int32_t size = info.elementSize();
    const bool isString = info.format().dataType == kParamString;
    for (const std::string& rawElement : split(text, ',')) {
        const std::string element = trim(rawElement);
        if (element.empty())
            return fail(error, "an empty element");
        // A string element is taken whole, inner spaces included, so it must bypass the split into
        // components and the converters.
        if (isString) {
            out.texts.push_back(element);
            ++out.elements;
            continue;
        }
        std::vector<std::string> components;
        // Several spaces in a row produce empty pieces, which are dropped here so that the
        // component count below stays right.
        for (const std::string& c : split(element, ' '))
            if (!c.empty())
                components.push_back(c);
        if (int32_t(components.size()) != size)
            return fail(error, "element '" + element + "' has " + std::to_string(components.size()) +
                                   " components, the parameter " + std::to_string(size));
        for (int32_t c = 0; c < size; ++c) {
            CAudioParamConverter* converter = info.converter(c);
            if (!converter)
                return fail(error, "no converter for component " + std::to_string(c));
            const CString piece = fromUtf8(components[size_t(c)]);
            bool ok = false;
            const double clamped = converter->textToPlain(info, c, piece, &ok);
            if (!ok)
                return fail(error, "'" + components[size_t(c)] + "' does not convert");
            // The text is converted a second time without clamping, and a difference between the
            // two results shows an out-of-range value. If the range ended at 10, "12" would give
            // 10 and 12 and be refused instead of being stored as 10. The negated comparison also
            // catches NaN, and isfinite catches an infinity that both conversions return.
            bool unclampedOk = false;
            const double value = converter->textToPlainUnclamped(info, c, piece, &unclampedOk);
            if (!unclampedOk || !(value == clamped) || !std::isfinite(value))
                return fail(error, "'" + components[size_t(c)] + "' lies outside the parameter's range");
            out.values.push_back(value);
        }
        ++out.elements;
    }
    return true;
}

// Sets a parameter from its text: every group the text gives (every channel
// group for a text without ';').
bool setParam(CAudioParam& param, const std::string& text, int32_t groupCount, std::string& error) {
    const CAudioParamInfo& info = param.info();
    if (!info.isSet())
        return fail(error, "the parameter has no definition");
    if (!info.isStorable())
        return fail(error, "the parameter is not storable");
    // All groups are parsed before the first update, so a text that does not convert leaves the
    // parameter untouched.
    std::vector<GroupValues> groups;
    for (const std::string& groupText : split(text, ';')) {
        GroupValues g;
        if (!parseGroup(info, groupText, g, error))
            return false;
        groups.push_back(std::move(g));
    }
    if (info.format().singleGroup && groups.size() != 1)
        return fail(error, "a single-group parameter takes one group");
    // With a groupCount of 8, the text "3" becomes eight equal groups, while "1;2" stays at two:
    // groups 0 and 1 are updated and no update is made for the others. After the reset in acquire
    // those hold their defaults.
    if (groups.size() == 1 && !info.format().singleGroup)
        groups.resize(size_t(groupCount), groups[0]);
    if (groups.size() > size_t(groupCount))
        return fail(error, "more groups than the plug-in has");
    for (size_t g = 0; g < groups.size(); ++g) {
        CAudioParamData items;
        // For string data this copy starts empty and receives one id per text. The ids come from
        // this group's own items, which is why the update carries a pointer to it.
        std::vector<double> values = groups[g].values;
        for (const std::string& t : groups[g].texts)
            values.push_back(double(items.addString(fromUtf8(t))));
        CAudioParamUpdate update;
        update.group = uint32_t(g);
        update.elementOffset = 0;
        update.elementCount = groups[g].elements;
        update.isReplacing = true;
        update.format = info.format();
        // Taken only after all ids are appended, since a later push_back could move the vector's
        // storage and leave this pointer dangling. Both values and items live for one pass of the
        // loop.
        update.values = values.data();
        update.items = &items;
        if (!CAudioParamUpdate::isWellFormed(update))
            return fail(error, "the values do not form an update");
        param.update(update, nullptr, CAudioParamUpdateContext{});
    }
    return true;
}

bool isStoredOnly(const std::string& key) {
    for (const char* name : kStoredOnlyItems)
        if (key == name)
            return true;
    return false;
}

// A stored value of one group of plain numbers, as a parameter of element
// size 1 under that full name would be stored.
bool storedItem(const std::string& fullName, const std::string& text, CBuffer& block, std::string& error) {
    std::vector<double> values;
    for (const std::string& raw : split(text, ',')) {
        const std::string piece = trim(raw);
        bool ok = false;
        const int32_t v = CString(piece.c_str()).toInt(0, &ok);
        if (!ok || piece.empty())
            return fail(error, "'" + piece + "' is not a whole number");
        values.push_back(double(v));
    }
    CAudioParamStorage storage;
    const CAudioParamFormat format{1, kParamFloat, true, false, 0};
    storage.reset(format);
    CAudioParamUpdate update;
    update.group = 0;
    // Each number is an element of its own here, so "0,1" gives two elements.
    update.elementCount = int32_t(values.size());
    update.isReplacing = true;
    update.format = format;
    update.values = values.data();
    storage.applyUpdate(update);
    CMemoryWriteBuffer buffer;
    // The block is the full name followed by the saved storage, in that order. The storage is
    // written only if the name went in without an error.
    CError e = buffer.writeString(CString(fullName.c_str()));
    if (!e)
        e = storage.save(buffer);
    if (e)
        return fail(error, take(std::move(e)));
    buffer.getData(block, false);
    return true;
}

// One preset through a registry: defaults, the texts, then the registry's
// own acquisition.
bool acquire(Instance& instance, CAudioParamRegistry& registry, const char* hierarchy, const PresetSource& source,
             CAudioPreset& preset, std::string& error) {
    // The registry still holds the values of the preset before it. Without this reset they would
    // leak into each parameter that the new preset does not name.
    registry.resetParams(CAudioParamUpdateContext{}, -1, -1, true);
    std::vector<const Item*> storedOnly;
    for (const Item& item : source.items) {
        // Only the routing registry gets this exception. The same key in a factory preset goes to
        // findParam like any other and fails if no parameter has that name.
        if (&registry == instance.routing && isStoredOnly(item.key)) {
            storedOnly.push_back(&item);
            continue;
        }
        CAudioParam* param = registry.findParam(CString(item.key.c_str()));
        if (!param)
            return fail(error, where(source, item) + ": no such parameter in the registry");
        std::string why;
        if (!setParam(*param, item.value, instance.groupCount, why))
            return fail(error, where(source, item) + ": " + why);
    }
    CMemoryWriteBuffer buffer;
    if (CError e = registry.acquirePreset(false, -1, -1, buffer))
        return fail(error, "preset '" + source.name + "': " + take(std::move(e)));
    // The registry writes its state as bytes, so the bank's preset is filled by reading them back.
    CBuffer raw;
    buffer.getData(raw, false);
    CMemoryReader reader(raw.data(), int32_t(raw.size()));
    if (CError e = preset.readData(reader))
        return fail(error, "preset '" + source.name + "': " + take(std::move(e)));
    // These items never went through the registry, so they are added to the preset after it has
    // been read. Each is filed under its bare key, while the block inside carries the full name.
    for (const Item* item : storedOnly) {
        CBuffer block;
        std::string why;
        if (!storedItem(std::string(hierarchy) + item->key, item->value, block, why))
            return fail(error, where(source, *item) + ": " + why);
        preset.setItem(CString(item->key.c_str()), block);
    }
    return true;
}

// Every preset applies to the registry it was made for without an error.
bool checkApplies(CAudioParamRegistry& registry, const CAudioPresetBank& bank, std::string& error) {
    for (int32_t i = 0; i < bank.count(); ++i) {
        CMemoryWriteBuffer buffer;
        // The saved bytes include the items added by storedItem, so those go through activation
        // too. Applying presets changes the registry, which the next acquire resets before use.
        if (CError e = bank.preset(i)->save(buffer))
            return fail(error, take(std::move(e)));
        CBuffer raw;
        buffer.getData(raw, false);
        CMemoryReader reader(raw.data(), int32_t(raw.size()));
        if (CError e = registry.activatePreset(reader, 0, 0xFFFFFFFFu))
            return fail(error, "preset '" + utf8(bank.preset(i)->name()) + "' does not apply: " + take(std::move(e)));
    }
    return true;
}

bool compress(const CBuffer& raw, const char id[4], std::vector<uint8_t>& bytes, std::string& error) {
    CMemoryWriteBuffer out;
    uint32_t code = 0;
    // Packs the four characters with the first in the lowest byte: "abnk" becomes 0x6B6E6261. The
    // loop runs from the last character down because each step shifts the earlier ones up.
    for (int i = 3; i >= 0; --i)
        code = (code << 8) | uint8_t(id[i]);
    if (CError e = out.writeCompressedData(raw, code))
        return fail(error, take(std::move(e)));
    CBuffer block;
    out.getData(block, false);
    bytes.assign(block.data(), block.data() + block.size());
    return true;
}

// Names are compared exactly, including case. Both builders call this first, so an empty list or a
// repeated name is refused before any registry is changed.
bool checkNames(const std::vector<PresetSource>& presets, std::string& error) {
    if (presets.empty())
        return fail(error, "no preset");
    for (size_t i = 0; i < presets.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (presets[i].name == presets[j].name)
                return fail(error, "preset '" + presets[i].name + "' is given twice");
    return true;
}

} // namespace

// Any earlier content of presets is dropped, and after a failure it holds what was read up to the
// faulty line. A '#' starts a comment only at the beginning of a line; in "a = 1 # x" the value is
// "1 # x".
bool parsePresets(const std::string& text, const std::string& fileName, std::vector<PresetSource>& presets,
                  std::string& error) {
    presets.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        const std::string at = fileName + ":" + std::to_string(number) + ": ";
        if (t.empty() || t[0] == '#')
            continue;
        if (t.front() == '[') {
            // The length test refuses "[]". A name of blanks such as "[ ]" passes here and is
            // caught below, once trimmed to nothing.
            if (t.back() != ']' || t.size() < 3)
                return fail(error, at + "a preset name is written [Name]");
            presets.push_back(PresetSource{trim(t.substr(1, t.size() - 2)), number, {}});
            // The colon is reserved because the builders store each name as registry id, ':' and
            // name.
            if (presets.back().name.empty() || presets.back().name.find(':') != std::string::npos)
                return fail(error, at + "a preset name is not empty and holds no ':'");
            continue;
        }
        // Only the first '=' separates, so "a = b=c" gives the key "a" and the value "b=c".
        const size_t equals = t.find('=');
        if (equals == std::string::npos)
            return fail(error, at + "expected [Name] or key = value");
        if (presets.empty())
            return fail(error, at + "a value before the first preset");
        Item item{trim(t.substr(0, equals)), trim(t.substr(equals + 1)), number};
        if (item.key.empty() || item.value.empty())
            return fail(error, at + "a key and a value are needed");
        // Keys must be unique within one preset only; another preset may set the same key.
        for (const Item& other : presets.back().items)
            if (other.key == item.key)
                return fail(error, at + "'" + item.key + "' is set twice");
        presets.back().items.push_back(std::move(item));
    }
    return true;
}

bool ResourceSet::load(const std::string& manifestPath, std::string& error) {
    std::ifstream manifest(manifestPath);
    if (!manifest)
        return fail(error, "cannot read " + manifestPath);
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty())
            continue;
        // Each manifest line is a file path, a tab and the resource name. The first tab separates
        // them, so a path cannot contain one.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            return fail(error, manifestPath + ": a line without a tab");
        const std::string file = line.substr(0, tab);
        const std::string name = line.substr(tab + 1);
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return fail(error, "cannot read " + file);
        std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeps the length within what the four-byte size prefix can hold, even when read as a
        // signed number.
        if (data.size() > 0x7FFFFFF0u)
            return fail(error, file + " is too large");
        // Room to align the block to 16 bytes.
        std::unique_ptr<uint8_t[]> storage(new uint8_t[data.size() + 4 + 16]);
        // An address that leaves 8 when divided by 16 skips 8 bytes, and an aligned one skips none
        // thanks to the outer remainder. At most 15 bytes are skipped, which the 16 extra bytes
        // cover. The block's start is aligned, so the data itself begins 4 bytes past the
        // boundary.
        auto base = reinterpret_cast<uintptr_t>(storage.get());
        uint8_t* block = storage.get() + ((16 - base % 16) % 16);
        const uint32_t size = uint32_t(data.size());
        // The size is stored lowest byte first whatever the host's byte order: 300 becomes 2C 01
        // 00 00.
        for (int i = 0; i < 4; ++i)
            block[i] = uint8_t(size >> (8 * i));
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (size)
            std::memcpy(block + 4, data.data(), size);
        std::unique_ptr<char[]> nameCopy(new char[name.size() + 1]);
        std::memcpy(nameCopy.get(), name.c_str(), name.size() + 1);
        // The directory holds plain pointers, while m_blocks and m_names own the memory. Moving
        // the owners into those vectors does not move the allocations, so the pointers stay valid
        // as long as the vectors keep them.
        m_directory.push_back(CEmbeddedResource{block, nameCopy.get()});
        m_blocks.push_back(std::move(storage));
        m_names.push_back(std::move(nameCopy));
    }
    // The null entry marks the end of the directory. It is added only on success, so a directory
    // from a failed load has no end mark.
    m_directory.push_back(CEmbeddedResource{nullptr, nullptr});
    return true;
}

// The plug-in core with the host side left out.
class Instance::Core : public CAudioWrapper {
public:
    // Teardown runs here, while the object is still a Core, so any virtual call it makes reaches
    // the overrides below. In the base destructor such calls would no longer do so.
    ~Core() override { teardown(); }
    void automateParam(uint32_t, double) override {}
    void updateHostDisplay() override {}
    void beginEdit(uint32_t) override {}
    void endEdit(uint32_t) override {}
};

// Constructor and destructor are defined below Core so that m_core is handled where Core is a
// complete type.
Instance::Instance() = default;

Instance::~Instance() = default;

// The order is fixed: init, then finishInit, then reading the registries and the group count from
// the core. The builders dereference master and routing without a check, so they need a build that
// returned true.
bool Instance::build(std::string& error) {
    m_core.reset(new Core());
    if (CError e = m_core->init())
        return fail(error, take(std::move(e)));
    m_core->finishInit();
    master = m_core->paramRegistry();
    collector = m_core->paramCollector();
    groupCount = int32_t(m_core->groupCount());
    if (CError e = m_core->instanceRoot()->findObjectChecked(routing, CString("plugin.param-registry-io")))
        return fail(error, take(std::move(e)));
    // Stored-only items and routing preset names are written with these constants, so a registry
    // that reports others would get presets carrying the wrong names.
    if (!(master->hierarchyPrefix() == CString(kMasterHierarchy)) ||
        !(routing->hierarchyPrefix() == CString(kRoutingHierarchy)) || !(routing->id() == CString(kRoutingId)))
        return fail(error, "the registries are not those the presets are written for");
    return true;
}

bool buildFactoryBank(Instance& instance, const std::vector<PresetSource>& presets, std::vector<uint8_t>& bytes,
                      std::string& error) {
    if (!checkNames(presets, error))
        return false;
    CAudioParamRegistry& registry = *instance.master;
    // The id that heads every preset name is read from the registry here, whereas the routing
    // names use kRoutingId, which build has checked.
    const std::string code = utf8(registry.id());
    CAudioPresetBank bank;
    bank.setName(CString("Bank"));
    for (const PresetSource& source : presets) {
        CAudioPreset* preset = bank.addNewPreset();
        if (!acquire(instance, registry, kMasterHierarchy, source, *preset, error))
            return false;
        preset->setName(fromUtf8(code + ":" + source.name));
    }
    // One item per preset-held parameter, the same in every preset.
    for (int32_t i = 1; i < bank.count(); ++i)
        if (bank.preset(i)->items().count() != bank.preset(0)->items().count())
            return fail(error, "the presets hold different item counts");
    if (!checkApplies(registry, bank, error))
        return false;
    CMemoryWriteBuffer record;
    if (CError e = bank.save(record))
        return fail(error, take(std::move(e)));
    CBuffer raw;
    record.getData(raw, false);
    return compress(raw, "abnk", bytes, error);
}

// Works like buildFactoryBank, but without a bank name or a check for equal item counts:
// stored-only items are present just in the presets that name them, so the counts may differ.
bool buildRoutingPresets(Instance& instance, const std::vector<PresetSource>& presets, std::vector<uint8_t>& bytes,
                         std::string& error) {
    if (!checkNames(presets, error))
        return false;
    CAudioParamRegistry& registry = *instance.routing;
    CAudioPresetBank bank;
    for (const PresetSource& source : presets) {
        CAudioPreset* preset = bank.addNewPreset();
        if (!acquire(instance, registry, kRoutingHierarchy, source, *preset, error))
            return false;
        preset->setName(fromUtf8(std::string(kRoutingId) + ":" + source.name));
    }
    if (!checkApplies(registry, bank, error))
        return false;
    CMemoryWriteBuffer record;
    // This number goes ahead of the bank in the record; the factory record starts directly with
    // the bank. The bank is saved only if the number was written without an error.
    CError e = record.writeUInt32(1);
    if (!e)
        e = bank.save(record);
    if (e)
        return fail(error, take(std::move(e)));
    CBuffer raw;
    record.getData(raw, false);
    return compress(raw, "alst", bytes, error);
}

} // namespace brm::presetbuild
