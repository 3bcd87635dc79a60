/*
 * Prints or previews the card receipt of one stored payment transaction, found by its linked id in
 * the United States or the Canadian transaction file according to `CountryMode`. The entry
 * functions fill a `CPrintReceipt` with the mode, merchant name, linked id, copies and the
 * caller's heading, details and tab-separated treatment texts, then call the base's `Print` or
 * `PrintPreview`. `PreparePrinting` has to run before `PrintPage`, because it loads the record and
 * the merchant name that the page reads. `PrintPage` stacks the header, heading box, details box,
 * an optional treatment table and the details block; each of these methods takes a top y and
 * returns the y where the next part starts.
 */
#include "QN_TEKRA/cards/PrintReceipt.h"

#include <cstdio>

#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "QN_TEKRA/records/host/LoadSequence.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/records/schema/RegisteredFiles.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {

using platform::DC;
using platform::Rect;

namespace {

constexpr platform::COLORREF kGrey = platform::RGB(200, 200, 200);
constexpr platform::COLORREF kLightGrey = platform::RGB(235, 235, 235);
constexpr platform::COLORREF kWhite = platform::RGB(255, 255, 255);
constexpr platform::COLORREF kBlack = platform::RGB(0, 0, 0);
// Pen width of every box and vertical rule drawn on the receipt.
constexpr int kBoxPen = 3;
// Index searched for `LinkedId` in both the United States and the Canadian transaction files.
constexpr const char kLinkedIndex[] = "LINKED TRANS ID";

// The processor's transaction id, or "None" when no answer gave one.
std::string ShownTransactionId(const std::string& stored) {
    const std::string id = TransactionIdText(stored);
    return id.empty() ? std::string("None") : id;
}

// One treatment-table heading: its text, its horizontal span and its `DrawText` alignment.
struct Head {
    const char* text;
    int left;
    int right;
    unsigned format;
};
// Each heading starts 20 right of its column's left bound in `kColumnBounds` and ends at its right
// bound, so headings sit over the row cells.
constexpr Head kHeads[] = {
    {"PATIENT", 20, 700, platform::DT_CENTER},        {"CODE", 720, 1100, platform::DT_CENTER},
    {"DESCRIPTION", 1120, 2500, platform::DT_CENTER}, {"TH.", 2520, 2800, platform::DT_LEFT},
    {"SURF.", 2820, 3150, platform::DT_CENTER},       {"AMOUNT", 3170, 3650, platform::DT_CENTER},
    {"TAX", 3670, 4000, platform::DT_CENTER},         {"EST. INS", 4020, 4500, platform::DT_CENTER},
};
// The inner column bounds, without the outer edges 20 and 4500, where vertical rules are drawn.
constexpr int kRuleX[] = {700, 1100, 2500, 2800, 3150, 3650, 4000};
// Nine bounds give eight columns; column c spans bounds c and c + 1.
constexpr int kColumnBounds[] = {20, 700, 1100, 2500, 2800, 3150, 3650, 4000, 4500};
constexpr int kRowHeight = 130;
// Height of the white row box below the 200-high heading band.
constexpr int kTableHeight = 2650;

// Examples: hour 13 with "13" gives "01:.. pm", hour 12 keeps "12" with "pm", hour 0 gives "12 ..
// am", and hour 9 keeps "09" with "am".
std::string TwelveHour(int hour, const std::string& hourText, const std::string& minuteText) {
    std::string shown = hourText;
    const char* suffix = "am";
    char number[16];
    if (hour >= 13) {
        std::snprintf(number, sizeof number, "%02d", hour - 12);
        shown = number;
        suffix = "pm";
    } else if (hour == 12) {
        suffix = "pm";
    } else if (hour == 0) {
        shown = "12";
    }
    return shown + ":" + minuteText + " " + suffix;
}

// One row of the details block: label and value, 150 high.
void DetailRow(DC& dc, int top, const std::string& label, const std::string& value) {
    Rect labelRect{40, top, 1200, top + 150};
    Rect valueRect{1250, top, 2500, top + 150};
    dc.DrawText(label, labelRect, platform::DT_LEFT);
    dc.DrawText(value, valueRect, platform::DT_LEFT);
}

void TextAt(DC& dc, const std::string& text, Rect rect, unsigned format = platform::DT_LEFT) {
    dc.DrawText(text, rect, format);
}

}  // namespace

std::string TwelveHourFromHhmmss(std::uint32_t hhmmss) {
    char digits[16];
    // Zero-padded to six digits so that the first two are the hour: 93000 becomes "093000", which
    // gives "09:30 am".
    std::snprintf(digits, sizeof digits, "%06lu", static_cast<unsigned long>(hhmmss));
    const std::string text = digits;
    const std::string hourText = text.substr(0, 2);
    return TwelveHour(std::stoi(hourText), hourText, text.substr(2, 2));
}

std::string TwelveHourFromHhmm(std::uint32_t hhmm) {
    char hour[16];
    char minute[16];
    // Example: 905 gives "09" and "05", so the result is "09:05 am"; 1230 gives "12:30 pm".
    std::snprintf(hour, sizeof hour, "%02lu", static_cast<unsigned long>(hhmm / 100));
    std::snprintf(minute, sizeof minute, "%02lu", static_cast<unsigned long>(hhmm % 100));
    return TwelveHour(static_cast<int>(hhmm / 100), hour, minute);
}

CPrintReceipt::CPrintReceipt() = default;

CPrintReceipt::~CPrintReceipt() = default;

// Looks up the record for `LinkedId` in the mode's file. `found_` is true only when the search
// leaves a position above 0. `us_` or `canada_` exists only when its file does, which is why
// `PrintPage` reads them only when `found_` is true.
int CPrintReceipt::PreparePrinting(platform::PrintInfo& info) {
    found_ = false;
    merchantName_ = HeldMerchantName;
    if (CountryMode == 0) {
        if (DBFile* file = HostDBFile(HostFile::CreditcardTransaction)) {
            us_ = std::make_unique<BaseVISANETTRANS_LIB>(*file);
            if (const IndexDefinition* index = IndexNamed(*file, kLinkedIndex))
                us_->FindByValues(*index, true, {LinkedId});
            found_ = us_->Position() > 0;
        }
    } else if (CountryMode == 1) {
        if (DBFile* file = HostDBFile(HostFile::GlobaltransportTransaction)) {
            canada_ = std::make_unique<BaseGLOBALTRANS_LIB>(*file);
            if (const IndexDefinition* index = IndexNamed(*file, kLinkedIndex))
                canada_->FindByValues(*index, true, {LinkedId});
            found_ = canada_->Position() > 0;
        }
    }
    // The transaction names its own merchant, whichever merchant the
    // process-wide settings hold: its settings are taken into a copy (never
    // another merchant's name when its pair will not load).
    if (CountryMode == 0 && found_) {
        PaymentSettings own;
        // When the provider's settings will not load, the name stays empty.
        merchantName_ =
            LoadMerchantSettings(static_cast<std::int32_t>(us_->ProviderId.Value()), own)
                ? own.Merchant.Name.ToStd()
                : std::string();
    }
    // The base sets the job's maximum page from the page count and returns 1.
    return CPrintHelper::PreparePrinting(info);
}

// Empty override, so the base class's `EndPrinting` does not run for receipts.
void CPrintReceipt::EndPrinting(DC&, platform::PrintInfo&) {}

void CPrintReceipt::PrintPage(DC& dc, platform::PrintInfo&) {
    // An unknown mode gets the ordinary title with nothing below it; a known mode without a record
    // gets the not-found title.
    const bool knownMode = CountryMode == 0 || CountryMode == 1;
    const bool shown = knownMode && found_;
    int y = PrintHeader(dc, knownMode && !found_ ? kReceiptNotFoundTitle : kReceiptTitle,
                        merchantName_);
    if (!shown) {
        PrintFooter(dc, 1, CountryMode);
        return;
    }
    y = PrintHeadingBox(dc, y);
    y = PrintDetailsBox(dc, y);
    // `Kind` has to be settled from the record before the table choice and the details block,
    // which both branch on it.
    TakeKindFromRecord();
    if ((Kind == 0 || Kind == 1) && ReceiptOption() == 2) y = PrintTreatmentTable(dc, y);
    PrintDetailsBlock(dc, y);
    PrintFooter(dc, 1, CountryMode);
}

// Codes not listed here leave `Kind` as the caller set it. In the United States branch, "CR" wins
// even on a reversed record, and a reversed sale becomes 2.
void CPrintReceipt::TakeKindFromRecord() {
    if (CountryMode == 0) {
        const BaseVISANETTRANS_LIB& r = *us_;
        const bool reversed = r.ReversalNote.EqualsText(kReversalNote);
        if (r.Code.EqualsText("CR"))
            Kind = 1;
        else if (r.Code.EqualsText(kSaleCode) && !reversed)
            Kind = 0;
        else if (reversed)
            Kind = 2;
        else if (r.Code.EqualsText("5A"))
            Kind = 2;
        return;
    }
    const BaseGLOBALTRANS_LIB& r = *canada_;
    if (r.TransType.EqualsText("Sale") || r.TransType.EqualsText("Force"))
        Kind = 0;
    else if (r.TransType.EqualsText("Return"))
        Kind = 1;
}

// Dereferences the mode's record, so it is called only after `found_` proved that the record was
// loaded.
bool CPrintReceipt::IsRefund() const {
    return CountryMode == 0 ? us_->Code.EqualsText("CR") : canada_->TransType.EqualsText("Return");
}

// Example: from the header's 360, the boxes span 410 to 910, and the next part starts at 990.
int CPrintReceipt::PrintHeadingBox(DC& dc, int at) {
    LOGFONT font;
    MakeLogFont(font, "Times_New_Roman", 12, 400, 1, 0);
    platform::Font previous = dc.SelectFont(font.ToFont());
    SplitTextLines(HeadingText);
    DrawBox(dc, 10, at + 50, 3000, 500, kBoxPen, kGrey, kBlack);
    DrawBox(dc, 3080, at + 50, 1400, 500, kBoxPen, kLightGrey, kBlack);
    dc.SetBkColor(kGrey);
    dc.SetBkMode(platform::TRANSPARENT);
    // Only the first four heading lines are drawn, each 120 apart inside the grey box.
    for (int k = 0; k < 4; ++k)
        TextAt(dc, lines_[k], {40, at + 50 + 120 * k, 2800, at + 170 + 120 * k});
    dc.SetBkColor(kLightGrey);
    const SYSDATE today = SYSDATE::Today();
    TextAt(dc, today.DayName().ToStd(), {3280, at + 80, 4400, at + 200});
    TextAt(dc, DateText(today, CountryMode), {3280, at + 320, 4400, at + 440});
    dc.SelectFont(previous);
    return at + 630;
}

int CPrintReceipt::PrintDetailsBox(DC& dc, int at) {
    LOGFONT font;
    MakeLogFont(font, "Times_New_Roman", 12, 400, 1, 0);
    platform::Font previous = dc.SelectFont(font.ToFont());
    SplitTextLines(DetailsText);
    DrawBox(dc, 10, at + 50, 3000, 400, kBoxPen, kLightGrey, kBlack);
    dc.SetBkColor(kLightGrey);
    dc.SetBkMode(platform::TRANSPARENT);
    TextAt(dc, lines_[0], {40, at + 50, 2800, at + 170});
    TextAt(dc, lines_[1], {40, at + 170, 2800, at + 290});
    TextAt(dc, lines_[2], {40, at + 290, 2800, at + 410});
    // The fourth line shares the third line's row, right-aligned.
    TextAt(dc, lines_[3], {40, at + 290, 2800, at + 410}, platform::DT_RIGHT);
    dc.SelectFont(previous);
    // Example: from 990, the box spans 1040 to 1440, and the next part starts at 1580.
    return at + 590;
}

// Example: "A\tB\t\tC" gives "A", "B", "" and "C"; columns with no text left stay empty, and text
// past the last column is dropped.
void CPrintReceipt::SplitColumns(const std::string& line) {
    for (std::string& column : Columns) column.clear();
    std::size_t from = 0;
    for (int i = 0; i < kColumns && from < line.size(); ++i) {
        std::size_t tab = line.find('\t', from);
        Columns[i] = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
        from = tab == std::string::npos ? line.size() : tab + 1;
    }
}

int CPrintReceipt::PrintTreatmentTable(DC& dc, int at) {
    SplitTextLines(TreatmentText);
    LOGFONT rows;
    LOGFONT heads;
    MakeLogFont(rows, "Times_New_Roman", 10, 400, 0, 0);
    MakeLogFont(heads, "Times_New_Roman", 12, 600, 0, 0);
    DrawBox(dc, 10, at, 4500, 200, kBoxPen, kGrey, kBlack);
    DrawBox(dc, 10, at + 200, 4500, kTableHeight, kBoxPen, kWhite, kBlack);
    // The rules run 2850 down, through both the heading band and the row box.
    for (int x : kRuleX) DrawVertLine(dc, x, at, 2850, kBoxPen, platform::PS_SOLID, kBlack);
    platform::Font previous = dc.SelectFont(heads.ToFont());
    for (const Head& head : kHeads)
        TextAt(dc, head.text, {head.left, at + 30, head.right, at + 230}, head.format);
    dc.SelectFont(rows.ToFont());
    // Only the rows that end inside the box: more would run over the
    // card details below it.
    int top = at + 230;
    // Rows stop at the first empty line, so a blank line ends the table even when lines follow it.
    for (int i = 0; i < kTreatmentRowsInBox && !lines_[i].empty(); ++i, top += kRowHeight) {
        SplitColumns(lines_[i]);
        for (int c = 0; c < 8; ++c)
            TextAt(dc, Columns[c], {kColumnBounds[c], top, kColumnBounds[c + 1], top + kRowHeight},
                   platform::DT_CENTER);
    }
    dc.SelectFont(previous);
    // Returns 200 above the white box's bottom edge; the details block's first row at +250 still
    // falls below the box.
    return at + kTableHeight;
}

// Rows are 180 apart. Example with a sale that is not a refund and starts at a: the date is at
// a+250, the time at a+430, the name at a+610, the card at a+790, the amount at a+970, the
// authorization at a+1150, the id at a+1330 and the signature at a+1690, which is also the return
// value.
int CPrintReceipt::PrintDetailsBlock(DC& dc, int at) {
    LOGFONT font;
    MakeLogFont(font, "Times_New_Roman", 12, 600, 0, 0);
    platform::Font previous = dc.SelectFont(font.ToFont());
    const bool us = CountryMode == 0;
    const bool voided = Kind == 2 || Kind == 3;
    if (voided) {
        TextAt(dc,
               Kind == 2 ? "*****    TRANSACTION VOIDED    *****"
                         : "*****    VOID REQUEST FAILED   *****",
               {40, at + 250, 3700, at + 400}, platform::DT_CENTER);
        // The banner pushes every following row down by 250.
        at += 250;
    }
    const DateVar& date = us ? us_->Date : canada_->Date;
    const std::uint32_t time = us ? us_->Time.Value() : canada_->Time.Value();
    DetailRow(dc, at + 250, "Transaction Date:", DateText(date, CountryMode));
    DetailRow(dc, at + 430, "Transaction Time:", TwelveHourFromHhmmss(time));
    int t = at + 430;
    if (voided) {
        std::string voidDate;
        std::string voidTime;
        // Only a voided transaction (`Kind` 2) has a void date and time from the record's last
        // update; a failed void request shows both rows empty.
        if (Kind == 2) {
            const CardTransactionRec& record =
                us ? static_cast<const CardTransactionRec&>(*us_) : *canada_;
            voidDate = DateText(record.LastUpdate, CountryMode);
            voidTime = TwelveHourFromHhmm(record.LastUpdateTime.Value());
        }
        DetailRow(dc, at + 610, "Void Date:", voidDate);
        DetailRow(dc, at + 790, "Void Time:", voidTime);
        t = at + 790;
    }
    const std::string name = us ? us_->FName.ToStd() + " " + us_->LName.ToStd()
                                : canada_->FName.ToStd() + " " + canada_->LName.ToStd();
    DetailRow(dc, t + 180, "Card Holder Name:", name);
    DetailRow(dc, t + 360, "Card Number:",
              MaskCardNumber(us ? String(us_->AcctNo) : String(canada_->CardNum)).ToStd());
    // A sale placed in the batch is charged only when its batch is
    // authorized: its receipt says so.
    const bool authorized = us ? us_->bAuthorized.Value() : canada_->bAuthorized.Value();
    // "Amount:" remains for a Canadian voided transaction and for `Kind` 3.
    const char* amountLabel = "Amount:";
    if (Kind == 0)
        amountLabel = authorized ? "Amount Charged:" : "Amount To Be Charged:";
    else if (Kind == 1)
        amountLabel = "Amount Refunded:";
    else if (Kind == 2 && us)
        amountLabel = "Amount Voided:";
    const bool refund = IsRefund();
    std::string amount = "$" + (us ? us_->AuthAmt : canada_->AuthAmt_100).Format().ToStd();
    // A voided refund is marked with " CR" after the amount.
    if (voided && refund) amount += " CR";
    DetailRow(dc, t + 540, amountLabel, amount);
    int last = t + 720;
    // Refunds have no authorization row, so the id row moves up 180 into its place.
    if (!refund) {
        const std::string code = us ? us_->AuthCode.ToStd() : canada_->ApprovalCode.ToStd();
        DetailRow(dc, t + 720, "Authorization:",
                  Kind == 0 && !authorized ? std::string(kNotYetAuthorizedText) : code);
        last = t + 900;
    }
    // United States records show the retrieval number for `Kind` 3. Canadian records with `Kind` 3
    // prefer the original PNRef, then the PNRef, when either is non-zero; every other case shows
    // the transaction id.
    if (us) {
        if (Kind == 3)
            DetailRow(dc, last, "Retrieval Number:", us_->strRefNumber.ToStd());
        else
            DetailRow(dc, last, "Transaction ID:", ShownTransactionId(us_->Identifier.ToStd()));
    } else if (Kind == 3 && canada_->OrigPNRef.Value() != 0) {
        DetailRow(dc, last, "PNRef Number:", canada_->OrigPNRef.Format().ToStd());
    } else if (Kind == 3 && canada_->PNRef.Value() != 0) {
        DetailRow(dc, last, "PNRef Number:", canada_->PNRef.Format().ToStd());
    } else {
        DetailRow(dc, last, "Transaction ID:", ShownTransactionId(canada_->TransactionId.ToStd()));
    }
    at = last;
    if (Kind == 0 || Kind == 1) {
        TextAt(dc, "Signature:     ________________________________________________",
               {40, at + 360, 3700, at + 510});
        at += 360;
    }
    dc.SelectFont(previous);
    return at;
}

namespace {

int ReceiptOfTransaction(std::uint32_t linkedId, const std::string& details,
                         const std::string& treatment, const std::string& heading,
                         const MerchantContext& merchant, bool preview) {
    const char* exportName = preview ? "PrintPreviewReceipt" : "PrintReceipt";
    // A linked id of 0 is logged and nothing is printed or shown.
    if (linkedId == 0) {
        WriteVitalLog(std::string("Cannot have a Linked ID of 0 - ") + exportName + "\n");
        return 0;
    }
    char line[128];
    std::snprintf(line, sizeof line, "\t %s receipt for linked trans ID %lu\n",
                  preview ? "Previewing" : "Printing", static_cast<unsigned long>(linkedId));
    // Every receipt of a real linked id is logged before any record is read.
    WriteVitalLog(std::string("***** Accessing Cardholder Data *****\n") + line);
    CPrintReceipt receipt;
    receipt.CountryMode = merchant.settings.GetCountryMode();
    receipt.HeldMerchantName = merchant.settings.Merchant.Name.ToStd();
    receipt.LinkedId = linkedId;
    receipt.Kind = 0;
    receipt.DetailsText = details;
    receipt.TreatmentText = treatment;
    receipt.HeadingText = heading;
    // The copies come from the merchant settings; `Print` presets them in the print dialog.
    receipt.SetCopies(static_cast<int>(merchant.settings.GetCopies().Value()));
    if (preview)
        receipt.PrintPreview(std::string());
    else
        receipt.Print();
    // Returns 0 in every case, whether the receipt was printed, cancelled or refused.
    return 0;
}

}  // namespace

int PrintReceiptOfTransaction(std::uint32_t linkedId, const std::string& details,
                              const std::string& treatment, const std::string& heading,
                              const MerchantContext& merchant) {
    return ReceiptOfTransaction(linkedId, details, treatment, heading, merchant, false);
}

int PreviewReceiptOfTransaction(std::uint32_t linkedId, const std::string& details,
                                const std::string& treatment, const std::string& heading,
                                const MerchantContext& merchant) {
    return ReceiptOfTransaction(linkedId, details, treatment, heading, merchant, true);
}

// Always in United States mode, with no heading, details or treatment text and no log line, and
// printed straight away without a preview.
void PrintReversalReceipt(std::uint32_t linkedId, const MerchantContext& merchant) {
    CPrintReceipt receipt;
    receipt.CountryMode = 0;
    receipt.LinkedId = linkedId;
    receipt.HeldMerchantName = merchant.settings.Merchant.Name.ToStd();
    receipt.SetCopies(static_cast<int>(merchant.settings.GetCopies().Value()));
    receipt.Print();
}

}  // namespace tekra
