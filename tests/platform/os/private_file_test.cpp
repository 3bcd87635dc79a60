/*
 * Checks that a private file is made empty with owner-only read and write. Making it again fails
 * with EEXIST, and a missing parent folder fails with ENOENT; each error comes back through the
 * out parameter.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/os/paths.h"
#include "tests/support/testsupport.h"

namespace {

class PrivateFileTest : public testsupport::TempDirTest {};

TEST_F(PrivateFileTest, MadeExclusivelyAndReadableByItsOwnerOnly) {
    const std::string path = PathOf("secret");
    int error = 0;
    ASSERT_TRUE(platform::CreatePrivateFile(path, &error));
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(platform::CreatePrivateFile(path, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(platform::CreatePrivateFile(PathOf("no-such-folder/secret"), &error));
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
