// The links' view of the payment settings.
#include <gtest/gtest.h>

#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace {

// Maps one PaymentSettings to HostLinkSettings twice. With country code 840, canada stays false
// and GatewayHost fills the VisaNet host. With 124, canada is set and the host and GatewayPath go
// to the Canadian fields instead.
TEST(HostLinkSettingsTest, ComeFromTheWorkstationAndMerchantSettings) {
    tekra::PaymentSettings payment;
    payment.Workstation.DialPrefix = "9,";
    payment.Workstation.DialPostfix = "#";
    payment.Workstation.ModemInit = "ATZ";
    payment.Workstation.ModemInitPort.SetValue(2);
    payment.Workstation.OnlineEnabled.SetValue(true);
    payment.Merchant.GatewayHost = "gw.example:8443";
    payment.Merchant.OnlineUser = "desk";
    payment.Merchant.OnlinePassword = "secret";
    payment.Practice.CountryCode.SetValue(840);
    tekra::HostLinkSettings us = tekra::HostLinkSettingsFrom(payment);
    EXPECT_EQ(us.dialPrefix, "9,");
    EXPECT_EQ(us.dialPostfix, "#");
    EXPECT_EQ(us.modemInitString, "ATZ");
    EXPECT_EQ(us.modemInitPort, 2);
    EXPECT_TRUE(us.onlineEnabled);
    EXPECT_FALSE(us.canada);
    EXPECT_EQ(us.visaNetHost, "gw.example:8443");
    // GatewayPath is still unset here, so the VisaNet path comes out as
    // "/scripts/gateway.dll?Transact".
    EXPECT_EQ(us.visaNetPath, "/scripts/gateway.dll?Transact");
    EXPECT_EQ(us.onlineUser, "desk");
    EXPECT_EQ(us.onlinePassword, "secret");
    // Only the country code and the path change before the second mapping, and canadaHost takes
    // the same GatewayHost as before.
    payment.Practice.CountryCode.SetValue(124);
    payment.Merchant.GatewayPath = "/other?";
    tekra::HostLinkSettings canada = tekra::HostLinkSettingsFrom(payment);
    EXPECT_TRUE(canada.canada);
    EXPECT_EQ(canada.canadaHost, "gw.example:8443");
    EXPECT_EQ(canada.canadaPath, "/other?");
}

}  // namespace
