/*
 * Provides the shared setup for the settlement tests. SetUp fixes the clock, saves practice and
 * merchant settings for the default merchant, then saves a copy under the second merchant's file
 * names with only the name and address changed. It also installs a host link settings provider
 * that reads link_. Tests write rows with AddUs or AddAll and read them back with StoredOf,
 * PositionOf and Images, all through the "LINKED TRANS ID" index of the credit card transaction
 * file. TearDown scans every file under Dir() and every headless record for the three card numbers
 * before undoing SetUp.
 */
#pragma once
// The settlement tests' data folder: the settings of two merchants (59999
// and 60001, "HARBOR DENTAL"), the fake clock on 15 June 2026, and United
// States card transactions written by the record classes and read back.
// Every test ends by checking that no file and no window holds a card
// number.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsFiles.h"
#include "platform/window/headless.h"
#include "tests/cards/print_fixture.h"
#include "tests/support/payment_fixture.h"
#include "tests/support/stored_sale.h"

namespace settlementtest {

using namespace tekra;
using platform::Headless;

constexpr char kVisa[] = "4111111111111111";
constexpr char kMc[] = "5500000000000004";
constexpr char kAmex[] = "378282246310005";
// The second merchant; its settings are saved as Practice_60001.ini and Merchant_60001.ini.
constexpr std::int32_t kSecond = 60001;

// One row per stored transaction. An 'X' source is stored as keyed. settled is passed to Settled()
// and read back as the DateSettled serial, where 0 means unsettled.
struct Us {
    std::uint32_t id;
    const char* code;
    std::int32_t cents;
    std::int32_t provider;
    std::uint16_t batch = 0;
    const char* card = kVisa;
    char source = 'D';  // 'X' keyed
    char authSource = '5';
    bool authorized = true;
    std::uint16_t settled = 0;
};

// Two providers: 59999 a 25.00 swiped Visa sale (batch 7) and a 10.00 keyed
// MC return (batch 9); 60001 an Amex sale and an 'E' Visa sale (batch 0).
inline const Us kTwoProviders[] = {
    {1, "54", 2500, kDefaultMerchantId, 7, kVisa, 'D'},
    {2, "CR", 1000, kDefaultMerchantId, 9, kMc, 'X'},
    {3, "54", 4000, kSecond, 0, kAmex, 'X'},
    {4, "54", 1500, kSecond, 0, kVisa, 'D', 'E'},
};
// Records no settlement may touch: queued, card on file, removed, settled.
inline const Us kUntouchable[] = {
    {20, "54", 700, kDefaultMerchantId, 0, kVisa, 'D', '5', false},
    {21, "CD", 0, kDefaultMerchantId, 2000, kVisa, 'X', '5', true, 1},
    {22, "54", 900, kDefaultMerchantId, 2500, kVisa, 'D', '5', true, 32},
    {23, "54", 800, kSecond, 5, kVisa, 'D', '5', true, 100},
};

class SettlementFixture : public printtest::PrintTest {
  protected:
    void SetUp() override {
        PrintTest::SetUp();
        // A fixed clock makes Today() and the dates written to records the same on every run.
        clock_.Set(platform::MakeLocalTime(2026, 6, 15, 12, 0, 0));
        platform::SetClock(&clock_);
        Headless().Clear();
        Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        PaymentSettings& s = Settings();
        s.MerchantId = kDefaultMerchantId;
        s.Practice.PrimarySettlePhone.SetFreeText("5551234");
        s.Practice.SecondarySettlePhone.SetFreeText("5559999");
        s.Practice.SendAttempts.SetValue(3);
        s.Practice.ReceiveAttempts.SetValue(3);
        s.Practice.RedialAttempts.SetValue(0);
        s.Practice.CountryCode.SetValue(840);
        s.Practice.CurrencyCode.SetValue(840);
        s.Merchant.Name = "BRIGHT SMILE DENTAL";
        s.Merchant.VisaMerchantNumber = "987654321098";
        s.Merchant.AcquirerBIN.SetValue(123456);
        // SaveSettings must return 1. The copy below differs only in merchant name and address.
        ASSERT_EQ(s.SaveSettings(kPracticeIni, kMerchantIni, Dir(), 1, 0), 1);
        PaymentSettings other(s);
        other.Merchant.Name = "HARBOR DENTAL";
        other.Merchant.Address = "9 HARBOR WAY";
        ASSERT_EQ(other.SaveSettings("Practice_60001.ini", "Merchant_60001.ini", Dir(), 1, 0), 1);
        // The lambda returns link_ by value on each call, so a test can change link_ after SetUp
        // and the link sees the change.
        SetHostLinkSettingsProvider([this] { return link_; });
    }
    void TearDown() override {
        // This runs first, while the data folder still holds every file the test wrote.
        ExpectNoCardNumberInFiles();
        SetHostLinkSettingsProvider(nullptr);
        Headless().Clear();
        PrintTest::TearDown();
    }

    static DBFile& CC() { return *HostDBFile(HostFile::CreditcardTransaction); }
    // Every row shares the same expiry, holder, approval, response code "00", identifier, date and
    // time. The patient name "Pat<id>", the amount, merchant, flags and batch come from the row.
    void AddUs(const Us& t) {
        testsupport::StoredSale::Us(t.id)
            .Code(t.code)
            .Card(t.card)
            .Expiry("1229")
            .Holder("Jane", "Holloway")
            .Patient("Pat" + std::to_string(t.id))
            .Approval("OK1234")
            .UsFields([&](BaseVISANETTRANS_LIB& r) {
                r.ResponseCode = "00";
                r.Identifier = "ID778899";
                r.AuthSourceCode.SetValue(t.authSource);
            })
            .Date(SYSDATE::FromParts(14, 6, 2026))
            .Time(143000)
            .AuthAmount(t.cents)
            .Merchant(static_cast<std::uint16_t>(t.provider))
            .Authorized(t.authorized)
            .Settled(t.settled)
            .Batch(t.batch)
            .Keyed(t.source == 'X')
            .Present('M')
            .Add();
    }
    template <std::size_t N>
    void AddAll(const Us (&set)[N]) {
        // ASSERT_NO_FATAL_FAILURE stops adding rows at the first one that fails.
        for (const Us& t : set) ASSERT_NO_FATAL_FAILURE(AddUs(t));
    }
    struct Stored {
        std::uint16_t batch = 0;
        std::uint16_t settled = 0;
        bool operator==(const Stored&) const = default;
    };
    static Stored StoredOf(std::uint32_t id) {
        BaseVISANETTRANS_LIB r(CC());
        // The EXPECT checks the row was found. The result pairs the batch number with the settled
        // serial.
        EXPECT_GT(r.FindByValues(*IndexNamed(CC(), "LINKED TRANS ID"), true, {id}), 0) << id;
        return {r.wBatchNum.Value(), r.DateSettled.Serial()};
    }
    static std::int32_t PositionOf(std::uint32_t id) {
        BaseVISANETTRANS_LIB r(CC());
        return r.FindByValues(*IndexNamed(CC(), "LINKED TRANS ID"), true, {id});
    }
    template <std::size_t N>
    std::vector<std::vector<unsigned char>> Images(const Us (&set)[N]) {
        std::vector<std::vector<unsigned char>> images;
        for (const Us& t : set) images.push_back(paymenttest::StoredImage(CC(), PositionOf(t.id)));
        return images;
    }
    static std::uint16_t Today() { return SYSDATE::Today().Serial(); }

    // The log writes each "\n" of a line as "\r\n".
    bool LogHas(const std::string& text) {
        // For example, "a\nb" is searched as "a\r\nb".
        std::string lines;
        for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return Log().find(lines) != std::string::npos;
    }
    bool BoxShown(const std::string& text) {
        // The match is exact: a box whose text merely contains text does not count.
        for (const auto& box : Headless().Boxes())
            if (box.text == text) return true;
        return false;
    }
    void ExpectNoCardNumberInFiles() {
        const char* const numbers[] = {kVisa, kMc, kAmex};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir())) {
            // Only regular files are read; directories are skipped.
            if (!entry.is_regular_file()) continue;
            const std::string bytes = testsupport::ReadFileBytes(entry.path().string());
            for (const char* number : numbers)
                EXPECT_EQ(bytes.find(number), std::string::npos) << entry.path();
        }
        for (const char* number : numbers) {
            // Window texts and every control text in the headless record are checked as well as
            // files.
            for (const auto& entry : Headless().Record()) {
                EXPECT_EQ(entry.text.find(number), std::string::npos);
                for (const auto& control : entry.controls)
                    EXPECT_EQ(control.text.find(number), std::string::npos);
            }
        }
    }

    platform::FakeClock clock_;
    HostLinkSettings link_;
};

}  // namespace settlementtest
