// morvelance-render: renders an audio file through Morvelance.so, loaded
// with dlopen and driven through its VST 2.4 entry exactly as a host drives
// it (Tools/VstHost). Files are read and written with libsndfile.
//
//   morvelance-render IN.wav OUT.wav [--preset NAME | --preset-file F.cpf]
//                     [--set NAME=TEXT]... [--block N] [--double] [--realtime]
//                     [--plugin PATH] [--list]
//   morvelance-render --editor-png OUT.png [--plugin PATH]
//
// Without IN and OUT it renders a built-in demo signal into demo-out.wav.
// OUT keeps IN's frames, channels, rate and format; the plug-in's latency is
// compensated, so OUT lines up with IN. OUT is written to a temporary file
// in its own folder and renamed on success: a failed run leaves no partial
// OUT. Every failure is a message on standard error and a non-zero exit.
#include "EditorPicture.h"
#include "VstHost/VstHost.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace vst = brm::platform::vst;
using brm::vsthost::HostConfig;
using brm::vsthost::PlanarBuffers;
using brm::vsthost::VstInstance;
using brm::vsthost::VstLibrary;

constexpr const char* kTool = "morvelance-render";
constexpr int32_t kMaxBlock = 65536;
constexpr int32_t kDefaultBlock = 512;
/// The host's answers to the plug-in.
constexpr intptr_t kHostVersion = 2400;
constexpr intptr_t kProcessLevelRealtime = 2;
constexpr double kTempo = 120.0;
/// The demo signal.
constexpr int kDemoRate = 44100;
constexpr int kDemoSeconds = 3;
constexpr const char* kDemoOut = "demo-out.wav";
/// A latency beyond this is refused as broken (about 6 minutes at 48 kHz).
constexpr int32_t kMaxLatency = 1 << 24;
/// Preset files are small; a larger file is not one.
constexpr std::uintmax_t kMaxPresetFileBytes = 64u << 20;
/// The dispatcher's answer to a vendor-specific request it handled.
constexpr intptr_t kVendorHandled = 0xBEEF;

class Failure {
public:
    explicit Failure(std::string message, int status = 1) : m_message(std::move(message)), m_status(status) {}
    const std::string& message() const { return m_message; }
    int status() const { return m_status; }

private:
    std::string m_message;
    int m_status;
};

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: %s IN.wav OUT.wav [--preset NAME | --preset-file F.cpf] [--set NAME=TEXT]...\n"
                 "       [--block N] [--double] [--realtime] [--plugin PATH] [--list]\n"
                 "       %s --editor-png OUT.png [--plugin PATH]\n"
                 "  Without IN and OUT: renders a built-in demo signal into %s.\n"
                 "  --preset NAME       the factory or user program of that name\n"
                 "  --preset-file F     a preset file, sent as a program chunk\n"
                 "  --set NAME=TEXT     a parameter by name, TEXT as the plug-in displays it (its unit\n"
                 "                      after it or not; --list shows what each parameter takes)\n"
                 "  --block N           host block size, 1 to %d (default %d)\n"
                 "  --double            64-bit processing\n"
                 "  --realtime          report the real-time process level instead of offline\n"
                 "  --plugin PATH       the plug-in library (default: Morvelance.so beside this tool)\n"
                 "  --list              print the parameters and programs\n"
                 "  --editor-png OUT    draw the editor off-screen into a PNG file, render no audio\n",
                 kTool, kTool, kDemoOut, kMaxBlock, kDefaultBlock);
}

struct Options {
    std::string in, out;
    bool demo = false;
    std::optional<std::string> preset, presetFile;
    std::vector<std::pair<std::string, std::string>> sets;
    int32_t block = kDefaultBlock;
    bool doublePrecision = false;
    bool realtime = false;
    std::string plugin;
    bool list = false;
    /// --list without IN and OUT: list, render nothing.
    bool listOnly = false;
    /// --editor-png: the editor's picture instead of audio.
    std::optional<std::string> editorPng;
};

int32_t parseBlock(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw Failure("--block needs a whole number from 1 to " + std::to_string(kMaxBlock) + ", not \"" + text + "\"", 2);
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > kMaxBlock)
        throw Failure("--block must be from 1 to " + std::to_string(kMaxBlock) + ", not " + text, 2);
    return int32_t(value);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc)
                throw Failure(std::string(name) + " needs a value", 2);
            return argv[++i];
        };
        if (a == "--preset") {
            o.preset = value("--preset");
        } else if (a == "--preset-file") {
            o.presetFile = value("--preset-file");
        } else if (a == "--set") {
            const std::string s = value("--set");
            const size_t eq = s.find('=');
            if (eq == std::string::npos || eq == 0)
                throw Failure("--set needs NAME=TEXT, not \"" + s + "\"", 2);
            o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (a == "--block") {
            o.block = parseBlock(value("--block"));
        } else if (a == "--double") {
            o.doublePrecision = true;
        } else if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--plugin") {
            o.plugin = value("--plugin");
        } else if (a == "--editor-png") {
            o.editorPng = value("--editor-png");
            if (o.editorPng->empty())
                throw Failure("--editor-png needs a file name", 2);
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (a.size() > 1 && a[0] == '-') {
            throw Failure("unknown option " + a, 2);
        } else {
            positional.push_back(a);
        }
    }
    if (o.preset && o.presetFile)
        throw Failure("--preset and --preset-file exclude each other", 2);
    if (o.editorPng) {
        if (!positional.empty() || o.preset || o.presetFile || !o.sets.empty() || o.list)
            throw Failure("--editor-png takes no audio files and no audio options", 2);
        return o;
    }
    if (positional.empty()) {
        o.demo = true;
        o.listOnly = o.list;
        o.out = kDemoOut;
    } else if (positional.size() == 2) {
        o.in = positional[0];
        o.out = positional[1];
        if (o.in.empty() || o.out.empty())
            throw Failure("IN and OUT must be file names", 2);
    } else {
        throw Failure("needs IN.wav and OUT.wav (or neither, for the demo)", 2);
    }
    return o;
}

/// The plug-in built beside this program.
std::string defaultPluginPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "Morvelance.so";
    return (self.parent_path() / "Morvelance.so").string();
}

// --- Audio input: a file or the demo signal ---------------------------------

class Source {
public:
    virtual ~Source() = default;
    virtual const SF_INFO& info() const = 0;
    /// Reads up to `frames` interleaved frames; returns how many were read.
    virtual sf_count_t read(double* interleaved, sf_count_t frames) = 0;
};

class FileSource : public Source {
public:
    explicit FileSource(const std::string& path) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            throw Failure("cannot read " + path + ": it is a folder");
        m_file = sf_open(path.c_str(), SFM_READ, &m_info);
        if (!m_file)
            throw Failure("cannot read " + path + ": " + sf_strerror(nullptr));
    }
    ~FileSource() override { sf_close(m_file); }
    const SF_INFO& info() const override { return m_info; }
    sf_count_t read(double* interleaved, sf_count_t frames) override {
        return sf_readf_double(m_file, interleaved, frames);
    }

private:
    SF_INFO m_info{};
    SNDFILE* m_file = nullptr;
};

/// A few seconds that show compression: a drum-like loop at 120 BPM (kick,
/// snare, hats) under a slow sine sweep, stereo, 24-bit WAV.
class DemoSource : public Source {
public:
    DemoSource() {
        m_info.samplerate = kDemoRate;
        m_info.channels = 2;
        m_info.frames = sf_count_t(kDemoRate) * kDemoSeconds;
        m_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    }
    const SF_INFO& info() const override { return m_info; }
    sf_count_t read(double* interleaved, sf_count_t frames) override {
        const sf_count_t n = std::min(frames, m_info.frames - m_position);
        const double rate = kDemoRate;
        const double beat = rate * 60.0 / kTempo;
        for (sf_count_t j = 0; j < n; ++j, ++m_position) {
            const double t = double(m_position) / rate;
            // Position within the beat and within the bar of four beats.
            const double inBeat = std::fmod(double(m_position), beat) / rate;
            const int beatIndex = int(double(m_position) / beat) % 4;
            m_noise = m_noise * 1664525u + 1013904223u;
            const double noise = double(m_noise >> 8) / double(1u << 24) * 2.0 - 1.0;
            double drums = 0.0;
            if (beatIndex == 0 || beatIndex == 2) // kick: a tone falling from 150 to 50 Hz
                drums += 0.9 * std::exp(-inBeat * 18.0) *
                         std::sin(2.0 * M_PI * (50.0 * inBeat + 100.0 / 30.0 * (1.0 - std::exp(-inBeat * 30.0))));
            else // snare: noise and a tone
                drums += std::exp(-inBeat * 25.0) * (0.5 * noise + 0.3 * std::sin(2.0 * M_PI * 190.0 * inBeat));
            const double half = std::fmod(double(m_position), beat / 2.0) / rate; // hats on eighths
            drums += 0.12 * std::exp(-half * 90.0) * noise;
            // Sweep 80 Hz to 8 kHz over the whole demo, exponential.
            const double length = double(m_info.frames) / rate;
            const double k = std::log(8000.0 / 80.0) / length;
            const double phase = 2.0 * M_PI * 80.0 * (std::exp(k * t) - 1.0) / k;
            const double sweep = 0.25 * std::sin(phase);
            interleaved[2 * j] = 0.8 * drums + sweep;
            interleaved[2 * j + 1] = 0.8 * drums * 0.9 + sweep * (beatIndex % 2 ? 0.7 : 1.0);
        }
        return n;
    }

private:
    SF_INFO m_info{};
    sf_count_t m_position = 0;
    uint32_t m_noise = 0x2545F491u;
};

// --- Output: a temporary file in OUT's folder, renamed on success ----------

class Sink {
public:
    Sink(const std::string& path, const SF_INFO& like) : m_path(path) {
        std::filesystem::path target(path);
        std::filesystem::path folder = target.parent_path();
        if (folder.empty())
            folder = ".";
        std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            throw Failure("cannot write in " + folder.string() + ": " + std::strerror(errno));
        m_temp = name.data();
        // mkstemp makes the file private; OUT gets the usual permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        SF_INFO info{};
        info.samplerate = like.samplerate;
        info.channels = like.channels;
        info.format = like.format;
        if (!sf_format_check(&info)) {
            ::close(fd);
            discard();
            throw Failure("cannot write " + path + ": the input's format cannot be written");
        }
        m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!m_file) {
            const std::string why = sf_strerror(nullptr);
            discard();
            throw Failure("cannot write " + path + ": " + why);
        }
        // Out-of-range samples clip instead of wrapping around in integer formats.
        sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    ~Sink() {
        if (m_file)
            sf_close(m_file);
        discard();
    }
    void write(const double* interleaved, sf_count_t frames) {
        if (sf_writef_double(m_file, interleaved, frames) != frames)
            throw Failure("cannot write " + m_path + ": " + sf_strerror(m_file));
    }
    /// Closes the file and moves it to OUT.
    void commit() {
        const int closed = sf_close(m_file);
        m_file = nullptr;
        if (closed != 0)
            throw Failure("cannot write " + m_path + ": " + sf_error_number(closed));
        std::error_code ec;
        std::filesystem::rename(m_temp, m_path, ec);
        if (ec)
            throw Failure("cannot write " + m_path + ": " + ec.message());
        m_temp.clear();
    }

private:
    void discard() {
        if (!m_temp.empty())
            ::unlink(m_temp.c_str());
        m_temp.clear();
    }
    std::string m_path;
    std::string m_temp;
    SNDFILE* m_file = nullptr;
};

// --- The plug-in -----------------------------------------------------------

std::string dispatchText(VstInstance& instance, int32_t opcode, int32_t index) {
    char text[256] = {};
    instance.dispatch(opcode, index, 0, text);
    text[sizeof text - 1] = 0;
    return text;
}

int32_t findProgram(VstInstance& instance, const std::string& name) {
    const int32_t count = instance.effect()->numPrograms;
    for (int32_t i = 0; i < count; ++i) {
        char text[256] = {};
        instance.dispatch(vst::effGetProgramNameIndexed, i, -1, text);
        text[sizeof text - 1] = 0;
        if (name == text)
            return i;
    }
    return -1;
}

int32_t findParameter(VstInstance& instance, const std::string& name) {
    const int32_t count = instance.effect()->numParams;
    for (int32_t i = 0; i < count; ++i)
        if (dispatchText(instance, vst::effGetParamName, i) == name)
            return i;
    return -1;
}

void applyPresetFile(VstInstance& instance, const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw Failure("cannot read preset file " + path);
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPresetFileBytes)
        throw Failure("cannot read preset file " + path + (ec ? "" : ": too large"));
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes(16, 0); // the program chunk: 16 zero bytes, then the block
    bytes.resize(16 + size_t(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data() + 16), std::streamsize(size)))
        throw Failure("cannot read preset file " + path);
    if (size < 12 || std::memcmp(bytes.data() + 16, "aprs", 4) != 0)
        throw Failure(path + " is not a preset file (no 'aprs' block)");
    if ((instance.effect()->flags & vst::effFlagsProgramChunks) == 0)
        throw Failure("the plug-in takes no program chunks");
    if (!instance.setChunk(bytes, true))
        throw Failure("the plug-in refused the preset file " + path);
}

/// The display text the parameter at `index` shows for a normalised value.
std::string displayFor(VstInstance& instance, int32_t index, float value) {
    char text[256] = {};
    if (instance.dispatch(vst::effVendorSpecific, vst::effGetParamDisplay, index, text, value) != kVendorHandled)
        return {};
    text[sizeof text - 1] = 0;
    return text;
}

/// What --set takes for the parameter at `index`, as the plug-in's display
/// shows it: the steps' texts of a parameter with few steps ("Off, On"),
/// else the range its display covers, with the unit label that may follow.
std::string acceptedForms(VstInstance& instance, int32_t index) {
    constexpr int32_t kProbes = 256;
    constexpr size_t kMaxSteps = 32;
    std::vector<std::string> shown;
    for (int32_t k = 0; k <= kProbes && shown.size() <= kMaxSteps; ++k) {
        const std::string text = displayFor(instance, index, float(k) / float(kProbes));
        if (std::find(shown.begin(), shown.end(), text) == shown.end())
            shown.push_back(text);
    }
    const std::string label = dispatchText(instance, vst::effGetParamLabel, index);
    std::string forms;
    if (shown.size() <= kMaxSteps) {
        for (const std::string& text : shown)
            forms += (forms.empty() ? "" : ", ") + text;
        return forms;
    }
    forms = "a number from " + displayFor(instance, index, 0.0f) + " to " + displayFor(instance, index, 1.0f);
    if (!label.empty())
        forms += ", \"" + label + "\" after it or not";
    return forms;
}

void applySet(VstInstance& instance, const std::string& name, const std::string& text) {
    const int32_t index = findParameter(instance, name);
    if (index < 0)
        throw Failure("unknown parameter \"" + name + "\" (--list shows the parameters)");
    char buffer[256] = {};
    if (text.size() >= 64)
        throw Failure("--set " + name + ": the text is too long");
    std::memcpy(buffer, text.data(), text.size());
    // The plug-in converts only texts its display shows; it refuses any
    // other and leaves the text as it was.
    const auto refused = [&] {
        return Failure("--set " + name + ": \"" + text + "\" is not a value of " + name + "; it takes " +
                           acceptedForms(instance, index),
                       2);
    };
    if (instance.dispatch(vst::effVendorSpecific, vst::effString2Parameter, index, buffer) != kVendorHandled)
        throw refused();
    buffer[sizeof buffer - 1] = 0;
    char* end = nullptr;
    const double value = std::strtod(buffer, &end);
    if (buffer[0] == 0 || end == buffer || !std::isfinite(value) || value < 0.0 || value > 1.0)
        throw refused();
    instance.effect()->setParameter(instance.effect(), index, float(value));
}

void printList(VstInstance& instance) {
    vst::AEffect* e = instance.effect();
    std::printf("Parameters (name, display, label; what --set takes):\n");
    for (int32_t i = 0; i < e->numParams; ++i)
        std::printf("  %3d  %-8s %-8s %-3s  %s\n", i, dispatchText(instance, vst::effGetParamName, i).c_str(),
                    dispatchText(instance, vst::effGetParamDisplay, i).c_str(),
                    dispatchText(instance, vst::effGetParamLabel, i).c_str(), acceptedForms(instance, i).c_str());
    const intptr_t current = instance.dispatch(vst::effGetProgram);
    std::printf("Programs:\n");
    for (int32_t i = 0; i < e->numPrograms; ++i) {
        char text[256] = {};
        instance.dispatch(vst::effGetProgramNameIndexed, i, -1, text);
        text[sizeof text - 1] = 0;
        std::printf("  %3d%s %s\n", i, i == current ? "*" : " ", text);
    }
    std::fflush(stdout);
}

// --- Levels ----------------------------------------------------------------

struct Levels {
    double peak = 0.0;
    long double sumSquares = 0.0L;
    long double count = 0.0L;
    void add(const double* samples, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const double s = samples[i];
            peak = std::max(peak, std::fabs(s));
            sumSquares += (long double)s * s;
        }
        count += (long double)n;
    }
    static double dB(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -std::numeric_limits<double>::infinity(); }
    double peakDb() const { return dB(peak); }
    double rmsDb() const { return count > 0 ? dB(std::sqrt(double(sumSquares / count))) : dB(0.0); }
};

// --- Rendering -------------------------------------------------------------

struct Engine {
    int32_t channels, inputs, outputs, block;
    std::vector<double> inInterleaved, outInterleaved;
    PlanarBuffers<float> inF, outF;
    PlanarBuffers<double> inD, outD;
    Engine(int32_t c, int32_t ins, int32_t outs, int32_t b, bool dbl)
        : channels(c), inputs(ins), outputs(outs), block(b), inInterleaved(size_t(c) * size_t(b)),
          outInterleaved(size_t(c) * size_t(b)), inF(dbl ? 0 : ins, b), outF(dbl ? 0 : outs, b),
          inD(dbl ? ins : 0, b), outD(dbl ? outs : 0, b) {}
};

int run(const Options& options) {
    // A start-up failure of the plug-in reaches standard error instead of a
    // window that waits for a click.
    ::unsetenv("DISPLAY");

    if (options.editorPng) {
        std::string error;
        if (!brm::render::writeEditorPicture(options.plugin.empty() ? defaultPluginPath() : options.plugin,
                                             *options.editorPng, error))
            throw Failure(error);
        return 0;
    }

    std::unique_ptr<Source> source;
    if (options.demo)
        source = std::make_unique<DemoSource>();
    else
        source = std::make_unique<FileSource>(options.in);
    const SF_INFO& inInfo = source->info();
    if (inInfo.channels < 1 || inInfo.samplerate < 1 || inInfo.samplerate > 1536000 || inInfo.frames < 0)
        throw Failure("cannot read " + options.in + ": unusable channels, rate or length");

    const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;
    VstLibrary library;
    if (!library.open(pluginPath))
        throw Failure("cannot load the plug-in " + pluginPath + ": " + library.error());

    HostConfig config;
    config.version = kHostVersion;
    config.vendor = "Morvelance";
    config.product = kTool;
    config.processLevel = options.realtime ? kProcessLevelRealtime : vst::kVstProcessLevelOffline;
    config.giveTime = true;
    config.time = vst::VstTimeInfo{};
    config.time.sampleRate = inInfo.samplerate;
    config.time.tempo = kTempo;
    config.time.timeSigNumerator = 4;
    config.time.timeSigDenominator = 4;
    config.time.flags = vst::kVstTransportPlaying | vst::kVstTempoValid; // playing, not recording
    auto instance = VstInstance::create(library, config);
    if (!instance)
        throw Failure("the plug-in " + pluginPath + " made no instance");
    vst::AEffect* e = instance->effect();
    if (e->numInputs < 1 || e->numOutputs < 1)
        throw Failure("the plug-in has no audio inputs or outputs");
    if (inInfo.channels > e->numInputs)
        throw Failure(options.in + " has " + std::to_string(inInfo.channels) + " channels; the plug-in takes at most " +
                      std::to_string(e->numInputs));
    if (inInfo.channels > e->numOutputs)
        throw Failure("the plug-in has fewer outputs than " + options.in + " has channels");

    instance->dispatch(vst::effOpen);
    instance->setSampleRate(float(inInfo.samplerate));
    instance->setBlockSize(options.block);
    if (options.doublePrecision && (e->flags & vst::effFlagsCanDoubleReplacing) == 0)
        throw Failure("the plug-in has no 64-bit processing");
    instance->setProcessPrecision(options.doublePrecision ? 1 : 0);

    if (options.preset) {
        const int32_t program = findProgram(*instance, *options.preset);
        if (program < 0)
            throw Failure("unknown program \"" + *options.preset + "\" (--list shows the programs)");
        instance->dispatch(vst::effSetProgram, 0, program);
    } else if (options.presetFile) {
        applyPresetFile(*instance, *options.presetFile);
    } else if (options.demo) {
        const int32_t program = findProgram(*instance, "Default");
        if (program >= 0)
            instance->dispatch(vst::effSetProgram, 0, program);
    }
    for (const auto& [name, text] : options.sets)
        applySet(*instance, name, text);
    if (options.list) {
        printList(*instance);
        if (options.listOnly)
            return 0;
    }

    // The output file exists before rendering starts, so a bad OUT fails
    // fast. OUT must not be IN: IN is read while OUT is written.
    std::error_code ec;
    if (!options.demo && std::filesystem::exists(options.out, ec) &&
        std::filesystem::equivalent(options.in, options.out, ec))
        throw Failure("OUT is the same file as IN");
    Sink sink(options.out, inInfo);

    instance->resume();
    int32_t latency = e->initialDelay;
    if (latency < 0 || latency > kMaxLatency)
        throw Failure("the plug-in reports a latency of " + std::to_string(latency) + " frames");
    int32_t seenIoChanges = instance->counters().ioChanged;

    const int32_t channels = inInfo.channels;
    Engine engine(channels, e->numInputs, e->numOutputs, options.block, options.doublePrecision);
    Levels inLevels, outLevels;
    const sf_count_t frames = inInfo.frames;
    sf_count_t fed = 0, written = 0, inputLeft = frames;
    int64_t toDrop = latency;
    double renderSeconds = 0.0;

    // Everything is allocated; the loop below allocates nothing per block.
    while (written < frames) {
        const int32_t n = options.block;
        // Input: the file's frames, then silence that flushes the latency.
        sf_count_t got = 0;
        if (inputLeft > 0) {
            got = source->read(engine.inInterleaved.data(), std::min<sf_count_t>(n, inputLeft));
            const sf_count_t asked = std::min<sf_count_t>(n, inputLeft);
            got = std::max<sf_count_t>(0, got);
            // A file shorter than its header says: the rest is silence.
            inputLeft = got < asked ? 0 : inputLeft - got;
            inLevels.add(engine.inInterleaved.data(), size_t(got) * size_t(channels));
        }
        // The last block is shorter: no more frames than OUT still needs.
        const int64_t needed = int64_t(frames - written) + toDrop;
        const int32_t count = int32_t(std::min<int64_t>(n, needed));
        instance->config().time.samplePos = double(fed);
        instance->config().time.ppqPos = double(fed) / inInfo.samplerate * kTempo / 60.0;

        const auto started = std::chrono::steady_clock::now();
        if (options.doublePrecision) {
            for (int32_t c = 0; c < engine.inputs; ++c) {
                double* d = engine.inD.data[size_t(c)].data();
                for (int32_t j = 0; j < count; ++j)
                    d[j] = (c < channels && j < got) ? engine.inInterleaved[size_t(j) * size_t(channels) + size_t(c)] : 0.0;
            }
            instance->processDouble(engine.inD.get(), engine.outD.get(), count);
        } else {
            for (int32_t c = 0; c < engine.inputs; ++c) {
                float* d = engine.inF.data[size_t(c)].data();
                for (int32_t j = 0; j < count; ++j)
                    d[j] = (c < channels && j < got)
                               ? float(engine.inInterleaved[size_t(j) * size_t(channels) + size_t(c)])
                               : 0.0f;
            }
            instance->process(engine.inF.get(), engine.outF.get(), count);
        }
        renderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        fed += count;

        // Drop the latency's frames from the start, keep the rest.
        const int32_t skip = int32_t(std::min<int64_t>(toDrop, count));
        toDrop -= skip;
        const int32_t keep = int32_t(std::min<int64_t>(count - skip, frames - written));
        for (int32_t j = 0; j < keep; ++j)
            for (int32_t c = 0; c < channels; ++c)
                engine.outInterleaved[size_t(j) * size_t(channels) + size_t(c)] =
                    options.doublePrecision ? engine.outD.data[size_t(c)][size_t(skip + j)]
                                            : double(engine.outF.data[size_t(c)][size_t(skip + j)]);
        if (keep > 0) {
            outLevels.add(engine.outInterleaved.data(), size_t(keep) * size_t(channels));
            sink.write(engine.outInterleaved.data(), keep);
            written += keep;
        }

        // A latency change: suspend, resume and read it again; a longer
        // latency drops as many more frames.
        const int32_t ioChanges = instance->counters().ioChanged;
        if (ioChanges != seenIoChanges) {
            seenIoChanges = ioChanges;
            instance->suspend();
            instance->resume();
            const int32_t now = e->initialDelay;
            if (now < 0 || now > kMaxLatency)
                throw Failure("the plug-in reports a latency of " + std::to_string(now) + " frames");
            if (now > latency)
                toDrop += now - latency;
            latency = now;
        }
    }
    instance->suspend();
    sink.commit();

    const std::string program = dispatchText(*instance, vst::effGetProgramName, 0);
    const double audioSeconds = double(frames) / inInfo.samplerate;
    const double factor = renderSeconds > 0.0 ? audioSeconds / renderSeconds : 0.0;
    std::printf("%s -> %s: program \"%s\", latency %d frames, %.1fx real time, "
                "IN peak %.1f dBFS RMS %.1f dBFS, OUT peak %.1f dBFS RMS %.1f dBFS\n",
                options.demo ? "demo" : options.in.c_str(), options.out.c_str(), program.c_str(), latency, factor,
                inLevels.peakDb(), inLevels.rmsDb(), outLevels.peakDb(), outLevels.rmsDb());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(parseOptions(argc, argv));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s: %s\n", kTool, failure.message().c_str());
        if (failure.status() == 2)
            usage(stderr);
        return failure.status();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.what());
        return 1;
    }
}
