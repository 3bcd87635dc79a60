/*
 * Delivers run notices in three ways: as message boxes, as transaction log lines, or through a
 * merchant loader that reports each settings problem it meets. LibraryBoxes hands out one shared
 * box instance.
 */
#include "QN_TEKRA/cards/RunNotices.h"

#include "QN_TEKRA/data/VitalLog.h"

namespace tekra {

void BoxNotices::Notice(const std::string& text, const std::string& caption, NoticeIcon icon) {
    ShowNoticeBox(text, caption, icon);
}

RunNotices& LibraryBoxes() {
    static BoxNotices boxes;
    return boxes;
}

void TellSettingsProblem(RunNotices& notices, const SettingsProblem& problem) {
    if (problem.text.empty()) return;
    notices.Notice(problem.text, problem.caption,
                   problem.stop ? NoticeIcon::Stop : NoticeIcon::None);
}

MerchantLoader MerchantLoaderTelling(RunNotices& notices) {
    // Captures notices by reference, so notices must outlive the returned loader.
    return [&notices](std::int32_t merchantId, MerchantContext& into) {
        SettingsProblem problem;
        const bool loaded = LoadOwnMerchantContextForRun(merchantId, into, &problem);
        TellSettingsProblem(notices, problem);
        return loaded;
    };
}

void LoggedNotices::Notice(const std::string& text, const std::string&, NoticeIcon) {
    // The caption and icon are dropped, and a newline is added only when the text lacks one.
    WriteVitalLog(!text.empty() && text.back() == '\n' ? text : text + "\n");
}

}  // namespace tekra
