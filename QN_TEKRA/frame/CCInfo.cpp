#include "QN_TEKRA/frame/CCInfo.h"

namespace tekra {

CCInfoLines SplitCCInfo(const std::string& info) {
    CCInfoLines split;
    std::size_t start = 0;
    while (start < info.size()) {
        const std::size_t end = info.find('\n', start);
        if (end == std::string::npos) {
            split.trailingText = true;
            break;
        }
        if (split.lines.size() < kCCInfoMostLines)
            split.lines.push_back(info.substr(start, end - start));
        start = end + 1;
    }
    return split;
}

std::string MaskCCInfoForLog(const std::string& info) {
    std::string out;
    std::size_t start = 0;
    for (int line = 1; start <= info.size(); ++line) {
        std::size_t end = info.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = info.size();
        std::string text = info.substr(start, end - start);
        if (line == 1 || line == 2) {
            text.assign(text.size(), '*');
        } else if (line == 3) {
            for (std::size_t i = 0; i + 4 < text.size(); ++i) text[i] = '*';
        } else if (line == 4 || line == 5) {
            text.assign(text.size(), '#');
        }
        out += text;
        if (last) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

bool BlankLine(const std::string& line) {
    return line.find_first_not_of(" \t\r\v\f") == std::string::npos;
}

}  // namespace tekra
