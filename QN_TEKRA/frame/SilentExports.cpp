// The exports that charge a card on file without a window: a new sale
// record is made from the stored card (a card-data record, settlement date
// "01021850" and batch 2000) and authorized by the authorization service's silent sale.
//
// The new sale record and the card-data record's marks are the
// transaction book's (TransactionBook.h).
//
// The new sale stays locked from its add until its outcome is stored: approved, it
// is kept; declined or never sent, it is deleted (0); sent without an
// answer stored (the processor may hold an authorization), it is kept,
// waiting for a check, and the result is `kSilentSaleMayBeCharged`.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/CCInfo.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/links/CreditCardAuthorization.h"
#include "QN_TEKRA/payments/AuthorizationService.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/Outbox.h"
#include "QN_TEKRA/payments/TransactionBook.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/export.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

struct SilentArgs {
    std::uint32_t linkedId = 0;
    std::int32_t amount = 0;
    std::string info;
    std::string respParty;
    std::int32_t merchantId = 0;
    std::uint32_t dataId = 0;
    std::string patientName;
    const char* patientAddress = nullptr;
    int flag = 0;
};

bool IsCardData(const SYSDATE& settled, unsigned batch) {
    return IsStoredCardMark(settled.Serial(), batch);
}

// Step 9: the card-data record marked and the new sale record added (the
// book builds both).
bool AddSale(int mode, const SilentArgs& in, const CCInfoLines& lines, CountryRecord& data,
             std::string& zip) {
    const TransactionBook book(mode == 0 ? Country::Us : Country::Canada);
    SilentSaleEntry entry;
    entry.linkedId = in.linkedId;
    entry.amount = Cents(in.amount);
    entry.accountId = in.respParty;
    entry.patientName = in.patientName.empty() ? TrimmedRight(lines.Line(11)) : in.patientName;
    entry.merchantId = in.merchantId;
    CountryRecord made(mode);
    if (mode == 0) {
        BaseVISANETTRANS_LIB& card = *data.Us();
        book.MarkCardForSilentSale(card);
        BaseVISANETTRANS_LIB& sale = *made.Us();
        book.FillSilentSale(card, entry, sale);
        zip = TrimmedRight(card.ZipCode.GetText());
        if (sale.Add() == 0) {
            WriteVitalLog(FormatText(
                "***** Silent Authorization Add  Failed *****\n TransID: %u\n DataLinkID: %u\n"
                "mRec: %u\n",
                in.linkedId, in.dataId, static_cast<unsigned>(sale.Position())));
            return false;
        }
        // The engine keeps the new record locked: held until the silent sale
        // takes it, so that no batch run elsewhere charges it meanwhile.
        return true;
    }
    const BaseGLOBALTRANS_LIB& card = *data.Ca();
    BaseGLOBALTRANS_LIB& sale = *made.Ca();
    book.FillSilentSale(card, entry, sale);
    zip = TrimmedRight(card.Zip.GetText());
    if (sale.Add() == 0) {
        WriteVitalLog(
            FormatText("***** Silent Authorization Add  Failed *****\n TransID: %u "
                       "DataLinkID: %u\n",
                       in.linkedId, in.dataId));
        return false;
    }
    return true;
}

// A sale called under a linked id that a transaction has already: the
// host's retry of a sale that went out without an answer may be charged, so
// the host is told that again, never 0; anything else is refused.
std::int32_t SaleExists(int mode, std::uint32_t linkedId) {
    const MoneyState state =
        MoneyStates(MerchantContext(), mode == 0 ? Country::Us : Country::Canada).Of(linkedId);
    if (state == MoneyState::Unknown || state == MoneyState::Sending) {
        WriteVitalLog(FormatText(
            "***** Silent Authorization for LinkedTrans- %u not sent again (%s): it may be "
            "charged, waiting for a check *****\n",
            linkedId, MoneyStateName(state)));
        return kSilentSaleMayBeCharged;
    }
    WriteVitalLog(
        FormatText("ERROR: Process Silent Authorization - 1\n Credit Card "
                   "transaction already exists with the specified ID: %d\n",
                   static_cast<int>(linkedId)));
    return 0;
}

std::int32_t SilentAuthAddress(const SilentArgs& in) {
    static constexpr char kName[] = "ProcessSilentAuthAddress";
    const int mode = Settings().GetCountryMode();
    WriteVitalLog("ProcessSilentAuthAddress Called \n");
    const std::string amountText =
        FormatText("$%d.%02d", in.amount / 100, std::abs(in.amount % 100));
    WriteVitalLog(
        FormatText("ProcessSilentAuthAddress: LinkedTransId: %u CCDataLinkID: %u "
                   "Patient: %s Amount: %s\n",
                   in.linkedId, in.dataId, in.patientName.c_str(), amountText.c_str()));
    if (LinkedIdMissing(in.linkedId, "ProcessSilentAuthorization") ||
        LinkedIdMissing(in.dataId, "ProcessSilentAuthorization", "Credit Card Data Linked ID"))
        return 0;
    if (in.amount < 0) {
        WriteVitalLog(FormatText("%s refused: amount %d is below 0\n", kName, in.amount));
        return 0;
    }
    if (EnterExport(kName, true, in.merchantId) == 0) return 0;
    if (mode != 0 && mode != 1) {
        WriteVitalLog(FormatText("%s refused: the country code %u has no card transactions\n",
                                 kName,
                                 static_cast<unsigned>(Settings().GetCountryCode().Value())));
        return 0;
    }
    if (DeletedSettledIdRefused(mode, in.linkedId, kName)) return 0;
    if (LinkedIdExists(mode, in.linkedId)) return SaleExists(mode, in.linkedId);
    const CCInfoLines lines = SplitCCInfo(in.info);
    if (in.info.empty() || lines.lines.size() < 8) {
        WriteVitalLog(
            FormatText("The CC Info String was invalid and does not contain all the "
                       "information required: %u\n",
                       static_cast<unsigned>(lines.lines.size())));
        return 0;
    }
    if (lines.trailingText) {
        WriteVitalLog(FormatText("The CC Info String is not formated correctly: %s\n",
                                 MaskCCInfoForLog(in.info).c_str()));
        return 0;
    }
    if (BlankLine(lines.Line(7))) {
        WriteVitalLog(FormatText("***** FAILED TO Process Silent Authorization: %s Amount: %s\n",
                                 in.patientName.c_str(), amountText.c_str()));
        return 0;
    }
    CountryRecord data(mode);
    if (!data.FindLinked(in.dataId)) {
        WriteVitalLog(
            FormatText("***** FAILED TO Process Silent Authorization bad source id for: "
                       "%s Amount: %s Linked ID: %d\n",
                       in.patientName.c_str(), amountText.c_str(), static_cast<int>(in.dataId)));
        return 0;
    }
    const bool cardData = mode == 0
                              ? IsCardData(data.Us()->DateSettled, data.Us()->wBatchNum.Value())
                              : IsCardData(data.Ca()->SettleDate, data.Ca()->wBatchNum.Value());
    if (!cardData) {
        WriteVitalLog(
            FormatText("Data LinkedId %d is not Captured Credit card data cannot be "
                       "used: ProcessSilent\n",
                       static_cast<int>(in.dataId)));
        return 0;
    }
    if (data.Record().CardDataUnreadable()) {
        WriteVitalLog(
            FormatText("Data LinkedId %d: the card data cannot be read on this "
                       "workstation, nothing charged: ProcessSilent\n",
                       static_cast<int>(in.dataId)));
        return 0;
    }
    // The sale is written down in the outbox before its record is added:
    // a run killed anywhere after the add (at a box, during the post)
    // leaves a sale no batch run charges, waiting for a check.
    const Country country = mode == 0 ? Country::Us : Country::Canada;
    const std::string dataPath = DataFolderOf(MerchantContext());
    // The entry is written only when no request of this sale stands, checked
    // and written in one change of the journal: an earlier request whose
    // answer never came, or the same sale called on another workstation at
    // this moment, may charge the card, and nothing is sent again until the
    // operator decides. Once it stands no other workstation adds the sale;
    // one that another workstation ended since it was looked up above is
    // found again after it.
    OutboxEntry sending;
    sending.request = OutboxRequest::SilentSale;
    sending.country = country;
    sending.linkedId = in.linkedId;
    sending.cents = in.amount;
    bool taken = false;
    if (!OutboxSendingNew(dataPath, sending, &taken)) {
        if (taken)
            WriteVitalLog(FormatText(
                "***** Silent Authorization for LinkedTrans- %u not sent: an earlier request of "
                "it may be on the processor *****\n",
                in.linkedId));
        return taken ? kSilentSaleMayBeCharged : 0;
    }
    if (LinkedIdExists(mode, in.linkedId)) {
        OutboxResolved(dataPath, country, in.linkedId, OutboxRequest::SilentSale);
        return SaleExists(mode, in.linkedId);
    }
    std::string zip;
    if (!AddSale(mode, in, lines, data, zip)) {
        // The entry is this call's own (no other could be written beside it).
        OutboxResolved(dataPath, country, in.linkedId, OutboxRequest::SilentSale);
        return 0;
    }
    WriteVitalLog(FormatText(mode == 0 ? "***** Processing Silent Authorization for %s *****\n"
                                       : "***** Processing Silent Authorization for %s  *****\n",
                             in.patientName.c_str()));
    CAuthorizationService service;
    service.Fields.Mode = mode == 1 ? Country::Canada : Country::Us;
    service.Fields.Country = static_cast<int>(Settings().GetCountryCode().Value());
    if (mode == 0) {
        service.PatientAddressText = HostText(in.patientAddress);
        service.Fields.Postal = zip;
    }
    // The new sale stays locked from its add until it is kept or removed:
    // one whose sale failed is never left queued for a batch run to charge.
    service.KeepRecordLocked = true;
    service.SendingWrittenByCaller = true;
    const int answered = service.SilentCCTrans(std::to_string(in.linkedId), in.flag);
    // A request that never left charged nothing: its entry goes (the post's
    // own mark, when one was written, is gone already).
    if (!service.Authorization || !service.Authorization->requestLeft)
        OutboxResolved(dataPath, country, in.linkedId, OutboxRequest::SilentSale);
    const bool approved = answered != 0 && (mode == 0 ? service.VisaNetRecord.bAuthorized.Value()
                                                      : service.GatewayRecord.bAuthorized.Value());
    const NewSaleEnd end = TransactionBook(mode == 0 ? Country::Us : Country::Canada)
                               .EndNewSale(DataFolderOf(service.Merchant()),
                                           service.TransactionRecord(), in.linkedId, approved);
    if (end == NewSaleEnd::AwaitingCheck) {
        // The processor may hold an authorization: the sale is kept and the
        // host told so, never that nothing was charged.
        WriteVitalLog(FormatText(
            "***** Silent Authorization sent, no answer stored: kept, waiting for a check "
            "*****\nLinkedTransId :%u\n",
            in.linkedId));
        return kSilentSaleMayBeCharged;
    }
    if (end != NewSaleEnd::Approved) {
        WriteVitalLog(FormatText("***** Silent Authorization failed *****\nLinkedTransId :%u\n",
                                 in.linkedId));
        return 0;
    }
    const auto result = static_cast<std::int32_t>(service.Fields.Cents);
    if (mode != 0) return result;
    CountryRecord sale(0);
    if (!sale.FindLinked(in.linkedId) || std::string(sale.Us()->ResponseCode.GetText()) != "10")
        return result;
    // A part of the amount is never kept: reversed at once.
    const std::int32_t granted = sale.Us()->AuthAmt.Cents();
    const std::int32_t reversed = ReverseTransaction(in.linkedId, in.patientAddress, nullptr);
    if (reversed != 0) {
        WriteVitalLog(FormatText("Reversal for %d Successful\r\n", reversed));
        return 0;
    }
    platform::MessageBox(
        FormatText("The partially authorized transaction for %s for the amount %s was attempted "
                   "to be reversed. This tranasaction failed and cannot be reveresed at this "
                   "time.\r\nPlease contact Velmor Support for help with this transacation.",
                   in.patientName.c_str(), MoneyText(granted).c_str()),
        "Partial Authorization Notice", platform::MB_OK);
    WriteVitalLog(FormatText("Reversal for %d Failed\r\n", 0));
    return granted;
}

}  // namespace

}  // namespace tekra

using tekra::HostText;
using tekra::RunExport;

TEKRA_EXPORT int ProcessSilentAuthAddress(std::uint32_t lLinkedTransId, int lDefaultAmount,
                                          const char* p_strCCInfo, const char* p_strRespPartyId,
                                          int lMerchantId, std::uint32_t lCCDataLinkID,
                                          const char* p_strPatientName,
                                          const char* p_strPatientNameAddr, int /*unused*/,
                                          int bSilent) {
    return RunExport("ProcessSilentAuthAddress", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        tekra::SilentArgs in;
        in.linkedId = lLinkedTransId;
        in.amount = lDefaultAmount;
        in.info = HostText(p_strCCInfo);
        in.respParty = HostText(p_strRespPartyId);
        in.merchantId = lMerchantId;
        in.dataId = lCCDataLinkID;
        in.patientName = HostText(p_strPatientName);
        in.patientAddress = p_strPatientNameAddr;
        in.flag = bSilent;
        return tekra::SilentAuthAddress(in);
    });
}

TEKRA_EXPORT int ProcessSilentAuthFlag(std::uint32_t lLinkedTransId, int lDefaultAmount,
                                       const char* p_strCCInfo, const char* p_strRespPartyId,
                                       int lMerchantId, std::uint32_t lCCDataLinkID,
                                       const char* p_strPatientName, const char* /*unused*/,
                                       int bSilent) {
    return RunExport("ProcessSilentAuthFlag", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        tekra::WriteVitalLog("ProcessSilentAuthFlag Called \n");
        return ProcessSilentAuthAddress(lLinkedTransId, lDefaultAmount, p_strCCInfo,
                                        p_strRespPartyId, lMerchantId, lCCDataLinkID,
                                        p_strPatientName, nullptr, 0, bSilent);
    });
}

TEKRA_EXPORT int ProcessSilentAuthorization(std::uint32_t lLinkedTransId, int lDefaultAmount,
                                            const char* p_strCCInfo, const char* p_strRespPartyId,
                                            int lMerchantId, std::uint32_t lCCDataLinkID,
                                            const char* p_strPatientName, const char* /*unused*/) {
    return RunExport("ProcessSilentAuthorization", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        tekra::WriteVitalLog("ProcessSilentAuthorization Called \n");
        return ProcessSilentAuthAddress(lLinkedTransId, lDefaultAmount, p_strCCInfo,
                                        p_strRespPartyId, lMerchantId, lCCDataLinkID,
                                        p_strPatientName, nullptr, 0, 0);
    });
}
