// Settlement and settings pairs of two merchants through tekra-host: each
// merchant's batch (or the gateway's CaptureAll) goes out under that
// merchant's own terminal and login, whichever merchant the process loaded
// last; a pair is read with its own country's lines; a VisaNet "duplicate
// batch" answer ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "QN_TEKRA/payments/SettlementClaim.h"
#include "QN_TEKRA/records/payments/Merchant.h"
#include "platform/os/registry.h"
#include "tests/frame/card_host_fixture.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

constexpr char kDefaultName[] = "Calvora Test Dental";
constexpr char kTwelveName[] = "Twelve Street Dental";

class MerchantSettlementHostTest : public CardHostFixture {
  protected:
    std::string ReadPair(const std::string& name) const {
        return testsupport::ReadFileBytes(Data() + "/" + name);
    }
    void WritePair(const std::string& name, const std::string& text) const {
        testsupport::WriteFileBytes(Data() + "/" + name, text);
    }
    // `text` with the value of its line `key` replaced.
    static std::string WithLine(const std::string& text, const std::string& key,
                                const std::string& value) {
        const std::regex line("(^|\n)" + key + "=[^\r\n]*");
        EXPECT_TRUE(std::regex_search(text, line)) << key;
        return std::regex_replace(text, line, "$1" + key + "=" + value,
                                  std::regex_constants::format_first_only);
    }
    // Merchant 12: the default pair under its own name and `terminal`, in
    // the merchant file too; 59999 gets `defaultTerminal`.
    void AddMerchantTwelve(const std::string& defaultTerminal, const std::string& terminal) {
        const std::string merchant = ReadPair("Merchant.ini");
        WritePair("Merchant.ini", WithLine(merchant, "TerminalNumber", defaultTerminal));
        WritePair("Merchant_12.ini",
                  WithLine(WithLine(merchant, "Name", kTwelveName), "TerminalNumber", terminal));
        WritePair("Practice_12.ini", ReadPair("Practice.ini"));
        Write([] {
            using namespace tekra;
            Base_MERCHANT record(*HostDBFile(HostFile::Merchant));
            record.Reset();
            record._Id.SetValue(12);
            record._strMerchantName = kTwelveName;
            ASSERT_EQ(record.Add(), 1);
            record.UnlockRecord();
        });
    }
    // A call that loads `merchant` and reaches no processor: a sale whose
    // linked id is taken (the script declines to view it).
    static std::vector<std::string> Load(const std::string& merchant) {
        std::vector<std::string> sale = Sale(merchant == "12" ? "812" : "899", "100");
        sale[4] = merchant;
        return sale;
    }
    static constexpr char kDecline[] = "window box\nanswer no\n";
    // Pending United States sales of both merchants, and the cards on file
    // the loading calls name.
    void PendingUs() {
        Write([] {
            AddUs(812, kVisa, 0, true, 12);
            AddUs(899, kVisa, 0, true, 59999);
            AddUs(3012, kVisa, 1500, false, 12);
            AddUs(3099, kVisa, 2000, false, 59999);
        });
    }
    // Linked id -> "batch pending|settled" of the United States records.
    std::map<std::uint32_t, std::string> StoredUs() {
        std::map<std::uint32_t, std::string> stored;
        Write([&] {
            using namespace tekra;
            DBFile& file = *HostDBFile(HostFile::CreditcardTransaction);
            BaseVISANETTRANS_LIB r(file);
            const IndexDefinition& index = *IndexNamed(file, "LINKED TRANS ID");
            for (auto at = r.FindFirst(index, nullptr, nullptr); at > 0;
                 at = r.FindNext(index, false, nullptr, nullptr))
                if (r.LinkedTransId.Value() >= 3000)
                    stored[r.LinkedTransId.Value()] =
                        std::to_string(r.wBatchNum.Value()) +
                        (r.DateSettled.IsEmpty() ? " pending" : " settled");
        });
        return stored;
    }
};

// Each merchant's settlement header carries its own terminal (59999: 4,
// merchant 12: 7), over the modem and over HTTPS, whichever merchant the
// process loaded last.
TEST_F(MerchantSettlementHostTest, EachSettlementHeaderCarriesItsOwnMerchantsTerminal) {
    struct Case {
        const char* name;
        bool modem;
        const char* loadedLast;
    };
    // HTTPS first: the modem case turns the workstation's online flag off.
    const Case cases[] = {{"https", false, "12"}, {"modem", true, "59999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<testsupport::ModemPeer> modem;
        std::unique_ptr<testsupport::ProcessorPeer> processor;
        if (c.modem) {
            UseModem();
            modem = std::make_unique<testsupport::ModemPeer>(
                Folder(std::string("modem-") + c.name),
                R"({"host": "settle", "batches": [{}, {}]})");
            ASSERT_TRUE(modem->Ready());
        } else {
            processor = std::make_unique<testsupport::ProcessorPeer>(
                Folder(std::string("processor-") + c.name), "{}");
            ASSERT_TRUE(processor->Ready());
            UseProcessor(*processor);
        }
        std::filesystem::remove_all(Data());
        std::filesystem::create_directories(Data());
        {
            // A new data folder in the place of the last one: new to the
            // workstation too (it would refuse a folder that starts again).
            testsupport::EnvValue store("TEKRA_REGISTRY_ROOT", scratch_.Registry());
            testsupport::EnvValue machine("TEKRA_MACHINE_REGISTRY_ROOT", std::nullopt);
            platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE,
                                    "Software\\Calvora\\TEKRA\\DataFolders");
        }
        InitialiseAndStayOpen();
        AddMerchantTwelve("4", "7");
        PendingUs();
        const std::string number =
            std::regex_replace(ReadPair("Merchant.ini"),
                               std::regex("[\\s\\S]*\nVisaMerchantNumber=([^\r]*)[\\s\\S]*"), "$1");
        ASSERT_FALSE(number.empty());
        const HostResult r = Run(std::string(kDecline) + "window #3130\nclick 1\n",
                                 {Load(c.loadedLast), {"ShowSendingDialog"}});
        EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
        // Each batch as the processor received it: its header's terminal by
        // the merchant its parameter record names.
        std::vector<std::string> batches;
        if (c.modem) {
            for (const std::string& line : modem->Transcript()) {
                if (line.find(R"("event": "record")") == std::string::npos) continue;
                if (testsupport::TranscriptText(line, "kind") == "H") batches.emplace_back();
                const std::string hex = testsupport::TranscriptText(line, "hex");
                for (std::size_t i = 0; !batches.empty() && i + 1 < hex.size(); i += 2)
                    batches.back() +=
                        hex.substr(i, 2) == "**"
                            ? '*'
                            : static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16) & 0x7F);
            }
        } else {
            batches = Requests(*processor);
        }
        std::map<std::string, std::string> terminals;
        for (const std::string& batch : batches) {
            const auto at = batch.find(number);
            ASSERT_NE(at, std::string::npos) << batch;
            const bool twelve = batch.find(kTwelveName) != std::string::npos;
            terminals[twelve ? "12" : "59999"] = batch.substr(at + number.size() + 4, 4);
        }
        EXPECT_EQ(terminals,
                  (std::map<std::string, std::string>{{"12", "0007"}, {"59999", "0004"}}))
            << r.out << r.err;
        for (const auto& [id, state] : StoredUs())
            EXPECT_NE(state.find(" settled"), std::string::npos) << id << " " << state;
    }
}

// A Canadian practice of two merchants with their own gateway logins: each
// merchant's CaptureAll goes out under its own login, whichever merchant the
// process loaded last, and each sale is marked settled.
TEST_F(MerchantSettlementHostTest, ACanadianSettlementClosesEachMerchantsBatchUnderItsOwnLogin) {
    testsupport::ProcessorPeer gateway(
        Folder("gateway"),
        R"({"user": "tollis", "password": "gw-secret", "logins": {"twelve": "gw-secret"},
            "capture": [{"batch": "501", "count": "1", "amount": "25.00"},
                        {"batch": "502", "count": "1", "amount": "25.00"}]})");
    ASSERT_TRUE(gateway.Ready());
    KeepDesk();
    Initialise();
    Write([&] { UseCanadianGateway(gateway.Host()); });
    AddMerchantTwelve("1", "1");
    WritePair("Merchant_12.ini",
              WithLine(ReadPair("Merchant_12.ini"), "OnlineTransUid", "twelve/12"));
    Write([] {
        CanadianSale(891).Merchant(59999).Settled(1).Batch(2000).Add();
        CanadianSale(812).Merchant(12).Settled(1).Batch(2000).Add();
        CanadianSale(3099).Merchant(59999).Authorized().Batch(5).Add();
        CanadianSale(3012).Merchant(12).Authorized().Batch(6).Add();
    });
    std::vector<std::string> load = Sale("812", "100");
    load[4] = "12";
    const HostResult r =
        Run(std::string(kDecline) + "window #3130\nclick 1\n", {load, {"ShowSendingDialog"}});
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    // One CaptureAll a merchant, each under its own login.
    std::vector<std::string> users;
    for (const std::string& form : gateway.Forms())
        if (form.find(R"("TransType": "CaptureAll")") != std::string::npos)
            users.push_back(testsupport::TranscriptText(form, "GlobalUserName"));
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"tollis", "twelve"})) << r.out << r.err;
    // Settled under its own batch. The gateway's batch number is not read
    // back: the stored record has no place for it (the member lives in
    // memory only, as the record's layout table says).
    Write([&] {
        using namespace tekra;
        DBFile& file = *HostDBFile(HostFile::GlobaltransportTransaction);
        for (std::uint32_t id : {3012u, 3099u}) {
            BaseGLOBALTRANS_LIB record(file);
            ASSERT_GT(record.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {id}), 0);
            EXPECT_FALSE(record.SettleDate.IsEmpty()) << id;
            EXPECT_EQ(record.wBatchNum.Value(), id == 3012u ? 6u : 5u) << id;
        }
    });
}

// A United States merchant's pair read while the process holds a Canadian
// merchant is read, and kept, with its own lines: its gateway host and its
// address stay.
TEST_F(MerchantSettlementHostTest, AUsPairReadWhileACanadianMerchantIsHeldKeepsItsOwnLines) {
    KeepDesk();
    Initialise();
    AddMerchantTwelve("1", "1");
    WritePair("Merchant_12.ini",
              WithLine(WithLine(ReadPair("Merchant_12.ini"), "SSLAddress", "127.0.0.1:7"),
                       "Address", "12 Twelve St"));
    Write([&] { UseCanadianGateway("127.0.0.1:9"); });
    const HostResult r = Run("window #3130\nclick 1\n", {{"ShowSendingMerchantDialog", "12"}});
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    EXPECT_NE(Log().find("ShowSendingMerchantDialog - Merchant: 12"), std::string::npos);
    const std::string after = ReadPair("Merchant_12.ini");
    EXPECT_NE(after.find("\nSSLAddress=127.0.0.1:7\r"), std::string::npos) << after;
    EXPECT_NE(after.find("\nAddress=12 Twelve St\r"), std::string::npos) << after;
    EXPECT_EQ(after.find("OnlineTransServer"), std::string::npos) << after;
}

// VisaNet over HTTPS, two merchants: the first batch is answered "duplicate
// batch"; nothing more is posted in that run, the other merchant's sale stays
// pending under its number for a later run.
TEST_F(MerchantSettlementHostTest, AfterADuplicateBatchOverHttpsNothingMoreIsPosted) {
    testsupport::ProcessorPeer processor(Folder("processor"),
                                         R"({"settle": [{"code": "Q"}, {"code": "G"}]})");
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    InitialiseAndStayOpen();
    AddMerchantTwelve("1", "1");
    PendingUs();
    const HostResult r =
        Run("window box\nanswer ok\nwindow #3130\nclick 1\n", {{"ShowSendingDialog"}});
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Duplicate Batch Number Submitted"), std::string::npos) << r.err;
    const std::vector<std::string> posts = Requests(processor);
    ASSERT_EQ(posts.size(), 1u) << r.out << r.err;
    // The duplicate's sale is held at batch 0; the other one waits.
    const bool twelveFirst = posts[0].find(kTwelveName) != std::string::npos;
    const std::map<std::uint32_t, std::string> stored = StoredUs();
    EXPECT_EQ(stored.at(twelveFirst ? 3012 : 3099), "0 pending");
    const std::string other = stored.at(twelveFirst ? 3099 : 3012);
    EXPECT_NE(other, "0 pending");
    EXPECT_NE(other.find(" pending"), std::string::npos) << other;
}

// Merchant 12 is being settled on another workstation (its claim held
// there) when the front desk settles 59999 in Canada: the gateway's
// CaptureAll would take every approval of merchant 12 too, so none goes
// under its login; 59999's deposit goes, and the desk is told.
TEST_F(MerchantSettlementHostTest, ACaptureAllLeavesAMerchantSettledElsewhereToThatRun) {
    testsupport::ProcessorPeer gateway(
        Folder("gateway"),
        R"({"user": "tollis", "password": "gw-secret", "logins": {"twelve": "gw-secret"},
            "capture": [{"batch": "501", "count": "1", "amount": "25.00"}]})");
    ASSERT_TRUE(gateway.Ready());
    KeepDesk();
    Initialise();
    Write([&] { UseCanadianGateway(gateway.Host()); });
    AddMerchantTwelve("1", "1");
    WritePair("Merchant_12.ini",
              WithLine(ReadPair("Merchant_12.ini"), "OnlineTransUid", "twelve/12"));
    Write([] {
        CanadianSale(3099).Merchant(59999).Authorized().Batch(5).Add();
        CanadianSale(3012).Merchant(12).Authorized().Batch(6).Add();
    });
    const tekra::SettlementClaim elsewhere(Data(), {12}, nullptr);
    ASSERT_TRUE(elsewhere.Held());
    const HostResult r = Run("window box\nanswer ok\nwindow #3130\nclick 1\n",
                             {{"ShowSendingMerchantDialog", "59999"}});
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was deposited for merchant 12: LinkedTrans- 3012"),
              std::string::npos)
        << r.err;
    std::vector<std::string> users;
    for (const std::string& form : gateway.Forms())
        if (form.find(R"("TransType": "CaptureAll")") != std::string::npos)
            users.push_back(testsupport::TranscriptText(form, "GlobalUserName"));
    EXPECT_EQ(users, std::vector<std::string>{"tollis"}) << r.out << r.err;
    Write([&] {
        using namespace tekra;
        DBFile& file = *HostDBFile(HostFile::GlobaltransportTransaction);
        for (std::uint32_t id : {3012u, 3099u}) {
            BaseGLOBALTRANS_LIB record(file);
            ASSERT_GT(record.FindByValues(*IndexNamed(file, "LINKED TRANS ID"), true, {id}), 0);
            EXPECT_EQ(record.SettleDate.IsEmpty(), id == 3012u) << id;
        }
    });
}

}  // namespace
}  // namespace frametest
