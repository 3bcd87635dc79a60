/*
 * Forwards run notices either to the library's boxes or to the transaction log, and wires them
 * into settings loading. ProblemFor runs before a settings load and TellSettingsProblem after it;
 * MerchantLoaderTelling wraps both around LoadOwnMerchantContextForRun in a loader that holds
 * `notices` by reference, so the notices must outlive the loader.
 */
#include "QN_TEKRA/payments/RunNotices.h"

#include "QN_TEKRA/data/VitalLog.h"

namespace tekra {

void BoxNotices::Notice(const std::string& text, const std::string& caption, NoticeIcon icon) {
    ShowNoticeBox(text, caption, icon);
}

bool BoxNotices::AskAgain(const std::string& question, const std::string& caption,
                          bool retryCancel) {
    return AskAgainBox(question, caption, retryCancel);
}

bool BoxNotices::Confirm(const std::string& question) {
    return ConfirmBox(question);
}

RunNotices& LibraryBoxes() {
    // A function-local static, so every caller shares the one BoxNotices instance, created on
    // first use.
    static BoxNotices boxes;
    return boxes;
}

SettingsProblem ProblemFor(RunNotices& notices) {
    SettingsProblem problem;
    // Without CanAsk the ask callback stays empty, so the settings code poses no question and
    // leaves the failure in `problem` for TellSettingsProblem.
    if (notices.CanAsk())
        problem.ask = [&notices](const std::string& question, const std::string& caption,
                                 bool retryCancel) {
            return notices.AskAgain(question, caption, retryCancel);
        };
    return problem;
}

void TellSettingsProblem(RunNotices& notices, const SettingsProblem& problem) {
    if (problem.text.empty()) return;
    notices.Notice(problem.text, problem.caption,
                   problem.stop ? NoticeIcon::Stop : NoticeIcon::None);
}

MerchantLoader MerchantLoaderTelling(RunNotices& notices) {
    return [&notices](std::int32_t merchantId, MerchantContext& into) {
        SettingsProblem problem = ProblemFor(notices);
        const bool loaded = LoadOwnMerchantContextForRun(merchantId, into, &problem);
        TellSettingsProblem(notices, problem);
        return loaded;
    };
}

void LoggedNotices::Notice(const std::string& text, const std::string&, NoticeIcon) {
    // The caption and icon are dropped. A text that already ends in '\n' is written as it is; any
    // other text, the empty one included, gets one newline appended.
    WriteVitalLog(!text.empty() && text.back() == '\n' ? text : text + "\n");
}

}  // namespace tekra
