#pragma once
// Reading of INI profile files with the desktop platform's profile rules.
//
// File format (8-bit text, lines ending in LF or CR LF):
//
// | line            | meaning                                               |
// |-----------------|-------------------------------------------------------|
// | "[name]"        | starts section `name` (blanks around it ignored)      |
// | "key=value"     | a value of the current section; blanks around the key |
// |                 | and the value are ignored; one pair of quotes around  |
// |                 | the value is removed                                  |
// | ";..." or other | ignored, as are lines before the first section        |
//
// Section and key names compare without case; the first match wins. The
// reader keeps no state and uses no global object, so it may run while the
// library is being loaded.
#include <string>

namespace platform {

// The value of `key` in `section` of the file at `path`; `fallback` when the
// file, the section or the key is missing. The text is cut to `maxLength`
// characters.
std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& fallback,
                             std::size_t maxLength = 65535);

// The integer value of `key`: optional blanks, an optional '-', then decimal
// digits (or "0x" and hex digits) read up to the first other character, 0
// when there are none; `fallback` when the file, section or key is missing.
int GetProfileInt(const std::string& path, const std::string& section, const std::string& key,
                  int fallback);

// Sets `key` of `section` to `value` in the file at `path`, making the file
// and the section when missing. The first matching line is replaced; every
// other line is kept as it stands. New lines end in CR LF. The file is
// rewritten through a temporary file beside it and renamed over. False when
// the file cannot be read or written, or a name or the value holds a line
// break (or the key a '=').
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace platform
