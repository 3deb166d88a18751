// morvelance-render: renders an audio file through Morvelance.so, loaded
// with dlopen and driven through its VST 2.4 entry exactly as a host drives
// it (Tools/VstHost). Files are read and written with libsndfile.
//
//   morvelance-render IN.wav OUT.wav [--preset NAME | --preset-file F.cpf]
//                     [--set NAME=TEXT]... [--routing NAME] [--save-preset F.cpf]
//                     [--block N] [--double] [--realtime] [--seed N]
//                     [--plugin PATH] [--list]
//   morvelance-render --editor-png OUT.png [--scale 0.8|1|1.25] [--plugin PATH]
//
// Without IN and OUT it renders a built-in demo signal into ./demo-out.wav.
// OUT keeps IN's frames, channels, rate and sample format, in the file format
// its extension names; the plug-in's latency is compensated, so OUT lines up
// with IN. Every channel of IN is processed: the routing covers IN's
// channels. OUT is checked before rendering, written to a temporary file in
// its own folder and renamed on success: a failed or interrupted run leaves
// no partial OUT. Every failure is a message on standard error and a
// non-zero exit. On a terminal, standard error shows the render's progress.
#include "EditorPicture.h"
#include "NameMatch.h"
#include "Progress.h"
#include "RoutingPresets.h"
#include "TempFile.h"
#include "VstHost/VstHost.h"

#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CCompressedBlock.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"

#include <sndfile.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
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
/// Preset files are small; a larger file is not one (its compressed data
/// is no larger than the largest record a preset may hold).
constexpr std::uintmax_t kMaxPresetFileBytes = brm::kMaxCompressedRawBytes;
/// The dispatcher's answer to a vendor-specific request it handled.
constexpr intptr_t kVendorHandled = 0xBEEF;
/// The seed of the plug-in's denormal-guard noise unless --seed gives one:
/// renders are reproducible bit for bit. The plug-in reads it from this
/// variable when its library starts; without it (in a host) it seeds from
/// the clock.
constexpr uint32_t kDefaultSeed = 1;
constexpr const char* kSeedVariable = "BRM_DENORMAL_SEED";
/// The plug-in's channels: four groups of two.
constexpr int kRoutingChannels = 8;

class Failure {
public:
    explicit Failure(std::string message, int status = 1) : m_message(std::move(message)), m_status(status) {}
    const std::string& message() const { return m_message; }
    int status() const { return m_status; }

private:
    std::string m_message;
    int m_status;
};

constexpr const char* kSetRule =
    "TEXT is a value as the parameter's display shows it: one of the listed steps of a\n"
    "  parameter with steps (\"On\", \"8x\"), or a number within the listed range with \".\" as\n"
    "  the decimal point and an optional leading \"+\" or \"-\" (\"-3\", \"+2.5\"); the unit may\n"
    "  follow, with or without a space (\"-3 dB\", \"-3dB\"); letters' case does not matter.\n";

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: %s IN.wav OUT.wav [--preset NAME | --preset-file F.cpf] [--set NAME=TEXT]...\n"
                 "       [--routing NAME] [--save-preset F.cpf] [--block N] [--double] [--realtime]\n"
                 "       [--seed N] [--plugin PATH] [--list]\n"
                 "       %s --editor-png OUT.png [--scale 0.8|1|1.25] [--plugin PATH]\n"
                 "  Without IN and OUT: renders a built-in demo signal into ./%s (replacing it).\n"
                 "  OUT keeps IN's frames, channels, rate and sample format (OUT's extension chooses\n"
                 "  the file format: .wav, .flac, .aiff, .au, .caf, .w64, .rf64, .ogg); every channel\n"
                 "  of IN is processed.\n"
                 "  --preset NAME       the factory or user program of that name\n"
                 "  --preset-file F     a preset file, sent as a program chunk\n"
                 "  --set NAME=TEXT     a parameter by name (--list shows each one's steps or range);\n"
                 "                      names starting 1, 2, 3, 4 act on that group's channels only\n"
                 "  --routing NAME      a routing preset (--list shows them; default: one that covers\n"
                 "                      IN's channels, channels 1-2 in group 1, 3-4 in group 2, ...)\n"
                 "  --save-preset F     write the program, after --preset, --set and the routing,\n"
                 "                      as a preset file (.cpf) that --preset-file reads back\n"
                 "  --block N           host block size, 1 to %d (default %d)\n"
                 "  --double            64-bit processing\n"
                 "  --realtime          report the real-time process level instead of offline\n"
                 "  --seed N            the seed of the denormal-guard noise (default %u): the same\n"
                 "                      command renders the same file bit for bit\n"
                 "  --plugin PATH       the plug-in library (default: Morvelance.so beside this tool)\n"
                 "  --list              print the parameters, programs and routing presets\n"
                 "  --editor-png OUT    draw the editor off-screen into a PNG file, render no audio\n"
                 "  --scale S           the editor's user-interface scale for --editor-png: 0.8, 1\n"
                 "                      (default) or 1.25; stored settings are not read\n"
                 "  Names of programs, routing presets and parameters are taken in any letters' case.\n"
                 "  On a terminal, standard error shows the render's progress. SIGHUP, SIGINT,\n"
                 "  SIGQUIT and SIGTERM remove the temporary file and exit 128 + the signal.\n"
                 "  %s",
                 kTool, kTool, kDemoOut, kMaxBlock, kDefaultBlock, unsigned(kDefaultSeed), kSetRule);
}

struct Options {
    std::string in, out;
    bool demo = false;
    std::optional<std::string> preset, presetFile, savePreset, routing;
    std::vector<std::pair<std::string, std::string>> sets;
    int32_t block = kDefaultBlock;
    bool blockGiven = false, seedGiven = false;
    bool doublePrecision = false;
    bool realtime = false;
    uint32_t seed = kDefaultSeed;
    std::string plugin;
    bool list = false;
    /// --list or --save-preset without IN and OUT: render nothing.
    bool noAudio = false;
    /// --editor-png: the editor's picture instead of audio.
    std::optional<std::string> editorPng;
    std::optional<std::string> scale;
};

/// A whole number of at most `digits` digits, or nothing.
std::optional<uint64_t> wholeNumber(const std::string& text, size_t digits) {
    if (text.empty() || text.size() > digits || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::strtoull(text.c_str(), nullptr, 10);
}

int32_t parseBlock(const std::string& text) {
    const std::optional<uint64_t> value = wholeNumber(text, 9);
    if (!value)
        throw Failure("--block needs a whole number from 1 to " + std::to_string(kMaxBlock) + ", not \"" + text + "\"",
                      2);
    if (*value < 1 || *value > uint64_t(kMaxBlock))
        throw Failure("--block must be from 1 to " + std::to_string(kMaxBlock) + ", not " + text, 2);
    return int32_t(*value);
}

/// Checks the options that exclude each other and takes IN and OUT from the
/// operands (none: the demo, or no audio for --list or --save-preset).
void settleOperands(Options& o, const std::vector<std::string>& positional) {
    if (o.preset && o.presetFile)
        throw Failure("--preset and --preset-file exclude each other", 2);
    if (o.editorPng) {
        if (!positional.empty() || o.preset || o.presetFile || !o.sets.empty() || o.list || o.savePreset || o.routing ||
            o.blockGiven || o.seedGiven || o.doublePrecision || o.realtime)
            throw Failure("--editor-png takes no audio files and no audio options (--preset, --preset-file, --set, "
                          "--routing, --save-preset, --list, --block, --double, --realtime, --seed)",
                          2);
        return;
    }
    if (o.scale)
        throw Failure("--scale goes with --editor-png", 2);
    if (positional.empty()) {
        o.noAudio = o.list || o.savePreset;
        o.demo = !o.noAudio;
        o.out = kDemoOut;
    } else if (positional.size() == 2) {
        o.in = positional[0];
        o.out = positional[1];
        if (o.in.empty() || o.out.empty())
            throw Failure("IN and OUT must be file names", 2);
    } else {
        throw Failure("needs IN.wav and OUT.wav (or neither, for the demo)", 2);
    }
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
        } else if (a == "--save-preset") {
            o.savePreset = value("--save-preset");
            if (o.savePreset->empty())
                throw Failure("--save-preset needs a file name", 2);
        } else if (a == "--routing") {
            o.routing = value("--routing");
        } else if (a == "--set") {
            const std::string s = value("--set");
            const size_t eq = s.find('=');
            if (eq == std::string::npos || eq == 0)
                throw Failure("--set needs NAME=TEXT, not \"" + s + "\"", 2);
            o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (a == "--block") {
            o.block = parseBlock(value("--block"));
            o.blockGiven = true;
        } else if (a == "--double") {
            o.doublePrecision = true;
        } else if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--seed") {
            const std::string text = value("--seed");
            const std::optional<uint64_t> seed = wholeNumber(text, 10);
            if (!seed || *seed > 0xFFFFFFFFull)
                throw Failure("--seed needs a whole number from 0 to 4294967295, not \"" + text + "\"", 2);
            o.seed = uint32_t(*seed);
            o.seedGiven = true;
        } else if (a == "--plugin") {
            o.plugin = value("--plugin");
        } else if (a == "--editor-png") {
            o.editorPng = value("--editor-png");
            if (o.editorPng->empty())
                throw Failure("--editor-png needs a file name", 2);
        } else if (a == "--scale") {
            o.scale = value("--scale");
            if (*o.scale != "0.8" && *o.scale != "1" && *o.scale != "1.25")
                throw Failure("--scale takes 0.8, 1 or 1.25, not \"" + *o.scale + "\"", 2);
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
    settleOperands(o, positional);
    return o;
}

/// The plug-in built beside this program.
std::string defaultPluginPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "Morvelance.so";
    return (self.parent_path() / "Morvelance.so").string();
}

/// The library to load: a name without "/" that names a file is that file
/// (dlopen would search the library paths for it instead).
std::string pluginPathFor(const std::string& given) {
    if (given.empty())
        return defaultPluginPath();
    std::error_code ec;
    if (given.find('/') == std::string::npos && fs::exists(given, ec))
        return "./" + given;
    return given;
}
// --- Audio input: a file or the demo signal ---------------------------------

class Source {
public:
    virtual ~Source() = default;
    virtual const SF_INFO& info() const = 0;
    /// Reads up to `frames` interleaved frames; returns how many were read.
    virtual sf_count_t read(double* interleaved, sf_count_t frames) = 0;
    /// The frames the file's data chunk declares when it declares more than
    /// the file holds (the reader reads what is there), else 0.
    virtual sf_count_t framesDeclared() const { return 0; }
};

bool isBlockCoded(int subtype);

class FileSource : public Source {
public:
    explicit FileSource(const std::string& path) {
        std::error_code ec;
        if (fs::is_directory(path, ec))
            throw Failure("cannot read " + path + ": it is a folder");
        m_file = sf_open(path.c_str(), SFM_READ, &m_info);
        if (!m_file)
            throw Failure("cannot read " + path + ": " + sf_strerror(nullptr));
        trimToFactFrames();
        findFramesDeclared();
    }
    ~FileSource() override { sf_close(m_file); }
    const SF_INFO& info() const override { return m_info; }
    sf_count_t read(double* interleaved, sf_count_t frames) override {
        return sf_readf_double(m_file, interleaved, frames);
    }
    sf_count_t framesDeclared() const override { return m_framesDeclared; }

private:
    /// A WAV file's "data" chunk may claim more bytes than follow it (a
    /// file cut short); the reader then reads what is there. The frames the
    /// chunk claims, from its length and the "fmt " chunk's bytes per frame,
    /// for PCM and floating-point data.
    void findFramesDeclared() {
        const int major = m_info.format & SF_FORMAT_TYPEMASK;
        if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) || isBlockCoded(m_info.format & SF_FORMAT_SUBMASK))
            return;
        SF_CHUNK_INFO data{};
        std::memcpy(data.id, "data", 4);
        data.id_size = 4;
        SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(m_file, &data);
        if (it == nullptr || sf_get_chunk_size(it, &data) != SF_ERR_NO_ERROR)
            return;
        const sf_count_t frameBytes = fmtField(12);
        if (frameBytes <= 0)
            return;
        const sf_count_t declared = sf_count_t(data.datalen) / frameBytes;
        if (declared > m_info.frames)
            m_framesDeclared = declared;
    }

    /// The 16-bit field at `offset` of the "fmt " chunk, or 0.
    sf_count_t fmtField(size_t offset) {
        SF_CHUNK_INFO chunk{};
        std::memcpy(chunk.id, "fmt ", 4);
        chunk.id_size = 4;
        SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(m_file, &chunk);
        if (it == nullptr || sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR || chunk.datalen < offset + 2 ||
            chunk.datalen > 256)
            return 0;
        uint8_t bytes[256] = {};
        chunk.data = bytes;
        if (sf_get_chunk_data(it, &chunk) != SF_ERR_NO_ERROR)
            return 0;
        return sf_count_t(bytes[offset]) | sf_count_t(bytes[offset + 1]) << 8;
    }

    /// Block-coded WAV data (IMA or MS ADPCM) decodes to whole blocks; its
    /// "fact" chunk holds the frames the file really has, which IN keeps.
    void trimToFactFrames() {
        const int subtype = m_info.format & SF_FORMAT_SUBMASK;
        if ((m_info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV ||
            (subtype != SF_FORMAT_IMA_ADPCM && subtype != SF_FORMAT_MS_ADPCM))
            return;
        SF_CHUNK_INFO chunk{};
        std::memcpy(chunk.id, "fact", 4);
        chunk.id_size = 4;
        SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(m_file, &chunk);
        if (it == nullptr || sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR || chunk.datalen < 4 ||
            chunk.datalen > 64)
            return;
        uint8_t data[64] = {};
        chunk.data = data;
        if (sf_get_chunk_data(it, &chunk) != SF_ERR_NO_ERROR)
            return;
        const sf_count_t frames =
            sf_count_t(data[0]) | sf_count_t(data[1]) << 8 | sf_count_t(data[2]) << 16 | sf_count_t(data[3]) << 24;
        // Only the last block's padding is dropped: a count further off is
        // not trusted.
        const sf_count_t perBlock = samplesPerBlock();
        if (perBlock > 0 && frames <= m_info.frames && frames > m_info.frames - perBlock)
            m_info.frames = frames;
    }

    /// The frames of one block, from the "fmt " chunk's extension.
    sf_count_t samplesPerBlock() { return fmtField(18); }

    SF_INFO m_info{};
    SNDFILE* m_file = nullptr;
    sf_count_t m_framesDeclared = 0;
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

// --- Output: checked first, a temporary file in OUT's folder, renamed ------

struct Container {
    const char* extension;
    int major;
};
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV},   {"wave", SF_FORMAT_WAV},  {"flac", SF_FORMAT_FLAC}, {"aif", SF_FORMAT_AIFF},
    {"aiff", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF}, {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},
    {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64}, {"ogg", SF_FORMAT_OGG},
    {"oga", SF_FORMAT_OGG},
};

std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(uint8_t(c)));
    return text;
}

/// The sample formats whose blocks would pad OUT beyond IN's frames.
bool isBlockCoded(int subtype) {
    switch (subtype) {
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
        return true;
    default:
        return false;
    }
}

/// Integer sample formats: samples beyond full scale clip.
bool clipsAtFullScale(int subtype) {
    switch (subtype) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
        return false;
    default:
        return true;
    }
}

std::string subtypeName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "its sample format";
}

/// Where and how OUT is written, decided before anything is rendered.
struct OutTarget {
    /// OUT as given (messages) and the file written: OUT, or the file a
    /// symbolic link OUT points to (the link stays).
    std::string given, file;
    std::string folder;
    SF_INFO info{};
    /// Set when IN's sample format was replaced, with the reason.
    std::string note;
};

OutTarget checkOut(const std::string& out, const SF_INFO& in) {
    OutTarget t;
    t.given = out;
    const auto refuse = [&](const std::string& why) { return Failure("cannot write " + out + ": " + why); };
    if (out.back() == '/')
        throw refuse("it names a folder");
    std::error_code ec;
    const fs::path file(brm::render::fileBehind(out, ec));
    if (ec)
        throw refuse("cannot follow the link: " + ec.message());
    if (fs::is_directory(file, ec))
        throw refuse("it is a folder");
    if (fs::exists(file, ec) && !fs::is_regular_file(file, ec))
        throw refuse("it is not a regular file");
    fs::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    if (!fs::is_directory(folder, ec))
        throw refuse("the folder " + folder.string() + " does not exist");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw refuse("the folder " + folder.string() + " is not writable (" + std::strerror(errno) + ")");
    t.file = file.string();
    t.folder = folder.string();

    // The file format: OUT's extension, or IN's without one.
    int major = in.format & SF_FORMAT_TYPEMASK;
    const std::string extension = lower(file.extension().string());
    if (!extension.empty()) {
        const Container* found = nullptr;
        for (const Container& c : kContainers)
            if (extension == std::string(".") + c.extension)
                found = &c;
        if (!found) {
            std::string known;
            for (const Container& c : kContainers)
                known += std::string(known.empty() ? "" : ", ") + "." + c.extension;
            throw refuse("its extension " + file.extension().string() + " names no file format this tool writes (" +
                         known + ")");
        }
        major = found->major;
        // WAVE_FORMAT_EXTENSIBLE input stays so in a .wav file.
        if (major == SF_FORMAT_WAV && (in.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX)
            major = SF_FORMAT_WAVEX;
    }
    int subtype = in.format & SF_FORMAT_SUBMASK;
    if (isBlockCoded(subtype)) {
        t.note = "IN's " + subtypeName(in.format) +
                 " would pad OUT to whole blocks; OUT is 16-bit PCM so that it keeps IN's frames";
        subtype = SF_FORMAT_PCM_16;
    }
    t.info.samplerate = in.samplerate;
    t.info.channels = in.channels;
    t.info.format = major | subtype | (major == (in.format & SF_FORMAT_TYPEMASK) ? (in.format & SF_FORMAT_ENDMASK) : 0);
    if (!sf_format_check(&t.info))
        throw refuse("a " + extension + " file cannot hold IN's " + subtypeName(in.format) + " samples at " +
                     std::to_string(in.channels) + " channels and " + std::to_string(in.samplerate) +
                     " Hz; choose another extension");
    return t;
}

class Sink {
public:
    explicit Sink(const OutTarget& target) : m_target(target) {
        const std::string name = fs::path(target.file).filename().string();
        const int fd = brm::render::createTemporary(target.folder, name, m_temp);
        if (fd < 0)
            throw Failure("cannot write in " + target.folder + ": " + std::strerror(errno));
        SF_INFO info = target.info;
        m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!m_file) {
            const std::string why = sf_strerror(nullptr);
            brm::render::discardTemporary(m_temp);
            throw Failure("cannot write " + target.given + ": " + why);
        }
        // Out-of-range samples clip instead of wrapping around in integer formats.
        sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // No "PEAK" chunk: it holds the time of writing, and the same render
        // writes the same bytes.
        sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        m_clips = clipsAtFullScale(target.info.format & SF_FORMAT_SUBMASK);
    }
    ~Sink() {
        if (m_file)
            sf_close(m_file);
        if (!m_temp.empty())
            brm::render::discardTemporary(m_temp);
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void write(const double* interleaved, sf_count_t frames) {
        if (m_clips) {
            const size_t n = size_t(frames) * size_t(m_target.info.channels);
            for (size_t i = 0; i < n; ++i)
                m_clipped += std::fabs(interleaved[i]) > 1.0 ? 1 : 0;
        }
        if (sf_writef_double(m_file, interleaved, frames) != frames)
            throw Failure("cannot write " + m_target.given + ": " + sf_strerror(m_file));
    }
    /// Closes the file and moves it to OUT.
    void commit() {
        const int closed = sf_close(m_file);
        m_file = nullptr;
        if (closed != 0)
            throw Failure("cannot write " + m_target.given + ": " + sf_error_number(closed));
        std::error_code ec;
        brm::render::commitTemporary(m_temp, m_target.file, ec);
        if (ec)
            throw Failure("cannot write " + m_target.given + ": " + ec.message());
        m_temp.clear();
    }
    /// Samples beyond full scale that the integer format clipped.
    uint64_t clipped() const { return m_clipped; }
    /// Whether OUT's format clips samples beyond full scale.
    bool clips() const { return m_clips; }

private:
    OutTarget m_target;
    std::string m_temp;
    SNDFILE* m_file = nullptr;
    bool m_clips = false;
    uint64_t m_clipped = 0;
};

// --- The plug-in -----------------------------------------------------------

std::string dispatchText(VstInstance& instance, int32_t opcode, int32_t index) {
    char text[256] = {};
    instance.dispatch(opcode, index, 0, text);
    text[sizeof text - 1] = 0;
    return text;
}

std::vector<std::string> programNames(VstInstance& instance) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < instance.effect()->numPrograms; ++i) {
        char text[256] = {};
        instance.dispatch(vst::effGetProgramNameIndexed, i, -1, text);
        text[sizeof text - 1] = 0;
        names.push_back(text);
    }
    return names;
}

/// The program, routing preset or parameter a typed name stands for, by the
/// tools' one rule (NameMatch.h); an unknown name exits 2 with the nearest.
int32_t findByName(const char* kind, const char* listed, const std::string& typed,
                   const std::vector<std::string>& names) {
    const brm::render::NameMatch match = brm::render::matchName(kind, typed, names);
    if (match.index < 0)
        throw Failure(match.refusal + " (--list shows the " + listed + ")", 2);
    return match.index;
}

int32_t findProgram(VstInstance& instance, const std::string& name) {
    return findByName("program", "programs", name, programNames(instance));
}

int32_t findParameter(VstInstance& instance, const std::string& name) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < instance.effect()->numParams; ++i)
        names.push_back(dispatchText(instance, vst::effGetParamName, i));
    return findByName("parameter", "parameters", name, names);
}

// --- Program chunks and preset files ----------------------------------------
//
// A preset file is one compressed block: "aprs", the record's length, the
// Adler-32 of those four bytes, then a zlib stream of the record. The
// plug-in's program chunk is 16 bytes of its own followed by such a block.

constexpr size_t kChunkHeader = 16;
constexpr size_t kBlockHeader = 12;

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

/// The record inside an "aprs" block; an empty optional with the reason in
/// `why` when the bytes are not one. The block is read by the plug-in's own
/// reader (CInputStream::readCompressedData) with its limits: a raw length
/// above kMaxCompressedRawBytes is refused before anything is allocated, and
/// memory grows only as the data inflates, so a file that claims more than
/// it holds costs no more than what it holds. The header is looked at first
/// only to say what is wrong.
std::optional<std::vector<uint8_t>> inflateBlock(const uint8_t* block, size_t size, std::string& why) {
    if (size < kBlockHeader || std::memcmp(block, "aprs", 4) != 0) {
        why = size >= 4 && std::memcmp(block, "abnk", 4) == 0 ? "it is a bank file (.cbf), not a preset file"
                                                              : "it does not start with a preset block (\"aprs\")";
        return std::nullopt;
    }
    const uint32_t length = readU32(block + 4);
    if (uint32_t(adler32(adler32(0, nullptr, 0), block + 4, 4)) != readU32(block + 8)) {
        why = "its length field is damaged";
        return std::nullopt;
    }
    if (length > brm::kMaxCompressedRawBytes) {
        why = "it claims a record of " + std::to_string(length) + " bytes, more than a preset may hold (" +
              std::to_string(brm::kMaxCompressedRawBytes) + ")";
        return std::nullopt;
    }
    if (size > size_t(std::numeric_limits<int32_t>::max())) {
        why = "it is too large to be a preset";
        return std::nullopt;
    }
    brm::CMemoryReader reader(block, int32_t(size));
    brm::CBuffer record;
    if (brm::CError error = reader.readCompressedData(record, brm::compressedBlockId("aprs"))) {
        why = "its compressed data is damaged";
        return std::nullopt;
    }
    return std::vector<uint8_t>(record.data(), record.data() + record.size());
}

/// A compressed block of kind `id` ("aprs", "dstr") holding `raw`.
std::vector<uint8_t> compressedBlock(const char* id, const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> block(id, id + 4);
    appendU32(block, uint32_t(raw.size()));
    appendU32(block, uint32_t(adler32(adler32(0, nullptr, 0), block.data() + 4, 4)));
    uLongf room = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(room);
    if (compress2(packed.data(), &room, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw Failure("cannot compress a \"" + std::string(id, 4) + "\" block");
    block.insert(block.end(), packed.begin(), packed.begin() + std::ptrdiff_t(room));
    return block;
}

/// A preset record: its name, then its items (name, value bytes) in order.
struct PresetRecord {
    std::vector<uint8_t> name;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> items;

    static std::optional<PresetRecord> parse(const std::vector<uint8_t>& bytes) {
        PresetRecord r;
        size_t at = 0;
        const auto take = [&](size_t n, std::vector<uint8_t>& to) {
            if (bytes.size() - at < n)
                return false;
            to.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
            at += n;
            return true;
        };
        const auto u32 = [&](uint32_t& v) {
            if (bytes.size() - at < 4)
                return false;
            v = readU32(bytes.data() + at);
            at += 4;
            return true;
        };
        uint32_t n = 0, count = 0;
        if (!u32(n) || !take(n, r.name) || !u32(count))
            return std::nullopt;
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<uint8_t> key, value;
            uint32_t k = 0, v = 0;
            if (!u32(k) || !take(k, key) || !u32(v) || !take(v, value))
                return std::nullopt;
            r.items.emplace_back(std::string(key.begin(), key.end()), std::move(value));
        }
        return r;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        appendU32(out, uint32_t(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        appendU32(out, uint32_t(items.size()));
        for (const auto& [key, value] : items) {
            appendU32(out, uint32_t(key.size()));
            out.insert(out.end(), key.begin(), key.end());
            appendU32(out, uint32_t(value.size()));
            out.insert(out.end(), value.begin(), value.end());
        }
        return out;
    }
    std::vector<uint8_t>* item(const std::string& key) {
        for (auto& [k, v] : items)
            if (k == key)
                return &v;
        return nullptr;
    }
};

/// The values of a one-group list parameter's item: its definition name,
/// then format 1, element size 1, float data, one group of n values. Empty
/// when the item has another layout.
std::vector<double> listValues(const std::vector<uint8_t>& item, size_t& valuesAt) {
    if (item.size() < 4)
        return {};
    const size_t nameLength = readU32(item.data());
    size_t at = 4 + nameLength;
    if (nameLength > item.size() || item.size() - at < 20)
        return {};
    const uint8_t* p = item.data() + at;
    if (readU32(p) != 1 || readU32(p + 4) != 1 || readU32(p + 8) != 0 || readU32(p + 12) != 1)
        return {};
    const uint32_t n = readU32(p + 16);
    at += 20;
    if (n > 64 || item.size() - at != size_t(n) * 8)
        return {};
    valuesAt = at;
    std::vector<double> values(n);
    std::memcpy(values.data(), item.data() + at, size_t(n) * 8);
    return values;
}

void readPresetFile(const std::string& path, std::vector<uint8_t>& bytes) {
    const auto refuse = [&](const std::string& why) { return Failure("cannot read preset file " + path + ": " + why); };
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        throw refuse(ec ? ec.message() : "no such file");
    if (fs::is_directory(status))
        throw refuse("it is a folder");
    if (!fs::is_regular_file(status))
        throw refuse("it is not a regular file");
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec)
        throw refuse(ec.message());
    if (size == 0)
        throw refuse("it is empty");
    if (size > kMaxPresetFileBytes)
        throw refuse("it is too large (" + std::to_string(size) + " bytes) to be a preset file");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw refuse(std::strerror(errno));
    bytes.resize(size_t(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        throw refuse("it could not be read to its end");
    std::string why;
    if (!inflateBlock(bytes.data(), bytes.size(), why))
        throw refuse(why);
}

void applyPresetFile(VstInstance& instance, const std::string& path) {
    std::vector<uint8_t> block;
    readPresetFile(path, block);
    if ((instance.effect()->flags & vst::effFlagsProgramChunks) == 0)
        throw Failure("the plug-in takes no program chunks");
    std::vector<uint8_t> chunk(kChunkHeader, 0);
    chunk.insert(chunk.end(), block.begin(), block.end());
    if (!instance.setChunk(chunk, true))
        throw Failure("the plug-in refused the preset file " + path +
                      ": its record is damaged or it is a preset of another product");
}

/// The program as the plug-in holds it now: the chunk's header and record.
struct Program {
    std::vector<uint8_t> header;
    PresetRecord record;
};

Program currentProgram(VstInstance& instance) {
    const std::vector<uint8_t> chunk = instance.getChunk(true);
    std::string why;
    std::optional<std::vector<uint8_t>> record;
    if (chunk.size() > kChunkHeader)
        record = inflateBlock(chunk.data() + kChunkHeader, chunk.size() - kChunkHeader, why);
    std::optional<PresetRecord> parsed = record ? PresetRecord::parse(*record) : std::nullopt;
    if (!parsed)
        throw Failure("the plug-in's program chunk cannot be read" + (why.empty() ? std::string() : ": " + why));
    return {std::vector<uint8_t>(chunk.begin(), chunk.begin() + kChunkHeader), std::move(*parsed)};
}

void savePresetFile(VstInstance& instance, const std::string& path) {
    // The chunk's block is the preset file the editor writes for the program.
    const std::vector<uint8_t> chunk = instance.getChunk(true);
    std::string why;
    if (chunk.size() <= kChunkHeader || !inflateBlock(chunk.data() + kChunkHeader, chunk.size() - kChunkHeader, why))
        throw Failure("the plug-in's program chunk cannot be read" + (why.empty() ? std::string() : ": " + why));
    const std::vector<uint8_t> block(chunk.begin() + kChunkHeader, chunk.end());
    // A symbolic link stays: the file it points to is written.
    std::error_code linkError;
    const fs::path target(brm::render::fileBehind(path, linkError));
    if (linkError)
        throw Failure("cannot write " + path + ": cannot follow the link: " + linkError.message());
    const std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
    std::string temp;
    const int fd = brm::render::createTemporary(folder, target.filename().string(), temp);
    if (fd < 0)
        throw Failure("cannot write " + path + ": " + std::strerror(errno));
    const bool written = ::write(fd, block.data(), block.size()) == ssize_t(block.size());
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        brm::render::discardTemporary(temp);
        throw Failure("cannot write " + path + ": " + std::strerror(written ? errno : error));
    }
    std::error_code ec;
    brm::render::commitTemporary(temp, target.string(), ec);
    if (ec) {
        brm::render::discardTemporary(temp);
        throw Failure("cannot write " + path + ": " + ec.message());
    }
}

// --- Parameter texts (--set) --------------------------------------------------

/// The display text the parameter at `index` shows for a normalised value.
std::string displayFor(VstInstance& instance, int32_t index, float value) {
    char text[256] = {};
    if (instance.dispatch(vst::effVendorSpecific, vst::effGetParamDisplay, index, text, value) != kVendorHandled)
        return {};
    text[sizeof text - 1] = 0;
    return text;
}

/// What --set takes for one parameter, as its display shows it: the steps'
/// texts of a parameter with few steps ("Off", "On"), else the range its
/// display covers; the unit label may follow either.
struct ParamForms {
    std::vector<std::string> steps;
    std::string low, high, label;

    std::string describe() const {
        std::string forms;
        if (!steps.empty()) {
            for (const std::string& text : steps)
                forms += (forms.empty() ? "" : ", ") + text;
            return forms;
        }
        forms = "a number from " + low + " to " + high;
        if (!label.empty())
            forms += ", \"" + label + "\" after it or not";
        return forms;
    }
};

ParamForms formsOf(VstInstance& instance, int32_t index) {
    constexpr int32_t kProbes = 256;
    constexpr size_t kMaxSteps = 32;
    ParamForms f;
    std::vector<std::string> shown;
    for (int32_t k = 0; k <= kProbes && shown.size() <= kMaxSteps; ++k) {
        const std::string text = displayFor(instance, index, float(k) / float(kProbes));
        if (std::find(shown.begin(), shown.end(), text) == shown.end())
            shown.push_back(text);
    }
    if (shown.size() <= kMaxSteps)
        f.steps = shown;
    f.low = displayFor(instance, index, 0.0f);
    f.high = displayFor(instance, index, 1.0f);
    f.label = dispatchText(instance, vst::effGetParamLabel, index);
    return f;
}

bool sameLetters(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// `text` without the unit `label` at its end (any case, spaces before it).
std::string withoutUnit(const std::string& text, const std::string& label) {
    if (label.empty() || text.size() <= label.size() || !sameLetters(text.substr(text.size() - label.size()), label))
        return text;
    return trimmed(text.substr(0, text.size() - label.size()));
}

/// A decimal number: optional sign, digits with "." as the decimal point.
bool isPlainNumber(const std::string& text) {
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    size_t digits = 0, points = 0;
    for (; i < text.size(); ++i) {
        if (std::isdigit(uint8_t(text[i])))
            ++digits;
        else if (text[i] == '.' && points++ == 0)
            continue;
        else
            return false;
    }
    return digits > 0;
}

/// The text the plug-in converts for what the user typed, by the one rule
/// of --set; nothing when the rule refuses it.
std::optional<std::string> displayedText(const ParamForms& f, const std::string& typed) {
    const std::string text = trimmed(typed);
    if (text.empty())
        return std::nullopt;
    if (!f.steps.empty()) {
        for (const std::string& step : f.steps) {
            // The unit: the parameter's label, else a word of letters after
            // the step's number ("6 dB").
            std::string unit = f.label;
            const size_t space = step.rfind(' ');
            if (unit.empty() && space != std::string::npos && space + 1 < step.size() &&
                std::all_of(step.begin() + std::ptrdiff_t(space + 1), step.end(),
                            [](char c) { return std::isalpha(uint8_t(c)) != 0; }))
                unit = step.substr(space + 1);
            const std::string bare = withoutUnit(step, unit);
            if (sameLetters(text, step) || sameLetters(text, bare) || sameLetters(withoutUnit(text, unit), bare))
                return step;
        }
        return std::nullopt;
    }
    std::string number = withoutUnit(text, f.label);
    if (!isPlainNumber(number))
        return std::nullopt;
    if (number[0] == '+')
        number.erase(0, 1);
    const double value = std::strtod(number.c_str(), nullptr);
    char* endLow = nullptr;
    char* endHigh = nullptr;
    const std::string low = withoutUnit(f.low, f.label), high = withoutUnit(f.high, f.label);
    const double a = std::strtod(low.c_str(), &endLow), b = std::strtod(high.c_str(), &endHigh);
    if (endLow != low.c_str() && endHigh != high.c_str() && (value < std::min(a, b) || value > std::max(a, b)))
        return std::nullopt;
    return number;
}

void applySet(VstInstance& instance, const std::string& name, const std::string& typed) {
    const int32_t index = findParameter(instance, name);
    const ParamForms forms = formsOf(instance, index);
    const auto refused = [&] {
        return Failure(
            "--set " + name + ": \"" + typed + "\" is not a value of " + name + "; it takes " + forms.describe(), 2);
    };
    const std::optional<std::string> text = displayedText(forms, typed);
    if (!text || text->size() >= 64)
        throw refused();
    char buffer[256] = {};
    std::memcpy(buffer, text->data(), text->size());
    // The plug-in converts the display's texts into the normalised value.
    if (instance.dispatch(vst::effVendorSpecific, vst::effString2Parameter, index, buffer) != kVendorHandled)
        throw refused();
    buffer[sizeof buffer - 1] = 0;
    char* end = nullptr;
    const double value = std::strtod(buffer, &end);
    if (buffer[0] == 0 || end == buffer || !std::isfinite(value) || value < 0.0 || value > 1.0)
        throw refused();
    instance.effect()->setParameter(instance.effect(), index, float(value));
}

// --- Routing ----------------------------------------------------------------
//
// "in-routing" element h sends host input h to internal channel v − 1 (0:
// not used); "out-routing" element h takes internal channel v − 1 (0: none);
// "grouping" gives each internal channel its group.

using Channels = std::array<int, kRoutingChannels>;

struct Routing {
    std::string name;
    Channels in{}, out{}, grouping{};
    std::optional<Channels> msPairs;
};

Channels channelList(const std::string& text) {
    Channels values{};
    size_t at = 0;
    for (int i = 0; i < kRoutingChannels && at <= text.size(); ++i) {
        const size_t comma = std::min(text.find(',', at), text.size());
        values[size_t(i)] = std::atoi(trimmed(text.substr(at, comma - at)).c_str());
        at = comma + 1;
    }
    return values;
}

/// The routing presets the plug-in ships with, from the same text its
/// embedded list is built from.
std::vector<Routing> routingPresets() {
    std::vector<Routing> presets;
    std::istringstream lines(brm::render::kRoutingPresetsText);
    std::string line;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            presets.push_back({line.substr(1, line.size() - 2), {}, {}, {}, std::nullopt});
            continue;
        }
        const size_t eq = line.find('=');
        if (presets.empty() || eq == std::string::npos)
            continue;
        const std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        Routing& r = presets.back();
        if (key == "in-routing")
            r.in = channelList(value);
        else if (key == "out-routing")
            r.out = channelList(value);
        else if (key == "grouping")
            r.grouping = channelList(value);
        else if (key == "ms-pairs")
            r.msPairs = channelList(value);
    }
    return presets;
}

/// What a routing leaves out of `channels` channels of IN, as message lines.
std::vector<std::string> uncovered(const Routing& r, int channels) {
    std::vector<std::string> lines;
    for (int c = 0; c < channels; ++c) {
        if (r.in[size_t(c)] == 0)
            lines.push_back("IN channel " + std::to_string(c + 1) + " is not processed");
        bool fed = false;
        for (int h = 0; h < channels; ++h)
            fed = fed || (r.out[size_t(c)] != 0 && r.in[size_t(h)] == r.out[size_t(c)]);
        if (!fed)
            lines.push_back("OUT channel " + std::to_string(c + 1) + " is silent");
    }
    return lines;
}

/// IN's channels by the groups that process them ("1-2 in group 1, 3 in group 2").
std::string describeGroups(const Routing& r, int channels) {
    std::string text;
    int c = 0;
    while (c < channels) {
        const int internal = r.in[size_t(c)] - 1;
        if (internal < 0 || internal >= kRoutingChannels) {
            ++c;
            continue;
        }
        const int group = r.grouping[size_t(internal)];
        int last = c;
        while (last + 1 < channels && r.in[size_t(last + 1)] > 0 && r.in[size_t(last + 1)] <= kRoutingChannels &&
               r.grouping[size_t(r.in[size_t(last + 1)] - 1)] == group)
            ++last;
        text += std::string(text.empty() ? "" : ", ") + std::to_string(c + 1) +
                (last > c ? "-" + std::to_string(last + 1) : "") + " in group " + std::to_string(group + 1);
        c = last + 1;
    }
    return text.empty() ? "no channel processed" : "IN channels " + text;
}

const char* const kInRouting = "io-params.in-routing";
const char* const kOutRouting = "io-params.out-routing";
const char* const kGrouping = "io-params.grouping";
const char* const kMsPairs = "io-params.ms-pairs";

/// The routing of the program the plug-in holds.
Routing currentRouting(Program& program) {
    Routing r;
    for (const auto& [key, to] : {std::pair{kInRouting, &r.in}, {kOutRouting, &r.out}, {kGrouping, &r.grouping}}) {
        const std::vector<uint8_t>* item = program.record.item(key);
        size_t at = 0;
        const std::vector<double> values = item ? listValues(*item, at) : std::vector<double>();
        if (values.size() < size_t(kRoutingChannels))
            throw Failure("the plug-in's program holds no routing (\"" + std::string(key) + "\")");
        for (size_t i = 0; i < size_t(kRoutingChannels); ++i)
            (*to)[i] = int(std::lround(values[i]));
    }
    return r;
}

/// Writes the routing into the program and sends it back to the plug-in.
void applyRouting(VstInstance& instance, const Routing& r) {
    Program program = currentProgram(instance);
    std::vector<std::pair<const char*, const Channels*>> lists = {
        {kInRouting, &r.in}, {kOutRouting, &r.out}, {kGrouping, &r.grouping}};
    if (r.msPairs)
        lists.emplace_back(kMsPairs, &*r.msPairs);
    for (const auto& [key, values] : lists) {
        std::vector<uint8_t>* item = program.record.item(key);
        size_t at = 0;
        if (!item || listValues(*item, at).size() < size_t(kRoutingChannels))
            throw Failure("the plug-in's program holds no routing (\"" + std::string(key) + "\")");
        for (size_t i = 0; i < size_t(kRoutingChannels); ++i) {
            const double v = (*values)[i];
            std::memcpy(item->data() + at + 8 * i, &v, 8);
        }
    }
    std::vector<uint8_t> chunk = program.header;
    const std::vector<uint8_t> block = compressedBlock("aprs", program.record.bytes());
    chunk.insert(chunk.end(), block.begin(), block.end());
    if (!instance.setChunk(chunk, true))
        throw Failure("the plug-in did not take the routing");
    Program now = currentProgram(instance);
    const Routing taken = currentRouting(now);
    if (taken.in != r.in || taken.out != r.out || taken.grouping != r.grouping)
        throw Failure("the plug-in did not take the routing");
}

/// Chooses and applies the routing: --routing's preset, else the program's
/// when it covers IN's channels, else one that does (IN channel h to
/// internal channel h, in the groups of two that hold them). Returns the
/// description the summary prints.
std::string chooseRouting(VstInstance& instance, const std::optional<std::string>& name, int channels,
                          Routing& chosen) {
    Program program = currentProgram(instance);
    Routing r = currentRouting(program);
    std::string description;
    if (name) {
        const std::vector<Routing> presets = routingPresets();
        std::vector<std::string> names;
        for (const Routing& p : presets)
            names.push_back(p.name);
        r = presets[size_t(findByName("routing preset", "routing presets", *name, names))];
        applyRouting(instance, r);
        description = "routing \"" + r.name + "\": ";
    } else if (!uncovered(r, channels).empty()) {
        for (int c = 0; c < kRoutingChannels; ++c) {
            r.in[size_t(c)] = c < channels ? c + 1 : 0;
            r.out[size_t(c)] = c < channels ? c + 1 : 0;
            r.grouping[size_t(c)] = c / 2;
        }
        applyRouting(instance, r);
        description = "routing chosen for " + std::to_string(channels) + " channels: ";
    } else {
        description = "routing of the program: ";
    }
    for (const std::string& line : uncovered(r, channels))
        std::fprintf(stderr, "%s: %s: %s\n", kTool, name ? ("routing \"" + r.name + "\"").c_str() : "routing",
                     line.c_str());
    chosen = r;
    return description + describeGroups(r, channels);
}

/// The group a parameter serves: its name's leading digit 1 to 4, else 0
/// (a parameter of every channel: Bypass, Oversmp).
int groupOfParameter(const std::string& name) {
    if (name.size() < 2 || name[0] < '1' || name[0] > '0' + kRoutingChannels / 2 || !std::isalpha(uint8_t(name[1])))
        return 0;
    return name[0] - '0';
}

/// "1-2", "1, 3-4": IN channels (1-based) as ranges.
std::string channelRanges(const std::vector<int>& channels) {
    std::string text;
    for (size_t i = 0; i < channels.size();) {
        size_t last = i;
        while (last + 1 < channels.size() && channels[last + 1] == channels[last] + 1)
            ++last;
        text += std::string(text.empty() ? "" : ", ") + std::to_string(channels[i]) +
                (last > i ? "-" + std::to_string(channels[last]) : "");
        i = last + 1;
    }
    return text;
}

/// Which of IN's channels a --set of the parameter `name` reaches under the
/// routing, and which group's parameter serves the others: one line, or
/// nothing for a parameter of every channel.
std::string setReach(const std::string& name, const Routing& r, int channels) {
    const int group = groupOfParameter(name);
    if (group == 0)
        return {};
    std::array<std::vector<int>, kRoutingChannels / 2 + 1> byGroup;
    for (int h = 0; h < channels; ++h) {
        const int internal = r.in[size_t(h)] - 1;
        if (internal < 0 || internal >= kRoutingChannels)
            continue;
        const int g = r.grouping[size_t(internal)] + 1;
        if (g >= 1 && g <= kRoutingChannels / 2)
            byGroup[size_t(g)].push_back(h + 1);
    }
    const std::vector<int>& reached = byGroup[size_t(group)];
    std::string line = "--set " + name;
    if (reached.empty())
        line += " reaches none of IN's channels: group " + std::to_string(group) + " processes none of them";
    else
        line += " reaches IN channel" + std::string(reached.size() > 1 ? "s " : " ") + channelRanges(reached) +
                " (group " + std::to_string(group) + ")";
    std::string others;
    for (int g = 1; g <= kRoutingChannels / 2; ++g) {
        if (g == group || byGroup[size_t(g)].empty())
            continue;
        others += std::string(others.empty() ? "; IN channel" + std::string(byGroup[size_t(g)].size() > 1 ? "s " : " ")
                                             : ", ") +
                  channelRanges(byGroup[size_t(g)]) + (others.empty() ? " are in group " : " in group ") +
                  std::to_string(g) + " (" + std::to_string(g) + name.substr(1) + ")";
    }
    return line + others;
}

void printList(VstInstance& instance) {
    vst::AEffect* e = instance.effect();
    std::printf("Parameters (name, display, label; what --set takes):\n");
    for (int32_t i = 0; i < e->numParams; ++i)
        std::printf("  %3d  %-8s %-8s %-3s  %s\n", i, dispatchText(instance, vst::effGetParamName, i).c_str(),
                    dispatchText(instance, vst::effGetParamDisplay, i).c_str(),
                    dispatchText(instance, vst::effGetParamLabel, i).c_str(), formsOf(instance, i).describe().c_str());
    std::printf("Parameters whose names start with 1, 2, 3 or 4 act on that group of channels, the others on\n"
                "every channel. The routing puts IN's channels in groups: the one the tool chooses when the\n"
                "program's does not cover IN puts channels 1-2 in group 1 (parameters 1...), 3-4 in group 2\n"
                "(2...), 5-6 in group 3 (3...) and 7-8 in group 4 (4...). The summary names the routing, and\n"
                "each --set of a group's parameter the channels it reaches.\n");
    std::printf("--set NAME=TEXT: %s", kSetRule);
    const intptr_t current = instance.dispatch(vst::effGetProgram);
    std::printf("Programs:\n");
    for (int32_t i = 0; i < e->numPrograms; ++i) {
        char text[256] = {};
        instance.dispatch(vst::effGetProgramNameIndexed, i, -1, text);
        text[sizeof text - 1] = 0;
        std::printf("  %3d%s %s\n", i, i == current ? "*" : " ", text);
    }
    std::printf("Routing presets (--routing NAME; without it, a routing that covers IN's channels):\n");
    for (const Routing& r : routingPresets()) {
        int used = 0;
        for (int c = 0; c < kRoutingChannels; ++c)
            used = r.in[size_t(c)] != 0 ? c + 1 : used;
        std::printf("  %-20s %s\n", r.name.c_str(), describeGroups(r, used).c_str());
    }
    std::printf("OUT keeps IN's frames, channels, rate and sample format; its extension names the file format.\n");
    std::fflush(stdout);
}

// --- Levels ----------------------------------------------------------------

/// No clipping (Levels::add).
constexpr double kNoClip = std::numeric_limits<double>::infinity();

struct Levels {
    /// Non-finite samples are counted here and left out of the levels.
    uint64_t nonFinite = 0;
    double peak = 0.0;
    long double sumSquares = 0.0L;
    long double count = 0.0L;
    /// Adds samples, each taken at most as large as `clip` (full scale for
    /// a format that clips).
    void add(const double* samples, size_t n, double clip = kNoClip) {
        for (size_t i = 0; i < n; ++i) {
            if (!std::isfinite(samples[i])) {
                ++nonFinite;
                continue;
            }
            const double s = std::min(std::fabs(samples[i]), clip);
            peak = std::max(peak, s);
            sumSquares += (long double)s * s;
        }
        count += (long double)n;
    }
    /// A level in dBFS; silence and levels below kFloorDb print as kFloorDb,
    /// so a summary always shows numbers.
    static constexpr double kFloorDb = -200.0;
    static double dB(double v) { return v > 0.0 ? std::max(kFloorDb, 20.0 * std::log10(v)) : kFloorDb; }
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
          outInterleaved(size_t(c) * size_t(b)), inF(dbl ? 0 : ins, b), outF(dbl ? 0 : outs, b), inD(dbl ? ins : 0, b),
          outD(dbl ? outs : 0, b) {}
};

/// The editor's picture at a user-interface scale, with application-data
/// folders of its own: the stored scale and other stored settings are not
/// read, and the scale asked for is the one stored there.
void writeEditorPng(const Options& options) {
    char pattern[] = "/tmp/morvelance-render-XXXXXX";
    if (!::mkdtemp(pattern))
        throw Failure(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    const fs::path settings(pattern);
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove{settings};
    const std::string scale = options.scale.value_or("1");
    if (scale != "1") {
        // The item "ui-scale" of the plug-in's local store: a compressed
        // block of kind "dstr" holding the text as a stream string.
        std::vector<uint8_t> raw;
        appendU32(raw, uint32_t(scale.size()));
        raw.insert(raw.end(), scale.begin(), scale.end());
        const std::vector<uint8_t> block = compressedBlock("dstr", raw);
        const fs::path folder = settings / "Brumtal" / "Audio Plug-Ins" / "Morvelance";
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::ofstream item(folder / "ui-scale", std::ios::binary);
        item.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        if (ec || !item.flush())
            throw Failure("cannot store the scale in " + settings.string());
    }
    ::setenv("BRM_USER_DATA_DIR", settings.c_str(), 1);
    ::setenv("BRM_COMMON_DATA_DIR", settings.c_str(), 1);
    std::string error;
    if (!brm::render::writeEditorPicture(pluginPathFor(options.plugin), *options.editorPng, error))
        throw Failure(error);
}

// A host that plays at the file's rate in the tool's tempo, offline unless
// real time is asked for.
HostConfig hostConfigFor(const Options& options, const SF_INFO& inInfo) {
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
    return config;
}

// The plug-in must take IN's channels in and give them out.
void checkChannels(const vst::AEffect* e, const Options& options, const SF_INFO& inInfo) {
    if (e->numInputs < 1 || e->numOutputs < 1)
        throw Failure("the plug-in has no audio inputs or outputs");
    if (inInfo.channels > e->numInputs)
        throw Failure(options.in + " has " + std::to_string(inInfo.channels) + " channels; the plug-in takes at most " +
                      std::to_string(e->numInputs));
    if (inInfo.channels > e->numOutputs)
        throw Failure("the plug-in has fewer outputs than " + options.in + " has channels");
}

// Opens the instance at IN's rate, the block size and the precision asked.
void openInstance(VstInstance& instance, const Options& options, const SF_INFO& inInfo) {
    instance.dispatch(vst::effOpen);
    instance.setSampleRate(float(inInfo.samplerate));
    instance.setBlockSize(options.block);
    if (options.doublePrecision && (instance.effect()->flags & vst::effFlagsCanDoubleReplacing) == 0)
        throw Failure("the plug-in has no 64-bit processing");
    instance.setProcessPrecision(options.doublePrecision ? 1 : 0);
}

// The program, preset file or demo default, then the --set values.
void applySettings(VstInstance& instance, const Options& options) {
    if (options.preset) {
        instance.dispatch(vst::effSetProgram, 0, findProgram(instance, *options.preset));
    } else if (options.presetFile) {
        applyPresetFile(instance, *options.presetFile);
    } else if (options.demo) {
        const std::vector<std::string> names = programNames(instance);
        const auto found = std::find(names.begin(), names.end(), "Default");
        if (found != names.end())
            instance.dispatch(vst::effSetProgram, 0, int32_t(found - names.begin()));
    }
    for (const auto& [name, text] : options.sets)
        applySet(instance, name, text);
}

int32_t checkedLatency(int32_t latency) {
    if (latency < 0 || latency > kMaxLatency)
        throw Failure("the plug-in reports a latency of " + std::to_string(latency) + " frames");
    return latency;
}

// Spreads `got` interleaved frames of IN over the plug-in's inputs (silence
// past them and on inputs IN has no channel for) and processes `count`
// frames.
void processBlock(VstInstance& instance, Engine& engine, bool doublePrecision, int32_t channels, sf_count_t got,
                  int32_t count) {
    if (doublePrecision) {
        for (int32_t c = 0; c < engine.inputs; ++c) {
            double* d = engine.inD.data[size_t(c)].data();
            for (int32_t j = 0; j < count; ++j)
                d[j] = (c < channels && j < got) ? engine.inInterleaved[size_t(j) * size_t(channels) + size_t(c)] : 0.0;
        }
        instance.processDouble(engine.inD.get(), engine.outD.get(), count);
    } else {
        for (int32_t c = 0; c < engine.inputs; ++c) {
            float* d = engine.inF.data[size_t(c)].data();
            for (int32_t j = 0; j < count; ++j)
                d[j] = (c < channels && j < got) ? float(engine.inInterleaved[size_t(j) * size_t(channels) + size_t(c)])
                                                 : 0.0f;
        }
        instance.process(engine.inF.get(), engine.outF.get(), count);
    }
}

// What rendering measured.
struct Rendered {
    int32_t latency = 0;
    /// IN's frames read, and its non-finite samples replaced by silence.
    sf_count_t framesRead = 0;
    uint64_t nonFinite = 0;
    double renderSeconds = 0.0;
    /// IN's levels, OUT's as the file holds them, and the plug-in's output
    /// before an integer format clipped it.
    Levels inLevels, outLevels, outBeforeClipping;
};

// Feeds IN through the resumed plug-in block by block and writes OUT, the
// latency's frames dropped from the start; leaves the plug-in resumed.
Rendered render(VstInstance& instance, Source& source, Sink& sink, const Options& options, const SF_INFO& inInfo) {
    vst::AEffect* e = instance.effect();
    Rendered result;
    int32_t latency = checkedLatency(e->initialDelay);
    int32_t seenIoChanges = instance.counters().ioChanged;

    const int32_t channels = inInfo.channels;
    Engine engine(channels, e->numInputs, e->numOutputs, options.block, options.doublePrecision);
    const sf_count_t frames = inInfo.frames;
    sf_count_t fed = 0, written = 0, inputLeft = frames;
    int64_t toDrop = latency;

    // On a terminal, the share rendered and the time left.
    brm::render::ProgressLine progress(stderr, ::isatty(STDERR_FILENO) == 1, std::string(kTool) + ": ", frames);

    // Everything is allocated; the loop below allocates nothing per block
    // (but for the progress line, at most four times a second).
    while (written < frames) {
        const int32_t n = options.block;
        // Input: the file's frames, then silence that flushes the latency.
        sf_count_t got = 0;
        if (inputLeft > 0) {
            got = source.read(engine.inInterleaved.data(), std::min<sf_count_t>(n, inputLeft));
            const sf_count_t asked = std::min<sf_count_t>(n, inputLeft);
            got = std::max<sf_count_t>(0, got);
            // A file shorter than its header says: the rest is silence.
            inputLeft = got < asked ? 0 : inputLeft - got;
            result.framesRead += got;
            // NaN and infinite samples are rendered as silence (as the
            // plug-in takes them) and counted.
            double* samples = engine.inInterleaved.data();
            for (size_t i = 0, n = size_t(got) * size_t(channels); i < n; ++i)
                if (!std::isfinite(samples[i])) {
                    samples[i] = 0.0;
                    ++result.nonFinite;
                }
            result.inLevels.add(samples, size_t(got) * size_t(channels));
        }
        // The last block is shorter: no more frames than OUT still needs.
        const int64_t needed = int64_t(frames - written) + toDrop;
        const int32_t count = int32_t(std::min<int64_t>(n, needed));
        instance.config().time.samplePos = double(fed);
        instance.config().time.ppqPos = double(fed) / inInfo.samplerate * kTempo / 60.0;

        const auto started = std::chrono::steady_clock::now();
        processBlock(instance, engine, options.doublePrecision, channels, got, count);
        result.renderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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
            // OUT's levels as the file holds them (clipped at full scale in
            // an integer format); the peak before clipping for the message.
            const size_t samples = size_t(keep) * size_t(channels);
            result.outLevels.add(engine.outInterleaved.data(), samples, sink.clips() ? 1.0 : kNoClip);
            result.outBeforeClipping.add(engine.outInterleaved.data(), samples);
            sink.write(engine.outInterleaved.data(), keep);
            written += keep;
            progress.update(written);
        }

        // A latency change: suspend, resume and read it again; a longer
        // latency drops as many more frames.
        const int32_t ioChanges = instance.counters().ioChanged;
        if (ioChanges != seenIoChanges) {
            seenIoChanges = ioChanges;
            instance.suspend();
            instance.resume();
            const int32_t now = checkedLatency(e->initialDelay);
            if (now > latency)
                toDrop += now - latency;
            latency = now;
        }
    }
    progress.finish();
    result.latency = latency;
    return result;
}

void printSummary(VstInstance& instance, const Options& options, const OutTarget& target, const Sink& sink,
                  const Rendered& rendered, const std::string& routing, const SF_INFO& inInfo) {
    const std::string program = dispatchText(instance, vst::effGetProgramName, 0);
    const double audioSeconds = double(inInfo.frames) / inInfo.samplerate;
    const double factor = rendered.renderSeconds > 0.0 ? audioSeconds / rendered.renderSeconds : 0.0;
    std::printf("%s -> %s: program \"%s\", latency %d frames, %.1fx real time, "
                "IN peak %.1f dBFS RMS %.1f dBFS, OUT peak %.1f dBFS RMS %.1f dBFS\n",
                options.demo ? "demo" : options.in.c_str(), options.out.c_str(), program.c_str(), rendered.latency,
                factor, rendered.inLevels.peakDb(), rendered.inLevels.rmsDb(), rendered.outLevels.peakDb(),
                rendered.outLevels.rmsDb());
    std::printf("%s\n", routing.c_str());
    std::fflush(stdout);
    if (sink.clipped() > 0)
        std::fprintf(stderr,
                     "%s: OUT clipped: %llu samples beyond full scale in its %s format; the plug-in's output peaked "
                     "at %+.1f dBFS before clipping, OUT's peak is %+.1f dBFS; lower the output gain (--set "
                     "1OGain=...) or write a floating-point file\n",
                     kTool, static_cast<unsigned long long>(sink.clipped()), subtypeName(target.info.format).c_str(),
                     rendered.outBeforeClipping.peakDb(), rendered.outLevels.peakDb());
}

int run(const Options& options) {
    // A start-up failure of the plug-in reaches standard error instead of a
    // window that waits for a click.
    ::unsetenv("DISPLAY");

    if (options.editorPng) {
        writeEditorPng(options);
        return 0;
    }

    std::unique_ptr<Source> source;
    if (options.demo || options.noAudio)
        source = std::make_unique<DemoSource>();
    else
        source = std::make_unique<FileSource>(options.in);
    const SF_INFO& inInfo = source->info();
    if (inInfo.channels < 1 || inInfo.samplerate < 1 || inInfo.samplerate > 1536000 || inInfo.frames < 0)
        throw Failure("cannot read " + options.in + ": unusable channels, rate or length");

    // OUT is checked before anything is rendered. OUT must not be IN: IN is
    // read while OUT is written.
    std::optional<OutTarget> target;
    if (!options.noAudio) {
        target = checkOut(options.out, inInfo);
        std::error_code ec;
        if (!options.demo && fs::exists(target->file, ec) && fs::equivalent(options.in, target->file, ec))
            throw Failure("OUT is the same file as IN");
    }

    const std::string pluginPath = pluginPathFor(options.plugin);
    // The denormal guard's noise starts from this seed: the same command
    // renders the same bits.
    ::setenv(kSeedVariable, std::to_string(options.seed).c_str(), 1);
    VstLibrary library;
    if (!library.open(pluginPath))
        throw Failure("cannot load the plug-in " + pluginPath + ": " + library.error());

    auto instance = VstInstance::create(library, hostConfigFor(options, inInfo));
    if (!instance)
        throw Failure("the plug-in " + pluginPath + " made no instance");
    checkChannels(instance->effect(), options, inInfo);
    openInstance(*instance, options, inInfo);

    applySettings(*instance, options);
    std::string routing;
    Routing chosen;
    if (!options.noAudio || options.routing)
        routing = chooseRouting(*instance, options.routing, inInfo.channels, chosen);
    if (options.savePreset)
        savePresetFile(*instance, *options.savePreset);
    if (options.list)
        printList(*instance);
    if (options.noAudio)
        return 0;

    if (options.demo)
        std::printf("No IN and OUT given: the built-in demo is rendered into ./%s, replacing any file of that name.\n",
                    kDemoOut);
    if (!target->note.empty())
        std::fprintf(stderr, "%s: %s\n", kTool, target->note.c_str());
    // A group's parameter reaches only the channels of that group.
    for (const auto& set : options.sets) {
        const std::string name = dispatchText(*instance, vst::effGetParamName, findParameter(*instance, set.first));
        const std::string reach = setReach(name, chosen, inInfo.channels);
        if (!reach.empty())
            std::fprintf(stderr, "%s: %s\n", kTool, reach.c_str());
    }
    if (source->framesDeclared() > 0)
        std::fprintf(stderr,
                     "%s: %s is cut short: its data chunk declares %lld frames, the file holds %lld; those are "
                     "rendered, and OUT has %lld frames\n",
                     kTool, options.in.c_str(), static_cast<long long>(source->framesDeclared()),
                     static_cast<long long>(inInfo.frames), static_cast<long long>(inInfo.frames));
    std::fflush(stdout);
    Sink sink(*target);

    instance->resume();
    const Rendered rendered = render(*instance, *source, sink, options, inInfo);
    instance->suspend();
    sink.commit();
    printSummary(*instance, options, *target, sink, rendered, routing, inInfo);
    if (rendered.framesRead < inInfo.frames)
        std::fprintf(stderr,
                     "%s: %s ended early: %lld frames read of the %lld its header declares; the rest was rendered "
                     "as silence\n",
                     kTool, options.in.c_str(), static_cast<long long>(rendered.framesRead),
                     static_cast<long long>(inInfo.frames));
    if (rendered.nonFinite > 0)
        std::fprintf(stderr,
                     "%s: IN holds %llu non-finite samples (NaN or infinite); each was replaced by silence (0) "
                     "and is left out of IN's levels\n",
                     kTool, static_cast<unsigned long long>(rendered.nonFinite));
    if (rendered.outLevels.nonFinite > 0)
        std::fprintf(stderr, "%s: the plug-in gave %llu non-finite samples; OUT holds them as its format can\n", kTool,
                     static_cast<unsigned long long>(rendered.outLevels.nonFinite));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    brm::render::installInterruptCleanup();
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
