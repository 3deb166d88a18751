// morvelance-render run as a user runs it: generated files through the
// loaded plug-in (frames, rate and format kept, latency compensated, block
// size and precision, a NaN sample), every factory program on the demo signal, preset
// files and parameter texts, and the failures that must end with a message
// and a non-zero exit.
#include "RenderToolFixture.h"
#include "Render/NameMatch.h"
#include "Render/Progress.h"
#include "VstHost/VstHost.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brm::vsthost {
namespace render_tool_test {
namespace {

// Two instances differ by their denormal-guard noise (about 1e-11); two runs
// of the same settings agree within this.
constexpr double kNoiseTolerance = 1e-7;

// Sends four files of differing channel count, rate and encoding through the tool in turn and
// holds OUT's header against the values the input was made with. The checks after the loop look at
// what the runs left in the folder, so they must stay behind it.
TEST_F(RenderToolTest, OutputKeepsFramesRateChannelsAndFormat) {
    struct Case {
        int channels, rate, format;
        sf_count_t frames;
    };
    const Case cases[] = {
        {2, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 12345},
        {1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 7000},
        {2, 96000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 20000},
        {8, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.rate << " Hz format " << std::hex << c.format);
        // OUT's extension names IN's file format.
        const std::string out = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? "out.flac" : "out.wav";
        // The input is called in.wav even when it holds FLAC: write() takes the format from info
        // and not from the name. Each round overwrites the file of the round before.
        write(path("in.wav"), signal(c.channels, c.rate, c.frames, c.format));
        const Result r = run({"in.wav", out});
        // The log is attached to the failure, since the folder is gone once the test has ended.
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("latency"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("real time"), std::string::npos) << r.output;
        const Audio written = read(path(out));
        EXPECT_EQ(written.info.frames, c.frames);
        EXPECT_EQ(written.info.channels, c.channels);
        EXPECT_EQ(written.info.samplerate, c.rate);
        EXPECT_EQ(written.info.format, c.format);
        EXPECT_TRUE(allFinite(written));
        // A sine of amplitude 0.5 has an RMS of about 0.35, so this bound asks that the output is
        // not silence and leaves the plug-in room to change the level.
        EXPECT_GT(rms(written.samples), 0.01) << "the signal comes through";
    }
    // OUT has the permissions the umask gives, not the temporary file's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can be read only by setting it, so it is set to 0 and put back at once. The tool
    // inherits the same mask: with 022 the expected mode is 0666 & ~022 = 0644.
    EXPECT_EQ(fs::status(path("out.wav")).permissions(), fs::perms(0666 & ~mask));
    // Nothing but OUT is left in the folder (the temporary file was renamed).
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "in.wav" ||
                    entry.path().filename() == "out.wav" || entry.path().filename() == "out.flac" ||
                    entry.path().filename() == "tool.log")
            << entry.path();
}

// Renders a single click in silence at two oversampling settings and looks for the loudest output
// frame. A delay left uncompensated at either setting would move the peak away from the input
// frame.
TEST_F(RenderToolTest, AClickLandsAtTheSameFrameAtEveryOversampling) {
    Audio in;
    in.info.channels = 2;
    in.info.samplerate = 48000;
    in.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // 16,000 stereo frames of silence. info.frames stays 0 because write() counts the samples.
    in.samples.assign(2 * 16000, 0.0);
    const sf_count_t click = 9000;
    // Interleaved stereo puts frame 9000 at index 18000 (left) and 18001 (right).
    in.samples[2 * click] = in.samples[2 * click + 1] = 0.5;
    write(path("click.wav"), in);
    for (const char* oversampling : {"1x", "8x"}) {
        SCOPED_TRACE(oversampling);
        const Result r = run({"click.wav", "out.wav", "--set", std::string("Oversmp=") + oversampling, "--list"});
        ASSERT_EQ(r.status, 0) << r.output;
        // The listing pads names to a fixed column, so the seven letters of Oversmp are followed
        // by two spaces. Finding the text shows that the setting was taken and not just accepted
        // on the command line.
        EXPECT_NE(r.output.find(std::string("Oversmp  ") + oversampling), std::string::npos) << r.output;
        const Audio out = read(path("out.wav"));
        ASSERT_EQ(out.info.frames, 16000);
        for (int c = 0; c < 2; ++c) {
            sf_count_t loudest = 0;
            // The strict comparison keeps the earliest of equally loud frames. In a silent channel
            // loudest would stay 0 and fail the check below.
            for (sf_count_t j = 0; j < out.info.frames; ++j)
                if (std::fabs(out.at(j, c)) > std::fabs(out.at(loudest, c)))
                    loudest = j;
            EXPECT_EQ(loudest, click) << "channel " << c;
            // Against a click of 0.5 this floor makes sure that the peak found is the click and
            // not leftover noise.
            EXPECT_GT(std::fabs(out.at(loudest, c)), 0.1);
        }
    }
}

// Renders one input with the smallest block, with a large block and in the default precision, then
// compares the files sample by sample. The large-block run in double precision is the reference
// for both comparisons.
TEST_F(RenderToolTest, BlockSizeAndPrecision) {
    // The file holds 64-bit samples, and OUT keeps IN's format, so storing the results adds no
    // 32-bit rounding to the differences measured below. With 6,000 frames a block of 4096 also
    // leaves a shorter last block of 1,904.
    Audio in = signal(2, 48000, 6000, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
    write(path("in.wav"), in);
    for (const Result& r : runAll({{"in.wav", "one.wav", "--double", "--block", "1"},
                                   {"in.wav", "big.wav", "--double", "--block", "4096"},
                                   {"in.wav", "float.wav", "--block", "4096"}}))
        ASSERT_EQ(r.status, 0) << r.output;
    const Audio one = read(path("one.wav")), big = read(path("big.wav")), single = read(path("float.wav"));
    // Each run is a new instance with its own denormal-guard seed, so the
    // files agree within that noise rather than to the bit.
    ASSERT_EQ(one.info.frames, big.info.frames);
    // The frame counts were compared first because maxDiff() looks no further than the shorter
    // file.
    EXPECT_LE(maxDiff(one, big), kNoiseTolerance) << "block sizes 1 and 4096";
    // 32-bit processing differs by the float rounding of the signal path only.
    const double diff = maxDiff(big, single);
    // This bound is a hundred times wider than kNoiseTolerance, to leave room for rounding in the
    // 32-bit path on top of the noise.
    EXPECT_LE(diff, 1e-5);
    EXPECT_TRUE(allFinite(single));
}

// A float file with one NaN sample renders as if the sample were silent:
// the output stays finite after it (the plug-in takes a non-finite input
// sample as silence), against the same file with a zero there.
TEST_F(RenderToolTest, ANaNSampleInTheFileRendersAsSilence) {
    // signal() is deterministic and both files are written from the same buffer, so they differ in
    // one sample and nowhere else.
    Audio in = signal(2, 48000, 30000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Index 40000 is the left channel of frame 20000. The 10,000 frames after it would show a NaN
    // that had got into state the plug-in carries from sample to sample.
    in.samples[2 * 20000] = 0.0;
    write(path("zero.wav"), in);
    in.samples[2 * 20000] = std::numeric_limits<double>::quiet_NaN();
    write(path("nan.wav"), in);
    for (const Result& r : runAll(
             {{"nan.wav", "nan-out.wav", "--set", "Oversmp=8x"}, {"zero.wav", "zero-out.wav", "--set", "Oversmp=8x"}}))
        ASSERT_EQ(r.status, 0) << r.output;
    const Audio nan = read(path("nan-out.wav")), zero = read(path("zero-out.wav"));
    ASSERT_EQ(nan.info.frames, 30000);
    // Needed beside maxDiff(), which passes over NaN differences and would find two such files
    // equal.
    EXPECT_TRUE(allFinite(nan));
    EXPECT_LE(maxDiff(nan, zero), kNoiseTolerance);
}

// Input the tool cannot take as it stands is said on standard error, and
// the summary prints numbers: NaN and infinite samples (rendered as silence,
// counted, left out of IN's levels), a silent file, and a WAV file cut short
// whose data chunk declares more frames than the file holds.
TEST_F(RenderToolTest, BadInputIsSaidAndTheSummaryPrintsFiniteLevels) {
    // The three bad samples sit in both channels: index 100 is frame 50 left, 2001 is frame 1000
    // right and 5000 is frame 2500 left. The expected message counts samples, hence 3.
    Audio bad = signal(2, 48000, 6000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    bad.samples[100] = std::numeric_limits<double>::quiet_NaN();
    bad.samples[2001] = std::numeric_limits<double>::infinity();
    bad.samples[5000] = -std::numeric_limits<double>::infinity();
    write(path("nonfinite.wav"), bad);
    // IN's peak from the finite samples as the file holds them.
    double peak = 0.0;
    // The samples are read back because the file stores them as 32-bit floats, which can differ
    // slightly from the doubles in memory.
    for (const double v : read(path("nonfinite.wav")).samples)
        if (std::isfinite(v))
            peak = std::max(peak, std::fabs(v));
    char inPeak[64];
    // Formats the peak to one decimal as the summary is expected to print it: a peak of 0.5 is 20
    // * log10(0.5) = -6.02, shown as -6.0.
    std::snprintf(inPeak, sizeof inPeak, "IN peak %.1f dBFS", 20.0 * std::log10(peak));
    Audio silent = signal(2, 48000, 3000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::fill(silent.samples.begin(), silent.samples.end(), 0.0);
    write(path("silent.wav"), silent);
    // 1,000 frames declared, 600 present.
    write(path("short.wav"), signal(2, 44100, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    {
        const std::vector<char> whole = bytes(path("short.wav"));
        // Searches for the chunk's name instead of assuming a fixed header size, as other chunks
        // may come before it.
        const size_t data = std::string(whole.begin(), whole.end()).find("data");
        ASSERT_NE(data, std::string::npos);
        // Keeps the header up to the chunk name, 8 bytes for that name and its size field, and 600
        // frames of 4 bytes (two channels of 16 bits). The size field itself is untouched and
        // still declares 1,000 frames.
        fs::resize_file(path("short.wav"), data + 8 + 600 * 4);
    }
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> messages;
        sf_count_t frames;
    };
    // The non-finite file runs in both precisions, since each must replace and count the samples.
    // Digital silence has no finite level in decibels, so the summary is expected to show -200.0
    // in its place.
    const Case cases[] = {
        {{"nonfinite.wav", "o1.wav"},
         {"IN holds 3 non-finite samples (NaN or infinite); each was replaced by silence", inPeak},
         6000},
        {{"nonfinite.wav", "o2.wav", "--double"}, {"IN holds 3 non-finite samples", inPeak}, 6000},
        {{"silent.wav", "o3.wav"}, {"IN peak -200.0 dBFS RMS -200.0 dBFS"}, 3000},
        {{"short.wav", "o4.wav"},
         {"short.wav is cut short: its data chunk declares 1000 frames, the file holds 600"},
         600},
    };
    std::vector<std::vector<std::string>> runs;
    for (const Case& c : cases)
        runs.push_back(c.args);
    // The runs share one folder and go at the same time, so each case writes an output file of its
    // own name.
    const std::vector<Result> results = runAll(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const Result& r = results[i];
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(r.status, 0) << r.output;
        for (const std::string& m : c.messages)
            EXPECT_NE(r.output.find(m), std::string::npos) << "missing \"" << m << "\" in\n" << r.output;
        // The search also catches "-inf dBFS", and it covers the whole log, so OUT's levels are
        // held to the same rule as IN's.
        EXPECT_EQ(r.output.find("inf dBFS"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("nan dBFS"), std::string::npos) << r.output;
        const Audio out = read(path(c.args[1]));
        // For the cut file this is the 600 frames present, not the 1,000 declared.
        EXPECT_EQ(out.info.frames, c.frames);
        EXPECT_TRUE(allFinite(out));
    }
}

// The progress line's text: the share done (rounded down, 100 % only at the
// end) and the time left from the time so far, in M:SS or H:MM:SS.
TEST(RenderToolProgressTest, ShareDoneAndTimeLeft) {
    struct Case {
        int64_t done, total;
        double elapsed;
        const char* text;
    };
    // The time left is elapsed * (total - done) / done, rounded up to whole seconds. One frame of
    // 4 after 30 s leaves 3 * 30 = 90 s, shown as 1:30; one of 100 after 60 s leaves 5,940 s,
    // shown as 1:39:00. A total of 0 counts as finished.
    const Case cases[] = {
        {0, 1000, 0.0, "  0% rendered"},
        {0, 1000, 5.0, "  0% rendered"},   // no frame done: no estimate
        {10, 1000, 0.05, "  1% rendered"}, // too early to estimate
        {500, 1000, 10.0, " 50% rendered, 0:10 left"},
        {999, 1000, 100.0, " 99% rendered, 0:01 left"}, // 0.1 s left reads 0:01, never 0:00
        {1, 4, 30.0, " 25% rendered, 1:30 left"},
        {1, 100, 60.0, "  1% rendered, 1:39:00 left"},
        {1000, 1000, 3.0, "100% rendered"},
        {5, 0, 1.0, "100% rendered"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brm::render::progressText(c.done, c.total, c.elapsed), c.text)
            << c.done << "/" << c.total << " after " << c.elapsed << " s";
    // clockText rounds up, so 59.2 s becomes 60 and carries into the minute as 1:00. The hour
    // field appears from 3600 s on, and huge values stop at 99:59:59.
    EXPECT_EQ(brm::render::clockText(0.0), "0:00");
    EXPECT_EQ(brm::render::clockText(59.2), "1:00");
    EXPECT_EQ(brm::render::clockText(3599.0), "59:59");
    EXPECT_EQ(brm::render::clockText(3600.0), "1:00:00");
    EXPECT_EQ(brm::render::clockText(1e12), "99:59:59");
}

// Standard error on a terminal shows the progress as one line rewritten in
// place; in a file or a pipe it shows none.
TEST_F(RenderToolTest, ProgressShowsOnATerminalAndNotInAFile) {
    write(path("in.wav"), signal(2, 48000, 24000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    // Opens a pseudo-terminal: the tool writes to one end as to a real terminal, and the test
    // reads the other. O_NOCTTY keeps it from becoming the controlling terminal of the test
    // process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Standard error alone goes to the terminal; standard output still goes to tty.log, so the two
    // can be checked apart. The test closes its own copy of the terminal right after, because the
    // reading end reports no end while a copy is still open.
    const pid_t pid = start({"in.wav", "tty.wav"}, "tty.log", {}, {}, terminal);
    ::close(terminal);
    // Read the terminal while the tool writes; it ends when the tool has.
    std::string shown;
    // The terminal must be drained before finish() waits: its buffer is limited, and a tool
    // blocked on a full one would never end.
    for (;;) {
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        // A minute without output or hang-up ends the loop, so a stuck tool cannot hold the test
        // here for good.
        if (::poll(&p, 1, 60000) <= 0)
            break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // On Linux the read fails with EIO once the last copy of the terminal is closed, so an
        // error is the normal end here, just like a 0.
        if (n <= 0)
            break;
        shown.append(buffer, size_t(n));
    }
    ::close(master);
    const Result onTerminal = finish(pid, "tty.log");
    EXPECT_EQ(onTerminal.status, 0) << onTerminal.output << shown;
    // rfind with start 0 can match at the beginning only, so this is a prefix test: the first
    // thing shown is the line at 0%.
    EXPECT_EQ(shown.rfind("\rmorvelance-render:   0% rendered", 0), 0u) << shown;
    EXPECT_NE(shown.find("\rmorvelance-render: 100% rendered in "), std::string::npos) << shown;
    // The first newline being the last character proves that there is exactly one. A terminal may
    // send "\r\n" for it, which still ends in '\n'.
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << "one line, ended once: " << shown;
    EXPECT_NE(onTerminal.output.find("latency"), std::string::npos) << "the summary goes to standard output";
    EXPECT_EQ(onTerminal.output.find("rendered"), std::string::npos) << onTerminal.output;

    // Here run() sends both streams to the log file, so the log would contain the progress line if
    // the tool wrote one.
    const Result inFile = run({"in.wav", "file.wav"});
    EXPECT_EQ(inFile.status, 0) << inFile.output;
    EXPECT_EQ(inFile.output.find("% rendered"), std::string::npos) << inFile.output;
    EXPECT_EQ(inFile.output.find('\r'), std::string::npos) << inFile.output;
}

// Takes the program names from the tool's own listing, renders the demo with the default as
// reference, then renders it once per other program and measures the difference. A program added
// to the plug-in is covered without a change here.
TEST_F(RenderToolTest, EveryFactoryProgramDiffersAudiblyFromDefaultOnTheDemo) {
    const Result list = run({"--list"});
    ASSERT_EQ(list.status, 0) << list.output;
    std::vector<std::string> programs;
    std::istringstream lines(list.output.substr(list.output.find("Programs:")));
    std::string line;
    // Drops the "Programs:" heading itself, which would otherwise be taken for a name.
    std::getline(lines, line);
    while (std::getline(lines, line) && line.rfind("Routing presets", 0) != 0)
        if (line.size() > 7)
            programs.push_back(line.substr(7));
    ASSERT_GE(programs.size(), 2u);
    // The loops below start at 1 because entry 0 is the reference, so the default must really come
    // first.
    ASSERT_EQ(programs[0], "Default");

    // Without arguments the tool renders its demo signal to demo-out.wav in the current folder.
    const Result demo = run({});
    ASSERT_EQ(demo.status, 0) << demo.output;
    EXPECT_NE(demo.output.find("program \"Default\""), std::string::npos) << demo.output;
    const Audio reference = read(path("demo-out.wav"));
    ASSERT_TRUE(allFinite(reference));
    ASSERT_GT(reference.info.frames, 44100);
    const double level = rms(reference.samples);
    // level is the divisor in the comparison below, so a silent reference must stop the test here.
    ASSERT_GT(level, 0.01);
    // Each program renders the demo in a folder of its own, all at once.
    std::vector<std::vector<std::string>> runs;
    std::vector<fs::path> folders;
    for (size_t i = 1; i < programs.size(); ++i) {
        runs.push_back({"--preset", programs[i]});
        // The output name is the same in each run, so runs going at once would overwrite each
        // other in a shared folder.
        folders.push_back(root / ("demo" + std::to_string(i)));
        fs::create_directories(folders.back());
    }
    const std::vector<Result> results = runAll(runs, folders);
    for (size_t i = 1; i < programs.size(); ++i) {
        SCOPED_TRACE(programs[i]);
        // The runs begin with program 1, so program i has its result at i - 1, while its folder is
        // numbered i.
        const Result& r = results[i - 1];
        ASSERT_EQ(r.status, 0) << r.output;
        const Audio out = read((root / ("demo" + std::to_string(i)) / "demo-out.wav").string());
        // Equal lengths keep the subtraction below inside the reference's samples.
        ASSERT_EQ(out.info.frames, reference.info.frames);
        EXPECT_TRUE(allFinite(out));
        std::vector<double> difference(out.samples.size());
        for (size_t j = 0; j < difference.size(); ++j)
            difference[j] = out.samples[j] - reference.samples[j];
        // -40 dB means that the difference has at least 1% of the reference's RMS. An identical
        // render gives log10(0), which is minus infinity and fails as it should.
        EXPECT_GT(20.0 * std::log10(rms(difference) / level), -40.0);
    }
}

// Compares the two ways of choosing a program, by name and from a file, and then checks that
// parameter texts reach the sound. The preset file is made from the plug-in itself, loaded into
// the test process.
TEST_F(RenderToolTest, PresetFileAndParameterTexts) {
    write(path("in.wav"), signal(2, 44100, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    // A preset file: the program chunk of "Deeper" without its 16 zero bytes.
    {
        // library is declared before instance so that it is destroyed after it; the instance runs
        // code from the loaded library.
        VstLibrary library;
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
        auto instance = VstInstance::create(library);
        ASSERT_NE(instance, nullptr);
        int32_t program = -1;
        // Looks the program up by name, so the test does not depend on its place in the bank.
        for (int32_t i = 0; i < instance->effect()->numPrograms; ++i) {
            char name[64] = {};
            instance->dispatch(vst::effGetProgramNameIndexed, i, -1, name);
            if (std::string(name) == "Deeper")
                program = i;
        }
        ASSERT_GE(program, 0);
        instance->dispatch(vst::effSetProgram, 0, program);
        const std::vector<uint8_t> chunk = instance->getChunk(true);
        // Makes sure that something is left once 16 bytes are skipped; the size subtraction below
        // would wrap around on a shorter chunk.
        ASSERT_GT(chunk.size(), 20u);
        // The block's end closes the file and so flushes it, which must happen before the tool is
        // started to read it.
        std::ofstream file(path("deeper.cpf"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(chunk.data() + 16), std::streamsize(chunk.size() - 16));
    }
    ASSERT_EQ(run({"in.wav", "named.wav", "--preset", "Deeper"}).status, 0);
    const Result fromFile = run({"in.wav", "file.wav", "--preset-file", "deeper.cpf"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.output;
    ASSERT_EQ(run({"in.wav", "default.wav"}).status, 0);
    const Audio named = read(path("named.wav")), file = read(path("file.wav")), plain = read(path("default.wav"));
    EXPECT_LE(maxDiff(named, file), kNoiseTolerance);
    // Without this check the comparison above would also pass if both runs ignored the preset and
    // rendered the default.
    EXPECT_GT(maxDiff(named, plain), 1e-3) << "the program changes the output";

    // A parameter text changes the output and the listed display text.
    const Result set = run({"in.wav", "set.wav", "--set", "1OGain=3", "--set", "2OGain=3", "--set", "3OGain=3", "--set",
                            "4OGain=3", "--list"});
    ASSERT_EQ(set.status, 0) << set.output;
    EXPECT_NE(set.output.find("1OGain   3.0"), std::string::npos) << set.output;
    EXPECT_GT(maxDiff(read(path("set.wav")), plain), 1e-3);
}

TEST_F(RenderToolTest, SetTakesWhatTheDisplayShowsAndRefusesTheRestWithItsForms) {
    // Parameter, typed text, the display --list then shows: switches,
    // enumerations (oversampling, the display range), gains and plain
    // numbers, with and without their unit, in either case.
    struct Taken {
        const char* name;
        const char* typed;
        const char* shown;
    };
    const Taken taken[] = {
        {"Bypass", "On", "On"},          {"1RMS", "on", "On"},          {"2RMS", "ON", "On"},
        {"Oversmp", "8x", "8x"},         {"1GDispl", "9 dB", "9 dB"},   {"2GDispl", "6", "6 dB"},
        {"1OGain", "-3 dB", "-3.0"},     {"2OGain", "-3dB", "-3.0"},    {"3OGain", " 2.5 ", "2.5"},
        {"4OGain", "-12.0 dB", "-12.0"}, {"1ISlope", "3.00", "3.00"},   {"2ISlope", "-3", "-3.00"},
        {"3ISlope", "+4.5", "4.50"},     {"3GDispl", "18 DB", "18 dB"},
    };
    // The accepted texts all go into one run. That works because no parameter name appears twice
    // in the table, so no setting hides another.
    std::vector<std::string> args;
    for (const Taken& t : taken) {
        args.push_back("--set");
        args.push_back(std::string(t.name) + "=" + t.typed);
    }
    args.push_back("--list");
    const Result listed = run(args);
    ASSERT_EQ(listed.status, 0) << listed.output;
    for (const Taken& t : taken) {
        // "  NNN  NAME     DISPLAY  ..." : the display is the third column,
        // eight characters from column 16.
        std::istringstream lines(listed.output);
        std::string line, display;
        // The name starts at column 7 (two spaces, three digits, two spaces). The space compared
        // after it keeps a longer name with the same beginning from matching, and the length check
        // keeps the column reads in range.
        while (std::getline(lines, line))
            if (line.size() > 24 && line.compare(7, std::strlen(t.name) + 1, std::string(t.name) + " ") == 0)
                display = line.substr(16, 8);
        // Cuts the padding, so "On" followed by six spaces becomes "On". For a blank column the
        // search gives npos, npos + 1 wraps to 0, and the whole text is erased.
        display.erase(display.find_last_not_of(' ') + 1);
        EXPECT_EQ(display, t.shown) << t.name << "=" << t.typed << "\n" << listed.output;
    }
    EXPECT_NE(listed.output.find("Auto, 1x, 2x, 4x, 8x"), std::string::npos) << "--list shows the forms";
    EXPECT_NE(listed.output.find("a number from -12.0 to 12.0, \"dB\" after it or not"), std::string::npos);

    // Anything else: status 2, a message naming the parameter and its forms.
    struct Refused {
        const char* name;
        const char* typed;
        const char* forms;
    };
    // Numbers out of range are refused and not clamped: 30 for 1OGain does not become 12.0. An
    // empty text is refused as well, and the message then shows it as an empty pair of quotes.
    const Refused refused[] = {
        {"Oversmp", "16x", "Auto, 1x, 2x, 4x, 8x"},
        {"Oversmp", "3", "Auto, 1x, 2x, 4x, 8x"},
        {"1RMS", "yes", "Off, On"},
        {"1RMS", "2", "Off, On"},
        {"1GDispl", "10 dB", "3 dB, 4 dB, 6 dB, 9 dB, 12 dB, 18 dB"},
        {"1OGain", "-3 dBFS", "a number from -12.0 to 12.0"},
        {"1OGain", "30", "a number from -12.0 to 12.0"},
        {"1OGain", "loud", "a number from -12.0 to 12.0"},
        {"1ISlope", "1e1", "a number from -3.00 to 9.00"},
        {"Bypass", "", "Off, On"},
        // One rule: no step numbers, no decimal comma, no unit of another kind.
        {"2RMS", "1", "Off, On"},
        {"Oversmp", "8", "Auto, 1x, 2x, 4x, 8x"},
        {"1OGain", "3,5", "a number from -12.0 to 12.0"},
        {"1OGain", "++3", "a number from -12.0 to 12.0"},
        {"1OGain", "3 dB dB", "a number from -12.0 to 12.0"},
    };
    std::vector<std::vector<std::string>> runs;
    // Each refusal needs a run of its own, because the first one ends the tool. --list is added to
    // show that nothing is listed afterwards.
    for (const Refused& r : refused)
        runs.push_back({"--set", std::string(r.name) + "=" + r.typed, "--list"});
    const std::vector<Result> results = runAll(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Refused& r = refused[i];
        SCOPED_TRACE(std::string(r.name) + "=" + r.typed);
        // 2 is checked exactly, so a different failure or a crash does not pass for a refusal.
        EXPECT_EQ(results[i].status, 2) << results[i].output;
        EXPECT_NE(results[i].output.find("\"" + std::string(r.typed) + "\" is not a value of " + r.name),
                  std::string::npos)
            << results[i].output;
        EXPECT_NE(results[i].output.find(std::string("it takes ") + r.forms), std::string::npos) << results[i].output;
        EXPECT_EQ(results[i].output.find("Parameters ("), std::string::npos) << "nothing listed after a refusal";
    }
}

// The tools' one rule for names, as a unit: the exact spelling first, then
// the one name equal in any case; otherwise the message names the nearest
// (or the names that differ only in case).
TEST(RenderToolNameMatchTest, ExactThenAnyCaseElseTheNearest) {
    // "Default" and "default" are both present on purpose: typed exactly, each finds its own
    // index, while "DEFAULT" equals both in any case and must be refused as ambiguous.
    const std::vector<std::string> names = {"Default", "Deeper", "default", "1RMS", "2RMS", "Oversmp"};
    struct Case {
        const char* typed;
        int index;
        const char* refusal;
    };
    // index is the position in names, or -1 for a refusal. "1rms" finds 3 by ignoring case; "1rmz"
    // equals nothing and gets the nearest names instead.
    const Case cases[] = {
        {"Deeper", 1, ""},
        {"DEEPER", 1, ""},
        {"1rms", 3, ""},
        {"default", 2, ""},
        {"Default", 0, ""},
        {"DEFAULT", -1, "ambiguous program \"DEFAULT\": \"Default\", \"default\" differ only in letters' case"},
        {"1rmz", -1, "unknown program \"1rmz\"; the nearest are \"1RMS\", \"2RMS\""},
        {"", -1, "unknown program \"\"; the nearest are "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const brm::render::NameMatch match = brm::render::matchName("program", c.typed, names);
        EXPECT_EQ(match.index, c.index);
        // refusal is compared as a prefix, so the empty-name case does not fix which names are
        // listed as nearest. Where a name is found the expected text is empty and the index
        // decides.
        EXPECT_EQ(match.refusal.rfind(c.refusal, 0), 0u) << match.refusal;
    }
    EXPECT_EQ(brm::render::matchName("program", "x", {}).refusal, "unknown program \"x\"; there are none");
}

// Runs a set of bad command lines and files in one folder and expects a message, an ordinary
// failing exit and an untouched folder. No case may succeed, since the checks at the end cover the
// folder as a whole.
TEST_F(RenderToolTest, FailuresEndWithAMessageAndNoOutput) {
    write(path("in.wav"), signal(2, 44100, 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // One channel more than the eight that the format test renders successfully.
    write(path("nine.wav"), signal(9, 44100, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // The temporary streams close at the end of their statements, so both files are complete on
    // disk before the tool reads them.
    std::ofstream(path("text.wav")) << "not audio at all\n";
    std::ofstream(path("bad.cpf")) << "aprs garbage that is no compressed block";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The message texts are fragments searched for anywhere in the output. The --block cases cover
    // zero, a number that is too large and a number with a letter after it.
    const Case cases[] = {
        {{"in.wav", "out.wav", "--preset", "No Such Program"}, "unknown program"},
        {{"in.wav", "out.wav", "--set", "NoParam=1"}, "unknown parameter"},
        {{"in.wav", "out.wav", "--set", "1OGain"}, "NAME=TEXT"},
        {{"missing.wav", "out.wav"}, "cannot read missing.wav"},
        {{"text.wav", "out.wav"}, "cannot read text.wav"},
        {{"nine.wav", "out.wav"}, "channels"},
        {{"in.wav", "out.wav", "--plugin", "/nonexistent/Morvelance.so"}, "cannot load the plug-in"},
        {{"in.wav", "out.wav", "--preset-file", "bad.cpf"},
         "cannot read preset file bad.cpf: its length field is damaged"},
        {{"in.wav", "out.wav", "--preset-file", "missing.cpf"}, "cannot read preset file"},
        {{"in.wav", "out.wav", "--block", "0"}, "--block"},
        {{"in.wav", "out.wav", "--block", "65537"}, "--block"},
        {{"in.wav", "out.wav", "--block", "12x"}, "--block"},
        {{"in.wav", "out.wav", "--preset", "Default", "--preset-file", "bad.cpf"}, "exclude"},
        {{"in.wav"}, "needs IN.wav and OUT.wav"},
        {{"in.wav", "out.wav", "--bogus"}, "unknown option"},
        {{"in.wav", "in.wav"}, "same file"},
        {{"in.wav", "no-such-folder/out.wav"}, "cannot write"},
    };
    // Read before the runs, because one case names in.wav as both input and output and must leave
    // it byte for byte as it was.
    const auto before = bytes(path("in.wav"));
    std::vector<std::vector<std::string>> runs;
    for (const Case& c : cases)
        runs.push_back(c.args);
    const std::vector<Result> results = runAll(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const Result& r = results[i];
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_NE(r.status, 0);
        // finish() reports a death by signal as 128 or more, so a non-zero status below that is an
        // exit the program chose.
        EXPECT_LT(r.status, 128) << "no crash: " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(root / "out.wav"));
    EXPECT_EQ(bytes(path("in.wav")), before) << "IN is never touched";
    // The temporary file of an output would carry its name behind a dot. rfind from 0 gives npos
    // when an entry does not begin that way.
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().rfind(".out.wav", 0), std::string::npos) << "temporary file left";
}

// Covers the ways --editor-png is refused before a picture exists: no value, an empty value, audio
// files or --list beside it, and a plug-in path that cannot be loaded.
TEST_F(RenderToolTest, EditorPngRefusesAudioArgumentsAndAPluginThatDoesNotLoad) {
    write(path("in.wav"), signal(2, 44100, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // A missing value and an empty one are separate cases with separate messages: the first ends
    // the argument list, the second is a real but empty argument.
    const Case cases[] = {
        {{"--editor-png"}, "--editor-png needs a value"},
        {{"--editor-png", ""}, "needs a file name"},
        {{"--editor-png", "ed.png", "in.wav", "out.wav"}, "takes no audio"},
        {{"--editor-png", "ed.png", "--list"}, "takes no audio"},
        {{"--editor-png", "ed.png", "--plugin", "/nonexistent/Morvelance.so"}, "cannot load"},
    };
    std::vector<std::vector<std::string>> runs;
    for (const Case& c : cases)
        runs.push_back(c.args);
    const std::vector<Result> results = runAll(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        // The case number serves as the trace, since a joined command line would not show the
        // empty argument.
        SCOPED_TRACE(std::to_string(i));
        EXPECT_NE(results[i].status, 0);
        EXPECT_LT(results[i].status, 128) << "no crash: " << results[i].output;
        EXPECT_NE(results[i].output.find(cases[i].message), std::string::npos) << results[i].output;
    }
    // Checked after all runs have ended, so it holds for each case that names ed.png.
    EXPECT_FALSE(fs::exists(root / "ed.png"));
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().rfind(".ed.png", 0), std::string::npos) << "temporary file left";
}

} // namespace
} // namespace render_tool_test
} // namespace brm::vsthost
