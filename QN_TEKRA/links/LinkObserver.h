#pragma once
// What a protocol run reports to the one it works for, in place of an
// owner window: its progress codes (LinkIds.h), on the run's thread, while
// the link's handler runs, and what it has to tell the user (a host that
// cannot be reached, a post that failed). A dialog is one observer, a run
// without a screen another; the default notice is the library's box as the
// dialogs show it.
#include <string>

namespace tekra {

enum class NoticeIcon { None, Stop, Warning, Information };

class LinkObserver {
  public:
    virtual ~LinkObserver() = default;
    virtual void OnLinkProgress(int code) = 0;
    // `text` under `caption` (empty: the library's own caption).
    virtual void OnLinkNotice(const std::string& text, const std::string& caption, NoticeIcon icon);
};

// The library's box of a notice, as the dialogs show it.
void ShowNoticeBox(const std::string& text, const std::string& caption, NoticeIcon icon);
// The library's box of a question whether to try again (Retry/Cancel under
// `caption` when `retryCancel`, else Yes/No under the library's caption):
// true to try again.
bool AskAgainBox(const std::string& question, const std::string& caption, bool retryCancel);
// A yes/no question whose "No" is the safe answer: the default button (a
// stray Enter takes it). True for "Yes".
bool ConfirmBox(const std::string& question);

}  // namespace tekra
