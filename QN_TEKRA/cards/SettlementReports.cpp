/*
 * Builds the printed card settlement reports: the pending list, the settled batches of a date
 * range, and the confirmation of batches just accepted. Each report lays out in PreparePrinting.
 * AddLine turns VisaNet or gateway records into SettlementLine rows and adds each record into the
 * card totals. The rows are then sorted, and Paginate gives each its page, its y and whether a
 * column heading goes above it. PrintPage draws only the rows of the page asked for, plus
 * ReportDrawing's totals grid on the last page, so a layout must come before any page is printed.
 */
#include "QN_TEKRA/cards/SettlementReports.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "QN_TEKRA/cards/TransactionTexts.h"
#include "QN_TEKRA/data/Cents.h"
#include "QN_TEKRA/data/KeySearch.h"
#include "QN_TEKRA/data/SysDate.h"
#include "QN_TEKRA/data/Text.h"
#include "QN_TEKRA/records/host/CountryRecord.h"
#include "QN_TEKRA/records/payments/CardNumbers.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {

using platform::DC;
using platform::Rect;

namespace {

// Colours of the totals grid: black for rules, white for boxes and the heads' band, grey for
// alternate rows.
constexpr platform::COLORREF kBlack = platform::RGB(0, 0, 0);
constexpr platform::COLORREF kWhite = platform::RGB(255, 255, 255);
constexpr platform::COLORREF kGrey = platform::RGB(200, 200, 200);
// Heads are centred and wrap inside their box.
constexpr unsigned kHeadFormat = platform::DT_CENTER | platform::DT_WORDBREAK;
// The DC leaves DT_VCENTER without DT_SINGLELINE alone: these heads stand at
// the top of their band like the others.
constexpr unsigned kVCentredHeadFormat = kHeadFormat | platform::DT_VCENTER;

// One column head of the line table: its text, its left and right edges in report units, and its
// draw format.
struct Head {
    const char* text;
    int left;
    int right;
    unsigned format;
};
// The two-line heads wrap inside their columns through DT_WORDBREAK and the blank runs in their
// text; the edges match kRuleX and DrawLine's cells.
const Head kHeads[] = {
    {"Patient Name               Card Holder Name", 100, 1200, kHeadFormat},
    {"Dr  Id", 1200, 1550, kHeadFormat},
    {" Auth.    Code ", 1550, 1900, kHeadFormat},
    {"Date", 1900, 2250, kVCentredHeadFormat},
    {"Time hhmmss", 2250, 2650, kHeadFormat},
    {"Transaction   Identifier", 2650, 3400, kHeadFormat},
    {"Auth. Amount", 3400, 3825, kHeadFormat},
    {"Swiped?", 3825, 4250, kVCentredHeadFormat},
    {"Card Info", 4250, 4500, kHeadFormat},
};
// The x of each vertical rule between the table's columns, shared by the heading and every line.
constexpr int kRuleX[] = {1200, 1550, 1900, 2250, 2650, 3400, 3825, 4250};

// The grid's rows: label and the CardTotals row it shows.
struct GridRow {
    const char* label;
    CardTotals::Row row;
};
// Grey and white stripes follow the index here: even rows (Charge, Deposit, # Swiped, $ Swiped)
// are grey.
constexpr GridRow kGridRows[] = {
    {"Charge Total:", CardTotals::kCharges},  {"Refund Total:", CardTotals::kRefund},
    {"Deposit Total:", CardTotals::kDeposit}, {"# Of Charges:", CardTotals::kChargeCount},
    {"# Swiped:", CardTotals::kSwipedCount},  {"# Not Swiped:", CardTotals::kNotSwipedCount},
    {"$ Swiped:", CardTotals::kSwipedAmount}, {"$ Not Swiped:", CardTotals::kNotSwipedAmount},
};
constexpr const char* kGridHeads[] = {
    "Description", "Visa", "MC", "MC Visa Total", "Discover Novus", "American Express", "Total"};
// Value columns in the order of kGridHeads after Description: grid column c shows kGridColumns[c -
// 1].
constexpr CardTotals::Column kGridColumns[] = {CardTotals::kVisa,   CardTotals::kMC,
                                               CardTotals::kMCVisa, CardTotals::kDiscover,
                                               CardTotals::kAmEx,   CardTotals::kTotal};
// Seven columns of 630 starting at x 50 reach x 4460; rows are 175 high.
constexpr int kGridColumnWidth = 630;
constexpr int kGridLeft = 50;
constexpr int kGridRowHeight = 175;

// Zero-padded to six digits: 93005 prints as "093005".
std::string SixDigitTime(std::uint32_t time) {
    return FormatText("%6.6u", static_cast<unsigned>(time));
}

void Text(DC& dc, const std::string& text, Rect rect, unsigned format) {
    dc.DrawText(text, rect, format);
}

}  // namespace

// Trailing blanks and NULs are dropped before the last four characters are taken:
// "4111111111111111  " gives "1111", and four or fewer characters are returned whole.
std::string CardTail(const std::string& cardNumber) {
    std::string number = cardNumber;
    while (!number.empty() && (number.back() == ' ' || number.back() == '\0')) number.pop_back();
    return number.size() > 4 ? number.substr(number.size() - 4) : number;
}

// ---- the totals grid ---------------------------------------------------------

int ReportDrawing::TotalsGrid(DC& dc, int y, const CardTotals& totals, const std::string& note) {
    // A double rule goes above the grid, then the head band at y + 330, 300 high, so value rows
    // start at y + 630.
    report_.DrawHorzLine(dc, 0, y + 200, 4500, 3, platform::PS_SOLID, kBlack);
    report_.DrawHorzLine(dc, 0, y + 220, 4500, 3, platform::PS_SOLID, kBlack);
    LOGFONT heads;
    LOGFONT cells;
    report_.MakeLogFont(heads, "Times_New_Roman", 12, 700, 0, 0);
    report_.MakeLogFont(cells, "Times_New_Roman", 10, 400, 0, 0);
    // The previous font and background are kept and put back at the end, so the caller's DC state
    // is unchanged.
    const platform::Font previousFont = dc.SelectFont(heads.ToFont());
    const platform::COLORREF previousBack = dc.SetBkColor(kWhite);
    // Cell text starts 20 inside its box: column 2 spans x 1330 to 1960.
    auto textRect = [](int column, int top, int bottom) {
        const int left = kGridLeft + 20 + kGridColumnWidth * column;
        return Rect{left, top, left + kGridColumnWidth, bottom};
    };
    constexpr int kColumns = static_cast<int>(std::size(kGridHeads));
    for (int c = 0; c < kColumns; ++c) {
        report_.DrawBox(dc, kGridLeft + kGridColumnWidth * c, y + 330, kGridColumnWidth, 300, 3,
                        kWhite, kBlack);
        Text(dc, kGridHeads[c], textRect(c, y + 370, y + 670), kHeadFormat);
    }
    dc.SelectFont(cells.ToFont());
    // Row k's box starts at y + 630 + 175k and its text 40 lower, so the Refund row (k = 1) boxes
    // at y + 805 and writes from y + 845.
    for (int k = 0; k < static_cast<int>(std::size(kGridRows)); ++k) {
        const platform::COLORREF fill = k % 2 == 0 ? kGrey : kWhite;
        const int top = y + 630 + kGridRowHeight * k;
        dc.SetBkColor(fill);
        for (int c = 0; c < kColumns; ++c) {
            report_.DrawBox(dc, kGridLeft + kGridColumnWidth * c, top, kGridColumnWidth,
                            kGridRowHeight, 3, fill, kBlack);
            // Column 0 shows the row's label; the others come from the totals.
            const std::string text = c == 0 ? std::string(kGridRows[k].label)
                                            : totals.Text(kGridRows[k].row, kGridColumns[c - 1]);
            Text(dc, text, textRect(c, y + 670 + kGridRowHeight * k, y + 845 + kGridRowHeight * k),
                 kHeadFormat);
        }
    }
    dc.SetBkColor(kWhite);
    // Returns y + 1895 without a note, or the note's top, y + 2120, with one.
    int end = y + 1895;
    if (!note.empty()) {
        LOGFONT bold;
        report_.MakeLogFont(bold, "Times_New_Roman", 12, 700, 0, 0);
        dc.SelectFont(bold.ToFont());
        Text(dc, note, Rect{150, y + 2120, 4500, y + 2520},
             platform::DT_LEFT | platform::DT_WORDBREAK);
        end = y + 2120;
    }
    dc.SetBkColor(previousBack);
    dc.SelectFont(previousFont);
    return end;
}

// ---- CPrintSettlement -----------------------------------------------------------

CPrintSettlement::CPrintSettlement() = default;

CPrintSettlement::~CPrintSettlement() = default;

// Resets everything a layout builds, page state included, so the same report can be laid out
// again.
void CPrintSettlement::ClearLines() {
    lines_.clear();
    totals_.Reset();
    cardName_.clear();
    lastPage_ = 1;
    totalsY_ = kReportFirstY;
}

// A VisaNet record becomes a row; its batch number becomes the group that settled reports sort and
// head by.
void CPrintSettlement::AddLine(const BaseVISANETTRANS_LIB& r, bool markPaymentPlan) {
    SettlementLine line;
    line.group = static_cast<int>(r.wBatchNum.Value());
    line.linkedId = r.LinkedTransId.Value();
    line.settled = r.DateSettled.Serial();
    line.patient = r.PatientName.ToStd();
    line.cardHolder = FormatText("%s %s", r.FName.GetText(), r.LName.GetText());
    line.provider = FormatText("%u", static_cast<unsigned>(r.ProviderId.Value()));
    line.authorization = r.AuthCode.ToStd();
    // A pending line has no settled date: it shows its own, as the list does.
    line.date = DateText(r.DateSettled.IsEmpty() ? r.Date : r.DateSettled, 0);
    line.time = SixDigitTime(r.Time.Value());
    line.identifier = r.Identifier.ToStd();
    line.amount =
        CentsText(Cents(r.AuthAmt.Cents()),
                  std::strcmp(r.Code.GetText(), "CR") == 0 ? MoneyForm::Refund : MoneyForm::Plain);
    // A data source code of 'X' prints as not swiped; any other prints as swiped.
    line.swiped = r.AcctDataSourceCode.Value() == 'X' ? "N" : "Y";
    // totals_.Add counts the record into the grid and answers its card type, whose name the row
    // shows. A payment-plan record gets " *" only when asked.
    cardName_ = CardTypeName(totals_.Add(r));
    line.cardType = markPaymentPlan && r.IsPaymentPlan.Value() ? cardName_ + " *" : cardName_;
    line.cardTail = CardTail(r.AcctNo.ToStd());
    lines_.push_back(std::move(line));
}

// The gateway form of AddLine: "Return" prints as a refund, and an entry mode equal to
// kManualEntryMode prints as not swiped.
void CPrintSettlement::AddLine(const BaseGLOBALTRANS_LIB& r) {
    SettlementLine line;
    line.group = static_cast<int>(r.wBatchNum.Value());
    line.linkedId = r.LinkedTransId.Value();
    line.settled = r.SettleDate.Serial();
    line.patient = r.PatientName.ToStd();
    line.cardHolder = FormatText("%s %s", r.FName.GetText(), r.LName.GetText());
    line.provider = FormatText("%u", static_cast<unsigned>(r.ProviderId.Value()));
    line.authorization = r.ApprovalCode.ToStd();
    line.date = DateText(r.SettleDate.IsEmpty() ? r.Date : r.SettleDate, 1);
    line.time = SixDigitTime(r.Time.Value());
    line.identifier = r.TransactionId.ToStd();
    line.amount = CentsText(
        Cents(r.AuthAmt_100.Cents()),
        std::strcmp(r.TransType.GetText(), "Return") == 0 ? MoneyForm::Refund : MoneyForm::Plain);
    line.swiped = std::strcmp(r.EntryMode.GetText(), kManualEntryMode) == 0 ? "N" : "Y";
    cardName_ = CardTypeName(totals_.Add(r));
    line.cardType = cardName_;
    line.cardTail = CardTail(r.CardNum.ToStd());
    lines_.push_back(std::move(line));
}

// One pass over lines_, which must already be sorted by `keyOf`. A row gets a column heading when
// it opens a page or its key differs from the row before. A row that would pass `limit` starts a
// new page with a heading; the first row of a page is placed even if it alone passes the limit.
template <class Key>
void CPrintSettlement::Paginate(int firstY, int limit, Key&& keyOf) {
    int page = 1;
    int y = firstY;
    bool pageHasLine = false;
    long previousKey = 0;
    for (SettlementLine& line : lines_) {
        const long key = keyOf(line);
        bool heading = !pageHasLine || key != previousKey;
        int height = (heading ? kColumnHeadingHeight : 0) + kReportLineHeight;
        if (pageHasLine && y + height > limit) {
            ++page;
            y = firstY;
            heading = true;
            height = kColumnHeadingHeight + kReportLineHeight;
        }
        line.page = page;
        line.y = y;
        line.heading = heading;
        y += height;
        pageHasLine = true;
        previousKey = key;
    }
    lastPage_ = page;
    totalsY_ = y;
    // When the last row ends below kTotalsOnOwnPageBelow, the totals grid gets a page of its own
    // at firstY; otherwise it follows the last row.
    if (y > kTotalsOnOwnPageBelow) {
        ++lastPage_;
        totalsY_ = firstY;
    }
    SetPageCount(lastPage_);
}

// lower_bound needs pages in rising order along lines_, which Paginate's single pass gives.
template <class Caption>
void CPrintSettlement::DrawLinesOf(DC& dc, int page, Caption&& captionOf) {
    auto first = std::lower_bound(lines_.begin(), lines_.end(), page,
                                  [](const SettlementLine& l, int p) { return l.page < p; });
    for (auto it = first; it != lines_.end() && it->page == page; ++it) {
        int y = it->y;
        // A heading row draws the caption and column heads first, and its line goes below them.
        if (it->heading) y = DrawColumnHeading(dc, y, captionOf(*it));
        DrawLine(dc, y, *it);
    }
}

// The caption goes at y + 110 and the heads from y + 320 to 570, with rules under them; the return
// is the y where the first line goes.
int CPrintSettlement::DrawColumnHeading(DC& dc, int y, const std::string& caption) {
    LOGFONT captionFont;
    LOGFONT headFont;
    MakeLogFont(captionFont, "Arial", 12, 700, 0, 0);
    MakeLogFont(headFont, "Times_New_Roman", 10, 700, 0, 0);
    const platform::Font previous = dc.SelectFont(captionFont.ToFont());
    Text(dc, caption, Rect{0, y + 110, 4500, y + 240}, platform::DT_CENTER);
    dc.SelectFont(headFont.ToFont());
    for (const Head& head : kHeads)
        Text(dc, head.text, {head.left, y + 320, head.right, y + 570}, head.format);
    for (int x : kRuleX) DrawVertLine(dc, x, y + 320, 250, 3, platform::PS_SOLID, kBlack);
    DrawHorzLine(dc, 100, y + kColumnHeadingHeight, 4500, 3, platform::PS_SOLID, kBlack);
    dc.SelectFont(previous);
    return y + kColumnHeadingHeight;
}

// Each line has two text rows: patient, codes, amount and card type on the first; card holder and
// card tail on the second.
int CPrintSettlement::DrawLine(DC& dc, int y, const SettlementLine& line) {
    LOGFONT font;
    MakeLogFont(font, "Times_New_Roman", 10, 400, 0, 0);
    const platform::Font previous = dc.SelectFont(font.ToFont());
    const int top = y + 35;
    const int bottom = y + 125;
    constexpr unsigned centre = platform::DT_CENTER;
    Text(dc, line.patient, {100, top, 1200, bottom}, platform::DT_LEFT);
    Text(dc, line.cardHolder, {100, y + 160, 1200, y + 250}, platform::DT_LEFT);
    Text(dc, line.provider, {1220, top, 1550, bottom}, centre);
    Text(dc, line.authorization, {1550, top, 1900, bottom}, centre);
    Text(dc, line.date, {1900, top, 2250, bottom}, centre);
    Text(dc, line.time, {2250, top, 2650, bottom}, centre);
    Text(dc, line.identifier, {2650, top, 3400, bottom}, centre);
    // The amount is right-aligned 25 short of the rule at 3825.
    Text(dc, line.amount, {3400, top, 3800, bottom}, platform::DT_RIGHT);
    Text(dc, line.swiped, {3825, top, 4250, bottom}, centre);
    Text(dc, line.cardType, {4250, top, 4500, bottom}, centre);
    Text(dc, line.cardTail, {4250, y + 160, 4500, y + 250}, centre);
    for (int x : kRuleX) DrawVertLine(dc, x, y, kReportLineHeight, 3, platform::PS_SOLID, kBlack);
    DrawHorzLine(dc, 100, y + 252, 4500, 3, platform::PS_SOLID, kBlack);
    dc.SelectFont(previous);
    return y + kReportLineHeight;
}

// The range caption is centred at y, but the double rule is drawn at the fixed heights 320 and 340
// whatever y is.
void CPrintSettlement::DrawRangeHeading(DC& dc, int y, const std::string& text) {
    LOGFONT font;
    MakeLogFont(font, "Arial", 12, 700, 1, 0);
    const platform::Font previous = dc.SelectFont(font.ToFont());
    Text(dc, text, {0, y, 4500, y + 160}, platform::DT_CENTER);
    dc.SelectFont(previous);
    DrawHorzLine(dc, 0, 320, 4500, 3, platform::PS_SOLID, kBlack);
    DrawHorzLine(dc, 0, 340, 4500, 3, platform::PS_SOLID, kBlack);
}

// When the caller set no merchant name, the settings' merchant name is used.
std::string CPrintSettlement::MerchantName() const {
    return Merchant.empty() ? Settings().Merchant.Name.ToStd() : Merchant;
}

// Pending layout: every pending record of the country mode, walked through the not-settled index,
// with one heading per provider.
void CPrintSettlement::LayOutPending() {
    ClearLines();
    // The pending list's set: authorised and not settled, every provider.
    CountryRecord(CountryMode).Visit([&](auto& r) {
        const IndexDefinition* index = IndexNamed(*r.File(), kNotSettledIndex);
        if (index == nullptr) return;
        for (std::int32_t at = r.FindFirst(*index, nullptr, nullptr); at > 0;
             at = r.FindNext(*index, false, nullptr, nullptr)) {
            // Records the index yields are still filtered by IsPending.
            if (!IsPending(r)) continue;
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BaseVISANETTRANS_LIB>)
                AddLine(r, true);
            else
                AddLine(r);
        }
    });
    // By provider, each provider's lines in index order.
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const SettlementLine& a, const SettlementLine& b) {
                         // Providers compare as numbers, so "9" comes before "12"; the stable sort
                         // keeps each provider's rows in index order.
                         return std::atol(a.provider.c_str()) < std::atol(b.provider.c_str());
                     });
    // The key is the numeric provider, so each provider's rows open under "Provider ID: n".
    Paginate(kReportFirstY, kPendingPageLimit,
             [](const SettlementLine& l) { return std::atol(l.provider.c_str()); });
}

// The layout runs first so the page count is set before the base helper takes over.
int CPrintSettlement::PreparePrinting(platform::PrintInfo& info) {
    LayOutPending();
    return CPrintHelper::PreparePrinting(info);
}

void CPrintSettlement::EndPrinting(DC&, platform::PrintInfo&) {}

// The totals grid with kPendingNote goes only on lastPage_, which may be a page with no rows.
void CPrintSettlement::PrintPage(DC& dc, platform::PrintInfo& info) {
    const int page = info.currentPage;
    PrintHeader(dc, lines_.empty() ? kNoPendingTitle : kPendingTitle, MerchantName());
    DrawLinesOf(dc, page, [](const SettlementLine& l) {
        return FormatText("Provider ID: %d", static_cast<int>(std::atol(l.provider.c_str())));
    });
    if (page == lastPage_) ReportDrawing(*this).TotalsGrid(dc, totalsY_, totals_, kPendingNote);
    PrintFooter(dc, page, CountryMode);
}

// ---- CPrintOldSettlement ----------------------------------------------------------

CPrintOldSettlement::CPrintOldSettlement() = default;

// Settled layout for FromDate..ToDate, limited to the batch numbers in `batches` when it is given.
void CPrintOldSettlement::LayOutSettled(const std::vector<std::int32_t>* batches) {
    ClearLines();
    const std::uint16_t from = FromDate.Serial();
    const std::uint16_t to = ToDate.Serial();
    // A zero from date, or a from date after the to date, gives no rows; the sort and pagination
    // still run, so one page of empty totals prints.
    if (from != 0 && from <= to) {
        CountryRecord(CountryMode).Visit([&](auto& r) {
            const IndexDefinition* index = IndexNamed(*r.File(), kSettledByDateIndex);
            if (index == nullptr) return;
            // The first key of the from date, every provider.
            r.Reset();
            SettledDateOf(r).SetSerial(from);
            r.ProviderId.SetValue(0);
            r.LinkedTransId.SetValue(0);
            r.bAuthorized.SetValue(true);
            for (std::int32_t at = r.Find(*index, true, kSearchInRange, nullptr, nullptr); at > 0;
                 at = r.FindNext(*index, false, nullptr, nullptr)) {
                const std::uint16_t settled = SettledDateOf(r).Serial();
                // The index runs by settled date, so the first date past `to` ends the walk, and
                // dates before `from` are skipped.
                if (settled > to) break;
                if (settled < from) continue;
                // With a batch list, records of other batches are skipped.
                if (batches != nullptr &&
                    std::find(batches->begin(), batches->end(),
                              static_cast<std::int32_t>(r.wBatchNum.Value())) == batches->end())
                    continue;
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BaseVISANETTRANS_LIB>)
                    AddLine(r, false);
                else
                    AddLine(r);
            }
        });
    }
    // By day and batch; each batch's lines in index order.
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const SettlementLine& a, const SettlementLine& b) {
                         if (a.settled != b.settled) return a.settled < b.settled;
                         return a.group < b.group;
                     });
    // Rows start below the range heading. The key packs the day above the low 16 bits and the
    // batch in them, so day 2 batch 5 gives 131077 and a change of either opens a "Batch ID"
    // heading.
    Paginate(kReportFirstY + kRangeHeadingHeight, kSettledPageLimit,
             [](const SettlementLine& l) { return static_cast<long>(l.settled) << 16 | l.group; });
}

// Every batch of the range is included.
int CPrintOldSettlement::PreparePrinting(platform::PrintInfo& info) {
    LayOutSettled(nullptr);
    return CPrintHelper::PreparePrinting(info);
}

void CPrintOldSettlement::PrintPage(DC& dc, platform::PrintInfo& info) {
    const int page = info.currentPage;
    PrintHeader(dc, lines_.empty() ? kNoSettledTitle : kSettledTitle, MerchantName());
    const std::string from = DateText(FromDate, CountryMode);
    // A non-zero RangeFlag prints both ends of the range; zero prints FromDate alone.
    DrawRangeHeading(dc, kReportFirstY,
                     RangeFlag != 0 ? FormatText("Batches settled from: %s to %s", from.c_str(),
                                                 DateText(ToDate, CountryMode).c_str())
                                    : FormatText("Batches settled on: %s", from.c_str()));
    DrawLinesOf(dc, page,
                [](const SettlementLine& l) { return FormatText("Batch ID: %d", l.group); });
    // No note goes under the settled report's grid.
    if (page == lastPage_) ReportDrawing(*this).TotalsGrid(dc, totalsY_, totals_, "");
    PrintFooter(dc, page, CountryMode);
}

// ---- CPrintConfirmation --------------------------------------------------------------

CPrintConfirmation::CPrintConfirmation() = default;

// Splits at single blanks into up to kMaxBatches numbers and leaves the rest of BatchList at 0. It
// sorts ascending only when the second number is non-zero and below the first: "12 9 15" becomes
// 9, 12, 15, but "9 15 12" stays as read. A word that is not a number, or the empty word between
// two blanks, stores 0.
void CPrintConfirmation::ParseBatchList(const std::string& text) {
    BatchList.fill(0);
    std::string rest = Trimmed(text);
    int count = 0;
    while (!rest.empty() && count < kMaxBatches) {
        const std::size_t blank = rest.find(' ');
        const std::string word = rest.substr(0, blank);
        BatchList[static_cast<std::size_t>(count++)] = std::atoi(word.c_str());
        rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    }
    if (count >= 2 && BatchList[1] != 0 && BatchList[1] < BatchList[0]) {
        for (int i = 0; i < count; ++i) {
            int smallest = i;
            for (int j = i + 1; j < count; ++j)
                if (BatchList[static_cast<std::size_t>(j)] <
                    BatchList[static_cast<std::size_t>(smallest)])
                    smallest = j;
            std::swap(BatchList[static_cast<std::size_t>(i)],
                      BatchList[static_cast<std::size_t>(smallest)]);
        }
    }
}

// Distinct batch numbers in row order, each followed by two blanks; only adjacent equal numbers
// merge, so groups 9, 9, 12 give "9  12  ".
std::string CPrintConfirmation::AcceptedBatchesText() const {
    std::string text;
    bool any = false;
    int previous = 0;
    for (const SettlementLine& line : lines_) {
        if (any && line.group == previous) continue;
        text += FormatText("%d  ", line.group);
        previous = line.group;
        any = true;
    }
    return text;
}

// Confirmation layout: the records of the listed batches settled today.
int CPrintConfirmation::PreparePrinting(platform::PrintInfo& info) {
    FromDate.SetDate(SYSDATE::Today());
    ToDate.SetDate(SYSDATE::Today());
    std::vector<std::int32_t> batches;
    // The list ends at the first number below 1, so an unused 0 slot or a 0 read from the text
    // ends it.
    for (std::int32_t batch : BatchList) {
        if (batch < 1) break;
        batches.push_back(batch);
    }
    // With no batches there are no rows and the totals are zero.
    if (batches.empty())
        ClearLines();
    else
        LayOutSettled(&batches);
    // Always one page: the rows feed only the totals and the batch text, never a table, so
    // Paginate's page count is overridden.
    lastPage_ = 1;
    SetPageCount(1);
    return CPrintHelper::PreparePrinting(info);
}

// The batch text comes from records found settled today, not from BatchList, so a listed batch
// with no such record is not printed.
void CPrintConfirmation::PrintPage(DC& dc, platform::PrintInfo&) {
    PrintHeader(dc, lines_.empty() ? kNoSettledTitle : kConfirmationTitle, MerchantName());
    const int y = kReportFirstY;
    LOGFONT font;
    MakeLogFont(font, "Arial", 12, 700, 1, 0);
    const platform::Font previous = dc.SelectFont(font.ToFont());
    Text(dc, "Batch Accepted #(s): " + AcceptedBatchesText(), {180, y + 180, 4500, y + 340},
         platform::DT_LEFT);
    Text(dc, "Batches settled on date: " + DateText(FromDate, CountryMode),
         {180, y + 360, 4500, y + 520}, platform::DT_LEFT);
    dc.SelectFont(previous);
    DrawHorzLine(dc, 0, 320, 4500, 3, platform::PS_SOLID, kBlack);
    DrawHorzLine(dc, 0, 340, 4500, 3, platform::PS_SOLID, kBlack);
    ReportDrawing(*this).TotalsGrid(dc, y + 540, totals_, "");
    PrintFooter(dc, 1, CountryMode);
}

}  // namespace tekra
