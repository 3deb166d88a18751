// Morvelance.so in Ardour, run headless as a user's session runs: Ardour's
// own tools build a stereo session with the plug-in inserted after Ardour's
// sine generator (ardour7-lua), render it (ardour7-export), change the
// plug-in's output gain and save, reopen and render again. The rendered
// files are read back with libsndfile and their levels compared.
//
// Skipped, with the reason, where Ardour 7 is not installed (scripts/setup
// --host installs it) or where the plug-in is a sanitizer build, which
// Ardour cannot load (the address sanitizer's run-time would have to come
// first in Ardour's own process): BRM_HOST_PLUGIN names a plain build's
// library (scripts/build puts one in build/).
//
// Ardour runs in a temporary home folder with its dummy audio back end
// shown; the plug-in's application data goes to a temporary folder too.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <zlib.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst-scanner";
constexpr const char* kArdourLibraries = "/usr/lib/ardour7";
/// The host index of "1OGain" and its normalised value for -3 dB: the gain
/// converter maps -12 … +12 dB logarithmically in level, that is linearly
/// in decibels: (-3 + 12) / 24.
constexpr int kOutputGainIndex = 7;
constexpr double kMinus3dB = 9.0 / 24.0;
/// One Ardour tool run may take this long (a hang is a failure, not a wait;
/// a run takes a few seconds).
constexpr auto kToolTimeout = std::chrono::seconds(60);
/// An export of the test's short sessions takes 2 to 5 s; ardour7-export hangs
/// as it ends in about one test run of two, and is then ended after this long
/// and run again, instead of after kToolTimeout.
constexpr auto kExportTimeout = std::chrono::seconds(20);

std::string onPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

struct ToolRun {
    int status = -1;
    std::string output;
};

struct Level {
    double rmsDb[2] = {-1000.0, -1000.0};
    int64_t frames = 0;
};

class ArdourExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        luaTool = onPath("ardour7-lua");
        exporter = onPath("ardour7-export");
        if (luaTool.empty() || exporter.empty() || ::access(kScanner, X_OK) != 0)
            GTEST_SKIP() << "Ardour 7 is not installed (ardour7-lua, ardour7-export, " << kScanner
                         << "): scripts/setup --host installs it";
        const char* plugin = std::getenv("BRM_HOST_PLUGIN");
        if (plugin && *plugin) {
            pluginPath = plugin;
        } else {
#ifdef BRM_SANITIZED_PLUGIN
            GTEST_SKIP() << "this build's plug-in has the sanitizers, which Ardour cannot load: set "
                            "BRM_HOST_PLUGIN to a plain build's Morvelance.so (scripts/build)";
#else
            pluginPath = BRM_PLUGIN_PATH;
#endif
        }
        ASSERT_TRUE(fs::is_regular_file(pluginPath)) << pluginPath;

        char pattern[] = "/tmp/brm-ardour-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* folder : {"home/.config/ardour7", "vst", "user", "common"})
            fs::create_directories(root / folder);
        // The dummy back end, which Ardour hides unless told.
        std::ofstream(root / "home/.config/ardour7/config")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
               "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n  </Config>\n</Ardour>\n";
        // A copy older than the scan, so Ardour takes the scan as current.
        const fs::path copy = root / "vst/Morvelance.so";
        fs::copy_file(pluginPath, copy);
        fs::last_write_time(copy, fs::file_time_type::clock::now() - std::chrono::minutes(1));
        session = root / "session";
    }
    void TearDown() override {
        if (root.empty())
            return;
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    /// Runs a program with the test's environment (and `extra` NAME=VALUE
    /// pairs), output to a log; killed after `timeout`.
    ToolRun run(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
                std::chrono::seconds timeout = kToolTimeout) {
        const fs::path log = root / "tool.log";
        std::vector<std::string> env = {
            "HOME=" + (root / "home").string(),
            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "LXVST_PATH=" + (root / "vst").string(),
            "LD_LIBRARY_PATH=" + std::string(kArdourLibraries),
            "BRM_USER_DATA_DIR=" + (root / "user").string(),
            "BRM_COMMON_DATA_DIR=" + (root / "common").string(),
            "MORVELANCE_SESSION_DIR=" + session.string(),
        };
        env.insert(env.end(), extra.begin(), extra.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            const int nothing = ::open("/dev/null", O_RDONLY);
            ::dup2(nothing, 0);
            std::vector<char*> argv, envp;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            for (const auto& e : env)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ToolRun result;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                result.output = "(killed after the time limit)\n";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        result.output += text.str();
        return result;
    }

    ToolRun lua(const char* script, const std::vector<std::string>& extra = {}) {
        return run({luaPath(), std::string(BRM_SOURCE_DIR) + "/Tests/Host/" + script}, extra);
    }
    const std::string& luaPath() const { return luaTool; }

    /// Scans the plug-in as Ardour does before it can be inserted.
    void scan() {
        const ToolRun r = run({kScanner, "-f", (root / "vst/Morvelance.so").string()});
        ASSERT_EQ(r.status, 0) << r.output;
    }

    /// Builds the session; returns the plug-in's insert channels as Ardour
    /// printed them ("2 2").
    std::string buildSession(const std::vector<std::string>& extra = {}) {
        const ToolRun r = lua("ArdourSession.lua", extra);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("morvelance-saved"), std::string::npos) << r.output;
        // The script's range marker becomes the session range, which the
        // export renders.
        const fs::path file = session / "session.ardour";
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        std::string xml = text.str();
        const size_t marker = xml.find("name=\"range1\"");
        EXPECT_NE(marker, std::string::npos) << "no range marker in the saved session";
        if (marker != std::string::npos) {
            xml.replace(marker, std::strlen("name=\"range1\""), "name=\"session\"");
            const size_t flags = xml.find("flags=\"IsRangeMarker\"", marker);
            EXPECT_NE(flags, std::string::npos);
            if (flags != std::string::npos)
                xml.replace(flags, std::strlen("flags=\"IsRangeMarker\""), "flags=\"IsSessionRange\"");
            std::ofstream(file, std::ios::trunc) << xml;
        }
        const size_t at = r.output.find("morvelance-insert ");
        return at == std::string::npos ? std::string() : r.output.substr(at + 18, r.output.find('\n', at) - at - 18);
    }

    /// Renders the session to a 32-bit float file and measures the RMS of
    /// each channel over its second half (long-double sums).
    ///
    /// ardour7-export (Ardour 7.3) now and then dies on a signal as it ends:
    /// its export thread frees the export's file and channel setup
    /// (ExportHandler::FileSpec, PortExportChannel) while its main thread
    /// lets go of them too. The stacks hold no frame of the plug-in, the
    /// file is whole, and a light session hits it more rarely only because
    /// its cycles end sooner; so a run that died on a signal (or was ended
    /// at the time limit, which it reaches when it hangs instead) is run again,
    /// four times at most (it dies in about one run of 5 to 25; with three
    /// exports a test run, each failing only after five deaths in a row, a
    /// spurious failure comes in one test run of a thousand at the worst
    /// rate), and only a clean run counts.
    Level exportSession(const std::string& name) {
        const fs::path out = root / name;
        ToolRun r;
        std::string died;
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::error_code ignored;
            fs::remove(out, ignored);
            r = run({exporter, "-b", "float", "-o", out.string(), session.string(), "session"}, {}, kExportTimeout);
            if (r.status < 128)
                break;
            died += "ardour7-export died with status " + std::to_string(r.status) + ":\n" + r.output + "\n";
        }
        EXPECT_EQ(r.status, 0) << died << r.output;
        Level level;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        EXPECT_NE(file, nullptr) << r.output;
        if (!file)
            return level;
        EXPECT_EQ(info.channels, 2);
        std::vector<double> samples(size_t(info.frames) * size_t(info.channels));
        sf_readf_double(file, samples.data(), info.frames);
        sf_close(file);
        level.frames = info.frames;
        for (int c = 0; c < 2 && c < info.channels; ++c) {
            long double sum = 0.0L;
            int64_t n = 0;
            for (int64_t j = info.frames / 2; j < info.frames; ++j, ++n) {
                const long double s = samples[size_t(j) * size_t(info.channels) + size_t(c)];
                sum += s * s;
            }
            level.rmsDb[c] = n > 0 && sum > 0.0L ? 10.0 * std::log10(double(sum / n)) : -1000.0;
        }
        return level;
    }

    std::string luaTool;
    std::string exporter;
    std::string pluginPath;
    fs::path root;
    fs::path session;
};

TEST_F(ArdourExportTest, AStereoTrackSoundsFollowsASavedOutputGainAndKeepsItAfterReload) {
    scan();
    // A track made as Ardour's add-track window makes it (strict I/O): the
    // plug-in's first two channels on the track's two.
    EXPECT_EQ(buildSession(), "2 2");
    const Level before = exportSession("before.wav");
    EXPECT_EQ(before.frames, 96000);
    for (int c = 0; c < 2; ++c)
        EXPECT_GT(before.rmsDb[c], -40.0) << "channel " << c << " is silent";

    // -3 dB of output gain, set and saved; the session reopened reads it
    // back, and a fresh export of the saved session is 3 dB quieter.
    const ToolRun set = lua("ArdourSetParameter.lua", {"MORVELANCE_PARAM=" + std::to_string(kOutputGainIndex),
                                                       "MORVELANCE_VALUE=" + std::to_string(kMinus3dB)});
    ASSERT_EQ(set.status, 0) << set.output;
    ASSERT_NE(set.output.find("morvelance-saved"), std::string::npos) << set.output;
    const ToolRun reread = lua("ArdourSetParameter.lua", {"MORVELANCE_PARAM=" + std::to_string(kOutputGainIndex)});
    ASSERT_EQ(reread.status, 0) << reread.output;
    const size_t at = reread.output.find("morvelance-param ");
    ASSERT_NE(at, std::string::npos) << reread.output;
    EXPECT_NEAR(std::atof(reread.output.c_str() + at + 17), kMinus3dB, 1e-6) << reread.output;

    const Level after = exportSession("after.wav");
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(after.rmsDb[c] - before.rmsDb[c], -3.0, 0.1) << "channel " << c;
}

// The global setting "force-2ch" as the README tells a user to write it:
// one compressed block of kind "dstr" holding the text "1" in the shared
// settings folder. Ardour reads an insert's channels from its scan, so the
// setting must be there before the scan.
TEST_F(ArdourExportTest, ForceTwoChannelsMakesAWidenedTrackSound) {
    const fs::path folder = root / "user/Brumtal/Audio Plug-Ins";
    fs::create_directories(folder);
    std::string raw("\x01\x00\x00\x00"
                    "1",
                    5); // u32 byte count, then the text
    uint8_t length[4] = {uint8_t(raw.size()), 0, 0, 0};
    std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size())),
              Z_OK);
    const uint32_t check = uint32_t(adler32(adler32(0, nullptr, 0), length, 4));
    std::ofstream item(folder / "force-2ch", std::ios::binary);
    item.write("dstr", 4);
    item.write(reinterpret_cast<const char*>(length), 4);
    const uint8_t checkBytes[4] = {uint8_t(check), uint8_t(check >> 8), uint8_t(check >> 16), uint8_t(check >> 24)};
    item.write(reinterpret_cast<const char*>(checkBytes), 4);
    item.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packedSize));
    item.close();

    scan();
    // A track that takes the insert's channel count (strict I/O off):
    // with two channels there is nothing to widen it to.
    EXPECT_EQ(buildSession({"MORVELANCE_STRICT_IO=0"}), "2 2");
    const Level level = exportSession("forced.wav");
    for (int c = 0; c < 2; ++c)
        EXPECT_GT(level.rmsDb[c], -40.0) << "channel " << c << " is silent";
}

} // namespace
