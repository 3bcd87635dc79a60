#pragma once
// Card transactions over the modem simulator at 12:00 on 15 June 2026: the
// practice's two authorization numbers, one receive attempt, merchant 59999
// "BRIGHT SMILE DENTAL", the modem link's default settings. With the lookups
// of what the peers received and of the stored United States records.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/PrintReceipt.h"
#include "QN_TEKRA/links/HostLinkSettings.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/Application.h"
#include "tests/cards/print_fixture.h"

namespace silenttest {

using namespace tekra;

class ModemCardTest : public printtest::PrintTest {
  protected:
    void SetUp() override {
        PrintTest::SetUp();
        clock_.Set(platform::MakeLocalTime(2026, 6, 15, 12, 0, 0));
        platform::SetClock(&clock_);
        platform::Headless().Clear();
        platform::Headless().SetGuardMs(platform::HeadlessBackend::kDefaultGuardMs);
        Settings().Practice.PrimaryAuthPhone.SetFreeText("5551234");
        Settings().Practice.SecondaryAuthPhone.SetFreeText("5559999");
        Settings().Practice.ReceiveAttempts.SetValue(1);
        Settings().Merchant.Name = "BRIGHT SMILE DENTAL";
        Settings().MerchantId = kDefaultMerchantId;
        SetHostLinkSettingsProvider([] { return HostLinkSettings(); });
    }
    void TearDown() override {
        SetHostLinkSettingsProvider(nullptr);
        platform::Headless().Clear();
        PrintTest::TearDown();
    }
    static DBFile& CCFile() { return *HostDBFile(HostFile::CreditcardTransaction); }

    // The United States record of linked id `linked`; null when none.
    static std::unique_ptr<BaseVISANETTRANS_LIB> Stored(std::uint32_t linked) {
        auto record = std::make_unique<BaseVISANETTRANS_LIB>(CCFile());
        record->FindByValues(*IndexNamed(CCFile(), "LINKED TRANS ID"), true, {linked});
        return record->Position() > 0 ? std::move(record) : nullptr;
    }
    // A run over the United States modem link.
    // A run as the exports make it: United States, printing a void's
    // receipt as they do.
    static void Us(CAuthorizationService& service) {
        service.Fields.Mode = tekra::Country::Us;
        service.Fields.Country = 840;
        service.PrintVoidReceipt = PrintReversalReceipt;
    }
    platform::FakeClock clock_;
};

// The requests the modem simulator received, parity removed: the bytes its
// transcript masks (card number but its last four, track data, the CVD)
// read as '*', the field separator as `separator`.
inline std::vector<std::string> ModemRequests(const testsupport::ModemPeer& modem,
                                              char separator = '|') {
    std::vector<std::string> requests;
    for (const std::string& line : modem.Transcript()) {
        const auto at = line.find(R"("event": "request", "hex": ")");
        if (at == std::string::npos) continue;
        const std::string hex = line.substr(at + 28, line.find('"', at + 28) - at - 28);
        std::string text;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            const std::string pair = hex.substr(i, 2);
            const char c =
                pair == "**" ? '*' : static_cast<char>(std::stoi(pair, nullptr, 16) & 0x7F);
            text += c == 0x1C ? separator : c;
        }
        if (text.size() > 3) requests.push_back(text);
    }
    return requests;
}

// The Canadian gateway at `host`, logged in as the processor peer expects.
inline void UseCanadianGateway(const std::string& host) {
    HostLinkSettings gateway;
    gateway.onlineEnabled = true;
    gateway.canada = true;
    gateway.canadaHost = host;
    gateway.onlineUser = "tollis";
    gateway.onlinePassword = "pw";
    SetHostLinkSettingsProvider([gateway] { return gateway; });
}
// The Canadian gateway at the HTTPS processor peer.
inline void UseCanadianGateway(const testsupport::ProcessorPeer& processor) {
    UseCanadianGateway(processor.Host());
}
// The Canadian gateway where a peer listened and none listens now: no
// processor takes the connection.
inline void UseGoneCanadianGateway(const std::string& dir) {
    std::string host;
    {
        testsupport::ProcessorPeer gone(dir, R"({"user": "tollis", "password": "pw"})");
        ASSERT_TRUE(gone.Ready());
        host = gone.Host();
    }
    UseCanadianGateway(host);
}

}  // namespace silenttest
