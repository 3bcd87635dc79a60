// The ACH merchants (import, registry list, count), the check-verification
// client against the strict service on loopback, and the submission of one
// United States payment with its log lines and registry values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "QN_TEKRA/data/FieldCipher.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/eft/AchMerchants.h"
#include "QN_TEKRA/eft/AchTransaction.h"
#include "QN_TEKRA/eft/CheckVerify.h"
#include "platform/os/random.h"
#include "tests/eft/ach_fixture.h"
#include "tests/eft/eft_fixture.h"

namespace efttest {
namespace {

using platform::HKEY_CURRENT_USER;

// Any status other than Ok gives an empty vector, so tests use empty() for an absent value.
std::vector<unsigned char> Value(const char* key, const char* name, std::uint32_t* type) {
    std::vector<unsigned char> data;
    if (platform::RegQueryValue(HKEY_CURRENT_USER, key, name, type, &data) !=
        platform::RegStatus::Ok)
        data.clear();
    return data;
}

std::string StringValue(const char* name) {
    return platform::RegQueryString(HKEY_CURRENT_USER, kAchKey, name);
}

// Lower-case, high nibble first: "K1" gives "4b31". It lets the hive check also reject a secret
// stored as hex bytes.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

class AchMerchantsTest : public EftTest {
  protected:
    int Import(const std::string& text, const std::string& name = "ACH-CFG.INI") {
        WriteFile(name, text);
        return ImportAchConfig(PathOf("ACH-CFG.INI"));
    }
    std::vector<std::string> Subkeys() {
        return platform::RegEnumSubkeys(HKEY_CURRENT_USER, kAchMerchantsKey);
    }
};

// Rows share one store, yet each row's subkey count equals its own result, so every import
// replaces the earlier list. Subkeys are named by position with two digits: 00, 01 and so on. In
// the first row the empty Name in section 4 ends the read, so section 5 is never imported and the
// result is 3.
TEST_F(AchMerchantsTest, ImportTable) {
    std::vector<int> all;
    for (int n = 1; n <= 26; ++n) all.push_back(n);
    struct Case {
        const char* what;
        std::string file;
        int imported;
    };
    const std::vector<Case> cases = {
        {"sections 1-3, an empty Name in 4, a 5th after it",
         AchConfig({1, 2, 3}) + "[Merchant-4]\r\nName=\r\nId=M4\r\n" + AchConfig({5}), 3},
        {"26 sections: the 26th is never read", AchConfig(all), 25},
        {"no section", "[Other]\r\nName=x\r\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Import(c.file), c.imported) << c.what;
        const std::vector<std::string> subkeys = Subkeys();
        ASSERT_EQ(static_cast<int>(subkeys.size()), c.imported) << c.what;
        for (int i = 0; i < c.imported; ++i) EXPECT_EQ(subkeys[i], FormatText("%02d", i));
        const std::vector<MERCHANT> list = LoadAchMerchants();
        ASSERT_EQ(static_cast<int>(list.size()), c.imported);
        if (c.imported > 0) {
            EXPECT_EQ(list[0].Name, "Clinic 1");
            EXPECT_EQ(list[0].Id, "M1");
            EXPECT_EQ(list[0].Key, "K1-secret");
            EXPECT_EQ(list[0].Password, "P1-secret");
            EXPECT_EQ(list.back().Id, "M" + std::to_string(c.imported));
        }
    }
    // None of the three rows shows a message box, even the one that imports nothing.
    EXPECT_TRUE(platform::Headless().Boxes().empty());
}

// Key is stored as REG_BINARY, as the bytes FieldCipher(0) makes from the plain text. ID is stored
// as a plain string, under "ID" although the file says "Id".
TEST_F(AchMerchantsTest, KeyAndPasswordAreEncipheredInTheStore) {
    ASSERT_EQ(Import(AchConfig({1, 2})), 2);
    std::uint32_t type = 0;
    const std::vector<unsigned char> key =
        Value("Software\\Calvora\\TEKRA\\ACH\\Merchants\\00", "Key", &type);
    EXPECT_EQ(type, platform::REG_BINARY);
    std::string expected = "K1-secret";
    FieldCipher(0).TransformBuffer(expected.data(), expected.size());
    EXPECT_EQ(std::string(key.begin(), key.end()), expected);
    EXPECT_EQ(platform::RegQueryString(HKEY_CURRENT_USER,
                                       "Software\\Calvora\\TEKRA\\ACH\\Merchants\\01", "ID"),
              "M2");
    const std::string hive = FileBytes("reg/HKEY_CURRENT_USER.reg");
    ASSERT_FALSE(hive.empty());
    // Neither the plain text nor its hex form may appear in the saved hive.
    for (const char* secret : {"K1-secret", "P1-secret", "K2-secret", "P2-secret"}) {
        EXPECT_EQ(hive.find(secret), std::string::npos) << secret;
        EXPECT_EQ(hive.find(Hex(secret)), std::string::npos) << secret;
    }
}

// Section 2 lacks Key. The result is 0, and even the earlier two merchants and the valid section 1
// are gone. The same message goes to one box and to LastErrorMessage.
TEST_F(AchMerchantsTest, AMissingValueAbortsTheWholeImport) {
    ASSERT_EQ(Import(AchConfig({1, 2})), 2);
    const std::string text =
        AchConfig({1}) + "[Merchant-2]\r\nName=Clinic 2\r\nId=M2\r\nPassword=P\r\n";
    EXPECT_EQ(Import(text), 0);
    EXPECT_TRUE(Subkeys().empty());
    const std::string message =
        "Load aborted.\r\nOne of more required values are missing from section \"Merchant-2.\"";
    ASSERT_EQ(platform::Headless().Boxes().size(), 1u);
    EXPECT_EQ(platform::Headless().Boxes()[0].text, message);
    EXPECT_EQ(platform::Headless().Boxes()[0].caption, "ACH");
    EXPECT_EQ(platform::Headless().Boxes()[0].flags, platform::MB_OK | platform::MB_ICONERROR);
    EXPECT_EQ(StringValue("LastErrorMessage"), message);
    // "%m/%d/%Y %I:%M:%S %p %z" of 28 February 2024, 09:15.
    EXPECT_TRUE(std::regex_match(StringValue("LastErrorOn"),
                                 std::regex("02/28/2024 09:15:00 AM [+-][0-9]{4}")))
        << StringValue("LastErrorOn");
}

// The box shows a fixed text, while LastErrorMessage holds the system's error text. The one
// merchant imported before survives.
TEST_F(AchMerchantsTest, AMissingFileChangesNothing) {
    ASSERT_EQ(Import(AchConfig({1})), 1);
    EXPECT_EQ(ImportAchConfig(PathOf("nowhere/ACH-CFG.INI")), 0);
    ASSERT_EQ(platform::Headless().Boxes().size(), 1u);
    EXPECT_EQ(platform::Headless().Boxes()[0].text, "Can't open configuration file.");
    EXPECT_EQ(StringValue("LastErrorMessage"), "No such file or directory");
    EXPECT_EQ(Subkeys().size(), 1u);
}

// The count follows the folder's ach-cfg.ini: it is 0 before the file exists and 3 after.
TEST_F(AchMerchantsTest, CountAndListLoad) {
    EXPECT_EQ(AchMerchantCount(Dir()), 0);
    ASSERT_EQ(Import(AchConfig({1, 2, 3}), "ach-cfg.ini"), 3);
    EXPECT_EQ(AchMerchantCount(Dir()), 3);
    // A subkey without its Password, or whose Name is no string, is skipped.
    const std::string second = std::string(kAchMerchantsKey) + "\\01";
    // These two damaged subkeys leave only merchant 00 in the loaded list, while the store still
    // holds three subkeys.
    platform::RegDeleteValue(HKEY_CURRENT_USER, second, "Password");
    const std::string third = std::string(kAchMerchantsKey) + "\\02";
    const std::uint32_t number = 7;
    platform::RegSetValue(HKEY_CURRENT_USER, third, "Name", platform::REG_DWORD, &number, 4);
    const std::vector<MERCHANT> list = LoadAchMerchants();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Id, "M1");
    // A Canadian file counts one merchant whatever the store holds.
    WriteFile("ach-cfg.ini", "[Canadian_ACH]\r\nHostname:h\r\n");
    EXPECT_EQ(AchMerchantCount(Dir()), 1);
}

TEST_F(AchMerchantsTest, TimeTextsInEnglishWithANumericZone) {
    // Five minutes past midnight shows on the 12-hour clock as "12:05 AM".
    SetToday(2024, 3, 1, 0, 5);
    EXPECT_TRUE(std::regex_match(FormatAchTime("%m/%d/%Y %I:%M:%S %p %z", clock_.Now()),
                                 std::regex("03/01/2024 12:05:00 AM [+-][0-9]{4}")));
    SetToday(2024, 12, 31, 13, 7);
    EXPECT_EQ(FormatAchTime("%m%d%y %H%M %I %p", clock_.Now()), "123124 1307 01 PM");
    // The reference is the merchant, then month, day, year, hour, minute, second, then a number
    // from the random value. The two ends give 1000 and 33767, so the suffix has four or five
    // digits, as the regex at 747 allows.
    EXPECT_EQ(AchRefId("M1", clock_.Now(), 0), "M1:12312024130700:1000");
    EXPECT_EQ(AchRefId("M1", clock_.Now(), platform::kRandMax), "M1:12312024130700:33767");
}

TEST(CheckVerifyEnvelope, AmountsNamesAndEscaping) {
    // A float widened to double still prints with two decimals: 19.99, not its binary tail.
    EXPECT_EQ(CheckVerify::DecimalText(static_cast<double>(19.99f)), "19.99");
    EXPECT_EQ(CheckVerify::DecimalText(0.0), "0.00");
    EXPECT_EQ(CheckVerify::DecimalText(static_cast<double>(25.0f)), "25.00");
    // Null fields produce no element at all, which is why Address and ZipCode are absent. Markup
    // characters in Name are escaped. The Latin-1 byte \xe9 becomes the UTF-8 pair \xc3\xa9.
    const std::string envelope = CheckVerify::BuildPaymentEnvelope(
        "http://ns/webservices/", "ACHDebit",
        {"M", "K", "R", nullptr, "011000015", "123", nullptr, "A&B <C>", nullptr, nullptr, "022824",
         nullptr, "caf\xe9"},
        19.99f, CheckVerify::Saving, CheckVerify::Business);
    EXPECT_NE(envelope.find("<Name>A&amp;B &lt;C&gt;</Name>"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("<Amount>19.99</Amount>"), std::string::npos);
    EXPECT_NE(envelope.find("<BankAccountType>Saving</BankAccountType>"), std::string::npos);
    EXPECT_NE(envelope.find("<checkType>Business</checkType>"), std::string::npos);
    EXPECT_NE(envelope.find("<Description>caf\xc3\xa9</Description>"), std::string::npos);
    EXPECT_EQ(envelope.find("Address"), std::string::npos);
    EXPECT_EQ(envelope.find("ZipCode"), std::string::npos);
    // A character outside Latin-1, here the three-byte sequence after the space, becomes "?".
    EXPECT_EQ(CheckVerify::Utf8ToLatin1("caf\xc3\xa9 \xe2\x82\xac"), "caf\xe9 ?");
    EXPECT_EQ(CheckVerify::Operations()[0].name, std::string("ACHCredit"));
    EXPECT_EQ(CheckVerify::Operations()[3].name, std::string("ACHDebit"));
    EXPECT_EQ(CheckVerify::Operations().size(), 8u);
}

class CheckVerifyTest : public EftTest {
  protected:
    void Start(const std::string& script) {
        peer_ = std::make_unique<CheckVerifyPeer>(Dir(), script);
        ASSERT_TRUE(peer_->Ready());
    }
    CheckVerify::HRESULT Debit(CheckVerify::CCheckVerify& client, CheckVerify::CheckStatus* status,
                               const char* name = "Jane Doe") {
        // The fixed arguments are amount 12.5, reference "M1:1:1000" and process date "022824".
        // Only the name varies.
        return client.ACHDebit("M1", "K1-secret", "M1:1:1000", 12.5, "011000015", "123456",
                               CheckVerify::Checking, name, nullptr, nullptr, "022824",
                               CheckVerify::Personal, "Visit", status);
    }
    std::unique_ptr<CheckVerifyPeer> peer_;
};

TEST_F(CheckVerifyTest, DebitAnsweredInFull) {
    ASSERT_NO_FATAL_FAILURE(Start(R"({"merchant": "M1", "key": "K1-secret", "trans_id": 99})"));
    CheckVerify::CCheckVerify client;
    CheckVerify::CheckStatus status;
    // Pre-filled, to show that the answer overwrites it.
    status.Message = "stale";
    ASSERT_EQ(Debit(client, &status, "A&B <C>"), CheckVerify::S_OK);
    EXPECT_EQ(client.ErrorState(), 0);
    EXPECT_EQ(status.Success, 1);
    EXPECT_EQ(status.TransID, 99);
    EXPECT_EQ(status.RefID, "M1:1:1000");
    EXPECT_EQ(status.PostedDate, "12/13/2026");
    EXPECT_EQ(status.AuthCode, "A1B2");
    EXPECT_EQ(status.Status, "Approved");
    EXPECT_EQ(status.Message, "Accepted");
    EXPECT_DOUBLE_EQ(status.Amount, 12.5);
    const std::vector<std::string> lines = peer_->Transcript();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("soapaction": "\"http://cv.example/webservices/ACHDebit\"")"),
              std::string::npos)
        << lines[0];
    // The service's parser gives back the name unescaped. RegKey shows as "**", and the key
    // appears nowhere in the line.
    EXPECT_EQ(CheckVerifyPeer::Param(lines[0], "Name"), "A&B <C>");
    EXPECT_EQ(CheckVerifyPeer::Param(lines[0], "RegKey"), "**");
    EXPECT_EQ(lines[0].find("K1-secret"), std::string::npos);
}

TEST_F(CheckVerifyTest, OptionalFieldsAndPrefixes) {
    // The service uses up one scripted answer per request, in order. "missing" omits the optional
    // fields, which then come back empty, while TransID is still read.
    ASSERT_NO_FATAL_FAILURE(Start(R"({"answers": ["missing", "prefixed"]})"));
    for (const char* mode : {"missing", "prefixed"}) {
        CheckVerify::CCheckVerify client;
        CheckVerify::CheckStatus status;
        ASSERT_EQ(Debit(client, &status), CheckVerify::S_OK) << mode;
        EXPECT_EQ(status.TransID, 4711) << mode;
        const bool full = std::string(mode) == "prefixed";
        EXPECT_EQ(status.AuthCode, full ? "A1B2" : "") << mode;
        EXPECT_EQ(status.Message, full ? "Accepted" : "") << mode;
        EXPECT_EQ(status.RefID, full ? "M1:1:1000" : "") << mode;
    }
}

TEST_F(CheckVerifyTest, EachFailureHasItsStateAndAZeroedResult) {
    struct Case {
        const char* answer;
        int state;
    };
    // Each answer maps to its own error state. A fresh client per row keeps an earlier state from
    // carrying over.
    const std::vector<Case> cases = {{"fault", 7},    {"status500", 6}, {"badfault", 8},
                                     {"garbage", 10}, {"close", 5},     {"truncated", 9}};
    std::string answers;
    for (const Case& c : cases)
        answers += std::string(answers.empty() ? "" : ", ") + "\"" + c.answer + "\"";
    ASSERT_NO_FATAL_FAILURE(Start("{\"answers\": [" + answers + "]}"));
    for (const Case& c : cases) {
        CheckVerify::CCheckVerify client;
        CheckVerify::CheckStatus status;
        // Stale values that every failure must reset to 0 and "".
        status.TransID = 5;
        status.AuthCode = "old";
        EXPECT_EQ(Debit(client, &status), CheckVerify::E_FAIL) << c.answer;
        EXPECT_EQ(client.ErrorState(), c.state) << c.answer;
        EXPECT_EQ(status.TransID, 0) << c.answer;
        EXPECT_EQ(status.AuthCode, "") << c.answer;
        if (c.state == 7) {
            EXPECT_EQ(client.FaultString(), "Invalid merchant");
        }
    }
    // Every failure, "close" and "truncated" included, still reached the service once.
    EXPECT_EQ(peer_->Transcript().size(), cases.size());
}

TEST_F(CheckVerifyTest, ControlCharactersNeverReachTheWire) {
    // The service's XML parser takes the request: every text argument held
    // characters XML 1.0 cannot carry, even as references.
    ASSERT_NO_FATAL_FAILURE(Start(R"({"answers": ["ok", "faultinside"]})"));
    // Bell, \x01, \x1f, vertical tab and form feed are dropped, and the tab is kept. Each field
    // arrives as "ABC" + tab + "D", which the JSON transcript writes as \t. The log counts the
    // five dropped characters for Description.
    const char* bad =
        "A\x07"
        "B\x01\x1f\x0b\x0c"
        "C\tD";
    CheckVerify::CCheckVerify client;
    CheckVerify::CheckStatus status;
    ASSERT_EQ(client.ACHDebit(bad, bad, bad, 1.0, bad, bad, CheckVerify::Checking, bad, bad, bad,
                              bad, CheckVerify::Personal, bad, &status),
              CheckVerify::S_OK)
        << peer_->Transcript().back();
    const std::string line = peer_->Transcript().at(0);
    EXPECT_EQ(line.find("failed"), std::string::npos) << line;
    for (const char* name : {"MerchantID", "RefID", "TransRoute", "BankAccountNo", "Name",
                             "Address", "ZipCode", "ProcessDate", "Description"})
        EXPECT_EQ(CheckVerifyPeer::Param(line, name), "ABC\\tD") << name;
    EXPECT_NE(Log().find("SOAP parameter Description: 5 control characters dropped"),
              std::string::npos)
        << Log();
    // An element named Fault inside the result is part of the result.
    ASSERT_EQ(Debit(client, &status), CheckVerify::S_OK) << client.ErrorState();
    EXPECT_EQ(client.ErrorState(), 0);
    EXPECT_EQ(status.TransID, 4711);
}

TEST_F(CheckVerifyTest, NullResultAndNoServer) {
    ASSERT_NO_FATAL_FAILURE(Start("{}"));
    CheckVerify::CCheckVerify client;
    // A null status fails with E_POINTER before any request is made.
    EXPECT_EQ(Debit(client, nullptr), CheckVerify::E_POINTER);
    EXPECT_TRUE(peer_->Transcript().empty());
    const std::string host = peer_->Host();
    peer_.reset();
    // The service is gone: nothing listens on its port.
    CheckVerify::CCheckVerify closed("https://" + host + CheckVerify::kEndpointPath);
    CheckVerify::CheckStatus status;
    EXPECT_EQ(Debit(closed, &status), CheckVerify::E_FAIL);
    EXPECT_EQ(closed.ErrorState(), 4);
    EXPECT_EQ(closed.SystemError(), 111);  // ECONNREFUSED
}

class AchSubmitTest : public CheckVerifyTest {
  protected:
    // Merchants 00 to 02 are in the store before every test.
    void SetUp() override {
        CheckVerifyTest::SetUp();
        WriteFile("ACH-CFG.INI", AchConfig({1, 2, 3}));
        ASSERT_EQ(ImportAchConfig(PathOf("ACH-CFG.INI")), 3);
    }
    // SubmitUS returns the service's transaction id, or 0 when nothing was accepted.
    int Submit(int index, float amount, int savings = 0, int business = 0,
               const std::string& name = "Jane Doe") {
        ACH_Transaction transaction;
        transaction.route = "011000015";
        transaction.account = "123456";
        transaction.name = name;
        transaction.description = "Visit";
        transaction.amount = amount;
        transaction.savings = savings;
        transaction.business = business;
        return transaction.SubmitUS(index);
    }
};

TEST_F(AchSubmitTest, OperationAmountAndFlagsOnTheWire) {
    ASSERT_NO_FATAL_FAILURE(Start(R"({"merchant": "M2", "key": "K2-secret"})"));
    struct Case {
        float amount;
        int savings, business;
        const char* operation;
        const char* wire;
        const char* accountType;
        const char* checkType;
    };
    // A negative amount becomes ACHCredit with its absolute value, while zero is still a debit.
    // The flags choose Saving and Business.
    const std::vector<Case> cases = {
        {-25.0f, 0, 0, "ACHCredit", "25.00", "Checking", "Personal"},
        {0.0f, 0, 0, "ACHDebit", "0.00", "Checking", "Personal"},
        {19.99f, 1, 1, "ACHDebit", "19.99", "Saving", "Business"},
    };
    // Index 1 is the second merchant, so M2 and its key must match the script.
    for (const Case& c : cases) EXPECT_EQ(Submit(1, c.amount, c.savings, c.business), 4711);
    const std::vector<std::string> lines = peer_->Transcript();
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(testsupport::TranscriptText(lines[i], "operation"), c.operation);
        EXPECT_EQ(CheckVerifyPeer::Param(lines[i], "Amount"), c.wire);
        EXPECT_EQ(CheckVerifyPeer::Param(lines[i], "BankAccountType"), c.accountType);
        EXPECT_EQ(CheckVerifyPeer::Param(lines[i], "checkType"), c.checkType);
        EXPECT_EQ(CheckVerifyPeer::Param(lines[i], "ProcessDate"), "022824");
        EXPECT_TRUE(std::regex_match(CheckVerifyPeer::Param(lines[i], "RefID"),
                                     std::regex("M2:02282024091500:[ 0-9]{4,5}")));
        EXPECT_FALSE(CheckVerifyPeer::HasParam(lines[i], "Address"));
        EXPECT_FALSE(CheckVerifyPeer::HasParam(lines[i], "ZipCode"));
    }
    // The log keeps the signed amount, -25.00, while the wire carries 25.00.
    EXPECT_TRUE(std::regex_search(
        Log(), std::regex("02/28/2024 09:15:00 [+-][0-9]{4}: Jane Doe, M2, -25\\.00, "
                          "\\[M2:02282024091500:[ 0-9]{4,5}\\], Personal/Checking, 4711\r\n")));
    EXPECT_NE(Log().find(", 19.99, "), std::string::npos);
    EXPECT_NE(Log().find("Business/Savings, 4711"), std::string::npos);
}

TEST_F(AchSubmitTest, RegistryValuesAfterASubmission) {
    ASSERT_NO_FATAL_FAILURE(Start(R"({"trans_id": 321})"));
    ASSERT_EQ(Submit(2, 10.0f), 321);
    std::uint32_t type = 0;
    // The index is stored as four bytes: 2 with three zero bytes.
    EXPECT_EQ(Value(kAchKey, "LastMarchantIndex", &type), (std::vector<unsigned char>{2, 0, 0, 0}));
    EXPECT_EQ(type, platform::REG_DWORD);
    const std::vector<unsigned char> last = Value(kAchKey, "LastTransaction", &type);
    EXPECT_EQ(type, platform::REG_SZ);
    const std::string expected =
        "SCode: 1\r\nTrans ID: 321\r\nAuth Code: A1B2\r\nStatus: Approved\r\nMessage: Accepted";
    // The stored string includes its terminating NUL, hence the extra byte.
    EXPECT_EQ(std::string(last.begin(), last.end()), expected + std::string(1, '\0'));
    // Index 2 is merchant 3, whose key must appear neither in the hive as hex nor in the log.
    EXPECT_EQ(FileBytes("reg/HKEY_CURRENT_USER.reg").find(Hex("K3-secret")), std::string::npos);
    EXPECT_EQ(Log().find("K3-secret"), std::string::npos);
    EXPECT_EQ(Log().find("[ERROR]"), std::string::npos);
}

TEST_F(AchSubmitTest, AFailedCallIsLoggedRecordedAndZeroed) {
    ASSERT_NO_FATAL_FAILURE(
        Start(R"({"answers": ["fault", "status500", "badfault", "garbage", "close"]})"));
    for (const int state : {7, 6, 8, 10, 5}) {
        EXPECT_EQ(Submit(0, 5.0f), 0) << state;
        // A fault's reason stands beside the codes.
        const std::string reason = state == 7 ? "Invalid merchant" : "";
        // Only state 7 has a reason. The others end with ", " and nothing after it, while
        // LastErrorMessage carries no trailing comma.
        const std::string line =
            FormatText("   [ERROR] SOAP Error Code=%d, HResult Code=0x80004005, %s\r\n", state,
                       reason.c_str());
        EXPECT_NE(Log().find(line), std::string::npos) << state << Log();
        EXPECT_EQ(StringValue("LastErrorMessage"),
                  FormatText("SOAP Error Code=%d, HResult Code=0x80004005", state) +
                      (state == 7 ? ", " + reason : ""));
        // A failure still writes LastTransaction, with SCode 0 and the other fields empty.
        EXPECT_EQ(StringValue("LastTransaction"),
                  "SCode: 0\r\nTrans ID: 0\r\nAuth Code: \r\nStatus: \r\nMessage: ");
    }
}

TEST_F(AchSubmitTest, AFaultsReasonIsLoggedAndRecordedMasked) {
    ASSERT_NO_FATAL_FAILURE(Start(
        R"({"answer": "fault", "fault_text": "Declined: R01 account 0123456789\n\tof 1234-56789"})"));
    EXPECT_EQ(Submit(0, 5.0f), 0);
    const std::string shown = "Declined: R01 account ******6789??of ****-*6789";
    EXPECT_NE(
        Log().find("   [ERROR] SOAP Error Code=7, HResult Code=0x80004005, " + shown + "\r\n"),
        std::string::npos)
        << Log();
    EXPECT_EQ(StringValue("LastErrorMessage"),
              "SOAP Error Code=7, HResult Code=0x80004005, " + shown);
    EXPECT_EQ(Log().find("0123456789"), std::string::npos);
    // Short numbers (codes, years) stay; a long text is cut.
    EXPECT_EQ(ShownFaultText("R01 on 02/28/2024"), "R01 on 02/28/2024");
    EXPECT_EQ(ShownFaultText(std::string(500, 'x')).size(), kShownFaultLength);
}

TEST_F(AchSubmitTest, NoServiceGivesTheSystemError) {
    ASSERT_NO_FATAL_FAILURE(Start("{}"));
    peer_.reset();  // nothing listens on the configured port now
    EXPECT_EQ(Submit(0, 5.0f), 0);
    // 0x6F is 111, the system error the client reported in NullResultAndNoServer. LastErrorMessage
    // holds only the system text.
    EXPECT_NE(Log().find("   [ERROR] SOAP Error Code=4, HResult Code=0x6F, Connection refused\r\n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(StringValue("LastErrorMessage"), "Connection refused");
}

TEST_F(AchSubmitTest, RefusedBeforeAnythingIsSent) {
    ASSERT_NO_FATAL_FAILURE(Start("{}"));
    // Index 3 is past the end and -2 is below it. NaN and infinity are refused like the bad
    // indexes.
    EXPECT_EQ(Submit(3, 5.0f), 0);
    EXPECT_EQ(Submit(-2, 5.0f), 0);
    EXPECT_EQ(Submit(0, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(Submit(0, std::numeric_limits<float>::infinity()), 0);
    EXPECT_TRUE(peer_->Transcript().empty());
    std::uint32_t type = 0;
    // A refused call writes neither value.
    EXPECT_TRUE(Value(kAchKey, "LastMarchantIndex", &type).empty());
    EXPECT_TRUE(Value(kAchKey, "LastTransaction", &type).empty());
    EXPECT_NE(Log().find("ACH_SubmitTransaction: merchant 3 is not in the list of 3 merchants; "
                         "nothing was sent\r\n"),
              std::string::npos);
    // After all four refusals, LastErrorMessage holds the amount refusal, not the merchant one.
    EXPECT_EQ(StringValue("LastErrorMessage"),
              "ACH_SubmitTransaction: the amount is not a number; nothing was sent");
}

// The dialog as it opens: Submit's state, the amount, the selection.
class ObservedAchDialog : public ACH_Transaction {
  public:
    // These are read right after the base OnInitDialog fills the dialog. Selection starts at -2 so
    // that "never read" differs from -1, no selection.
    bool submitEnabled = false;
    std::string amountText;
    int selection = -2;

  protected:
    bool OnInitDialog() override {
        const bool result = ACH_Transaction::OnInitDialog();
        submitEnabled = GetDlgItem(platform::IDOK)->IsWindowEnabled();
        amountText = GetDlgItemText(kIdcAchAmount);
        selection = Item<platform::ItemList>(kIdcAchMerchant)->GetCurSel();
        return result;
    }
};

TEST_F(AchSubmitTest, DialogOpening) {
    const std::uint32_t seven = 7, two = 2;
    // Index 7 is out of range for three merchants, and the dialog selects 0 instead.
    platform::RegSetValue(HKEY_CURRENT_USER, kAchKey, "LastMarchantIndex", platform::REG_DWORD,
                          &seven, 4);
    {
        ObservedAchDialog dialog;
        dialog.amount = 25;
        platform::Headless().Run(
            platform::Script().In("ACH Transaction").Click(platform::IDCANCEL));
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
        EXPECT_TRUE(dialog.submitEnabled);
        // An amount of 25 is shown with two decimals.
        EXPECT_EQ(dialog.amountText, "25.00");
        EXPECT_EQ(dialog.selection, 0);
    }
    platform::RegSetValue(HKEY_CURRENT_USER, kAchKey, "LastMarchantIndex", platform::REG_DWORD,
                          &two, 4);
    {
        ObservedAchDialog dialog;
        platform::Headless().Run(
            platform::Script().In("ACH Transaction").Click(platform::IDCANCEL));
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
        EXPECT_EQ(dialog.selection, 2);
    }
    // With no merchants, Submit is disabled and nothing is selected.
    platform::RegDeleteTree(HKEY_CURRENT_USER, kAchMerchantsKey);
    {
        ObservedAchDialog dialog;
        platform::Headless().Run(
            platform::Script().In("ACH Transaction").Click(platform::IDCANCEL));
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
        EXPECT_FALSE(dialog.submitEnabled);
        EXPECT_EQ(dialog.selection, -1);
    }
    // An empty failure means every scripted step found its window and button.
    EXPECT_EQ(platform::Headless().Failure(), "");
}

}  // namespace
}  // namespace efttest
