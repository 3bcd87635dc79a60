#pragma once
// `CDateFixUtilityDialog` (template 3322): moves the transaction date of US
// card transactions stored one hundred years early (1921 for 2021) forward,
// when the record's creation date lies in 2021. "Start" walks the
// "LINKED TRANS ID" index once and is then disabled; "Close" ends the dialog.
//
// | control | id   | what                                                |
// |---------|------|-----------------------------------------------------|
// | text    | 3328 | "Total Record Count:" value                         |
// | text    | 3329 | "Records Date Reset Count:" value ("0" at start)    |
// | text    | 3334 | "Records Remaining To Scan:" value ("0" at start)   |
// | text    | 3330 | "Card transactions made in 2021 but dated 1921 are   |
// |         |      | dated 2021" (a Canadian practice never sees it: it  |
// |         |      | gets only the box `kDateFixCanadianText`)           |
// | bar     | 3331 | one step a record scanned                           |
// | button  | 3332 | "Start"                                             |
// | button  | 3335 | "Close"                                             |
//
// A record another session holds locked keeps its date and is not counted;
// a record is read again once locked, so a change made meanwhile by another
// workstation is neither lost nor repaired twice.
#include <cstdint>
#include <memory>
#include <string>

#include "QN_TEKRA/records/payments/VisanetTransLib.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kDateFixDialog = 3322;
constexpr int kIdcDateFixTotal = 3328;
constexpr int kIdcDateFixReset = 3329;
constexpr int kIdcDateFixNote = 3330;
constexpr int kIdcDateFixProgress = 3331;
constexpr int kIdcDateFixStart = 3332;
constexpr int kIdcDateFixRemaining = 3334;
constexpr int kIdcDateFixClose = 3335;
constexpr const char kDateFixCaption[] = "Tollis Toolkit Date Fix Utility";
constexpr const char kDateFixCanadianText[] = "Canadian Customers do not need to run this utility";

class CDateFixUtilityDialog : public platform::Dialog {
  public:
    explicit CDateFixUtilityDialog(platform::Wnd* parent = nullptr);
    ~CDateFixUtilityDialog() override;

    std::int32_t TotalCount = 0;
    std::int32_t RemainingCount = 0;
    std::string TotalText;
    std::string ResetText = "0";
    std::string RemainingText = "0";

    // The repair behind "Start"; the number of records whose date moved.
    std::int32_t RunRepair();

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;

  private:
    std::int32_t CountLinkedKeys();

    std::unique_ptr<BaseVISANETTRANS_LIB> transaction_;
};

// `ResetDatesUtility`: the Canadian message in country mode 1, else the
// dialog run modally. Always 0.
int RunResetDatesUtility();

}  // namespace tekra
