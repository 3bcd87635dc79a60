#pragma once
// `CPrintReceipt`: the one-page receipt of one stored card transaction (the
// US record in country mode 0, the Canadian one in mode 1; any other mode
// prints header and footer only). The card number reaches the page only
// masked to its last four characters.
//
// Page layout (device units at 600 an inch; boxes are left, top, width,
// height with a black pen 3 wide; grey RGB 200, 200, 200, light grey
// 235, 235, 235):
//
// | part            | at y       | content                                                |
// |-----------------|------------|--------------------------------------------------------|
// | header          | 90-320     | "<app> Tollis", the merchant's "Name", the title       |
// | heading box     | 360        | 4 heading lines on grey; weekday and date on light grey |
// | details box     | +630       | 4 detail lines on light grey (the 4th right-aligned)   |
// | treatment table | +590       | kinds 0 and 1 with receipt option 2 only: heads on     |
// |                 |            | grey, up to 20 rows of 130 in a white box 2650 high    |
// | details block   | +2650 or 0 | banner (voids), rows of label 40-1200 and value        |
// |                 |            | 1250-2500, 150 high, 180 apart; signature line for     |
// |                 |            | kinds 0 and 1                                          |
// | footer          | 6100-6250  | "Page 1 of 1", today                                   |
//
// Kinds: 0 charge, 1 refund, 2 voided, 3 void request failed. A charge not
// yet authorized (placed in the batch) reads "Amount To Be Charged:" and
// "Authorization:" kNotYetAuthorizedText; a transaction id that never came
// (blank or zeros) reads "None".
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "QN_TEKRA/cards/PrintHelper.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/records/payments/GlobalTransLib.h"
#include "QN_TEKRA/records/payments/VisanetTransLib.h"

namespace tekra {

constexpr const char kReceiptTitle[] = "CREDIT CARD RECEIPT";
constexpr const char kReceiptNotFoundTitle[] = "NO CREDIT CARD TRANSACTION FOUND";
constexpr const char kNotYetAuthorizedText[] = "NOT YET AUTHORIZED - IN THE BATCH";
// Treatment rows that end inside the table's box.
constexpr int kTreatmentRowsInBox = 20;

class CPrintReceipt : public CPrintHelper {
  public:
    static constexpr int kColumns = 10;

    CPrintReceipt();
    ~CPrintReceipt() override;

    // Finds the transaction by its linked id and the merchant it names;
    // then the base.
    int PreparePrinting(platform::PrintInfo& info) override;
    void PrintPage(platform::DC& dc, platform::PrintInfo& info) override;
    void EndPrinting(platform::DC& dc, platform::PrintInfo& info) override;

    int CountryMode = 0;
    std::uint32_t LinkedId = 0;
    int Kind = 0;
    std::array<std::string, kColumns> Columns;
    std::string DetailsText;
    std::string HeadingText;
    std::string TreatmentText;
    // The header's merchant name when the transaction names none of its own
    // to show (a Canadian one, or none found): the caller's merchant's.
    std::string HeldMerchantName;

    // After PreparePrinting: whether the transaction was found, and the
    // merchant name the header shows.
    bool Found() const { return found_; }
    const std::string& MerchantName() const { return merchantName_; }

  private:
    int PrintHeadingBox(platform::DC& dc, int at);
    int PrintDetailsBox(platform::DC& dc, int at);
    int PrintTreatmentTable(platform::DC& dc, int at);
    int PrintDetailsBlock(platform::DC& dc, int at);
    void TakeKindFromRecord();
    bool IsRefund() const;
    void SplitColumns(const std::string& line);

    std::unique_ptr<BaseVISANETTRANS_LIB> us_;
    std::unique_ptr<BaseGLOBALTRANS_LIB> canada_;
    bool found_ = false;
    std::string merchantName_;
};

// The 12-hour text "hh:mm am" of a time kept as HHMMSS or as HHMM.
std::string TwelveHourFromHhmmss(std::uint32_t hhmmss);
std::string TwelveHourFromHhmm(std::uint32_t hhmm);

// The bodies of the exports that print and preview a receipt: linked id 0
// is refused with its log line; otherwise the access is logged and the
// receipt (country mode, copies and header name of `merchant`'s pair)
// printed or previewed under the default caption. Both give 0.
int PrintReceiptOfTransaction(std::uint32_t linkedId, const std::string& details,
                              const std::string& treatment, const std::string& heading,
                              const MerchantContext& merchant = MerchantContext());
int PreviewReceiptOfTransaction(std::uint32_t linkedId, const std::string& details,
                                const std::string& treatment, const std::string& heading,
                                const MerchantContext& merchant = MerchantContext());

// The receipt of a silent void of the United States sale `linkedId`, for
// `merchant` (its name and copies): the receipt hook a silent run is given.
void PrintReversalReceipt(std::uint32_t linkedId, const MerchantContext& merchant);

}  // namespace tekra
