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
         {"OUT clipped: ", "samples beyond full scale (peak +"},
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
        {{"in.wav", "o8.wav", "--set", "1OGain=+3"}, 0, {"latency"}, "o8.wav", 2, 3000},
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
          "5.1 Surround"}},
        {{"--help"}, 0, {"OUT keeps IN's frames, channels, rate and sample format", "./demo-out.wav"}},
        {{"in.wav", "o9.wav", "--seed", "x"}, 2, {"--seed needs a whole number"}},
        {{"--editor-png", "e.png", "--scale", "2"}, 2, {"--scale takes 0.8, 1 or 1.25"}},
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

TEST_F(RenderToolCommandsTest, AnInterruptRemovesTheTemporaryFileAndExits130Or143) {
    // A minute of audio: the render is still running when the signal comes.
    write(path("in.wav"), signal(2, 48000, 48000 * 60, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const pid_t pid = start({"in.wav", "out.wav"}, "tool.log");
        // The temporary file exists once rendering starts.
        for (int i = 0; i < 2000 && leftovers(root).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(leftovers(root).empty()) << "the render started";
        ::kill(pid, signal);
        const Result r = finish(pid, "tool.log");
        EXPECT_EQ(r.status, 128 + signal) << r.output;
        EXPECT_EQ(leftovers(root), std::vector<std::string>());
        EXPECT_FALSE(fs::exists(root / "out.wav"));
    }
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

TEST_F(RenderToolCommandsTest, OutThroughASymbolicLinkAndThePluginByItsName) {
    write(path("in.wav"), signal(2, 44100, 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    fs::create_directories(root / "real");
    std::ofstream(root / "real" / "target.wav") << "old";
    fs::create_symlink("real/target.wav", root / "link.wav");
    fs::copy_file(BRM_PLUGIN_PATH, root / "Morvelance.so");
    const Result r = run({"in.wav", "link.wav", "--plugin", "Morvelance.so"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(root / "link.wav")) << "the link stays";
    EXPECT_EQ(read(path("real/target.wav")).info.frames, 2000) << "its target is written";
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
// puts them in groups 1 to 4, and each comes out near its level.
TEST_F(RenderToolCommandsTest, EveryChannelOfAnEightChannelFileComesOutNearItsLevel) {
    const Audio in = signal(8, 48000, 9600, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    write(path("in8.wav"), in);
    const Result r = run({"in8.wav", "out8.wav"});
    ASSERT_EQ(r.status, 0) << r.output;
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
