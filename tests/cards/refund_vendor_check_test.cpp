// The refund vendor check: the brand test, and lookups through
// libQuillon.so against the refund vendor service on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "QN_TEKRA/cards/RefundVendorCheck.h"
#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/data/Paths.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/module.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"
#include "tests/support/testsupport.h"

namespace tekra {
namespace {

using testsupport::RefundVendorPeer;

// Each row gives a list, a card type and whether that type is listed. Matching ignores case:
// "visa" finds type 1 and "AMEX" finds type 3. Type 5 is found by "NOVUS" but not by "Discover",
// while "Discover" finds type 4. Types 0, 8 and -1, and an empty list, are never listed.
TEST(RefundVendorBrandTest, TheCardTypesBrandIsLookedForWithoutCase) {
    struct Case {
        const char* list;
        int cardType;
        bool listed;
    } cases[] = {
        {"[visa,AMEX]", 1, true},
        {"[visa,AMEX]", 2, false},
        {"[visa,AMEX]", 3, true},
        {"[visa,AMEX]", 5, false},
        {"[Discover]", 5, false},  // Discover cards are type 5: "Novus"
        {"[NOVUS]", 5, true},
        {"[Discover]", 4, true},
        {"[mastercard,diners,jcb]", 2, true},
        {"[mastercard,diners,jcb]", 6, true},
        {"[mastercard,diners,jcb]", 7, true},
        {"[Visa]", 0, false},
        {"[Visa]", 8, false},
        {"[Visa]", -1, false},
        {"", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.cardType));
        EXPECT_EQ(CRefundVendorCheck::IsBrandListed(c.list, c.cardType), c.listed);
    }
}

// Each test gets a temporary data folder and registry, a "program" folder registered as the
// program folder that holds the URL file, and a RefundVendorPeer serving on loopback.
class RefundVendorCheckTest : public testsupport::RegistryTempDirTest {
  protected:
    void SetUp() override {
        RegistryTempDirTest::SetUp();
        SetDataDir(Dir());
        // With suppressLog at 0, failed lookups are written to the vital log that Log() reads.
        Context().suppressLog = 0;
        program_ = PathOf("program");
        ASSERT_TRUE(platform::CreateFolderPath(program_));
        platform::SetProgramFolderForTests(program_);
        peer_ = std::make_unique<RefundVendorPeer>(Dir());
        ASSERT_TRUE(peer_->Ready());
    }
    void TearDown() override {
        // The peer is stopped first, then the program folder override is cleared and the context
        // is reset, undoing SetUp in reverse.
        peer_.reset();
        platform::SetProgramFolderForTests("");
        ResetContext();
        RegistryTempDirTest::TearDown();
    }
    void WriteUrlFile(const std::string& text) {
        // Only the first line of this file is taken as the service URL.
        testsupport::WriteFileBytes(program_ + "/" + kRefundVendorUrlFile, text);
    }
    void SetInstalledUrl(const std::string& url) {
        platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey);
        platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey,
                              kRefundVendorUrlValue, platform::REG_SZ, url.c_str(), url.size() + 1);
    }
    std::string Log() const { return testsupport::ReadFileBytes(VitalLogPath()); }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

    std::string program_;
    std::unique_ptr<RefundVendorPeer> peer_;
};

TEST_F(RefundVendorCheckTest, TheServicesListDecidesByTheCardsBrand) {
    // The file uses CRLF line ends and has a second line. Only the first line is requested, so the
    // transcript holds a single request, for "/mixed-case".
    WriteUrlFile(peer_->Url("/mixed-case") + "\r\nhttps://second.invalid/line\r\n");
    CRefundVendorCheck check;
    // StatusText is empty before any fetch and holds the HTTP status after one. A successful fetch
    // writes nothing to the log.
    EXPECT_EQ(check.StatusText(), "");
    const platform::CString list = check.FetchVendorList();
    EXPECT_EQ(list, "[visa,AMEX]");
    EXPECT_EQ(check.StatusText(), "200");
    EXPECT_TRUE(CRefundVendorCheck::IsBrandListed(list, 1));
    EXPECT_FALSE(CRefundVendorCheck::IsBrandListed(list, 2));
    EXPECT_TRUE(CRefundVendorCheck::IsBrandListed(list, 3));
    EXPECT_FALSE(CRefundVendorCheck::IsBrandListed(list, 5));
    EXPECT_EQ(Log(), "");
    ASSERT_EQ(peer_->Transcript().size(), 1u);
    EXPECT_NE(peer_->Transcript()[0].find(R"("path": "/mixed-case")"), std::string::npos);
}

TEST_F(RefundVendorCheckTest, AFailedLookupLogsTheUrlAndTheErrorText) {
    // An HTTP error status: its code, an empty error text.
    const std::string missing = peer_->Url("/missing");
    WriteUrlFile(missing + "\n");
    CRefundVendorCheck check;
    EXPECT_EQ(check.FetchVendorList(), "");
    EXPECT_EQ(check.StatusText(), "404");
    EXPECT_TRUE(LogHas(" - Tollis URl could not be reached: " + missing + "\r\n")) << Log();
    // For an HTTP error status the error text is empty, so the log line ends in " - \r\n".
    EXPECT_TRUE(Log().size() >= 5 && Log().compare(Log().size() - 5, 5, " - \r\n") == 0) << Log();
    // The service gone: "400" and the failure's text.
    const std::string service = peer_->Url(RefundVendorPeer::kServicePath);
    WriteUrlFile(service);
    // With the peer gone nothing answers. StatusText becomes "400", and the log also records the
    // GET failure's message.
    peer_.reset();
    EXPECT_EQ(check.FetchVendorList(), "");
    EXPECT_EQ(check.StatusText(), "400");
    EXPECT_TRUE(LogHas(" - Tollis URl could not be reached: " + service + "\r\n")) << Log();
    EXPECT_TRUE(LogHas(" - Refund Vendor List GET failed Error Message: ")) << Log();
}

TEST_F(RefundVendorCheckTest, TheUrlFilesFirstLineIsCutTo299Characters) {
    const std::string base = peer_->Url("/");
    // The URL file's line is 400 characters long. ServiceUrl keeps the first 299, and the request
    // path carries only the 299 - base.size() 'p' characters that survive the cut.
    const std::string line = base + std::string(400 - base.size(), 'p');
    WriteUrlFile(line + "\n");
    EXPECT_EQ(CRefundVendorCheck::ServiceUrl(), line.substr(0, 299));
    // The cut address is the one asked for.
    CRefundVendorCheck check;
    EXPECT_EQ(check.FetchVendorList(), "");
    EXPECT_EQ(check.StatusText(), "404");
    ASSERT_EQ(peer_->Transcript().size(), 1u);
    EXPECT_NE(
        peer_->Transcript()[0].find("\"path\": \"/" + std::string(299 - base.size(), 'p') + "\""),
        std::string::npos);
}

TEST_F(RefundVendorCheckTest, WithoutAnHttpsUrlFileTheInstalledUrlStands) {
    const std::string installed = peer_->Url(RefundVendorPeer::kServicePath);
    struct Case {
        const char* name;
        const char* file;  // null: no URL file
        bool installedSet;
        std::string url;
        bool logged;
    } cases[] = {
        {"no file, nothing installed", nullptr, false, kDefaultRefundVendorUrl, false},
        {"no file", nullptr, true, installed, false},
        {"empty file", "", true, installed, false},
        {"plain http", "http://127.0.0.1/v1.0/api/tollis/refundAuthorization\n", true, installed,
         true},
        {"another scheme", "file:///etc/passwd\n", false, kDefaultRefundVendorUrl, true},
        {"https in capitals", "HTTPS://service.invalid/x\n", true, "HTTPS://service.invalid/x",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file, the log and the registry value are removed before every case, so no case sees
        // the previous one's state.
        std::remove((program_ + "/" + kRefundVendorUrlFile).c_str());
        std::remove(VitalLogPath().c_str());
        platform::RegDeleteValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey,
                                 kRefundVendorUrlValue);
        if (c.file) WriteUrlFile(c.file);
        if (c.installedSet) SetInstalledUrl(installed);
        EXPECT_EQ(CRefundVendorCheck::ServiceUrl(), c.url);
        EXPECT_EQ(LogHas(std::string(kRefundVendorUrlFile) + " does not hold an https:// address"),
                  c.logged)
            << Log();
    }
    // The installed address is the one asked for.
    std::remove((program_ + "/" + kRefundVendorUrlFile).c_str());
    CRefundVendorCheck check;
    // With no file, the registry's service address is fetched. It answers "[Visa,Amex]" in one
    // request.
    EXPECT_EQ(check.FetchVendorList(), "[Visa,Amex]");
    EXPECT_EQ(peer_->Transcript().size(), 1u);
}

}  // namespace
}  // namespace tekra
