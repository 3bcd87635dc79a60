/*
 * Default user-facing boxes for the links: notices, retry questions and yes/no confirmations. Each
 * goes either to the library's message box or to a platform box with its own caption.
 */
#include "QN_TEKRA/links/LinkObserver.h"

#include "QN_TEKRA/data/LibraryMessages.h"
#include "platform/window/messagebox.h"

namespace tekra {

void ShowNoticeBox(const std::string& text, const std::string& caption, NoticeIcon icon) {
    // NoticeIcon::None maps to no icon flag, so the box shows the OK button alone.
    const unsigned flags = icon == NoticeIcon::Stop          ? platform::MB_ICONSTOP
                           : icon == NoticeIcon::Warning     ? platform::MB_ICONWARNING
                           : icon == NoticeIcon::Information ? platform::MB_ICONINFORMATION
                                                             : 0u;
    // An empty caption hands the text to the library's box, which supplies its own caption.
    if (caption.empty())
        ShowLibraryMessage(text, platform::MB_OK | flags);
    else
        platform::MessageBox(text, caption, platform::MB_OK | flags);
}

bool AskAgainBox(const std::string& question, const std::string& caption, bool retryCancel) {
    // Only the Retry/Cancel form uses the given caption; the Yes/No form ignores it.
    if (retryCancel)
        return platform::MessageBox(question, caption, platform::MB_RETRYCANCEL) ==
               platform::IDRETRY;
    return ShowLibraryMessage(question, platform::MB_YESNO) == platform::IDYES;
}

bool ConfirmBox(const std::string& question) {
    return ShowLibraryMessage(question, platform::MB_YESNO | platform::MB_DEFBUTTON2 |
                                            platform::MB_ICONQUESTION) == platform::IDYES;
}

void LinkObserver::OnLinkNotice(const std::string& text, const std::string& caption,
                                NoticeIcon icon) {
    ShowNoticeBox(text, caption, icon);
}

}  // namespace tekra
