#include "QN_TEKRA/cards/RunNotices.h"

#include "QN_TEKRA/data/LibraryMessages.h"
#include "QN_TEKRA/data/VitalLog.h"
#include "platform/window/messagebox.h"

namespace tekra {

void BoxNotices::Notice(const std::string& text, const std::string& caption, NoticeIcon icon) {
    const unsigned flags = icon == NoticeIcon::Stop      ? platform::MB_ICONSTOP
                           : icon == NoticeIcon::Warning ? platform::MB_ICONWARNING
                                                         : 0u;
    if (caption.empty())
        ShowLibraryMessage(text, platform::MB_OK | flags);
    else
        platform::MessageBox(text, caption, platform::MB_OK | flags);
}

void LoggedNotices::Notice(const std::string& text, const std::string&, NoticeIcon) {
    WriteVitalLog(!text.empty() && text.back() == '\n' ? text : text + "\n");
}

}  // namespace tekra
