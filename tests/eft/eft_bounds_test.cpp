// The online-payment download against what a server may hold: a file over
// the download limit, and a host key that is not the one trusted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/eft/OnlinePayments.h"
#include "platform/os/file.h"
#include "tests/eft/eft_fixture.h"

namespace efttest {
namespace {

class OnlineBoundsTest : public EftTest {
  protected:
    void UseServer() { ASSERT_TRUE(SaveFtpSettings(Dir(), {kUser, kPassword, server_->Host()})); }
};

// A file one byte over the limit (sparse: its size alone refuses it) is not
// downloaded and stays whole on the server; the other file is imported.
TEST_F(OnlineBoundsTest, AFileOverTheDownloadLimitStaysOnTheServer) {
    testsupport::WriteFileBytes(PathOf("server/CC010224.txt"), "X,Y,0123456789abcdefghij,A,1\r\n");
    const std::string big = PathOf("server/ACH010224.txt");
    testsupport::WriteFileBytes(big, "A");
    std::filesystem::resize_file(big,
                                 static_cast<std::uintmax_t>(platform::kSftpDownloadLimit) + 1);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    UseServer();
    EXPECT_EQ(OnlineDownload(Dir()), 1);
    EXPECT_EQ(platform::Headless().Failure(), "");
    EXPECT_EQ(FileBytes("Tollis.dat"), "CC, 010224, X,Y,0123456789abcdefghij,A,1.00\r\n");
    EXPECT_TRUE(OnServer("ACH010224.txt"));
    EXPECT_FALSE(OnServer("CC010224.txt"));
    EXPECT_FALSE(std::filesystem::exists(PathOf("ACH010224.txt")));
    const std::string refused =
        "/ACH010224.txt is larger than 16777216 bytes and was not downloaded";
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(refused), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[1],
              "Successfully Downloaded 1 Files.\n1 Files could not be received; they stay on "
              "the SFTP server for the next download.");
    EXPECT_NE(FileBytes("FTP_LOG02282024.log").find(refused), std::string::npos);
    EXPECT_EQ(platform::FileMode(PathOf("FTP_LOG02282024.log")) & 0027, 0) << "closed to others";
    for (const auto& entry : std::filesystem::directory_iterator(Dir()))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

// A refused host key says why, with the key's fingerprint, as the EFT
// transfer does.
TEST_F(OnlineBoundsTest, ARefusedHostKeyShowsItsReasonAndFingerprint) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    UseServer();
    const struct {
        std::string knownHosts;
        const char* why;
    } cases[] = {
        {"", "is not known"},
        {server_->KnownHostsLine(false), "has CHANGED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteKnownHosts(c.knownHosts);
        platform::Headless().Clear();
        EXPECT_EQ(OnlineDownload(Dir()), 0);
        const auto boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("Unable to connect to server.  The host key of 127.0.0.1:" +
                                     server_->Port() + " " + c.why + " (SHA256:",
                                 0),
                  0u)
            << boxes[0];
        EXPECT_EQ(boxes[0].find("review values"), std::string::npos);
    }
    EXPECT_NE(FileBytes("FTP_LOG02282024.log").find("has CHANGED (SHA256:"), std::string::npos);
}

}  // namespace
}  // namespace efttest
