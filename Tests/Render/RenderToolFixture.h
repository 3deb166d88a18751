/*
 * Gives tests a folder of their own, a way to run a program in it, and helpers to make, store and
 * compare audio. SetUp makes the folder and points the data-directory variables into it before
 * anything is started. start() forks and executes, finish() waits and reads the log, and both must
 * get the same log name; run() and runAll() pair them up. Input is usually made by signal() and
 * stored by write(); results come back through read() and are judged by allFinite(), rms() and
 * maxDiff().
 */
#pragma once
// The render tool run as a user runs it: a fixture that starts
// morvelance-render in a folder of its own (no shell between), collects its
// output and exit status, and writes and reads the audio files it renders.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brm::vsthost {

namespace fs = std::filesystem;

// status stays -1 until finish() fills it. A normal exit gives its code; a death by signal gives
// 128 plus the signal number, so SIGSEGV (11) reads 139.
struct Result {
    int status = -1;
    std::string output;     // standard output and error together
    long maxResidentKb = 0; // the run's peak resident memory
};

struct Audio {
    SF_INFO info{};
    std::vector<double> samples; // interleaved
    // There is no range check, so the caller keeps frame and channel inside info. In a stereo
    // file, frame 3 of channel 1 is sample 3 * 2 + 1 = 7.
    double at(sf_count_t frame, int channel) const {
        return samples[size_t(frame) * size_t(info.channels) + size_t(channel)];
    }
};

class RenderToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so the pattern must be a writable array,
        // and root is taken from it afterwards.
        char pattern[] = "/tmp/brm-render-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The variables are set in the test process itself: forked children inherit them, and a
        // plug-in loaded into the test sees them too.
        fs::create_directories(root / "user");
        fs::create_directories(root / "common");
        ::setenv("BRM_USER_DATA_DIR", (root / "user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (root / "common").c_str(), 1);
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    /// Starts the tool in `root` with the arguments (no shell between); its
    /// standard output and error go to the log `log`, or its standard error
    /// to `errorFd` when one is given (a terminal).
    pid_t start(const std::vector<std::string>& args, const std::string& log, const fs::path& folder = {},
                const std::map<std::string, std::string>& environment = {}, int errorFd = -1) {
        // root is absolute, so the child's chdir below does not move the log.
        const fs::path logPath = root / log;
        const fs::path cwd = folder.empty() ? root : folder;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child must leave through _exit, since returning would run the rest of the test a
            // second time in the copy. 127 is the code shells use for a command that cannot be
            // started.
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(127);
            for (const auto& [name, value] : environment)
                ::setenv(name.c_str(), value.c_str(), 1);
            const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(errorFd >= 0 ? errorFd : fd, 2);
            // execv wants a null-terminated array of mutable char pointers. They point into tool
            // and args, which live in the child until the new program replaces it.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(tool.c_str()));
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(tool.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Blocks until the child has ended and reads the log after that, so the text is complete.
    // wait4 is used because it also returns the resource usage of this one child.
    Result finish(pid_t pid, const std::string& log) {
        Result result;
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        result.maxResidentKb = usage.ru_maxrss;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::ifstream in(root / log);
        std::stringstream text;
        text << in.rdbuf();
        result.output = text.str();
        return result;
    }

    // One log name serves successive runs because finish() has read it before the next start()
    // truncates it.
    Result run(const std::vector<std::string>& args) { return finish(start(args, "tool.log"), "tool.log"); }

    /// Runs the tool once per argument list, at most `parallel` at a time,
    /// each in its own folder `folders[i]` and with the variables
    /// `environments[i]` when given.
    std::vector<Result> runAll(const std::vector<std::vector<std::string>>& runs,
                               const std::vector<fs::path>& folders = {},
                               const std::vector<std::map<std::string, std::string>>& environments = {},
                               size_t parallel = 64) {
        std::vector<Result> results(runs.size());
        // Runs go in batches, and a batch starts when the one before it has been collected in
        // full. With parallel at 64, 130 runs go as 0-63, 64-127 and 128-129. parallel must be at
        // least 1, or the loop would not advance.
        for (size_t first = 0; first < runs.size(); first += parallel) {
            const size_t end = std::min(runs.size(), first + parallel);
            std::vector<pid_t> pids;
            for (size_t i = first; i < end; ++i)
                pids.push_back(start(runs[i], "tool" + std::to_string(i) + ".log",
                                     i < folders.size() ? folders[i] : fs::path(),
                                     i < environments.size() ? environments[i] : std::map<std::string, std::string>()));
            // pids starts anew in each batch, hence i - first, while logs and results use the
            // overall index.
            for (size_t i = first; i < end; ++i)
                results[i] = finish(pids[i - first], "tool" + std::to_string(i) + ".log");
        }
        return results;
    }

    std::string path(const std::string& name) const { return (root / name).string(); }

    // The ASSERT leaves this helper, not the calling test, which goes on with the failure
    // recorded.
    static void write(const std::string& file, const Audio& audio) {
        SF_INFO info = audio.info;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        // The length comes from the samples, so a test may leave info.frames at 0; channels must
        // not be 0.
        const sf_count_t frames = sf_count_t(audio.samples.size()) / audio.info.channels;
        EXPECT_EQ(sf_writef_double(f, audio.samples.data(), frames), frames);
        sf_close(f);
    }

    static Audio read(const std::string& file) {
        Audio audio;
        SNDFILE* f = sf_open(file.c_str(), SFM_READ, &audio.info);
        if (!f) {
            // ASSERT_NE needs a function returning void, so the failure is added by hand and the
            // caller gets an Audio without samples.
            ADD_FAILURE() << "cannot read " << file << ": " << sf_strerror(nullptr);
            return audio;
        }
        audio.samples.resize(size_t(audio.info.frames) * size_t(audio.info.channels));
        EXPECT_EQ(sf_readf_double(f, audio.samples.data(), audio.info.frames), audio.info.frames);
        sf_close(f);
        return audio;
    }

    /// A test signal: a tone per channel and deterministic noise.
    static Audio signal(int channels, int rate, sf_count_t frames, int format) {
        Audio audio;
        audio.info.channels = channels;
        audio.info.samplerate = rate;
        audio.info.format = format;
        audio.info.frames = frames;
        audio.samples.resize(size_t(frames) * size_t(channels));
        // The fixed seed makes two calls with the same arguments give identical samples.
        uint32_t seed = 99;
        for (sf_count_t j = 0; j < frames; ++j)
            for (int c = 0; c < channels; ++c) {
                // Unsigned wrap-around is the modulus of this generator. Its top 24 bits divided
                // by 2^24 lie in [0, 1), so the noise lies in [-0.05, 0.05) and no sample goes
                // beyond 0.55 with the tone added.
                seed = seed * 1664525u + 1013904223u;
                const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.1;
                audio.samples[size_t(j) * size_t(channels) + size_t(c)] =
                    0.5 * std::sin(2.0 * M_PI * 330.0 * (c + 1) * double(j) / rate) + noise;
            }
        return audio;
    }

    static bool allFinite(const Audio& audio) {
        return std::all_of(audio.samples.begin(), audio.samples.end(), [](double s) { return std::isfinite(s); });
    }

    static double rms(const std::vector<double>& v) {
        long double sum = 0.0L;
        for (double s : v)
            sum += (long double)s * s;
        return v.empty() ? 0.0 : std::sqrt(double(sum / (long double)v.size()));
    }

    static double maxDiff(const Audio& a, const Audio& b) {
        double m = 0.0;
        // Stops at the shorter length, so equal frame counts need a check of their own. A NaN
        // difference compares false and leaves m alone, which is why allFinite() is a separate
        // test.
        for (size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i)
            m = std::max(m, std::fabs(a.samples[i] - b.samples[i]));
        return m;
    }

    static std::vector<char> bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    /// An application-data item holding `text`, as the plug-in's stores keep
    /// a text: a compressed block of kind "dstr" with a stream string.
    static void storeText(const fs::path& file, const std::string& text) {
        std::vector<uint8_t> raw(4);
        const uint32_t n = uint32_t(text.size());
        std::memcpy(raw.data(), &n, 4);
        raw.insert(raw.end(), text.begin(), text.end());
        // A 12-byte header: the kind, the uncompressed length at offset 4 and a check at offset 8.
        // The text "abc" makes 7 raw bytes, its own 4-byte length included, so the length here is
        // 7.
        std::vector<uint8_t> block = {'d', 's', 't', 'r', 0, 0, 0, 0, 0, 0, 0, 0};
        const uint32_t length = uint32_t(raw.size());
        std::memcpy(block.data() + 4, &length, 4);
        // The Adler-32 covers the four length bytes alone, so the length must be in place first.
        const uint32_t check = uint32_t(adler32(adler32(0, nullptr, 0), block.data() + 4, 4));
        std::memcpy(block.data() + 8, &check, 4);
        // room goes in as the capacity and comes back as the packed size, which is how much gets
        // appended.
        uLongf room = compressBound(uLong(raw.size()));
        std::vector<uint8_t> packed(room);
        ASSERT_EQ(compress(packed.data(), &room, raw.data(), uLong(raw.size())), Z_OK);
        block.insert(block.end(), packed.begin(), packed.begin() + std::ptrdiff_t(room));
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    }

    fs::path root;
    /// The program start() runs: the render tool unless a test says otherwise.
    std::string tool = BRM_RENDER_TOOL;
};

} // namespace brm::vsthost
