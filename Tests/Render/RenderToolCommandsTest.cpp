// morvelance-render's command lines as a user types them: a table of
// commands with their exit status, the messages they print and what they
// leave behind (OUT's channels, frames and format, no temporary files), and
// the behaviours a table row cannot show: interrupts, reproducible renders,
// preset files written and read back, OUT through a symbolic link, the
// routing of every channel and the editor picture's scale.
#include "RenderToolFixture.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>

namespace brm::vsthost {
namespace render_tool_commands_test {
namespace {

using RenderToolCommandsTest = RenderToolTest;

/// Entries of `folder` that a run left behind: hidden temporary files.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.')
            found.push_back(entry.path().filename().string());
    return found;
}

TEST_F(RenderToolCommandsTest, CommandLinesExitMessagesAndOutputs) {
    write(path("in.wav"), signal(2, 44100, 3000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write(path("in4.wav"), signal(4, 48000, 3000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    write(path("float.wav"), signal(2, 44100, 3000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    write(path("loud.wav"), signal(2, 44100, 3000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write(path("in24x.wav"), signal(2, 48000, 3000, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24));
    write(path("in32x.wav"), signal(2, 48000, 3000, SF_FORMAT_WAVEX | SF_FORMAT_PCM_32));
    write(path("in6x.wav"), signal(6, 48000, 3000, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT));
    // IMA ADPCM decodes to whole blocks (three of 2,041 frames here); the
    // "fact" chunk holds the file's real 4,321 frames, as other writers
    // write it.
    write(path("ima.wav"), signal(2, 44100, 4321, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM));
    {
        std::vector<char> ima = bytes(path("ima.wav"));
        const std::string data(ima.begin(), ima.end());
        const size_t fact = data.find("fact");
        ASSERT_NE(fact, std::string::npos);
        const uint32_t frames = 4321;
        std::memcpy(ima.data() + fact + 8, &frames, 4);
        std::ofstream(path("ima.wav"), std::ios::binary).write(ima.data(), std::streamsize(ima.size()));
    }
    fs::create_directories(root / "folder");
    std::ofstream(path("empty.cpf")).close();
    std::ofstream(path("bad.cpf")) << "aprs garbage that is no compressed block";
    const std::string longName(247, 'n');

    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<const char*> messages;
        /// OUT's name when one must exist afterwards, its channels, frames
        /// and major format (0: not checked).
        const char* out = nullptr;
        int channels = 0;
        sf_count_t frames = 0;
        int major = 0;
    };
    const std::vector<Case> cases = {
        // OUT is checked before anything is rendered.
        {{"in.wav", "folder"}, 1, {"cannot write folder: it is a folder"}},
        {{"in.wav", "folder/"}, 1, {"cannot write folder/: it names a folder"}},
        {{"in.wav", "nowhere/out.wav"}, 1, {"the folder nowhere does not exist"}},
        // OUT's extension names the file format, or is refused.
        {{"in.wav", "o.flac"}, 0, {"latency"}, "o.flac", 2, 3000, SF_FORMAT_FLAC},
        {{"in.wav", "o.AIFF"}, 0, {"latency"}, "o.AIFF", 2, 3000, SF_FORMAT_AIFF},
        {{"in.wav", "o.mp3"}, 1, {"extension .mp3 names no file format"}},
        {{"float.wav", "o2.flac"}, 1, {"a .flac file cannot hold IN's"}},
        // Block-coded input keeps its frames in 16-bit PCM, and says so.
        {{"ima.wav", "ima-out.wav"}, 0, {"IMA ADPCM", "keeps IN's frames"}, "ima-out.wav", 2, 4321, SF_FORMAT_WAV},
        // A long OUT name (the temporary name must still fit).
        {{"in.wav", longName + ".wav"}, 0, {"latency"}, nullptr, 2, 3000, SF_FORMAT_WAV},
        // Clipping into an integer format is reported; a float file is not clipped.
        {{"loud.wav", "clip.wav", "--set", "1OGain=12"},
         0,
         {"OUT clipped: ", "samples beyond full scale in its", "the plug-in's output peaked at +",
          "dBFS before clipping, OUT's peak is +0.0 dBFS", "OUT peak 0.0 dBFS"},
         "clip.wav",
         2,
         3000,
         SF_FORMAT_WAV},
        // Channels beyond group 1 get a routing that covers them.
        {{"in4.wav", "o4.wav"},
         0,
         {"routing chosen for 4 channels: IN channels 1-2 in group 1, 3-4 in group 2"},
         "o4.wav",
         4,
         3000,
         SF_FORMAT_WAV},
        {{"in4.wav", "o5.wav", "--routing", "Default Stereo"},
         0,
         {"IN channel 3 is not processed", "OUT channel 4 is silent", "routing \"Default Stereo\""},
         "o5.wav",
         4,
         3000},
        {{"in.wav", "o6.wav", "--routing", "Surround"}, 2, {"unknown routing preset \"Surround\"", "\"5.1 Surround\""}},
        // --set: an unknown name exits 2 with the nearest names and the usage.
        {{"in.wav", "o7.wav", "--set", "1OGian=3"}, 2, {"unknown parameter \"1OGian\"", "\"1OGain\"", "usage:"}},
        {{"in.wav", "o8.wav", "--set", "1OGain=+3"},
         0,
         {"latency", "--set 1OGain reaches IN channels 1-2 (group 1)\n"},
         "o8.wav",
         2,
         3000},
        // A group's parameter reaches that group's channels, and the message
        // names the parameters of the others.
        {{"in4.wav", "o11.wav", "--set", "3ogain=1"},
         0,
         {"--set 3OGain reaches none of IN's channels: group 3 processes none of them; IN channels 1-2 are in "
          "group 1 (1OGain), 3-4 in group 2 (2OGain)"},
         "o11.wav",
         4,
         3000},
        // Preset files: the reason a file is refused.
        {{"--preset-file", "missing.cpf", "--list"}, 1, {"cannot read preset file missing.cpf: No such file"}},
        {{"--preset-file", "empty.cpf", "--list"}, 1, {"cannot read preset file empty.cpf: it is empty"}},
        {{"--preset-file", "folder", "--list"}, 1, {"cannot read preset file folder: it is a folder"}},
        {{"--preset-file", "bad.cpf", "--list"}, 1, {"cannot read preset file bad.cpf: its length field is damaged"}},
        {{"--preset-file", "in.wav", "--list"}, 1, {"does not start with a preset block"}},
        // --list and --help say what OUT keeps and what --set takes.
        {{"--list"},
         0,
         {"OUT keeps IN's frames, channels, rate and sample format", "--set NAME=TEXT: TEXT is", "Routing presets",
          "5.1 Surround", "Parameters whose names start with 1, 2, 3 or 4 act on that group of channels",
          "3-4 in group 2\n(2...), 5-6 in group 3 (3...) and 7-8 in group 4 (4...)"}},
        {{"--help"}, 0, {"OUT keeps IN's frames, channels, rate and sample format", "./demo-out.wav"}},
        {{"in.wav", "o9.wav", "--seed", "x"}, 2, {"--seed needs a whole number"}},
        {{"--editor-png", "e.png", "--scale", "2"}, 2, {"--scale takes 0.8, 1 or 1.25"}},
        // --editor-png renders no audio: the audio options are refused, not ignored.
        {{"--editor-png", "e1.png", "--block", "256"}, 2, {"--editor-png takes no audio files and no audio options"}},
        {{"--editor-png", "e2.png", "--double"}, 2, {"--editor-png takes no audio files and no audio options"}},
        {{"--editor-png", "e3.png", "--realtime"}, 2, {"--editor-png takes no audio files and no audio options"}},
        {{"--editor-png", "e4.png", "--seed", "5"}, 2, {"--editor-png takes no audio files and no audio options"}},
        // WAVE_FORMAT_EXTENSIBLE input stays so in a .wav file.
        {{"in24x.wav", "o24x.wav"}, 0, {"latency"}, "o24x.wav", 2, 3000, SF_FORMAT_WAVEX},
        {{"in32x.wav", "o32x.wav"}, 0, {"latency"}, "o32x.wav", 2, 3000, SF_FORMAT_WAVEX},
        {{"in6x.wav", "o6x.wav"}, 0, {"latency"}, "o6x.wav", 6, 3000, SF_FORMAT_WAVEX},
        {{"in.wav", "o10.wav", "--scale", "1"}, 2, {"--scale goes with --editor-png"}},
    };
    std::vector<std::vector<std::string>> runs;
    for (const Case& c : cases)
        runs.push_back(c.args);
    const std::vector<Result> results = runAll(runs, {}, {}, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Result& r = results[i];
        std::string joined;
        for (const auto& a : c.args)
            joined += a.substr(0, 40) + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(r.status, c.status) << r.output;
        for (const char* m : c.messages)
            EXPECT_NE(r.output.find(m), std::string::npos) << "missing \"" << m << "\" in\n" << r.output;
        const std::string out = c.out ? c.out : (c.channels ? c.args[1] : "");
        if (!out.empty()) {
            const Audio written = read(path(out));
            EXPECT_EQ(written.info.channels, c.channels);
            EXPECT_EQ(written.info.frames, c.frames);
            if (c.major) {
                EXPECT_EQ(written.info.format & SF_FORMAT_TYPEMASK, c.major);
            }
        } else if (c.status != 0 && c.args.size() >= 2 && c.args[0] != "--preset-file" && c.args[1].back() != '/') {
            EXPECT_FALSE(fs::exists(root / c.args[1]) && fs::is_regular_file(root / c.args[1]))
                << "no OUT after a failure";
        }
    }
    EXPECT_LE(results[0].output.size(), 600u) << "a folder as OUT fails before any rendering";
    EXPECT_EQ(leftovers(root), std::vector<std::string>()) << "temporary files left";
}

/// Waits until a hidden file is created in the folder the watch `fd` watches
/// (inotify); false after 20 s.
bool renderToolCommandsAwaitHiddenFile(int fd) {
    alignas(inotify_event) char events[4096];
    for (int waited = 0; waited < 200;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            ++waited;
            continue;
        }
        const ssize_t n = ::read(fd, events, sizeof events);
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->len > 0 && e->name[0] == '.')
                return true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

// Each signal that ends a run from outside (a closed terminal, Ctrl-C,
// Ctrl-\, a kill) removes the hidden temporary file and ends the tool with
// 128 + the signal's number, whenever it comes: before the file exists, the
// moment it is created, or while the render writes it. The render runs at a
// block of 16 frames through five minutes of audio, so it is still running
// when each signal comes. A signal sent the moment the file appears is
// sent several times: a tool that blocks the signals in one thread only
// lets another thread take it before the file is recorded (about one run in
// eight on a busy machine), and leaves the file.
TEST_F(RenderToolCommandsTest, ASignalRemovesTheTemporaryFileAndExitsWith128PlusItsNumber) {
    write(path("in.wav"), signal(2, 48000, 48000 * 300, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    enum class Moment { AtOnce, WhenTheFileAppears, WhileRendering };
    constexpr int kTimesWhenTheFileAppears = 8;
    std::vector<Moment> moments = {Moment::AtOnce, Moment::WhileRendering};
    moments.insert(moments.end(), kTimesWhenTheFileAppears, Moment::WhenTheFileAppears);
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        for (const Moment moment : moments) {
            SCOPED_TRACE(testing::Message() << "signal " << number << " moment " << int(moment));
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, root.c_str(), IN_CREATE), 0);
            const pid_t pid = start({"in.wav", "out.wav", "--block", "16"}, "tool.log");
            if (moment != Moment::AtOnce) {
                const bool created = renderToolCommandsAwaitHiddenFile(watch);
                if (!created)
                    ::kill(pid, SIGKILL);
                ASSERT_TRUE(created) << "the render started";
            }
            if (moment == Moment::WhileRendering) {
                // Rendered audio reaches the temporary file.
                for (int i = 0; i < 4000; ++i) {
                    const std::vector<std::string> files = leftovers(root);
                    std::error_code ec;
                    if (!files.empty() && fs::file_size(root / files[0], ec) > 65536)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            ::kill(pid, number);
            ::close(watch);
            const Result r = finish(pid, "tool.log");
            EXPECT_EQ(r.status, 128 + number) << r.output;
            EXPECT_EQ(leftovers(root), std::vector<std::string>());
            EXPECT_FALSE(fs::exists(root / "out.wav"));
            // Each case is judged on its own.
            for (const std::string& file : leftovers(root))
                fs::remove(root / file);
        }
}

/// A preset block as a preset file holds it: "aprs", the raw length it
/// claims, the Adler-32 of those four bytes, then `stream`.
std::vector<uint8_t> renderToolCommandsPresetBlock(uint32_t claimed, const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> block = {'a', 'p', 'r', 's'};
    for (int i = 0; i < 4; ++i)
        block.push_back(uint8_t(claimed >> (8 * i)));
    const uint32_t check = uint32_t(adler32(adler32(0, nullptr, 0), block.data() + 4, 4));
    for (int i = 0; i < 4; ++i)
        block.push_back(uint8_t(check >> (8 * i)));
    block.insert(block.end(), stream.begin(), stream.end());
    return block;
}

/// A zlib stream of `bytes` zero bytes (deflated piece by piece).
std::vector<uint8_t> renderToolCommandsZeros(size_t bytes) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out, piece(1 << 16);
    for (size_t left = bytes; left > 0 || z.avail_in > 0;) {
        if (z.avail_in == 0) {
            const size_t n = std::min(left, zeros.size());
            z.next_in = const_cast<Bytef*>(zeros.data());
            z.avail_in = uInt(n);
            left -= n;
        }
        z.next_out = piece.data();
        z.avail_out = uInt(piece.size());
        deflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    }
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        z.next_out = piece.data();
        z.avail_out = uInt(piece.size());
        status = deflate(&z, Z_FINISH);
        out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    }
    deflateEnd(&z);
    return out;
}

// A preset file's claimed length and compressed data come from outside: the
// tool reads them with the plug-in's own limits (at most 64 MiB, memory
// growing only as data inflates), so a small file that claims much, or a
// bomb of zeros, is refused at about the memory of a plain --list.
TEST_F(RenderToolCommandsTest, APresetFileCostsNoMoreMemoryThanItHolds) {
    std::vector<uint8_t> small(4000, 'x');
    uLongf room = compressBound(uLong(small.size()));
    std::vector<uint8_t> packed(room);
    ASSERT_EQ(compress(packed.data(), &room, small.data(), uLong(small.size())), Z_OK);
    packed.resize(room);
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        // 832 bytes that claim 256 MiB.
        {"claims.cpf", renderToolCommandsPresetBlock(256u << 20, std::vector<uint8_t>(820, 0x55)),
         "it claims a record of 268435456 bytes, more than a preset may hold (67108864)"},
        // 200 MiB of zeros, claimed as such.
        {"bomb.cpf", renderToolCommandsPresetBlock(200u << 20, renderToolCommandsZeros(200u << 20)),
         "it claims a record of 209715200 bytes"},
        // The largest length a preset may have, over 4,000 bytes of data.
        {"liar.cpf", renderToolCommandsPresetBlock(64u << 20, packed), "its compressed data is damaged"},
    };
    std::vector<std::vector<std::string>> runs = {{"--list"}};
    for (const Case& c : cases) {
        std::ofstream(path(c.file), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        runs.push_back({"--preset-file", c.file, "--list"});
    }
    // One at a time: each run's peak memory is its own.
    const std::vector<Result> results = runAll(runs, {}, {}, 1);
    ASSERT_EQ(results[0].status, 0) << results[0].output;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        const Result& r = results[i + 1];
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(std::string("cannot read preset file ") + cases[i].file + ": " + cases[i].message),
                  std::string::npos)
            << r.output;
        EXPECT_LT(r.maxResidentKb, results[0].maxResidentKb + 16 * 1024)
            << "peak memory against a plain --list (" << results[0].maxResidentKb << " kB)";
    }
}

// Programs, routing presets and parameters are taken by one rule, in both
// tools: letters' case does not matter, and an unknown name exits 2 with the
// nearest names.
TEST_F(RenderToolCommandsTest, NamesTakeAnyCaseAndAnUnknownNameExits2WithTheNearest) {
    write(path("in.wav"), signal(2, 44100, 2000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<const char*> messages;
    };
    const std::vector<Case> cases = {
        {{"--preset", "deeper", "--list"}, 0, {"* Deeper\n"}},
        {{"--preset", "Deepr", "--list"}, 2, {"unknown program \"Deepr\"; the nearest are \"Deeper\"", "usage:"}},
        {{"--set", "1rms=on", "--list"}, 0, {"1RMS     On"}},
        {{"--set", "1rmz=on", "--list"}, 2, {"unknown parameter \"1rmz\"; the nearest are \"1RMS\""}},
        {{"in.wav", "o1.wav", "--routing", "DEFAULT STEREO"}, 0, {"routing \"Default Stereo\""}},
        {{"in.wav", "o2.wav", "--routing", "Surround"}, 2, {"unknown routing preset \"Surround\"", "\"5.1 Surround\""}},
    };
    std::vector<std::vector<std::string>> runs;
    for (const Case& c : cases)
        runs.push_back(c.args);
    const std::vector<Result> results = runAll(runs, {}, {}, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].args[1]);
        EXPECT_EQ(results[i].status, cases[i].status) << results[i].output;
        for (const char* m : cases[i].messages)
            EXPECT_NE(results[i].output.find(m), std::string::npos) << "missing \"" << m << "\" in\n"
                                                                    << results[i].output;
    }
}

// morvelance-measure (built beside the render tool, except in the sanitizer
// builds) takes --program by the same rule.
TEST_F(RenderToolCommandsTest, MeasureTakesAProgramInAnyCaseAndAnUnknownOneExits2) {
    const fs::path measure = fs::path(BRM_RENDER_TOOL).parent_path() / "morvelance-measure";
    if (!fs::exists(measure))
        GTEST_SKIP() << "no " << measure;
    tool = measure.string();
    const Result unknown = run({"--program", "Deepr"});
    EXPECT_EQ(unknown.status, 2) << unknown.output;
    EXPECT_NE(unknown.output.find("unknown program \"Deepr\"; the nearest are \"Deeper\""), std::string::npos)
        << unknown.output;
    const Result upper = run({"--program", "DEEPER"});
    EXPECT_EQ(upper.status, 0) << upper.output;
    EXPECT_NE(upper.output.find("  Deeper "), std::string::npos) << upper.output;
}

TEST_F(RenderToolCommandsTest, RendersAreReproducibleAndPresetFilesReadBack) {
    write(path("in.wav"), signal(2, 48000, 6000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const std::vector<Result> results = runAll({
        {"in.wav", "a.wav", "--preset", "Deeper", "--set", "1OGain=-2", "--save-preset", "made.cpf"},
        {"in.wav", "b.wav", "--preset", "Deeper", "--set", "1OGain=-2"},
        {"in.wav", "c.wav", "--preset", "Deeper", "--set", "1OGain=-2", "--seed", "77"},
        {"in.wav", "d.wav", "--preset", "Deeper", "--set", "1OGain=-2", "--seed", "77"},
    });
    for (const Result& r : results)
        ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(bytes(path("a.wav")), bytes(path("b.wav"))) << "the same command renders the same bits";
    EXPECT_EQ(bytes(path("c.wav")), bytes(path("d.wav")));
    EXPECT_NE(bytes(path("a.wav")), bytes(path("c.wav"))) << "another seed, other guard noise";
    // The preset file written by --save-preset renders the same file.
    ASSERT_TRUE(fs::is_regular_file(root / "made.cpf"));
    const std::vector<char> preset = bytes(path("made.cpf"));
    ASSERT_GT(preset.size(), 12u);
    EXPECT_EQ(std::string(preset.data(), 4), "aprs");
    const Result again = run({"in.wav", "e.wav", "--preset-file", "made.cpf"});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(bytes(path("e.wav")), bytes(path("a.wav")));
    // Without audio files --save-preset renders nothing.
    const Result only = run({"--preset", "Clubbing", "--save-preset", "club.cpf"});
    EXPECT_EQ(only.status, 0) << only.output;
    EXPECT_TRUE(fs::is_regular_file(root / "club.cpf"));
    EXPECT_FALSE(fs::exists(root / "demo-out.wav"));
}

// A file written over an existing one, directly or through a symbolic link,
// keeps that file's permissions, and a link stays a link: OUT, a preset file
// and the editor's picture alike.
TEST_F(RenderToolCommandsTest, OutThroughASymbolicLinkAndThePluginByItsName) {
    write(path("in.wav"), signal(2, 44100, 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    fs::create_directories(root / "real");
    const fs::perms kept[] = {fs::perms(0640), fs::perms(0600), fs::perms(0604), fs::perms(0660)};
    const char* const targets[] = {"real/target.wav", "real/plain.wav", "real/preset.cpf", "real/editor.png"};
    for (size_t i = 0; i < std::size(targets); ++i) {
        std::ofstream(root / targets[i]) << "old";
        fs::permissions(root / targets[i], kept[i]);
    }
    fs::create_symlink("real/target.wav", root / "link.wav");
    fs::create_symlink("real/preset.cpf", root / "link.cpf");
    fs::create_symlink("real/editor.png", root / "link.png");
    fs::copy_file(BRM_PLUGIN_PATH, root / "Morvelance.so");
    const Result r = run({"in.wav", "link.wav", "--plugin", "Morvelance.so"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<Result> others = runAll({{"in.wav", "real/plain.wav"},
                                               {"--preset", "Deeper", "--save-preset", "link.cpf"},
                                               {"--editor-png", "link.png"}});
    for (const Result& other : others)
        ASSERT_EQ(other.status, 0) << other.output;
    for (const char* link : {"link.wav", "link.cpf", "link.png"})
        EXPECT_TRUE(fs::is_symlink(root / link)) << link << ": the link stays";
    EXPECT_EQ(read(path("real/target.wav")).info.frames, 2000) << "its target is written";
    EXPECT_EQ(read(path("real/plain.wav")).info.frames, 2000);
    EXPECT_EQ(bytes(path("real/preset.cpf"))[0], 'a') << "the preset file is written";
    EXPECT_GT(fs::file_size(root / "real/editor.png"), 1000u) << "the picture is written";
    for (size_t i = 0; i < std::size(targets); ++i)
        EXPECT_EQ(fs::status(root / targets[i]).permissions(), kept[i]) << targets[i] << " keeps its mode";
    EXPECT_EQ(leftovers(root / "real"), std::vector<std::string>());
    // The bare command says what it writes.
    const Result demo = run({});
    ASSERT_EQ(demo.status, 0) << demo.output;
    EXPECT_NE(demo.output.find("./demo-out.wav, replacing any file of that name"), std::string::npos) << demo.output;
}

TEST_F(RenderToolCommandsTest, EditorPictureAtEachScaleIgnoresTheStoredScale) {
    // A stored scale of 1.25 is not what --editor-png draws at.
    storeText(root / "user" / "Brumtal" / "Audio Plug-Ins" / "Morvelance" / "ui-scale", "1.25");
    const std::vector<std::vector<std::string>> runs = {{"--editor-png", "s1.png"},
                                                        {"--editor-png", "s08.png", "--scale", "0.8"},
                                                        {"--editor-png", "s125.png", "--scale", "1.25"}};
    const std::vector<Result> results = runAll(runs);
    const char* const sizes[] = {"770 x 690", "616 x 552", "963 x 863"};
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(results[i].status, 0) << results[i].output;
        EXPECT_NE(results[i].output.find(sizes[i]), std::string::npos) << results[i].output;
        EXPECT_TRUE(fs::is_regular_file(root / runs[i][1]));
    }
}

// Every channel of an eight-channel file is processed: the tool's routing
// puts them in groups 1 to 4, and each comes out near its level. A group's
// output gain changes that group's channels only, as the tool says.
TEST_F(RenderToolCommandsTest, EveryChannelOfAnEightChannelFileComesOutNearItsLevel) {
    const Audio in = signal(8, 48000, 9600, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    write(path("in8.wav"), in);
    const std::vector<Result> results =
        runAll({{"in8.wav", "out8.wav"}, {"in8.wav", "gain8.wav", "--set", "1OGain=+6"}});
    const Result& r = results[0];
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(results[1].status, 0) << results[1].output;
    EXPECT_NE(results[1].output.find("--set 1OGain reaches IN channels 1-2 (group 1); IN channels 3-4 are in group 2 "
                                     "(2OGain), 5-6 in group 3 (3OGain), 7-8 in group 4 (4OGain)"),
              std::string::npos)
        << results[1].output;
    const Audio plain = read(path("out8.wav")), gained = read(path("gain8.wav"));
    ASSERT_EQ(gained.info.channels, 8);
    for (int c = 0; c < 8; ++c) {
        std::vector<double> a, b;
        for (sf_count_t j = 4800; j < in.info.frames; ++j) {
            a.push_back(plain.at(j, c));
            b.push_back(gained.at(j, c));
        }
        EXPECT_NEAR(20.0 * std::log10(rms(b) / rms(a)), c < 2 ? 6.0 : 0.0, 0.5) << "channel " << c + 1;
    }
    const Audio out = read(path("out8.wav"));
    ASSERT_EQ(out.info.channels, 8);
    for (int c = 0; c < 8; ++c) {
        std::vector<double> a, b;
        for (sf_count_t j = 4800; j < in.info.frames; ++j) {
            a.push_back(in.at(j, c));
            b.push_back(out.at(j, c));
        }
        EXPECT_NEAR(20.0 * std::log10(rms(b) / rms(a)), 0.0, 6.0) << "channel " << c + 1;
    }
}

} // namespace
} // namespace render_tool_commands_test
} // namespace brm::vsthost
