// Reading a small record whole: only a regular file (no link followed, no
// FIFO waited on) up to its limit, the size checked before any byte is
// read; and the mode a created file gets under the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/os/file.h"
#include "tests/support/testsupport.h"

namespace {

using platform::RegularFileRead;

class BoundedReadTest : public testsupport::TempDirTest {};

TEST_F(BoundedReadTest, OnlyARegularFileUpToTheLimitIsRead) {
    testsupport::WriteFileBytes("small", "A 0 1 7\n");
    testsupport::WriteFileBytes("limit", std::string(64, 'x'));
    std::filesystem::create_symlink("small", "link");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    std::filesystem::create_directory("folder");
    // A 3 GiB sparse file: refused by its size, nothing read.
    testsupport::WriteFileBytes("sparse", "");
    std::filesystem::resize_file("sparse", 3ull << 30);
    struct Case {
        const char* name;
        RegularFileRead result;
        const char* bytes;
    };
    const Case cases[] = {
        {"small", RegularFileRead::Ok, "A 0 1 7\n"}, {"limit", RegularFileRead::Ok, nullptr},
        {"missing", RegularFileRead::Missing, ""},   {"link", RegularFileRead::NotRegular, ""},
        {"fifo", RegularFileRead::NotRegular, ""},   {"folder", RegularFileRead::NotRegular, ""},
        {"sparse", RegularFileRead::TooLarge, ""},
    };
    for (const Case& c : cases) {
        std::string bytes = "left over";
        EXPECT_EQ(platform::ReadBoundedRegularFile(c.name, 64, bytes), c.result) << c.name;
        if (c.bytes != nullptr) {
            EXPECT_EQ(bytes, c.bytes) << c.name;
        }
    }
    std::string bytes;
    EXPECT_EQ(platform::ReadBoundedRegularFile("limit", 63, bytes), RegularFileRead::TooLarge);
    EXPECT_TRUE(bytes.empty());
    // The scan of what the test wrote would read it all.
    std::filesystem::remove("sparse");
}

TEST_F(BoundedReadTest, ACreatedFileFollowsTheUmask) {
    for (const unsigned mask : {022u, 027u, 077u}) {
        const mode_t before = ::umask(mask);
        EXPECT_EQ(platform::ModeUnderUmask(0666), 0666u & ~mask) << mask;
        ::umask(before);
    }
}

}  // namespace
