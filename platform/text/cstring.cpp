/*
 * Implements a string class over std::string whose index-based calls tolerate bad input: reads
 * outside the text return '\0' or -1, writes outside it are ignored, and substring bounds are
 * clamped. Formatting measures with vsnprintf and then writes. Case changes and case-insensitive
 * comparison are ASCII only. Trimming and the free operators build on the members, and
 * FormatString1 substitutes %1.
 */
#include "platform/text/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

bool IsWhite(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

char AsciiUpper(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

char AsciiLower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

}  // namespace

// A null text or a non-positive length gives an empty string; a '\0' within length is kept as a
// character.
CString::CString(const char* text, int length) {
    if (text && length > 0) text_.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char ch, int repeat) {
    if (repeat > 0) text_.assign(static_cast<std::size_t>(repeat), ch);
}

// An index of -1 or GetLength() returns '\0' instead of throwing.
char CString::GetAt(int index) const {
    return index >= 0 && index < GetLength() ? text_[static_cast<std::size_t>(index)] : '\0';
}

void CString::SetAt(int index, char ch) {
    if (index >= 0 && index < GetLength()) text_[static_cast<std::size_t>(index)] = ch;
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
    text_.clear();
    if (!format) return;
    va_list sizing;
    // The sizing pass may consume args, so it works on a copy and leaves args intact for the real
    // write.
    va_copy(sizing, args);
    int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // A format error (negative) or an empty result leaves the text empty.
    if (length <= 0) return;
    // The extra byte holds the terminator vsnprintf writes; it is cut off again by the resize.
    std::string result(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(result.data(), result.size(), format, args);
    result.resize(static_cast<std::size_t>(length));
    text_ = std::move(result);
}

void CString::AppendFormat(const char* format, ...) {
    // Formats into a separate string, because FormatV clears its target first and would wipe the
    // existing text.
    CString more;
    va_list args;
    va_start(args, format);
    more.FormatV(format, args);
    va_end(args);
    text_ += more.text_;
}

CString CString::Left(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(text_.substr(0, static_cast<std::size_t>(count)));
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    // On "hello", Mid(2, 10) clamps first to 2 and count to 3, giving "llo"; a start past the end
    // gives "".
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(text_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    // Right(2) on "hello" starts at 5-2=3, giving "lo"; the clamp keeps the start from going below
    // 0.
    return CString(text_.substr(text_.size() - static_cast<std::size_t>(count)));
}

int CString::Find(char ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    auto at = text_.find(ch, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const {
    // Unlike the char overload, start may equal the length, where an empty sub is found.
    if (!sub || start < 0 || start > GetLength()) return -1;
    auto at = text_.find(sub, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
    auto at = text_.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(char oldCh, char newCh) {
    int count = 0;
    for (char& ch : text_) {
        if (ch == oldCh) {
            ch = newCh;
            ++count;
        }
    }
    return count;
}

// A null or empty oldText returns 0 and leaves the text unchanged. Matches are taken left to right
// without overlap, and inserted text is not searched again: replacing "aa" with "b" in "aaa" gives
// "ba" with count 1.
int CString::Replace(const char* oldText, const char* newText) {
    if (!oldText || !*oldText) return 0;
    std::string_view from(oldText);
    std::string_view to(newText ? newText : "");
    std::string result;
    int count = 0;
    std::size_t at = 0;
    for (;;) {
        auto next = text_.find(from, at);
        if (next == std::string::npos) break;
        result.append(text_, at, next - at);
        result.append(to);
        at = next + from.size();
        ++count;
    }
    result.append(text_, at, std::string::npos);
    text_ = std::move(result);
    return count;
}

CString& CString::Trim() {
    return TrimRight().TrimLeft();
}

CString& CString::TrimLeft() {
    auto first = std::find_if(text_.begin(), text_.end(), [](char ch) { return !IsWhite(ch); });
    text_.erase(text_.begin(), first);
    return *this;
}

CString& CString::TrimRight() {
    while (!text_.empty() && IsWhite(text_.back())) text_.pop_back();
    return *this;
}

CString& CString::Trim(char target) {
    return TrimRight(target).TrimLeft(target);
}

CString& CString::TrimLeft(char target) {
    auto first = text_.find_first_not_of(target);
    // When every character is target, npos means the whole string is erased.
    text_.erase(0, first == std::string::npos ? text_.size() : first);
    return *this;
}

CString& CString::TrimRight(char target) {
    while (!text_.empty() && text_.back() == target) text_.pop_back();
    return *this;
}

CString& CString::TrimLeft(const char* targets) {
    if (!targets) return *this;
    auto first = text_.find_first_not_of(targets);
    text_.erase(0, first == std::string::npos ? text_.size() : first);
    return *this;
}

CString& CString::TrimRight(const char* targets) {
    if (!targets) return *this;
    // strchr also matches the terminator of targets, so the extra test keeps a trailing '\0' in
    // the text from being trimmed.
    while (!text_.empty() && std::strchr(targets, text_.back()) && text_.back() != '\0')
        text_.pop_back();
    return *this;
}

CString& CString::MakeUpper() {
    for (char& ch : text_) ch = AsciiUpper(ch);
    return *this;
}

CString& CString::MakeLower() {
    for (char& ch : text_) ch = AsciiLower(ch);
    return *this;
}

int CString::Compare(const char* other) const {
    return std::strcmp(text_.c_str(), other ? other : "");
}

// Compares bytes after ASCII lowercasing, as unsigned, returning -1, 0 or 1 at the first
// difference; "abc" against "ABD" gives -1. A null other counts as "".
int CString::CompareNoCase(const char* other) const {
    const char* a = text_.c_str();
    const char* b = other ? other : "";
    for (;; ++a, ++b) {
        auto ca = static_cast<unsigned char>(AsciiLower(*a));
        auto cb = static_cast<unsigned char>(AsciiLower(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

CString& CString::operator+=(const CString& more) {
    text_ += more.text_;
    return *this;
}

CString& CString::operator+=(const char* more) {
    if (more) text_ += more;
    return *this;
}

CString& CString::operator+=(char ch) {
    text_ += ch;
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    return CString(a.str() + b.str());
}

CString operator+(const CString& a, const char* b) {
    CString result(a);
    result += b;
    return result;
}

CString operator+(const char* a, const CString& b) {
    CString result(a);
    result += b;
    return result;
}

CString operator+(const CString& a, char b) {
    CString result(a);
    result += b;
    return result;
}

bool operator==(const CString& a, const CString& b) {
    return a.str() == b.str();
}

// A null b compares like an empty string.
bool operator==(const CString& a, const char* b) {
    return a.Compare(b) == 0;
}

bool operator<(const CString& a, const CString& b) {
    return a.Compare(b) < 0;
}

// Replaces every "%1" with argument, and a null argument removes them; the format "File %1
// missing" with "a.txt" gives "File a.txt missing".
void FormatString1(CString& out, const char* format, const char* argument) {
    CString result(format);
    result.Replace("%1", argument ? argument : "");
    out = result;
}

}  // namespace platform
