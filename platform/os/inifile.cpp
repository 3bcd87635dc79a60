/*
 * Reads and writes key=value settings in sectioned text files, rereading the whole file on every
 * call. Blank lines and lines starting with ';' are skipped, a bracketed line opens a section, and
 * names match without regard to ASCII case. Both getters share the FindValue scan.
 * WriteProfileString rebuilds the text with one key replaced or added, then hands it to
 * ReplaceFileContents under a folder lock.
 */
#include "platform/os/inifile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/os/file.h"

namespace platform {
namespace {

// Reading stops once the text passes 16 MiB, and the reader still reports success with what it has
// gathered, which may run slightly past the limit.
constexpr std::size_t kMaxFileBytes = 16u << 20;

bool ReadWholeFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxFileBytes) break;
    }
    ::close(fd);
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

std::optional<std::string> FindValue(const std::string& path, const std::string& section,
                                     const std::string& key) {
    std::string text;
    if (!ReadWholeFile(path, text)) return std::nullopt;
    const std::string wantedSection = Trim(section);
    const std::string wantedKey = Trim(key);
    bool inSection = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string::npos) continue;
            inSection = SameName(Trim(line.substr(1, close - 1)), wantedSection);
            continue;
        }
        if (!inSection) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // The first matching key wins; a later section with the same name is also searched when
        // earlier ones lack the key.
        if (!SameName(Trim(line.substr(0, equals)), wantedKey)) continue;
        std::string value = Trim(line.substr(equals + 1));
        // One pair of matching outer quotes is stripped, so "a b" yields a b, while a lone quote
        // character is kept.
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\''))) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& fallback,
                             std::size_t maxLength) {
    std::string value = FindValue(path, section, key).value_or(fallback);
    if (value.size() > maxLength) value.resize(maxLength);
    return value;
}

int GetProfileInt(const std::string& path, const std::string& section, const std::string& key,
                  int fallback) {
    const std::optional<std::string> found = FindValue(path, section, key);
    if (!found) return fallback;
    const std::string& text = *found;
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    int base = 10;
    // Either case of x after a 0 selects hexadecimal, and there is no octal, so "010" reads as 10.
    if (at + 1 < text.size() && text[at] == '0' && Lower(text[at + 1]) == 'x') {
        base = 16;
        at += 2;
    }
    std::uint32_t value = 0;
    for (; at < text.size(); ++at) {
        const int digit = HexDigit(text[at]);
        // Parsing stops at the first character that is not a digit of the base, so "12abc" gives
        // 12 and "abc" gives 0.
        if (digit < 0 || digit >= base) break;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    // Unsigned arithmetic wraps modulo 2^32. For example, "-0x1F" gives 31, which is negated to
    // -31, and "0xFFFFFFFF" converts to -1 on two's-complement targets.
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
    const auto hasBreak = [](const std::string& t) {
        return t.find_first_of("\r\n") != std::string::npos;
    };
    // A line break in any argument, or an '=' in the key, would split or alter the stored line, so
    // the call is refused.
    if (path.empty() || hasBreak(section) || hasBreak(key) || hasBreak(value) ||
        key.find('=') != std::string::npos || Trim(key).empty())
        return false;
    // Writers of one folder take turns from the read to the rename, so two
    // processes changing the file at once both keep their change.
    FolderChangeLock lock(path);
    if (!lock.Held()) return false;
    std::string text;
    if (!ReadWholeFile(path, text)) {
        // A missing file counts as empty, so the write creates it; any other read failure aborts
        // without writing.
        if (errno != ENOENT) return false;
        text.clear();
    }
    const std::string wantedSection = Trim(section);
    const std::string wantedKey = Trim(key);
    const std::string newLine = wantedKey + "=" + value;
    std::string out;
    bool inSection = false;
    bool sectionSeen = false;
    bool done = false;
    std::size_t start = 0;
    std::size_t sectionEnd = std::string::npos;  // where to add the key in the section
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        const std::string raw = text.substr(start, next - start);
        const std::string line = Trim(text.substr(start, end - start));
        start = next;
        if (!done && !line.empty() && line[0] == '[' && line.find(']') != std::string::npos) {
            // sectionEnd becomes the output position just before the header that follows the first
            // wanted section, so an added key lands after that section's last line.
            if (inSection && sectionEnd == std::string::npos) sectionEnd = out.size();
            inSection = SameName(Trim(line.substr(1, line.find(']') - 1)), wantedSection);
            // A later section with the same name is treated as foreign, so its keys are never
            // replaced.
            if (inSection && !sectionSeen)
                sectionSeen = true;
            else if (inSection)
                inSection = false;  // the first section of the name is used
        } else if (!done && inSection && !line.empty() && line[0] != ';') {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos && SameName(Trim(line.substr(0, equals)), wantedKey)) {
                // Only the first match is rewritten, as key=value with CRLF, dropping its original
                // spacing and quotes; the rest is then copied unchanged.
                out += newLine + "\r\n";
                done = true;
                continue;
            }
        }
        out += raw;
        // A final line without a newline gets CRLF, so an appended section starts on its own line.
        if (raw.empty() || raw.back() != '\n') out += "\r\n";
    }
    if (!done) {
        if (sectionSeen) {
            // When the wanted section runs to the end of the file, no later header set sectionEnd,
            // so the key goes at the end.
            if (sectionEnd == std::string::npos) sectionEnd = out.size();
            out.insert(sectionEnd, newLine + "\r\n");
        } else {
            out += "[" + wantedSection + "]\r\n" + newLine + "\r\n";
        }
    }
    // A unique temporary file beside the target, made exclusively, with the
    // target's permissions, renamed over it.
    const int mode = platform::FileMode(path);
    // When FileMode reports a negative value, such as for a file that did not exist, the new file
    // gets mode 0644.
    return ReplaceFileContents(path, out, mode >= 0 ? static_cast<unsigned>(mode) : 0644) ==
           FileStatus::Ok;
}

}  // namespace platform
