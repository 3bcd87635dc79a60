/*
 * Exercises a settings group's defaults, its copy assignment and bank phone normalisation. The
 * first test reads the defaults of a fresh group. The second sets the header, the two integers and
 * nested members on a source and checks that each, with its status, arrives in the copy. The third
 * runs typed phone numbers through NormalizeBankPhone case by case.
 */
#include <gtest/gtest.h>

#include <string>

#include "QN_TEKRA/records/payments/VisaNetSettings.h"

namespace {

using namespace tekra;

TEST(VisaNetSettingsTest, ANewGroupCarriesTheTerminalAndMerchantDefaults) {
    // A fresh group has value 0, First 0 and Second 1, with its terminal and merchant members
    // already preset.
    const VisaNetSettingsVar settings;
    EXPECT_EQ(settings.Value(), 0);
    EXPECT_EQ(settings.First, 0);
    EXPECT_EQ(settings.Second, 1);
    const VisaNetTerminalSettings& t = settings.Terminal;
    EXPECT_EQ(t.IndustryCode.Value(), 'D');
    EXPECT_EQ(t.DeviceCode.Value(), 'C');
    EXPECT_EQ(t.CurrencyCode.Value(), 840);
    EXPECT_EQ(t.CountryCode.Value(), 840);
    EXPECT_EQ(t.TimeZoneDifferentialCode.Value(), 0);
    EXPECT_EQ(t.RedialAttempts.Value(), 3);
    EXPECT_EQ(t.SendAttempts.Value(), 3);
    EXPECT_EQ(t.ReceiveAttempts.Value(), 4);
    // Timers and expected values pair by position, and the index in the message names the failing
    // timer.
    const UintVar* timers[] = {&t.TimerT0,  &t.TimerT1,  &t.TimerT2A,
                               &t.TimerT2S, &t.TimerT3S, &t.TimerT4S};
    const int expected[] = {45, 15, 35, 16, 4, 30};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(timers[i]->Value(), expected[i]) << "timer " << i;
    EXPECT_TRUE(t.RecordLogFile.Value());
    EXPECT_FALSE(t.ShowUnsettledMsgOnPCWithSwiper.Value());
    // Finding no character other than a blank means the default phone formats as empty or all
    // blanks.
    EXPECT_EQ(t.PrimaryAuthBankPhone.Format().ToStd().find_first_not_of(' '), std::string::npos);
    const VisaNetMerchantSettings& m = settings.Merchant;
    EXPECT_FALSE(m.IsCardPmtEnabled.Value());
    EXPECT_EQ(m.RequestedACI.Value(), 'Y');
    EXPECT_EQ(m.Copies.Value(), 1);
    EXPECT_EQ(m.AcquirerBIN.Value(), 0u);
    EXPECT_EQ(m.MerchantNumber.Format().ToStd(), "");
}

TEST(VisaNetSettingsTest, AssignmentCopiesTheHeaderTheIntegersAndEveryMemberWithItsStatus) {
    VisaNetSettingsVar source;
    // Value and status here belong to the group itself, apart from the member status checked for
    // StoreNumber below.
    source.SetValue(7);
    source.SetStatus(1);
    source.First = 11;
    source.Second = 12;
    source.Terminal.TimerT0.SetValue(99);
    source.Terminal.StoreNumber.Parse("x1");  // rejected: status 1
    // The copy is expected to show these same 11 digits together with format 2.
    source.Terminal.SecondarySettleBankPhone.SetFreeText("13035551234");
    source.Merchant.MerchantName = "SMILE DENTAL";
    source.Merchant.RequestedACI.SetValue('N');

    VisaNetSettingsVar copy;
    // Assignment into a default-built group must overwrite defaults such as Second 1 and ACI 'Y'
    // with the source's values.
    copy = source;
    EXPECT_EQ(copy.Value(), 7);
    EXPECT_EQ(copy.Status(), 1u);
    EXPECT_EQ(copy.First, 11);
    EXPECT_EQ(copy.Second, 12);
    EXPECT_EQ(copy.Terminal.TimerT0.Value(), 99);
    EXPECT_EQ(copy.Terminal.StoreNumber.Status(), 1u);
    EXPECT_EQ(copy.Terminal.SecondarySettleBankPhone.PhoneFormat(), 2);
    EXPECT_EQ(copy.Terminal.SecondarySettleBankPhone.Format().ToStd(), "13035551234");
    EXPECT_EQ(copy.Merchant.MerchantName.Format().ToStd(), "SMILE DENTAL");
    EXPECT_EQ(copy.Merchant.RequestedACI.Value(), 'N');
}

TEST(VisaNetSettingsTest, BankPhonesOfTenAndSevenDigitsAreNormalisedAndOthersLeft) {
    struct Case {
        const char* typed;  // as imported, read in its own format
        int format;
        int expectedFormat;
        const char* expectedText;  // null: the text it had
    };
    // Ten digits gain a leading 1 and switch to format 2. Seven digits end in format 5 whatever
    // the input format. Eight digits keep both format and text.
    const Case cases[] = {
        {"3035551234", 1, 2, "13035551234"},  // 10: "1" in front, format 2
        {"5551234", 5, 5, "5551234"},         // 7: format 5
        {"   5551234", 1, 5, "5551234"},      // blanks around count for nothing
        {"15551234", 2, 2, nullptr},          // 8: left as it was
    };
    for (const Case& c : cases) {
        PhoneVar phone;
        phone.SetPhoneFormat(c.format);
        phone.Parse(c.typed);
        // Captured before normalising, so a null expectedText compares against the unchanged
        // formatting.
        const std::string before = phone.Format().ToStd();
        NormalizeBankPhone(phone);
        EXPECT_EQ(phone.PhoneFormat(), c.expectedFormat) << c.typed;
        EXPECT_EQ(phone.Format().ToStd(), c.expectedText ? c.expectedText : before) << c.typed;
    }
}

}  // namespace
