#pragma once
// A fresh folder under $TMPDIR (else /tmp), removed with everything in it when
// the object goes. The path is absolute and free of symbolic links.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brm::test {

class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/brm-test-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data()))
            path_ = std::filesystem::canonical(made).string();
        EXPECT_FALSE(path_.empty()) << "cannot create a temporary folder";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    /// path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace brm::test
