// The batch authorization exports: `CreateBatchAuthorization` queues a sale
// on a card on file for a later run; `DoBatchAuthorizations` runs the batch
// dialog, which sends every queued sale.
//
// The queued sale (a reset record of the country's set):
//
// | field           | United States                     | Canada                        |
// |-----------------|-----------------------------------|-------------------------------|
// | card fields     | FName, LName, AcctNo, ExpDate,    | FName, LName, CardNum,        |
// | (the card on    | ZipCode, CardholderIdCode,        | ExpDate, Zip,                 |
// | file's)         | AcctDataSourceCode                | CardholderIdCode, EntryMode   |
// | kind            | `Code` "54"                       | `TransType` "Sale"            |
// | PatientName     | the argument, else CCInfo line 11 with trailing white space cut   |
// | LinkedTransId   | the new id                        | the new id                    |
// | amounts         | SettlAmt, AuthAmt                 | SettlAmt, AuthAmt_100         |
// | strAccountID    | the account argument              | the same                      |
// | ProviderId      | the merchant id's low 16 bits     | the same                      |
// | Date, Time      | today; hour*10000 + minute*100    | the same                      |
// | SequenceNo      | the next transaction number       | the same                      |
// | invoice id      | strInvoiceId                      | InvoiceId                     |
// | bAuthorized     | 0, no settlement date             | the same                      |
//
// Invoice id: N is the first name, a blank and the last name, trimmed. N
// empty: MMDDYYYY and the 12-hour time "%2d%02da"/"%2d%02dp". Otherwise the
// merchant id, a five-character name code of N (no blank: its first five;
// four or more after the last blank: the first of N and the first four
// after the blank, "JSMIT"; k < 4 after it: the first 5 - k of N and those
// k, "JOHLI"), the account id and "<linked>-<sequence>".
#include <cstdint>
#include <cstdio>
#include <string>

#include "QN_TEKRA/cards/BatchAuthDlg.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/TimeOfDay.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/CCInfo.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/payments/TransactionBook.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "platform/os/clock.h"
#include "platform/os/export.h"

namespace tekra {
namespace {

std::uint32_t NowHhmm00() {
    const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
    return static_cast<std::uint32_t>(now.tm_hour * 10000 + now.tm_min * 100);
}

struct BatchArgs {
    std::uint32_t linkedId = 0;
    std::int32_t amount = 0;
    std::string info;
    std::string account;
    std::int32_t merchantId = 0;
    std::uint32_t dataId = 0;
    std::string patientName;
};

// Adds the queued sale; false when the add failed.
bool AddQueuedSale(int mode, const BatchArgs& in, const std::string& patient, CountryRecord& card) {
    const auto provider = static_cast<std::uint16_t>(in.merchantId & 0xFFFF);
    const auto sequence = Settings().TakeNextTransID();
    CountryRecord made(mode);
    if (mode == 0) {
        const BaseVISANETTRANS_LIB& from = *card.Us();
        BaseVISANETTRANS_LIB& sale = *made.Us();
        TransactionBook::CopyCard(from, sale);
        sale.Code = "54";
        sale.PatientName = patient.c_str();
        sale.LinkedTransId.SetValue(in.linkedId);
        sale.bAuthorized.SetValue(false);
        sale.SettlAmt.SetCents(in.amount);
        sale.AuthAmt.SetCents(in.amount);
        sale.strAccountID = in.account.c_str();
        sale.ProviderId.SetValue(provider);
        sale.Date.SetDate(SYSDATE::Today());
        sale.Time.SetValue(NowHhmm00());
        sale.SequenceNo.SetValue(sequence);
        sale.strInvoiceId = BatchInvoiceId(provider, from.FName.GetText(), from.LName.GetText(),
                                           in.account, in.linkedId, sequence)
                                .c_str();
        if (sale.Add() == 0) return false;
        sale.UnlockRecord();
        WriteVitalLog("***** Added BATCH Authorization Transactio *****\n");
        return true;
    }
    const BaseGLOBALTRANS_LIB& from = *card.Ca();
    BaseGLOBALTRANS_LIB& sale = *made.Ca();
    TransactionBook::CopyCard(from, sale);
    sale.TransType = "Sale";
    sale.PatientName = patient.c_str();
    sale.LinkedTransId.SetValue(in.linkedId);
    sale.bAuthorized.SetValue(false);
    sale.SettlAmt.SetCents(in.amount);
    sale.AuthAmt_100.SetCents(in.amount);
    sale.strAccountID = in.account.c_str();
    sale.ProviderId.SetValue(provider);
    sale.Date.SetDate(SYSDATE::Today());
    sale.Time.SetValue(NowHhmm00());
    sale.SequenceNo.SetValue(sequence);
    sale.InvoiceId = BatchInvoiceId(provider, from.FName.GetText(), from.LName.GetText(),
                                    in.account, in.linkedId, sequence)
                         .c_str();
    if (sale.Add() == 0) return false;
    sale.UnlockRecord();
    WriteVitalLog("***** Added BATCH Authorization Transaction *****\n");
    return true;
}

int CreateBatch(const BatchArgs& in) {
    static constexpr char kName[] = "CreateBatchAuthorization";
    if (EnterLinkedExport(kName, in.linkedId, in.dataId) == 0) return 0;
    const int mode = Settings().GetCountryMode();
    if (in.amount < 0) {
        WriteVitalLog(FormatText("%s refused: amount %d is below 0\n", kName, in.amount));
        return 0;
    }
    if (EnterExport(kName, true, in.merchantId) == 0) return 0;
    if (mode != 0 && mode != 1) return 0;
    if (DeletedSettledIdRefused(mode, in.linkedId, kName)) return 0;
    if (LinkedIdExists(mode, in.linkedId)) {
        WriteVitalLog(
            FormatText("ERROR: Create Batch Authorization - 1\n Credit Card transaction found "
                       "with the specified ID: %d\n",
                       static_cast<int>(in.linkedId)));
        return 0;
    }
    const CCInfoLines lines = SplitCCInfo(in.info);
    if (lines.Line(7).empty()) {
        WriteVitalLog(FormatText("Invalid Cardholder ID Code: %s\n", lines.Line(7).c_str()));
        WriteVitalLog(FormatText("***** FAILED TO ADD BATCH Authorization Transaction For Id: %d\n",
                                 static_cast<int>(in.linkedId)));
        return 0;
    }
    CountryRecord card(mode);
    if (!card.FindLinked(in.dataId)) {
        WriteVitalLog("***** Failed To Create Batch Authorization, Bad Transaction Id *****\n");
        return 0;
    }
    if (card.Record().CardDataUnreadable()) {
        // A sale without a card would be queued.
        WriteVitalLog(
            FormatText("***** Failed To Create Batch Authorization: the card data of Id %u "
                       "cannot be read on this workstation (no card data) *****\n",
                       in.dataId));
        return 0;
    }
    const std::string patient =
        in.patientName.empty() ? TrimmedRight(lines.Line(11)) : in.patientName;
    return AddQueuedSale(mode, in, patient, card) ? 1 : 0;
}

}  // namespace

std::string BatchNameCode(const std::string& name) {
    const auto blank = name.rfind(' ');
    if (blank == std::string::npos) return name.substr(0, 5);
    const std::string last = name.substr(blank + 1);
    if (last.size() >= 4) return name.substr(0, 1) + last.substr(0, 4);
    return name.substr(0, 5 - last.size()) + last;
}

std::string BatchInvoiceId(unsigned merchantId, const std::string& firstName,
                           const std::string& lastName, const std::string& account,
                           std::uint32_t linkedId, unsigned sequence) {
    const std::string name = Trimmed(firstName + " " + lastName);
    if (name.empty()) {
        const std::tm now = platform::LocalTime(platform::ActiveClock().Now());
        return FormatText("%02d%02d%04d", now.tm_mon + 1, now.tm_mday, now.tm_year + 1900) +
               Time::Now().Format(1).ToStd();
    }
    return FormatText("%u", merchantId) + BatchNameCode(name) + account +
           FormatText("%d-%d", static_cast<int>(linkedId), static_cast<int>(sequence));
}

}  // namespace tekra

using tekra::HostText;
using tekra::RunExport;

TEKRA_EXPORT int CreateBatchAuthorization(std::uint32_t lLinkedTransId, int lDefaultAmount,
                                          const char* p_strCCInfo, const char* p_strAccountId,
                                          int lMerchantId, std::uint32_t lCCDataLinkId,
                                          const char* p_strPatientName, int /*unused*/) {
    return RunExport("CreateBatchAuthorization", 0, [&] {
        if (!tekra::LibraryLoaded()) return 0;
        tekra::BatchArgs in;
        in.linkedId = lLinkedTransId;
        in.amount = lDefaultAmount;
        in.info = HostText(p_strCCInfo);
        in.account = HostText(p_strAccountId);
        in.merchantId = lMerchantId;
        in.dataId = lCCDataLinkId;
        in.patientName = HostText(p_strPatientName);
        return tekra::CreateBatch(in);
    });
}

TEKRA_EXPORT int DoBatchAuthorizations(void) {
    return RunExport("DoBatchAuthorizations", 0, []() -> int {
        if (tekra::EnterExport("DoBatchAuthorizations", false, 0) == 0) return 0;
        tekra::CBatchAuthDlg dialog(tekra::HeldMerchantContext());
        dialog.Mode = tekra::CountryOfMode(tekra::Settings().GetCountryMode());
        const int result = dialog.DoModal();
        return dialog.Declined == 0 ? result : 0;
    });
}
