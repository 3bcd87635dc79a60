#pragma once
// `CBulkAuthorization` (template 3319): a test tool that fills the United
// States card transaction file with made-up sales on the processors'
// published test card numbers and authorizes each through the
// authorization dialog's silent sale, so that a whole batch can be run
// against a test host.
//
// Controls:
//
// | id   | kind          | caption / label            | member / columns                     |
// |------|---------------|----------------------------|--------------------------------------|
// | 3318 | list (report) |                            | "Transaction" 75, "First Name" 100,  |
// |      |               |                            | "Last Name" 100, "Amount" 50,        |
// |      |               |                            | "Account Number" 150 (masked),       |
// |      |               |                            | "Zip Code" 75, "Exp Date" 75,        |
// |      |               |                            | "Auth Code" 75                       |
// | 3323 | list (report) |                            | "Card Number" 150, "Card Type" 75    |
// | 3320 | edit          | "Batch Trans Count:"       | RequestedCount                       |
// | 3326 | edit          | "Start Linked TransId:"    | NextLinkedId                         |
// | 3321 | button        | "Add"                      | OnAdd                                |
// | 3324 | button        | "Submit Authorizations"    | OnSubmit                             |
// | 1    | button        | "OK"                       |                                      |
//
// Add: the card list's numbers are appended to `CardNumbers`, the generator
// is seeded with the millisecond tick, and rows are drawn until
// `RowsAdded` reaches the requested count. A row draws, in this order:
// first name (r % 40), last name (r % 40), amount (r % 1500 + 500 cents),
// card (r % the numbers), ZIP code (r % 10), month (r % 12 + 1), year
// (this two-digit year + r % 10). Add again goes on from the rows added.
//
// Submit: the generator is seeded, `RowsAdded` counts the rows done from 0;
// a requested count of 0 does nothing, a start id below 1 is refused. Each
// row, until the count or the last row: the next free linked id (used ones
// skipped; the run ends at 2147483647), the sale stored as a queued one
// ("56", 'N', the name run together as patient, account "101", merchant
// 59999, today, hhmm00), a house (r % 99999 + 1), a street kind and name
// (r % 10 each) for the address "First Last\r\n 12 Oak Road\r\nBaltimore
// City MD 21201\r\n", the silent sale. The sale stays locked from its add
// until its outcome is stored: approved, the row shows its authorization
// code; sent without an answer stored (it may be charged), it is kept to
// wait for a check and the row shows "SENT - MAY BE CHARGED"; else it is
// deleted under that lock and the row shows "FAILED". A sale that cannot be
// stored ends the run with a log line, its row without a code.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/dialog.h"

namespace platform {
class ListCtrl;
}

namespace tekra {

constexpr int kBulkAuthorizationDialog = 3319;
constexpr int kIdcBulkTransactions = 3318;
constexpr int kIdcBulkCount = 3320;
constexpr int kIdcBulkAdd = 3321;
constexpr int kIdcBulkCards = 3323;
constexpr int kIdcBulkSubmit = 3324;
constexpr int kIdcBulkStartId = 3326;
constexpr int kBulkAuthCodeColumn = 7;
constexpr const char kBulkFailedText[] = "FAILED";
constexpr const char kBulkSentText[] = "SENT - MAY BE CHARGED";
constexpr const char kBulkStartRefused[] = "The start linked transaction id must be 1 or more.";

class CBulkAuthorization : public platform::Dialog {
  public:
    explicit CBulkAuthorization(platform::Wnd* parent = nullptr);

    std::int32_t RequestedCount = 0;
    std::int32_t RowsAdded = 0;
    std::int32_t NextLinkedId = 0;
    std::vector<std::string> CardNumbers;

    // One drawn sale (the list shows the number masked).
    struct Row {
        std::string firstName;
        std::string lastName;
        std::int32_t cents = 0;
        std::string cardNumber;
        std::string zip;
        std::string expiry;  // MMYY
    };
    const std::vector<Row>& Rows() const { return rows_; }

    void OnAdd();
    void OnSubmit();

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;

  private:
    platform::ListCtrl* Transactions() const;
    platform::ListCtrl* Cards() const;
    // Stores, authorizes and reads back row `index`; false to end the run.
    bool SubmitRow(int index);
    // The next linked id not in the file, in NextLinkedId; false at the end
    // of the id range.
    bool FindFreeLinkedId();

    std::vector<Row> rows_;
};

}  // namespace tekra
