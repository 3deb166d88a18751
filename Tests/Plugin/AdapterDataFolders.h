#pragma once
// The in-process adapter tests run the product against data folders of their
// own: a fresh temporary folder with "user" and "common" inside, named by the
// environment overrides, and no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace brm::test {

/// Makes "/tmp/<prefix>-XXXXXX" with its two data folders, points the
/// product at them and unsets DISPLAY; `root` receives the folder.
inline void useTemporaryDataFolders(const char* prefix, std::string& root) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    std::filesystem::create_directories(root + "/user");
    std::filesystem::create_directories(root + "/common");
    ::setenv("BRM_USER_DATA_DIR", (root + "/user").c_str(), 1);
    ::setenv("BRM_COMMON_DATA_DIR", (root + "/common").c_str(), 1);
    ::unsetenv("DISPLAY");
}

} // namespace brm::test
