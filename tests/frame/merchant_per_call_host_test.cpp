// Each call works for its own merchant: a practice with two merchants (the
// default 59999 and merchant 12, named apart in their settings files) calls
// every export that reaches the processor for one merchant's record right
// after a call for the other; the processor peer's transcript shows each
// request (and each settlement batch) under the merchant its record names.
// And the end-to-end cases of the silent charge's address and flag, and of
// the locked amount.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/records/payments/Merchant.h"
#include "tests/frame/card_host_fixture.h"
#include "tests/support/hostrun.h"
#include "tests/support/testsupport.h"

namespace frametest {
namespace {

constexpr char kDefaultName[] = "Calvora Test Dental";
constexpr char kTwelveName[] = "Twelve Street Dental";
constexpr char kTwelveNumber[] = "412000000012";
// Merchant 12's city code (zip), as a request's nine characters carry it.
constexpr char kTwelveCityCode[] = "60614    ";

class MerchantPerCallHostTest : public CardHostFixture {
  protected:
    // Merchant_12.ini and Practice_12.ini: the default pair under merchant
    // 12's own name and number.
    void AddMerchantTwelve() {
        std::string merchant = testsupport::ReadFileBytes(Data() + "/Merchant.ini");
        ASSERT_EQ(merchant.rfind("Name=", 0), 0u) << merchant;
        merchant.replace(5, merchant.find('\r') - 5, kTwelveName);
        const auto number = merchant.find("\nVisaMerchantNumber=") + 20;
        ASSERT_GT(number, 20u) << merchant;
        defaultNumber_ = merchant.substr(number, merchant.find('\r', number) - number);
        defaultNumber_.insert(0, 12 - defaultNumber_.size(), '0');
        merchant.replace(number, merchant.find('\r', number) - number, kTwelveNumber);
        const auto city = merchant.find("\nCityCode=") + 10;
        ASSERT_GT(city, 10u) << merchant;
        defaultCity_ = merchant.substr(city, merchant.find('\r', city) - city);
        defaultCity_.resize(9, ' ');
        merchant.replace(city, merchant.find('\r', city) - city, "60614");
        testsupport::WriteFileBytes(Data() + "/Merchant_12.ini", merchant);
        std::filesystem::copy_file(Data() + "/Practice.ini", Data() + "/Practice_12.ini");
    }
    static std::string NameOf(const std::string& merchant) {
        return merchant == "12" ? kTwelveName : kDefaultName;
    }
    // The default merchant's number as a request carries it (12 digits).
    std::string defaultNumber_;
    // The default merchant's city code as a request carries it (9 characters).
    std::string defaultCity_;
    // The CCInfo string of a card on file.
    static std::string CardInfo() {
        return "ANN\nHOLLOWAY\n************1111\n1229\n60601\nCD\n@\n00\nX\n\nAnn Holloway\n";
    }
    // The dialog's user: keys the card, no receipt, submits, takes OK.
    static std::string KeyAndSubmit() { return KeyCard() + "check 3154 0\nclick 3003\nclick 1\n"; }
    // The CA file the last peer named.
    static std::string CaFile() {
        std::uint32_t type = 0;
        std::vector<unsigned char> data;
        platform::RegQueryValue(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Https",
                                "CAFile", &type, &data);
        const std::string text(data.begin(), data.end());
        return text.substr(0, text.find('\0'));
    }
};

// Records: per merchant m (12 or 59999, written 12 and 99 in the ids) a
// card on file 8m, approved unsettled sales 5m (refunded), 7m (voided), 6m
// (deleted). Each case calls its export for 59999's record right after a
// call that loaded merchant 12, and for merchant 12's record right after
// one that loaded 59999.
TEST_F(MerchantPerCallHostTest, EveryRequestGoesOutUnderItsRecordsOwnMerchant) {
    testsupport::RefundVendorPeer vendors(Folder("vendors"));
    ASSERT_TRUE(vendors.Ready());
    UseRefundVendors(vendors);
    const std::string vendorsCa = CaFile();
    testsupport::ProcessorPeer processor(Folder("processor"), kApproved);
    ASSERT_TRUE(processor.Ready());
    // Both peers' CAs are trusted.
    const std::string bundle = PathOf("peers-ca.pem");
    testsupport::WriteFileBytes(
        bundle, testsupport::ReadFileBytes(vendorsCa) + testsupport::ReadFileBytes(CaFile()));
    SetText(platform::HKEY_LOCAL_MACHINE, "Software\\Calvora\\TEKRA\\Https", "CAFile", bundle);
    UseProcessor(processor);
    KeepDesk();
    Initialise();
    AddMerchantTwelve();
    Write([] {
        for (std::uint32_t m : {12u, 59999u}) {
            const std::uint32_t tag = m == 12 ? 12 : 99;
            AddUs(800 + tag, kVisa, 0, true, m);
            AddUs(500 + tag, kVisa, 2500, false, m);
            AddUs(700 + tag, kVisa, 2500, false, m);
            AddUs(600 + tag, kVisa, 2500, false, m);
        }
    });
    // One front desk's program takes every call, each case's after the
    // last case's, once it is initialised again.
    Run("", {});
    const std::string info = CardInfo();
    const std::string print = "window \"Print\"\nenter\n";
    struct Case {
        const char* name;
        std::string user;  // for one call
        std::vector<std::string> (*call)(const std::string& merchant, const std::string& tag,
                                         const std::string& info);
    };
    const Case cases[] = {
        {"DoAuthorization", KeyAndSubmit(),
         [](const std::string& m, const std::string& t, const std::string&) {
             std::vector<std::string> sale = Sale("10" + t, "1250");
             sale[4] = m;
             return sale;
         }},
        {"DoAuthorizationLockAmount", KeyAndSubmit(),
         [](const std::string& m, const std::string& t, const std::string&) {
             std::vector<std::string> sale = Sale("20" + t, "1250");
             sale[0] = "DoAuthorizationLockAmount";
             sale[4] = m;
             sale.push_back("1");
             return sale;
         }},
        {"DoRefund",
         std::string("window #3001\ntype 3024 \"HOLLOWAY\"\ntype 3027 \"ANN\"\ntype 3020 \"") +
             kVisa + "\"\ntype 3029 \"1229\"\ntype 3030 \"60601\"\n" +
             "check 3154 0\nclick 3003\nclick 1\n",
         [](const std::string& m, const std::string& t, const std::string&) {
             return std::vector<std::string>{"DoRefund",       "500",          "HOL01",         m,
                                             "30" + t,         "Ann Holloway", kPatientAddress, "",
                                             kPracticeAddress, "60601"};
         }},
        {"CreateRefund", print,
         [](const std::string& m, const std::string& t, const std::string&) {
             return std::vector<std::string>{
                 "CreateRefund",
                 "40" + t,
                 "1500",
                 "ANN\nHOLLOWAY\n************1111\n1229\n60601\n54\nM\n00\nX\n",
                 "HOL01",
                 m,
                 "5" + t,
                 "",
                 "0",
                 kPatientAddress,
                 kPracticeAddress};
         }},
        {"ReverseTransaction", print,
         [](const std::string&, const std::string& t, const std::string&) {
             return std::vector<std::string>{"ReverseTransaction", "7" + t, kPatientAddress,
                                             kPracticeAddress};
         }},
        {"ProcessSilentAuthorization", "",
         [](const std::string& m, const std::string& t, const std::string& i) {
             return std::vector<std::string>{"ProcessSilentAuthorization",
                                             "61" + t,
                                             "1800",
                                             i,
                                             "HOL01",
                                             m,
                                             "8" + t,
                                             "",
                                             "ignored"};
         }},
        {"ProcessSilentAuthFlag", "",
         [](const std::string& m, const std::string& t, const std::string& i) {
             return std::vector<std::string>{"ProcessSilentAuthFlag",
                                             "62" + t,
                                             "1800",
                                             i,
                                             "HOL01",
                                             m,
                                             "8" + t,
                                             "",
                                             "ignored",
                                             "0"};
         }},
        {"ProcessSilentAuthAddress", "",
         [](const std::string& m, const std::string& t, const std::string& i) {
             return std::vector<std::string>{"ProcessSilentAuthAddress",
                                             "63" + t,
                                             "1800",
                                             i,
                                             "HOL01",
                                             m,
                                             "8" + t,
                                             "",
                                             kPatientAddress,
                                             "0",
                                             "0"};
         }},
        {"DeleteCCTrans", "",
         [](const std::string&, const std::string& t, const std::string&) {
             return std::vector<std::string>{"DeleteCCTrans", "6" + t, "Ann Holloway",
                                             kPatientAddress, kPracticeAddress};
         }},
    };
    // A call that loads a merchant and reaches no processor: a sale whose
    // linked id is taken (the user declines to view it).
    const auto load = [](const std::string& merchant) {
        std::vector<std::string> sale = Sale(merchant == "12" ? "812" : "899", "100");
        sale[4] = merchant;
        return sale;
    };
    const std::string decline = "window box\nanswer no\n";
    std::size_t seen = Requests(processor).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostResult r = Call(
            decline + c.user + decline + c.user,
            {load("12"), c.call("59999", "99", info), load("59999"), c.call("12", "12", info)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
        // The loading calls are sales too.
        const int first = std::string(c.name) == "DoAuthorization" ? 2 : 1;
        EXPECT_NE(ResultOf(r.out, c.name, first), "0") << r.out << r.err;
        EXPECT_NE(ResultOf(r.out, c.name, 2 * first), "0") << r.out << r.err;
        EXPECT_NE(ResultOf(r.out, c.name, 2 * first), "") << r.out << r.err;
        const std::vector<std::string> requests = Requests(processor);
        ASSERT_EQ(requests.size(), seen + 2) << r.out << r.err;
        for (std::size_t at = 0; at < 2; ++at) {
            const std::string& own = at == 0 ? kDefaultName : kTwelveName;
            const std::string& other = at == 0 ? kTwelveName : kDefaultName;
            EXPECT_NE(requests[seen + at].find(own), std::string::npos) << requests[seen + at];
            EXPECT_EQ(requests[seen + at].find(other), std::string::npos) << requests[seen + at];
            // The merchant's number, after the acquirer's BIN.
            EXPECT_EQ(requests[seen + at].substr(10, 12), at == 0 ? defaultNumber_ : kTwelveNumber)
                << requests[seen + at];
            // Its city code and the practice's language indicator, after
            // the country code.
            EXPECT_EQ(requests[seen + at].substr(38, 11),
                      (at == 0 ? defaultCity_ : std::string(kTwelveCityCode)) + "00")
                << requests[seen + at];
        }
        seen = requests.size();
    }

    // The batch run after a call for merchant 12: each queued sale goes out
    // under its own merchant.
    const HostResult batch =
        Call("window #3180\nclick 1\n",
             {{"CreateBatchAuthorization", "9099", "1000", info, "HOL01", "59999", "899", "", "0"},
              {"CreateBatchAuthorization", "9012", "1000", info, "HOL01", "12", "812", "", "0"},
              {"DoBatchAuthorizations"}});
    EXPECT_EQ(ResultOf(batch.out, "DoBatchAuthorizations"), "1") << batch.out << batch.err;
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), seen + 2) << batch.out << batch.err;
    int twelve = 0;
    int plain = 0;
    for (std::size_t at = seen; at < requests.size(); ++at) {
        twelve += requests[at].find(kTwelveName) != std::string::npos &&
                  requests[at].substr(10, 12) == kTwelveNumber &&
                  requests[at].substr(38, 9) == kTwelveCityCode;
        plain += requests[at].find(kDefaultName) != std::string::npos &&
                 requests[at].substr(10, 12) == defaultNumber_;
    }
    EXPECT_EQ(twelve, 1);
    EXPECT_EQ(plain, 1);
    seen = requests.size();

    // Settlement: one post a merchant's batch, each under its own merchant
    // (its American Express detail's location too), whichever merchant
    // the previous call loaded. Each step gets fresh pending sales.
    const auto pending = [&](std::uint32_t first) {
        Write([&] {
            using namespace tekra;
            Base_MERCHANT merchant(*HostDBFile(HostFile::Merchant));
            if (merchant.FindByValues(HostDBFile(HostFile::Merchant)->Indexes()[0], false, {12u}) <=
                0) {
                merchant.Reset();
                merchant._Id.SetValue(12);
                merchant._strMerchantName = kTwelveName;
                ASSERT_EQ(merchant.Add(), 1);
                merchant.UnlockRecord();
            }
            for (std::uint32_t m : {12u, 59999u}) {
                AddUs(first + (m == 12 ? 0 : 10), kVisa, 1500, false, m);
                AddUs(first + (m == 12 ? 1 : 11), "378282246310005", 2000, false, m);
            }
        });
    };
    const std::string sent = "window #3130\nclick 1\n";
    const auto ownBatches = [&](const std::vector<std::string>& merchants, const HostResult& r) {
        const std::vector<std::string> posts = Requests(processor);
        ASSERT_EQ(posts.size(), seen + merchants.size()) << r.out << r.err;
        std::vector<std::string> names;
        for (std::size_t at = seen; at < posts.size(); ++at) {
            const bool plainName = posts[at].find(kDefaultName) != std::string::npos;
            const bool twelveName = posts[at].find(kTwelveName) != std::string::npos;
            EXPECT_NE(plainName, twelveName) << posts[at];
            // The parameter record and the American Express detail.
            const std::string& own = plainName ? kDefaultName : kTwelveName;
            std::size_t count = 0;
            for (auto f = posts[at].find(own); f != std::string::npos;
                 f = posts[at].find(own, f + 1))
                ++count;
            EXPECT_EQ(count, 2u) << posts[at];
            names.push_back(plainName ? "59999" : "12");
        }
        std::vector<std::string> want = merchants;
        std::sort(names.begin(), names.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << r.out << r.err;
        seen = posts.size();
    };
    {
        SCOPED_TRACE("ShowSendingMerchantDialog");
        pending(3000);
        const HostResult r =
            Call(decline + sent + decline + sent, {load("12"),
                                                   {"ShowSendingMerchantDialog", "59999"},
                                                   load("59999"),
                                                   {"ShowSendingMerchantDialog", "12"}});
        EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
        ownBatches({"59999", "12"}, r);
    }
    {
        // Every merchant of the merchant file after a call for 12.
        SCOPED_TRACE("ShowSendingDialog");
        pending(3100);
        const HostResult r = Call(decline + sent, {load("12"), {"ShowSendingDialog"}});
        EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
        ownBatches({"59999", "12"}, r);
    }
    {
        // The stages after a call for 59999: the user sends merchant 12's
        // batch from the pending list.
        SCOPED_TRACE("ShowSettlementStages");
        pending(3200);
        const HostResult r =
            Call(decline + "window #3007\nclick 3036\nwindow #3141\nchoose 3284 #1\nclick 3004\n" +
                     sent + "window #3007\nclick 2\n",
                 {load("59999"), {"ShowSettlementStages", "0"}});
        EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
        ownBatches({"12"}, r);
    }
    CloseDesk();
}

// A Canadian batch run after a call that loaded merchant 12: each queued
// sale is posted to the gateway with its own merchant's login.
TEST_F(MerchantPerCallHostTest, ACanadianBatchPostsEachSaleWithItsMerchantsLogin) {
    testsupport::ProcessorPeer processor(
        Folder("gateway"),
        R"({"user": "tollis", "password": "gw-secret", "logins": {"twelve": "gw-secret"}})");
    ASSERT_TRUE(processor.Ready());
    KeepDesk();
    Initialise();
    Write([&] {
        UseCanadianGateway(processor.Host());
        for (std::uint32_t m : {59999u, 12u})
            CanadianSale(m == 12 ? 92 : 91).Merchant(static_cast<std::uint16_t>(m)).Add();
    });
    std::string merchant = testsupport::ReadFileBytes(Data() + "/Merchant.ini");
    const auto login = merchant.find("OnlineTransUid=tollis/1\r");
    ASSERT_NE(login, std::string::npos) << merchant;
    merchant.replace(login, 23, "OnlineTransUid=twelve/12");
    testsupport::WriteFileBytes(Data() + "/Merchant_12.ini", merchant);
    std::filesystem::copy_file(Data() + "/Practice.ini", Data() + "/Practice_12.ini");
    std::vector<std::string> load = Sale("91", "100");
    load[4] = "12";
    const HostResult r =
        Run("window box\nanswer no\nwindow #3180\nclick 1\n", {load, {"DoBatchAuthorizations"}});
    EXPECT_EQ(r.err.find("failure:"), std::string::npos) << r.err;
    std::vector<std::string> users;
    for (const std::string& form : processor.Forms())
        users.push_back(testsupport::TranscriptText(form, "GlobalUserName"));
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"tollis", "twelve"})) << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "DoBatchAuthorizations"), "1") << r.out << r.err;
}

// A "Merchant.ini" that lacks its last lines (as earlier versions wrote it)
// still loads: the missing lines take their defaults, the user is told once
// in the process, and the sale goes out. The sale's save of the merchant's
// address then writes the whole file.
TEST_F(MerchantPerCallHostTest, AMerchantFileWithoutItsTrailingLinesStillSells) {
    testsupport::ProcessorPeer processor(Folder("processor"), kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    Initialise();
    std::vector<std::string> lines;
    const std::string whole = testsupport::ReadFileBytes(Data() + "/Merchant.ini");
    for (std::size_t at = 0; at < whole.size();) {
        const std::size_t end = whole.find("\r\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(whole.substr(at, end + 3 - at));
        at = end + 3;
    }
    ASSERT_EQ(lines.size(), 21u);
    // Missing: "Reserve5", then "PartialAuths", "Address", "SSLAddress",
    // "TerminalNumber" as well.
    for (std::size_t missing = 1; missing <= 5; ++missing) {
        SCOPED_TRACE(missing);
        std::string cut;
        for (std::size_t i = 0; i + missing < lines.size(); ++i) cut += lines[i];
        testsupport::WriteFileBytes(Data() + "/Merchant.ini", cut);
        const std::string id = std::to_string(1100 + missing);
        // The user is told at the initialisation, and only then.
        const HostResult r = Run("window box\nanswer ok\n" + KeyAndSubmit(), {Sale(id, "1250")});
        EXPECT_EQ(ResultOf(r.out, "InitQN_TEKRA"), "1") << r.err;
        EXPECT_EQ(ResultOf(r.out, "DoAuthorization"), "1250") << r.out << r.err;
        std::size_t told = 0;
        for (std::size_t at = r.err.find("The file contains incomplete set of data.");
             at != std::string::npos;
             at = r.err.find("The file contains incomplete set of data.", at + 1))
            ++told;
        EXPECT_EQ(told, 1u) << r.err;
        if (missing >= 3) {
            const std::string now = testsupport::ReadFileBytes(Data() + "/Merchant.ini");
            EXPECT_NE(now.find("Address=1 Main St\r\r\n"), std::string::npos) << now;
            EXPECT_EQ(now.size() - now.rfind("Reserve5=Reserved\r\r\n"), 20u) << now;
        }
    }
}

// The silent charges' address text and flag, end to end: the address's
// street reaches an American Express request's billing group, the flag
// marks the stored sale as a payment plan.
TEST_F(MerchantPerCallHostTest, TheSilentChargesAddressAndFlagReachTheRequestAndTheRecord) {
    testsupport::ProcessorPeer processor(Folder("processor"), kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDesk();
    Initialise();
    Write([] { AddUs(870, "378282246310005", 0, true); });
    const std::string info = CardInfo();
    const HostResult r = Run("", {{"ProcessSilentAuthAddress", "1301", "1800", info, "HOL01",
                                   "59999", "870", "", kPatientAddress, "0", "1"},
                                  {"ProcessSilentAuthFlag", "1302", "1800", info, "HOL01", "59999",
                                   "870", "", "ignored", "0"},
                                  {"ProcessSilentAuthFlag", "1303", "1800", info, "HOL01", "59999",
                                   "870", "", "ignored", "1"}});
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthAddress"), "1800") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthFlag", 1), "1800") << r.out << r.err;
    EXPECT_EQ(ResultOf(r.out, "ProcessSilentAuthFlag", 2), "1800") << r.out << r.err;
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].find("|12ElmRoad|"), std::string::npos) << requests[0];
    EXPECT_EQ(requests[1].find("ElmRoad"), std::string::npos) << requests[1];
    bool plan[3] = {};
    Write([&] {
        for (std::uint32_t i = 0; i < 3; ++i) {
            tekra::CountryRecord record(0);
            ASSERT_TRUE(record.FindLinked(1301 + i));
            plan[i] = record.Us()->IsPaymentPlan.Value();
        }
    });
    EXPECT_TRUE(plan[0]);
    EXPECT_FALSE(plan[1]);
    EXPECT_TRUE(plan[2]);
}

// The locked amount, end to end: unlocked, the user's amount is charged;
// locked, the host's amount is charged and shown.
TEST_F(MerchantPerCallHostTest, DoAuthorizationLockAmountChargesTheHostsAmountWhenLocked) {
    testsupport::ProcessorPeer processor(Folder("processor"), kApproved);
    ASSERT_TRUE(processor.Ready());
    UseProcessor(processor);
    KeepDeskWithRecords();
    Initialise();
    const auto call = [](const char* id, const char* lock) {
        std::vector<std::string> sale = Sale(id, "1250");
        sale[0] = "DoAuthorizationLockAmount";
        sale.push_back(lock);
        return sale;
    };
    const HostResult open = Run(
        KeyCard() + "type 3010 \"4.00\"\ncheck 3154 0\nclick 3003\nclick 1\n", {call("1401", "0")});
    EXPECT_EQ(ResultOf(open.out, "DoAuthorizationLockAmount"), "400") << open.out << open.err;
    // The locked run's own record shows only its amount.
    const HostResult locked = Run(KeyAndSubmit(), {call("1402", "1")});
    EXPECT_EQ(ResultOf(locked.out, "DoAuthorizationLockAmount"), "1250")
        << locked.out << locked.err;
    const std::string record = testsupport::ReadFileBytes(lastRecord_);
    EXPECT_NE(record.find("3010=\"12.50\""), std::string::npos) << record;
    const std::vector<std::string> requests = Requests(processor);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("|400|"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("|1250|"), std::string::npos) << requests[1];
}

}  // namespace
}  // namespace frametest
