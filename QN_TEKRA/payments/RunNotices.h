#pragma once
// What a run has to tell its user (a duplicate batch, a missing settings
// pair, figures that disagree) goes through the notices it was given: the
// dialogs show the library's boxes with these texts, a run without a screen
// logs them. No rule opens a box itself.
#include <string>

#include "QN_TEKRA/links/LinkObserver.h"
#include "QN_TEKRA/payments/MerchantContext.h"
#include "QN_TEKRA/settings/PaymentSettings.h"

namespace tekra {

class RunNotices {
  public:
    virtual ~RunNotices() = default;
    // `text` under `caption` (empty: the library's own caption).
    virtual void Notice(const std::string& text, const std::string& caption, NoticeIcon icon) = 0;
    // Whether a user is there to answer a question whether to try again
    // (the dialogs' boxes); a run without one is told the failure instead.
    virtual bool CanAsk() const { return false; }
    // The question (see AskAgainBox): true to try again. Only asked when
    // CanAsk().
    virtual bool AskAgain(const std::string& question, const std::string& caption,
                          bool retryCancel) {
        (void)question, (void)caption, (void)retryCancel;
        return false;
    }
    // A decision whose "no" is the safe answer (ConfirmBox: "No" is the
    // default button); true for "Yes". Only asked when CanAsk().
    virtual bool Confirm(const std::string& question) {
        (void)question;
        return false;
    }
};

// The boxes of the library, as the dialogs show them.
class BoxNotices : public RunNotices {
  public:
    void Notice(const std::string& text, const std::string& caption, NoticeIcon icon) override;
    bool CanAsk() const override { return true; }
    bool AskAgain(const std::string& question, const std::string& caption,
                  bool retryCancel) override;
    bool Confirm(const std::string& question) override;
};

// The library's boxes, for the runs and dialogs made without notices of
// their own.
RunNotices& LibraryBoxes();

// What a run gives the settings files it uses: with a user to ask, the
// question a box asks goes to `notices`; without, the failure comes back.
SettingsProblem ProblemFor(RunNotices& notices);
// A failure of the settings files met in a run (none when its text is
// empty), told to `notices` with the box's text, caption and icon.
void TellSettingsProblem(RunNotices& notices, const SettingsProblem& problem);

// The merchant loader of a run telling `notices` (which outlive it): the
// merchant's own pair, a settings file held elsewhere asked about or told
// as `notices` can.
MerchantLoader MerchantLoaderTelling(RunNotices& notices);

// A run without a screen: each notice is a line of the transaction log.
class LoggedNotices : public RunNotices {
  public:
    void Notice(const std::string& text, const std::string& caption, NoticeIcon icon) override;
};

}  // namespace tekra
