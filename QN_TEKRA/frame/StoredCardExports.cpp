// The exports that keep a patient's card on file without charging it. A
// stored card is a card transaction record of the country's set with these
// marks:
//
// | field              | United States              | Canada                          |
// |--------------------|----------------------------|---------------------------------|
// | LinkedTransId      | the new id                 | the new id                      |
// | kind               | `Code` "CD"                | `TransType` "CaptureData"       |
// | wBatchNum          | 2000                       | 2000                            |
// | settlement date    | `DateSettled` serial 1     | `SettleDate` serial 1           |
// | Date               | serial 1                   | serial 1                        |
// | amounts            | 0                          | 0 (`TotalAmt_100` too)          |
// | bAuthorized        | 1                          | 1                               |
// | DateCreated        | today                      | today                           |
// | Time               | hours and minutes times 100| not set                         |
// | ProviderId         | the merchant id when not 0 | not set                         |
// | CardholderIdCode   | '@'                        | first character of line 7       |
// | entry              | `AcctDataSourceCode` 'X'   | `EntryMode` line 9              |
//
// A new linked id is today's serial day plus int(r / 9999.0 * 9999.0 +
// 1000.0), r the runtime generator's next value (seeded once a process);
// an id already taken is drawn again, at most 10 times.
//
// Old stored records are rewritten in the order of "LINKED TRANS ID" until
// the first whose expiry holds only digits and blanks: the rewrite seals
// the card fields with the card-field cipher, and the invoice and reference
// texts become blanks of the same length.
#include <cstdint>
#include <cstring>
#include <string>

#include "QN_TEKRA/cards/CaptureCCDlg.h"
#include "QN_TEKRA/cards/EditStoredCCDlg.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/frame/CCInfo.h"
#include "QN_TEKRA/frame/CardExports.h"
#include "QN_TEKRA/frame/ExportFrame.h"
#include "QN_TEKRA/frame/HostExports.h"
#include "QN_TEKRA/payments/MoneyState.h"
#include "QN_TEKRA/payments/RunNotices.h"
#include "QN_TEKRA/payments/TransactionBook.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/Application.h"
#include "QN_TEKRA/settings/PaymentSettings.h"
#include "QN_TEKRA/setup/DataFilesDialog.h"
#include "platform/os/clock.h"
#include "platform/os/export.h"
#include "platform/os/module.h"
#include "platform/window/messagebox.h"

namespace tekra {
namespace {

constexpr int kMostRedraws = 10;

std::string Without(std::string text, const char* drop) {
    std::string kept;
    for (const char c : text)
        if (std::strchr(drop, c) == nullptr) kept += c;
    return kept;
}

// A box outside the library's module state: captioned with the program's
// file name.
void PlainBox(const std::string& text) {
    platform::MessageBox(text, platform::ProgramFileName(), platform::MB_OK);
}

// A free linked id in `record`'s file, the record reset; 0 when the 10th
// redraw is still taken.
std::uint32_t NewLinkedId(CountryRecord& record) {
    std::uint32_t id = DrawStoredCardId();
    for (int redraws = 0; record.FindLinked(id); ++redraws) {
        record.Record().ClearFields();
        record.Record().Reset();
        WriteVitalLog(FormatText("Transaction Id: %u Is Already In The Database.\n", id));
        if (redraws == kMostRedraws) return 0;
        id = DrawStoredCardId();
    }
    record.Record().Reset();
    return id;
}

// The line checks in their order; each failure is logged and the later
// checks still run. False when one failed. `lines` line 3 becomes the
// masked number once the number is stored.
bool CheckAndStore(int mode, CountryRecord& record, CCInfoLines& lines) {
    const bool ca = mode == 1;
    BaseVISANETTRANS_LIB* us = record.Us();
    BaseGLOBALTRANS_LIB* gt = record.Ca();
    bool ok = true;
    auto fail = [&](const char* usText, const char* caText) {
        WriteVitalLog(ca ? caText : usText);
        ok = false;
    };
    const std::string first = TrimmedRight(lines.Line(1), kWhiteSpace);
    const std::string last = TrimmedRight(lines.Line(2), kWhiteSpace);
    if (us) {
        us->FName = first.c_str();
        us->LName = last.c_str();
    } else if (gt) {
        gt->FName = first.c_str();
        gt->LName = last.c_str();
    }
    const std::string number = TrimmedRight(lines.Line(3), kWhiteSpace);
    if (BlankLine(number)) {
        fail("***** Missing Credit Card Number *****\n",
             "*****  Missing Credit Card Number *****\n");
    } else if (!IsKnownCardType(number.c_str())) {
        // The number goes to the log masked, never in clear.
        const std::string masked = MaskCardNumber(number.c_str()).GetText();
        WriteVitalLog(FormatText(ca ? "***** Invalid Credit Card Number *****\nCredit Card "
                                      "Number: %s\n"
                                    : "***** Invalid credit card number *****\nCredit Card "
                                      "Number: %s\n",
                                 masked.c_str()));
        ok = false;
    } else if (us || gt) {
        if (us) us->AcctNo = number.c_str();
        if (gt) gt->CardNum = number.c_str();
        lines.lines[2] = MaskCardNumber(number.c_str()).GetText();
    }
    if (BlankLine(lines.Line(4))) {
        fail("***** Invalid Credit Card Expiration Date *****\n",
             "***** Empty Credit Card Expiration Date *****\n");
    } else {
        const std::string expiry = Without(TrimmedRight(lines.Line(4), kWhiteSpace), "\\/");
        if (us) us->ExpDate = expiry.c_str();
        if (gt) gt->ExpDate = expiry.c_str();
    }
    if (BlankLine(lines.Line(5))) {
        fail("***** Invalid Credit Card Zip Code *****\n",
             "***** Empty Credit Card Zip Code *****\n");
    } else {
        const std::string zip = Without(TrimmedRight(lines.Line(5), kWhiteSpace), "- /");
        if (us) us->ZipCode = zip.c_str();
        if (gt) gt->Zip = zip.c_str();
    }
    if (BlankLine(lines.Line(7))) {
        fail("***** Missing Card Holder ID Code *****\n",
             "***** Missing Card Holder ID  Code *****\n");
    } else {
        if (us) us->CardholderIdCode.SetValue('@');
        if (gt) gt->CardholderIdCode.SetValue(lines.Line(7)[0]);
    }
    if (BlankLine(lines.Line(9))) {
        fail("***** Missing Acct Data Source Code *****\n", "***** Missing Entry Mode *****\n");
    } else {
        if (us) us->AcctDataSourceCode.SetValue('X');
        if (gt) gt->EntryMode = lines.Line(9).c_str();
    }
    if (!BlankLine(lines.Line(11))) {
        if (us) us->PatientName = lines.Line(11).c_str();
        if (gt) gt->PatientName = lines.Line(11).c_str();
    }
    return ok;
}

// Lines 1 up to the last one found, each cut of trailing white space and
// ended by "\n".
std::string Rebuilt(const CCInfoLines& lines) {
    std::string text;
    for (const std::string& line : lines.lines) text += TrimmedRight(line, kWhiteSpace) + "\n";
    return text;
}

std::uint32_t AddNewStored(char* info) {
    WriteVitalLog("***** Add New Credit Card String *****\n");
    if (!LibraryLoaded() || EnsureInitialised() == 0) {
        WriteVitalLog("INIT WAS NOT CALLED FIRST.\n");
        return 0;
    }
    const std::string given = HostText(info);
    if (given.empty()) {
        WriteVitalLog("***** No Credit Card Information Provided *****\n");
        return 0;
    }
    CCInfoLines lines = SplitCCInfo(given);
    const int mode = Settings().GetCountryMode();
    CountryRecord record(mode);
    bool ok = true;
    std::uint32_t id = 0;
    if (!record.Usable()) {
        WriteVitalLog(FormatText("***** The country code %u has no card transactions *****\n",
                                 static_cast<unsigned>(Settings().GetCountryCode().Value())));
        ok = false;
    } else {
        record.Record().Reset();
        id = NewLinkedId(record);
        if (id == 0) {
            PlainBox("Transaction Exists Cannot Add A New Transaction");
            WriteVitalLog("***** Transaction Exists Cannot Add A New Transaction*****\n");
            ok = false;
        }
        WriteVitalLog(FormatText("***** Transaction Id: %u *****\n", id));
        TransactionBook(mode == 1 ? Country::Canada : Country::Us)
            .MarkStoredCard(record, id, Settings().MerchantId);
    }
    if (!CheckAndStore(mode, record, lines)) ok = false;
    std::uint32_t result = 0;
    if (ok) {
        WriteVitalLog(mode == 1 ? "***** Adding Credit Card Data *****\n"
                                : "***** Adding Credit Card Record *****\n");
        if (record.Record().Add() != 0) {
            record.Record().UnlockRecord();
            WriteVitalLog("Record Added\n");
            result = id;
        } else {
            WriteVitalLog("Record Add Failed\n");
            ok = false;
        }
    }
    // Never longer than the caller's string: lines are only cut or masked.
    const std::string rebuilt = Rebuilt(lines);
    if (rebuilt.size() <= given.size()) std::memcpy(info, rebuilt.c_str(), rebuilt.size() + 1);
    if (!ok) {
        PlainBox("Error Adding credit card info check log file for error message");
        WriteVitalLog("***** Errors adding credit card info *****\n");
        result = 0;
    }
    WriteVitalLog(FormatText(
        "***** Add New Stored CC Info Finished *****\nRec Number Returned: %u\n", result));
    return result;
}

// Every character a blank, the length kept.
std::string Blanked(const char* text) {
    return std::string(std::strlen(text), ' ');
}

int ConvertToCrypted() {
    const int mode = Settings().GetCountryMode();
    if (EnterExport("ConvertVisaNetToCrypted", false, 0) == 0) return 0;
    CountryRecord record(mode);
    if (!record.Usable()) return 0;
    CardTransactionRec& rec = record.Record();
    const IndexDefinition* index = IndexNamed(*rec.File(), kLinkedTransIdIndex);
    if (index == nullptr) return 0;
    int result = 0;
    for (std::int32_t at = rec.FindFirst(*index, nullptr, nullptr); at > 0;
         at = rec.FindNext(*index, false, nullptr, nullptr)) {
        const std::string expiry =
            record.Us() ? record.Us()->ExpDate.GetText() : record.Ca()->ExpDate.GetText();
        if (expiry.find_first_not_of("0123456789 ") == std::string::npos) break;
        if (BaseVISANETTRANS_LIB* us = record.Us()) {
            us->strInvoiceId = Blanked(us->strInvoiceId.GetText()).c_str();
            us->strRefNumber = Blanked(us->strRefNumber.GetText()).c_str();
        } else {
            record.Ca()->InvoiceId = Blanked(record.Ca()->InvoiceId.GetText()).c_str();
        }
        if (rec.LockRecord() == 0) {
            WriteVitalLog("Cannot Lock the Visanet record\n");
            continue;
        }
        result = 1;
        rec.Update();
        rec.UnlockRecord();
    }
    return result;
}

// The CCInfo string of a captured card: lines 1 to 9 of the mode's record
// (the number masked), then six empty lines.
std::string CapturedInfo(const CCaptureCCDlg& dialog) {
    std::string lines[9];
    if (dialog.Mode == 1) {
        const BaseGLOBALTRANS_LIB& r = dialog.GatewayRecord;
        lines[0] = r.FName.GetText();
        lines[1] = r.LName.GetText();
        lines[2] = MaskCardNumber(r.CardNum.GetText()).ToStd();
        lines[3] = r.ExpDate.GetText();
        lines[4] = r.Zip.GetText();
        lines[5] = r.TransType.GetText();
        lines[6] = std::string(1, r.CardholderIdCode.Value());
        lines[7] = std::to_string(r.Result.Value());
        lines[8] = r.EntryMode.GetText();
    } else {
        const BaseVISANETTRANS_LIB& r = dialog.VisaNetRecord;
        lines[0] = r.FName.GetText();
        lines[1] = r.LName.GetText();
        lines[2] = MaskCardNumber(r.AcctNo.GetText()).ToStd();
        lines[3] = r.ExpDate.GetText();
        lines[4] = r.ZipCode.GetText();
        lines[5] = r.Code.GetText();
        lines[6] = std::string(1, r.CardholderIdCode.Value());
        lines[7] = r.ResponseCode.GetText();
        lines[8] = std::string(1, r.AcctDataSourceCode.Value());
    }
    std::string info;
    for (const std::string& line : lines) info += TrimmedRight(line, kWhiteSpace) + "\n";
    return info + std::string(6, '\n');
}

std::uint32_t Capture(const char* zipText, char* out) {
    const int mode = Settings().GetCountryMode();
    if (EnterExport("CaptureCCInfo", false, 0) == 0) return 0;
    if (mode != 0 && mode != 1) {
        if (out != nullptr) out[0] = '\0';
        return 0;
    }
    CCaptureCCDlg dialog;
    dialog.Country = static_cast<int>(Settings().GetCountryCode().Value());
    dialog.Mode = mode;
    const std::string zip = Without(HostText(zipText), "- /");
    dialog.VisaNetRecord.ZipCode = zip.c_str();
    dialog.GatewayRecord.Zip = zip.c_str();
    // The ZIP the host passed stands in its field, to keep or to change.
    dialog.Zip = zip;
    WriteVitalLog("***** Capturing Cardholder Data *****\n");
    if (dialog.DoModal() != platform::IDOK) {
        WriteVitalLog("Card data capture cancelled.  Data not stored.\n");
        return 0;
    }
    const std::string info = CapturedInfo(dialog);
    if (out != nullptr) std::memcpy(out, info.c_str(), info.size() + 1);
    if (dialog.ResultId != 0)
        WriteVitalLog(FormatText("Successfully added transaction for id: %d\n",
                                 static_cast<int>(dialog.ResultId)));
    return dialog.ResultId;
}

int EditStored(std::uint32_t id) {
    const int mode = Settings().GetCountryMode();
    if (EnterLinkedExport("EditStoredCCInfo", id) == 0) return 0;
    CountryRecord record(mode);
    if (!record.Usable()) return 0;
    CardTransactionRec& rec = record.Record();
    rec.Reset();
    if (!record.FindLinked(id)) {
        if (mode == 1)
            WriteVitalLog(FormatText("Transaction Record could not be found for ID: %d",
                                     static_cast<int>(id)));
        return 0;
    }
    BaseVISANETTRANS_LIB* us = record.Us();
    BaseGLOBALTRANS_LIB* ca = record.Ca();
    // Serial day 1 is the date "01021850".
    const int settled = us ? us->DateSettled.Serial() : ca->SettleDate.Serial();
    const unsigned batch = us ? us->wBatchNum.Value() : ca->wBatchNum.Value();
    if (!IsStoredCardMark(settled, batch)) {
        WriteVitalLog(FormatText(
            "Data LinkedId %d is not Captured Credit card data cannot be used: EditStoredCCInfo\n",
            static_cast<int>(id)));
        return 0;
    }
    // A card this workstation cannot decipher would reach the editor empty
    // and OK would overwrite it.
    if (rec.CardDataUnreadable()) {
        WriteVitalLog(
            FormatText("Stored card data of LinkedId %d cannot be read on this "
                       "workstation: EditStoredCCInfo\n",
                       static_cast<int>(id)));
        return 0;
    }
    EditStoredCCDlg dialog;
    dialog.Country = static_cast<int>(Settings().GetCountryCode().Value());
    dialog.Mode = mode;
    if (us)
        dialog.SetStoredCard(us->AcctNo.GetText(), us->FName.GetText(), us->LName.GetText(),
                             us->ZipCode.GetText(), us->ExpDate.GetText());
    else
        dialog.SetStoredCard(ca->CardNum.GetText(), ca->FName.GetText(), ca->LName.GetText(),
                             ca->Zip.GetText(), ca->ExpDate.GetText());
    WriteVitalLog("***** Editing Stored Cardholder Data *****\n");
    if (dialog.DoModal() != platform::IDOK) return 1;
    if (rec.LockRecord() == 0) {
        WriteVitalLog(
            FormatText("Transaction Record Could Not Be Locked For ID: %d", static_cast<int>(id)));
        return 0;
    }
    // The money table's word, under the lock: a record that became anything
    // but a card on file meanwhile, or journals that cannot be read, change
    // nothing.
    BoxNotices boxes;
    if (!MoneyStates(HeldMerchantContext(), mode == 1 ? Country::Canada : Country::Us)
             .Ask(MoneyOperation::Edit, id, &boxes, true)
             .allowed) {
        rec.UnlockRecord();
        return 0;
    }
    const std::string number = dialog.NumberToStore();
    // The record's ZIP field holds nine characters: stored as the capture
    // stores it, without '-', blanks and '/' ("60601-1234" would lose its
    // last digit).
    const std::string zip = Without(dialog.Zip, "- /");
    if (us) {
        us->AcctNo = number.c_str();
        us->FName = dialog.FirstName.c_str();
        us->LName = dialog.LastName.c_str();
        us->ExpDate = dialog.Expiry.c_str();
        us->ZipCode = zip.c_str();
    } else {
        ca->CardNum = number.c_str();
        ca->FName = dialog.FirstName.c_str();
        ca->LName = dialog.LastName.c_str();
        ca->ExpDate = dialog.Expiry.c_str();
        ca->Zip = zip.c_str();
    }
    if (rec.Update() == 0) {
        rec.UnlockRecord();
        WriteVitalLog(
            FormatText("Transaction Record Could Not Be Updated ID: %d", static_cast<int>(id)));
        return 0;
    }
    rec.UnlockRecord();
    WriteVitalLog(FormatText("Updated Stored Credit Card Data: %u\n", id));
    return 1;
}

}  // namespace

}  // namespace tekra

TEKRA_EXPORT std::uint32_t AddNewStoredCCInfo(char* p_strCCInfo) {
    return tekra::RunExport("AddNewStoredCCInfo", std::uint32_t{0},
                            [&] { return tekra::AddNewStored(p_strCCInfo); });
}

TEKRA_EXPORT int ConvertVisaNetToCrypted() {
    return tekra::RunExport("ConvertVisaNetToCrypted", 0, [] {
        if (!tekra::LibraryLoaded()) return 0;
        return tekra::ConvertToCrypted();
    });
}

TEKRA_EXPORT std::uint32_t CaptureCCInfo(const char* p_strZipCode, char* p_strCCInfo) {
    return tekra::RunExport("CaptureCCInfo", std::uint32_t{0},
                            [&] { return tekra::Capture(p_strZipCode, p_strCCInfo); });
}

TEKRA_EXPORT int EditStoredCCInfo(std::uint32_t lLinkedTransId) {
    return tekra::RunExport("EditStoredCCInfo", 0,
                            [&] { return tekra::EditStored(lLinkedTransId); });
}
