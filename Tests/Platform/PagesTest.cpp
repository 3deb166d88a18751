#include "Platform/Pages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace brm::platform::pages_test {
namespace {

// Resident pages of an anonymous mapping of `pages` pages (mincore).
int32_t residentPagesOfMapping(void* begin, size_t pages) {
    std::vector<unsigned char> flags(pages);
    if (::mincore(begin, pages * size_t(::sysconf(_SC_PAGESIZE)), flags.data()) != 0)
        return -1;
    int32_t resident = 0;
    for (unsigned char f : flags)
        resident += (f & 1) != 0 ? 1 : 0;
    return resident;
}

// Populating makes the pages a range touches resident and keeps what written
// pages hold; giving them back drops them (they read as zero after).
TEST(Pages, PopulatingKeepsContentsAndReleasingDropsPages) {
    if (!populatePagesWorks())
        GTEST_SKIP() << "the system cannot populate pages";
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    constexpr size_t kPages = 8;
    void* mapping = ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapping);
    EXPECT_EQ(residentPagesOfMapping(mapping, kPages), 0);
    bytes[0] = 0xA5;
    bytes[page - 1] = 0x5A;
    EXPECT_EQ(residentPagesOfMapping(mapping, kPages), 1);

    // From the middle of the first page into the fourth: pages 0 to 3.
    EXPECT_TRUE(populatePages(bytes + page / 2, 3 * page));
    EXPECT_EQ(residentPagesOfMapping(mapping, kPages), 4);
    EXPECT_EQ(bytes[0], 0xA5);
    EXPECT_EQ(bytes[page - 1], 0x5A);

    EXPECT_TRUE(releasePages(bytes, 2 * page));
    EXPECT_EQ(residentPagesOfMapping(mapping, kPages), 2);
    EXPECT_EQ(bytes[0], 0);
    ::munmap(mapping, kPages * page);
}

} // namespace
} // namespace brm::platform::pages_test
