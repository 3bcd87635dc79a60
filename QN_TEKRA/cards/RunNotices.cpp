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

void LoggedNotices::Notice(const std::string& text, const std::string&, NoticeIcon) {
    WriteVitalLog(!text.empty() && text.back() == '\n' ? text : text + "\n");
}

}  // namespace tekra
