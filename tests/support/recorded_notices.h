#pragma once
// The notices a run told its user, kept in order (a run given these opens
// no box).
#include <string>
#include <vector>

#include "QN_TEKRA/cards/RunNotices.h"

namespace testsupport {

class RecordedNotices : public tekra::RunNotices {
  public:
    void Notice(const std::string& text, const std::string&, tekra::NoticeIcon) override {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};

}  // namespace testsupport
