#pragma once
// One ACH payment: a United States debit or credit through the
// check-verification service, or a Canadian payment handed to the Canadian
// payment file; and the `ACH_Transaction` dialog that takes one from the
// user.
//
// Transaction-log lines of a United States submission:
//
// | line    | format                                                        |
// |---------|---------------------------------------------------------------|
// | payment | "%s: %s, %s, %.02f, [%s], %s/%s, %d": local time "%m/%d/%Y     |
// |         | %H:%M:%S %z", name on check, merchant Id, signed amount,       |
// |         | RefID, "Business"/"Personal", "Savings"/"Checking", TransID    |
// | failure | "   [ERROR] SOAP Error Code=%d, HResult Code=0x%X, %s": the    |
// |         | client's error state, the result code, its system text (for a  |
// |         | SOAP fault: the fault string, `ShownFaultText`; it is also     |
// |         | recorded after the codes as the last error)                    |
//
// RefID: "%s:%s:%4d" of the merchant Id, the local time "%m%d%Y%H%M%S" and a
// number from 1000 on (the runtime generator seeded with the tick count).
// ProcessDate: the local date "%m%d%y". Address and ZipCode are not sent,
// nor the dialog's date.
#include <string>
#include <vector>

#include "QN_TEKRA/eft/AchMerchants.h"
#include "QN_TEKRA/eft/CheckVerify.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kAchTransactionDialog = 3247;
constexpr int kIdcAchMerchant = 3179;
constexpr int kIdcAchName = 3182;
constexpr int kIdcAchDescription = 3183;
constexpr int kIdcAchAmount = 3181;
constexpr int kIdcAchDate = 3192;
constexpr int kIdcAchPersonal = 3189;
constexpr int kIdcAchBusiness = 3190;
constexpr int kIdcAchChecking = 3185;
constexpr int kIdcAchSaving = 3187;

// "RefID" of merchant `id` at `now` with the generator's number `draw`.
std::string AchRefId(const std::string& id, std::time_t now, int draw);

// A SOAP fault's text as the log and the last error may hold it: at most
// kShownFaultLength characters, control characters as "?", and every run of
// five digits or more (single blanks or dashes between its groups) masked
// but its last four, as an account or routing number would be.
constexpr std::size_t kShownFaultLength = 200;
std::string ShownFaultText(const std::string& fault);

class ACH_Transaction : public platform::Dialog {
  public:
    // The merchant list is loaded from the registry store.
    explicit ACH_Transaction(platform::Wnd* parent = nullptr);

    // Submits one United States payment with merchant `index`: the result's
    // TransID (0 when the call failed or the payment was refused). An index
    // outside the list or an amount that is no number is refused before
    // anything is written or sent (log line, last error, 0).
    int SubmitUS(int index);
    // The Canadian path: route "C"/"c" + 5 transit + 3 bank characters. 1
    // when the payment was stored (and uploaded when last), else 0.
    int SubmitCanadian(const std::string& patientName, bool lastPayment);

    std::vector<MERCHANT> merchants;
    std::string route;
    std::string account;
    std::string name;
    std::string description;
    std::string dataFolder;
    float amount = 0;
    int savings = 0;   // 0 Checking, 1 Saving
    int business = 0;  // 0 Personal, 1 Business
    platform::DateValue date;
    CheckVerify::CheckStatus result;
    // True once Submit has sent a payment from the dialog.
    bool submitted = false;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnOK() override;

  private:
    void ReformatAmount();
};

}  // namespace tekra
