#pragma once
// `CPrintBatchAuth`: the queue of card transactions stored for a later
// authorization and not yet authorised, one line a transaction, with the
// totals grid (SettlementReports.h) and its note. Title "PENDING CREDIT
// CARD AUTHORIZATIONS", or "THERE ARE NO UNAUTHORIZED TRANSACTIONS!" for an
// empty queue.
//
// The lines hold cardholder data: every page drawn of a non-empty queue
// writes one access record to the transaction log, "***** Accessing
// Cardholder Data *****" and a line "\tAccount: %s  Date: %s" for each line
// of the page; an empty queue writes none.
//
// Which records: the second "BY PROVIDER NOT SETTLED" index of the country's
// transaction file (CountryRecord.h), from its first record, in index
// order, until a record is authorised or none follows.
//
// Layout: a counter y starts at 932 on page 1 and grows by 250 before each
// line; past 5500 the page grows and y restarts at 932. The totals go on the
// last line's page, or on a page of their own when its y is above 3500. A
// page draws its column heading at 360 (402 high) and its lines from 762,
// 250 apart.
//
// Line (first band y+35..y+125, second y+160..y+250, "Times_New_Roman" 10
// pt weight 400):
//
// | text        | columns   | band   | content                                     |
// |-------------|-----------|--------|---------------------------------------------|
// | patient     | 100-1200  | first  | `PatientName`, left; a sale sent with no    |
// |             |           |        | answer stored (SentWithoutAnswer) after     |
// |             |           |        | "SENT - MAY BE CHARGED: "                   |
// | card holder | 100-1200  | second | "%s %s" of `FName`, `LName`, left           |
// | provider    | 1220-1550 | first  | `MerchantText` (TransactionTexts.h)          |
// | last four   | 1550-1900 | first  | card number, trailing blanks cut, last four |
// | date        | 1900-2250 | first  | `Date`, style 3                             |
// | time        | 2250-2650 | first  | "%6.6u" of `Time`                           |
// | account     | 2650-3400 | first  | `strAccountID`                              |
// | amount      | 3400-3815 | first  | "%.2lf", '-' before a refund                |
// | swiped      | 3825-4250 | first  | "N" keyed, else "Y"                         |
// | card type   | 4250-4500 | first  | brand of the totals                         |
// | last four   | 4250-4500 | second | again                                       |
#include <cstdint>
#include <string>
#include <vector>

#include "QN_TEKRA/cards/CardTotals.h"
#include "QN_TEKRA/cards/PrintHelper.h"

namespace tekra {

constexpr const char kQueueTitle[] = "PENDING CREDIT CARD AUTHORIZATIONS";
constexpr const char kNoQueueTitle[] = "THERE ARE NO UNAUTHORIZED TRANSACTIONS!";
constexpr const char kQueueNote[] =
    "After these transactions have been authorized, you will still need to settle them.\n"
    " * - Denotes Payment Plan";

struct AuthorizationLine {
    int page = -1;
    bool used = false;
    std::string patient;
    std::string cardHolder;
    std::string lastFour;
    std::string provider;
    std::string date;     // as printed, in the practice's form
    std::string logDate;  // as the cardholder data log keeps it ("MM/DD/YY")
    std::string time;
    std::string amount;
    std::string swiped;
    std::string cardType;
    std::string account;
};

class CPrintBatchAuth : public CPrintHelper {
  public:
    CPrintBatchAuth();
    ~CPrintBatchAuth() override;

    int PreparePrinting(platform::PrintInfo& info) override;
    void PrintPage(platform::DC& dc, platform::PrintInfo& info) override;
    void EndPrinting(platform::DC& dc, platform::PrintInfo& info) override;

    // 0 US records, 1 Canadian ones; set by the caller.
    int CountryMode = 0;

    const std::vector<AuthorizationLine>& Lines() const { return lines_; }
    const CardTotals& Totals() const { return totals_; }
    int LastPage() const { return lastPage_; }

  private:
    void AddLine(const BaseVISANETTRANS_LIB& r, int page);
    void AddLine(const BaseGLOBALTRANS_LIB& r, int page);
    int DrawHeading(platform::DC& dc, int y);
    int DrawLine(platform::DC& dc, int y, const AuthorizationLine& line);

    std::vector<AuthorizationLine> lines_;
    CardTotals totals_;
    std::string cardName_;
    int lastPage_ = 0;
};

}  // namespace tekra
