#pragma once
// The notices a run told its user, kept in order (a run given these opens
// no box).
#include <string>
#include <vector>

#include "QN_TEKRA/payments/RunNotices.h"

namespace testsupport {

class RecordedNotices : public tekra::RunNotices {
  public:
    void Notice(const std::string& text, const std::string& caption,
                tekra::NoticeIcon icon) override {
        texts.push_back(text);
        captions.push_back(caption);
        icons.push_back(icon);
    }
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    std::vector<tekra::NoticeIcon> icons;
};

}  // namespace testsupport
