#pragma once
// The settlement reports: three `CPrintHelper` reports on one line table, one
// line layout and one totals grid (CardTotals.h).
//
// | report                | title (no line: the second)            | lines                         |
// |-----------------------|----------------------------------------|-------------------------------|
// | `CPrintSettlement`    | "PENDING CREDIT CARD TRANSACTIONS" /   | the pending set (authorised,  |
// |                       | "THERE ARE NO UNSETTLED TRANSACTIONS!" | not settled) of every         |
// |                       |                                        | provider, by provider         |
// | `CPrintOldSettlement` | "SETTLED CREDIT CARD BATCHES" /        | settled from .. to (every     |
// |                       | "THERE WERE NO SETTLED TRANSACTIONS!"  | provider), by date and batch  |
// | `CPrintConfirmation`  | "CREDIT CARD SETTLEMENT CONFIRMATION" /| settled today in a batch of   |
// |                       | "THERE WERE NO SETTLED TRANSACTIONS!"  | the list; one page, no lines  |
//
// The title follows whether any line exists, never a field of the first
// line (a refund has no authorization code, a hand-settled line batch 0).
//
// Line (device units at 600 an inch; "Times_New_Roman" 10 pt weight 400,
// first band y+35..y+125, second band y+160..y+250; 250 high):
//
// | text          | columns     | band   | content (US record / Canadian record)          |
// |---------------|-------------|--------|------------------------------------------------|
// | patient       | 100-1200    | first  | `PatientName`, left                            |
// | card holder   | 100-1200    | second | "%s %s" of `FName`, `LName`, left              |
// | provider      | 1220-1550   | first  | "%u" of `ProviderId`                           |
// | authorization | 1550-1900   | first  | `AuthCode` / `ApprovalCode`                    |
// | date          | 1900-2250   | first  | settled date, style 3 ("  /  /  " unset)       |
// | time          | 2250-2650   | first  | "%6.6u" of `Time`                              |
// | identifier    | 2650-3400   | first  | `Identifier` / `TransactionId`                 |
// | amount        | 3400-3815   | first  | "%.2lf", '-' before a refund ("CR"/"Return")   |
// | swiped        | 3825-4250   | first  | "N" keyed ('X' / "MANUAL"), else "Y"           |
// | card type     | 4250-4500   | first  | brand of the totals; pending US: "%s *" for a  |
// |               |             |        | payment plan                                   |
// | card tail     | 4250-4500   | second | last four characters of the card number, its   |
// |               |             |        | trailing blanks cut; never more of it          |
//
// Column heading (572 high): caption "Arial" 12 pt weight 700 centred in
// 0..4500 at y+110..y+240 ("Provider ID: %d" pending, "Batch ID: %d"
// settled); heads "Times_New_Roman" 10 pt weight 700 at y+320..y+570,
// centred with word wrap (see kHeads in the .cpp); rules at the eight column
// bounds from y+320, 250 long; a bar at y+572.
//
// Pagination. Every page starts below its furniture (pending at 360,
// settled at 540 under the range heading); a line that starts a page or a
// new group takes its column heading first (572 + 250), else 250; an item
// that would pass the page's limit (pending 5300, settled 5500) starts the
// next page. Each line keeps the page and y it was laid out at, and the page
// draws exactly those, so every line is on the page its number bears. The
// totals grid (1895, with the pending note 2520) follows the last line,
// or has a page of its own when that line ends below 3500. There is no
// limit on the number of lines.
//
// Totals grid at y: two bars at y+200 and y+220; seven boxes 630 wide at
// x = 50 + 630 c; head row at y+330 (300 high, white), eight rows of 175
// from y+630, grey (200, 200, 200) for even rows, white for odd ones:
//
// | row | label           | CardTotals row   |
// |-----|-----------------|------------------|
// | 0   | "Charge Total:" | kCharges         |
// | 1   | "Refund Total:" | kRefund          |
// | 2   | "Deposit Total:"| kDeposit         |
// | 3   | "# Of Charges:" | kChargeCount     |
// | 4   | "# Swiped:"     | kSwipedCount     |
// | 5   | "# Not Swiped:" | kNotSwipedCount  |
// | 6   | "$ Swiped:"     | kSwipedAmount    |
// | 7   | "$ Not Swiped:" | kNotSwipedAmount |
//
// Heads: "Description", "Visa", "MC", "MC Visa Total", "Discover Novus",
// "American Express", "Total" (columns Visa, MC, MC & Visa, Discover, AmEx,
// Total). The note, where a report has one, at 150, y+2120, 4500, y+2520.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/CardTotals.h"
#include "QN_TEKRA/cards/PrintHelper.h"
#include "QN_TEKRA/data/DateTimeVars.h"

namespace tekra {

constexpr const char kPendingTitle[] = "PENDING CREDIT CARD TRANSACTIONS";
constexpr const char kNoPendingTitle[] = "THERE ARE NO UNSETTLED TRANSACTIONS!";
constexpr const char kSettledTitle[] = "SETTLED CREDIT CARD BATCHES";
constexpr const char kNoSettledTitle[] = "THERE WERE NO SETTLED TRANSACTIONS!";
constexpr const char kConfirmationTitle[] = "CREDIT CARD SETTLEMENT CONFIRMATION";
constexpr const char kPendingNote[] =
    "After these transactions have been settled, we recommend that you attach the list to the"
    " Tollis Settlement Confirmation\n * - Denotes Payment Plan";

// Page geometry shared with the authorization queue report.
constexpr int kReportFirstY = 360;
constexpr int kReportLineHeight = 250;
constexpr int kColumnHeadingHeight = 572;
constexpr int kTotalsOnOwnPageBelow = 3500;
constexpr int kPendingPageLimit = 5300;
constexpr int kSettledPageLimit = 5500;
constexpr int kRangeHeadingHeight = 180;
constexpr int kTotalsGridHeight = 1895;
constexpr int kTotalsNoteHeight = 2520;

// One report line; the texts as drawn.
struct SettlementLine {
    int page = -1;
    int y = 0;             // where the line (or its heading) is drawn
    bool heading = false;  // a column heading goes before it
    int group = 0;         // batch number
    std::uint32_t linkedId = 0;
    std::uint16_t settled = 0;  // serial of the settled date
    std::string patient;
    std::string cardHolder;
    std::string provider;
    std::string authorization;
    std::string date;
    std::string time;
    std::string identifier;
    std::string amount;
    std::string swiped;
    std::string cardType;
    std::string cardTail;
};

// The last four characters of a card number after its trailing blanks.
std::string CardTail(const std::string& cardNumber);

// What the reports' shared parts draw (also used by the queue report).
class ReportDrawing {
  public:
    explicit ReportDrawing(CPrintHelper& report) : report_(report) {}
    // The grid of `totals` at y with `note` (none when empty); y + 2120 with
    // a note, y + 1895 without.
    int TotalsGrid(platform::DC& dc, int y, const CardTotals& totals, const std::string& note);

  private:
    CPrintHelper& report_;
};

// The pending settlement report.
class CPrintSettlement : public CPrintHelper {
  public:
    CPrintSettlement();
    ~CPrintSettlement() override;

    int PreparePrinting(platform::PrintInfo& info) override;
    void PrintPage(platform::DC& dc, platform::PrintInfo& info) override;
    void EndPrinting(platform::DC& dc, platform::PrintInfo& info) override;

    // 0 US records, 1 Canadian ones; set by the caller.
    int CountryMode = 0;
    // The merchant name of the header; empty: the current merchant's.
    std::string Merchant;

    // After PreparePrinting.
    const std::vector<SettlementLine>& Lines() const { return lines_; }
    const CardTotals& Totals() const { return totals_; }
    // The page that carries the totals and where on it.
    int LastPage() const { return lastPage_; }
    int TotalsY() const { return totalsY_; }

  protected:
    // Lines cleared, totals reset.
    void ClearLines();
    // Appends the line of one record and adds it to the totals; " *" after
    // the card type of a US payment plan when `markPaymentPlan`.
    void AddLine(const BaseVISANETTRANS_LIB& record, bool markPaymentPlan);
    void AddLine(const BaseGLOBALTRANS_LIB& record);
    // Lays out every line from `firstY` with page limit `limit`; a heading
    // before the first line of a page and at every change of `keyOf`.
    template <class Key>
    void Paginate(int firstY, int limit, Key&& keyOf);
    // Draws the lines of `page` where they were laid out; the caption of a
    // heading from `captionOf`.
    template <class Caption>
    void DrawLinesOf(platform::DC& dc, int page, Caption&& captionOf);
    int DrawColumnHeading(platform::DC& dc, int y, const std::string& caption);
    int DrawLine(platform::DC& dc, int y, const SettlementLine& line);
    // The range heading of the settled reports ("Arial" 12 pt bold italic).
    void DrawRangeHeading(platform::DC& dc, int y, const std::string& text);
    std::string MerchantName() const;

    std::vector<SettlementLine> lines_;
    CardTotals totals_;
    std::string cardName_;
    int lastPage_ = 1;
    int totalsY_ = kReportFirstY;

  private:
    void LayOutPending();
};

// The batches settled in a date range (or on one date), by batch.
class CPrintOldSettlement : public CPrintSettlement {
  public:
    CPrintOldSettlement();

    int PreparePrinting(platform::PrintInfo& info) override;
    void PrintPage(platform::DC& dc, platform::PrintInfo& info) override;

    DateVar FromDate;
    DateVar ToDate;
    // 1 "Batches settled from: %s to %s", 0 "Batches settled on: %s".
    std::int32_t RangeFlag = 1;

  protected:
    // Every transaction settled from FromDate to ToDate, every provider, in
    // date order, grouped by batch; with `batches` only those batches.
    void LayOutSettled(const std::vector<std::int32_t>* batches);
};

// The one-page confirmation of the batches accepted today.
class CPrintConfirmation : public CPrintOldSettlement {
  public:
    static constexpr int kMaxBatches = 500;

    CPrintConfirmation();

    int PreparePrinting(platform::PrintInfo& info) override;
    void PrintPage(platform::DC& dc, platform::PrintInfo& info) override;

    // Fills the batch list from blank-separated numbers: trimmed, `atoi`
    // of each word, at most 500; sorted ascending when the second is not 0
    // and below the first.
    void ParseBatchList(const std::string& text);
    // The accepted batches; the list ends at the first entry below 1.
    std::array<std::int32_t, kMaxBatches> BatchList{};

    // "%d  " of each batch of the line table, repeats skipped.
    std::string AcceptedBatchesText() const;
};

}  // namespace tekra
