// The settings object: defaults, resets, copying, equality and accessors.
#include <gtest/gtest.h>

#include "QN_TEKRA/data/LibraryContext.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/settings/SettingsLines.h"
#include "platform/os/registry.h"
#include "tests/settings/settings_fixture.h"

namespace settingstest {
namespace {

// Pins down PaymentSettings as a value: the defaults of a fresh object, what the Practice and
// Merchant ResetCodes calls restore and keep, the country mode, and how assignment and equality
// cover the Practice, Merchant and Workstation parts but not the load flags, ids and file names.
// Two tests walk SettingsLines() to drive every member the line table names and to check the
// profile numbering. Fixture tests check that the process-wide Settings() object fills its load
// slot, reads the one data folder and forwards SetSuppressLog to Context(). The last test shows
// machine-hive registry values overriding the production gateway hosts.
TEST(PaymentSettingsObject, AFreshObjectHasTheFullDefaults) {
    PaymentSettings s;
    EXPECT_EQ(s.Merchant.Copies.Value(), 1);
    EXPECT_EQ(s.Merchant.RecieptOpt.Value(), 0);
    EXPECT_EQ(s.Merchant.RequestedACI.Value(), 'Y');
    // A fresh object has an empty LocationCode, while Merchant.ResetCodes sets "00001", so
    // construction and ResetCodes do not give the same state.
    EXPECT_STREQ(s.Merchant.LocationCode.GetText(), "") << "the code reset is not the default";
    EXPECT_EQ(s.Workstation.TerminalNumber.Value(), 1);
    EXPECT_TRUE(s.Workstation.OnlineEnabled.Value());
    EXPECT_FALSE(s.Workstation.DisableLogging.Value());
    // ReaderPortType and ReaderComPort are compared without Value(), as plain fields rather than
    // DB values.
    EXPECT_EQ(s.Workstation.ReaderPortType, 0);
    EXPECT_EQ(s.Workstation.ReaderComPort, 1);
    // 59999 is the default MerchantId that the merchant list tests later look up.
    EXPECT_EQ(s.MerchantId, 59999);
    EXPECT_EQ(s.NextTransID.Value(), 1);
    EXPECT_EQ(s.NextBatchID.Value(), 1);
    EXPECT_EQ(s.Practice.IndustryCode.Value(), 'D');
    EXPECT_EQ(s.Practice.CountryCode.Value(), 840);
    EXPECT_EQ(s.Practice.ReceiveAttempts.Value(), 4);
    EXPECT_EQ(s.Practice.Timer4S.Value(), 30);
    EXPECT_TRUE(s.Practice.RecordLog.Value());
    EXPECT_FALSE(s.Practice.SuppressLog.Value());
    // Format 2 renders the whole digit string; the accessor test at the end shows 13035551234
    // coming back complete with 2.
    EXPECT_EQ(s.Practice.PrimaryAuthPhone.PhoneFormat(), 2);
    EXPECT_EQ(s.Practice.SecondarySettlePhone.PhoneFormat(), 2);
    EXPECT_FALSE(s.Practice.PracticeLoaded.Value());
    EXPECT_FALSE(s.Merchant.MerchantLoaded.Value());
}

TEST(PaymentSettingsObject, TheCodeResetsLeaveTheOtherMembers) {
    PaymentSettings s;
    s.Practice.TimeZone.SetValue(7);
    s.Practice.Timer0.SetValue(99);
    s.Practice.IndustryCode.SetValue('R');
    s.Practice.ShowUnsettled.SetValue(true);
    // Practice.ResetCodes puts the code members back (Timer0 to 45, IndustryCode to 'D') and keeps
    // TimeZone and ShowUnsettled as set.
    s.Practice.ResetCodes();
    EXPECT_EQ(s.Practice.TimeZone.Value(), 7);
    EXPECT_EQ(s.Practice.Timer0.Value(), 45);
    EXPECT_EQ(s.Practice.IndustryCode.Value(), 'D');
    EXPECT_TRUE(s.Practice.ShowUnsettled.Value());
    s.Merchant.Name = "Kept";
    s.Merchant.PartialAuths.SetValue(true);
    // Merchant.ResetCodes rewrites LocationCode, SecurityCode and PartialAuths and keeps Name.
    s.Merchant.ResetCodes();
    EXPECT_STREQ(s.Merchant.Name.GetText(), "Kept");
    EXPECT_STREQ(s.Merchant.LocationCode.GetText(), "00001");
    EXPECT_STREQ(s.Merchant.SecurityCode.GetText(), "KKTKW");
    EXPECT_FALSE(s.Merchant.PartialAuths.Value());
}

TEST(PaymentSettingsObject, TheCountryTestKnowsTwoCountries) {
    // Only 124 and 840 are known: 124 gives mode 1, 840 gives 0, and any other code, 0 included,
    // gives -1.
    const struct {
        std::uint16_t country;
        int mode;
    } cases[] = {{124, 1}, {840, 0}, {0, -1}, {826, -1}};
    for (const auto& c : cases) {
        PaymentSettings s;
        s.Practice.CountryCode.SetValue(c.country);
        EXPECT_EQ(s.GetCountryMode(), c.mode) << c.country;
    }
}

TEST(PaymentSettingsObject, AssignmentCopiesTheThreePartsOnly) {
    PaymentSettings loaded;
    loaded.Practice.StoreNumber.SetValue(44);
    loaded.Practice.PrimaryAuthPhone.Parse("13035551234");
    loaded.Merchant.Name = "North Dental";
    loaded.Merchant.OnlinePassword = "secret";
    loaded.Workstation.DialPrefix = "9,";
    loaded.Workstation.ReaderPortType = 3;
    loaded.Practice.PracticeLoaded.SetValue(true);
    loaded.Merchant.MerchantLoaded.SetValue(true);
    loaded.NextTransID.SetValue(77);
    loaded.MerchantId = 7;
    loaded.PracticeIniName = "Practice_7.ini";
    // Status 1 on the source shows that assignment does not carry status: the copy reads 0.
    loaded.Practice.StoreNumber.SetStatus(1);

    PaymentSettings fresh;
    // The objects differ before the copy because members of all three parts were changed.
    EXPECT_NE(fresh, loaded);
    fresh = loaded;
    EXPECT_EQ(fresh, loaded);
    EXPECT_EQ(fresh.Practice.StoreNumber.Value(), 44);
    EXPECT_EQ(fresh.Practice.StoreNumber.Status(), 0u) << "assignment writes status 0";
    EXPECT_STREQ(fresh.Merchant.OnlinePassword.GetText(), "secret");
    EXPECT_EQ(fresh.Workstation.ReaderPortType, 3);
    // The load flags, NextTransID, MerchantId and PracticeIniName keep the target's own defaults,
    // since assignment copies only the three parts.
    EXPECT_FALSE(fresh.Practice.PracticeLoaded.Value());
    EXPECT_FALSE(fresh.Merchant.MerchantLoaded.Value());
    EXPECT_EQ(fresh.NextTransID.Value(), 1);
    EXPECT_EQ(fresh.MerchantId, 59999);
    EXPECT_EQ(fresh.PracticeIniName, "");

    // Equality ignores what assignment does not copy, and sees each part.
    fresh.MerchantId = 1;
    fresh.Merchant.MerchantLoaded.SetValue(true);
    EXPECT_EQ(fresh, loaded);
    fresh.Practice.PrimaryAuthPhone.Parse("13035551299");
    EXPECT_NE(fresh, loaded);
}

// Each member the line table names is copied and compared by the parts it
// belongs to, one member at a time.
TEST(PaymentSettingsObject, EveryMemberOfTheLineTableIsCopiedAndCompared) {
    // Counts the members actually exercised; the final check demands at least 40, so a table that
    // lost its lines fails.
    int members = 0;
    for (const SettingsLine& line : SettingsLines()) {
        // Lines without a getter name no member, and Workstation members are skipped, so only
        // Practice and Merchant members are driven here.
        if (line.member.get == nullptr || line.member.part == SettingsPart::Workstation) continue;
        SCOPED_TRACE(line.key);
        PaymentSettings changed;
        // SettingsParts points at this object's parts, and member.In resolves the line's member
        // inside them; the same line later resolves into the copy.
        const SettingsParts parts{&changed.Practice, &changed.Merchant, &changed.Workstation};
        DBVar& field = *line.member.In(parts);
        const std::string before = field.Format().ToStd();
        // Candidate texts are tried in order until one changes the formatted value, covering
        // numbers, Y/N flags, a lone letter, a phone number and free text.
        for (const char* value : {"7", "Y", "N", "Z", "13035551234", "x1"}) {
            field.Parse(value);
            if (field.Format().ToStd() != before) break;
        }
        ASSERT_NE(field.Format().ToStd(), before) << "no test value changes the member";
        ++members;
        PaymentSettings copy;
        // A fresh object must differ, which proves equality looks at this member.
        EXPECT_NE(copy, changed);
        copy = changed;
        EXPECT_EQ(copy, changed);
        const SettingsParts copied{&copy.Practice, &copy.Merchant, &copy.Workstation};
        // Reading the same line from the copy checks that the member itself was carried, not only
        // that equality held.
        EXPECT_EQ(line.member.In(copied)->Format().ToStd(), field.Format().ToStd());
    }
    EXPECT_GE(members, 40);
}

TEST(PaymentSettingsObject, TheProfileOrderNamesEachOfItsTwentyFiveLinesOnce) {
    // Index 0 stays unused so the profile number indexes the array directly.
    int seen[26] = {};
    for (const SettingsLine& line : SettingsLines()) {
        // Lines with profile number 0 are outside the profile order; every other number must lie
        // in 1..25, occur once and have a getter.
        if (line.visaNetLine == 0) continue;
        ASSERT_GE(line.visaNetLine, 1);
        ASSERT_LE(line.visaNetLine, 25);
        ++seen[line.visaNetLine];
        EXPECT_NE(line.member.get, nullptr) << line.key;
    }
    for (int i = 1; i <= 25; ++i) EXPECT_EQ(seen[i], 1) << "profile line " << i;
}

TEST(PaymentSettingsObject, ThePhoneAccessorLeavesItsFormatChanged) {
    PaymentSettings s;
    s.Practice.PrimaryAuthPhone.Parse("13035551234");
    // Format 5 gives the last seven digits, 5551234 from 13035551234, and the accessor leaves the
    // phone in format 5.
    EXPECT_EQ(s.GetPrimaryAuthPhoneText(5), "5551234");
    EXPECT_EQ(s.Practice.PrimaryAuthPhone.PhoneFormat(), 5);
    EXPECT_EQ(s.GetPrimaryAuthPhoneText(2), "13035551234");
}

TEST_F(SettingsTest, TheProcessWideObjectFillsItsLoadSlotAndFeedsTheDataLayer) {
    const auto& steps = LoadedSteps();
    // LoadedSteps records the load sequence; the settings object must appear in it.
    EXPECT_NE(std::find(steps.begin(), steps.end(), "PaymentSettings"), steps.end());
    SetDataDir(PathOf("x"));
    // DataPath reads the folder from the data layer, so SetDataDir is seen at once.
    EXPECT_EQ(Settings().DataPath(), PathOf("x")) << "the data layer holds the folder";
    Settings().SetSuppressLog(true);
    EXPECT_EQ(Context().suppressLog, 1);
    Settings().SetSuppressLog(false);
    EXPECT_EQ(Context().suppressLog, 0);

    PaymentSettings local;
    // A local object's SetSuppressLog does not reach Context(); only the process-wide object
    // forwards it.
    local.SetSuppressLog(true);
    EXPECT_EQ(local.DataPath(), PathOf("x")) << "every settings object reads the one folder";
    EXPECT_EQ(Context().suppressLog, 0);
}

class SettingsSlotTest : public recordstest::LoadedTest {};

TEST_F(SettingsSlotTest, TheUnloadDestroysItAndTheNextLoadBuildsItWithDefaults) {
    Settings().Merchant.Name = "before unload";
    // The unload drops the process-wide object and the build makes a new one, so the name set
    // before is gone.
    DestroyLoadTimeObjects();
    ASSERT_TRUE(BuildLoadTimeObjects());
    EXPECT_STREQ(Settings().Merchant.Name.GetText(), "");
}

}  // namespace
}  // namespace settingstest

namespace settingstest {
namespace {

TEST_F(SettingsTest, TheProductionGatewayHostsAreMachineSettings) {
    // With no machine-hive values the built-in default hosts are returned.
    EXPECT_EQ(UsProductionGatewayHost(), kDefaultUsGatewayHost);
    EXPECT_EQ(CanadianProductionGatewayHost(), kDefaultCanadianGatewayHost);
    ASSERT_EQ(platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey),
              platform::RegStatus::Ok);
    const char us[] = "secure.processor.example";
    // sizeof us counts the trailing NUL, so the stored text is complete.
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey, "USGatewayHost",
                          platform::REG_SZ, us, sizeof us);
    // A value of one byte, the NUL alone, is empty, and the Canadian host falls back to the
    // default.
    platform::RegSetValue(platform::HKEY_LOCAL_MACHINE, kSettingsRegistryKey, "CAGatewayHost",
                          platform::REG_SZ, "", 1);
    EXPECT_EQ(UsProductionGatewayHost(), us);
    EXPECT_EQ(CanadianProductionGatewayHost(), kDefaultCanadianGatewayHost) << "empty: default";
}

}  // namespace
}  // namespace settingstest
