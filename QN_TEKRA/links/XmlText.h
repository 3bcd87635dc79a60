#pragma once
// Small operations on XML held as 8-bit text, for the gateway's extended
// data.
#include <string>

namespace tekra {

// "<tag>" + value + "</tag>"; the value goes in as it stands (it may itself
// be markup made by this function).
std::string MakeXmlElement(const std::string& tag, const std::string& value);

// Finds the first "<tag>" and the first "</tag>" of `source`. When both are
// there and the opening one comes first, returns the text between them and
// deletes the whole element, both tags included, from `source`; otherwise
// returns "" and leaves `source` as it was. The text is returned as it
// stands (no entity is decoded).
std::string TakeXmlElementText(std::string& source, const std::string& tag);

// The text with '&', '<' and '>' written as entities, for element content.
std::string EscapeXmlText(const std::string& text);

}  // namespace tekra
