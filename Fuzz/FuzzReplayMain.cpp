// Corpus replay: runs a fuzz target once on every file named on the command
// line (a folder stands for the files in it, in name order), without
// fuzzing, so the test build replays each checked-in corpus under its
// sanitizers. An input that takes longer than the time limit (seconds, from
// BRM_FUZZ_REPLAY_TIMEOUT, default 30) is reported by name and aborts the
// run, as libFuzzer's -timeout would.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

char g_current[4096] = "";

void onAlarm(int) {
    const char prefix[] = "fuzz replay: time limit exceeded on ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, g_current, std::char_traits<char>::length(g_current));
    (void)!write(2, "\n", 1);
    _exit(2);
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> inFolder;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    inFolder.push_back(entry.path());
            std::sort(inFolder.begin(), inFolder.end());
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        } else {
            files.push_back(path);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "fuzz replay: no input files\n");
        return 1;
    }
    const char* limitText = std::getenv("BRM_FUZZ_REPLAY_TIMEOUT");
    const unsigned limit = limitText ? unsigned(std::strtoul(limitText, nullptr, 10)) : 30u;
    std::signal(SIGALRM, onAlarm);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::snprintf(g_current, sizeof g_current, "%s", file.c_str());
        alarm(limit);
        static const uint8_t kNone = 0; // libFuzzer never passes null, even for no bytes
        LLVMFuzzerTestOneInput(bytes.empty() ? &kNone : bytes.data(), bytes.size());
        alarm(0);
    }
    std::printf("fuzz replay: %zu inputs ran\n", files.size());
    return 0;
}
