// The support access code: known keys and moments against numbers computed
// apart from this code, and the practice key of the registry store.
#include <gtest/gtest.h>

#include <optional>

#include "QN_TEKRA/records/cardkeys/CardDataKeys.h"
#include "QN_TEKRA/records/cardkeys/SupportAccessCode.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "tests/support/load_fixture.h"
#include "tests/support/testsupport.h"

namespace recordstest {
namespace {

using namespace tekra;

// Support's master key of the table: the bytes 0 to 31.
SupportKey Master() {
    SupportKey key;
    for (int i = 0; i < 32; ++i) key.push_back(static_cast<std::uint8_t>(i));
    return key;
}

std::string Hex(const SupportKey& key) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : key) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

std::int64_t At(int year, int month, int day, int hour, int minute) {
    return platform::MakeLocalTime(year, month, day, hour, minute, 0);
}

// Computed apart from this code (Python's hmac and hashlib):
//   practice = HMAC-SHA256(master, id)
//   number   = int.from_bytes(HMAC-SHA256(practice, f"{id}|{date}|{hour:02d}")[:8], "big")
//              % 10**12, as 12 digits
TEST(SupportAccessCode, PracticeKeysAndNumbersAgreeWithTheIssuingProcedure) {
    const struct {
        const char* id;
        const char* practiceKey;
    } keys[] = {
        {"12345678", "b2be66f797c511bd2a34dfb060838661a6882b3f98f54af9cd34a6c66ae8afe4"},
        {"42", "7df989924b2ebf8832c80802d1213a8a21a062a23877f0718effe501daee1703"},
        {"00000007", "90b4a0c70eed080efba683e820c86f5c39e3b23767bf52cf6ca6e80d3c30516c"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(Hex(PracticeSupportKey(Master(), k.id)), k.practiceKey) << k.id;

    const struct {
        const char* id;
        const char* date;
        int hour;
        const char* number;
    } numbers[] = {
        {"12345678", "20261213", 9, "828936586889"}, {"12345678", "20261213", 10, "295536075107"},
        {"12345678", "20261213", 0, "507117030648"}, {"12345678", "20261213", 23, "807335150497"},
        {"12345678", "20261214", 9, "350658955995"}, {"42", "20261213", 10, "095198560126"},
        {"00000007", "20261213", 9, "586227788511"},
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(AccessNumberFor(PracticeSupportKey(Master(), n.id), n.id, n.date, n.hour),
                  n.number)
            << n.id << " " << n.date << " " << n.hour;
    }
}

TEST(SupportAccessCode, ANumberHoldsForItsHourAndTheNextOfTheSameDateOnly) {
    const struct {
        const char* id;
        const char* number;
        std::int64_t when;
        bool accepted;
        const char* why;
    } cases[] = {
        {"12345678", "828936586889", At(2026, 12, 13, 9, 0), true, "its hour"},
        {"12345678", "828936586889", At(2026, 12, 13, 9, 59), true, "its hour, last minute"},
        {"12345678", "828936586889", At(2026, 12, 13, 10, 59), true, "the next hour"},
        {"12345678", "828936586889", At(2026, 12, 13, 11, 0), false, "two hours later"},
        {"12345678", "828936586889", At(2026, 12, 13, 8, 59), false, "the hour before"},
        {"12345678", "828936586889", At(2026, 12, 14, 9, 30), false, "the next day"},
        {"12345678", "828936586889", At(2026, 12, 12, 9, 30), false, "the day before"},
        {"12345678", "507117030648", At(2026, 12, 13, 0, 5), true, "midnight's hour"},
        {"12345678", "507117030648", At(2026, 12, 13, 1, 5), true, "after midnight's hour"},
        {"12345678", "807335150497", At(2026, 12, 13, 23, 59), true, "the last hour"},
        {"12345678", "807335150497", At(2026, 12, 14, 0, 1), false, "past midnight"},
        {"42", "095198560126", At(2026, 12, 13, 10, 0), true, "a short id"},
        {"12345678", "095198560126", At(2026, 12, 13, 10, 0), false, "another Velmor ID"},
        {"00000007", "586227788511", At(2026, 12, 13, 9, 0), true, "leading zeros"},
        {"7", "586227788511", At(2026, 12, 13, 9, 0), false, "the id without its zeros"},
        {"12345678", "828936586880", At(2026, 12, 13, 9, 0), false, "one digit off"},
        {"12345678", "", At(2026, 12, 13, 9, 0), false, "no number"},
        {"", "828936586889", At(2026, 12, 13, 9, 0), false, "no Velmor ID"},
        {"12345678", "82893658688", At(2026, 12, 13, 9, 0), false, "11 digits"},
        {"12345678", "8289365868890", At(2026, 12, 13, 9, 0), false, "13 digits"},
        {"12345678", "0828936586889", At(2026, 12, 13, 9, 0), false, "a leading zero more"},
        {"12345678", "828936586889", INT64_MAX, false, "no local date"},
        {"12345678", "828936586889", -1000000000000000000LL, false, "before 1970"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            IsValidAccessCodeUnder(PracticeSupportKey(Master(), c.id), c.id, c.number, c.when),
            c.accepted)
            << c.why;
    }
    // Another practice's key opens nothing here.
    EXPECT_FALSE(IsValidAccessCodeUnder(PracticeSupportKey(Master(), "42"), "12345678",
                                        "828936586889", At(2026, 12, 13, 9, 0)));
    EXPECT_FALSE(IsValidAccessCodeUnder(SupportKey(16, 1), "12345678", "828936586889",
                                        At(2026, 12, 13, 9, 0)));
}

class StoredSupportKeyTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        registry_.emplace("TEKRA_REGISTRY_ROOT", PathOf("reg"));
    }
    void TearDown() override {
        registry_.reset();
        TempDirTest::TearDown();
    }
    std::optional<EnvValue> registry_;
};

TEST_F(StoredSupportKeyTest, TheStoresPracticeKeyChecksAndNoUsableKeyRefusesAll) {
    const std::int64_t nine = At(2026, 12, 13, 9, 15);
    EXPECT_FALSE(IsValidAccessCode("12345678", "828936586889", nine)) << "no key installed";
    EXPECT_EQ(SupportPhone(), kDefaultSupportPhone);

    const SupportKey practice = PracticeSupportKey(Master(), "12345678");
    ASSERT_TRUE(StoreSupportAccessKey(practice));
    EXPECT_TRUE(IsValidAccessCode("12345678", "828936586889", nine));
    EXPECT_FALSE(IsValidAccessCode("12345678", "828936586889", At(2026, 12, 14, 9, 15)));

    // A key of another size or type is no key.
    const platform::Hive hive = platform::HKEY_LOCAL_MACHINE;
    platform::RegSetValue(hive, kCardDataKeyPath, kSupportAccessKeyValue, platform::REG_BINARY,
                          practice.data(), 16);
    EXPECT_FALSE(IsValidAccessCode("12345678", "828936586889", nine));
    platform::RegSetValue(hive, kCardDataKeyPath, kSupportAccessKeyValue, platform::REG_SZ,
                          practice.data(), practice.size());
    EXPECT_FALSE(IsValidAccessCode("12345678", "828936586889", nine));
    EXPECT_FALSE(StoreSupportAccessKey(SupportKey(31, 0)));

    const std::string phone = "1-800-555-0199";
    platform::RegSetValue(hive, kCardDataKeyPath, kSupportPhoneValue, platform::REG_SZ,
                          phone.c_str(), phone.size() + 1);
    EXPECT_EQ(SupportPhone(), phone);
}

}  // namespace
}  // namespace recordstest
