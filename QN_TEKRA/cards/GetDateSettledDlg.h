#pragma once
// `CGetDateSettledDlg` (template 3165): asks the date range of settled
// batches. Both dates start as today; on OK the caller reads `Start` and
// `End`. An end before the start shows a stop box and the dialog stays
// open; equal dates are accepted. OK and Cancel are the library's painted
// buttons.
#include "QN_TEKRA/controls/BMButton.h"
#include "QN_TEKRA/data/DateTimeVars.h"
#include "platform/window/dialog.h"

namespace tekra {

constexpr int kGetDateSettledDialog = 3165;
constexpr int kIdcSettledStart = 3170;
constexpr int kIdcSettledEnd = 3174;
constexpr const char kSettledDatesOrderText[] =
    "Please fix the dates entered so that the 'start' date is equal or less than the 'end' "
    "date.";

class CGetDateSettledDlg : public platform::Dialog {
  public:
    explicit CGetDateSettledDlg(platform::Wnd* parent = nullptr);

    DateVar Start;
    DateVar End;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;
    void OnOK() override;

  private:
    platform::DateValue start_;
    platform::DateValue end_;
    CBMButton okButton_, cancelButton_;
};

}  // namespace tekra
