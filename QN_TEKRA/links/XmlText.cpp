/*
 * Builds, extracts and escapes XML elements by plain text search, with no parser and no entity
 * decoding.
 */
#include "QN_TEKRA/links/XmlText.h"

namespace tekra {

std::string MakeXmlElement(const std::string& tag, const std::string& value) {
    return "<" + tag + ">" + value + "</" + tag + ">";
}

std::string TakeXmlElementText(std::string& source, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    std::size_t openAt = source.find(open);
    std::size_t closeAt = source.find(close);
    // A closing tag found before the opening one also fails, since closeAt is searched from the
    // start of source.
    if (openAt == std::string::npos || closeAt == std::string::npos ||
        closeAt < openAt + open.size()) {
        return "";
    }
    // For source "<a>x</a><b>y</b>" and tag "b": openAt 8, closeAt 12, so the text is 1 byte from
    // 11, "y". The erase then removes 12 + 4 - 8 = 8 bytes, leaving "<a>x</a>".
    std::string text = source.substr(openAt + open.size(), closeAt - openAt - open.size());
    source.erase(openAt, closeAt + close.size() - openAt);
    return text;
}

// Quotes are left as they stand.
std::string EscapeXmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace tekra
